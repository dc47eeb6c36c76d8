#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

namespace Orvane::Engine
{
    namespace CDX11RendererFactoriesDetail
    {
        constexpr float DeviceMaxAnisotropy = 16.0f;

        // The Direct3D shader model (major, minor) a shader-model code needs.
        void requiredShaderModel(TShaderModel model, std::uint32_t& major, std::uint32_t& minor)
        {
            switch (model)
            {
            case TShaderModel::SM20:
                major = 2, minor = 0;
                return;
            case TShaderModel::SM30:
                major = 3, minor = 0;
                return;
            case TShaderModel::SM40:
                major = 4, minor = 0;
                return;
            case TShaderModel::SM41:
                major = 4, minor = 1;
                return;
            case TShaderModel::SM50:
                major = 5, minor = 0;
                return;
            }
            major = 0, minor = 0;
        }

        bool supportsShaderModel(const CDX11DeviceCaps* caps, TShaderModel model)
        {
            std::uint32_t major = 0;
            std::uint32_t minor = 0;
            requiredShaderModel(model, major, minor);
            const SDeviceCapabilities& capabilities = caps->getCapabilities();
            return capabilities.m_shaderModelMajor > major ||
                   (capabilities.m_shaderModelMajor == major && capabilities.m_shaderModelMinor >= minor);
        }

        CRefPtr<CResourceLocation> fileLocation(const CString& path)
        {
            if (CResourceLocationManager* manager = CResourceLocationManager::getInstance())
            {
                return CRefPtr<CResourceLocation>(manager->createFileLocation(path).get());
            }
            return CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(path));
        }

        // A shader that made no device object is not handed out.
        template <typename T> CRefPtr<T> keepLoaded(T* shader)
        {
            CRefPtr<T> result = CRefPtr<T>::adopt(shader);
            if (shader->getDeviceShader().getShader() == nullptr)
            {
                return CRefPtr<T>();
            }
            return result;
        }

        CDX11Texture* deviceTextureOf(C3DRenderResource* resource)
        {
            return dynamic_cast<CDX11Texture*>(resource);
        }
    } // namespace CDX11RendererFactoriesDetail

    CRefPtr<CTexture> CDX11Renderer::createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image)
    {
        ORVANE_ASSERT(desc.m_width <= 8192);
        ORVANE_ASSERT(desc.m_height <= 8192);
        ORVANE_ASSERT(desc.m_depth <= 2048);
        auto texture = CRefPtr<CDX11Texture>::adopt(new CDX11Texture(this, this, name,
                                                                     CUnknownResourceLocation::getInstance(), desc,
                                                                     CDX11RendererFactoriesDetail::DeviceMaxAnisotropy));
        if (image != nullptr)
        {
            texture->createFromImage(image);
        }
        else
        {
            texture->createEmpty();
        }
        if (texture->getResource() == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Texture is not valid");
        }
        return CRefPtr<CTexture>(texture.get());
    }

    CRefPtr<CTexture> CDX11Renderer::createTexture(CNameTag name, const STextureDesc& desc, const STXBHeader& header,
                                                   const std::uint8_t* data, std::uint32_t size)
    {
        ORVANE_ASSERT(desc.m_width <= 8192);
        ORVANE_ASSERT(desc.m_height <= 8192);
        ORVANE_ASSERT(desc.m_depth <= 2048);
        auto texture = CRefPtr<CDX11Texture>::adopt(new CDX11Texture(this, this, name,
                                                                     CUnknownResourceLocation::getInstance(), desc,
                                                                     CDX11RendererFactoriesDetail::DeviceMaxAnisotropy));
        texture->createFromData(header, data, size);
        if (texture->getResource() == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Texture is not valid");
        }
        return CRefPtr<CTexture>(texture.get());
    }

    CRefPtr<CTextureDataView> CDX11Renderer::createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                                   CTexture* texture)
    {
        return CRefPtr<CTextureDataView>::adopt(
            new CDX11TextureDataView(this, this, name, desc, CDX11RendererFactoriesDetail::deviceTextureOf(texture)));
    }

    CRefPtr<CUnorderedAccessView> CDX11Renderer::createUnorderedAccessView(CNameTag name,
                                                                           const SUnorderedAccessViewDesc& desc,
                                                                           C3DRenderResource* resource)
    {
        return CRefPtr<CUnorderedAccessView>::adopt(new CDX11UnorderedAccessView(
            this, this, name, desc.m_mipSlice, CDX11RendererFactoriesDetail::deviceTextureOf(resource)));
    }

    CRefPtr<CRenderTargetView> CDX11Renderer::createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                                     CTexture* texture)
    {
        return CRefPtr<CRenderTargetView>::adopt(
            new CDX11RenderTargetView(this, this, name, desc, CDX11RendererFactoriesDetail::deviceTextureOf(texture)));
    }

    CRefPtr<CShaderResourceView> CDX11Renderer::createShaderResourceView(CNameTag name,
                                                                         const SShaderResourceViewDesc& desc,
                                                                         C3DRenderResource* resource)
    {
        return CRefPtr<CShaderResourceView>::adopt(new CDX11ShaderResourceView(
            this, this, name, desc, CDX11RendererFactoriesDetail::deviceTextureOf(resource)));
    }

    CRefPtr<CVertexShader> CDX11Renderer::createVertexShader(CNameTag name, const CString& source, TShaderModel model,
                                                             std::uint32_t flags, CResourceLocation* location)
    {
        if (!CDX11RendererFactoriesDetail::supportsShaderModel(m_caps, model))
        {
            return CRefPtr<CVertexShader>();
        }
        return CDX11RendererFactoriesDetail::keepLoaded(
            new CDX11VertexShader(this, this, name, source, model, flags, location));
    }

    CRefPtr<CVertexShader> CDX11Renderer::createVertexShaderFromFile(CNameTag name, const CString& path,
                                                                     TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createVertexShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CPixelShader> CDX11Renderer::createPixelShader(CNameTag name, const CString& source, TShaderModel model,
                                                           std::uint32_t flags, CResourceLocation* location)
    {
        if (!CDX11RendererFactoriesDetail::supportsShaderModel(m_caps, model))
        {
            return CRefPtr<CPixelShader>();
        }
        return CDX11RendererFactoriesDetail::keepLoaded(
            new CDX11PixelShader(this, this, name, source, model, flags, location));
    }

    CRefPtr<CPixelShader> CDX11Renderer::createPixelShaderFromFile(CNameTag name, const CString& path,
                                                                   TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createPixelShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CComputeShader> CDX11Renderer::createComputeShader(CNameTag name, const CString& source,
                                                               TShaderModel model, std::uint32_t flags,
                                                               CResourceLocation* location)
    {
        if (!CDX11RendererFactoriesDetail::supportsShaderModel(m_caps, model))
        {
            return CRefPtr<CComputeShader>();
        }
        return CDX11RendererFactoriesDetail::keepLoaded(
            new CDX11ComputeShader(this, this, name, source, model, flags, location));
    }

    CRefPtr<CComputeShader> CDX11Renderer::createComputeShaderFromFile(CNameTag name, const CString& path,
                                                                       TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createComputeShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CGeometryShader> CDX11Renderer::createGeometryShader(CNameTag name, const CString& source,
                                                                 TShaderModel model, std::uint32_t flags,
                                                                 CResourceLocation* location)
    {
        if (!CDX11RendererFactoriesDetail::supportsShaderModel(m_caps, model))
        {
            return CRefPtr<CGeometryShader>();
        }
        return CDX11RendererFactoriesDetail::keepLoaded(
            new CDX11GeometryShader(this, this, name, source, model, flags, location));
    }

    CRefPtr<CGeometryShader> CDX11Renderer::createGeometryShaderFromFile(CNameTag name, const CString& path,
                                                                         TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createGeometryShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CShaderTechnique> CDX11Renderer::createShaderTechnique(CNameTag name, CVertexShader* vertex,
                                                                   CPixelShader* pixel, CGeometryShader* geometry)
    {
        if (vertex == nullptr && pixel == nullptr && geometry == nullptr)
        {
            return CRefPtr<CShaderTechnique>();
        }
        return CRefPtr<CShaderTechnique>::adopt(new CDX11ShaderTechnique(
            this, name, dynamic_cast<CDX11VertexShader*>(vertex), dynamic_cast<CDX11PixelShader*>(pixel),
            dynamic_cast<CDX11GeometryShader*>(geometry)));
    }

    CShaderConstantBuffer* CDX11Renderer::createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                                     std::uint32_t byteSize,
                                                                     CShaderConstant** constants, std::uint32_t count)
    {
        return new CDX11ShaderConstantBuffer(this, this, name, block, byteSize, constants, count);
    }

    CMaterialCompilerInstructions* CDX11Renderer::createMaterialCompilerInstructions(CMaterialCompiler* compiler)
    {
        return new CDX11MaterialCompiler(compiler != nullptr ? compiler->getRenderer() : this, compiler);
    }

    CRefPtr<CBlendStateBlock> CDX11Renderer::createBlendStateBlock(CNameTag name, const SBlendStateDesc& desc)
    {
        return CRefPtr<CBlendStateBlock>::adopt(new CDX11BlendStateBlock(this, this, name, desc));
    }

    CRefPtr<CDepthStencilStateBlock> CDX11Renderer::createDepthStencilStateBlock(CNameTag name,
                                                                                 const SDepthStencilStateDesc& desc)
    {
        return CRefPtr<CDepthStencilStateBlock>::adopt(new CDX11DepthStencilStateBlock(this, this, name, desc));
    }

    CRefPtr<CRasterStateBlock> CDX11Renderer::createRasterStateBlock(CNameTag name, const SRasterStateDesc& desc)
    {
        return CRefPtr<CRasterStateBlock>::adopt(new CDX11RasterStateBlock(this, this, name, desc));
    }
} // namespace Orvane::Engine

namespace Orvane::Engine
{
    CRefPtr<CShader> CDX11Renderer::createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                         const SShaderBlob& blob)
    {
        if (!CDX11RendererFactoriesDetail::supportsShaderModel(m_caps, static_cast<TShaderModel>(blob.m_shaderModel)))
        {
            return CRefPtr<CShader>();
        }
        switch (blob.m_shaderType)
        {
        case ShaderStage::Vertex:
            return CRefPtr<CShader>::adopt(new CDX11VertexShader(this, this, name, location, blob));
        case ShaderStage::Pixel:
            return CRefPtr<CShader>::adopt(new CDX11PixelShader(this, this, name, location, blob));
        case ShaderStage::Geometry:
            return CRefPtr<CShader>::adopt(new CDX11GeometryShader(this, this, name, location, blob));
        case ShaderStage::Compute:
            return CRefPtr<CShader>::adopt(new CDX11ComputeShader(this, this, name, location, blob));
        default:
            return CRefPtr<CShader>();
        }
    }
} // namespace Orvane::Engine
