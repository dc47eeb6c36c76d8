/*
 * Checks the octree that stores bodies by their world bounds: splitting and collapsing of nodes,
 * growth of the root, refusal of unusable bounds, and box and ray queries. The tree stands alone
 * here, without a space or a running step; the world merely creates the bodies. Tests place a
 * body, which computes its bounds, and then insert it, after which the body's node and node index
 * must agree with the node's own list. TearDown unlinks what is still in the tree before releasing
 * it.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/CPhysicsNode.h"
#include "IPhysics/CPhysicsTree.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    struct PhysicsTreeTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        // A cube with an edge of 8192 around the origin. Powers of two keep halved and doubled
        // bounds exact, so the tests can compare them with EXPECT_EQ.
        CPhysicsTree tree{nullptr, SBox3DF(SVec3DF(-4096.0f, -4096.0f, -4096.0f), SVec3DF(4096.0f, 4096.0f, 4096.0f))};
        // Bodies in order of creation, which the tests use as indices. Each entry carries a
        // reference that TearDown releases.
        std::vector<CTestPhysicsBody*> bodies;

        void SetUp() override { world->makeDefaultMaterial(); }

        void TearDown() override
        {
            for (CTestPhysicsBody* body : bodies)
            {
                // Some bodies were removed by the test or never accepted by the tree, and remove
                // throws for a body that is not linked.
                if (body->getNode() != nullptr)
                {
                    tree.remove(body);
                }
                body->release();
            }
        }

        // A body whose world bounds are the half-extent cube around the centre.
        CTestPhysicsBody* place(const SVec3DD& centre, double halfExtent = 1.0)
        {
            CTestPhysicsBody* body = world->createTestBody(
                PHYSICS_BODY_STATIC, SBox3DD(SVec3DD(-halfExtent, -halfExtent, -halfExtent),
                                             SVec3DD(halfExtent, halfExtent, halfExtent)));
            body->setPosition(centre, true);
            // No step runs in these tests, so the world bounds are brought up to the new position
            // by hand; the tree sorts bodies by those bounds.
            body->preStep();
            bodies.push_back(body);
            return body;
        }

        static std::string removeMessage(CPhysicsTree& tree, CPhysicsBody* body)
        {
            try
            {
                tree.remove(body);
            }
            catch (const CException& e)
            {
                return e.getMessage().getBuffer();
            }
            return "<no exception>";
        }
    };
}

TEST_F(PhysicsTreeTest, EighthBodySplitsTheLeafAndRemovalCollapsesIt)
{
    // Seven bodies in the upper-x octant, each fitting inside it.
    for (int i = 0; i < 7; ++i)
    {
        // Centres run from x = 100 to 160 with y and z at -100, clear of the planes through the
        // root's centre.
        tree.insert(place(SVec3DD(100.0 + 10.0 * i, -100.0, -100.0)));
    }
    CPhysicsNode* root = tree.getRoot();
    EXPECT_TRUE(root->isLeaf());
    // Seven bodies still fit in one leaf; the eighth insertion makes it split.
    EXPECT_EQ(root->getOwnBodyCount(), 7u);

    // Its bounds run from -1 to 1 on all axes and cross the root's central planes, so no octant
    // can hold it and it stays in the root.
    CTestPhysicsBody* straddler = place(SVec3DD(0.0, 0.0, 0.0));
    tree.insert(straddler);
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->getBodyCount(), 8u);
    EXPECT_EQ(straddler->getNode(), root);
    // getBodyCount includes the children, 8 in total, while getOwnBodyCount covers just the node's
    // own list, here the straddler.
    EXPECT_EQ(root->getOwnBodyCount(), 1u);
    CPhysicsNode* octant = bodies[0]->getNode();
    ASSERT_NE(octant, root);
    EXPECT_EQ(octant->getParent(), root);
    EXPECT_EQ(octant->getBounds().min.x, 0.0);
    EXPECT_EQ(octant->getBounds().max.y, 0.0);
    EXPECT_EQ(octant->getOwnBodyCount(), 7u);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(bodies[i]->getNode(), octant);
        // The index stored in a body must match its place in the node's list.
        EXPECT_EQ(octant->getBodies()[bodies[i]->getNodeIndex()], bodies[i]);
    }

    // Seven bodies remain, few enough for one leaf, so they move back into the root. The octant
    // pointer is not read from here on.
    tree.remove(bodies[3]);
    EXPECT_TRUE(root->isLeaf());
    EXPECT_EQ(root->getBodyCount(), 7u);
    EXPECT_EQ(root->getOwnBodyCount(), 7u);
    for (CTestPhysicsBody* body : bodies)
    {
        if (body != bodies[3])
        {
            EXPECT_EQ(body->getNode(), root);
            EXPECT_EQ(root->getBodies()[body->getNodeIndex()], body);
        }
    }
    EXPECT_EQ(bodies[3]->getNode(), nullptr);
    EXPECT_EQ(bodies[3]->getNodeIndex(), 0xFFFFFFFFu);
    // Removal has cleared the link, so a second removal throws instead of touching the tree.
    EXPECT_EQ(removeMessage(tree, bodies[3]), "Body to remove from tree is not linked to it\n");
}

TEST_F(PhysicsTreeTest, RootGrowsByDoublingUntilTheBodyFits)
{
    CTestPhysicsBody* inside = place(SVec3DD(10.0, 10.0, 10.0));
    tree.insert(inside);
    CPhysicsNode* oldRoot = tree.getRoot();
    tree.insert(place(SVec3DD(5000.0, 0.0, 0.0)));
    const SBox3DD& grown = tree.getRoot()->getBounds();
    for (double low : {grown.min.x, grown.min.y, grown.min.z})
    {
        EXPECT_EQ(low, -4096.0);
    }
    for (double high : {grown.max.x, grown.max.y, grown.max.z})
    {
        // The edge doubles from 8192 to 16384 and the low corner stays, so the high sides lie at
        // -4096 + 16384 = 12288. This holds on y and z too, where the body already fitted, because
        // the root stays a cube.
        EXPECT_EQ(high, 12288.0);
    }
    // Two bodies: the grown root collapsed back into one leaf holding both.
    EXPECT_TRUE(tree.getRoot()->isLeaf());
    EXPECT_EQ(inside->getNode(), tree.getRoot());
    EXPECT_EQ(tree.getRoot()->getOwnBodyCount(), 2u);
    (void)oldRoot;

    // A body far below grows the root several times, each step moving the lower sides.
    tree.insert(place(SVec3DD(-100000.0, -100000.0, -100000.0)));
    // Fetched again, since growth replaces the root whose bounds the earlier reference names. With
    // the high sides fixed at 12288, edges of 32768, 65536 and 131072 put the low sides at -20480,
    // -53248 and -118784, and the last is low enough.
    const SBox3DD& far = tree.getRoot()->getBounds();
    EXPECT_LE(far.min.x, -100001.0);
    EXPECT_EQ(far.max.x - far.min.x, far.max.y - far.min.y);
    EXPECT_EQ(std::fmod(far.max.x - far.min.x, 8192.0), 0.0);
    EXPECT_TRUE(tree.getRoot()->isLeaf());
    EXPECT_EQ(tree.getRoot()->getBodyCount(), 3u);
}

TEST_F(PhysicsTreeTest, GrownRootKeepsABusyOldRootAsItsOctant)
{
    for (int i = 0; i < 8; ++i)
    {
        // Centres run from x = -2000 to 800: five lie below the central plane, one on it and two
        // above, and the eighth insertion splits the root.
        tree.insert(place(SVec3DD(-2000.0 + 400.0 * i, -1000.0, 1000.0)));
    }
    CPhysicsNode* oldRoot = tree.getRoot();
    ASSERT_FALSE(oldRoot->isLeaf());
    tree.insert(place(SVec3DD(5000.0, 0.0, 0.0)));
    CPhysicsNode* root = tree.getRoot();
    ASSERT_NE(root, oldRoot);
    // The new root spans -4096 to 12288 with its centre at 4096, so the old root is exactly its
    // low octant on all three axes, which is child 0. With eight bodies it is too full to
    // collapse.
    EXPECT_EQ(root->getChild(0), oldRoot);
    EXPECT_EQ(oldRoot->getParent(), root);
    EXPECT_EQ(root->getBodyCount(), 9u);
    EXPECT_EQ(oldRoot->getBodyCount(), 8u);
}

TEST_F(PhysicsTreeTest, EmptyAndNonFiniteBoundsStayOut)
{
    Testing::CLogCapture log;
    // Created without a box, so its bounds are empty. It does not come from place and must be
    // added to the list by hand for TearDown to release it.
    CTestPhysicsBody* empty = world->createTestBody(PHYSICS_BODY_STATIC);
    bodies.push_back(empty);
    empty->preStep();
    tree.insert(empty);
    EXPECT_EQ(empty->getNode(), nullptr);

    // A NaN or infinite coordinate would otherwise grow the root for ever (one on x already reads as
    // empty bounds).
    for (const SVec3DD& position : {SVec3DD(0.0, std::numeric_limits<double>::quiet_NaN(), 0.0),
                                    SVec3DD(0.0, 0.0, std::numeric_limits<double>::infinity()),
                                    SVec3DD(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0)})
    {
        CTestPhysicsBody* lost = place(position);
        tree.insert(lost);
        EXPECT_EQ(lost->getNode(), nullptr);
    }
    EXPECT_NE(log.read().find("Body with bounds that are not finite is kept out of the physics tree\n"),
              std::string::npos);
    EXPECT_EQ(tree.getRoot()->getBodyCount(), 0u);
}

TEST_F(PhysicsTreeTest, QueriesNeedStrictOverlap)
{
    // Enough bodies to split, so that queries walk into children.
    for (int i = 0; i < 9; ++i)
    {
        tree.insert(place(SVec3DD(100.0 + 10.0 * i, 100.0, 100.0)));
    }
    CTestPhysicsBody* target = bodies[0]; // bounds 99..101 on x, 99..101 on y and z
    CArray<CPhysicsBody*> found;
    // Shares the face x = 101 only.
    tree.getRoot()->collectInBox(SBox3DD(SVec3DD(101.0, 99.0, 99.0), SVec3DD(105.0, 101.0, 101.0)), found);
    // A shared face is not an overlap: the target ends at x = 101, where the box begins.
    for (std::uint64_t i = 0; i < found.getSize(); ++i)
    {
        EXPECT_NE(found[i], target);
    }
    found.clear();
    // Lies inside the target on x and matches its extent on y and z; equal faces do no harm as
    // long as the interiors overlap.
    tree.getRoot()->collectInBox(SBox3DD(SVec3DD(100.5, 99.0, 99.0), SVec3DD(100.9, 101.0, 101.0)), found);
    ASSERT_EQ(found.getSize(), 1u);
    EXPECT_EQ(found[0], target);

    // A ray along x from the origin meets the bodies at x = 99, 109, ...; within 115 it meets two.
    const SVec3DD origin(0.0, 100.0, 100.0), direction(1.0, 0.0, 0.0);
    // Encloses the ray up to x = 115 with a margin of 0.1 on y and z. The third body starts at 119
    // and stays outside.
    const SBox3DD rayBox(SVec3DD(0.0, 99.9, 99.9), SVec3DD(115.0, 100.1, 100.1));
    found.clear();
    tree.getRoot()->collectOnRay(rayBox, origin, direction, 115.0, found);
    ASSERT_EQ(found.getSize(), 2u);
    // The order of the results is left open, so both are accepted.
    EXPECT_TRUE((found[0] == bodies[0] && found[1] == bodies[1]) || (found[0] == bodies[1] && found[1] == bodies[0]));
    found.clear();
    // The box still reaches two bodies, so it is the length of 98, short of the first face at 99,
    // that must keep them out.
    tree.getRoot()->collectOnRay(rayBox, origin, direction, 98.0, found);
    EXPECT_EQ(found.getSize(), 0u);
}
