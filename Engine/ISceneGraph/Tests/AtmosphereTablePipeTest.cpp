#include "IKernel/Tests/PythonRunner.h"
#include "FluidTestSupport.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderable3DTextureProxy.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::readFloats;
using Orvane::Engine::Testing::writeFloats;

namespace
{
    class AtmosphereTablePipeTest : public Testing::CSharedPostProcessTest
    {
    protected:
        void SetUp() override
        {
            CPostProcessTest::SetUp();
            // Made before the pipe, so that its own (full-size) tables are not queued.
            m_atmosphere = resources()->createAtmosphereObject();
            m_scene->getRootNode()->addChild(m_atmosphere.get());
            m_camera = resources()->createPerspectiveCamera(CNameTag("AtmoCamera"));
            m_camera->setPosition(SVec3DD(0.0, 0.0, 7000.0));
        }

        void TearDown() override
        {
            m_pipe = nullptr;
            m_lights.clear();
            m_camera = nullptr;
            if (m_atmosphere)
            {
                m_scene->getRootNode()->removeChild(m_atmosphere.get());
                m_atmosphere = nullptr;
            }
            CPostProcessTest::TearDown();
            Orvane::D3D11::resetRuntimeOptions();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        void createPipe()
        {
            m_scene->getPipeManager()->createAtmosphereTablePipe(m_pipe, CNameTag("AtmoTables"));
            ASSERT_TRUE(m_pipe) << log();
            // Every table is drawn unless a test gives the pipe a cache of its own.
            m_pipe->setCacheFolder(CString());
        }

        std::string createPipeError()
        {
            try
            {
                createPipe();
            }
            catch (const CException& e)
            {
                return e.getMessage().getBuffer();
            }
            return "no exception";
        }

        // A record of the test atmosphere with small sizes: R layers of (MU_S x NU) x MU texels.
        SAtmosphereTable table(bool fast, std::uint32_t layers = 2)
        {
            SAtmosphereTable record;
            record.m_owner = m_atmosphere.get();
            record.m_highPriority = fast;
            record.m_transmittance_width = 16;
            record.m_transmittance_height = 8;
            record.m_irradiance_width = 8;
            record.m_irradiance_height = 4;
            record.m_res_r = layers;
            record.m_res_mu = 4;
            record.m_res_mu_s = 2;
            record.m_res_nu = 2;
            record.m_sky_width = 8;
            record.m_sky_height = 8;
            return record;
        }

        CInfiniteLight* addLight(const SVec3DD& position)
        {
            auto light = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag::fromID(CNameTag::UnnamedID), m_scene.get(), SVec3DF(0.0f, 0.0f, 1.0f), 4));
            light->setPosition(position);
            m_lights.push_back(light);
            return light.get();
        }

        void frame() { m_pipe->prepare(m_camera.get()); }

        template <typename F> std::uint32_t draws(F&& work)
        {
            const std::uint32_t before = m_renderer->getDrawCallCount();
            work();
            return m_renderer->getDrawCallCount() - before;
        }

        // Every texel of every slice, RGBA32F.
        std::vector<float> texels(CTexture* texture)
        {
            const std::vector<std::uint8_t> bytes =
                Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(texture)->getResource(), 0);
            std::vector<float> values(bytes.size() / 4);
            std::memcpy(values.data(), bytes.data(), values.size() * 4);
            return values;
        }

        static std::string nameOf(CTexture* texture) { return texture->getName().getString().getBuffer(); }

        CRefPtr<CAtmosphereTablePipe> m_pipe;
        CRefPtr<CAtmosphereObject> m_atmosphere;
        CRefPtr<CPerspectiveCamera> m_camera;
        std::vector<CRefPtr<CInfiniteLight>> m_lights;
    };

    std::string atmoDecimal(double value)
    {
        std::ostringstream text;
        text.precision(17);
        text << value;
        return text.str();
    }

    // The atmosphere's parameters as the reference script takes them.
    std::string atmosphereArguments(CAtmosphereObject* atmosphere, bool withMieScattering)
    {
        std::string text = atmoDecimal(atmosphere->getPlanetRadius()) + " " +
                           atmoDecimal(atmosphere->getPlanetRadius() + atmosphere->getThickness());
        const SVec3DF& br = atmosphere->getRayleighScattering();
        text += " " + atmoDecimal(br.x) + " " + atmoDecimal(br.y) + " " + atmoDecimal(br.z) + " " + atmoDecimal(atmosphere->getRayleighHeight());
        if (withMieScattering)
        {
            const SVec3DF& bs = atmosphere->getMieScattering();
            text += " " + atmoDecimal(bs.x) + " " + atmoDecimal(bs.y) + " " + atmoDecimal(bs.z) + " " + atmoDecimal(atmosphere->getMieHeight());
        }
        const SVec3DF& bm = atmosphere->getMieExtinction();
        text += " " + atmoDecimal(bm.x) + " " + atmoDecimal(bm.y) + " " + atmoDecimal(bm.z);
        if (!withMieScattering)
        {
            text += " " + atmoDecimal(atmosphere->getMieHeight());
        }
        return text;
    }

    bool runAtmosphereCheck(const std::string& arguments)
    {
        const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/AtmosphereCheck.py " + arguments;
        return Orvane::Engine::Testing::runPython(command) == 0;
    }
} // namespace

TEST_F(AtmosphereTablePipeTest, ThePipeManagerMakesThePipeWithEveryProgramCompiled)
{
    createPipe();
    EXPECT_EQ(m_scene->getPipeManager()->getPipePool()[m_pipe->getManagedID()], m_pipe.get());
    const char* names[] = {"_orvane_techTransmittance",  "_orvane_techDeltaE",         "_orvane_techCopyIrradiance",
                           "_orvane_techInScatter1",     "_orvane_techCopyInScatter1", "_orvane_techInScatterSRings",
                           "_orvane_techInScatterS",     "_orvane_techIrradianceN",    "_orvane_techinScatterN",
                           "_orvane_techCopyInScatterN"};
    for (std::uint32_t i = 0; i < CAtmosphereTablePipe::TechniqueCount; ++i)
    {
        CShaderTechnique* technique = m_pipe->getTechnique(static_cast<CAtmosphereTablePipe::TTechnique>(i));
        ASSERT_NE(technique, nullptr) << names[i];
        EXPECT_STREQ(technique->getName().getString().getBuffer(), names[i]);
        EXPECT_NE(technique->getPixelShader(), nullptr) << names[i];
    }
    ASSERT_NE(m_pipe->getSkyRadianceTechnique(), nullptr);
    EXPECT_STREQ(m_pipe->getSkyRadianceTechnique()->getName().getString().getBuffer(), "_orvane_techSkyRadiance");
    EXPECT_NE(PostPasses::findUnit(m_pipe->getSkyRadianceTechnique(), "g_inscattTable"), PostPasses::NoUnit);
    for (const char* input : {"g_transmittanceSampler", "g_deltaESampler", "g_ringSRSampler", "g_ringSMSampler"})
    {
        EXPECT_NE(PostPasses::findUnit(m_pipe->getTechnique(CAtmosphereTablePipe::InScatterS), input), PostPasses::NoUnit)
            << input;
    }
    for (const char* input : {"g_deltaSRSampler", "g_deltaSMSampler"})
    {
        EXPECT_NE(PostPasses::findUnit(m_pipe->getTechnique(CAtmosphereTablePipe::InScatterSRings), input),
                  PostPasses::NoUnit)
            << input;
    }
}

// The full-size transmittance table against a double-precision quadrature of the Rayleigh and Mie optical
// depth along each texel's ray. The build integrates in single precision with 500 trapezoid steps: the
// step error is below 1e-5 of the depth and single-precision altitudes err by about 3e-4 km, which is
// 2.5e-4 of the Mie scale height, which over optical depths up to about 10 stays under 0.3 % of T (0.17 %
// measured). 1 % relative, plus 1e-6 absolute for the nearly opaque grazing rays and the rays into the
// ground (0 on both sides), bounds it with room.
TEST_F(AtmosphereTablePipeTest, TheTransmittanceTableMatchesANumericalIntegration)
{
    createPipe();
    SAtmosphereTable record = table(true);
    record.m_transmittance_width = 256;
    record.m_transmittance_height = 64;
    m_pipe->_buildTable(&record);
    const std::vector<float> gpu = texels(record.m_transmittance->getTexture());
    ASSERT_EQ(gpu.size(), 256u * 64u * 4u);

    Testing::CTempFolder temp;
    const std::string out = std::string(temp.path()) + "/transmittance.bin";
    ASSERT_TRUE(runAtmosphereCheck("transmittance 256 64 " + atmosphereArguments(m_atmosphere.get(), false) + " '" + out + "'"))
        << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    const std::vector<float> reference = readFloats(out);
    ASSERT_EQ(reference.size(), 256u * 64u * 3u);
    std::uint32_t ground = 0;
    for (std::uint32_t texel = 0; texel < 256u * 64u; ++texel)
    {
        for (std::uint32_t c = 0; c < 3; ++c)
        {
            const double expected = reference[texel * 3 + c];
            const double actual = gpu[texel * 4 + c];
            ASSERT_NEAR(actual, expected, 0.01 * expected + 1e-6) << "texel " << texel % 256 << ", " << texel / 256;
        }
        ground += reference[texel * 3] == 0.0f ? 1 : 0;
    }
    // Both kinds of ray are there: into the ground and out to space.
    EXPECT_GT(ground, 0u);
    EXPECT_LT(ground, 256u * 64u / 2);
}

// Single scattering of a preview build against the same integrals in double precision with exact
// transmittances, at texels of every altitude looking up and down with the sun high and low. Against the
// tables' own rule (50 trapezoid steps) the differences come from reading transmittances off the
// 256 x 64 table (bilinear, and the ratio of two lookups for part of a ray): 1.2 % at most measured, 2 %
// allowed. Against the converged integral the rule itself adds its error, small for Rayleigh (1.2 %,
// 2 % allowed) but up to 9 % for Mie on long rays near the ground, whose 10 km steps are eight Mie
// scale heights (10 % allowed). The inscatter table is the Rayleigh part with the red Mie channel in alpha,
// copied texel for texel.
TEST_F(AtmosphereTablePipeTest, SingleScatteringMatchesANumericalIntegration)
{
    createPipe();
    SAtmosphereTable record = table(true, 4);
    record.m_transmittance_width = 256;
    record.m_transmittance_height = 64;
    record.m_irradiance_width = 64;
    record.m_irradiance_height = 16;
    record.m_res_mu = 16;
    record.m_res_mu_s = 8;
    record.m_res_nu = 4;
    m_pipe->_buildTable(&record);
    const std::vector<float> rayleigh = texels(record.m_deltaSR->getTexture());
    const std::vector<float> mie = texels(record.m_deltaSM->getTexture());
    const std::vector<float> inscatter = texels(record.m_inscatter->getTexture());
    ASSERT_EQ(rayleigh.size(), 32u * 16u * 4u * 4u);

    // (layer, x, y): views up and down, sun high and low, at each altitude.
    const std::uint32_t points[][3] = {{0, 31, 12}, {1, 22, 12}, {2, 13, 14}, {3, 29, 8}, {1, 23, 3}, {0, 6, 9}, {2, 15, 5}};
    Testing::CTempFolder temp;
    const std::string list = std::string(temp.path()) + "/points.txt";
    const std::string out = std::string(temp.path()) + "/single.bin";
    {
        std::ofstream file(list);
        for (const auto& point : points)
        {
            file << point[0] << " " << point[1] << " " << point[2] << "\n";
        }
    }
    ASSERT_TRUE(runAtmosphereCheck("single " + atmosphereArguments(m_atmosphere.get(), true) + " 4 16 8 4 '" + list + "' '" + out +
                                   "'"))
        << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    const std::vector<float> reference = readFloats(out);
    ASSERT_EQ(reference.size(), std::size(points) * 12);
    for (std::size_t i = 0; i < std::size(points); ++i)
    {
        const std::size_t texel = ((points[i][0] * 16u + points[i][2]) * 32u + points[i][1]) * 4u;
        const float* converged = &reference[i * 12];
        const float* stepped = &reference[i * 12 + 6];
        for (std::uint32_t c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(rayleigh[texel + c], stepped[c], 0.02 * stepped[c]) << "point " << i << " channel " << c;
            EXPECT_NEAR(mie[texel + c], stepped[3 + c], 0.02 * stepped[3 + c]) << "point " << i << " channel " << c;
            EXPECT_NEAR(rayleigh[texel + c], converged[c], 0.02 * converged[c]) << "point " << i << " channel " << c;
            EXPECT_NEAR(mie[texel + c], converged[3 + c], 0.1 * converged[3 + c]) << "point " << i << " channel " << c;
            EXPECT_EQ(inscatter[texel + c], rayleigh[texel + c]);
        }
        EXPECT_EQ(inscatter[texel + 3], mie[texel]);
        EXPECT_GT(converged[2], converged[0]) << "blue scatters more than red";
    }

    // The surface shaders' lookup finds each texel at its own (r, mu, mu_s, nu), here on the inner layers:
    // on the outer ones a single-precision radius misses the layer's ray geometry by a fraction of a texel.
    CRefPtr<CShaderTechnique> probe = techniqueFromSource("AtmoLookupProbe", R"(
#include "$StdShaderLib/Scattering/renderScattering.$ShaderExt"
cbuffer Probe : register(b0) { float4 g_point; float4 g_res; float4 g_radii; };
Texture3D g_table : register(t0);
SamplerState g_tableSampler : register(s0);
float4 PSMain(float4 position : SV_Position) : SV_Target
{
    return orvaneInscatter4D(g_table, g_tableSampler, g_point.x, g_point.y, g_point.z, g_point.w, g_radii.x, g_radii.y, g_res);
}
)");
    ASSERT_TRUE(probe) << log();
    CRefPtr<CRenderTargetView> target = floatTarget(1, 1);
    for (const auto& point : points)
    {
        if (point[0] == 0 || point[0] == 3)
        {
            continue;
        }
        const double ground = 6360.0;
        const double top = 6420.0;
        const double u = point[0] / 3.0;
        const double r = std::sqrt(u * u * (top * top - ground * ground) + ground * ground) +
                         (point[0] == 0 ? 0.01 : (point[0] == 3 ? -0.001 : 0.0));
        const double rho = std::sqrt(r * r - ground * ground);
        const double horizon = std::sqrt(top * top - ground * ground);
        double mu;
        if (point[2] < 8)
        {
            const double d = std::min(std::max(r - ground, (1.0 - point[2] / 7.0) * rho), rho * 0.999);
            mu = std::min((ground * ground - r * r - d * d) / (2.0 * r * d), -std::sqrt(1.0 - (ground / r) * (ground / r)) - 0.001);
        }
        else
        {
            const double d = std::min(std::max(top - r, (point[2] - 8.0) / 7.0 * (rho + horizon)), (rho + horizon) * 0.999);
            mu = (top * top - r * r - d * d) / (2.0 * r * d);
        }
        const double muS = std::tan((2.0 * (point[1] % 8) / 7.0 - 1.0 + 0.26) * 1.1) / std::tan(1.26 * 1.1);
        const double nu = -1.0 + (point[1] / 8) / 3.0 * 2.0;
        PostPasses::findConstant(probe.get(), "g_point")
            ->setVector4(SVec4DF(static_cast<float>(r), static_cast<float>(mu), static_cast<float>(muS), static_cast<float>(nu)));
        PostPasses::findConstant(probe.get(), "g_res")->setVector4(SVec4DF(4.0f, 8.0f, 16.0f, 4.0f));
        PostPasses::findConstant(probe.get(), "g_radii")->setVector4(SVec4DF(6360.0f, 6420.0f, 6421.0f, 60.0f));
        PostPasses::drawNamed(m_renderer.get(), probe.get(), target.get(), {{"g_table", record.m_inscatter->getTexture()}});
        const std::vector<float> found = texels(target->getTexture());
        const std::size_t texel = ((point[0] * 16u + point[2]) * 32u + point[1]) * 4u;
        for (std::uint32_t c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(found[c], inscatter[texel + c], 2e-3 * std::abs(inscatter[texel + c]))
                << point[0] << " " << point[1] << " " << point[2] << " channel " << c;
        }
    }
    m_renderer->bindDefaultRenderTargets();
}

// A view ray from a camera outside the air is read where it enters the air, and one that passes the air by as a
// look straight up from its top, through no air: the sky glows only where the rays cross the atmosphere. Read
// at the camera itself, every ray within 65 degrees of the planet's centre took the light of a ray to the ground.
TEST_F(AtmosphereTablePipeTest, ScatteringFromOutsideTheAirStartsWhereTheRayEntersIt)
{
    CRefPtr<CShaderTechnique> probe = techniqueFromSource("ScatterStartProbe", R"(
#include "$StdShaderLib/Scattering/renderScattering.$ShaderExt"
cbuffer Probe : register(b0) { float4 g_position; float4 g_origin; float4 g_light; };
float4 PSMain(float4 position : SV_Position) : SV_Target
{
    TOrvaneScatterParams p = generateInscatteringParameters(g_position.xyz, g_origin.xyz, float4(100.0, 110.0, 0.0, 0.0),
                                                            g_light.xyz);
    return float4(p.r, p.mu, p.muS, p.nu);
}
)");
    ASSERT_TRUE(probe) << log();
    CRefPtr<CRenderTargetView> target = floatTarget(1, 1);
    const SVec3DD light = SVec3DD(1.0, 0.5, -0.2).normalized();
    const struct
    {
        const char* what;
        SVec3DD origin;
        SVec3DD direction;
    } cases[] = {
        {"inside the air", SVec3DD(0.0, 0.0, 105.0), SVec3DD(0.0, 1.0, 0.0)},
        {"entering through the limb", SVec3DD(0.0, 0.0, -400.0), SVec3DD(0.0, 0.26, 1.0)},
        {"entering towards the ground", SVec3DD(0.0, 0.0, -400.0), SVec3DD(0.05, 0.1, 1.0)},
        {"passing the air by", SVec3DD(0.0, 0.0, -400.0), SVec3DD(0.0, 0.5, 1.0)},
        {"looking away", SVec3DD(0.0, 0.0, -400.0), SVec3DD(0.3, 0.0, -1.0)},
    };
    for (const auto& [what, origin, toward] : cases)
    {
        SCOPED_TRACE(what);
        const SVec3DD direction = toward.normalized();
        // Where the ray starts in the air, worked in double precision.
        SVec3DD start = origin;
        double mu = 1.0;
        const double b = origin.dot(direction);
        const double c = origin.dot(origin) - 110.0 * 110.0;
        if (c <= 0.0)
        {
            mu = b / origin.length();
        }
        else if (b < 0.0 && b * b - c >= 0.0)
        {
            start = origin + direction.scaled(-b - std::sqrt(b * b - c));
            mu = start.dot(direction) / start.length();
        }
        const SVec3DD position = origin + direction.scaled(500.0);
        const auto set = [&](const char* name, const SVec3DD& v)
        {
            PostPasses::findConstant(probe.get(), name)
                ->setVector4(SVec4DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f));
        };
        set("g_position", position);
        set("g_origin", origin);
        set("g_light", light);
        PostPasses::drawNamed(m_renderer.get(), probe.get(), target.get(), {});
        const std::vector<float> found = texels(target->getTexture());
        EXPECT_NEAR(found[0], std::clamp(start.length(), 100.0, 110.0), 1e-3);
        EXPECT_NEAR(found[1], mu, 1e-4);
        if (mu < 1.0)
        {
            EXPECT_NEAR(found[2], start.normalized().dot(light), 1e-4);
        }
        EXPECT_NEAR(found[3], direction.dot(light), 1e-4);
    }
    m_renderer->bindDefaultRenderTargets();
}

TEST_F(AtmosphereTablePipeTest, LayerConstantsAndAtmosphereConstants)
{
    createPipe();
    CShaderTechnique* technique = m_pipe->getTechnique(CAtmosphereTablePipe::InScatter1);
    const double ground = 6360.0;
    const double top = 6420.0;
    const SAtmosphereTable& full = m_atmosphere->getHighTable();
    const SAtmosphereTable& fast = m_atmosphere->getLowTable();
    ASSERT_EQ(full.m_res_r, 32u);
    ASSERT_EQ(fast.m_res_r, 4u);
    const double third = std::sqrt((top * top - ground * ground) / 9.0 + ground * ground);
    const struct
    {
        const SAtmosphereTable* table;
        std::uint32_t layer;
        double r;
    } cases[] = {{&full, 0, ground + 0.01}, {&full, 31, top - 0.001}, {&fast, 1, third}, {&fast, 0, ground + 0.01}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layer);
        m_pipe->_setLayerParameters(c.table, technique, c.layer);
        EXPECT_FLOAT_EQ(constantFloat(technique, "g_r"), static_cast<float>(c.r));
        const double rho = std::sqrt(c.r * c.r - ground * ground);
        const double horizon = std::sqrt(top * top - ground * ground);
        EXPECT_FLOAT_EQ(constantFloat(technique, "g_dhdH", 0), static_cast<float>(top - c.r));
        EXPECT_FLOAT_EQ(constantFloat(technique, "g_dhdH", 1), static_cast<float>(rho + horizon));
        EXPECT_FLOAT_EQ(constantFloat(technique, "g_dhdH", 2), static_cast<float>(c.r - ground));
        EXPECT_FLOAT_EQ(constantFloat(technique, "g_dhdH", 3), static_cast<float>(rho));
        std::int32_t layer = -1;
        std::memcpy(&layer, PostPasses::findConstant(technique, "g_layer")->getData(), 4);
        EXPECT_EQ(layer, static_cast<std::int32_t>(c.layer));
    }

    // A build hands every pass the atmosphere's parameters.
    SAtmosphereTable record = table(true);
    m_pipe->_buildTable(&record);
    CShaderTechnique* transmittance = m_pipe->getTechnique(CAtmosphereTablePipe::Transmittance);
    const float radiuses[] = {6360.0f, 6420.0f, 6421.0f, 60.0f};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(constantFloat(transmittance, "g_radiuses", i), radiuses[i]);
    }
    EXPECT_EQ(constantFloat(transmittance, "g_transmittanceTableSize", 0), 16.0f);
    EXPECT_EQ(constantFloat(transmittance, "g_HM", 0), 1.2f);
    EXPECT_FLOAT_EQ(constantFloat(transmittance, "g_betaMEx", 1), 0.02f / 0.9f);
    EXPECT_EQ(constantFloat(technique, "g_inscatRes", 0), 2.0f) << "NU first";
    EXPECT_EQ(constantFloat(technique, "g_inscatRes", 3), 2.0f) << "R last";
}

TEST_F(AtmosphereTablePipeTest, BuildsDrawTheirPassesIntoTexturesNamedByTheirBuild)
{
    createPipe();
    // A preview: single scattering only, 3 + 2 R passes; its irradiance gets only the k = 0 copy.
    SAtmosphereTable fast = table(true, 4);
    EXPECT_EQ(draws([&] { m_pipe->_buildTable(&fast); }), 11u);
    EXPECT_FALSE(fast.m_deltaJ);
    ASSERT_TRUE(fast.isUsable());
    for (float value : texels(fast.m_irradiance->getTexture()))
    {
        ASSERT_EQ(value, 0.0f);
    }
    const std::vector<float> deltaE = texels(fast.m_deltaE->getTexture());
    EXPECT_GT(*std::max_element(deltaE.begin(), deltaE.end()), 0.1f) << "sunlight on the ground";
    EXPECT_EQ(fast.m_inscatter->getSliceCount(), 4u);
    EXPECT_EQ(fast.m_inscatter->getTexture()->getWidth(), 4u);
    EXPECT_EQ(fast.m_inscatter->getTexture()->getHeight(), 4u);
    EXPECT_EQ(fast.m_inscatter->getTexture()->getDepth(), 4u);
    EXPECT_EQ(fast.m_inscatter->getTexture()->getFormat(), 2u);
    EXPECT_EQ(fast.m_skyRadiance->getTexture()->getMipCount(), 4u);
    EXPECT_EQ(fast.m_skyRadiance->getTexture()->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(fast.m_transmittance->getTexture()->getFilter(), TTexFilter::LinearNoMip);
    // Every slice was drawn: each layer holds light.
    const std::vector<float> inscatter = texels(fast.m_inscatter->getTexture());
    for (std::uint32_t layer = 0; layer < 4; ++layer)
    {
        float largest = 0.0f;
        for (std::uint32_t i = layer * 16 * 4; i < (layer + 1) * 16 * 4; ++i)
        {
            largest = std::max(largest, inscatter[i]);
        }
        EXPECT_GT(largest, 0.0f) << "layer " << layer;
    }

    // A full table: 9 + 14 R draws (each layer's gathering draws its rings' light first), 457 for 32 layers, and
    // multiple scattering reaches the irradiance.
    SAtmosphereTable full = table(false, 32);
    EXPECT_EQ(draws([&] { m_pipe->_buildTable(&full); }), 457u);
    ASSERT_TRUE(full.m_deltaJ);
    EXPECT_EQ(full.m_deltaJ->getSliceCount(), 32u);
    const std::vector<float> irradiance = texels(full.m_irradiance->getTexture());
    EXPECT_GT(*std::max_element(irradiance.begin(), irradiance.end()), 0.0f);
    for (float value : irradiance)
    {
        ASSERT_TRUE(std::isfinite(value));
    }
    const std::vector<float> multiple = texels(full.m_inscatter->getTexture());
    for (float value : multiple)
    {
        ASSERT_TRUE(std::isfinite(value));
    }

    // Two builds in one frame take consecutive numbers; a rebuild replaces the textures.
    SAtmosphereTable a = table(true);
    SAtmosphereTable b = table(true);
    m_pipe->queueTable(&a);
    m_pipe->queueTable(&b);
    frame();
    const std::uint32_t n = CAtmosphereTablePipe::getTableCounter();
    EXPECT_EQ(nameOf(a.m_inscatter->getTexture()), "_orvane_atmoTable_inscatter" + std::to_string(n - 1));
    EXPECT_EQ(nameOf(b.m_inscatter->getTexture()), "_orvane_atmoTable_inscatter" + std::to_string(n));
    EXPECT_EQ(nameOf(b.m_transmittance->getTexture()), "_orvane_atmoTable_transmittance" + std::to_string(n) + "_texture");
    EXPECT_EQ(nameOf(b.m_deltaSM->getTexture()), "_orvane_atmoTable_deltaSM" + std::to_string(n));
    EXPECT_STREQ(b.m_skyRadiance->getName().getString().getBuffer(),
                 ("_orvane_atmoTable_skyRadiance" + std::to_string(n)).c_str());
    CTexture* before = a.m_inscatter->getTexture();
    m_pipe->queueTable(&a);
    frame();
    EXPECT_NE(a.m_inscatter->getTexture(), before);
    EXPECT_EQ(nameOf(a.m_inscatter->getTexture()), "_orvane_atmoTable_inscatter" + std::to_string(n + 1));
}

TEST_F(AtmosphereTablePipeTest, PreviewsGoFirstAndFullTablesOneAFrame)
{
    createPipe();
    std::vector<SAtmosphereTable> previews(5, table(true));
    SAtmosphereTable full = table(false);
    m_pipe->queueTable(&full);
    for (SAtmosphereTable& preview : previews)
    {
        m_pipe->queueTable(&preview);
    }
    // Queued twice while waiting: built once.
    m_pipe->queueTable(&previews[0]);
    EXPECT_EQ(m_pipe->getQueue().getSize(), 6u);

    const std::uint32_t start = CAtmosphereTablePipe::getTableCounter();
    frame();
    EXPECT_EQ(CAtmosphereTablePipe::getTableCounter(), start + 4);
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(previews[i].isUsable()) << i;
    }
    EXPECT_FALSE(previews[4].isUsable());
    EXPECT_FALSE(full.isUsable());
    ASSERT_EQ(m_pipe->getQueue().getSize(), 2u);
    EXPECT_EQ(m_pipe->getQueue()[0], &full);

    frame();
    EXPECT_TRUE(previews[4].isUsable());
    EXPECT_FALSE(full.isUsable()) << "full tables wait for a frame without previews";
    frame();
    EXPECT_TRUE(full.isUsable());
    EXPECT_EQ(m_pipe->getQueue().getSize(), 0u);
    EXPECT_EQ(CAtmosphereTablePipe::getTableCounter(), start + 6);
    frame();
    EXPECT_EQ(CAtmosphereTablePipe::getTableCounter(), start + 6);

    // One full table a frame.
    SAtmosphereTable second = table(false);
    m_pipe->queueTable(&full);
    m_pipe->queueTable(&second);
    frame();
    EXPECT_EQ(m_pipe->getQueue().getSize(), 1u);
    EXPECT_EQ(m_pipe->getQueue()[0], &second);
    frame();
    EXPECT_EQ(m_pipe->getQueue().getSize(), 0u);

    // An oversized transmittance is reported when queued and when built, and built all the same.
    SAtmosphereTable wide = table(true);
    wide.m_transmittance_width = 2048;
    wide.m_transmittance_height = 1;
    Testing::CLogCapture capture;
    m_pipe->queueTable(&wide);
    const std::string assertion = "Assert failed: table->m_transmittance_width <= 1024";
    EXPECT_NE(capture.read().find(assertion), std::string::npos);
    frame();
    const std::string text = capture.read();
    std::size_t count = 0;
    for (std::size_t at = text.find(assertion); at != std::string::npos; at = text.find(assertion, at + 1))
    {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(text.find("m_transmittance_height <= 1024"), std::string::npos);
    ASSERT_TRUE(wide.isUsable());
    EXPECT_EQ(wide.m_transmittance->getTexture()->getWidth(), 2048u);
}

// For a world about to be shown: every waiting table and the build under way finished in one call, nothing left
// for the frames.
TEST_F(AtmosphereTablePipeTest, FinishingTheQueueDrawsEveryTableAtOnce)
{
    createPipe();
    m_pipe->setFullBuildBudget(1);
    SAtmosphereTable first = table(false);
    m_pipe->queueTable(&first);
    frame();
    ASSERT_EQ(m_pipe->getTableInProgress(), &first);
    SAtmosphereTable preview = table(true);
    SAtmosphereTable second = table(false);
    m_pipe->queueTable(&second);
    m_pipe->queueTable(&preview);
    const std::uint32_t start = CAtmosphereTablePipe::getTableCounter();
    m_pipe->finishQueuedTables();
    EXPECT_TRUE(first.isUsable());
    EXPECT_TRUE(second.isUsable());
    EXPECT_TRUE(preview.isUsable());
    EXPECT_EQ(m_pipe->getTableInProgress(), nullptr);
    EXPECT_TRUE(m_pipe->getQueue().isEmpty());
    EXPECT_EQ(CAtmosphereTablePipe::getTableCounter(), start + 2) << "the first was under way already";
    m_pipe->finishQueuedTables();
    frame();
    EXPECT_EQ(CAtmosphereTablePipe::getTableCounter(), start + 2);
}

// A full table drawn a pass a frame, with preview builds of other sizes between its passes, is the table one
// frame draws at once, bit for bit; it keeps its old textures until its last pass.
TEST_F(AtmosphereTablePipeTest, AFullTableSpreadOverFramesEqualsOneBuiltAtOnce)
{
    createPipe();
    SAtmosphereTable atOnce = table(false, 4);
    m_pipe->_buildTable(&atOnce);

    SAtmosphereTable spread = table(false, 4);
    m_pipe->_buildTable(&spread);
    CTexture* old = spread.m_inscatter->getTexture();
    m_pipe->setFullBuildBudget(1);
    m_pipe->queueTable(&spread);
    std::vector<SAtmosphereTable> previews(3, table(true, 2));
    std::uint32_t frames = 0;
    do
    {
        if (frames % 10 == 5 && frames / 10 < previews.size())
        {
            m_pipe->queueTable(&previews[frames / 10]);
        }
        frame();
        ++frames;
        ASSERT_LT(frames, 100u);
        if (m_pipe->getTableInProgress() != nullptr)
        {
            EXPECT_EQ(spread.m_inscatter->getTexture(), old) << "frame " << frames;
        }
    } while (m_pipe->getTableInProgress() != nullptr);
    // 9 + 11 x 4 passes, one a frame, and a frame for each preview.
    EXPECT_EQ(frames, 53u + 3u);
    for (const SAtmosphereTable& preview : previews)
    {
        EXPECT_TRUE(preview.isUsable());
    }
    ASSERT_NE(spread.m_inscatter->getTexture(), old);

    auto same = [&](const char* what, CTexture* a, CTexture* b)
    {
        const std::vector<float> x = texels(a);
        const std::vector<float> y = texels(b);
        ASSERT_EQ(x.size(), y.size()) << what;
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0) << what;
        EXPECT_GT(*std::max_element(x.begin(), x.end()), 0.0f) << what;
    };
    same("transmittance", atOnce.m_transmittance->getTexture(), spread.m_transmittance->getTexture());
    same("irradiance", atOnce.m_irradiance->getTexture(), spread.m_irradiance->getTexture());
    same("deltaE", atOnce.m_deltaE->getTexture(), spread.m_deltaE->getTexture());
    same("inscatter", atOnce.m_inscatter->getTexture(), spread.m_inscatter->getTexture());
    same("deltaSR", atOnce.m_deltaSR->getTexture(), spread.m_deltaSR->getTexture());
    same("deltaSM", atOnce.m_deltaSM->getTexture(), spread.m_deltaSM->getTexture());
    same("deltaJ", atOnce.m_deltaJ->getTexture(), spread.m_deltaJ->getTexture());

    // A record whose owner lets go of it mid-build is dropped with its build.
    m_pipe->queueTable(&spread);
    frame();
    ASSERT_EQ(m_pipe->getTableInProgress(), &spread);
    m_pipe->removeTable(&spread);
    EXPECT_EQ(m_pipe->getTableInProgress(), nullptr);
    frame();
}

// A full table drawn once is kept in the cache folder and read from there by the next pipe that needs the same
// table, texel for texel, without a pass; a file changed in any way, or a table that differs in a size or a
// parameter, is drawn again (and the file written anew).
TEST_F(AtmosphereTablePipeTest, FullTablesAreCachedUnderEverythingThatChangesThem)
{
    createPipe();
    Testing::CTempFolder folder;
    m_pipe->setCacheFolder(CString(folder.path().c_str()));
    Testing::CLogCapture capture;
    const auto build = [&](SAtmosphereTable& record)
    {
        m_pipe->queueTable(&record);
        std::uint32_t frames = 0;
        const std::uint32_t passes = draws(
            [&]
            {
                do
                {
                    frame();
                    ++frames;
                } while (m_pipe->getTableInProgress() != nullptr && frames < 10);
            });
        EXPECT_TRUE(record.isUsable());
        return passes;
    };
    const auto files = [&]
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        {
            found.push_back(entry.path());
        }
        return found;
    };

    SAtmosphereTable drawn = table(false, 4);
    // 9 + 14 draws a layer (the gatherings draw their rings' light first).
    EXPECT_EQ(build(drawn), 65u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_NE(capture.read().find("written to the cache"), std::string::npos);

    const auto sameAsDrawn = [&](const SAtmosphereTable& read)
    {
        ASSERT_TRUE(read.isUsable());
        EXPECT_EQ(texels(read.m_transmittance->getTexture()), texels(drawn.m_transmittance->getTexture()));
        EXPECT_EQ(texels(read.m_irradiance->getTexture()), texels(drawn.m_irradiance->getTexture()));
        EXPECT_EQ(texels(read.m_inscatter->getTexture()), texels(drawn.m_inscatter->getTexture()));
        EXPECT_EQ(read.m_skyRadiance->getTexture()->getWidth(), 8u);
    };
    SAtmosphereTable cached = table(false, 4);
    EXPECT_EQ(build(cached), 0u);
    sameAsDrawn(cached);
    EXPECT_EQ(cached.m_deltaJ, nullptr);
    EXPECT_NE(nameOf(cached.m_inscatter->getTexture()).find("_orvane_atmoTable_inscatter"), std::string::npos);
    EXPECT_NE(capture.read().find("read from the cache"), std::string::npos);

    // A damaged file: a texel changed, the file cut short, the file grown.
    const std::filesystem::path file = files()[0];
    const std::uintmax_t size = std::filesystem::file_size(file);
    const std::function<void()> damages[] = {
        [&]
        {
            std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
            bytes.seekg(static_cast<std::streamoff>(size / 2));
            const char was = static_cast<char>(bytes.get());
            bytes.seekp(static_cast<std::streamoff>(size / 2));
            bytes.put(static_cast<char>(was ^ 0x01));
        },
        [&] { std::filesystem::resize_file(file, size - 1); },
        [&] { std::ofstream(file, std::ios::app | std::ios::binary) << 'x'; },
    };
    for (const auto& damage : damages)
    {
        damage();
        SAtmosphereTable again = table(false, 4);
        EXPECT_EQ(build(again), 65u);
        EXPECT_NE(capture.read().find("does not hold this table whole"), std::string::npos);
        EXPECT_EQ(std::filesystem::file_size(file), size);
        SAtmosphereTable reread = table(false, 4);
        EXPECT_EQ(build(reread), 0u);
        sameAsDrawn(reread);
    }

    // Another size or another parameter is another table.
    SAtmosphereTable deeper = table(false, 3);
    EXPECT_EQ(build(deeper), 51u);
    m_atmosphere->setMieG(0.5f);
    m_pipe->removeTable(&m_atmosphere->getLowTable());
    m_pipe->removeTable(&m_atmosphere->getHighTable());
    SAtmosphereTable otherAir = table(false, 4);
    EXPECT_EQ(build(otherAir), 65u);
    EXPECT_EQ(files().size(), 3u);
}

// Runs that judge the shipped picture without drawing a full table ask for the cached ones: an atmosphere whose
// full table the pipe's cache holds keeps the shipped sizes, one whose table it lacks (other air, or no cache)
// takes the preview's.
TEST_F(AtmosphereTablePipeTest, AskedForCachedTablesAFullTableKeepsItsSizesOnlyWhenTheCacheHoldsIt)
{
    createPipe();
    Testing::CTempFolder folder;
    m_pipe->setCacheFolder(CString(folder.path().c_str()));
    const char* kept = std::getenv("ORVANE_ATMOSPHERE_FULL_TABLE");
    const std::string before = kept != nullptr ? kept : "";
    ::setenv("ORVANE_ATMOSPHERE_FULL_TABLE", "cached", 1);
    const auto layers = [&](float mieG)
    {
        CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
        atmosphere->setMieG(mieG);
        return atmosphere->getHighTable().m_res_r;
    };
    EXPECT_EQ(layers(0.76f), 4u);

    // The shipped table of that air in the cache (whether its file is whole is judged when it is read).
    SAtmosphereTable shipped = table(false, 32);
    shipped.m_transmittance_width = 256;
    shipped.m_transmittance_height = 64;
    shipped.m_irradiance_width = 64;
    shipped.m_irradiance_height = 16;
    shipped.m_res_mu = 128;
    shipped.m_res_mu_s = 32;
    shipped.m_res_nu = 8;
    CRefPtr<CAtmosphereObject> air = resources()->createAtmosphereObject();
    shipped.m_owner = air.get();
    const std::string file = m_pipe->getCacheFile(&shipped);
    ASSERT_FALSE(file.empty());
    std::ofstream(file) << "table";
    EXPECT_EQ(layers(0.76f), 32u);
    EXPECT_EQ(layers(0.5f), 4u);
    m_pipe->setCacheFolder(CString());
    EXPECT_EQ(m_pipe->getCacheFile(&shipped), "");
    EXPECT_EQ(layers(0.76f), 4u);
    kept != nullptr ? ::setenv("ORVANE_ATMOSPHERE_FULL_TABLE", before.c_str(), 1) : ::unsetenv("ORVANE_ATMOSPHERE_FULL_TABLE");
}

// A change of a scattering program's source is another table, also where the shader library's alias is written the
// Windows way, as the client writes it.
TEST_F(AtmosphereTablePipeTest, AChangedScatteringSourceIsAnotherTable)
{
    createPipe();
    Testing::CTempFolder cache;
    m_pipe->setCacheFolder(CString(cache.path().c_str()));
    Testing::CTempFolder library;
    const std::filesystem::path shaders = std::filesystem::path(ORVANE_SOURCE_DIR) / "Data/Engine/Shaders/HLSL";
    const std::filesystem::path copy = std::filesystem::path(library.path()) / "HLSL";
    std::filesystem::copy(shaders, copy, std::filesystem::copy_options::recursive);
    const CString standard = CFileUtils::resolvePath(CString("$StdShaderLib"));
    CFileUtils::setAlias("StdShaderLib", CString((library.path() + "\\HLSL").c_str()));
    const auto build = [&]
    {
        SAtmosphereTable record = table(false, 4);
        m_pipe->queueTable(&record);
        const std::uint32_t passes = draws(
            [&]
            {
                for (std::uint32_t frames = 0; frames == 0 || (m_pipe->getTableInProgress() != nullptr && frames < 10);
                     ++frames)
                {
                    frame();
                }
            });
        EXPECT_TRUE(record.isUsable());
        return passes;
    };
    EXPECT_EQ(build(), 65u);
    EXPECT_EQ(build(), 0u);
    std::ofstream(copy / "Scattering/inscatterS.hlsl", std::ios::app) << "// changed\n";
    EXPECT_EQ(build(), 65u);
    CFileUtils::setAlias("StdShaderLib", standard);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.path()), std::filesystem::directory_iterator()), 2);
}

TEST_F(AtmosphereTablePipeTest, SkyRadianceFollowsTheFirstInfiniteLight)
{
    createPipe();
    SAtmosphereTable& low = m_atmosphere->getLowTable();
    m_pipe->_buildTable(&low);
    ASSERT_TRUE(low.isUsable());

    // No infinite light: no sky.
    EXPECT_EQ(draws([&] { frame(); }), 0u);
    EXPECT_EQ(low.m_skyLightDir.z, 0.0f);

    // The first of two lights is the sun; a never-drawn record is always drawn. The camera is straight
    // above the planet centre, so the sky frame is the identity and the sun overhead stays (0, 0, 1).
    addLight(SVec3DD(0.0, 0.0, -1.0));
    addLight(SVec3DD(1.0, 0.0, 0.0));
    EXPECT_EQ(draws([&] { frame(); }), 1u);
    EXPECT_FLOAT_EQ(low.m_skyLightDir.z, 1.0f);
    EXPECT_NEAR(low.m_skyLightDir.x, 0.0f, 1e-6f);
    EXPECT_NEAR(low.m_skyTransform(0, 0), 1.0, 1e-9);
    EXPECT_NEAR(low.m_skyTransform(1, 1), 1.0, 1e-9);
    EXPECT_NEAR(low.m_skyTransform(2, 2), 1.0, 1e-9);
    // Looking up at a sun overhead: a blue sky, brightest towards the sun.
    const std::vector<float> sky = texels(low.m_skyRadiance->getTexture());
    const float* zenith = &sky[(8 * 8 + 8) * 4];
    const float* horizon = &sky[(8 * 16 + 0) * 4];
    EXPECT_GT(zenith[2], zenith[0]);
    EXPECT_GT(zenith[2], 0.0f);
    EXPECT_EQ(zenith[3], 1.0f);
    EXPECT_TRUE(std::isfinite(horizon[0]));

    // The sun turned by less than the threshold draws nothing; further, the sky is drawn again.
    m_lights[0]->setPosition((1.0 / std::sqrt(1.000004)) * SVec3DD(0.002, 0.0, -1.0));
    EXPECT_EQ(draws([&] { frame(); }), 0u);
    EXPECT_FLOAT_EQ(low.m_skyLightDir.x, 0.0f);
    m_lights[0]->setPosition((1.0 / std::sqrt(1.01)) * SVec3DD(0.1, 0.0, -1.0));
    EXPECT_EQ(draws([&] { frame(); }), 1u);
    EXPECT_NEAR(low.m_skyLightDir.x, static_cast<float>(-0.1 / std::sqrt(1.01)), 1e-6f);

    // A frame building a full table still draws the sky; a camera elsewhere turns the sky frame.
    SAtmosphereTable full = table(false);
    m_pipe->queueTable(&full);
    m_camera->setPosition(SVec3DD(7000.0, 0.0, 0.0));
    EXPECT_EQ(draws([&] { frame(); }), 9u + 14u * 2u + 1u);
    EXPECT_TRUE(full.isUsable());
    // Seen from +x, the sun's height in the sky frame is its x component.
    EXPECT_NEAR(low.m_skyLightDir.z, static_cast<float>(-0.1 / std::sqrt(1.01)), 1e-6f);

    // Only atmospheres in the tree and enabled.
    m_camera->setPosition(SVec3DD(0.0, 0.0, 7000.0));
    m_atmosphere->setEnabled(false);
    EXPECT_EQ(draws([&] { frame(); }), 0u);
    m_atmosphere->setEnabled(true);
    m_scene->getRootNode()->removeChild(m_atmosphere.get());
    EXPECT_EQ(draws([&] { frame(); }), 0u);
    m_scene->getRootNode()->addChild(m_atmosphere.get());
    EXPECT_EQ(draws([&] { frame(); }), 1u);
}

TEST_F(AtmosphereTablePipeTest, AtmospheresQueueTheirTablesWithTheFirstTablePipe)
{
    createPipe();
    EXPECT_EQ(m_pipe->getQueue().getSize(), 0u) << "an atmosphere made before the pipe queued nothing";
    m_atmosphere->setMieG(0.8f);
    ASSERT_EQ(m_pipe->getQueue().getSize(), 2u);
    EXPECT_EQ(m_pipe->getQueue()[0], &m_atmosphere->getLowTable());
    EXPECT_EQ(m_pipe->getQueue()[1], &m_atmosphere->getHighTable());
    m_atmosphere->setMieHeight(1.3f);
    EXPECT_EQ(m_pipe->getQueue().getSize(), 2u);

    // A second pipe gets nothing; an atmosphere going away leaves no record behind.
    CRefPtr<CAtmosphereTablePipe> second;
    m_scene->getPipeManager()->createAtmosphereTablePipe(second, CNameTag("MoreTables"));
    CRefPtr<CAtmosphereObject> other = resources()->createAtmosphereObject();
    EXPECT_EQ(m_pipe->getQueue().getSize(), 4u);
    EXPECT_EQ(second->getQueue().getSize(), 0u);
    other = nullptr;
    ASSERT_EQ(m_pipe->getQueue().getSize(), 2u);
    EXPECT_EQ(m_pipe->getQueue()[1], &m_atmosphere->getHighTable());
}

TEST_F(AtmosphereTablePipeTest, VolumeSlicesAreDrawnOneByOne)
{
    STextureDesc desc;
    desc.m_type = TTexType::Tex3D;
    desc.m_width = 4;
    desc.m_height = 2;
    desc.m_depth = 3;
    desc.m_mipCount = 1;
    desc.m_arraySize = 1;
    desc.m_format = 2;
    desc.m_usage = TTextureUsage::Default;
    desc.m_renderable = true;
    CRefPtr<CTexture> volume = m_renderer->getTextureManager()->createTexture(CNameTag("SliceVolume"), desc, nullptr);
    ASSERT_TRUE(volume);
    auto proxy = CRefPtr<CRenderable3DTextureProxy>::adopt(new CRenderable3DTextureProxy(volume.get()));
    ASSERT_EQ(proxy->getSliceCount(), 3u);
    for (std::uint32_t slice = 0; slice < 3; ++slice)
    {
        CRefPtr<CRenderTargetView> view = proxy->getSlice(slice);
        EXPECT_EQ(view->getTexture(), volume.get());
        EXPECT_EQ(view->getDesc().m_firstArraySlice, slice);
        EXPECT_EQ(view->getDesc().m_arraySize, 1u);
        CRenderTargetView* target = view.get();
        m_renderer->setRenderTargets(1, &target, nullptr);
        m_renderer->clear(true, false, false, SColorF(static_cast<float>(slice) + 1.0f, 0.5f, 0.0f, 1.0f), 1.0f);
    }
    m_renderer->bindDefaultRenderTargets();
    const std::vector<float> values = texels(volume.get());
    ASSERT_EQ(values.size(), 4u * 2u * 3u * 4u);
    for (std::uint32_t i = 0; i < 4 * 2 * 3; ++i)
    {
        EXPECT_EQ(values[i * 4], static_cast<float>(i / 8) + 1.0f) << i;
    }
    std::string message;
    try
    {
        proxy->getSlice(3);
    }
    catch (const CInternalErrorException& e)
    {
        message = e.getMessage().getBuffer();
    }
    EXPECT_EQ(message, "slice index out of bounds");
}

TEST_F(AtmosphereTablePipeTest, NoPipeWithoutAProgram)
{
    CReplacedShader missing("_orvane_scatt_inscatterN", "/nonexistent/inscatterN.hlsl");
    Testing::CLogCapture quiet;
    EXPECT_EQ(createPipeError(), "Could not locate inscatterN shader\n");
}

namespace
{
    // llvmpipe with LLVM's optimisation passes, as the shipped client runs it, and no shader cache, so that
    // every pass of a full table compiles its program optimised here (the client's road, which compiles the
    // demo's shaders optimised, draws the planet's table at the preview's sizes). Its device is made after these
    // are set: per test, not the suite's.
    class OptimisedAtmosphereTableFreshProcess : public AtmosphereTablePipeTest
    {
    public:
        static void SetUpTestSuite()
        {
            ::unsetenv("GALLIVM_PERF");
            ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        }
    };
} // namespace

// Optimised, every scattering order draws: the full table's in-scattering is the single scattering of a
// one-order table plus the light of the higher orders, more than it somewhere and nowhere less, and every table
// holds finite light.
TEST_F(OptimisedAtmosphereTableFreshProcess, AFullTableCompilesOptimisedAndAddsTheHigherOrders)
{
    createPipe();
    SAtmosphereTable full = table(false, 4);
    m_pipe->_buildTable(&full);
    SAtmosphereTable single = table(true, 4);
    m_pipe->_buildTable(&single);
    ASSERT_TRUE(full.isUsable() && single.isUsable()) << log();
    for (const auto& [what, texture] :
         {std::pair<const char*, CTexture*>{"transmittance", full.m_transmittance->getTexture()},
          {"irradiance", full.m_irradiance->getTexture()},
          {"deltaJ", full.m_deltaJ->getTexture()},
          {"inscatter", full.m_inscatter->getTexture()}})
    {
        const std::vector<float> values = texels(texture);
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; }))
            << what;
        EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0f) << what;
    }
    const std::vector<float> all = texels(full.m_inscatter->getTexture());
    const std::vector<float> first = texels(single.m_inscatter->getTexture());
    ASSERT_EQ(all.size(), first.size());
    std::size_t brighter = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        ASSERT_GE(all[i], first[i]) << "texel " << i / 4 << ", channel " << i % 4;
        brighter += all[i] > first[i] ? 1 : 0;
    }
    EXPECT_GT(brighter, 0u);
}

namespace
{
    // A device that may or may not filter half floats, without a shader library.
    class CAtmoTableCaps : public CDeviceCaps
    {
    public:
        CAtmoTableCaps(C3DRenderer* renderer, bool filtering) : CDeviceCaps(renderer)
        {
            m_caps.m_halfFloatFiltering = filtering;
        }
        void query() override {}
    };

    class CAtmoTableCapsRenderer : public Testing::CRecordingRenderer
    {
    public:
        CDeviceCaps* getDeviceCaps() const override { return m_caps.get(); }
        std::unique_ptr<CAtmoTableCaps> m_caps;
    };
} // namespace

TEST(AtmosphereTablePipeCaps, TheDeviceMustFilterHalfFloats)
{
    CNameManager::install();
    {
        CEntityManager entities{1};
        auto* renderer = new CAtmoTableCapsRenderer();
        renderer->init();
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
        for (const auto& [caps, message] :
             {std::pair<int, const char*>{-1, "Atmo tables require fp16 filtering\n"},
              {0, "Atmo tables require fp16 filtering\n"},
              {1, "Could not locate transmittance shader\n"}})
        {
            renderer->m_caps = caps < 0 ? nullptr : std::make_unique<CAtmoTableCaps>(renderer, caps == 1);
            std::string text = "no exception";
            try
            {
                CRefPtr<CAtmosphereTablePipe> pipe;
                scene->getPipeManager()->createAtmosphereTablePipe(pipe, CNameTag("Tables"));
            }
            catch (const CInvalidOperationException& e)
            {
                text = e.getMessage().getBuffer();
            }
            EXPECT_EQ(text, message) << caps;
        }
        scene = nullptr;
        renderer->m_caps = nullptr;
        renderer->release();
    }
    CNameManager::uninstall();
}
