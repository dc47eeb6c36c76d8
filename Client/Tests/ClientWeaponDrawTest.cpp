// A weapon's shot drawn by the particle pipe on the Direct3D 11 stand-in: the shot's particle where the
// projectile is, at the weapon's shot scale, and the shot's own light on a lit shot, read back as pixels.
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/TestSupport/CTestClientWeaponManager.h"
#include "Client/Tests/GameDataAssets.h"
#include "Client/Tests/ParticlePipeDrawTest.h"
#include "ISceneGraph/Tests/AdditiveParticleMaterial.h"
#include "Common/TestSupport/CTestGame.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderLists.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The particle pipe's scene with an application whose scene root it is, and a weapon manager making the
    // client's records.
    class ClientWeaponDrawTest : public CParticlePipeDrawTest
    {
    protected:
        void SetUp() override
        {
            CParticlePipeDrawTest::SetUp();
            m_game = CRefPtr<CTestGame>::adopt(new CTestGame());
            makeApplication(m_game.get());
            m_game->m_application = m_application.get();
            m_manager = CRefPtr<CTestClientWeaponManager>::adopt(new CTestClientWeaponManager(m_game.get()));
        }

        void TearDown() override
        {
            CSharedDeviceSuiteTest::TearDown();
            m_manager->clear();
            m_manager = nullptr;
            m_system = nullptr;
            m_game->m_application = nullptr;
            releaseScene();
            m_game = nullptr;
        }

        // An additive particle material, emissive in the particle's colour; a lit one adds grey diffuse.
        void makeShotEffect(bool lit)
        {
            m_material = compileAdditiveParticleMaterial(lit);
            ASSERT_TRUE(m_material) << testLog();
            m_system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag("Effects/DrawShot"), 1));
            m_system->m_material = m_material;
            CRefPtr<CParticleEmitter> emitter = m_system->createEmitter(CNameTag());
            emitter->m_space = TParticleSpace::World;
            emitter->m_pointLightStrength = 1.0f;
        }

        CClientWeapon* loadWeapon(const std::string& shotKeys)
        {
            const std::string text = "<Weapon><ID>Gun</ID><Shot><Name>Effects/DrawShot</Name><LifeTime>5</LifeTime>" +
                                     shotKeys + "</Shot></Weapon>";
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            auto weapon = CRefPtr<CClientWeapon>::adopt(new CClientWeapon(m_manager.get(), 0));
            EXPECT_TRUE(weapon->load(xml.getRoot())) << testLog();
            m_manager->m_weapons.add(CRefPtr<CGameWeapon>(weapon.get()));
            return weapon.get();
        }

        std::vector<float> frame(CClientWeapon& weapon)
        {
            weapon.m_shotInstance->updateBounds();
            return drawParticles();
        }

        // Pixels whose centres lie within the half extent (world units) of a sprite at the distance, seen
        // through the 90 degree view across the target.
        static std::uint32_t coveredPixels(double halfExtent, double distance)
        {
            const double half = 0.5 * C_DRAW_SIZE * halfExtent / distance;
            std::uint32_t count = 0;
            for (std::uint32_t i = 0; i < C_DRAW_SIZE; ++i)
            {
                count += std::abs(i + 0.5 - 0.5 * C_DRAW_SIZE) < half ? 1 : 0;
            }
            return count;
        }

        CRefPtr<CTestGame> m_game;
        CRefPtr<CTestClientWeaponManager> m_manager;
        CRefPtr<CParticleSystem> m_system;
    };
} // namespace

// Two shots of one weapon share its instance: each is a sprite of the weapon's shot scale where it flies, the
// offset pulling it back along its forward axis; a shot that goes takes its sprite with it.
TEST_F(ClientWeaponDrawTest, ShotsAreSpritesOfTheWeaponsInstanceAtTheirProjectiles)
{
    makeShotEffect(false);
    CClientWeapon* weapon = loadWeapon("<Scale X='2' Y='3' Z='1'/><Offset>5</Offset><LightIntensity>0</LightIntensity>");
    ASSERT_TRUE(weapon->m_shotInstance);
    // Forward is +z: the shot leaves the barrel twice the offset ahead, at 15, and its sprite is drawn 5 short of
    // it, at distance 10.
    CRefPtr<CClientProjectile> shot = m_manager->fire(SVec3DD(0.0, 0.0, 5.0), SVec3DD(0.0, 0.0, 1.0));
    std::vector<float> texels = frame(*weapon);
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    for (std::uint32_t i = 0; i < C_DRAW_SIZE; ++i)
    {
        bool column = false;
        bool row = false;
        for (std::uint32_t j = 0; j < C_DRAW_SIZE; ++j)
        {
            column |= texel(texels, i, j).x > 0.5f;
            row |= texel(texels, j, i).x > 0.5f;
        }
        columns += column ? 1 : 0;
        rows += row ? 1 : 0;
    }
    EXPECT_EQ(columns, coveredPixels(2.0, 10.0));
    EXPECT_EQ(rows, coveredPixels(3.0, 10.0));
    const SVec4DF centre = texel(texels, C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
    EXPECT_NEAR(centre.x, 1.0f, 1e-3f);
    EXPECT_NEAR(centre.z, 1.0f, 1e-3f);
    EXPECT_EQ(texel(texels, 0, 0).x, 0.0f);

    // A second shot to the right: its sprite's centre at x = 4 is 6.4 pixels right of the middle.
    CRefPtr<CClientProjectile> right = m_manager->fire(SVec3DD(4.0, 0.0, 5.0), SVec3DD(0.0, 0.0, 1.0));
    texels = frame(*weapon);
    EXPECT_NEAR(texel(texels, C_DRAW_SIZE / 2 + 6, C_DRAW_SIZE / 2).x, 1.0f, 1e-3f);
    m_manager->clear();
    shot = nullptr;
    texels = frame(*weapon);
    EXPECT_EQ(texel(texels, C_DRAW_SIZE / 2 - 2, C_DRAW_SIZE / 2).x, 0.0f);
    EXPECT_NEAR(texel(texels, C_DRAW_SIZE / 2 + 6, C_DRAW_SIZE / 2).x, 1.0f, 1e-3f);
    right = nullptr;
    texels = frame(*weapon);
    EXPECT_EQ(texel(texels, C_DRAW_SIZE / 2 + 6, C_DRAW_SIZE / 2).x, 0.0f);
}

// Lit shots of no colour of their own show only light: a shot behind a lit one takes that shot's light in the
// light's colour, and without the light (effects off) both stay black.
TEST_F(ClientWeaponDrawTest, AShotsLightLightsTheShotsAroundItInTheLightsColour)
{
    makeShotEffect(true);
    CClientWeapon* weapon = loadWeapon("<Scale X='0.1' Y='0.1' Z='1'/><LightQuality>0</LightQuality><LightCutoff>0.1</LightCutoff>"
                                       "<LightIntensity>2.5e8</LightIntensity><LightColor X='1' Y='0.5' Z='0.25'/>");
    weapon->m_shotInstance->getEmitterInstanceAt(0)->m_color = SVec4DF(0.0f, 0.0f, 0.0f, 1.0f);
    m_application->m_lightingQuality = 0;
    // The unlit shot to the right of and behind the lit one's place, within the light's kilometre: its sprite
    // covers columns 18 to 20.
    constexpr std::uint32_t column = C_DRAW_SIZE / 2 + 3;
    m_manager->m_projectileEffects = 0;
    CRefPtr<CClientProjectile> beside = m_manager->fire(SVec3DD(0.2, 0.0, 1.0), SVec3DD(0.0, 0.0, 1.0));
    CRefPtr<CClientProjectile> dark = m_manager->fire(SVec3DD(-0.1, 0.0, 0.7), SVec3DD(0.0, 0.0, 1.0));
    ASSERT_FALSE(dark->m_light);
    std::vector<float> texels = frame(*weapon);
    EXPECT_EQ(texel(texels, column, C_DRAW_SIZE / 2).x, 0.0f);
    m_manager->clear();
    dark = nullptr;

    m_manager->m_projectileEffects = 1;
    CRefPtr<CClientProjectile> lit = m_manager->fire(SVec3DD(-0.1, 0.0, 0.7), SVec3DD(0.0, 0.0, 1.0));
    ASSERT_TRUE(lit->m_light);
    texels = frame(*weapon);
    ASSERT_EQ(m_pipe->getLights().getSize(), 1u);
    EXPECT_EQ(m_pipe->getLights()[0], lit->m_light.get());
    const SVec4DF shade = texel(texels, column, C_DRAW_SIZE / 2);
    ASSERT_GT(shade.x, 0.0f) << testLog();
    // Grey diffuse takes the light's colour as the pipe hands it over.
    const SVec4DF color = CRenderLists::lightColor(lit->m_light.get());
    EXPECT_NEAR(shade.y / shade.x, color.y / color.x, 1e-3f);
    EXPECT_NEAR(shade.z / shade.x, color.z / color.x, 1e-3f);
    EXPECT_EQ(texel(texels, 0, 0).x, 0.0f);
}

namespace
{
    // The shipped game data's weapons and effects, drawn at the scale of its world (kilometres): the camera's near
    // plane a metre away.
    class ClientShippedWeaponDrawTest : public ClientWeaponDrawTest
    {
    public:
        // On a renderer in the depth mode the shipped configuration selects, which the materials are compiled for.
        static void SetUpTestSuite() { startSharedDeviceSuite(shippedDepthMode()); }

    protected:
        void SetUp() override
        {
            ClientWeaponDrawTest::SetUp();
            if (HasFatalFailure())
            {
                return;
            }
            m_camera->setNearPlane(0.001f);
            m_camera->setFarPlane(10.0f);
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            ASSERT_TRUE(registerGameDataMaterials());
            m_assets = readGameDataAssets(sharedRenderer(), m_scene.get());
            ASSERT_FALSE(m_assets.empty());
        }

        void TearDown() override
        {
            for (const CRefPtr<CParticleSystemInstance>& instance : m_instances)
            {
                if (CSceneNode* parent = instance->getParent())
                {
                    parent->removeChild(instance.get());
                }
            }
            m_instances.clear();
            m_manager->clear();
            m_assets.clear();
            CFileUtils::removeAlias("Dev");
            ClientWeaponDrawTest::TearDown();
        }

        // The weapon as the shipped list gives it, less its mount's sockets (the muzzle's place on a ship's mesh).
        CClientWeapon* loadShippedWeapon(const char* id)
        {
            std::ifstream file(ORVANE_SOURCE_DIR "/Data/Dev/Config/Weapons.xml");
            const std::string text = CPattern("<Sockets>[^]*?</Sockets>")
                                         .replacedIn(std::string(std::istreambuf_iterator<char>(file),
                                                                 std::istreambuf_iterator<char>()),
                                                     "");
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            CArray<CXMLNode*> weapons = xml.getRoot()->getChildren("Weapon");
            for (std::uint64_t i = 0; i < weapons.getSize(); ++i)
            {
                if (weapons[i]->getChild("ID")->getValue() == CString(id))
                {
                    auto weapon = CRefPtr<CClientWeapon>::adopt(new CClientWeapon(m_manager.get(), 0));
                    EXPECT_TRUE(weapon->load(weapons[i])) << testLog();
                    m_manager->m_weapons.add(CRefPtr<CGameWeapon>(weapon.get()));
                    return weapon.get();
                }
            }
            ADD_FAILURE() << "no weapon " << id;
            return nullptr;
        }

        // An instance of a shipped system at the place, run for the time given in steps of a 60th of a second.
        void play(const char* system, const SVec3DD& at, float seconds)
        {
            CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(system));
            auto* found = dynamic_cast<CParticleSystem*>(named.get());
            ASSERT_NE(found, nullptr) << system;
            ASSERT_TRUE(found->m_material) << system << " has no material to be drawn with";
            CRefPtr<CParticleSystemInstance> instance = found->createInstance(CNameTag());
            instance->setPosition(at);
            m_scene->getRootNode()->addChild(instance.get());
            instance->updateTransform();
            m_instances.push_back(instance);
            for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
            {
                instance->update(1.0f / 60.0f);
            }
            instance->updateBounds();
        }

        // A glow's colour: bright, red above green above blue.
        static bool warm(const SVec4DF& texel)
        {
            return texel.x > 0.5f && texel.x >= texel.y && texel.y >= texel.z;
        }

        // The lit pixels' columns and rows, from the first to the last.
        struct SExtent
        {
            int left = C_DRAW_SIZE, right = -1, top = C_DRAW_SIZE, bottom = -1;
            int width() const { return right < left ? 0 : right - left + 1; }
            int height() const { return bottom < top ? 0 : bottom - top + 1; }
        };

        static SExtent litExtent(const std::vector<float>& texels)
        {
            SExtent extent;
            for (int y = 0; y < static_cast<int>(C_DRAW_SIZE); ++y)
            {
                for (int x = 0; x < static_cast<int>(C_DRAW_SIZE); ++x)
                {
                    const SVec4DF t = texel(texels, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                    if (t.x + t.y + t.z > 0.05f)
                    {
                        extent.left = std::min(extent.left, x);
                        extent.right = std::max(extent.right, x);
                        extent.top = std::min(extent.top, y);
                        extent.bottom = std::max(extent.bottom, y);
                    }
                }
            }
            return extent;
        }

        CResourceLocationManager m_locations;
        std::vector<CRefPtr<CNamed>> m_assets;
        std::vector<CRefPtr<CParticleSystemInstance>> m_instances;
    };
} // namespace

// The shipped autocannon's shot, seen from the side 20 m away: a warm streak along its flight, about as long
// as the shot scale gives it (20 m, half the view's width at that distance) and a few metres thick, centred where
// the projectile is (less the shot's offset); nothing before the shot nor after it goes.
TEST_F(ClientShippedWeaponDrawTest, TheAutocannonsShotIsAWarmStreakAlongItsFlightWhereTheProjectileIs)
{
    CClientWeapon* gun = loadShippedWeapon("Gun");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->m_shotInstance);
    std::vector<float> texels = frame(*gun);
    EXPECT_EQ(litExtent(texels).width(), 0) << "lit before the shot";

    // Flying to the right (+x): a quarter turn about y.
    const SQuaternionF right(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    const SVec3DF forward = right.toMatrix().getRowXYZ(2);
    ASSERT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);
    CRefPtr<CClientProjectile> shot =
        m_manager->fire(SVec3DD(0.0, 0.0, 0.02), SVec3DD(forward).scaled(2.0), -1, right);
    ASSERT_TRUE(shot);
    texels = frame(*gun);
    const SVec3DD drawnAt = shot->m_renderPosition - SVec3DD(forward).scaled(static_cast<double>(gun->m_shotOffset));
    const double column = 0.5 * C_DRAW_SIZE * (1.0 + drawnAt.x / drawnAt.z);
    const SExtent lit = litExtent(texels);
    EXPECT_NEAR(0.5 * (lit.left + lit.right + 1), column, 1.5) << testLog();
    EXPECT_NEAR(0.5 * (lit.top + lit.bottom + 1), 0.5 * C_DRAW_SIZE, 1.0);
    EXPECT_GE(lit.width(), 12);
    EXPECT_LE(lit.height(), 4);
    EXPECT_GT(lit.width(), 3 * lit.height());
    const SVec4DF middle = texel(texels, static_cast<std::uint32_t>(column), C_DRAW_SIZE / 2);
    EXPECT_TRUE(warm(middle)) << middle.x << " " << middle.y << " " << middle.z;

    m_manager->clear();
    shot = nullptr;
    texels = frame(*gun);
    EXPECT_EQ(litExtent(texels).width(), 0) << "lit after the shot went";
}

// The autocannon's shots as the pilot sees them: fired from a gun beside the cockpit, a shot a few metres from the
// eye is drawn nowhere (its streak, as long as the shot scale gives it whatever the angle it is seen at, would lay
// a band of light across the view), one 20 m ahead is a warm streak by the point it flies to.
TEST_F(ClientShippedWeaponDrawTest, TheAutocannonsShotsShowFromTheCockpitAsStreaksAheadAndNotAsABandAtTheEye)
{
    CClientWeapon* gun = loadShippedWeapon("Gun");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->m_shotInstance);
    // Straight ahead, as the guns beside the cockpit fire: 2 m to the right and a little below the eye.
    CRefPtr<CClientProjectile> beside = m_manager->fire(SVec3DD(0.002, -0.0003, 0.004), SVec3DD(0.0, 0.0, 2.0));
    ASSERT_TRUE(beside);
    std::vector<float> texels = frame(*gun);
    EXPECT_EQ(litExtent(texels).width(), 0) << "a shot beside the eye lights the view";
    m_manager->clear();
    beside = nullptr;

    CRefPtr<CClientProjectile> ahead = m_manager->fire(SVec3DD(0.002, -0.0003, 0.02), SVec3DD(0.0, 0.0, 2.0));
    ASSERT_TRUE(ahead);
    texels = frame(*gun);
    const SExtent lit = litExtent(texels);
    EXPECT_GE(lit.width(), 2) << testLog();
    EXPECT_LE(lit.height(), 4);
    // Within a few pixels of the middle of the view, where the shot's line meets the point it flies to.
    EXPECT_LE(std::abs(0.5 * (lit.left + lit.right + 1) - 0.5 * C_DRAW_SIZE), 3.0);
    SVec4DF brightest(0.0f, 0.0f, 0.0f, 0.0f);
    for (std::uint32_t x = 0; x < C_DRAW_SIZE; ++x)
    {
        for (std::uint32_t y = 0; y < C_DRAW_SIZE; ++y)
        {
            const SVec4DF t = texel(texels, x, y);
            brightest = t.x > brightest.x ? t : brightest;
        }
    }
    EXPECT_TRUE(warm(brightest)) << brightest.x << " " << brightest.y << " " << brightest.z;
}

// The shipped bursts of a fight seen 30 m ahead, as the effects list and the weapons raise them: each glows warm
// in the middle of the view, where it is, within the size its data gives it, and leaves the view's corners dark.
TEST_F(ClientShippedWeaponDrawTest, TheFightsBurstsGlowWhereTheyAreAtTheirSize)
{
    struct SCase
    {
        const char* system;
        float seconds;
        int widest;
    };
    // Pixels across at 30 m: 32 x half-width / 30 m (0.53 a metre); an explosion's fireballs spread as they grow.
    for (const SCase& c : {SCase{"Effects/GunMuzzle", 0.02f, 8}, SCase{"Effects/Flash", 0.05f, 12},
                           SCase{"Effects/Sparks", 0.1f, 16}, SCase{"Effects/Explosion", 0.3f, 32}})
    {
        SCOPED_TRACE(c.system);
        play(c.system, SVec3DD(0.0, 0.0, 0.03), c.seconds);
        if (HasFatalFailure())
        {
            return;
        }
        const std::vector<float> texels = drawParticles();
        const SExtent lit = litExtent(texels);
        EXPECT_GT(lit.width(), 1) << testLog();
        EXPECT_LE(lit.width(), c.widest);
        EXPECT_LE(std::abs(0.5 * (lit.left + lit.right + 1) - 0.5 * C_DRAW_SIZE), 3.0);
        EXPECT_LE(std::abs(0.5 * (lit.top + lit.bottom + 1) - 0.5 * C_DRAW_SIZE), 3.0);
        SVec4DF brightest(0.0f, 0.0f, 0.0f, 0.0f);
        for (std::uint32_t y = C_DRAW_SIZE / 2 - 2; y < C_DRAW_SIZE / 2 + 2; ++y)
        {
            for (std::uint32_t x = C_DRAW_SIZE / 2 - 2; x < C_DRAW_SIZE / 2 + 2; ++x)
            {
                const SVec4DF t = texel(texels, x, y);
                brightest = t.x > brightest.x ? t : brightest;
            }
        }
        EXPECT_TRUE(warm(brightest)) << brightest.x << " " << brightest.y << " " << brightest.z;
        if (c.widest < static_cast<int>(C_DRAW_SIZE))
        {
            EXPECT_EQ(texel(texels, 0, 0).x, 0.0f);
        }
        m_scene->getRootNode()->removeChild(m_instances.back().get());
    }
}

// A ship's explosion burns for three seconds of the game's time also at a frame a second, a quarter second a frame
// as the world steps: it does not hang over the fight for thirty frames.
TEST_F(ClientShippedWeaponDrawTest, TheExplosionBurnsOutInThreeSecondsOfTheGamesTimeAtAFrameASecond)
{
    play("Effects/Explosion", SVec3DD(0.0, 0.0, 0.03), 0.0f);
    ASSERT_FALSE(HasFatalFailure());
    CParticleSystemInstance& fireball = *m_instances.back();
    int frames = 0;
    for (; frames < 60 && (frames == 0 || fireball.getLiveParticleCount() > 0); ++frames)
    {
        fireball.update(1.0f);
    }
    EXPECT_GE(frames, 11);
    EXPECT_LE(frames, 13);
}

// The shipped configuration's scene: what the game hangs under the scene root (shots, effects, the star and its
// light) stays where the world puts it while the camera flies and turns; a root that was the camera itself carried
// every shot and burst along with the view, away from where it was fired.
TEST_F(ClientWeaponDrawTest, TheShippedScenesRootStaysInTheWorldWhileTheCameraFlies)
{
    CXML config(CString(ORVANE_SOURCE_DIR "/Data/Dev/ClientConfig.xml"));
    auto application = CRefPtr<CApplication>::adopt(new CApplication(m_game.get()));
    application->m_isMainApplication = false;
    application->m_renderer = sharedRenderer();
    application->createScene(config.getRoot()->getChild("Scene"));
    ASSERT_TRUE(application->m_sceneRoot);
    ASSERT_TRUE(application->m_camera);
    auto* camera = dynamic_cast<CTransformNode*>(application->m_camera.get());
    ASSERT_NE(camera, nullptr);
    camera->setPosition(SVec3DD(0.3, -0.2, -1490.0));
    camera->setOrientation(SQuaternionF(0.0f, 0.70710678f, 0.0f, 0.70710678f));
    CRefPtr<CTransformNode> shot =
        application->m_scene->getResourceManager()->createTransformNode(CNameTag::fromID(CNameTag::UnnamedID));
    const SVec3DD fired(0.0, 0.0, -1489.7);
    shot->setPosition(fired);
    application->m_sceneRoot->addChild(shot.get());
    camera->updateTransform();
    shot->updateTransform();
    EXPECT_LT(shot->getWorldPosition().distance(fired), 1e-9);
    EXPECT_LT(camera->getWorldPosition().distance(SVec3DD(0.3, -0.2, -1490.0)), 1e-9);
    application->m_sceneRoot->removeChild(shot.get());
    shot = nullptr;
    application->shutdown();
}
