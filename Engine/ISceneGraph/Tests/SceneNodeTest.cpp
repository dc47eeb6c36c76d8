/*
 * Checks the tree that scene nodes form: parent links, child slots, reference counts, searches,
 * text dumps and copies. The nodes are made against the fixture's scene but are not added under
 * its root, so each test builds a tree of its own. A parent holds a reference to its children
 * while the test keeps another, which is why the counts move between 1 and 2. Child slots are
 * reused, so the order of a walk follows the slots and not the order in which nodes were added.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CSceneNode.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;

static CRefPtr<CSceneNode> makePlainNode(CScene* scene, const char* name)
{
    // The pointer adopts the reference a new node starts with, so the count is 1 until a parent
    // adds its own.
    return CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag(name), scene, 0));
}

// Copies the collected pointers into a standard vector so that a whole walk can be compared in one
// check. The pointers hold no reference, so the caller must keep the nodes alive.
static std::vector<CSceneNode*> walkNodes(CSceneNode* root)
{
    CArray<CSceneNode*> nodes;
    root->getNodes(nodes, false);
    return std::vector<CSceneNode*>(nodes.getData(), nodes.getData() + nodes.getSize());
}

class SceneNodeTest : public ::testing::Test
{
protected:
    CEntityManager m_entities{1};
    // Declared after the entity manager it points to, so it is destroyed before it.
    CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
};

TEST_F(SceneNodeTest, TypeBitsOfTheChain)
{
    auto plain = makePlainNode(m_scene.get(), "Plain");
    auto moved = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("Moved"), m_scene.get(), 4));
    EXPECT_EQ(plain->getTypeMask(), 0x1u);
    EXPECT_EQ(plain->getType(), 0x1u);
    // The mask gathers the bits of the whole class chain, 0x1 | 0x2 = 0x3, while getType gives
    // just the bit of the node's own class, 0x2.
    EXPECT_EQ(moved->getTypeMask(), 0x3u);
    EXPECT_EQ(moved->getType(), 0x2u);
    EXPECT_EQ(moved->getCreationFlags(), 4u);
    EXPECT_EQ(moved->m_subResID, -1);
}

TEST_F(SceneNodeTest, FreedSlotIsReusedAndLastSlotShrinks)
{
    auto root = makePlainNode(m_scene.get(), "Root");
    auto a = makePlainNode(m_scene.get(), "A");
    auto b = makePlainNode(m_scene.get(), "B");
    auto c = makePlainNode(m_scene.get(), "C");
    auto d = makePlainNode(m_scene.get(), "D");
    root->addChild(a.get());
    root->addChild(b.get());
    root->addChild(c.get());
    // One reference is the test's, the other the parent's.
    EXPECT_EQ(b->getRefCount(), 2);

    root->removeChild(b.get());
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getIndexInParent(), CSceneNode::NoIndex);
    EXPECT_EQ(b->getRefCount(), 1);
    // B leaves a hole at slot 1. The count stays 3 because C keeps slot 2, and indices of the
    // remaining children must not shift.
    EXPECT_EQ(root->getChildSlotCount(), 3u);

    root->addChild(d.get());
    // D fills the hole at 1 instead of going to slot 3, so the walk gives A, D, C although D was
    // added last.
    EXPECT_EQ(d->getIndexInParent(), 1u);
    EXPECT_EQ(walkNodes(root.get()), (std::vector<CSceneNode*>{a.get(), d.get(), c.get()}));

    // C sits in the last slot, so removing it leaves no hole and the count falls from 3 to 2.
    root->removeChild(c.get());
    EXPECT_EQ(root->getChildSlotCount(), 2u);
}

TEST_F(SceneNodeTest, AddAndRemoveRefuseWrongNodesAndChangeNothing)
{
    auto root = makePlainNode(m_scene.get(), "Root");
    auto child = makePlainNode(m_scene.get(), "Child");
    auto grandChild = makePlainNode(m_scene.get(), "GrandChild");
    auto other = makePlainNode(m_scene.get(), "Other");
    root->addChild(child.get());
    child->addChild(grandChild.get());

    // The child still has a parent; it would have to be removed there before another node could
    // take it.
    EXPECT_THROW(other->addChild(child.get()), CInvalidOperationException);
    // A node under itself or under its own descendant would make every walk endless.
    EXPECT_THROW(root->addChild(root.get()), CInvalidOperationException);
    EXPECT_THROW(grandChild->addChild(root.get()), CInvalidOperationException);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(grandChild->getChildSlotCount(), 0u);

    EXPECT_THROW(other->removeChild(grandChild.get()), CException);
    // The root is an ancestor of the grandchild but not its parent, and removal works on direct
    // children.
    EXPECT_THROW(root->removeChild(grandChild.get()), CInternalErrorException);
    EXPECT_EQ(grandChild->getParent(), child.get());
    EXPECT_EQ(other->getChildSlotCount(), 0u);
}

TEST_F(SceneNodeTest, DestroyedParentReleasesItsChildren)
{
    auto child = makePlainNode(m_scene.get(), "Child");
    {
        // The inner block holds the sole reference to the parent, so the parent is destroyed at
        // its end. The child survives on the test's reference and must not keep a pointer to the
        // dead parent.
        auto parent = makePlainNode(m_scene.get(), "Parent");
        parent->addChild(child.get());
        EXPECT_EQ(child->getRefCount(), 2);
    }
    EXPECT_EQ(child->getRefCount(), 1);
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(SceneNodeTest, CollectingIsPreOrderAndCounts)
{
    auto root = makePlainNode(m_scene.get(), "Root");
    auto a = makePlainNode(m_scene.get(), "A");
    auto a1 = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("A1"), m_scene.get(), 4));
    auto b = makePlainNode(m_scene.get(), "B");
    root->addChild(a.get());
    a->addChild(a1.get());
    root->addChild(b.get());

    CArray<CSceneNode*> nodes;
    nodes.add(nullptr); // appended after what is there
    // The returned count covers the nodes added by this call, 4, while the list holds 5 with the
    // null that was there before.
    EXPECT_EQ(root->getNodes(nodes, true), 4u);
    ASSERT_EQ(nodes.getSize(), 5u);
    EXPECT_EQ(nodes[1], root.get());
    EXPECT_EQ(nodes[2], a.get());
    EXPECT_EQ(nodes[3], a1.get());
    EXPECT_EQ(nodes[4], b.get());

    CArray<CSceneNode*> transforms;
    EXPECT_EQ(root->getNodesByType(0x2, transforms, true), 1u);
    EXPECT_EQ(transforms[0], a1.get());

    EXPECT_EQ(a->getChildTransformNode(0).get(), a1.get());
    // Slot 0 holds A, which is not a transform node. A child of the wrong type gives null, whereas
    // index 2, past the last slot, throws.
    EXPECT_EQ(root->getChildTransformNode(0).get(), nullptr);
    EXPECT_EQ(root->getChildObject(1).get(), nullptr);
    EXPECT_THROW(root->getChildTransformNode(2), CInvalidArgumentException);
}

// The flags of findNode work as follows. The first switches from an exact match to a part of the
// name with case ignored, the second also searches below the direct children, and the third lets
// the starting node itself match.
TEST_F(SceneNodeTest, FindingByName)
{
    auto root = makePlainNode(m_scene.get(), "Ship");
    auto hull = makePlainNode(m_scene.get(), "Hull");
    auto flare = makePlainNode(m_scene.get(), "LeftEngineFlare");
    auto engine = makePlainNode(m_scene.get(), "Engine");
    root->addChild(hull.get());
    hull->addChild(flare.get());
    root->addChild(engine.get());

    // Depth first: the hull's subtree is searched before the next sibling.
    EXPECT_EQ(root->findNode("engine", true, true, false).get(), flare.get());
    EXPECT_EQ(root->findNode("leftengineflare", false, true, false).get(), nullptr);
    EXPECT_EQ(root->findNode("LeftEngineFlare", false, true, false).get(), flare.get());
    EXPECT_EQ(root->findNode("LeftEngineFlare", false, false, false).get(), nullptr);
    EXPECT_EQ(root->findNode("ship", true, true, true).get(), root.get());
    EXPECT_EQ(root->findNode("ship", true, true, false).get(), nullptr);

    auto flareLight = makePlainNode(m_scene.get(), "FlareLight");
    flare->addChild(flareLight.get());
    CArray<CSceneNode*> found;
    EXPECT_EQ(root->findNodes(found, "flare", true, true, false), 2u);
    EXPECT_EQ(found[0], flare.get());
    EXPECT_EQ(found[1], flareLight.get());
    // Without the deeper search just Hull and Engine are compared, and neither name contains the
    // text.
    EXPECT_EQ(root->findNodes(found, "flare", true, false, false), 0u);

    EXPECT_TRUE(root->hasDescendant(flareLight.get()));
    EXPECT_FALSE(flare->hasDescendant(root.get()));
}

TEST_F(SceneNodeTest, DumpWritesOneIndentedLinePerNode)
{
    CEntityManager entities(1);
    auto root = makePlainNode(m_scene.get(), "Root");
    auto ship = makePlainNode(m_scene.get(), "Ship");
    // The IDs are chosen by hand so that the expected text is fixed. Each level of the tree
    // indents its line by four spaces, and the dump is appended to the text already there.
    root->setManagerWithID(&entities, 3);
    ship->setManagerWithID(&entities, 7);
    root->addChild(ship.get());

    CString text("Before\n");
    root->dump(text, 0);
    EXPECT_STREQ(text.getBuffer(),
                 "Before\nType: SceneNode  Name: Root  ID: 3\n    Type: SceneNode  Name: Ship  ID: 7\n");
    root->removeChild(ship.get());
    // Both nodes leave the local entity manager while it is still alive.
    root->setManager(nullptr);
    ship->setManager(nullptr);
}

TEST_F(SceneNodeTest, EnablingAndCopying)
{
    auto root = makePlainNode(m_scene.get(), "Root");
    auto child = makePlainNode(m_scene.get(), "Child");
    root->addChild(child.get());
    root->m_groupMask = 6;

    root->setEnabled(false);
    EXPECT_FALSE(root->isEnabled());
    // A node's flag is its own: disabling the parent does not change what the child reports,
    // unless the recursive call is used.
    EXPECT_TRUE(child->isEnabled());
    root->setEnabledRecursive(false);
    EXPECT_FALSE(child->isEnabled());

    // The copy is made while the root is disabled, yet it starts enabled. It takes over the group
    // mask and the scene but no place in the tree; the child stays with the original, as a node
    // has one parent.
    auto copy = CRefPtr<CSceneNode>::adopt(new CSceneNode(*root));
    EXPECT_STREQ(copy->getName().getString().getBuffer(), "Copy of Root");
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(copy->getChildSlotCount(), 0u);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(copy->m_groupMask, 6u);
    EXPECT_EQ(copy->getScene(), m_scene.get());
}
