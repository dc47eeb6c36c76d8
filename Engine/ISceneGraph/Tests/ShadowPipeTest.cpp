#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "LightingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A node that hands itself to every query, whatever the query asks for.
    class CAnswersEveryQueryNode : public CTransformNode
    {
    public:
        explicit CAnswersEveryQueryNode(CScene* scene) : CTransformNode(CNameTag(), scene, 0) {}
        void queryVolume(const CVolume* volume, std::uint32_t, std::int32_t, bool, QueryCallback callback,
                         void* userData, std::uint32_t, std::uint32_t) override
        {
            callback(this, volume, userData);
        }
    };

    class ShadowPipeTest : public Testing::CLightingTest
    {
    protected:
        ShadowPipeTest() { m_scene->getPipeManager()->createShadowPipe(m_pipe, CNameTag()); }
        ~ShadowPipeTest() override { m_pipe = nullptr; }

        // A shadowing spot light at the origin looking along +z, examined every frame.
        CSpotLight* shadowSpot()
        {
            CSpotLight* light = spotLight(SVec3DD(0.0, 0.0, 0.0), 50.0);
            light->getShadowMap().m_castShadows = true;
            light->setShadowUpdateRates(0.0f, 0.0f);
            return light;
        }

        CObject* caster(const SVec3DD& position, double radius = 1.0)
        {
            CObject* object = objectAt(leaf(material("caster"), radius), position);
            // Queries skip nodes without a managed id.
            if (object->getManagedID() == CManaged::NoID)
            {
                object->setManager(&m_entities);
            }
            m_lightRoot->addChild(object);
            return object;
        }

        // The maps one frame of the pipe cleared to depth 1.
        int frame()
        {
            const std::size_t before = m_renderer->m_clears.size();
            m_pipe->update(0.016f);
            m_pipe->prepare(m_camera.get());
            int maps = 0;
            for (std::size_t i = before; i < m_renderer->m_clears.size(); ++i)
            {
                const auto& clear = m_renderer->m_clears[i];
                maps += clear.m_depth && !clear.m_color && clear.m_depthValue == 1.0f ? 1 : 0;
            }
            return maps;
        }

        // The lights whose spot maps were bound for drawing since the viewport record, in order: binding a
        // map sets the viewport to its size, and each light's map has a size of its own.
        std::vector<CLight*> drawnSince(std::size_t viewport, const std::vector<CSpotLight*>& lights) const
        {
            std::vector<CLight*> drawn;
            for (std::size_t i = viewport; i < m_renderer->m_viewports.size(); ++i)
            {
                for (CSpotLight* light : lights)
                {
                    const CTexture* map = light->getShadowMap().m_map.get();
                    if (map != nullptr && static_cast<float>(map->getWidth()) == m_renderer->m_viewports[i].m_width)
                    {
                        drawn.push_back(light);
                    }
                }
            }
            return drawn;
        }

        CRefPtr<CShadowPipe> m_pipe;
    };
} // namespace

TEST_F(ShadowPipeTest, WithoutVisibleLightsNothingIsRequestedOrBound)
{
    caster(SVec3DD(0.0, 0.0, 20.0));
    const std::size_t bindings = m_renderer->m_bindings.size();
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(m_renderer->m_bindings.size(), bindings);
    EXPECT_EQ(m_pipe->getRequests().getSize(), 0u);
    EXPECT_EQ(m_pipe->getVisibleLights().getSize(), 0u);
}

TEST_F(ShadowPipeTest, SpotMapsStopRedrawingInAStaticSceneAndFollowAMovingCaster)
{
    CSpotLight* light = shadowSpot();
    CObject* object = caster(SVec3DD(0.0, 0.0, 20.0));
    m_camera->setPosition(SVec3DD(0.0, 0.0, -5.0));

    // The first map is made with recreate and leaves the stored hash alone, the second stores it.
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(light->m_shadowCasterChecksum, 0);
    ASSERT_TRUE(light->getShadowMap().m_map);
    EXPECT_EQ(light->getShadowMap().m_map->getFormat(), CShadowPipe::DepthFormat);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(m_pipe->getCasters().getSize(), 1u);
    EXPECT_NE(light->m_shadowCasterChecksum, 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(m_pipe->getRequests().getSize(), 0u);

    object->setPosition(SVec3DD(0.5, 0.0, 20.0));
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(frame(), 0);
}

TEST_F(ShadowPipeTest, AResolutionChangeRecreatesTheMapAtTheNewSize)
{
    CSpotLight* light = shadowSpot();
    caster(SVec3DD(0.0, 0.0, 20.0));
    light->setShadowMapResolution(1024);
    frame();
    ASSERT_TRUE(light->getShadowMap().m_map);
    const std::uint32_t first = light->getShadowMap().m_map->getWidth();
    light->setShadowMapResolution(first / 2);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(light->getShadowMap().m_map->getWidth(), first / 2);
    EXPECT_EQ(light->getShadowMap().m_map->getHeight(), first / 2);
}

TEST_F(ShadowPipeTest, TheJitterIsZeroWhileMapsRenderAndRestoredAfter)
{
    shadowSpot();
    caster(SVec3DD(0.0, 0.0, 20.0));
    m_renderer->getProjectionJitter() = SVec2DF(0.25f, -0.5f);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(m_renderer->getProjectionJitter().x, 0.25f);
    EXPECT_EQ(m_renderer->getProjectionJitter().y, -0.5f);
}

TEST_F(ShadowPipeTest, CastersBelowATexelOfTheMapAreSkipped)
{
    // Reach 0.1, a caster of radius 0.0004: the minimum radius is 0.1 / size.
    CSpotLight* light = spotLight(SVec3DD(0.0, 0.0, 0.0), 0.1);
    light->getShadowMap().m_castShadows = true;
    light->setShadowUpdateRates(0.0f, 0.0f);
    caster(SVec3DD(0.0, 0.0, 0.05), 0.0004);
    m_camera->setNearPlane(0.001f);
    m_camera->setPosition(SVec3DD(0.0, 0.0, -0.2));
    // A narrow view filled by the light: the map takes its full size.
    m_camera->setFieldOfView(0.05f);
    const double reach = light->getInfluenceRadius();
    ASSERT_NEAR(reach, 0.1, 1e-3);
    for (const auto& [size, drawn] : {std::pair{256u, true}, std::pair{512u, true}, std::pair{128u, false}})
    {
        light->setShadowMapResolution(size);
        EXPECT_EQ(frame(), 1) << size;
        ASSERT_EQ(light->getShadowMap().m_currentResolution, size);
        EXPECT_DOUBLE_EQ(m_pipe->getMinimumCasterRadius(), reach / size);
        EXPECT_EQ(m_pipe->getCasters().getSize(), drawn ? 1u : 0u) << size;
    }
}

// Lights with intervals wait in the queue: a frame serves at least the first, and what it serves comes in the
// order the lights arrived; with the scene's update-everything flag every waiting map is drawn.
TEST_F(ShadowPipeTest, QueuedMapsAreServedInArrivalOrder)
{
    m_camera->setPosition(SVec3DD(0.0, 0.0, -5.0));
    std::vector<CSpotLight*> lights;
    for (const auto& [x, size] : {std::pair{-2.0, 1024u}, std::pair{0.0, 256u}, std::pair{2.0, 64u}})
    {
        CSpotLight* light = shadowSpot();
        light->setPosition(SVec3DD(x, 0.0, 0.0));
        light->setShadowUpdateRates(0.05f, 0.05f);
        light->setShadowMapResolution(size);
        lights.push_back(light);
    }
    caster(SVec3DD(0.0, 0.0, 20.0));

    std::size_t viewport = m_renderer->m_viewports.size();
    m_pipe->update(0.016f);
    m_pipe->prepare(m_camera.get());
    const std::vector<CLight*> arrival(m_pipe->getVisibleLights().getData(),
                                       m_pipe->getVisibleLights().getData() + m_pipe->getVisibleLights().getSize());
    ASSERT_EQ(arrival.size(), 3u);
    std::vector<CLight*> served = drawnSince(viewport, lights);
    ASSERT_GE(served.size(), 1u);
    ASSERT_EQ(served.size() + m_pipe->getRequests().getSize(), 3u);
    for (std::size_t i = 0; i < served.size(); ++i)
    {
        EXPECT_EQ(served[i], arrival[i]) << i;
    }
    for (std::uint64_t i = 0; i < m_pipe->getRequests().getSize(); ++i)
    {
        EXPECT_EQ(m_pipe->getRequests()[i].m_light.get(), arrival[served.size() + i]) << i;
    }

    // Every light's interval is due again: all three are drawn, in arrival order. The maps the first
    // frame's budget left queued arrived first; how many it left depends on the machine's speed.
    std::vector<CLight*> expected(arrival.begin() + static_cast<std::ptrdiff_t>(served.size()), arrival.end());
    expected.insert(expected.end(), arrival.begin(), arrival.begin() + static_cast<std::ptrdiff_t>(served.size()));
    m_scene->m_updateEverythingNow = 1;
    viewport = m_renderer->m_viewports.size();
    m_pipe->update(0.05f);
    m_pipe->prepare(m_camera.get());
    for (CSpotLight* light : lights)
    {
        ASSERT_TRUE(light->getShadowMap().m_map);
        EXPECT_EQ(std::count_if(lights.begin(), lights.end(),
                                [&](CSpotLight* other) {
                                    return other->getShadowMap().m_map->getWidth() ==
                                           light->getShadowMap().m_map->getWidth();
                                }),
                  1);
    }
    served = drawnSince(viewport, lights);
    EXPECT_EQ(served, expected);
    EXPECT_EQ(m_pipe->getRequests().getSize(), 0u);
}

// A query answered with a node that is no object stops the frame; the jitter is restored all the same.
TEST_F(ShadowPipeTest, ANonObjectAmongTheCastersIsRefused)
{
    shadowSpot();
    caster(SVec3DD(0.0, 0.0, 20.0));
    auto stranger = CRefPtr<CAnswersEveryQueryNode>::adopt(new CAnswersEveryQueryNode(m_scene.get()));
    m_scene->getRootNode()->addChild(stranger.get());
    m_renderer->getProjectionJitter() = SVec2DF(0.25f, -0.5f);
    try
    {
        frame();
        ADD_FAILURE() << "no exception";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_NE(std::string(error.getMessage().getBuffer()).find("Invalid node type, should be an object"), std::string::npos)
            << error.getMessage().getBuffer();
    }
    EXPECT_EQ(m_renderer->getProjectionJitter().x, 0.25f);
    EXPECT_EQ(m_renderer->getProjectionJitter().y, -0.5f);
    m_scene->getRootNode()->removeChild(stranger.get());
}
