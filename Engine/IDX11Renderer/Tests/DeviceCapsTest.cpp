/*
 * Checks what CDX11DeviceCaps reads from a Direct3D 11 device: the limits that follow from the
 * feature level, the vendor taken from the adapter, and the defaults kept when the adapter cannot
 * be queried. The tests set fields of D3D11::runtimeOptions() first and create the device
 * afterwards, so that the device is built under those options. A CRecordingRenderer serves as the
 * owner where no real renderer is needed. The last test goes through a real renderer and reads the
 * capabilities from its base class.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "OrvaneTestPaths.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

namespace Orvane::Engine::Testing
{
    namespace
    {
        using DX11DeviceCaps = CDX11Test;
    } // namespace

    TEST_F(DX11DeviceCaps, TheFeatureLevelDecidesTheCapabilities)
    {
        struct SCase
        {
            D3D11::TFeatureLevel level;
            const char* logged;
            std::uint32_t major, minor, interpolators, maxTexture, renderTargets;
            bool dx11, halfFloatFiltering, gammaCorrect;
        };
        // The limits do not all change at the same level. Between 9_1 and 9_3 the texture size
        // doubles and the render targets go from 1 to 4, while the shader model stays 2.0; between
        // 10_0 and 10_1 only the minor shader model number differs.
        const SCase cases[] = {
            {D3D11::TFeatureLevel::Level9_1, "DX11 feature level: DX9_1\n", 2, 0, 8, 2048, 1, false, false, false},
            {D3D11::TFeatureLevel::Level9_3, "DX11 feature level: DX9_3\n", 2, 0, 8, 4096, 4, false, false, false},
            {D3D11::TFeatureLevel::Level10_0, "DX11 feature level: DX10_0\n", 4, 0, 12, 8192, 8, false, true, true},
            {D3D11::TFeatureLevel::Level10_1, "DX11 feature level: DX10_1\n", 4, 1, 12, 8192, 8, false, true, true},
            {D3D11::TFeatureLevel::Level11_1, "DX11 feature level: DX11\n", 5, 0, 28, 16384, 8, true, true, true},
        };
        CRecordingRenderer renderer;
        for (const SCase& c : cases)
        {
            // Names the failing row, since the checks below are the same lines for each case.
            SCOPED_TRACE(c.logged);
            D3D11::runtimeOptions().m_maxFeatureLevel = c.level;
            CRefPtr<CDX11RenderingDevice> device = createDevice();
            ASSERT_TRUE(device);
            // Without the requested level the expectations below would describe another device, so
            // a mismatch ends the test here.
            ASSERT_EQ(device->getDevice()->getFeatureLevel(), c.level);
            // The log keeps growing over the loop, so the message is counted before and after the
            // constructor instead of being searched for.
            const std::size_t before = count(log(), c.logged);
            CDX11DeviceCaps caps(&renderer, device->getDevice());
            EXPECT_EQ(count(log(), c.logged), before + 1);
            const SDeviceCapabilities& v = caps.getCapabilities();
            EXPECT_EQ(v.m_shaderModelMajor, c.major);
            EXPECT_EQ(v.m_shaderModelMinor, c.minor);
            EXPECT_EQ(v.m_textureInterpolators, c.interpolators);
            EXPECT_EQ(v.m_maxTextureSize, c.maxTexture);
            EXPECT_EQ(v.m_maxRenderTargets, c.renderTargets);
            EXPECT_EQ(v.m_textureUnits, 16u);
            EXPECT_EQ(v.m_dx11Class, c.dx11);
            EXPECT_EQ(v.m_halfFloatFiltering, c.halfFloatFiltering);
            EXPECT_EQ(v.m_gammaCorrectSrgb, c.gammaCorrect);
            EXPECT_TRUE(v.m_float16RenderTargets);
            EXPECT_TRUE(v.m_srgbTextures);
            EXPECT_EQ(v.m_doublePrecision, c.dx11) << "asked of Direct3D 11-class devices only";
            EXPECT_EQ(caps.getName().getString(), CString("CDeviceCaps"));
        }
    }

    TEST_F(DX11DeviceCaps, DoublePrecisionNeedsTheDevicesAnswer)
    {
        // The device still reaches the Direct3D 11 class, so the class flag stays true while
        // double precision turns false: the feature level alone does not grant it.
        D3D11::runtimeOptions().m_doublePrecisionShaderOps = false;
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        CRecordingRenderer renderer;
        CDX11DeviceCaps caps(&renderer, device->getDevice());
        EXPECT_TRUE(caps.getCapabilities().m_dx11Class);
        EXPECT_FALSE(caps.getCapabilities().m_doublePrecision);
    }

    TEST_F(DX11DeviceCaps, TheAdapterDescriptionNamesTheVendor)
    {
        struct SCase
        {
            const char16_t* description;
            std::uint32_t vendorId;
            TGPUVendor vendor;
        };
        // The rows fix the matching rules. "nvidia" matches in lower case, but "amd" does not.
        // "ATI" counts only as a word of its own: "Radeon/ATI" matches, while the same letters
        // within "STATION" do not. An id that belongs to none of the three vendors, such as
        // 0x1234, leaves the decision to the words.
        const SCase cases[] = {
            {u"AMD Radeon RX", 0, TGPUVendor::AMD},
            {u"ATI Mobility", 0, TGPUVendor::AMD},
            {u"Radeon/ATI", 0, TGPUVendor::AMD},
            {u"geforce by nvidia", 0, TGPUVendor::NVIDIA},
            {u"Intel(R) UHD Graphics", 0, TGPUVendor::Intel},
            {u"amd lower case is no match", 0, TGPUVendor::Unknown},
            {u"Matrox", 0, TGPUVendor::Unknown},
            // "ATI" inside another word names nobody.
            {u"NVIDIA CORPORATION", 0, TGPUVendor::NVIDIA},
            {u"Intel Corporation (ATIONAL)", 0, TGPUVendor::Intel},
            {u"Gaming STATION", 0, TGPUVendor::Unknown},
            // The PCI vendor id wins over the words.
            {u"Generic Display", 0x10DE, TGPUVendor::NVIDIA},
            {u"Generic Display", 0x1002, TGPUVendor::AMD},
            {u"Generic Display", 0x8086, TGPUVendor::Intel},
            {u"ATI compatible", 0x10DE, TGPUVendor::NVIDIA},
            {u"ATI compatible", 0x1234, TGPUVendor::AMD},
        };
        CRecordingRenderer renderer;
        // With the software adapter off, the one scripted adapter of each case supplies the
        // description and the id.
        D3D11::runtimeOptions().m_softwareAdapter = false;
        for (const SCase& c : cases)
        {
            D3D11::runtimeOptions().m_adapters = {scriptedAdapter(c.description, c.vendorId, 1)};
            CRefPtr<CDX11RenderingDevice> device = createDevice();
            ASSERT_TRUE(device);
            CDX11DeviceCaps caps(&renderer, device->getDevice());
            EXPECT_EQ(caps.getCapabilities().m_vendor, c.vendor) << caps.getGPUVendor().getBuffer();
            // The name keeps its full length in UTF-16 units, so nothing is cut off or appended
            // when the description is converted.
            EXPECT_EQ(caps.getGPUVendor().getLength(), static_cast<int>(std::u16string(c.description).size()));
        }
        EXPECT_NE(log().find("\t\tNumber of texture interpolators: 28\n"), std::string::npos);
    }

    TEST_F(DX11DeviceCaps, AnUnreadableAdapterKeepsTheDefaults)
    {
        // Without the DXGI device the adapter's description cannot be reached. The name and the
        // vendor then keep their unknown values, and the summary with the interpolator count is
        // not logged.
        D3D11::runtimeOptions().m_dxgiDeviceAvailable = false;
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        CRecordingRenderer renderer;
        CDX11DeviceCaps caps(&renderer, device->getDevice());
        EXPECT_EQ(caps.getGPUVendor(), CString("GPU_UNKNOWN"));
        EXPECT_EQ(caps.getCapabilities().m_vendor, TGPUVendor::Unknown);
        EXPECT_EQ(caps.getCapabilities().m_shaderModelMajor, 5u) << "the feature level was still read";
        EXPECT_NE(log().find("failed to retrieve DXGI 1.1 device from D3D11 device!\n"), std::string::npos);
        EXPECT_EQ(log().find("Number of texture interpolators"), std::string::npos);
    }
} // namespace Orvane::Engine::Testing

namespace Orvane::Engine::Testing
{
    TEST_F(DX11DeviceCaps, TheRendererGivesTheDevicesCapabilitiesThroughItsBase)
    {
        // The renderer and the shader library are set up before createRenderer(), and the feature
        // level before the device.
        installIDX11Renderer();
        useSourceShaderLibrary(ORVANE_SOURCE_DIR);
        D3D11::runtimeOptions().m_maxFeatureLevel = D3D11::TFeatureLevel::Level10_0;
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        CRefPtr<C3DRenderer> renderer = device->createRenderer(0);
        ASSERT_TRUE(renderer) << log();
        CDeviceCaps* caps = renderer->getDeviceCaps();
        ASSERT_NE(caps, nullptr);
        // Both accessors must return the same object, so code that holds only a C3DRenderer sees
        // the capabilities of the Direct3D 11 renderer.
        EXPECT_EQ(caps, static_cast<CDX11Renderer*>(renderer.get())->getDeviceCaps());
        EXPECT_EQ(caps->getCapabilities().m_shaderModelMajor, 4u);
        EXPECT_TRUE(caps->getCapabilities().m_halfFloatFiltering);

        CRecordingRenderer recording;
        // A renderer without device capabilities answers null through the base class, so callers
        // have to check the pointer.
        EXPECT_EQ(static_cast<C3DRenderer&>(recording).getDeviceCaps(), nullptr);
    }
} // namespace Orvane::Engine::Testing
