#include "CRecordingRenderer.h"

#include <string>

namespace Orvane::Engine::Testing
{
    void CRecordingRenderTargetView::resolveTo(CRenderTargetView* destination)
    {
        m_renderer->resolveRenderTarget(destination, this);
    }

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

    void CRecordingSwapChain::_recreateBufferViews(bool rebind)
    {
        m_steps.push_back(rebind ? "recreate bound" : "recreate");
    }

    bool CRecordingSwapChain::_resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        m_steps.push_back("target " + std::to_string(width) + "x" + std::to_string(height));
        m_targetWidth = width;
        m_targetHeight = height;
        m_targetFormat = format;
        return true;
    }

    void CRecordingSwapChain::_getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format)
    {
        width = m_targetWidth;
        height = m_targetHeight;
        format = m_targetFormat;
    }

    CRecordingRenderer::CRecordingRenderer(std::int32_t depthMode, std::uint32_t simultaneousTargets)
        : C3DRenderer(depthMode), m_simultaneousTargets(simultaneousTargets)
    {
    }

    CRecordingRenderer::~CRecordingRenderer() = default;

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
        return CRefPtr<CShaderResourceView>::adopt(
            new CRecordingShaderResourceView(this, name, desc, dynamic_cast<CTexture*>(resource)));
    }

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

    void CRecordingRenderer::_bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views,
                                                CRenderTargetView* depth)
    {
        SBinding binding;
        binding.m_views.assign(views, views + count);
        binding.m_depth = depth;
        m_bindings.push_back(binding);
    }
} // namespace Orvane::Engine::Testing
