// The client's sounds by name: definitions read from the audio file, 2D and 3D sounds made from them, the
// distance muffling, and the pool of looping sounds shared by the actors' slots.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientSoundPool.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/SLoginParameters.h"
#include "Common/TestSupport/CTestGame.h"
#include "IEngine/CApplication.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/TestSupport/CTestSound.h"
#include "OrvaneTestPaths.h"
#include "Platform/FMOD/FmodStudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientAudioTest
{
    // The test sound manager, noting every event it is asked to make.
    class CNamingSound : public CTestSound
    {
    public:
        // Records the name and then makes the sound in the base class. The guard lives to the end
        // of the function, so the base call runs under the lock too and the list keeps the order
        // of creation.
        C3DSound* create3DSound(const CString& name) override
        {
            std::lock_guard<std::mutex> guard(m_namesLock);
            m_names3D.push_back(name.getBuffer());
            return CTestSound::create3DSound(name);
        }
        C2DSound* create2DSound(const CString& name) override
        {
            std::lock_guard<std::mutex> guard(m_namesLock);
            m_names2D.push_back(name.getBuffer());
            return CTestSound::create2DSound(name);
        }

        // Guards both name lists, because in the threaded pool test several jobs can ask for
        // sounds at once. The tests read the lists without it, while no job is running.
        std::mutex m_namesLock;
        std::vector<std::string> m_names3D;
        std::vector<std::string> m_names2D;
    };

    // The pool's clock, in nanoseconds, moved by the tests.
    std::atomic<std::int64_t> s_now{0};
    // A plain function with no state of its own, so that its address can be given to the pool's
    // setClock. The atomic lets jobs read the time while another thread moves it.
    std::int64_t testClock()
    {
        return s_now.load();
    }
    void setSeconds(double seconds)
    {
        // Whole nanoseconds, any fraction cut off: 0.5 becomes 500000000.
        s_now.store(static_cast<std::int64_t>(seconds * 1e9));
    }

    // The tests look definitions up in other letter case than the file uses ("shrapnel",
    // "ENGINE"), so they rely on the hash ignoring case.
    std::uint32_t hashOf(const char* name)
    {
        return CNameTag::computeHash(name);
    }

    // Returns the text of a CException thrown by the call, or "(no exception)" when it returns
    // normally. An exception of another type passes through and fails the test.
    std::string failureOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CException& exception)
        {
            return exception.getMessage().getBuffer();
        }
        return "(no exception)";
    }

    // The entries cover separate cases: Engine exists as both 2D and 3D, Laser gives only the far
    // distance, Negative has a variation count below zero, and Loops is looping with variants. The
    // tests depend on these numbers and on the order of the entries.
    const char* const s_audioFile =
        "<Audio>"
        "<SoundSpeed>500</SoundSpeed>"
        "<SoundEffect2D><Name>Click</Name><Path>event:/UI/Click</Path><Volume>0.5</Volume></SoundEffect2D>"
        "<SoundEffect2D><Name>Engine</Name><Path>event:/UI/Hum</Path><Looping>true</Looping></SoundEffect2D>"
        "<SoundEffect3D><Name>Shrapnel</Name><Path>event:/World/Shrapnel</Path><Variations>3</Variations>"
        "</SoundEffect3D>"
        "<SoundEffect3D><Name>Engine</Name><Path>event:/World/Engine</Path><Looping>true</Looping>"
        "<DistRange X=\"10\" Y=\"100\"/><VolumeRange X=\"0.1\" Y=\"0.9\"/><Pitch>1.5</Pitch></SoundEffect3D>"
        "<SoundEffect3D><Name>Laser</Name><Path>event:/World/Laser</Path><DistRange Y=\"20\"/></SoundEffect3D>"
        "<SoundEffect3D><Name>Negative</Name><Path>event:/World/Laser</Path><Variations>-2</Variations>"
        "</SoundEffect3D>"
        "<SoundEffect3D><Name>Loops</Name><Path>event:/World/Loop</Path><Looping>true</Looping>"
        "<Variations>2</Variations></SoundEffect3D>"
        "</Audio>";

    // A client whose application has a sound manager and a camera, with an audio manager over them.
    class ClientAudioTest : public ::testing::Test
    {
    protected:
        // Connects the client to the test world's application and gives that a camera, which the
        // muffle and audibility tests measure distances from. The clock is a global shared by the
        // tests, so it goes back to zero for each one.
        ClientAudioTest()
        {
            m_client =
                CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_world.m_application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("AudioCamera"), m_world.m_application->m_scene.get()));
            setSeconds(0.0);
        }

        // Takes things apart by hand, the managers before the client and the client before the
        // camera and sound manager. Left to the members alone, the reverse order of declaration
        // would release m_fmod and m_sound before m_client.
        ~ClientAudioTest() override
        {
            m_client->m_stateManager = nullptr;
            m_client->m_audioManager = nullptr;
            m_client = nullptr;
            m_world.m_application->m_camera = nullptr;
            m_world.m_application->m_soundManager = nullptr;
        }

        // The audio manager over the given sound manager, loaded from the text.
        CClientAudioManager* makeManager(CSound* sound, const char* audioText = s_audioFile)
        {
            // Must be set before the load, which already sets the sound speed and makes a trial
            // sound for each definition.
            m_world.m_application->m_soundManager = sound;
            const std::string path = m_folder / "Audio.xml";
            writeText(path, audioText);
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(path.c_str())));
            // From here on the pool's ages follow setSeconds, so expiry can be tested without
            // waiting.
            m_client->m_audioManager->getSoundPool()->setClock(&testClock);
            return m_client->m_audioManager.get();
        }

        // The fixture keeps its own reference in m_sound, so a test can read the recorded names
        // and counters after the load.
        CClientAudioManager* makeTestManager(const char* audioText = s_audioFile)
        {
            m_sound = CRefPtr<CNamingSound>::adopt(new CNamingSound());
            return makeManager(m_sound.get(), audioText);
        }

        // The audio service over a bank of the given events, on its own clock.
        CClientAudioManager* makeFMODManager(const std::string& bankText, const char* audioText)
        {
            const std::string bankPath = m_folder / "Test.bank";
            writeText(bankPath, bankText);
            m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
            EXPECT_EQ(m_fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
            // Puts the bank's path in as the first element. The 7 skips the characters of
            // "<Audio>", so the text passed in must begin with exactly that tag.
            const std::string withAsset = std::string("<Audio><Asset>") + bankPath + "</Asset>" + (audioText + 7);
            m_audioText = withAsset;
            return makeManager(m_fmod.get(), m_audioText.c_str());
        }

        // A slot configured from an element naming the target.
        SClientAudioSound configure(const std::string& attributes, bool expectValid = true)
        {
            // The element's name stays "Engine" whatever sound is wanted, as the sound is chosen
            // by the Target attribute. An audio manager must have been made first, since pool()
            // goes through it.
            const std::string text = "<Audio><Engine " + attributes + "/></Audio>";
            CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
            SClientAudioSound slot;
            EXPECT_EQ(pool()->configureSound(slot, document.getRoot(), "Engine"), expectValid);
            return slot;
        }

        CClientSoundPool* pool() { return m_client->m_audioManager->getSoundPool(); }

        // Declared first and so destroyed last: it captures what the other members log while they
        // are built and torn down.
        CLogCapture m_log;
        CTempFolder m_folder;
        CTestWorld m_world;
        CRefPtr<CClient> m_client;
        // Set by makeTestManager and null in the tests that run over FMOD, which fill m_fmod
        // instead.
        CRefPtr<CNamingSound> m_sound;
        CRefPtr<CFMODSoundManager> m_fmod;
        std::string m_audioText;
    };

    // Compares the stored definitions with the file's text, then uses the recorded names to show
    // which events the load tried out.
    TEST_F(ClientAudioTest, LoadingReadsDefaultsAndCreatesEachVariantOnce)
    {
        CClientAudioManager* audio = makeTestManager();
        EXPECT_FLOAT_EQ(m_sound->getSoundSpeed(), 500.0f);
        EXPECT_TRUE(m_sound->isListenerRelative());

        const SClientSoundEffect3D* shrapnel = audio->find3DSoundDefinition(hashOf("shrapnel"));
        ASSERT_NE(shrapnel, nullptr);
        EXPECT_EQ(shrapnel->m_variations, 3u);
        EXPECT_FLOAT_EQ(shrapnel->m_distanceRange.x, 0.05f);
        EXPECT_FLOAT_EQ(shrapnel->m_distanceRange.y, 10.0f);
        EXPECT_DOUBLE_EQ(shrapnel->m_cutoffRange, 0.75);
        EXPECT_FLOAT_EQ(shrapnel->m_dopplerLimit, 10000.0f);
        EXPECT_EQ(shrapnel->m_pathTag, CNameTag("event:/World/Shrapnel"));
        const SClientSoundEffect3D* engine = audio->find3DSoundDefinition(hashOf("Engine"));
        ASSERT_NE(engine, nullptr);
        // Distances are stored at half the file's values: X 10 and Y 100 become 5 and 50.
        EXPECT_FLOAT_EQ(engine->m_distanceRange.x, 5.0f);
        EXPECT_FLOAT_EQ(engine->m_distanceRange.y, 50.0f);
        EXPECT_FLOAT_EQ(engine->m_volumeRange.x, 0.1f);
        EXPECT_FLOAT_EQ(engine->m_pitch, 1.5f);
        // A 2D and a 3D definition share the name.
        ASSERT_NE(audio->find2DSoundDefinition(hashOf("ENGINE")), nullptr);
        // The file's -2 is stored as 0, meaning no variants, rather than wrapping to a huge
        // unsigned count.
        EXPECT_EQ(audio->find3DSoundDefinition(hashOf("Negative"))->m_variations, 0u);

        // Names follow the order of the file. A count of 3 gives the suffixes _00 to _02, while no
        // count gives the bare event. Laser's event appears twice because Negative uses the same
        // path, so the total is 3 + 1 + 1 + 1 + 2 = 8.
        const std::vector<std::string> expected3D = {
            "event:/World/Shrapnel_00", "event:/World/Shrapnel_01", "event:/World/Shrapnel_02", "event:/World/Engine",
            "event:/World/Laser",       "event:/World/Laser",       "event:/World/Loop_00",     "event:/World/Loop_01"};
        EXPECT_EQ(m_sound->m_names3D, expected3D);
        EXPECT_EQ(m_sound->m_names2D, (std::vector<std::string>{"event:/UI/Click", "event:/UI/Hum"}));
        // Made and released at once.
        EXPECT_EQ(m_sound->m_destroyed3D.load(), expected3D.size());
    }

    TEST_F(ClientAudioTest, VariationsPickEachVariantAboutAThirdOfTheTime)
    {
        CClientAudioManager* audio = makeTestManager();
        // Drops the eight names left by the load, so that only the draws below are counted.
        m_sound->m_names3D.clear();
        // A fixed seed makes picks drawn from std::rand the same on each run, so the test cannot
        // fail by chance now and then.
        std::srand(7);
        constexpr int C_DRAWS = 3000;
        for (int i = 0; i < C_DRAWS; ++i)
        {
            audio->create3DSound(hashOf("Shrapnel"), SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), false, false);
        }
        std::map<std::string, int> counts;
        for (const std::string& name : m_sound->m_names3D)
        {
            ++counts[name];
        }
        // Exactly three names: a draw that gave the bare event or a suffix _03 would add a fourth.
        ASSERT_EQ(counts.size(), 3u);
        for (const char* name : {"event:/World/Shrapnel_00", "event:/World/Shrapnel_01", "event:/World/Shrapnel_02"})
        {
            // With 3000 even draws each variant is expected 1000 times with a standard deviation
            // of about 26, so 120 leaves more than four deviations of room.
            EXPECT_NEAR(counts[name], C_DRAWS / 3, 120) << name;
        }
    }

    TEST_F(ClientAudioTest, CreatedSoundsCarryTheirDefinitionAndUnknownNamesThrow)
    {
        CClientAudioManager* audio = makeTestManager();
        CRefPtr<C2DSound> click = audio->create2DSound(hashOf("click"), true, false);
        ASSERT_NE(click, nullptr);
        EXPECT_FLOAT_EQ(click->getVolume(), 0.5f);
        EXPECT_FALSE(click->isLooping());
        // The first flag starts the sound: true here has moved it out of Initial, while the engine
        // below, made with false, is still in it.
        EXPECT_NE(click->getState(), TSoundState::Initial);

        CRefPtr<C3DSound> engine =
            audio->create3DSound(hashOf("Engine"), SVec3DD(1.0, 2.0, 3.0), SVec3DD(4.0, 0.0, 0.0), false, false);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->isLooping());
        // The halved far distance, 50 for the file's 100, is what reaches the sound.
        EXPECT_EQ(engine->getDistanceRange().y, 50.0f);
        EXPECT_EQ(engine->getNormalizedRange().y, 0.9f);
        EXPECT_FLOAT_EQ(engine->getPitch(), 1.5f);
        EXPECT_EQ(engine->getPosition().z, 3.0);
        EXPECT_EQ(engine->getVelocity().x, 4.0);
        EXPECT_EQ(engine->getState(), TSoundState::Initial);

        // A hash of zero means no sound and gives null without throwing, unlike an unknown name
        // below.
        EXPECT_EQ(audio->create2DSound(0, true, true), nullptr);
        EXPECT_EQ(audio->create3DSound(0, SVec3DD(), SVec3DD(), true, true), nullptr);
        // Only the ID goes into the calls, yet the message has to show the text, so a tag is built
        // from the name first.
        CNameTag registered("Nowhere");
        EXPECT_EQ(failureOf([&] { audio->create2DSound(registered.getID(), true, true); }),
                  "Failed to create 2D sound 'Nowhere': cannot be found\n");
        EXPECT_EQ(failureOf([&] { audio->create3DSound(registered.getID(), SVec3DD(), SVec3DD(), true, true); }),
                  "Failed to create 3D sound 'Nowhere': cannot be found\n");
    }

    // The names in each pair differ only in case, so they count as the same name. The message
    // quotes the second spelling, the one that was refused.
    TEST_F(ClientAudioTest, DuplicateNamesStopTheLoad)
    {
        m_sound = CRefPtr<CNamingSound>::adopt(new CNamingSound());
        m_world.m_application->m_soundManager = m_sound.get();
        const struct
        {
            const char* text;
            const char* message;
        } cases[] = {
            {"<Audio><SoundEffect2D><Name>Beep</Name></SoundEffect2D><SoundEffect2D><Name>bEEP</Name></SoundEffect2D>"
             "</Audio>",
             "Failed to load audio manager: 2D sound effect 'bEEP' already exists\n"},
            {"<Audio><SoundEffect3D><Name>Boom</Name></SoundEffect3D><SoundEffect3D><Name>BOOM</Name></SoundEffect3D>"
             "</Audio>",
             "Failed to load audio manager: 3D sound effect 'BOOM' already exists\n"},
        };
        for (const auto& entry : cases)
        {
            writeText(m_folder / "Audio.xml", entry.text);
            // A new manager for each case, so no definition carries over. It is made here and not
            // through makeManager, which expects the load to succeed.
            CRefPtr<CClientAudioManager> audio =
                CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_EQ(failureOf([&] { audio->load(CString((m_folder / "Audio.xml").c_str())); }), entry.message);
        }
    }

    // The bank holds Click and Laser but not the event of Missing. The load still has to return
    // true, as makeManager checks, and the definitions after the bad one must be there.
    TEST_F(ClientAudioTest, AnEventTheServiceLacksLeavesOnlyItsDefinitionOut)
    {
        CClientAudioManager* audio =
            makeFMODManager("event event:/UI/Click 500 2d\n"
                            "event event:/World/Laser 800 3d\n  parameter Muffle 0 1 0\n",
                            "<Audio><SoundEffect2D><Name>Missing</Name><Path>event:/UI/None</Path></SoundEffect2D>"
                            "<SoundEffect2D><Name>Click</Name><Path>event:/UI/Click</Path></SoundEffect2D>"
                            "<SoundEffect2D><Name></Name><Path>event:/UI/Click</Path></SoundEffect2D>"
                            "<SoundEffect3D><Name>Laser</Name><Path>event:/World/Laser</Path></SoundEffect3D>"
                            "</Audio>");
        EXPECT_EQ(audio->find2DSoundDefinition(hashOf("Missing")), nullptr);
        EXPECT_NE(audio->find2DSoundDefinition(hashOf("Click")), nullptr);
        EXPECT_NE(audio->find3DSoundDefinition(hashOf("Laser")), nullptr);
        const std::string log = m_log.read();
        EXPECT_NE(log.find("Exception when loading 2D sound '"), std::string::npos) << log;
        EXPECT_NE(log.find("Warning: invalid sound name\n"), std::string::npos) << log;
        // A definition left out at load behaves like an unknown name: asking for it later throws.
        EXPECT_NE(failureOf([&] { audio->create2DSound(hashOf("Missing"), true, true); }), "(no exception)");
    }

    // Expects a muffle of 1 - exp(-distance / scale): zero at the camera and nearing 1 far away.
    // With distance 2 the expected value is 1 - exp(-1), about 0.632, which puts the scale at 2
    // here.
    TEST_F(ClientAudioTest, MuffleGrowsWithTheDistanceFromTheCamera)
    {
        CClientAudioManager* audio =
            makeFMODManager("event event:/World/Laser 0 3d\n  parameter Muffle 0 1 0\n",
                            "<Audio><SoundEffect3D><Name>Laser</Name><Path>event:/World/Laser</Path></SoundEffect3D>"
                            "</Audio>");
        const CNameTag muffle("Muffle");
        CRefPtr<C3DSound> near =
            audio->create3DSound(hashOf("Laser"), SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), true, false);
        CRefPtr<C3DSound> far =
            audio->create3DSound(hashOf("Laser"), SVec3DD(0.0, 2.0, 0.0), SVec3DD(0.0, 0.0, 0.0), true, false);
        EXPECT_FLOAT_EQ(near->getParameter(muffle), 0.0f);
        EXPECT_NEAR(far->getParameter(muffle), 1.0 - std::exp(-1.0), 1e-6);

        // The camera moves onto the far sound: the frame's update follows.
        m_world.m_application->m_camera->setPosition(SVec3DD(0.0, 2.0, 0.0));
        // The sounds have not moved, but their distances to the camera have swapped, so the update
        // must set the parameter again on sounds already made.
        audio->update();
        EXPECT_NEAR(near->getParameter(muffle), 1.0 - std::exp(-1.0), 1e-6);
        EXPECT_FLOAT_EQ(far->getParameter(muffle), 0.0f);
        // The first argument is divided by the second: 2 / 4 = 0.5, giving about 0.393.
        EXPECT_NEAR(CClientAudioManager::computeMuffle(2.0, 4.0), 1.0 - std::exp(-0.5), 1e-6);
    }

    // Laser's far distance of 20 is stored as 10, and the cutoff of 0.75 makes the limit 7.5. The
    // limit itself still counts as audible, and 7.51 does not.
    TEST_F(ClientAudioTest, IsAudibleWithinTheCutoffOfTheHalvedRange)
    {
        CClientAudioManager* audio = makeTestManager();
        const CNameTag laser("Laser");
        EXPECT_TRUE(audio->isAudible(laser, SVec3DD(7.5, 0.0, 0.0), 1.0));
        EXPECT_FALSE(audio->isAudible(laser, SVec3DD(7.51, 0.0, 0.0), 1.0));
        // The last argument scales the range: 10 * 2 * 0.75 = 15, again with the limit included.
        EXPECT_TRUE(audio->isAudible(laser, SVec3DD(0.0, 0.0, 15.0), 2.0));
        EXPECT_FALSE(audio->isAudible(CNameTag(), SVec3DD(), 1.0));
        // An unknown name is answered with false and a log line instead of an exception, unlike
        // the create calls.
        EXPECT_FALSE(audio->isAudible(CNameTag("Unheard"), SVec3DD(), 1.0));
        EXPECT_NE(m_log.read().find("Sound 'Unheard' cannot be found\n"), std::string::npos);
    }

    TEST_F(ClientAudioTest, TheProjectsDefinitionsAllLoadAndCreate)
    {
        // The alias is changed for the whole process, so the old value is kept and put back once
        // the file has been read.
        const CString savedDev = CFileUtils::getAlias("Dev");
        CFileUtils::setAlias("Dev", ORVANE_SOURCE_DIR "/Data/Dev");
        m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
        m_world.m_application->m_soundManager = m_fmod.get();
        m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
        CClientAudioManager* audio = m_client->m_audioManager.get();
        EXPECT_TRUE(audio->load("$Dev/Config/Audio.xml"));

        // Reads the same file a second time to get the list of names independently of the manager.
        // This has to happen before the alias is restored.
        CXML document(CString("$Dev/Config/Audio.xml"));
        CFileUtils::setAlias("Dev", savedDev);
        std::uint32_t count = 0;
        for (const char* kind : {"SoundEffect2D", "SoundEffect3D"})
        {
            CArray<CXMLNode*> definitions = document.getRoot()->getChildren(kind);
            for (std::uint64_t i = 0; i < definitions.getSize(); ++i, ++count)
            {
                const CString& name = definitions[i]->getChild("Name")->getValue();
                // Index 11 is the digit in "SoundEffect2D" and "SoundEffect3D", and it picks the
                // matching create call.
                if (kind[11] == '2')
                {
                    EXPECT_NE(audio->create2DSound(CNameTag::computeHash(name), true, true), nullptr)
                        << name.getBuffer();
                }
                else
                {
                    EXPECT_NE(audio->create3DSound(CNameTag::computeHash(name), SVec3DD(), SVec3DD(), true, true),
                              nullptr)
                        << name.getBuffer();
                }
            }
        }
        // Without a lower bound, a file with no definitions would pass, because the loop would
        // check nothing.
        EXPECT_GT(count, 40u);
        // The loop above only proves that what the file lists can be made. These names must be in
        // it, so removing or renaming one fails here.
        for (const char* name : {"GenericAction", "GenericFailure", "MenuBleep", "RadarEcho", "Scan"})
        {
            EXPECT_NE(audio->find2DSoundDefinition(hashOf(name)), nullptr) << name;
        }
        for (const char* name : {"SpawnMarker", "CollisionShrapnel", "EngineIdle", "Thruster"})
        {
            EXPECT_NE(audio->find3DSoundDefinition(hashOf(name)), nullptr) << name;
        }
        // A definition that fails to load is only logged and left out while the load returns true,
        // so the log has to be searched as well.
        const std::string log = m_log.read();
        EXPECT_EQ(log.find("Exception"), std::string::npos) << log;
        EXPECT_EQ(log.find("cannot load asset"), std::string::npos) << log;
    }

    // Asks for the game state on a client that was only just built. The request must not stay
    // pending, and its one audible result is the failure sound.
    TEST_F(ClientAudioTest, RefusedGameEntryPlaysGenericFailure)
    {
        makeTestManager("<Audio><SoundEffect2D><Name>GenericFailure</Name><Path>event:/UI/GenericFailure</Path>"
                        "</SoundEffect2D></Audio>");
        m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
        // The load has already tried this event once. Clearing the list leaves only what the
        // refusal makes.
        m_sound->m_names2D.clear();
        m_client->m_stateManager->requestState(TClientState::Ingame);
        EXPECT_EQ(m_client->m_stateManager->m_requestPending, 0);
        ASSERT_EQ(m_sound->m_names2D, std::vector<std::string>{"event:/UI/GenericFailure"});
        const CPool<C2DSound*>& sounds = m_sound->get2DSounds();
        ASSERT_EQ(sounds.getSize(), 1u);
        // Nothing in the test holds this sound, so it has to be marked to release itself, and it
        // must already have been started.
        EXPECT_TRUE(sounds[0]->isAutoRelease());
        EXPECT_NE(sounds[0]->getState(), TSoundState::Initial);
    }

    // Pool: "Engine" is a looping definition with file range (10, 100), so (5, 50) stored, cutoff 0.75.
    TEST_F(ClientAudioTest, PoolSlotTakesItsRangeFromTheDefinitionScaled)
    {
        makeTestManager();
        // The scale multiplies the stored range, not the file's: (5, 50) * 2 = (10, 100).
        SClientAudioSound slot = configure("Target=\"Engine\" DistRangeScale=\"2\" FadeLength=\"0.5\"");
        EXPECT_TRUE(slot.m_valid);
        EXPECT_FLOAT_EQ(slot.m_distanceRange.x, 10.0f);
        EXPECT_FLOAT_EQ(slot.m_distanceRange.y, 100.0f);
        EXPECT_FLOAT_EQ(slot.m_fadeLength, 0.5f);
        EXPECT_FLOAT_EQ(slot.m_pitch, 1.5f);
        // The attributes give no start position, so only its bounds are checked.
        EXPECT_GE(slot.m_playPosition, 0.0f);
        EXPECT_LE(slot.m_playPosition, 10.0f);
        EXPECT_FALSE(configure("Target=\"Nothing\"", false).m_valid);
        EXPECT_FALSE(configure("", false).m_valid);

        const SVec3DD listener(0.0, 0.0, 0.0);
        // The cutoff is 100 * 0.75 = 75. At exactly 75 the slot gets a sound, and at 75.01 it
        // gives it back and the pool holds one entry.
        pool()->updateSound(slot, listener, SVec3DD(75.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        ASSERT_NE(slot.m_sound, nullptr);
        EXPECT_EQ(slot.m_sound->getPosition().x, 75.0);
        EXPECT_FLOAT_EQ(slot.m_sound->getFadeDuration(), 0.5f);
        pool()->updateSound(slot, listener, SVec3DD(75.01, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        EXPECT_EQ(slot.m_sound, nullptr);
        EXPECT_EQ(pool()->getEntryCount(), 1u);

        // The minimum volume: exactly 0.0001 keeps the sound, below it gives it back.
        pool()->updateSound(slot, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 0.0001f, 1.0f);
        ASSERT_NE(slot.m_sound, nullptr);
        // Taking a sound back removes its entry, so an entry stands for a sound that no slot is
        // using.
        EXPECT_EQ(pool()->getEntryCount(), 0u);
        pool()->updateSound(slot, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 0.00009f, 1.0f);
        EXPECT_EQ(slot.m_sound, nullptr);
        EXPECT_EQ(pool()->getEntryCount(), 1u);
    }

    TEST_F(ClientAudioTest, PooledSoundsComeBackWithinTenSecondsAndExpireAfter)
    {
        makeTestManager();
        SClientAudioSound slot = configure("Target=\"Engine\"");
        const SVec3DD listener(0.0, 0.0, 0.0);
        const SVec3DD inRange(10.0, 0.0, 0.0);
        const SVec3DD outOfRange(1000.0, 0.0, 0.0);

        pool()->updateSound(slot, listener, inRange, SVec3DD(), 1.0f, 1.0f);
        // A weak pointer watches the sound without keeping it alive, so it can show later that
        // expiry really destroyed it.
        CWeakPtr<C3DSound> first = slot.m_sound.get();
        ASSERT_NE(first.get(), nullptr);
        setSeconds(0.0);
        pool()->updateSound(slot, listener, outOfRange, SVec3DD(), 1.0f, 1.0f);
        // This check and the one against Playing below compare states by the order of the
        // enumerators, so reordering TSoundState would change what they mean.
        EXPECT_GE(first->getState(), TSoundState::Stopping);
        // Given back at 0 and now 9.9 seconds old, the entry survives the update, and the slot
        // gets the same sound again, playing or about to.
        setSeconds(9.9);
        pool()->update();
        pool()->updateSound(slot, listener, inRange, SVec3DD(), 1.0f, 1.0f);
        EXPECT_EQ(slot.m_sound.get(), first.get());
        EXPECT_LE(first->getState(), TSoundState::Playing);

        setSeconds(20.0);
        pool()->updateSound(slot, listener, outOfRange, SVec3DD(), 1.0f, 1.0f);
        // Given back at 20, the entry is now 10.1 seconds old, so the update drops it. The next
        // call in range has to make a new sound.
        setSeconds(30.1);
        pool()->update();
        EXPECT_EQ(pool()->getEntryCount(), 0u);
        EXPECT_EQ(first.get(), nullptr);
        pool()->updateSound(slot, listener, inRange, SVec3DD(), 1.0f, 1.0f);
        EXPECT_NE(slot.m_sound, nullptr);
    }

    TEST_F(ClientAudioTest, AnotherSlotTakesOverAGivenBackSoundOfTheSameEventOnly)
    {
        makeTestManager();
        SClientAudioSound a = configure("Target=\"Engine\"");
        SClientAudioSound b = configure("Target=\"Engine\"");
        SClientAudioSound loopA = configure("Target=\"Loops\"");
        SClientAudioSound loopB = configure("Target=\"Loops\"");
        const SVec3DD listener(0.0, 0.0, 0.0);
        pool()->updateSound(a, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        pool()->updateSound(loopA, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        // Kept to compare addresses. The sound stays alive in the pool between the two slots.
        C3DSound* taken = a.m_sound.get();
        // Here a volume of zero is what gives the sound back, as the position is still in range.
        pool()->updateSound(a, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 0.0f, 1.0f);
        pool()->updateSound(loopA, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 0.0f, 1.0f);
        EXPECT_EQ(pool()->getEntryCount(), 2u);
        pool()->updateSound(b, listener, SVec3DD(2.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        EXPECT_EQ(b.m_sound.get(), taken);
        EXPECT_EQ(b.m_sound->getPosition().x, 2.0);
        // A variant's sound carries the variant's event name: never taken over.
        pool()->updateSound(loopB, listener, SVec3DD(1.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
        EXPECT_NE(loopB.m_sound, nullptr);
        // The entry left is the one loopA gave back. The one from slot a went to b, and loopB was
        // given a new sound.
        EXPECT_EQ(pool()->getEntryCount(), 1u);
    }

    // Jobs drive their own slots in and out of range while the main thread expires entries.
    TEST_F(ClientAudioTest, PoolServesSeveralJobsAtOnce)
    {
        makeTestManager();
        constexpr int C_JOBS = 4;
        constexpr int C_SLOTS = 8;
        constexpr int C_FRAMES = 200;
        // Each job works only on its own row, so the slots need no lock. The rows are filled
        // before the threads start, so nothing is reallocated under them.
        std::vector<std::vector<SClientAudioSound>> slots(C_JOBS);
        for (auto& job : slots)
        {
            for (int i = 0; i < C_SLOTS; ++i)
            {
                job.push_back(configure("Target=\"Engine\""));
            }
        }
        std::atomic<bool> done{false};
        std::vector<std::thread> jobs;
        for (int j = 0; j < C_JOBS; ++j)
        {
            // The job number is captured by value, since the loop changes j while the threads run.
            jobs.emplace_back(
                [&, j]
                {
                    for (int frame = 0; frame < C_FRAMES; ++frame)
                    {
                        for (int i = 0; i < C_SLOTS; ++i)
                        {
                            // Each slot is out of range one frame in three, so it keeps giving
                            // back and taking sounds. The offsets i and j spread this out: job 0
                            // gives back slot 0 in frame 0 and slot 2 in frame 1. The limit is 50
                            // * 0.75 = 37.5, so 10 is inside and 1000 outside.
                            const double x = ((frame + i + j) % 3 == 0) ? 1000.0 : 10.0;
                            pool()->updateSound(slots[j][i], SVec3DD(), SVec3DD(x, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
                        }
                    }
                });
        }
        std::thread main(
            [&]
            {
                double seconds = 0.0;
                while (!done.load())
                {
                    // Half a second per pass takes an entry past its ten seconds after some twenty
                    // passes, so entries expire while jobs are still asking for them.
                    seconds += 0.5;
                    setSeconds(seconds);
                    pool()->update();
                    std::this_thread::yield();
                }
            });
        for (std::thread& job : jobs)
        {
            job.join();
        }
        // Set only after the jobs have ended, so that expiry runs beside them for their whole
        // time.
        done.store(true);
        main.join();
        for (auto& job : slots)
        {
            for (SClientAudioSound& slot : job)
            {
                // Some slots still hold a sound after their last frame. Moving them out of range
                // hands these back before the final count.
                pool()->updateSound(slot, SVec3DD(), SVec3DD(1000.0, 0.0, 0.0), SVec3DD(), 1.0f, 1.0f);
                EXPECT_EQ(slot.m_sound, nullptr);
            }
        }
        // Far beyond the ten seconds, so one update must empty the pool. An entry left over would
        // mean the threads had upset its bookkeeping.
        setSeconds(1e6);
        pool()->update();
        EXPECT_EQ(pool()->getEntryCount(), 0u);
    }
} // namespace ClientAudioTest
