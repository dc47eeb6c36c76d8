#pragma once
// Switches of the stand-in runtime: which interface versions, feature levels and adapters it offers,
// and scripted answers, so that the back end's fall-back and waiting paths can be run on one machine.
// Read when objects are created; tests change them and call resetRuntimeOptions() afterwards.

#include "Platform/D3D11/Descs.h"

#include <functional>
#include <string>
#include <vector>

namespace Orvane::D3D11
{
    struct SScriptedOutput
    {
        std::u16string m_deviceName = u"\\\\.\\DISPLAY1";
        SRect m_desktopCoordinates{0, 0, 1920, 1080};
        bool m_attachedToDesktop = true;
        TModeRotation m_rotation = TModeRotation::Identity;
        bool m_descFails = false;
    };

    struct SScriptedAdapter
    {
        std::u16string m_description;
        std::uint32_t m_vendorId = 0;
        std::uint32_t m_deviceId = 0;
        std::uint32_t m_subSysId = 0;
        std::uint32_t m_revision = 0;
        std::uint64_t m_dedicatedVideoMemory = 0;
        std::uint64_t m_dedicatedSystemMemory = 0;
        std::uint64_t m_sharedSystemMemory = 0;
        bool m_descFails = false;   // the description cannot be read
        bool m_parentFails = false; // the adapter does not answer its factory
        bool m_deviceCreationFails = false;
        std::vector<SScriptedOutput> m_outputs;
    };

    struct SRuntimeOptions
    {
        // DXGI.
        bool m_factoryAvailable = true;
        bool m_createFactory2Available = true; // the newer factory entry point exists
        std::uint32_t m_factoryVersion = 4;    // newest factory interface offered (1 to 4)
        bool m_softwareAdapter = true;         // the OpenGL (llvmpipe) adapter is enumerated first
        std::vector<SScriptedAdapter> m_adapters;
        std::uint32_t m_swapChainVersion = 3; // newest swap-chain interface offered (0 to 3)

        // Direct3D 11.
        TFeatureLevel m_maxFeatureLevel = TFeatureLevel::Level11_1;
        bool m_featureLevel11_1Known = true; // false: a runtime that refuses lists naming 11_1
        bool m_debugLayerAvailable = false;
        std::uint32_t m_deviceVersion = 4;   // newest device interface offered (0 to 4)
        std::uint32_t m_contextVersion = 3;  // newest context interface offered (0 to 3)
        std::uint32_t m_resourceVersion = 1; // texture, query, blend and rasterizer state version 1
        bool m_dxgiDeviceAvailable = true;   // the device answers its adapter
        bool m_mapNoOverwriteOnDynamicConstantBuffer = true;
        bool m_mapNoOverwriteOnDynamicBufferSrv = true;
        bool m_doublePrecisionShaderOps = true;
        bool m_timestampDisjointQueryFails = false;
        bool m_timestampsDisjoint = false; // disjoint queries keep answering "disjoint"
        bool m_multisampleQualityQueryFails = false;
        // Event queries keep answering "not yet" while set (read at every poll), as a busy device would.
        bool m_eventQueriesHeldBack = false;

        // Present copies the back buffer into the X11 window named by the swap chain when a display exists.
        bool m_presentToWindow = false;
        // Receives the live-object report when a device is released with objects still alive (stderr
        // when empty).
        std::function<void(const std::string&)> m_liveObjectSink;
    };

    SRuntimeOptions& runtimeOptions();
    void resetRuntimeOptions();
} // namespace Orvane::D3D11
