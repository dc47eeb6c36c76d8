// The UI manager over an application on the suite's Direct3D 11 stand-in: its main font, the HUD fonts by size
// index, the mouse routing between the GUI and the menus, and the GUI pipe's pixels read back.
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/SLoginParameters.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Text/CGUIFont.h"
#include "IGUI/Text/CGUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientUIManagerTest
{
    // Records what the GUI left to the menus.
    class CRecordingUIManager : public CClientUIManager
    {
    public:
        using CClientUIManager::CClientUIManager;

        // Kinds in the order the events were offered. The list only grows, so a test clears it
        // before the events it wants to judge.
        std::vector<std::string> m_offered;

    protected:
        // These four overrides are the points where the manager hands on a mouse event.
        // Coordinates, button and wheel amount are dropped because the tests only ask whether an
        // event got here and in what order.
        bool _offerMenusMouseWheel(float) override { return offer("wheel"); }
        bool _offerMenusMouseButtonDown(int, int, int) override { return offer("down"); }
        bool _offerMenusMouseButtonUp(int, int, int) override { return offer("up"); }
        bool _offerMenusMouseMove(int, int) override { return offer("move"); }

    private:
        // Returning true claims the event for the menus, so a mouse event that the GUI lets
        // through still comes back as true from the manager's handler. The return value therefore
        // can't tell GUI from menus; only the recorded list can.
        bool offer(const char* kind)
        {
            m_offered.emplace_back(kind);
            return true;
        }
    };

    class ClientUIManagerTest : public CClientApplicationSuiteTest
    {
    public:
        // GoogleTest calls only the most derived SetUpTestSuite, so this one hides the base
        // version and has to call it by hand. The test fonts go first, so that they are in place
        // for whatever the shared setup builds.
        static void SetUpTestSuite()
        {
            Orvane::Platform::Tests::useTestFonts();
            CClientApplicationSuiteTest::SetUpTestSuite();
        }

    protected:
        // The base setup has to run first, because the camera is created through the scene's
        // resource manager.
        void SetUp() override
        {
            CClientApplicationSuiteTest::SetUp();
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("GUIEye"));
        }

        // The UI manager was built on the client, so it is let go before the base class takes its
        // own things down. Left to the fixture's destructor, it would outlive that step. The "UI"
        // alias is static state shared by the process and is removed here so that it doesn't carry
        // over into the next test.
        void TearDown() override
        {
            m_ui = nullptr;
            m_camera = nullptr;
            CFileUtils::removeAlias("UI");
            CClientApplicationSuiteTest::TearDown();
        }

        // Has to be called before place() or drawGUI(), which use m_ui without a check. The
        // returned reference holds until TearDown or another makeUI().
        CRecordingUIManager& makeUI()
        {
            m_ui = CRefPtr<CRecordingUIManager>::adopt(new CRecordingUIManager(m_client.get()));
            return *m_ui;
        }

        static CRefPtr<CUIBrush> brush(float r, float g, float b)
        {
            return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(r, g, b, 1.0f)));
        }

        // Works for a widget type that can be constructed from the GUI manager and has Position
        // and Size. The widget goes straight under the root panel, so its position is in screen
        // pixels.
        template <typename T> CRefPtr<T> place(SVec2DF position, SVec2DF size)
        {
            auto widget = CRefPtr<T>::adopt(new T(m_ui->m_guiManager.get()));
            widget->Position.setValue(position);
            widget->Size.setValue(size);
            m_ui->m_guiManager->getRootPanel()->addContent(widget.get());
            return widget;
        }

        // The on-screen walk of the GUI pipe over an R8G8B8A8 target cleared to 0, in the pixel projection the
        // HUD sets up for its children; the bytes read back.
        std::vector<std::uint8_t> drawGUI()
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = C_WIDTH;
            desc.m_height = C_HEIGHT;
            desc.m_format = D3D11::Format::R8G8B8A8Unorm;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CDevice* device = sharedDevice()->getDevice();
            D3D11::CTexture2D* texture = nullptr;
            // EXPECT and not ASSERT, since GoogleTest's ASSERT macros can only be used in
            // functions that return void.
            EXPECT_EQ(device->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            auto target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CRenderTargetView* view = nullptr;
            EXPECT_EQ(device->createRenderTargetView(texture, nullptr, &view), Platform::TResult::Ok);
            // The raw pointer stays in use below, because the context wants the address of a plain
            // view pointer. This reference keeps the view alive meanwhile.
            auto targetView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
            const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            D3D11::CDeviceContext* context = sharedDevice()->getImmediateContext();
            // Alpha is cleared to 0 as well, so an untouched pixel reads 0 0 0 0 and differs even
            // from one painted opaque black.
            context->clearRenderTargetView(view, clear);
            context->omSetRenderTargets(1, &view, nullptr);
            CDX11Renderer* renderer = sharedRenderer();
            m_ui->m_guiManager->update(0.0f);
            renderer->beginFrame();
            // One GUI unit becomes one target pixel, which lets the tests compare widget
            // rectangles with pixel coordinates directly.
            setPixelProjection(C_WIDTH, C_HEIGHT);
            // prepare() comes before render(), with the same camera and inside the same frame.
            m_ui->m_guiPipe->prepare(m_camera.get());
            m_ui->m_guiPipe->render(m_camera.get());
            renderer->endFrame();
            return readSubresource(*sharedDevice(), target.get(), 0);
        }

        // Counts only the filled slots, since the manager's array can hold null entries and its
        // size alone would not give the number of fonts alive.
        static std::uint32_t liveFonts(const CGUIFontManager& manager)
        {
            std::uint32_t count = 0;
            for (std::uint64_t i = 0; i < manager.getFonts().getSize(); ++i)
            {
                count += manager.getFonts()[static_cast<unsigned int>(i)] != nullptr ? 1 : 0;
            }
            return count;
        }

        // Rows are packed with no padding, four bytes a pixel: pixel (4, 6) starts at byte (6 * 64
        // + 4) * 4 = 1552. The channels are widened to int so that a failure message prints
        // numbers and not characters.
        static std::array<int, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * C_WIDTH + x) * 4;
            return {at[0], at[1], at[2], at[3]};
        }

        // Widgets meant for the pixel test must fit in 64 x 48, and changing either value also
        // changes the row stride that pixel() relies on.
        static constexpr std::uint32_t C_WIDTH = 64;
        static constexpr std::uint32_t C_HEIGHT = 48;

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CRecordingUIManager> m_ui;
    };

    TEST_F(ClientUIManagerTest, WithoutAFontInTheTableTheGameDataFontIsInstalledAndTheGUIIsWired)
    {
        // Set before makeUI(), because the scale is expected in the font manager and the render
        // context straight after construction.
        m_application->m_displayScale = 1.5f;
        CClientUIManager& ui = makeUI();
        // The installed name is kept although the face inside the file is called DejaVu Sans, so
        // here the name does not come from the file.
        EXPECT_STREQ(ui.m_mainFontName.getBuffer(), "Electrolize");
        EXPECT_NE(testLog().find("Utilizing main font: Electrolize at $Dev/Client/GUI/Fonts/Electrolize.ttf\n"),
                  std::string::npos)
            << testLog();
        // The game data's font file is a DejaVu face.
        EXPECT_NE(testLog().find("Located font name for file '$Dev/Client/GUI/Fonts/Electrolize.ttf': 'DejaVu Sans'"),
                  std::string::npos);
        // That line belongs to the case where the name is read from the font file, which the next
        // test covers.
        EXPECT_EQ(testLog().find("Using main font name"), std::string::npos);
        EXPECT_STREQ(CFileUtils::getAlias("UI").getBuffer(), ORVANE_SOURCE_DIR "/Data/Dev/Client/GUI/SVG");
        // The first font manager of the process is the process-wide one.
        EXPECT_EQ(CGUIFontManager::getInstance(), ui.m_fontManager.get());
        EXPECT_EQ(ui.m_fontManager->m_scale, 1.5f);
        EXPECT_EQ(ui.m_guiManager->getRenderContext()->m_scale, 1.5f);
        // Without a window the reference size stays, and the root panel takes it.
        EXPECT_EQ(ui.m_width, 1920);
        EXPECT_EQ(ui.m_height, 1080);
        const SVec2DF& root = ui.m_guiManager->getRootPanel()->Size.getValue();
        EXPECT_EQ(root.x, 1920.0f);
        EXPECT_EQ(root.y, 1080.0f);
        ASSERT_NE(ui.m_guiPipe, nullptr);
        EXPECT_EQ(ui.m_guiPipe->getName(), CNameTag("GUIPipe"));
        EXPECT_EQ(ui.m_guiPipe->getManager(), m_scene->getPipeManager());
        EXPECT_EQ(ui.m_guiPipe->m_client.get(), m_client.get());
    }

    TEST_F(ClientUIManagerTest, AnEmptyFontNameTakesTheFamilyOfTheTablesFontFile)
    {
        const std::string fontFile = Orvane::Platform::Tests::useTestFonts() + "/DejaVuSans.ttf";
        const std::string strings = m_folder / "Strings.csv";
        // Only the path is given. With no row for the name, the name stays empty and the family
        // has to be read from the file.
        writeText(strings, "UI_Font_Main_Path," + fontFile + "\n");
        m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
        ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ","));

        CClientUIManager& ui = makeUI();
        EXPECT_STREQ(ui.m_mainFontName.getBuffer(), "DejaVu Sans");
        const std::string text = testLog();
        // The two spaces after the colon are the empty name between its separators.
        const std::size_t utilizing = text.find("Utilizing main font:  at " + fontFile + "\n");
        const std::size_t using_ = text.find("  Using main font name: 'DejaVu Sans'\n");
        ASSERT_NE(utilizing, std::string::npos) << text;
        EXPECT_LT(utilizing, using_);
        // Needed beside the order check: npos is the largest value, so a missing second line would
        // still pass as "later".
        EXPECT_NE(using_, std::string::npos);
    }

    TEST_F(ClientUIManagerTest, FontSizesFollowTheWindowHeightAndAResizeMakesThemAgain)
    {
        CClientUIManager& ui = makeUI();
        // The rows fit index * height / 1440, rounded up to an even size and never below 12. At
        // 1080 lines index 28 gives 21, hence 22, and index 10 gives 7.5, hence 12; at 1440 lines
        // index 25 becomes 26.
        const struct
        {
            std::int32_t height;
            std::uint32_t index;
            int pixels;
        } cases[] = {{1080, 24, 18}, {1080, 16, 12}, {1080, 28, 22}, {1080, 10, 12}, {1440, 24, 24}, {1440, 25, 26}};
        for (const auto& c : cases)
        {
            ui.resize(1920, c.height);
            CGUIFont* font = ui.getFont(c.index);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->getSize(), c.pixels) << c.height << " lines, index " << c.index;
            EXPECT_STREQ(font->getFaceName().getBuffer(), "Electrolize");
            EXPECT_FALSE(font->isBold());
            EXPECT_FALSE(font->isItalic());
            EXPECT_TRUE(font->isAntialiased());
            // Compares pointers: a second request must return the same object, not an equal one.
            EXPECT_EQ(ui.getFont(c.index), font) << "cached";
        }

        // A resize lets go of the cached fonts, which then leave the font manager: the same index asked again is
        // a new font.
        ui.resize(1920, 1440);
        CGUIFont* before = ui.getFont(24);
        // An extra reference keeps the font alive over the resize, so that its count can still be
        // read afterwards.
        before->addRef();
        const std::int32_t held = before->getRefCount();
        // The size is the same as before, which shows that the cache is dropped on every resize
        // and not just on a change of height.
        ui.resize(1920, 1440);
        // Exactly one reference goes, the one the cache held. The release below then gives up the
        // last one, and the manager is left with no font.
        EXPECT_EQ(before->getRefCount(), held - 1);
        before->release();
        EXPECT_EQ(liveFonts(*ui.m_fontManager), 0u);
        CGUIFont* after = ui.getFont(24);
        EXPECT_EQ(after->getSize(), 24);
        EXPECT_EQ(liveFonts(*ui.m_fontManager), 1u);
        const SVec2DF& root = ui.m_guiManager->getRootPanel()->Size.getValue();
        EXPECT_EQ(root.y, 1440.0f);

        EXPECT_THROW(
            {
                try
                {
                    // 64 is the first index out of range; valid ones run from 0 to 63. The handler
                    // checks the message and throws again so that EXPECT_THROW still sees the
                    // exception.
                    ui.getFont(64);
                }
                catch (const CInvalidArgumentException& e)
                {
                    EXPECT_STREQ(e.getMessage().getBuffer(), "Accessing array element outside range\n");
                    throw;
                }
            },
            CInvalidArgumentException);
        EXPECT_NE(testLog().find("Assert failed: size < 64"), std::string::npos);
    }

    TEST_F(ClientUIManagerTest, MouseEventsTheGUIConsumesNeverReachTheMenus)
    {
        CRecordingUIManager& ui = makeUI();
        int clicks = 0;
        auto button = place<CUIButton>(SVec2DF(100, 100), SVec2DF(80, 40));
        button->setOnClick([&](CUIButton*) { ++clicks; });
        ui.m_guiManager->update(0.0f);

        ui.m_offered.clear();
        // The point lies inside the button, which covers 100 to 180 across and 100 to 140 down.
        // The move's result is left open, and only "down" and "up" are counted below.
        ui.onMouseMove(120, 110);
        EXPECT_TRUE(ui.onMouseButtonDown(0, 120, 110));
        EXPECT_TRUE(ui.onMouseButtonUp(0, 120, 110));
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(std::count(ui.m_offered.begin(), ui.m_offered.end(), "down"), 0);
        EXPECT_EQ(std::count(ui.m_offered.begin(), ui.m_offered.end(), "up"), 0);

        ui.m_offered.clear();
        // This point is inside the root panel but outside the button, so the bare root panel must
        // not swallow the event. The list then has to match exactly, in order.
        EXPECT_TRUE(ui.onMouseMove(500, 500));
        EXPECT_TRUE(ui.onMouseButtonDown(0, 500, 500));
        EXPECT_TRUE(ui.onMouseButtonUp(0, 500, 500));
        EXPECT_TRUE(ui.onMouseWheel(1.0f));
        EXPECT_EQ(ui.m_offered, (std::vector<std::string>{"move", "down", "up", "wheel"}));
        EXPECT_EQ(clicks, 1);

        // Keys go to the GUI alone.
        EXPECT_FALSE(ui.onKeyDown(65));
        EXPECT_FALSE(ui.onKeyUp(65));
        EXPECT_FALSE(ui.onChar(65));
    }

    TEST_F(ClientUIManagerTest, TheGUIPipeDrawsTheWindowsWithTheirClipsAndDetachesItsTechnique)
    {
        makeUI();
        // Nothing open: nothing drawn, no technique left.
        std::vector<std::uint8_t> pixels = drawGUI();
        ASSERT_EQ(pixels.size(), std::size_t{C_WIDTH} * C_HEIGHT * 4);
        std::size_t lit = 0;
        for (std::uint8_t byte : pixels)
        {
            lit += byte != 0 ? 1 : 0;
        }
        EXPECT_EQ(lit, 0u);
        EXPECT_EQ(sharedRenderer()->getAttachedTechnique(), nullptr);

        // A blue window over [4, 28) x [6, 22); a red panel over [36, 52) x [20, 32) holding a green child
        // 40 wide over its rows [24, 28), which the panel cuts at its right edge.
        auto window = place<CGUIWindow>(SVec2DF(4, 6), SVec2DF(24, 16));
        window->BackgroundBrush.setValue(brush(0.0f, 0.0f, 1.0f));
        auto panel = place<CUIPanel>(SVec2DF(36, 20), SVec2DF(16, 12));
        // Without padding the child's origin is the panel's corner, so its offset of 4 puts it at
        // row 20 + 4 = 24.
        panel->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
        panel->BackgroundBrush.setValue(brush(1.0f, 0.0f, 0.0f));
        auto child = CRefPtr<CUIPanel>::adopt(new CUIPanel(m_ui->m_guiManager.get()));
        child->Position.setValue(SVec2DF(0, 4));
        // Unclipped, the child would run from 36 to 76. The target goes on to 64, so a missing
        // clip would show up as green in columns 52 to 63.
        child->Size.setValue(SVec2DF(40, 4));
        child->BackgroundBrush.setValue(brush(0.0f, 1.0f, 0.0f));
        panel->addContent(child.get());

        pixels = drawGUI();
        EXPECT_EQ(sharedRenderer()->getAttachedTechnique(), nullptr);
        int wrong = 0;
        for (std::uint32_t y = 0; y < C_HEIGHT; ++y)
        {
            for (std::uint32_t x = 0; x < C_WIDTH; ++x)
            {
                std::array<int, 4> expected{0, 0, 0, 0};
                if (x >= 4 && x < 28 && y >= 6 && y < 22)
                {
                    expected = {0, 0, 255, 255};
                }
                if (x >= 36 && x < 52 && y >= 20 && y < 32)
                {
                    expected = y >= 24 && y < 28 ? std::array<int, 4>{0, 255, 0, 255} : std::array<int, 4>{255, 0, 0, 255};
                }
                const std::array<int, 4> seen = pixel(pixels, x, y);
                // The counter moves only for pixels that differ, and only the first five are
                // printed, so a broken frame doesn't flood the log while the total stays exact.
                if (seen != expected && ++wrong <= 5)
                {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << seen[0] << " " << seen[1] << " " << seen[2]
                                  << " " << seen[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(testLog().find("Assert failed"), std::string::npos) << testLog();
    }

    TEST_F(ClientUIManagerTest, TheGUIPipeReportsACameraThatIsNoPerspectiveOne)
    {
        makeUI();
        // The failed check has to be logged and the call has to return normally for the test to go
        // on.
        m_ui->m_guiPipe->prepare(nullptr);
        EXPECT_NE(testLog().find("Assert failed: pCamera != nullptr"), std::string::npos) << testLog();
    }

    TEST(ClientMainFont, TheScriptBesideTheFontMakesItAndItsLicenceAgain)
    {
        const std::string folder = ORVANE_SOURCE_DIR "/Data/Dev/Client/GUI/Fonts";
        CTempFolder made;
        // The script writes to a temporary folder, so the committed files stay untouched. A failed
        // run stops the test here, as there would be nothing to compare.
        ASSERT_EQ(runPython("/usr/bin/python3 '" + folder + "/make_main_font.py' '" + made.path() + "'"), 0);
        for (const char* file : {"Electrolize.ttf", "Electrolize.LICENSE.txt"})
        {
            const std::string committed = readText(folder + "/" + file);
            // Guards the comparison below, which would also hold if both reads came back empty.
            EXPECT_FALSE(committed.empty()) << file;
            // A plain comparison in EXPECT_TRUE keeps the font's binary content out of the failure
            // message, which EXPECT_EQ would print.
            EXPECT_TRUE(readText(made / file) == committed) << file;
        }
    }
} // namespace ClientUIManagerTest
