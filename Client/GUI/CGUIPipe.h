#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

class CClient;
class CClientUIManager;

// Draws the UI manager's classic GUI (the menus) into whatever target is bound when the on-screen walk reaches
// it: the root panel, then the tool tip on screen, with the built-in untextured immediate-mode technique,
// premultiplied alpha and the GUI's scissor clipping. It has no target of its own and draws nothing in the
// off-screen walk. Main thread only.
class CGUIPipe : public Orvane::Engine::CRenderPipe
{
public:
    // In the client's application scene, named "GUIPipe"; CInvalidArgumentException without one.
    explicit CGUIPipe(CClientUIManager* uiManager);
    ~CGUIPipe() override;
    CGUIPipe(const CGUIPipe&) = delete;
    CGUIPipe& operator=(const CGUIPipe&) = delete;

    Orvane::Engine::CWeakPtr<CClientUIManager> m_uiManager;
    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CRefPtr<Orvane::Engine::CDepthStencilStateBlock> m_depthStencilState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRasterStateBlock> m_rasterState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CBlendStateBlock> m_blendState;

protected:
    // Checks the camera only.
    void _renderOffscreen(Orvane::Engine::CCamera* camera) override;
    // The GUI over the bound target; leaves no technique attached.
    void _renderOnScreen(Orvane::Engine::CCamera* camera) override;
};
