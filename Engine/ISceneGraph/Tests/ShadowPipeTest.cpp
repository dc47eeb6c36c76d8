#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "LightingTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

namespace
{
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
