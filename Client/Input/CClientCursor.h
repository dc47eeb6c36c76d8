#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

class CClient;

// The cursor the player steers with in flight and points with in menus. In flight it is an offset inside
// the unit disc, drawn within a circle of radius 520 around the centre of the HUD's 1920 x 1080 frame; while
// a menu owns the screen it is a pointer kept in window pixels. It follows the "CursorX" and "CursorY"
// events of the input profile and the application's raw mouse movement. Main thread only.
class CClientCursor : public Orvane::Engine::CReferenced
{
public:
    static constexpr float C_HUD_CENTRE_X = 960.0f;
    static constexpr float C_HUD_CENTRE_Y = 540.0f;
    static constexpr float C_NAVIGATION_RADIUS = 520.0f;
    // Pointer speed of a stick against a mouse axis.
    static constexpr float C_STICK_POINTER_FACTOR = 800.0f;
    static constexpr float C_MOUSE_NAVIGATION_SCALE = 0.0002f;
    // With the radial menu open, a stick inside this radius picks nothing.
    static constexpr float C_RADIAL_DEAD_RADIUS = 0.5f;

    // At the centre of the client's application window; CInvalidArgumentException without an application.
    explicit CClientCursor(CClient* client);
    ~CClientCursor() override;
    CClientCursor(const CClientCursor&) = delete;
    CClientCursor& operator=(const CClientCursor&) = delete;

    // Once a frame from the client's input step.
    void update(float dt);
    // Moves the pointer within the window, or the offset within the unit disc.
    void addDelta(float dx, float dy);
    // In the HUD's 1920 x 1080 frame; the pointer in window pixels.
    Orvane::Engine::SVec2DF getHUDPosition() const;

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::SVec2DF m_offset{0.0f, 0.0f};
    Orvane::Engine::SVec2DF m_position{0.0f, 0.0f};
    bool m_pointerMode = true;
    // Both cursor events are bound to joystick axes.
    bool m_joystickCursor = false;
    bool m_mouseCursor = false;
    // The client sets both from the launcher's cursor sensitivity at the end of its start-up.
    float m_relativeGain = 5.0f;
    float m_pointerGain = 1.0f;

private:
    // A menu of the menu manager is open.
    bool _isMenuOpen() const;
    // A radial menu of the HUD is open.
    bool _isRadialMenuOpen() const;
    // The active scheme lets the cursor move in flight and the controlled engine, if any, is powered.
    bool _canSteer() const;
};
