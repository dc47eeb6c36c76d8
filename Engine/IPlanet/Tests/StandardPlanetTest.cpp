/*
 * Checks a standard planet through its state: the sphere light occluder, the atmosphere with its
 * sky sphere, the altitude above the sphere and the spin about y. A helper builds each planet in
 * its manager's scene and links the two, then the tests drive it with applyAtmosphere and update
 * and read the outcome back from its nodes. Two tests run in a full terrain scene and one in a
 * scene built with a null renderer. The tests drop their planets explicitly while the scene and
 * manager still exist.
 */
#include "IPlanet/Planets/CStandardPlanet.h"

#include "IPlanet/Tests/TerrainScene.h"

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Testing
{
    namespace StandardPlanetTestDetail
    {
        // Takes the scene from the manager, so planet and manager share one scene. The constructor
        // is not given the manager, which is why setManager has to run before a test uses the
        // planet.
        CRefPtr<CStandardPlanet> makePlanet(CPlanetManager* manager, const SPlanetDesc& desc)
        {
            auto planet = CRefPtr<CStandardPlanet>::adopt(new CStandardPlanet(CNameTag(), manager->getScene(), desc));
            planet->setManager(manager);
            return planet;
        }

        // Flips the expected quaternion when the dot product is negative, then compares by
        // component. With actual (0, 0, 0, -1) and expected (0, 0, 0, 1) the dot is -1, so the
        // expected w becomes -1 and the check passes.
        void expectRotation(const SQuaternionF& actual, const SQuaternionF& expected)
        {
            // q and -q are the same rotation.
            const float sign = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w < 0.0f ? -1.0f : 1.0f;
            EXPECT_NEAR(actual.x, sign * expected.x, 1e-5f);
            EXPECT_NEAR(actual.y, sign * expected.y, 1e-5f);
            EXPECT_NEAR(actual.z, sign * expected.z, 1e-5f);
            EXPECT_NEAR(actual.w, sign * expected.w, 1e-5f);
        }
    } // namespace StandardPlanetTestDetail

    using namespace StandardPlanetTestDetail;

    TEST(StandardPlanet, OccluderAndSkySphereFollowTheRadiusAndAtmosphere)
    {
        CTerrainScene scene;
        CRefPtr<CStandardPlanet> planet = makePlanet(scene.m_manager.get(), SPlanetDesc());
        CSphereLightOccluder* occluder = planet->getSphereOccluder();
        ASSERT_NE(occluder, nullptr);
        EXPECT_EQ(occluder->getParent(), planet->getNode());
        // 6042 is 0.95 of the default radius 6360, so the occluder lies inside the planet's
        // sphere.
        EXPECT_NEAR(occluder->getSphere().radius, 6042.0, 1e-3);
        EXPECT_EQ(planet->getSkyObject(), nullptr);

        planet->applyAtmosphere(SPlanetAtmosphereDesc());
        CAtmosphereObject* atmosphere = planet->getAtmosphere();
        ASSERT_NE(atmosphere, nullptr);
        EXPECT_EQ(atmosphere->getParent(), planet->getNode());
        EXPECT_DOUBLE_EQ(atmosphere->getPlanetRadius(), 6360.0);
        EXPECT_DOUBLE_EQ(atmosphere->getThickness(), 60.0);
        EXPECT_FLOAT_EQ(atmosphere->getRayleighScattering().z, 0.045f);
        EXPECT_FLOAT_EQ(atmosphere->getMieExtinction().x, 0.004f / 0.9f);
        EXPECT_FLOAT_EQ(atmosphere->getMieG(), 0.8f);
        CObject* sky = planet->getSkyObject();
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(atmosphere->getShellObject(), sky);
        // Poles on the y axis: the box reaches the radius exactly there.
        EXPECT_NEAR(sky->getMeshInstance()->getBoundingBox().max.y, 7260.0, 1e-2);

        // The sky draws 200 after the planet's own order, whatever that order becomes.
        planet->setRenderOrder(3000);
        // The temporary camera lives until the end of the full expression, so the raw pointer
        // stays valid for the whole update.
        planet->update(scene.m_manager->getScene()->getResourceManager()->createPerspectiveCamera(CNameTag()).get(), 0.0f);
        EXPECT_EQ(sky->m_transparentSortOrder, 3200u);

        // A second atmosphere replaces the first and its sky.
        SPlanetAtmosphereDesc thin;
        thin.m_thickness = 10.0f;
        planet->applyAtmosphere(thin);
        EXPECT_NE(planet->getAtmosphere(), atmosphere);
        // Both sky radii fit radius + 15 x thickness: 6360 + 15 x 60 = 7260 for the default and
        // 6360 + 15 x 10 = 6510 here.
        EXPECT_NEAR(planet->getSkyObject()->getMeshInstance()->getBoundingBox().max.y, 6510.0, 1e-2);
        planet = nullptr;
    }

    TEST(StandardPlanet, NoOccluderWhenSwitchedOffAndNoSkyHeadless)
    {
        CEntityManager entities{1};
        // With a null renderer the atmosphere object is still made below, but no sky object to
        // draw it.
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        auto manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), nullptr, false));
        SPlanetDesc desc;
        desc.m_lightOccluder = false;
        desc.m_radius = 100.0f;
        CRefPtr<CStandardPlanet> planet = makePlanet(manager.get(), desc);
        EXPECT_EQ(planet->getSphereOccluder(), nullptr);
        planet->applyAtmosphere(SPlanetAtmosphereDesc());
        ASSERT_NE(planet->getAtmosphere(), nullptr);
        EXPECT_DOUBLE_EQ(planet->getAtmosphere()->getPlanetRadius(), 100.0);
        EXPECT_EQ(planet->getSkyObject(), nullptr);
        planet->getNode()->setPosition(SVec3DD(10.0, 0.0, 0.0));
        // Measured from the planet's node, not the origin: the point is 250 from (10, 0, 0), less
        // the radius 100 gives 150. From the origin it would be about 150.2 and miss the
        // tolerance.
        EXPECT_NEAR(planet->getAltitudeAboveSphere(SVec3DD(10.0, 250.0, 0.0)), 150.0, 1e-9);
        // Planet first, then manager; the scene and the entity manager follow as locals, in
        // reverse order of declaration.
        planet = nullptr;
        manager = nullptr;
    }

    TEST(StandardPlanet, SpinsAboutYOnlyWithARotationSpeed)
    {
        CTerrainScene scene;
        const SQuaternionF owner(SMatrix44F::rotationX(0.3f));
        CRefPtr<CStandardPlanet> still = makePlanet(scene.m_manager.get(), SPlanetDesc());
        still->getNode()->setOrientation(owner);
        still->update(nullptr, 0.5f);
        still->update(nullptr, 0.5f);
        // Time accumulates even at the default rotation speed, 0.5 + 0.5 = 1, yet the owner's
        // orientation must survive both updates.
        EXPECT_FLOAT_EQ(still->getRotationTime(), 1.0f);
        expectRotation(still->getNode()->getRotation(), owner);

        SPlanetDesc desc;
        // Two updates of 1.0 at this speed give 0.5 x 2 = 1.0, the angle expected below.
        desc.m_rotationSpeed = 0.5f;
        CRefPtr<CStandardPlanet> spinning = makePlanet(scene.m_manager.get(), desc);
        spinning->getNode()->setOrientation(owner);
        spinning->update(nullptr, 1.0f);
        spinning->update(nullptr, 1.0f);
        // Angle = speed x accumulated time, replacing the owner's orientation.
        expectRotation(spinning->getNode()->getRotation(), SQuaternionF(SMatrix44F::rotationY(1.0f)));
        still = nullptr;
        spinning = nullptr;
    }
} // namespace Orvane::Engine::Testing
