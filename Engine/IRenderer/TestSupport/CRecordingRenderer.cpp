/*
 * Builds, logs and destroys renderer objects without a device. Factories for single shader stages
 * go through buildShader, which checks the shader model, builds the code and answers null on
 * failure; blobs follow a path of their own that copies ready-made code. The swap chain edits its
 * description and target size in memory and notes its resize steps as text. Destroy calls write
 * their log entry before the object goes. The switches that fail an upload or a buffer resize are
 * read after the attempt has been logged, so a refused call still leaves a trace.
 */
#include "CRecordingRenderer.h"

#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // The renderer is asked with the destination first, the same order as the pairs in m_resolves.
    void CRecordingRenderTargetView::resolveTo(CRenderTargetView* destination)
    {
        m_renderer->resolveRenderTarget(destination, this);
    }

    namespace
    {
        std::string nameOf(const CNamed* object)
        {
            const char* text = object->getName().getString().getBuffer();
            // A std::string must not be built from a null pointer, so a name without a buffer is
            // replaced by a literal.
            return text != nullptr ? text : "";
        }

        CRefPtr<CResourceLocation> fileLocation(const CString& path)
        {
            if (CResourceLocationManager* manager = CResourceLocationManager::getInstance())
            {
                // The manager's answer is a temporary that lasts until the end of this statement,
                // so the CRefPtr is built from its raw pointer while the object is still held.
                return CRefPtr<CResourceLocation>(manager->createFileLocation(path).get());
            }
            return CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(path));
        }

        // Shared path of the shader factories for text and files. T is the engine's stage class,
        // but the object made is a CRecordingShader<T>, whose build is called here. Null means
        // that the model is too high or the load failed.
        template <typename T>
        CRefPtr<T> buildShader(CRecordingRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                               std::uint32_t flags, CResourceLocation* location)
        {
            // Models are compared by enumerator value, and one equal to the device's is accepted.
            // The check precedes the allocation, so a refused shader never exists.
            if (static_cast<std::uint32_t>(model) > static_cast<std::uint32_t>(renderer->m_deviceShaderModel))
            {
                return CRefPtr<T>();
            }
            auto* shader = new CRecordingShader<T>(renderer, name, source, model, flags, location);
            // Adopting the object before build lets the early return below drop it through result.
            // The raw pointer stays usable because result holds the object.
            CRefPtr<T> result = CRefPtr<T>::adopt(shader);
            if (!shader->build())
            {
                return CRefPtr<T>();
            }
            return result;
        }

        // The source is empty, so load has only the location to work from. The local CRefPtr holds
        // that location for the whole build.
        template <typename T>
        CRefPtr<T> buildShaderFromFile(CRecordingRenderer* renderer, CNameTag name, const CString& path,
                                       TShaderModel model, std::uint32_t flags)
        {
            CRefPtr<CResourceLocation> location = fileLocation(path);
            return buildShader<T>(renderer, name, CString(), model, flags, location.get());
        }
    } // namespace

    // Reloads the stages in the order vertex, pixel, geometry, skipping those not set. A shared
    // shader is reloaded once per technique: rebuilding the three from makeImmediateTechniques
    // reloads their common vertex shader three times.
    void CRecordingShaderTechnique::rebuild()
    {
        ++m_rebuilds;
        CShader* shaders[] = {m_vertexShader.get(), m_pixelShader.get(), m_geometryShader.get()};
        for (CShader* shader : shaders)
        {
            if (shader != nullptr)
            {
                shader->reload();
            }
        }
    }

    // Buffers and target start with the same size and format but are kept apart, in m_desc and in
    // the m_target members. Each resize hook changes only its own side, so the two can differ in
    // between.
    CRecordingSwapChain::CRecordingSwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t format)
        : m_targetWidth(width), m_targetHeight(height), m_targetFormat(format)
    {
        m_desc.m_width = width;
        m_desc.m_height = height;
        m_desc.m_format = format;
        m_desc.m_depthFormat = 45;
        m_desc.m_bufferCount = 2;
    }

    bool CRecordingSwapChain::_releaseBufferViews()
    {
        m_steps.push_back("release");
        return true;
    }

    bool CRecordingSwapChain::_resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        // Written before the failure switch is read: a refused resize to 640x480 still leaves
        // "resize 640x480" in m_steps, while m_desc keeps its old values. The format is not
        // logged.
        m_steps.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
        if (m_failResize)
        {
            return false;
        }
        m_desc.m_width = width;
        m_desc.m_height = height;
        m_desc.m_format = format;
        return true;
    }

    // The rebind flag survives only in the wording of the step: "recreate bound" when set,
    // "recreate" when not.
    void CRecordingSwapChain::_recreateBufferViews(bool rebind)
    {
        m_steps.push_back(rebind ? "recreate bound" : "recreate");
    }

    // Changes the target alone; m_desc keeps the buffer size until _resizeDeviceBuffers runs.
    bool CRecordingSwapChain::_resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        m_steps.push_back("target " + std::to_string(width) + "x" + std::to_string(height));
        m_targetWidth = width;
        m_targetHeight = height;
        m_targetFormat = format;
        return true;
    }

    bool CRecordingSwapChain::_getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format)
    {
        // On failure the three outputs are left untouched, so a caller must check the result
        // before reading them.
        if (m_failTargetSize)
        {
            return false;
        }
        width = m_targetWidth;
        height = m_targetHeight;
        format = m_targetFormat;
        return true;
    }

    CRecordingRenderer::CRecordingRenderer(std::int32_t depthMode, std::uint32_t simultaneousTargets)
        : C3DRenderer(depthMode), m_simultaneousTargets(simultaneousTargets)
    {
    }

    CRecordingRenderer::~CRecordingRenderer()
    {
        // The managers call back into this renderer while they go: delete them while it is whole.
        shutdown();
        // Units made by makeTextureUnits are raw pointers that have to be released by hand. The
        // list is then emptied, as the base destructor still runs after this body and must not
        // meet released units.
        for (std::uint64_t i = 0; i < m_textureUnits.getSize(); ++i)
        {
            m_textureUnits[i]->release();
        }
        m_textureUnits.clear();
    }

    // A null image selects createEmpty, which has a counter of its own on the texture. The
    // anisotropy limit is passed by value, so changing m_deviceMaxAnisotropy affects only textures
    // made later.
    CRefPtr<CTexture> CRecordingRenderer::createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image)
    {
        auto* texture = new CRecordingTexture(this, name, desc, m_deviceMaxAnisotropy);
        if (image != nullptr)
        {
            texture->createFromImage(image);
        }
        else
        {
            texture->createEmpty();
        }
        return CRefPtr<CTexture>::adopt(texture);
    }

    CRefPtr<CRenderTargetView> CRecordingRenderer::createRenderTargetView(CNameTag name,
                                                                          const SRenderTargetViewDesc& desc,
                                                                          CTexture* texture)
    {
        return CRefPtr<CRenderTargetView>::adopt(new CRecordingRenderTargetView(this, name, desc, texture));
    }

    CRefPtr<CShaderResourceView> CRecordingRenderer::createShaderResourceView(CNameTag name,
                                                                              const SShaderResourceViewDesc& desc,
                                                                              C3DRenderResource* resource)
    {
        // The recording view takes a texture. For a resource of another kind the dynamic_cast
        // gives null, and the view is still made, just without a texture.
        return CRefPtr<CShaderResourceView>::adopt(
            new CRecordingShaderResourceView(this, name, desc, dynamic_cast<CTexture*>(resource)));
    }

    CRefPtr<CVertexShader> CRecordingRenderer::createVertexShader(CNameTag name, const CString& source,
                                                                  TShaderModel model, std::uint32_t flags,
                                                                  CResourceLocation* location)
    {
        return buildShader<CVertexShader>(this, name, source, model, flags, location);
    }

    CRefPtr<CVertexShader> CRecordingRenderer::createVertexShaderFromFile(CNameTag name, const CString& path,
                                                                          TShaderModel model, std::uint32_t flags)
    {
        return buildShaderFromFile<CVertexShader>(this, name, path, model, flags);
    }

    CRefPtr<CPixelShader> CRecordingRenderer::createPixelShader(CNameTag name, const CString& source,
                                                                TShaderModel model, std::uint32_t flags,
                                                                CResourceLocation* location)
    {
        return buildShader<CPixelShader>(this, name, source, model, flags, location);
    }

    CRefPtr<CPixelShader> CRecordingRenderer::createPixelShaderFromFile(CNameTag name, const CString& path,
                                                                        TShaderModel model, std::uint32_t flags)
    {
        return buildShaderFromFile<CPixelShader>(this, name, path, model, flags);
    }

    CRefPtr<CComputeShader> CRecordingRenderer::createComputeShader(CNameTag name, const CString& source,
                                                                    TShaderModel model, std::uint32_t flags,
                                                                    CResourceLocation* location)
    {
        return buildShader<CComputeShader>(this, name, source, model, flags, location);
    }

    CRefPtr<CComputeShader> CRecordingRenderer::createComputeShaderFromFile(CNameTag name, const CString& path,
                                                                            TShaderModel model, std::uint32_t flags)
    {
        return buildShaderFromFile<CComputeShader>(this, name, path, model, flags);
    }

    CRefPtr<CGeometryShader> CRecordingRenderer::createGeometryShader(CNameTag name, const CString& source,
                                                                      TShaderModel model, std::uint32_t flags,
                                                                      CResourceLocation* location)
    {
        return buildShader<CGeometryShader>(this, name, source, model, flags, location);
    }

    CRefPtr<CGeometryShader> CRecordingRenderer::createGeometryShaderFromFile(CNameTag name, const CString& path,
                                                                              TShaderModel model, std::uint32_t flags)
    {
        return buildShaderFromFile<CGeometryShader>(this, name, path, model, flags);
    }

    // Takes code that is already at hand, so build and load are not called. A later reload does
    // run them and, if the load succeeds, replaces these bytes.
    CRefPtr<CShader> CRecordingRenderer::createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                              const SShaderBlob& blob)
    {
        if (blob.m_shaderModel > static_cast<std::uint32_t>(m_deviceShaderModel))
        {
            return CRefPtr<CShader>();
        }
        const auto model = static_cast<TShaderModel>(blob.m_shaderModel);
        const CString none;
        CShader* shader = nullptr;
        // m_code belongs to CRecordingShader and is out of reach through CShader, so the lambda
        // fills it while the concrete type is known. The bytes are copied and do not depend on the
        // blob afterwards.
        auto keep = [&](auto* made) {
            made->m_code.assign(blob.m_data, blob.m_data + blob.m_size);
            shader = made;
        };
        // The accepted values are single bits, one per stage. A combined value such as 3 matches
        // no case and leaves shader null, which is what the caller gets.
        switch (blob.m_shaderType)
        {
        case 1:
            keep(new CRecordingShader<CVertexShader>(this, name, none, model, blob.m_compileFlags, location));
            break;
        case 2:
            keep(new CRecordingShader<CPixelShader>(this, name, none, model, blob.m_compileFlags, location));
            break;
        case 4:
            keep(new CRecordingShader<CGeometryShader>(this, name, none, model, blob.m_compileFlags, location));
            break;
        case 8:
            keep(new CRecordingShader<CComputeShader>(this, name, none, model, blob.m_compileFlags, location));
            break;
        default:
            break;
        }
        return CRefPtr<CShader>::adopt(shader);
    }

    CRefPtr<CShaderTechnique> CRecordingRenderer::createShaderTechnique(CNameTag name, CVertexShader* vertex,
                                                                        CPixelShader* pixel, CGeometryShader* geometry)
    {
        return CRefPtr<CShaderTechnique>::adopt(new CRecordingShaderTechnique(this, name, vertex, pixel, geometry));
    }

    // The name lives in the object, so it is copied before the delete. Shaders, techniques and
    // state blocks share m_destroyed, which shows their order relative to each other.
    void CRecordingRenderer::destroyVertexShader(CVertexShader* shader)
    {
        m_destroyed.push_back(nameOf(shader));
        delete shader;
    }

    void CRecordingRenderer::destroyPixelShader(CPixelShader* shader)
    {
        m_destroyed.push_back(nameOf(shader));
        delete shader;
    }

    void CRecordingRenderer::destroyComputeShader(CComputeShader* shader)
    {
        m_destroyed.push_back(nameOf(shader));
        delete shader;
    }

    void CRecordingRenderer::destroyGeometryShader(CGeometryShader* shader)
    {
        m_destroyed.push_back(nameOf(shader));
        delete shader;
    }

    void CRecordingRenderer::destroyShaderTechnique(CShaderTechnique* technique)
    {
        m_destroyed.push_back(nameOf(technique));
        delete technique;
    }

    // The block is a plain engine object, so the counter is the trace of its making. Blend,
    // depth-stencil and raster blocks are counted together: one of each gives 3.
    CRefPtr<CBlendStateBlock> CRecordingRenderer::createBlendStateBlock(CNameTag name, const SBlendStateDesc& desc)
    {
        ++m_stateBlocksMade;
        return CRefPtr<CBlendStateBlock>::adopt(new CBlendStateBlock(this, name, desc));
    }

    CRefPtr<CDepthStencilStateBlock> CRecordingRenderer::createDepthStencilStateBlock(CNameTag name,
                                                                                      const SDepthStencilStateDesc& desc)
    {
        ++m_stateBlocksMade;
        return CRefPtr<CDepthStencilStateBlock>::adopt(new CDepthStencilStateBlock(this, name, desc));
    }

    CRefPtr<CRasterStateBlock> CRecordingRenderer::createRasterStateBlock(CNameTag name, const SRasterStateDesc& desc)
    {
        ++m_stateBlocksMade;
        return CRefPtr<CRasterStateBlock>::adopt(new CRasterStateBlock(this, name, desc));
    }

    void CRecordingRenderer::destroyStateBlock(CStateBlock* block)
    {
        m_destroyed.push_back(nameOf(block));
        delete block;
    }

    // The recording buffer takes data first and forwards the rest to CVertexBuffer. Null data
    // gives zeroed contents. The derived class is needed for canUpdate and isUnlocked.
    CRefPtr<CVertexBuffer> CRecordingRenderer::createVertexBuffer(CVertexFormat* format, TBufferUsage usage,
                                                                  const void* data, std::uint32_t count,
                                                                  std::uint32_t flags)
    {
        return CRefPtr<CVertexBuffer>::adopt(new CRecordingVertexBuffer(data, this, format, usage, count, flags));
    }

    CRefPtr<CIndexBuffer> CRecordingRenderer::createIndexBuffer(bool indices32, TBufferUsage usage, const void* data,
                                                                std::uint32_t count, std::uint32_t flags)
    {
        return CRefPtr<CIndexBuffer>::adopt(
            new CRecordingBuffer<CIndexBuffer>(data, this, indices32, usage, count, flags));
    }

    CRefPtr<CStructuredBuffer> CRecordingRenderer::createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                                          std::uint32_t elementSize,
                                                                          std::uint32_t flags, const void* data)
    {
        return CRefPtr<CStructuredBuffer>::adopt(
            new CRecordingBuffer<CStructuredBuffer>(data, this, usage, count, elementSize, flags));
    }

    bool CRecordingRenderer::_uploadImmediateVertices(const SImmediateModeVertex* vertices, std::uint32_t count,
                                                      std::uint32_t position, bool discard)
    {
        // Logged before the failure switch is read, so a failed upload adds to m_uploads but adds
        // no vertices.
        m_uploads.push_back(SImmediateUpload{count, position, discard});
        if (m_failUploads)
        {
            return false;
        }
        // Vertices are appended in call order; position and discard neither place nor drop
        // anything. After uploads of 4 and 6 the list has 10, the second batch starting at index 4
        // even if sent with discard.
        m_uploadedVertices.insert(m_uploadedVertices.end(), vertices, vertices + count);
        return true;
    }

    // The three techniques share one vertex shader and have a pixel shader each. All shaders ask
    // for SM50, so with m_deviceShaderModel lowered beforehand the factories answer null. The
    // short sources are kept as code, not compiled.
    void CRecordingRenderer::makeImmediateTechniques()
    {
        const char* names[3] = {"_orvane_techImmediateMode", "_orvane_techImmediateModeTex",
                                "_orvane_techImmediateModeTexCube"};
        CRefPtr<CVertexShader> vertex =
            createVertexShader(CNameTag("_orvane_vsImmediateMode"), "vs", TShaderModel::SM50, 0, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            CRefPtr<CPixelShader> pixel = createPixelShader(CNameTag(), "ps", TShaderModel::SM50, 0, nullptr);
            m_immediateTechniques[i] = createShaderTechnique(CNameTag(names[i]), vertex.get(), pixel.get(), nullptr);
        }
    }

    // Each call numbers its units from 0 again and appends them: calls with 2 and then 3 leave
    // indices 0, 1, 0, 1, 2.
    void CRecordingRenderer::makeTextureUnits(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_textureUnits.add(new CTextureUnit(CNameTag::fromID(CNameTag::UnnamedID), 2, i));
        }
    }

    // The null image makes the texture empty, and its name is the view's with a suffix: "main"
    // gives "main_texture". name must not be null, as it becomes a std::string.
    CRefPtr<CRenderTargetView> CRecordingRenderer::makeTarget(const char* name, std::uint32_t width,
                                                              std::uint32_t height, std::uint32_t format,
                                                              std::uint32_t mipCount)
    {
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = width;
        desc.m_height = height;
        desc.m_mipCount = mipCount;
        desc.m_arraySize = 1;
        desc.m_format = format;
        desc.m_usage = TTextureUsage::Default;
        desc.m_renderable = true;
        std::string textureName = std::string(name) + "_texture";
        CRefPtr<CTexture> texture = createTextureFromImage(CNameTag(textureName.c_str()), desc, nullptr);
        SRenderTargetViewDesc viewDesc;
        viewDesc.m_format = format;
        viewDesc.m_arraySize = 1;
        return createRenderTargetView(CNameTag(name), viewDesc, texture.get());
    }

    // Each call is a binding of its own, even when it repeats the last. The pointers are copied
    // because views is the caller's array; the log does not keep the views alive.
    void CRecordingRenderer::_bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views,
                                                CRenderTargetView* depth)
    {
        SBinding binding;
        binding.m_views.assign(views, views + count);
        binding.m_depth = depth;
        m_bindings.push_back(binding);
    }

    // Only the kind is logged, and the base class does the actual destruction. The entry comes
    // first, so anything destroyed in consequence would follow it in the list.
    void CRecordingRenderer::destroyVertexBuffer(CVertexBuffer* buffer)
    {
        m_destroyedGeometry.emplace_back("VertexBuffer");
        C3DRenderer::destroyVertexBuffer(buffer);
    }

    void CRecordingRenderer::destroyIndexBuffer(CIndexBuffer* buffer)
    {
        m_destroyedGeometry.emplace_back("IndexBuffer");
        C3DRenderer::destroyIndexBuffer(buffer);
    }

    void CRecordingRenderer::destroyStructuredBuffer(CStructuredBuffer* buffer)
    {
        m_destroyedGeometry.emplace_back("StructuredBuffer");
        C3DRenderer::destroyStructuredBuffer(buffer);
    }

    void CRecordingRenderer::destroyVertexBufferGroup(CVertexBufferGroup* group)
    {
        m_destroyedGeometry.emplace_back("VertexBufferGroup");
        C3DRenderer::destroyVertexBufferGroup(group);
    }

    void CRecordingRenderer::destroyVertexFormat(CVertexFormat* format)
    {
        m_destroyedGeometry.emplace_back("VertexFormat");
        C3DRenderer::destroyVertexFormat(format);
    }
} // namespace Orvane::Engine::Testing
