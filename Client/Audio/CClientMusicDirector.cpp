/*
 * Chooses the background music from what happens around the viewed actor and mixes the tracks.
 * Loading makes one silent sound per track; each update then classifies the situation, returns to
 * the track remembered for it or picks a new one, and moves all levels towards 1 for the current
 * track and 0 for the others. Tracks that have faded out are paused, not stopped, so a situation
 * that returns takes up its music where it left off. The sound's own state drives the choice: a
 * stopped current track is the signal to pick again.
 */
#include "Client/Audio/CClientMusicDirector.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/ClientCamera.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISound/C2DSound.h"
#include "ISound/CSound.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // The order must match TMusicTrackType, because the index found here becomes the bit number in
    // a track's type mask.
    constexpr const char* C_TYPE_NAMES[C_MUSIC_TYPE_MAX] = {
        "Menu", "Space_Ambient", "Planet_Ambient", "GasGiant_Ambient", "Space_Exploration", "Planet_Exploration",
        "Battle"};
    // The exponential fade never quite reaches 0, so gains below this are cut to 0 and the sound
    // can be paused.
    constexpr float C_SILENT = 0.001f;
    // A long frame fades no further than this.
    constexpr float C_MAX_FADE_STEP = 0.1f;
    // Distance from the planet's centre divided by its radius: for a radius of 1000, anything up
    // to 1050 is near.
    constexpr double C_NEAR_PLANET_RATIO = 1.05;
    // Actors with this team number are never counted as enemies.
    constexpr std::uint8_t C_MUSIC_NO_TEAM = 255;

    std::uint32_t typeBit(const CString& name)
    {
        for (std::uint32_t t = 0; t < C_MUSIC_TYPE_MAX; ++t)
        {
            if (equalsNoCaseAscii(name, CString(C_TYPE_NAMES[t])))
            {
                // "Battle" has index 6 and gives 64; the comparison ignores case.
                return 1u << t;
            }
        }
        // Unknown and empty names are menu music.
        return 1u;
    }

    // The element's number, or the value kept when it is absent or empty.
    float musicNumber(CXMLNode* parent, const char* name, float value)
    {
        const CString& text = parent->getChild(name)->getValue();
        return text.isEmpty() ? value : static_cast<float>(parseDoubleC(text.getBuffer()));
    }
} // namespace

CClientMusicDirector::CClientMusicDirector(CClient* owner) : m_owner(owner) {}

CClientMusicDirector::~CClientMusicDirector() = default;

bool CClientMusicDirector::load(const CString& path)
{
    CXML document(path);
    CXMLNode* root = document.getRoot();
    // Passing the current value as the fallback keeps the member's setting when the element is
    // absent.
    m_volume = musicNumber(root, "Volume", m_volume);
    m_fadeFactor = musicNumber(root, "FadeFactor", m_fadeFactor);
    CClient* owner = m_owner.get();
    CApplication* application = owner != nullptr ? owner->m_application.get() : nullptr;
    CSound* sound = application != nullptr ? application->m_soundManager.get() : nullptr;
    if (sound == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException, "The music needs a sound manager\n");
    }
    // Banks come first, since the tracks below are created from their events.
    CArray<CXMLNode*> assets = root->getChildren("Asset");
    for (std::uint64_t i = 0; i < assets.getSize(); ++i)
    {
        if (!assets[i]->getValue().isEmpty())
        {
            sound->loadBank(assets[i]->getValue());
        }
    }
    CArray<CXMLNode*> tracks = root->getChildren("Track");
    for (std::uint64_t i = 0; i < tracks.getSize(); ++i)
    {
        SMusicTrack track;
        CArray<CXMLNode*> types = tracks[i]->getChildren("Type");
        for (std::uint64_t t = 0; t < types.getSize(); ++t)
        {
            // Several types combine: "Space_Ambient" and "Battle" give 2 | 64 = 66. A track
            // without any Type element keeps mask 0 and is never picked by _chooseTrack.
            track.m_typeMask |= typeBit(types[t]->getValue());
        }
        track.m_path = tracks[i]->getChild("Path")->getValue();
        track.m_volume = musicNumber(tracks[i], "Volume", 1.0f);
        track.m_sound = sound->add2DSound(track.m_path, false);
        if (track.m_sound == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, CString("Cannot create the music '") + track.m_path + "'\n");
        }
        // A track has to run out and reach the Stopped state, as that is what makes update()
        // choose the next one.
        track.m_sound->setLooping(false);
        track.m_sound->setVolume(0.0f);
        m_tracks.add(std::move(track));
    }
    return true;
}

double CClientMusicDirector::enemyRadius(double speed)
{
    // Speed 1 gives 50, speed 10 gives 300 and speed 100 gives 500.
    return std::clamp(30.0 * speed, 50.0, 500.0);
}

float CClientMusicDirector::computeBattleIntensity()
{
    CClient* owner = m_owner.get();
    CCamera* camera = refreshedCamera(owner != nullptr ? owner->m_application.get() : nullptr);
    CGameWeaponManager* weapons = owner != nullptr ? owner->m_weaponManager.get() : nullptr;
    // Without a camera or weapon manager there is no battle, and the calmer types decide.
    if (camera == nullptr || weapons == nullptr)
    {
        return 0.0f;
    }
    const SVec3DD eye = camera->getWorldPosition();
    double intensity = 0.0;
    std::lock_guard<std::recursive_mutex> guard(weapons->m_lock);
    for (std::uint64_t i = 0; i < weapons->m_projectiles.getSize(); ++i)
    {
        const CGameProjectile* projectile = weapons->m_projectiles[static_cast<unsigned int>(i)].get();
        if (projectile != nullptr)
        {
            const double distance = projectile->m_currentPosition.distance(eye);
            // One projectile at distance 0.4 adds 2 x 0.25 = 0.5, which is not yet battle; at 0.2
            // or closer it adds 1 or more. At distance 0 the division gives infinity, which the
            // clamp turns into 1.
            intensity += 2.0 * std::clamp(0.1 / distance, 0.0, 1.0);
        }
    }
    return static_cast<float>(std::clamp(intensity, 0.0, 1.0));
}

TMusicTrackType CClientMusicDirector::classify()
{
    CClient* owner = m_owner.get();
    CGameActorManager* actors = owner != nullptr ? owner->m_actorManager.get() : nullptr;
    CClientPlayer* player = owner != nullptr ? owner->m_player.get() : nullptr;
    CMyEntity* viewed =
        actors != nullptr && player != nullptr ? actors->getActor(player->m_viewedActorID) : nullptr;
    CActorComponent* viewedComp = viewed != nullptr ? *viewed->getComponent<CActorComponent>() : nullptr;
    // No viewed actor, or one without an actor component, means menu music.
    if (viewedComp == nullptr)
    {
        return TMusicTrackType::Menu;
    }
    const bool battle = computeBattleIntensity() > 0.5f;

    const double radius = enemyRadius(viewedComp->getLinearVelocity().length());
    // Squared once here so the loop can compare squared distances without a root for each actor.
    const double radiusSquared = radius * radius;
    const SVec3DD position = viewedComp->getPosition();
    const std::uint8_t team = viewedComp->m_teamID.getValue();
    bool enemies = false;
    for (std::uint32_t j = 0; j < actors->m_actors.getSize() && !enemies; ++j)
    {
        const SActorSnapshot state = actors->getActorState(j);
        // An ID of -1 marks a slot to ignore. The viewed actor lies within the radius too, but is
        // ruled out by having its own team.
        enemies = state.m_actorID != -1 && state.m_position.squaredDistance(position) < radiusSquared &&
                  state.m_teamID != C_MUSIC_NO_TEAM && state.m_teamID != team;
    }
    // Battle outranks nearby enemies, which outrank the ambient types.
    TMusicTrackType type = battle    ? TMusicTrackType::Battle
                           : enemies ? TMusicTrackType::SpaceExploration
                                     : TMusicTrackType::SpaceAmbient;

    const std::uint32_t planetID = viewedComp->m_closestPlanetID.load();
    CMyEntity* planet = planetID != 0xFFFFFFFFu ? actors->getActor(planetID) : nullptr;
    CPlanetComponent* planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
    CActorComponent* planetActor = planet != nullptr ? *planet->getComponent<CActorComponent>() : nullptr;
    // The radius test comes before the division, so a planet of radius 0 counts as far away.
    if (planetActor != nullptr && planetComp != nullptr && planetComp->Radius > 0.0 &&
        planetActor->getPosition().distance(position) / planetComp->Radius <= C_NEAR_PLANET_RATIO)
    {
        // Nearness to a planet only changes the peaceful case; battle and enemies give the same
        // types as in open space.
        type = battle                                   ? TMusicTrackType::Battle
               : enemies                                ? TMusicTrackType::SpaceExploration
               : planetComp->Type == TPlanetType::GasGiant ? TMusicTrackType::GasGiantAmbient
                                                           : TMusicTrackType::PlanetAmbient;
    }
    else if (planet != nullptr && planetComp == nullptr && planetActor != nullptr)
    {
        // Without its planet component the planet's size is unknown: counted as far.
        ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    }
    return type;
}

std::uint32_t CClientMusicDirector::_chooseTrack(std::uint32_t type)
{
    std::uint32_t chosen = C_NO_TRACK;
    for (std::uint32_t i = 0; i < m_tracks.getSize(); ++i)
    {
        const SMusicTrack& track = m_tracks[i];
        // Play counts are kept per type, so plays in one situation do not hold a track back in
        // another. The strict comparison keeps the earlier track on a tie: counts 2, 1, 1 choose
        // index 1.
        if ((track.m_typeMask & (1u << type)) != 0 &&
            (chosen == C_NO_TRACK || track.m_playCount[type] < m_tracks[chosen].m_playCount[type]))
        {
            chosen = i;
        }
    }
    return chosen;
}

void CClientMusicDirector::update(float dt)
{
    // Also protects the indexing below, as m_currentTrack starts at 0 even when nothing is loaded.
    if (m_tracks.isEmpty())
    {
        return;
    }
    const auto type = static_cast<std::uint32_t>(classify());
    ORVANE_ASSERT_TEXT(type < C_MUSIC_TYPE_MAX, "trackTypeID < C_MUSIC_TYPE_MAX");

    const std::uint32_t forType = m_trackPerType[type];
    // The situation already has its own track, so the fade below turns towards that one without a
    // new choice.
    if (forType != C_NO_TRACK && forType != m_currentTrack)
    {
        m_currentTrack = forType;
    }
    C2DSound* current = m_tracks[m_currentTrack].m_sound.get();
    // The mixing loop only starts sounds that are Paused, so one still in its Initial state would
    // never be heard.
    if (current != nullptr && current->getState() == TSoundState::Initial)
    {
        current->pause();
    }

    // If no track suits the type, nothing changes: the current one plays on and the search is
    // repeated at the next update.
    if ((current != nullptr && current->getState() == TSoundState::Stopped) || forType == C_NO_TRACK)
    {
        const std::uint32_t chosen = _chooseTrack(type);
        if (chosen != C_NO_TRACK)
        {
            SMusicTrack& track = m_tracks[chosen];
            m_trackPerType[type] = chosen;
            ++track.m_playCount[type];
            // Rewound and paused so that the mixing loop can start it again from the beginning. A
            // chosen sound still in its Initial state is paused by the check above at the next
            // update.
            if (track.m_sound != nullptr && track.m_sound->getState() == TSoundState::Stopped)
            {
                track.m_sound->rewind();
                track.m_sound->pause();
            }
            if (m_firstStart)
            {
                // The first music starts at full level without a fade.
                m_firstStart = false;
                // With level and target both 1 the smoothing below leaves it at 1, so no fade is
                // heard.
                track.m_level = 1.0f;
                if (track.m_sound != nullptr)
                {
                    track.m_sound->play();
                }
            }
            m_currentTrack = chosen;
        }
    }

    // Raising to the power of dt makes the fade independent of the frame rate. With a factor of
    // 0.2, a step of 0.1 s gives k of about 0.978, and ten such steps cover 20% of the remaining
    // distance.
    const float k = std::pow(1.0f - m_fadeFactor, std::min(dt, C_MAX_FADE_STEP));
    for (std::uint32_t i = 0; i < m_tracks.getSize(); ++i)
    {
        SMusicTrack& track = m_tracks[i];
        const float target = i == m_currentTrack ? 1.0f : 0.0f;
        track.m_level = k * track.m_level + (1.0f - k) * target;
        // Levels keep moving while the music is disabled, so switching it on again resumes at the
        // right mix.
        float gain = m_enabled ? track.m_level * track.m_volume * m_volume : 0.0f;
        if (gain < C_SILENT)
        {
            gain = 0.0f;
        }
        C2DSound* sound = track.m_sound.get();
        if (sound == nullptr)
        {
            continue;
        }
        // Volumes from the file are not limited when read, so their product can exceed 1.
        sound->setVolume(std::clamp(gain, 0.0f, 1.0f));
        const TSoundState state = sound->getState();
        // Only Playing and Paused are acted on. A track that has run out stays Stopped, for the
        // check above to find once it is current.
        if (gain <= C_SILENT && state == TSoundState::Playing)
        {
            sound->pause();
        }
        else if (gain > C_SILENT && state == TSoundState::Paused)
        {
            sound->play();
        }
    }
}
