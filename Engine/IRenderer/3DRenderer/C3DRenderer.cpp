/*
 * Implements the device-independent half of the renderer: it checks and records what is bound,
 * then hands the device work to virtual steps that a back end supplies. init creates the managers
 * and default state blocks that many operations rely on, and shutdown undoes it. setRenderTargets
 * is the central step: it finishes the mipmaps of the targets being left, lets the new ones
 * resize, picks a depth buffer that fits, binds, and sets the viewport. Matrix and viewport
 * setters raise change counters for readers to compare. present counts frames with the time last
 * given to update.
 */
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/CVolume.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CDefaultColorTexture.h"
#include "IRenderer/3DRenderer/CDefaultDepthTexture.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Published by the first constructor that finds it null and withdrawn only by that
        // renderer's destructor; another renderer still alive at that moment is not promoted in
        // its place.
        C3DRenderer* s_renderer = nullptr;

        // Frames and seconds since frames per second were last taken; process-wide.
        std::uint32_t s_frameTally = 0;
        float s_timeTally = 0.0f;

        // Shared by all renderers and atomic, so two of them do not draw the same number for a
        // buffer name.
        std::atomic<std::uint32_t> s_tempDepthBufferNumber{0};

        constexpr std::uint32_t TempDepthFormat = 40; // D32_FLOAT

        // The swap chain's callback entry takes a plain function and a user pointer. setSwapChain
        // registers the C3DRenderer pointer itself, so the cast back yields the same object.
        void onSwapChainResizedThunk(CSwapChain* swapChain, void* userData)
        {
            static_cast<C3DRenderer*>(userData)->onSwapChainResized(swapChain);
        }
    } // namespace

    C3DRenderer::C3DRenderer(std::int32_t depthMode) : m_depthMode(depthMode)
    {
        m_boundVertexBuffers.reserve(15);
        // Sixteen colour views plus one depth view is the most a single binding adds, so
        // setRenderTargets does not have to grow the array.
        m_pendingMipViews.reserve(MaxRenderTargets + 1);
        // One zero for each TTrackedValue, seven in all. The setters index this array directly, so
        // it has to be filled before any matrix or viewport is set.
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(TTrackedValue::Count); ++i)
        {
            m_changeCounters.add(0);
        }
        m_loadingScreenTimer.start();
        // Both default targets are held by plain pointer until the destructor releases them. The
        // binding code recognises them by address and then uses the swap chain's size instead of a
        // texture's.
        m_defaultDepthTarget = new CDefaultDepthTexture(this);
        m_defaultColorTarget = new CDefaultColorTexture(this);
        if (s_renderer == nullptr)
        {
            s_renderer = this;
        }
    }

    // By the time this runs the derived back end is already destroyed, so the virtual call to
    // shutdown reaches this class's version and no override. shutdown also walks m_textureUnits,
    // so a back end that deletes its units must empty the array or null the entries first.
    C3DRenderer::~C3DRenderer()
    {
        if (s_renderer == this)
        {
            s_renderer = nullptr;
        }
        m_pendingMipViews.clear();
        m_heldMipTextures.clear();
        m_tempDepthBuffers.clear();
        // Managers that no shutdown deleted would be lost with the renderer.
        shutdown();
        for (CRefPtr<CShaderTechnique>& technique : m_immediateTechniques)
        {
            technique = nullptr;
        }
        m_boundIndexBuffer = nullptr;
        m_boundGroup = nullptr;
        m_boundVertexBuffers.clear();
        m_attachedTechnique = nullptr;
        m_attachedShader = nullptr;
        m_defaultDepthTarget->release();
        m_defaultColorTarget->release();
        _detachSwapChain();
    }

    C3DRenderer* C3DRenderer::getGlobal()
    {
        return s_renderer;
    }

    // The destructor detaches as well; whichever comes second finds m_swapChain null and does
    // nothing.
    void C3DRenderer::_onDestroy()
    {
        _detachSwapChain();
    }

    void C3DRenderer::_detachSwapChain()
    {
        // The chain may outlive the renderer (the window holds it too): leave no listener behind.
        if (m_swapChain)
        {
            m_swapChain->removeListener(this);
            m_swapChain = nullptr;
        }
    }

    CRenderTargetView* C3DRenderer::getDefaultColorTarget() const
    {
        return m_defaultColorTarget;
    }

    CRenderTargetView* C3DRenderer::getDefaultDepthTarget() const
    {
        return m_defaultDepthTarget;
    }

    void C3DRenderer::setSceneScale(float scale)
    {
        // Not-a-number and values out of range draw the scene at the window's size.
        m_sceneScale = scale > 0.0f && scale < 1.0f ? scale : 1.0f;
    }

    void C3DRenderer::destroyResource(C3DRenderResource* resource)
    {
        delete resource;
    }

    // Neither view may be null. Only the destination's resize callback runs, and it runs before
    // the device step so that the resolve writes into a texture of the current size; the source is
    // taken as it is.
    void C3DRenderer::resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source)
    {
        ORVANE_ASSERT(destination->getTexture() != nullptr && destination->getTexture()->getType() == TTexType::Tex2D);
        ORVANE_ASSERT(source->getTexture() != nullptr && source->getTexture()->getType() == TTexType::Tex2D);
        destination->applyResizeCallback();
        _resolveRenderTarget(destination, source);
    }

    void C3DRenderer::destroyVertexShader(CVertexShader* shader)
    {
        delete shader;
    }

    void C3DRenderer::destroyPixelShader(CPixelShader* shader)
    {
        delete shader;
    }

    void C3DRenderer::destroyComputeShader(CComputeShader* shader)
    {
        delete shader;
    }

    void C3DRenderer::destroyGeometryShader(CGeometryShader* shader)
    {
        delete shader;
    }

    void C3DRenderer::destroyShaderTechnique(CShaderTechnique* technique)
    {
        delete technique;
    }

    void C3DRenderer::destroyShaderConstantBuffer(CShaderConstantBuffer* buffer)
    {
        delete buffer;
    }

    void C3DRenderer::releaseMaterialCompilerInstructions(CMaterialCompilerInstructions* instructions)
    {
        delete instructions;
    }

    void C3DRenderer::destroyStateBlock(CStateBlock* block)
    {
        delete block;
    }

    // Order matters: the texture allocator is handed the texture manager, and the default blocks
    // come from the state-block manager. The manager pointers are overwritten without a check, so
    // call shutdown before calling this again.
    void C3DRenderer::init()
    {
        m_textureManager = new CTextureManager(this);
        m_shaderManager = new CShaderManager(this);
        m_textureAllocator = new CTextureAllocator(this, m_textureManager);
        m_geometryManager = new CGeometryManager(this);
        m_stateBlockManager = new CStateBlockManager(this);
        m_materialManager = new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), this);
        m_defaultRasterState = m_stateBlockManager->createRasterStateBlock(SRasterStateDesc(), CNameTag());
        m_defaultDepthStencilState =
            m_stateBlockManager->createDepthStencilStateBlock(SDepthStencilStateDesc::makeDefault(), CNameTag());
        m_defaultBlendState = m_stateBlockManager->createBlendStateBlock(SBlendStateDesc(), CNameTag());
    }

    // Undoes init in reverse order. Each pointer is nulled once its manager is gone, which lets
    // the destructor call this again after an explicit shutdown.
    void C3DRenderer::shutdown()
    {
        // The default blocks were made by the state-block manager, so their references are dropped
        // while it still exists. From here on the reset functions pass null blocks.
        m_defaultRasterState = nullptr;
        m_defaultDepthStencilState = nullptr;
        m_defaultBlendState = nullptr;
        if (m_materialManager != nullptr)
        {
            m_materialManager->release();
            m_materialManager = nullptr;
        }
        delete m_stateBlockManager;
        m_stateBlockManager = nullptr;
        if (m_geometryManager != nullptr)
        {
            m_geometryManager->release();
            m_geometryManager = nullptr;
        }
        delete m_textureAllocator;
        m_textureAllocator = nullptr;
        if (m_shaderManager != nullptr)
        {
            m_shaderManager->release();
            m_shaderManager = nullptr;
        }
        // The texture manager destroys what it made: nothing here may hold it any more.
        m_pendingMipViews.clear();
        m_heldMipTextures.clear();
        m_tempDepthBuffers.clear();
        _releaseTextureUnits();
        delete m_textureManager;
        m_textureManager = nullptr;
    }

    // Passing null only detaches and leaves the viewport as it was. Render targets are not rebound
    // here; a caller that wants the new chain's buffers calls bindDefaultRenderTargets.
    void C3DRenderer::setSwapChain(CSwapChain* swapChain)
    {
        // The listener is removed even when the same chain is set again; the code below then finds
        // it absent and registers it anew, so it is not listed twice.
        if (m_swapChain)
        {
            m_swapChain->removeListener(this);
        }
        m_swapChain = swapChain;
        if (swapChain != nullptr)
        {
            SSwapChainDesc desc;
            swapChain->getDescription(desc);
            setViewport(SViewport(static_cast<float>(desc.m_width), static_cast<float>(desc.m_height)));
            if (!swapChain->hasListener(this))
            {
                SSwapChainCallbackEntry entry;
                entry.m_function = &onSwapChainResizedThunk;
                entry.m_userData = this;
                swapChain->addListener(this, entry);
            }
        }
    }

    // Status 0 is outside a frame and 1 is inside. Callers run this first, so a call at the wrong
    // time raises before it has changed anything.
    void C3DRenderer::_checkFrameStatus(std::uint32_t expected) const
    {
        if (m_frameStatus != expected)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid frame status\n");
        }
    }

    void C3DRenderer::beginFrame()
    {
        _checkFrameStatus(0);
        m_frameStatus = 1;
        m_triangleCount = 0;
        m_drawCallCount = 0;
        m_passCount = 0;
        m_passPixels = 0;
        // Drops the pixels of a binding made before the frame, so they are not carried into this
        // frame's pass total.
        m_pendingPassPixels = 0;
        m_currentColor = SColorF(1.0f, 1.0f, 1.0f, 1.0f);
        // Rebuilt with one zero per unit. getTextureUnitFlag indexes it unchecked, so it is usable
        // only after a first beginFrame and for units that existed then.
        m_textureUnitFlags.clear();
        for (std::uint64_t i = 0; i < m_textureUnits.getSize(); ++i)
        {
            m_textureUnitFlags.add(0);
        }
    }

    void C3DRenderer::endFrame()
    {
        _checkFrameStatus(1);
        m_frameStatus = 0;
    }

    void C3DRenderer::resetStates()
    {
        _checkFrameStatus(1);
        // Foreign means something other than the default targets is bound. Having nothing bound is
        // not foreign, but a null entry among the bound colour views is.
        bool foreign = m_boundDepthTarget != nullptr && m_boundDepthTarget != m_defaultDepthTarget;
        for (std::uint32_t i = 0; i < m_boundColorCount && !foreign; ++i)
        {
            foreign = m_boundColorTargets[i] != m_defaultColorTarget;
        }
        if (foreign)
        {
            bindDefaultRenderTargets();
        }
        resetRasterState();
        resetDepthStencilState();
        resetBlendState();
        // Comes after the rebinding, because resetViewport takes its size from whatever is bound
        // at this point.
        resetViewport();
        _releaseTextureUnits();
    }

    // Must be called between beginFrame and endFrame, since it needs status 1 and leaves it
    // unchanged.
    std::uint32_t C3DRenderer::present()
    {
        _checkFrameStatus(1);
        // Interval 0 skips the timer test, so an enabled loading screen runs its callback at every
        // present, before the buffers are shown.
        updateLoadingScreen(0.0f);
        _releaseTextureUnits();
        if (m_swapChain)
        {
            m_swapChain->present();
        }
        ++m_frameCounter;
        ++s_frameTally;
        s_timeTally += m_frameTime;
        // Copied before the reset so the frame that completes a second still answers the full
        // count. With frame times of 0.25 the calls answer 1, 2, 3 and 4, and the fourth sets
        // m_framesPerSecond to 4. Time beyond the full second is dropped, not carried over.
        const std::uint32_t tally = s_frameTally;
        if (s_timeTally >= 1.0f)
        {
            m_framesPerSecond = s_frameTally;
            s_frameTally = 0;
            s_timeTally = 0.0f;
        }
        return tally;
    }

    // Answers whether there is a view, not whether it has a size: a default target without a swap
    // chain, or a view without a texture, gives true with 0 by 0. Callers looking for the first
    // target therefore stop at the first view that is not null.
    bool C3DRenderer::_getTargetSize(const CRenderTargetView* view, std::uint32_t& width, std::uint32_t& height) const
    {
        width = 0;
        height = 0;
        if (view == nullptr)
        {
            return false;
        }
        if (view == m_defaultColorTarget || view == m_defaultDepthTarget)
        {
            if (m_swapChain)
            {
                SSwapChainDesc desc;
                m_swapChain->getDescription(desc);
                width = desc.m_width;
                height = desc.m_height;
            }
            return true;
        }
        if (const CTexture* texture = view->getTexture())
        {
            width = texture->getWidth();
            height = texture->getHeight();
        }
        return true;
    }

    void C3DRenderer::_generatePendingMipmaps(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth)
    {
        // A texture whose other face or slice the new binding draws into is still being drawn: its mips come
        // once, when the last of its views is unbound (a cube map's six faces, one after another). A texture
        // held through several views is done once.
        const auto boundAgain = [&](const CTexture* texture, std::uint64_t held) {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                if (views[i] != nullptr && views[i]->getTexture() == texture)
                {
                    return true;
                }
            }
            if (depth != nullptr && depth->getTexture() == texture)
            {
                return true;
            }
            for (std::uint64_t i = 0; i < held; ++i)
            {
                if (m_pendingMipViews[i]->getTexture() == texture)
                {
                    return true;
                }
            }
            return false;
        };
        // Example: with face 0 of a cube pending and face 1 being bound, the texture is skipped
        // here and setRenderTargets then lists face 1. When another texture is bound after face 5,
        // the mips are made once.
        for (std::uint64_t i = 0; i < m_pendingMipViews.getSize(); ++i)
        {
            CTexture* texture = m_pendingMipViews[i]->getTexture();
            if (texture == nullptr || boundAgain(texture, i) || _heldMipIndex(texture) != m_heldMipTextures.getSize())
            {
                continue;
            }
            if (texture->isRenderable() && texture->hasMips())
            {
                _generateMipmaps(texture);
            }
            texture->markContentChanged();
        }
        // Skipped textures are forgotten too. They are handled later only if a new binding lists
        // one of their views again.
        m_pendingMipViews.clear();
    }

    // Holds are not counted: holding twice adds one entry, and a single release removes it. The
    // entry is a reference, so the texture stays alive while held. Releasing generates nothing by
    // itself, and a null texture is ignored.
    void C3DRenderer::holdMipmaps(CTexture* texture, bool hold)
    {
        const std::uint64_t found = _heldMipIndex(texture);
        if (found < m_heldMipTextures.getSize())
        {
            if (!hold)
            {
                m_heldMipTextures.removeAt(found);
            }
        }
        else if (hold && texture != nullptr)
        {
            m_heldMipTextures.add(CRefPtr<CTexture>(texture));
        }
    }

    std::uint64_t C3DRenderer::_heldMipIndex(const CTexture* texture) const
    {
        for (std::uint64_t i = 0; i < m_heldMipTextures.getSize(); ++i)
        {
            if (m_heldMipTextures[i].get() == texture)
            {
                return i;
            }
        }
        return m_heldMipTextures.getSize();
    }

    // Answers a depth buffer of exactly this size, reusing one made earlier. The array owns the
    // view and the caller only borrows it; entries stay until shutdown or destruction, so each new
    // size adds one. Null means there is no texture manager or creation failed.
    CRenderTargetView* C3DRenderer::_findTempDepthBuffer(std::uint32_t width, std::uint32_t height)
    {
        for (std::uint64_t i = 0; i < m_tempDepthBuffers.getSize(); ++i)
        {
            const CTexture* texture = m_tempDepthBuffers[i]->getTexture();
            if (texture != nullptr && texture->getWidth() == width && texture->getHeight() == height &&
                texture->getFormat() == TempDepthFormat && texture->getDesc().m_aaSamples <= 1)
            {
                return m_tempDepthBuffers[i].get();
            }
        }

        if (m_textureManager == nullptr)
        {
            return nullptr;
        }
        char name[64];
        std::snprintf(name, sizeof(name), "_orvane_tempZBuffer%u", s_tempDepthBufferNumber.fetch_add(1) + 1);
        CRefPtr<CRenderTargetView> view =
            m_textureManager->createRenderTarget(CNameTag(name), width, height, TempDepthFormat, 0, 0, false);
        if (!view)
        {
            return nullptr;
        }
        m_tempDepthBuffers.add(view);
        return view.get();
    }

    // Records the request as given, up to sixteen colour views, while the device may receive fewer
    // views and a substitute depth buffer. The plain pointers in m_boundColorTargets hold no
    // references, so the caller has to keep the views alive while they are bound.
    void C3DRenderer::setRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth)
    {
        // Checked before anything is stored, so a refused binding leaves the previous one whole.
        if (depth != nullptr && depth != m_defaultDepthTarget && !CTexture::isDepthFormat(depth->getDesc().m_format))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Only textures with a depth format can be bound as a depth texture\n");
        }

        // Has to run before the new views join m_pendingMipViews, because it empties that array
        // when it is done.
        _generatePendingMipmaps(std::min(count, MaxRenderTargets), views, depth);

        count = std::min(count, MaxRenderTargets);
        m_boundColorCount = count;
        for (std::uint32_t i = 0; i < MaxRenderTargets; ++i)
        {
            m_boundColorTargets[i] = i < count ? views[i] : nullptr;
        }
        // Resizing comes before any size is read below; otherwise the depth buffer and viewport
        // could be chosen from a target's old size.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (views[i] != nullptr && views[i] != m_defaultColorTarget)
            {
                views[i]->applyResizeCallback();
            }
        }
        m_boundDepthTarget = depth;

        CRenderTargetView* deviceDepth = nullptr;
        if (depth == m_defaultDepthTarget && depth != nullptr)
        {
            if (m_swapChain)
            {
                deviceDepth = m_defaultDepthTarget;
                // The first colour view that is not null decides the depth size. With a 1920 by
                // 1080 swap chain and a 1024 by 1024 colour target, the swap chain's depth buffer
                // does not match, so a 1024 by 1024 temporary one is bound. Without colour views
                // the swap chain's own depth is used.
                const CRenderTargetView* first = nullptr;
                for (std::uint32_t i = 0; i < count && first == nullptr; ++i)
                {
                    first = views[i];
                }
                if (first != nullptr)
                {
                    SSwapChainDesc desc;
                    m_swapChain->getDescription(desc);
                    std::uint32_t width = 0;
                    std::uint32_t height = 0;
                    _getTargetSize(first, width, height);
                    if (width != desc.m_width || height != desc.m_height)
                    {
                        deviceDepth = _findTempDepthBuffer(width, height);
                    }
                }
            }
        }
        else if (depth != nullptr)
        {
            depth->applyResizeCallback();
            deviceDepth = depth;
            m_pendingMipViews.add(CRefPtr<CRenderTargetView>(depth));
        }

        // A device limit below the request shortens only what is bound and listed for mips. With
        // ten views and a limit of eight, getRenderTargets still reports ten.
        const std::uint32_t deviceCount = std::min(count, _getSimultaneousRenderTargetCount());
        for (std::uint32_t i = 0; i < deviceCount; ++i)
        {
            if (views[i] != nullptr && views[i] != m_defaultColorTarget)
            {
                m_pendingMipViews.add(CRefPtr<CRenderTargetView>(views[i]));
            }
        }
        _bindRenderTargets(deviceCount, views, deviceDepth);

        // The viewport follows the first colour view that is not null, and the depth target only
        // when there is none.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool sized = false;
        for (std::uint32_t i = 0; i < count && !sized; ++i)
        {
            sized = _getTargetSize(views[i], width, height);
        }
        if (!sized)
        {
            _getTargetSize(depth, width, height);
        }
        setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
        // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
        m_pendingPassPixels = std::uint64_t{width} * height;
    }

    void C3DRenderer::bindDefaultRenderTargets()
    {
        if (m_swapChain)
        {
            CRenderTargetView* color = m_defaultColorTarget;
            setRenderTargets(1, &color, m_defaultDepthTarget);
        }
        else
        {
            // With nothing to bind, the viewport becomes 0 by 0.
            setRenderTargets(0, nullptr, nullptr);
        }
    }

    // Answers what was requested, so a default depth target is reported even when a temporary
    // buffer stands in for it on the device. Handing the result back to setRenderTargets repeats
    // that choice. No references are added.
    void C3DRenderer::getRenderTargets(std::uint32_t maxCount, std::uint32_t& count, CRenderTargetView** views,
                                       CRenderTargetView*& depth) const
    {
        count = std::min(maxCount, m_boundColorCount);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            views[i] = m_boundColorTargets[i];
        }
        depth = m_boundDepthTarget;
    }

    // The counter rises at every call, even for an equal matrix, as in the other matrix setters.
    void C3DRenderer::setProjectionMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::Projection)];
        m_projection = matrix;
        m_jitteredProjection = matrix;
        // The jitter is read now, so a later change through getProjectionJitter has no effect
        // until the projection is set again. m_projection itself stays without jitter.
        m_jitteredProjection(2, 0) += m_projectionJitter.x;
        m_jitteredProjection(2, 1) += m_projectionJitter.y;
    }

    void C3DRenderer::setViewMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::View)];
        m_view = matrix;
    }

    void C3DRenderer::setWorldMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::World)];
        m_world = matrix;
    }

    // Fills the copy that getJitteredProjectionCopy returns; the matrix setProjectionMatrix
    // derives is left alone.
    void C3DRenderer::setJitteredProjectionMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::JitteredProjection)];
        m_jitteredProjectionCopy = matrix;
    }

    void C3DRenderer::setPreviousViewMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::PreviousView)];
        m_previousView = matrix;
    }

    void C3DRenderer::setPreviousWorldMatrix(const SMatrix44F& matrix)
    {
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::PreviousWorld)];
        m_previousWorld = matrix;
    }

    void C3DRenderer::update(float frameTime)
    {
        // Stored even before init has made the managers; present adds this value to the frame-rate
        // time.
        m_frameTime = frameTime;
        if (m_textureAllocator != nullptr)
        {
            m_textureAllocator->update();
        }
        if (m_shaderManager != nullptr)
        {
            m_shaderManager->update(frameTime);
        }
        if (m_materialManager != nullptr)
        {
            m_materialManager->update(frameTime);
        }
    }

    void C3DRenderer::resetRasterState()
    {
        setRasterState(m_defaultRasterState.get());
    }

    void C3DRenderer::resetDepthStencilState()
    {
        setDepthStencilState(m_defaultDepthStencilState.get(), 0);
    }

    void C3DRenderer::resetBlendState()
    {
        setBlendState(m_defaultBlendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    }

    void C3DRenderer::setViewport(const SViewport& viewport)
    {
        m_viewport = viewport;
        ++m_changeCounters[static_cast<std::uint32_t>(TTrackedValue::Viewport)];
        _applyViewport(viewport);
    }

    // Unlike setRenderTargets, this passes over the default colour target, so an off-screen view
    // bound after it decides the size. If only default targets or none are bound, the swap chain's
    // size is used, and without a chain the viewport stays unchanged.
    void C3DRenderer::resetViewport()
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool sized = false;
        for (std::uint32_t i = 0; i < m_boundColorCount && !sized; ++i)
        {
            const CRenderTargetView* view = m_boundColorTargets[i];
            sized = view != nullptr && view != m_defaultColorTarget && _getTargetSize(view, width, height);
        }
        if (!sized && m_boundDepthTarget != nullptr && m_boundDepthTarget != m_defaultDepthTarget)
        {
            sized = _getTargetSize(m_boundDepthTarget, width, height);
        }
        if (!sized)
        {
            if (!m_swapChain)
            {
                return;
            }
            SSwapChainDesc desc;
            m_swapChain->getDescription(desc);
            width = desc.m_width;
            height = desc.m_height;
        }
        setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
    }

    // The stage must be exactly one of the listed bits; a combination such as 3 raises. Name
    // "Blur" with stage 2 gives "$Engine\Shaders\HLSL\Blur.psh" before the path is resolved.
    void C3DRenderer::getShaderFilePath(const CString& name, std::uint32_t stage, CString& path) const
    {
        const char* extension = nullptr;
        switch (stage)
        {
        case 1:
            extension = ".vsh";
            break;
        case 2:
            extension = ".psh";
            break;
        case 4:
            extension = ".gsh";
            break;
        case 8:
            extension = ".csh";
            break;
        case 16:
            extension = ".hsh";
            break;
        case 32:
            extension = ".dsh";
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized shader type!");
        }
        CString text("$Engine\\Shaders\\HLSL\\");
        text += name;
        text += extension;
        path = CFileUtils::resolvePath(text);
    }

    void C3DRenderer::setLoadingScreenEnabled(bool enabled)
    {
        m_loadingScreenEnabled = enabled ? 1 : 0;
        // Enabling runs the callback at once only if a sixtieth of a second has passed since the
        // timer last started; disabling makes this call return at its first test.
        updateLoadingScreen(LoadingScreenInterval);
    }

    void C3DRenderer::setLoadingScreenCallback(const SLoadingScreenCallback& callback)
    {
        m_loadingScreenCallback = callback;
        updateLoadingScreen(LoadingScreenInterval);
    }

    void C3DRenderer::updateLoadingScreen(float interval)
    {
        // A callback without user data counts as unset. The busy flag stops recursion when the
        // callback itself reaches this function, for example through present.
        if (m_loadingScreenEnabled == 0 || m_loadingScreenCallback.m_userData == nullptr ||
            m_loadingScreenCallback.m_function == nullptr || m_loadingScreenBusy != 0)
        {
            return;
        }
        if (interval != 0.0f && m_loadingScreenTimer.getElapsed() < interval)
        {
            return;
        }
        m_loadingScreenBusy = 1;
        // Restarted before the callback, so the time the callback takes counts towards the next
        // interval.
        m_loadingScreenTimer.start();
        try
        {
            m_loadingScreenCallback.m_function(m_loadingScreenCallback.m_userData, this);
        }
        catch (...)
        {
            // Without this, one throwing callback would leave the flag set and the loading screen
            // would not run again.
            m_loadingScreenBusy = 0;
            throw;
        }
        m_loadingScreenBusy = 0;
    }

    // Units let go of their textures but stay in the array. shutdown needs this before it deletes
    // the texture manager.
    void C3DRenderer::_releaseTextureUnits()
    {
        for (std::uint64_t i = 0; i < m_textureUnits.getSize(); ++i)
        {
            if (m_textureUnits[i] != nullptr)
            {
                m_textureUnits[i]->releaseTexture();
            }
        }
    }

    CTextureUnit* C3DRenderer::getTextureUnit(std::uint32_t index) const
    {
        if (index >= m_textureUnits.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid texture unit ID\n");
        }
        // An entry within range may still be null, a case _releaseTextureUnits allows for.
        return m_textureUnits[index];
    }
} // namespace Orvane::Engine
