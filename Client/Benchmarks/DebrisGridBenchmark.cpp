// One frame of the 22 debris grids around the camera: at rest (grids 0 to 12 show, their cubes kept from frame
// to frame) and at 300000 units a second, where the camera crosses cells of the coarse grids every frame and
// their cubes come and go with up to 150 points each. No outside reference.
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientDebrisManager.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/System/CFileUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Times CClientDebrisManager::update on its own, with no other part of a game loop running.
    // CDebrisField assembles by hand what the debris manager is given: a client, a camera, an
    // effect named Debris and a probe actor that the player views. The loop moves the camera
    // itself while the probe's body only holds a speed, so both have to come from the same number.
    // The parts refer to one another, so they are built from the application up and released the
    // other way round.
    constexpr double C_DEBRIS_FRAME = 1.0 / 60.0;

    // A client with the "Debris" effect's instance and a viewed probe whose speed the benchmark sets.
    class CDebrisField
    {
    public:
        CDebrisField()
        {
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            // mkdtemp writes the chosen name over the six X characters, so the template has to be
            // a writable array and not a pointer to a literal.
            char folder[] = "/tmp/orvane-debris-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>(true);
            CApplication* application = m_world->m_application.get();
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("DebrisBenchCamera"), application->m_scene.get()));
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = application;
            m_client->m_settings.m_spaceDebris = 0.5f;

            m_system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(application->m_scene.get(), CNameTag("Effects/BenchDebris"), 1));
            m_system->createEmitter(CNameTag("Debris"));
            m_effects = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            // write returns a temporary string that lives until the end of the whole statement, so
            // the pointer from c_str stays valid during load.
            m_effects->load(write("Effects.xml", "<Effects><Effect><Name>Debris</Name><ParticleSystem>"
                                                 "Effects/BenchDebris</ParticleSystem><Instance>true</Instance>"
                                                 "</Effect></Effects>")
                                .c_str());

            m_manager = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application, m_client.get()));
            m_client->m_actorManager = m_manager.get();
            const std::string probe = "<Probe><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                      "<CNodeComponent><TransformNode/></CNodeComponent></Probe>";
            m_manager->loadActorClasses(CString(
                write("Probes.xml", "<Actors><ActorType ClassName='Probe' ConfigFile='" +
                                        write("Probe.xml", probe) + "'/></Actors>")
                    .c_str()));
            m_probe = m_manager->createActor(3, 0);
            // A body without a physics body: the probe's velocity is what the benchmark sets.
            auto* body = new CBodyComponent();
            body->setEntityManager(m_probe->m_entityMgr.get(), getComponentTypeID<CBodyComponent>());
            m_probe->addComponent(body);
            // Gives up the reference held since new. From here the probe keeps the body, and
            // setSpeed fetches it from there.
            body->release();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_viewedActorID = 3;
            m_debris = CRefPtr<CClientDebrisManager>::adopt(new CClientDebrisManager(m_client.get()));
        }

        ~CDebrisField()
        {
            // What was made with the client goes before the client, and the client goes before the
            // world whose application it points at. The effect manager has two holders, the client
            // and this field, so both are cleared.
            m_debris = nullptr;
            m_client->m_player = nullptr;
            m_probe = nullptr;
            m_manager->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_manager = nullptr;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_system = nullptr;
            m_world->m_application->m_camera = nullptr;
            m_client = nullptr;
            m_world.reset();
            // rmdir removes only an empty folder, so a further file made with write has to be
            // added to this list.
            for (const char* name : {"Effects.xml", "Probe.xml", "Probes.xml"})
            {
                std::remove((m_folder + "/" + name).c_str());
            }
            rmdir(m_folder.c_str());
        }

        CDebrisField(const CDebrisField&) = delete;
        CDebrisField& operator=(const CDebrisField&) = delete;

        std::string write(const std::string& name, const std::string& text) const
        {
            const std::string path = m_folder + "/" + name;
            // The stream is a temporary closed at the end of this statement, so the file is
            // complete before its path reaches a loader.
            std::ofstream(path) << text;
            return path;
        }

        // Changes the velocity stored in the body and moves nothing; the matching motion of the
        // camera comes from the frame loop.
        void setSpeed(double speed) const
        {
            CBodyComponent* body = *m_probe->getComponent<CBodyComponent>();
            body->m_linearVelocity = SVec3DD(speed, 0.0, 0.0);
        }

        std::uint32_t liveParticles() const { return m_debris->getInstance()->getLiveParticleCount(); }

        std::string m_folder;
        std::unique_ptr<CTestWorld> m_world;
        CRefPtr<CClient> m_client;
        CRefPtr<CParticleSystem> m_system;
        CRefPtr<CClientEffectManager> m_effects;
        CRefPtr<CClientActorManager> m_manager;
        CRefPtr<CMyEntity> m_probe;
        CRefPtr<CClientDebrisManager> m_debris;
    };
} // namespace

// Argument: the probe's speed; at 300000 the camera moves 5000 units a frame.
static void BM_DebrisGridsFrame(benchmark::State& state)
{
    CDebrisField field;
    const double speed = static_cast<double>(state.range(0));
    field.setSpeed(speed);
    CCamera* camera = field.m_world->m_application->m_camera.get();
    double x = 0.3;
    camera->setPosition(SVec3DD(x, 0.45, 0.2));
    // The first update has nothing kept from an earlier frame, so it is left out of the timed
    // loop.
    field.m_debris->update();
    for (auto _ : state)
    {
        // x is carried on without wrapping. At speed 0 it stays 0.3; at 300000 it is 5000.3 after
        // the first pass and 10000.3 after the second, so the camera does not come back to cells
        // it has left.
        x += speed * C_DEBRIS_FRAME;
        camera->setPosition(SVec3DD(x, 0.45, 0.2));
        field.m_debris->update();
    }
    // Read after the loop, so this is the count left by the last frame and not an average.
    state.counters["particles"] = static_cast<double>(field.liveParticles());
}
BENCHMARK(BM_DebrisGridsFrame)->Arg(0)->Arg(300000)->Unit(benchmark::kMicrosecond);
