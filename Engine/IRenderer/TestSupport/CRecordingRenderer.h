#pragma once

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <string>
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

        bool createFromImage(CImage* image) override
        {
            m_createdFromImage = image;
            ++m_creations;
            return true;
        }
        bool createEmpty() override
        {
            ++m_emptyCreations;
            return true;
        }
        void rebuildDescription() override { ++m_descriptionRebuilds; }
        void onDetach(std::uint32_t, std::uint32_t, float) override { ++m_detaches; }

        CImage* m_createdFromImage = nullptr;
        int m_creations = 0;
        int m_emptyCreations = 0;
        int m_descriptionRebuilds = 0;
        int m_detaches = 0;
    };

    class CRecordingShaderResourceView : public CShaderResourceView
    {
    public:
        using CShaderResourceView::CShaderResourceView;
        void recreate() override { ++m_recreations; }
        int m_recreations = 0;
    };

    class CRecordingRenderTargetView : public CRenderTargetView
    {
    public:
        using CRenderTargetView::CRenderTargetView;
        void recreate() override { ++m_recreations; }
        void resolveTo(CRenderTargetView* destination) override;
        int m_recreations = 0;
    };

    // A swap chain over no device: a description to edit and counters of what was asked.
    class CRecordingSwapChain : public CSwapChain
    {
    public:
        CRecordingSwapChain(std::uint32_t width, std::uint32_t height, std::uint32_t format = 28);

        bool isFullscreen() override { return m_desc.m_fullscreen != 0; }
        bool setFullscreen(bool fullscreen) override
        {
            m_desc.m_fullscreen = fullscreen ? 1 : 0;
            return true;
        }
        void present() override { ++m_presents; }
        void getDescription(SSwapChainDesc& desc) override { desc = m_desc; }
        CDisplayOutput* getContainingOutput() override { return nullptr; }

        SSwapChainDesc m_desc;
        int m_presents = 0;
        // What the resize steps saw, in order ("release", "resize WxH", "recreate", "target WxH").
        std::vector<std::string> m_steps;
        bool m_failResize = false;

    protected:
        bool _releaseBufferViews() override;
        bool _resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        void _recreateBufferViews(bool rebind) override;
        bool _resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        void _getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format) override;

    private:
        std::uint32_t m_targetWidth;
        std::uint32_t m_targetHeight;
        std::uint32_t m_targetFormat;
    };

    // A renderer whose device work is recorded: other modules' tests drive the renderer through it.
    class CRecordingRenderer : public C3DRenderer
    {
    public:
        struct SBinding
        {
            std::vector<CRenderTargetView*> m_views;
            CRenderTargetView* m_depth = nullptr;
        };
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
        CRefPtr<CRenderTargetView> createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                          CTexture* texture) override;
        CRefPtr<CShaderResourceView> createShaderResourceView(CNameTag name, const SShaderResourceViewDesc& desc,
                                                              C3DRenderResource* resource) override;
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

        // Makes a renderable 2D texture and its view, as the texture manager's render targets are.
        CRefPtr<CRenderTargetView> makeTarget(const char* name, std::uint32_t width, std::uint32_t height,
                                              std::uint32_t format = 28, std::uint32_t mipCount = 1);

        float m_deviceMaxAnisotropy = 16.0f;
        std::uint32_t m_simultaneousTargets;
        std::vector<SBinding> m_bindings;
        std::vector<SViewport> m_viewports;
        std::vector<CTexture*> m_mipGenerations;
        std::vector<std::pair<CRenderTargetView*, CRenderTargetView*>> m_resolves;
        std::vector<SClear> m_clears;
        int m_targetClears = 0;
        int m_depthClears = 0;
        int m_flushes = 0;
        int m_submits = 0;
        int m_scissors = 0;
        int m_regionCopies = 0;

    protected:
        void _bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views, CRenderTargetView* depth) override;
        void _generateMipmaps(CTexture* texture) override { m_mipGenerations.push_back(texture); }
        void _applyViewport(const SViewport& viewport) override { m_viewports.push_back(viewport); }
        void _resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source) override
        {
            m_resolves.emplace_back(destination, source);
        }
        std::uint32_t _getSimultaneousRenderTargetCount() const override { return m_simultaneousTargets; }
    };
} // namespace Orvane::Engine::Testing
