// The custom, head-mounted-display, debug and background-velocity pipes on the stand-in, one device for
// the suite.

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/Bodies/CPhysicsBoxBody.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CBackgroundVelocityPipe.h"
#include "ISceneGraph/Pipes/CCustomRenderPipe.h"
#include "ISceneGraph/Pipes/CDebugPipe.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/COcculusVRPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t VelocityFormat = 34;

    // What the callbacks of a custom pipe were called with, in order.
    std::vector<std::uint64_t> s_calls;

    void recordCall(C3DRenderer* renderer, std::uint64_t value)
    {
        EXPECT_NE(renderer, nullptr);
        s_calls.push_back(value);
    }

    // The velocity a texel of the velocity target stands for (the programs' decoding).
    float decodeVelocity(float encoded)
    {
        const float v = encoded * 2.0f - 1.0f;
        return v >= 0.0f ? v * v : -v * v;
    }

    class UtilityPipeTest : public Testing::CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            s_calls.clear();
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("UtilityPipeEye"));
            m_camera->setNearPlane(0.1f);
            m_scene->setCamera(m_camera.get());
        }

        void TearDown() override
        {
            m_nodes.clear();
            m_camera = nullptr;
            CSharedDeviceSceneTest::TearDown();
        }

        CPipeManager* pipes() const { return m_scene->getPipeManager(); }

        CRefPtr<CCustomRenderPipe> customPipe(std::initializer_list<std::uint64_t> values)
        {
            CRefPtr<CCustomRenderPipe> pipe;
            pipes()->createCustomRenderPipe(pipe, CNameTag());
            for (std::uint64_t value : values)
            {
                // Zero stands for an entry without a callback.
                const SCustomRenderPipeCB entry{value != 0 ? &recordCall : nullptr, value};
                pipe->m_offscreenCallbacks.add(entry);
                pipe->m_onScreenCallbacks.add(SCustomRenderPipeCB{entry.m_callback, value + 100});
            }
            return pipe;
        }

        // Turns the camera about +y (radians) after its present view became the previous one.
        void turnCamera(float yaw)
        {
            m_scene->storePreviousTransforms(m_camera.get());
            m_camera->setOrientation(SQuaternionF(SMatrix44F::rotationY(yaw)));
        }

        // Both channels of every texel, decoded.
        std::vector<float> velocities(CRenderTargetView* target)
        {
            std::vector<float> texels = floats(target->getTexture());
            for (float& value : texels)
            {
                value = decodeVelocity(value);
            }
            return texels;
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        std::vector<CRefPtr<CSceneNode>> m_nodes;
    };
} // namespace

TEST_F(UtilityPipeTest, CustomPipeCallsItsListsInOrderAndSkipsNullEntries)
{
    CRefPtr<CCustomRenderPipe> pipe = customPipe({1, 0, 2});
    EXPECT_EQ(pipe->getManager(), pipes());

    pipe->prepare(m_camera.get());
    EXPECT_EQ(s_calls, (std::vector<std::uint64_t>{1, 2}));
    pipe->render(m_camera.get());
    EXPECT_EQ(s_calls, (std::vector<std::uint64_t>{1, 2, 101, 102}));
    EXPECT_EQ(Testing::countOf(testLog(), "WARNING: Invalid function pointer in CCustomRenderPipe::_onRender()!\n"), 2u)
        << testLog();

    // Disabled, its hooks (and so its callbacks) do not run.
    pipe->m_enabled = false;
    pipe->prepare(m_camera.get());
    pipe->render(m_camera.get());
    EXPECT_EQ(s_calls.size(), 4u);
}

TEST_F(UtilityPipeTest, VRPipePassesItsSubtreeThroughOnlyWhileDisabled)
{
    setBackBuffer(8, 8);
    CRefPtr<COcculusVRPipe> vr;
    pipes()->createVRPipe(vr, CNameTag());
    ASSERT_TRUE(vr);
    EXPECT_FALSE(vr->m_enabled);
    CRefPtr<CHDRPipe> hdr;
    pipes()->createHDRPipe(hdr, CNameTag(), nullptr);
    CRefPtr<CCustomRenderPipe> probe = customPipe({7});
    hdr->addChild(probe.get());
    vr->addChild(hdr.get());

    // Disabled, both passes reach the HDR pipe as if it stood alone.
    hdr->prepare(nullptr);
    hdr->render(nullptr);
    const std::vector<std::uint64_t> alone = s_calls;
    ASSERT_EQ(alone.front(), 7u);
    s_calls.clear();
    vr->prepare(nullptr);
    vr->render(nullptr);
    EXPECT_EQ(s_calls, alone);

    s_calls.clear();
    vr->m_enabled = true;
    vr->prepare(nullptr);
    vr->render(nullptr);
    EXPECT_TRUE(s_calls.empty());

    // Its own update stops there, enabled or not.
    hdr->update(0.5f);
    vr->update(0.25f);
    vr->m_enabled = false;
    vr->update(0.25f);
    EXPECT_EQ(hdr->getFrameTime(), 0.5f);
    EXPECT_EQ(vr->getFrameTime(), 0.0f);
}

TEST_F(UtilityPipeTest, DebugPipeDrawsNothingUntilEnabledThenAxesLightSpheresAndBoxBodies)
{
    constexpr std::uint32_t Size = 64;
    setBackBuffer(Size, Size);
    CRefPtr<CRenderTargetView> screen = PostPasses::createTarget(m_renderer.get(), Size, Size,
                                                                 PostPasses::FormatRGBA32F);
    // From (0.5, 0.5, -2) down +z the origin lies at a quarter of the half-width left of and below the
    // centre; the x axis runs right from there and the y axis up.
    m_camera->setPosition(SVec3DD(0.5, 0.5, -2.0));
    CRefPtr<CDebugPipe> pipe;
    pipes()->createDebugPipe(pipe, CNameTag());
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(pipe->m_enabled);

    const auto draw = [&]
    {
        PostPasses::bindTarget(m_renderer.get(), screen.get());
        m_renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        pipe->render(m_camera.get());
        m_renderer->bindDefaultRenderTargets();
        return floats(screen->getTexture());
    };
    const auto pixel = [](const std::vector<float>& image, std::uint32_t x, std::uint32_t y)
    { return &image[(y * Size + x) * 4]; };

    std::vector<float> image = draw();
    for (std::uint32_t i = 0; i < Size * Size; ++i)
    {
        ASSERT_EQ(image[i * 4] + image[i * 4 + 1] + image[i * 4 + 2], 0.0f) << "pixel " << i;
    }

    pipe->m_enabled = true;
    image = draw();
    EXPECT_EQ(pipe->getCamera(), m_camera.get());
    // Origin at pixel (24, 40); the unit x axis ends at (40, 40), the y axis at (24, 24).
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t other = 0;
    for (std::uint32_t y = 0; y < Size; ++y)
    {
        for (std::uint32_t x = 0; x < Size; ++x)
        {
            const float* p = pixel(image, x, y);
            if (p[0] > 0.9f && p[1] < 0.1f && p[2] < 0.1f)
            {
                EXPECT_TRUE(x >= 23 && x <= 41 && y >= 39 && y <= 41) << "red at " << x << "," << y;
                ++red;
            }
            else if (p[1] > 0.9f && p[0] < 0.1f && p[2] < 0.1f)
            {
                EXPECT_TRUE(y >= 23 && y <= 41 && x >= 23 && x <= 25) << "green at " << x << "," << y;
                ++green;
            }
            else if (p[0] + p[1] + p[2] > 0.0f && (x > 28 || y < 35))
            {
                ++other;
            }
        }
    }
    EXPECT_GE(red, 12u);
    EXPECT_GE(green, 12u);
    EXPECT_EQ(other, 0u) << "the z axis stays near the origin; nothing else is in the scene";

    // A point light seen from outside its reach gets a wire sphere of its radius in its colour.
    CRefPtr<CPointLight> light = m_scene->getResourceManager()->createPointLight();
    light->setCutoffIntensity(1.0);
    light->setIntensity(1e6 + 1.0);
    light->setPosition(SVec3DD(0.5, 0.5, 4.0));
    m_scene->getRootNode()->addChild(light.get());
    m_nodes.emplace_back(light.get());
    m_scene->update(0.0f);
    ASSERT_NEAR(light->getLocalSphere().getSphere().radius, 1.0, 1e-6);
    image = draw();
    // Radius 1 at distance 6 is 1/6 of the half-height, about 5 pixels: the circle facing the camera and the
    // two seen edge-on as lines through the centre.
    std::uint32_t ring = 0;
    for (std::uint32_t y = 0; y < Size; ++y)
    {
        for (std::uint32_t x = 0; x < Size; ++x)
        {
            const float* p = pixel(image, x, y);
            const float distance = std::hypot(static_cast<float>(x) + 0.5f - 32.0f, static_cast<float>(y) + 0.5f - 32.0f);
            if (p[0] > 0.9f && p[1] > 0.9f && p[2] > 0.9f)
            {
                EXPECT_LE(distance, 32.0f / 6.0f + 1.5f) << x << "," << y;
                ++ring;
            }
        }
    }
    EXPECT_GE(ring, 20u);

    // A box body on the light's node, a unit box 2 m left of it, in faint blue (twice where edges overlap):
    // around pixel (21, 32).
    auto world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
    world->makeDefaultMaterial();
    auto body = CRefPtr<CPhysicsBoxBody>::adopt(new CPhysicsBoxBody(world.get(), SVec3DF(1.0f, 1.0f, 1.0f), 0));
    body->setPosition(SVec3DD(-1.5, 0.5, 4.0), true);
    auto component = CRefPtr<CBoxBodyComponent>::adopt(new CBoxBodyComponent(m_scene.get()));
    component->m_syncMode = CPhysicsBodyComponent::NodeDrivesBody;
    component->setBody(body.get());
    light->addComponent(component.get());
    image = draw();
    std::uint32_t box = 0;
    for (std::uint32_t y = 0; y < Size; ++y)
    {
        for (std::uint32_t x = 0; x < Size; ++x)
        {
            const float* p = pixel(image, x, y);
            if (p[0] < 0.05f && p[1] < 0.05f && p[2] > 0.2f && p[2] < 0.5f)
            {
                EXPECT_TRUE(x >= 16 && x <= 27 && y >= 27 && y <= 37) << "box at " << x << "," << y;
                ++box;
            }
        }
    }
    EXPECT_GE(box, 12u);
    light->removeComponent(component.get());
    world->destroyAll();
}

TEST_F(UtilityPipeTest, BackgroundVelocityIsZeroForAStillCameraAndOneSignedForAYaw)
{
    setBackBuffer(16, 12);
    m_camera->setAspectRatio(16.0f / 12.0f);
    CRefPtr<CRenderTargetView> target = PostPasses::createTarget(m_renderer.get(), 16, 12, VelocityFormat);
    CRefPtr<CBackgroundVelocityPipe> pipe;
    pipes()->createBackgroundVelocityPipe(pipe, CNameTag(), target.get());
    ASSERT_TRUE(pipe);
    ASSERT_NE(pipe->getTechnique(), nullptr) << testLog();
    EXPECT_EQ(pipe->getVelocityTarget(), target.get());

    // Whatever the target held is cleared first.
    PostPasses::bindTarget(m_renderer.get(), target.get());
    m_renderer->clear(true, false, false, SColorF(0.9f, 0.1f, 0.0f, 0.0f), 1.0f);
    // Far from the origin, still: the sphere goes with the camera and every texel is the encoded zero.
    m_camera->setPosition(SVec3DD(1e6, -2e5, 3e4));
    m_scene->storePreviousTransforms(m_camera.get());
    pipe->prepare(m_camera.get());
    for (float value : floats(target->getTexture()))
    {
        ASSERT_EQ(value, 0.5f);
    }

    // A small turn: the background moves the other way across the whole screen, each texel by where its
    // view direction was in the previous frame.
    turnCamera(0.02f);
    pipe->prepare(m_camera.get());
    const std::vector<float> moved = velocities(target.get());
    const SMatrix44F projection = m_camera->getProjectionMatrix();
    const SMatrix44F toWorld = SMatrix44F(m_camera->getViewMatrix().withoutTranslation()).inverse();
    const SMatrix44F previous = SMatrix44F(m_camera->getPreviousViewMatrix().withoutTranslation()) * projection;
    for (std::uint32_t y = 0; y < 12; ++y)
    {
        for (std::uint32_t x = 0; x < 16; ++x)
        {
            const float ndcX = (static_cast<float>(x) + 0.5f) / 8.0f - 1.0f;
            const float ndcY = 1.0f - (static_cast<float>(y) + 0.5f) / 6.0f;
            const SVec3DF view(ndcX / projection(0, 0), ndcY / projection(1, 1), 1.0f);
            const SVec3DF world = toWorld.transformPoint(view);
            const SVec3DF clip = previous.transformPoint(world);
            const float w = world.x * previous(0, 3) + world.y * previous(1, 3) + world.z * previous(2, 3);
            const float expectedX = 0.5f * (ndcX - clip.x / w);
            const float expectedY = -0.5f * (ndcY - clip.y / w);
            const std::size_t at = (y * 16 + x) * 2;
            ASSERT_LT(moved[at], -0.005f) << x << "," << y;
            EXPECT_NEAR(moved[at], expectedX, 0.02f * std::abs(expectedX) + 1e-5f) << x << "," << y;
            EXPECT_NEAR(moved[at + 1], expectedY, 0.02f * std::abs(expectedX) + 1e-5f) << x << "," << y;
        }
    }
}

TEST_F(UtilityPipeTest, BackgroundVelocityWithoutTargetBindsNone)
{
    setBackBuffer(4, 4);
    CRefPtr<CRenderTargetView> bystander = PostPasses::createTarget(m_renderer.get(), 4, 4, VelocityFormat);
    PostPasses::bindTarget(m_renderer.get(), bystander.get());
    m_renderer->clear(true, false, false, SColorF(0.25f, 0.75f, 0.0f, 0.0f), 1.0f);
    CRefPtr<CBackgroundVelocityPipe> pipe;
    pipes()->createBackgroundVelocityPipe(pipe, CNameTag(), nullptr);
    turnCamera(0.1f);
    pipe->prepare(m_camera.get());

    std::uint32_t bound = 0;
    CRenderTargetView* views[C3DRenderer::MaxRenderTargets] = {};
    CRenderTargetView* depth = nullptr;
    m_renderer->getRenderTargets(C3DRenderer::MaxRenderTargets, bound, views, depth);
    EXPECT_EQ(bound, 0u);
    EXPECT_EQ(depth, nullptr);
    const std::vector<float> kept = floats(bystander->getTexture());
    EXPECT_EQ(kept[0], 0.25f);
    EXPECT_EQ(kept[1], 0.75f);
}
