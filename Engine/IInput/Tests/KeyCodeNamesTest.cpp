/*
 * Checks the key-name table and what is built on it: names to codes, codes to names, key lists to
 * text and back, and the axis-key tests. The first test walks the raw table; the later ones go
 * through CKeyCodeNames or the free axis functions. Expected codes are written as plain numbers,
 * so renumbering keys or reordering the spot-checked rows breaks these tests. The helpers turn
 * lists of codes into the engine's array type and back for comparison.
 */
#include "IInput/CKeyCodeNames.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    CArray<TKeyCode> keys(std::initializer_list<TKeyCode> codes)
    {
        CArray<TKeyCode> list;
        for (TKeyCode code : codes)
        {
            list.add(code);
        }
        return list;
    }

    std::vector<TKeyCode> toVector(const CArray<TKeyCode>& list)
    {
        return std::vector<TKeyCode>(list.getData(), list.getData() + list.getSize());
    }
} // namespace

TEST(KeyCodeNames, TableHasUniqueNamesAndCodesBelowTheCodeSpace)
{
    const SKeyCodeName* table = getKeyCodeNameTable();
    std::set<std::string> names;
    std::set<TKeyCode> codes;
    std::size_t rows = 0;
    // The row with code Invalid ends the table, so the loop needs no length; a table without it
    // would be read past its end.
    for (; table[rows].code != KeyCodes::Invalid; ++rows)
    {
        ASSERT_NE(table[rows].displayName, nullptr);
        EXPECT_LT(table[rows].code, KeyCodes::Count);
        // Names are lowered before the insert because lookups ignore case: two rows that differ in
        // case alone would count as duplicates.
        EXPECT_TRUE(names.insert(CString(table[rows].name).toLower().getBuffer()).second) << table[rows].name;
        EXPECT_TRUE(codes.insert(table[rows].code).second) << table[rows].name;
    }
    EXPECT_EQ(rows, 804u);
    // Spot rows: first, last named, joystick rows and their pad names.
    EXPECT_STREQ(table[0].name, "a");
    EXPECT_STREQ(table[0].displayName, "A");
    EXPECT_STREQ(table[115].name, "MouseButtonX2");
    EXPECT_STREQ(table[116].name, "Joystick0Button0");
    EXPECT_STREQ(table[116].displayName, "Button (A)");
    EXPECT_STREQ(table[803].name, "Joystick3Arrow3");
    EXPECT_EQ(table[803].code, 1129u);
}

TEST(KeyCodeNames, LookupsIgnoreCase)
{
    CKeyCodeNames names;
    const struct
    {
        const char* name;
        TKeyCode code;
    } cases[] = {
        {"Joystick3Arrow3", 1129}, {"MOUSEBUTTONLEFT", 1}, {"KeyPadEnter", 261}, {"Mouse", KeyCodes::Invalid},
        {"Joystick1Button3", 559}, {"joystick2axis5", 921},  {"Tilde", 192},       {"", KeyCodes::Invalid},
    };
    for (const auto& entry : cases)
    {
        EXPECT_EQ(names.getKeyCode(CNameTag(entry.name)), entry.code) << entry.name;
    }
    EXPECT_EQ(names.getKeyName(162), CNameTag("LEFTCTRL"));
    EXPECT_TRUE(names.getKeyName(524).isEmptyOrUnnamed());
}

TEST(KeyCodeNames, KeysToText)
{
    CKeyCodeNames names;
    EXPECT_EQ(std::string(names.keysToString(keys({}), "+").getBuffer()), "");
    EXPECT_EQ(std::string(names.keysToString(keys({162, 49}), "+").getBuffer()), "leftctrl + 1");
    // 524 has no name, yet it still takes its place between the separators, which leaves two
    // spaces in a row.
    EXPECT_EQ(std::string(names.keysToString(keys({162, 524, 49}), "+").getBuffer()), "leftctrl +  + 1");
    EXPECT_EQ(std::string(names.keysToDisplayString(keys({162, 112, 516}), "+").getBuffer()),
              "LCtrl + F1 + Left Stick (X)");
    EXPECT_EQ(std::string(names.keysToDisplayString(keys({716}), "+").getBuffer()), "Joystick1Axis0");
}

TEST(KeyCodeNames, ParseKeysSplitsTrimsAndSkipsUnknownPieces)
{
    Testing::CLogCapture log;
    CKeyCodeNames names;
    EXPECT_EQ(toVector(names.parseKeys("LeftCtrl + 1", "+")), (std::vector<TKeyCode>{162, 49}));
    EXPECT_EQ(toVector(names.parseKeys("leftctrl+u", "+")), (std::vector<TKeyCode>{162, 85}));
    EXPECT_EQ(toVector(names.parseKeys(" \tspace \t", "+")), (std::vector<TKeyCode>{32}));
    EXPECT_EQ(toVector(names.parseKeys("a + a", "+")), (std::vector<TKeyCode>{65, 65}));
    EXPECT_TRUE(names.parseKeys("", "+").isEmpty());
    EXPECT_TRUE(names.parseKeys("a + ", "+").getSize() == 1);
    // Dropping the empty piece after "a + " must not warn. The check has to stand before the Bogus
    // parse, which logs a warning on purpose.
    EXPECT_EQ(log.read().find("Warning"), std::string::npos);

    EXPECT_EQ(toVector(names.parseKeys("LeftCtrl + Bogus", "+")), (std::vector<TKeyCode>{162}));
    EXPECT_NE(log.read().find("Warning: Failed to get key code from name: 'Bogus'"), std::string::npos);
}

TEST(KeyCodeNames, AxisKeyTests)
{
    EXPECT_TRUE(hasJoystickAxisKey(keys({65, 523})));
    EXPECT_TRUE(hasJoystickAxisKey(keys({1116})));
    // 515 and 524 sit just outside joystick 0's axis codes, 516 to 523, so an off-by-one at either
    // end fails here.
    EXPECT_FALSE(hasJoystickAxisKey(keys({524, 526, 515})));
    EXPECT_FALSE(hasJoystickAxisKey(keys({})));
    EXPECT_TRUE(hasMouseAxisKey(keys({256})));
    EXPECT_TRUE(hasMouseAxisKey(keys({1, 257})));
    EXPECT_FALSE(hasMouseAxisKey(keys({258})));
}
