/*
 * Checks scene objects inside a real scene with a perspective camera: what the factory and the
 * mesh give them, how screen coverage picks a level of detail or rejects them, how they find an
 * atmosphere, and how their last transforms are stored. Nodes are created through the scene's
 * resource manager. Coverage, rejection and the atmosphere link are settled per frame, so a test
 * changes positions or limits, advances the scene by one update and then reads the result. Nodes
 * put under the root are taken off again at the end of the test.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // googletest builds a fresh fixture for each test, so no scene, camera or entity carries over
    // from one to the next.
    class ObjectTest : public ::testing::Test
    {
    protected:
        // The members are built before this body runs, so the camera already exists. Coverage and
        // distance are measured from the camera the scene holds.
        ObjectTest() { m_scene->setCamera(m_camera.get()); }
        // m_camera is declared after m_scene and so destroyed before it; the scene lets go of the
        // camera here, while both are still alive.
        ~ObjectTest() override { m_scene->setCamera(nullptr); }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // A mesh instance whose bounds are the sphere of the radius and the cube around it.
        static CRefPtr<CRenderObject> mesh(const char* name, double radius)
        {
            auto renderMesh = CRefPtr<CRenderMesh>::adopt(
                new CRenderMesh(CNameTag(name), nullptr, nullptr,
                                SBox3DD(SVec3DD(-radius, -radius, -radius), SVec3DD(radius, radius, radius)),
                                SSphere3DD(SVec3DD(), radius), 0, 0));
            return CRefPtr<CRenderObject>::adopt(new CRenderMeshInstance(CNameTag(name), nullptr, renderMesh.get()));
        }

        // An object of radius 1 at a distance along the camera's view axis.
        CRefPtr<CObject> objectAt(double distance, double radius = 1.0)
        {
            // The object gets no parent. A test that needs it found by an octree query or linked
            // to an atmosphere has to add it to a node itself.
            CRefPtr<CObject> object = resources()->createObject(mesh("Rock", radius).get(), CNameTag("Rock"));
            object->setPosition(SVec3DD(0, 0, distance));
            return object;
        }

        // Starts a new frame, so that level, rejection and atmosphere can be worked out again.
        // Call it after moving an object and before reading any of them.
        void nextFrame() { m_scene->update(0.016f); }

        // The order of these members matters: the scene takes the address of the entities, and the
        // camera is created through the scene's resource manager.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CPerspectiveCamera> m_camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    };
} // namespace

TEST_F(ObjectTest, FactoryDefaultsAndBoundsFromTheMesh)
{
    CRefPtr<CObject> object = resources()->createObject(mesh("Hull", 2.0).get(), CNameTag("Ship"));
    EXPECT_EQ(object->getTypeMask() & 0xFu, 0xFu);
    EXPECT_EQ(object->getLocalSphere().m_sphere.radius, 2.0);
    EXPECT_EQ(object->getLocalBox().m_box.max, SVec3DD(2, 2, 2));
    EXPECT_EQ(object->getBoundsMode(), CBoundedNode::TBoundsMode::Sphere);
    EXPECT_FLOAT_EQ(object->m_lodPower, 20.0f);
    // 999 lies above 256, the highest level a mesh can be set for, so the default upper bound
    // holds nothing back.
    EXPECT_EQ(object->m_maxLod, 999u);
    EXPECT_TRUE(object->m_castShadows && object->m_receiveShadows && object->m_visible &&
                object->m_visibleInEnvironmentMaps && object->m_trackAtmosphere);
    EXPECT_NE(object->getManagedID(), CManaged::NoID);

    // An object without a mesh is allowed: its box is empty, and its description prints nullptr in
    // place of the mesh name.
    CRefPtr<CObject> empty = resources()->createObject(nullptr, CNameTag("Empty"));
    EXPECT_TRUE(empty->getLocalBox().m_box.isEmpty());
    CString text;
    // The first argument is put in front of the line. The whole text is compared, so the double
    // spaces between fields and the closing newline count too.
    empty->describe(CString("> "), text);
    EXPECT_EQ(text, CString("> Type: Object  Name: Empty  Mesh: nullptr  ID: ") +
                        CString::fromUInt(empty->getManagedID()) + "\n");
    text = CString();
    object->describe(CString(), text);
    EXPECT_EQ(text,
              CString("Type: Object  Name: Ship  Mesh: Hull  ID: ") + CString::fromUInt(object->getManagedID()) + "\n");
}

TEST_F(ObjectTest, LodMeshSlots)
{
    CRefPtr<CObject> object = objectAt(10);
    CRefPtr<CRenderObject> coarse = mesh("Coarse", 1.0);
    // Filling slot 3 first makes the count 3 and leaves slots 1 and 2 empty, which read back as
    // null. Asking past the end, as with 5, gives the last slot.
    object->setLodMesh(3, coarse.get());
    EXPECT_EQ(object->getLodCount(), 3u);
    EXPECT_EQ(object->getLodMesh(1).get(), nullptr);
    EXPECT_EQ(object->getLodMesh(2).get(), nullptr);
    EXPECT_EQ(object->getLodMesh(5).get(), coarse.get());
    EXPECT_EQ(object->getLodMesh(0).get(), object->getMeshInstance());

    // 256 is the highest level accepted. Growing the list up to it must keep the mesh already in
    // slot 3.
    object->setLodMesh(256, coarse.get());
    EXPECT_EQ(object->getLodCount(), 256u);
    EXPECT_EQ(object->getLodMesh(3).get(), coarse.get());
    try
    {
        object->setLodMesh(257, coarse.get());
        ADD_FAILURE();
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_EQ(e.getMessage(), CString("Invalid LOD level\n"));
    }
    // Level 0 replaces the main mesh and its bounds.
    object->setLodMesh(0, mesh("Big", 5.0).get());
    EXPECT_EQ(object->getLocalSphere().m_sphere.radius, 5.0);
}

TEST_F(ObjectTest, CoverageAndLevelFollowTheCamera)
{
    CRefPtr<CObject> object = objectAt(10);
    nextFrame();
    // Radius 1 at distance 10 gives atan(1/10), about 0.0997 radians; divided by pi/4 that is
    // 0.127.
    object->updateLod();
    EXPECT_NEAR(object->getScreenCoverage(), std::atan(0.1) / (std::numbers::pi / 4), 1e-6);
    EXPECT_NEAR(object->getScreenCoverage(), 0.127, 1e-3);
    EXPECT_DOUBLE_EQ(object->getCameraDistance(), 10.0);

    std::vector<CRefPtr<CRenderObject>> levels = {mesh("L1", 1), mesh("L2", 1), mesh("L3", 1)};
    // Slot 0 is the object's own mesh, so the extra meshes take slots 1 to 3 and level 3 is the
    // coarsest.
    for (std::uint32_t i = 0; i < levels.size(); ++i)
    {
        object->setLodMesh(i + 1, levels[i].get());
    }
    struct SCase
    {
        double distance;
        std::uint32_t minLod;
        std::uint32_t maxLod;
        std::uint32_t level;
    };
    // Full coverage (the camera inside the sphere) gives level 0, a speck gives the coarsest level,
    // and the bounds hold the level in.
    const SCase cases[] = {{0.5, 0, 999, 0}, {1e6, 0, 999, 3}, {0.5, 2, 999, 2}, {1e6, 0, 1, 1}, {1e6, 0, 999, 3}};
    // In the third case full coverage asks for level 0 and the minimum raises it to 2; in the
    // fourth a speck asks for 3 and the maximum lowers it to 1. The last case repeats the second,
    // which leaves level 3 and open bounds for the checks after the loop.
    for (const SCase& c : cases)
    {
        object->m_minLod = c.minLod;
        object->m_maxLod = c.maxLod;
        object->setPosition(SVec3DD(0, 0, c.distance));
        nextFrame();
        // The mesh is asked for before the level is read, so that the level belongs to the new
        // frame.
        EXPECT_EQ(object->getCurrentMesh().get(), object->getLodMesh(c.level).get()) << c.distance << " " << c.minLod;
        EXPECT_EQ(object->getCurrentLod(), c.level);
    }
    // Once computed in a frame, the level stays until the next frame.
    object->setPosition(SVec3DD(0, 0, 0.5));
    EXPECT_EQ(object->getCurrentLod(), 3u);
    object->getCurrentMesh();
    EXPECT_EQ(object->getCurrentLod(), 3u);
    nextFrame();
    object->getCurrentMesh();
    EXPECT_EQ(object->getCurrentLod(), 0u);
    // The camera form uses the stored coverage without the bounds.
    object->m_minLod = 2;
    // The stored coverage is still the full one from distance 0.5, so level 0 comes back although
    // the minimum is now 2.
    EXPECT_EQ(object->getMeshForCamera(m_camera.get()).get(), object->getLodMesh(0).get());

    // An orthographic camera measures the diameter against the smaller extent.
    CRefPtr<COrthoCamera> ortho = resources()->createOrthoCamera();
    // The view is 20 wide and 8 high. The diameter of 2 against 8 gives 0.25, and the distance of
    // 50 plays no part.
    ortho->setExtents(-10, 10, -4, 4);
    m_scene->setCamera(ortho.get());
    object->setPosition(SVec3DD(0, 0, 50));
    nextFrame();
    object->updateLod();
    EXPECT_FLOAT_EQ(object->getScreenCoverage(), 0.25f);
}

TEST_F(ObjectTest, RejectedObjectsAreSkippedByQueries)
{
    CRefPtr<COctree> octree = resources()->createOctree(
        CNameTag("Space"), 8, SBox3DF(SVec3DF(-1000, -1000, -1000), SVec3DF(1000, 1000, 1000)), 0.001);
    m_scene->getRootNode()->addChild(octree.get());
    CRefPtr<CObject> near = objectAt(10);
    CRefPtr<CObject> far = objectAt(500);
    for (CObject* object : {near.get(), far.get()})
    {
        object->m_rejectionSize = 0.005f;
        octree->addChild(object);
    }
    nextFrame();
    // Radius 5000 holds both objects, so one missing from the result was left out by rejection and
    // not by its place.
    const CSphereVolume everywhere(SSphere3DD(SVec3DD(), 5000));
    auto collect = [&]
    {
        CArray<CSceneNode*> found;
        octree->collectInVolume(&everywhere, 6, static_cast<std::int32_t>(CSceneResource::ObjectBit), true, found, 0,
                                CManaged::NoID);
        return std::vector<CSceneNode*>(found.getData(), found.getData() + found.getSize());
    };
    // atan(1/500)/(pi/4) is about 0.0025: below the rejection size.
    EXPECT_FALSE(far->isEnabled());
    // isEnabled answers false for a rejected object although nobody called setEnabled, and the
    // query then leaves it out.
    EXPECT_TRUE(far->isRejected());
    EXPECT_TRUE(near->isEnabled());
    EXPECT_EQ(collect(), std::vector<CSceneNode*>{near.get()});

    // The next frame tests it again.
    far->setPosition(SVec3DD(0, 0, 100));
    // At distance 100 the coverage is atan(1/100)/(pi/4), about 0.0127, which is above 0.005
    // again.
    nextFrame();
    EXPECT_TRUE(far->isEnabled());
    EXPECT_EQ(collect().size(), 2u);
    octree->removeChild(near.get());
    octree->removeChild(far.get());
    m_scene->getRootNode()->removeChild(octree.get());
}

TEST_F(ObjectTest, ObjectsLinkToTheAtmosphereWhoseShellHoldsThem)
{
    // Places an atmosphere at (x, 0, 0) with a shell of radius 100. The two made below span -100
    // to 100 and 50 to 250 on the x axis, so they overlap between 50 and 100.
    auto makeAtmosphere = [&](double x)
    {
        CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
        m_scene->getRootNode()->addChild(atmosphere.get());
        atmosphere->setPosition(SVec3DD(x, 0, 0));
        CRefPtr<CObject> shell = resources()->createObject(mesh("Shell", 100.0).get(), CNameTag("Shell"));
        atmosphere->setShellObject(shell.get());
        return atmosphere;
    };
    CRefPtr<CAtmosphereObject> first = makeAtmosphere(0);
    CRefPtr<CAtmosphereObject> second = makeAtmosphere(150);

    // Without a parent, no atmosphere is looked for.
    CRefPtr<CObject> loose = objectAt(0);
    // x = 10 lies inside the first shell, so the null result comes from the missing parent alone.
    loose->setPosition(SVec3DD(10, 0, 0));
    nextFrame();
    EXPECT_EQ(loose->getAtmosphere(), nullptr);

    // Inside both: the first in pool order; then it stays with the one it has while that holds it.
    CRefPtr<CObject> ship = objectAt(0);
    m_scene->getRootNode()->addChild(ship.get());
    ship->setPosition(SVec3DD(75, 0, 0));
    nextFrame();
    EXPECT_EQ(ship->getAtmosphere(), first.get());
    // The second shell also holds x = 75, so the link set by hand survives the frame although the
    // first atmosphere comes earlier in the pool.
    ship->setAtmosphere(second);
    nextFrame();
    EXPECT_EQ(ship->getAtmosphere(), second.get());
    // A disabled atmosphere no longer keeps the ship, so the search runs again and finds the first
    // one. At x = 1000 neither shell holds the ship and the link becomes null.
    second->setEnabled(false);
    nextFrame();
    EXPECT_EQ(ship->getAtmosphere(), first.get());
    ship->setPosition(SVec3DD(1000, 0, 0));
    nextFrame();
    EXPECT_EQ(ship->getAtmosphere(), nullptr);

    m_scene->getRootNode()->removeChild(ship.get());
    for (CAtmosphereObject* atmosphere : {first.get(), second.get()})
    {
        atmosphere->setShellObject(nullptr);
        m_scene->getRootNode()->removeChild(atmosphere);
    }
}

TEST_F(ObjectTest, PreviousTransformsOverManySharedMovingParents)
{
    constexpr int parentCount = 100;
    constexpr int objectCount = 10000;
    std::vector<CRefPtr<CTransformNode>> parents;
    std::vector<CRefPtr<CObject>> objects;
    for (int p = 0; p < parentCount; ++p)
    {
        parents.push_back(resources()->createTransformNode(CNameTag()));
        m_scene->getRootNode()->addChild(parents.back().get());
    }
    // Object i goes under parent i % 100, so each parent is shared by 100 objects.
    for (int i = 0; i < objectCount; ++i)
    {
        objects.push_back(resources()->createObject(nullptr, CNameTag()));
        objects.back()->setPosition(SVec3DD(i, 0, 0));
        parents[i % parentCount]->addChild(objects.back().get());
    }
    m_camera->setPosition(SVec3DD(0, 0, -5));
    // The second frame moves everything again, which shows that the stored copies are replaced and
    // not kept from the first.
    for (int frame = 1; frame <= 2; ++frame)
    {
        // Parents and the root move, so every object is dirty when the copies start.
        m_scene->getRootNode()->setPosition(SVec3DD(0, frame, 0));
        for (int p = 0; p < parentCount; ++p)
        {
            parents[p]->setPosition(SVec3DD(0, 0, p * frame));
        }
        m_scene->storePreviousTransforms(m_camera.get());
        for (int i = 0; i < objectCount; ++i)
        {
            // The expected matrix is converted to floats first, so the stored copy can be compared
            // element by element without a tolerance.
            const SMatrix44F expected(objects[i]->getWorldMatrix());
            for (int e = 0; e < 16; ++e)
            {
                ASSERT_EQ(objects[i]->getPreviousWorldMatrix().m[e], expected.m[e]) << i;
            }
            // x comes from the object, y from the root and z from the parent. Object 207 in frame
            // 2 is at (207, 2, 14), as 207 % 100 is 7.
            ASSERT_EQ(objects[i]->m_previousWorldPosition, SVec3DD(i, frame, (i % parentCount) * frame));
        }
    }
    const SMatrix44D& view = m_camera->getViewMatrix();
    for (int e = 0; e < 16; ++e)
    {
        EXPECT_EQ(m_camera->getPreviousViewMatrix().m[e], view.m[e]);
    }
    EXPECT_EQ(m_camera->m_previousWorldPosition, SVec3DD(0, 0, -5));

    // Relative to the camera's previous position.
    SMatrix44F relative;
    // Object 7 was stored at (7, 2, 14) in frame 2 and the camera at (0, 0, -5), so the difference
    // is (7, 2, 19). Elements 12 to 14 hold the translation.
    objects[7]->getRelativePreviousWorldMatrix(m_camera.get(), relative);
    EXPECT_FLOAT_EQ(relative.m[12], 7.0f);
    EXPECT_FLOAT_EQ(relative.m[13], 2.0f);
    EXPECT_FLOAT_EQ(relative.m[14], 14.0f + 5.0f);
    EXPECT_FLOAT_EQ(relative.m[15], 1.0f);

    for (int p = 0; p < parentCount; ++p)
    {
        m_scene->getRootNode()->removeChild(parents[p].get());
    }
}
