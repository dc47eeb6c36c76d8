#include "Platform/Window/WindowBackend.h"

#include <atomic>

namespace Orvane::Platform::Detail
{
    namespace
    {
        // Nothing is shown: windows are numbers, and every event comes from the tests' posts and injected
        // raw keys.
        class CHeadlessBackend : public IWindowBackend
        {
        public:
            bool isHeadless() const override { return true; }
            const char* getDisplayName() const override { return ""; }
            WindowHandle createWindow(const SNativeWindowDesc&) override
            {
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
            void getScreenSize(std::int32_t& width, std::int32_t& height) override
            {
                width = 1920;
                height = 1080;
            }
            void pump() override {}
            void waitForEvents(int) override {}
        };
    } // namespace

    std::unique_ptr<IWindowBackend> makeHeadlessBackend()
    {
        return std::make_unique<CHeadlessBackend>();
    }
} // namespace Orvane::Platform::Detail
