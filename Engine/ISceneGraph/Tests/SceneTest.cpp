/*
 * Checks how scenes, their resource managers and the scene manager share the entity manager that
 * registers their nodes. A node becomes visible to updates and searches through its registration
 * there, whether or not it hangs in the scene's tree, and several scenes can use the same entity
 * manager. Updates go to the scene's own nodes, while searches by type bits cross scene borders,
 * and some types are kept in pools with dense slots. The current scene and current resource
 * manager are static pointers that have to be cleared when their owner goes, which the fixture
 * checks for the scene after each test.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/CSceneManager.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Nodes/CTraverser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;

// A node that records its updates in a shared log.
class CUpdateLoggingNode : public CSceneNode
{
public:
    CUpdateLoggingNode(const char* name, CScene* scene, std::uint32_t extraBits, std::vector<std::string>* log)
        : CSceneNode(CNameTag(name), scene, 0), m_log(log)
    {
        if (extraBits != 0)
        {
            // The extra bits let a plain node pass as a light or an atmosphere object in searches
            // and pools, without building the real class.
            _addTypeBit(extraBits);
        }
    }

    void updateNode(float) override
    {
        // Tests that do not look at updates pass no log.
        if (m_log != nullptr)
        {
            m_log->push_back(getName().getString().getBuffer());
        }
    }

private:
    // Borrowed from the test: the log has to exist for as long as the node may be updated.
    std::vector<std::string>* m_log;
};

static std::vector<std::string> nodeNames(const CArray<CSceneNode*>& nodes)
{
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
    {
        // Each entry is dereferenced, so the list must not contain null.
        names.push_back(nodes[i]->getName().getString().getBuffer());
    }
    return names;
}

class SceneTest : public ::testing::Test
{
protected:
    // Runs after the test body, when its local scenes are gone, so a current scene left here would
    // be a dangling pointer.
    void TearDown() override { EXPECT_EQ(CScene::s_current, nullptr); }

    CRefPtr<CSceneNode> registered(CScene* scene, const char* name, std::uint32_t bits,
                                   std::vector<std::string>* log = nullptr)
    {
        auto node = CRefPtr<CSceneNode>::adopt(new CUpdateLoggingNode(name, scene, bits, log));
        // Registration gives the node the next free slot, and the order of these calls therefore
        // decides the order in which updates and searches meet the nodes.
        node->setManager(&m_entities);
        return node;
    }

    // A member of the fixture, so it outlives the scenes and nodes that are local to the tests.
    CEntityManager m_entities{1};
};

TEST_F(SceneTest, ConstructionBuildsResourceManagerAndRegisteredRoot)
{
    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("Level1"), nullptr, &m_entities));
    CResourceManager* resources = scene->getResourceManager();
    // The manager's name is the scene's name with a suffix; for a scene without a name, as below,
    // the suffix stands alone.
    EXPECT_STREQ(resources->getName().getString().getBuffer(), "Level1_rsgMgr");
    EXPECT_EQ(resources->getTypeMask(), 0u);
    EXPECT_EQ(resources->getEntityManager(), &m_entities);
    EXPECT_EQ(CScene::s_current, scene.get());
    EXPECT_EQ(CResourceManager::s_current, resources);

    CTransformNode* root = scene->getRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName().getID(), CNameTag::UnnamedID);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->getCreationFlags(), 4u);
    EXPECT_EQ(m_entities.getEntity(root->getManagedID()), root);
    EXPECT_EQ(scene->getInvalidator()->m_filterMask, CSceneResource::TransformNodeBit);
    EXPECT_EQ(scene->getFrameCounter(), 0u);
    EXPECT_EQ(scene->getTime(), 0.0f);

    auto unnamed = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    EXPECT_STREQ(unnamed->getResourceManager()->getName().getString().getBuffer(), "_rsgMgr");

    // The root goes back to the entity manager with its scene.
    const std::uint32_t rootID = root->getManagedID();
    scene = nullptr;
    EXPECT_EQ(m_entities.getEntity(rootID), nullptr);
    // The unnamed scene is still alive here, so the current resource manager is cleared and not
    // handed on to a scene that remains.
    EXPECT_EQ(CResourceManager::s_current, nullptr);
}

TEST_F(SceneTest, SceneWithoutEntityManagerThrows)
{
    try
    {
        // The exception comes out of the constructor, so no scene exists afterwards and a
        // half-built one must not stay behind as the current one.
        CScene scene(CNameTag("Broken"), nullptr, nullptr);
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(),
                     "Resource manager requires a valid entity manager to create resources from\n");
    }
    EXPECT_EQ(CResourceManager::s_current, nullptr);
}

TEST_F(SceneTest, UpdateVisitsOwnNodesInSlotOrderAndForEachResourceSeesAll)
{
    std::vector<std::string> log;
    auto first = CRefPtr<CScene>::adopt(new CScene(CNameTag("First"), nullptr, &m_entities));
    auto second = CRefPtr<CScene>::adopt(new CScene(CNameTag("Second"), nullptr, &m_entities));
    // B is registered before A but ends up as A's child in the tree. A walk of the tree would log
    // A first; the expected log starts with B.
    auto b = registered(first.get(), "NodeB", 0, &log);
    // Name tags keep the first spelling met in the process, so the name is one no other test uses.
    auto other = registered(second.get(), "SceneUpdateOtherNode", CSceneResource::LightBit, &log);
    auto a = registered(first.get(), "NodeA", CSceneResource::LightBit, &log);
    // The tree order does not matter, only the registration slots.
    first->getRootNode()->addChild(a.get());
    a->addChild(b.get());

    first->update(0.25f);
    first->update(0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"NodeB", "NodeA", "NodeB", "NodeA"}));
    EXPECT_EQ(first->getFrameCounter(), 2u);
    EXPECT_FLOAT_EQ(first->getTime(), 0.75f);
    // The second scene shares the entity manager, yet the first scene's updates leave its counter
    // alone.
    EXPECT_EQ(second->getFrameCounter(), 0u);

    log.clear();
    second->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"SceneUpdateOtherNode"}));

    CArray<CSceneResource*> all;
    all.add(nullptr);
    // The call goes through the first scene but returns the second scene's root and node too, as
    // both scenes register in the same entity manager.
    first->forEachResource(0xFFFFFFFFu, all);
    // Both roots, then the three nodes, after what the list held.
    ASSERT_EQ(all.getSize(), 6u);
    EXPECT_EQ(all[0], nullptr);
    EXPECT_EQ(all[1], first->getRootNode());
    EXPECT_EQ(all[2], second->getRootNode());
    EXPECT_EQ(all[5], a.get());

    CArray<CSceneResource*> lights;
    first->forEachResource(CSceneResource::LightBit, lights);
    ASSERT_EQ(lights.getSize(), 2u);
    EXPECT_EQ(lights[0], other.get());
    EXPECT_EQ(lights[1], a.get());

    // The resource manager's search agrees, detached lights included.
    EXPECT_EQ(nodeNames(first->getResourceManager()->getNodesByType(CSceneResource::LightBit)),
              (std::vector<std::string>{"SceneUpdateOtherNode", "NodeA"}));
    // The two transform nodes are the roots of the two scenes; the three nodes made by the test do
    // not carry that bit.
    EXPECT_EQ(second->getResourceManager()->getNodesByType(CSceneResource::TransformNodeBit).getSize(), 2u);
}

TEST_F(SceneTest, SubResourcesTakeDenseSlotsPerPool)
{
    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("Pools"), nullptr, &m_entities));
    CResourceManager* resources = scene->getResourceManager();
    auto first = registered(scene.get(), "Atmo1", CSceneResource::AtmosphereObjectBit);
    auto second = registered(scene.get(), "Atmo2", CSceneResource::AtmosphereObjectBit);
    auto third = registered(scene.get(), "Atmo3", CSceneResource::AtmosphereObjectBit);
    auto light = registered(scene.get(), "Sun", CSceneResource::InfiniteLightBit);
    auto plain = registered(scene.get(), "Plain", 0);

    resources->_addSubResource(first.get());
    resources->_addSubResource(second.get());
    resources->_addSubResource(light.get());
    resources->_addSubResource(plain.get());
    EXPECT_EQ(first->m_subResID, 0);
    EXPECT_EQ(second->m_subResID, 1);
    // Slots are counted per pool, so the light starts at 0 again although two atmosphere objects
    // were added before it.
    EXPECT_EQ(light->m_subResID, 0);
    // A node with no bit that belongs to a pool is passed over and keeps -1.
    EXPECT_EQ(plain->m_subResID, -1);

    CArray<CSceneResource*> atmospheres;
    scene->forEachResource(CSceneResource::AtmosphereObjectBit, atmospheres);
    // The third atmosphere node is registered with the same bit but has not been added to the
    // pool, and it is not found. For this type the search reads the pool, not the entity manager's
    // slots.
    ASSERT_EQ(atmospheres.getSize(), 2u);
    EXPECT_EQ(atmospheres[1], second.get());

    resources->_removeSubResource(first.get());
    EXPECT_EQ(first->m_subResID, -1);
    resources->_removeSubResource(first.get()); // already out: nothing
    resources->_addSubResource(third.get());
    // The third takes the freed slot 0, while the second keeps its slot 1: a removal does not
    // renumber the others.
    EXPECT_EQ(third->m_subResID, 0);

    CArray<CSceneResource*> lights;
    scene->forEachResource(CSceneResource::InfiniteLightBit, lights);
    ASSERT_EQ(lights.getSize(), 1u);
    EXPECT_EQ(lights[0], light.get());

    // Freeing the last slot shrinks the pool.
    resources->_removeSubResource(second.get());
    resources->_removeSubResource(third.get());
    resources->_removeSubResource(light.get());
    EXPECT_EQ(resources->getLightPool().getSize(), 0u);
}

TEST_F(SceneTest, SceneManagerKeepsScenesBySlotAndPublishesTheFirst)
{
    auto* manager = new CSceneManager();
    // The test sets the static pointer by hand; deleting the manager further down must clear it
    // again.
    CSceneManager::s_instance = manager;
    CRefPtr<CScene> first = manager->createScene(CNameTag("Alpha"), nullptr, &m_entities);
    CRefPtr<CScene> second = manager->createScene(CNameTag("Beta"), nullptr, &m_entities);
    EXPECT_EQ(first->getManagedID(), 0u);
    EXPECT_EQ(second->getManagedID(), 1u);
    // Creating the second scene did not replace the first as the current one.
    EXPECT_EQ(CScene::s_current, first.get());
    EXPECT_EQ(CResourceManager::s_current, first->getResourceManager());

    // The last release hands the scene back: its slot is freed and the current scene cleared.
    first = nullptr;
    EXPECT_EQ(manager->getScenes()[0], nullptr);
    // The second scene still exists but is not promoted, so there is no current scene until
    // another one is created.
    EXPECT_EQ(CScene::s_current, nullptr);
    EXPECT_EQ(CResourceManager::s_current, nullptr);

    // The freed slot is reused; the new scene becomes current since there is none.
    CRefPtr<CScene> third = manager->createScene(CNameTag("Gamma"), nullptr, &m_entities);
    EXPECT_EQ(third->getManagedID(), 0u);
    EXPECT_EQ(CScene::s_current, third.get());

    try
    {
        manager->addWithID(third.get(), 5);
        FAIL() << "no exception";
    }
    catch (const CNotImplementedException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Method not implemented\n");
    }

    // The manager deletes the scenes it still holds.
    second.detach();
    // After detach the test's pointers no longer release the scenes, so deleting the manager is
    // what ends them and they are not released a second time at the end of the test.
    third.detach();
    delete manager;
    EXPECT_EQ(CSceneManager::s_instance, nullptr);
    CArray<CEntity*> left;
    m_entities.getEntities(left);
    // Each scene had registered its root here, so an empty list shows that the scenes were really
    // destroyed and took their roots out.
    EXPECT_EQ(left.getSize(), 0u);
}

TEST_F(SceneTest, TraverseSceneStartsAtTheRoot)
{
    class CRecordingTraverser : public CTraverser
    {
    public:
        using CTraverser::CTraverser;
        bool visit(CSceneNode* node) override
        {
            m_seen.push_back(node);
            // True lets the walk go on below the node; the child is recorded after the root.
            return true;
        }
        std::vector<CSceneNode*> m_seen;
    };

    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("Walk"), nullptr, &m_entities));
    auto child = registered(scene.get(), "Child", 0);
    scene->getRootNode()->addChild(child.get());
    auto traverser = CRefPtr<CRecordingTraverser>::adopt(new CRecordingTraverser(scene.get()));
    traverser->traverseScene();
    EXPECT_EQ(traverser->m_seen, (std::vector<CSceneNode*>{scene->getRootNode(), child.get()}));
}
