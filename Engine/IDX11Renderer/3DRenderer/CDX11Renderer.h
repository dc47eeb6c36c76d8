#pragma once

#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"
#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CCrc32.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/Descs.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;
    class CDX11ShaderTechnique;

    // The renderer core over one Direct3D 11 device and its immediate context. Rendering thread only.
    //
    // Its operations live in several files: construction, the frame and the whole-device operations in
    // CDX11Renderer.cpp; targets, viewports, clears, states, techniques and shaders in
    // CDX11RendererTargets.cpp; resource factories in CDX11RendererFactories.cpp; geometry binding and
    // draws in CDX11RendererGeometry.cpp; the immediate-mode upload in CDX11RendererImmediate.cpp.
    class CDX11Renderer : public C3DRenderer, public IDX11RendererAccess
    {
    public:
        // Vertices of 192 bytes the immediate-mode buffer holds.
        static constexpr std::uint32_t ImmediateBufferVertices = 1024;
        static constexpr std::uint32_t ImmediateBufferBytes = ImmediateBufferVertices * sizeof(SImmediateModeVertex);

        // Takes references on the device's Direct3D device and immediate context and initialises the renderer.
        // depthMode: 0 default, 1 logarithmic, 2 partition, 3 reversed.
        CDX11Renderer(CDX11RenderingDevice* device, std::int32_t depthMode);
        ~CDX11Renderer() override;

        // IDX11RendererAccess.
        D3D11::CDevice* getD3DDevice() const override { return m_device.get(); }
        D3D11::CDeviceContext* getD3DContext() const override { return m_context.get(); }
        CDX11SamplerStateCache* getSamplerStateCache() const override { return &m_samplerCache; }
        void addBufferMemory(TBufferType type, std::int64_t bytes) override;
        // Bytes of the live Direct3D buffers of a type, over every renderer of the process.
        static std::int64_t getBufferMemory(TBufferType type);

        CDX11RenderingDevice* getRenderingDevice() const { return m_renderingDevice; }
        CDX11DeviceCaps* getDeviceCaps() const override { return m_caps; }
        D3D11::CDebug* getDebugInterface() const { return m_debug.get(); }
        D3D11::CBuffer* getImmediateBuffer() const { return m_immediateBuffer.get(); }
        // Depth buffers made for colour targets whose size differs from the swap chain's.
        const CArray<CRefPtr<CRenderTargetView>>& getTempDepthBuffers() const { return m_tempDepthBuffers; }

        // Before a draw: binds the attached technique's resources and the input layout of the bound geometry
        // (the input elements rebuilt first when the binding changed).
        void updateShaderState();
        // Binds the buffer alone at slot 0; null or a buffer without a Direct3D buffer names no buffer, so
        // the input assembler keeps what it had.
        void setVertexBuffer(CVertexBuffer* buffer) override;
        // The input elements of the loose vertex buffers and their key, as of the last rebuild.
        const CArray<D3D11::SInputElementDesc>& getInputElements() const { return m_inputElements; }
        std::uint32_t getInputLayoutKey() const { return m_inputLayoutKey; }

        // Resource factories.
        CRefPtr<CTexture> createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image) override;
        CRefPtr<CTexture> createTexture(CNameTag name, const STextureDesc& desc, const STXBHeader& header,
                                        const std::uint8_t* data, std::uint32_t size) override;
        CRefPtr<CTextureDataView> createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                        CTexture* texture) override;
        CRefPtr<CUnorderedAccessView> createUnorderedAccessView(CNameTag name, const SUnorderedAccessViewDesc& desc,
                                                                C3DRenderResource* resource) override;
        CRefPtr<CRenderTargetView> createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                          CTexture* texture) override;
        CRefPtr<CShaderResourceView> createShaderResourceView(CNameTag name, const SShaderResourceViewDesc& desc,
                                                              C3DRenderResource* resource) override;
        CRefPtr<CVertexShader> createVertexShader(CNameTag name, const CString& source, TShaderModel model,
                                                  std::uint32_t flags, CResourceLocation* location) override;
        CRefPtr<CVertexShader> createVertexShaderFromFile(CNameTag name, const CString& path, TShaderModel model,
                                                          std::uint32_t flags) override;
        CRefPtr<CPixelShader> createPixelShader(CNameTag name, const CString& source, TShaderModel model,
                                                std::uint32_t flags, CResourceLocation* location) override;
        CRefPtr<CPixelShader> createPixelShaderFromFile(CNameTag name, const CString& path, TShaderModel model,
                                                        std::uint32_t flags) override;
        CRefPtr<CComputeShader> createComputeShader(CNameTag name, const CString& source, TShaderModel model,
                                                    std::uint32_t flags, CResourceLocation* location) override;
        CRefPtr<CComputeShader> createComputeShaderFromFile(CNameTag name, const CString& path, TShaderModel model,
                                                            std::uint32_t flags) override;
        CRefPtr<CGeometryShader> createGeometryShader(CNameTag name, const CString& source, TShaderModel model,
                                                      std::uint32_t flags, CResourceLocation* location) override;
        CRefPtr<CGeometryShader> createGeometryShaderFromFile(CNameTag name, const CString& path, TShaderModel model,
                                                              std::uint32_t flags) override;
        CRefPtr<CShader> createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                              const SShaderBlob& blob) override;
        CRefPtr<CShaderTechnique> createShaderTechnique(CNameTag name, CVertexShader* vertex, CPixelShader* pixel,
                                                        CGeometryShader* geometry) override;
        CShaderConstantBuffer* createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                          std::uint32_t byteSize, CShaderConstant** constants,
                                                          std::uint32_t count) override;
        CMaterialCompilerInstructions* createMaterialCompilerInstructions(CMaterialCompiler* compiler) override;
        using C3DRenderer::createIndexBuffer;
        using C3DRenderer::createStructuredBuffer;
        using C3DRenderer::createVertexBuffer;
        CRefPtr<CVertexBuffer> createVertexBuffer(CVertexFormat* format, TBufferUsage usage, const void* data,
                                                  std::uint32_t count, std::uint32_t flags) override;
        CRefPtr<CVertexBufferGroup> createVertexBufferGroup(CVertexBuffer* const* buffers, std::uint32_t count,
                                                            CIndexBuffer* indexBuffer) override;
        CRefPtr<CVertexBufferGroup> createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers, std::uint32_t count,
                                                            CIndexBuffer* indexBuffer) override;
        CRefPtr<CIndexBuffer> createIndexBuffer(bool indices32, TBufferUsage usage, const void* data,
                                                std::uint32_t count, std::uint32_t flags) override;
        CRefPtr<CStructuredBuffer> createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                          std::uint32_t elementSize, std::uint32_t flags,
                                                          const void* data) override;
        CRefPtr<CVertexFormat> createVertexFormat() override;
        CRefPtr<COcclusionQuery> createOcclusionQuery() override;
        CRefPtr<CBlendStateBlock> createBlendStateBlock(CNameTag name, const SBlendStateDesc& desc) override;
        CRefPtr<CDepthStencilStateBlock> createDepthStencilStateBlock(CNameTag name,
                                                                      const SDepthStencilStateDesc& desc) override;
        CRefPtr<CRasterStateBlock> createRasterStateBlock(CNameTag name, const SRasterStateDesc& desc) override;

        // Texture copies.
        void copyTextureRegion(CTexture* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                               std::uint32_t y, std::uint32_t z, CTexture* source, std::uint32_t sourceSubresource,
                               const STextureBox* sourceBox) override;

        // Frame and device.
        void setSwapChain(CSwapChain* swapChain) override;
        void flush() override;
        void submit() override;
        // Only on a device made with the debug layer: validates the context and lists the live objects.
        void debugReport() override;

        // States, clears, viewport.
        void setRasterState(CRasterStateBlock* block) override;
        void setDepthStencilState(CDepthStencilStateBlock* block, std::uint32_t stencilReference) override;
        void setBlendState(CBlendStateBlock* block, const SColorF& blendFactor) override;
        void clear(bool color, bool depth, bool stencil, const SColorF& clearColor, float depthValue) override;
        void clearRenderTarget(std::uint32_t index, const SColorF& color) override;
        void clearDepthStencil(bool depth, bool stencil, float depthValue) override;
        // Reads the first bound viewport back from the context.
        void getViewport(SViewport& viewport) const override;
        void setScissorRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;

        std::uint32_t getTextureInterpolatorCount() const override;
        std::uint32_t getSupportedSampleCount(std::uint32_t format, std::uint32_t wanted) const override;

    protected:
        void _bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth) override;
        void _generateMipmaps(CTexture* texture) override;
        void _applyViewport(const SViewport& viewport) override;
        void _resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source) override;
        std::uint32_t _getSimultaneousRenderTargetCount() const override;
        void _unbindTechnique(CShaderTechnique* technique) override;
        void _bindShader(CShader* shader) override;
        void _dispatchShader(CShader* shader, std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
        void _unbindShader(CShader* shader) override;

        // Geometry and draws.
        void _applyGeometryBindings() override;
        void _drawIndexed(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                          std::int32_t baseVertex, std::uint32_t instanceCount) override;
        void _drawVertices(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount,
                           std::uint32_t instanceCount) override;
        bool _uploadImmediateVertices(const SImmediateModeVertex* vertices, std::uint32_t count, std::uint32_t position,
                                      bool discard) override;
        void _drawImmediate(TPrimitiveType type, std::uint32_t position, std::uint32_t count) override;

    private:
        void _init();
        // Lets go of everything the renderer holds: from the destructor, or when _init throws.
        void _release();
        // Binds only the swap chain's back-buffer and depth views; no targets without a swap chain.
        void _bindSwapChainTargets();
        void _createImmediateTechniques();
        CRefPtr<CShaderTechnique> _createImmediateTechnique(const char* name, CVertexShader* vertex,
                                                            const char* pixelShaderName, const char* missingConstant);
        void _logAdapterMemory();
        void _buildInputElements();
        // A Direct3D buffer of the usage code's usage and CPU access (the failure reported, null); the caller
        // takes the reference.
        D3D11::CBuffer* _createD3DBuffer(std::uint32_t byteWidth, TBufferUsage usage, std::uint32_t bindFlags,
                                         std::uint32_t miscFlags, std::uint32_t stride, const void* data,
                                         const char* failure);

        CDX11RenderingDevice* m_renderingDevice;
        D3D11::CRef<D3D11::CDevice> m_device;
        D3D11::CRef<D3D11::CDeviceContext> m_context;
        // Only on a device made with the debug layer.
        D3D11::CRef<D3D11::CDebug> m_debug;
        // Dynamic vertex buffer of the immediate mode; null when the device refused it.
        D3D11::CRef<D3D11::CBuffer> m_immediateBuffer;
        mutable CDX11SamplerStateCache m_samplerCache;
        CDX11DeviceCaps* m_caps = nullptr;

        // Input layout of the bound vertex buffers: their elements, the bytes the key is made from, the
        // key (CRC-32 of the bytes, 0 when there are none) and the hasher.
        CArray<D3D11::SInputElementDesc> m_inputElements;
        CArray<std::uint8_t> m_inputKeyBytes;
        std::uint32_t m_inputLayoutKey = 0;
        CCrc32 m_hasher;
        // Vertex-format flags of the open immediate-mode primitive.
        std::uint64_t m_primitiveFormat = 0;
        // Set whenever vertex buffers are bound: the input elements are rebuilt before the next draw.
        bool m_vertexBindingChanged = false;
    };
} // namespace Orvane::Engine
