// The tab menu's scene pages in whole frames as the application draws them at 640 x 360: the standard rendering
// pipe with the HUD pipe and the GUI pipe under it, read back from the sRGB back buffer on the suite's Direct3D 11
// stand-in. The ship page frames the type's model from its start angles, here lit by a lamp at its eye in place of
// its sun, so that the faces turned to the camera show lit; the star map lends the view a scene of its own, so
// nothing of the game's scene shows behind it.
#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/Menus/CClientMenuScenePage.h"
#include "Client/GUI/Menus/CClientShipMenu.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestPlanetActorManager.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/GameDataAssets.h"
#include "Client/Tests/GUISettle.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientMenuViewTest
{
    // A quarter of a 1280 x 720 window's pixels: the menus and the HUD scale with the window, and what the checks
    // read (the model against the page's empty scene, the banner's text, the box's edges) shows as well at it.
    constexpr std::uint32_t C_W = 640;
    constexpr std::uint32_t C_H = 360;
    // A place in the menus' 1920 x 1080 reference frame, in this window's pixels.
    constexpr double ref(double at) { return at * C_W / 1920.0; }
    // Left of the page's right side panel, right of its left one.
    constexpr double C_PANEL_LEFT = ref(450.0);
    constexpr double C_PANEL_RIGHT = ref(1470.0);
    // Beside the model, in the page's empty scene.
    constexpr double C_MARGIN = ref(36.0);
    // Right of the game's box before its camera, left of the page's right panel.
    constexpr auto C_ASIDE = static_cast<std::uint32_t>(ref(1350.0));
    constexpr float C_FIELD_OF_VIEW = 1.0471976f;
    // The ship model: a box longer than it is wide, as a ship's hull.
    constexpr float C_HALF[3] = {0.2f, 0.1f, 1.0f};
    // A fixed exposure (half stops) for hulls lit as brightly as in the pages' sunlight; the glowing box's emission
    // shows at it.
    constexpr float C_APERTURE = 26.0f;
    constexpr float C_GLOW = 3000.0f;
    // The lamp at the page's eye that lights the models' near faces grey at that exposure, per square kilometre
    // of its distance to the model's centre.
    constexpr double C_LAMP = 7.5e10;

    class ClientMenuViewTest : public CClientApplicationSuiteTest
    {
    public:
        static void SetUpTestSuite()
        {
            Orvane::Platform::Tests::useTestFonts();
            CClientApplicationSuiteTest::SetUpTestSuite();
        }

    protected:
        void SetUp() override
        {
            CClientApplicationSuiteTest::SetUp();
            m_application->m_antiAliasingQuality = 0;
            C3DRenderer* renderer = sharedRenderer();
            renderer->setViewport(SViewport(static_cast<float>(C_W), static_cast<float>(C_H)));
            // The window's size, which the rendering pipe's targets follow.
            m_chain = new CRecordingSwapChain(C_W, C_H);
            renderer->setSwapChain(m_chain);
            m_client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->m_state = TClientState::Ingame;

            // The client's pipes as its start-up arranges them: the GUI pipe under the HUD pipe under the
            // application's standard rendering pipe.
            m_hud = makeHUDPipe(m_client.get());
            m_hud->m_fade = 1.0f;
            m_hud->addChild(m_client->m_uiManager->m_guiPipe.get());
            m_client->m_hudPipe = m_hud;
            m_scene->getPipeManager()->createStandardRenderingPipe(m_pipeline, CNameTag("MenuViewRendering"),
                                                                   CString("MenuViewNone.xml"));
            ASSERT_NE(m_pipeline, nullptr) << testLog();
            m_pipeline->addChild(m_hud.get());
            m_application->m_renderPipe = m_pipeline;
            // The suite's renderer outlives the test: a name of its own each time.
            static int s_backBuffers = 0;
            const CString name = CString("_test_menuViewBack_") + CString::fromUInt(s_backBuffers++);
            m_back = renderer->getTextureManager()->createRenderTarget(CNameTag(name), C_W, C_H, CHUDPipe::C_FORMAT_SRGB,
                                                                       1, 0, false);

            // The game's camera, which the pages clone: a fixed exposure, as one frame is too few to adapt.
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("MenuViewEye"));
            m_camera->setNearPlane(0.01f);
            m_camera->setFarPlane(1000.0f);
            m_camera->setFieldOfView(C_FIELD_OF_VIEW);
            m_camera->setAspectRatio(static_cast<float>(C_W) / static_cast<float>(C_H));
            m_camera->m_useAutoExposure = false;
            m_camera->m_apertureSize = C_APERTURE;
            m_scene->getRootNode()->addChild(m_camera.get());
            m_scene->setCamera(m_camera.get());
            m_application->m_camera = m_camera;

            // White boxes: lit for the ship model, glowing for the game's scene.
            m_litBox = boxMesh("Tests/MenuViewLitBox", material("Tests/MenuViewLit", false));
            m_glowingBox = boxMesh("Tests/MenuViewGlowingBox", material("Tests/MenuViewGlowing", true));
            ASSERT_TRUE(m_litBox != nullptr && m_glowingBox != nullptr) << testLog();

            // The Interceptor's class shows the lit box; the actor manager builds it as the application's loader.
            std::ofstream(m_folder / "Interceptor.xml")
                << "<Interceptor><CActorComponent/><CClientNodeComponent><Object Mesh='Tests/MenuViewLitBox'/>"
                   "</CClientNodeComponent></Interceptor>";
            std::ofstream(m_folder / "MenuViewActors.xml")
                << "<ActorsList><ActorType ClassName='Interceptor' ConfigFile='" << (m_folder / "Interceptor.xml")
                << "'/></ActorsList>";
            m_actors = CRefPtr<CTestPlanetActorManager>::adopt(new CTestPlanetActorManager(m_application.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString((m_folder / "MenuViewActors.xml").c_str())));
            m_client->m_actorManager = m_actors;
            m_application->m_actorLoader = m_actors;
            // The player's replicated values live in the actor manager's properties.
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));

            m_menus = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(m_client.get()));
            m_client->m_menuManager = m_menus;
            m_menus->updateLayout();
        }

        void TearDown() override
        {
            if (m_menus != nullptr)
            {
                if (m_lamp != nullptr && m_lamp->getParent() != nullptr)
                {
                    m_lamp->getParent()->removeChild(m_lamp.get());
                }
                m_lamp = nullptr;
                m_menus->closeGameMenu();
            }
            if (m_gameBox != nullptr)
            {
                m_scene->getRootNode()->removeChild(m_gameBox.get());
                m_gameBox = nullptr;
            }
            m_client->m_menuManager = nullptr;
            m_menus = nullptr;
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_application->m_actorLoader = nullptr;
            m_actors = nullptr;
            m_application->m_renderPipe = nullptr;
            m_pipeline = nullptr;
            if (m_hud != nullptr)
            {
                m_hud->endBatch();
            }
            m_client->m_hudPipe = nullptr;
            m_hud = nullptr;
            m_application->m_camera = nullptr;
            if (m_camera != nullptr && m_camera->getParent() != nullptr)
            {
                m_camera->getParent()->removeChild(m_camera.get());
            }
            m_camera = nullptr;
            m_litBox = nullptr;
            m_glowingBox = nullptr;
            m_materials.clear();
            m_back = nullptr;
            m_client->m_stateManager = nullptr;
            m_client->m_uiManager = nullptr;
            CFileUtils::removeAlias("UI");
            if (m_chain != nullptr)
            {
                sharedRenderer()->setSwapChain(nullptr);
                m_chain->release();
                m_chain = nullptr;
            }
            CClientApplicationSuiteTest::TearDown();
        }

        // A white standard material: lit by the scene's lights, or glowing whatever the light.
        CCompiledMaterial* material(const char* name, bool glowing)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
            made->m_compiledName = CNameTag(name);
            made->m_settings.m_lightingModel = 0;
            CMaterialTarget* target = made->getOrCreateTarget(5).get();
            target->setInput(0, makeConstantVectorNode(glowing ? 0.0f : 1.0f, glowing ? 0.0f : 1.0f,
                                                       glowing ? 0.0f : 1.0f, 1.0f)
                                    .get(),
                             TMaterialValueType::Float4);
            if (glowing)
            {
                target->setInput(4, makeConstantVectorNode(C_GLOW, C_GLOW, C_GLOW, 1.0f).get(),
                                 TMaterialValueType::Float4);
            }
            CRefPtr<CCompiledMaterial> compiled = manager->createStandardMaterialCompiler()->compile(*made, 5);
            m_materials.push_back(compiled);
            return compiled.get();
        }

        // A box of C_HALF around its origin, faces with outward normals, each triangle counter-clockwise seen from
        // outside (the engine's front faces), drawn with the material.
        CRefPtr<CStaticMesh> boxMesh(const char* name, CCompiledMaterial* with)
        {
            if (with == nullptr)
            {
                return nullptr;
            }
            std::vector<float> vertices;
            for (int axis = 0; axis < 3; ++axis)
            {
                for (const float sign : {1.0f, -1.0f})
                {
                    const int u = (axis + 1) % 3;
                    const int v = (axis + 2) % 3;
                    const float corners[6][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
                    for (const auto& corner : corners)
                    {
                        float p[3];
                        float n[3] = {0.0f, 0.0f, 0.0f};
                        p[axis] = sign * C_HALF[axis];
                        p[u] = corner[0] * C_HALF[u];
                        p[v] = corner[1] * C_HALF[v] * sign;
                        n[axis] = sign;
                        vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2]});
                    }
                }
            }
            C3DRenderer* renderer = sharedRenderer();
            CRefPtr<CVertexFormat> format = renderer->createVertexFormat();
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
            format->commit();
            const auto count = static_cast<std::uint32_t>(vertices.size() / 6);
            CRefPtr<CVertexBuffer> buffer =
                renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices.data(), count, 0);
            CRefPtr<CVertexBufferGroup> group = renderer->createVertexBufferGroup(&buffer, 1, nullptr);
            const SBox3DD box(SVec3DD(-C_HALF[0], -C_HALF[1], -C_HALF[2]), SVec3DD(C_HALF[0], C_HALF[1], C_HALF[2]));
            const double radius = std::sqrt(C_HALF[0] * C_HALF[0] + C_HALF[1] * C_HALF[1] + C_HALF[2] * C_HALF[2]);
            auto segment = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), renderer, group.get(), box, SSphere3DD(SVec3DD(0.0, 0.0, 0.0), radius), count, 0));
            segment->setMaterialInstance(with->getDefaultInstance().get());
            return renderer->getGeometryManager()->createStaticMesh(CNameTag(name), group.get(), &segment, 1, box, 0,
                                                                   count, CArray<CRefPtr<CMeshSocket>>());
        }

        // One frame as the application runs it, after the menus' update and the GUI's layout; the back buffer.
        std::vector<std::uint8_t> frame()
        {
            const float dt = 1.0f / 60.0f;
            m_menus->update(dt);
            settleGUI(*m_client->m_uiManager->m_guiManager);
            m_scene->update(dt);
            m_pipeline->update(dt);
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            CCamera* camera = m_application->m_overrideCamera != nullptr ? m_application->m_overrideCamera.get()
                                                                          : m_application->m_camera.get();
            m_pipeline->prepare(camera);
            renderer->resetStates();
            CRenderTargetView* back = m_back.get();
            renderer->setRenderTargets(1, &back, nullptr);
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            m_pipeline->render(camera);
            renderer->endFrame();
            return readSubresource(*sharedDevice(), static_cast<CDX11Texture*>(m_back->getTexture())->getResource(), 0);
        }

        // The page's sun off and a lamp at its eye instead: the faces that look at the camera are lit, those that
        // look away stay dark. Drawn from outside, a hull shows only the former.
        void lightFromTheEye(CClientShipMenu& page)
        {
            page.m_sunLight->setIntensity(0.0);
            m_lamp = m_scene->getResourceManager()->createPointLight();
            const double distance = 1.75 * page.m_shipNode->getWorldSphere()->getSphere().radius;
            m_lamp->setIntensity(C_LAMP * distance * distance);
            m_lamp->setRange(1000.0);
            page.m_camera->addChild(m_lamp.get());
        }

        static std::array<int, 3> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * C_W + x) * 4;
            return {at[0], at[1], at[2]};
        }

        CRecordingSwapChain* m_chain = nullptr;
        CRefPtr<CHUDPipe> m_hud;
        CRefPtr<CStandardRenderingPipe> m_pipeline;
        CRefPtr<CRenderTargetView> m_back;
        CRefPtr<CPerspectiveCamera> m_camera;
        std::vector<CRefPtr<CCompiledMaterial>> m_materials;
        CRefPtr<CPointLight> m_lamp;
        CRefPtr<CStaticMesh> m_litBox;
        CRefPtr<CStaticMesh> m_glowingBox;
        CRefPtr<CStaticMeshInstance> m_gameBoxMesh;
        CRefPtr<CObject> m_gameBox;
        CRefPtr<CTestPlanetActorManager> m_actors;
        CRefPtr<CClientMenuManager> m_menus;
    };

    // Where a camera shows a point, by its view and projection (rows are points: p x M).
    std::array<double, 2> projected(CCamera& camera, const SVec3DD& point)
    {
        const SVec3DD v = camera.getViewMatrix().transformPoint(point);
        const SMatrix44F& m = camera.getProjectionMatrix();
        double clip[4];
        for (int j = 0; j < 4; ++j)
        {
            clip[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j) + m(3, j);
        }
        return {(clip[0] / clip[3] + 1.0) / 2.0 * C_W, (1.0 - clip[1] / clip[3]) / 2.0 * C_H};
    }

    // The leftmost column of the box's corners as the camera shows them.
    double leftOf(CCamera& camera, const SBox3DD& box)
    {
        double left = C_W;
        for (int corner = 0; corner < 8; ++corner)
        {
            const SVec3DD at((corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                             (corner & 4) != 0 ? box.max.z : box.min.z);
            left = std::min(left, projected(camera, at)[0]);
        }
        return left;
    }

    int brightness(const std::array<int, 3>& p)
    {
        return std::min({p[0], p[1], p[2]});
    }

    TEST_F(ClientMenuViewTest, TheShipPageShowsItsLitModelAndTheStarMapHidesTheGamesScene)
    {
        // The ship page opens on the Interceptor (the player's spawn type is none of the six), affordable.
        m_client->m_player->m_gamePlayer.m_creds.setStoredValues(100u);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        auto* ship = dynamic_cast<CClientShipMenu*>(m_menus->m_shipMenu.get());
        ASSERT_NE(ship, nullptr);
        ASSERT_NE(ship->m_shipNode, nullptr) << testLog();
        lightFromTheEye(*ship);
        std::vector<std::uint8_t> shown = frame();

        // The box's outline as the CPU projects its corners through the page's camera; left and right of it,
        // between the side panels, the page's empty scene. The page looks at the box's near end, whose face
        // looks back at the lamp.
        CCamera& camera = *m_application->m_overrideCamera;
        const std::array<double, 2> nearFace = projected(camera, SVec3DD(0.0, 0.0, 0.9 * C_HALF[2]));
        const auto row = static_cast<std::uint32_t>(nearFace[1]);
        double left = C_W;
        double right = 0.0;
        for (int corner = 0; corner < 8; ++corner)
        {
            const SVec3DD at((corner & 1) != 0 ? C_HALF[0] : -C_HALF[0], (corner & 2) != 0 ? C_HALF[1] : -C_HALF[1],
                             (corner & 4) != 0 ? C_HALF[2] : -C_HALF[2]);
            const std::array<double, 2> p = projected(camera, at);
            left = std::min(left, p[0]);
            right = std::max(right, p[0]);
        }
        const auto outsideLeft = static_cast<std::uint32_t>(left - C_MARGIN);
        const auto outsideRight = static_cast<std::uint32_t>(right + C_MARGIN);
        ASSERT_GT(outsideLeft, C_PANEL_LEFT) << left;
        ASSERT_LT(outsideRight, C_PANEL_RIGHT) << right;
        const std::array<int, 3> centre = pixel(shown, static_cast<std::uint32_t>(nearFace[0]), row);
        const std::array<int, 3> emptyLeft = pixel(shown, outsideLeft, row);
        const std::array<int, 3> emptyRight = pixel(shown, outsideRight, row);
        EXPECT_GT(brightness(centre), brightness(emptyLeft) + 80) << "the lit box at its centre";
        EXPECT_LE(std::max({centre[0], centre[1], centre[2]}) - brightness(centre), 40) << "white in white light";
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(emptyLeft[c], emptyRight[c], 6) << "nothing else in the page's scene";
        }
        // Just inside the outline the box still shows.
        EXPECT_GT(brightness(pixel(shown, static_cast<std::uint32_t>(left + 0.1 * (right - left)), row)),
                  brightness(emptyLeft) + 40);

        // A glowing box before the game's camera shows with the menu closed and not behind the star map.
        m_menus->closeGameMenu();
        m_gameBoxMesh = CRefPtr<CStaticMeshInstance>::adopt(new CStaticMeshInstance(m_glowingBox.get()));
        m_gameBox = m_scene->getResourceManager()->createObject(m_gameBoxMesh.get(), CNameTag("MenuViewGameBox"));
        m_gameBox->setPosition(SVec3DD(0.0, 0.0, 5.0));
        m_scene->getRootNode()->addChild(m_gameBox.get());
        shown = frame();
        const std::array<int, 3> away = pixel(shown, C_ASIDE, C_H / 2);
        EXPECT_GT(brightness(pixel(shown, C_W / 2, C_H / 2)), brightness(away) + 80) << "the game's box in view";
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Starmap));
        shown = frame();
        const std::array<int, 3> behind = pixel(shown, C_W / 2, C_H / 2);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(behind[c], pixel(shown, C_ASIDE, C_H / 2)[c], 6) << "only the star map's own scene";
        }
    }
    // Drawn smaller than the window (as on a software rasteriser), the game's scene is scaled up to the window under
    // the HUD, whose text keeps the window's size: the popup's text is, pixel for pixel, the full-size frame's.
    TEST_F(ClientMenuViewTest, TheHUDsTextKeepsTheWindowsSizeWhenTheSceneIsDrawnSmaller)
    {
        m_menus->closeGameMenu();
        m_gameBoxMesh = CRefPtr<CStaticMeshInstance>::adopt(new CStaticMeshInstance(m_glowingBox.get()));
        m_gameBox = m_scene->getResourceManager()->createObject(m_gameBoxMesh.get(), CNameTag("MenuViewScaledBox"));
        m_gameBox->setPosition(SVec3DD(0.0, 0.0, 5.0));
        m_scene->getRootNode()->addChild(m_gameBox.get());
        CRefPtr<CClientPopupInfo> popup = m_hud->addPopup(0);
        popup->m_title = CString("WARM UP");
        popup->m_text = CString("The match starts soon");
        popup->m_visibility = 1.0f;

        const std::vector<std::uint8_t> full = frame();
        EXPECT_EQ(m_pipeline->getSceneImage(), nullptr) << "at the window's size the scene needs no image of its own";
        struct SScale
        {
            SScale() { sharedRenderer()->setSceneScale(0.5f); }
            ~SScale() { sharedRenderer()->setSceneScale(1.0f); }
        };
        std::vector<std::uint8_t> scaled;
        {
            const SScale half;
            scaled = frame();
        }
        CRenderTargetView* image = m_pipeline->getSceneImage();
        ASSERT_NE(image, nullptr) << testLog();
        EXPECT_EQ(image->getTexture()->getWidth(), C_W / 2);
        EXPECT_EQ(image->getTexture()->getHeight(), C_H / 2);
        EXPECT_EQ(m_pipeline->getHDR()->m_lightBuffer->getTexture()->getWidth(), C_W / 2) << "the scene's passes too";

        // The banner's text (inside the banner, 645 to 1275 of the reference width, to 159 high) over the empty dark
        // scene.
        int brightest = 0;
        int differing = 0;
        for (auto y = static_cast<std::uint32_t>(ref(15.0)); y < ref(150.0); ++y)
        {
            for (auto x = static_cast<std::uint32_t>(ref(750.0)); x < ref(1170.0); ++x)
            {
                const std::array<int, 3> p = pixel(scaled, x, y);
                const std::array<int, 3> q = pixel(full, x, y);
                brightest = std::max(brightest, brightness(p));
                for (int c = 0; c < 3; ++c)
                {
                    differing += std::abs(p[c] - q[c]) > 1 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(brightest, 150) << "the text in the HUD's colour";
        EXPECT_EQ(differing, 0) << "the text drawn at the window's size";

        // The glowing box where the full-size frame has it, its edges still steep: along the middle row, from its
        // centre to the dark beside it, the ramp between a fifth and four fifths of the rise is at most three pixels
        // wide (a half-size picture stretched with a blur would spread it).
        const std::uint32_t row = C_H / 2;
        const int dark = brightness(pixel(scaled, C_ASIDE, row));
        const int lit = brightness(pixel(scaled, C_W / 2, row));
        ASSERT_GT(lit, dark + 80) << "the game's box in view";
        EXPECT_NEAR(lit, brightness(pixel(full, C_W / 2, row)), 6);
        int ramp = 0;
        std::uint32_t edgeScaled = 0;
        std::uint32_t edgeFull = 0;
        for (std::uint32_t x = C_W / 2; x < C_ASIDE; ++x)
        {
            const int b = brightness(pixel(scaled, x, row));
            ramp += b > dark + (lit - dark) / 5 && b < dark + 4 * (lit - dark) / 5 ? 1 : 0;
            edgeScaled = edgeScaled == 0 && b < (lit + dark) / 2 ? x : edgeScaled;
            edgeFull = edgeFull == 0 && brightness(pixel(full, x, row)) < (lit + dark) / 2 ? x : edgeFull;
        }
        EXPECT_LE(ramp, 3);
        EXPECT_NEAR(static_cast<double>(edgeScaled), static_cast<double>(edgeFull), 2.0) << "the box's edge in place";
    }

    // The game data's materials on a renderer in the depth mode the shipped configuration selects, as the game's.
    class ClientMenuViewShippedTest : public ClientMenuViewTest
    {
    public:
        static void SetUpTestSuite()
        {
            Orvane::Platform::Tests::useTestFonts();
            startSharedDeviceSuite(shippedDepthMode());
        }

    protected:
        // The assets go before the scene and renderer they were read into, as they did at the end of a test.
        void TearDown() override
        {
            m_assets.clear();
            ClientMenuViewTest::TearDown();
        }

        // The shipped materials, assets and actor classes, with the player's ship of the class named.
        void useShippedShip(const char* shipClass)
        {
            ASSERT_TRUE(registerGameDataMaterials());
            m_assets = readGameDataAssets(sharedRenderer(), m_scene.get());
            ASSERT_FALSE(m_assets.empty());
            m_actors = CRefPtr<CTestPlanetActorManager>::adopt(new CTestPlanetActorManager(m_application.get()));
            ASSERT_TRUE(m_actors->loadActorClasses("$Dev/Config/ActorsList.xml"));
            m_client->m_actorManager = m_actors;
            m_application->m_actorLoader = m_actors;
            m_client->m_player->m_shipClassID = static_cast<std::int32_t>(m_actors->findActorClass(shipClass));
        }

        std::vector<CRefPtr<CNamed>> m_assets;
    };

    // The game data's Corvette as the ship page shows it, everything from the shipped files: the outside of its
    // hull, whose segments name the shipped lit material, which the lamp shows light grey, and the paint parameters
    // the client's hull component sets on a segment's material tint the hull.
    TEST_F(ClientMenuViewShippedTest, TheShippedCorvetteShowsItsOutsideLitGreyAndTakesThePaintOnItsMaterial)
    {
        ASSERT_NO_FATAL_FAILURE(useShippedShip("Corvette"));
        m_client->m_player->m_gamePlayer.m_creds.setStoredValues(1000u);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        auto* ship = dynamic_cast<CClientShipMenu*>(m_menus->m_shipMenu.get());
        ASSERT_NE(ship, nullptr);
        ASSERT_NE(ship->m_shipNode, nullptr) << testLog();
        auto* hull = dynamic_cast<CStaticMeshInstance*>(ship->m_shipNode->getMeshInstance());
        ASSERT_NE(hull, nullptr);
        ASSERT_EQ(hull->getSegmentCount(), 3u);
        std::vector<CCompiledMaterialInstance*> materials;
        for (std::uint32_t i = 0; i < hull->getSegmentCount(); ++i)
        {
            CCompiledMaterialInstance* material = hull->getSegment(i)->getMaterialInstance();
            ASSERT_NE(material, nullptr) << "segment " << i << "\n" << testLog();
            EXPECT_EQ(material->getMaterial()->getName(), CNameTag("Materials/Ships/M_Hull"));
            materials.push_back(material);
        }

        // The hull as the page's camera shows it, from ahead and above: its origin and a point in its bow lie inside
        // it, so their pixels show the hull's outside, lit by the lamp at the eye (drawn inside out, the far faces'
        // backs would show, facing away from the lamp, dark). Left of its bounds, right of the side panel, the
        // page's empty scene.
        lightFromTheEye(*ship);
        std::vector<std::uint8_t> shown = frame();
        CCamera& camera = *m_application->m_overrideCamera;
        const SBox3DD box = hull->getBoundingBox();
        const double left = leftOf(camera, box);
        ASSERT_GT(left - C_MARGIN, C_PANEL_LEFT);
        std::vector<std::array<std::uint32_t, 2>> points;
        for (const SVec3DD& inside : {SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.5 * box.max.z)})
        {
            const std::array<double, 2> p = projected(camera, inside);
            points.push_back({static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1])});
        }
        const std::array<int, 3> empty = pixel(shown, static_cast<std::uint32_t>(left - C_MARGIN), points[0][1]);
        for (const auto& [x, y] : points)
        {
            const std::array<int, 3> grey = pixel(shown, x, y);
            EXPECT_GT(brightness(grey), brightness(empty) + 60) << "the lit hull at " << x << ", " << y << "\n"
                                                                << testLog();
            EXPECT_LE(std::max({grey[0], grey[1], grey[2]}) - brightness(grey), 30) << "grey at " << x << ", " << y;
        }

        // A full red paint, by the names the hull component sets, turns the lit hull red; at rest it is grey again.
        const std::uint32_t strength = CString("PaintStrength").getHash();
        const std::uint32_t colour = CString("PaintColour").getHash();
        for (CCompiledMaterialInstance* material : materials)
        {
            EXPECT_TRUE(material->setFloatParameter(strength, 1.0f));
            EXPECT_TRUE(material->setVectorParameter(colour, SVec4DF(1.0f, 0.05f, 0.05f, 1.0f)));
        }
        shown = frame();
        for (CCompiledMaterialInstance* material : materials)
        {
            material->setFloatParameter(strength, 0.0f);
        }
        for (const auto& [x, y] : points)
        {
            const std::array<int, 3> red = pixel(shown, x, y);
            EXPECT_GT(red[0], std::max(red[1], red[2]) + 80) << "painted red at " << x << ", " << y;
        }
        const std::array<int, 3> again = pixel(frame(), C_W / 2, C_H / 2);
        EXPECT_LE(std::max({again[0], again[1], again[2]}) - brightness(again), 30) << "unpainted again";
    }

    // The shipped Corvette's hull as the ship page's own sun lights it (from above, ahead and to the right):
    // the hull's upper side that the page's camera sees from above is lit grey against the page's empty scene, not
    // a dark silhouette.
    TEST_F(ClientMenuViewShippedTest, TheShipPagesOwnSunLightsTheHullItsCameraSees)
    {
        ASSERT_NO_FATAL_FAILURE(useShippedShip("Corvette"));
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        auto* ship = dynamic_cast<CClientShipMenu*>(m_menus->m_shipMenu.get());
        ASSERT_NE(ship, nullptr);
        ASSERT_NE(ship->m_shipNode, nullptr) << testLog();
        const std::vector<std::uint8_t> shown = frame();
        CCamera& camera = *m_application->m_overrideCamera;
        auto* mesh = dynamic_cast<CStaticMeshInstance*>(ship->m_shipNode->getMeshInstance());
        ASSERT_NE(mesh, nullptr);
        const SBox3DD box = mesh->getBoundingBox();
        const double left = leftOf(camera, box);
        const std::array<double, 2> centre = projected(camera, SVec3DD(0.0, 0.0, 0.0));
        const std::array<int, 3> empty =
            pixel(shown, static_cast<std::uint32_t>(left - C_MARGIN), static_cast<std::uint32_t>(centre[1]));
        const std::array<int, 3> hull =
            pixel(shown, static_cast<std::uint32_t>(centre[0]), static_cast<std::uint32_t>(centre[1]));
        EXPECT_GT(brightness(hull), brightness(empty) + 40)
            << hull[0] << " " << hull[1] << " " << hull[2] << " against " << empty[0] << " " << empty[1] << " " << empty[2]
            << "\n"
            << testLog();
    }
} // namespace ClientMenuViewTest
