// The effects list and the effect manager: definitions read from the file, effects raised now or after their
// delay with particles, a fading light, a sound with its duplicate limiter and a camera vibration, the cull
// test, the switch of the weapon manager, the project's own list, and effects raised from jobs.
#include "Client/Actors/CClientModulesComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/SLoginParameters.h"
#include "Common/TestSupport/CTestGame.h"
#include "IEngine/CApplication.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightFadeComponent.h"
#include "ISceneGraph/Components/CVelocityComponent.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Tests/MainThreadScope.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"
#include "OrvaneTestPaths.h"
#include "Platform/Win32/CKeyboardState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientEffectManagerTest
{
    // Clink0 to Clink2 are the three sounds that a definition with the name Clink and a postfix
    // count of 3 can pick from. GenericAction is what an effect without a sound name of its own
    // falls back to, so it has to be in the list as well. Boom's upper range of 1000 is the value
    // a definition's range scale multiplies.
    const char* const s_audio = "<Audio>"
                                "<SoundEffect3D><Name>Boom</Name><Path>event:/World/Boom</Path>"
                                "<DistRange X=\"10\" Y=\"1000\"/></SoundEffect3D>"
                                "<SoundEffect3D><Name>GenericAction</Name><Path>event:/World/Generic</Path>"
                                "<DistRange X=\"1\" Y=\"1000\"/></SoundEffect3D>"
                                "<SoundEffect3D><Name>Clink0</Name><Path>event:/World/Clink_a</Path>"
                                "<DistRange Y=\"1000\"/></SoundEffect3D>"
                                "<SoundEffect3D><Name>Clink1</Name><Path>event:/World/Clink_b</Path>"
                                "<DistRange Y=\"1000\"/></SoundEffect3D>"
                                "<SoundEffect3D><Name>Clink2</Name><Path>event:/World/Clink_c</Path>"
                                "<DistRange Y=\"1000\"/></SoundEffect3D>"
                                "</Audio>";

    // The entity's first component of the type, or null.
    template <typename T> T* componentOf(CEntity* entity)
    {
        // The pool pointer is null for an entity without components, so the loop condition tests
        // it again before it asks for the size.
        const CPool<CRefPtr<CComponent>>* components = entity->getComponentPool();
        for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
        {
            // The cast also accepts types derived from T, and the first match in pool order wins.
            // A second component of the same type would go unnoticed.
            if (auto* component = dynamic_cast<T*>((*components)[static_cast<unsigned int>(i)].get()))
            {
                return component;
            }
        }
        return nullptr;
    }

    std::uint32_t idOf(const char* name)
    {
        // Ids ignore case, so "blast" finds a definition named "Blast". Making the tag is also
        // enough for the manager to print the name of an effect that has no definition.
        return CNameTag(name).getID();
    }

    std::size_t count(const std::string& text, const std::string& part)
    {
        // The search starts again one character after each hit, so overlapping matches count too.
        // The tests pass whole messages, mostly with their line break, which keeps a shorter
        // message from matching the start of a longer one.
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        {
            ++found;
        }
        return found;
    }

    // A client with a scene root, a camera at the origin looking along +z, a test sound manager under its
    // audio manager, its weapon manager and its effect manager, and two particle systems to name.
    class ClientEffectManagerTest : public ::testing::Test
    {
    protected:
        ClientEffectManagerTest()
        {
            // The application belongs to m_world and outlives the client. The constructor only
            // fills in its scene root, camera, fade limits and sound manager, and the destructor
            // takes the references out again.
            CApplication& application = *m_world.m_application;
            m_client =
                CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = &application;
            CResourceManager* resources = application.m_scene->getResourceManager();
            application.m_sceneRoot = resources->createTransformNode(CNameTag("EffectsRoot"));
            application.m_scene->getRootNode()->addChild(application.m_sceneRoot.get());
            m_camera = resources->createPerspectiveCamera(CNameTag("EffectsEye"));
            application.m_camera = m_camera;
            // These two limits reappear as the fade start and end of each light the manager makes,
            // and the cull test measures an effect's size on the screen against the start.
            application.m_lightFadeStart = 0.05f;
            application.m_lightFadeEnd = 0.1f;
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            application.m_soundManager = m_sound;
            // The list is written to the temporary folder first because the audio manager reads
            // its definitions from a file.
            const std::string audio = m_folder / "Audio.xml";
            writeText(audio, s_audio);
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            // GoogleTest's fatal assertions return from the function and cannot be used in a
            // constructor, so a failed load is only recorded here and the test body still runs.
            EXPECT_TRUE(m_client->m_audioManager->load(CString(audio.c_str())));
            // The fixture keeps its own reference of the concrete type, because a test calls
            // toggleProjectileEffects on it.
            m_weapons = CRefPtr<CClientWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
            m_client->m_weaponManager = m_weapons;
            m_manager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            // The manager now has two owners, the client and the fixture. A test that wants it
            // destroyed before its end has to clear both.
            m_client->m_effectManager = m_manager;
            for (const char* name : {"Effects/TestBurst", "Effects/TestTrail"})
            {
                // Definitions refer to a particle system by this name and look it up while the
                // list loads, so the systems must exist before a test calls load.
                auto system =
                    CRefPtr<CParticleSystem>::adopt(new CParticleSystem(application.m_scene.get(), CNameTag(name), 0));
                // Three particles start with the emitter, but only once an instance is stepped. An
                // instance that was only created still reports none.
                system->createEmitter(CNameTag("Main"))->m_startCount = 3;
                // The vector keeps the systems alive and fixes their indices: 0 is TestBurst, 1 is
                // TestTrail, and systems a test adds itself follow from 2.
                m_systems.push_back(system);
            }
        }

        ~ClientEffectManagerTest() override
        {
            // The managers go before what they work with: effects, weapons and audio first, then
            // the particle systems, the sound manager, the camera and the scene root, with the
            // client last. For each manager both the client's and the fixture's reference are
            // cleared. Clearing one that a test has already set to null does no harm.
            CApplication& application = *m_world.m_application;
            m_client->m_effectManager = nullptr;
            m_manager = nullptr;
            m_client->m_weaponManager = nullptr;
            m_weapons = nullptr;
            m_client->m_audioManager = nullptr;
            m_systems.clear();
            application.m_soundManager = nullptr;
            m_sound = nullptr;
            application.m_camera = nullptr;
            m_camera = nullptr;
            application.m_sceneRoot = nullptr;
            m_client = nullptr;
        }

        bool load(const std::string& effects)
        {
            // Each call writes the same file anew, wrapping the given definitions in the root
            // element. The result is the manager's own, so a test can also expect a failure.
            const std::string path = m_folder / "Effects.xml";
            writeText(path, "<Effects>" + effects + "</Effects>");
            return m_manager->load(CString(path.c_str()));
        }

        // The text always runs from the beginning of the capture. A test interested in later
        // messages notes the length first and cuts that much off.
        std::string log() { return m_log.read(); }
        // This is the node EffectsRoot made in the constructor, a child of the scene's own root
        // node. Effects without a node to ride on are put under it.
        CSceneNode* root() { return m_world.m_application->m_sceneRoot.get(); }

        // The particle-system instances under a node, in child order.
        static std::vector<CParticleSystemInstance*> instancesUnder(CSceneNode* node)
        {
            // Lights and other nodes among the children are passed over, and so is an empty slot,
            // since a dynamic_cast of null gives null. Child order is what lets a test check the
            // order in which effects were made.
            std::vector<CParticleSystemInstance*> instances;
            for (std::uint32_t i = 0; i < node->getChildSlotCount(); ++i)
            {
                if (auto* instance = dynamic_cast<CParticleSystemInstance*>(node->getChild(i)))
                {
                    instances.push_back(instance);
                }
            }
            return instances;
        }

        bool create(const char* name, const SVec3DD& position, SClientEffectHandles& handles, bool cull = false,
                    CTransformNode* node = nullptr, float soundGain = 1.0f)
        {
            // The rotation is the default one and the request's scale is 1, so sizes come from the
            // definition alone. The handles are filled anew by each call: a part the effect lacks
            // is empty afterwards, even if the same handles held one before.
            return m_manager->generateEffectNow(idOf(name), position, SQuaternionF(), 1.0f, node, cull, soundGain,
                                                handles);
        }

        // Members are destroyed in reverse order of declaration. The log comes first so that it
        // captures the messages of all the others, and the world comes before the client so that
        // the application outlives it.
        CLogCapture m_log;
        CTempFolder m_folder;
        CTestWorld m_world;
        CRefPtr<CClient> m_client;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CTestSound> m_sound;
        CRefPtr<CClientWeaponManager> m_weapons;
        CRefPtr<CClientEffectManager> m_manager;
        std::vector<CRefPtr<CParticleSystem>> m_systems;
    };

    // Eight entries go in and three definitions come out: Blast, Bare and Trail. Refused are the
    // entry without a name, the one with an empty name, the one whose particle system does not
    // exist and the element of another type. The second BLAST is read but does not replace the
    // first.
    TEST_F(ClientEffectManagerTest, TheListReadsEachDefinitionOnceAndSkipsWhatItCannotUse)
    {
        ASSERT_TRUE(
            load("<Effect><Name>Blast</Name><ParticleSystem>Effects/TestBurst</ParticleSystem><Scale>2</Scale>"
                 "<DistOffsetSort>0.5</DistOffsetSort><LightColor X=\"0.5\"/><LightIntensity>1e7</LightIntensity>"
                 "<LightOffset>0.25</LightOffset><LightShadows>256</LightShadows>"
                 "<Sound><Name>Clink</Name><PostFixRandomCount>3</PostFixRandomCount>"
                 "<DuplicateRange>10</DuplicateRange><Gain>0.5</Gain><MaxDupedCount>2</MaxDupedCount></Sound>"
                 "<Vibrations><Amplitude>0.1</Amplitude><Freq>4</Freq></Vibrations><Smog>TRUE</Smog></Effect>"
                 "<Effect><Name>BLAST</Name><ParticleSystem>Effects/TestTrail</ParticleSystem></Effect>"
                 "<Effect><ParticleSystem>Effects/TestBurst</ParticleSystem></Effect>"
                 "<Effect><Name></Name></Effect>"
                 "<Effect><Name>Missing</Name><ParticleSystem>Effects/Nowhere</ParticleSystem></Effect>"
                 "<Effect><Name>Bare</Name><Instance>true</Instance><Sound><Name></Name></Sound></Effect>"
                 "<effect><Name>Trail</Name><ParticleSystem>Effects/TestTrail</ParticleSystem>"
                 "<Instance>1</Instance></effect>"
                 "<Other><Name>Other</Name></Other>"));
        // The log is read once after the load, so the counts below all refer to the same text.
        const std::string text = log();
        EXPECT_EQ(m_manager->getEffects().size(), 3u);
        // The four are Blast, BLAST, Bare and Trail. That is one more than the definitions kept,
        // because BLAST is logged before it gives way to the earlier entry.
        EXPECT_EQ(count(text, "Added effect "), 4u) << text;
        // Names differing in case share their id: the first definition stays, both are logged.
        EXPECT_EQ(count(text, "Added effect " + std::to_string(static_cast<std::int32_t>(idOf("Blast"))) + ": "), 2u);
        EXPECT_EQ(count(text, "Cannot find particle system 'Effects/Nowhere' for effect 'Missing'\n"), 1u);
        EXPECT_FALSE(m_manager->findEffect(idOf("Missing")));
        EXPECT_FALSE(m_manager->findEffect(idOf("Other")));
        // The load looks for two shrapnel effects, ShrapnelSmall and ShrapnelBig. This list has
        // neither, so the warning comes once for each.
        EXPECT_EQ(count(text, "Warning: no shrapnel particle emitter found\n"), 2u);

        CRefPtr<CClientEffect> blast = m_manager->findEffect(idOf("blast"));
        ASSERT_TRUE(blast);
        // TestBurst is the system of the first entry. Had the later BLAST replaced it, this would
        // be TestTrail at index 1.
        EXPECT_EQ(blast->m_particleSystem.get(), m_systems[0].get());
        EXPECT_FALSE(blast->m_instance);
        EXPECT_EQ(blast->m_scale, 2.0f);
        EXPECT_EQ(blast->m_distanceSortOffset, 0.5f);
        // Only X is given in the list, so the other two channels keep their default of 1. The
        // pointer reaches into the definition, which the local reference keeps alive.
        const float* color = blast->m_lightColor.getSamples();
        EXPECT_EQ(color[0], 0.5f);
        EXPECT_EQ(color[1], 1.0f);
        EXPECT_EQ(color[2], 1.0f);
        EXPECT_EQ(blast->m_lightPower, 1e7f);
        // The list has no LightMLQ and no LightDuration for this effect, so this value and the
        // next are the defaults.
        EXPECT_EQ(blast->m_lightMinQuantity, 2048.0f);
        EXPECT_EQ(blast->m_lightDuration, 0.5f);
        EXPECT_EQ(blast->m_lightOffset, 0.25);
        EXPECT_EQ(blast->m_lightShadows, 256u);
        EXPECT_EQ(blast->m_soundName, idOf("Clink"));
        EXPECT_EQ(blast->m_soundPostfixCount, 3);
        EXPECT_EQ(blast->m_duplicateRange, 10.0f);
        // Another default, as are the vibration size and roughness below. The exact comparisons
        // hold because the expected values are the same floats that reading the text gives.
        EXPECT_EQ(blast->m_duplicateLength, 1000.0f);
        EXPECT_EQ(blast->m_gain, 0.5f);
        EXPECT_EQ(blast->m_maxDuplicates, 2u);
        EXPECT_EQ(blast->m_vibrationAmplitude, 0.1f);
        EXPECT_EQ(blast->m_vibrationFrequency, 4.0f);
        EXPECT_EQ(blast->m_vibrationSize, 0.25f);
        EXPECT_EQ(blast->m_vibrationRoughness, 1.0f);
        // Flags are read without regard to case: "TRUE" counts here, while the other entries use
        // "true" and "1".
        EXPECT_TRUE(blast->m_smog);

        // An instance without a particle system is nothing; an empty sound name is the generic sound.
        CRefPtr<CClientEffect> bare = m_manager->findEffect(idOf("Bare"));
        ASSERT_TRUE(bare);
        // The entry asks for an instance, but without a particle system there is nothing to make
        // one from, and the definition is still kept.
        EXPECT_FALSE(bare->m_instance);
        EXPECT_EQ(bare->m_soundName, idOf("GenericAction"));
        EXPECT_FALSE(bare->m_smog);

        // The persistent instance waits under the scene root without gravity, and leaves with its definition.
        CRefPtr<CClientEffect> trail = m_manager->findEffect(idOf("Trail"));
        // The element is written in lower case as <effect> and is accepted all the same.
        ASSERT_TRUE(trail && trail->m_instance);
        EXPECT_EQ(trail->m_instance->getParent(), root());
        EXPECT_EQ(trail->m_instance->getName(), CNameTag("Effects/TestTrail_Instance"));
        // The instance's own gravity is set to zero, so particles fed to it do not fall.
        EXPECT_EQ(trail->m_instance->m_gravity.y, 0.0f);
        CParticleSystemInstance* instance = trail->m_instance.get();
        // The local reference keeps the definition alive and the two below keep the manager alive.
        // All three must go before the definition is destroyed and takes its instance out of the
        // scene.
        trail = nullptr;
        m_client->m_effectManager = nullptr;
        m_manager = nullptr;
        EXPECT_TRUE(instancesUnder(root()).empty());
        (void)instance;
    }

    // A path to a file that does not exist makes load return false, and the message names the path
    // as it was given.
    TEST_F(ClientEffectManagerTest, AMissingListStopsTheLoad)
    {
        EXPECT_FALSE(m_manager->load(CString((m_folder / "Nowhere.xml").c_str())));
        EXPECT_EQ(count(log(), "Cannot locate effects list '" + (m_folder / "Nowhere.xml") + "'\n"), 1u);
    }

    // The shrapnel effects' camera repulsors call the manager for each particle that reaches the ship; a
    // shrapnel system without its repulsor is reported and left alone.
    TEST_F(ClientEffectManagerTest, TheLoadHooksTheShrapnelRepulsors)
    {
        // The first system has the emitter and the behaviour that the load looks for, the second
        // only the emitter. Together they cover the hooked case and the reported one.
        const struct
        {
            const char* name;
            const char* text;
        } systems[] = {
            {"Effects/TestShrapnel",
             "<ParticleSystem><Emitter Name=\"Shrapnel\"><Behavior Type=\"CParticleWorldAttractorBehavior\" "
             "Name=\"CameraRepulsor\" Dist=\"0.5\"/></Emitter></ParticleSystem>"},
            {"Effects/TestShrapnelBare", "<ParticleSystem><Emitter Name=\"Shrapnel\"/></ParticleSystem>"},
        };
        for (const auto& entry : systems)
        {
            // The system is registered under its name first and then filled from the text. Both
            // steps come before the effects list is loaded, which resolves the name.
            auto system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_world.m_application->m_scene.get(), CNameTag(entry.name), 0));
            // The document is parsed straight from memory. The length is that of the text without
            // its terminating zero.
            CXML document(entry.text, static_cast<std::uint32_t>(std::strlen(entry.text)));
            system->readXML(*document.getRoot());
            m_systems.push_back(system);
        }
        // The load picks the shrapnel effects by these two effect names. The names of their
        // particle systems are free.
        ASSERT_TRUE(
            load("<Effect><Name>ShrapnelSmall</Name><ParticleSystem>Effects/TestShrapnel</ParticleSystem></Effect>"
                 "<Effect><Name>ShrapnelBig</Name><ParticleSystem>Effects/TestShrapnelBare</ParticleSystem></Effect>"));
        const std::string text = log();
        // Both systems have an emitter named Shrapnel, so the complaint about the emitter stays
        // away and only the bare one's missing repulsor is reported.
        EXPECT_EQ(count(text, "Warning: no shrapnel particle emitter found\n"), 0u);
        EXPECT_EQ(count(text, "Warning: cannot find camera repulsor in shrapnel particle effect\n"), 1u);
        // Index 2 is the first system added by this test, after the two of the fixture. The
        // callback sits on the behaviour of the system itself, so it is looked up there and not on
        // an instance.
        auto* repulsor = dynamic_cast<CParticleWorldAttractorBehavior*>(
            m_systems[2]->findEmitter(CNameTag("Shrapnel"))->findBehavior(CNameTag("CameraRepulsor")));
        ASSERT_NE(repulsor, nullptr);
        ASSERT_TRUE(repulsor->m_onParticleInRange);
        // Without a ship of the player's nothing is bumped.
        SParticle particle;
        // The callback is called by hand, in place of a particle coming into range. The fixture
        // has no ship for the player, so the call must return without recording a bump.
        repulsor->m_onParticleInRange(4, &particle);
        EXPECT_EQ(m_manager->getShrapnelBumps().getSize(), 0u);
    }

    // Delay 0 creates during the call; delayed requests are made in the update whose summed frame time
    // reaches their delay, moved by their velocity meanwhile, in their order of arrival.
    TEST_F(ClientEffectManagerTest, DelayedEffectsStartWhenTheirTimeIsUpInArrivalOrder)
    {
        ASSERT_TRUE(load("<Effect><Name>Burst</Name><ParticleSystem>Effects/TestBurst</ParticleSystem></Effect>"
                         "<Effect><Name>Puff</Name><ParticleSystem>Effects/TestTrail</ParticleSystem></Effect>"));
        // The drift is 2 per second along x, chosen so that half a second of delay moves a request
        // by exactly 1.
        const SVec3DD drift(2.0, 0.0, 0.0);
        // The last two numbers are the delay and the sound gain. With a delay of 0 the effect is
        // there when the call returns, and with a gain of 0 it makes no sound.
        m_manager->generateEffect(idOf("Burst"), SVec3DD(0.0, 0.0, 5.0), SQuaternionF(), drift, 1.0f, nullptr, false,
                                  0.0f, 0.0f);
        ASSERT_EQ(instancesUnder(root()).size(), 1u);
        CParticleSystemInstance* now = instancesUnder(root())[0];
        EXPECT_EQ(now->getPosition().z, 5.0);
        // It drifts with the request's velocity.
        ASSERT_NE(componentOf<CVelocityComponent>(now), nullptr);
        EXPECT_EQ((componentOf<CVelocityComponent>(now))->m_velocity.x, 2.0);
        // The first instance is taken out so that the counts below start from an empty root.
        root()->removeChild(now);

        // Two requests share the delay of 0.5 to show their order, and the third with 2 seconds
        // shows that one not yet due stays behind.
        m_manager->generateEffect(idOf("Burst"), SVec3DD(0.0, 0.0, 10.0), SQuaternionF(), drift, 1.0f, nullptr, false,
                                  0.5f, 0.0f);
        m_manager->generateEffect(idOf("Puff"), SVec3DD(0.0, 1.0, 10.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0), 1.0f,
                                  nullptr, false, 0.5f, 0.0f);
        m_manager->generateEffect(idOf("Burst"), SVec3DD(0.0, 2.0, 10.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0), 1.0f,
                                  nullptr, false, 2.0f, 0.0f);
        EXPECT_EQ(m_manager->getPendingRequests().getSize(), 3u);
        // After 0.2 of 0.5 seconds nothing is due. The next update brings the sum to 0.5 and
        // starts the first two.
        m_manager->update(0.2f);
        EXPECT_TRUE(instancesUnder(root()).empty());
        m_manager->update(0.3f);
        const std::vector<CParticleSystemInstance*> made = instancesUnder(root());
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0]->getSystem(), m_systems[0].get());
        // The request began at x = 0 and moved at 2 per second for 0.2 + 0.3 seconds, which puts
        // it at 1 when its effect is made.
        EXPECT_NEAR(made[0]->getPosition().x, 1.0, 1e-6);
        EXPECT_EQ(made[1]->getSystem(), m_systems[1].get());
        EXPECT_EQ(made[1]->getPosition().y, 1.0);
        // A request without velocity gets no velocity component at all, instead of one with a zero
        // velocity.
        EXPECT_EQ(componentOf<CVelocityComponent>(made[1]), nullptr);
        ASSERT_EQ(m_manager->getPendingRequests().getSize(), 1u);
        // The waiting request stores the time it has left: 2.0 less the two frames of 0.2 and 0.3.
        EXPECT_NEAR(m_manager->getPendingRequests()[0].m_delay, 1.5f, 1e-6f);
        // An id without a definition is reported when its delay runs out, and the request goes.
        m_manager->generateEffect(idOf("Nothing"), SVec3DD(), SQuaternionF(), SVec3DD(), 1.0f, nullptr, false, 0.1f,
                                  1.0f);
        m_manager->update(0.1f);
        EXPECT_EQ(count(log(), "Warning: cannot generate effect 'Nothing', does not exist in effect manager\n"), 1u);
        // The unknown effect's request is dropped together with its warning, so it is not reported
        // again each frame. What remains is the burst with the delay of 2 seconds.
        EXPECT_EQ(m_manager->getPendingRequests().getSize(), 1u);
    }

    // The particles take the definition's scale times the request's, the light the request's scale squared on
    // its power, its offset along the orientation's up axis, its colour, range and fade; the sound its gain.
    TEST_F(ClientEffectManagerTest, AnOccurrenceMakesItsParticlesLightAndSound)
    {
        // Blast gives a light cut-off and a gain above 1, Ranged gives neither a cut-off nor
        // particles. The two take the different ways to a light's range and a sound's volume.
        ASSERT_TRUE(
            load("<Effect><Name>Blast</Name><ParticleSystem>Effects/TestBurst</ParticleSystem><Scale>3</Scale>"
                 "<DistOffsetSort>0.25</DistOffsetSort><LightColor X=\"1\" Y=\"0.5\" Z=\"0.25\"/>"
                 "<LightIntensity>1e7</LightIntensity><LightCutoff>4</LightCutoff><LightDuration>2</LightDuration>"
                 "<LightOffset>0.5</LightOffset><Sound><Name>Boom</Name><DistRangeScale>2</DistRangeScale>"
                 "<Gain>3</Gain></Sound></Effect>"
                 "<Effect><Name>Ranged</Name><LightIntensity>1e7</LightIntensity><LightMLQ>1000</LightMLQ>"
                 "<Sound><Name>Boom</Name><Gain>0.5</Gain></Sound></Effect>"));
        // Turned a quarter about z: the up axis points along -x.
        const SQuaternionF turn(0.0f, 0.0f, std::sin(0.25f * 3.14159265f), std::cos(0.25f * 3.14159265f));
        SClientEffectHandles handles;
        ASSERT_TRUE(m_manager->generateEffectNow(idOf("Blast"), SVec3DD(0.0, 0.0, 10.0), turn, 2.0f, nullptr, false,
                                                 1.0f, handles));
        ASSERT_TRUE(handles.m_instance && handles.m_light && handles.m_sound);
        // The instance leaves its parent by itself once its particles are done, so whoever raised
        // the effect need not remove it.
        EXPECT_TRUE(handles.m_instance->m_detachWhenDone);
        EXPECT_EQ(handles.m_instance->m_distanceSortOffset, 0.25f);
        // The definition's scale of 3 times the request's 2.
        EXPECT_EQ(handles.m_instance->getEmitterInstanceAt(0)->m_scale, 6.0f);
        EXPECT_EQ(handles.m_instance->getParent(), root());

        CPointLight& light = *handles.m_light;
        EXPECT_EQ(light.getParent(), root());
        // Row 1 of the rotation matrix is the up axis, here about (-1, 0, 0). The offset 0.5 times
        // the request's scale 2 puts the light at about x = -1, while z stays at the effect's 10.
        // The definition's scale of 3 has no part in it.
        const SVec3DF up = turn.toMatrix().getRowXYZ(1);
        EXPECT_NEAR(light.getPosition().x, up.x * 0.5 * 2.0, 1e-6);
        EXPECT_NEAR(light.getPosition().y, up.y * 0.5 * 2.0, 1e-6);
        EXPECT_EQ(light.getPosition().z, 10.0);
        // The power grows with the square of the request's scale: 1e7 x 2 x 2 = 4e7. The light's
        // intensity is that power spread over the full sphere.
        EXPECT_NEAR(light.getIntensity(), 4e7 * CLight::InverseFullSphere, 1.0);
        // The cut-off of 4 is multiplied by the request's scale of 2.
        EXPECT_EQ(light.getRange(), 8.0);
        EXPECT_EQ(light.getFadeStart(), 0.05f);
        EXPECT_EQ(light.getFadeEnd(), 0.1f);
        CLightFadeComponent* fade = componentOf<CLightFadeComponent>(&light);
        ASSERT_NE(fade, nullptr);
        EXPECT_TRUE(fade->m_removeAtEnd);
        // The definition has no LightShadows, so its light casts none whatever the shadow quality.
        EXPECT_FALSE(light.getShadowMap().m_castShadows);
        // The fade takes the light out of the scene at its end.
        fade->update(1.0f);
        // One of the two seconds has passed and the fade is linear, so half of the 4e7 is left.
        EXPECT_NEAR(light.getIntensity(), 2e7 * CLight::InverseFullSphere, 1.0);
        // This completes the two seconds. The handle still owns the light, so it can be read after
        // it has left the scene.
        fade->update(1.0f);
        EXPECT_EQ(light.getParent(), nullptr);

        // Gain 3 at sound gain 1 is as loud as a sound gets; the definition's range scale doubles its range.
        C3DSound& sound = *handles.m_sound;
        // Gain 3 times sound gain 1 is held at a volume of 1.
        EXPECT_EQ(sound.getVolume(), 1.0f);
        // Boom's upper range is 1000 in the audio list, so 2000 is expected here.
        EXPECT_EQ(sound.getDistanceRange().y,
                  2.0f * m_client->m_audioManager->find3DSoundDefinition(idOf("Boom"))->m_distanceRange.y);
        EXPECT_EQ(sound.getPosition().z, 10.0);

        // Without a cut-off the range comes from the power and the quantity; gain 0.5 x 0.5.
        ASSERT_TRUE(create("Ranged", SVec3DD(0.0, 0.0, 10.0), handles, false, nullptr, 0.5f));
        // Ranged names no particle system. The handles still held the parts of Blast, so this also
        // shows that they were cleared.
        EXPECT_FALSE(handles.m_instance);
        ASSERT_TRUE(handles.m_light);
        // The range is where the light has fallen to the quantity of 1000: the square root of 1e7
        // x 0.0795775 / 1000 - 1 = 794.8, which is about 28.2.
        EXPECT_NEAR(handles.m_light->getRange(), std::sqrt(1e7 * 0.0795775 / 1000.0 - 1.0), 1e-3);
        EXPECT_EQ(handles.m_sound->getVolume(), 0.25f);
        // Sound gain 0: no sound.
        ASSERT_TRUE(create("Ranged", SVec3DD(0.0, 0.0, 10.0), handles, false, nullptr, 0.0f));
        // The light is made all the same; the gain of 0 leaves out the sound alone.
        EXPECT_FALSE(handles.m_sound);
        EXPECT_TRUE(handles.m_light);
    }

    // Attached to a node, the parts are the node's children at node-relative places; the sound rides on the
    // node through a sound component.
    TEST_F(ClientEffectManagerTest, AnAttachedEffectIsChildOfItsNode)
    {
        ASSERT_TRUE(load("<Effect><Name>Hit</Name><ParticleSystem>Effects/TestBurst</ParticleSystem>"
                         "<LightIntensity>1e7</LightIntensity><Sound><Name>Boom</Name></Sound></Effect>"));
        CRefPtr<CTransformNode> ship =
            m_world.m_application->m_scene->getResourceManager()->createTransformNode(CNameTag("EffectsShip"));
        // The ship stands away from the origin so that a place relative to it and a place in the
        // world cannot be mistaken for each other.
        ship->setPosition(SVec3DD(0.0, 0.0, 50.0));
        root()->addChild(ship.get());
        SClientEffectHandles handles;
        ASSERT_TRUE(create("Hit", SVec3DD(1.0, 0.0, 0.0), handles, false, ship.get()));
        EXPECT_EQ(handles.m_instance->getParent(), ship.get());
        // The position passed in is taken as the ship's own coordinates and not converted, so x
        // stays 1 although the instance is at (1, 0, 50) in the world.
        EXPECT_EQ(handles.m_instance->getPosition().x, 1.0);
        EXPECT_EQ(componentOf<CVelocityComponent>(handles.m_instance.get()), nullptr);
        EXPECT_EQ(handles.m_light->getParent(), ship.get());
        // A light placed in world coordinates would show 50 here.
        EXPECT_EQ(handles.m_light->getPosition().z, 0.0);
        ASSERT_TRUE(handles.m_sound);
        // The component is looked for on the ship and not on the effect's instance, since it is
        // the ship that carries the sound along.
        EXPECT_NE(componentOf<C3DSoundComponent>(ship.get()), nullptr);
        root()->removeChild(ship.get());
    }

    // A culled effect whose light covers too little of the screen is not made; the handles stay empty. The
    // shadows need shadow quality 3; the weapon manager's switch silences every effect.
    TEST_F(ClientEffectManagerTest, CullShadowsAndTheSwitchDecideWhatIsMade)
    {
        ASSERT_TRUE(load("<Effect><Name>Flash</Name><ParticleSystem>Effects/TestBurst</ParticleSystem>"
                         "<LightIntensity>1e7</LightIntensity><LightShadows>512</LightShadows></Effect>"));
        SClientEffectHandles handles;
        // Culling is off by default in create, so this fills the handles whatever the effect's
        // size. The refused call below then has something to clear.
        ASSERT_TRUE(create("Flash", SVec3DD(0.0, 0.0, 0.1), handles));
        EXPECT_TRUE(handles.m_instance);
        // The visible radius is about 0.0139: at 10000 it covers far below the fade start.
        EXPECT_FALSE(create("Flash", SVec3DD(0.0, 0.0, 10000.0), handles, true));
        // The handles still held the parts of the first effect. A refused call empties them, so a
        // caller cannot take old parts for new ones.
        EXPECT_FALSE(handles.m_instance || handles.m_light || handles.m_sound);
        // The place is the same as in the refused call and only the cull flag differs, so it was
        // the cull test that refused it.
        EXPECT_TRUE(create("Flash", SVec3DD(0.0, 0.0, 10000.0), handles, false));
        EXPECT_TRUE(handles.m_light);

        for (const auto& [quality, shadows] : {std::pair<int, bool>{2, false}, {3, true}})
        {
            // The quality is read when the light is made, so each round creates its own effect
            // after changing it.
            m_world.m_application->m_shadowQuality = quality;
            ASSERT_TRUE(create("Flash", SVec3DD(0.0, 0.0, 1.0), handles));
            EXPECT_EQ(handles.m_light->getShadowMap().m_castShadows, shadows) << quality;
            if (shadows)
            {
                // The definition's LightShadows value is the resolution of the shadow map.
                EXPECT_EQ(handles.m_light->getShadowMap().m_resolution, 512u);
            }
        }

        m_weapons->toggleProjectileEffects();
        // The effects made above are still under the root, so the count is compared with its
        // earlier value and not with zero.
        const std::size_t before = instancesUnder(root()).size();
        EXPECT_FALSE(create("Flash", SVec3DD(0.0, 0.0, 1.0), handles));
        EXPECT_EQ(instancesUnder(root()).size(), before);
        // The switch is a toggle: a second call turns the effects back on, and the same request
        // then succeeds.
        m_weapons->toggleProjectileEffects();
        EXPECT_TRUE(create("Flash", SVec3DD(0.0, 0.0, 1.0), handles));
    }

    // "DuplicateRange" 10 with "MaxDupedCount" 2: a third occurrence beside two playing sounds has its
    // particles and light but no sound; far away it has its sound again.
    TEST_F(ClientEffectManagerTest, TheDuplicateLimiterKeepsCrowdsOfOneSoundDown)
    {
        // Bang has the limits, Plain names no sound at all, and Clinks leaves the limits out so
        // that many of its sounds can play at one place.
        ASSERT_TRUE(
            load("<Effect><Name>Bang</Name><ParticleSystem>Effects/TestBurst</ParticleSystem>"
                 "<LightIntensity>1e7</LightIntensity><Sound><Name>Boom</Name><DuplicateRange>10</DuplicateRange>"
                 "<MaxDupedCount>2</MaxDupedCount></Sound></Effect>"
                 "<Effect><Name>Plain</Name></Effect>"
                 "<Effect><Name>Clinks</Name><Sound><Name>Clink</Name><PostFixRandomCount>3</PostFixRandomCount>"
                 "</Sound></Effect>"));
        SClientEffectHandles first;
        SClientEffectHandles second;
        SClientEffectHandles third;
        ASSERT_TRUE(create("Bang", SVec3DD(0.0, 0.0, 20.0), first));
        // This is 3 away from the first sound. The third below is 3 from the first and about 4.2
        // from the second, so both lie within the range of 10 and the limit of 2 is reached.
        ASSERT_TRUE(create("Bang", SVec3DD(3.0, 0.0, 20.0), second));
        ASSERT_TRUE(first.m_sound && second.m_sound);
        ASSERT_TRUE(create("Bang", SVec3DD(0.0, 3.0, 20.0), third));
        EXPECT_TRUE(third.m_instance);
        EXPECT_TRUE(third.m_light);
        // Only the sound is withheld. The call still succeeds and the particles and the light are
        // made.
        EXPECT_FALSE(third.m_sound);
        // From z = 20 to z = 200 is far beyond the range of 10, so the two earlier sounds do not
        // count here.
        ASSERT_TRUE(create("Bang", SVec3DD(0.0, 0.0, 200.0), third));
        EXPECT_TRUE(third.m_sound);

        // Nothing but the default sound.
        ASSERT_TRUE(create("Plain", SVec3DD(0.0, 0.0, 20.0), third));
        EXPECT_FALSE(third.m_instance || third.m_light);
        ASSERT_TRUE(third.m_sound);
        // A sound carries the path of its event as its name, not the name in the audio list. This
        // is the path of GenericAction.
        EXPECT_EQ(third.m_sound->getName(), CString("event:/World/Generic"));

        // A postfix from 0 to 2: every variant turns up, no other.
        std::set<std::string> heard;
        // If each variant is equally likely, the chance that one of the three is missing after 60
        // draws is 3 x (2/3)^60, below one in a billion, so the random choice does not make the
        // test flicker.
        for (int i = 0; i < 60; ++i)
        {
            ASSERT_TRUE(create("Clinks", SVec3DD(0.0, 0.0, 20.0), third));
            ASSERT_TRUE(third.m_sound);
            heard.insert(third.m_sound->getName().getBuffer());
        }
        EXPECT_EQ(heard,
                  (std::set<std::string>{"event:/World/Clink_a", "event:/World/Clink_b", "event:/World/Clink_c"}));
    }

    // An effect seen large enough shakes the camera: its fall-off is "Size" times the light's visible radius,
    // its length "Duration" times "LightDuration".
    TEST_F(ClientEffectManagerTest, ANearbyEffectShakesTheCamera)
    {
        ASSERT_TRUE(
            load("<Effect><Name>Quake</Name><LightIntensity>1e8</LightIntensity><LightDuration>2</LightDuration>"
                 "<Vibrations><Amplitude>0.1</Amplitude><Size>4</Size><Duration>0.5</Duration></Vibrations>"
                 "<Sound><Name>Boom</Name></Sound></Effect>"));
        // The light's visible radius worked out independently: the square root of 1e8 x 0.0795775
        // / 4096 - 1 is about 44.05, and the factor 0.001 makes it 0.044.
        const double visible = std::sqrt(1e8 * 0.0795775 / 4096.0 - 1.0) * 0.001;
        SClientEffectHandles handles;
        ASSERT_TRUE(create("Quake", SVec3DD(0.0, 0.0, 0.05), handles));
        // This is a reference to the vibrator's own list, so it also shows what the later calls
        // add.
        const auto& timed = m_manager->getVibrator()->getTimedVibrations();
        ASSERT_EQ(timed.getSize(), 1u);
        // The camera is at the origin, 0.05 from the effect. With a fall-off length of 4 x 0.044 =
        // 0.176 the amplitude is 0.1 x exp(-0.284), about 0.075.
        EXPECT_NEAR(timed[0]->m_amplitude, 0.1 * std::exp(-0.05 / (4.0 * visible)), 1e-6);
        // Duration 0.5 times LightDuration 2 gives one second.
        EXPECT_EQ(timed[0]->m_duration, 1.0f);
        // The list gives no Freq, so this is the default.
        EXPECT_EQ(timed[0]->m_frequency, 15.0f);
        // Far away it covers less than a tenth of the view: no shake.
        ASSERT_TRUE(create("Quake", SVec3DD(0.0, 0.0, 1.0), handles));
        EXPECT_EQ(timed.getSize(), 1u);
        // The update advances the vibrator.
        m_manager->update(0.1f);
        // The shake has a length of one second, so it is still running after this tenth.
        EXPECT_NE(m_manager->getVibrator()->getVibration().x, 0.0);
    }

    // While F5 is held the update counts the particle instances per system.
    TEST_F(ClientEffectManagerTest, F5LogsTheParticleUsage)
    {
        ASSERT_TRUE(load("<Effect><Name>Burst</Name><ParticleSystem>Effects/TestBurst</ParticleSystem></Effect>"));
        SClientEffectHandles handles;
        ASSERT_TRUE(create("Burst", SVec3DD(0.0, 0.0, 5.0), handles));
        ASSERT_TRUE(create("Burst", SVec3DD(0.0, 0.0, 6.0), handles));
        // A frame time of 0 keeps the effects as they are. The key is up in this first update, so
        // nothing may be logged.
        m_manager->update(0.0f);
        EXPECT_EQ(count(log(), "Particle systems usage:\n"), 0u);
        // 0x74 is the Windows virtual key code of F5.
        Orvane::Platform::setAsyncKeyDown(0x74, true);
        m_manager->update(0.0f);
        // The key state lives outside the fixture, so the key is released at once, before a check
        // can end the test, and does not stay down for the tests that follow.
        Orvane::Platform::setAsyncKeyDown(0x74, false);
        const std::string text = log();
        EXPECT_EQ(count(text, "Particle systems usage:\n"), 1u);
        // Both effects count under their common system. Neither instance has been stepped since it
        // was made, so there are no particles yet although the emitter starts with three.
        EXPECT_EQ(count(text, "    Effects/TestBurst -> 2 instances, 0 particles\n"), 1u) << text;
        EXPECT_EQ(count(text, "    Total: 2 indices, 0 particles\n"), 1u);
    }

    // Entity-system jobs raise effects while the main thread runs: the parts join the scene at the start of
    // the next scene update, and the vibrator and the sounds are shared safely.
    TEST_F(ClientEffectManagerTest, EffectsRaisedFromJobsJoinTheSceneAtItsNextUpdate)
    {
        ASSERT_TRUE(load("<Effect><Name>Spark</Name><ParticleSystem>Effects/TestBurst</ParticleSystem>"
                         "<LightIntensity>1e7</LightIntensity><Vibrations><Amplitude>0.01</Amplitude></Vibrations>"
                         "<Sound><Name>Boom</Name></Sound></Effect>"));
        // This thread counts as the main one for the rest of the test. Tree changes from other
        // threads are then queued instead of being made at once.
        SMainThreadScope mainThread;
        constexpr int C_JOBS = 4;
        constexpr int C_EFFECTS = 25;
        std::vector<std::thread> jobs;
        for (int j = 0; j < C_JOBS; ++j)
        {
            // The job number is captured by value because the loop goes on changing j while the
            // threads run.
            jobs.emplace_back(
                [this, j]
                {
                    for (int i = 0; i < C_EFFECTS; ++i)
                    {
                        // A delay of 0 makes the effect inside the call, on the job's own thread.
                        // The place is very close to the camera, so that the effects are large
                        // enough to shake it.
                        m_manager->generateEffect(idOf("Spark"), SVec3DD(0.0001 * j, 0.0, 0.001), SQuaternionF(),
                                                  SVec3DD(0.0, 0.0, 0.0), 1.0f, nullptr, false, 0.0f, 1.0f);
                    }
                });
        }
        // While the jobs add vibrations, this thread steps the same vibrator, so both sides use
        // its list at once. The frames add up to 0.2 seconds.
        for (int frame = 0; frame < 20; ++frame)
        {
            m_manager->getVibrator()->update(0.01f);
        }
        for (std::thread& job : jobs)
        {
            // The joins come before the checks, so that the tree and the lists are read only after
            // the jobs have finished with them.
            job.join();
        }
        // The jobs are done, yet the tree is unchanged: their parts wait in the scene's queue
        // until it is applied.
        EXPECT_TRUE(instancesUnder(root()).empty());
        m_world.m_application->m_scene->applyQueuedTreeChanges();
        // Four jobs with 25 effects each: 100 instances, none lost and none added twice. The same
        // holds for the lights below.
        EXPECT_EQ(instancesUnder(root()).size(), static_cast<std::size_t>(C_JOBS * C_EFFECTS));
        std::size_t lights = 0;
        for (std::uint32_t i = 0; i < root()->getChildSlotCount(); ++i)
        {
            lights += dynamic_cast<CPointLight*>(root()->getChild(i)) != nullptr ? 1 : 0;
        }
        EXPECT_EQ(lights, static_cast<std::size_t>(C_JOBS * C_EFFECTS));
        EXPECT_GT(m_manager->getVibrator()->getTimedVibrations().getSize(), 0u);
    }

    // A hit raised from a job is in its ship's subtree, at its place, once the client's frame has run: the
    // engine steps particle systems after that frame and before the scene's own update, and a burst stepped
    // outside the tree measured its distance from the world's origin and spawned nothing.
    TEST_F(ClientEffectManagerTest, AHitRaisedFromAJobIsOnItsShipWhenTheClientsFrameEnds)
    {
        ASSERT_TRUE(load("<Effect><Name>Hit</Name><ParticleSystem>Effects/TestBurst</ParticleSystem></Effect>"));
        CRefPtr<CTransformNode> ship =
            m_world.m_application->m_scene->getResourceManager()->createTransformNode(CNameTag("EffectsShip"));
        // With the ship at z = 50 a hit attached to it ends up at (1, 0, 50) in the world; without
        // its parent it would be at (1, 0, 0).
        ship->setPosition(SVec3DD(0.0, 0.0, 50.0));
        root()->addChild(ship.get());
        SMainThreadScope mainThread;
        SClientEffectHandles handles;
        // A fatal assertion returns only from the lambda it stands in, so the handles are checked
        // again after the join. The join also makes it correct to read them on this thread.
        std::thread job([&] { ASSERT_TRUE(create("Hit", SVec3DD(1.0, 0.0, 0.0), handles, false, ship.get())); });
        job.join();
        ASSERT_TRUE(handles.m_instance);
        // The instance exists but has no parent yet, since the attachment is queued.
        EXPECT_EQ(handles.m_instance->getParent(), nullptr);
        // Only the client's frame runs here, not the scene's update. The queued attachment
        // therefore has to be applied within this call.
        m_client->update(0.1f);
        EXPECT_EQ(handles.m_instance->getParent(), ship.get());
        // The world position shows that the transform has been brought up to date too, and not
        // just the parent.
        EXPECT_LT(handles.m_instance->getWorldPosition().distance(SVec3DD(1.0, 0.0, 50.0)), 1e-9);
        root()->removeChild(ship.get());
    }

    // The project's list: every effect the client raises by name, each with its particle system, and no
    // complaint while it loads.
    TEST_F(ClientEffectManagerTest, TheProjectsListHoldsEveryEffectTheClientNames)
    {
        // Paths that begin with $Dev now lead to the project's data in the source tree, which both
        // the table of contents and the effects list are read from.
        CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
        CResourceLocationManager locations;
        // The factory for "File" locations is registered before the table is loaded, since the
        // table's entries are opened through their locations.
        CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
        std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
        ASSERT_NE(table, nullptr);
        table->visit(CTableOfContents::TVisitor(
                         [&](CNameTag id, const STOCEntry& entry, void*)
                         {
                             // The entry stores its type as a signed number, so the id of the type
                             // name is cast to the same type before comparing. Entries of other
                             // types are skipped.
                             if (entry.type != static_cast<std::int32_t>(CNameTag(CParticleSystem::TypeName).getID()))
                             {
                                 return;
                             }
                             CRefPtr<CStream> stream = entry.location->openStream();
                             // The system gets the id of its entry as its name, which is how the
                             // effects list finds it. Storing it in m_systems keeps it alive
                             // beyond the visitor's call.
                             auto system = CRefPtr<CParticleSystem>::adopt(
                                 new CParticleSystem(m_world.m_application->m_scene.get(), id, 0));
                             system->loadStream(*stream);
                             m_systems.push_back(system);
                         }),
                     nullptr);
        // Messages from reading the table and the particle systems are left out. Only what the
        // effects list itself logs is searched for complaints.
        const std::size_t loaded = log().size();
        ASSERT_TRUE(m_manager->load("$Dev/Config/Effects.xml"));
        CFileUtils::removeAlias("Dev");
        const std::string text = log().substr(loaded);
        for (const char* complaint : {"Warning", "Cannot", "Error", "Assert"})
        {
            EXPECT_EQ(text.find(complaint), std::string::npos) << text;
        }
        for (const char* name : {"SmokeTrail",
                                 "WeaponDamageSmoke",
                                 "BattleSmog",
                                 "ShrapnelSmall",
                                 "ShrapnelBig",
                                 "SmallShipExplosion",
                                 "DyingExplosion",
                                 "ModuleExplosion",
                                 "HullDamageFireSmall",
                                 "HullDamageFireBig",
                                 "Debris",
                                 "WindDust",
                                 "RepairFireflies",
                                 "CollisionMetal",
                                 "CockpitSparkles",
                                 "Chaff",
                                 "WarpJam",
                                 "ImpactSparks",
                                 "ImpactFlash",
                                 "ImpactDust",
                                 "ImpactShield",
                                 "ImpactExplosion"})
        {
            SCOPED_TRACE(name);
            CRefPtr<CClientEffect> effect = m_manager->findEffect(idOf(name));
            ASSERT_TRUE(effect);
            // These effects have one persistent instance that particles are fed to. The others in
            // the list get a new instance each time they are raised and must not have one here.
            const bool fed = std::string(name) == "SmokeTrail" || std::string(name) == "WeaponDamageSmoke" ||
                             std::string(name) == "BattleSmog" || std::string(name) == "Debris" ||
                             std::string(name) == "WindDust";
            EXPECT_EQ(static_cast<bool>(effect->m_instance), fed);
            // Every raised effect with a light fades it, and every shaking one lasts.
            if (effect->m_vibrationAmplitude > 0.0f)
            {
                // The length of a shake is the product of these two values, so a zero in either
                // would leave an amplitude without any time to act.
                EXPECT_GT(effect->m_vibrationDuration * effect->m_lightDuration, 0.0f);
            }
            // CollisionMetal is the one name in the list that may do without a particle system.
            if (std::string(name) != "CollisionMetal")
            {
                EXPECT_TRUE(effect->m_particleSystem);
            }
        }
        // A dying module vents gas from its own system, named by the modules component.
        EXPECT_NE(dynamic_cast<CParticleSystem*>(
                      CNameManager::findNamed(CNameTag(CClientModulesComponent::C_DEGASSING_EFFECT)).get()),
                  nullptr);
        // The sparks of an impact turn on the instance's copy of their cone.
        CParticleSystem* sparks = m_manager->findEffect(idOf("ImpactSparks"))->m_particleSystem.get();
        // This check is fatal because the next line uses the emitter it finds.
        ASSERT_NE(sparks->findEmitter(CNameTag("Sparks")), nullptr);
        EXPECT_NE(sparks->findEmitter(CNameTag("Sparks"))->findBehavior(CNameTag("SparksConeVelocity")), nullptr);
        // Both shrapnel repulsors are hooked and brake by their friction.
        for (const char* name : {"ShrapnelSmall", "ShrapnelBig"})
        {
            // The plain pointer stays valid because the definition holds the system and the system
            // holds its emitter.
            CParticleEmitter* emitter =
                m_manager->findEffect(idOf(name))->m_particleSystem->findEmitter(CNameTag("Shrapnel")).get();
            ASSERT_NE(emitter, nullptr);
            auto* repulsor =
                dynamic_cast<CParticleWorldAttractorBehavior*>(emitter->findBehavior(CNameTag("CameraRepulsor")));
            ASSERT_NE(repulsor, nullptr);
            // The load sets this callback, so it shows that the repulsor was found under the names
            // the project's data uses.
            EXPECT_TRUE(repulsor->m_onParticleInRange);
            EXPECT_NE(emitter->findBehavior(CNameTag("Friction")), nullptr);
        }
        // Both references go here, so the definitions and their persistent instances are released
        // while the table and the locations above still exist. The fixture's destructor then finds
        // them already null.
        m_client->m_effectManager = nullptr;
        m_manager = nullptr;
    }
} // namespace ClientEffectManagerTest
