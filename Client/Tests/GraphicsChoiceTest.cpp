/*
 * Checks how a software-rendering adapter lowers the graphics settings that the user's
 * configuration leaves unset. The tests go from recognising an adapter's description, through the
 * values the choice answers and the scale it gives the scene, to a whole client asked for its
 * settings. Most write a small configuration, load it and pass it to SGraphicsChoice with a
 * description; the last scripts the Direct3D adapters instead and lets the client find its own. A
 * test has one configuration path, so each write replaces the one before it.
 */
#include "Client/CClient.h"
#include "Client/Launcher/CLauncherSettings.h"
#include "Client/Launcher/SGraphicsChoice.h"
#include "Client/SLoginParameters.h"
#include "IEngine/CApplication.h"
#include "IKernel/Tests/ImageFileTestSupport.h"
#include "IKernel/Tests/LogCapture.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class GraphicsChoiceTest : public ::testing::Test
    {
    protected:
        // The runtime options are global and the last test rewrites its adapters; without the
        // reset, later tests in the process would see them.
        ~GraphicsChoiceTest() override { D3D11::resetRuntimeOptions(); }

        // Puts the fragment inside the Graphics element and loads the result. The file stays at
        // m_path afterwards, so a client made on that path reads the same settings.
        CLauncherSettings loaded(const std::string& graphics)
        {
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before load() opens the file.
            std::ofstream(m_path) << "<UserClientConfig Version=\"0.0.1.0\"><Graphics>" << graphics
                                  << "</Graphics></UserClientConfig>";
            CLauncherSettings settings;
            settings.load(CString(m_path.c_str()), "Pilot");
            return settings;
        }

        static std::int32_t intAnswer(CClient& client, const char* name)
        {
            // No test expects -7, so a query that reports success without writing a value still
            // fails the caller's comparison.
            std::int32_t value = -7;
            EXPECT_TRUE(client.querySetting(CNameTag(name), 0, &value)) << name;
            return value;
        }

        CLogCapture m_log;
        CTempFolder m_folder;
        // Declared after m_folder because its initialiser uses that folder's path. The fixture
        // writes no file here until loaded() is called.
        std::string m_path = m_folder.path() + "/UserClientConfig.xml";
    };

    const char* const C_LLVMPIPE = "Mesa llvmpipe (OpenGL 4.5 software rasterizer)";
} // namespace

TEST_F(GraphicsChoiceTest, SoftwareRasterisersAreKnownByTheirDescriptions)
{
    // The llvmpipe name stands in the middle of the first text and at the start of the second, so
    // its place must not matter. An empty description counts as hardware.
    const std::pair<const char*, bool> cases[] = {
        {C_LLVMPIPE, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Microsoft Basic Render Driver", true},
        {"Google SwiftShader", true},
        {"NVIDIA GeForce RTX 3060", false},
        {"AMD Radeon RX 6600", false},
        {"Intel(R) UHD Graphics 630", false},
        {"", false},
    };
    for (const auto& [description, software] : cases)
    {
        EXPECT_EQ(SGraphicsChoice::isSoftwareRasterizer(description), software) << description;
    }
}

TEST_F(GraphicsChoiceTest, TheChoiceAppliesOnlyToASoftwareRasteriserWithoutAConfiguredQuality)
{
    // The second call overwrites the first one's file, but each settings object keeps what it read
    // itself.
    const CLauncherSettings none = loaded("");
    const CLauncherSettings quality = loaded("<Quality>2</Quality>");
    EXPECT_FALSE(none.m_qualityLevelRead);
    EXPECT_TRUE(quality.m_qualityLevelRead);

    // m_software tells only what the adapter is; m_active also needs the quality level to be
    // unset. So llvmpipe gives true and true without a level, true and false with level 2, and
    // hardware gives false for both.
    const SGraphicsChoice software = SGraphicsChoice::choose(true, C_LLVMPIPE, none);
    EXPECT_TRUE(software.m_software);
    EXPECT_TRUE(software.m_active);
    const SGraphicsChoice chosen = SGraphicsChoice::choose(true, C_LLVMPIPE, quality);
    EXPECT_TRUE(chosen.m_software);
    EXPECT_FALSE(chosen.m_active);
    const SGraphicsChoice hardware = SGraphicsChoice::choose(true, "NVIDIA GeForce RTX 3060", none);
    EXPECT_FALSE(hardware.m_software);
    EXPECT_FALSE(hardware.m_active);
    // A description that cannot be read counts as hardware, even one that would have named llvmpipe.
    const SGraphicsChoice unread = SGraphicsChoice::choose(false, CString(), none);
    EXPECT_FALSE(unread.m_software);
    EXPECT_FALSE(unread.m_active);

    const std::string log = m_log.read();
    // The message spells out each value, so a changed default or wording has to be carried over to
    // this text.
    EXPECT_NE(log.find("Graphics: adapter 'Mesa llvmpipe (OpenGL 4.5 software rasterizer)' is a software rasteriser "
                       "and the user's configuration sets no quality level; the settings it leaves unset take values "
                       "that play there: textures 1, lighting 0, shadows 0, geometry 1, terrain 0, planets 1, "
                       "anti-aliasing 1, anisotropy 1, no lens flares, no motion blur"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is a software rasteriser, but the user's configuration sets the quality level (2); the client "
                       "draws as on any adapter"),
              std::string::npos);
    EXPECT_NE(log.find("Graphics: adapter 'NVIDIA GeForce RTX 3060' draws in hardware"), std::string::npos);
    EXPECT_NE(log.find("Graphics: the adapter's description could not be read; it counts as a hardware adapter"),
              std::string::npos);
}

TEST_F(GraphicsChoiceTest, OnlyTheItemsTheConfigurationLeavesUnsetAreAnswered)
{
    // Single items are set but no overall Quality, so the choice stays active and has to step
    // aside item by item.
    const CLauncherSettings settings = loaded("<ShadowQuality>3</ShadowQuality><TexQuality>9</TexQuality>");
    const SGraphicsChoice choice = SGraphicsChoice::choose(true, C_LLVMPIPE, settings);
    ASSERT_TRUE(choice.m_active);
    EXPECT_NE(m_log.read().find("textures 9 (configured), lighting 0, shadows 3 (configured)"), std::string::npos)
        << m_log.read();

    const std::pair<const char*, std::int32_t> answered[] = {
        {"Settings.LightingQuality", SGraphicsChoice::C_LIGHTING_QUALITY},
        {"Settings.GeometryQuality", SGraphicsChoice::C_GEOMETRY_QUALITY},
        {"Settings.TerrainQuality", SGraphicsChoice::C_TERRAIN_QUALITY},
        {"Settings.PlanetsQuality", SGraphicsChoice::C_PLANETS_QUALITY},
        {"Settings.AntiAliasingQuality", SGraphicsChoice::C_ANTI_ALIASING_QUALITY},
    };
    for (const auto& [name, expected] : answered)
    {
        // Set anew for each item, so that a value left by the previous one cannot pass for an
        // answer.
        std::int32_t value = -7;
        EXPECT_TRUE(choice.querySetting(settings, CNameTag(name), TGameSettingType::Int, &value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    float anisotropy = 0.0f;
    EXPECT_TRUE(choice.querySetting(settings, CNameTag("Settings.MaxAnisotropy"), TGameSettingType::Float, &anisotropy));
    EXPECT_EQ(anisotropy, SGraphicsChoice::C_MAX_ANISOTROPY);

    // The configured items, other settings and a setting asked in another type are the launcher settings'.
    std::int32_t value = -7;
    // A refused query must also leave the output alone: value is shared by these three and checked
    // for -7 below.
    for (const char* name : {"Settings.ShadowQuality", "Settings.TextureQuality", "Window.Monitor"})
    {
        EXPECT_FALSE(choice.querySetting(settings, CNameTag(name), TGameSettingType::Int, &value)) << name;
    }
    // The same setting was answered as an Int above; only the requested type differs here.
    float wrong = -7.0f;
    EXPECT_FALSE(choice.querySetting(settings, CNameTag("Settings.LightingQuality"), TGameSettingType::Float, &wrong));
    EXPECT_EQ(value, -7);
    EXPECT_EQ(wrong, -7.0f);

    // A copy that differs in the flag alone, so the refusal can come only from m_active.
    SGraphicsChoice inactive = choice;
    inactive.m_active = false;
    EXPECT_FALSE(inactive.querySetting(settings, CNameTag("Settings.LightingQuality"), TGameSettingType::Int, &value));
}

// The expected scales fit the square root of 230400 (640 x 360) over the window's pixels, held
// between 0.5 and 1. For 640 x 480 that is sqrt(230400 / 307200) = 0.866; 1280 x 720 gives exactly
// 0.5; 3840 x 2160 would give 0.167 and is raised to 0.5; 320 x 200 would give 1.9 and is cut to
// 1.
TEST_F(GraphicsChoiceTest, TheSceneKeepsAPixelBudgetAndAtLeastHalfTheWindow)
{
    SGraphicsChoice choice;
    choice.m_active = true;
    EXPECT_FLOAT_EQ(choice.sceneScale(1280, 720), 0.5f);
    EXPECT_FLOAT_EQ(choice.sceneScale(3840, 2160), 0.5f) << "never below half the window";
    EXPECT_FLOAT_EQ(choice.sceneScale(640, 360), 1.0f);
    EXPECT_FLOAT_EQ(choice.sceneScale(320, 200), 1.0f) << "never above the window";
    EXPECT_NEAR(choice.sceneScale(640, 480), 0.866f, 1e-3f);
    // A window without pixels has no ratio to work out and keeps the full scale.
    EXPECT_FLOAT_EQ(choice.sceneScale(0, 0), 1.0f);
    choice.m_active = false;
    EXPECT_FLOAT_EQ(choice.sceneScale(1280, 720), 1.0f);
}

// The client reads the adapter the renderer will draw on through the Direct3D 11 stand-in when it is made, before
// the engine asks it for its settings.
TEST_F(GraphicsChoiceTest, TheClientAsksTheAdapterTheRendererChooses)
{
    {
        // No configuration has been written yet, so no quality level is set and the choice becomes
        // active.
        CRefPtr<CClient> client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString(m_path.c_str())));
        EXPECT_TRUE(client->m_graphicsChoice.m_active) << "the stand-in's first adapter is llvmpipe";
        EXPECT_EQ(intAnswer(*client, "Settings.LightingQuality"), SGraphicsChoice::C_LIGHTING_QUALITY);
        EXPECT_EQ(intAnswer(*client, "Settings.ShadowQuality"), SGraphicsChoice::C_SHADOW_QUALITY);
    }
    // Called only for the file it leaves at m_path; the returned settings are not needed.
    loaded("<Quality>3</Quality>");
    {
        CRefPtr<CClient> client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString(m_path.c_str())));
        EXPECT_TRUE(client->m_graphicsChoice.m_software);
        EXPECT_FALSE(client->m_graphicsChoice.m_active);
        // The file names no lighting item: the 3 comes from the overall level, which the inactive
        // choice leaves in force.
        EXPECT_EQ(intAnswer(*client, "Settings.LightingQuality"), 3) << "as on any adapter";
        EXPECT_EQ(intAnswer(*client, "Settings.ShadowQuality"), 3);
    }

    // A hardware adapter listed after llvmpipe is the one the renderer takes.
    D3D11::SScriptedAdapter green;
    green.m_description = u"Scripted green";
    green.m_vendorId = 0x10DE;
    green.m_outputs.emplace_back();
    D3D11::runtimeOptions().m_adapters = {green};
    CString description;
    EXPECT_TRUE(CApplication::describeRenderAdapter(description));
    EXPECT_STREQ(description.getBuffer(), "Scripted green");

    // An adapter that does not tell its description: hardware, as before.
    D3D11::runtimeOptions().m_softwareAdapter = false;
    // The list holds a copy of green, so the flag has to be set on the stored entry; changing the
    // local would have no effect.
    D3D11::runtimeOptions().m_adapters[0].m_descFails = true;
    EXPECT_FALSE(CApplication::describeRenderAdapter(description));
    // With the file still there, its quality level alone would keep the choice inactive, and the
    // lighting answer would be 3.
    std::remove(m_path.c_str());
    CRefPtr<CClient> client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString(m_path.c_str())));
    EXPECT_FALSE(client->m_graphicsChoice.m_software);
    EXPECT_FALSE(client->m_graphicsChoice.m_active);
    // Neither a file nor the choice decides here, so this is the launcher settings' own default.
    // It differs from both the software value and the configured 3 above.
    EXPECT_EQ(intAnswer(*client, "Settings.LightingQuality"), 2);
    EXPECT_NE(m_log.read().find("the adapter's description could not be read"), std::string::npos);
}
