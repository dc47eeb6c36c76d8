// Key capture with real key presses on a private X server: the capture window hears them through the window
// layer's XInput2 raw keys and e0 table.
#include "Client/Tests/KeyBindingEditorFixture.h"

#include "Platform/Window/TestSupport/CXvfbSuite.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace Orvane::Engine;
using namespace Orvane::Platform;
using namespace KeyBindingEditorTesting;

namespace
{
    // Plays the script, and presses the keys on the X server once the capture window takes input.
    class CX11KeysHost : public CScriptedDialogHost
    {
    public:
        CX11KeysHost(const std::string& script, Display* display, std::vector<unsigned int> keysyms)
            : CScriptedDialogHost(script), m_display(display), m_keysyms(std::move(keysyms))
        {
        }

        bool takeTurn(WindowHandle activeDialog) override
        {
            if (activeDialog == 0 && !m_pressed)
            {
                m_pressed = true;
                for (const unsigned int keysym : m_keysyms)
                {
                    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
                }
                for (const unsigned int keysym : m_keysyms)
                {
                    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
                }
                XFlush(m_display);
                return true;
            }
            return CScriptedDialogHost::takeTurn(activeDialog);
        }

    private:
        Display* m_display;
        std::vector<unsigned int> m_keysyms;
        bool m_pressed = false;
    };

    class KeyBindingEditorX11Test : public Orvane::Platform::Testing::CXvfbSuite<KeyBindingEditorFixture>
    {
    };
} // namespace

TEST_F(KeyBindingEditorX11Test, ControlAndKeypadEnterPressedOnTheServerAreCaptured)
{
    if (!s_server->isRunning())
    {
        GTEST_SKIP() << "no X server: " << s_server->getError();
    }
    ASSERT_TRUE(CWindowLayer::selectX11(s_server->getDisplayName().c_str()));
    Display* display = XOpenDisplay(s_server->getDisplayName().c_str());
    ASSERT_NE(display, nullptr);
    // Right Control and keypad Enter are both e0 keys.
    auto host =
        std::make_shared<CX11KeysHost>("dblclick 1004 4 1\n", display, std::vector<unsigned int>{0xFFE4, 0xFF8D});
    // Real waits: the X server delivers the keys while the capture loop runs.
    m_realSleep = true;
    run(host);
    EXPECT_EQ(cell(C_NAV, 1), keys({163, 261}));
    close();
    XCloseDisplay(display);
}
