/*
 * Checks when a transform node takes a change as real, how it builds its world data from the
 * nearest transform node above it, and when its cached matrices go stale. The tests share one
 * pattern: reading a matrix leaves the node clean, a setter may then mark it dirty, and the next
 * read computes the value again. Nodes come from the fixture's factory and belong to the fixture's
 * one scene, so parents are linked by hand in each test.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

class TransformNodeTest : public ::testing::Test
{
protected:
    CRefPtr<CTransformNode> makeNode(const char* name)
    {
        return CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag(name), m_scene.get(), 4));
    }

    CEntityManager m_entities{1};
    // Must stay declared after m_entities: the scene is given its address, and members are
    // destroyed in reverse order, so the scene goes first.
    CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
};

TEST_F(TransformNodeTest, MovesBelowThresholdChangeNothing)
{
    auto parent = makeNode("Parent");
    auto plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Plain"), m_scene.get(), 0));
    auto child = makeNode("Child");
    parent->addChild(plain.get());
    plain->addChild(child.get());
    // Reading both matrices clears the flags, so a dirty flag seen later can come only from the
    // setters below.
    parent->getWorldMatrix();
    child->getWorldMatrix();
    ASSERT_FALSE(parent->isTransformDirty());
    ASSERT_FALSE(child->isTransformDirty());

    // A step of 1e-9 is dropped altogether, not stored without a flag: the position still reads
    // exactly 0. The step of 1e-7 further down is large enough to count.
    parent->setPosition(SVec3DD(1e-9, 0.0, 0.0));
    EXPECT_EQ(parent->getPosition().x, 0.0);
    EXPECT_FALSE(parent->isTransformDirty());
    EXPECT_FALSE(child->isTransformDirty());

    // The invalidation passes through the plain node in between.
    parent->setPosition(SVec3DD(1e-7, 0.0, 0.0));
    EXPECT_EQ(parent->getPosition().x, 1e-7);
    EXPECT_TRUE(parent->isTransformDirty());
    EXPECT_TRUE(child->isTransformDirty());

    // The parent's move left the child dirty, so it is read once more before its own setter is
    // tried. Scale has a coarser threshold than position: a change of 1e-4 is ignored, one of 1e-3
    // counts.
    child->getWorldMatrix();
    child->setScale(SVec3DD(1.0 + 1e-4, 1.0, 1.0));
    EXPECT_FALSE(child->isTransformDirty());
    child->setScale(SVec3DD(1.001, 1.0, 1.0));
    EXPECT_TRUE(child->isTransformDirty());
}

TEST_F(TransformNodeTest, WorldDataFollowTheTransformParent)
{
    auto parent = makeNode("Parent");
    auto plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Plain"), m_scene.get(), 0));
    auto child = makeNode("Child");
    parent->addChild(plain.get());
    plain->addChild(child.get());
    EXPECT_EQ(child->getTransformParent(), parent.get());

    parent->setPosition(SVec3DD(10.0, 0.0, 0.0));
    parent->setScale(SVec3DD(2.0, 2.0, 2.0));
    child->setPosition(SVec3DD(1.0, 0.0, 0.0));
    // The parent's scale acts on the child's offset before its position is added: 10 + 2 * 1 = 12.
    const SVec3DD world = child->getWorldPosition();
    EXPECT_DOUBLE_EQ(world.x, 12.0);
    EXPECT_DOUBLE_EQ(world.y, 0.0);
    EXPECT_DOUBLE_EQ(world.z, 0.0);

    // A quarter turn about z on the parent turns the child's offset with it.
    const float h = 0.70710678f;
    parent->setOrientation(SQuaternionF(0.0f, 0.0f, h, h));
    const SVec3DD turned = child->getWorldPosition();
    // The scaled offset of length 2 now lies along y, which leaves only the parent's 10 in x. The
    // test accepts either direction along y.
    EXPECT_NEAR(turned.x, 10.0, 1e-6);
    EXPECT_NEAR(std::abs(turned.y), 2.0, 1e-6);
    const SQuaternionF orientation = child->getWorldOrientation();
    EXPECT_NEAR(orientation.z, h, 1e-6);
    EXPECT_NEAR(orientation.w, h, 1e-6);

    // Detached, the node is dirty and its world matrix is its local matrix.
    plain->removeChild(child.get());
    EXPECT_EQ(child->getTransformParent(), nullptr);
    EXPECT_TRUE(child->isTransformDirty());
    EXPECT_DOUBLE_EQ(child->getWorldPosition().x, 1.0);
}

TEST_F(TransformNodeTest, OrientationComparesTheSignNormalisedQuaternion)
{
    auto node = makeNode("Node");
    node->getWorldMatrix();
    // A quaternion and its negative are the same rotation, so this one equals the identity the
    // node already has: w still reads 1 and nothing is invalidated.
    node->setOrientation(SQuaternionF(0.0f, 0.0f, 0.0f, -1.0f));
    EXPECT_FALSE(node->isTransformDirty());
    EXPECT_EQ(node->getRotation().w, 1.0f);

    // A different rotation is stored as given, normalised.
    node->setOrientation(SQuaternionF(0.0f, 0.0f, -2.0f, 0.0f));
    EXPECT_TRUE(node->isTransformDirty());
    EXPECT_FLOAT_EQ(node->getRotation().z, -1.0f);
}

TEST_F(TransformNodeTest, RelativeMatrixKeepsLargeCoordinatesOutOfFloat)
{
    auto origin = makeNode("Camera");
    auto node = makeNode("Ship");
    origin->setPosition(SVec3DD(1e9, 0.0, 0.0));
    // Near 1e9 neighbouring floats are 64 apart, so the extra 1 would vanish if either position
    // were narrowed first. The difference has to be taken in double and only the small result
    // turned into float.
    node->setPosition(SVec3DD(1e9 + 1.0, 0.0, 0.0));

    SMatrix44D relative;
    node->getRelativeWorldMatrix(origin.get(), relative);
    EXPECT_EQ(relative.m[12], 1.0);
    EXPECT_EQ(relative.m[13], 0.0);
    EXPECT_EQ(relative.m[14], 0.0);
    const SMatrix44F relativeF = node->makeRelativeWorldMatrixF(origin.get());
    EXPECT_EQ(relativeF.m[12], 1.0f);
    EXPECT_EQ(relativeF.m[0], 1.0f);
}

TEST_F(TransformNodeTest, InverseIsCachedUntilTheNextChange)
{
    auto node = makeNode("Node");
    node->setPosition(SVec3DD(3.0, 0.0, 0.0));
    node->setScale(SVec3DD(2.0, 2.0, 2.0));
    // Undoing scale 2 and position 3 gives a scale of 1/2 and a translation of -3 * 0.5 = -1.5.
    // After the move to 5 the translation is -5 * 0.5 = -2.5.
    const SMatrix44D& inverse = node->getInverseWorldMatrix();
    EXPECT_FALSE(node->isInverseDirty());
    EXPECT_DOUBLE_EQ(inverse.m[0], 0.5);
    EXPECT_DOUBLE_EQ(inverse.m[12], -1.5);
    node->setPosition(SVec3DD(5.0, 0.0, 0.0));
    EXPECT_TRUE(node->isInverseDirty());
    EXPECT_DOUBLE_EQ(node->getInverseWorldMatrix().m[12], -2.5);
}
