// The client weapon manager's frame with 5,000 live shots of one weapon, each with its trail particle in the
// weapon's shot instance and its own point light: the base's interpolation jobs, then the trails and lights moved
// and the ages advanced on the main thread. None reaches a predicted hit. The counter "shots" is shots a second.
#include "Client/CClient.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/System/CFileUtils.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"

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
    constexpr int C_LIVE_SHOTS = 5000;

    // A client over the test world with a scene root, a weapon of lit shots and 5,000 of its shots in flight.
    class CLiveShots
    {
    public:
        // The order matters: the particle system exists before the weapon that names it is loaded,
        // and the client has its application, actor manager and player before the weapon manager
        // is built on it.
        CLiveShots()
        {
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            char folder[] = "/tmp/orvane-weapon-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>();
            CApplication& application = *m_world->m_application;
            CScene* scene = application.m_scene.get();
            application.m_sceneRoot = scene->getResourceManager()->createTransformNode(CNameTag("BenchRoot"));
            scene->getRootNode()->addChild(application.m_sceneRoot.get());
            application.m_lightingQuality = 4;
            // This name has to match the Name element of the weapon written below.
            m_shot = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, CNameTag("Effects/BenchShot"), 1));
            m_shot->createEmitter(CNameTag());
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = m_world->m_application.get();
            m_client->m_actorManager = m_world->m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_manager = CRefPtr<CClientWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
            const std::string weapons = m_folder + "/Weapons.xml";
            // The stream is a temporary that closes at the end of this statement, so loadWeapons
            // finds the complete file.
            std::ofstream(weapons) << "<Weapons><Weapon><ID>Gun</ID><Shot><Type>Projectile</Type><Name>Effects/BenchShot"
                                      "</Name><Speed>100</Speed><LifeTime>1000</LifeTime><Offset>0.5</Offset>"
                                      "<LightQuality>0</LightQuality></Shot></Weapon></Weapons>";
            m_manager->loadWeapons(CString(weapons.c_str()));
            for (int i = 0; i < C_LIVE_SHOTS; ++i)
            {
                // The shots start on a grid 100 wide and 50 high, one unit apart, so no two share
                // a starting point: shot 1,234 starts at x 34, y 12. All fly along z.
                const double x = static_cast<double>(i % 100);
                const double y = static_cast<double>(i / 100);
                m_manager->fireWeapon(-1, -1, SVec3DD(x, y, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 100.0), 0, 0);
            }
            // The list has been read by now. Deleting it here leaves the folder empty for the
            // destructor's rmdir.
            std::remove(weapons.c_str());
        }

        ~CLiveShots()
        {
            // Teardown runs from the user to the used: shots, weapon manager, client, particle
            // system, and last the world with the scene they were built on. With player and actor
            // manager already cleared, the client's destructor skips its step of releasing the
            // viewed ship.
            m_manager->clear();
            m_manager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_shot = nullptr;
            m_world.reset();
            rmdir(m_folder.c_str());
        }

        // A copy would remove the same folder and clear the same shared weapon manager a second
        // time.
        CLiveShots(const CLiveShots&) = delete;
        CLiveShots& operator=(const CLiveShots&) = delete;

        std::string m_folder;
        std::unique_ptr<CTestWorld> m_world;
        CRefPtr<CParticleSystem> m_shot;
        CRefPtr<CClient> m_client;
        CRefPtr<CClientWeaponManager> m_manager;
    };

    void BM_WeaponManagerUpdate(benchmark::State& state)
    {
        // The library may call this function several times while it settles on an iteration count.
        // Being static, the 5,000 shots are built on the first call only, and later calls go on
        // with the shots as the earlier ones left them.
        static CLiveShots s_shots;
        std::int64_t lit = 0;
        for (std::uint64_t i = 0; i < s_shots.m_manager->m_projectiles.getSize(); ++i)
        {
            // The cast yields null for a projectile of another class, which then counts as unlit.
            // The count is taken before the timed loop.
            const auto* shot = dynamic_cast<CClientProjectile*>(s_shots.m_manager->m_projectiles[static_cast<unsigned int>(i)].get());
            lit += shot != nullptr && shot->m_light ? 1 : 0;
        }
        for (auto _ : state)
        {
            s_shots.m_manager->update(1.0f / 60.0f);
        }
        // This flag multiplies the value by the iterations and divides by the elapsed time:
        // updates of 1 ms each would show 5,000,000 shots a second.
        state.counters["shots"] = benchmark::Counter(C_LIVE_SHOTS, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["lights"] = static_cast<double>(lit);
    }
} // namespace

BENCHMARK(BM_WeaponManagerUpdate)->Unit(benchmark::kMicrosecond);
