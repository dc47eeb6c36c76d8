// The volumetric lighting pipe on the stand-in: a camera at the origin looking down +z inside an
// atmosphere, lights collected by a visibility pipe, the half-size scattering target read back.

#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/CVolumetricLightingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t WindowWidth = 16;
    constexpr std::uint32_t WindowHeight = 12;

    // The fixture owns a camera at the origin, a visibility pipe, the volumetric pipe fed by it
    // and a depth buffer cleared to the far end. A test adds nodes through the helpers, calls
    // frame() to run both pipes, and compares the red channel of the texels read back.
    class VolumetricLightingPipeTest : public Testing::CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            // The back buffer size must be set before the volumetric pipe is created, because the
            // pipe sizes its scattering target from it.
            setBackBuffer(WindowWidth, WindowHeight);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("VolumetricTestEye"));
            // The cast keeps the division in floats: 16 / 12 is 1.333 here, while integers would
            // give 1.
            m_camera->setAspectRatio(static_cast<float>(WindowWidth) / WindowHeight);
            m_camera->setNearPlane(0.1f);
            m_camera->setFarPlane(1000.0f);
            m_scene->setCamera(m_camera.get());
            // The visibility pipe comes first because the volumetric pipe is created with a
            // pointer to it.
            m_scene->getPipeManager()->createVisibilityPipe(m_visibility, CNameTag(), nullptr);
            m_scene->getPipeManager()->createVolumetricLightingPipe(m_pipe, CNameTag(), m_visibility.get());
            m_depth = PostPasses::createTarget(m_renderer.get(), WindowWidth, WindowHeight, 40);
            // No colour target is bound, only the depth buffer. Cleared to 1.0 it holds no
            // surface, so no ray is cut short until a test writes a nearer depth.
            CRenderTargetView* none = nullptr;
            m_renderer->setRenderTargets(0, &none, m_depth.get());
            m_renderer->clear(false, true, false, SColorF(), 1.0f);
            m_pipe->m_depthTexture = m_depth;
        }

        void TearDown() override
        {
            // The members would otherwise live until the fixture's destructor, which runs after
            // TearDown, so every reference is dropped here before the base class tears down.
            m_nodes.clear();
            m_maps.clear();
            m_pipe = nullptr;
            m_visibility = nullptr;
            m_depth = nullptr;
            m_camera = nullptr;
            CSharedDeviceSceneTest::TearDown();
        }

        // The ground 10 units below the camera, the top of the air 110 units above it.
        CAtmosphereObject* atmosphere(const SVec3DD& centre, double ground = 90.0, double thickness = 120.0)
        {
            // With the usual centre at y = -100, the ground's top is at -100 + 90 = -10 and the
            // air ends at -100 + 90 + 120 = 110.
            CRefPtr<CAtmosphereObject> made = m_scene->getResourceManager()->createAtmosphereObject();
            made->setPlanetRadius(ground);
            made->setThickness(thickness);
            made->setPosition(centre);
            return keep(made);
        }

        // direction: towards the light; an infinite light's position is its negation.
        CInfiniteLight* sun(const SVec3DF& direction)
        {
            auto light =
                CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), direction, 2));
            light->setCutoffIntensity(1e-9);
            light->setIntensity(10.0);
            light->setPosition(SVec3DD(direction).negated());
            return keep(light);
        }

        // Hangs the node under the root and holds a reference in m_nodes, so the returned pointer
        // stays valid until TearDown. Nodes are stored in the order they are kept, which lets a
        // test reach one by its index.
        template <typename T> T* keep(CRefPtr<T> node)
        {
            // Queries skip nodes without a managed id.
            if (node->getManagedID() == CManaged::NoID)
            {
                node->setManager(&m_entities);
            }
            m_scene->getRootNode()->addChild(node.get());
            m_nodes.emplace_back(node.get());
            return node.get();
        }

        // A depth map of one row of texels.
        CTexture* depthRow(const std::vector<float>& depths)
        {
            auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag::fromID(CNameTag::UnnamedID),
                                                               static_cast<std::uint32_t>(depths.size()), 1, 40,
                                                               depths.data(), 1, 1));
            CRefPtr<CTexture> texture = m_renderer->getTextureManager()->createTexture2DFromImage(
                CNameTag::fromID(CNameTag::UnnamedID), image.get(), TTextureUsage::Static, 0, false);
            // Positions near the camera map close to u = 0.5, the border between two texels. Point
            // filtering makes each side read one texel, where blending would give shares between 0
            // and 1. Clamping keeps positions beyond the mapped range on the edge texel.
            texture->setFilter(TTexFilter::Point);
            texture->setAddressMode(TTexAddressMode::Clamp);
            // The reference in m_maps keeps the returned pointer valid until TearDown.
            m_maps.push_back(texture);
            return texture.get();
        }

        // Camera-relative world positions to a map's row: u from x (over +-5000 units), v and depth 0.5.
        static SMatrix44F acrossX(float sign)
        {
            SMatrix44F matrix;
            // Translation sits in elements 12 to 14, so u = sign * x * 1e-4 + 0.5. With sign 1, x
            // = 1000 gives 0.6, the right texel of two, and x = -1000 gives 0.4, the left one;
            // sign -1 swaps them.
            matrix.m[0] = sign * 1e-4f;
            matrix.m[5] = 0.0f;
            matrix.m[10] = 0.0f;
            matrix.m[12] = 0.5f;
            matrix.m[13] = 0.5f;
            // Depth is 0.5 everywhere, midway between the map values used: a texel of 1.0 lies
            // behind it and leaves it lit, a texel of 0.0 lies before it and shadows it.
            matrix.m[14] = 0.5f;
            return matrix;
        }

        // Cascade 0 shadows the right half of the view, cascade 1 the left half.
        void shadowHalves(CInfiniteLight* light)
        {
            light->setShadowMode(1);
            // The two maps are exact opposites under the same matrix, so reading the wrong cascade
            // swaps the halves instead of going unnoticed.
            light->m_cascadeShadowMaps[0] = depthRow({1.0f, 0.0f});
            light->m_cascadeShadowMaps[1] = depthRow({0.0f, 1.0f});
            light->m_cascadeMatrices[0] = acrossX(1.0f);
            light->m_cascadeMatrices[1] = acrossX(1.0f);
        }

        // The scattering target after one frame, RGBA per texel.
        std::vector<float> frame()
        {
            // The visibility pipe has to run first, since it collects the lights and occluders the
            // volumetric pipe works from.
            m_visibility->prepare(m_camera.get());
            m_pipe->prepare(m_camera.get());
            return floats(m_pipe->m_scatteringTarget->getTexture());
        }

        float red(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y) const
        {
            // Texels lie row by row with four floats each: on the 8 texel wide target, (4, 3)
            // starts at (3 * 8 + 4) * 4 = 112.
            return texels[(std::size_t{y} * m_pipe->m_scatteringTarget->getTexture()->getWidth() + x) * 4];
        }

        // Every texel's red share, left half and right half each expected to be one value.
        void expectHalves(const std::vector<float>& texels, float left, float right)
        {
            CTexture* target = m_pipe->m_scatteringTarget->getTexture();
            for (std::uint32_t y = 0; y < target->getHeight(); ++y)
            {
                for (std::uint32_t x = 0; x < target->getWidth(); ++x)
                {
                    EXPECT_FLOAT_EQ(red(texels, x, y), x < target->getWidth() / 2 ? left : right) << x << ", " << y;
                }
            }
        }

        void expectCleared(const std::vector<float>& texels)
        {
            for (std::size_t i = 0; i < texels.size(); i += 4)
            {
                // The clear value is red 0 and the other channels 1. A failed ASSERT leaves only
                // this helper, so the calling test carries on.
                ASSERT_EQ(texels[i], 0.0f) << i / 4;
                ASSERT_EQ(texels[i + 1], 1.0f) << i / 4;
                ASSERT_EQ(texels[i + 2], 1.0f) << i / 4;
                ASSERT_EQ(texels[i + 3], 1.0f) << i / 4;
            }
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CVisibilityPipe> m_visibility;
        CRefPtr<CVolumetricLightingPipe> m_pipe;
        CRefPtr<CRenderTargetView> m_depth;
        std::vector<CRefPtr<CSceneNode>> m_nodes;
        std::vector<CRefPtr<CTexture>> m_maps;
    };
} // namespace

// Halving rounds down but never below one texel: 3 gives 1, 5 gives 2, and 1 gives 1 instead of 0.
TEST_F(VolumetricLightingPipeTest, TheTargetIsHalfTheWindowAndAtLeastOneTexel)
{
    ASSERT_NE(m_pipe->getTechnique(), nullptr) << testLog();
    ASSERT_NE(m_pipe->getNoiseTexture(), nullptr) << testLog();
    EXPECT_NE(m_pipe->getManagedID(), CManaged::NoID);
    const struct
    {
        std::uint32_t m_width, m_height, m_targetWidth, m_targetHeight;
    } cases[] = {{16, 12, 8, 6}, {1, 1, 1, 1}, {3, 5, 1, 2}};
    for (const auto& c : cases)
    {
        setBackBuffer(c.m_width, c.m_height);
        CRefPtr<CVolumetricLightingPipe> pipe;
        // No visibility pipe is needed, as the pipe is only created and its target inspected,
        // never prepared.
        m_scene->getPipeManager()->createVolumetricLightingPipe(pipe, CNameTag(), nullptr);
        CTexture* target = pipe->m_scatteringTarget->getTexture();
        EXPECT_EQ(target->getWidth(), c.m_targetWidth) << c.m_width;
        EXPECT_EQ(target->getHeight(), c.m_targetHeight) << c.m_height;
        EXPECT_EQ(target->getFormat(), CVolumetricLightingPipe::TargetFormat);
    }
}

TEST_F(VolumetricLightingPipeTest, WithoutAnAtmosphereTheTargetIsOnlyClearedAndNoCameraSet)
{
    // A light is present, so the missing atmosphere alone has to explain the untouched target.
    sun(SVec3DF(0.0f, 1.0f, 0.0f));
    SMatrix44F marker;
    // The 7 is a marker: it is still in the view matrix after the frame only if nothing drawn
    // there set a camera.
    marker.m[3] = 7.0f;
    m_renderer->setViewMatrix(marker);
    expectCleared(frame());
    EXPECT_EQ(m_renderer->getViewMatrix().m[3], 7.0f);
}

TEST_F(VolumetricLightingPipeTest, PointAndSpotLightsAreSkipped)
{
    atmosphere(SVec3DD(0.0, -100.0, 0.0));
    CRefPtr<CPointLight> point = m_scene->getResourceManager()->createPointLight();
    point->setRange(50000.0);
    point->setIntensity(1e9);
    point->setPosition(SVec3DD(0.0, 0.0, 20.0));
    keep(point);
    auto spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
    spot->setRange(50000.0);
    spot->setIntensity(1e9);
    spot->setPosition(SVec3DD(0.0, 0.0, 10.0));
    keep(spot);
    const std::vector<float> texels = frame();
    // Both lights must have been collected. Otherwise the cleared target could come from culling
    // and would not show that the volumetric pipe passes them over.
    ASSERT_EQ(m_visibility->getRenderLists().getVisibleLights().getSize(), 2u);
    expectCleared(texels);
}

// The sun's farthest cascade decides: its map, its matrix and its fade distance.
TEST_F(VolumetricLightingPipeTest, AnInfiniteLightShadowsTheAirThroughItsLastCascade)
{
    atmosphere(SVec3DD(0.0, -100.0, 0.0));
    CInfiniteLight* light = sun(SVec3DF(0.0f, 1.0f, 0.0f));
    shadowHalves(light);
    // Cascade 1 is dark on the left, hence 0 and 1. Cascade 0 would give 1 and 0.
    expectHalves(frame(), 0.0f, 1.0f);

    // The matrix turned round: the shadowed half changes sides.
    light->m_cascadeMatrices[1] = acrossX(-1.0f);
    expectHalves(frame(), 1.0f, 0.0f);

    // Fading out within 0.001 units, the shadow is gone; the first cascade's fade changes nothing.
    light->m_cascadeMatrices[1] = acrossX(1.0f);
    light->m_cascadeParameters[0].x = 1e-3f;
    expectHalves(frame(), 0.0f, 1.0f);
    light->m_cascadeParameters[1].x = 1e-3f;
    expectHalves(frame(), 1.0f, 1.0f);

    // A ray that meets no air is fully lit: the atmosphere far below the view.
    light->m_cascadeParameters[1].x = 0.0f;
    // Index 0 is the atmosphere because it was the first node kept; the cast depends on that
    // order. The top of its air is now at -1000 + 210 = -790.
    static_cast<CAtmosphereObject*>(m_nodes[0].get())->setPosition(SVec3DD(0.0, -1000.0, 0.0));
    expectHalves(frame(), 1.0f, 1.0f);
}

TEST_F(VolumetricLightingPipeTest, OnlyTheFirstAtmosphereIsUsed)
{
    CAtmosphereObject* first = atmosphere(SVec3DD(0.0, -100.0, 0.0));
    // Far beyond the view: used, it would leave every ray in empty space.
    CAtmosphereObject* second = atmosphere(SVec3DD(0.0, 0.0, 1e6), 5.0, 5.0);
    CArray<CSceneResource*> collected;
    m_scene->forEachResource(CSceneResource::AtmosphereObjectBit, collected);
    ASSERT_EQ(collected.getSize(), 2u);
    // The order matters: the test only shows that the first one is used if the near atmosphere
    // really comes first in the query.
    ASSERT_EQ(collected[0], first);
    ASSERT_EQ(collected[1], second);
    shadowHalves(sun(SVec3DF(0.0f, 1.0f, 0.0f)));
    // The dark left half shows that rays crossed the near air. With the far atmosphere they would
    // meet none and both halves would be 1.
    expectHalves(frame(), 0.0f, 1.0f);
    CShaderConstant* planet = PostPasses::findConstant(m_pipe->getTechnique(), "g_planetPosView");
    ASSERT_NE(planet, nullptr);
    float position[4];
    std::memcpy(position, planet->getData(), sizeof(position));
    // The camera sits at the origin looking down +z, so the planet's centre has the same
    // coordinates in view space as in the world.
    EXPECT_FLOAT_EQ(position[0], 0.0f);
    EXPECT_FLOAT_EQ(position[1], -100.0f);
    EXPECT_FLOAT_EQ(position[2], 0.0f);
}

// The first infinite light replaces the clear whatever blending was bound before, later ones add to red.
TEST_F(VolumetricLightingPipeTest, LaterInfiniteLightsAddTheirShare)
{
    atmosphere(SVec3DD(0.0, -100.0, 0.0));
    sun(SVec3DF(0.0f, 1.0f, 0.0f));
    SBlendStateDesc nothing;
    // With a write mask of 0, a pipe that kept the bound blend state would leave red at its
    // cleared 0.
    nothing.m_targets[0].m_writeMask = 0;
    CRefPtr<CBlendStateBlock> writesNothing =
        m_renderer->getStateBlockManager()->createBlendStateBlock(nothing, CNameTag::fromID(CNameTag::UnnamedID));
    m_renderer->setBlendState(writesNothing.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    std::vector<float> texels = frame();
    expectHalves(texels, 1.0f, 1.0f);
    EXPECT_EQ(texels[1], 1.0f);

    sun(SVec3DF(1.0f, 1.0f, 0.0f));
    texels = frame();
    // Each unshadowed light adds exactly 1 although sun() sets an intensity of 10, and the sum
    // goes past 1 without being clamped. Green and alpha keep their cleared 1.
    expectHalves(texels, 2.0f, 2.0f);
    EXPECT_EQ(texels[1], 1.0f);
    EXPECT_EQ(texels[3], 1.0f);
}

// The ray ends at the depth buffer's surface: shadow only past 100 units ahead, a surface at 50.
TEST_F(VolumetricLightingPipeTest, TheRayEndsAtTheSurfaceInTheDepthBuffer)
{
    // Nearly even air: the share is about the part of the ray before 100 units.
    atmosphere(SVec3DD(0.0, -100.0, 0.0))->setRayleighHeight(1e4f);
    CInfiniteLight* light = sun(SVec3DF(0.0f, 1.0f, 0.0f));
    light->setShadowMode(1);
    light->m_cascadeShadowMaps[1] = depthRow({1.0f, 0.0f});
    SMatrix44F alongZ;
    alongZ.m[0] = 0.0f;
    alongZ.m[5] = 0.0f;
    alongZ.m[10] = 0.0f;
    // Here u = z / 200, so the switch from the lit to the shadowed texel at u = 0.5 falls 100
    // units ahead.
    alongZ.m[8] = 1.0f / 200.0f;
    alongZ.m[13] = 0.5f;
    alongZ.m[14] = 0.5f;
    light->m_cascadeMatrices[1] = alongZ;
    const std::vector<float> open = frame();
    // Texel (4, 3) touches the centre of the 8 by 6 target, so its ray runs almost straight ahead.
    // It leaves the air at z = sqrt(210 * 210 - 100 * 100), about 185, which makes the lit part
    // about 100 / 185 = 0.54.
    const float share = red(open, 4, 3);
    EXPECT_GT(share, 0.4f);
    EXPECT_LT(share, 0.8f);

    const SMatrix44F& projection = m_camera->getProjectionMatrix();
    const float z = 50.0f;
    // Projects a point 50 units ahead and divides by w, giving the value a surface there would
    // leave in the depth buffer.
    const float depth = (z * projection.m[10] + projection.m[14]) / (z * projection.m[11] + projection.m[15]);
    CRenderTargetView* none = nullptr;
    // The depth buffer is bound again because a frame has been drawn since SetUp and the clear
    // works on what is bound.
    m_renderer->setRenderTargets(0, &none, m_depth.get());
    m_renderer->clear(false, true, false, SColorF(), depth);
    // All rays now stop at z = 50, where u is 0.25, so none reaches the shadow that starts at 100.
    expectHalves(frame(), 1.0f, 1.0f);
}

// A planet between the air and the sun takes its share away where its shadow falls, nowhere else.
TEST_F(VolumetricLightingPipeTest, LightOccludersShadowTheAir)
{
    atmosphere(SVec3DD(0.0, -100.0, 0.0));
    sun(SVec3DF(0.0f, 1.0f, 0.0f));
    const std::vector<float> open = frame();
    auto planet = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(m_scene.get()));
    planet->setSphere(SSphere3DD(SVec3DD(), 40.0));
    // The sphere spans y from 20 to 100, and the camera is about 67 units from its centre, outside
    // the radius of 40. With the sun straight above, the shadow falls down through the air in
    // view, around z = 30.
    planet->setPosition(SVec3DD(0.0, 60.0, 30.0));
    keep(planet);
    const std::vector<float> occluded = frame();
    ASSERT_EQ(m_visibility->getRenderLists().getOccluders(CRenderLists::SphereOccluders).getSize(), 1u);
    // Starting from 1 means that a frame without any darkening leaves it at 1 and fails the last
    // check.
    float least = 1.0f;
    for (std::size_t i = 0; i < open.size(); i += 4)
    {
        EXPECT_FLOAT_EQ(open[i], 1.0f);
        EXPECT_LE(occluded[i], open[i]);
        least = std::min(least, occluded[i]);
    }
    EXPECT_LT(least, 0.9f);
}
