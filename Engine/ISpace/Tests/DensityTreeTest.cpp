/*
 * Exercises an octree of density nodes over a fixed box, by calling split and merge directly and
 * by moving a point or box through the field's update functions. A recording subclass of the field
 * logs node IDs from the creation and destruction hooks and can refuse splits, so the tests
 * compare both the resulting tree and the order of the calls that built it. The tree keeps state
 * between updates, so the sequence of near and far updates within a test matters. The near-timer
 * checks use real sleeps, with margins chosen around the times compared.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CScene.h"
#include "ISpace/Scene/CDensityField.h"
#include "ISpace/Scene/CDensityNode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Records the hooks; canSplit answers from a flag.
    class CRecordingField : public CDensityField
    {
    public:
        CRecordingField(CScene* scene, const SBox3DD& box, std::uint32_t maxDepth)
            : CDensityField(CNameTag(), scene, box, maxDepth)
        {
        }

        void nodeCreated(CDensityNode* node) override
        {
            created.push_back(node->getID());
            // Sampled inside the hook because the order is the point: once split() has returned,
            // the parent counts as split whatever the order was. A node without a parent counts as
            // true.
            parentSplitWhenCreated.push_back(node->getParent() == nullptr || node->getParent()->isSplit());
        }
        // IDs are stored instead of pointers, since the nodes are gone by the time a test compares
        // the list.
        void nodeDestroyed(CDensityNode* node) override { destroyed.push_back(node->getID()); }
        bool canSplit(CDensityNode*) override
        {
            // Counted even when the answer is no, so a test can tell a refused split from one that
            // was never asked about.
            ++splitQuestions;
            return allowSplit;
        }

        std::vector<std::uint64_t> created;
        std::vector<bool> parentSplitWhenCreated;
        std::vector<std::uint64_t> destroyed;
        int splitQuestions = 0;
        bool allowSplit = true;
    };

    // Diagonal 6 exactly, centre (1, 2, 2): with split factor 3 a node is near within 9 of its centre.
    const SBox3DD RootBox(SVec3DD(0.0, 0.0, 0.0), SVec3DD(2.0, 4.0, 4.0));

    class DensityTreeTest : public ::testing::Test
    {
    protected:
        // The root is included, so a tree split once counts 1 + 8 = 9.
        std::size_t countNodes(CDensityField& field)
        {
            CArray<CDensityNode*> nodes;
            field.getRoot()->collect(nodes);
            return nodes.getSize();
        }

        // Must stay declared before m_scene, whose initialiser takes its address; members are
        // destroyed in reverse order, so the scene goes first.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("DensityScene"), nullptr, &m_entities));
    };
} // namespace

TEST_F(DensityTreeTest, ChildrenTakeTheirOctantAndIdsFollowTheParent)
{
    auto field = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 5));
    // The root was made while the field was a plain density field.
    EXPECT_TRUE(field->created.empty());
    CDensityNode* root = field->getRoot();
    EXPECT_EQ(root->getID(), 0u);
    EXPECT_EQ(root->getLevel(), 0u);
    EXPECT_EQ(root->getNodeData(), nullptr);

    root->split();
    ASSERT_TRUE(root->isSplit());
    EXPECT_EQ(field->created, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (bool parentSplit : field->parentSplitWhenCreated)
    {
        EXPECT_TRUE(parentSplit);
    }
    for (std::uint32_t k = 0; k < 8; ++k)
    {
        const CDensityNode* child = root->getChild(k);
        EXPECT_EQ(child->getLevel(), 1u);
        EXPECT_EQ(child->getParent(), root);
        // Bit 0 of the child index picks the upper half in x, bit 1 in z and bit 2 in y. Index 6
        // is binary 110: lower x, upper z and upper y, the box from (0, 2, 2) to (1, 4, 4).
        const bool upperX = (k & 1) != 0, upperZ = (k & 2) != 0, upperY = (k & 4) != 0;
        EXPECT_EQ(child->getBox().min.x, upperX ? 1.0 : 0.0) << k;
        EXPECT_EQ(child->getBox().max.x, upperX ? 2.0 : 1.0) << k;
        EXPECT_EQ(child->getBox().min.y, upperY ? 2.0 : 0.0) << k;
        EXPECT_EQ(child->getBox().max.y, upperY ? 4.0 : 2.0) << k;
        EXPECT_EQ(child->getBox().min.z, upperZ ? 2.0 : 0.0) << k;
        EXPECT_EQ(child->getBox().max.z, upperZ ? 4.0 : 2.0) << k;
    }
    EXPECT_EQ(countNodes(*field), 9u);
    CArray<CDensityNode*> nodes;
    root->collect(nodes);
    EXPECT_EQ(nodes[0], root);

    field->created.clear();
    root->getChild(0)->split();
    // The IDs fit 8 * parent + 1 + index: the root's children are 1 to 8, and those of node 1
    // start at 8 * 1 + 1 = 9.
    EXPECT_EQ(field->created, (std::vector<std::uint64_t>{9, 10, 11, 12, 13, 14, 15, 16}));
    nodes.setSize(0);
    root->collect(nodes);
    ASSERT_EQ(nodes.getSize(), 17u);
    // Pre-order: node 1's children follow it before node 2.
    EXPECT_EQ(nodes[1]->getID(), 1u);
    EXPECT_EQ(nodes[2]->getID(), 9u);
    // Index 0 is the root, 1 is node 1 and 2 to 9 are its eight children, which puts node 2 at
    // index 10.
    EXPECT_EQ(nodes[10]->getID(), 2u);

    // Merging reports each child in index order, each before its own children go with it.
    root->merge();
    EXPECT_FALSE(root->isSplit());
    EXPECT_EQ(field->destroyed,
              (std::vector<std::uint64_t>{1, 9, 10, 11, 12, 13, 14, 15, 16, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(root->getChild(0), nullptr);
}

TEST_F(DensityTreeTest, WrongStateSplitAndMergeThrowAndChangeNothing)
{
    auto field = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 5));
    CDensityNode* root = field->getRoot();
    EXPECT_EQ(Testing::messageOf([&] { root->merge(); }), "Cannot merge leaf\n");
    EXPECT_FALSE(root->isSplit());
    EXPECT_TRUE(field->destroyed.empty());

    root->split();
    // Kept to show that the failed second split leaves the existing children in place instead of
    // replacing them.
    CDensityNode* first = root->getChild(0);
    EXPECT_EQ(Testing::messageOf([&] { root->split(); }), "Cannot split leaf\n");
    EXPECT_TRUE(root->isSplit());
    EXPECT_EQ(root->getChild(0), first);
    EXPECT_EQ(field->created.size(), 8u);
    EXPECT_EQ(countNodes(*field), 9u);
}

TEST_F(DensityTreeTest, NearnessBoundaryDepthAndCanSplit)
{
    auto field = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 1));
    // Exactly 9 from the centre is near; a little more is far.
    field->update(SVec3DD(10.000001, 2.0, 2.0), 0.0f);
    // The centre's x is 1, so this point is 9.000001 away, just past the limit of 9.
    EXPECT_FALSE(field->getRoot()->isSplit());
    field->update(SVec3DD(10.0, 2.0, 2.0), 0.0f);
    EXPECT_TRUE(field->getRoot()->isSplit());
    // Level 1 is the maximum depth: near children are never split and their timers restart.
    const int asked = field->splitQuestions;
    // A near timer that had not been restarted by the next update would read at least 0.1 s, above
    // the 0.09 checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    field->update(SVec3DD(1.0, 2.0, 2.0), 0.0f);
    EXPECT_EQ(countNodes(*field), 9u);
    // An unchanged count shows that canSplit is not consulted for nodes already at the maximum
    // depth.
    EXPECT_EQ(field->splitQuestions, asked);
    EXPECT_LT(field->getRoot()->getChild(0)->getNearTimer().getElapsed(), 0.09f);

    // A refused split keeps the node a leaf and the question comes again on the next update.
    auto refusing = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 4));
    refusing->allowSplit = false;
    refusing->update(SVec3DD(1.0, 2.0, 2.0), 0.0f);
    refusing->update(SVec3DD(1.0, 2.0, 2.0), 0.0f);
    EXPECT_FALSE(refusing->getRoot()->isSplit());
    EXPECT_EQ(refusing->splitQuestions, 2);
    // Allowed, one update builds several levels at once.
    refusing->allowSplit = true;
    refusing->update(SVec3DD(0.1, 0.1, 0.1), 0.0f);
    // This node is at level 3 and the maximum is 4, so the single update refined down to the
    // deepest level allowed.
    EXPECT_TRUE(refusing->getRoot()->getChild(0)->getChild(0)->getChild(0)->isSplit());
}

TEST_F(DensityTreeTest, FarNodesMergeAtOnceOrAfterTheCacheTime)
{
    const SVec3DD nearPoint(1.0, 2.0, 2.0), farPoint(1000.0, 2.0, 2.0);
    auto plain = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 1));
    plain->update(nearPoint, 0.0f);
    plain->update(farPoint, 0.0f);
    EXPECT_FALSE(plain->getRoot()->isSplit());
    EXPECT_EQ(plain->destroyed.size(), 8u);

    auto cached = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 1));
    cached->m_cacheMode = CDensityField::CacheTime;
    // The second near update restarts the timer, so the far updates after it see about 0.25 s,
    // which keeps the children, and then about 0.65 s, which merges them. A far update must not
    // restart the timer, or the last one would see only 0.4 s.
    cached->m_cacheTime = 0.6f;
    cached->update(nearPoint, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cached->update(farPoint, 0.0f);
    EXPECT_TRUE(cached->getRoot()->isSplit());
    // Near again restarts the timer.
    cached->update(nearPoint, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    cached->update(farPoint, 0.0f);
    EXPECT_TRUE(cached->getRoot()->isSplit());
    EXPECT_TRUE(cached->destroyed.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cached->update(farPoint, 0.0f);
    EXPECT_FALSE(cached->getRoot()->isSplit());
    EXPECT_EQ(cached->destroyed.size(), 8u);
}

TEST_F(DensityTreeTest, PointsAndBoxesAreTakenIntoTheFieldsFrame)
{
    auto field = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 1));
    field->m_position = SVec3DD(100.0, 0.0, 0.0);
    field->update(SVec3DD(1.0, 2.0, 2.0), 0.0f);
    // In the field's frame this point is (-99, 2, 2), 100 from the centre and so far.
    EXPECT_FALSE(field->getRoot()->isSplit());
    field->update(SVec3DD(101.0, 2.0, 2.0), 0.0f);
    EXPECT_TRUE(field->getRoot()->isSplit());

    // A scale of 2 applied before the translation: the parent point (102, 4, 4) is the field's (1, 2, 2).
    auto scaled = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 2));
    scaled->m_transform = SMatrix44D::makeScale(SVec3DD(2.0, 2.0, 2.0));
    scaled->m_position = SVec3DD(100.0, 0.0, 0.0);
    scaled->updateBox(SBox3DD(SVec3DD(100.1, 0.1, 0.1), SVec3DD(100.2, 0.2, 0.2)));
    ASSERT_TRUE(scaled->getRoot()->isSplit());
    // Only the child holding the box's image near the origin is refined further.
    EXPECT_TRUE(scaled->getRoot()->getChild(0)->isSplit());
    // The box's image runs from 0.05 to 0.1 on each axis. Those points are about 4.4 from this
    // child's centre (1.5, 3, 3), inside its point limit of 4.5, so a point update there would
    // count it as near; a box update selects more narrowly.
    EXPECT_FALSE(scaled->getRoot()->getChild(7)->isSplit());
    scaled->updateBox(SBox3DD(SVec3DD(-50.0, -50.0, -50.0), SVec3DD(-40.0, -40.0, -40.0)));
    EXPECT_FALSE(scaled->getRoot()->isSplit());
}

TEST_F(DensityTreeTest, TooDeepATreeIsRefusedAndStaysWhole)
{
    auto field = CRefPtr<CRecordingField>::adopt(new CRecordingField(m_scene.get(), RootBox, 40));
    EXPECT_EQ(Testing::messageOf([&] { field->update(SVec3DD(0.0, 0.0, 0.0), 0.0f); }),
              "Too many depth levels in tree\n");
    CArray<CDensityNode*> nodes;
    // By the point rule the siblings along the corner are near as well. They stay leaves because
    // child 0 is followed down first and the exception ends the update before they are reached.
    field->getRoot()->collect(nodes);
    // Twenty-one levels split along the corner, each with eight children; the refused node stays a leaf.
    EXPECT_EQ(nodes.getSize(), 1u + 8u * 21u);
    // Nodes still alive, the root aside, are those created and not destroyed, so anything the
    // refused split made and took back cancels out.
    EXPECT_EQ(field->created.size(), field->destroyed.size() + 8u * 21u);
}
