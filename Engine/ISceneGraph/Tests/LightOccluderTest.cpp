/*
 * Places a sphere and a ring light occluder under a scaled planet node in an octree, then checks
 * that one shared type bit finds both and that their world-space getters mix transformed and
 * stored values. The scene is updated once after the nodes are placed, before the octree is
 * queried and the world values are read. At the end the nodes are detached from the bottom of the
 * tree upwards.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Orvane::Engine;

TEST(LightOccluderTest, OccludersAreFoundByTheirCommonTypeAndReadInWorldSpace)
{
    CEntityManager entities{1};
    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
    CResourceManager* resources = scene->getResourceManager();
    CRefPtr<COctree> octree = resources->createOctree(
        CNameTag("Space"), 8, SBox3DF(SVec3DF(-1e5f, -1e5f, -1e5f), SVec3DF(1e5f, 1e5f, 1e5f)), 0.001);
    scene->getRootNode()->addChild(octree.get());

    // A planet of radius 6000 with its body occluder and a ring tilted about z.
    CRefPtr<CTransformNode> planet = resources->createTransformNode(CNameTag("Planet"));
    planet->setPosition(SVec3DD(20000, 0, 0));
    planet->setScale(SVec3DD(2, 2, 2));
    octree->addChild(planet.get());
    auto body = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(scene.get()));
    body->setManager(&entities);
    // A new body reports a radius of -1 until setSphere gives it a real one.
    EXPECT_EQ(body->getSphere().radius, -1.0);
    body->setSphere(SSphere3DD(SVec3DD(), 0.95 * 6000));
    planet->addChild(body.get());
    auto ring = CRefPtr<CRingLightOccluder>::adopt(new CRingLightOccluder(scene.get()));
    ring->setManager(&entities);
    ring->setRing(SVec3DD(50, 0, 0), SVec3DF(0, 1, 0), 7000, 12000);
    // The quaternion holds the half angle: sin and cos of 0.25 make a turn of 0.5 rad about z.
    ring->setOrientation(SQuaternionF(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)));
    planet->addChild(ring.get());
    auto other = resources->createTransformNode(CNameTag("Other"));
    octree->addChild(other.get());

    // Both masks share bit 0x400000 beside the type's own: 0xC00000 is 0x800000 + 0x400000, and
    // 0x1400000 is 0x1000000 + 0x400000.
    EXPECT_EQ(body->getTypeMask() & 0xC00000u, 0xC00000u);
    EXPECT_EQ(ring->getTypeMask() & 0x1400000u, 0x1400000u);
    EXPECT_EQ(body->getType(), 0x800000u);
    EXPECT_EQ(ring->getType(), 0x1000000u);

    scene->update(0.016f);
    const CSphereVolume everywhere(SSphere3DD(SVec3DD(), 1e6));
    CArray<CSceneNode*> found;
    octree->collectInVolume(&everywhere, 6, static_cast<std::int32_t>(CSceneResource::LightOccluderBit), true, found, 0,
                            CManaged::NoID);
    // Comparing sets ignores the order of collection. The planet and the other transform node are
    // in the same octree but must be filtered out.
    EXPECT_EQ(std::set<CSceneNode*>(found.getData(), found.getData() + found.getSize()),
              (std::set<CSceneNode*>{body.get(), ring.get()}));

    // The body's centre goes through the world matrix, its radius stays as stored.
    const SSphere3DD world = body->getWorldOccluderSphere();
    EXPECT_EQ(world.center, SVec3DD(20000, 0, 0));
    // 0.95 * 6000 is 5700; with the planet's scale of 2 applied it would be 11400.
    EXPECT_EQ(world.radius, 5700.0);
    // The ring is read at its node's world position and world y axis, not its own centre and normal.
    EXPECT_EQ(ring->getWorldPosition(), SVec3DD(20000, 0, 0));
    // Normalized first, as the axis may carry the planet's scale. Turning (0, 1, 0) by 0.5 rad
    // about z gives (-sin 0.5, cos 0.5, 0).
    const SVec3DD normal = ring->getWorldNormal().normalized();
    EXPECT_NEAR(normal.x, -std::sin(0.5), 1e-6);
    EXPECT_NEAR(normal.y, std::cos(0.5), 1e-6);
    // The local sphere reaches to the outer radius of 12000, not the inner 7000.
    EXPECT_EQ(ring->getLocalSphere().m_sphere.radius, 12000.0);

    planet->removeChild(body.get());
    planet->removeChild(ring.get());
    octree->removeChild(planet.get());
    octree->removeChild(other.get());
    scene->getRootNode()->removeChild(octree.get());
}
