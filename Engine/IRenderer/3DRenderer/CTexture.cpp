/*
 * Holds the device-independent state of a texture and leaves the device work to the virtual
 * functions a back end supplies. Setters store sampler settings, and an update wanted since
 * construction or setMipmapped waits in m_pendingUpdate until onAttach or updateIfPending runs
 * update. Resizing changes the stored description first and then rebuilds the device texture and
 * its view.
 */
#include "IRenderer/3DRenderer/CTexture.h"

#include "IKernel/Debugging/CException.h"

#include <algorithm>

namespace Orvane::Engine
{
    // A mip count of 0 asks for the full chain, so it counts as mipmapped; only exactly 1 does
    // not. m_hasMips is declared before m_filter, which reads it.
    CTexture::CTexture(C3DRenderer* renderer, CNameTag name, const STextureDesc& desc, float deviceMaxAnisotropy)
        : C3DRenderResource(renderer, name, CNameTag("Texture")), m_desc(desc), m_hasMips(desc.m_mipCount != 1),
          m_maxAnisotropy(std::min(4.0f, deviceMaxAnisotropy)),
          m_filter(m_hasMips ? TTexFilter::Trilinear : TTexFilter::LinearNoMip),
          m_deviceMaxAnisotropy(deviceMaxAnisotropy)
    {
        if (m_desc.m_arraySize == 0)
        {
            m_desc.m_arraySize = 1;
        }
        if (m_desc.m_mipCount == 0)
        {
            m_desc.m_mipCount = computeFullMipCount(m_desc.m_width, m_desc.m_height, m_desc.m_depth);
        }
    }

    CTexture::~CTexture()
    {
        m_srv = nullptr;
        m_source = nullptr;
    }

    std::uint32_t CTexture::computeFullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth)
    {
        // The added 1 makes all-zero sizes give one level. For 256 by 64 by 1, eight halvings take
        // 256 to 1, so the result is 9.
        std::uint32_t largest = std::max({width, height, depth, 1u});
        std::uint32_t levels = 1;
        while (largest > 1)
        {
            largest >>= 1;
            ++levels;
        }
        return levels;
    }

    void CTexture::update()
    {
        m_pendingUpdate = false;
    }

    void CTexture::setAddressMode(TTexAddressMode mode)
    {
        m_addressU = mode;
        m_addressV = mode;
        m_addressW = mode;
    }

    void CTexture::setMipmapped(bool mipmapped)
    {
        m_hasMips = mipmapped;
        if (mipmapped)
        {
            m_pendingUpdate = true;
        }
    }

    void CTexture::setMaxAnisotropy(float anisotropy)
    {
        m_maxAnisotropy = std::min(anisotropy, m_deviceMaxAnisotropy);
    }

    void CTexture::setComparisonFunction(TComparisonFunc function)
    {
        if (function != TComparisonFunc::Never && !isDepthFormat(m_desc.m_format))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Comparison function requires a depth pixel format\n");
        }
        m_comparison = function;
    }

    void CTexture::onAttach(std::uint32_t, std::uint32_t, float weight)
    {
        // The largest weight offered so far is kept, within 0 to 1; a smaller one does not lower
        // it.
        m_bindWeight = std::clamp(std::max(m_bindWeight, weight), 0.0f, 1.0f);
        if (m_pendingUpdate)
        {
            update();
        }
    }

    void CTexture::updateIfPending()
    {
        if (m_pendingUpdate)
        {
            update();
        }
    }

    void CTexture::resize(std::uint32_t width, std::uint32_t height)
    {
        if (!m_desc.m_renderable)
        {
            ORVANE_RAISE(CInternalErrorException, "Only render targets can be resized");
        }
        m_desc.m_width = std::max(width, 1u);
        m_desc.m_height = std::max(height, 1u);
        if (m_hasMips)
        {
            m_desc.m_mipCount = computeFullMipCount(m_desc.m_width, m_desc.m_height, m_desc.m_depth);
        }
        recreate();
    }

    void CTexture::recreate()
    {
        // The view follows the texture it shows, so it is rebuilt last.
        rebuildDescription();
        createEmpty();
        if (m_srv != nullptr)
        {
            m_srv->recreate();
        }
    }
} // namespace Orvane::Engine
