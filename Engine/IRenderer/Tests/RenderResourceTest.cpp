/*
 * Checks what render resources keep and how managed objects get their IDs. The first test sets
 * resize callbacks on target views and looks at what is stored or refused. The others attach
 * objects to a manager and compare the resulting IDs, which come from a rising counter in one
 * manager and from the object's name tag in the other.
 */
#include "IRenderer/3DRenderer/CGlobalRenderManager.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

TEST(CRenderTargetView, ResizeCallbackCopiesItsUserDataAndNeedsA2DTexture)
{
    CRecordingRenderer renderer;
    CRefPtr<CRenderTargetView> view = renderer.makeTarget("Target", 32, 32);
    auto callback = [](C3DRenderer*, const void*, std::uint32_t, std::uint32_t&, std::uint32_t&) {};

    view->setResizeCallback(callback, nullptr, 0);
    // The unary plus turns the captureless lambda into a plain function pointer, which can be
    // compared with the stored one.
    EXPECT_EQ(view->getResizeCallback(), +callback);
    EXPECT_EQ(view->getResizeUserData(), nullptr);
    EXPECT_EQ(view->getResizeUserDataSize(), 0u);

    std::uint8_t data[3] = {1, 2, 3};
    view->setResizeCallback(callback, data, 3);
    // Changing the caller's array after the call shows that the view holds its own bytes: it still
    // has to report 1, not 9.
    data[0] = 9;
    ASSERT_NE(view->getResizeUserData(), nullptr);
    EXPECT_EQ(view->getResizeUserData()[0], 1);

    STextureDesc desc;
    desc.m_type = TTexType::TexCube;
    desc.m_width = desc.m_height = 16;
    desc.m_renderable = true;
    CRefPtr<CTexture> cube = renderer.createTextureFromImage(CNameTag("Cube"), desc, nullptr);
    SRenderTargetViewDesc viewDesc;
    viewDesc.m_format = 28;
    CRefPtr<CRenderTargetView> cubeView = renderer.createRenderTargetView(CNameTag("CubeView"), viewDesc, cube.get());
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { cubeView->setResizeCallback(callback, data, 3); }),
              "This only makes sense for 2D textures");
    // The refused call must leave no trace, so the texture type has to be checked before the
    // callback or its data is stored.
    EXPECT_EQ(cubeView->getResizeCallback(), nullptr);
    EXPECT_EQ(cubeView->getResizeUserData(), nullptr);
    EXPECT_EQ(thrownMessage<CInternalErrorException>(
                  [&] { renderer.getDefaultColorTarget()->setResizeCallback(callback, nullptr, 0); }),
              "This only makes sense for 2D textures");
    EXPECT_EQ(view->getResource().get(), view->getTexture());
}

TEST(CGlobalRenderManager, IdsAreUniqueAndRisingFromAnyThread)
{
    class CMesh : public CManaged
    {
    };
    IRenderer::CGlobalRenderManager& manager = IRenderer::CGlobalRenderManager::getInstance();
    CMesh* probe = new CMesh();
    probe->setManager(&manager);
    // The manager is shared, so the test doesn't assume a first ID. It takes the probe's ID as its
    // base and needs to be the sole user of this manager until the workers are done.
    const std::uint32_t start = probe->getManagedID();
    EXPECT_GE(start, 1u);

    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    std::vector<std::vector<std::uint32_t>> ids(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
    {
        // The index t is captured by value because the loop goes on changing it. Each worker
        // appends to its own inner vector, and the outer one already has its full size, so the
        // lists need no lock.
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
            {
                CMesh* mesh = new CMesh();
                mesh->setManager(&manager);
                ids[t].push_back(mesh->getManagedID());
                // Objects are released straight away, so the duplicate check below would also
                // catch an ID that is handed out again after its owner has gone.
                mesh->release();
            }
        });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    std::vector<std::uint32_t> all;
    for (const auto& list : ids)
    {
        // One thread sees rising IDs but not consecutive ones, since the other workers draw from
        // the same counter in between.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // With 4 * 200 = 800 distinct values, a lowest of start + 1 and a highest of start + 800 leave
    // no room for a skipped ID.
    EXPECT_EQ(all.front(), start + 1);
    EXPECT_EQ(all.back(), start + Threads * PerThread);
    probe->release();
}

TEST(CGlobalRenderInstanceManager, AnInstanceIsKnownByItsNameTag)
{
    class CInstance : public CRenderObject
    {
    public:
        CInstance() : CRenderObject(nullptr, CNameTag("Instance"), CNameTag("RenderObject")) {}
        void applyConstants() override {}
        void bindGeometry() override {}
        void unbindGeometry() override {}
        void render() override {}
        void renderInstanced(std::uint32_t) override {}
        SBox3DD getBoundingBox() override { return SBox3DD(); }
        SSphere3DD getBoundingSphere() override { return SSphere3DD(); }
    };
    CInstance* instance = new CInstance();
    instance->setManager(&IRenderer::CGlobalRenderInstanceManager::getInstance());
    // This ID is the one of the first name tag passed to the constructor, so it depends on the
    // name and not on the order in which instances are attached.
    EXPECT_EQ(instance->getManagedID(), CNameTag("Instance").getID());
    EXPECT_FALSE(instance->hasSegments());
    EXPECT_EQ(instance->getSegmentCount(), 0u);
    // Asking for a segment that doesn't exist gives null, even for index 0 on an object without
    // segments.
    EXPECT_EQ(instance->getSegment(0), nullptr);
    instance->release();
}
