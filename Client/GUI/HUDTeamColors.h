#pragma once

#include "IKernel/Maths/SColorF.h"

#include <cstdint>

// The HUD's team colours: two palettes of three linear colours (B for actors the server flags so) and the
// table that turns the viewer's team and an actor's team into a palette entry: 0 the viewer's own team,
// 1 and 2 the others.
struct SHUDTeamColors
{
    static constexpr std::uint32_t C_TEAMS_COUNT = 3;
    static constexpr std::uint8_t C_NO_TEAM = 255;

    // The palette entry, or -1 when either team is none or outside 0 to 2 (server data may send any byte):
    // such an actor counts as neutral.
    static int paletteEntry(std::uint8_t viewerTeam, std::uint8_t actorTeam);
    // The entry's colour of palette B or A; neutral for what paletteEntry makes -1.
    static Orvane::Engine::SColorF color(std::uint8_t viewerTeam, std::uint8_t actorTeam, bool paletteB,
                                         const Orvane::Engine::SColorF& neutral);
    // Entries 0 to 2 of palette A or B, sRGB components raised to the power 2.4.
    static const Orvane::Engine::SColorF& paletteColor(bool paletteB, std::uint32_t entry);
};
