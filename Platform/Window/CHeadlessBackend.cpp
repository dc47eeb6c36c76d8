/*
 * Stands in for a window system with very little state: a handle counter, a cursor position and a
 * pointer to the input script. Calls that would change how a window looks or where it sits do
 * nothing, and queries give fixed or remembered answers. Scripted input enters through pump, where
 * the script plays its due steps by way of CWindowLayer and nativePost.
 */
#include "Platform/Window/CInputScript.h"
#include "Platform/Window/WindowBackend.h"

#include <atomic>

namespace Orvane::Platform::Detail
{
    namespace
    {
        // Nothing is shown: windows are numbers, and every event comes from the tests' posts and injected
        // raw keys, or from the input script ORVANE_INPUT_SCRIPT names.
        class CHeadlessBackend : public IWindowBackend
        {
        public:
            bool isHeadless() const override { return true; }
            const char* getDisplayName() const override { return ""; }
            WindowHandle createWindow(const SNativeWindowDesc&) override
            {
                // Static and atomic, so back ends and threads share one sequence: 0x10000, then
                // 0x10002. Starting above 0 matters because the input script reads a focus of 0 as
                // no window.
                static std::atomic<WindowHandle> s_next{0x10000};
                return s_next.fetch_add(2);
            }
            void destroyWindow(WindowHandle) override {}
            void setTitle(WindowHandle, const char*) override {}
            void setGeometry(WindowHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
            void setVisible(WindowHandle, bool) override {}
            void iconify(WindowHandle) override {}
            void raise(WindowHandle) override {}
            void setFocus(WindowHandle) override {}
            void setOpacity(WindowHandle, std::uint8_t) override {}
            void setWindowState(WindowHandle, bool, bool) override {}
            void setOwner(WindowHandle, WindowHandle) override {}
            void getScreenSize(std::int32_t& width, std::int32_t& height) override
            {
                width = 1920;
                height = 1080;
            }
            std::uintptr_t createCursor(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, const std::uint8_t*) override
            {
                return 0;
            }
            std::uintptr_t createStandardCursor(TStandardCursor) override { return 0; }
            void destroyCursor(std::uintptr_t) override {}
            void defineCursor(WindowHandle, std::uintptr_t) override {}
            void showCursor(bool) override {}
            bool getCursorPos(std::int32_t& x, std::int32_t& y) override
            {
                // The last position set, or 0, 0 before that; setCursorPos does not clamp it to
                // the screen size.
                x = m_cursorX;
                y = m_cursorY;
                return true;
            }
            void setCursorPos(std::int32_t x, std::int32_t y) override
            {
                m_cursorX = x;
                m_cursorY = y;
            }
            bool confineCursor(WindowHandle) override { return true; }
            void pump() override
            {
                if (m_script != nullptr)
                {
                    m_script->play();
                }
            }
            // Returns at once whatever the argument, so a caller's loop is not put to sleep here.
            void waitForEvents(int) override {}

        private:
            // Not owned: fromEnvironment keeps the script in a static, so it must not be deleted
            // here. Reading it during construction means a refused script ends the process before
            // the back end exists.
            CInputScript* m_script = CInputScript::fromEnvironment();
            std::int32_t m_cursorX = 0;
            std::int32_t m_cursorY = 0;
        };
    } // namespace

    std::unique_ptr<IWindowBackend> makeHeadlessBackend()
    {
        return std::make_unique<CHeadlessBackend>();
    }
} // namespace Orvane::Platform::Detail
