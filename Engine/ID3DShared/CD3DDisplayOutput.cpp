/*
 * Translates a DXGI output description into the engine's own, resetting the target first so that
 * no old values survive. A null output and a failed query end alike, with a default description
 * and a log line.
 */
#include "ID3DShared/CD3DDisplayOutput.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CUCString.h"

#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    void CD3DDisplayOutput::getDesc(SDisplayOutputDesc& desc)
    {
        D3D11::SOutputDesc source;
        if (!m_output || D3D11::failed(m_output->getDesc(&source)))
        {
            desc = SDisplayOutputDesc();
            logPrint("IDXGIOutput::GetDesc() failed!\n");
            return;
        }
        desc = SDisplayOutputDesc();
        desc.desktopLeft = source.m_desktopCoordinates.m_left;
        desc.desktopTop = source.m_desktopCoordinates.m_top;
        desc.desktopRight = source.m_desktopCoordinates.m_right;
        desc.desktopBottom = source.m_desktopCoordinates.m_bottom;
        desc.attachedToDesktop = source.m_attachedToDesktop != 0;
        desc.monitor = source.m_monitor;
        // DXGI's name field has 32 UTF-16 units; the 33rd here stays zero and ends a name that
        // fills them all.
        char16_t name[33] = {};
        std::memcpy(name, source.m_deviceName, sizeof(source.m_deviceName));
        if (char* text = wideToUtf8(name))
        {
            std::strncpy(desc.deviceName, text, sizeof(desc.deviceName) - 1);
            std::free(text);
        }
        const auto rotation = static_cast<std::uint32_t>(source.m_rotation);
        // Values 1 to 4 pass unchanged; others, such as 5, become 0.
        desc.rotation = rotation >= 1 && rotation <= 4 ? rotation : 0;
    }
} // namespace Orvane::Engine
