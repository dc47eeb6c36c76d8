/*
 * Sets up default render states by zeroing the whole object, padding included, and then writing
 * only the values that differ from 0.
 */
#include "IRenderer/3DRenderer/StateBlockDescs.h"

namespace Orvane::Engine
{
    SBlendStateDesc::SBlendStateDesc()
    {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        for (SRenderTargetBlendDesc& target : m_targets)
        {
            target.m_sourceColor = 1;
            target.m_sourceAlpha = 1;
            // 15 is 1 + 2 + 4 + 8, one bit for each of the four channels.
            target.m_writeMask = 15;
        }
    }

    SDepthStencilStateDesc SDepthStencilStateDesc::makeDefault()
    {
        SDepthStencilStateDesc desc;
        desc.m_depthEnabled = 1;
        desc.m_depthWrite = 1;
        // In the numbering of TComparisonFunc, 2 is Less and 1 is Always.
        desc.m_depthFunction = 2;
        desc.m_frontFunction = 1;
        desc.m_backFunction = 1;
        return desc;
    }

    SRasterStateDesc::SRasterStateDesc()
    {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        m_cullMode = 2;
        m_frontCounterClockwise = 1;
        m_depthClip = 1;
    }
} // namespace Orvane::Engine
