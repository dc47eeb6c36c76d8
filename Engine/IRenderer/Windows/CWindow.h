/*
 * Declares the abstract base for windows: a derived class supplies showing, hiding, closing and
 * message processing, and the base keeps the state and forwards events. Handlers are virtual, so a
 * derived class can extend one, but it must call the base version for the cached state to change
 * and the listeners to hear of it. Most getters return cached values without asking the system, so
 * they are as fresh as the last handler or setter.
 */
#pragma once

#include "IRenderer/Windows/CWindowEventListener.h"
#include "IRenderer/Windows/CWindowEventQueue.h"
#include "IRenderer/Windows/WindowEvents.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CObservable.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Forward declarations suffice because the destructor, which releases the swap chain, is
    // defined in CWindow.cpp, where the full CSwapChain type is included.
    class CRenderingDevice;
    class CSwapChain;

    // The engine's window: the state of one system window, its default swap chain, its listeners and the
    // queue of events its window procedure fills. Each drained event calls a handler that updates the state
    // and then tells the listeners in order; the observers hear characters.
    class CWindow : public CManaged, public CObservable
    {
    public:
        using WindowHandle = Platform::WindowHandle;

        CWindow(const CString& title, std::uint32_t width, std::uint32_t height, TWindowAttribs attributes,
                WindowHandle parent);
        // Windows cannot be made around an existing system window.
        explicit CWindow(WindowHandle existing);
        ~CWindow() override;

        virtual void onMoved(std::int32_t x, std::int32_t y);
        virtual void onResized(std::uint32_t width, std::uint32_t height);
        virtual void onChar(const SKeyEvent& event);
        virtual void onKeyDown(const SKeyEvent& event);
        virtual void onKeyUp(const SKeyEvent& event);
        virtual void onMouseWheel(float delta);
        virtual void onMouseMove(std::uint32_t x, std::uint32_t y);
        virtual void onMouseButtonDown(std::uint32_t button, std::uint32_t x, std::uint32_t y);
        virtual void onMouseButtonUp(std::uint32_t button, std::uint32_t x, std::uint32_t y);
        virtual void onFocusGained();
        virtual void onFocusLost();
        virtual void onSetCursor();

        virtual void setSize(std::uint32_t width, std::uint32_t height);
        virtual void show() = 0;
        virtual void hide() = 0;
        virtual void bringToFront() = 0;
        virtual void close() = 0;
        virtual void processMessages() = 0;
        virtual void setTitle(const CString& title);
        virtual void setPosition(std::int32_t x, std::int32_t y);
        virtual void createDefaultSwapChain(CRenderingDevice* device);
        virtual void addListener(CWindowEventListener* listener);
        virtual void removeListener(CWindowEventListener* listener);
        virtual void removeAllListeners();

        // This and isClosed are not const because they take m_stateLock, which is not mutable.
        WindowHandle getHandle();
        bool isClosed();
        const CString& getTitle() const { return m_title; }
        std::int32_t getWindowWidth() const { return m_windowWidth; }
        std::int32_t getWindowHeight() const { return m_windowHeight; }
        std::uint32_t getClientWidth() const { return m_clientWidth; }
        std::uint32_t getClientHeight() const { return m_clientHeight; }
        std::int32_t getPositionX() const { return m_positionX; }
        std::int32_t getPositionY() const { return m_positionY; }
        std::int32_t getClientOriginX() const { return m_clientOriginX; }
        std::int32_t getClientOriginY() const { return m_clientOriginY; }
        TWindowAttribs getAttributes() const { return m_attributes; }
        bool isActive() const { return m_active != 0; }
        bool isFocused() const { return m_focused != 0; }
        bool isNotMinimised() const { return m_notMinimised != 0; }
        // Hands out a plain pointer without adding a reference; it is null until
        // createDefaultSwapChain has run.
        CSwapChain* getSwapChain() const { return m_swapChain.get(); }
        std::uint64_t getListenerCount() const { return m_listeners.getSize(); }
        // The queue is a member, so the reference is valid only as long as the window lives.
        CWindowEventQueue& getEventQueue() { return m_eventQueue; }

    protected:
        // Client size and origin from the system window; unchanged when the query fails.
        void _refreshClientRect();

        // Zero means no system window; the geometry handlers test for it before querying the
        // platform layer.
        WindowHandle m_handle = 0;
        WindowHandle m_parent = 0;
        CString m_title;
        // Outer size, taken from the system window's rectangle on a resize when that can be read.
        std::int32_t m_windowWidth = 0;
        std::int32_t m_windowHeight = 0;
        // Size of the drawable area, and the one used for the swap chain's buffers.
        std::uint32_t m_clientWidth = 0;
        std::uint32_t m_clientHeight = 0;
        std::uint8_t m_active = 0;
        TWindowAttribs m_attributes = 0;
        // Starts at 1, so a window counts as closed until it has been opened.
        std::uint8_t m_closed = 1;
        std::int32_t m_positionX = 0;
        std::int32_t m_positionY = 0;
        std::int32_t m_clientOriginX = 0;
        std::int32_t m_clientOriginY = 0;
        CRefPtr<CSwapChain> m_swapChain;
        // Each entry owns one reference, taken in addListener and given back on removal.
        CArray<CWindowEventListener*> m_listeners;
        std::uint8_t m_focused = 0;
        std::uint8_t m_notMinimised = 0;
        CWindowEventQueue m_eventQueue;
        // Guards the reads of m_handle and m_closed in getHandle and isClosed.
        CSpinLock m_stateLock;

    private:
        // Defined in CWindow.cpp and private, so it is instantiated only for the handlers there; a
        // derived class reaches the listeners by calling a base handler.
        template <typename Call>
        void _notify(Call call);
    };
} // namespace Orvane::Engine
