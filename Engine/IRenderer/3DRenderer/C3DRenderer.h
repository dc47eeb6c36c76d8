#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SPlane3DD.h"
#include "IKernel/Maths/3D/SSphere3DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorB.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "IRenderer/3DRenderer/SViewport.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderResource;
    class C3DRenderer;
    class CDefaultColorTexture;
    class CDefaultDepthTexture;
    class CDeviceCaps;
    class CGeometryManager;
    class CImage;
    class CMaterialCompiler;
    class CMaterialCompilerInstructions;
    class CMaterialManager;
    class CRenderTargetView;
    class CShaderManager;
    class CStateBlockManager;
    class CShaderResourceView;
    class CTexture;
    class CTextureAllocator;
    class CTextureDataView;
    class CTextureManager;
    class CUnorderedAccessView;
    class CVolume;
    struct STXBHeader;

    // Told where the renderer's draws may write while it is set: a pass that reads its target back can skip the
    // pixels no draw touched. Clears and copies are not reported.
    class IDrawAreaListener
    {
    public:
        virtual ~IDrawAreaListener() = default;
        // Pixels of the bound target a draw may write: x0 <= x < x1, y0 <= y < y1, y down; not clipped to the
        // target. An immediate primitive reports each of its triangles, lines or points with area; other draws
        // (buffers, instancing) and primitives reaching behind the eye report the whole viewport.
        virtual void onDrawArea(float x0, float y0, float x1, float y1) = 0;
    };

    // The values whose changes the renderer counts, in counter order.
    enum class TTrackedValue : std::uint32_t
    {
        Projection = 0,
        View = 1,
        World = 2,
        PreviousView = 3,
        JitteredProjection = 4,
        PreviousWorld = 5,
        Viewport = 6,
        Count = 7,
    };

    // A box of texels: left, top, front inclusive; right, bottom, back exclusive.
    struct STextureBox
    {
        std::uint32_t m_left = 0;
        std::uint32_t m_top = 0;
        std::uint32_t m_front = 0;
        std::uint32_t m_right = 0;
        std::uint32_t m_bottom = 0;
        std::uint32_t m_back = 0;
    };

    struct SLoadingScreenCallback
    {
        void* m_userData = nullptr;
        void (*m_function)(void* userData, C3DRenderer* renderer) = nullptr;
    };

    // The device-independent renderer every subsystem draws through. The graphics back end derives from
    // it and does the device work; this base keeps the frame, the matrices with their change counters,
    // the render-target binding rules, the statistics and the loading screen.
    class C3DRenderer : public CManaged
    {
    public:
        static constexpr std::uint32_t MaxRenderTargets = 16;

        explicit C3DRenderer(std::int32_t depthMode);
        ~C3DRenderer() override;
        C3DRenderer(const C3DRenderer&) = delete;
        C3DRenderer& operator=(const C3DRenderer&) = delete;

        // The first renderer constructed while none was published; null when none is.
        static C3DRenderer* getGlobal();

        void _onDestroy() override;
        // Told when the attached swap chain resized its buffers; the renderer itself keeps nothing that
        // depends on the size (render targets follow through their resize callbacks).
        virtual void onSwapChainResized(CSwapChain*) {}

        // Resources. A texture made from an image fills it from the image, or leaves it empty without one.
        virtual CRefPtr<CTexture> createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image) = 0;
        // From the raw mip data of a TXB file (CTexture::createFromData).
        virtual CRefPtr<CTexture> createTexture(CNameTag name, const STextureDesc& desc, const STXBHeader& header,
                                                const std::uint8_t* data, std::uint32_t size) = 0;
        virtual CRefPtr<CTextureDataView> createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                                CTexture* texture) = 0;
        virtual CRefPtr<CUnorderedAccessView> createUnorderedAccessView(CNameTag name,
                                                                        const SUnorderedAccessViewDesc& desc,
                                                                        C3DRenderResource* resource) = 0;
        virtual CRefPtr<CRenderTargetView> createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                                  CTexture* texture) = 0;
        virtual CRefPtr<CShaderResourceView> createShaderResourceView(CNameTag name, const SShaderResourceViewDesc& desc,
                                                                      C3DRenderResource* resource) = 0;
        // Deletes what it is handed (managers call it on their objects' last release).
        virtual void destroyResource(C3DRenderResource* resource);
        virtual void copyTextureRegion(CTexture* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                                       std::uint32_t y, std::uint32_t z, CTexture* source,
                                       std::uint32_t sourceSubresource, const STextureBox* sourceBox) = 0;
        // Both views must be over 2D textures; the destination's resize callback runs first.
        virtual void resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source);

        // Shaders. The file forms read a shader blob or source text from the path. Empty when the device
        // lacks the shader model or no device shader results.
        virtual CRefPtr<CVertexShader> createVertexShader(CNameTag name, const CString& source, TShaderModel model,
                                                          std::uint32_t flags, CResourceLocation* location) = 0;
        virtual CRefPtr<CVertexShader> createVertexShaderFromFile(CNameTag name, const CString& path,
                                                                  TShaderModel model, std::uint32_t flags) = 0;
        virtual CRefPtr<CPixelShader> createPixelShader(CNameTag name, const CString& source, TShaderModel model,
                                                        std::uint32_t flags, CResourceLocation* location) = 0;
        virtual CRefPtr<CPixelShader> createPixelShaderFromFile(CNameTag name, const CString& path, TShaderModel model,
                                                                std::uint32_t flags) = 0;
        virtual CRefPtr<CComputeShader> createComputeShader(CNameTag name, const CString& source, TShaderModel model,
                                                            std::uint32_t flags, CResourceLocation* location) = 0;
        virtual CRefPtr<CComputeShader> createComputeShaderFromFile(CNameTag name, const CString& path,
                                                                    TShaderModel model, std::uint32_t flags) = 0;
        virtual CRefPtr<CGeometryShader> createGeometryShader(CNameTag name, const CString& source, TShaderModel model,
                                                              std::uint32_t flags, CResourceLocation* location) = 0;
        virtual CRefPtr<CGeometryShader> createGeometryShaderFromFile(CNameTag name, const CString& path,
                                                                      TShaderModel model, std::uint32_t flags) = 0;
        virtual CRefPtr<CShader> createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                      const SShaderBlob& blob) = 0;
        virtual CRefPtr<CShaderTechnique> createShaderTechnique(CNameTag name, CVertexShader* vertex,
                                                                CPixelShader* pixel, CGeometryShader* geometry) = 0;
        // The destroy operations delete what they are handed.
        virtual void destroyVertexShader(CVertexShader* shader);
        virtual void destroyPixelShader(CPixelShader* shader);
        virtual void destroyComputeShader(CComputeShader* shader);
        virtual void destroyGeometryShader(CGeometryShader* shader);
        virtual void destroyShaderTechnique(CShaderTechnique* technique);
        // Takes the block (CShaderConstantBuffer::allocateBlock) and the constants, which lie inside it.
        // The caller owns the creator's reference.
        virtual CShaderConstantBuffer* createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                                  std::uint32_t byteSize, CShaderConstant** constants,
                                                                  std::uint32_t count) = 0;
        virtual void destroyShaderConstantBuffer(CShaderConstantBuffer* buffer);
        // The material compiler's writer of the renderer's shading language; the caller owns it and hands it
        // back to releaseMaterialCompilerInstructions.
        virtual CMaterialCompilerInstructions* createMaterialCompilerInstructions(CMaterialCompiler* compiler) = 0;
        virtual void releaseMaterialCompilerInstructions(CMaterialCompilerInstructions* instructions);

        // Buffers. A static buffer needs its data: the forms without data refuse one.
        virtual CRefPtr<CVertexBuffer> createVertexBuffer(CVertexFormat* format, TBufferUsage usage, const void* data,
                                                          std::uint32_t count, std::uint32_t flags) = 0;
        virtual CRefPtr<CVertexBuffer> createVertexBuffer(CVertexFormat* format, TBufferUsage usage,
                                                          std::uint32_t count, std::uint32_t flags);
        virtual CRefPtr<CVertexBufferGroup> createVertexBufferGroup(CVertexBuffer* const* buffers, std::uint32_t count,
                                                                    CIndexBuffer* indexBuffer);
        virtual CRefPtr<CVertexBufferGroup> createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers,
                                                                    std::uint32_t count, CIndexBuffer* indexBuffer);
        virtual CRefPtr<CIndexBuffer> createIndexBuffer(bool indices32, TBufferUsage usage, const void* data,
                                                        std::uint32_t count, std::uint32_t flags) = 0;
        virtual CRefPtr<CIndexBuffer> createIndexBuffer(bool indices32, TBufferUsage usage, std::uint32_t count,
                                                        std::uint32_t flags);
        virtual CRefPtr<CStructuredBuffer> createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                                  std::uint32_t elementSize, std::uint32_t flags,
                                                                  const void* data) = 0;
        virtual CRefPtr<CStructuredBuffer> createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                                  std::uint32_t elementSize, std::uint32_t flags);
        virtual void destroyVertexBuffer(CVertexBuffer* buffer);
        virtual void destroyIndexBuffer(CIndexBuffer* buffer);
        virtual void destroyStructuredBuffer(CStructuredBuffer* buffer);
        virtual void destroyVertexBufferGroup(CVertexBufferGroup* group);
        // An empty format to fill.
        virtual CRefPtr<CVertexFormat> createVertexFormat() = 0;
        virtual void destroyVertexFormat(CVertexFormat* format);
        virtual CRefPtr<COcclusionQuery> createOcclusionQuery() = 0;
        virtual void destroyOcclusionQuery(COcclusionQuery* query);

        // State blocks (the state-block manager calls these).
        virtual CRefPtr<CBlendStateBlock> createBlendStateBlock(CNameTag name, const SBlendStateDesc& desc) = 0;
        virtual CRefPtr<CDepthStencilStateBlock> createDepthStencilStateBlock(CNameTag name,
                                                                              const SDepthStencilStateDesc& desc) = 0;
        virtual CRefPtr<CRasterStateBlock> createRasterStateBlock(CNameTag name, const SRasterStateDesc& desc) = 0;
        virtual void destroyStateBlock(CStateBlock* block);

        // Creates the managers and the default state blocks.
        virtual void init();
        // Releases the default blocks and deletes the managers, last created first.
        virtual void shutdown();
        virtual void setSwapChain(CSwapChain* swapChain);

        // Frame status: beginFrame moves outside to inside, endFrame back; resetStates and present
        // need inside. A violation throws "Invalid frame status\n" and changes nothing.
        virtual void beginFrame();
        virtual void endFrame();
        virtual void resetStates();
        // Presents the attached swap chain and counts the frame; answers this second's frame tally.
        virtual std::uint32_t present();

        // Binds colour targets and a depth target. The default targets stand for the swap chain's
        // buffers; a depth view must have a depth format. Sets the viewport to the targets' size.
        virtual void setRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth);
        virtual void bindDefaultRenderTargets();
        // While held, unbinding the texture's views generates none of its mips; the first unbinding after the
        // release generates them (a cube drawn a face a frame gets its mip chain once, after its last face).
        void holdMipmaps(CTexture* texture, bool hold);
        virtual void getRenderTargets(std::uint32_t maxCount, std::uint32_t& count, CRenderTargetView** views,
                                      CRenderTargetView*& depth) const;

        // Geometry bindings. Binding single buffers while a group is bound (or the reverse) works but is
        // warned about.
        virtual void setVertexBuffers(CVertexBuffer* const* buffers, std::uint32_t count);
        virtual void setVertexBuffers(const CRefPtr<CVertexBuffer>* buffers, std::uint32_t count);
        virtual void setVertexBuffer(CVertexBuffer* buffer);
        virtual void bindVertexBufferGroup(CVertexBufferGroup* group);
        virtual void setIndexBuffer(CIndexBuffer* buffer);
        virtual void clearVertexBuffers();
        virtual void unbindVertexBufferGroup();
        virtual void clearIndexBuffer();

        // Throws "Shader technique already attached\n" when one is; applies it.
        virtual void attachTechnique(CShaderTechnique* technique);
        // Throws "No shader technique currently attached\n" when none is.
        virtual void detachTechnique();

        // One shader bound on its own stage, for compute work: refused ("Shader already attached\n") while a
        // shader or a technique is attached. dispatch and detachComputeShader need one attached ("No compute
        // shader currently attached\n").
        virtual void attachComputeShader(CShader* shader);
        virtual void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);
        virtual void detachComputeShader();
        CShader* getAttachedShader() const { return m_attachedShader.get(); }

        // Draws the bound geometry with the attached technique (a warning and nothing without one).
        virtual void renderIndices(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                   std::int32_t baseVertex);
        virtual void renderIndicesInstanced(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                            std::int32_t baseVertex, std::uint32_t instanceCount);
        virtual void renderVertices(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount);
        virtual void renderVerticesInstanced(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount,
                                             std::uint32_t instanceCount);

        // Shapes drawn in immediate mode with the current colour.
        virtual void drawBox(const SBox3DF& box, bool solid, bool reversed, std::uint32_t flags);
        virtual void drawLine(const SVec3DF& start, const SVec3DF& end);
        virtual void drawSphere(const SSphere3DF& sphere, std::uint32_t slices, std::uint32_t stacks,
                                std::uint32_t flags);
        virtual void drawPlaneGrid(const SPlane3DD& plane, double halfSize, const SVec3DD& center, const SVec3DD& axisA,
                                   const SVec3DD& axisB);
        virtual void drawQuad2D(const SVec2DF& minimum, const SVec2DF& maximum, std::uint32_t pairCount,
                                const SVec2DF* minimumUVs, const SVec2DF* maximumUVs);
        virtual void drawQuad2D(const SVec2DF& minimum, const SVec2DF& maximum, const CArray<SVec2DF>* minimumUVs,
                                const CArray<SVec2DF>* maximumUVs);
        virtual void renderFullScreenQuad(std::uint32_t textureCount);
        // The same quad at a depth of its own (0 to 1, as the depth buffer holds it) instead of 0.
        void renderFullScreenQuad(std::uint32_t textureCount, float depth);
        virtual void drawVolume(const CVolume& volume, const SColorF& color);

        // Immediate mode: open a primitive, set attributes of the pending vertex, emit, close.
        virtual void beginPrimitive(TPrimitiveType type, std::uint32_t flags);
        virtual void resetVertexColor();
        virtual void setVertexPosition(float x, float y, float z);
        virtual void setVertexPosition(const SVec3DF& position) { setVertexPosition(position.x, position.y, position.z); }
        virtual void setVertexPosition(const SVec2DF& position) { setVertexPosition(position.x, position.y, 0.0f); }
        virtual void setVertexNormal(float x, float y, float z);
        virtual void setVertexNormal(const SVec3DF& normal) { setVertexNormal(normal.x, normal.y, normal.z); }
        virtual void setVertexColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
        virtual void setVertexColor(const SColorF& color);
        virtual void setVertexColor(const SColorB& color);
        virtual void setVertexTexCoord(std::uint32_t unit, float u, float v, float w);
        virtual void setVertexTexCoord(std::uint32_t unit, const SVec4DF& coordinates);
        virtual void setVertexTexCoord(std::uint32_t unit, const SVec3DF& coordinates);
        virtual void setVertexTexCoord(std::uint32_t unit, const SVec2DF& coordinates);
        virtual void emitVertex();
        // Draws what was emitted. The primitive is closed even when the draw throws.
        virtual void endPrimitive();

        virtual void setProjectionMatrix(const SMatrix44F& matrix);
        virtual void setViewMatrix(const SMatrix44F& matrix);
        virtual void setWorldMatrix(const SMatrix44F& matrix);
        virtual void setJitteredProjectionMatrix(const SMatrix44F& matrix);
        virtual void setPreviousViewMatrix(const SMatrix44F& matrix);
        virtual void setPreviousWorldMatrix(const SMatrix44F& matrix);

        virtual void setRasterState(CRasterStateBlock* block) = 0;
        virtual void setDepthStencilState(CDepthStencilStateBlock* block, std::uint32_t stencilReference) = 0;
        // Applied with all samples enabled.
        virtual void setBlendState(CBlendStateBlock* block, const SColorF& blendFactor) = 0;
        // The default blocks, stencil reference 0, blend factor (0, 0, 0, 0).
        virtual void resetRasterState();
        virtual void resetDepthStencilState();
        virtual void resetBlendState();

        virtual void setColor(const SColorF& color) { m_currentColor = color; }
        virtual void clear(bool color, bool depth, bool stencil, const SColorF& clearColor, float depthValue) = 0;
        virtual void clearRenderTarget(std::uint32_t index, const SColorF& color) = 0;
        virtual void clearDepthStencil(bool depth, bool stencil, float depthValue) = 0;
        virtual void flush() = 0;
        virtual void submit() = 0;
        virtual void debugReport() = 0;
        virtual void update(float frameTime);

        // Applies the viewport and counts the change.
        virtual void setViewport(const SViewport& viewport);
        virtual void getViewport(SViewport& viewport) const { viewport = m_viewport; }
        virtual void resetViewport();
        virtual void setScissorRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;
        // "$Engine\Shaders\HLSL\<name>" with the stage's extension, aliases resolved.
        virtual void getShaderFilePath(const CString& name, std::uint32_t stage, CString& path) const;

        virtual void setLoadingScreenEnabled(bool enabled);
        virtual void setLoadingScreenCallback(const SLoadingScreenCallback& callback);
        // Runs the callback when enabled, not busy and either interval is 0 or that much time passed.
        virtual void updateLoadingScreen(float interval);
        // Step the loading screen advances by while long loads run.
        static constexpr float LoadingScreenInterval = 1.0f / 60.0f;

        // The device's number of texture-coordinate sets a vertex may carry.
        virtual std::uint32_t getTextureInterpolatorCount() const = 0;
        // The largest sample count up to wanted, halving, that the device can make a render target of the pixel
        // format with; 1 when none (and without a device).
        virtual std::uint32_t getSupportedSampleCount(std::uint32_t format, std::uint32_t wanted) const
        {
            (void)format;
            (void)wanted;
            return 1;
        }
        // What the device can do, as the back end found it; null without a device.
        virtual CDeviceCaps* getDeviceCaps() const { return nullptr; }

        // Throws "Invalid texture unit ID\n" at or past the number of units.
        CTextureUnit* getTextureUnit(std::uint32_t index) const;
        std::uint32_t getTextureUnitCount() const { return static_cast<std::uint32_t>(m_textureUnits.getSize()); }

        CShaderManager* getShaderManager() const { return m_shaderManager; }
        CTextureManager* getTextureManager() const { return m_textureManager; }
        CMaterialManager* getMaterialManager() const { return m_materialManager; }
        CTextureAllocator* getTextureAllocator() const { return m_textureAllocator; }
        CGeometryManager* getGeometryManager() const { return m_geometryManager; }
        CStateBlockManager* getStateBlockManager() const { return m_stateBlockManager; }
        CRasterStateBlock* getDefaultRasterState() const { return m_defaultRasterState.get(); }
        CDepthStencilStateBlock* getDefaultDepthStencilState() const { return m_defaultDepthStencilState.get(); }
        CBlendStateBlock* getDefaultBlendState() const { return m_defaultBlendState.get(); }

        const SMatrix44F& getViewMatrix() const { return m_view; }
        const SMatrix44F& getProjectionMatrix() const { return m_projection; }
        const SMatrix44F& getWorldMatrix() const { return m_world; }
        // The identity unless a back end needs its projections corrected; code that builds projections
        // of its own (shadow maps) multiplies by its inverse to cancel it.
        const SMatrix44F& getProjectionAdjustment() const { return m_projectionAdjustment; }
        const SMatrix44F& getJitteredProjectionMatrix() const { return m_jitteredProjection; }
        const SMatrix44F& getJitteredProjectionCopy() const { return m_jitteredProjectionCopy; }
        const SMatrix44F& getPreviousViewMatrix() const { return m_previousView; }
        const SMatrix44F& getPreviousWorldMatrix() const { return m_previousWorld; }
        // The render pipeline's anti-aliasing writes it directly, once a frame.
        SVec2DF& getProjectionJitter() { return m_projectionJitter; }
        // The side of the 3D scene's targets as a part of the swap chain's (0 < scale <= 1): the scene's passes
        // draw that much smaller and the pipeline scales the picture up to the window, under the HUD and menus
        // drawn at the window's size. Targets that follow the scene (sceneResizeCallback) take it at their next
        // binding.
        void setSceneScale(float scale);
        float getSceneScale() const { return m_sceneScale; }
        std::uint32_t getChangeCounter(TTrackedValue value) const
        {
            return m_changeCounters[static_cast<std::uint32_t>(value)];
        }

        const SColorF& getColor() const { return m_currentColor; }
        std::uint32_t getFrameStatus() const { return m_frameStatus; }
        std::uint32_t getTriangleCount() const { return m_triangleCount; }
        std::uint32_t getDrawCallCount() const { return m_drawCallCount; }
        // The frame's passes so far: bindings of render targets that were drawn into, and their pixels (what a
        // software rasteriser's cost follows).
        std::uint32_t getPassCount() const { return m_passCount; }
        std::uint64_t getPassPixels() const { return m_passPixels; }
        std::uint32_t getFrameCounter() const { return m_frameCounter; }
        float getFrameTime() const { return m_frameTime; }
        std::uint32_t getFramesPerSecond() const { return m_framesPerSecond; }
        std::int32_t getDepthMode() const { return m_depthMode; }
        CSwapChain* getSwapChain() const { return m_swapChain.get(); }
        CShaderTechnique* getAttachedTechnique() const { return m_attachedTechnique.get(); }
        // Null: no reports (the default). The listener must outlive its setting.
        void setDrawAreaListener(IDrawAreaListener* listener) { m_drawAreaListener = listener; }
        // The built-in immediate-mode techniques: 0 untextured, 1 textured, 2 cube-textured; null past them
        // or while the renderer has none.
        CShaderTechnique* getImmediateTechnique(std::uint32_t index) const
        {
            return index < 3 ? m_immediateTechniques[index].get() : nullptr;
        }
        const CArray<CRefPtr<CVertexBuffer>>& getBoundVertexBuffers() const { return m_boundVertexBuffers; }
        CIndexBuffer* getBoundIndexBuffer() const { return m_boundIndexBuffer.get(); }
        CVertexBufferGroup* getBoundVertexBufferGroup() const { return m_boundGroup.get(); }
        bool isPrimitiveOpen() const { return m_primitiveOpen; }
        const SImmediateModeVertex& getPendingVertex() const { return m_pendingVertex; }
        std::uint32_t getImmediateWritePosition() const { return m_immediateWritePosition; }
        CRenderTargetView* getDefaultColorTarget() const;
        CRenderTargetView* getDefaultDepthTarget() const;
        std::int32_t getTextureUnitFlag(std::uint32_t index) const { return m_textureUnitFlags[index]; }
        bool isLoadingScreenEnabled() const { return m_loadingScreenEnabled != 0; }

    protected:
        // Device steps of the base's operations.
        // Binds the colour views (defaults stand for the swap chain's buffers) and the depth view: the
        // default depth target (the swap chain's depth buffer), another view, or null for none.
        virtual void _bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth) = 0;
        // Generates the mip chain of a renderable texture when the device can for its format.
        virtual void _generateMipmaps(CTexture* texture) = 0;
        virtual void _applyViewport(const SViewport& viewport) = 0;
        virtual void _resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source) = 0;
        // The device's number of simultaneous render targets.
        virtual std::uint32_t _getSimultaneousRenderTargetCount() const = 0;
        // Makes the device use the bound vertex buffers, index buffer or group.
        virtual void _applyGeometryBindings() = 0;
        // Unbinds the shaders of the technique being detached.
        virtual void _unbindTechnique(CShaderTechnique* technique) = 0;
        // Sets a shader on its stage (after unbinding the shader resources of the vertex and pixel stages),
        // dispatches it, and unbinds it with its resources.
        virtual void _bindShader(CShader* shader) = 0;
        virtual void _dispatchShader(CShader* shader, std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
        virtual void _unbindShader(CShader* shader) = 0;
        // instanceCount 0: a plain draw.
        virtual void _drawIndexed(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount,
                                  std::int32_t baseVertex, std::uint32_t instanceCount) = 0;
        virtual void _drawVertices(TPrimitiveType type, std::uint32_t startVertex, std::uint32_t vertexCount,
                                   std::uint32_t instanceCount) = 0;
        // Copies vertices into the immediate vertex buffer at a vertex position (discarding its contents
        // first when asked); false when the buffer could not be mapped (the back end logs why).
        virtual bool _uploadImmediateVertices(const SImmediateModeVertex* vertices, std::uint32_t count,
                                              std::uint32_t position, bool discard) = 0;
        // Draws count vertices of the immediate vertex buffer from position.
        virtual void _drawImmediate(TPrimitiveType type, std::uint32_t position, std::uint32_t count) = 0;

        void _releaseTextureUnits();
        void _drawImmediatePrimitive();
        // The listener's reports of the immediate primitive about to be drawn, or of any other draw.
        void _reportImmediateArea() const;
        void _reportViewportArea() const;
        void _countDraw(TPrimitiveType type, std::uint32_t count, std::uint32_t instances);
        void _countDrawCall();

        void _checkFrameStatus(std::uint32_t expected) const;
        // The size a bound target gives the viewport: the swap chain's for the default targets.
        bool _getTargetSize(const CRenderTargetView* view, std::uint32_t& width, std::uint32_t& height) const;
        void _generatePendingMipmaps(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth);
        CRenderTargetView* _findTempDepthBuffer(std::uint32_t width, std::uint32_t height);
        // Where the texture is in m_heldMipTextures; its size when the texture is not held.
        std::uint64_t _heldMipIndex(const CTexture* texture) const;
        void _detachSwapChain();

        // Created and owned by the back end, one per device texture unit.
        CArray<CTextureUnit*> m_textureUnits;
        // Immediate-mode techniques: plain, textured, cube-textured; the back end makes them.
        CRefPtr<CShaderTechnique> m_immediateTechniques[3];
        CRefPtr<CShaderTechnique> m_attachedTechnique;
        CRefPtr<CShader> m_attachedShader;
        CArray<CRefPtr<CVertexBuffer>> m_boundVertexBuffers;
        CRefPtr<CIndexBuffer> m_boundIndexBuffer;
        CRefPtr<CVertexBufferGroup> m_boundGroup;
        SImmediateModeVertex m_pendingVertex{};
        bool m_primitiveOpen = false;
        TPrimitiveType m_primitiveType = TPrimitiveType::None;
        std::uint32_t m_primitiveFlags = 0;
        bool m_primitiveTechniqueAttached = false;
        CArray<SImmediateModeVertex> m_immediateVertices;
        IDrawAreaListener* m_drawAreaListener = nullptr;
        std::uint32_t m_immediateWritePosition = 0;
        CTextureManager* m_textureManager = nullptr;
        CShaderManager* m_shaderManager = nullptr;
        CTextureAllocator* m_textureAllocator = nullptr;
        CGeometryManager* m_geometryManager = nullptr;
        CStateBlockManager* m_stateBlockManager = nullptr;
        CMaterialManager* m_materialManager = nullptr;
        std::uint32_t m_triangleCount = 0;
        std::uint32_t m_drawCallCount = 0;
        std::uint32_t m_passCount = 0;
        std::uint64_t m_passPixels = 0;
        // The pixels of the targets bound last, until a draw counts them as a pass.
        std::uint64_t m_pendingPassPixels = 0;
        SMatrix44F m_view;
        SMatrix44F m_projection;
        SMatrix44F m_world;
        SMatrix44F m_projectionAdjustment;
        SMatrix44F m_jitteredProjection;
        SMatrix44F m_previousView;
        SMatrix44F m_jitteredProjectionCopy;
        SMatrix44F m_previousWorld;
        SVec2DF m_projectionJitter;
        float m_sceneScale = 1.0f;
        CArray<std::int32_t> m_textureUnitFlags;
        std::uint32_t m_frameStatus = 0;
        CRefPtr<CSwapChain> m_swapChain;
        CDefaultColorTexture* m_defaultColorTarget = nullptr;
        CDefaultDepthTexture* m_defaultDepthTarget = nullptr;
        std::uint32_t m_boundColorCount = 0;
        CRenderTargetView* m_boundColorTargets[MaxRenderTargets] = {};
        CRenderTargetView* m_boundDepthTarget = nullptr;
        SColorF m_currentColor{1.0f, 1.0f, 1.0f, 1.0f};
        CRefPtr<CRasterStateBlock> m_defaultRasterState;
        CRefPtr<CDepthStencilStateBlock> m_defaultDepthStencilState;
        CRefPtr<CBlendStateBlock> m_defaultBlendState;
        std::uint32_t m_frameCounter = 0;
        float m_frameTime = 0.0f;
        std::uint32_t m_framesPerSecond = 60;
        std::int32_t m_depthMode;
        CArray<std::uint32_t> m_changeCounters;
        std::uint8_t m_loadingScreenEnabled = 0;
        SLoadingScreenCallback m_loadingScreenCallback;
        std::uint8_t m_loadingScreenBusy = 0;
        CTimer m_loadingScreenTimer;
        SViewport m_viewport;
        // Views bound since the last binding whose mips are generated at the next one.
        CArray<CRefPtr<CRenderTargetView>> m_pendingMipViews;
        // Textures whose mips wait for their release (holdMipmaps).
        CArray<CRefPtr<CTexture>> m_heldMipTextures;
        // Depth buffers for colour targets whose size differs from the swap chain's.
        CArray<CRefPtr<CRenderTargetView>> m_tempDepthBuffers;
    };
} // namespace Orvane::Engine
