/*
 * Checks an octree of scene nodes by looking straight into its cells and by comparing its queries
 * with a plain loop over the nodes. Nodes get in through insert or by being attached below the
 * octree, and an attached node that moves is refiled at the next scene update. Cells keep managed
 * IDs in slots while each filed node carries a record of its cell and slot, so both sides must
 * still agree after a split, merge, growth or removal. Small tests follow single steps with worked
 * positions; two larger ones use thousands of seeded random nodes.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;

// A bounded node with extra type bits (lights, objects) for the octree's per-type roots.
class COctreeTestNode : public CBoundedNode
{
public:
    COctreeTestNode(CScene* scene, std::uint32_t extraBits) : CBoundedNode(CNameTag(), scene, 4)
    {
        // The loop ends when the set bit is shifted out of the 32 bits and leaves 0, so bit 31 is
        // still covered. The bits are added one at a time.
        for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
        {
            if ((extraBits & bit) != 0)
            {
                _addTypeBit(bit);
            }
        }
    }
};

// Members are destroyed in reverse order: first the references to the nodes, then the octree, the
// scene and last the entities the IDs are looked up in.
class OctreeTest : public ::testing::Test
{
protected:
    // Gives each test an octree from -1 to 1 with 32 nodes a leaf. Tests that need another limit
    // or size replace m_octree before filing anything.
    void SetUp() override { m_octree = makeOctree(32, 1.0f, 0.0001); }

    CRefPtr<COctree> makeOctree(std::uint32_t limit, float half, double minNodeSize)
    {
        return m_scene->getResourceManager()->createOctree(
            CNameTag("World"), limit, SBox3DF(SVec3DF(-half, -half, -half), SVec3DF(half, half, half)), minNodeSize);
    }

    // A registered node with a cube of the given half size around the centre.
    CRefPtr<COctreeTestNode> box(const SVec3DD& center, double half, std::uint32_t bits = 0)
    {
        auto node = CRefPtr<COctreeTestNode>::adopt(new COctreeTestNode(m_scene.get(), bits));
        // Registration gives the node its managed ID, which is what a cell's slot stores, so it
        // has to come before the insert.
        node->setManager(&m_entities);
        node->setLocalBox(SBox3DD(SVec3DD(-half, -half, -half), SVec3DD(half, half, half)));
        node->setPosition(center);
        // This reference keeps the node alive to the end of the test even when the caller drops
        // the result at once. A test about destruction must therefore build its node without this
        // helper.
        m_nodes.push_back(node);
        return node;
    }

    // Gives null both for a node without a record and for one whose record names no cell. Check
    // m_octreeCell itself where the difference matters.
    static COctreeNode* cellOf(const CBoundedNode* node)
    {
        return node->m_octreeCell != nullptr ? node->m_octreeCell->m_node : nullptr;
    }

    // Ask again after each insert or update: when the root grows, a new cell becomes the top and
    // the old one ends up below it.
    COctreeNode* top(std::uint32_t root = 0) const { return m_octree->getRoots()[root]->m_topNode.get(); }

    CEntityManager m_entities{1};
    CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    CRefPtr<COctree> m_octree;
    std::vector<CRefPtr<COctreeTestNode>> m_nodes;
};

// Runs the same query through the listing form and the callback form. In classMask, 2 accepts what
// straddles the volume and 4 what lies wholly inside, so 6 takes both; a typeMask of -1 accepts
// all types. The 0 passed before the excluded ID means that no force flag is set.
static std::set<CSceneNode*> octreeTestCollect(CSceneNode* space, const CVolume* volume, std::uint32_t classMask,
                                               std::int32_t typeMask, bool passThrough,
                                               std::uint32_t excludedID = CManaged::NoID)
{
    CArray<CSceneNode*> listed;
    space->collectInVolume(volume, classMask, typeMask, passThrough, listed, 0, excludedID);
    std::vector<CSceneNode*> called;
    space->queryVolume(
        volume, classMask, typeMask, passThrough,
        [](CSceneNode* node, const CVolume*, void* user)
        { static_cast<std::vector<CSceneNode*>*>(user)->push_back(node); },
        &called, 0, excludedID);
    // Both forms report the same nodes in the same order.
    EXPECT_EQ(std::vector<CSceneNode*>(listed.getData(), listed.getData() + listed.getSize()), called);
    // The order has been compared above, so a set is enough here and callers can write the
    // expected nodes in any order.
    return std::set<CSceneNode*>(called.begin(), called.end());
}

TEST_F(OctreeTest, CreatedOctreeHasOneDefaultRootAndItsBounds)
{
    EXPECT_EQ(m_octree->getTypeMask(), 0x6007u);
    // 0x4000 is the highest bit of the mask 0x6007.
    EXPECT_EQ(m_octree->getType(), 0x4000u);
    EXPECT_EQ(m_entities.getEntity(m_octree->getManagedID()), m_octree.get());
    ASSERT_EQ(m_octree->getRoots().getSize(), 1u);
    // With all 32 bits set, this single root takes nodes of any type until another root claims
    // some of the bits.
    EXPECT_EQ(m_octree->getRoots()[0]->m_resourceMask, 0xFFFFFFFFu);
    EXPECT_EQ(m_octree->getRoots()[0]->m_maxEntitiesPerLeaf, 32u);
    EXPECT_EQ(m_octree->getBoundsMode(), CBoundedNode::TBoundsMode::Box);
    EXPECT_EQ(m_octree->getLocalBox().m_box.max.x, 1.0);
    EXPECT_EQ(m_octree->getLocalBox().m_box.min.z, -1.0);
}

TEST_F(OctreeTest, FullLeafSplitsAndOnlyNodesInsideOneOctantMoveDown)
{
    m_octree = makeOctree(32, 8.0f, 0.0001);
    // Straddles every centre plane: stays in the top cell.
    auto straddler = box(SVec3DD(0, 0, 0), 0.5);
    m_octree->insert(straddler.get());
    // The fixed seed gives the same points on each run of the same build.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-7.0, 7.0);
    for (int i = 0; i < 31; ++i)
    {
        SVec3DD p(coordinate(random), coordinate(random), coordinate(random));
        // Keep clear of the centre planes so each small node fits one octant.
        p.x += p.x < 0 ? -0.5 : 0.5;
        // A coordinate drawn from -7 to 7 is pushed 0.5 away from zero, so its size is 0.5 to 7.5.
        // With a half size of 0.1 the node spans at least 0.4 and at most 7.6, inside one octant
        // of the box from -8 to 8.
        p.y += p.y < 0 ? -0.5 : 0.5;
        p.z += p.z < 0 ? -0.5 : 0.5;
        m_octree->insert(
            box(SVec3DD(std::clamp(p.x, -7.5, 7.5), std::clamp(p.y, -7.5, 7.5), std::clamp(p.z, -7.5, 7.5)), 0.1)
                .get());
    }
    // The straddler and 31 small nodes make 32, which equals the limit; a leaf splits when it goes
    // above the limit, not on reaching it.
    EXPECT_TRUE(top()->m_isLeaf);
    EXPECT_EQ(top()->m_entityCount, 32u);
    EXPECT_EQ(top()->m_slots.getSize(), 32u);

    auto last = box(SVec3DD(5, 5, 5), 0.1);
    m_octree->insert(last.get());
    EXPECT_FALSE(top()->m_isLeaf);
    EXPECT_EQ(top()->m_entityCount, 33u);
    // Only the straddler stays, compacted into slot 0.
    ASSERT_EQ(top()->m_slots.getSize(), 1u);
    EXPECT_EQ(top()->m_slots[0], straddler->getManagedID());
    EXPECT_EQ(straddler->m_octreeCell->m_slot, 0u);
    EXPECT_EQ(cellOf(straddler.get()), top());
    // (5, 5, 5) is upper on every axis: child 7.
    EXPECT_EQ(cellOf(last.get()), top()->m_childNodes[7].get());
    // The top cell's count covers its whole subtree: 33 nodes less the one straddler leaves 32 for
    // the children.
    std::uint32_t below = 0;
    for (const auto& child : top()->m_childNodes)
    {
        below += child->m_entityCount;
    }
    EXPECT_EQ(below, 32u);
    for (const auto& node : m_nodes)
    {
        const COctreeNode* cell = cellOf(node.get());
        ASSERT_NE(cell, nullptr);
        // The link has to hold both ways: the slot recorded in the node must contain that node's
        // own ID. Splitting and compacting move IDs around, so this is where a stale slot number
        // would show.
        EXPECT_EQ(cell->m_slots[node->m_octreeCell->m_slot], node->getManagedID());
        // classify gives 1 for wholly inside, so no cell holds a node that sticks out of its box.
        EXPECT_EQ(cell->m_box.classify(*node->getWorldVolume()), 1);
    }

    // Taking nodes out until the count reaches the limit merges the children back.
    m_octree->remove(last.get());
    // Removing the 33rd node brings the count back to 32, and the top cell becomes a leaf with all
    // the IDs in its own slots again.
    EXPECT_TRUE(top()->m_isLeaf);
    EXPECT_EQ(top()->m_slots.getSize(), 32u);
    try
    {
        // The node has already left its cell, so taking it out a second time throws instead of
        // lowering the count once more.
        m_octree->remove(last.get());
        FAIL() << "no exception";
    }
    catch (const CInvalidDataException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(),
                     "The entity to remove from the octree is not present in the octree\n");
    }
}

TEST_F(OctreeTest, SmallLeafNeverSplitsAndEmptyNodesAreNotFiled)
{
    // The box is 2 wide and the minimum size is 10, so the cell stays a leaf even with 5 nodes
    // against a limit of 2.
    m_octree = makeOctree(2, 1.0f, 10.0);
    for (int i = 0; i < 5; ++i)
    {
        m_octree->insert(box(SVec3DD(0.5, 0.5, 0.5), 0.1).get());
    }
    EXPECT_TRUE(top()->m_isLeaf);
    EXPECT_EQ(top()->m_entityCount, 5u);

    // No bounds are set on this node. Inserting it is not an error, but it gets no cell record and
    // is not counted.
    auto empty = CRefPtr<COctreeTestNode>::adopt(new COctreeTestNode(m_scene.get(), 0));
    empty->setManager(&m_entities);
    m_octree->insert(empty.get());
    EXPECT_EQ(empty->m_octreeCell, nullptr);
    EXPECT_EQ(top()->m_entityCount, 5u);
}

TEST_F(OctreeTest, RootGrowsTowardsTheNodeKeepingTheOldTopAsAnOctant)
{
    // Limit 0 and a large minimum size: cells never split nor merge, so every old top cell stays.
    m_octree = makeOctree(0, 1.0f, 1000.0);
    auto inside = box(SVec3DD(0, 0, 0), 0.1);
    m_octree->insert(inside.get());
    COctreeNode* original = top();
    // The node reaches x = 100.1. Each growth doubles the box while its minimum stays at -1, so
    // the maximum goes 3, 7, 15, 31, 63 and then 127, the first that holds it.
    auto far = box(SVec3DD(100, 0, 0), 0.1);
    m_octree->insert(far.get());

    EXPECT_EQ(top()->m_box.m_box.min, SVec3DD(-1, -1, -1));
    EXPECT_EQ(top()->m_box.m_box.max, SVec3DD(127, 127, 127));
    EXPECT_EQ(top()->m_entityCount, 2u);
    // Upper on x only: child 1 of the grown top cell.
    EXPECT_EQ(cellOf(far.get()), top()->m_childNodes[1].get());
    // [-1, 63], [-1, 31] ... [-1, 1]: each old top cell is child 0 of the next.
    COctreeNode* cell = top();
    // Walks down through child 0 and ends at the very cell the test began with, so growth wraps
    // the old top cell and neither rebuilds it nor refiles its nodes.
    for (double edge : {63.0, 31.0, 15.0, 7.0, 3.0, 1.0})
    {
        cell = cell->m_childNodes[0].get();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->m_box.m_box.max, SVec3DD(edge, edge, edge));
    }
    EXPECT_EQ(cell, original);
    EXPECT_EQ(cellOf(inside.get()), original);
    // The octree node's own box follows its root.
    EXPECT_EQ(m_octree->getLocalBox().m_box.max.x, 127.0);

    // A node below the minimum x grows the root towards minus x.
    auto west = box(SVec3DD(-300, 0, 0), 0.1);
    // The root is 128 wide here. One doubling towards minus x reaches -129, which is still too
    // short for -300.1; a second reaches -385. The minimum y stays at -1, so the direction is
    // chosen for each axis.
    m_octree->insert(west.get());
    EXPECT_LT(top()->m_box.m_box.min.x, -300.0);
    EXPECT_EQ(top()->m_box.m_box.min.y, -1.0);
    EXPECT_EQ(cellOf(west.get())->m_box.classify(*west->getWorldVolume()), 1);
}

TEST_F(OctreeTest, UnboundedNodeStaysInTheTopCellAndIsAlwaysQueried)
{
    auto infinite = box(SVec3DD(0, 0, 0), 0.0);
    // Replaces the zero-sized box before the insert. No octant can hold infinite bounds, so the
    // node belongs in the top cell whatever its limit.
    infinite->setLocalBox(SBox3DD::Infinite);
    m_octree->insert(infinite.get());
    EXPECT_EQ(cellOf(infinite.get()), top());
    EXPECT_TRUE(top()->m_holdsUnbounded);

    // The flag moves with the top cell when the root grows.
    m_octree->insert(box(SVec3DD(10, 0, 0), 0.1).get());
    EXPECT_TRUE(top()->m_holdsUnbounded);
    EXPECT_EQ(cellOf(infinite.get()), top());

    // The top box misses the sphere, yet the unbounded node is tested and reported.
    CSphereVolume farAway(SSphere3DD(SVec3DD(1e6, 0, 0), 1.0));
    // The sphere at x = 1e6 is far from the node at x = 10, so the unbounded node is the one
    // result.
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &farAway, 6, -1, true), (std::set<CSceneNode*>{infinite.get()}));
}

TEST_F(OctreeTest, MovedNodesAreRefiledAtTheirUpdate)
{
    m_octree = makeOctree(1, 8.0f, 0.0001);
    auto anchor = box(SVec3DD(-4, -4, -4), 0.1);
    auto mover = box(SVec3DD(4, 4, 4), 0.1);
    // Attached below the octree (through a plain node), the nodes are filed at once.
    auto group = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Group"), m_scene.get(), 0));
    m_scene->getRootNode()->addChild(m_octree.get());
    m_octree->addChild(group.get());
    group->addChild(anchor.get());
    // The second node exceeds the limit of 1 and splits the top cell, which puts the anchor and
    // the mover into opposite octants.
    group->addChild(mover.get());
    EXPECT_EQ(anchor->getHashSpace(), m_octree.get());
    ASSERT_NE(cellOf(mover.get()), nullptr);
    COctreeNode* leaf = cellOf(mover.get());
    const std::uint32_t slot = mover->m_octreeCell->m_slot;
    EXPECT_EQ(leaf, top()->m_childNodes[7].get());

    // A small move inside its leaf keeps cell and slot.
    mover->setPosition(SVec3DD(4.5, 4, 4));
    // setPosition marks the node as dirty and leaves it in its old cell; the scene update does the
    // refiling. Until then a query would still go by the old cell.
    EXPECT_TRUE(mover->isOctreeDirty());
    m_scene->update(0.016f);
    EXPECT_FALSE(mover->isOctreeDirty());
    EXPECT_EQ(cellOf(mover.get()), leaf);
    EXPECT_EQ(mover->m_octreeCell->m_slot, slot);

    // Out of its leaf into another octant: it climbs to the top and goes down again.
    mover->setPosition(SVec3DD(4, -4, 4));
    m_scene->update(0.016f);
    // The position is upper on x and z and lower on y, which gives child 3. Upper x therefore adds
    // 1 to the child index, upper z adds 2 and upper y adds 4.
    EXPECT_EQ(cellOf(mover.get()), top()->m_childNodes[3].get());
    // The count is still 2, so the climb and the way down took the mover off the cells it left and
    // counted it once in those it entered.
    EXPECT_EQ(top()->m_entityCount, 2u);
    EXPECT_EQ(top()->m_childNodes[3]->m_entityCount, 1u);

    // Outside the root: it grows.
    mover->setPosition(SVec3DD(20, 0, 0));
    m_scene->update(0.016f);
    // The node reaches x = 20.1. One doubling turns the box from -8 to 8, 16 wide, into one from
    // -8 to 24, which holds it.
    EXPECT_EQ(top()->m_box.m_box.max.x, 24.0);
    EXPECT_EQ(top()->m_entityCount, 2u);

    // Detaching takes the node out of the octree.
    group->removeChild(mover.get());
    EXPECT_EQ(mover->m_octreeCell, nullptr);
    EXPECT_EQ(top()->m_entityCount, 1u);
    m_scene->getRootNode()->removeChild(m_octree.get());
}

TEST_F(OctreeTest, FreedSlotIsReusedAndDumpListsCellsAndIds)
{
    auto a = box(SVec3DD(0.1, 0.1, 0.1), 0.05);
    auto b = box(SVec3DD(0.2, 0.2, 0.2), 0.05);
    auto c = box(SVec3DD(0.3, 0.3, 0.3), 0.05);
    m_octree->insert(a.get());
    m_octree->insert(b.get());
    m_octree->insert(c.get());
    m_octree->remove(b.get());
    auto d = box(SVec3DD(0.4, 0.4, 0.4), 0.05);
    m_octree->insert(d.get());
    // a, b and c took slots 0, 1 and 2. Removing b freed slot 1, and d takes it instead of a new
    // slot 3.
    EXPECT_EQ(d->m_octreeCell->m_slot, 1u);

    CString text;
    m_octree->dump(text, 0);
    // The IDs come in slot order, so d stands between a and c although it was inserted last. Each
    // ID is followed by a space, also the last one before the newline.
    const std::string expected = "Type: Octree  Name: World  ID: " + std::to_string(m_octree->getManagedID()) +
                                 "\n        Type: Leaf  Entities: 3\n            " + std::to_string(a->getManagedID()) +
                                 " " + std::to_string(d->getManagedID()) + " " + std::to_string(c->getManagedID()) +
                                 " \n";
    EXPECT_EQ(std::string(text.getBuffer()), expected);
}

TEST_F(OctreeTest, LightRootTakesTheLightTypes)
{
    m_octree->addLightRoot(16, SBox3DF(SVec3DF(-2, -2, -2), SVec3DF(2, 2, 2)), 0.001);
    ASSERT_EQ(m_octree->getRoots().getSize(), 2u);
    const std::uint32_t defaultMask = m_octree->getRoots()[0]->m_resourceMask;
    const std::uint32_t lightMask = m_octree->getRoots()[1]->m_resourceMask;
    // These are the bits 0x10, 0x400, 0x800, 0x1000 and 0x200000. Adding the light root takes them
    // away from the default root, so that the two masks share no bit and together still cover all
    // 32.
    EXPECT_EQ(lightMask, 0x201C10u);
    EXPECT_EQ(defaultMask & lightMask, 0u);
    EXPECT_EQ(defaultMask | lightMask, 0xFFFFFFFFu);
    // The octree's own box covers all its roots: the default one reaches 1 and the light one 2.
    EXPECT_EQ(m_octree->getLocalBox().m_box.max.x, 2.0);
    // 0x417 has the light bits 0x400 and 0x10 but also the low bits 0x7, which belong to the
    // default root; the light root still wins. 0xF shares no bit with the light mask and goes to
    // root 0.
    EXPECT_EQ(m_octree->_findRoot(0x417), 1);
    EXPECT_EQ(m_octree->_findRoot(0xF), 0);

    // Both nodes have the same place and size, so their type bits alone decide which root they
    // land in.
    auto light = box(SVec3DD(0.5, 0.5, 0.5), 0.1, CSceneResource::LightBit | CSceneResource::PointLightBit);
    auto object = box(SVec3DD(0.5, 0.5, 0.5), 0.1, CSceneResource::ObjectBit);
    EXPECT_EQ(light->getTypeMask(), 0x417u);
    m_octree->insert(light.get());
    m_octree->insert(object.get());
    EXPECT_EQ(cellOf(light.get())->m_root, m_octree->getRoots()[1]);
    EXPECT_EQ(cellOf(object.get())->m_root, m_octree->getRoots()[0]);

    CBoxVolume everywhere(SBox3DD(SVec3DD(-5, -5, -5), SVec3DD(5, 5, 5)));
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &everywhere, 6, 0x10, true), (std::set<CSceneNode*>{light.get()}));
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &everywhere, 6, -1, true),
              (std::set<CSceneNode*>{light.get(), object.get()}));

    CArray<CSceneNode*> listed;
    // This call reads a single root. A mask of -1 leads to the default root, so the light is not
    // listed, unlike in the volume query above with the same mask.
    m_octree->getEntitiesByType(-1, listed, 0, CManaged::NoID);
    ASSERT_EQ(listed.getSize(), 1u);
    EXPECT_EQ(listed[0], object.get());
    // The result is appended to what the array already holds, so the object stays at index 0 and
    // the light follows at 1.
    m_octree->getEntitiesByType(CSceneResource::LightBit, listed, 0, CManaged::NoID);
    ASSERT_EQ(listed.getSize(), 2u);
    EXPECT_EQ(listed[1], light.get());
    // A mask of 0 matches no root, which is reported by an exception and not by an empty list.
    EXPECT_THROW(m_octree->getEntitiesByType(0, listed, 0, CManaged::NoID), CInvalidOperationException);
}

TEST_F(OctreeTest, QueriesPruneCellsByClassAndHonourFlags)
{
    m_octree = makeOctree(2, 8.0f, 0.0001);
    // Looking along +z from the origin, 90 degrees wide, out to 100.
    CPerspectiveFrustum frustum;
    frustum.setFieldOfView(1.5707963267948966);
    frustum.setNear(0.1);
    frustum.setFar(100.0);
    frustum.setPosition(SVec3DD(0, 0, 0));
    frustum.setOrientation(SMatrix44F());
    // Cell 7 ([0, 8]^3) straddles the frustum: one node in view, one outside its left plane.
    auto seen = box(SVec3DD(1, 1, 6), 0.1);
    auto hidden = box(SVec3DD(6, 1, 1), 0.1);
    auto behind = box(SVec3DD(-4, -4, -4), 0.1);
    // The third node exceeds the limit of 2 and splits the top cell. The first two share cell 7,
    // which then holds exactly 2 and stays a leaf.
    for (auto* node : {seen.get(), hidden.get(), behind.get()})
    {
        m_octree->insert(node);
    }
    ASSERT_EQ(cellOf(seen.get()), cellOf(hidden.get()));
    ASSERT_FALSE(top()->m_isLeaf);

    EXPECT_EQ(octreeTestCollect(m_octree.get(), &frustum, 6, -1, true), (std::set<CSceneNode*>{seen.get()}));
    // Without passThrough, the nodes of a straddling cell are reported without a test of their
    // own, so hidden appears although it lies outside the frustum. Cell 0 misses the frustum and
    // is still pruned.
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &frustum, 6, -1, false),
              (std::set<CSceneNode*>{seen.get(), hidden.get()}));
    // Class 4 alone skips straddling cells whole, even nodes inside the volume.
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &frustum, 4, -1, true), std::set<CSceneNode*>{});
    // A node not tested is reported wherever its cell is reached.
    hidden->m_testBounds = false;
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &frustum, 6, -1, true),
              (std::set<CSceneNode*>{seen.get(), hidden.get()}));
    hidden->m_testBounds = true;

    // A box holding whole cells reports them untested.
    CBoxVolume all(SBox3DD(SVec3DD(-9, -9, -9), SVec3DD(9, 9, 9)));
    // The box from -9 to 9 holds the whole octree from -8 to 8, so class 4 is enough to reach all
    // three nodes.
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &all, 4, -1, true).size(), 3u);
    // Disabled nodes only with force flag bit 0; exclusion by id; the octree's own id hides all.
    seen->setEnabled(false);
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &all, 6, -1, true).size(), 2u);
    CArray<CSceneNode*> forced;
    // The 1 sets force flag bit 0, which brings the disabled node back into the result.
    m_octree->collectInVolume(&all, 6, -1, true, forced, 1, CManaged::NoID);
    EXPECT_EQ(forced.getSize(), 3u);
    seen->setEnabled(true);
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &all, 6, -1, true, behind->getManagedID()).size(), 2u);
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &all, 6, -1, true, m_octree->getManagedID()).size(), 0u);
}

TEST_F(OctreeTest, RefusesNodesOfAnotherResourceManager)
{
    CEntityManager otherEntities(1);
    auto other = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &otherEntities));
    // This node belongs to a scene with its own entities, and so to another resource manager. It
    // has bounds, so the insert cannot be skipped for emptiness.
    auto stranger = CRefPtr<COctreeTestNode>::adopt(new COctreeTestNode(other.get(), 0));
    stranger->setLocalBox(SBox3DD(SVec3DD(-0.1, -0.1, -0.1), SVec3DD(0.1, 0.1, 0.1)));
    try
    {
        m_octree->insert(stranger.get());
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(),
                     "Entity and octree must have been created with the same resource manager\n");
    }
    // The refusal must come before anything is filed, so the count is still 0.
    EXPECT_EQ(top()->m_entityCount, 0u);
}

TEST_F(OctreeTest, QueriesAgreeWithClassifyingEveryNode)
{
    m_octree = makeOctree(16, 100.0f, 0.0001);
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> place(-120.0, 120.0);
    std::uniform_real_distribution<double> extent(0.01, 6.0);
    for (int i = 0; i < 10000; ++i)
    {
        // Centres reach 120 while the octree begins at 100, so the root has to grow during the
        // inserts.
        auto node = box(SVec3DD(place(random), place(random), place(random)), extent(random));
        if (i % 3 == 0)
        {
            // Every third node gets a sphere as well, so queries are checked against mixed kinds
            // of bounds.
            node->setLocalSphere(SSphere3DD(SVec3DD(0, 0, 0), extent(random)));
        }
        m_octree->insert(node.get());
    }
    std::vector<std::unique_ptr<CVolume>> volumes;
    for (int i = 0; i < 8; ++i)
    {
        const SVec3DD c(place(random), place(random), place(random));
        const double r = 5.0 + 10.0 * extent(random);
        // The box is uneven around its centre, so mixing up an axis or a side would change the
        // result.
        volumes.push_back(
            std::make_unique<CBoxVolume>(SBox3DD(c - SVec3DD(r, r * 0.5, r), c + SVec3DD(r, r, r * 0.7))));
        volumes.push_back(std::make_unique<CSphereVolume>(SSphere3DD(c, r)));
        auto frustum = std::make_unique<CPerspectiveFrustum>();
        frustum->setFieldOfView(0.4 + 0.2 * i);
        frustum->setAspectRatio(1.5);
        frustum->setNear(1.0);
        frustum->setFar(60.0 + 20.0 * i);
        frustum->setPosition(c);
        frustum->setOrientation(SMatrix44F::rotationY(0.7f * static_cast<float>(i)));
        volumes.push_back(std::move(frustum));
    }
    for (const auto& volume : volumes)
    {
        // Class 4 alone is left out: it skips straddling cells whole, including nodes inside the
        // volume, so it would not agree with a test of each node.
        for (std::uint32_t classMask : {2u, 6u})
        {
            std::set<CSceneNode*> expected;
            for (const auto& node : m_nodes)
            {
                // The expected set comes from classifying each node directly, without the cells: 2
                // means straddling, 1 wholly inside and 0 outside. A node lost through pruning
                // shows up as a difference.
                const int c = volume->classify(*node->getWorldVolume());
                if (((classMask & 2u) != 0 && c == 2) || ((classMask & 4u) != 0 && c == 1))
                {
                    expected.insert(node.get());
                }
            }
            EXPECT_EQ(octreeTestCollect(m_octree.get(), volume.get(), classMask, -1, true), expected)
                << "volume type " << static_cast<int>(volume->getType()) << " class mask " << classMask;
        }
    }
}

TEST_F(OctreeTest, QueriesAgreeWithClassifyingEveryNodeAfterMovesBoundChangesAndRemovals)
{
    m_octree = makeOctree(8, 50.0f, 0.0001);
    m_scene->getRootNode()->addChild(m_octree.get());
    std::mt19937 random(94);
    std::uniform_real_distribution<double> place(-80.0, 80.0);
    std::uniform_real_distribution<double> extent(0.05, 5.0);
    std::uniform_real_distribution<double> nudge(-3.0, 3.0);
    std::vector<CRefPtr<COctreeTestNode>> attached;
    for (int i = 0; i < 3000; ++i)
    {
        attached.push_back(box(SVec3DD(place(random), place(random), place(random)), extent(random)));
        // Attaching files the node at once and also lets the scene update refile it after a move,
        // which the rounds below depend on.
        m_octree->addChild(attached.back().get());
    }
    std::vector<std::unique_ptr<CVolume>> volumes;
    for (int i = 0; i < 6; ++i)
    {
        const SVec3DD c(place(random), place(random), place(random));
        const double r = 10.0 + 5.0 * extent(random);
        volumes.push_back(std::make_unique<CBoxVolume>(SBox3DD(c - SVec3DD(r, r, r), c + SVec3DD(r, r * 0.6, r))));
        volumes.push_back(std::make_unique<CSphereVolume>(SSphere3DD(c, r)));
        auto frustum = std::make_unique<CPerspectiveFrustum>();
        frustum->setFieldOfView(0.5 + 0.2 * i);
        frustum->setNear(1.0);
        frustum->setFar(70.0);
        frustum->setPosition(c);
        frustum->setOrientation(SMatrix44F::rotationY(1.1f * static_cast<float>(i)));
        volumes.push_back(std::move(frustum));
    }
    // Compares each volume's query with a plain loop over the nodes. It must run after a scene
    // update, since moved nodes are refiled there.
    auto expectAgreement = [&](int round)
    {
        // One node is excluded by id, a different one each round.
        const CBoundedNode* excluded = attached[static_cast<std::size_t>(round) * 101].get();
        for (const auto& volume : volumes)
        {
            std::set<CSceneNode*> expected;
            for (const auto& node : attached)
            {
                // The loop has to leave out by hand what the octree leaves out itself: the
                // excluded node, detached nodes and disabled ones. Any class but 0 counts, which
                // matches the mask 6 used below.
                if (node.get() != excluded && node->getParent() != nullptr && node->isEnabled() &&
                    volume->classify(*node->getWorldVolume()) != 0)
                {
                    expected.insert(node.get());
                }
            }
            // A failed assertion leaves this lambda and not the test, so the later rounds still
            // run.
            ASSERT_EQ(octreeTestCollect(m_octree.get(), volume.get(), 6, -1, true, excluded->getManagedID()), expected)
                << "round " << round << " volume type " << static_cast<int>(volume->getType());
        }
    };
    expectAgreement(0);
    for (int round = 1; round <= 6; ++round)
    {
        for (std::size_t i = 0; i < attached.size(); ++i)
        {
            COctreeTestNode* node = attached[i].get();
            // The index, the round and a random draw are mixed, so a node meets different changes
            // from round to round. Cases 0 to 2 share the small move, which makes it the most
            // frequent change.
            switch ((i + static_cast<std::size_t>(round) * 7 + random() % 5) % 9)
            {
            case 0:
            case 1:
            case 2:
                node->setPosition(node->getPosition() + SVec3DD(nudge(random), nudge(random), nudge(random)));
                break;
            case 3:
                node->setPosition(SVec3DD(place(random), place(random), place(random)));
                break;
            case 4:
                // This changes the bounds without moving the node, so refiling has to react to a
                // new size as well as to a new position.
                node->setLocalSphere(SSphere3DD(SVec3DD(0, 0, 0), extent(random)));
                break;
            case 5:
            {
                const double half = extent(random);
                node->setLocalBox(SBox3DD(SVec3DD(-half, -half, -half), SVec3DD(half, half, half)));
                break;
            }
            case 6:
                // Detached nodes leave the octree; some come back later.
                if (node->getParent() != nullptr)
                {
                    // Detaching and attaching take effect at once. While detached, a node can
                    // still be moved, resized or disabled in later rounds, and it must come back
                    // with its state of that time.
                    m_octree->removeChild(node);
                }
                else
                {
                    m_octree->addChild(node);
                }
                break;
            case 7:
                node->setEnabled(!node->isEnabled());
                break;
            default:
                break;
            }
        }
        // Refiles the nodes changed above. Comparing before this call would test cells that do not
        // yet match the new bounds.
        m_scene->update(0.016f);
        expectAgreement(round);
    }
    // The top cell counts exactly the nodes still filed.
    std::uint32_t filed = 0;
    for (std::size_t i = 0; i < attached.size(); ++i)
    {
        filed += attached[i]->m_octreeCell != nullptr ? 1u : 0u;
    }
    // Counts the records kept by the nodes, disabled ones included, and compares them with the
    // total kept by the cells.
    EXPECT_EQ(top()->m_entityCount, filed);
    m_scene->getRootNode()->removeChild(m_octree.get());
}

TEST_F(OctreeTest, NodeFiledStraightIntoTheOctreeLeavesItWhenDestroyed)
{
    auto kept = box(SVec3DD(0.5, 0.5, 0.5), 0.1);
    m_octree->insert(kept.get());
    {
        // Built by hand and not with box, whose list would keep it alive. This is the last
        // reference, so the node is destroyed at the closing brace while still filed.
        auto node = CRefPtr<COctreeTestNode>::adopt(new COctreeTestNode(m_scene.get(), 0));
        node->setManager(&m_entities);
        node->setLocalBox(SBox3DD(SVec3DD(-0.1, -0.1, -0.1), SVec3DD(0.1, 0.1, 0.1)));
        m_octree->insert(node.get());
        ASSERT_EQ(top()->m_entityCount, 2u);
    }
    EXPECT_EQ(top()->m_entityCount, 1u);
    // The box covers the whole octree, so an ID left behind by the destroyed node would be met by
    // this query.
    CBoxVolume all(SBox3DD(SVec3DD(-2, -2, -2), SVec3DD(2, 2, 2)));
    EXPECT_EQ(octreeTestCollect(m_octree.get(), &all, 6, -1, true), (std::set<CSceneNode*>{kept.get()}));
}

TEST_F(OctreeTest, NodeLeftOutOfEveryCellByAFailedRefilingFreesItsRecordWhenDestroyed)
{
    // One node a leaf: the mover straddles the centre and stays in the top cell, the other splits it.
    m_octree = makeOctree(1, 1.0f, 0.0001);
    auto other = box(SVec3DD(0.5, 0.5, 0.5), 0.1);
    {
        // Also built without box, because the mover has to be destroyed at the end of this block.
        auto mover = CRefPtr<COctreeTestNode>::adopt(new COctreeTestNode(m_scene.get(), 0));
        mover->setManager(&m_entities);
        mover->setLocalBox(SBox3DD(SVec3DD(-0.1, -0.1, -0.1), SVec3DD(0.1, 0.1, 0.1)));
        m_octree->insert(mover.get());
        m_octree->insert(other.get());
        // The failure below depends on this layout: the mover in the top cell and the other node
        // in a child that can be merged back.
        ASSERT_EQ(cellOf(mover.get()), top());
        ASSERT_NE(cellOf(other.get()), top());

        // The refiling takes the mover out of its cell, then fails merging a node the entities no
        // longer know; the mover, filed straight into the octree, is left in no cell.
        const std::uint32_t id = other->getManagedID();
        // The child's slot still holds the ID, but the entities can no longer turn it into a node.
        other->setManager(nullptr);
        // The new place is outside the cell. Once the mover is taken out, the count falls from 2
        // to the limit of 1, which starts the merge that has to look up the other node.
        mover->setPosition(SVec3DD(5.0, 5.0, 5.0));
        EXPECT_THROW(m_octree->update(mover.get()), CInternalErrorException);
        // The same ID is restored, since that is the one the octree's slot still holds for this
        // node.
        other->setManagerWithID(&m_entities, id);
        // Both checks are needed: the record still exists but names no cell. cellOf gives null in
        // either case and could not tell this state from a node without a record.
        ASSERT_NE(mover->m_octreeCell, nullptr);
        EXPECT_EQ(mover->m_octreeCell->m_node, nullptr);
    }
    // The leak checker of a sanitizer build reports the mover's cell record if its destruction kept it.
    EXPECT_EQ(cellOf(other.get())->m_root, m_octree->getRoots()[0]);
}
