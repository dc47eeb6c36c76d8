// The HUD's number formats and team colours.
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/HUDTeamColors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvane::Engine;

TEST(HUDFormats, DistancesAndSpeedsTakeTheirUnitsAtTheThresholds)
{
    // Values are in kilometres. Below 1 they print as metres, negative ones included, so -2 gives
    // -2000 m. Whole numbers are cut, not rounded (0.9999 gives 999 m), while one decimal is
    // rounded (99.96 gives 100.0). Huge values stop at the largest 32-bit integer, and NaN ends in
    // the last unit as 0.
    const struct
    {
        double value;
        const char* distance;
    } distances[] = {
        {0.5, "500 m"},          {0.9999, "999 m"},       {1.0, "1.0 Km"},        {99.96, "100.0 Km"},
        {100.0, "100 Km"},       {999.9, "999 Km"},       {1000.0, "1.0 Mm"},     {250000.0, "250 Mm"},
        {1.5e6, "1.5 Gm"},       {1.5e8, "150 Gm"},       {-2.0, "-2000 m"},      {1e300, "2147483647 Gm"},
        {std::numeric_limits<double>::quiet_NaN(), "0 Gm"},
    };
    for (const auto& c : distances)
    {
        EXPECT_STREQ(formatDistance(c.value).getBuffer(), c.distance) << c.value;
    }
    // Here the size without the sign picks the unit, so -10.5 stays in Km/s. The limits belong to
    // the lower step: 1.0 still prints metres and 10.0 still has two decimals.
    const struct
    {
        double value;
        const char* speed;
    } speeds[] = {
        {1.0, "1000 m/s"},  {-0.25, "-250 m/s"},  {0.0, "0 m/s"},        {2.5, "2.50 Km/s"},  {10.0, "10.00 Km/s"},
        {10.5, "10.5 Km/s"}, {-10.5, "-10.5 Km/s"}, {150.0, "150 Km/s"}, {-150.7, "-150 Km/s"},
    };
    for (const auto& c : speeds)
    {
        EXPECT_STREQ(formatSpeed(c.value).getBuffer(), c.speed) << c.value;
    }
}

TEST(HUDTeamColors, TheViewersTeamPicksThePaletteEntryAndUnknownTeamsAreNeutral)
{
    // Own team first, then the others in the table's order.
    const int expected[3][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
    for (std::uint8_t viewer = 0; viewer < 3; ++viewer)
    {
        for (std::uint8_t actor = 0; actor < 3; ++actor)
        {
            // The casts make a failure print numbers; a uint8_t would be streamed as a character.
            EXPECT_EQ(SHUDTeamColors::paletteEntry(viewer, actor), expected[viewer][actor]) << int(viewer) << int(actor);
        }
    }
    const SColorF neutral(0.5f, 0.5f, 0.5f, 1.0f);
    // A viewer on team 1 sees team 0 in entry 1: palette A's red.
    const SColorF red = SHUDTeamColors::color(1, 0, false, neutral);
    EXPECT_FLOAT_EQ(red.r, 1.0f);
    // The expected components are palette values raised to the power 2.4, not the palette values
    // themselves.
    EXPECT_FLOAT_EQ(red.g, std::pow(0.12647524f, 2.4f));
    EXPECT_FLOAT_EQ(red.b, 0.0f);
    EXPECT_FLOAT_EQ(red.a, 1.0f);
    // The flag selects the other palette; a team seen by itself takes entry 0.
    const SColorF ownB = SHUDTeamColors::color(2, 2, true, neutral);
    EXPECT_FLOAT_EQ(ownB.g, std::pow(0.60970175f, 2.4f));
    // No team, and teams the relation table does not know (server data may hold any byte).
    for (const auto& [viewer, actor] : {std::pair<int, int>{255, 0}, {0, 255}, {3, 0}, {0, 3}, {1, 254}})
    {
        const SColorF seen =
            SHUDTeamColors::color(static_cast<std::uint8_t>(viewer), static_cast<std::uint8_t>(actor), false, neutral);
        // -1 marks a pair without an entry, for which color() hands back the neutral colour it was
        // given.
        EXPECT_EQ(SHUDTeamColors::paletteEntry(static_cast<std::uint8_t>(viewer), static_cast<std::uint8_t>(actor)), -1);
        EXPECT_EQ(seen.r, 0.5f) << viewer << " " << actor;
    }
}
