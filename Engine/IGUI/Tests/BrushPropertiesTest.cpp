/*
 * Checks the registered properties of the solid and radial gradient brushes, and how a solid
 * brush's colour travels to the SVG brush it holds. Every test calls ensureGuiRegistrations first,
 * because the static property pointers are read straight afterwards. Colours are compared both
 * through the property system and on the SVG brush, so a value that is stored but not passed on is
 * noticed. The last argument of setValue matters here: 0 notifies, 1 writes quietly.
 */
#include "IGUI/New/CRadialGradientBrush.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "GuiRegistrationEnvironment.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

namespace BrushPropertiesTest
{
    // Exact comparison is enough, because callers use values such as 0.25 and 0.75 that a float
    // holds without rounding.
    void expectColor(const SColorF& color, float r, float g, float b, float a)
    {
        EXPECT_EQ(color.r, r);
        EXPECT_EQ(color.g, g);
        EXPECT_EQ(color.b, b);
        EXPECT_EQ(color.a, a);
    }

    // Another property of the brush, to show that only Color reaches the SVG brush.
    CDependencyProperty<float>* otherProperty()
    {
        // The static limits registration to the first call; later calls return the same property.
        static auto s_other = CDependencyProperty<float>::registerProperty(
            "Opacity", Tests::uniqueOwner("BrushOther").c_str(), make_property_metadata<float>(0, nullptr, 1.0f), 0);
        return s_other.get();
    }
} // namespace BrushPropertiesTest

TEST(BrushProperties, RegisteredTables)
{
    Tests::ensureGuiRegistrations();
    auto* color = CSolidColorBrush::ColorProperty.get();
    ASSERT_NE(color, nullptr);
    EXPECT_STREQ(color->m_name.getBuffer(), "Color");
    EXPECT_STREQ(color->m_ownerTypeName.getBuffer(), "Orvane.Engine.SolidColorBrush");
    EXPECT_EQ(color->m_key, makePropertyKey("Color", "Orvane.Engine.SolidColorBrush"));
    // The two flag words are separate: 8 sits on the metadata, while the property's own flags stay
    // 0.
    EXPECT_EQ(color->getMetadata()->getFlags(), 8);
    EXPECT_EQ(color->m_flags, 0);

    struct SRow
    {
        const CDependencyPropertyBase* property;
        const char* name;
    };
    const SRow rows[] = {{CRadialGradientBrush::GradientStopsProperty.get(), "GradientStops"},
                         {CRadialGradientBrush::FocalPointProperty.get(), "FocalPoint"},
                         {CRadialGradientBrush::CenterProperty.get(), "Center"},
                         {CRadialGradientBrush::RadiusProperty.get(), "Radius"}};
    for (const SRow& row : rows)
    {
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE(row.property, nullptr) << row.name;
        EXPECT_STREQ(row.property->m_name.getBuffer(), row.name);
        EXPECT_STREQ(row.property->m_ownerTypeName.getBuffer(), "Orvane.Engine.RadialGradientBrush");
        EXPECT_EQ(row.property->getMetadata()->getFlags(), 8) << row.name;
        EXPECT_FALSE(row.property->getMetadata()->isInherited());
    }
    EXPECT_TRUE(CRadialGradientBrush::GradientStopsProperty->getTypedMetadata()->getDefault().isEmpty());
    for (const auto* vector : {CRadialGradientBrush::FocalPointProperty.get(), CRadialGradientBrush::CenterProperty.get(),
                               CRadialGradientBrush::RadiusProperty.get()})
    {
        EXPECT_EQ(vector->getTypedMetadata()->getDefault().x, 0.5f);
        EXPECT_EQ(vector->getTypedMetadata()->getDefault().y, 0.5f);
        EXPECT_EQ(vector->m_flags, 0);
    }

    // The second registration must throw before it replaces the static pointer; the next check
    // proves ColorProperty still refers to the first object.
    EXPECT_EQ(Tests::thrownMessage([] { registerSolidColorBrushProperties(); }),
              "Attempted to create a duplicate dependency property.\n");
    EXPECT_EQ(CSolidColorBrush::ColorProperty.get(), color);
}

TEST(BrushProperties, NewSolidBrushIsBlackAndInitialised)
{
    Tests::ensureGuiRegistrations();
    auto brush = make_dependency_object<CSolidColorBrush>(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(brush->isInitialized());
    BrushPropertiesTest::expectColor(brush->getValue<SColorF>(CSolidColorBrush::ColorProperty.get()), 0, 0, 0, 1);
    BrushPropertiesTest::expectColor(brush->getSvgBrush()->getColor(), 0, 0, 0, 1);
    // Only bit 0 is tested, so other flags may be set without failing the test.
    EXPECT_EQ(brush->getBrushFlags() & 1u, 1u);
    // An entry must exist even for black: the creation colour is stored in the brush itself, not
    // just read from the default.
    EXPECT_NE(brush->_findValue(CSolidColorBrush::ColorProperty->m_id), nullptr);
    EXPECT_EQ(brush->getBrushTable(), nullptr);
    EXPECT_EQ(brush->getKnownUIType(), 5);
    EXPECT_EQ(static_cast<IKnownUIType&>(*brush).getKnownUIType(), 5);
    auto plain = make_dependency_object<CBrush>();
    EXPECT_EQ(static_cast<IKnownUIType&>(*plain).getKnownUIType(), 4);

    // Another colour at creation is held locally and given to the SVG brush.
    auto red = make_dependency_object<CSolidColorBrush>(SColorF(1.0f, 0.0f, 0.0f, 1.0f));
    BrushPropertiesTest::expectColor(red->getValue<SColorF>(CSolidColorBrush::ColorProperty.get()), 1, 0, 0, 1);
    BrushPropertiesTest::expectColor(red->getSvgBrush()->getColor(), 1, 0, 0, 1);
}

TEST(BrushProperties, ColorChangesReachTheSvgBrush)
{
    Tests::ensureGuiRegistrations();
    auto brush = make_dependency_object<CSolidColorBrush>(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
    // This extra reference keeps the SVG brush alive after the brush is gone, and is one of the
    // two counted at the end.
    CRefPtr<CSvgSolidColorBrush> svg = brush->getSvgBrush();
    brush->setValue<float>(BrushPropertiesTest::otherProperty(), 0.5f, 0);
    BrushPropertiesTest::expectColor(svg->getColor(), 0, 0, 0, 1);

    // Four different components, so that swapped channels would show.
    brush->setValue<SColorF>(CSolidColorBrush::ColorProperty.get(), SColorF(1.0f, 0.5f, 0.25f, 0.75f), 0);
    BrushPropertiesTest::expectColor(svg->getColor(), 1.0f, 0.5f, 0.25f, 0.75f);
    EXPECT_EQ(brush->getBrushFlags() & 1u, 1u);

    // A quiet write is not notified, so the SVG brush keeps the last notified colour.
    brush->setValue<SColorF>(CSolidColorBrush::ColorProperty.get(), SColorF(0.0f, 1.0f, 0.0f, 1.0f), 1);
    BrushPropertiesTest::expectColor(svg->getColor(), 1.0f, 0.5f, 0.25f, 0.75f);

    // Without a brush table the brush lets go of its SVG brush only.
    EXPECT_EQ(svg->getRefCount(), 2);
    brush = nullptr;
    EXPECT_EQ(svg->getRefCount(), 1);
}
