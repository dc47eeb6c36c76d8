#pragma once

#include "IInput/TKeyCode.h"
#include "IRenderer/Windows/CWindow.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The desktop window: a system window of the class "Orvane", created on first need, whose window
    // procedure turns messages and raw keyboard input into window events.
    class CWindowWin32 : public CWindow
    {
    public:
        static constexpr const char* ClassName = "Orvane";

        CWindowWin32(const CString& title, std::uint32_t width, std::uint32_t height, TWindowAttribs attributes,
                     WindowHandle parent = 0);
        // Windows cannot be made around an existing system window: throws.
        explicit CWindowWin32(WindowHandle existing) : CWindow(existing) {}
        ~CWindowWin32() override;

        // Creates the system window once; later calls do nothing.
        void create();

        void setSize(std::uint32_t width, std::uint32_t height) override;
        void show() override;
        void hide() override;
        void bringToFront() override;
        void close() override;
        void processMessages() override;
        void setTitle(const CString& title) override;
        void setPosition(std::int32_t x, std::int32_t y) override;
        void createDefaultSwapChain(CRenderingDevice* device) override;
        // Drains the event queue without pumping messages.
        virtual void processEvents();

        static std::intptr_t windowProc(WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam);
        // The key code of a raw keyboard report: Shift split into left and right by the make code, and the keys
        // the e0 flag tells apart (keypad or separate cluster, left or right Control and Alt) remapped;
        // KeyCodes::Invalid for virtual key 255 or a code past the table.
        static TKeyCode rawKeyToKeyCode(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey);
        // One raw key: remapped to its key code, and pushed once per press and once per release.
        void onRawKeyboard(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey);

        // The style the attributes ask for.
        static std::uint32_t getStyle(TWindowAttribs attributes, bool child);
        bool isKeyDown(TKeyCode code);

    private:
        std::intptr_t _handleMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);
        void _push(TWindowEventType type, std::uint32_t code = 0, std::uint32_t x = 0, std::uint32_t y = 0,
                   float delta = 0.0f);
        void _clearKeyStates();

        std::uint8_t m_created = 0;
        std::uint8_t m_keyStates[KeyCodes::Count] = {};
    };
} // namespace Orvane::Engine
