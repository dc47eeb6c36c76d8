// Trade-route ribbons: their geometry along a path against the width and texture rules worked out here, and the
// routes' life over a client actor manager with actors placed in the scene: built once per pair, faded by the
// player's warp through their material copy, dropped once faded out.
#include "Client/Actors/CClientActorManager.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/GameDataAssets.h"
#include "Client/Tests/GlowTexels.h"
#include "Client/Tests/UserMaterial.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Tests/SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientTradeRouteTest
{
    // The test's actors leave the manager and their entities go.
    void removeActors(CGameActorManager& actors, CMyEntityManager& entities)
    {
        // The array is indexed by actor id and may have gaps, since the tests start at id 1, so
        // empty slots are skipped.
        for (std::uint32_t id = 0; id < actors.m_actors.getSize(); ++id)
        {
            // The local reference keeps the entity alive after its slot is cleared, until the
            // entity manager has removed it.
            if (CRefPtr<CMyEntity> entity = actors.m_actors[id])
            {
                actors.m_actors[id] = nullptr;
                entities.removeEntity(entity.get());
            }
        }
    }

    SGameNavPoint navPoint(const SVec3DD& position)
    {
        SGameNavPoint point;
        point.position = position;
        return point;
    }

    // The half width the ribbon has at a point: 100 times the smooth step of its distance to the nearer end.
    double expectedHalfWidth(double distanceToEnd)
    {
        // Zero up to 100 from an end and full from 2600 on. At a distance of 1000, w is 0.36 and
        // the half width 100 * 2.28 * 0.1296, about 29.5; at 1350, w is 0.5 and the half width 50.
        const double w = std::clamp((distanceToEnd - 100.0) / 2500.0, 0.0, 1.0);
        return 100.0 * (3.0 - 2.0 * w) * w * w;
    }

    TEST(ClientTradeRibbonTest, AStraightLegIsPinchedAtBothEndsAndFollowsTheSmoothStepBetween)
    {
        // The middle of the short leg is 1000 from both ends, so it stays at about 29.5. The long
        // one has its full half width of 100 between 2600 and 5400.
        const struct
        {
            double length;
            double widest;
        } cases[] = {{2000.0, expectedHalfWidth(1000.0)}, {8000.0, 100.0}};
        for (const auto& c : cases)
        {
            CArray<SGameNavPoint> path;
            path.add(navPoint(SVec3DD(0.0, 0.0, 0.0)));
            path.add(navPoint(SVec3DD(c.length, 0.0, 0.0)));
            // The centre far below: the ribbon lies flat in x and z, its normals up.
            SClientTradeRibbon ribbon;
            ASSERT_TRUE(CClientTradeRoute::buildRibbon(path, path[0].position, path[1].position,
                                                       SVec3DD(c.length / 2.0, -1.0e6, 0.0), ribbon));
            // Points come as left and right pairs, and the strip between two neighbouring pairs is
            // two triangles, hence six indices per gap. Steps of at most 0.1 need ten gaps and so
            // eleven pairs.
            const std::uint64_t pairs = ribbon.m_positions.getSize() / 2;
            ASSERT_GE(pairs, 11u) << "parameters at most 0.1 apart";
            ASSERT_EQ(ribbon.m_indices.getSize(), 6 * (pairs - 1));
            double widest = 0.0;
            double lastX = -1.0;
            for (std::uint32_t p = 0; p < pairs; ++p)
            {
                const SVec3DF& left = ribbon.m_positions[2 * p];
                const SVec3DF& right = ribbon.m_positions[2 * p + 1];
                // Relative to the midpoint.
                const double x = (left.x + right.x) / 2.0 + c.length / 2.0;
                // The pairs must advance strictly along the path, since a repeated or reversed one
                // would give an empty or folded strip. lastX starts at -1 so that the first pair
                // at 0 passes.
                EXPECT_GT(x, lastX);
                lastX = x;
                const double half = expectedHalfWidth(std::min(x, c.length - x));
                EXPECT_NEAR(std::abs(right.z - left.z) / 2.0, half, 1e-3) << x;
                EXPECT_NEAR(left.y, 0.0f, 1e-3);
                // Even at the ends of the longer leg the direction away from the centre leans by
                // only 4000 in 1.0e6, which changes y by about 0.000008 and stays within the
                // tolerance.
                EXPECT_NEAR(ribbon.m_normals[2 * p].y, 1.0f, 1e-4);
                // The texture runs backwards along the path by one repeat per 25000 units, so a
                // point 8000 along it has the coordinate -0.32.
                EXPECT_NEAR(ribbon.m_texCoords[2 * p].x, -0.00004 * x, 1e-6);
                // Across the ribbon the texture is cropped and not squeezed: the full width uses 0
                // to 1, while a half width of 29.5 uses about 0.35 to 0.65.
                EXPECT_NEAR(ribbon.m_texCoords[2 * p].y, 0.5 - half / 200.0, 1e-6);
                EXPECT_NEAR(ribbon.m_texCoords[2 * p + 1].y, 0.5 + half / 200.0, 1e-6);
                widest = std::max(widest, half);
            }
            // Compared exactly, because within 100 of an end the clamp makes the width zero and
            // both sides fall on the same point.
            EXPECT_EQ(ribbon.m_positions[0].z, ribbon.m_positions[1].z) << "zero width at the start";
            EXPECT_EQ(ribbon.m_positions[2 * pairs - 2].z, ribbon.m_positions[2 * pairs - 1].z) << "and at the end";
            // widest is gathered from the rule at the points the ribbon really has, so this checks
            // that a point lies close enough to the widest place.
            EXPECT_NEAR(widest, c.widest, c.widest * 0.02) << c.length;
            EXPECT_LE(widest, 100.0);
        }
        // A path of legs all shorter than 500 makes no ribbon.
        CArray<SGameNavPoint> shortPath;
        // The whole path is 800 long, so it is the single leg that must reach 500. The doubled
        // first point adds a leg of length zero, which must not upset the calculation.
        for (double x : {0.0, 0.0, 400.0, 800.0})
        {
            shortPath.add(navPoint(SVec3DD(x, 0.0, 0.0)));
        }
        SClientTradeRibbon none;
        EXPECT_FALSE(CClientTradeRoute::buildRibbon(shortPath, SVec3DD(), SVec3DD(800.0, 0.0, 0.0), SVec3DD(), none));
        EXPECT_TRUE(none.m_indices.isEmpty());
    }

    TEST(ClientTradeRibbonTest, ASharpBendIsSubdividedFinerThanAStraightRun)
    {
        // A quarter turn of radius about 1000 against a straight leg of the same length.
        const SVec3DD bend[4] = {SVec3DD(0.0, 0.0, 0.0), SVec3DD(552.0, 0.0, 0.0), SVec3DD(1000.0, 448.0, 0.0),
                                 SVec3DD(1000.0, 1000.0, 0.0)};
        // Evenly spaced control points, so equal steps in the parameter are equal steps along the
        // line.
        const SVec3DD line[4] = {SVec3DD(0.0, 0.0, 0.0), SVec3DD(500.0, 0.0, 0.0), SVec3DD(1000.0, 0.0, 0.0),
                                 SVec3DD(1500.0, 0.0, 0.0)};
        CArray<double> curved;
        CArray<double> straight;
        // Takes the range of the parameter, then the points and the unit directions at its two
        // ends. The bend turns from x to y, while the line keeps one direction.
        CClientTradeRoute::subdivideCurve(bend, 0.0, 1.0, bend[0], bend[3], SVec3DD(1.0, 0.0, 0.0),
                                          SVec3DD(0.0, 1.0, 0.0), curved);
        CClientTradeRoute::subdivideCurve(line, 0.0, 1.0, line[0], line[3], SVec3DD(1.0, 0.0, 0.0),
                                          SVec3DD(1.0, 0.0, 0.0), straight);
        // Even a straight run is divided: halving has to go on to 1/16, since 1/8 is more than the
        // 0.1 allowed between parameters. Sixteen steps have fifteen inner borders.
        EXPECT_EQ(straight.getSize(), 15u) << "sixteen steps of 1/16";
        EXPECT_GT(curved.getSize(), 2 * straight.getSize());
        for (std::uint64_t i = 1; i < curved.getSize(); ++i)
        {
            EXPECT_GT(curved[i], curved[i - 1]);
        }
        // The list holds inner parameters and leaves out both ends of the range, 0 and 1.
        EXPECT_GT(curved[0], 0.0);
        EXPECT_LT(curved[curved.getSize() - 1], 1.0);
    }

    // A HUD pipe over a client actor manager whose actors are placed in the scene, with a material template whose
    // copies hold the ribbon's parameters.
    class ClientTradeRouteTest : public CClientApplicationSuiteTest
    {
    protected:
        void SetUp() override
        {
            CClientApplicationSuiteTest::SetUp();
            // The names are those the route sets on its copy: two scalars for the fade near the
            // eye and one vector for colour and alpha.
            m_material = makeUserMaterial(sharedRenderer(), "TradeRouteTestMaterial", {"depthoffade", "startfade"},
                                          {"colour"});
            // Must exist before the pipe is made, because the route takes its template by this
            // name. The test below checks that it found this very instance.
            m_template = CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(CClientTradeRoute::C_MATERIAL_NAME), m_material.get()));
            m_client->m_actorManager =
                CRefPtr<CGameActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_pipe = makeHUDPipe(m_client.get());
            m_routes = m_pipe->m_tradeRoute.get();
        }

        // Takes things down in the reverse order of their use: the pipe with its routes before the
        // actors and the template, and the scene and renderer of the base class last.
        void TearDown() override
        {
            m_routes = nullptr;
            m_pipe = nullptr;
            removeActors(*m_client->m_actorManager, m_entities);
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_template = nullptr;
            m_material = nullptr;
            CClientApplicationSuiteTest::TearDown();
        }

        template <typename T> T* add(CMyEntity* entity, T* comp)
        {
            comp->setEntityManager(&m_entities, getComponentTypeID<T>());
            entity->addComponent(comp);
            // Gives up the reference from new. The entity holds its own by then, so the returned
            // pointer stays valid as long as the entity keeps the component.
            comp->release();
            return comp;
        }

        // An actor of that id at the place, its node in the scene.
        CMyEntity* addActor(std::uint32_t id, const SVec3DD& position)
        {
            CRefPtr<CMyEntity> entity = m_entities.createEntity();
            CActorComponent* actor = add(entity.get(), new CActorComponent(m_client.get(), id, 0));
            CNodeComponent* node = add(entity.get(), new CNodeComponent());
            node->m_node = m_scene->getResourceManager()->createTransformNode(CNameTag());
            node->m_node->setPosition(position);
            // The route takes the end points of its path from these nodes, so the position set
            // here decides how long the ribbon gets.
            m_scene->getRootNode()->addChild(node->m_node.get());
            (void)actor;
            // The actor array keeps the entity alive after the local reference goes, so the
            // returned pointer is good until removeActors clears the slot.
            m_client->m_actorManager->m_actors.setAt(id, entity);
            return entity.get();
        }

        static CArray<STradeRouteInfo> routes(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> pairs)
        {
            CArray<STradeRouteInfo> list;
            for (const auto& pair : pairs)
            {
                list.add(STradeRouteInfo{pair.first, pair.second});
            }
            return list;
        }

        CMyEntityManager m_entities;
        CRefPtr<CCompiledMaterial> m_material;
        CRefPtr<CCompiledMaterialInstance> m_template;
        CRefPtr<CHUDPipe> m_pipe;
        // Owned by m_pipe, so it is cleared before the pipe is let go.
        CClientTradeRoute* m_routes = nullptr;
    };

    TEST_F(ClientTradeRouteTest, RoutesAreBuiltOncePerOrderedPairFadeWithTheWarpAndLeaveOnceFaded)
    {
        ASSERT_EQ(m_routes->m_matInst.get(), m_template.get());
        // Actors 1 and 2 are 6000 apart, long enough for a ribbon. Actor 3 is 300 from actor 1,
        // below the shortest leg of 500.
        CMyEntity* ship = addActor(1, SVec3DD(-3000.0, 0.0, 5000.0));
        addActor(2, SVec3DD(3000.0, 0.0, 5000.0));
        addActor(3, SVec3DD(-3000.0, 300.0, 5000.0));
        CWarpComponent* warp = add(ship, new CWarpComponent(*ship->getComponent<CActorComponent>()));
        // The fade follows the warp of the actor the player controls, so without this the warp
        // component would have no effect on the ribbons.
        m_client->m_player->m_controlledActorID = 1;

        // Unknown actors and paths without a leg of 500 make nothing.
        m_routes->setRoutes(routes({{1, 2}, {1, 9}, {1, 3}}));
        ASSERT_EQ(m_routes->getRoutes().getSize(), 1u);
        // This refers into the route array, so it is used only until the next list arrives, which
        // may move the entries. Later checks fetch the route again.
        const SClientTradeRouteData& first = m_routes->getRoutes()[0];
        ASSERT_NE(first.m_object, nullptr);
        // Held here: the route lets go of its object when it leaves.
        CRefPtr<CObject> object = first.m_object;
        EXPECT_EQ(object->getParent(), m_scene->getRootNode());
        // The vertices are relative to this point, here (0, 0, 5000), which keeps their float
        // values small wherever in the world the route lies.
        EXPECT_EQ(object->getPosition().z, 5000.0) << "placed at the midpoint";
        EXPECT_NE(first.m_material.get(), m_template.get()) << "a copy of its own";
        // With these two values the ribbon is invisible up to 250 from the eye and reaches full
        // brightness 2000 further out, at 2250.
        EXPECT_FLOAT_EQ(userParameter(*first.m_material, "depthoffade").x, 2000.0f);
        EXPECT_FLOAT_EQ(userParameter(*first.m_material, "startfade").x, 250.0f);
        EXPECT_FALSE(object->m_castShadows);

        // The server's list, as its message reaches the HUD.
        m_client->m_hudPipe = m_pipe;
        // Goes the whole way of a server message: written to bytes, dispatched by a network
        // manager and passed on to the HUD that the client names. That is why m_hudPipe is set
        // just before and cleared after.
        CGameMessageWriter message;
        // Both directions between the same two actors count as two routes, because the order of
        // the pair matters.
        STradeRoutesMessage{{{1, 2}, {2, 1}}}.write(message);
        CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr))
            ->dispatch(message.getBytes().data(), message.getBytes().size());
        m_client->m_hudPipe = nullptr;
        ASSERT_EQ(m_routes->getRoutes().getSize(), 2u);
        // The same object pointer proves that the known route was kept and not built a second
        // time.
        EXPECT_EQ(m_routes->getRoutes()[0].m_object.get(), object) << "the same list builds nothing again";
        EXPECT_NE(m_routes->getRoutes()[1].m_object.get(), object);

        // Not warping: invisible.
        m_routes->update(0.5f);
        EXPECT_EQ(m_routes->getRoutes()[0].m_fade, 0.0f);
        EXPECT_FALSE(object->isEnabled());
        // From here on the fade rises by the frame time, so a full fade takes one second.
        warp->m_warpMode.setStoredValues(TWarpMode::Warping);
        // The last step would reach 1.25 and is held at 1.
        const struct
        {
            float dt;
            float fade;
        } steps[] = {{0.25f, 0.25f}, {0.5f, 0.75f}, {0.5f, 1.0f}};
        for (const auto& step : steps)
        {
            m_routes->update(step.dt);
            const SClientTradeRouteData& route = m_routes->getRoutes()[0];
            EXPECT_FLOAT_EQ(route.m_fade, step.fade);
            // Read from the route's own material copy: the colour is fixed, and the fade travels
            // in its alpha.
            const SVec4DF colour = userParameter(*route.m_material, "colour");
            EXPECT_FLOAT_EQ(colour.x, 0.1f);
            EXPECT_FLOAT_EQ(colour.y, 0.5f);
            EXPECT_FLOAT_EQ(colour.z, 1.0f);
            EXPECT_FLOAT_EQ(colour.w, step.fade);
            EXPECT_TRUE(object->isEnabled());
        }
        // A hidden HUD hides the ribbons.
        m_pipe->m_hudLevel = 0;
        // A step of zero time shows that hiding takes effect at once, even from a full fade and
        // while the ship still warps.
        m_routes->update(0.0f);
        EXPECT_EQ(m_routes->getRoutes()[0].m_fade, 0.0f);
        EXPECT_FALSE(object->isEnabled());
        m_pipe->m_hudLevel = 2;
        // A whole second brings both routes back to a fade of 1, the starting point for the
        // removal below.
        m_routes->update(1.0f);

        // Dropped while warping: it fades out over a second first, and leaves at the next list.
        m_routes->setRoutes(routes({{2, 1}}));
        ASSERT_EQ(m_routes->getRoutes().getSize(), 2u);
        // The missing route is marked and stays in the list, so that update can go on fading it
        // while the other one keeps its full fade.
        EXPECT_TRUE(m_routes->getRoutes()[0].m_removed);
        m_routes->update(0.5f);
        EXPECT_FLOAT_EQ(m_routes->getRoutes()[0].m_fade, 0.5f);
        EXPECT_FLOAT_EQ(m_routes->getRoutes()[1].m_fade, 1.0f);
        // The same list again at a fade of 0.5: setRoutes drops a marked route only once it is
        // invisible.
        m_routes->setRoutes(routes({{2, 1}}));
        ASSERT_EQ(m_routes->getRoutes().getSize(), 2u) << "still visible";
        // Brings the fade to 0, but the entry itself goes with the setRoutes call after it.
        m_routes->update(0.5f);
        m_routes->setRoutes(routes({{2, 1}}));
        ASSERT_EQ(m_routes->getRoutes().getSize(), 1u);
        EXPECT_EQ(m_routes->getRoutes()[0].m_fromActorID, 2u);
        // Can still be asked because the test holds its own reference to the object.
        EXPECT_EQ(object->getParent(), nullptr) << "out of the scene";
        warp->m_warpMode.setStoredValues(TWarpMode::None);
    }
} // namespace ClientTradeRouteTest

namespace ClientTradeRouteDrawTest
{
    using ClientTradeRouteTest::removeActors;

    constexpr std::uint32_t C_VIEW = 32;
    // The route runs across the view this far ahead of the eye, far longer than the view is wide.
    constexpr double C_AHEAD = 300.0;
    // The view shows 300 to either side at that distance. That part is at least 3700 from both
    // ends, well past the 2600 where the ribbon reaches its full width.
    constexpr double C_HALF_LENGTH = 4000.0;
    // The template's glow per unit of its "colour" times its alpha.
    constexpr float C_GLOW = 1e-3f;
    // The colour the route sets on its material, from which the expected texels are worked out.
    constexpr float C_COLOUR[3] = {0.1f, 0.5f, 1.0f};

    // A route between two actors seen from the origin through the standard rendering pipe, read back from its
    // light buffer: the eye looks along +z with a 90 degree view at the route running along x.
    class ClientTradeRouteDrawTest : public CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            // Must come first, since the pipe and the materials made below belong to the renderer
            // in use.
            if (m_depthMode != 0)
            {
                startRenderer(m_depthMode);
            }
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            setBackBuffer(C_VIEW, C_VIEW);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("TradeRouteEye"));
            m_camera->setAspectRatio(1.0f);
            // A quarter turn in radians. With the aspect ratio of 1 the view covers 300 in each
            // direction from its middle at a depth of 300.
            m_camera->setFieldOfView(1.5707964f);
            m_camera->setNearPlane(1.0f);
            m_camera->setFarPlane(10000.0f);
            m_camera->m_useAutoExposure = false;
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("TradeRouteRendering"),
                                                                   CString("TradeRouteNoConfig.xml"));
            ASSERT_NE(m_pipe, nullptr) << testLog();
            // Made before the HUD pipe at the end of this function, because the route looks its
            // template up when the pipe is built.
            m_template = glowTemplate();
            ASSERT_NE(m_template, nullptr) << testLog();

            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString("TradeRouteNone.xml")));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            // The application shares the scene and the renderer of the fixture and does not make
            // its own.
            m_application->m_scene = m_scene;
            m_application->m_renderer = CRefPtr<C3DRenderer>(m_renderer.get());
            m_client->m_application = m_application.get();
            m_client->m_actorManager =
                CRefPtr<CGameActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_hud = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(m_client.get()));
        }

        void TearDown() override
        {
            // The HUD goes first: its routes have objects in the scene and use the template and
            // the client.
            m_hud = nullptr;
            removeActors(*m_client->m_actorManager, m_entities);
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client->m_application = nullptr;
            // Scene and renderer belong to the shared fixture, so they are taken off the
            // application before it shuts down.
            m_application->m_scene = nullptr;
            m_application->m_renderer = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            m_template = nullptr;
            m_material = nullptr;
            m_pipe = nullptr;
            m_camera = nullptr;
            CFileUtils::removeAlias("Dev");
            CSharedDeviceSceneTest::TearDown();
        }

        // An unlit template under the route material's name, glowing with its "colour" times that colour's alpha.
        CRefPtr<CCompiledMaterialInstance> glowTemplate()
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
            made->m_compiledName = CNameTag("TradeRouteDrawMaterial");
            made->m_settings.m_lightingModel = 0;
            made->m_settings.m_cullMode = 0;
            CRefPtr<CMaterialNodeUserVectorParameter> colour =
                CMaterialManager::_registerNode(manager, new CMaterialNodeUserVectorParameter());
            colour->m_name = "colour";
            CMaterialTarget* target = made->getOrCreateTarget(5).get();
            target->setInput(0, makeConstantVectorNode(0.0f, 0.0f, 0.0f, 1.0f).get(), TMaterialValueType::Float4);
            // Spreads the alpha over the four channels, so that the product is the colour times
            // its alpha. At a fade of 0.5 the green is 0.5 * 0.5 = 0.25, and with C_GLOW it
            // becomes 0.00025.
            CRefPtr<CMaterialNode> faded =
                makeMulNode(colour.get(), makeSwizzleNode(colour.get(), "wwww").get(), TMaterialValueType::Float4);
            target->setInput(4,
                             makeMulNode(makeConstantVectorNode(C_GLOW, C_GLOW, C_GLOW, 1.0f).get(), faded.get(),
                                         TMaterialValueType::Float4)
                                 .get(),
                             TMaterialValueType::Float4);
            m_material = manager->createStandardMaterialCompiler()->compile(*made, 5);
            // A failed compile returns null, and SetUp then stops with the captured log as its
            // message.
            if (!m_material)
            {
                return nullptr;
            }
            return CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(CClientTradeRoute::C_MATERIAL_NAME), m_material.get()));
        }

        CMyEntity* addActor(std::uint32_t id, const SVec3DD& position)
        {
            CRefPtr<CMyEntity> entity = m_entities.createEntity();
            auto* actor = new CActorComponent(m_client.get(), id, 0);
            actor->setEntityManager(&m_entities, getComponentTypeID<CActorComponent>());
            entity->addComponent(actor);
            actor->release();
            auto* node = new CNodeComponent();
            node->setEntityManager(&m_entities, getComponentTypeID<CNodeComponent>());
            entity->addComponent(node);
            node->release();
            // This node is not added to the scene tree. Its position alone is enough for the route
            // to be built.
            node->m_node = m_scene->getResourceManager()->createTransformNode(CNameTag());
            node->m_node->setPosition(position);
            m_client->m_actorManager->m_actors.setAt(id, entity);
            return entity.get();
        }

        // The player's ship (actor 1, which can warp) and actor 2 at the two ends of a route across the view.
        CWarpComponent* addShipsAcrossTheView()
        {
            CMyEntity* ship = addActor(1, SVec3DD(-C_HALF_LENGTH, 0.0, C_AHEAD));
            addActor(2, SVec3DD(C_HALF_LENGTH, 0.0, C_AHEAD));
            // The warp component is built on the ship's actor component, so addActor has to have
            // added that one before.
            auto* warp = new CWarpComponent(*ship->getComponent<CActorComponent>());
            warp->setEntityManager(&m_entities, getComponentTypeID<CWarpComponent>());
            ship->addComponent(warp);
            warp->release();
            m_client->m_player->m_controlledActorID = 1;
            return warp;
        }

        // One frame of the HUD's update and of the scene's pipes; the light buffer's texels.
        std::vector<float> frame(float dt)
        {
            // The HUD goes first, so that the new fade and the visibility of the ribbon count for
            // this very frame.
            m_hud->update(dt);
            // Changes to the scene tree are queued, so a ribbon just added has to be applied
            // before the scene updates and the pipe collects what to draw.
            m_scene->applyQueuedTreeChanges();
            m_scene->update(dt);
            m_pipe->update(dt);
            m_pipe->prepare(m_camera.get());
            // Depth is cleared to the far end of the range, which is 0 when depth is reversed and
            // 1 otherwise. With the wrong value the ribbon would fail the depth test.
            m_renderer->clear(true, true, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), m_depthMode == 3 ? 0.0f : 1.0f);
            m_pipe->render(m_camera.get());
            // Unbinds the light buffer as a target before its texels are read.
            m_renderer->bindDefaultRenderTargets();
            return floats(m_pipe->getHDR()->m_lightBuffer->getTexture());
        }

        // Texels whose centre lies clearly on the ribbon (1) or off it (0), -1 near its edges: seen from the origin
        // the ribbon, its normals pointing back at the eye, spans y = +-100 k over its length at z = C_AHEAD, k the
        // smooth step of the distance to the nearer end.
        static std::vector<int> expectedRibbon()
        {
            std::vector<int> inside(C_VIEW * C_VIEW, -1);
            for (std::uint32_t x = 0; x < C_VIEW; ++x)
            {
                // Takes the middle of the texel to a place at the distance of the route: column 0
                // lies at (0.5 / 32 * 2 - 1) * 300, about -290.6.
                const double worldX = ((x + 0.5) / C_VIEW * 2.0 - 1.0) * C_AHEAD;
                const double w = std::clamp((C_HALF_LENGTH - std::abs(worldX) - 100.0) / 2500.0, 0.0, 1.0);
                // Converts the half width to texels. Across this view w is 1, so it is 100 / 300 *
                // 16, about 5.33 rows.
                const double halfHeight = 100.0 * (3.0 - 2.0 * w) * w * w / C_AHEAD * 0.5 * C_VIEW;
                for (std::uint32_t y = 0; y < C_VIEW; ++y)
                {
                    const double edge = std::abs(y + 0.5 - 0.5 * C_VIEW) - halfHeight;
                    // The margin leaves out texels that the edge may cut. Row 11 is 0.83 inside
                    // and counts as ribbon, row 10 is 0.17 outside and stays undecided, and row 9
                    // is clearly off. That leaves rows 11 to 20.
                    inside[y * C_VIEW + x] = edge < -0.6 ? 1 : (edge > 0.6 ? 0 : -1);
                }
            }
            return inside;
        }

        static int expectGlow(const std::vector<float>& texels, const std::vector<int>& inside, float fade)
        {
            // Mirrors the template's product. At a fade of 0.5 the three channels are 0.00005,
            // 0.00025 and 0.0005.
            const double colour[3] = {C_GLOW * C_COLOUR[0] * fade, C_GLOW * C_COLOUR[1] * fade,
                                      C_GLOW * C_COLOUR[2] * fade};
            return expectGlowTexels(texels, inside, C_VIEW, colour, 1e-7);
        }

        // The renderer's depth mode (3: reversed depth).
        std::int32_t m_depthMode = 0;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CStandardRenderingPipe> m_pipe;
        CRefPtr<CCompiledMaterial> m_material;
        CRefPtr<CCompiledMaterialInstance> m_template;
        CMyEntityManager m_entities;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
        CRefPtr<CHUDPipe> m_hud;
    };

    TEST_F(ClientTradeRouteDrawTest, TheRibbonGlowsAcrossTheViewWhileTheShipWarpsAndGoesAfter)
    {
        CWarpComponent* warp = addShipsAcrossTheView();
        CArray<STradeRouteInfo> list;
        list.add(STradeRouteInfo{1, 2});
        m_hud->m_tradeRoute->setRoutes(list);
        ASSERT_EQ(m_hud->m_tradeRoute->getRoutes().getSize(), 1u);

        const std::vector<int> inside = expectedRibbon();
        // Without a warp the ribbon must leave the picture black, although the route already
        // exists.
        expectGlow(frame(0.1f), inside, 0.0f);
        warp->m_warpMode.setStoredValues(TWarpMode::Warping);
        // The mask marks ten rows of 32 texels, 320 in all, as clearly on the ribbon, so the bound
        // of 200 leaves room.
        EXPECT_GT(expectGlow(frame(0.5f), inside, 0.5f), 200);
        expectGlow(frame(1.0f), inside, 1.0f);
        warp->m_warpMode.setStoredValues(TWarpMode::None);
        // After the warp ends the fade falls at the rate it rose: a quarter of a second takes it
        // from 1 to 0.75, and the next full second is held at 0.
        expectGlow(frame(0.25f), inside, 0.75f);
        expectGlow(frame(1.0f), inside, 0.0f);
        EXPECT_FALSE(m_hud->m_tradeRoute->getRoutes()[0].m_object->isEnabled());
    }

    // On a renderer in the depth mode the shipped configuration selects, which its materials are compiled for.
    class ClientTradeRouteShippedDrawTest : public ClientTradeRouteDrawTest
    {
    protected:
        // Set in the constructor because SetUp, which runs after it, reads the mode to decide
        // whether to start another renderer.
        ClientTradeRouteShippedDrawTest() { m_depthMode = shippedDepthMode(); }
    };

    // The game data's own template, registered from its table of contents as the client's start does: the route's
    // colour is added onto the scene, brightest along the middle (1 - (y / 100)^2 across the full width) and faded
    // near the eye (nothing within 250 of it, full brightness from 2250 on); here the route is 300 to 425 away.
    TEST_F(ClientTradeRouteShippedDrawTest, TheShippedTemplateAddsTheColourBrightestAlongTheMiddleAndFadedNearTheEye)
    {
        // The fixture's own template has the same name as the shipped one, so it has to go before
        // the game data is registered. The HUD is dropped ahead of it because its route holds that
        // template.
        m_hud = nullptr;
        m_template = nullptr;
        m_material = nullptr;
        ASSERT_TRUE(registerGameDataMaterials());
        EXPECT_TRUE(CNameManager::hasEntry(CNameTag(CClientTradeRoute::C_MATERIAL_NAME)));
        // A new pipe is needed, since the route looks for its template while the pipe is being
        // built.
        m_hud = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(m_client.get()));
        ASSERT_NE(m_hud->m_tradeRoute->m_matInst, nullptr) << testLog();
        EXPECT_EQ(m_hud->m_tradeRoute->m_matInst->getName(), CNameTag(CClientTradeRoute::C_MATERIAL_NAME));

        CWarpComponent* warp = addShipsAcrossTheView();
        warp->m_warpMode.setStoredValues(TWarpMode::Warping);
        CArray<STradeRouteInfo> list;
        list.add(STradeRouteInfo{1, 2});
        m_hud->m_tradeRoute->setRoutes(list);
        ASSERT_EQ(m_hud->m_tradeRoute->getRoutes().getSize(), 1u);

        // Half faded in; every texel centre lies well inside or outside the ribbon, where it is full width.
        const float fade = 0.5f;
        // The fade rises by one per second from 0, so the frame time doubles as the expected fade.
        const std::vector<float> texels = frame(fade);
        int lit = 0;
        for (std::uint32_t y = 0; y < C_VIEW; ++y)
        {
            for (std::uint32_t x = 0; x < C_VIEW; ++x)
            {
                const double worldX = ((x + 0.5) / C_VIEW * 2.0 - 1.0) * C_AHEAD;
                const double worldY = ((y + 0.5) / C_VIEW * 2.0 - 1.0) * C_AHEAD;
                // The place across the ribbon, from -1 at one edge to 1 at the other. Row 11 gives
                // about -0.84 and row 10 about -1.03, so no texel centre lies on an edge.
                const double across = worldY / 100.0;
                const double distance = std::sqrt(worldX * worldX + worldY * worldY + C_AHEAD * C_AHEAD);
                // Near the middle, at texel (15, 15), the distance is about 300.3 and the fade
                // near the eye 0.025. The profile across is 0.991 there, so at half fade the blue
                // channel is about 0.0125.
                const double glow =
                    std::abs(across) < 1.0 ? (1.0 - across * across) * std::clamp((distance - 250.0) / 2000.0, 0.0, 1.0)
                                           : 0.0;
                lit += glow > 0.0 ? 1 : 0;
                const std::size_t texel = (std::size_t(y) * C_VIEW + x) * 4;
                for (int c = 0; c < 3; ++c)
                {
                    const double expected = C_COLOUR[c] * fade * glow;
                    // The tolerance is 0.2 percent of the value, plus a small fixed part for
                    // texels off the ribbon, where the expected value is zero.
                    EXPECT_NEAR(texels[texel + c], expected, 2e-3 * expected + 1e-7)
                        << "texel " << x << ", " << y << " channel " << c;
                }
            }
        }
        // Guards the rule worked out above: rows 11 to 20 light up over the whole width, so the
        // comparison cannot pass on an empty picture.
        EXPECT_EQ(lit, 10 * static_cast<int>(C_VIEW));
        EXPECT_EQ(testLog().find("m_matInst != nullptr"), std::string::npos);
        warp->m_warpMode.setStoredValues(TWarpMode::None);
    }
} // namespace ClientTradeRouteDrawTest
