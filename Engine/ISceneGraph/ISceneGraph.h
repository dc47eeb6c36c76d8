#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The scene-graph module, use-counted: the first install brings up the kernel and the renderer
    // module, creates and
    // publishes the scene manager and registers the standard shader library and the noise texture as
    // named resources; the last uninstall deletes the scene manager.
    void installISceneGraph();
    // Throws CInvalidOperationException without a matching install.
    void uninstallISceneGraph();
    std::uint32_t getISceneGraphUseCount();

    // Input-event names of the free-look camera.
    extern const CString g_freeLookMoveForward;
    extern const CString g_freeLookMoveBackward;
    extern const CString g_freeLookMoveLeft;
    extern const CString g_freeLookMoveRight;
    extern const CString g_freeLookMoveSlow;
    extern const CString g_freeLookMoveFast;
    extern const CString g_freeLookMoveLook;
    extern const CString g_freeLookMoveRoll;

    // Value ranges of the starfield's star classes 0 to 12; a drawn value is divided by the first
    // row's maximum.
    struct SStarfieldRange
    {
        float m_min;
        float m_max;
    };
    inline constexpr SStarfieldRange g_starfieldRanges[13] = {
        {50000.0f, 200000.0f}, {1000.0f, 50000.0f}, {40.0f, 1000.0f}, {17.0f, 40.0f}, {8.8f, 17.0f},
        {2.7f, 8.8f},          {1.4f, 2.7f},        {1.0f, 1.4f},     {0.51f, 1.0f},  {0.24f, 0.51f},
        {0.11f, 0.24f},        {0.022f, 0.11f},     {0.002f, 0.022f},
    };
} // namespace Orvane::Engine
