#pragma once
// The GUI drawn over the bound target as a GUI pass draws it: a pixel projection of the viewport's size, the
// built-in immediate-mode technique attached, no culling, scissor on; the root panel rendered and the context
// finished.
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/SViewport.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"

namespace Orvane::Engine::Testing
{
    // False, drawing nothing, when the renderer has no immediate-mode technique.
    inline bool drawGUIPass(C3DRenderer* renderer, CGUIManager* manager)
    {
        CShaderTechnique* technique = nullptr;
        const CArray<CShaderTechnique*>& techniques = renderer->getShaderManager()->getTechniques();
        for (std::uint64_t i = 0; i < techniques.getSize(); ++i)
        {
            if (techniques[i]->getName().getString() == CString("_orvane_techImmediateMode"))
            {
                technique = techniques[i];
            }
        }
        if (technique == nullptr)
        {
            return false;
        }
        SViewport viewport;
        renderer->getViewport(viewport);
        SMatrix44F projection;
        projection(0, 0) = 2.0f / viewport.m_width;
        projection(1, 1) = -2.0f / viewport.m_height;
        projection(3, 0) = -1.0f;
        projection(3, 1) = 1.0f;
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setViewMatrix(SMatrix44F());
        renderer->setProjectionMatrix(projection);
        SRasterStateDesc raster;
        raster.m_cullMode = 1;
        raster.m_scissor = 1;
        CRefPtr<CRasterStateBlock> rasterState = renderer->getStateBlockManager()->createRasterStateBlock(raster, CNameTag());
        renderer->setRasterState(rasterState.get());
        renderer->attachTechnique(technique);
        manager->update(0.0f);
        CUIRenderContext* context = manager->getRenderContext();
        manager->getRootPanel()->render(context);
        context->finish();
        renderer->detachTechnique();
        return true;
    }
} // namespace Orvane::Engine::Testing
