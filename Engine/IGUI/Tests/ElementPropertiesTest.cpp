/*
 * Checks the properties that the GUI element classes register, and what writing some of them does
 * to live objects. The properties sit in static members shared by all tests in the program, so
 * each test calls ensureGuiRegistrations before touching them. The table tests read names, numbers
 * and defaults; the others create fresh objects, write through setValue and inspect the resulting
 * values, template roots and parents. The last test runs the registration again and counts on it
 * failing before any static member is replaced.
 */
#include "IGUI/New/CBlock.h"
#include "IGUI/New/CContentControl.h"
#include "IGUI/New/CControl.h"
#include "IGUI/New/CLinearGradientBrush.h"
#include "IGUI/New/CPanel.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CTextBlock.h"
#include "IGUI/New/CTextElement.h"
#include "IGUI/New/CUITransform.h"
#include "IGUI/New/CUIWindow.h"
#include "IGUI/New/CWidget.h"
#include "IGUI/New/GuiPropertyRegistrations.h"
#include "GuiRegistrationEnvironment.h"
#include "PropertyTableSupport.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace ElementPropertiesTest
{
    // A template whose content is fixed, noting what the control's child was when asked.
    class CFixedTemplate : public CUIElementTemplate
    {
    public:
        // Shares ownership of the content but merely borrows the log and the name, so both must
        // outlive the template. The test declares its log before the control that ends up holding
        // templates, and so the log is destroyed after it.
        explicit CFixedTemplate(CRefPtr<CDependencyObject> content, std::vector<std::string>* log, const char* name)
            : m_content(std::move(content)), m_log(log), m_name(name)
        {
        }
        CRefPtr<CDependencyObject> instantiate(CDependencyObject* owner) override
        {
            // The cast is unchecked: this template may be given to a CControl and to nothing else.
            const auto* control = static_cast<CControl*>(owner);
            // Records whether the control still had a template root at this moment. This is how
            // the test sees the order of removing the old child and asking for the new one, which
            // the final state would not reveal.
            m_log->push_back(std::string(m_name) + (control->m_templateRoot ? " asked with a child" : " asked"));
            // Hands out the same object on each call, not a new copy, so the content can have a
            // parent in one control at a time.
            return m_content;
        }
        CRefPtr<CDependencyObject> m_content;
        std::vector<std::string>* m_log;
        const char* m_name;
    };

    template <typename T>
    CRefPtr<CUIElementTemplate> makeTemplate(T content, std::vector<std::string>* log, const char* name)
    {
        // The content may be any type that converts to a counted CDependencyObject pointer, and a
        // null one makes a template that yields nothing. adopt takes over the new object's first
        // reference.
        return CRefPtr<CUIElementTemplate>::adopt(new CFixedTemplate(CRefPtr<CDependencyObject>(content), log, name));
    }
} // namespace ElementPropertiesTest

TEST(ElementProperties, TransformBrushPanelAndWidgetTables)
{
    Tests::ensureGuiRegistrations();
    using Tests::expectPropertyTable;
    using Tests::propertyRow;
    expectPropertyTable("Orvane.Engine.UITransformTranslate",
                        {propertyRow(CUITransformTranslate::XProperty, "X", 8, 0, 0.0f),
                         propertyRow(CUITransformTranslate::YProperty, "Y", 8, 0, 0.0f),
                         propertyRow(CUITransformTranslate::ZProperty, "Z", 8, 0, 0.0f)});
    // Scale defaults to 1 on each axis where translation defaults to 0, so an untouched transform
    // of either kind leaves points where they are.
    expectPropertyTable("Orvane.Engine.UITransformScale",
                        {propertyRow(CUITransformScale::XProperty, "X", 8, 0, 1.0f),
                         propertyRow(CUITransformScale::YProperty, "Y", 8, 0, 1.0f),
                         propertyRow(CUITransformScale::ZProperty, "Z", 8, 0, 1.0f)});
    expectPropertyTable("Orvane.Engine.LinearGradientBrush",
                        {propertyRow(CLinearGradientBrush::StartPointProperty, "StartPoint", 8, 0, SVec2DF(0.0f, 0.0f)),
                         propertyRow(CLinearGradientBrush::EndPointProperty, "EndPoint", 8, 0, SVec2DF(1.0f, 1.0f))});
    // Stops the test here if registration left the pointer empty, since the next check
    // dereferences it. Gradient stops have no row in the table above, so the key is checked by
    // itself.
    ASSERT_TRUE(CLinearGradientBrush::GradientStopsProperty);
    EXPECT_EQ(CLinearGradientBrush::GradientStopsProperty->m_key,
              makePropertyKey("GradientStops", "Orvane.Engine.LinearGradientBrush"));
    expectPropertyTable("Orvane.Engine.StackPanel",
                        {propertyRow(CStackPanel::OrientationProperty, "Orientation", 2, 0, TUIOrientation::Horizontal)});
    expectPropertyTable("Orvane.Engine.Canvas", {propertyRow(CCanvas::TopProperty, "Top", 0, 1, 0.0f),
                                                 propertyRow(CCanvas::LeftProperty, "Left", 0, 1, 0.0f),
                                                 propertyRow(CCanvas::RightProperty, "Right", 0, 1, 0.0f),
                                                 propertyRow(CCanvas::BottomProperty, "Bottom", 0, 1, 0.0f)});
    expectPropertyTable("Orvane.Engine.Panel",
                        {propertyRow(CPanel::BackgroundProperty, "Background", 8, 0, CRefPtr<CBrush>())});
    expectPropertyTable("Orvane.Engine.Border",
                        {propertyRow(CBorder::PaddingProperty, "Padding", 10, 0, SThickness<float>()),
                         propertyRow(CBorder::BorderThicknessProperty, "BorderThickness", 10, 0, SThickness<float>()),
                         propertyRow(CBorder::CornerRadiusProperty, "CornerRadius", 10, 0, SCornerRadius()),
                         propertyRow(CBorder::BackgroundProperty, "Background", 8, 0, CRefPtr<CBrush>()),
                         propertyRow(CBorder::BorderBrushProperty, "BorderBrush", 8, 0, CRefPtr<CBrush>())});
    expectPropertyTable("Orvane.Engine.Widget",
                        {propertyRow(CWidget::OpacityProperty, "Opacity", 8, 0, 1.0f),
                         propertyRow(CWidget::VisibilityProperty, "Visibility", 8, 0, TWidgetVisibility::Visible),
                         propertyRow(CWidget::RenderTransformProperty, "RenderTransform", 8, 0, SMatrix44F()),
                         propertyRow(CWidget::IsHitTestVisibleProperty, "IsHitTestVisible", 0, 0, true)});
    expectPropertyTable("Orvane.Engine.ContentControl",
                        {propertyRow(CContentControl::ContentProperty, "Content", 2, 0, CRefPtr<CWidget>())});
    // Control's three borrowed properties carry their sources' flags and change entries.
    expectPropertyTable(
        "Orvane.Engine.Control",
        {propertyRow(CControl::ForegroundProperty, "Foreground", 8, 0, CRefPtr<CBrush>()),
         propertyRow(CControl::PaddingProperty, "Padding", 16, 0, SThickness<float>()),
         propertyRow(CControl::BorderThicknessProperty, "BorderThickness", 10, 0, SThickness<float>()),
         propertyRow(CControl::BackgroundProperty, "Background", 8, 0, CRefPtr<CBrush>()),
         propertyRow(CControl::BorderBrushProperty, "BorderBrush", 8, 0, CRefPtr<CBrush>()),
         propertyRow(CControl::ControlTemplateProperty, "ControlTemplate", 2, 0, CRefPtr<CUIElementTemplate>())});
    // One entry belongs to Control's own property and one came from Border's, which it was added
    // from. Were the source's entry not carried over, a change made through Control would not
    // reach Border's callback.
    EXPECT_EQ(CControl::BorderBrushProperty->m_metadata->m_changedEntries.getSize(), 2u);
}

TEST(ElementProperties, TextBlockAndWindowTables)
{
    Tests::ensureGuiRegistrations();
    using Tests::propertyRow;
    // A quiet NaN, used below as the default line height. Plain == never matches a NaN, so that
    // row depends on a comparison that treats NaN as equal to itself.
    const float nan = std::bit_cast<float>(0xFFC00000u);
    Tests::expectPropertyTable(
        "Orvane.Engine.TextBlock",
        {propertyRow(CTextBlock::FontWeightProperty, "FontWeight", 11, 1, 700u),
         propertyRow(CTextBlock::FontStyleProperty, "FontStyle", 11, 1, TFontStyle::Italic),
         propertyRow(CTextBlock::FontStretchProperty, "FontStretch", 11, 1, TFontStretch::Normal),
         propertyRow(CTextBlock::FontSizeProperty, "FontSize", 11, 1, 9.6f),
         propertyRow(CTextBlock::ForegroundProperty, "Foreground", 9, 1, CRefPtr<CBrush>()),
         propertyRow(CTextBlock::LineHeightProperty, "LineHeight", 11, 1, nan),
         propertyRow(CTextBlock::LineStackingStrategyProperty, "LineStackingStrategy", 11, 1,
                     TLineStackingStrategy::MaxHeight),
         propertyRow(CTextBlock::PaddingProperty, "Padding", 2, 0, SThickness<float>()),
         propertyRow(CTextBlock::TextAlignmentProperty, "TextAlignment", 11, 0, TTextAlignment::Left),
         propertyRow(CTextBlock::TextTrimmingProperty, "TextTrimming", 10, 0, TTextTrimming::None),
         propertyRow(CTextBlock::TextWrappingProperty, "TextWrapping", 10, 0, TTextWrapping::NoWrap),
         propertyRow(CTextBlock::IsHyphenationEnabledProperty, "IsHyphenationEnabled", 11, 1, false)});
    // Pins the number behind the name, so reordering the enum is noticed even though the row above
    // would still match by name.
    EXPECT_EQ(static_cast<int>(TTextWrapping::NoWrap), 1);
    // These two defaults are objects, so their flags are checked here and their contents below.
    EXPECT_EQ(CTextBlock::BackgroundProperty->getMetadata()->getFlags(), 8);
    EXPECT_EQ(CTextBlock::FontFamilyProperty->getMetadata()->getFlags(), 11);

    // One shared black brush and one family for every text block's default.
    auto first = make_dependency_object<CDependencyObject>();
    auto second = make_dependency_object<CDependencyObject>();
    const CRefPtr<CBrush>& brush = first->getValue<CRefPtr<CBrush>>(CTextBlock::BackgroundProperty.get());
    ASSERT_TRUE(brush);
    EXPECT_EQ(second->getValue<CRefPtr<CBrush>>(CTextBlock::BackgroundProperty.get()).get(), brush.get());
    // The default is held as a CBrush, so its color is read through the solid brush's property
    // instead of a cast.
    const SColorF& color = brush->getValue<SColorF>(CSolidColorBrush::ColorProperty.get());
    EXPECT_EQ(color.a, 1.0f);
    EXPECT_EQ(color.r, 0.0f);
    const auto& family = first->getValue<CRefPtr<CFontFamily>>(CTextBlock::FontFamilyProperty.get());
    ASSERT_TRUE(family);
    EXPECT_STREQ(family->m_familyName.getBuffer(), "Test Sans");
    EXPECT_TRUE(family->m_familyName.isUTF8());
    EXPECT_EQ(second->getValue<CRefPtr<CFontFamily>>(CTextBlock::FontFamilyProperty.get()).get(), family.get());

    Tests::expectPropertyTable(
        "Orvane.Engine.UIWindow",
        {propertyRow(CUIWindow::TitleProperty, "Title", 0, 0, CString()),
         propertyRow(CUIWindow::AllowsTransparencyProperty, "AllowsTransparency", 0, 0, false),
         propertyRow(CUIWindow::ShowInTaskbarProperty, "ShowInTaskbar", 0, 0, true),
         propertyRow(CUIWindow::ShowActivatedProperty, "ShowActivated", 0, 0, true),
         propertyRow(CUIWindow::TopmostProperty, "Topmost", 0, 0, false),
         propertyRow(CUIWindow::WindowStyleProperty, "WindowStyle", 0, 0, TUIWindowStyle::SingleBorder),
         propertyRow(CUIWindow::WindowStateProperty, "WindowState", 0, 0, TUIWindowState::Normal),
         propertyRow(CUIWindow::ResizeModeProperty, "ResizeMode", 2, 0, TUIWindowResizeMode::NoResize),
         propertyRow(CUIWindow::TopProperty, "Top", 0, 1, 0.0f),
         propertyRow(CUIWindow::LeftProperty, "Left", 0, 1, 0.0f)});
    // The window stores the read-only key and not the property, so the property is reached through
    // the key. It is asserted before its fields are read.
    const CDependencyProperty<bool>* isActive = CUIWindow::IsActivePropertyKey->m_property.get();
    ASSERT_NE(isActive, nullptr);
    EXPECT_EQ(isActive->m_key, makePropertyKey("IsActive", "Orvane.Engine.UIWindow"));
    // The key can be passed in place of the property for reading, and an object where nothing was
    // set yields the default, false.
    EXPECT_FALSE(first->getValue<bool>(CUIWindow::IsActivePropertyKey.get()));
}

TEST(ElementProperties, AddedOwnersShareTheirSourcesValues)
{
    Tests::ensureGuiRegistrations();
    const struct
    {
        // The rows mix floats, brushes, thicknesses and radii, so the pointers are of the untyped
        // base class, which has the id, key and names.
        const CDependencyPropertyBase* added;
        const CDependencyPropertyBase* source;
        // True where the property was added from the source and has taken over its id. The false
        // rows have the same property name on both sides but were registered independently, so a
        // value set through one must not appear through the other.
        bool shared;
    } cases[] = {
        {CTextBlock::FontSizeProperty.get(), CTextElement::FontSizeProperty.get(), true},
        {CTextBlock::ForegroundProperty.get(), CTextElement::ForegroundProperty.get(), true},
        {CTextBlock::PaddingProperty.get(), CBlock::PaddingProperty.get(), true},
        {CBorder::BackgroundProperty.get(), CPanel::BackgroundProperty.get(), true},
        {CControl::BorderBrushProperty.get(), CBorder::BorderBrushProperty.get(), true},
        {CUIWindow::TopProperty.get(), CCanvas::TopProperty.get(), true},
        {CUIWindow::LeftProperty.get(), CCanvas::LeftProperty.get(), true},
        {CBorder::CornerRadiusProperty.get(), CBlock::CornerRadiusProperty.get(), false},
        {CBorder::PaddingProperty.get(), CBlock::PaddingProperty.get(), false},
        {CBorder::BorderThicknessProperty.get(), CBlock::BorderThicknessProperty.get(), false},
        {CBorder::BorderBrushProperty.get(), CBlock::BorderBrushProperty.get(), false},
    };
    for (const auto& c : cases)
    {
        // Comparing the equality with the flag checks both directions in one line. The streamed
        // owner and name identify the row that failed, as the loop would otherwise hide it.
        EXPECT_EQ(c.added->m_id == c.source->m_id, c.shared)
            << c.added->m_ownerTypeName.getBuffer() << " " << c.added->m_name.getBuffer();
        // Holds for shared and separate rows alike, since the owner's name is part of the key and
        // the owners differ.
        EXPECT_NE(c.added->m_key, c.source->m_key);
    }

    auto object = make_dependency_object<CDependencyObject>();
    auto brush = make_dependency_object<CSolidColorBrush>(SColorF(1.0f, 0.0f, 0.0f, 1.0f));
    // Written through the added property and read through its source; the float below goes the
    // other way. Both work because the two properties share an id. The value type is spelled out
    // because brush points to the derived class.
    object->setValue<CRefPtr<CBrush>>(CControl::BorderBrushProperty.get(), brush, 0);
    EXPECT_EQ(object->getValue<CRefPtr<CBrush>>(CBorder::BorderBrushProperty.get()).get(), brush.get());
    object->setValue<float>(CCanvas::TopProperty.get(), 12.0f, 0);
    EXPECT_EQ(object->getValue<float>(CUIWindow::TopProperty.get()), 12.0f);
}

TEST(ElementProperties, ControlTemplateReplacesTheTemplateChild)
{
    Tests::ensureGuiRegistrations();
    using ElementPropertiesTest::makeTemplate;
    std::vector<std::string> log;
    auto control = make_dependency_object<CControl>();
    auto c1 = make_dependency_object<CDependencyObject>();
    auto c2 = make_dependency_object<CDependencyObject>();
    const auto* property = CControl::ControlTemplateProperty.get();

    // A last argument of 0 lets the change callback run, and that callback asks the template for
    // its content and makes it the control's child.
    control->setValue(property, makeTemplate(c1, &log, "T1"), 0);
    EXPECT_EQ(control->m_templateRoot.get(), c1.get());
    EXPECT_EQ(c1->getParent(), control.get());

    // Replacing a template has to detach the old child first. If it were still there when the
    // second template was asked, the log would read "T2 asked with a child".
    control->setValue(property, makeTemplate(c2, &log, "T2"), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"T1 asked", "T2 asked"})) << "C1 went before T2 was asked";
    EXPECT_EQ(c1->getParent(), nullptr);
    EXPECT_EQ(control->m_templateRoot.get(), c2.get());
    EXPECT_EQ(c2->getParent(), control.get());

    // Writing a null template removes the old child and puts nothing in its place; no template is
    // asked.
    control->setValue(property, CRefPtr<CUIElementTemplate>(), 0);
    EXPECT_FALSE(control->m_templateRoot);
    EXPECT_EQ(c2->getParent(), nullptr);

    control->setValue(property, makeTemplate(CRefPtr<CDependencyObject>(), &log, "Empty"), 0);
    EXPECT_FALSE(control->m_templateRoot) << "an empty template leaves no child and raises nothing";

    // A quiet write calls no callback.
    control->setValue(property, makeTemplate(c1, &log, "Quiet"), 1);
    // The root was already empty after the step before, and c1 has had no parent since the second
    // template. If the callback ran after all, c1 would appear here.
    EXPECT_FALSE(control->m_templateRoot);
}

TEST(ElementProperties, ContentMovesTheVisualParent)
{
    Tests::ensureGuiRegistrations();
    auto control = make_dependency_object<CContentControl>();
    auto a = make_dependency_object<CWidget>();
    auto b = make_dependency_object<CWidget>();
    const auto* content = CContentControl::ContentProperty.get();

    // Setting the content updates two links, the visual parent and the logical one, and both must
    // name the control.
    control->setValue(content, a, 0);
    EXPECT_EQ(a->getVisualParent(), control.get());
    EXPECT_EQ(a->getParent(), control.get()) << "the logical parent moves too";
    // Swapping contents releases the old widget and takes the new one in a single write, so a can
    // be given to another parent afterwards.
    control->setValue(content, b, 0);
    EXPECT_EQ(a->getVisualParent(), nullptr);
    EXPECT_EQ(b->getVisualParent(), control.get());
    control->setValue(content, CRefPtr<CWidget>(), 0);
    EXPECT_EQ(b->getVisualParent(), nullptr);

    // A content with a visual parent elsewhere is refused.
    auto other = make_dependency_object<CWidget>();
    // The content was cleared above, so a is free to be added here. Adding it again is refused
    // even though the parent is the same one: having a parent at all is what counts.
    other->addVisualChild(a.get());
    EXPECT_EQ(Tests::thrownMessage([&] { other->addVisualChild(a.get()); }),
              "Cannot add a visual child who already has a parent.");
    // The control has no old content at this point, so there is nothing to remove and the error
    // comes from adding. It passes out of setValue to the caller, and a stays with its present
    // parent.
    EXPECT_EQ(Tests::thrownMessage([&] { control->setValue(content, a, 0); }),
              "Cannot add a visual child who already has a parent.");
    EXPECT_EQ(a->getVisualParent(), other.get());

    // An old content whose visual parent is another object: the new one is not touched.
    auto second = make_dependency_object<CContentControl>();
    second->setValue(content, b, 0);
    // Sets the link by hand to produce a mismatch that the normal calls refuse to create: b is the
    // content of second but names other as its visual parent.
    b->m_visualParent = other.get();
    auto c = make_dependency_object<CWidget>();
    // Removal of the old content comes before adding the new one, so the failure happens while c
    // is still untouched. In the opposite order c would already have a parent here.
    EXPECT_EQ(Tests::thrownMessage([&] { second->setValue(content, c, 0); }),
              "Cannot remove a visual child who isn't a child.");
    EXPECT_EQ(c->getVisualParent(), nullptr);
    // A direct call hits the same check: b names other as its visual parent, so control may not
    // remove it.
    EXPECT_EQ(Tests::thrownMessage([&] { control->removeVisualChild(b.get()); }),
              "Cannot remove a visual child who isn't a child.");
    // Undoes the hand-made link before the widgets are released at the end of the test.
    b->m_visualParent = nullptr;
}

TEST(ElementProperties, RegisteringAgainFailsAtTheFirstProperty)
{
    Tests::ensureGuiRegistrations();
    // Remembered before the second run, so that a static member that was reassigned can be told
    // from one left alone.
    const CDependencyProperty<float>* translateX = CUITransformTranslate::XProperty.get();
    const CDependencyProperty<float>* scaleX = CUITransformScale::XProperty.get();
    try
    {
        registerGuiProperties();
        // Reached if nothing was thrown. It marks the test as failed but does not leave it, so the
        // checks below still run.
        ADD_FAILURE() << "a second run must fail";
    }
    catch (const CInternalErrorException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Attempted to create a duplicate dependency property.\n");
    }
    // The exception leaves the registering call before it returns a property, so there is nothing
    // to assign and the static member keeps its old pointer. The scale property shows that a class
    // other than the translation is unchanged as well.
    EXPECT_EQ(CUITransformTranslate::XProperty.get(), translateX);
    EXPECT_EQ(CUITransformScale::XProperty.get(), scaleX);
    // The registry must agree with the static member: the key still leads to the property from the
    // first run, so the refused one has not replaced it.
    EXPECT_EQ(CDependencyProperty<float>::_getRegistry().at(makePropertyKey("X", "Orvane.Engine.UITransformTranslate")).get(),
              translateX);
}
