/*
 * Fills the capability record of a Direct3D 11 device in three steps: fixed values by feature
 * level, then format checks on the device, then the adapter's description and vendor. The
 * constructor runs the whole query, and a later query starts again from a default record. An
 * unknown feature level raises an exception, while an adapter that cannot be read is only reported
 * and leaves the earlier results in place.
 */
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"

#include "ID3DShared/CD3DUtil.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/D3D11/CDxgi.h"

#include <cctype>
#include <cstring>
#include <string>

namespace Orvane::Engine
{
    namespace CDX11DeviceCapsDetail
    {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // above 127 may have.
        bool isWordCharacter(char c)
        {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        }

        // Whether the word stands on its own in the text ("ATI" in "ATI Radeon", not in "CORPORATION").
        bool containsWord(const std::string& text, const char* word, bool ignoreCase)
        {
            // Tries each start position and accepts a match only if both neighbours are text ends
            // or non-alphanumeric. In "CORPORATION", "ATI" matches at index 6, but the "R" at
            // index 5 rejects it; in "ATI Radeon" it matches at 0 and the space at 3 accepts it. A
            // text shorter than the word never enters the loop.
            const std::size_t length = std::strlen(word);
            for (std::size_t at = 0; at + length <= text.size(); ++at)
            {
                bool same = true;
                for (std::size_t i = 0; i < length && same; ++i)
                {
                    const auto a = static_cast<unsigned char>(text[at + i]);
                    const auto b = static_cast<unsigned char>(word[i]);
                    same = ignoreCase ? std::tolower(a) == std::tolower(b) : a == b;
                }
                if (same && (at == 0 || !isWordCharacter(text[at - 1])) &&
                    (at + length == text.size() || !isWordCharacter(text[at + length])))
                {
                    return true;
                }
            }
            return false;
        }

        // Only the call's success counts; the support bits it writes are dropped.
        bool formatSupported(D3D11::CDevice* device, std::uint32_t format)
        {
            std::uint32_t support = 0;
            return D3D11::succeeded(device->checkFormatSupport(format, &support));
        }
    } // namespace CDX11DeviceCapsDetail

    CDX11DeviceCaps::CDX11DeviceCaps(C3DRenderer* renderer, D3D11::CDevice* device)
        : CDeviceCaps(renderer), m_device(device)
    {
        // The class is final, so this virtual call in the constructor runs the override below.
        // m_device must already be set, which the initializer list does.
        query();
    }

    TGPUVendor CDX11DeviceCaps::vendorOf(std::uint32_t vendorId, const char* description)
    {
        // The PCI vendor id says it for certain; the description is read only when the id is unknown.
        switch (vendorId)
        {
        case 0x1002:
        case 0x1022:
            return TGPUVendor::AMD;
        case 0x10DE:
            return TGPUVendor::NVIDIA;
        case 0x8086:
            return TGPUVendor::Intel;
        default:
            break;
        }
        using CDX11DeviceCapsDetail::containsWord;
        // A null description becomes an empty text, which matches none of the words and ends in
        // Unknown.
        const std::string text(description != nullptr ? description : "");
        if (containsWord(text, "ATI", false) || containsWord(text, "AMD", false))
        {
            return TGPUVendor::AMD;
        }
        if (containsWord(text, "nvidia", true))
        {
            return TGPUVendor::NVIDIA;
        }
        if (containsWord(text, "intel", true))
        {
            return TGPUVendor::Intel;
        }
        return TGPUVendor::Unknown;
    }

    void CDX11DeviceCaps::query()
    {
        // The reset comes first because the steps below set some fields only on certain levels,
        // such as m_dx11Class, and rely on the defaults elsewhere. The adapter step comes last,
        // since it logs the interpolator count that the feature level step sets.
        m_caps = SDeviceCapabilities();
        _fillByFeatureLevel();
        _queryFormats();
        _queryAdapter();
    }

    void CDX11DeviceCaps::_fillByFeatureLevel()
    {
        SDeviceCapabilities& caps = m_caps;
        const D3D11::TFeatureLevel level = m_device->getFeatureLevel();
        // Groups the three 9_x levels, which lack the shader model 4 features switched off further
        // down.
        const bool dx9 = level == D3D11::TFeatureLevel::Level9_1 || level == D3D11::TFeatureLevel::Level9_2 ||
                         level == D3D11::TFeatureLevel::Level9_3;
        // Sets what differs from level to level; the values after the switch are shared or depend
        // on dx9. The 9_x cases leave the minor shader model at its default.
        switch (level)
        {
        case D3D11::TFeatureLevel::Level11_0:
        case D3D11::TFeatureLevel::Level11_1:
            logPrint("DX11 feature level: DX11\n");
            caps.m_dx11Class = true;
            caps.m_textureInterpolators = 28;
            caps.m_maxTextureSize = 16384;
            caps.m_shaderModelMajor = 5;
            caps.m_shaderModelMinor = 0;
            break;
        case D3D11::TFeatureLevel::Level10_1:
        case D3D11::TFeatureLevel::Level10_0:
            logPrint(level == D3D11::TFeatureLevel::Level10_1 ? "DX11 feature level: DX10_1\n"
                                                               : "DX11 feature level: DX10_0\n");
            caps.m_textureInterpolators = 12;
            caps.m_maxTextureSize = 8192;
            caps.m_shaderModelMajor = 4;
            caps.m_shaderModelMinor = level == D3D11::TFeatureLevel::Level10_1 ? 1 : 0;
            break;
        case D3D11::TFeatureLevel::Level9_3:
            logPrint("DX11 feature level: DX9_3\n");
            caps.m_textureInterpolators = 8;
            caps.m_maxTextureSize = 4096;
            caps.m_shaderModelMajor = 2;
            break;
        case D3D11::TFeatureLevel::Level9_2:
        case D3D11::TFeatureLevel::Level9_1:
            logPrint(level == D3D11::TFeatureLevel::Level9_2 ? "DX11 feature level: DX9_2\n"
                                                              : "DX11 feature level: DX9_1\n");
            caps.m_textureInterpolators = 8;
            caps.m_maxTextureSize = 2048;
            caps.m_shaderModelMajor = 2;
            break;
        default:
            // Raised before the shared values are written, so a level outside the list never
            // yields a half-filled record that looks usable.
            ORVANE_RAISE(CInvalidOperationException, "Unknown D3D feature level!");
        }
        caps.m_textureUnits = 16;
        caps.m_nonPowerOfTwoTextures = true;
        caps.m_shaderModel4 = !dx9;
        // Gives 8 targets from level 10_0 up, 4 on 9_3 and 1 on 9_2 and 9_1.
        caps.m_maxRenderTargets = dx9 ? (level == D3D11::TFeatureLevel::Level9_3 ? 4 : 1) : 8;
        caps.m_separateAlphaBlend = true;
        caps.m_scissorTest = true;
        // Among the 9_x levels only 9_3 has instancing, so dx9 alone cannot decide this.
        caps.m_instancing = level != D3D11::TFeatureLevel::Level9_1 && level != D3D11::TFeatureLevel::Level9_2;
        // Reads the size chosen in the switch, so it must stay below it: a 10_0 device gets 8192
        // for cube faces too.
        caps.m_maxCubeTextureSize = caps.m_maxTextureSize;
        // A fixed value per level group; the device is not asked which sample counts it supports.
        caps.m_maxSampleCount = dx9 ? 0 : 32;
        caps.m_occlusionQueries = true;
        caps.m_depthTextures = true;
        caps.m_geometryShaders = !dx9;
        caps.m_textureArrays = !dx9;
        caps.m_halfFloatFiltering = !dx9;
        caps.m_floatBlending = true;
        caps.m_vertexTextures = true;
        caps.m_gammaCorrectSrgb = !dx9;
        caps.m_formatCopy = !dx9;
        caps.m_computeShaders = !dx9;
        caps.m_mipmapGeneration = true;

        // Below level 11 the device is not asked and double precision keeps its default.
        if (caps.m_dx11Class)
        {
            D3D11::SFeatureDataDoubles doubles;
            D3D11::SFeatureDataOptions options;
            const bool answered =
                D3D11::succeeded(m_device->checkFeatureSupport(D3D11::TFeature::Doubles, &doubles, sizeof(doubles))) &&
                D3D11::succeeded(
                    m_device->checkFeatureSupport(D3D11::TFeature::D3D11Options, &options, sizeof(options)));
            // Needs both queries to succeed and both flags to be set. The answered check comes
            // first, so the structures are not read after a failed query.
            caps.m_doublePrecision = answered && doubles.m_doublePrecisionFloatShaderOps != 0 &&
                                     options.m_extendedDoublesShaderInstructions != 0;
        }
    }

    void CDX11DeviceCaps::_queryFormats()
    {
        // Whether the device knows the format at all; the support bits are not weighed.
        constexpr std::uint32_t R16G16B16A16Float = 10;
        constexpr std::uint32_t R32G32B32A32Float = 2;
        constexpr std::uint32_t R8G8B8A8UnormSrgb = 29;
        // Texture and render target flags come from the same check of the same format, so the two
        // flags of a pair always agree.
        m_caps.m_float16Textures = CDX11DeviceCapsDetail::formatSupported(m_device, R16G16B16A16Float);
        m_caps.m_float32Textures = CDX11DeviceCapsDetail::formatSupported(m_device, R32G32B32A32Float);
        m_caps.m_float16RenderTargets = CDX11DeviceCapsDetail::formatSupported(m_device, R16G16B16A16Float);
        m_caps.m_float32RenderTargets = CDX11DeviceCapsDetail::formatSupported(m_device, R32G32B32A32Float);
        m_caps.m_srgbTextures = CDX11DeviceCapsDetail::formatSupported(m_device, R8G8B8A8UnormSrgb);
        m_caps.m_srgbRenderTargets = CDX11DeviceCapsDetail::formatSupported(m_device, R8G8B8A8UnormSrgb);
    }

    void CDX11DeviceCaps::_queryAdapter()
    {
        D3D11::CDxgiAdapter* adapter = nullptr;
        Platform::TResult result = m_device->getAdapter(&adapter);
        if (D3D11::failed(result))
        {
            // Returning here leaves the vendor and its text unset, but the level and format
            // results stay valid.
            CD3DUtil::reportError(
                result, "Could retrieve device info - failed to retrieve DXGI 1.1 device from D3D11 device!\n");
            return;
        }
        // Adopts the reference that getAdapter handed out, so it is released on every way out
        // below, including the failed description.
        auto owned = D3D11::CRef<D3D11::CDxgiAdapter>::adopt(adapter);
        D3D11::SAdapterDesc1 desc;
        result = adapter->getDesc1(&desc);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Could retrieve device info - failed to retrieve adapter desc!\n");
            return;
        }
        // The description has to be stored before the vendor is worked out, because the next line
        // reads it back through getGPUVendor as the fallback text.
        setGPUVendor(CString(CUCString(desc.m_description)));
        m_caps.m_vendor = vendorOf(desc.m_vendorId, getGPUVendor().getBuffer());
        logPrint("\t\tNumber of texture interpolators: %d\n", static_cast<int>(m_caps.m_textureInterpolators));
    }
} // namespace Orvane::Engine
