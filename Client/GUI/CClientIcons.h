#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

class CHUDPipe;

// One picture of the HUD's icon texture.
struct SClientIcon
{
    // Name-tag id of the icon's name.
    std::uint32_t m_id = 0;
    // Kept as the file gives it; the HUD draws every icon from its one icon texture.
    std::int32_t m_texture = -1;
    // u0, v0, u1, v1 in [0, 1] of the icon texture.
    Orvane::Engine::SVec4DF m_coords{0.0f, 0.0f, 0.0f, 0.0f};
};

// The HUD's icons by name, read once from "Icons.xml": each "Icon" child of the root with a "Name", a
// "Texture" index and a rectangle, "Coords" (u0, v0, u1, v1) or the cell "ICoords64" of a 64-pixel grid on a
// 2048-pixel texture. Names match without regard to case; the first icon of a name wins. Main thread only.
class CClientIcons : public Orvane::Engine::CReferenced
{
public:
    static constexpr const char* C_ICONS_PATH = "$Dev/Client/GUI/HUD/Icons.xml";
    // "ICoords64": cells of 64 pixels on a texture of 2048.
    static constexpr float C_CELL_SIZE = 64.0f / 2048.0f;

    // The pipe that draws the icons (may be null).
    explicit CClientIcons(CHUDPipe* pipe);
    ~CClientIcons() override;
    CClientIcons(const CClientIcons&) = delete;
    CClientIcons& operator=(const CClientIcons&) = delete;

    // Adds the file's icons; a file that is missing or cannot be read is logged and adds none.
    void load(const Orvane::Engine::CString& path);
    // The icon of the name-tag id, or null.
    const SClientIcon* find(std::uint32_t id) const;

    std::uint64_t getCount() const { return m_icons.size(); }

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    std::unordered_map<std::uint32_t, SClientIcon> m_icons;
};
