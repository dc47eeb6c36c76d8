/*
 * Wraps the texture manager and shader constants for the fluid code. Targets and tables get their
 * sampler settings as soon as they are made, and names come from a common base plus a suffix. The
 * setters accept the null that PostPasses::findConstant returns for an undeclared constant, so
 * callers need no checks of their own.
 */
#include "ISceneGraph/Pipes/Fluids/FluidPasses.h"

#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

namespace Orvane::Engine::FluidPasses
{
    CNameTag suffixed(const CNameTag& name, const char* suffix)
    {
        return CNameTag(name.getString() + suffix);
    }

    CRefPtr<CRenderTargetView> createTarget(C3DRenderer* renderer, const CNameTag& name, const char* suffix,
                                            std::uint32_t size, bool mips, TTexAddressMode address, TTexFilter filter)
    {
        CRefPtr<CRenderTargetView> target = renderer->getTextureManager()->createRenderTarget(
            suffixed(name, suffix), size, size, FormatRGBA32F, 0, 0, mips);
        // A failed creation is not reported here: the null goes back to the caller, who has to
        // test for it.
        if (target && target->getTexture() != nullptr)
        {
            target->getTexture()->setAddressMode(address);
            target->getTexture()->setFilter(filter);
        }
        return target;
    }

    CRefPtr<CTexture> uploadTable(C3DRenderer* renderer, const CNameTag& image, const CNameTag& texture,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t format, const void* texels,
                                  TTexAddressMode address, TTexFilter filter)
    {
        // adopt takes over the reference that new starts with, so the image loses it when table
        // leaves scope. The texels have to fill width x height in the given format: two floats
        // each for FormatRG32F, one for FormatR32F.
        auto table = CRefPtr<C2DImage>::adopt(new C2DImage(image, width, height, format, texels, 1, 1));
        CRefPtr<CTexture> result =
            renderer->getTextureManager()->createTexture2DFromImage(texture, table.get(), TTextureUsage::Static, 0, false);
        if (result)
        {
            result->setAddressMode(address);
            result->setFilter(filter);
        }
        return result;
    }

    void setFloat(CShaderConstant* constant, float value)
    {
        if (constant != nullptr)
        {
            constant->setFloat(value);
        }
    }

    void setInt(CShaderConstant* constant, std::int32_t value)
    {
        if (constant != nullptr)
        {
            constant->setInt(value);
        }
    }

    void setBool(CShaderConstant* constant, bool value)
    {
        if (constant != nullptr)
        {
            // The constant takes an integer, so true is written as exactly 1.
            constant->setBool(value ? 1u : 0u);
        }
    }
} // namespace Orvane::Engine::FluidPasses
