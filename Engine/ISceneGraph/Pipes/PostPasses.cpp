/*
 * Collects the building blocks of full-screen passes: techniques, state blocks, sizes, targets and
 * the draws themselves. A pass usually makes its technique and looks up its constants once, then
 * calls drawNamed or draw for each frame. Both draws bind their inputs, render the quad, and empty
 * the units again before they return. NoUnit runs through the lookup and binding helpers as the
 * mark for a texture the technique does not use, so a missing name needs no special case.
 */
#include "ISceneGraph/Pipes/PostPasses.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

#include <algorithm>
#include <string>

namespace Orvane::Engine::PostPasses
{
    CRefPtr<CShaderTechnique> createTechnique(C3DRenderer* renderer, const char* name, const char* pixelShader)
    {
        // The vertex shader name makes this the four-argument overload, which does the work.
        return createTechnique(renderer, name, "_orvane_passThrough", pixelShader);
    }

    CRefPtr<CShaderTechnique> createTechnique(C3DRenderer* renderer, const char* name, const char* vertexShader,
                                              const char* pixelShader)
    {
        CShaderManager* shaders = renderer->getShaderManager();
        // The two references hold the shaders until the technique has been created from them.
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag(vertexShader));
        CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag(pixelShader));
        return shaders->createTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
    }

    void createStates(C3DRenderer* renderer, const char* prefix, CRefPtr<CBlendStateBlock>& blend,
                      CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depth)
    {
        CStateBlockManager* states = renderer->getStateBlockManager();
        const std::string base(prefix);
        blend = states->createBlendStateBlock(SBlendStateDesc(), CNameTag((base + "BlendState").c_str()));
        SRasterStateDesc rasterDesc;
        // Without culling the winding of the quad does not matter.
        rasterDesc.m_cullMode = 0;
        raster = states->createRasterStateBlock(rasterDesc, CNameTag((base + "RasterState").c_str()));
        // The remaining fields keep their defaults; with depth and stencil off, the pass neither
        // depends on the bound depth buffer nor changes it.
        SDepthStencilStateDesc depthDesc = SDepthStencilStateDesc::makeDefault();
        depthDesc.m_depthEnabled = 0;
        depthDesc.m_depthWrite = 0;
        depthDesc.m_stencilEnabled = 0;
        depth = states->createDepthStencilStateBlock(depthDesc, CNameTag((base + "DepthState").c_str()));
    }

    CRefPtr<CBlendStateBlock> createBlendState(C3DRenderer* renderer, std::uint32_t sourceColor,
                                               std::uint32_t destinationColor, std::uint32_t sourceAlpha,
                                               std::uint32_t destinationAlpha, std::uint8_t writeMask)
    {
        SBlendStateDesc desc;
        // Only the first target's entry is changed, so with several targets bound the others keep
        // the default description.
        SRenderTargetBlendDesc& target = desc.m_targets[0];
        target.m_blendEnabled = 1;
        target.m_sourceColor = sourceColor;
        target.m_destinationColor = destinationColor;
        target.m_sourceAlpha = sourceAlpha;
        target.m_destinationAlpha = destinationAlpha;
        target.m_writeMask = writeMask;
        return renderer->getStateBlockManager()->createBlendStateBlock(desc, CNameTag::fromID(CNameTag::UnnamedID));
    }

    void windowSize(C3DRenderer* renderer, std::uint32_t& width, std::uint32_t& height)
    {
        SViewport viewport;
        renderer->getViewport(viewport);
        // The viewport is the fallback and has to be written first, because the callback replaces
        // it when there is a swap chain. The cast drops fractions, so a width of 0.5 becomes 0 and
        // is then raised to 1.
        width = std::max(1u, static_cast<std::uint32_t>(viewport.m_width));
        height = std::max(1u, static_cast<std::uint32_t>(viewport.m_height));
        backBufferResizeCallback(renderer, nullptr, 0, width, height);
    }

    void sceneSize(C3DRenderer* renderer, std::uint32_t& width, std::uint32_t& height)
    {
        windowSize(renderer, width, height);
        // The callback works in place on the window size just written: at a scene scale of 0.5,
        // 1920 x 1080 becomes 960 x 540.
        sceneResizeCallback(renderer, nullptr, 0, width, height);
    }

    void setMatrix(CShaderConstant* constant, const SMatrix44F& matrix)
    {
        if (constant == nullptr)
        {
            return;
        }
        // Transposing works in place, so it is done on a copy and the caller's matrix stays as it
        // was.
        SMatrix44F written = matrix;
        if (constant->isTransposed())
        {
            written.transpose();
        }
        constant->setMatrix44(written);
    }

    CShaderConstant* findConstant(CShaderTechnique* technique, const char* name)
    {
        // Starts as null so that a failed lookup, or a null technique, returns null. The pointer
        // is handed out without a reference of its own.
        CShaderConstant* constant = nullptr;
        if (technique != nullptr)
        {
            technique->findConstantId(CString(name), &constant);
        }
        return constant;
    }

    std::uint32_t findUnit(CShaderTechnique* technique, const char* textureName)
    {
        // A null technique counts as one that lacks the name, and bindTexture and unbindTexture
        // both accept the result.
        return technique != nullptr ? technique->findTextureUnit(CString(textureName)) : NoUnit;
    }

    CRefPtr<CRenderTargetView> createTarget(C3DRenderer* renderer, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t format, std::uint32_t flags)
    {
        return renderer->getTextureManager()->createRenderTarget(CNameTag::fromID(CNameTag::UnnamedID), width, height,
                                                                 format, 0, flags, false);
    }

    void bindTarget(C3DRenderer* renderer, CRenderTargetView* target)
    {
        // Passes an array of one and no depth target, so a set of several targets bound earlier is
        // replaced by this one.
        renderer->setRenderTargets(1, &target, nullptr);
    }

    void bindTexture(C3DRenderer* renderer, std::uint32_t unit, CTexture* texture)
    {
        // NoUnit is 0xFFFFFFFF and no real index, so it must not reach getTextureUnit.
        if (unit != NoUnit)
        {
            renderer->getTextureUnit(unit)->attachTexture(texture);
        }
    }

    void unbindTexture(C3DRenderer* renderer, std::uint32_t unit)
    {
        if (unit != NoUnit)
        {
            renderer->getTextureUnit(unit)->detachTexture();
        }
    }

    void sampling(CTexture* texture, TTexFilter filter, bool clamp)
    {
        // The settings stay on the texture after the pass. With clamp false the address mode is
        // left as it is, not set to wrap.
        texture->setFilter(filter);
        if (clamp)
        {
            texture->setAddressMode(TTexAddressMode::Clamp);
        }
    }

    void drawNamed(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* target,
                   std::initializer_list<std::pair<const char*, CTexture*>> textures)
    {
        // Passing null is how a caller draws into several targets: it binds them itself
        // beforehand, as the Phillips spectrum does with its pair.
        if (target != nullptr)
        {
            bindTarget(renderer, target);
        }
        renderer->attachTechnique(technique);
        // Holds the units to empty after the draw. Skipped entries take a place too, so a list has
        // to stay within eight textures.
        std::uint32_t units[8];
        std::uint32_t count = 0;
        for (const auto& [name, texture] : textures)
        {
            // A null texture and an unknown name both end as NoUnit, which the binding and the
            // later unbinding pass over.
            const std::uint32_t unit = texture != nullptr ? findUnit(technique, name) : NoUnit;
            bindTexture(renderer, unit, texture);
            if (count < 8)
            {
                units[count++] = unit;
            }
        }
        renderer->renderFullScreenQuad(1);
        // Emptying the units lets a following pass render into a texture that was read here, since
        // a texture should not be input and target at once.
        while (count > 0)
        {
            unbindTexture(renderer, units[--count]);
        }
        renderer->detachTechnique();
    }

    void draw(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* target, CTexture* source)
    {
        bindTarget(renderer, target);
        // Attach and detach hang on the same test, so a draw without a technique does not detach
        // one it never attached.
        if (technique != nullptr)
        {
            renderer->attachTechnique(technique);
        }
        // The source goes to unit 0 without a name lookup, so the pixel shader has to read its
        // texture there; drawNamed is the one for shaders with several inputs.
        bindTexture(renderer, 0, source);
        renderer->renderFullScreenQuad(1);
        unbindTexture(renderer, 0);
        if (technique != nullptr)
        {
            renderer->detachTechnique();
        }
    }
} // namespace Orvane::Engine::PostPasses
