/*
 * Runs one frame of the deferred light pipe on a renderer that reports shader model 0 and checks
 * what the pipe still does there. The fixture creates the named shaders and holds references to
 * them while a test runs. The test hangs the pipe under a visibility pipe, fills the scene, then
 * calls prepare before render, because the checks between the two read the lists and numbers that
 * prepare leaves behind.
 */
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"
#include "LightingTestSupport.h"

using namespace Orvane::Engine;

namespace
{
    class DeferredLightPipeRecordingTest : public Testing::CLightingTest
    {
    protected:
        DeferredLightPipeRecordingTest()
        {
            // The programs the pipe builds its techniques of, as the module registers them.
            CShaderManager* shaders = m_renderer->getShaderManager();
            for (const char* name : {"_orvane_vsDef_RenderInfLight", "_orvane_passThrough"})
            {
                // The list takes its own reference from the raw pointer before the returned
                // temporary lets go of its one.
                m_shaders.emplace_back(
                    shaders->createVertexShaderFromSource(CNameTag(name), "vs", TShaderModel::SM50, 0, nullptr).get());
            }
            for (const char* name :
                 {"_orvane_psDef_RenderInfLight", "_orvane_psDef_RenderPointLight", "_orvane_psDef_RenderSpotLight",
                  "_orvane_psDef_RenderImageLight", "_orvane_psDef_RenderEmissiveOnly", "_orvane_psDef_RenderAtmoExt",
                  "_orvane_psDef_RenderAtmoIns", "_orvane_psDef_DebugShowGBuffer"})
            {
                m_shaders.emplace_back(
                    shaders->createPixelShaderFromSource(CNameTag(name), "ps", TShaderModel::SM50, 0, nullptr).get());
            }
        }
        ~DeferredLightPipeRecordingTest() override { m_shaders.clear(); }

        std::vector<CRefPtr<CShader>> m_shaders;
    };
} // namespace

// On a renderer with no device class there is no shader model to draw materials in: a frame with deferred
// objects, lights and an atmosphere goes through both passes, numbers the atmosphere and draws no object.
TEST_F(DeferredLightPipeRecordingTest, AFrameWithoutAShaderModelDrawsNoObject)
{
    CRefPtr<CVisibilityPipe> visibility;
    m_scene->getPipeManager()->createVisibilityPipe(visibility, CNameTag(), nullptr);
    CRefPtr<CDeferredLightPipe> pipe;
    m_scene->getPipeManager()->createDeferredLightPipe(pipe, CNameTag(), visibility.get());
    // As a child, the pipe is reached through the visibility pipe's prepare and render; the test
    // calls neither on the pipe itself.
    visibility->addChild(pipe.get());
    CObject* object = objectAt(leaf(material("recorded", {.m_runtime = 2})), SVec3DD(0.0, 0.0, 10.0));
    m_scene->getRootNode()->addChild(object);
    pointLight(SVec3DD(0.0, 0.0, 9.0), 3.0);
    infiniteLight(1e4);
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    m_scene->getRootNode()->addChild(atmosphere.get());

    EXPECT_NO_THROW(visibility->prepare(m_camera.get()));
    // The active list counts materials, not objects, so the single object with its one material
    // gives 1.
    EXPECT_EQ(visibility->getRenderLists().getDeferredSorter().getActiveList().getSize(), 1u);
    EXPECT_EQ(pipe->getShaderModel(), 0);
    EXPECT_EQ(pipe->getAtmosphereID(atmosphere.get()), 1u);
    EXPECT_NO_THROW(visibility->render(m_camera.get()));
    m_scene->getRootNode()->removeChild(atmosphere.get());
}
