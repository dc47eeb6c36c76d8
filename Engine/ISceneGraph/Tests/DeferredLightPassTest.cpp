#include "DeferredLightTestSupport.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CRenderable3DTextureProxy.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "SphereMeshTestSupport.h"

#include "OrvaneTestPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::SGBufferSurface;

namespace
{
    // The glossy surface, tilted off the wall's normal, that the image light's recorded pictures were taken of.
    SGBufferSurface glossyTiltedSurface()
    {
        SGBufferSurface surface;
        surface.m_diffuse[0] = 0.6f;
        surface.m_diffuse[1] = 0.4f;
        surface.m_diffuse[2] = 0.2f;
        surface.m_normal[0] = 0.3f;
        surface.m_normal[1] = -0.2f;
        surface.m_specular = 0.35f;
        return surface;
    }

    constexpr double Pi = 3.14159265358979;

    class DeferredLightPassTest : public Testing::CDeferredLightTest
    {
    protected:
        void SetUp() override
        {
            CDeferredLightTest::SetUp();
            SGBufferSurface surface;
            surface.m_emissive[0] = 0.25f;
            surface.m_emissive[1] = 0.125f;
            surface.m_emissive[2] = 0.0625f;
            m_wall = wall(mesh(material("wall", surface)), 10.0);
        }

        // direction: towards the light; an infinite light's position is its negation.
        CInfiniteLight* sun(const SVec3DF& direction, double intensity)
        {
            auto made = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), direction, 2));
            made->setCutoffIntensity(1e-9);
            made->setIntensity(intensity);
            made->setPosition(SVec3DD(direction).negated());
            return keep(made);
        }

        CPointLight* point(const SVec3DD& position, double radius)
        {
            CRefPtr<CPointLight> made = m_scene->getResourceManager()->createPointLight();
            made->setRange(radius * 1000.0);
            made->setIntensity(1e9);
            made->setPosition(position);
            return keep(made);
        }

        // The wall point a pixel centre shows (the camera at the origin looking down +z, 90 degrees up and down).
        static SVec3DD wallPoint(std::uint32_t x, std::uint32_t y)
        {
            const double nx = (x + 0.5) / Width * 2.0 - 1.0;
            const double ny = 1.0 - (y + 0.5) / Height * 2.0;
            return SVec3DD(nx * static_cast<double>(Width) / Height * 10.0, ny * 10.0, 10.0);
        }

        // The light program's Lambert term of diffuse 0.5 facing the camera, for an infinite-light record.
        SVec3DF lambert(const SRenderInfiniteLight& record)
        {
            const SVec3DF direction = m_camera->getViewMatrix().rotateVector(record.m_direction);
            const double length =
                std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
            const double nDotL = std::max(0.0, -direction.z / length);
            const double scale = 0.5 / Pi * nDotL;
            return SVec3DF(static_cast<float>(record.m_color.x * scale), static_cast<float>(record.m_color.y * scale),
                           static_cast<float>(record.m_color.z * scale));
        }

        // A 1x1 shadow map holding one depth.
        CRefPtr<CTexture> shadowMap(float depth)
        {
            auto image =
                CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag::fromID(CNameTag::UnnamedID), 1, 1, 40, &depth, 1, 1));
            return m_renderer->getTextureManager()->createTexture2DFromImage(CNameTag::fromID(CNameTag::UnnamedID),
                                                                           image.get(), TTextureUsage::Static, 0, false);
        }

        // The direction through the centre of texel (x, y) of a cube face (slices +X, -X, +Y, -Y, +Z, -Z).
        static SVec3DD faceDirection(std::uint32_t face, std::uint32_t x, std::uint32_t y, std::uint32_t size)
        {
            const double u = (x + 0.5) / size * 2.0 - 1.0;
            const double v = (y + 0.5) / size * 2.0 - 1.0;
            const SVec3DD axes[6] = {SVec3DD(1, -v, -u), SVec3DD(-1, -v, u), SVec3DD(u, 1, v),
                                     SVec3DD(u, -1, -v), SVec3DD(u, -v, 1), SVec3DD(-u, -v, -1)};
            return axes[face].normalized();
        }

        // A 32 x 32 probe, one level, whose colour is 0.5 + 0.5 x its direction.
        CRefPtr<CTexture> directionProbe()
        {
            constexpr std::uint32_t size = 32;
            auto image = CRefPtr<CCubeImage>::adopt(new CCubeImage(CNameTag("DeferredTestProbeImage"), size, 2, 1, 1));
            auto* texels = reinterpret_cast<float*>(image->getPixels());
            for (std::uint32_t face = 0; face < 6; ++face)
            {
                for (std::uint32_t y = 0; y < size; ++y)
                {
                    for (std::uint32_t x = 0; x < size; ++x)
                    {
                        const SVec3DD d = faceDirection(face, x, y, size);
                        float* texel = texels + ((face * size + y) * size + x) * 4;
                        texel[0] = static_cast<float>(0.5 + 0.5 * d.x);
                        texel[1] = static_cast<float>(0.5 + 0.5 * d.y);
                        texel[2] = static_cast<float>(0.5 + 0.5 * d.z);
                        texel[3] = 1.0f;
                    }
                }
            }
            return m_renderer->getTextureManager()->createTextureCubeFromImage(
                CNameTag("DeferredTestDirectionProbe"), image.get(), TTextureUsage::Static, 0, false);
        }

        CObject* m_wall = nullptr;
    };

    void expectNear(const std::vector<float>& texel, const SVec3DF& expected, const char* what)
    {
        const float e[3] = {expected.x, expected.y, expected.z};
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(texel[c], e[c], 1e-3 * std::max(1.0f, std::abs(e[c]))) << what << " channel " << c;
        }
    }
} // namespace

TEST_F(DeferredLightPassTest, EmissiveAloneOrWithTheLambertTermOfEachInfiniteLight)
{
    const SVec3DF emissive(0.25f, 0.125f, 0.0625f);
    offscreen();
    onScreen(SColorF(9.0f, 9.0f, 9.0f, 9.0f));
    expectNear(texel(m_light.get(), Width / 2, Height / 2), emissive, "emissive only");

    sun(SVec3DF(0.6f, 0.0f, -0.8f), 2.0e4);
    sun(SVec3DF(0.0f, -0.8f, -0.6f), 1.0e4);
    offscreen();
    const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
    ASSERT_EQ(records.getSize(), 2u);
    const SVec3DF first = lambert(records[0]);
    const SVec3DF second = lambert(records[1]);
    ASSERT_GT(first.x, 0.01f);
    ASSERT_GT(second.x, 0.01f);
    onScreen(SColorF(9.0f, 9.0f, 9.0f, 9.0f));
    // The first light writes over the target with the emission, the second adds without it.
    expectNear(texel(m_light.get(), Width / 2, Height / 2), emissive + first + second, "two lights");
    CShaderTechnique* technique = m_pipe->getTechnique(CDeferredLightPipe::InfiniteLight);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(PostPasses::findConstant(technique, "g_hasEmissive")->getData()),
              0u);
}

// A planet's sphere between the sun and the wall keeps the sun off the wall behind it, and the program follows the
// occluder count from frame to frame (it is made with the count a draw has).
TEST_F(DeferredLightPassTest, ASphereOccluderShadowsTheWallBehindItForTheFramesItIsThere)
{
    const SVec3DF emissive(0.25f, 0.125f, 0.0625f);
    sun(SVec3DF(0.0f, 0.0f, -1.0f), 2.0e4);
    const std::uint32_t behind = Width / 2;
    const std::uint32_t aside = Width / 8;
    auto frame = [&] {
        offscreen();
        onScreen();
        return std::make_pair(texel(m_light.get(), behind, Height / 2), texel(m_light.get(), aside, Height / 2));
    };
    const auto [litBehind, litAside] = frame();
    ASSERT_GT(litBehind[0], emissive.x + 0.01f);

    // Radius 2 halfway to the wall: the wall's middle (within 1.96 of the axis) lies in its shadow, the pixel an
    // eighth of the width from the left edge (7.5 off the axis) does not.
    auto occluder = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(m_scene.get()));
    occluder->setManager(&m_entities);
    occluder->setSphere(SSphere3DD(SVec3DD(), 2.0));
    occluder->setPosition(SVec3DD(0.0, 0.0, 5.0));
    keep(occluder);
    const auto [shadowedBehind, shadowedAside] = frame();
    ASSERT_EQ(m_visibility->getRenderLists().getOccluders(CRenderLists::SphereOccluders).getSize(), 1u);
    expectNear(shadowedBehind, emissive, "behind the sphere");
    expectNear(shadowedAside, SVec3DF(litAside[0], litAside[1], litAside[2]), "beside the sphere");

    occluder->setEnabled(false);
    const auto [againBehind, againAside] = frame();
    expectNear(againBehind, SVec3DF(litBehind[0], litBehind[1], litBehind[2]), "without the sphere");
}

// A pass whose light is not a finite number (here the emission a G-buffer holds as NaN, which the first sun adds)
// adds nothing there, and the other passes' light survives: blended in, the NaN would wipe it out and show as a
// white or black spot.
TEST_F(DeferredLightPassTest, APassWhoseLightIsNotFiniteAddsNothingAndLeavesTheOthersLight)
{
    SGBufferSurface surface;
    surface.m_emissiveSource = "float3(0.0, 0.0, 0.0) / (i.clip.w - i.clip.w)";
    // Nearer than the fixture's wall, so it covers the view.
    wall(mesh(material("not a number", surface)), 5.0);
    offscreen();
    onScreen(SColorF(9.0f, 9.0f, 9.0f, 9.0f));
    expectNear(texel(m_light.get(), Width / 2, Height / 2), SVec3DF(0.0f, 0.0f, 0.0f), "emission alone");

    sun(SVec3DF(0.6f, 0.0f, -0.8f), 2.0e4);
    sun(SVec3DF(0.0f, -0.8f, -0.6f), 1.0e4);
    offscreen();
    const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
    ASSERT_EQ(records.getSize(), 2u);
    const SVec3DF second = lambert(records[1]);
    ASSERT_GT(second.x, 0.01f);
    onScreen(SColorF(9.0f, 9.0f, 9.0f, 9.0f));
    // The first sun carries the emission and adds nothing; the second adds its own light.
    expectNear(texel(m_light.get(), Width / 2, Height / 2), second, "two lights");
}

// What the pipes before drew (the galaxy and the stars, here the target's clear colour) stays wherever no
// geometry covers it, with the emissive-only pass and with the first sun; the geometry replaces it.
TEST_F(DeferredLightPassTest, TheFirstPassKeepsTheBackgroundWhereNoGeometryCovers)
{
    const SVec3DF emissive(0.25f, 0.125f, 0.0625f);
    const SVec3DF background(0.5f, 0.75f, 2.0f);
    m_wall->setPosition(SVec3DD(1000.0, 0.0, 20.0));
    SGBufferSurface surface;
    surface.m_emissive[0] = emissive.x;
    surface.m_emissive[1] = emissive.y;
    surface.m_emissive[2] = emissive.z;
    object(mesh(material("box", surface)), SVec3DD(0.0, 0.0, 20.0), 2.0);
    for (bool withSun : {false, true})
    {
        SCOPED_TRACE(withSun);
        if (withSun)
        {
            sun(SVec3DF(0.6f, 0.0f, -0.8f), 2.0e4);
        }
        offscreen();
        SVec3DF covered = emissive;
        if (withSun)
        {
            const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
            ASSERT_EQ(records.getSize(), 1u);
            covered = emissive + lambert(records[0]);
        }
        onScreen(SColorF(background.x, background.y, background.z, 0.0f));
        expectNear(texel(m_light.get(), Width / 2, Height / 2), covered, "under the box");
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{Width - 1, Height - 1}, std::pair{Width / 2, 1u}})
        {
            SCOPED_TRACE(x * 1000 + y);
            expectNear(texel(m_light.get(), x, y), background, "background");
        }
    }
}

// A sun made without the resource manager (so without a managed id) and added to the scene is found by the
// frame's light query and lights the wall.
TEST_F(DeferredLightPassTest, ALightMadeWithoutTheResourceManagerIsFoundAndLights)
{
    const SVec3DF emissive(0.25f, 0.125f, 0.0625f);
    const SVec3DF direction(0.6f, 0.0f, -0.8f);
    auto made = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), direction, 2));
    made->setCutoffIntensity(1e-9);
    made->setIntensity(2.0e4);
    made->setPosition(SVec3DD(direction).negated());
    ASSERT_EQ(made->getManagedID(), CManaged::NoID);
    keep(made);
    EXPECT_NE(made->getManagedID(), CManaged::NoID) << "it joined the scene's entity manager";

    offscreen();
    const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
    ASSERT_EQ(records.getSize(), 1u);
    const SVec3DF lit = lambert(records[0]);
    ASSERT_GT(lit.x, 0.01f);
    onScreen(SColorF(9.0f, 9.0f, 9.0f, 9.0f));
    expectNear(texel(m_light.get(), Width / 2, Height / 2), emissive + lit, "lit by the sun");
}

TEST_F(DeferredLightPassTest, TheFirstCascadeShadowsAndSlotsPastTheCountGetTheNullMatrix)
{
    CInfiniteLight* light = sun(SVec3DF(0.6f, 0.0f, -0.8f), 1.0e4);
    light->setShadowMode(1);
    // Cascade 0 takes the wall into its map, whose every depth is 0: the wall is in its shadow.
    SMatrix44F toMap;
    toMap.m[0] = toMap.m[5] = toMap.m[10] = 0.001f;
    toMap.m[12] = toMap.m[13] = toMap.m[14] = 0.5f;
    light->m_cascadeMatrices[0] = toMap;
    light->m_cascadeMatrices[1].m[0] = 5.0f;
    light->m_cascadeShadowMaps[0] = shadowMap(0.0f);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getInfiniteLights()[0].m_cascadeCount, 2);
    onScreen();
    expectNear(texel(m_light.get(), Width / 2, Height / 2), SVec3DF(0.25f, 0.125f, 0.0625f), "emission only");

    CShaderTechnique* technique = m_pipe->getTechnique(CDeferredLightPipe::InfiniteLight);
    CShaderConstant* views = PostPasses::findConstant(technique, "_orvane_lightShadowView");
    ASSERT_NE(views, nullptr);
    CShaderConstant* mode = PostPasses::findConstant(technique, "g_shadowMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(mode->getData()), 2);
    const auto* matrices = reinterpret_cast<const float*>(views->getData());
    EXPECT_EQ(std::memcmp(matrices, toMap.m, 64), 0);
    EXPECT_EQ(matrices[16], 5.0f);
    for (int k = 2; k < 8; ++k)
    {
        EXPECT_EQ(std::memcmp(matrices + 16 * k, m_pipe->getNullShadowMatrix().m, 64), 0) << k;
    }

    // Without its map the same light is not shadowed.
    light->m_cascadeShadowMaps[0] = nullptr;
    offscreen();
    onScreen();
    EXPECT_GT(texel(m_light.get(), Width / 2, Height / 2)[0], 0.26f);
}

// Each pixel takes the first cascade whose map holds it and is lit outside them all, as without shadows.
// Cascade 0 holds the wall left of a line through the middle of a 4x4 pixel block and lets light through;
// cascade 1 holds the upper half and shadows; the lower right is in neither.
TEST_F(DeferredLightPassTest, EachPixelIsShadowedByTheFirstCascadeThatHoldsIt)
{
    CInfiniteLight* light = sun(SVec3DF(0.6f, 0.0f, -0.8f), 1.0e4);
    offscreen();
    onScreen();
    const std::vector<float> unshadowed = floats(m_light->getTexture());

    light->setShadowMode(1);
    const double edge = 0.5 * (wallPoint(41, 0).x + wallPoint(42, 0).x);
    SMatrix44F left;
    left.m[0] = 0.01f;
    left.m[12] = static_cast<float>(1.0 - 0.01 * edge);
    left.m[5] = left.m[10] = 0.001f;
    left.m[13] = left.m[14] = 0.5f;
    SMatrix44F upper;
    upper.m[0] = upper.m[10] = 0.001f;
    upper.m[5] = 0.01f;
    upper.m[12] = upper.m[14] = 0.5f;
    light->m_cascadeMatrices[0] = left;
    light->m_cascadeMatrices[1] = upper;
    light->m_cascadeShadowMaps[0] = shadowMap(1.0f);
    light->m_cascadeShadowMaps[1] = shadowMap(0.0f);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getInfiniteLights()[0].m_cascadeCount, 2);
    onScreen();
    const std::vector<float> pixels = floats(m_light->getTexture());
    const float emission = 0.25f;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const SVec3DD point = wallPoint(x, y);
            const bool shadowed = point.x > edge && point.y >= 0.0;
            const std::size_t at = (std::size_t{y} * Width + x) * 4;
            ASSERT_GT(unshadowed[at], 100.0f) << x << ", " << y;
            ASSERT_EQ(pixels[at], shadowed ? emission : unshadowed[at]) << x << ", " << y;
        }
    }
}

// The cascade's 6x6 filter on a 16x16 map of scattered depths, against the taps worked out on the CPU: the
// fraction of the texels floor(u * 16 + k - 2.5), k = 0 to 5 in each axis (clamped to the map), not in front of
// the wall. Pixels whose taps sit on a texel border are left out.
TEST_F(DeferredLightPassTest, TheCascadeFilterLightsTheFractionOfTheTapsAroundEachPixel)
{
    CInfiniteLight* light = sun(SVec3DF(0.6f, 0.0f, -0.8f), 1.0e4);
    offscreen();
    onScreen();
    const std::vector<float> unshadowed = floats(m_light->getTexture());

    constexpr std::uint32_t size = 16;
    std::vector<float> depths(size * size);
    std::uint32_t state = 12345u;
    for (float& depth : depths)
    {
        state = state * 1664525u + 1013904223u;
        depth = (state >> 28) < 7u ? 0.3f : 0.7f;
    }
    auto image = CRefPtr<C2DImage>::adopt(
        new C2DImage(CNameTag::fromID(CNameTag::UnnamedID), size, size, 40, depths.data(), 1, 1));
    light->setShadowMode(1);
    // The wall (z = 10) lands at depth 0.51 between the map's two depths, x and y at 0.5 + 0.03 of them.
    SMatrix44F toMap;
    toMap.m[0] = toMap.m[5] = 0.03f;
    toMap.m[10] = 0.001f;
    toMap.m[12] = toMap.m[13] = toMap.m[14] = 0.5f;
    light->m_cascadeMatrices[0] = toMap;
    light->m_cascadeShadowMaps[0] = m_renderer->getTextureManager()->createTexture2DFromImage(
        CNameTag::fromID(CNameTag::UnnamedID), image.get(), TTextureUsage::Static, 0, false);
    // As the shadow pipe makes its maps.
    light->m_cascadeShadowMaps[0]->setFilter(TTexFilter::Point);
    light->m_cascadeShadowMaps[0]->setAddressMode(TTexAddressMode::Clamp);
    light->m_cascadeParameters[0] = SVec4DF(0.0f, static_cast<float>(size), 1.0f / size, 250.0f);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getInfiniteLights()[0].m_cascadeCount, 2);
    onScreen();
    const std::vector<float> pixels = floats(m_light->getTexture());
    const float emission = 0.25f;
    int partial = 0;
    int checked = 0;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const SVec3DD point = wallPoint(x, y);
            const double u = (0.03 * point.x + 0.5) * size - 0.5;
            const double v = (0.03 * point.y + 0.5) * size - 0.5;
            const auto onBorder = [](double t) { return std::abs(t - std::round(t)) < 1e-3; };
            if (onBorder(u) || onBorder(v))
            {
                continue;
            }
            int lit = 0;
            for (int ty = -2; ty <= 3; ++ty)
            {
                for (int tx = -2; tx <= 3; ++tx)
                {
                    const int column = std::clamp(static_cast<int>(std::floor(u)) + tx, 0, static_cast<int>(size) - 1);
                    const int row = std::clamp(static_cast<int>(std::floor(v)) + ty, 0, static_cast<int>(size) - 1);
                    lit += depths[row * size + column] >= 0.51f ? 1 : 0;
                }
            }
            partial += lit > 0 && lit < 36 ? 1 : 0;
            ++checked;
            const std::size_t at = (std::size_t{y} * Width + x) * 4;
            const float expected = emission + (unshadowed[at] - emission) * static_cast<float>(lit) / 36.0f;
            ASSERT_NEAR(pixels[at], expected, 1e-4f * unshadowed[at]) << x << ", " << y << ": " << lit << " taps lit";
        }
    }
    EXPECT_GT(checked, static_cast<int>(Width * Height) / 2);
    EXPECT_GT(partial, checked / 2);
}

TEST_F(DeferredLightPassTest, PointLightLightsItsSphereOnlyAndPicksItsVolumeStatesByDistance)
{
    point(SVec3DD(0.0, 0.0, 9.0), 3.0);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getPointLights().getSize(), 1u);
    onScreen();
    const std::vector<float> light = floats(m_light->getTexture());
    int lit = 0;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const double distance = (wallPoint(x, y) - SVec3DD(0.0, 0.0, 9.0)).length();
            const float value = light[(y * Width + x) * 4];
            // Over the emission of the wall.
            if (distance < 2.9)
            {
                EXPECT_GT(value, 0.2501f) << x << ", " << y;
                ++lit;
            }
            else if (distance > 3.0)
            {
                EXPECT_EQ(value, 0.25f) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(lit, 100);

    // From 1.6 radii the front faces are depth-tested; from 1.5 the back faces where they lie behind the stored
    // depth, so that only geometry inside the volume is shaded.
    CSceneNode* previous = m_nodes.back().get();
    Orvane::D3D11::TComparison comparison = Orvane::D3D11::TComparison::Never;
    auto states = [&](double distance, bool& depthTested, Orvane::D3D11::TCull& cull)
    {
        m_scene->getRootNode()->removeChild(previous);
        previous = point(SVec3DD(0.0, 0.0, distance), 2.0);
        offscreen();
        onScreen();
        Orvane::D3D11::CRasterizerState* raster = nullptr;
        context()->rsGetState(&raster);
        ASSERT_NE(raster, nullptr);
        Orvane::D3D11::SRasterizerDesc rasterDesc;
        raster->getDesc(&rasterDesc);
        raster->release();
        cull = rasterDesc.m_cullMode;
        Orvane::D3D11::CDepthStencilState* depth = nullptr;
        std::uint32_t reference = 0;
        context()->omGetDepthStencilState(&depth, &reference);
        ASSERT_NE(depth, nullptr);
        Orvane::D3D11::SDepthStencilDesc depthDesc;
        depth->getDesc(&depthDesc);
        depth->release();
        depthTested = depthDesc.m_depthEnable != 0;
        comparison = depthDesc.m_depthFunc;
    };
    bool tested = false;
    Orvane::D3D11::TCull cull = Orvane::D3D11::TCull::None;
    states(1.6 * 2.0, tested, cull);
    EXPECT_TRUE(tested);
    EXPECT_EQ(cull, Orvane::D3D11::TCull::Back);
    EXPECT_EQ(comparison, Orvane::D3D11::TComparison::LessEqual);
    states(1.5 * 2.0, tested, cull);
    EXPECT_TRUE(tested);
    EXPECT_EQ(comparison, Orvane::D3D11::TComparison::GreaterEqual);
    EXPECT_EQ(cull, Orvane::D3D11::TCull::Front);
}

// A light around the camera (a cockpit's) lights the wall inside its sphere through the back faces' depth test,
// and leaves the rest as it was.
TEST_F(DeferredLightPassTest, ALightAroundTheCameraLightsTheGeometryInsideItsSphere)
{
    const SVec3DD centre(0.0, 0.0, 1.5);
    constexpr double Radius = 9.8;
    point(centre, Radius);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getPointLights().getSize(), 1u);
    onScreen();
    const std::vector<float> light = floats(m_light->getTexture());
    int lit = 0;
    int unlit = 0;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const double distance = (wallPoint(x, y) - centre).length();
            const float value = light[(y * Width + x) * 4];
            if (distance < 0.97 * Radius)
            {
                EXPECT_GT(value, 0.2501f) << x << ", " << y;
                ++lit;
            }
            else if (distance > Radius)
            {
                EXPECT_EQ(value, 0.25f) << x << ", " << y;
                ++unlit;
            }
        }
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(unlit, 100);
}

TEST_F(DeferredLightPassTest, SpotLightsDrawThePyramidFromAQuarterOfTheScreenElseABox)
{
    auto made = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
    made->setRange(8000.0);
    made->setIntensity(1e9);
    made->setPosition(SVec3DD(0.0, 0.0, 5.0));
    keep(made);
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getSpotLights().getSize(), 1u);
    onScreen();
    // The cone lights the wall straight ahead of it, not the corners (which keep the emission).
    EXPECT_GT(texel(m_light.get(), Width / 2, Height / 2)[0], 0.2501f);
    EXPECT_EQ(texel(m_light.get(), 0, 0)[0], 0.25f);

    const SRenderSpotLight& record = m_visibility->getRenderLists().getSpotLights()[0];
    m_renderer->attachTechnique(m_pipe->getTechnique(CDeferredLightPipe::SpotLight));
    for (const auto& [coverage, triangles] : {std::pair{0.25f, 6u}, std::pair{0.2499f, 12u}})
    {
        const std::uint32_t before = m_renderer->getTriangleCount();
        m_pipe->_renderSpotVolume(record.m_frustum, m_camera->getWorldPosition(), coverage);
        EXPECT_EQ(m_renderer->getTriangleCount() - before, triangles) << coverage;
    }
    m_renderer->detachTechnique();
}

TEST_F(DeferredLightPassTest, ImageLightsTakeAtMost40SamplesAndSkipRecordsWithoutTexture)
{
    STextureDesc desc;
    desc.m_type = TTexType::TexCube;
    desc.m_width = desc.m_height = 512;
    desc.m_mipCount = 1;
    desc.m_arraySize = 1;
    desc.m_format = 28;
    desc.m_usage = TTextureUsage::Default;
    CRefPtr<CTexture> sky = m_renderer->createTextureFromImage(CNameTag("DeferredTestSky"), desc, nullptr);
    CImageLight* textured =
        keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestIBL"), sky.get()));
    textured->m_sampleCount = 64;
    keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestBareIBL"), nullptr));
    offscreen();
    ASSERT_EQ(m_visibility->getRenderLists().getImageLightRecords().getSize(), 2u);
    const std::uint32_t draws = m_renderer->getDrawCallCount();
    onScreen();
    // The emissive quad and one quad for the textured light.
    EXPECT_EQ(m_renderer->getDrawCallCount() - draws, 2u);
    CShaderTechnique* technique = m_pipe->getTechnique(CDeferredLightPipe::ImageLight);
    CShaderConstant* count = PostPasses::findConstant(technique, "_orvane_numSamples");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(count->getData()), 40);
    EXPECT_FLOAT_EQ(constantFloat(technique, "_orvane_iblWeight"),
                    static_cast<float>(0.5 * std::log2(262144.0 / 40.0)));
    EXPECT_EQ(sky->getAddressModeU(), TTexAddressMode::Clamp);
}

// The image light on a glossy wall seen from a turned camera, with a probe whose colour is its direction, against
// the picture of the program that took every sample in each pixel in a frame about the normal built in view space
// (values recorded from it). The specular samples are the same; the diffuse ones now come from the diffuse cube,
// whose frame about the normal is built in world space: the sample set is turned about the normal, which moves the
// mean of its directions by at most twice the length of its mean in the tangent plane (as turning the camera moved
// the old program's). With this probe that is the diffuse colour x that length, besides 8e-3 of it for reading the
// probe and the cube between texels.
TEST_F(DeferredLightPassTest, ImageLightPictureDiffersFromPerPixelSamplingByTheTurnOfTheDiffuseSamplesOnly)
{
    const SGBufferSurface surface = glossyTiltedSurface();
    // In front of the fixture's wall.
    wall(mesh(material("glossy", surface)), 4.0);
    CRefPtr<CTexture> probe = directionProbe();
    ASSERT_NE(probe, nullptr);
    CImageLight* light = keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestWorldIBL"), probe.get()));
    light->m_sampleCount = 16;
    // Turned about all three axes, so that view and world directions differ.
    m_camera->setOrientation(SQuaternionF(0.08f, 0.1f, 0.25f, 0.96f).normalized());
    offscreen();
    onScreen();
    struct SPixel
    {
        std::uint32_t m_x;
        std::uint32_t m_y;
        float m_rgb[3];
    };
    const SPixel recorded[] = {
        {10, 10, {0.4112353f, 0.2491837f, 0.0613117f}},
        {40, 30, {0.4023307f, 0.2391867f, 0.0502020f}},
        {70, 50, {0.3948599f, 0.2498295f, 0.0489242f}},
    };
    const CArray<SVec2DF>& samples = m_pipe->getImageLightSamples();
    double tangentX = 0.0;
    double tangentY = 0.0;
    for (std::uint32_t i = 0; i < 16; ++i)
    {
        tangentX += std::sqrt(samples[i].x) * std::cos(2.0 * Pi * samples[i].y) / 16.0;
        tangentY += std::sqrt(samples[i].x) * std::sin(2.0 * Pi * samples[i].y) / 16.0;
    }
    const double turn = std::hypot(tangentX, tangentY);
    for (const SPixel& pixel : recorded)
    {
        const std::vector<float> value = texel(m_light.get(), pixel.m_x, pixel.m_y);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(value[c], pixel.m_rgb[c], surface.m_diffuse[c] * (turn + 8e-3) + 1e-5)
                << "pixel " << pixel.m_x << ", " << pixel.m_y << " channel " << c;
        }
    }
}

// The image light's diffuse cube against the integral it stands for, worked out here: each texel holds the mean of
// the probe over the 16 cosine-weighted samples about its direction, in the frame the light pass builds about a
// normal. The probe's colour is 0.5 + 0.5 x its direction, which the CPU takes exactly: the GPU reads it between
// 32 x 32 texels (and clamped at the face edges) and stores half floats, within 4e-3 of it.
TEST_F(DeferredLightPassTest, ImageLightDiffuseCubeHoldsTheCosineWeightedMeanOfTheProbeAboutEachTexel)
{
    CRefPtr<CTexture> probe = directionProbe();
    ASSERT_NE(probe, nullptr);
    CImageLight* light = keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestMeanIBL"), probe.get()));
    light->m_sampleCount = 16;
    offscreen();
    onScreen();
    CTexture* cube = m_pipe->getImageLightIrradiance().getCube(0);
    ASSERT_NE(cube, nullptr);
    const CArray<SVec2DF>& samples = m_pipe->getImageLightSamples();
    const std::uint32_t size = cube->getWidth();
    double largest = 0.0;
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        const std::vector<float> values = Testing::textureFloats(*m_device, cube, face);
        ASSERT_EQ(values.size(), std::size_t{size} * size * 4);
        for (std::uint32_t y = 0; y < size; ++y)
        {
            for (std::uint32_t x = 0; x < size; ++x)
            {
                const SVec3DD n = faceDirection(face, x, y, size);
                const SVec3DD tangent =
                    (std::abs(n.y) < 0.99 ? SVec3DD(0, 1, 0).cross(n) : SVec3DD(1, 0, 0).cross(n)).normalized();
                const SVec3DD bitangent = n.cross(tangent);
                SVec3DD sum(0, 0, 0);
                for (std::uint32_t i = 0; i < 16; ++i)
                {
                    const double r = std::sqrt(samples[i].x);
                    const double phi = 2.0 * Pi * samples[i].y;
                    const SVec3DD d = ((r * std::cos(phi)) * tangent + (r * std::sin(phi)) * bitangent +
                                       std::sqrt(1.0 - samples[i].x) * n)
                                          .normalized();
                    sum += 0.5 * d + 0.5;
                }
                const float* texel = values.data() + (std::size_t{y} * size + x) * 4;
                const double expected[3] = {sum.x / 16.0, sum.y / 16.0, sum.z / 16.0};
                for (int c = 0; c < 3; ++c)
                {
                    largest = std::max(largest, std::abs(texel[c] - expected[c]));
                }
            }
        }
    }
    EXPECT_LE(largest, 4e-3);
}

// The diffuse cube is made when the probe has been drawn into since, and read as it is otherwise. A probe of one
// colour gives that colour in every texel, whatever the samples.
TEST_F(DeferredLightPassTest, ImageLightDiffuseCubeIsMadeOncePerProbeContents)
{
    STextureDesc desc;
    desc.m_type = TTexType::TexCube;
    desc.m_width = desc.m_height = 16;
    desc.m_mipCount = 1;
    desc.m_arraySize = 1;
    desc.m_format = 10;
    desc.m_usage = TTextureUsage::Default;
    desc.m_renderable = true;
    CRefPtr<CTexture> probe = m_renderer->getTextureManager()->createTexture(CNameTag("DeferredTestDrawnProbe"), desc, nullptr);
    ASSERT_NE(probe, nullptr);
    auto faces = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(probe));
    CImageLight* light = keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestDrawnIBL"), probe.get()));
    light->m_sampleCount = 16;
    const CImageLightIrradiance& irradiance = m_pipe->getImageLightIrradiance();
    const SColorF colours[] = {SColorF(0.25f, 0.5f, 1.0f, 1.0f), SColorF(2.0f, 0.125f, 0.0625f, 1.0f)};
    std::uint32_t made = irradiance.getUpdateCount();
    for (const SColorF& colour : colours)
    {
        for (std::uint32_t slice = 0; slice < 6; ++slice)
        {
            CRenderTargetView* view = faces->getRenderTargetView(slice);
            m_renderer->setRenderTargets(1, &view, nullptr);
            m_renderer->clear(true, false, false, colour, 1.0f);
        }
        CRenderTargetView* target = m_light.get();
        m_renderer->setRenderTargets(1, &target, nullptr);
        for (int frame = 0; frame < 2; ++frame)
        {
            offscreen();
            onScreen();
        }
        EXPECT_EQ(irradiance.getUpdateCount(), made + 1) << "once for the probe's new contents";
        made = irradiance.getUpdateCount();
        CTexture* cube = irradiance.getCube(0);
        ASSERT_NE(cube, nullptr);
        const float expected[3] = {colour.r, colour.g, colour.b};
        for (std::uint32_t face = 0; face < 6; ++face)
        {
            const std::vector<float> values = Testing::textureFloats(*m_device, cube, face);
            for (std::size_t at = 0; at < values.size(); at += 4)
            {
                for (int c = 0; c < 3; ++c)
                {
                    ASSERT_NEAR(values[at + c], expected[c], 1e-3 * expected[c]) << "face " << face << " channel " << c;
                }
            }
        }
    }
}

TEST_F(DeferredLightPassTest, EachAtmosphereDimsOnlyItsOwnObjectsAndInScattersOncePerInfiniteLight)
{
    // The atmosphere spheres lie within the far plane.
    m_camera->setFarPlane(100000.0f);
    CResourceManager* resources = m_scene->getResourceManager();
    std::vector<CAtmosphereObject*> atmospheres;
    for (int i = 0; i < 3; ++i)
    {
        atmospheres.push_back(keep(resources->createAtmosphereObject()));
    }
    // One cube in each atmosphere and one in none, in front of the wall.
    SGBufferSurface surface;
    surface.m_emissive[0] = 0.25f;
    surface.m_emissive[1] = 0.125f;
    surface.m_emissive[2] = 0.0625f;
    CRenderObject* cube = mesh(material("atmosphere cubes", surface));
    const double xs[4] = {-6.0, -2.0, 2.0, 6.0};
    for (int i = 0; i < 4; ++i)
    {
        CObject* made = object(cube, SVec3DD(xs[i], 0.0, 10.0), 1.0);
        made->m_trackAtmosphere = false;
        made->setAtmosphere(CRefPtr<CAtmosphereObject>(i < 3 ? atmospheres[i] : nullptr));
    }
    offscreen();
    ASSERT_EQ(m_pipe->getVisibleAtmospheres().getSize(), 3u);
    std::uint32_t draws = m_renderer->getDrawCallCount();
    onScreen();
    // The emission quad and one extinction sphere per atmosphere; no infinite light, no in-scattering.
    EXPECT_EQ(m_renderer->getDrawCallCount() - draws, 1u + 3u);

    // The camera is deep inside every atmosphere (planets at the origin): along the view ray the air has its
    // ground density, so a cube's emission is multiplied by exp(-distance (Rayleigh + Mie extinction)) in
    // its own atmosphere's pass and left alone by the others.
    const SVec3DF rayleigh = atmospheres[0]->getRayleighScattering();
    const SVec3DF mie = atmospheres[0]->getMieExtinction();
    const double emission[3] = {0.25, 0.125, 0.0625};
    const double beta[3] = {rayleigh.x + mie.x, rayleigh.y + mie.y, rayleigh.z + mie.z};
    for (int i = 0; i < 4; ++i)
    {
        // The pixel at the middle of the cube's front face, 9 units ahead.
        const double nx = xs[i] / 9.0 / (static_cast<double>(Width) / Height);
        const auto x = static_cast<std::uint32_t>((nx + 1.0) * 0.5 * Width);
        const double distance = wallPoint(x, Height / 2).scaled(0.9).length();
        const std::vector<float> value = texel(m_light.get(), x, Height / 2);
        for (int c = 0; c < 3; ++c)
        {
            const double expected = emission[c] * (i < 3 ? std::exp(-distance * beta[c]) : 1.0);
            EXPECT_NEAR(value[c], expected, 2e-3 * expected) << "cube " << i << " channel " << c;
        }
    }

    // With two infinite lights each atmosphere draws its in-scattering sphere once per light.
    sun(SVec3DF(0.6f, 0.0f, -0.8f), 2.0e4);
    sun(SVec3DF(0.0f, -0.8f, -0.6f), 1.0e4);
    offscreen();
    draws = m_renderer->getDrawCallCount();
    onScreen();
    // Besides, the suns read a copy of the depth, drawn by a pass of its own.
    EXPECT_EQ(m_renderer->getDrawCallCount() - draws, 1u + 2u + 3u * (1u + 2u));
    // The spheres, drawn at the cleared depth to be tested against the bound one, leave the depth range as it was.
    SViewport viewport;
    m_renderer->getViewport(viewport);
    EXPECT_EQ(viewport.m_minDepth, 0.0f);
    EXPECT_EQ(viewport.m_maxDepth, 1.0f);
}

// Ground that faces away from the sun on a planet's day side is lit by the sky, as the atmosphere's irradiance
// table gives that light on level ground for a sun of 1: albedo / pi times the table's light times the share of
// the sky the surface sees (half for an upright surface) and the air towards the camera. Without a table it stays as
// black as the sun leaves it.
TEST_F(DeferredLightPassTest, GroundTurnedFromTheSunTakesTheSkysLightFromTheIrradianceTable)
{
    constexpr double Radius = 1000.0;
    m_camera->setFarPlane(100000.0f);
    m_wall->setPosition(SVec3DD(1e7, 0.0, 20.0));
    CAtmosphereObject* air = keep(m_scene->getResourceManager()->createAtmosphereObject());
    air->setPlanetRadius(Radius);
    air->setThickness(60.0);
    // Level ground under the camera and the upright wall 10 ahead: the planet's centre straight below.
    air->setPosition(SVec3DD(0.0, -Radius, 10.0));
    // The sun low on the camera's side, the wall's surface turned square away from it: no sunlight on it.
    SGBufferSurface turned;
    turned.m_normal[0] = -0.6f;
    turned.m_normal[1] = 0.0f;
    turned.m_normal[2] = 0.8f;
    CObject* ground = wall(mesh(material("ground turned from the sun", turned)), 10.0);
    ground->m_trackAtmosphere = false;
    ground->setAtmosphere(CRefPtr<CAtmosphereObject>(air));
    sun(SVec3DF(0.6f, 0.0f, -0.8f), 2.0e4);
    const std::uint32_t x = Width / 2;
    const std::uint32_t y = Height / 2;
    offscreen();
    onScreen();
    const std::vector<float> unlit = texel(m_light.get(), x, y);
    EXPECT_EQ(unlit[0] + unlit[1] + unlit[2], 0.0f) << "the sun lights the wall's face";

    // A table of no in-scattering whose sky light is the same at every altitude and sun height.
    SAtmosphereTable& table = air->getHighTable();
    table.m_irradiance_width = 8;
    table.m_irradiance_height = 4;
    table.m_irradiance = floatTarget(8, 4);
    const float sky[3] = {0.2f, 0.3f, 0.4f};
    std::vector<float> texels;
    for (int i = 0; i < 8 * 4; ++i)
    {
        texels.insert(texels.end(), {sky[0], sky[1], sky[2], 1.0f});
    }
    upload(table.m_irradiance->getTexture(), texels);
    STextureDesc desc;
    desc.m_type = TTexType::Tex3D;
    desc.m_width = 8;
    desc.m_height = 4;
    desc.m_depth = 2;
    desc.m_mipCount = 1;
    desc.m_arraySize = 1;
    desc.m_format = 2;
    desc.m_usage = TTextureUsage::Default;
    desc.m_renderable = true;
    CRefPtr<CTexture> volume = m_renderer->getTextureManager()->createTexture(CNameTag("NoInscatter"), desc, nullptr);
    ASSERT_TRUE(volume);
    table.m_inscatter = CRefPtr<CRenderable3DTextureProxy>::adopt(new CRenderable3DTextureProxy(volume.get()));
    table.m_res_r = 2;
    table.m_res_mu = 4;
    table.m_res_mu_s = 2;
    table.m_res_nu = 4;
    ASSERT_EQ(air->getUsableTable(), &table);
    offscreen();
    onScreen();
    const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
    ASSERT_EQ(records.getSize(), 1u);
    const SVec3DF rayleigh = air->getRayleighScattering();
    const SVec3DF mie = air->getMieExtinction();
    const double beta[3] = {rayleigh.x + mie.x, rayleigh.y + mie.y, rayleigh.z + mie.z};
    const double colour[3] = {records[0].m_color.x, records[0].m_color.y, records[0].m_color.z};
    const double distance = wallPoint(x, y).length();
    const std::vector<float> lit = texel(m_light.get(), x, y);
    for (int c = 0; c < 3; ++c)
    {
        const double expected = 0.5 / Pi * sky[c] * 0.5 * std::exp(-distance * beta[c]) * colour[c];
        EXPECT_NEAR(lit[c], expected, 0.02 * expected) << "channel " << c;
    }
    table.m_inscatter = nullptr;
    table.m_irradiance = nullptr;
}

// A planet's ground seen from as far as the main menu sees its world (10 000 units): a wall that touches the air's
// ground sphere, dips 5 units under it in the middle and rises through the air around is lit by the sun as the
// Lambert term times the extinction that the pass's formula gives at each point (numpy), and is finite everywhere,
// with the air's own scale heights and with a Rayleigh scale height of 0. The G-buffer's 32 bits of fixed-point
// depth place that wall only to some 40 units (as deep as the whole air) with the game camera's near plane of
// 0.0003, and to some units with one of 0.01: the pass reads the depth target's single precision, the target
// itself with the game's planes (whose standard depth rounds far geometry onto the clear, so the pass tests no
// depth) and a copy of it while the target is bound for that test with the others.
TEST_F(DeferredLightPassTest, FarGroundAtAndUnderTheGroundRadiusIsLitThroughTheAirAsTheFormulaGives)
{
    constexpr double Distance = 10000.0;
    constexpr double Radius = 3000.0;
    constexpr double Thickness = 40.0;
    constexpr double Sunk = 5.0;
    constexpr double TanHalf = 0.12;
    m_camera->setFieldOfView(static_cast<float>(2.0 * std::atan(TanHalf)));
    m_camera->setReversedDepth(true);
    m_wall->setPosition(SVec3DD(1e7, 0.0, 20.0));

    CAtmosphereObject* air = keep(m_scene->getResourceManager()->createAtmosphereObject());
    air->setPlanetRadius(Radius);
    air->setThickness(Thickness);
    air->setRayleighScattering(SVec3DF(0.012f, 0.022f, 0.05f));
    const SVec3DD centre(0.0, 0.0, Distance + Radius - Sunk);
    air->setPosition(centre);
    CObject* ground = wall(mesh(material("far ground", SGBufferSurface())), Distance);
    ground->m_trackAtmosphere = false;
    ground->setAtmosphere(CRefPtr<CAtmosphereObject>(air));
    const SVec3DF towards(0.6f, 0.0f, -0.8f);
    sun(towards, 2.0e4);

    // The wall's point at each pixel centre, in planet space.
    std::vector<double> points;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const double nx = (x + 0.5) / Width * 2.0 - 1.0;
            const double ny = 1.0 - (y + 0.5) / Height * 2.0;
            const SVec3DD point(nx * Width / Height * TanHalf * Distance, ny * TanHalf * Distance, Distance);
            points.insert(points.end(), {point.x - centre.x, point.y - centre.y, point.z - centre.z});
        }
    }
    Testing::CTempFolder temp;
    const std::string pointFile = std::string(temp.path()) + "/points.bin";
    const std::string out = std::string(temp.path()) + "/sunlight.bin";
    std::ofstream(pointFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(double)));

    for (const float rayleighHeight : {6.0f, 0.0f})
    {
        air->setRayleighHeight(rayleighHeight);
        std::ostringstream arguments;
        arguments.precision(17);
        const SVec3DF& rayleigh = air->getRayleighScattering();
        const SVec3DF& mie = air->getMieExtinction();
        arguments << "sunlight " << Radius << ' ' << Radius + Thickness << ' ' << rayleigh.x << ' ' << rayleigh.y << ' '
                  << rayleigh.z << ' ' << rayleighHeight << ' ' << mie.x << ' ' << mie.y << ' ' << mie.z << ' '
                  << air->getMieHeight() << ' ' << towards.x << ' ' << towards.y << ' ' << towards.z << " '"
                  << pointFile << "' '" << out << "'";
        ASSERT_EQ(Testing::runPython(std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/AtmosphereCheck.py " +
                                     arguments.str()),
                  0)
            << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
        std::vector<float> through(std::size_t{Width} * Height * 3);
        std::ifstream(out, std::ios::binary)
            .read(reinterpret_cast<char*>(through.data()), static_cast<std::streamsize>(through.size() * sizeof(float)));

        std::uint32_t inAir = 0;
        for (std::size_t i = 0; i < std::size_t{Width} * Height; ++i)
        {
            inAir += through[i * 3 + 2] < 0.99f ? 1 : 0;
        }
        for (const auto& [nearPlane, farPlane] : {std::pair{0.0003f, 1e9f}, std::pair{0.01f, 1e5f}})
        {
            m_camera->setNearPlane(nearPlane);
            m_camera->setFarPlane(farPlane);
            offscreen();
            onScreen();
            const CArray<SRenderInfiniteLight>& records = m_visibility->getRenderLists().getInfiniteLights();
            ASSERT_EQ(records.getSize(), 1u);
            const SVec3DF lit = lambert(records[0]);
            ASSERT_GT(lit.x, 0.01f);
            const std::vector<float> light = floats(m_light->getTexture());
            const float colour[3] = {lit.x, lit.y, lit.z};
            for (std::size_t i = 0; i < std::size_t{Width} * Height; ++i)
            {
                for (std::size_t c = 0; c < 3; ++c)
                {
                    const double expected = colour[c] * through[i * 3 + c];
                    ASSERT_NEAR(light[i * 4 + c], expected, 2e-3 * expected + 1e-6)
                        << "pixel " << i % Width << ", " << i / Width << " channel " << c << ", Rayleigh height "
                        << rayleighHeight << ", near plane " << nearPlane;
                }
            }
        }
        // Without a Rayleigh scale height the air is nearly clear; finite is what counts there.
        if (rayleighHeight > 0.0f)
        {
            EXPECT_GT(inAir, 100u);
        }
    }
}

// The sun's passes read the scene depth from a copy drawn while the depth target is bound for their depth test:
// the copy holds every texel of the target as it is, on a wall with a nearer box in front of part of it.
TEST_F(DeferredLightPassTest, TheSunsDepthCopyHoldsTheDepthTargetTexelForTexel)
{
    object(mesh(material("near box", SGBufferSurface())), SVec3DD(-3.0, 1.0, 6.0), 1.5);
    sun(SVec3DF(0.6f, 0.0f, -0.8f), 1.0e4);
    offscreen();
    onScreen();
    ASSERT_NE(m_pipe->m_copyDepthTechnique, nullptr) << log();
    ASSERT_NE(m_pipe->m_depthCopy, nullptr);
    const std::vector<std::uint8_t> depth =
        Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(m_depth->getTexture())->getResource(), 0);
    const std::vector<std::uint8_t> copy = Testing::readSubresource(
        *m_device, static_cast<CDX11Texture*>(m_pipe->m_depthCopy->getTexture())->getResource(), 0);
    ASSERT_EQ(copy.size(), std::size_t{Width} * Height * 4);
    ASSERT_EQ(copy.size(), depth.size());
    float nearest = 1.0f;
    float farthest = 0.0f;
    for (std::size_t at = 0; at < copy.size(); at += 4)
    {
        float stored = 0.0f;
        float copied = 0.0f;
        std::memcpy(&stored, depth.data() + at, 4);
        std::memcpy(&copied, copy.data() + at, 4);
        ASSERT_EQ(copied, stored) << "pixel " << at / 4 % Width << ", " << at / 4 / Width;
        nearest = std::min(nearest, stored);
        farthest = std::max(farthest, stored);
    }
    EXPECT_LT(nearest, farthest) << "the box and the wall lie at depths of their own";
}

// A glossy wall seen from a turned camera, lit by an image light whose probe's colour is its direction or by a sun
// low over it (which reads the depth copy), against values recorded before the image light's samples took their
// half-vector cosine, n.l and the division by n.e from what every sample shares and before the copy loaded its
// texels: the same picture within rounding.
TEST_F(DeferredLightPassTest, AGlossyWallKeepsItsRecordedPictureUnderTheSunAndUnderAnImageLight)
{
    const SGBufferSurface surface = glossyTiltedSurface();
    wall(mesh(material("glossy", surface)), 4.0);
    m_camera->setOrientation(SQuaternionF(0.08f, 0.1f, 0.25f, 0.96f).normalized());
    struct SPixel
    {
        std::uint32_t m_x;
        std::uint32_t m_y;
        float m_rgb[3];
    };
    const auto compare = [&](const char* light, const std::vector<SPixel>& recorded)
    {
        offscreen();
        onScreen();
        for (const SPixel& pixel : recorded)
        {
            const std::vector<float> value = texel(m_light.get(), pixel.m_x, pixel.m_y);
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(value[c], pixel.m_rgb[c], 2e-5 * std::abs(pixel.m_rgb[c]) + 1e-7)
                    << light << ", pixel " << pixel.m_x << ", " << pixel.m_y << " channel " << c;
            }
        }
    };

    CRefPtr<CTexture> probe = directionProbe();
    ASSERT_NE(probe, nullptr);
    CImageLight* image =
        keep(m_scene->getResourceManager()->createImageLight(CNameTag("DeferredTestGlossyIBL"), probe.get()));
    image->m_sampleCount = 16;
    compare("image light", {
                               {4, 4, {0.3992426f, 0.2543274f, 0.0613120f}},
                               {40, 30, {0.3852642f, 0.2421618f, 0.04971587f}},
                               {76, 56, {0.3750441f, 0.2621082f, 0.05533667f}},
                               {8, 52, {0.3425761f, 0.2125352f, 0.04023743f}},
                               {72, 6, {0.4108917f, 0.2729118f, 0.05656214f}},
                           });
    image->m_sampleCount = 0;
    // The sun alone, low over the wall: the image light takes no samples.
    sun(SVec3DF(-0.9f, 0.3f, -0.2f), 1.0e4);
    compare("sun", {
                       {4, 4, {31.09053f, 23.12132f, 15.15212f}},
                       {40, 30, {30.32155f, 22.35234f, 14.38314f}},
                       {76, 56, {33.91276f, 25.94355f, 17.97434f}},
                       {8, 52, {31.33256f, 23.36335f, 15.39415f}},
                       {72, 6, {32.34967f, 24.38046f, 16.41125f}},
                   });
}

namespace
{
    class DeferredSphereTest : public Testing::CDeferredLightTest
    {
    };
} // namespace

// The deferred twin of the forward light pipe's lit sphere: a standard material of the deferred model with a grey
// diffuse and no specular colour on a UV sphere, lit by an infinite light from near the view (where the specular
// lobe has no Fresnel term left), is albedo / pi times the light's colour times N.L at every pixel.
TEST_F(DeferredSphereTest, LitSphereFallsOffWithTheAngleToTheLight)
{
    CMaterialManager* manager = CMaterialManager::getCurrent();
    CRefPtr<CStandardMaterialCompiler> compiler = manager->createStandardMaterialCompiler();
    CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
    made->m_compiledName = CNameTag("DeferredSphere grey");
    made->m_settings.m_lightingModel = 0;
    made->m_settings.m_cullMode = 0;
    CRefPtr<CMaterialTarget>& target = made->getOrCreateTarget(5);
    target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
    target->setInput(2, makeConstantVectorNode(0.0f, 0.0f, 0.0f, 0.0f).get(), TMaterialValueType::Float3);
    CRefPtr<CCompiledMaterial> compiled = compiler->compile(*made, 5);
    ASSERT_TRUE(compiled) << log();
    ASSERT_EQ(compiled->getRuntime(), 2);
    const std::vector<float> vertices = Testing::uvSphereVertices(2.0f);
    CRefPtr<CRenderMesh> sphere = Testing::uvSphereMesh(m_renderer.get(), vertices, 2.0f);
    CRefPtr<CRenderMeshInstance> instance = sphere->createInstance(CNameTag(), compiled->getDefaultInstance().get());
    m_meshes.emplace_back(instance.get());
    const SVec3DD centre(0.0, 0.0, 5.0);
    object(instance.get(), centre, 1.0);
    const SVec3DD towards = SVec3DD(0.3, 0.2, -1.0).normalized();
    auto sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), SVec3DF(towards), 2));
    sun->setManager(&m_entities);
    sun->setCutoffIntensity(1e-9);
    sun->setIntensity(2.0);
    sun->setPosition(towards.negated());
    keep(sun);

    offscreen();
    onScreen();
    ASSERT_EQ(m_visibility->getRenderLists().getInfiniteLights().getSize(), 1u);
    const double colour = m_visibility->getRenderLists().getInfiniteLights()[0].m_color.x;
    const std::vector<float> lit = floats(m_light->getTexture());
    const double albedo = 0.5 / Pi * colour;
    std::uint32_t compared = 0;
    std::uint32_t shaded = 0;
    for (std::uint32_t y = 0; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            const SVec3DD ray = SVec3DD(((x + 0.5) / Width * 2.0 - 1.0) * Width / Height, 1.0 - (y + 0.5) / Height * 2.0, 1.0)
                                    .normalized();
            // Pixels on the outline are left out: their coverage is the rasteriser's call.
            SVec3DD normal;
            if ((centre - ray.scaled(centre.dot(ray))).length() > 1.9 || !Testing::normalAlongRay(vertices, centre, ray, normal))
            {
                continue;
            }
            const double nDotL = std::clamp(normal.dot(towards), 0.0, 1.0);
            // The G-buffer holds the normal in two 16-bit channels.
            EXPECT_NEAR(lit[(std::size_t{y} * Width + x) * 4], albedo * nDotL, 1e-3 * albedo * nDotL + 1e-4 * albedo)
                << x << ", " << y;
            ++compared;
            shaded += nDotL > 0.05 && nDotL < 0.95 ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 300u);
    EXPECT_GT(shaded, 100u);
}
