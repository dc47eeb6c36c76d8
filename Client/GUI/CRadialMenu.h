#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
} // namespace Orvane::Engine

class CHUDPipe;

// The radial menu kinds; 0 while closed.
enum class TRadialMenuType : std::int32_t
{
    None = 0,
    Systems = 1,
    Weapons = 2,
    Comms = 3,
    Debug = 4
};

// One slice: a named input event with its Data string; a default slice shows nothing and cannot be chosen.
struct SRadialSlice
{
    Orvane::Engine::CString m_label;
    Orvane::Engine::CString m_event;
    Orvane::Engine::CString m_data;
    // The state mark, drawn as a filled sector.
    bool m_marked = false;
    // Index into the groups, -1 for none.
    std::int32_t m_group = -1;
    bool m_enabled = false;
    // Drawn in the enemy colour.
    bool m_alert = false;
};

// The label of a run of consecutive slices sharing a group.
struct SRadialGroup
{
    Orvane::Engine::CString m_label;
};

// The HUD's hold-to-open command menu: a ring of slices around the frame centre, each naming an input event.
// While open it is rebuilt every frame from the viewed ship, so marks and enabled states follow the ship; on
// close the slice under the navigation cursor is fired through the client's named-event entry as a released
// key. Main thread only.
class CRadialMenu : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_SLICE_SLOTS = 16;
    static constexpr std::uint32_t C_GROUP_SLOTS = 8;
    // Radii of the reference frame: the highlight starts at 100, the choice at 120.
    static constexpr float C_HIGHLIGHT_RADIUS = 100.0f;
    static constexpr float C_CHOICE_RADIUS = 120.0f;

    explicit CRadialMenu(CHUDPipe* hud);
    ~CRadialMenu() override;
    CRadialMenu(const CRadialMenu&) = delete;
    CRadialMenu& operator=(const CRadialMenu&) = delete;

    // Every frame while a menu key is held: a new type saves the cursor's offset, centres the cursor and
    // rebuilds; the open type again changes nothing.
    void open(TRadialMenuType type);
    // The slice lists of the open type from the viewed ship's live state.
    void rebuild();
    // Fires the enabled slice under the cursor (at radius 120 or more), restores the saved offset and closes.
    void close();
    // The open menu in the HUD's overlay pass, faded in over 0.25 s; bleeps when the highlight changes.
    void draw();

    TRadialMenuType getType() const { return m_type; }
    bool isOpen() const { return m_type != TRadialMenuType::None; }

    // Slice i covers the angles [(i + offset) w, (i + offset + 1) w] with w = 2 pi / count, bounds included,
    // wrapped into [0, 2 pi); theta in [0, 2 pi), clockwise on screen from the direction pointing right.
    static bool sliceContains(std::uint32_t slice, std::uint32_t count, float offset, float theta, float distance,
                              float minRadius);

    Orvane::Engine::CWeakPtr<CHUDPipe> m_hud;
    TRadialMenuType m_type = TRadialMenuType::None;
    float m_openTime = 0.0f;
    float m_sliceOffset = 0.5f;
    std::uint32_t m_sliceCount = 10;
    Orvane::Engine::CArray<SRadialSlice> m_slices;
    Orvane::Engine::CArray<SRadialGroup> m_groups;
    Orvane::Engine::SVec2DF m_savedCursor{0.0f, 0.0f};
    std::int32_t m_hoveredSlice = -1;

private:
    // The cursor's offset from the frame centre in the reference frame, its length and its angle.
    void _cursorPolar(float& dx, float& dy, float& distance, float& theta) const;
    Orvane::Engine::CString _localized(const char* id) const;
    void _buildSystems(Orvane::Engine::CMyEntity* actor);
    void _buildWeapons(Orvane::Engine::CMyEntity* actor);
    void _buildComms();
    void _buildDebug();
};
