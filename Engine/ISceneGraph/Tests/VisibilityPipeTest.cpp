/*
 * Checks which objects, lights and occluders a visibility pipe puts into its render lists for a
 * camera, and which of them the variant for environment captures leaves out. The fixture hangs an
 * octree below the scene's root; a test places nodes in it or in a branch below it, updates the
 * scene, calls prepare on the pipe and compares the lists with a set it worked out by itself. The
 * lists belong to the pipe and are rebuilt by each enabled pass, so a reference to them taken once
 * shows the result of the latest one.
 */
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "LightingTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace Orvane::Engine;

namespace
{
    // Remembers the camera each offscreen pass hands it.
    class CCameraProbePipe : public CRenderPipe
    {
    public:
        explicit CCameraProbePipe(CScene* scene) : CRenderPipe(scene, CNameTag()) {}
        void prepare(CCamera* camera) override
        {
            // A null camera is recorded too, which lets a test tell a pass without a camera from
            // no pass at all.
            m_cameras.push_back(camera);
            CRenderPipe::prepare(camera);
        }
        std::vector<CCamera*> m_cameras;
    };

    class VisibilityPipeTest : public Testing::CLightingTest
    {
    protected:
        VisibilityPipeTest()
        {
            m_material = material("visibility", {.m_runtime = 2});
            // The box reaches 600 each way, enough for the objects of the tests, which lie within
            // 400 on each axis and have a radius of at most 20. Some occluders are placed far
            // outside it on purpose.
            m_octree = resources()->createOctree(CNameTag("VisibilityTestSpace"), 4,
                                                 SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
            m_scene->getRootNode()->addChild(m_octree.get());
            // Decides where pointLight hangs the lights it makes. A test that wants a light
            // elsewhere changes this before the call and sets it back afterwards.
            m_lightParent = m_octree.get();
        }
        ~VisibilityPipeTest() override
        {
            m_octree = nullptr;
        }

        // A null source stands for the whole scene; otherwise only the subtree of the given node
        // is looked at.
        CRefPtr<CVisibilityPipe> visibilityPipe(CSceneNode* source = nullptr)
        {
            CRefPtr<CVisibilityPipe> pipe;
            m_scene->getPipeManager()->createVisibilityPipe(pipe, CNameTag(), source);
            return pipe;
        }

        CObject* object(const SVec3DD& position, CSceneNode* parent, double radius = 1.0)
        {
            CObject* made = objectAt(leaf(m_material, radius), position);
            parent->addChild(made);
            return made;
        }

        // The objects the lists gave the deferred sorter this frame.
        static std::set<CObject*> listedObjects(CRenderLists& lists)
        {
            // The sorter groups objects by material entry and then by a keyed entry that holds the
            // array of objects, hence the three loops. A set drops repeats, so an object listed
            // twice would not show up here.
            std::set<CObject*> seen;
            const CArray<SDefLightSorterMaterialEntry*>& active = lists.getDeferredSorter().getActiveList();
            for (std::uint64_t i = 0; i < active.getSize(); ++i)
            {
                for (const auto& [key, entry] : active[i]->m_objects)
                {
                    for (std::uint64_t k = 0; k < entry->m_objects.getSize(); ++k)
                    {
                        seen.insert(entry->m_objects[k]);
                    }
                }
            }
            return seen;
        }

        // Order and repeats are lost in the set, so tests that care about the number of entries
        // check getSize on the row itself.
        template <typename T> static std::set<T*> asSet(const CArray<CRefPtr<T>>& row)
        {
            std::set<T*> out;
            for (std::uint64_t i = 0; i < row.getSize(); ++i)
            {
                out.insert(row[i].get());
            }
            return out;
        }

        static std::set<CLightOccluder*> occluderSet(CRenderLists& lists, std::uint32_t kind)
        {
            return asSet(lists.getOccluders(kind));
        }

        // The camera's view (origin, down +z, a right angle both ways, near plane 1) as the largest
        // distance of a point outside one of its planes.
        static double outsideBy(const SVec3DD& c)
        {
            // The side plane x = z has the unit normal (s, 0, -s), which makes (x - z) * s the
            // signed distance to it; the other sides follow by symmetry. A negative maximum means
            // the point is inside all five planes. For (10, 0, 4) the right plane gives 6 * 0.707
            // = 4.24 and the others are negative, so the point is outside by 4.24. There is no far
            // plane in this sum.
            const double s = std::sqrt(0.5);
            return std::max({(c.x - c.z) * s, (-c.x - c.z) * s, (c.y - c.z) * s, (-c.y - c.z) * s, 1.0 - c.z});
        }

        CCompiledMaterialInstance* m_material = nullptr;
        CRefPtr<COctree> m_octree;
    };
} // namespace

TEST_F(VisibilityPipeTest, ListsMatchABruteForceWalkOfTheScene)
{
    CRefPtr<CVisibilityPipe> pipe = visibilityPipe();
    // Never prepared: it only serves as the other pipe that nodes can be restricted to.
    CRefPtr<CVisibilityPipe> elsewhere = visibilityPipe();
    ASSERT_EQ(pipe->getPipeManager(), m_scene->getPipeManager());

    // The fixed seed repeats the run with a given standard library. Another library may turn the
    // same random numbers into other positions, which does no harm because the expected sets are
    // built from the values drawn.
    std::mt19937 random(6);
    std::uniform_real_distribution<double> place(-400.0, 400.0);
    std::uniform_real_distribution<double> size(1.0, 20.0);
    std::set<CObject*> expectedObjects;
    int made = 0;
    while (made < 360)
    {
        // Drawn one by one: the order of a call's arguments is up to the compiler.
        const double x = place(random);
        const double y = place(random);
        const double z = place(random);
        const SVec3DD position(x, y, z);
        const double radius = size(random);
        // Clearly in or out of view, whatever the node's bounds shape.
        const double outside = outsideBy(position);
        // Leaves out objects too close to a plane to be judged by their centre. With radius 10, an
        // outside value of 15 is drawn again, while -25 is kept as in view. Skipping does not
        // advance made, so the loop still ends with 360 objects, 60 for each case of the switch.
        if (std::abs(outside) < 2.0 * radius)
        {
            continue;
        }
        CObject* o = object(position, m_octree.get(), radius);
        bool listed = outside < 0.0;
        // Cases 1 to 3 each have one reason to be left out even when in view: hidden, disabled, or
        // restricted to another pipe. Case 4 is restricted to the pipe under test and so is judged
        // by its place alone, like the unchanged cases 0 and 5.
        switch (made % 6)
        {
        case 1:
            o->m_visible = false;
            listed = false;
            break;
        case 2:
            o->setEnabled(false);
            listed = false;
            break;
        case 3:
            o->setPipeRestriction(elsewhere.get());
            listed = false;
            break;
        case 4:
            o->setPipeRestriction(pipe.get());
            break;
        default:
            break;
        }
        if (listed)
        {
            expectedObjects.insert(o);
        }
        ++made;
    }

    // Image lights are unbounded: in view whatever their place; only active ones are taken.
    CImageLight* active = imageLight();
    active->m_collectForLighting = true;
    CImageLight* inactive = imageLight();
    CImageLight* restricted = imageLight();
    restricted->m_collectForLighting = true;
    // This light is active, so the restriction alone has to keep it out.
    restricted->setPipeRestriction(elsewhere.get());
    (void)inactive;

    // Occluders near the camera in any direction count; far ones, disabled ones do not; a restriction
    // does not matter.
    std::set<CLightOccluder*> expectedOccluders[2];
    for (int i = 0; i < 24; ++i)
    {
        const bool ring = i % 2 == 1;
        // The reach changes every two steps and the kind every step, so spheres and rings both get
        // near and far places: i = 0 and 1 are a near sphere and ring, i = 2 and 3 a pair with the
        // wider reach.
        const double reach = i % 4 < 2 ? 5.0e6 : 2.0e7;
        const double x = place(random) / 400.0 * reach;
        const double y = -place(random);
        const double z = place(random);
        const SVec3DD position(x, y, z);
        CLightOccluder* o = lightOccluder(ring, position, m_octree.get(), 2.0);
        // Testing x alone is enough: y and z stay within 400, which adds only about 0.02 to a
        // distance of 1e7. Places with the reach of 5e6 always pass, those with 2e7 pass only if x
        // happens to fall in the inner half.
        bool listed = std::abs(position.x) < 1.0e7;
        if (i % 5 == 0)
        {
            o->setEnabled(false);
            listed = false;
        }
        if (i % 3 == 0)
        {
            // The expected result is left as it was, since occluders are taken whatever pipe they
            // are restricted to.
            o->setPipeRestriction(elsewhere.get());
        }
        if (listed)
        {
            expectedOccluders[ring ? 1 : 0].insert(o);
        }
    }
    pointLight(SVec3DD(0.0, 0.0, 50.0), 5.0);
    m_scene->update(0.016f);

    pipe->prepare(m_camera.get());
    CRenderLists& lists = pipe->getRenderLists();
    EXPECT_EQ(pipe->getCamera(), m_camera.get());
    EXPECT_EQ(listedObjects(lists), expectedObjects);
    // Two empty sets would be equal as well, so this and the checks on the occluder sets below
    // make sure that there was something to find.
    EXPECT_GT(expectedObjects.size(), 20u);
    EXPECT_EQ(asSet(lists.getImageLights()), (std::set<CImageLight*>{active}));
    EXPECT_EQ(occluderSet(lists, CRenderLists::SphereOccluders), expectedOccluders[0]);
    EXPECT_EQ(occluderSet(lists, CRenderLists::RingOccluders), expectedOccluders[1]);
    EXPECT_FALSE(expectedOccluders[0].empty());
    EXPECT_FALSE(expectedOccluders[1].empty());
    // The lights are those the lists collect from the same source, with the pipe manager's defaults.
    CRenderLists reference;
    reference.beginFrame();
    reference.collectLights(m_scene->getRootNode(), m_camera.get(), m_scene->getPipeManager());
    // Only the number of lights is compared here, not which ones they are.
    EXPECT_EQ(lists.getVisibleLights().getSize(), reference.getVisibleLights().getSize());
    EXPECT_EQ(lists.getPointLights().getSize(), 1u);
    reference.beginFrame();

    // The next pass rebuilds: nothing of the last one stays.
    for (CObject* o : expectedObjects)
    {
        o->m_visible = false;
    }
    active->m_collectForLighting = false;
    // There is no scene update in between: the changed flags must take effect in the pass itself.
    pipe->prepare(m_camera.get());
    EXPECT_TRUE(listedObjects(lists).empty());
    EXPECT_EQ(lists.getImageLights().getSize(), 0u);
}

TEST_F(VisibilityPipeTest, ANodeSourceSeesOnlyItsSubtree)
{
    CRefPtr<CTransformNode> branch = resources()->createTransformNode(CNameTag("VisibilityTestBranch"));
    m_octree->addChild(branch.get());
    // Both objects are in plain view, so only their place in the tree can tell them apart.
    CObject* inside = object(SVec3DD(0.0, 0.0, 40.0), branch.get());
    CObject* outside = object(SVec3DD(2.0, 0.0, 40.0), m_octree.get());
    // At z = 0 this occluder is outside the camera's view, yet it is expected in the list:
    // occluders are chosen by distance, not by the view.
    CLightOccluder* nearOccluder = lightOccluder(false, SVec3DD(0.0, 30.0, 0.0), branch.get(), 2.0);
    lightOccluder(false, SVec3DD(0.0, -30.0, 0.0), m_octree.get(), 2.0);
    lightOccluder(true, SVec3DD(0.0, -30.0, 5.0), m_octree.get(), 2.0);
    m_lightParent = branch.get();
    CPointLight* branchLight = pointLight(SVec3DD(0.0, 0.0, 60.0), 5.0);
    m_lightParent = m_octree.get();
    pointLight(SVec3DD(1.0, 0.0, 60.0), 5.0);
    m_scene->update(0.016f);

    // Below an octree the subtree is the scene tree's, not the octree's cells.
    CRefPtr<CVisibilityPipe> pipe = visibilityPipe(branch.get());
    EXPECT_EQ(pipe->getSource(), branch.get());
    pipe->prepare(m_camera.get());
    CRenderLists& lists = pipe->getRenderLists();
    EXPECT_EQ(listedObjects(lists), (std::set<CObject*>{inside}));
    EXPECT_EQ(occluderSet(lists, CRenderLists::SphereOccluders), (std::set<CLightOccluder*>{nearOccluder}));
    EXPECT_TRUE(occluderSet(lists, CRenderLists::RingOccluders).empty());
    ASSERT_EQ(lists.getVisibleLights().getSize(), 1u);
    EXPECT_EQ(lists.getVisibleLights()[0].get(), branchLight);

    // Back to the whole scene.
    pipe->setSource(nullptr);
    pipe->prepare(m_camera.get());
    EXPECT_EQ(listedObjects(lists), (std::set<CObject*>{inside, outside}));
    EXPECT_EQ(lists.getOccluders(CRenderLists::SphereOccluders).getSize(), 2u);
    EXPECT_EQ(lists.getOccluders(CRenderLists::RingOccluders).getSize(), 1u);
    EXPECT_EQ(lists.getVisibleLights().getSize(), 2u);
}

TEST_F(VisibilityPipeTest, WithoutACameraTheListsUseTheScenesWhileChildrenGetNone)
{
    CObject* ahead = object(SVec3DD(0.0, 0.0, 40.0), m_octree.get());
    m_scene->update(0.016f);
    CRefPtr<CVisibilityPipe> pipe = visibilityPipe();
    auto probe = CRefPtr<CCameraProbePipe>::adopt(new CCameraProbePipe(m_scene.get()));
    pipe->addChild(probe.get());

    pipe->prepare(nullptr);
    // The pipe falls back to the scene's camera for its own lists but hands its children the null
    // it was given, as the probe shows.
    EXPECT_EQ(pipe->getCamera(), m_camera.get());
    EXPECT_EQ(listedObjects(pipe->getRenderLists()), (std::set<CObject*>{ahead}));
    EXPECT_EQ(probe->m_cameras, (std::vector<CCamera*>{nullptr}));

    // Disabled: the children still run, the lists stay those of the last pass.
    pipe->m_enabled = false;
    // A rebuild would now drop this object, so finding it still listed proves that the disabled
    // pass left the lists alone. The pipe's camera stays the old one for the same reason, while
    // the probe does receive the new camera.
    ahead->m_visible = false;
    CRefPtr<CPerspectiveCamera> other = resources()->createPerspectiveCamera(CNameTag("VisibilityTestOther"));
    pipe->prepare(other.get());
    EXPECT_EQ(pipe->getCamera(), m_camera.get());
    EXPECT_EQ(listedObjects(pipe->getRenderLists()), (std::set<CObject*>{ahead}));
    EXPECT_EQ(probe->m_cameras, (std::vector<CCamera*>{nullptr, other.get()}));
    pipe->removeAllDependencies();
}

TEST_F(VisibilityPipeTest, CaptureListsKeepFarEnvironmentObjectsOnlyAndNoOccluders)
{
    // All objects here lie on the view axis, so z is their distance from the camera. The limit of
    // 100 is inclusive and goes by the centre: with radius 1 this object reaches to 100.9 and is
    // still dropped, while the next one begins at 99 and is kept.
    CObject* tooNear = object(SVec3DD(0.0, 0.0, 99.9), m_octree.get());
    CObject* atLimit = object(SVec3DD(0.0, 0.0, 100.0), m_octree.get());
    CObject* far = object(SVec3DD(0.0, 0.0, 300.0), m_octree.get());
    CObject* notInMaps = object(SVec3DD(0.0, 0.0, 200.0), m_octree.get());
    // This object and the hidden one lie well past the limit, so each is left out for its flag
    // alone.
    notInMaps->m_visibleInEnvironmentMaps = false;
    CObject* hidden = object(SVec3DD(0.0, 0.0, 250.0), m_octree.get());
    hidden->m_visible = false;
    lightOccluder(false, SVec3DD(0.0, 0.0, 20.0), m_octree.get(), 2.0);
    lightOccluder(true, SVec3DD(0.0, 0.0, 30.0), m_octree.get(), 2.0);
    imageLight()->m_collectForLighting = true;
    pointLight(SVec3DD(0.0, 0.0, 50.0), 5.0);
    m_scene->update(0.016f);
    (void)tooNear;

    CRefPtr<CIBLGenVisibilityPipe> pipe;
    m_scene->getPipeManager()->createIBLGenVisibilityPipe(pipe, CNameTag(), nullptr);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->getPipeManager(), m_scene->getPipeManager());
    pipe->prepare(m_camera.get());
    CRenderLists& lists = pipe->getRenderLists();
    EXPECT_EQ(listedObjects(lists), (std::set<CObject*>{atLimit, far}));
    // The active image light is missing from this row, although its record is still collected with
    // the other lights below.
    EXPECT_EQ(lists.getImageLights().getSize(), 0u);
    EXPECT_EQ(lists.getOccluders(CRenderLists::SphereOccluders).getSize(), 0u);
    EXPECT_EQ(lists.getOccluders(CRenderLists::RingOccluders).getSize(), 0u);
    // Lights are collected as for any view.
    EXPECT_EQ(lists.getPointLights().getSize(), 1u);
    EXPECT_EQ(lists.getImageLightRecords().getSize(), 1u);

    // The plain pipe on the same scene keeps the near object and the occluders.
    CRefPtr<CVisibilityPipe> plain = visibilityPipe();
    plain->prepare(m_camera.get());
    // The four are the near object, the one at the limit, the far one and the one kept out of
    // environment maps, a flag the plain pipe does not heed. The hidden object stays out here too.
    EXPECT_EQ(listedObjects(plain->getRenderLists()).size(), 4u);
    EXPECT_EQ(plain->getRenderLists().getOccluders(CRenderLists::SphereOccluders).getSize(), 1u);
    EXPECT_EQ(plain->getRenderLists().getOccluders(CRenderLists::RingOccluders).getSize(), 1u);
}
