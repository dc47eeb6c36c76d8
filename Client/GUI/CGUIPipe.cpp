/*
 * Draws the GUI manager's widgets over the scene as a render pipe. The constructor finds the scene
 * through the UI manager and prepares three state blocks once; _renderOnScreen binds them, renders
 * the root panel and then the tool tip, and finishes the context. The UI manager owns the pipe
 * while the pipe refers back weakly, which avoids an ownership cycle and is why each draw looks
 * the manager up again.
 */
#include "Client/GUI/CGUIPipe.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientUIManager.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIToolTip.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/PostPasses.h"

using namespace Orvane::Engine;

namespace
{
    // Blend factors as the state descriptions number them.
    constexpr std::uint32_t C_BLEND_ONE = 1;
    constexpr std::uint32_t C_BLEND_INVERSE_SOURCE_ALPHA = 9;
    constexpr std::uint32_t C_CULL_NONE = 1;

    // Runs as the base class's argument, before the members are initialised; by raising on a null
    // uiManager it lets the m_client initialiser dereference that pointer.
    CScene* applicationScene(CClientUIManager* uiManager)
    {
        CClient* client = uiManager != nullptr ? uiManager->m_client.get() : nullptr;
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        if (application == nullptr || application->m_scene == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The GUI pipe needs the client's application scene\n");
        }
        return application->m_scene.get();
    }

    // The cast also yields null for a null camera, so the assertion covers both a missing camera
    // and one of another type.
    void checkPerspectiveCamera(CCamera* camera)
    {
        auto* pCamera = dynamic_cast<CPerspectiveCamera*>(camera);
        ORVANE_ASSERT(pCamera != nullptr);
    }
} // namespace

CGUIPipe::CGUIPipe(CClientUIManager* uiManager)
    : CRenderPipe(applicationScene(uiManager), CNameTag("GUIPipe")), m_uiManager(uiManager),
      m_client(uiManager->m_client.get())
{
    C3DRenderer* renderer = getRenderer();
    CStateBlockManager* states = renderer != nullptr ? renderer->getStateBlockManager() : nullptr;
    // The pipe still exists without a state manager, with its three state references left null.
    if (states == nullptr)
    {
        return;
    }
    const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
    SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
    // Widgets neither test nor change the scene's depth, so draw order alone decides what lies on
    // top.
    depth.m_depthEnabled = 0;
    depth.m_depthWrite = 0;
    m_depthStencilState = states->createDepthStencilStateBlock(depth, unnamed);
    // Controls clip their children with scissor rectangles.
    SRasterStateDesc raster;
    raster.m_cullMode = C_CULL_NONE;
    raster.m_scissor = 1;
    m_rasterState = states->createRasterStateBlock(raster, unnamed);
    // The GUI's colours are premultiplied by their alpha.
    m_blendState = PostPasses::createBlendState(renderer, C_BLEND_ONE, C_BLEND_INVERSE_SOURCE_ALPHA, C_BLEND_ONE,
                                                C_BLEND_INVERSE_SOURCE_ALPHA);
}

CGUIPipe::~CGUIPipe()
{
    m_blendState = nullptr;
    m_rasterState = nullptr;
    m_depthStencilState = nullptr;
    m_client.reset();
    m_uiManager.reset();
}

void CGUIPipe::_renderOffscreen(CCamera* camera)
{
    checkPerspectiveCamera(camera);
}

void CGUIPipe::_renderOnScreen(CCamera* camera)
{
    checkPerspectiveCamera(camera);
    C3DRenderer* renderer = getRenderer();
    CClientUIManager* uiManager = m_uiManager.get();
    CGUIManager* gui = uiManager != nullptr ? uiManager->m_guiManager.get() : nullptr;
    if (renderer == nullptr || gui == nullptr)
    {
        return;
    }
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
    // With premultiplied colours, white at alpha 0.5 arrives as 0.5; over a background of 0.4 it
    // gives 0.5 + 0.4 * (1 - 0.5) = 0.7.
    renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    CShaderTechnique* technique = renderer->getImmediateTechnique(0);
    if (technique != nullptr)
    {
        renderer->attachTechnique(technique);
    }
    CUIRenderContext* context = gui->getRenderContext();
    gui->getRootPanel()->render(context);
    // Rendered after the whole panel tree so that it covers the widgets.
    if (CUIToolTip* toolTip = gui->getToolTip())
    {
        toolTip->render(context);
    }
    // Finishes while the technique is still attached, and after both the panels and the tool tip
    // have been rendered into the context.
    context->finish();
    if (technique != nullptr)
    {
        renderer->detachTechnique();
    }
}
