#pragma once

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;

    enum class TGPUVendor : std::uint32_t
    {
        Unknown = 0,
        Intel = 2,
        NVIDIA = 3,
        AMD = 4,
    };

    // What the device can do, as the back end found it. The defaults are those of a device nothing is
    // known about.
    struct SDeviceCapabilities
    {
        TGPUVendor m_vendor = TGPUVendor::Unknown;
        // A Direct3D 11-class device.
        bool m_dx11Class = false;
        std::uint32_t m_textureUnits = 1;
        // Texture-coordinate sets a vertex can pass on.
        std::uint32_t m_textureInterpolators = 1;
        std::uint32_t m_maxTextureSize = 256;
        bool m_nonPowerOfTwoTextures = false;
        bool m_shaderModel4 = false;
        std::uint32_t m_maxRenderTargets = 0;
        bool m_separateAlphaBlend = false;
        bool m_scissorTest = false;
        bool m_instancing = false;
        std::uint32_t m_maxCubeTextureSize = 0;
        std::uint32_t m_maxSampleCount = 1;
        bool m_occlusionQueries = false;
        bool m_depthTextures = false;
        std::uint32_t m_shaderModelMajor = 0;
        std::uint32_t m_shaderModelMinor = 0;
        bool m_geometryShaders = false;
        bool m_textureArrays = false;
        // R16G16B16A16_FLOAT and R32G32B32A32_FLOAT as textures and as render targets.
        bool m_float16Textures = false;
        bool m_float32Textures = false;
        bool m_float16RenderTargets = false;
        bool m_float32RenderTargets = false;
        bool m_doublePrecision = false;
        bool m_halfFloatFiltering = false;
        bool m_floatBlending = false;
        bool m_vertexTextures = false;
        bool m_srgbTextures = false;
        bool m_srgbRenderTargets = false;
        // The device converts to sRGB when writing; without it gamma is corrected in shaders.
        bool m_gammaCorrectSrgb = false;
        // A resource can be copied to another format of the same layout.
        bool m_formatCopy = false;
        bool m_computeShaders = false;
        bool m_mipmapGeneration = false;
    };

    // The renderer's record of what the device can do; the back end fills it.
    class CDeviceCaps : public CNamed
    {
    public:
        explicit CDeviceCaps(C3DRenderer* renderer);

        C3DRenderer* getRenderer() const { return m_renderer; }
        // The adapter's description once known.
        const CString& getGPUVendor() const { return m_gpuVendor; }
        void setGPUVendor(const CString& vendor) { m_gpuVendor = vendor; }
        const SDeviceCapabilities& getCapabilities() const { return m_caps; }
        // Reads the device's capabilities.
        virtual void query() = 0;

    protected:
        SDeviceCapabilities m_caps;

    private:
        C3DRenderer* m_renderer;
        CString m_gpuVendor;
    };
} // namespace Orvane::Engine
