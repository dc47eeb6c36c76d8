/*
 * Checks the ownership rules between scenes, pipe managers, pipes and pipe groups, mostly without
 * a renderer. Pipes and groups take slots in separate pools that do not count as references, while
 * scenes, groups and parent pipes do hold counted ones. The tests create and release objects in a
 * set order and watch slot indices, pool sizes, reference counts and a deletion counter. The final
 * test makes the manager's construction fail inside the scene's constructor and checks that
 * nothing is left over.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeGroup.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

namespace
{
    // Counts the deletions of its kind.
    class CCountedPipe : public CRenderPipe
    {
    public:
        // The counter belongs to the test and is written from the destructor, so it has to outlive
        // the pipe.
        CCountedPipe(CScene* scene, int* deleted) : CRenderPipe(scene, CNameTag()), m_deleted(deleted) {}
        ~CCountedPipe() override { ++*m_deleted; }

    private:
        int* m_deleted;
    };

    class PipeManagerTest : public ::testing::Test
    {
    protected:
        CPipeManager* manager() const { return m_scene->getPipeManager(); }

        CRefPtr<CNodePipe> nodePipe(const char* name)
        {
            CRefPtr<CNodePipe> pipe;
            manager()->createNodePipe(pipe, CNameTag(name));
            return pipe;
        }

        CEntityManager m_entities{1};
        // Initialised after m_entities and destroyed before it, since the scene is built on a
        // pointer to the entity manager. The null renderer is deliberate input for these tests.
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    };
} // namespace

TEST_F(PipeManagerTest, PipesTakePoolSlotsAndReleasedSlotsAreReused)
{
    // Without a renderer there are no default textures, and pipes are still made.
    EXPECT_EQ(manager()->getDefaultShadowMap(), nullptr);
    EXPECT_EQ(manager()->getDefaultShadowCube(), nullptr);
    EXPECT_EQ(manager()->getDefaultWhiteTexture(), nullptr);

    CRefPtr<CNodePipe> a = nodePipe("PoolA");
    CRefPtr<CNodePipe> b = nodePipe("PoolB");
    CRefPtr<CNodePipe> c = nodePipe("PoolC");
    // The count is 1 although the pool also points at the pipe: the slot holds no reference, so
    // letting go of the last user reference deletes the pipe.
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(a->getManager(), static_cast<CManager*>(manager()));
    EXPECT_EQ(a->getScene(), m_scene.get());
    EXPECT_EQ(b->getManagedID(), 1u);
    EXPECT_EQ(c->getManagedID(), 2u);
    EXPECT_EQ(a->getChildCount(), 0u);

    // Slot 1 lies in the middle, so the pool keeps its length and marks the slot free; the next
    // pipe made takes it, and c keeps its index 2.
    b = nullptr;
    EXPECT_EQ(manager()->getPipePool()[1], nullptr);
    CRefPtr<CNodePipe> d = nodePipe("PoolD");
    EXPECT_EQ(d->getManagedID(), 1u);
    EXPECT_EQ(manager()->getPipePool()[1], d.get());

    // The last slot shrinks the pool instead of waiting for reuse.
    c = nullptr;
    EXPECT_EQ(manager()->getPipePool().getSize(), 2u);
    // Slot 1 was filled again by d and slot 2 was cut off, so no free index remains.
    EXPECT_EQ(manager()->getPipePool().getFreeIndices().getSize(), 0u);

    // Names are not looked up among the pipes.
    EXPECT_FALSE(manager()->findPipe(CNameTag("PoolA")));

    CRefPtr<CPipeGroup> group;
    manager()->createPipeGroup(group);
    // Groups are numbered in a pool of their own: this one gets 0 while pipe a still holds 0 among
    // the pipes.
    EXPECT_EQ(group->getManagedID(), 0u);
    EXPECT_EQ(manager()->getPipeGroupPool()[0], group.get());
    EXPECT_EQ(group->m_value, -1);
    EXPECT_FALSE(group->m_pipes[CPipeGroup::PipeCount - 1]);
    // A group's entry is a counted reference, so it takes a to 2, and deleting the group brings it
    // back to 1.
    group->m_pipes[0] = a;
    EXPECT_EQ(a->getRefCount(), 2);
    group = nullptr;
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(manager()->getPipeGroupPool().getSize(), 0u);
}

TEST_F(PipeManagerTest, OnlyPipesAndGroupsAreManaged)
{
    auto other = CRefPtr<CManaged>::adopt(new CManaged());
    // Adding and removing check the kind of object and refuse a plain CManaged, whereas addWithID
    // is refused as not implemented.
    EXPECT_EQ(Testing::messageOf([&] { manager()->add(other.get()); }), "Unknown resource type\n");
    EXPECT_EQ(Testing::messageOf([&] { manager()->remove(other.get()); }), "Unknown resource type\n");
    EXPECT_EQ(Testing::messageOf([&] { manager()->addWithID(other.get(), 0); }), "Method not implemented\n");
    EXPECT_EQ(manager()->getPipePool().getSize(), 0u);
}

TEST_F(PipeManagerTest, DestroyingTheManagerFreesPipesOnlyTheTreeHeld)
{
    // Declared before the manager and the pipes so that it is still alive when their destructors
    // count into it.
    int deleted = 0;
    auto pipes = CRefPtr<CPipeManager>::adopt(new CPipeManager(m_scene.get()));
    // Setting the manager enters the pipe into its pool, as the size of 4 below confirms; adopt
    // then takes over the reference that new created.
    auto counted = [&] {
        auto* pipe = new CCountedPipe(m_scene.get(), &deleted);
        pipe->setManager(pipes.get());
        return CRefPtr<CCountedPipe>::adopt(pipe);
    };
    CRefPtr<CCountedPipe> root = counted();
    {
        // These locals go out of scope at the end of the block, leaving a and b held by root and c
        // held by a.
        CRefPtr<CCountedPipe> a = counted();
        CRefPtr<CCountedPipe> b = counted();
        CRefPtr<CCountedPipe> c = counted();
        root->addChild(a.get());
        a->addChild(c.get());
        root->addChild(b.get());
    }
    EXPECT_EQ(pipes->getPipePool().getSize(), 4u);

    // This was the last reference to the manager. Its destruction breaks the tree apart, which
    // frees a, b and c; root survives through the local reference.
    pipes = nullptr;
    EXPECT_EQ(deleted, 3);
    // The survivor is a plain counted object now, its tree broken apart.
    EXPECT_EQ(root->getManager(), nullptr);
    EXPECT_EQ(root->getChildCount(), 0u);
    root = nullptr;
    EXPECT_EQ(deleted, 4);
}

TEST_F(PipeManagerTest, TheSceneHoldsOneReferenceToItsManager)
{
    auto replacement = CRefPtr<CPipeManager>::adopt(new CPipeManager(m_scene.get()));
    m_scene->setPipeManager(replacement.get());
    // Setting the same manager twice must neither add a second reference nor drop the one in use.
    // The expected 2 is the local reference plus the scene's.
    m_scene->setPipeManager(replacement.get());
    EXPECT_EQ(m_scene->getPipeManager(), replacement.get());
    EXPECT_EQ(replacement->getRefCount(), 2);
    m_scene->setPipeManager(nullptr);
    EXPECT_EQ(replacement->getRefCount(), 1);
}

namespace
{
    // A renderer that cannot make the pipe manager's default textures.
    class CTexturelessRenderer : public Testing::CRecordingRenderer
    {
    public:
        // Raises instead of returning an empty reference, so the failure travels out through the
        // constructor of the scene that asked for the texture.
        CRefPtr<CTexture> createTextureFromImage(CNameTag, const STextureDesc&, CImage*) override
        {
            ORVANE_RAISE(CInvalidOperationException, "No textures\n");
        }
    };
} // namespace

// The scene's destructor does not run when its pipe manager cannot be built: the constructor gives back the
// renderer reference, the resource manager and its root node, and leaves no current resource manager behind.
TEST(PipeManagerFailureTest, ASceneWhosePipeManagerFailsLeavesNothingBehind)
{
    CNameManager::install();
    auto* renderer = new CTexturelessRenderer();
    renderer->init();
    CEntityManager entities{1};
    // Taken after init so that the comparison measures what the failed scene alone added or gave
    // back.
    const std::int32_t references = renderer->getRefCount();
    // The scene is a local of the lambda. An exception from its constructor means that C++ does
    // not run its destructor, so the constructor must undo its own work.
    EXPECT_EQ(Testing::messageOf([&] { CScene scene(CNameTag("Failing"), renderer, &entities); }), "No textures\n");
    EXPECT_EQ(renderer->getRefCount(), references);
    EXPECT_EQ(CResourceManager::s_current, nullptr);
    EXPECT_EQ(CScene::s_current, nullptr);
    CArray<CEntity*> left;
    entities.getEntities(left);
    EXPECT_EQ(left.getSize(), 0u) << "the root node went with its resource manager";
    // Gives back the reference from new, which the test held through a raw pointer; the name
    // manager is uninstalled after that.
    renderer->release();
    CNameManager::uninstall();
}
