/*
 * Pins down the layout properties of the UI element and block types. Two tests compare the
 * registered tables with expected names, numbers and defaults; the others set values on plain
 * dependency objects to check inheritance, the shared flow direction, change detection and
 * duplicate registration. The static property pointers and registries are shared by the whole
 * process, so each test first calls ensureGuiRegistrations, which makes it runnable alone or in
 * any order. The objects that hold values are local to each test.
 */
#include "IGUI/New/CBlock.h"
#include "IGUI/New/CUIElement.h"
#include "GuiRegistrationEnvironment.h"
#include "PropertyTableSupport.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

using namespace Orvane::Engine;

namespace LayoutPropertiesTest
{
    // Built from its bits to fix one particular quiet NaN, the one with the sign bit set. NaN
    // compares unequal even to itself, so checks against it need std::isnan or a comparison that
    // treats NaN specially.
    const float C_NAN = std::bit_cast<float>(0xFFC00000u);
    const float C_INFINITE = std::numeric_limits<float>::infinity();
} // namespace LayoutPropertiesTest

TEST(LayoutProperties, UIElementTable)
{
    Tests::ensureGuiRegistrations();
    using Tests::propertyRow;
    using LayoutPropertiesTest::C_INFINITE;
    using LayoutPropertiesTest::C_NAN;
    // Each row ties a static property pointer to its registered name, two numbers and its default.
    // An unset size is NaN, while the limits default to the widest range, 0 up to infinity.
    Tests::expectPropertyTable(
        "Orvane.Engine.UIElement",
        {
            propertyRow(CUIElement::WidthProperty, "Width", 14, 0, C_NAN),
            propertyRow(CUIElement::HeightProperty, "Height", 14, 0, C_NAN),
            propertyRow(CUIElement::MaxWidthProperty, "MaxWidth", 14, 0, C_INFINITE),
            propertyRow(CUIElement::MaxHeightProperty, "MaxHeight", 14, 0, C_INFINITE),
            propertyRow(CUIElement::MinWidthProperty, "MinWidth", 14, 0, 0.0f),
            propertyRow(CUIElement::MinHeightProperty, "MinHeight", 14, 0, 0.0f),
            propertyRow(CUIElement::NameProperty, "Name", 0, 0, CString()),
            propertyRow(CUIElement::MarginProperty, "Margin", 6, 0, SThickness<float>()),
            propertyRow(CUIElement::HorizontalAlignmentProperty, "HorizontalAlignment", 4, 0,
                        TUIHorizontalAlignment::Stretch),
            propertyRow(CUIElement::VerticalAlignmentProperty, "VerticalAlignment", 4, 0,
                        TUIVerticalAlignment::Stretch),
            propertyRow(CUIElement::ResourcesProperty, "Resources", 14, 0, CRefPtr<CResourceDictionary>()),
            propertyRow(CUIElement::FlowDirectionProperty, "FlowDirection", 33, 0, TFlowDirection::LeftToRight),
        });
    // The rows above name the enumerators, so these checks are what hold their numeric values at
    // 3.
    EXPECT_EQ(static_cast<int>(TUIHorizontalAlignment::Stretch), 3);
    EXPECT_EQ(static_cast<int>(TUIVerticalAlignment::Stretch), 3);
}

TEST(LayoutProperties, BlockTable)
{
    Tests::ensureGuiRegistrations();
    using Tests::propertyRow;
    // Margin and FlowDirection also appear in the UI element table: a name may repeat under
    // another owner. The numbers belong to the owner's registration, so Margin has 2 here but 6
    // there.
    Tests::expectPropertyTable(
        "Orvane.Engine.Block",
        {
            propertyRow(CBlock::IsHyphenationEnabledProperty, "IsHyphenationEnabled", 11, 1, false),
            propertyRow(CBlock::MarginProperty, "Margin", 2, 0, SThickness<float>()),
            propertyRow(CBlock::PaddingProperty, "Padding", 2, 0, SThickness<float>()),
            propertyRow(CBlock::BorderThicknessProperty, "BorderThickness", 2, 0, SThickness<float>()),
            propertyRow(CBlock::CornerRadiusProperty, "CornerRadius", 8, 0, SCornerRadius()),
            propertyRow(CBlock::BorderBrushProperty, "BorderBrush", 8, 0, CRefPtr<CBrush>()),
            propertyRow(CBlock::TextAlignmentProperty, "TextAlignment", 11, 0, TTextAlignment::Left),
            propertyRow(CBlock::FlowDirectionProperty, "FlowDirection", 33, 0, TFlowDirection::LeftToRight),
            propertyRow(CBlock::LineHeightProperty, "LineHeight", 11, 1, LayoutPropertiesTest::C_NAN),
            propertyRow(CBlock::LineStackingStrategyProperty, "LineStackingStrategy", 11, 1,
                        TLineStackingStrategy::MaxHeight),
        });
    EXPECT_EQ(static_cast<int>(TLineStackingStrategy::MaxHeight), 1);
}

TEST(LayoutProperties, OnlyFlaggedPropertiesComeFromTheParent)
{
    Tests::ensureGuiRegistrations();
    // The parent is declared first and therefore released last, so it is still alive when the
    // child that was linked to it goes away.
    auto parent = make_dependency_object<CDependencyObject>();
    auto child = make_dependency_object<CDependencyObject>();
    child->setParent(parent.get(), nullptr);
    // Every value set here differs from its property's default, so a read on the child shows
    // whether it came from the parent or from the default.
    parent->setValue<float>(CUIElement::WidthProperty.get(), 100.0f, 0);
    parent->setValue<TFlowDirection>(CUIElement::FlowDirectionProperty.get(), TFlowDirection::RightToLeft, 0);
    parent->setValue<bool>(CBlock::IsHyphenationEnabledProperty.get(), true, 0);
    parent->setValue<float>(CBlock::LineHeightProperty.get(), 20.0f, 0);
    parent->setValue<SThickness<float>>(CBlock::PaddingProperty.get(), SThickness<float>{1, 2, 3, 4}, 0);
    parent->setValue<SCornerRadius>(CBlock::CornerRadiusProperty.get(), SCornerRadius{1, 1, 1, 1}, 0);

    // Width stays at its NaN default although the parent holds 100. EXPECT_EQ could not check
    // this, since NaN is not equal to NaN.
    EXPECT_TRUE(std::isnan(child->getValue<float>(CUIElement::WidthProperty.get())));
    EXPECT_EQ(child->getValue<TFlowDirection>(CUIElement::FlowDirectionProperty.get()), TFlowDirection::RightToLeft);
    EXPECT_TRUE(child->getValue<bool>(CBlock::IsHyphenationEnabledProperty.get()));
    EXPECT_EQ(child->getValue<float>(CBlock::LineHeightProperty.get()), 20.0f);
    // The parent's padding is 1, 2, 3, 4 and its corner radii are all 1, so a zero in any
    // component can only be the default.
    EXPECT_EQ(child->getValue<SThickness<float>>(CBlock::PaddingProperty.get()).right, 0.0f);
    EXPECT_EQ(child->getValue<SCornerRadius>(CBlock::CornerRadiusProperty.get()).topLeft, 0.0f);
}

TEST(LayoutProperties, FlowDirectionIsOneValueForBothOwners)
{
    Tests::ensureGuiRegistrations();
    auto& uiElement = CUIElement::FlowDirectionProperty;
    auto& block = CBlock::FlowDirectionProperty;
    // Two distinct property objects share one m_id but have different keys. The registry is looked
    // up by key, so it holds both, while a value set through one is read back through the other.
    EXPECT_NE(uiElement.get(), block.get());
    EXPECT_EQ(uiElement->m_id, block->m_id);
    EXPECT_NE(uiElement->m_key, block->m_key);
    EXPECT_STREQ(uiElement->m_ownerTypeName.getBuffer(), "Orvane.Engine.UIElement");
    const auto& registry = CDependencyProperty<TFlowDirection>::_getRegistry();
    EXPECT_EQ(registry.at(uiElement->m_key).get(), uiElement.get());
    EXPECT_EQ(registry.at(block->m_key).get(), block.get());

    auto first = make_dependency_object<CDependencyObject>();
    first->setValue<TFlowDirection>(block.get(), TFlowDirection::RightToLeft, 0);
    EXPECT_EQ(first->getValue<TFlowDirection>(uiElement.get()), TFlowDirection::RightToLeft);
    // A fresh object is used for the opposite direction; on the first one the value would already
    // be RightToLeft and the check would prove nothing.
    auto second = make_dependency_object<CDependencyObject>();
    second->setValue<TFlowDirection>(uiElement.get(), TFlowDirection::RightToLeft, 0);
    EXPECT_EQ(second->getValue<TFlowDirection>(block.get()), TFlowDirection::RightToLeft);
}

TEST(LayoutProperties, ValueEquality)
{
    Tests::ensureGuiRegistrations();
    // Width from its NaN default to NaN is no change, to 0 is one.
    int changes = 0;
    // Counts change notifications through a pointer to the test's local. The pointer starts null
    // and is dereferenced on each notification, so it must be set before the first setValue.
    struct CCounting : CDependencyObject
    {
        int* count = nullptr;
        void onPropertyChanged(const CDependencyPropertyBase*, const CPropertyMetadataBase*) override { ++*count; }
    };
    auto object = make_dependency_object<CCounting>();
    object->count = &changes;
    // A plain float comparison would see NaN and NaN as different and raise the count to 1 here.
    object->setValue<float>(CUIElement::WidthProperty.get(), LayoutPropertiesTest::C_NAN, 0);
    EXPECT_EQ(changes, 0);
    object->setValue<float>(CUIElement::WidthProperty.get(), 0.0f, 0);
    EXPECT_EQ(changes, 1);

    const auto* margin = CUIElement::MarginProperty->getMetadata();
    const SThickness<float> zero{};
    // Differs from zero only in the last component, so a comparison that stopped early would
    // wrongly report equality. The next value differs only in the first, and there NaN against 0
    // must count as a difference.
    const SThickness<float> bottom{0, 0, 0, 1};
    const SThickness<float> nanFirst{LayoutPropertiesTest::C_NAN, 0, 0, 0};
    EXPECT_TRUE(margin->areEqual(&zero, &zero));
    EXPECT_FALSE(margin->areEqual(&zero, &bottom));
    EXPECT_FALSE(margin->areEqual(&nanFirst, &zero));

    const auto* name = CUIElement::NameProperty->getMetadata();
    const CString empty;
    const CString text("a");
    EXPECT_TRUE(name->areEqual(&empty, &empty));
    EXPECT_FALSE(name->areEqual(&empty, &text));
}

TEST(LayoutProperties, RegisteringAgainIsADuplicate)
{
    Tests::ensureGuiRegistrations();
    // Taken before the second registration, so that the last check can show that the failed
    // attempt left the existing property object in place.
    auto* width = CUIElement::WidthProperty.get();
    // This throws only because ensureGuiRegistrations has already registered the same properties.
    // The trailing newline is part of the expected message.
    EXPECT_EQ(Tests::thrownMessage([] { registerUIElementProperties(); }),
              "Attempted to create a duplicate dependency property.\n");
    EXPECT_EQ(CUIElement::WidthProperty.get(), width);
}
