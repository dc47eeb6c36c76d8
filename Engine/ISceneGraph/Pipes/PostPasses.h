#pragma once
// The steps every full-screen post-processing pass shares: one target bound alone, textures on units,
// a quad with one texture-coordinate set, the units emptied and the technique detached afterwards.

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/STextureDesc.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;

    namespace PostPasses
    {
        // Unit index the technique gives a texture name; NoUnit when it has none.
        constexpr std::uint32_t NoUnit = 0xFFFFFFFFu;

        // The technique of the pass-through vertex shader and the named pixel shader, under the name.
        CRefPtr<CShaderTechnique> createTechnique(C3DRenderer* renderer, const char* name, const char* pixelShader);
        // The same with a named vertex shader of the library.
        CRefPtr<CShaderTechnique> createTechnique(C3DRenderer* renderer, const char* name, const char* vertexShader,
                                                  const char* pixelShader);
        // The states of a full-screen pass, named prefix + "BlendState", "RasterState", "DepthState": no
        // blending, no culling, neither depth test nor writes nor stencil.
        void createStates(C3DRenderer* renderer, const char* prefix, CRefPtr<CBlendStateBlock>& blend,
                          CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depth);
        // An unnamed blend state blending the first target: source x factor + destination x factor, for colour
        // and alpha each (factors as the state descriptions number them), writing the channels of the mask.
        CRefPtr<CBlendStateBlock> createBlendState(C3DRenderer* renderer, std::uint32_t sourceColor,
                                                   std::uint32_t destinationColor, std::uint32_t sourceAlpha,
                                                   std::uint32_t destinationAlpha, std::uint8_t writeMask = 0xF);
        // The window's size: the swap chain's, else the viewport's, each at least 1.
        void windowSize(C3DRenderer* renderer, std::uint32_t& width, std::uint32_t& height);
        // The 3D scene's size: the window's scaled by the renderer's scene scale, as sceneResizeCallback gives it.
        void sceneSize(C3DRenderer* renderer, std::uint32_t& width, std::uint32_t& height);
        // The matrix as the constant takes it, transposed when its layout asks; a null constant is skipped.
        void setMatrix(CShaderConstant* constant, const SMatrix44F& matrix);
        // The technique's constant of that name, null when it declares none.
        CShaderConstant* findConstant(CShaderTechnique* technique, const char* name);
        std::uint32_t findUnit(CShaderTechnique* technique, const char* textureName);

        // DXGI formats of the post-processing targets.
        constexpr std::uint32_t FormatRGBA32F = 2;
        constexpr std::uint32_t FormatRGBA16F = 10;
        constexpr std::uint32_t FormatR11G11B10F = 26;
        constexpr std::uint32_t FormatRGBA8 = 28;
        constexpr std::uint32_t FormatR32F = 41;
        // Texture flag: unordered (compute) access.
        constexpr std::uint32_t UnorderedAccess = 1;

        // An unnamed render target with one mip level.
        CRefPtr<CRenderTargetView> createTarget(C3DRenderer* renderer, std::uint32_t width, std::uint32_t height,
                                                std::uint32_t format, std::uint32_t flags = 0);

        void bindTarget(C3DRenderer* renderer, CRenderTargetView* target);
        // Unit NoUnit binds nothing.
        void bindTexture(C3DRenderer* renderer, std::uint32_t unit, CTexture* texture);
        void unbindTexture(C3DRenderer* renderer, std::uint32_t unit);
        void sampling(CTexture* texture, TTexFilter filter, bool clamp);

        // Draws through the technique with each texture on the unit the technique gives its name (names it
        // lacks and null textures are skipped), then unbinds them in reverse order and detaches. A null
        // target keeps the bound one.
        void drawNamed(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* target,
                       std::initializer_list<std::pair<const char*, CTexture*>> textures);

        // Binds the target, draws the texture through the technique (none: the renderer's copy) on unit 0,
        // and leaves unit and technique free.
        void draw(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* target, CTexture* source);
    } // namespace PostPasses
} // namespace Orvane::Engine
