/*
 * Tests how a bounded node keeps its local and world volumes, and how a volume query walks a tree
 * that mixes bounded and plain nodes. World bounds are rebuilt on demand: a change to the node or
 * its parent marks them dirty, and the getter computes them again. Each query goes through one
 * helper, which runs it once into an array and once through a callback and demands the same nodes
 * in the same order.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;

class BoundedNodeTest : public ::testing::Test
{
protected:
    CRefPtr<CBoundedNode> makeNode(const char* name)
    {
        return CRefPtr<CBoundedNode>::adopt(new CBoundedNode(CNameTag(name), m_scene.get(), 4));
    }

    CEntityManager m_entities{1};
    // The scene is given the address of m_entities, so it is declared after it: members are
    // destroyed in reverse order, and the scene goes first.
    CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
};

static std::vector<CSceneNode*> collectBoth(CSceneNode* root, const CVolume* volume, std::uint32_t classMask,
                                            std::int32_t typeMask, std::uint32_t forceFlags, std::uint32_t excludedID)
{
    CArray<CSceneNode*> output;
    root->collectInVolume(volume, classMask, typeMask, false, output, forceFlags, excludedID);
    std::vector<CSceneNode*> fromCallback;
    root->queryVolume(
        volume, classMask, typeMask, false,
        [](CSceneNode* node, const CVolume*, void* user)
        { static_cast<std::vector<CSceneNode*>*>(user)->push_back(node); },
        &fromCallback, forceFlags, excludedID);
    std::vector<CSceneNode*> collected(output.getData(), output.getData() + output.getSize());
    // Vector equality also compares the order, so both forms of the query must visit the tree in
    // the same sequence.
    EXPECT_EQ(collected, fromCallback);
    return collected;
}

TEST_F(BoundedNodeTest, NewNodeHasEmptyBoundsInSphereMode)
{
    auto node = makeNode("Node");
    // 0x7 is the node's own type bit 0x4 together with the lower bits 0x1 and 0x2.
    EXPECT_EQ(node->getTypeMask(), 0x7u);
    EXPECT_EQ(node->getType(), 0x4u);
    EXPECT_TRUE(node->isOctreeDirty());
    EXPECT_TRUE(node->getWorldBox()->isEmpty());
    EXPECT_TRUE(node->getWorldSphere()->isEmpty());
    EXPECT_EQ(node->getWorldVolume(), node->getWorldSphere());
}

TEST_F(BoundedNodeTest, WorldBoundsFollowTheWorldMatrix)
{
    auto node = makeNode("Node");
    node->setLocalBox(SBox3DD(SVec3DD(-1.0, -1.0, -1.0), SVec3DD(1.0, 1.0, 1.0)));
    node->setPosition(SVec3DD(5.0, 0.0, 0.0));
    EXPECT_EQ(node->getBoundsMode(), CBoundedNode::TBoundsMode::Box);
    const SBox3DD& box = node->getWorldBox()->m_box;
    EXPECT_DOUBLE_EQ(box.min.x, 4.0);
    EXPECT_DOUBLE_EQ(box.min.y, -1.0);
    EXPECT_DOUBLE_EQ(box.max.x, 6.0);
    EXPECT_DOUBLE_EQ(box.max.z, 1.0);
    // getWorldBox above did the rebuild and cleared the flag.
    EXPECT_FALSE(node->isWorldBoxDirty());
    EXPECT_EQ(node->getWorldVolume(), node->getWorldBox());

    node->setLocalSphere(SSphere3DD(SVec3DD(0.0, 1.0, 0.0), 2.0));
    // The local centre (0, 1, 0) is scaled to y = 3 and moved to x = 5; the radius grows with the
    // largest axis scale, 2 * 3 = 6.
    node->setScale(SVec3DD(1.0, 3.0, 1.0));
    EXPECT_TRUE(node->isWorldSphereDirty());
    const SSphere3DD& sphere = node->getWorldSphere()->m_sphere;
    EXPECT_DOUBLE_EQ(sphere.radius, 6.0);
    EXPECT_DOUBLE_EQ(sphere.center.x, 5.0);
    EXPECT_DOUBLE_EQ(sphere.center.y, 3.0);

    // A move of the parent reaches the child's bounds.
    auto parent = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("Parent"), m_scene.get(), 4));
    parent->addChild(node.get());
    // Called only to clear the dirty flag, so that the flag seen below can only come from the
    // parent's move.
    node->getWorldSphere();
    parent->setPosition(SVec3DD(0.0, 0.0, 10.0));
    EXPECT_TRUE(node->isWorldSphereDirty());
    EXPECT_DOUBLE_EQ(node->getWorldSphere()->m_sphere.center.z, 10.0);
}

TEST_F(BoundedNodeTest, VolumeQueriesHonourExclusionEnablingAndClassMask)
{
    CEntityManager entities(1);
    auto root = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Root"), m_scene.get(), 0));
    auto plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Plain"), m_scene.get(), 0));
    auto near = makeNode("Near");
    auto nearChild = makeNode("NearChild");
    auto far = makeNode("Far");
    near->setManagerWithID(&entities, 10);
    nearChild->setManagerWithID(&entities, 11);
    far->setManagerWithID(&entities, 12);
    root->addChild(plain.get());
    plain->addChild(near.get());
    near->addChild(nearChild.get());
    root->addChild(far.get());
    near->setLocalSphere(SSphere3DD(SVec3DD::Zero, 1.0));
    nearChild->setLocalSphere(SSphere3DD(SVec3DD::Zero, 1.0));
    far->setLocalSphere(SSphere3DD(SVec3DD::Zero, 1.0));
    far->setPosition(SVec3DD(100.0, 0.0, 0.0));

    // The near pair is 0.5 away from the probe with radii of 1 and 1, so the surfaces cross; far
    // is 99.5 away and lies outside. Class mask 2 therefore picks the near pair, 1 picks far, and
    // 7 takes them all. Root and plain are never reported, but the query still passes through them
    // to their children.
    const CSphereVolume probe(SSphere3DD(SVec3DD(0.5, 0.0, 0.0), 1.0));
    using Nodes = std::vector<CSceneNode*>;
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, -1, 0, CManaged::NoID),
              (Nodes{near.get(), nearChild.get(), far.get()}));
    EXPECT_EQ(collectBoth(root.get(), &probe, 7, -1, 0, CManaged::NoID),
              (Nodes{near.get(), nearChild.get(), far.get()}));
    EXPECT_EQ(collectBoth(root.get(), &probe, 2, -1, 0, CManaged::NoID), (Nodes{near.get(), nearChild.get()}));
    EXPECT_EQ(collectBoth(root.get(), &probe, 1, -1, 0, CManaged::NoID), (Nodes{far.get()}));
    // Bit 0x8 is not part of the bounded node's mask 0x7, so nothing matches.
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, 0x8, 0, CManaged::NoID), Nodes{});
    // The excluded id hides the node's whole subtree.
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, -1, 0, 10), (Nodes{far.get()}));

    // A disabled plain node passes the query through; a disabled bounded node hides its subtree
    // unless forced.
    plain->setEnabled(false);
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, -1, 0, CManaged::NoID),
              (Nodes{near.get(), nearChild.get(), far.get()}));
    near->setEnabled(false);
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, -1, 0, CManaged::NoID), (Nodes{far.get()}));
    EXPECT_EQ(collectBoth(root.get(), nullptr, 0, -1, 1, CManaged::NoID),
              (Nodes{near.get(), nearChild.get(), far.get()}));

    for (CBoundedNode* node : {near.get(), nearChild.get(), far.get()})
    {
        // Ends the registration in the local manager while the manager and the nodes both still
        // exist.
        node->setManager(nullptr);
    }
}

TEST_F(BoundedNodeTest, CopyHasItsOwnVolumes)
{
    auto node = makeNode("Node");
    node->setLocalBox(SBox3DD(SVec3DD(-2.0, -2.0, -2.0), SVec3DD(2.0, 2.0, 2.0)));
    auto copy = CRefPtr<CBoundedNode>::adopt(new CBoundedNode(*node));
    EXPECT_EQ(copy->getBoundsMode(), CBoundedNode::TBoundsMode::Box);
    EXPECT_EQ(copy->getTypeMask(), 0x7u);
    // The original shrinks after the copy was made; a copy that still answers -2 and 2 shares
    // neither its local nor its world box.
    node->setLocalBox(SBox3DD(SVec3DD(-1.0, -1.0, -1.0), SVec3DD(1.0, 1.0, 1.0)));
    EXPECT_DOUBLE_EQ(copy->getLocalBox().m_box.min.x, -2.0);
    EXPECT_DOUBLE_EQ(copy->getWorldBox()->m_box.max.x, 2.0);
}
