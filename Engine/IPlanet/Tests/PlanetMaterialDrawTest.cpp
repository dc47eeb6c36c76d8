#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/IRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr std::uint32_t kFormatRGBA32F = 2;

    // Full-screen quads: the corners are in clip space already, texture coordinate 0 goes on.
    constexpr const char* kQuadVertex = R"(
#include "immediateMode.fxh"
#include "postProcess.fxh"
PostProcessPSInput VSMain(ImmediateModeVSInput input)
{
    PostProcessPSInput output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
)";

    // The planet point of the pixel's sample, before it is made a direction.
    constexpr const char* kFramePixel = R"(
#include "postProcess.fxh"
cbuffer Frame : register(b0)
{
    float3 planetOriginWorld; float pad0;
    float3 planetRightWorld; float pad1;
    float3 planetForwardWorld; float pad2;
};
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float2 uv = input.texCoord0.xy;
    return float4(planetOriginWorld + uv.x * planetRightWorld + uv.y * planetForwardWorld, 1.0);
}
)";

    // The first texel of the permutation texture.
    constexpr const char* kPermutationPixel = R"(
#include "postProcess.fxh"
Texture2D g_noisePermLUT : register(t0);
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return g_noisePermLUT.Load(int3(0, 0, 0));
}
)";

    // The normal pass's constants and the height texture's first texel.
    constexpr const char* kNormalPixel = R"(
#include "postProcess.fxh"
Texture2D _orvane_heightMap : register(t0);
cbuffer Normals : register(b0)
{
    float4 delta;
    float _orvane_normalStrength;
};
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return float4(_orvane_normalStrength, delta.x, delta.y, _orvane_heightMap.Load(int3(0, 0, 0)).x);
}
)";

    // One kernel, device and renderer for the whole suite: the environment CD3DKernelTest gives a test.
    struct SSharedRenderer
    {
        CTempFolder folder;
        std::optional<std::string> savedHome;
        std::optional<std::string> savedTemp;
        CRefPtr<CDX11RenderingDevice> device;
        CRefPtr<CDX11Renderer> renderer;

        std::string log() const
        {
            if (CLog* main = CLog::getMainLog())
            {
                main->flush();
            }
            return readText(folder / "logs/PlanetDraw_log.txt");
        }
    };

    void saveAndSet(const char* name, const std::string& value, std::optional<std::string>& saved)
    {
        if (const char* old = std::getenv(name))
        {
            saved = old;
        }
        setenv(name, value.c_str(), 1);
    }

    void restore(const char* name, const std::optional<std::string>& saved)
    {
        if (saved)
        {
            setenv(name, saved->c_str(), 1);
        }
        else
        {
            unsetenv(name);
        }
    }

    class PlanetMaterialDraw : public CDX11Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_shared = new SSharedRenderer;
            SSharedRenderer& shared = *s_shared;
            mkdir((shared.folder / "home").c_str(), 0777);
            mkdir((shared.folder / "tmp").c_str(), 0777);
            saveAndSet("HOME", shared.folder / "home", shared.savedHome);
            saveAndSet("TMPDIR", shared.folder / "tmp", shared.savedTemp);
            Orvane::D3D11::resetRuntimeOptions();
            Orvane::Platform::resetReportedWindowsVersion();
            SKernelSettings settings;
            settings.applicationName = "PlanetDraw";
            settings.logFolder = CString((shared.folder / "logs").c_str());
            IKernel::install(nullptr, 0, &settings);
            installIDX11Renderer();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            // The fractal-noise file of the source tree.
            CFileUtils::setAlias("Engine", ORVANE_SOURCE_DIR "/Data/Engine");
            shared.device = createDevice();
            if (shared.device)
            {
                CRefPtr<C3DRenderer> renderer = shared.device->createRenderer(0);
                shared.renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
            }
        }

        static void TearDownTestSuite()
        {
            s_shared->renderer = nullptr;
            s_shared->device = nullptr;
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            while (IRenderer::_getUseCount() > 0)
            {
                uninstallIRenderer();
            }
            while (IKernel::_getUseCount() > 0)
            {
                IKernel::uninstall();
            }
            Orvane::D3D11::resetRuntimeOptions();
            Orvane::Platform::resetReportedWindowsVersion();
            restore("HOME", s_shared->savedHome);
            restore("TMPDIR", s_shared->savedTemp);
            delete s_shared;
            s_shared = nullptr;
        }

        // The suite's kernel stays installed between the tests.
        void SetUp() override
        {
            ASSERT_TRUE(renderer()) << s_shared->log();
            m_material = CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), renderer()));
        }

        void TearDown() override { m_material = nullptr; }

        static C3DRenderer* renderer() { return s_shared->renderer.get(); }

        static CRefPtr<CShaderTechnique> technique(const char* name, const char* pixelSource)
        {
            const std::string base(name);
            CRefPtr<CVertexShader> vertex = renderer()->createVertexShader(CNameTag((base + "_vs").c_str()),
                                                                           CString(kQuadVertex), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = renderer()->createPixelShader(CNameTag((base + "_ps").c_str()),
                                                                        CString(pixelSource), TShaderModel::SM50, 0, nullptr);
            EXPECT_TRUE(vertex) << s_shared->log();
            EXPECT_TRUE(pixel) << s_shared->log();
            return renderer()->createShaderTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
        }

        static CRefPtr<CRenderTargetView> target(const char* name, std::uint32_t width, std::uint32_t height)
        {
            return renderer()->getTextureManager()->createRenderTarget(CNameTag(name), width, height, kFormatRGBA32F, 1, 0,
                                                                       false);
        }

        // The target's texels as four floats each, row after row.
        static std::vector<float> readBack(CRenderTargetView* view)
        {
            CRefPtr<CTextureDataView> data =
                renderer()->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), view->getTexture());
            CRefPtr<C2DImage> image = data->read();
            std::vector<float> texels(image->getDataSize() / sizeof(float));
            std::memcpy(texels.data(), image->getPixels(), texels.size() * sizeof(float));
            return texels;
        }

        static SSharedRenderer* s_shared;
        CRefPtr<CCompiledPlanetLayeredMaterial> m_material;
    };

    SSharedRenderer* PlanetMaterialDraw::s_shared = nullptr;
} // namespace

TEST_F(PlanetMaterialDraw, HeightPassSeesTheBorderedFrameOfItsTarget)
{
    m_material->m_heightTechnique = technique("_test_planetFrame", kFramePixel);
    ASSERT_TRUE(m_material->m_heightTechnique);
    SPatchFrame frame;
    frame.m_planetOrigin = SVec3DD(-1.0, -1.0, 1.0);
    frame.m_planetRight = SVec3DD(2.0, 0.0, 0.0);
    frame.m_planetForward = SVec3DD(0.0, 2.0, 0.0);
    CRefPtr<CRenderTargetView> heights = target("_test_planetHeights", 35, 35);
    m_material->renderHeights(heights.get(), frame, SVec4DF(1.0f, 0.0f, 0.0f, 0.0f), 1.5);
    const std::vector<float> texels = readBack(heights.get());
    ASSERT_EQ(texels.size(), 35u * 35u * 4u);
    // Texel (j, i) holds the sample point the CPU grid evaluates: patch coordinate ((j - 1) / 32, (i - 1) / 32).
    for (std::uint32_t i = 0; i < 35; ++i)
    {
        for (std::uint32_t j = 0; j < 35; ++j)
        {
            const float* texel = &texels[(i * 35 + j) * 4];
            ASSERT_NEAR(texel[0], -1.0 + 2.0 * (j - 1.0) / 32.0, 1e-6) << i << " " << j;
            ASSERT_NEAR(texel[1], -1.0 + 2.0 * (i - 1.0) / 32.0, 1e-6) << i << " " << j;
            ASSERT_NEAR(texel[2], 1.0, 1e-6) << i << " " << j;
        }
    }
    EXPECT_EQ(m_material->getRenderer()->getTextureUnit(0)->getTexture(), nullptr);
}

TEST_F(PlanetMaterialDraw, NoiseTexturesAreSharedAndBoundBySamplerName)
{
    for (int i = 0; i < CCompiledPlanetMaterial::NoiseTextureCount; ++i)
    {
        ASSERT_NE(m_material->getNoiseTexture(i), nullptr) << i << s_shared->log();
    }
    const std::string before = s_shared->log();
    CRefPtr<CCompiledPlanetLayeredMaterial> second =
        CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), renderer()));
    for (int i = 0; i < CCompiledPlanetMaterial::NoiseTextureCount; ++i)
    {
        EXPECT_EQ(second->getNoiseTexture(i), m_material->getNoiseTexture(i)) << i;
    }
    EXPECT_EQ(s_shared->log(), before) << "nothing made, loaded or warned about a second time";

    m_material->m_heightTechnique = technique("_test_planetPermutation", kPermutationPixel);
    CRefPtr<CRenderTargetView> out = target("_test_planetPermutationOut", 4, 4);
    m_material->renderHeights(out.get(), SPatchFrame(), SVec4DF(), 0.0);
    const std::vector<float> texels = readBack(out.get());
    const std::uint8_t* table = getGpuPermImage()->getPixels();
    const float expected[4] = {64.0f / 255.0f, 128.0f / 255.0f, 0.0f, 17.0f / 255.0f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(texels[c], expected[c], 1e-6) << c;
        EXPECT_NEAR(texels[c], table[c] / 255.0f, 1e-6) << c;
    }
}

TEST_F(PlanetMaterialDraw, NormalPassStrengthDeltaAndHeightTexture)
{
    m_material->m_normalTechnique = technique("_test_planetNormals", kNormalPixel);
    CRefPtr<CRenderTargetView> heights = target("_test_planetNormalHeights", 32, 32);
    CRenderTargetView* views[1] = {heights.get()};
    renderer()->setRenderTargets(1, views, nullptr);
    renderer()->clearRenderTarget(0, SColorF(0.75f, 0.0f, 0.0f, 1.0f));
    renderer()->bindDefaultRenderTargets();
    CRefPtr<CRenderTargetView> normals = target("_test_planetNormalOut", 4, 4);
    for (const int level : {13, 12})
    {
        m_material->renderNormals(normals.get(), heights->getTexture(), 8.0f, level, 2.0f);
        const std::vector<float> texels = readBack(normals.get());
        EXPECT_FLOAT_EQ(texels[0], level == 13 ? 0.25f : 0.25f / 1.1f) << level;
        EXPECT_FLOAT_EQ(texels[1], 1.0f / 32.0f);
        EXPECT_FLOAT_EQ(texels[2], 32.0f / 8.0f);
        EXPECT_EQ(texels[3], 0.75f);
    }
}

TEST_F(PlanetMaterialDraw, BiomePassNeedsItsTechnique)
{
    CRefPtr<CRenderTargetView> biome = target("_test_planetBiome", 4, 4);
    EXPECT_EQ(messageOf([&] { m_material->renderBiome(biome.get(), SPatchFrame()); }),
              "Planet material does not have a biome shader\n");
    // The biome pass takes the frame as it is, without a border.
    m_material->m_biomeTechnique = technique("_test_planetBiomeFrame", kFramePixel);
    SPatchFrame frame;
    frame.m_planetOrigin = SVec3DD(0.0, 0.0, 1.0);
    frame.m_planetRight = SVec3DD(4.0, 0.0, 0.0);
    frame.m_planetForward = SVec3DD(0.0, 4.0, 0.0);
    m_material->renderBiome(biome.get(), frame);
    const std::vector<float> texels = readBack(biome.get());
    EXPECT_FLOAT_EQ(texels[0], 0.5f);
    EXPECT_FLOAT_EQ(texels[(3 * 4 + 2) * 4 + 1], 3.5f);
}
