// The music director: the music file read into tracks with their situations, the situation of the viewed
// actor (menu, battle from the projectiles near the camera, enemies by a speed-dependent radius, planets and
// gas giants), the least-played choice per situation and the cross-fade.
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISound/C2DSound.h"
#include "ISound/TestSupport/CTestSound.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The director is driven by hand: a test loads a music file, arranges actors and projectiles,
    // then calls classify for the situation alone or update for a whole music frame. Only the test
    // of the client's frame hands the director to the client.
    class ClientMusicTest : public CClientGameTest
    {
    protected:
        ClientMusicTest()
        {
            CApplication* application = m_world.m_application.get();
            // Battle intensity is measured from this camera. The tests leave it where it is
            // created, so a shot's coordinates also give its distance.
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("MusicCamera"), application->m_scene.get()));
            // With this sound manager the tests set the states Playing, Paused and Stopped
            // themselves, so they need neither a device nor real time. The two FMOD tests replace
            // it.
            application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
            m_client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(m_client.get()));
            m_director = CRefPtr<CClientMusicDirector>::adopt(new CClientMusicDirector(m_client.get()));
        }

        ~ClientMusicTest() override
        {
            // Released in the reverse order of creation: the director's tracks hold sounds, so it
            // goes before the sound manager.
            m_projectiles.clear();
            m_director = nullptr;
            m_client->m_weaponManager = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_world.m_application->m_camera = nullptr;
        }

        // The head elements come before the tracks. A failed ASSERT leaves only this helper, not
        // the test that called it.
        void load(const std::string& tracks, const std::string& head = "")
        {
            const std::string path = write("Music.xml", "<Music>" + head + tracks + "</Music>");
            ASSERT_TRUE(m_director->load(CString(path.c_str())));
        }

        // Builds one track element. Without a volume the element is left out, which lets a test
        // see the default of 1. Nothing is escaped, so the arguments must already be valid XML
        // text.
        static std::string track(const std::string& path, std::initializer_list<const char*> types,
                                 const char* volume = nullptr)
        {
            std::string text = "<Track>";
            for (const char* type : types)
            {
                text += std::string("<Type>") + type + "</Type>";
            }
            text += "<Path>" + path + "</Path>";
            if (volume != nullptr)
            {
                text += std::string("<Volume>") + volume + "</Volume>";
            }
            return text + "</Track>";
        }

        // A hulk of the team, viewed by the player when asked, at the position.
        CMyEntity* hulk(std::uint32_t id, std::uint8_t team, const SVec3DD& position, bool viewed = false)
        {
            CMyEntity* entity = spawn(id, Hulk);
            CActorComponent* actorComp = component<CActorComponent>(entity);
            actorComp->m_teamID.setStoredValues(team);
            actorComp->setPosition(position, 1);
            if (viewed)
            {
                // Viewing an actor is what takes the director out of the menu situation.
                player().m_viewedActorID = id;
            }
            return entity;
        }

        void fireAt(const SVec3DD& position)
        {
            // The reference is kept so that the test can place the projectile and hold on to it.
            // To take a shot away again, a test clears this list and also replaces the weapon
            // manager.
            m_projectiles.push_back(m_client->m_weaponManager->createProjectile());
            m_projectiles.back()->m_currentPosition = position;
        }

        // Ends the track's sound as the sound service does at the end of its event.
        static void finish(C2DSound* sound)
        {
            // The state is changed under the sound's own lock, as other threads may work on the
            // sound.
            std::lock_guard<std::recursive_mutex> guard(*sound->getLock());
            sound->setState(TSoundState::Stopped);
        }

        CRefPtr<CClientMusicDirector> m_director;
        std::vector<CRefPtr<CGameProjectile>> m_projectiles;
        CLogCapture m_log;
    };
} // namespace

TEST_F(ClientMusicTest, LoadingReadsTheTracksAndMakesTheirSilentSounds)
{
    // The type names differ in case on purpose, and Jazz is no known type. Neither the bank nor
    // the other asset entry in the head stops the load.
    load(track("event:/Music/Both", {"Battle", "space_ambient"}, "0.5") + track("event:/Music/Odd", {"Jazz"}) +
             track("event:/Music/Untyped", {}) + track("event:/Music/Blank", {""}),
         "<Volume>0.7</Volume><FadeFactor>0.5</FadeFactor><Asset>$Dev/NoSuch.bank</Asset><Asset></Asset>");
    EXPECT_FLOAT_EQ(m_director->m_volume, 0.7f);
    EXPECT_FLOAT_EQ(m_director->m_fadeFactor, 0.5f);
    ASSERT_EQ(m_director->m_tracks.getSize(), 4u);
    // Each type sets the bit of its enum value: Battle is 6 and Space_Ambient is 1, so the first
    // mask is 64 + 2 = 66. The unknown Jazz falls back to bit 0, the menu's, while a track without
    // a type gets no bit and fits no situation.
    const std::uint32_t masks[] = {(1u << 6) | (1u << 1), 1u, 0u, 1u};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        const SMusicTrack& loaded = m_director->m_tracks[i];
        SCOPED_TRACE(loaded.m_path.getBuffer());
        EXPECT_EQ(loaded.m_typeMask, masks[i]);
        ASSERT_NE(loaded.m_sound, nullptr);
        EXPECT_STREQ(loaded.m_sound->getName().getBuffer(), loaded.m_path.getBuffer());
        // Music does not loop: the end of a track is what lets the director choose the next one.
        EXPECT_FALSE(loaded.m_sound->isLooping());
        // Sounds start silent, and update raises them as their level grows.
        EXPECT_EQ(loaded.m_sound->getVolume(), 0.0f);
        EXPECT_EQ(loaded.m_level, 0.0f);
    }
    EXPECT_FLOAT_EQ(m_director->m_tracks[0].m_volume, 0.5f);
    EXPECT_FLOAT_EQ(m_director->m_tracks[1].m_volume, 1.0f);

    // A missing file throws; an empty one keeps the defaults and has no tracks.
    CRefPtr<CClientMusicDirector> other = CRefPtr<CClientMusicDirector>::adopt(new CClientMusicDirector(m_client.get()));
    EXPECT_THROW(other->load(CString((m_folder / "Missing.xml").c_str())), CException);
    EXPECT_TRUE(other->load(CString(write("Empty.xml", "<Music/>").c_str())));
    EXPECT_FLOAT_EQ(other->m_volume, 1.0f);
    EXPECT_FLOAT_EQ(other->m_fadeFactor, 0.2f);
    // With no tracks there is nothing to choose, and the frame must still pass.
    other->update(0.1f);
}

TEST_F(ClientMusicTest, TheSituationComesFromProjectilesEnemiesAndPlanets)
{
    // Only menu music is loaded, yet the situations below vary: classify looks at the game and not
    // at which tracks exist.
    load(track("event:/Music/Menu", {"Menu"}));
    EXPECT_EQ(m_director->classify(), TMusicTrackType::Menu);
    CMyEntity* viewed = hulk(1, 1, SVec3DD(0.0, 0.0, 0.0), true);
    EXPECT_EQ(m_director->classify(), TMusicTrackType::SpaceAmbient);

    // Projectiles near the camera: 2 x 0.1 / d each, at most 1.
    const struct
    {
        // 0.2 / 0.5 gives 0.4, below the battle threshold of 0.5. 0.2 / 0.2 gives exactly 1, and
        // 0.2 / 0.05 would give 4 but is cut to 1.
        double distance;
        float intensity;
    } shots[] = {{0.5, 0.4f}, {0.2, 1.0f}, {0.05, 1.0f}};
    for (const auto& shot : shots)
    {
        SCOPED_TRACE(shot.distance);
        // Clearing the list drops the test's references and the new manager starts without
        // projectiles, so each round measures a single shot.
        m_projectiles.clear();
        m_client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(m_client.get()));
        fireAt(SVec3DD(0.0, shot.distance, 0.0));
        EXPECT_NEAR(m_director->computeBattleIntensity(), shot.intensity, 1e-6f);
        EXPECT_EQ(m_director->classify(), shot.intensity > 0.5f ? TMusicTrackType::Battle : TMusicTrackType::SpaceAmbient);
    }
    // The last round's shot at 0.05 is still there, so this one joins an intensity already at its
    // limit and the situation stays Battle.
    fireAt(SVec3DD(0.0, 0.5, 0.0));
    EXPECT_EQ(m_director->classify(), TMusicTrackType::Battle);
    // The shots have to go before the enemy checks, since an intensity above 0.5 would give Battle
    // whatever the enemies do.
    m_projectiles.clear();
    m_client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(m_client.get()));

    // The enemy radius grows with the viewed actor's speed.
    for (const auto& [speed, radius] : std::vector<std::pair<double, double>>{
             {0.0, 50.0}, {10.0, 300.0}, {16.7, 500.0}, {100.0, 500.0}})
    {
        // The pairs fit 30 times the speed, held between 50 and 500: 10 gives 300, 16.7 gives 501
        // and is cut to 500, and standing still gives the minimum of 50.
        EXPECT_DOUBLE_EQ(CClientMusicDirector::enemyRadius(speed), radius) << speed;
    }
    // Two hulks at 40 lie inside the resting radius of 50 but do not count as enemies: one is on
    // the viewed actor's team, the other has team 255. The real enemy of team 2 waits outside, at
    // 60.
    hulk(2, 1, SVec3DD(0.0, 0.0, 40.0));
    hulk(3, 255, SVec3DD(0.0, 0.0, 40.0));
    CMyEntity* enemy = hulk(4, 2, SVec3DD(0.0, 0.0, 60.0));
    EXPECT_EQ(m_director->classify(), TMusicTrackType::SpaceAmbient);
    // Speed 10 widens the radius to 300, which takes in the enemy at 60 without anything having
    // moved closer. At 301 it is just outside again.
    body(viewed)->setLinearVelocity(SVec3DD(10.0, 0.0, 0.0), true);
    EXPECT_EQ(m_director->classify(), TMusicTrackType::SpaceExploration);
    component<CActorComponent>(enemy)->setPosition(SVec3DD(0.0, 0.0, 301.0), 1);
    EXPECT_EQ(m_director->classify(), TMusicTrackType::SpaceAmbient);

    // Within 1.05 radii of the closest planet: its kind of ambience, or exploration with enemies near.
    manager().loadActorClasses(CString(write("GiantList.xml",
                                             "<Actors><ActorType ClassName='Giant' ConfigFile='" +
                                                 write("Giant.xml", "<Giant><CActorComponent/><CNodeComponent>"
                                                                    "<TransformNode><Position X='0' Y='200'/>"
                                                                    "</TransformNode></CNodeComponent>"
                                                                    "<CPlanetComponent><Type>GasGiant</Type><Radius>"
                                                                    "100</Radius></CPlanetComponent></Giant>") +
                                                 "'/></Actors>")
                                           .c_str()));
    const std::uint32_t giantClass = manager().findActorClass(CString("Giant"));
    spawn(10, Moon);
    spawn(11, giantClass);
    CActorComponent* viewedComp = component<CActorComponent>(viewed);
    // At rest the radius is back to 50, which keeps the distant enemy out of the planet checks.
    body(viewed)->setLinearVelocity(SVec3DD(0.0, 0.0, 0.0), true);
    const struct
    {
        // The planet is given by its ID. 0xFFFFFFFF means none, and the last row shows that being
        // beside the giant is not enough without the ID.
        std::uint32_t planet;
        SVec3DD position;
        TMusicTrackType type;
    } places[] = {
        {10, SVec3DD(-1000.0, 104.0, 0.0), TMusicTrackType::PlanetAmbient},
        {10, SVec3DD(-1000.0, 106.0, 0.0), TMusicTrackType::SpaceAmbient},
        {11, SVec3DD(0.0, 300.0, 0.0), TMusicTrackType::GasGiantAmbient},
        {0xFFFFFFFFu, SVec3DD(0.0, 300.0, 0.0), TMusicTrackType::SpaceAmbient},
    };
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.position.x + place.position.y);
        viewedComp->setPosition(place.position, 1);
        viewedComp->m_closestPlanetID.store(place.planet);
        EXPECT_EQ(m_director->classify(), place.type);
    }
    viewedComp->m_closestPlanetID.store(10);
    viewedComp->setPosition(SVec3DD(-1000.0, 104.0, 0.0), 1);
    // The enemy is now 10 away, inside the radius of 50, and the viewed actor is inside the
    // planet's limit too. The enemy wins.
    component<CActorComponent>(enemy)->setPosition(SVec3DD(-1000.0, 104.0, 10.0), 1);
    EXPECT_EQ(m_director->classify(), TMusicTrackType::SpaceExploration);
}

TEST_F(ClientMusicTest, EachSituationPlaysItsLeastPlayedTrackInFileOrder)
{
    // Tracks are addressed by their place in the file: A is 0, Menu 1, B 2 and C 3.
    load(track("event:/Music/A", {"Space_Ambient"}) + track("event:/Music/Menu", {"Menu"}) +
         track("event:/Music/B", {"Space_Ambient", "Battle"}) + track("event:/Music/C", {"Space_Ambient"}));
    hulk(1, 1, SVec3DD(0.0, 0.0, 0.0), true);
    std::vector<std::string> chosen;
    for (int i = 0; i < 4; ++i)
    {
        // Each round the director takes the track with the fewest plays for Space_Ambient, and the
        // earlier one on a tie. A, B and C each reach one play, so the fourth round comes back to
        // A.
        m_director->update(0.016f);
        SMusicTrack& current = m_director->m_tracks[m_director->m_currentTrack];
        chosen.push_back(current.m_path.getBuffer());
        // Stopping the sound marks the track as ended, which makes the next update choose again.
        finish(current.m_sound.get());
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"event:/Music/A", "event:/Music/B", "event:/Music/C",
                                                 "event:/Music/A"}));
    // The count is kept per track and situation; index 1 is Space_Ambient, for which A was chosen
    // twice.
    EXPECT_EQ(m_director->m_tracks[0].m_playCount[1], 2u);
    // The first music started at once at full level.
    EXPECT_FALSE(m_director->m_firstStart);
    // The track last chosen for a situation is remembered by its index, here 0 for A.
    EXPECT_EQ(m_director->m_trackPerType[1], 0u);

    // Battle counts B separately: its Space_Ambient plays do not count for it.
    fireAt(SVec3DD(0.0, 0.1, 0.0));
    // A shot at 0.1 gives an intensity of 2, cut to 1, so this frame is a battle. B is the only
    // track typed for it.
    m_director->update(0.016f);
    EXPECT_EQ(m_director->m_currentTrack, 2u);
    // The play is booked under Battle, index 6, while B's count under Space_Ambient stays at 1.
    EXPECT_EQ(m_director->m_tracks[2].m_playCount[6], 1u);
    EXPECT_EQ(m_director->m_tracks[2].m_playCount[1], 1u);
    // The ended track was rewound and plays again from its start.
    EXPECT_EQ(m_director->m_tracks[2].m_sound->getState(), TSoundState::Starting);
    EXPECT_EQ(m_director->m_tracks[2].m_sound->getPlayTime(), 0.0f);

    // Back in the menus the menu track plays.
    player().m_viewedActorID = CClientPlayer::C_NONE;
    m_director->update(0.016f);
    // The shot is still near the camera, so the menu situation goes before battle when no actor is
    // viewed.
    EXPECT_EQ(m_director->m_currentTrack, 1u);
}

TEST_F(ClientMusicTest, WithoutMenuMusicTheFirstTrackFadesInFromSilence)
{
    // No actor is viewed, so the situation is Menu, for which no track exists here. The director
    // falls back to the first track in the file.
    load(track("event:/Music/Space", {"Space_Ambient"}) + track("event:/Music/Battle", {"Battle"}));
    m_director->update(1.0f);
    EXPECT_EQ(m_director->m_currentTrack, 0u);
    // The immediate start at full level is still unused, since no menu music has played.
    EXPECT_TRUE(m_director->m_firstStart);
    // The default fade factor of 0.2 leaves 0.8 of the gap after one second. The frame's 1.0 s
    // counts as 0.1 s, so the level reaches 1 - 0.8^0.1, about 0.022.
    EXPECT_NEAR(m_director->m_tracks[0].m_level, 1.0f - std::pow(0.8f, 0.1f), 1e-6f);
    EXPECT_EQ(m_director->m_tracks[0].m_sound->getState(), TSoundState::Starting);
}

TEST_F(ClientMusicTest, TracksCrossFadeAtTheFadeFactorAndFallSilentWhileDisabled)
{
    load(track("event:/Music/Menu", {"Menu"}, "0.5") + track("event:/Music/Space", {"Space_Ambient"}));
    m_director->m_volume = 0.8f;
    // The first menu track skips the fade: its level is 1 after one frame, whatever the time step.
    m_director->update(0.5f);
    SMusicTrack& menu = m_director->m_tracks[0];
    SMusicTrack& space = m_director->m_tracks[1];
    EXPECT_FLOAT_EQ(menu.m_level, 1.0f);
    // The sound's volume is level times track volume times director volume: 1 x 0.5 x 0.8 = 0.4.
    EXPECT_FLOAT_EQ(menu.m_sound->getVolume(), 0.4f);
    EXPECT_NE(menu.m_sound->getState(), TSoundState::Paused);
    // A track that has not been chosen yet is not even started.
    EXPECT_EQ(space.m_sound->getState(), TSoundState::Initial);

    // The camera follows a ship: the space music fades in from 0 by at most a tenth of a second per frame.
    hulk(1, 1, SVec3DD(0.0, 0.0, 0.0), true);
    m_director->update(1.0f);
    const float step = 1.0f - std::pow(0.8f, 0.1f);
    EXPECT_NEAR(space.m_level, step, 1e-6f);
    // A literal value beside the formula, so that a mistake in the formula itself would show.
    EXPECT_NEAR(step, 0.0221, 1e-4);
    // The old track falls by the same curve as the new one rises, so the two levels add up to 1
    // during this first step.
    EXPECT_NEAR(menu.m_level, 1.0f - step, 1e-6f);
    EXPECT_NEAR(space.m_sound->getVolume(), step * 0.8f, 1e-6f);
    // Made ready while current, then heard: it plays from the next frame.
    m_director->update(0.0f);
    EXPECT_EQ(space.m_sound->getState(), TSoundState::Starting);

    // Disabled: every gain is 0 and playing tracks pause; enabled again they resume at their levels.
    m_director->m_enabled = false;
    {
        // Put into Playing by hand, so that the disabled frame has a running track to pause.
        std::lock_guard<std::recursive_mutex> guard(*menu.m_sound->getLock());
        menu.m_sound->setState(TSoundState::Playing);
    }
    m_director->update(0.016f);
    EXPECT_EQ(menu.m_sound->getVolume(), 0.0f);
    EXPECT_EQ(space.m_sound->getVolume(), 0.0f);
    // A pause may pass through a fade first, so either state is right at this point.
    EXPECT_TRUE(menu.m_sound->getState() == TSoundState::Pausing || menu.m_sound->getState() == TSoundState::Paused);
    const float level = space.m_level;
    {
        // The sound thread ends the pause's fade.
        std::lock_guard<std::recursive_mutex> guard(*menu.m_sound->getLock());
        menu.m_sound->setState(TSoundState::Paused);
    }
    m_director->m_enabled = true;
    // A time step of 0 keeps the fade from advancing, so the level must match the one noted before
    // exactly.
    m_director->update(0.0f);
    EXPECT_FLOAT_EQ(space.m_level, level);
    EXPECT_NEAR(space.m_sound->getVolume(), level * 0.8f, 1e-6f);
    EXPECT_TRUE(menu.m_sound->getState() == TSoundState::Starting || menu.m_sound->getState() == TSoundState::Playing);
}

TEST_F(ClientMusicTest, TheProjectsMusicLoadsIntoTheSoundService)
{
    CFMODSoundManager* fmod = new CFMODSoundManager(64, 0.001f, 1.0f, false);
    // The application takes over the manager, and the plain pointer stays usable as long as the
    // application keeps it.
    m_world.m_application->m_soundManager = CRefPtr<CSound>::adopt(fmod);
    // With a manual clock the event's time moves only when the test advances it, so the menu
    // track's end comes after a fixed number of steps and not after real seconds.
    ASSERT_EQ(fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
    ASSERT_TRUE(m_director->load("$Dev/Config/Music.xml"));
    std::uint32_t types = 0;
    for (std::uint64_t i = 0; i < m_director->m_tracks.getSize(); ++i)
    {
        // Collects the type bits of the whole file. The mask 0x5F checked afterwards covers bits 0
        // to 4 and bit 6; bit 5 is not required.
        types |= m_director->m_tracks[i].m_typeMask;
        EXPECT_NE(m_director->m_tracks[i].m_sound, nullptr);
    }
    // Every situation the director chooses has music.
    EXPECT_EQ(types & 0x5Fu, 0x5Fu);
    // Loading can succeed although an asset is missing, so the captured log is searched as well.
    EXPECT_EQ(m_log.read().find("cannot load asset"), std::string::npos);

    // The menu music starts at once, audible, and stops at its end.
    m_director->update(0.016f);
    C2DSound* menu = m_director->m_tracks[m_director->m_currentTrack].m_sound.get();
    EXPECT_STREQ(menu->getName().getBuffer(), "event:/Music/Menu");
    EXPECT_GT(menu->getVolume(), 0.5f);
    // At most 70 steps of 0.1 s, so the music has 7 seconds to end. The bound keeps the test from
    // hanging if it never stops.
    for (int i = 0; i < 70 && menu->getState() != TSoundState::Stopped; ++i)
    {
        // The clock moves first, so that the update after it sees the event's new state.
        fmod->getStudioSystem()->advanceClock(0.1);
        fmod->update(0.1f);
    }
    EXPECT_EQ(menu->getState(), TSoundState::Stopped);
    m_director = nullptr;
}

TEST_F(ClientMusicTest, TheClientsFrameRunsTheMusicAndTheMusicKeyTogglesIt)
{
    load(track("event:/Music/Menu", {"Menu"}));
    // From here on the client's own update runs the director, and the test no longer calls it
    // directly.
    m_client->m_musicDirector = m_director;
    m_client->update(0.016f);
    EXPECT_FALSE(m_director->m_firstStart);
    EXPECT_EQ(m_director->m_trackPerType[0], 0u);

    // The key acts when it is released, through the input system's events.
    m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    SInputEvent music;
    music.name = "Music";
    // The second argument tells whether the key was released. A press is reported as not handled
    // and leaves the music on.
    EXPECT_FALSE(m_client->onAction(music, false));
    EXPECT_TRUE(m_director->m_enabled);
    EXPECT_TRUE(m_client->onAction(music, true));
    EXPECT_FALSE(m_director->m_enabled);
    // The key only flips the flag; the volume drops to 0 in the next frame.
    m_client->update(0.016f);
    EXPECT_EQ(m_director->m_tracks[0].m_sound->getVolume(), 0.0f);
    EXPECT_TRUE(m_client->onAction(music, true));
    EXPECT_TRUE(m_director->m_enabled);
    // Drops the client's reference, so that the fixture's destructor releases the last one before
    // the sound manager goes.
    m_client->m_musicDirector = nullptr;
}

// What the player hears: the music rendered by the sound service's loopback device, at the level the director
// gives it and silent while the music is switched off.
TEST_F(ClientMusicTest, TheMusicIsHeardAtTheDirectorsVolumeAndNotWhileSwitchedOff)
{
    // A generated tone and a one-line bank provide the event, so the test does not depend on the
    // project's music.
    ASSERT_TRUE(Orvane::Fmod::Testing::writeSineWave(m_folder / "tune.wav", 500.0, 2.0));
    writeText(m_folder / "Tunes.bank", "event event:/Music/Tune 2000 2d tune.wav\n");
    Orvane::Fmod::Testing::keepOpenALOffTheHost();
    // The variable has to be set before the manager is constructed.
    setenv("ORVANE_SOUND_OUTPUT", "loopback", 1);
    CRefPtr<CFMODSoundManager> fmod;
    std::string failure;
    try
    {
        fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 1.0f, 1.0f, false));
    }
    catch (const CException& exception)
    {
        // The exception is kept as text, so that the variable is removed on both paths before the
        // test decides whether to skip or fail.
        failure = exception.getMessage().getBuffer();
    }
    unsetenv("ORVANE_SOUND_OUTPUT");
    // Only this one message skips the test. Any other failure reaches the assertion below, which
    // prints it.
    if (failure == "FMOD Error: The output could not be opened.")
    {
        GTEST_SKIP() << "OpenAL Soft has no loopback device here";
    }
    ASSERT_TRUE(fmod) << failure;
    m_world.m_application->m_soundManager = fmod.get();
    load(track("event:/Music/Tune", {"Menu"}, "0.5"), "<Asset>" + (m_folder / "Tunes.bank") + "</Asset>");
    // Renders 9600 frames of six channels and adds the RMS of the first two. The first 2400 frames
    // are left out, so that a volume change or pause can settle before the measurement.
    const auto heard = [&]
    {
        // Both updates take a step of 0 and pass the director's latest volumes and states on to
        // the service before rendering.
        fmod->updateListeners(0.0f);
        fmod->update(0.0f);
        std::vector<float> samples(9600 * 6);
        EXPECT_EQ(fmod->getCoreSystem()->renderLoopback(samples.data(), 9600), Orvane::Fmod::RESULT_OK);
        return Orvane::Fmod::Testing::channelRms(samples, 6, 0, 2400, 9600) +
               Orvane::Fmod::Testing::channelRms(samples, 6, 1, 2400, 9600);
    };
    m_director->m_volume = 0.8f;
    m_director->update(0.016f);
    const double loud = heard();
    // A floor for the reference level: the later checks compare against it and would mean nothing
    // if it were silent.
    EXPECT_GT(loud, 0.01);
    // The director's volume halved: half the amplitude.
    m_director->m_volume = 0.4f;
    m_director->update(0.016f);
    // The level stays at 1, so the volume goes from 0.5 x 0.8 = 0.4 to 0.5 x 0.4 = 0.2.
    EXPECT_NEAR(heard() / loud, 0.5, 0.05);
    // Switched off, the music is paused and silent.
    m_director->m_enabled = false;
    m_director->update(0.016f);
    EXPECT_LT(heard(), 0.01 * loud);
    // The director goes first, because its track's sound belongs to this manager. The local
    // reference keeps the manager alive until the test returns, which is before the fixture's
    // destructor runs.
    m_director = nullptr;
    m_world.m_application->m_soundManager = nullptr;
}
