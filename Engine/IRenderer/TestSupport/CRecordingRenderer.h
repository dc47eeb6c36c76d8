/*
 * Provides renderer classes with no device behind them, for tests that check what the engine asked
 * for. CRecordingRenderer overrides the base renderer's factories and device hooks: factories make
 * recording objects or plain engine ones, and hooks append their arguments to public lists or
 * raise counters. Nothing here clears those lists, so they run from the renderer's construction
 * unless a test empties them. Engine objects in the lists are raw pointers, fit for comparing
 * identity, and are not kept alive. Public switches such as m_failUploads steer failures and must
 * be set before the call they should affect.
 */
#pragma once

#include "IKernel/Resources/Images/CImage.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"
#include "IRenderer/3DRenderer/STXBHeader.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A texture whose device work is only counted.
    class CRecordingTexture : public CTexture
    {
    public:
        CRecordingTexture(C3DRenderer* renderer, CNameTag name, const STextureDesc& desc, float deviceMaxAnisotropy)
            : CTexture(renderer, name, desc, deviceMaxAnisotropy)
        {
        }

        // Null is not allowed here: the image is read at once, and the renderer sends the case
        // without an image to createEmpty.
        bool createFromImage(CImage* image) override
        {
            m_createdFromImage = image;
            // The image may go once the texture is made: its bytes are kept for inspection.
            m_imagePixels.assign(image->getPixels(), image->getPixels() + image->getDataSize());
            ++m_creations;
            return true;
        }
        bool createEmpty() override
        {
            ++m_emptyCreations;
            return true;
        }
        // Header and bytes are copied, so the caller may free data afterwards. This counts as a
        // creation just as an image does, but m_createdFromImage stays null and tells the two
        // apart.
        bool createFromData(const STXBHeader& header, const std::uint8_t* data, std::uint32_t size) override
        {
            m_dataHeader = header;
            m_data.assign(data, data + size);
            ++m_creations;
            return true;
        }
        void rebuildDescription() override { ++m_descriptionRebuilds; }
        void onDetach(std::uint32_t, std::uint32_t, float) override { ++m_detaches; }
        void copyMipmaps(const CImage&, std::uint32_t, std::uint32_t, std::uint32_t) override { ++m_mipCopies; }
        void updateRegion(const CImage&, std::uint32_t, std::uint32_t, std::uint32_t) override { ++m_regionUpdates; }
        void copyFrom(std::uint32_t, CTexture*) override { ++m_textureCopies; }

        STXBHeader m_dataHeader;
        std::vector<std::uint8_t> m_data;
        int m_mipCopies = 0;
        int m_regionUpdates = 0;
        int m_textureCopies = 0;
        // Kept for comparing identity only. The image may be gone by the time a test looks, so it
        // must not be read through this pointer.
        CImage* m_createdFromImage = nullptr;
        std::vector<std::uint8_t> m_imagePixels;
        // Counts creation from an image and from data together; empty textures have their own
        // counter.
        int m_creations = 0;
        int m_emptyCreations = 0;
        int m_descriptionRebuilds = 0;
        int m_detaches = 0;
    };

    // Inherits the base constructors, so it is made with the same arguments as the engine's view,
    // and answers recreate by counting alone.
    class CRecordingShaderResourceView : public CShaderResourceView
    {
    public:
        using CShaderResourceView::CShaderResourceView;
        void recreate() override { ++m_recreations; }
        int m_recreations = 0;
    };

    // Counts recreate as the shader resource view does, but passes a resolve on to the renderer,
    // where it can be recorded with both views.
    class CRecordingRenderTargetView : public CRenderTargetView
    {
    public:
        using CRenderTargetView::CRenderTargetView;
        void recreate() override { ++m_recreations; }
        void resolveTo(CRenderTargetView* destination) override;
        int m_recreations = 0;
    };

    // A shader stage whose "compilation" keeps the source bytes as its code, and whose blob code is
    // kept as it was read.
    template <typename Base> class CRecordingShader : public Base
    {
    public:
        using Base::Base;

        // What the back end does at creation: load, then compile the text or take the blob's code.
        bool build()
        {
            // load may answer with a compiled blob or leave this null, and the null is what later
            // selects the source text.
            SShaderBlob* blob = nullptr;
            // The this-> is needed because load and m_source come from the template parameter
            // Base. A failed load returns before m_code is touched, so a shader that was built
            // earlier keeps its code.
            if (!this->load(blob))
            {
                return false;
            }
            if (blob != nullptr)
            {
                // The bytes are copied before the blob is freed, as its data cannot be relied on
                // after that.
                m_code.assign(blob->m_data, blob->m_data + blob->m_size);
                freeShaderBlob(blob);
            }
            else
            {
                const char* text = this->m_source.getBuffer();
                // Going by the stored length copies the text without a terminator: the source "vs"
                // gives two bytes of code.
                m_code.assign(text, text + this->m_source.getLength());
            }
            return true;
        }
        void reload() override
        {
            // The count goes up whether or not the build works, and the result of build is
            // dropped; after a failed load the old code stays in place.
            ++m_reloads;
            build();
        }
        // Hands out a fresh copy that the caller must give back through releaseCode. A shader
        // without code answers null with size 0, and nothing is allocated.
        std::uint8_t* getCode(std::uint32_t& size) override
        {
            size = static_cast<std::uint32_t>(m_code.size());
            if (m_code.empty())
            {
                return nullptr;
            }
            auto* code = new std::uint8_t[m_code.size()];
            std::copy(m_code.begin(), m_code.end(), code);
            return code;
        }
        void releaseCode(std::uint8_t* code) override { delete[] code; }

        // Filled by build, or directly by createShaderFromBlob, which does not call build.
        std::vector<std::uint8_t> m_code;
        // The first build is not counted, so a new shader starts at 0.
        int m_reloads = 0;
    };

    // Applying and binding resources only count, while a rebuild also reloads the shaders, and
    // texture bindings still reach the base class before they are recorded.
    class CRecordingShaderTechnique : public CShaderTechnique
    {
    public:
        using CShaderTechnique::CShaderTechnique;
        void apply() override { ++m_applies; }
        void bindResources() override { ++m_resourceBinds; }
        void rebuild() override;
        // The bindings the technique accepted, in the order given.
        void bindTexture(std::uint32_t unit, const CString& name, std::uint32_t count) override
        {
            CShaderTechnique::bindTexture(unit, name, count);
            // An empty name may have no buffer, and a std::string cannot be made from null, so the
            // length decides what is copied.
            m_textureBindings.push_back({name.getLength() != 0 ? name.getBuffer() : "", unit, count});
        }

        // The name is held as a std::string, so it outlives the CString passed in. The field order
        // matters to the braced initialisation in bindTexture.
        struct STextureBinding
        {
            std::string m_name;
            std::uint32_t m_unit;
            std::uint32_t m_count;
        };
        std::vector<STextureBinding> m_textureBindings;
        int m_applies = 0;
        int m_resourceBinds = 0;
        // One per rebuild call, however many shaders it reloads; those count in their own
        // m_reloads.
        int m_rebuilds = 0;
    };

    // Buffers whose contents live in memory: lock hands out the memory, update copies into it.
    template <typename Base> class CRecordingBuffer : public Base
    {
    public:
        // Base is constructed first, so the element count and size are known when m_contents is
        // sized. The count is widened before the multiplication: 300000000 elements of 16 bytes
        // are 4800000000 bytes, more than 32 bits can hold. Without data the bytes start as zero;
        // otherwise data must cover the whole buffer.
        template <typename... A> explicit CRecordingBuffer(const void* data, A&&... arguments)
            : Base(std::forward<A>(arguments)...),
              m_contents(static_cast<std::size_t>(this->m_elementCount) * this->m_elementSize)
        {
            // An empty buffer has no memory to copy into (memcpy to null is undefined even for 0 bytes).
            if (data != nullptr && !m_contents.empty())
            {
                std::memcpy(m_contents.data(), data, m_contents.size());
            }
        }
        // The pointer goes straight into m_contents: with 12-byte elements, first 3 lies 36 bytes
        // in. count is logged but not enforced, so the caller has to keep to the range it asked
        // for. Resizing m_contents would invalidate the pointer.
        void* lock(std::uint32_t first, std::uint32_t count, std::uint32_t mode) override
        {
            m_locks.push_back(SLock{first, count, mode});
            m_locked = true;
            return m_contents.data() + static_cast<std::size_t>(first) * this->m_elementSize;
        }
        // Nothing is copied back, because writes through the locked pointer are already in
        // m_contents.
        void unlock() override { m_locked = false; }
        // first and count are in elements, and the range must lie inside the buffer. Updates do
        // not appear in m_locks.
        void update(std::uint32_t first, std::uint32_t count, const void* data) override
        {
            // A zero count ends here, so data may be null in that case without reaching memcpy.
            if (count == 0)
            {
                return;
            }
            std::memcpy(m_contents.data() + static_cast<std::size_t>(first) * this->m_elementSize, data,
                        static_cast<std::size_t>(count) * this->m_elementSize);
        }

        struct SLock
        {
            std::uint32_t m_first;
            std::uint32_t m_count;
            std::uint32_t m_mode;
        };
        std::vector<std::uint8_t> m_contents;
        // Every lock asked for, in order.
        std::vector<SLock> m_locks;
        // A flag and not a count: one unlock clears it after any number of locks.
        bool m_locked = false;
    };

    class CRecordingVertexBuffer : public CRecordingBuffer<CVertexBuffer>
    {
    public:
        using CRecordingBuffer<CVertexBuffer>::CRecordingBuffer;
        // Static buffers answer false, though update itself does not consult this.
        bool canUpdate() const override { return m_usage != TBufferUsage::Static; }
        bool isUnlocked() const override { return !m_locked; }
    };

    // The test decides the answer by storing the wanted number in m_samples; begin and end only
    // move m_open.
    class CRecordingOcclusionQuery : public COcclusionQuery
    {
    public:
        CRecordingOcclusionQuery() : COcclusionQuery(CNameTag::fromID(CNameTag::UnnamedID)) {}
        std::uint64_t getResult() override { return m_samples; }
        // True before the first begin as well, since a new query is not open. getResult does not
        // wait for this and answers m_samples at any time.
        bool isResultAvailable() override { return !m_open; }
        void begin() override { m_open = true; }
        void end() override { m_open = false; }
        std::uint64_t m_samples = 0;
        bool m_open = false;
    };

    class CRecordingConstantBuffer : public CShaderConstantBuffer
    {
    public:
        using CShaderConstantBuffer::CShaderConstantBuffer;
        // How often the base class asked for the block to be written; its bytes are not copied
        // anywhere.
        int m_deviceWrites = 0;

    protected:
        void _writeDevice() override { ++m_deviceWrites; }
    };

    // A swap chain over no device: a description to edit and counters of what was asked.
    class CRecordingSwapChain : public CSwapChain
    {
    public:
        CRecordingSwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t format = 28);

        bool isFullscreen() override { return m_desc.m_fullscreen != 0; }
        // Only the description changes; no step is logged, and it cannot fail.
        bool setFullscreen(bool fullscreen) override
        {
            m_desc.m_fullscreen = fullscreen ? 1 : 0;
            return true;
        }
        void present() override { ++m_presents; }
        void getDescription(SSwapChainDesc& desc) override { desc = m_desc; }
        // No output contains this chain, so callers have to cope with null.
        CDisplayOutput* getContainingOutput() override { return nullptr; }

        SSwapChainDesc m_desc;
        int m_presents = 0;
        // What the resize steps saw, in order ("release", "resize WxH", "recreate", "target WxH").
        std::vector<std::string> m_steps;
        // Stays in force until cleared. _resizeDeviceBuffers then answers false and leaves m_desc
        // as it was, though the step is still logged.
        bool m_failResize = false;
        // The target's size cannot be read (resizeTarget has nothing to compare with).
        bool m_failTargetSize = false;

    protected:
        bool _releaseBufferViews() override;
        bool _resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        void _recreateBufferViews(bool rebind) override;
        bool _resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        bool _getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format) override;

    private:
        // The target's size is separate from m_desc, so buffers and target can be made to
        // disagree.
        std::uint32_t m_targetWidth;
        std::uint32_t m_targetHeight;
        std::uint32_t m_targetFormat;
    };

    // A renderer whose device work is recorded: other modules' tests drive the renderer through it.
    class CRecordingRenderer : public C3DRenderer
    {
    public:
        // One call of _bindRenderTargets. The pointers hold no reference, and m_views can be empty
        // or contain null if the caller passed it so.
        struct SBinding
        {
            std::vector<CRenderTargetView*> m_views;
            CRenderTargetView* m_depth = nullptr;
        };
        // The arguments of one clear call as given: colour and depth value are stored even when
        // their flags are off.
        struct SClear
        {
            bool m_color = false;
            bool m_depth = false;
            bool m_stencil = false;
            SColorF m_clearColor;
            float m_depthValue = 0.0f;
        };

        explicit CRecordingRenderer(std::int32_t depthMode = 0, std::uint32_t simultaneousTargets = 8);
        ~CRecordingRenderer() override;

        CRefPtr<CTexture> createTextureFromImage(CNameTag name, const STextureDesc& desc, CImage* image) override;
        CRefPtr<CTexture> createTexture(CNameTag name, const STextureDesc& desc, const STXBHeader& header,
                                        const std::uint8_t* data, std::uint32_t size) override
        {
            auto* texture = new CRecordingTexture(this, name, desc, m_deviceMaxAnisotropy);
            texture->createFromData(header, data, size);
            return CRefPtr<CTexture>::adopt(texture);
        }
        CRefPtr<CTextureDataView> createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                        CTexture* texture) override
        {
            return CRefPtr<CTextureDataView>::adopt(new CTextureDataView(this, name, desc, texture));
        }
        CRefPtr<CUnorderedAccessView> createUnorderedAccessView(CNameTag name, const SUnorderedAccessViewDesc& desc,
                                                                C3DRenderResource* resource) override
        {
            return CRefPtr<CUnorderedAccessView>::adopt(new CUnorderedAccessView(this, name, desc, resource));
        }
        CRefPtr<CRenderTargetView> createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                          CTexture* texture) override;
        CRefPtr<CShaderResourceView> createShaderResourceView(CNameTag name, const SShaderResourceViewDesc& desc,
                                                              C3DRenderResource* resource) override;
        // Only the number of copies is kept; textures, region and box are dropped.
        void copyTextureRegion(CTexture*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, CTexture*,
                               std::uint32_t, const STextureBox*) override
        {
            ++m_regionCopies;
        }
        void clear(bool color, bool depth, bool stencil, const SColorF& clearColor, float depthValue) override
        {
            m_clears.push_back(SClear{color, depth, stencil, clearColor, depthValue});
        }
        void clearRenderTarget(std::uint32_t, const SColorF&) override { ++m_targetClears; }
        void clearDepthStencil(bool, bool, float) override { ++m_depthClears; }
        void flush() override { ++m_flushes; }
        void submit() override { ++m_submits; }
        void debugReport() override {}
        void setScissorRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { ++m_scissors; }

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
        void destroyVertexShader(CVertexShader* shader) override;
        void destroyPixelShader(CPixelShader* shader) override;
        void destroyComputeShader(CComputeShader* shader) override;
        void destroyGeometryShader(CGeometryShader* shader) override;
        void destroyShaderTechnique(CShaderTechnique* technique) override;
        // Answers a raw pointer, unlike the factories that return a CRefPtr, so the caller takes
        // on the new object.
        CShaderConstantBuffer* createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                          std::uint32_t byteSize, CShaderConstant** constants,
                                                          std::uint32_t count) override
        {
            return new CRecordingConstantBuffer(this, name, block, byteSize, constants, count);
        }

        using C3DRenderer::createIndexBuffer;
        using C3DRenderer::createStructuredBuffer;
        using C3DRenderer::createVertexBuffer;
        // Overriding one overload hides the base class's others of the same name; the using
        // declarations above keep them callable on this type.
        CRefPtr<CVertexBuffer> createVertexBuffer(CVertexFormat* format, TBufferUsage usage, const void* data,
                                                  std::uint32_t count, std::uint32_t flags) override;
        CRefPtr<CIndexBuffer> createIndexBuffer(bool indices32, TBufferUsage usage, const void* data,
                                                std::uint32_t count, std::uint32_t flags) override;
        CRefPtr<CStructuredBuffer> createStructuredBuffer(TBufferUsage usage, std::uint32_t count,
                                                          std::uint32_t elementSize, std::uint32_t flags,
                                                          const void* data) override;
        // Geometry handed back for destruction, by kind ("VertexBuffer", "IndexBuffer", "StructuredBuffer",
        // "VertexBufferGroup", "VertexFormat"), in order.
        void destroyVertexBuffer(CVertexBuffer* buffer) override;
        void destroyIndexBuffer(CIndexBuffer* buffer) override;
        void destroyStructuredBuffer(CStructuredBuffer* buffer) override;
        void destroyVertexBufferGroup(CVertexBufferGroup* group) override;
        void destroyVertexFormat(CVertexFormat* format) override;
        // Kept apart from m_destroyed, which logs names: entries here are fixed words for the
        // kind.
        std::vector<std::string> m_destroyedGeometry;

        CRefPtr<CVertexFormat> createVertexFormat() override
        {
            return CRefPtr<CVertexFormat>::adopt(new CVertexFormat(this));
        }
        CRefPtr<COcclusionQuery> createOcclusionQuery() override
        {
            return CRefPtr<COcclusionQuery>::adopt(new CRecordingOcclusionQuery());
        }
        std::uint32_t getTextureInterpolatorCount() const override { return m_texInterpolators; }
        // Makes the three immediate-mode techniques as the back end does, from trivial shaders.
        void makeImmediateTechniques();
        // Gives the renderer this many texture units of the pixel stage.
        void makeTextureUnits(std::uint32_t count);

        CRefPtr<CBlendStateBlock> createBlendStateBlock(CNameTag name, const SBlendStateDesc& desc) override;
        CRefPtr<CDepthStencilStateBlock> createDepthStencilStateBlock(CNameTag name,
                                                                      const SDepthStencilStateDesc& desc) override;
        CRefPtr<CRasterStateBlock> createRasterStateBlock(CNameTag name, const SRasterStateDesc& desc) override;
        void destroyStateBlock(CStateBlock* block) override;
        // Every call is kept, repeated and null blocks included, so the list shows redundant state
        // changes as well.
        void setRasterState(CRasterStateBlock* block) override { m_rasterStates.push_back(block); }
        void setDepthStencilState(CDepthStencilStateBlock* block, std::uint32_t stencilReference) override
        {
            m_depthStencilStates.emplace_back(block, stencilReference);
        }
        void setBlendState(CBlendStateBlock* block, const SColorF& blendFactor) override
        {
            m_blendStates.emplace_back(block, blendFactor);
        }

        // Makes a renderable 2D texture and its view, as the texture manager's render targets are.
        CRefPtr<CRenderTargetView> makeTarget(const char* name, std::uint32_t width, std::uint32_t height,
                                              std::uint32_t format = 28, std::uint32_t mipCount = 1);

        // Handed to each texture when it is made, so set it before creating the texture it should
        // apply to.
        float m_deviceMaxAnisotropy = 16.0f;
        std::uint32_t m_texInterpolators = 16;
        // Immediate-mode device work: each upload and each draw, in order.
        struct SImmediateUpload
        {
            std::uint32_t m_count;
            std::uint32_t m_position;
            bool m_discard;
        };
        std::vector<SImmediateUpload> m_uploads;
        // Shared by the three draw hooks. m_instances is 0 for an immediate draw, and m_start is
        // then the position of its vertices.
        struct SDraw
        {
            TPrimitiveType m_type;
            std::uint32_t m_start;
            std::uint32_t m_count;
            std::uint32_t m_instances;
            bool m_indexed;
        };
        std::vector<SDraw> m_draws;
        // Every vertex uploaded, in upload order.
        std::vector<SImmediateModeVertex> m_uploadedVertices;
        // Makes each upload answer false until cleared; the attempt is still in m_uploads, but its
        // vertices are not in m_uploadedVertices.
        bool m_failUploads = false;
        int m_geometryBindings = 0;
        std::vector<CShaderTechnique*> m_unboundTechniques;
        // Shaders of a higher model are refused, as a device below it would.
        TShaderModel m_deviceShaderModel = TShaderModel::SM50;
        // Names of the shaders, techniques and state blocks destroyed, in order.
        std::vector<std::string> m_destroyed;
        // Counts constructions, not live blocks, so it does not fall when a block is destroyed.
        int m_stateBlocksMade = 0;
        std::vector<CRasterStateBlock*> m_rasterStates;
        std::vector<std::pair<CDepthStencilStateBlock*, std::uint32_t>> m_depthStencilStates;
        std::vector<std::pair<CBlendStateBlock*, SColorF>> m_blendStates;
        // Has no default here: the constructor sets it, and _getSimultaneousRenderTargetCount
        // reports it to the base class.
        std::uint32_t m_simultaneousTargets;
        std::vector<SBinding> m_bindings;
        std::vector<SViewport> m_viewports;
        std::vector<CTexture*> m_mipGenerations;
        // Pairs of destination and source, in that order.
        std::vector<std::pair<CRenderTargetView*, CRenderTargetView*>> m_resolves;
        std::vector<SClear> m_clears;
        int m_targetClears = 0;
        int m_depthClears = 0;
        int m_flushes = 0;
        int m_submits = 0;
        int m_scissors = 0;
        int m_regionCopies = 0;
        // Compute work: the shaders bound, the group counts dispatched, the shaders unbound.
        std::vector<CShader*> m_boundShaders;
        // Holds x, y and z of each dispatch. The shader is not part of the entry; m_boundShaders
        // shows which ones were bound.
        std::vector<std::array<std::uint32_t, 3>> m_dispatches;
        std::vector<CShader*> m_unboundShaders;

        // The recording renderer writes no shading language.
        CMaterialCompilerInstructions* createMaterialCompilerInstructions(CMaterialCompiler*) override
        {
            return nullptr;
        }

    protected:
        void _bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth) override;
        // No mip levels are made; the texture is noted each time the base class asks.
        void _generateMipmaps(CTexture* texture) override { m_mipGenerations.push_back(texture); }
        void _applyViewport(const SViewport& viewport) override { m_viewports.push_back(viewport); }
        void _resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source) override
        {
            m_resolves.emplace_back(destination, source);
        }
        std::uint32_t _getSimultaneousRenderTargetCount() const override { return m_simultaneousTargets; }
        void _applyGeometryBindings() override { ++m_geometryBindings; }
        void _unbindTechnique(CShaderTechnique* technique) override { m_unboundTechniques.push_back(technique); }
        void _bindShader(CShader* shader) override { m_boundShaders.push_back(shader); }
        void _dispatchShader(CShader*, std::uint32_t x, std::uint32_t y, std::uint32_t z) override
        {
            m_dispatches.push_back({x, y, z});
        }
        void _unbindShader(CShader* shader) override { m_unboundShaders.push_back(shader); }
        // The unnamed signed argument is not recorded, so two draws that differ only in it look
        // the same in m_draws.
        void _drawIndexed(TPrimitiveType type, std::uint32_t start, std::uint32_t count, std::int32_t,
                          std::uint32_t instances) override
        {
            m_draws.push_back(SDraw{type, start, count, instances, true});
        }
        void _drawVertices(TPrimitiveType type, std::uint32_t start, std::uint32_t count,
                           std::uint32_t instances) override
        {
            m_draws.push_back(SDraw{type, start, count, instances, false});
        }
        bool _uploadImmediateVertices(const SImmediateModeVertex* vertices, std::uint32_t count, std::uint32_t position,
                                      bool discard) override;
        void _drawImmediate(TPrimitiveType type, std::uint32_t position, std::uint32_t count) override
        {
            m_draws.push_back(SDraw{type, position, count, 0, false});
        }
    };
} // namespace Orvane::Engine::Testing
