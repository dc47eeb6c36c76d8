/*
 * Makes the Direct3D 11 versions of the core's resources: textures and views, shaders and
 * techniques, state blocks, buffers, vertex formats and occlusion queries. Shader requests are
 * first measured against the device's shader model, so m_caps must be set before they are made.
 * Failure shows in different ways: an unsupported shader gives null, a texture without a device
 * resource raises an exception, and a refused buffer comes back as an object with no Direct3D
 * buffer inside. Results travel in reference pointers that adopt the new object, except constant
 * buffers and material compiler instructions, which are returned raw.
 */
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11OcclusionQuery.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include <atomic>
#include <cstring>

namespace Orvane::Engine
{
    namespace CDX11RendererFactoriesDetail
    {
        // Given to the textures of both texture factories. 16 is also the highest anisotropy a
        // Direct3D 11 sampler accepts.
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
            // A code outside the list needs version 0.0, which any device meets, so an unknown
            // model is not refused by the check built on this function. A new shader model
            // therefore needs its own case here.
            major = 0, minor = 0;
        }

        // Compares major first and looks at minor only when the majors are equal. A 5.0 device
        // runs a 4.1 shader because 5 is above 4, although its minor 0 is below 1; a 4.0 device
        // does not, since the majors match and 0 is below 1.
        bool supportsShaderModel(const CDX11DeviceCaps* caps, TShaderModel model)
        {
            std::uint32_t major = 0;
            std::uint32_t minor = 0;
            requiredShaderModel(model, major, minor);
            const SDeviceCapabilities& capabilities = caps->getCapabilities();
            return capabilities.m_shaderModelMajor > major ||
                   (capabilities.m_shaderModelMajor == major && capabilities.m_shaderModelMinor >= minor);
        }

        // Asks the location manager when there is one and otherwise builds a plain file location,
        // so shaders can be loaded from files even without a manager.
        CRefPtr<CResourceLocation> fileLocation(const CString& path)
        {
            if (CResourceLocationManager* manager = CResourceLocationManager::getInstance())
            {
                // The new pointer takes its own reference before the temporary returned by the
                // manager is destroyed at the end of the statement.
                return CRefPtr<CResourceLocation>(manager->createFileLocation(path).get());
            }
            return CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(path));
        }

        // A shader that made no device object is not handed out.
        template <typename T> CRefPtr<T> keepLoaded(T* shader)
        {
            // Adopted before the test, so the failing return destroys the rejected shader together
            // with this local pointer. The raw pointer stays usable below because this reference
            // keeps the object alive.
            CRefPtr<T> result = CRefPtr<T>::adopt(shader);
            if (shader->getDeviceShader().getShader() == nullptr)
            {
                return CRefPtr<T>();
            }
            return result;
        }

        // Gives null for a null resource and for one that is not a texture of this renderer, such
        // as a buffer. The view factories pass that null on to the view's constructor without
        // testing it.
        CDX11Texture* deviceTextureOf(C3DRenderResource* resource)
        {
            return dynamic_cast<CDX11Texture*>(resource);
        }

        // A shader of one stage, or null where the device's shader model is below the one asked for.
        template <typename TShader>
        CRefPtr<TShader> createStageShader(CDX11Renderer* renderer, const CDX11DeviceCaps* caps, CNameTag name,
                                           const CString& source, TShaderModel model, std::uint32_t flags,
                                           CResourceLocation* location)
        {
            // Tested before the shader object is built, so no work is spent on a stage the device
            // cannot run. Callers cannot tell this null from the one keepLoaded returns for a
            // shader without a device object.
            if (!supportsShaderModel(caps, model))
            {
                return CRefPtr<TShader>();
            }
            return keepLoaded(new TShader(renderer, renderer, name, source, model, flags, location));
        }
    } // namespace CDX11RendererFactoriesDetail

    // Fills the texture from the image, or creates it from the description alone when the image is
    // null. Either way the caller gets a texture with a device resource or an exception, never
    // null.
    CRefPtr<CTexture> CDX11Renderer::createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image)
    {
        // The bounds are inclusive: a width of 8192 passes and 8193 does not.
        ORVANE_ASSERT(desc.m_width <= 8192);
        ORVANE_ASSERT(desc.m_height <= 8192);
        ORVANE_ASSERT(desc.m_depth <= 2048);
        // The texture comes from memory and not from a file, so the shared unknown location stands
        // in for its origin.
        auto texture =
            CRefPtr<CDX11Texture>::adopt(new CDX11Texture(this, this, name, CUnknownResourceLocation::getInstance(),
                                                          desc, CDX11RendererFactoriesDetail::DeviceMaxAnisotropy));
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
            // The local pointer releases the unusable texture while the exception leaves the
            // function.
            ORVANE_RAISE(CInternalErrorException, "Texture is not valid");
        }
        // Converts to the base type: the returned pointer takes its own reference first, then the
        // local one drops its reference, so the texture outlives the return.
        return CRefPtr<CTexture>(texture.get());
    }

    // Differs from createTextureFromImage in its source: the header and size bytes of data supply
    // the contents, and there is no branch for an empty texture. The check on the device resource
    // and the exception are the same.
    CRefPtr<CTexture> CDX11Renderer::createTexture(CNameTag name, const STextureDesc& desc, const STXBHeader& header,
                                                   const std::uint8_t* data, std::uint32_t size)
    {
        ORVANE_ASSERT(desc.m_width <= 8192);
        ORVANE_ASSERT(desc.m_height <= 8192);
        ORVANE_ASSERT(desc.m_depth <= 2048);
        auto texture =
            CRefPtr<CDX11Texture>::adopt(new CDX11Texture(this, this, name, CUnknownResourceLocation::getInstance(),
                                                          desc, CDX11RendererFactoriesDetail::DeviceMaxAnisotropy));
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

    // Works on textures; of the description, just the mip slice reaches the view. Buffers do not
    // come through here, as their factories below let them create their own unordered access view.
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

    // For textures. A structured buffer gets its shader resource view inside
    // createStructuredBuffer instead.
    CRefPtr<CShaderResourceView> CDX11Renderer::createShaderResourceView(CNameTag name,
                                                                         const SShaderResourceViewDesc& desc,
                                                                         C3DRenderResource* resource)
    {
        return CRefPtr<CShaderResourceView>::adopt(new CDX11ShaderResourceView(
            this, this, name, desc, CDX11RendererFactoriesDetail::deviceTextureOf(resource)));
    }

    // Null means either that the device's shader model is too low or that no device shader came
    // out of the source. The pixel, compute and geometry versions follow the same path through
    // createStageShader.
    CRefPtr<CVertexShader> CDX11Renderer::createVertexShader(CNameTag name, const CString& source, TShaderModel model,
                                                             std::uint32_t flags, CResourceLocation* location)
    {
        return CDX11RendererFactoriesDetail::createStageShader<CDX11VertexShader>(this, m_caps, name, source, model,
                                                                                  flags, location);
    }

    // Turns the path into a location and goes on through createVertexShader, so the model check
    // and the null result are the same as for source text. The other stages' file versions are
    // built alike.
    CRefPtr<CVertexShader> CDX11Renderer::createVertexShaderFromFile(CNameTag name, const CString& path,
                                                                     TShaderModel model, std::uint32_t flags)
    {
        // Held in a local because the call below receives a bare pointer; the location must live
        // until that call returns.
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createVertexShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CPixelShader> CDX11Renderer::createPixelShader(CNameTag name, const CString& source, TShaderModel model,
                                                           std::uint32_t flags, CResourceLocation* location)
    {
        return CDX11RendererFactoriesDetail::createStageShader<CDX11PixelShader>(this, m_caps, name, source, model,
                                                                                 flags, location);
    }

    CRefPtr<CPixelShader> CDX11Renderer::createPixelShaderFromFile(CNameTag name, const CString& path,
                                                                   TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CResourceLocation> location = CDX11RendererFactoriesDetail::fileLocation(path);
        return createPixelShader(name, CString(), model, flags, location.get());
    }

    CRefPtr<CComputeShader> CDX11Renderer::createComputeShader(CNameTag name, const CString& source, TShaderModel model,
                                                               std::uint32_t flags, CResourceLocation* location)
    {
        return CDX11RendererFactoriesDetail::createStageShader<CDX11ComputeShader>(this, m_caps, name, source, model,
                                                                                   flags, location);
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
        return CDX11RendererFactoriesDetail::createStageShader<CDX11GeometryShader>(this, m_caps, name, source, model,
                                                                                    flags, location);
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
        // One shader is enough for a technique, for example a vertex shader alone for a depth
        // pass. With none at all the result is null, which callers have to test for, as
        // _createImmediateTechnique does.
        if (vertex == nullptr && pixel == nullptr && geometry == nullptr)
        {
            return CRefPtr<CShaderTechnique>();
        }
        // The casts turn a shader of another class into null, so the technique then sees that
        // stage as absent. The test above looks at the pointers before the casts.
        return CRefPtr<CShaderTechnique>::adopt(new CDX11ShaderTechnique(
            this, name, dynamic_cast<CDX11VertexShader*>(vertex), dynamic_cast<CDX11PixelShader*>(pixel),
            dynamic_cast<CDX11GeometryShader*>(geometry)));
    }

    // Returned as a bare pointer to a new object, so the caller has to see to its release. The
    // block and the constant array are passed through as they came, and count must match the
    // length of the array.
    CShaderConstantBuffer* CDX11Renderer::createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                                     std::uint32_t byteSize,
                                                                     CShaderConstant** constants, std::uint32_t count)
    {
        return new CDX11ShaderConstantBuffer(this, this, name, block, byteSize, constants, count);
    }

    CMaterialCompilerInstructions* CDX11Renderer::createMaterialCompilerInstructions(CMaterialCompiler* compiler)
    {
        // The instructions belong to the compiler's renderer, which need not be this one; without
        // a compiler this renderer takes its place. As with constant buffers, the caller receives
        // a bare pointer to a new object.
        return new CDX11MaterialCompiler(compiler != nullptr ? compiler->getRenderer() : this, compiler);
    }

    // The description goes to the new block as it is, and the result is not tested here. The
    // depth-stencil and raster factories work the same way, each with its own description type.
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
    // Reads both the stage and the shader model from the blob, where the other shader factories
    // get the stage from the method called. The result is the common shader type, so a caller that
    // needs a certain stage has to check or cast it.
    CRefPtr<CShader> CDX11Renderer::createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                         const SShaderBlob& blob)
    {
        // The blob stores the model as a number. One that matches no known code counts as needing
        // 0.0 and passes this check.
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
        // The stage must equal exactly one of the four values; a combination of stages or an
        // unknown value gives null.
        default:
            return CRefPtr<CShader>();
        }
    }
} // namespace Orvane::Engine

// Buffers, vertex formats and occlusion queries.
namespace Orvane::Engine
{
    namespace CDX11RendererBufferFactoriesDetail
    {
        // Numbers the occlusion queries of the process.
        std::atomic<std::uint32_t> s_nextOcclusionQueryID{0};
    } // namespace CDX11RendererBufferFactoriesDetail

    // Shared by the vertex, index and structured buffer factories. The usage code decides who may
    // write the buffer after creation, and the remaining arguments are copied into the
    // description. The returned reference is not held by any smart pointer here, so each caller
    // must pass it on at once.
    D3D11::CBuffer* CDX11Renderer::_createD3DBuffer(std::uint32_t byteWidth, TBufferUsage usage,
                                                    std::uint32_t bindFlags, std::uint32_t miscFlags,
                                                    std::uint32_t stride, const void* data, const char* failure)
    {
        D3D11::SBufferDesc desc;
        desc.m_byteWidth = byteWidth;
        switch (usage)
        {
        // An immutable buffer can never be written after creation, so Direct3D insists on initial
        // data. That is why the factories refuse a static buffer without data before they get
        // here.
        case TBufferUsage::Static:
            desc.m_usage = D3D11::TUsage::Immutable;
            desc.m_cpuAccessFlags = 0;
            break;
        // The CPU rewrites such a buffer by mapping it; the GPU can only read it.
        case TBufferUsage::Dynamic:
            desc.m_usage = D3D11::TUsage::Dynamic;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
            break;
        // Every other usage code gives a buffer the GPU may write. Direct3D 11 allows unordered
        // access on this usage but not on immutable or dynamic buffers, so a request with
        // CBuffer::UnorderedAccess has to end up here to succeed.
        default:
            desc.m_usage = D3D11::TUsage::Default;
            desc.m_cpuAccessFlags = 0;
            break;
        }
        desc.m_bindFlags = bindFlags;
        desc.m_miscFlags = miscFlags;
        desc.m_structureByteStride = stride;
        D3D11::SSubresourceData initial;
        // The row and slice pitches matter for textures only; for a buffer Direct3D reads
        // byteWidth bytes from this pointer, so data must be at least that long.
        initial.m_sysMem = data;
        D3D11::CBuffer* buffer = nullptr;
        // Without data the whole structure is left out, which Direct3D takes as a request for
        // uninitialised contents. A structure holding a null pointer would not mean the same.
        const Platform::TResult result =
            getD3DDevice()->createBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer);
        if (D3D11::failed(result) || buffer == nullptr)
        {
            // The text goes in as an argument of "%s", so a percent sign in it would not be read
            // as a format.
            CD3DUtil::reportError(result, "%s", failure);
            return nullptr;
        }
        return buffer;
    }

    // Makes the device buffer first and then the object around it. 100 vertices of a 32-byte
    // format ask for 3200 bytes. If the device refuses, the caller still gets an object, but one
    // without a Direct3D buffer, and the failure has been reported.
    CRefPtr<CVertexBuffer> CDX11Renderer::createVertexBuffer(CVertexFormat* format, TBufferUsage usage,
                                                             const void* data, std::uint32_t count, std::uint32_t flags)
    {
        if (data == nullptr && usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        // A null format gives an element size of 0 and so a width of 0 bytes, which Direct3D
        // refuses; the result is then an object without a device buffer.
        const std::uint32_t elementSize = format != nullptr ? format->getVertexSize() : 0;
        const std::uint32_t bind =
            D3D11::Bind::VertexBuffer | ((flags & CBuffer::UnorderedAccess) != 0 ? D3D11::Bind::UnorderedAccess : 0);
        D3D11::CBuffer* d3dBuffer =
            _createD3DBuffer(elementSize * count, usage, bind, 0, 0, data, "Failed to create vertex buffer!\n");
        // The reference from _createD3DBuffer goes to the new object, null included; nothing in
        // this method releases it.
        auto buffer = CRefPtr<CDX11VertexBuffer>::adopt(
            new CDX11VertexBuffer(this, this, format, usage, count, flags, d3dBuffer));
        // A view needs a device buffer to refer to, so a refused buffer gets neither a view nor a
        // filled CPU copy.
        if (d3dBuffer != nullptr)
        {
            buffer->createUnorderedAccessView();
            // A buffer may have no CPU copy. Where there is one, it is filled from the same data,
            // so that it starts out equal to what the device received.
            if (data != nullptr && buffer->getCpuCopy() != nullptr)
            {
                // Widened before the multiplication, so the byte count is computed in the width of
                // size_t.
                std::memcpy(buffer->getCpuCopy(), data, std::size_t{elementSize} * count);
            }
        }
        return buffer;
    }

    // Follows createVertexBuffer step by step, with the element size taken from the index width
    // instead of a format.
    CRefPtr<CIndexBuffer> CDX11Renderer::createIndexBuffer(bool indices32, TBufferUsage usage, const void* data,
                                                           std::uint32_t count, std::uint32_t flags)
    {
        if (data == nullptr && usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        // 300 indices take 1200 bytes with 32-bit indices and 600 with 16-bit ones. The data must
        // already have the chosen width, as nothing is converted.
        const std::uint32_t elementSize = indices32 ? 4 : 2;
        D3D11::CBuffer* d3dBuffer = _createD3DBuffer(elementSize * count, usage, D3D11::Bind::IndexBuffer, 0, 0, data,
                                                     "Failed to create index buffer!\n");
        auto buffer = CRefPtr<CDX11IndexBuffer>::adopt(
            new CDX11IndexBuffer(this, this, indices32, usage, count, flags, d3dBuffer));
        if (d3dBuffer != nullptr)
        {
            buffer->createUnorderedAccessView();
            if (data != nullptr && buffer->getCpuCopy() != nullptr)
            {
                std::memcpy(buffer->getCpuCopy(), data, std::size_t{elementSize} * count);
            }
        }
        return buffer;
    }

    // Shaders index this buffer by element, so the stride goes to Direct3D along with the
    // structured flag: 64 elements of 48 bytes make 3072 bytes with a stride of 48. Direct3D 11
    // requires the stride to be a multiple of 4 and at most 2048.
    CRefPtr<CStructuredBuffer> CDX11Renderer::createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                                     std::uint32_t elementSize, std::uint32_t flags,
                                                                     const void* data)
    {
        if (data == nullptr && usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a static buffer without providing initial data.\n");
        }
        // Shader reading is always possible; shader writing is added on request through the flag.
        const std::uint32_t bind =
            D3D11::Bind::ShaderResource | ((flags & CBuffer::UnorderedAccess) != 0 ? D3D11::Bind::UnorderedAccess : 0);
        D3D11::CBuffer* d3dBuffer = _createD3DBuffer(elementSize * count, usage, bind, D3D11::Misc::BufferStructured,
                                                     elementSize, data, "Failed to create structured buffer!\n");
        auto buffer = CRefPtr<CDX11StructuredBuffer>::adopt(
            new CDX11StructuredBuffer(this, this, usage, count, elementSize, flags, d3dBuffer));
        if (d3dBuffer != nullptr)
        {
            // Both views refer to the device buffer, so they are made after it and skipped when it
            // was refused.
            buffer->createUnorderedAccessView();
            buffer->createShaderResourceView();
        }
        return buffer;
    }

    // Bundles vertex buffers with an index buffer under the unnamed tag. The overload below
    // differs in taking an array of reference pointers; in both, count is the number of entries in
    // the array.
    CRefPtr<CVertexBufferGroup> CDX11Renderer::createVertexBufferGroup(CVertexBuffer* const* buffers,
                                                                       std::uint32_t count, CIndexBuffer* indexBuffer)
    {
        auto group = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(this, CNameTag::fromID(CNameTag::UnnamedID), buffers, count, indexBuffer));
        // Runs after construction, when the group knows its buffers, so the caller receives a
        // group whose input elements are already built.
        group->buildInputElements();
        return group;
    }

    CRefPtr<CVertexBufferGroup> CDX11Renderer::createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers,
                                                                       std::uint32_t count, CIndexBuffer* indexBuffer)
    {
        auto group = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(this, CNameTag::fromID(CNameTag::UnnamedID), buffers, count, indexBuffer));
        group->buildInputElements();
        return group;
    }

    CRefPtr<CVertexFormat> CDX11Renderer::createVertexFormat()
    {
        return CRefPtr<CVertexFormat>::adopt(new CDX11VertexFormat(this));
    }

    CRefPtr<COcclusionQuery> CDX11Renderer::createOcclusionQuery()
    {
        // fetch_add returns the value before the addition, so the first query gets 0 and the
        // second 1. Being atomic and shared by the process, the counter gives different ids even
        // to queries of different renderers, until it wraps after 2^32 of them.
        return CRefPtr<COcclusionQuery>::adopt(
            new CDX11OcclusionQuery(this, CDX11RendererBufferFactoriesDetail::s_nextOcclusionQueryID.fetch_add(1)));
    }
} // namespace Orvane::Engine
