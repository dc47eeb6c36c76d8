/*
 * Exercises reading, writing, inheritance, parenting and bindings of dependency objects, then the
 * system message font queries. One shared set of properties appends to a common log from its
 * metadata callbacks, while test objects record their own onPropertyChanged calls, so the two
 * kinds of notification can be told apart. Bindings are put together by hand at their source; a
 * notified write follows them, and a change in an object held by a property climbs on to the
 * holder. Objects come from make_dependency_object, except where a test needs an uninitialised
 * one.
 */
#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyObject.h"
#include "IGUI/New/SystemMessageFont.h"
#include "Platform/Win32/CSystemParameters.h"

#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Tests::thrownMessage;
using Orvane::Engine::Tests::uniqueOwner;

namespace
{
    // Properties registered once per process under owner names of their own.
    struct SProperties
    {
        std::string owner = uniqueOwner("Object");
        std::vector<std::string> log;
        CRefPtr<CDependencyProperty<float>> inherited;
        CRefPtr<CDependencyProperty<float>> plain;
        CRefPtr<CDependencyProperty<float>> target;
        CRefPtr<CDependencyProperty<SColorF>> color;
        CRefPtr<CDependencyProperty<SColorF>> otherColor;
        CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> brush;
        CRefPtr<CDependencyPropertyKey<bool>> activeKey;

        SProperties()
        {
            // Builds a callback that logs a fixed name. The generic parameters let one lambda
            // serve float, colour and brush properties. It captures this, so the SProperties
            // object must keep its address and outlive the callbacks; the static in props() sees
            // to that.
            auto record = [this](const char* what) {
                return [this, what](CDependencyObject*, auto*, const auto&, const auto&) { log.push_back(what); };
            };
            const char* o = owner.c_str();
            // The 1 given first to the metadata makes a value inherited, as it does for "Color"
            // below. Properties that pass 0 there do not look at the parent.
            inherited = CDependencyProperty<float>::registerProperty(
                "Inherited", o, make_property_metadata<float>(1, record("inherited"), 1.5f), 1);
            plain = CDependencyProperty<float>::registerProperty("Plain", o,
                                                                 make_property_metadata<float>(0, record("plain"), 2.5f), 0);
            target = CDependencyProperty<float>::registerProperty(
                "Target", o, make_property_metadata<float>(0, record("target"), 0.0f), 0);
            color = CDependencyProperty<SColorF>::registerProperty(
                "Color", o, make_property_metadata<SColorF>(1, record("color"), SColorF(0, 0, 0, 1)), 0);
            otherColor = CDependencyProperty<SColorF>::registerProperty(
                "OtherColor", o, make_property_metadata<SColorF>(0, record("otherColor"), SColorF()), 0);
            brush = CDependencyProperty<CRefPtr<CBrush>>::registerProperty(
                "Brush", o, make_property_metadata<CRefPtr<CBrush>>(0, record("brush"), nullptr), 0);
            // Read-only registration returns a key instead of the property. The default of true is
            // what an object without a value reads through it.
            activeKey = CDependencyProperty<bool>::registerReadOnly("IsActive", o,
                                                                    make_property_metadata<bool>(0, nullptr, true));
        }
    };

    SProperties& props()
    {
        // Built on first use and kept for the whole process, so each property is registered once
        // however many tests run.
        static SProperties s;
        return s;
    }

    class CTestObject : public CDependencyObject
    {
    public:
        // Called for notified changes and for refreshes after a change of parent, not for quiet
        // writes. The names are kept in call order.
        void onPropertyChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase*) override
        {
            m_changed.push_back(property->m_name.getBuffer());
        }
        std::vector<std::string> m_changed;
    };

    class CTestBrush : public CBrush
    {
    public:
        // Initial values are written quietly, before the object is marked initialised.
        CTestBrush() { setValue<SColorF>(props().color.get(), SColorF(1, 1, 1, 1), 1); }
    };

    // Registers a binding at its source, under the key the change walks look up.
    CRefPtr<CBinding> bind(CDependencyObject* source, const std::vector<const CDependencyPropertyBase*>& path,
                           CDependencyObject* target, const CDependencyPropertyBase* targetProperty, std::uint32_t mode = 0)
    {
        auto binding = CRefPtr<CBinding>::adopt(new CBinding());
        binding->m_source = source;
        binding->m_mode = mode;
        for (const CDependencyPropertyBase* p : path)
        {
            binding->m_path.add(p->m_nameHash);
        }
        // A binding is filed under the last property of its path, the one whose change sets it
        // off. For {plain} that is plain; for {brush, color} it is color, although the binding
        // sits at the object that holds the brush. The path needs one or two properties, as an
        // empty one would be indexed out of range.
        const std::uint64_t key = path.size() == 1 ? path[0]->m_nameHash : path[1]->m_nameHash;
        source->_getSourceBindings(key).add({binding, target, targetProperty});
        // The target keeps its binding in the table entry of the bound property. An existing entry
        // is reused, so the value it holds is not lost; otherwise one is added.
        CDependencyObject::SDependencyValue* entry = target->_findValue(targetProperty->m_id);
        (entry != nullptr ? *entry : target->addValue(targetProperty)).m_binding = binding;
        return binding;
    }

    class DependencyObjectTest : public ::testing::Test
    {
    protected:
        // The log outlives each test, so entries of the previous one have to go.
        void SetUp() override { props().log.clear(); }
        SProperties& p = props();
    };
}

TEST_F(DependencyObjectTest, ReadsOwnThenInheritedThenDefault)
{
    auto root = make_dependency_object<CTestObject>();
    auto middle = make_dependency_object<CTestObject>();
    auto leaf = make_dependency_object<CTestObject>();
    root->addChild(middle.get());
    middle->addChild(leaf.get());

    EXPECT_EQ(leaf->getValue(p.inherited.get()), 1.5f);
    // The leaf's reading goes 1.5, 7, 3: first the default, then the root's value passed through a
    // middle that has none, then the middle's own, which is nearer.
    root->setValue(p.inherited.get(), 7.0f, 1);
    root->setValue(p.plain.get(), 8.0f, 1);
    EXPECT_EQ(leaf->getValue(p.inherited.get()), 7.0f);
    EXPECT_EQ(leaf->getValue(p.plain.get()), 2.5f) << "not inherited: the default, whatever the parent holds";
    middle->setValue(p.inherited.get(), 3.0f, 1);
    EXPECT_EQ(leaf->getValue(p.inherited.get()), 3.0f);
    EXPECT_EQ(root->getValue(p.inherited.get()), 7.0f);
    EXPECT_TRUE(leaf->getValue(p.activeKey.get()));
}

TEST_F(DependencyObjectTest, EqualWriteChangesNothingAndKeepsInheriting)
{
    auto parent = make_dependency_object<CTestObject>();
    auto child = make_dependency_object<CTestObject>();
    parent->addChild(child.get());
    parent->setValue(p.color.get(), SColorF(0.5f, 0.5f, 0.5f, 1), 0);
    // A single entry, although the child now reads 0.5 as well: a child that merely inherits gets
    // no callback when its parent changes.
    EXPECT_EQ(p.log, std::vector<std::string>{"color"});
    EXPECT_EQ(parent->m_changed, std::vector<std::string>{"Color"});

    // The default, within 2^-23: no notification, and the child still has no value of its own.
    p.log.clear();
    // The write is compared with the default (0, 0, 0, 1), not with the 0.5 the child currently
    // inherits. 1e-8 is less than 2^-23, about 1.2e-7, so it counts as equal and the child goes on
    // reading 0.5.
    child->setValue(p.color.get(), SColorF(1e-8f, 0, 0, 1), 0);
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(child->m_changed.empty());
    EXPECT_EQ(child->getValue(p.color.get()).r, 0.5f);

    // A quiet write stores without any callback.
    child->setValue(p.color.get(), SColorF(0.25f, 0, 0, 1), 1);
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(child->getValue(p.color.get()).r, 0.25f);
}

TEST_F(DependencyObjectTest, UninitialisedObjectsAndWrongTypesAreRefused)
{
    const std::string notInitialised =
        "Properties aren't initialized. Please create CDependencyObject's using make_dependency_object().";
    // Made with plain new, so nothing marks it as initialised.
    auto raw = CRefPtr<CTestObject>::adopt(new CTestObject());
    EXPECT_EQ(thrownMessage([&] { raw->getValue(p.plain.get()); }), notInitialised);
    // A quiet write is accepted before initialisation, which is what lets CTestBrush set its
    // colour in its constructor. The notified write further down is refused.
    raw->setValue(p.plain.get(), 4.0f, 1);

    // An initialised child reaching an uninitialised parent through inheritance.
    auto child = make_dependency_object<CTestObject>();
    raw->addChild(child.get());
    // A property that is not inherited never asks the parent, so the uninitialised parent does no
    // harm here; the inherited one below does ask and fails.
    EXPECT_EQ(child->getValue(p.plain.get()), 2.5f);
    EXPECT_EQ(thrownMessage([&] { child->getValue(p.inherited.get()); }), notInitialised);
    EXPECT_EQ(thrownMessage([&] { raw->setValue(p.plain.get(), 5.0f, 0); }), notInitialised);

    // Poses as a caller with the wrong value type. An int is as large as a float on the platform,
    // so a check of size alone would not notice it.
    auto* asInt = reinterpret_cast<const CDependencyProperty<int>*>(p.plain.get());
    bool argument = false, operation = false;
    try
    {
        // Reading and writing give the same text but different exception types, so each has its
        // own catch instead of thrownMessage.
        child->getValue(asInt);
    }
    catch (const CInvalidArgumentException& e)
    {
        argument = std::string(e.getMessage().getBuffer()) == "Invalid value type.\n";
    }
    try
    {
        child->setValue(asInt, 1, 1);
    }
    catch (const CInvalidOperationException& e)
    {
        operation = std::string(e.getMessage().getBuffer()) == "Invalid value type.\n";
    }
    EXPECT_TRUE(argument);
    EXPECT_TRUE(operation);
}

TEST_F(DependencyObjectTest, ReadThroughAKey)
{
    auto object = make_dependency_object<CTestObject>();
    // The cast selects the key overload and supplies the value type, neither of which a bare
    // nullptr could do.
    EXPECT_EQ(thrownMessage([&] { object->getValue(static_cast<const CDependencyPropertyKey<bool>*>(nullptr)); }),
              "Cannot set the value of an invalid property key.\n");
    // This key wraps the right property but is not the one registration returned. Naming the
    // property is not enough; the key itself must match.
    auto stray = CRefPtr<CDependencyPropertyKey<bool>>::adopt(
        new CDependencyPropertyKey<bool>(p.activeKey->m_property.get()));
    EXPECT_EQ(thrownMessage([&] { object->getValue(stray.get()); }), "Invalid property key.\n");
}

TEST_F(DependencyObjectTest, ChildrenAndHeldObjects)
{
    auto a = make_dependency_object<CTestObject>();
    auto b = make_dependency_object<CTestObject>();
    auto c = make_dependency_object<CTestObject>();
    EXPECT_EQ(thrownMessage([&] { a->addChild(a.get()); }), "Child cannot be == this.\n");
    a->addChild(c.get());
    // Adding a child again to the parent it already has is accepted; moving it to another parent
    // needs removeChild first.
    EXPECT_NO_THROW(a->addChild(c.get()));
    EXPECT_EQ(thrownMessage([&] { b->addChild(c.get()); }), "Child already has a parent.\n");
    EXPECT_EQ(thrownMessage([&] { b->removeChild(c.get()); }), "Child has a different parent.");
    auto orphan = make_dependency_object<CTestObject>();
    EXPECT_NO_THROW(b->removeChild(orphan.get())) << "an object without a parent is accepted";
    a->removeChild(c.get());
    EXPECT_EQ(c->getParent(), nullptr);

    auto first = make_dependency_object<CTestBrush>();
    auto second = make_dependency_object<CTestBrush>();
    // 4 is CBrush's own value, which CTestBrush does not override; a plain dependency object
    // reports 0.
    EXPECT_EQ(first->getKnownUIType(), 4);
    EXPECT_EQ(a->getKnownUIType(), 0);
    // Writing an object into a property makes the writer its parent and records which property
    // holds it. Changes climb along this link later.
    a->setValue(p.brush.get(), CRefPtr<CBrush>(first.get()), 0);
    EXPECT_EQ(first->getParent(), a.get());
    EXPECT_EQ(first->getParentProperty(), p.brush.get());
    a->setValue(p.brush.get(), CRefPtr<CBrush>(second.get()), 0);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(first->getParentProperty(), p.brush.get()) << "the parent property stays";
    EXPECT_EQ(second->getParent(), a.get());
    // The local pointer and the property each hold the second brush; the replaced one is left with
    // its local pointer alone.
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(first->getRefCount(), 1);
}

TEST_F(DependencyObjectTest, DestroyedHolderReadsAsNoParent)
{
    auto brush = make_dependency_object<CTestBrush>();
    {
        auto holder = make_dependency_object<CTestObject>();
        holder->setValue(p.brush.get(), CRefPtr<CBrush>(brush.get()), 0);
        EXPECT_EQ(brush->getParent(), holder.get());
    }
    EXPECT_EQ(brush->getParent(), nullptr);
    // A notified change would climb to the holder; it must stop here instead.
    brush->setValue(p.color.get(), SColorF(0, 1, 0, 1), 0);
    EXPECT_EQ(brush->getValue(p.color.get()).g, 1.0f);
    // With the holder gone, inheritance ends at the brush and the default is returned.
    EXPECT_EQ(brush->getValue(p.inherited.get()), 1.5f);
}

TEST_F(DependencyObjectTest, OnePropertyBindingFollowsAndDropsDeadTargets)
{
    auto source = make_dependency_object<CTestObject>();
    auto target = make_dependency_object<CTestObject>();
    bind(source.get(), {p.plain.get()}, target.get(), p.target.get());
    auto ignored = make_dependency_object<CTestObject>();
    bind(source.get(), {p.plain.get()}, ignored.get(), p.target.get(), 2);

    // Notified, because a quiet write would not set the bindings off.
    source->setValue(p.plain.get(), 9.0f, 0);
    EXPECT_EQ(target->getValue(p.target.get()), 9.0f);
    EXPECT_EQ(ignored->getValue(p.target.get()), 0.0f) << "mode 2 carries nothing";
    // A single entry: adding the table entry in bind notified nobody, whereas the value carried
    // over arrives as a notified change.
    EXPECT_EQ(target->m_changed, std::vector<std::string>{"Target"});

    // Another value type: a warning, no change.
    auto mismatch = make_dependency_object<CTestObject>();
    // The source is a float and the target a colour, so no value can be carried.
    bind(source.get(), {p.plain.get()}, mismatch.get(), p.color.get());
    source->setValue(p.plain.get(), 10.0f, 0);
    EXPECT_EQ(mismatch->getValue(p.color.get()).r, 0.0f);

    EXPECT_EQ(source->_getSourceBindings(p.plain->m_nameHash).getSize(), 3u);
    target = nullptr;
    mismatch = nullptr;
    // After this write just the entry for ignored is left: three less the two destroyed targets.
    // The count is taken after a notified change, so the test lets dead entries stay until then.
    source->setValue(p.plain.get(), 11.0f, 0);
    EXPECT_EQ(source->_getSourceBindings(p.plain->m_nameHash).getSize(), 1u);
}

TEST_F(DependencyObjectTest, ChangesClimbToBindingsOfTheHolder)
{
    auto holder = make_dependency_object<CTestObject>();
    auto brush = make_dependency_object<CTestBrush>();
    // Also makes the holder the brush's parent, without which the brush's changes would have
    // nowhere to climb.
    holder->setValue(p.brush.get(), CRefPtr<CBrush>(brush.get()), 0);
    auto target = make_dependency_object<CTestObject>();
    bind(holder.get(), {p.brush.get(), p.color.get()}, target.get(), p.otherColor.get());

    // The brush has no binding of its own. The change goes up to the holder, where the path brush,
    // then color, matches the binding.
    brush->setValue(p.color.get(), SColorF(0.1f, 0.2f, 0.3f, 1), 0);
    EXPECT_EQ(target->getValue(p.otherColor.get()).b, 0.3f);

    // A binding that writes back into the climbing object makes the change climb again.
    auto loop = make_dependency_object<CTestObject>();
    // The target is the brush itself. Carrying the colour over writes OtherColor, whose
    // notification starts a second climb while the first still has its path collected, and that is
    // refused.
    bind(holder.get(), {p.brush.get(), p.color.get()}, brush.get(), p.otherColor.get());
    EXPECT_EQ(thrownMessage([&] { brush->setValue(p.color.get(), SColorF(0.4f, 0, 0, 1), 0); }),
              "Expected sub-property collection size to be 0.\n");
    // The chain is empty again afterwards: the next change climbs normally.
    holder->_getSourceBindings(p.color->m_nameHash).removeLast();
    brush->setValue(p.color.get(), SColorF(0.6f, 0, 0, 1), 0);
    EXPECT_EQ(target->getValue(p.otherColor.get()).r, 0.6f);
}

TEST_F(DependencyObjectTest, ReparentingRefreshesBoundAndInheritedValues)
{
    auto source = make_dependency_object<CTestObject>();
    // Written quietly and before the binding exists, so the 6 can reach the target only through
    // the refresh that a new parent causes.
    source->setValue(p.plain.get(), 6.0f, 1);
    auto target = make_dependency_object<CTestObject>();
    // 1.5 is the default, so the target gets an entry in its table but no value of its own, and
    // the entry still follows the parent.
    target->setValue(p.inherited.get(), 1.5f, 1);
    bind(source.get(), {p.plain.get()}, target.get(), p.target.get());
    auto parent = make_dependency_object<CTestObject>();
    parent->addChild(target.get());
    EXPECT_EQ(target->getValue(p.target.get()), 6.0f);
    // The inherited entry without a value of its own was refreshed.
    EXPECT_NE(std::find(target->m_changed.begin(), target->m_changed.end(), "Inherited"), target->m_changed.end());
    // Same parent again: nothing refreshes.
    target->m_changed.clear();
    parent->addChild(target.get());
    EXPECT_TRUE(target->m_changed.empty());
}

TEST_F(DependencyObjectTest, ReparentingRefreshesEveryInheritedValueWhileHooksAddValues)
{
    // Each refresh's hook writes a property the object had no value for: the table grows during the
    // walk, and every inherited value is still refreshed exactly once.
    struct SMany
    {
        std::string owner = uniqueOwner("Growing");
        std::vector<CRefPtr<CDependencyProperty<float>>> inherited;
        std::vector<CRefPtr<CDependencyProperty<float>>> extra;
        SMany()
        {
            for (int i = 0; i < 12; ++i)
            {
                const std::string name = "Inherited" + std::to_string(i);
                inherited.push_back(CDependencyProperty<float>::registerProperty(
                    name.c_str(), owner.c_str(), make_property_metadata<float>(1, nullptr, 0.0f), 1));
            }
            // 64 is more than the hooks use: 12 refreshes with 4 writes each take 48.
            for (int i = 0; i < 64; ++i)
            {
                const std::string name = "Extra" + std::to_string(i);
                extra.push_back(CDependencyProperty<float>::registerProperty(
                    name.c_str(), owner.c_str(), make_property_metadata<float>(0, nullptr, 0.0f), 0));
            }
        }
    };
    // Static because the member functions of the local class below may not use an automatic
    // variable of the enclosing function. It also keeps the registration to one run.
    static SMany many;

    class CGrowingObject : public CDependencyObject
    {
    public:
        void onPropertyChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase*) override
        {
            m_changed.push_back(property->m_name.getBuffer());
            // m_growing stays off until the entries are set up, so only refreshes caused by the
            // new parent add values.
            for (int i = 0; i < 4 && m_growing && m_next < many.extra.size(); ++i)
            {
                // A quiet write, so it does not call this hook again; a notified one would recurse
                // and add names to m_changed.
                setValue(many.extra[m_next++].get(), 1.0f, 1);
            }
        }
        std::vector<std::string> m_changed;
        bool m_growing = false;
        std::size_t m_next = 0;
    };

    auto object = make_dependency_object<CGrowingObject>();
    // Entries without a value of their own: they follow the parent.
    for (const auto& property : many.inherited)
    {
        object->addValue(property.get());
    }
    // The parent has no values for these properties either, so they read 0 before and after. The
    // hook is still expected for each entry.
    auto parent = make_dependency_object<CTestObject>();
    object->m_changed.clear();
    object->m_growing = true;
    parent->addChild(object.get());
    // Both lists are sorted because the order of the walk is not part of the test, and text order
    // puts "Inherited10" before "Inherited2". Comparing them whole catches a skipped entry as well
    // as one refreshed twice.
    std::vector<std::string> refreshed = object->m_changed;
    std::sort(refreshed.begin(), refreshed.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
    {
        expected.push_back("Inherited" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refreshed, expected);
    EXPECT_EQ(object->m_next, 48u) << "every hook wrote its new values";
}

namespace
{
    class SystemMessageFontTest : public ::testing::Test
    {
    protected:
        // The settings are static and would leak into later tests; TearDown resets them even when
        // a fatal assertion ends the test early.
        void TearDown() override { Orvane::Platform::CSystemParameters::setTestSettings(std::nullopt); }
    };
}

TEST_F(SystemMessageFontTest, SizeWeightItalicAndFailure)
{
    using Settings = Orvane::Platform::CSystemParameters::STestSettings;
    Orvane::Platform::CSystemParameters::setTestSettings(std::nullopt);
    EXPECT_EQ(getSystemMessageFontSize(), 12.0f);
    EXPECT_EQ(getSystemMessageFontWeight(), 400);
    EXPECT_FALSE(isSystemMessageFontItalic());

    struct SCase
    {
        Settings settings;
        float size;
    };
    Settings noScreen;
    noScreen.noScreenDC = true;
    // The size is the height without its sign, scaled by 96 over the last field: 12 * 96 / 120 =
    // 9.6 and 12 * 96 / 144 = 8. A last field of 0, or no screen context, leaves nothing to scale
    // by and gives 11.
    const SCase cases[] = {{Settings{-12, {}, {}, {}, 96}, 12.0f}, {Settings{-12, {}, {}, {}, 120}, 9.6f},
                           {Settings{-12, {}, {}, {}, 144}, 8.0f}, {Settings{12, {}, {}, {}, 96}, 12.0f},
                           {Settings{-12, {}, {}, {}, 0}, 11.0f},  {noScreen, 11.0f}};
    for (const SCase& c : cases)
    {
        Orvane::Platform::CSystemParameters::setTestSettings(c.settings);
        // 9.6 has no exact float form, so the comparison allows for rounding.
        EXPECT_FLOAT_EQ(getSystemMessageFontSize(), c.size);
    }
    Orvane::Platform::CSystemParameters::setTestSettings(Settings{-12, 700, true, "Other", {}});
    EXPECT_EQ(getSystemMessageFontWeight(), 700);
    EXPECT_TRUE(isSystemMessageFontItalic());

    Settings failing;
    failing.failSystemParameters = true;
    Orvane::Platform::CSystemParameters::setTestSettings(failing);
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list.
    for (auto read : {+[] { getSystemMessageFontSize(); }, +[] { getSystemMessageFontWeight(); },
                      +[] { isSystemMessageFontItalic(); }})
    {
        std::string message;
        try
        {
            read();
        }
        catch (const COrvaneException& e)
        {
            message = e.what();
        }
        // Looks for the text inside what(), which may carry more around it. If nothing was thrown,
        // message is still empty and the check fails too.
        EXPECT_NE(message.find("Failed to retrieve system parameters for message metrics."), std::string::npos);
    }
}
