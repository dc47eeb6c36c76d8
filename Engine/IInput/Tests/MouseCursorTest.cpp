/*
 * Runs the mouse cursor against the headless window layer and, where a server can be started,
 * against X11. Source images carry their own coordinates in the pixels, so a byte read back from
 * the shown cursor tells which source pixel it came from. CWin32MouseCursor is used through static
 * calls, so its image and kind carry over from one call to the next and the order of steps inside
 * a test matters. The X11 test switches the back end and returns to headless before its server
 * object goes away.
 */
#include "IInput/Windows/CWin32MouseCursor.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <vector>

using namespace Orvane::Engine;
namespace Platform = Orvane::Platform;

namespace
{
    // An RGBA image whose pixel (x, y) is (x, y, 7, alpha).
    CRefPtr<C2DImage> makeSource(CImageManager& manager, std::uint32_t width, std::uint32_t height, std::uint32_t format = 28)
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
        {
            for (std::uint32_t x = 0; x < width; ++x)
            {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = 7;
                p[3] = x == 0 ? 0 : 255;
            }
        }
        // The buffer is laid out for 4 bytes per pixel, so it is handed over for format 28 and
        // other formats get null.
        return manager.create2D(CNameTag(), width, height, format, format == 28 ? pixels.data() : nullptr, 1, 1);
    }

    class MouseCursorTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(Platform::CWindowLayer::selectHeadless()); }
        CImageManager m_images;
    };
} // namespace

TEST_F(MouseCursorTest, ImageCursorIsCutFlippedAndShown)
{
    CRefPtr<C2DImage> source = makeSource(m_images, 64, 48);
    CWin32MouseCursor::setImage(source.get(), 8, 4, 32, 32, 0, 0);
    EXPECT_EQ(CWin32MouseCursor::getKind(), CWin32MouseCursor::Image);
    Platform::SCursorRecord shown = Platform::CWindowLayer::getCurrentCursor();
    ASSERT_EQ(shown.kind, 0u);
    EXPECT_EQ(shown.width, 32u);
    EXPECT_EQ(shown.height, 32u);
    EXPECT_EQ(shown.hotX, 0);
    // The layer reads the bitmap bottom-up and keeps rows from the top: pixel (0, 0) of the cursor is source
    // pixel (8, 4), as B, G, R, A.
    ASSERT_NE(shown.pixels, nullptr);
    EXPECT_EQ(shown.pixels[0], 7);
    EXPECT_EQ(shown.pixels[1], 4);
    EXPECT_EQ(shown.pixels[2], 8);
    EXPECT_EQ(shown.pixels[3], 255);
    // Row 31 of the cursor is source row 4 + 31 = 35, and green holds y; an upside-down copy would
    // put 4 here.
    const std::uint8_t* lastRow = shown.pixels + 31 * 32 * 4;
    EXPECT_EQ(lastRow[1], 35);

    // Larger than 64: scaled down with the hot spot.
    CRefPtr<C2DImage> big = makeSource(m_images, 128, 128);
    // 128 is halved to 64, so the hot spot (64, 32) must become (32, 16), or clicks would land
    // away from the drawn tip.
    CWin32MouseCursor::setImage(big.get(), 0, 0, 128, 128, 64, 32);
    shown = Platform::CWindowLayer::getCurrentCursor();
    EXPECT_EQ(shown.width, 64u);
    EXPECT_EQ(shown.height, 64u);
    EXPECT_EQ(shown.hotX, 32);
    EXPECT_EQ(shown.hotY, 16);
    std::int32_t x = 0;
    std::int32_t y = 0;
    CWin32MouseCursor::getHotSpot(x, y);
    EXPECT_EQ(x, 32);

    // Refreshing rebuilds the same image cursor.
    Platform::CWindowLayer::setCursor(Platform::CWindowLayer::loadStandardCursor(Platform::TStandardCursor::Wait));
    CWin32MouseCursor::refreshCursor();
    shown = Platform::CWindowLayer::getCurrentCursor();
    EXPECT_EQ(shown.kind, 0u);
    EXPECT_EQ(shown.hotY, 16);
}

TEST_F(MouseCursorTest, BadSourcesLeaveNoImageAndTheArrowShows)
{
    CRefPtr<C2DImage> source = makeSource(m_images, 16, 16);
    // A good image goes in first; the checks after the failed call then show that it was dropped
    // and not kept.
    CWin32MouseCursor::setImage(source.get(), 0, 0, 16, 16, 1, 1);
    // Three channels (R32G32B32_FLOAT): not a 4-byte RGBA source.
    CRefPtr<C2DImage> rgb = m_images.create2D(CNameTag(), 16, 16, 6, nullptr, 1, 1);
    // Caught by hand instead of with EXPECT_THROW because the message text is compared too.
    try
    {
        CWin32MouseCursor::setImage(rgb.get(), 0, 0, 8, 8, 0, 0);
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid source image format\n");
    }
    EXPECT_FALSE(CWin32MouseCursor::getImage());
    EXPECT_EQ(CWin32MouseCursor::getKind(), CWin32MouseCursor::Image);

    // A rectangle past the source is refused before anything is read.
    EXPECT_THROW(CWin32MouseCursor::setImage(source.get(), 10, 10, 8, 8, 0, 0), CInvalidArgumentException);
    EXPECT_FALSE(CWin32MouseCursor::getImage());
    EXPECT_THROW(CWin32MouseCursor::createAlphaCursor(0, 0), CInvalidArgumentException);

    // Kind 0 without an image shows the arrow rather than failing.
    CWin32MouseCursor::refreshCursor();
    EXPECT_EQ(Platform::CWindowLayer::getCurrentCursor().kind, static_cast<std::uint32_t>(Platform::TStandardCursor::Arrow));
}

TEST_F(MouseCursorTest, X11ShowsTheImageCursorWithItsHotSpot)
{
    Platform::Testing::CXvfbServer server;
    if (!server.isRunning())
    {
        GTEST_SKIP() << "no X server for the X11 back end: " << server.getError();
    }
    ASSERT_TRUE(Platform::CWindowLayer::selectX11(server.getDisplayName().c_str()));
    Platform::SWindowClass windowClass;
    windowClass.name = "CursorTest";
    windowClass.windowProc = [](Platform::WindowHandle w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp)
    { return Platform::CWindowLayer::defWindowProc(w, m, wp, lp); };
    Platform::CWindowLayer::registerClass(windowClass);
    Platform::WindowHandle window =
        Platform::CWindowLayer::createWindow(0, "CursorTest", "", Platform::Styles::Popup, 0, 0, 1280, 1024, 0, nullptr);
    Platform::CWindowLayer::showWindow(window, Platform::ShowCommands::Normal);
    // The pointer must stand over the window, since X shows the cursor of the window under it;
    // (640, 512) is the middle of 1280 x 1024.
    Platform::CWindowLayer::setCursorPos(640, 512);

    CRefPtr<C2DImage> big = makeSource(m_images, 128, 128);
    CWin32MouseCursor::setImage(big.get(), 0, 0, 128, 128, 64, 32);

    // A second connection asks the server itself, so the check does not rest on what the layer
    // believes it has set.
    Display* display = XOpenDisplay(server.getDisplayName().c_str());
    ASSERT_NE(display, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));
    XFixesCursorImage* image = nullptr;
    // The cursor change may reach the server with a delay, so messages are pumped and the image is
    // read again up to 100 times, 10 ms apart, about a second in all.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        Platform::SMessage message;
        while (Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
        {
            Platform::CWindowLayer::dispatchMessage(message);
        }
        image = XFixesGetCursorImage(display);
        if (image != nullptr && image->width == 64)
        {
            break;
        }
        // An image of another width is not the new cursor: it is freed and the pointer cleared, so
        // null after the loop means the new one did not turn up.
        if (image != nullptr)
        {
            XFree(image);
            image = nullptr;
        }
        usleep(10000);
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    EXPECT_EQ(image->xhot, 32);
    EXPECT_EQ(image->yhot, 16);
    XFree(image);
    XCloseDisplay(display);

    std::int32_t x = 0;
    std::int32_t y = 0;
    ASSERT_TRUE(Platform::CWindowLayer::getCursorPos(x, y));
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 512);
    Platform::CWindowLayer::destroyWindow(window);
    Platform::CWindowLayer::unregisterClass("CursorTest");
    EXPECT_TRUE(Platform::CWindowLayer::selectHeadless());
}
