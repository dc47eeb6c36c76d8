/*
 * Checks when a property counts a new value as a change, in which order its callbacks run, and how
 * it registers with its owner. A change stores the value and runs the callbacks; a value the
 * type's rule calls equal does neither. The owner finds its properties through a map keyed by the
 * name's ID, which a property enters on construction and leaves on destruction.
 */
#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CUIProperty.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class CUIPropertyTestOwner : public CUIPropertyOwner
    {
    };

    // Counts the callbacks a change of the property runs.
    template <typename T> int callbacksOf(CUIPropertyValue<T>& prop, const T& value)
    {
        int calls = 0;
        prop.addOnChanged([&calls](CUIProperty*) { ++calls; });
        prop.setValue(value);
        // Removes the callback added above, which is the last in the list. It refers to the local
        // counter, so leaving it in place would let the next change write to a dead variable.
        prop.m_callbacks.removeAt(prop.m_callbacks.getSize() - 1);
        return calls;
    }
}

TEST(UIPropertyTest, EachTypeHasItsOwnEqualityRule)
{
    auto owner = CRefPtr<CUIPropertyTestOwner>::adopt(new CUIPropertyTestOwner);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    CUIPropertyValue<float> scalar(owner.get(), CNameTag("Test.Float"), -0.0f);
    EXPECT_EQ(callbacksOf(scalar, 0.0f), 0);
    // NaN compares unequal to everything, yet the property ignores it: no callback runs and the
    // old value stays.
    EXPECT_EQ(callbacksOf(scalar, nan), 0);
    EXPECT_FALSE(std::isnan(scalar.getValue()));
    EXPECT_EQ(callbacksOf(scalar, 1e-30f), 1) << "floats compare exactly";

    CUIPropertyValue<SVec2DF> vector(owner.get(), CNameTag("Test.Vec2"), SVec2DF(1.0f, 1.0000001f));
    // Vectors compare with a tolerance, unlike single floats: a difference of about 0.0000001 is
    // no change, while 0.001 is one. A NaN component counts as no change too.
    EXPECT_EQ(callbacksOf(vector, SVec2DF(1.0f, 1.0f)), 0);
    EXPECT_EQ(vector.getValue().y, 1.0000001f) << "an equal value is not stored";
    EXPECT_EQ(callbacksOf(vector, SVec2DF(1.0f, nan)), 0);
    EXPECT_EQ(callbacksOf(vector, SVec2DF(1.001f, 1.0f)), 1);

    CUIPropertyValue<SVec4DF> padding(owner.get(), CNameTag("Test.Vec4"), SVec4DF(2.0f));
    EXPECT_EQ(callbacksOf(padding, SVec4DF(2.0f, 2.0f, 2.0f, 2.0000001f)), 0);
    EXPECT_EQ(callbacksOf(padding, SVec4DF(2.0f, 2.0f, 2.0f, 3.0f)), 1);

    CUIPropertyValue<CString> text(owner.get(), CNameTag("Test.Text"), CString());
    EXPECT_EQ(callbacksOf(text, CString("")), 0);
    EXPECT_EQ(callbacksOf(text, CString("Abc")), 1);
    EXPECT_EQ(callbacksOf(text, CString("abc")), 1) << "case counts";

    auto red = CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1, 0, 0, 1)));
    // Same colour but another object, which is what tells identity from equality below.
    auto otherRed = red->clone();
    CUIPropertyValue<CRefPtr<CUIBrush>> brush(owner.get(), CNameTag("Test.Brush"), red);
    // One reference is held by the local variable and one by the property.
    EXPECT_EQ(red->getRefCount(), 2);
    EXPECT_EQ(callbacksOf(brush, red), 0);
    EXPECT_EQ(callbacksOf(brush, otherRed), 1) << "brushes compare by identity";
    EXPECT_EQ(red->getRefCount(), 1) << "the old brush is released";
    EXPECT_EQ(callbacksOf(brush, CRefPtr<CUIBrush>()), 1);
    EXPECT_EQ(otherRed->getRefCount(), 1);
}

TEST(UIPropertyTest, NestedChangesRunTheirCallbacksFirst)
{
    auto owner = CRefPtr<CUIPropertyTestOwner>::adopt(new CUIPropertyTestOwner);
    CUIPropertyValue<float> value(owner.get(), CNameTag("Test.Clamped"), 0.0f);
    std::vector<std::string> calls;
    value.addOnChanged([&](CUIProperty* prop) {
        EXPECT_EQ(prop, &value);
        calls.push_back("clamp " + std::to_string(static_cast<int>(value.getValue())));
        if (value.getValue() > 10.0f)
        {
            value.setValue(10.0f);
        }
    });
    value.addOnChanged([&](CUIProperty*) { calls.push_back("notify " + std::to_string(static_cast<int>(value.getValue()))); });
    value.setValue(15.0f);
    // The first callback sees 15 and sets 10, which runs both callbacks to the end before the
    // outer round goes on. The outer notify then reads the value afresh, so it reports 10 a second
    // time and never 15. The recursion stops there because 10 is not above the limit.
    EXPECT_EQ(calls, (std::vector<std::string>{"clamp 15", "clamp 10", "notify 10", "notify 10"}));
    EXPECT_EQ(value.getValue(), 10.0f);
}

TEST(UIPropertyTest, PropertiesEnterAndLeaveTheirOwner)
{
    CLogCapture log;
    auto owner = CRefPtr<CUIPropertyTestOwner>::adopt(new CUIPropertyTestOwner);
    {
        CUIPropertyValue<bool> first(owner.get(), CNameTag("Test.Flag"), true);
        ASSERT_EQ(owner->m_properties.size(), 1u);
        EXPECT_EQ(owner->m_properties.at(CNameTag("Test.Flag").getID()), &first);
        {
            CUIPropertyValue<bool> duplicate(owner.get(), CNameTag("Test.Flag"), false);
            EXPECT_EQ(owner->m_properties.at(CNameTag("Test.Flag").getID()), &first) << "the first keeps the name";
        }
        // Removal goes by name, not by object, so the name is gone although the first property is
        // still alive.
        EXPECT_TRUE(owner->m_properties.empty()) << "the later one's destruction removed the name";
    }
    // The first property's destruction found its name already missing and had to accept that
    // without an assertion.
    EXPECT_EQ(log.read().find("Assert failed"), std::string::npos);

    CUIPropertyValue<int> unnamed(owner.get(), CNameTag(), 3);
    EXPECT_NE(log.read().find("Assert failed: !prop->m_name.isEmptyOrUnnamed() (Controls/CUIPropertyOwner:"),
              std::string::npos);
    unnamed.setValue(4);
    EXPECT_EQ(unnamed.getValue(), 4) << "still a value holder";

    // A property outliving its owner does not reach back into it.
    auto shortLived = CRefPtr<CUIPropertyTestOwner>::adopt(new CUIPropertyTestOwner);
    // Created with new so that it can be deleted after the owner's last reference is dropped.
    auto* orphan = new CUIPropertyValue<float>(shortLived.get(), CNameTag("Test.Orphan"), 1.0f);
    shortLived = nullptr;
    delete orphan;
}
