/*
 * Turns a pair of teams into a display colour. A small relation table gives the actor's standing
 * from the viewer's side, and that entry picks a colour from one of two palettes, with the
 * caller's neutral colour for pairs outside the table.
 */
#include "Client/GUI/HUDTeamColors.h"

#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_SRGB_POWER = 2.4f;

    SColorF linear(float r, float g, float b)
    {
        return SColorF(std::pow(r, C_SRGB_POWER), std::pow(g, C_SRGB_POWER), std::pow(b, C_SRGB_POWER), 1.0f);
    }

    // Both palettes are filled through std::pow during static initialisation, so initialisers of
    // globals in other source files must not rely on them.
    const SColorF C_PALETTE_A[SHUDTeamColors::C_TEAMS_COUNT] = {
        linear(0.14506088f, 0.34950286f, 1.0f),
        linear(1.0f, 0.12647524f, 0.0f),
        linear(1.0f, 0.6840443f, 0.23798904f),
    };
    const SColorF C_PALETTE_B[SHUDTeamColors::C_TEAMS_COUNT] = {
        linear(0.13576806f, 0.60970175f, 1.0f),
        linear(1.0f, 0.29374596f, 0.12647524f),
        linear(1.0f, 0.5353592f, 0.18223214f),
    };
    // Viewer team by row, actor team by column.
    constexpr int C_RELATIONS[SHUDTeamColors::C_TEAMS_COUNT][SHUDTeamColors::C_TEAMS_COUNT] = {
        {0, 1, 2},
        {1, 0, 2},
        {1, 2, 0},
    };
} // namespace

int SHUDTeamColors::paletteEntry(std::uint8_t viewerTeam, std::uint8_t actorTeam)
{
    if (viewerTeam >= C_TEAMS_COUNT || actorTeam >= C_TEAMS_COUNT)
    {
        return -1;
    }
    // For example, viewer 2 and actor 0 give 1, while equal teams give 0.
    return C_RELATIONS[viewerTeam][actorTeam];
}

SColorF SHUDTeamColors::color(std::uint8_t viewerTeam, std::uint8_t actorTeam, bool paletteB, const SColorF& neutral)
{
    const int entry = paletteEntry(viewerTeam, actorTeam);
    return entry < 0 ? neutral : paletteColor(paletteB, static_cast<std::uint32_t>(entry));
}

const SColorF& SHUDTeamColors::paletteColor(bool paletteB, std::uint32_t entry)
{
    const SColorF* palette = paletteB ? C_PALETTE_B : C_PALETTE_A;
    // An entry of 3 or more falls back to entry 0.
    return palette[entry < C_TEAMS_COUNT ? entry : 0];
}
