// One whole HUD frame (update, off-screen pass, composite) at 1920 x 1080 on the Direct3D 11 stand-in with a full
// HUD: 200 indicators ahead of the viewed ship and on its radar, every instrument, eight fire groups, three text
// areas with lines, a warning, a popup, the statistics graphs and the radial menu open. Counters per frame: draw
// calls of the renderer and the technique and texture switches of the HUD's batches, with the frame's shape counts.
// References in the same run: the frame's triangles drawn as one immediate buffer per HUD batch (the floor of
// batching), and Dear ImGui building its draw lists headless for the same shapes.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Benchmarks/HUDBenchmarkClient.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/CRadialMenu.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameSpawnManager.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/Benchmarks/DX11BenchmarkDevice.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "OrvaneBenchmarkPaths.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace HUDFrameBenchmark
{
    // Builds one client with a filled HUD for the whole process and measures three ways of
    // producing the same amount of drawing. SFullHUD::frame runs update, prepare and render, and
    // leaves the batch statistics, draw calls and triangles of that frame behind. The HUD
    // benchmark times this call; the other two call it once, untimed, and take the sizes of their
    // own loops from the counts. As the three share one HUD, each frame drawn by one of them also
    // moves on the state the next one finds.
    constexpr std::uint32_t C_WIDTH = 1920;
    constexpr std::uint32_t C_HEIGHT = 1080;
    constexpr std::uint32_t C_INDICATORS = 200;
    constexpr std::uint32_t C_FIRE_GROUPS = 8;
    constexpr float C_FRAME = 1.0f / 60.0f;

    // The test fonts before the process's first font.
    const char* withTestFonts()
    {
        // Called from the argument list of the base class constructor, which is evaluated before
        // SClientWorld begins to make the device and the renderer.
        Orvane::Platform::Tests::useTestFonts();
        return "HUDFrameBenchmark";
    }

    // The client in game viewing ship 0 with its instruments, fire groups and every HUD widget filled.
    struct SFullHUD : HUDBenchmarkClient::SClientWorld
    {
        SFullHUD() : SClientWorld(withTestFonts(), static_cast<float>(C_WIDTH), static_cast<float>(C_HEIGHT))
        {
            m_application->m_windowWidth = C_WIDTH;
            m_application->m_windowHeight = C_HEIGHT;
            m_application->m_antiAliasingQuality = 0;
            m_client->m_application = m_application.get();
            m_client->m_settings.m_radar = 0;

            // The stream is a temporary and closes at the semicolon, so the file is complete when
            // loadWeapons opens it.
            std::ofstream(m_folder + "/Weapons.xml")
                << "<Weapons><Weapon><ID>Gun</ID><Shot><Type>Object</Type><Speed>1</Speed><LifeTime>2</LifeTime>"
                   "</Shot></Weapon></Weapons>";
            m_weapons = CRefPtr<CClientWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
            if (!m_weapons->loadWeapons(CString((m_folder + "/Weapons.xml").c_str())))
            {
                DX11BenchmarkDevice::failSetUp("HUDFrameBenchmark", "the weapons do not load");
            }
            m_client->m_weaponManager = m_weapons.get();
            // Yields one element per fire group, with IDs 0 to 7. The loop further down indexes
            // m_groups with the same constant, so the ship's file and the code have to agree on
            // the number.
            std::string groups;
            for (std::uint32_t i = 0; i < C_FIRE_GROUPS; ++i)
            {
                groups += "<Group ID='" + std::to_string(i) + "'/>";
            }
            std::ofstream(m_folder + "/Ship.xml")
                << "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                   "<CNodeComponent><TransformNode/></CNodeComponent><CHullComponent><HitPoints>1000</HitPoints>"
                   "</CHullComponent><CHardpointComponent>"
                << groups << "</CHardpointComponent></Ship>";
            // The actor list names the ship's file by its full path in the temporary folder.
            std::ofstream(m_folder + "/Actors.xml")
                << "<Actors><ActorType ClassName='Ship' ConfigFile='" << m_folder << "/Ship.xml'/></Actors>";
            if (!m_actors->loadActorClasses(CString((m_folder + "/Actors.xml").c_str())))
            {
                DX11BenchmarkDevice::failSetUp("HUDFrameBenchmark", "the actor classes do not load");
            }
            m_client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(m_client.get()));
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));

            m_ship = m_actors->createActor(0, 0);
            m_client->m_player->m_viewedActorID = 0;
            m_client->m_player->m_controlledActorID = 0;
            // getComponent returns a pointer to the stored pointer, and it is dereferenced
            // unchecked: this works because the ship's file lists CActorComponent. The same holds
            // for CHardpointComponent below.
            CActorComponent* actorComp = *m_ship->getComponent<CActorComponent>();
            actorComp->m_teamID.setStoredValues(0);
            // Body, engine and shield are not in the ship's file and are attached in code. The
            // engine and the shield are given the actor component of the same ship.
            auto* body = attach(new CBodyComponent());
            body->m_linearVelocity = SVec3DD(0.0, 0.0, 0.2);
            CEngineComponent* engine = attach(new CEngineComponent(actorComp));
            engine->m_powerState.setStoredValues(TPowerState::On);
            attach(new CShieldComponent(actorComp));
            CHardpointComponent* hardpoints = *m_ship->getComponent<CHardpointComponent>();
            for (std::uint32_t group = 0; group < C_FIRE_GROUPS; ++group)
            {
                const CNameTag name(CString("bench_") + CString::fromUInt(group));
                // Each hardpoint gets a single socket whose name ID is that of the hardpoint
                // itself, bench_0 to bench_7.
                CArray<CRefPtr<CMeshSocket>> sockets;
                sockets.add(CRefPtr<CMeshSocket>::adopt(new CMeshSocket()));
                sockets[0]->m_nameID = name.getID();
                const std::int32_t index = hardpoints->createHardpoint(-1, 0, name, sockets, nullptr);
                // The group number goes into the high byte and the low byte stays zero: group 3
                // stores 768, and group 7 stores 1792, well within 16 bits.
                hardpoints->m_hardpoints[static_cast<std::uint32_t>(index)].m_weapon->setStoredValues(
                    static_cast<std::uint16_t>(group << 8));
                // The index returned by createHardpoint serves twice, as the slot in m_hardpoints
                // and as the group's entry that refers to that slot.
                hardpoints->m_groups[group].m_hardpoints.add(static_cast<std::uint32_t>(index));
                hardpoints->m_groups[group].m_props->setStoredValues(1);
            }
            // The groups were filled directly and not through the component, so the flag is raised
            // by hand before updateGroups runs.
            hardpoints->m_groupsDirty = 1;
            hardpoints->updateGroups();

            m_pipe = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(m_client.get()));
            m_client->m_hudPipe = m_pipe;
            m_pipe->m_fade = 1.0f;
            m_pipe->m_fadeDirection = 1;
            m_pipe->m_hudLevel = 3;
            m_pipe->m_hudLevelSetting = 3;
            m_pipe->m_debugGraphsVisible = true;
            // frame drives the HUD through this root, so the pipe is prepared and rendered as a
            // child and not called directly.
            m_root = CRefPtr<CRenderPipe>::adopt(new CRenderPipe(m_scene.get(), CNameTag("HUDFrameRoot")));
            m_root->addChild(m_pipe.get());
            // The target of the composite has the size of the viewport and the window, and takes
            // its format from the HUD pipe.
            m_back = m_renderer->getTextureManager()->createRenderTarget(CNameTag("HUDFrameBack"), C_WIDTH, C_HEIGHT,
                                                                         CHUDPipe::C_FORMAT_SRGB, 1, 0, false);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("HUDFrameCamera"));
            m_camera->setNearPlane(0.01f);
            m_camera->setFarPlane(100000.0f);
            // 60 degrees in radians.
            m_camera->setFieldOfView(1.0471976f);
            m_camera->setAspectRatio(static_cast<float>(C_WIDTH) / static_cast<float>(C_HEIGHT));
            // The indicators place their markers through the application's camera.
            m_application->m_camera = CRefPtr<CCamera>(m_camera.get());

            // Contacts in a cone ahead, within the radar's range, of every team.
            CIndicatorsManager& indicators = *m_pipe->getIndicators();
            // A fixed seed gives the same sequence of numbers in every run. The unsigned product
            // wraps at 32 bits, which is well defined, and the upper 24 bits divided by 2 to the
            // power 24 give a value from 0 up to but not including 1. The first call makes the
            // seed 1032213998, which shifted is 4032085 and comes out as about 0.2403.
            std::uint32_t seed = 11;
            const auto next = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<double>(seed >> 8) / 16777216.0;
            };
            // IDs start at 1 because the viewed ship is actor 0. The remainder by 3 spreads the
            // contacts almost evenly: 66 in team 0, the ship's own, and 67 in each of the teams 1
            // and 2.
            for (std::uint32_t id = 1; id <= C_INDICATORS; ++id)
            {
                // Depth runs from 2 to 22, and the sideways spread grows with it: x stays within
                // half of z and y within a quarter. Seen along z, both ratios lie below the
                // tangent of half the field of view, 0.577, so distant contacts do not drift out
                // of the picture. The first draw of 0.2403 gives a z of about 6.81.
                const double z = 2.0 + next() * 20.0;
                const SVec3DD position((next() - 0.5) * z, (next() - 0.5) * z * 0.5, z);
                indicators.addIndicator(id, position, 0, 1, static_cast<std::uint8_t>(id % 3), "Contact", 0.02f, 0);
                // The two positions differ by 0.001 along x, so the manager is told of a contact
                // that moves and not of one at rest.
                indicators.updatePosition(id, position);
                indicators.updatePosition(id, position + SVec3DD(0.001, 0.0, 0.0));
            }
            for (CClientTextArea* area :
                 {m_pipe->getMessageArea(), m_pipe->getChatArea(), m_pipe->getNotificationArea()})
            {
                for (int line = 0; line < 4; ++line)
                {
                    area->addLine(CString("Line of text number ") + CString::fromUInt(static_cast<std::uint32_t>(line)),
                                  SColorF(1.0f, 1.0f, 1.0f, 1.0f), 1000.0f);
                }
            }
            m_pipe->getWarnings()->setWarning(CNameTag("BenchWarning"), CString("Hull breach"), CString("Repair"),
                                              1000.0f, 2);
            CRefPtr<CClientPopupInfo> popup = m_pipe->addPopup(0);
            popup->m_title = "Popup";
            popup->m_text = "A popup's text over two lines of the banner";
            CClientCursor* cursor = m_client->m_inputSystem->getCursor();
            cursor->m_pointerMode = false;
            m_pipe->getRadialMenu()->open(TRadialMenuType::Systems);
            // Set after open, so whatever opening the menu does to the cursor, this offset is the
            // one the first frame sees.
            cursor->m_offset = SVec2DF(0.4f, 0.1f);
            // Eases, graphs and fades settle.
            for (int i = 0; i < 30; ++i)
            {
                // Thirty frames of a sixtieth make half a second of HUD time. They also leave
                // valid statistics behind before a benchmark reads them.
                frame();
            }
        }

        // Registers a component under the ID of its static type T, so the argument has to be a
        // pointer to the exact class and not to a base. The reference held since new is released
        // once the ship has the component; the returned pointer is good for as long as the ship
        // keeps it.
        template <class T> T* attach(T* component)
        {
            component->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(component);
            component->release();
            return component;
        }

        // Runs one HUD frame from update to composite and keeps its counts in the members. The
        // update comes before beginFrame, and prepare comes before render on the same root and
        // camera.
        void frame()
        {
            // Cleared first so that the statistics cover this frame alone and not the sum since
            // the start.
            m_pipe->m_batchStats = SHUDBatchStats();
            m_pipe->update(C_FRAME);
            m_renderer->beginFrame();
            m_root->prepare(m_camera.get());
            m_renderer->resetStates();
            // setRenderTargets takes an array of pointers, so the single target needs a local
            // variable whose address can be passed. No depth target is bound.
            CRenderTargetView* back = m_back.get();
            m_renderer->setRenderTargets(1, &back, nullptr);
            m_renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            m_root->render(m_camera.get());
            // Both counters are read while the frame is still open, so they cover what was drawn
            // since beginFrame.
            m_drawCalls = m_renderer->getDrawCallCount();
            // Without the triangles of no area that join the HUD's kept strips.
            m_triangles = m_renderer->getTriangleCount() - m_pipe->m_batchStats.m_joinTriangles;
            m_renderer->endFrame();
        }

        ~SFullHUD()
        {
            // An open batch is closed while the pipe and the renderer still exist. This destructor
            // runs before that of SClientWorld, so the HUD's parts are released while the client,
            // the scene and the application are still there. The pipe has three holders, the root,
            // the client and this object, and is gone only when each has let go.
            m_pipe->endBatch();
            m_root = nullptr;
            m_client->m_hudPipe = nullptr;
            m_pipe = nullptr;
            m_back = nullptr;
            m_application->m_camera = nullptr;
            m_camera = nullptr;
            m_ship = nullptr;
            m_client->m_inputSystem = nullptr;
            m_client->m_uiManager = nullptr;
            m_client->m_weaponManager = nullptr;
            m_weapons = nullptr;
        }

        CRefPtr<CClientWeaponManager> m_weapons;
        CRefPtr<CMyEntity> m_ship;
        CRefPtr<CHUDPipe> m_pipe;
        CRefPtr<CRenderPipe> m_root;
        CRefPtr<CRenderTargetView> m_back;
        CRefPtr<CPerspectiveCamera> m_camera;
        std::uint32_t m_drawCalls = 0;
        // Triangles with an area.
        std::uint32_t m_triangles = 0;
    };

    // The first caller pays for the set-up, before its timed loop. The object is never deleted, so
    // its destructor does not run while the process ends and takes its static objects apart.
    SFullHUD& hud()
    {
        static SFullHUD* s_hud = new SFullHUD();
        return *s_hud;
    }

    // Copies the counts of a single frame into plain counters, which are shown as they are and not
    // divided by the iterations.
    void report(benchmark::State& state, const SHUDBatchStats& stats, std::uint32_t drawCalls)
    {
        state.counters["draw_calls"] = static_cast<double>(drawCalls);
        state.counters["technique_switches"] = static_cast<double>(stats.m_techniqueSwitches);
        state.counters["texture_switches"] = static_cast<double>(stats.m_textureSwitches);
        state.counters["rects"] = static_cast<double>(stats.m_rects);
        state.counters["lines"] = static_cast<double>(stats.m_lines);
        state.counters["arc_bands"] = static_cast<double>(stats.m_arcBands);
        state.counters["quads"] = static_cast<double>(stats.m_texturedQuads);
        state.counters["texts"] = static_cast<double>(stats.m_texts);
    }
} // namespace HUDFrameBenchmark

// The HUD's own frame.
static void BM_HUDFrameFull(benchmark::State& state)
{
    HUDFrameBenchmark::SFullHUD& full = HUDFrameBenchmark::hud();
    for (auto _ : state)
    {
        full.frame();
    }
    // The statistics still hold the last timed frame, since frame clears them only when it starts.
    HUDFrameBenchmark::report(state, full.m_pipe->m_batchStats, full.m_drawCalls);
    state.counters["triangles"] = static_cast<double>(full.m_triangles);
}
BENCHMARK(BM_HUDFrameFull)->Unit(benchmark::kMillisecond);

// The floor: the frame's triangles as one immediate buffer per HUD batch into the HUD buffer.
static void BM_HUDFrameBatchFloor(benchmark::State& state)
{
    HUDFrameBenchmark::SFullHUD& full = HUDFrameBenchmark::hud();
    full.frame();
    // At least 1, because the next line divides by it. The technique switches stand for the number
    // of batches.
    const std::uint32_t batches = std::max<std::uint32_t>(1, full.m_pipe->m_batchStats.m_techniqueSwitches);
    // Integer division drops the remainder: 10000 triangles in 30 batches make 333 each, 9990
    // together. The triangle counter below therefore reports what this loop draws and not the
    // HUD's own count.
    const std::uint32_t perBatch = std::max<std::uint32_t>(1, full.m_triangles / batches);
    CDX11Renderer* renderer = full.m_renderer.get();
    CHUDPipe* pipe = full.m_pipe.get();
    std::uint32_t draws = 0;
    for (auto _ : state)
    {
        renderer->beginFrame();
        // Draws straight into the HUD's off-screen buffer; update, prepare and composite are not
        // part of this time.
        CRenderTargetView* target = pipe->m_hudBuffer.get();
        renderer->setRenderTargets(1, &target, nullptr);
        renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        pipe->setHUDStates();
        // The vertices below are given in pixels, so the screen projection has to be set before
        // the first of them.
        pipe->_setScreenProjection();
        for (std::uint32_t b = 0; b < batches; ++b)
        {
            // Paired with endBatch at the end of the pass, so each buffer bears the cost of
            // opening and closing a batch.
            pipe->beginUntextured();
            renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position | ImmediateFormat::Color);
            for (std::uint32_t t = 0; t < perBatch; ++t)
            {
                // Scatters the triangles without random numbers and leaves 20 pixels to the right
                // and lower edges. Triangle 100 of batch 1 lands at x 1800 (3700 modulo 1900) and
                // y 101 (5401 modulo 1060).
                const float x = static_cast<float>((t * 37u) % 1900u);
                const float y = static_cast<float>((t * 53u + b * 101u) % 1060u);
                for (const float* corner : {std::initializer_list<float>{0.0f, 0.0f}.begin(),
                                            std::initializer_list<float>{12.0f, 0.0f}.begin(),
                                            std::initializer_list<float>{0.0f, 12.0f}.begin()})
                {
                    renderer->resetVertexColor();
                    renderer->setVertexColor(SColorF(1.0f, 1.0f, 1.0f, 0.25f));
                    renderer->setVertexPosition(x + corner[0], y + corner[1], 0.0f);
                    renderer->emitVertex();
                }
            }
            renderer->endPrimitive();
            pipe->endBatch();
        }
        draws = renderer->getDrawCallCount();
        renderer->endFrame();
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["triangles"] = static_cast<double>(perBatch * batches);
}
BENCHMARK(BM_HUDFrameBatchFloor)->Unit(benchmark::kMillisecond);

// Dear ImGui building its draw lists for the frame's shape counts: arc bands at the HUD's 0.05-radian steps.
static void BM_HUDFrameImGuiReference(benchmark::State& state)
{
    HUDFrameBenchmark::SFullHUD& full = HUDFrameBenchmark::hud();
    full.frame();
    // A copy, so the loops below work from the same counts in each iteration.
    const SHUDBatchStats shapes = full.m_pipe->m_batchStats;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no platform back end to fill it in, the display size has to be set by hand before the
    // first NewFrame.
    io.DisplaySize = ImVec2(static_cast<float>(HUDFrameBenchmark::C_WIDTH), static_cast<float>(HUDFrameBenchmark::C_HEIGHT));
    // Keeps ImGui from reading or writing a settings file in the working directory.
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs and no renderer back end
    // does here. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The average number of steps per band, rounded down: 900 steps in 40 bands give 22. The 8
    // only avoids a division by zero, since without bands the arc loop does not run.
    const int arcSegments =
        shapes.m_arcBands > 0 ? static_cast<int>(shapes.m_arcSteps / shapes.m_arcBands) : 8;
    int commands = 0;
    int vertices = 0;
    for (auto _ : state)
    {
        // ImGui expects a time step above zero for each frame.
        io.DeltaTime = HUDFrameBenchmark::C_FRAME;
        ImGui::NewFrame();
        // The background list takes shapes without a window, so no layout work enters the time.
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        for (std::uint32_t i = 0; i < shapes.m_rects; ++i)
        {
            const float x = static_cast<float>((i * 37u) % 1900u);
            // The alpha must not be zero, as ImGui skips fully transparent shapes and would leave
            // them out of the count.
            list->AddRectFilled(ImVec2(x, 100.0f), ImVec2(x + 10.0f, 110.0f), IM_COL32(255, 255, 255, 64));
        }
        for (std::uint32_t i = 0; i < shapes.m_lines; ++i)
        {
            const float x = static_cast<float>((i * 37u) % 1900u);
            list->AddLine(ImVec2(x, 200.0f), ImVec2(x + 20.0f, 260.0f), IM_COL32(255, 255, 255, 128), 1.5f);
        }
        for (std::uint32_t i = 0; i < shapes.m_arcBands; ++i)
        {
            const float a = 0.1f * static_cast<float>(i % 60);
            // One step is 0.05 radians, so a band of 20 segments spans 1 radian.
            const float b = a + 0.05f * static_cast<float>(arcSegments);
            list->PathArcTo(ImVec2(960.0f, 540.0f), 300.0f, a, b, arcSegments);
            // Runs back from b to a, so that the path goes round the band without crossing itself.
            // With 20 segments each arc adds 21 points, 42 for the band.
            list->PathArcTo(ImVec2(960.0f, 540.0f), 280.0f, b, a, arcSegments);
            list->PathFillConvex(IM_COL32(255, 255, 255, 96));
        }
        for (std::uint32_t i = 0; i < shapes.m_texturedQuads; ++i)
        {
            const float x = static_cast<float>((i * 37u) % 1900u);
            // As many runs of one texture as the HUD's batches bound textures.
            const std::uintptr_t texture = 1 + i * std::max<std::uint32_t>(1, shapes.m_textureSwitches) / shapes.m_texturedQuads;
            // The texture IDs are made-up numbers that nothing dereferences, because the lists are
            // not rendered; a change of ID starts a new draw command. With 300 quads and 6
            // switches, quads 0 to 49 use ID 1, the next 50 use ID 2, and the last 50 use ID 6.
            list->AddImage(reinterpret_cast<ImTextureID>(texture), ImVec2(x, 400.0f),
                           ImVec2(x + 32.0f, 432.0f));
        }
        for (std::uint32_t i = 0; i < shapes.m_texts; ++i)
        {
            const float x = static_cast<float>((i * 37u) % 1800u);
            // A black copy one pixel right and down goes first and the white text over it, so each
            // counted text costs two calls.
            list->AddText(ImVec2(x + 1.0f, 701.0f), IM_COL32(0, 0, 0, 255), "Contact 1234");
            list->AddText(ImVec2(x, 700.0f), IM_COL32(255, 255, 255, 255), "Contact 1234");
        }
        ImGui::Render();
        // Valid only after Render and until the next NewFrame, so the totals are taken within the
        // iteration.
        const ImDrawData* data = ImGui::GetDrawData();
        // Starts again in each iteration, so the counter shows one frame and not the sum.
        commands = 0;
        for (int l = 0; l < data->CmdListsCount; ++l)
        {
            commands += data->CmdLists[l]->CmdBuffer.Size;
        }
        vertices = data->TotalVtxCount;
        benchmark::DoNotOptimize(data);
    }
    // The totals are already in plain integers, so the context and its draw data can go before the
    // counters are set. The next run of this function makes a new context.
    ImGui::DestroyContext();
    state.counters["draw_commands"] = static_cast<double>(commands);
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_HUDFrameImGuiReference)->Unit(benchmark::kMillisecond);
