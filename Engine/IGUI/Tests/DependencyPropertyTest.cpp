/*
 * Exercises typed properties and their metadata from registration down to raw value storage. A
 * registration passes argument checks, the check for metadata already in use and the duplicate
 * check, then lands in the registry of its value type under a key made from two name hashes.
 * Registries are reached through static calls, so the successful registrations here take their
 * owner names from uniqueOwner to keep keys apart. Metadata supplies flags, a default, change
 * callbacks and untyped storage, and the typed test runs one body over a table of sample pairs for
 * each value type.
 */
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/TFontStyle.h"
#include "IKernel/Types/HashString64.h"

#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Tests::thrownMessage;
using Orvane::Engine::Tests::uniqueOwner;

namespace
{
    // The per-string mix written the other way the format allows: h * kMul + constant first.
    std::uint64_t mixOtherWay(const char* s)
    {
        // The arithmetic is unsigned 64-bit and wraps, so multiplication still distributes over
        // addition: h * kMul + c equals (h + d) * kMul whenever d * kMul wraps to c. That is why
        // two spellings with different constants can give the same hash. The string must not be
        // null, since strlen reads it.
        const std::uint64_t kMul = 0x9ddfea08eb382d69ull;
        std::uint64_t a = hashString64(s, std::strlen(s)) * kMul + 0x7927fb4e8c3fbc99ull;
        // A shift by 47 leaves the top 17 bits, which are folded into the low ones. Without the
        // folds, high bits would never influence low ones, because a multiplication carries
        // upwards only.
        a ^= a >> 47;
        a *= kMul;
        return (a ^ (a >> 47)) * kMul;
    }

    // Each call builds a new metadata object, which matters because one metadata can serve a
    // single property. The default comes first here and the flags second, the reverse of
    // make_property_metadata.
    CRefPtr<CPropertyMetadata<float>> floatMetadata(float defaultValue = 0.0f, std::int32_t flags = 0)
    {
        return make_property_metadata<float>(flags, nullptr, defaultValue);
    }
}

TEST(PropertyKeyTest, KeyIsSymmetricXorOfNameHashes)
{
    // XOR gives the same result in either order, so a key does not record which string was the
    // name. Equal strings cancel out, so a property named like its owner would get key 0.
    EXPECT_EQ(makePropertyKey("Opacity", "Orvane.Engine.Widget"), makePropertyKey("Orvane.Engine.Widget", "Opacity"));
    EXPECT_EQ(makePropertyKey("Same", "Same"), 0u);
    EXPECT_EQ(makePropertyNameHash("Opacity"), mixOtherWay("Opacity"));
    EXPECT_EQ(makePropertyNameHash(""), mixOtherWay(""));

    const std::string owner = uniqueOwner("Key");
    auto p = CDependencyProperty<float>::registerProperty("Opacity", owner.c_str(), floatMetadata(), 0);
    // XOR with the name hash undoes itself, so m_key ^ m_nameHash is the owner's hash. Keeping
    // m_nameHash apart lets a key for another owner be formed without the name string.
    EXPECT_EQ(p->m_key, p->m_nameHash ^ makePropertyNameHash(owner.c_str()));
    // A directly registered property uses its own key as its id. The two differ for a property
    // made by addOwner, which keeps the id of its source.
    EXPECT_EQ(p->m_id, p->m_key);
    EXPECT_EQ(p->m_nameHash, makePropertyNameHash("Opacity"));
    // Wrapping the buffers in std::string compares characters; two raw pointers would be compared
    // by address.
    EXPECT_EQ(std::string(p->m_name.getBuffer()), "Opacity");
    EXPECT_EQ(std::string(p->m_ownerTypeName.getBuffer()), owner);
}

TEST(PropertyRegistryTest, DuplicatesAreRefusedPerValueType)
{
    const std::string owner = uniqueOwner("Dup");
    auto first = CDependencyProperty<float>::registerProperty("Opacity", owner.c_str(), floatMetadata(1.0f), 0);
    // Read after the first registration, so the registry's reference is already counted. An equal
    // count after the refused call shows that the attempt neither leaked a reference nor dropped
    // the registry's.
    const int before = first->getRefCount();
    EXPECT_EQ(thrownMessage([&] {
                  // The default differs from the first one (2 against 1), yet the call is refused:
                  // the key decides, not the metadata. Fresh metadata also keeps the check for
                  // shared metadata from being the one that fires.
                  CDependencyProperty<float>::registerProperty("Opacity", owner.c_str(), floatMetadata(2.0f), 0);
              }),
              "Attempted to create a duplicate dependency property.\n");
    EXPECT_EQ(CDependencyProperty<float>::_getRegistry().at(first->m_key).get(), first.get());
    EXPECT_EQ(first->getRefCount(), before);

    // Another value type has a registry of its own.
    EXPECT_NO_THROW(
        CDependencyProperty<bool>::registerProperty("Opacity", owner.c_str(), make_property_metadata<bool>(0, nullptr, false), 0));

    // Swapped name and owner make the same key: a duplicate too.
    const std::string a = uniqueOwner("A"), b = uniqueOwner("B");
    // The returned pointer is dropped, but the registry still holds the property, so the swapped
    // call below has something to collide with: hash(a) ^ hash(b) equals hash(b) ^ hash(a).
    CDependencyProperty<int>::registerProperty(a.c_str(), b.c_str(), make_property_metadata<int>(0, nullptr, 0), 0);
    EXPECT_EQ(thrownMessage([&] {
                  CDependencyProperty<int>::registerProperty(b.c_str(), a.c_str(),
                                                             make_property_metadata<int>(0, nullptr, 0), 0);
              }),
              "Attempted to create a duplicate dependency property.\n");
}

TEST(PropertyRegistryTest, ArgumentChecksInOrder)
{
    auto metadata = floatMetadata();
    struct SCase
    {
        const char* name;
        const char* owner;
        bool withMetadata;
        const char* message;
    };
    // Rows with several bad arguments fix the order of the checks. The first row has all three
    // wrong and must report the name; the third has a bad owner and no metadata and must report
    // the owner. Null and empty strings are refused alike.
    const SCase cases[] = {
        {"", "", false, "Invalid property name.\n"},
        {nullptr, "Owner", true, "Invalid property name.\n"},
        {"Name", "", false, "Invalid owner type name.\n"},
        {"Name", nullptr, true, "Invalid owner type name.\n"},
        {"Name", "Owner", false, "Invalid metadata.\n"},
    };
    for (const SCase& c : cases)
    {
        // The flag records the exception's type and the string its text, so a different exception
        // class carrying the right message would still fail the test.
        bool invalidArgument = false;
        std::string message;
        try
        {
            CDependencyProperty<float>::registerProperty(c.name, c.owner, c.withMetadata ? metadata : nullptr, 0);
        }
        catch (const CInvalidArgumentException& e)
        {
            invalidArgument = true;
            message = e.getMessage().getBuffer();
        }
        EXPECT_TRUE(invalidArgument);
        EXPECT_EQ(message, c.message);
    }
    // None of them took the metadata.
    EXPECT_EQ(metadata->m_changedEntries[0].m_property, nullptr);
}

TEST(PropertyRegistryTest, SharedMetadataIsRefusedBeforeTheRegistry)
{
    auto metadata = floatMetadata();
    const std::string owner = uniqueOwner("Shared");
    auto first = CDependencyProperty<float>::registerProperty("First", owner.c_str(), metadata, 0);
    // Taken after the first registration, so any growth from here on could come only from the
    // refused one.
    const auto sizeBefore = CDependencyProperty<float>::_getRegistry().size();
    bool internalError = false;
    try
    {
        // The name is new, so the key is free and the duplicate check cannot be the reason for the
        // failure. What is left is the metadata, whose entry 0 already points at the first
        // property.
        CDependencyProperty<float>::registerProperty("Second", owner.c_str(), metadata, 0);
    }
    catch (const CInternalErrorException& e)
    {
        internalError = std::string(e.getMessage().getBuffer()) == "Property metadata cannot be shared.\n";
    }
    EXPECT_TRUE(internalError);
    EXPECT_EQ(CDependencyProperty<float>::_getRegistry().size(), sizeBefore);
    // The size alone could hide one entry replacing another, so the refused key is looked up too.
    // The metadata must also still name its first owner.
    EXPECT_EQ(CDependencyProperty<float>::_getRegistry().count(makePropertyKey("Second", owner.c_str())), 0u);
    EXPECT_EQ(metadata->m_changedEntries[0].m_property, first.get());
}

TEST(PropertyMetadataTest, CallbacksAreRequired)
{
    // Builds metadata with either callback left empty. A default-constructed callback holds no
    // target, which is what the constructor has to detect.
    auto make = [](bool create, bool destroy) {
        CPropertyMetadata<int>::CreateCallback c;
        CPropertyMetadata<int>::DeleteCallback d;
        if (create)
        {
            c = [](int& v) { v = 7; };
        }
        if (destroy)
        {
            d = [](int&) {};
        }
        // The new object starts with one reference, which adopt takes over without adding another.
        // If the constructor throws, the language frees the memory and adopt is never reached.
        return CRefPtr<CPropertyMetadata<int>>::adopt(new CPropertyMetadata<int>(3, c, d, nullptr));
    };
    EXPECT_EQ(thrownMessage([&] { make(false, true); }), "Must have create and delete callbacks.\n");
    EXPECT_EQ(thrownMessage([&] { make(true, false); }), "Must have create and delete callbacks.\n");
    auto ok = make(true, true);
    // No default was passed in: the 7 comes from running the create callback on the metadata's own
    // value.
    EXPECT_EQ(ok->getDefault(), 7);
    EXPECT_EQ(ok->getFlags(), 3);
}

TEST(PropertyMetadataTest, DeleteCallbackRunsOnTheDefaultAtDestruction)
{
    // Declared outside the inner block because the delete callback writes to it when the metadata
    // is destroyed at the closing brace. The start value -1 differs from 42, so an unexpected or
    // missing call shows.
    int deletedValue = -1;
    {
        auto m = CRefPtr<CPropertyMetadata<int>>::adopt(new CPropertyMetadata<int>(
            0, [](int& v) { v = 42; }, [&](int& v) { deletedValue = v; }, nullptr));
        // The caller owns the storage that createValue returns and gives it back through
        // deleteValue on the same metadata. A null pointer is accepted there and does nothing
        // visible.
        void* storage = m->createValue();
        EXPECT_EQ(*static_cast<int*>(storage), 42);
        m->deleteValue(storage);
        m->deleteValue(nullptr);
        // Releasing a stored value does not run the delete callback; that callback is for the
        // metadata's own default, whose value 42 arrives when the last reference goes.
        EXPECT_EQ(deletedValue, -1);
    }
    EXPECT_EQ(deletedValue, 42);
}

TEST(PropertyMetadataTest, HelperFixesFlagsForVectorsStopsAndStrings)
{
    // For some types the helper overrides the flags it is given: 3 and 0 both become 8 for vectors
    // and gradient stops, and 11 becomes 0 for strings. A float keeps its 11.
    EXPECT_EQ(make_property_metadata<SVec2DF>(3, nullptr, SVec2DF())->getFlags(), 8);
    EXPECT_EQ(make_property_metadata<CArray<SSvgGradientStop>>(0, nullptr, {})->getFlags(), 8);
    EXPECT_EQ(make_property_metadata<CString>(11, nullptr, CString("x"))->getFlags(), 0);
    EXPECT_EQ(make_property_metadata<float>(11, nullptr, 1.0f)->getFlags(), 11);
}

TEST(PropertyOwnerTest, AddOwnerSharesTheIdAndChainsCallbacks)
{
    std::vector<std::string> calls;
    const std::string owner = uniqueOwner("Source");
    const std::string newOwner = uniqueOwner("Added");
    CRefPtr<CDependencyProperty<float>> source;
    auto sourceMetadata = make_property_metadata<float>(
        8,
        [&](CDependencyObject*, const CDependencyProperty<float>* p, const float& o, const float& n) {
            // The owner name in the log shows which property the callback received. std::to_string
            // prints six decimals, so 1 and 5 appear as 1.000000 and 5.000000.
            calls.push_back("source:" + std::string(p->m_ownerTypeName.getBuffer()) + ":" + std::to_string(o) + ">" +
                            std::to_string(n));
        },
        1.0f);
    source = CDependencyProperty<float>::registerProperty("Size", owner.c_str(), sourceMetadata, 1);

    auto addedMetadata = make_property_metadata<float>(
        3, [&](CDependencyObject*, const CDependencyProperty<float>* p, const float&, const float&) {
            calls.push_back("added:" + std::string(p->m_ownerTypeName.getBuffer()));
        },
        2.0f);
    auto added = source->addOwner(newOwner.c_str(), addedMetadata);

    EXPECT_NE(added->m_key, source->m_key);
    EXPECT_EQ(added->m_key, makePropertyKey("Size", newOwner.c_str()));
    // The key comes from the shared name and the new owner, while the id is copied from the
    // source. Code that looks values up by id therefore sees both properties as one.
    EXPECT_EQ(added->m_id, source->m_id);
    EXPECT_EQ(added->m_flags, 1);
    // The added metadata was built with 3 and the source's with 8; afterwards it carries the bits
    // of both, 3 | 8 = 11.
    EXPECT_EQ(added->getMetadata()->getFlags(), 11);
    // A fatal check, since the next two lines index both entries. The new property's own entry
    // comes first and the source's is appended after it, which also sets the calling order.
    ASSERT_EQ(addedMetadata->m_changedEntries.getSize(), 2u);
    EXPECT_EQ(addedMetadata->m_changedEntries[0].m_property, added.get());
    EXPECT_EQ(addedMetadata->m_changedEntries[1].m_property, source.get());

    const float o = 1.0f, n = 5.0f;
    // Both callbacks ignore the object, so null will do. Each entry is called with the property
    // stored in it, so the source's callback sees the source and not the added property.
    added->getMetadata()->invokeChangedCallbacks(nullptr, &o, &n);
    EXPECT_EQ(calls, (std::vector<std::string>{"added:" + newOwner, "source:" + owner + ":1.000000>5.000000"}));

    EXPECT_EQ(thrownMessage([&] { source->addOwner(newOwner.c_str(), floatMetadata()); }),
              "Attempted to create a duplicate dependency property.\n");
}

TEST(PropertyMetadataTest, CallbacksAddedByACallbackRunInTheSamePass)
{
    int ran = 0;
    auto metadata = floatMetadata();
    // The callback captures the metadata pointer by reference. A copy would make the metadata hold
    // a counted reference to itself through its own callback, and it would never be freed.
    metadata->m_changedEntries[0].m_callback = [&](CDependencyObject*, const CDependencyProperty<float>*,
                                                   const float&, const float&) {
        ++ran;
        // Bounds the growth. The pass starts with one entry, which adds 1 and appends a second;
        // that one adds 10, giving 11. A pass that fixed its entry count beforehand would stop at
        // 1.
        if (metadata->m_changedEntries.getSize() < 3)
        {
            metadata->m_changedEntries.add({nullptr, [&](auto...) { ran += 10; }});
        }
    };
    const float v = 0.0f;
    metadata->invokeChangedCallbacks(nullptr, &v, &v);
    EXPECT_EQ(ran, 11);
}

TEST(PropertyReadOnlyTest, KeyUnlocksItsProperty)
{
    const std::string owner = uniqueOwner("ReadOnly");
    auto key = CDependencyProperty<bool>::registerReadOnly("IsActive", owner.c_str(),
                                                           make_property_metadata<bool>(0, nullptr, true));
    CDependencyProperty<bool>* property = key->m_property.get();
    ASSERT_NE(property, nullptr);
    // Key and property point at each other. The property's own flags stay 0, so it is the link to
    // the key that marks it as read-only.
    EXPECT_EQ(property->m_readOnlyKey.get(), key.get());
    EXPECT_EQ(property->m_flags, 0);
    EXPECT_EQ(CDependencyProperty<bool>::_getRegistry().at(property->m_key).get(), property);
    EXPECT_EQ(thrownMessage([&] {
                  CDependencyProperty<bool>::registerReadOnly("", owner.c_str(),
                                                              make_property_metadata<bool>(0, nullptr, true));
              }),
              "Invalid property name.\n");
}

// ---- value types: one table, one typed test ----

namespace
{
    float bitsToFloat(std::uint32_t bits)
    {
        // Copies the bits unchanged, so a chosen NaN pattern keeps its sign and payload.
        return std::bit_cast<float>(bits);
    }

    class CHeld : public CReferenced
    {
    };

    // For each value type: a value, one that must compare equal to it, and one that must not.
    template <typename T>
    struct SSamples;

    // The primary template is declared without a body, so a type listed in ValueTypes but lacking
    // a specialization fails to compile instead of being skipped.
    template <>
    struct SSamples<float>
    {
        static std::vector<std::tuple<float, float, bool>> cases()
        {
            const float inf = std::numeric_limits<float>::infinity();
            // 0xFFC00000 and 0x7FC00001 are quiet NaNs. The first row needs NaN to equal itself,
            // which plain == denies; otherwise rewriting a NaN would count as a change each time.
            // The last row shows that finite floats get no tolerance: one step above 1 is already
            // different.
            return {{bitsToFloat(0xFFC00000u), bitsToFloat(0xFFC00000u), true},
                    {bitsToFloat(0xFFC00000u), 0.0f, false},
                    {0.0f, bitsToFloat(0x7FC00001u), false},
                    {inf, inf, true},
                    {inf, -inf, false},
                    {1.0f, 1.0f, true},
                    {1.0f, std::nextafter(1.0f, 2.0f), false}};
        }
    };
    template <>
    struct SSamples<SVec2DF>
    {
        static std::vector<std::tuple<SVec2DF, SVec2DF, bool>> cases()
        {
            // Vectors compare with a tolerance. The next float above 1 is about 1.2e-7 away and
            // counts as equal, while a difference of 0.001 does not.
            return {{SVec2DF(1, 2), SVec2DF(std::nextafter(1.0f, 2.0f), 2), true}, {SVec2DF(1, 2), SVec2DF(1, 2.001f), false}};
        }
    };
    template <>
    struct SSamples<SColorF>
    {
        static std::vector<std::tuple<SColorF, SColorF, bool>> cases()
        {
            // These two rows place the tolerance for a color channel between 1e-8 and 1e-6.
            return {{SColorF(0, 0, 0, 1), SColorF(1e-8f, 0, 0, 1), true}, {SColorF(0, 0, 0, 1), SColorF(1e-6f, 0, 0, 1), false}};
        }
    };
    template <>
    struct SSamples<SMatrix44F>
    {
        static std::vector<std::tuple<SMatrix44F, SMatrix44F, bool>> cases()
        {
            SMatrix44F a, b, c;
            b.m[7] = 1e-8f;
            c.m[7] = 1e-6f;
            return {{a, b, true}, {a, c, false}};
        }
    };
    template <>
    struct SSamples<SThickness<float>>
    {
        static std::vector<std::tuple<SThickness<float>, SThickness<float>, bool>> cases()
        {
            // Unlike colors and matrices, a thickness has no such tolerance: 1e-8 against 0 is a
            // difference.
            return {{{1, 2, 3, 4}, {1, 2, 3, 4}, true}, {{0, 0, 0, 0}, {0, 0, 1e-8f, 0}, false}};
        }
    };
    template <>
    struct SSamples<SCornerRadius>
    {
        static std::vector<std::tuple<SCornerRadius, SCornerRadius, bool>> cases()
        {
            // Floats just above 4 are about 4.8e-7 apart, so 4 + 1e-6 rounds to a distinct value.
            // An offset of 1e-7 would round back to 4 and make the pair identical.
            return {{{1, 2, 3, 4}, {1, 2, 3, 4}, true}, {{1, 2, 3, 4}, {1, 2, 3, 4 + 1e-6f}, false}};
        }
    };
    template <>
    struct SSamples<CString>
    {
        static std::vector<std::tuple<CString, CString, bool>> cases()
        {
            return {{CString(), CString(), true},
                    {CString("ab"), CString("ab"), true},
                    {CString("ab"), CString("ac"), false},
                    {CString("ab"), CString("abc"), false}};
        }
    };
    template <>
    struct SSamples<CArray<SSvgGradientStop>>
    {
        static std::vector<std::tuple<CArray<SSvgGradientStop>, CArray<SSvgGradientStop>, bool>> cases()
        {
            CArray<SSvgGradientStop> one, same, other, longer;
            one.add({SColorF(1, 0, 0, 1), 0.5f});
            same.add({SColorF(1, 0, 0, 1), 0.5f});
            other.add({SColorF(1, 0, 0, 1), 0.50001f});
            // The copy must be independent of its source: if adding to it also changed one, the
            // first row would no longer be equal. As one is a prefix of longer, the lengths have
            // to be compared too.
            longer = one;
            longer.add({SColorF(), 1.0f});
            return {{one, same, true}, {one, other, false}, {one, longer, false}, {{}, {}, true}};
        }
    };
    template <>
    struct SSamples<TFontStyle>
    {
        static std::vector<std::tuple<TFontStyle, TFontStyle, bool>> cases()
        {
            return {{TFontStyle::Italic, TFontStyle::Italic, true}, {TFontStyle::Italic, TFontStyle::Oblique, false}};
        }
    };
    template <>
    struct SSamples<bool>
    {
        static std::vector<std::tuple<bool, bool, bool>> cases() { return {{true, true, true}, {true, false, false}}; }
    };
    template <>
    struct SSamples<unsigned int>
    {
        static std::vector<std::tuple<unsigned int, unsigned int, bool>> cases() { return {{7u, 7u, true}, {7u, 8u, false}}; }
    };
    template <>
    struct SSamples<CRefPtr<CHeld>>
    {
        static std::vector<std::tuple<CRefPtr<CHeld>, CRefPtr<CHeld>, bool>> cases()
        {
            // Two objects without any state still differ, because references are compared by the
            // object they point to.
            auto a = CRefPtr<CHeld>::adopt(new CHeld());
            auto b = CRefPtr<CHeld>::adopt(new CHeld());
            return {{a, a, true}, {a, b, false}, {a, nullptr, false}, {nullptr, nullptr, true}};
        }
    };

    template <typename T>
    class PropertyValueTypeTest : public ::testing::Test
    {
    };

    using ValueTypes = ::testing::Types<float, SVec2DF, SColorF, SMatrix44F, SThickness<float>, SCornerRadius, CString,
                                        CArray<SSvgGradientStop>, TFontStyle, bool, unsigned int, CRefPtr<CHeld>>;
    TYPED_TEST_SUITE(PropertyValueTypeTest, ValueTypes);
}

TYPED_TEST(PropertyValueTypeTest, EqualityCopyMoveAndDefaults)
{
    using T = TypeParam;
    for (const auto& [a, b, equal] : SSamples<T>::cases())
    {
        auto metadata = make_property_metadata<T>(0, nullptr, a);
        EXPECT_EQ(metadata->areEqual(&a, &b), equal);
        EXPECT_EQ(metadata->areEqual(&b, &a), equal);
        EXPECT_EQ(metadata->getValueSize(), sizeof(T));
        EXPECT_EQ(metadata->asDependencyObject(&a), nullptr);

        // Fresh storage holds the default; so does getDefaultValue.
        void* stored = metadata->createValue();
        EXPECT_TRUE(metadata->areEqual(stored, &a));
        // Starts as b, so in the unequal rows a getDefaultValue that wrote nothing would be
        // noticed.
        T out = b;
        metadata->getDefaultValue(&out);
        EXPECT_TRUE(metadata->areEqual(&out, &a));

        // Writing b: unchanged (and the old-value output untouched) exactly when b equals a.
        T old = b;
        // Arguments are the new value, the storage and the place for the old value. The storage
        // still holds the default a, so a real change must hand a out through old.
        const bool changed = metadata->setValueIfChanged(&b, stored, &old);
        EXPECT_EQ(changed, !equal);
        // Untouched when nothing changed, else the value that was replaced.
        EXPECT_TRUE(metadata->areEqual(&old, changed ? &a : &b));
        EXPECT_TRUE(metadata->areEqual(stored, changed ? &b : &a));

        // moveValue hands the value over.
        T destination{};
        // The moved-from storage still holds a constructed value, so it has to go through
        // deleteValue below.
        metadata->moveValue(stored, &destination);
        EXPECT_TRUE(metadata->areEqual(&destination, changed ? &b : &a));
        metadata->deleteValue(stored);
    }
}

TEST(PropertyValueTypeTest, SetValueIfChangedMovesTheOldValueOut)
{
    auto metadata = make_property_metadata<CString>(0, nullptr, CString("old"));
    CString stored("old"), old("untouched");
    const CString next("new");
    // The storage is passed as its own new value; it compares equal, so nothing is moved out of
    // it.
    EXPECT_FALSE(metadata->setValueIfChanged(&stored, &stored, &old));
    EXPECT_STREQ(old.getBuffer(), "untouched");
    EXPECT_TRUE(metadata->setValueIfChanged(&next, &stored, &old));
    EXPECT_STREQ(old.getBuffer(), "old");
    EXPECT_STREQ(stored.getBuffer(), "new");

    // Counted references: the stored object gains a reference, the replaced one loses it.
    auto a = CRefPtr<CHeld>::adopt(new CHeld());
    auto b = CRefPtr<CHeld>::adopt(new CHeld());
    auto refs = make_property_metadata<CRefPtr<CHeld>>(0, nullptr, a);
    // A baseline is used because the metadata's default also refers to a, beside the local
    // pointer. Creating a value adds one reference, and overwriting it takes that one away.
    const int aBefore = a->getRefCount();
    void* value = refs->createValue();
    EXPECT_EQ(a->getRefCount(), aBefore + 1);
    // With null for the old value, the replaced reference is released instead of handed out. b
    // then has two holders, the local pointer and the storage, and deleteValue brings it back to
    // one.
    refs->setValue(&b, value, nullptr);
    EXPECT_EQ(a->getRefCount(), aBefore);
    EXPECT_EQ(b->getRefCount(), 2);
    refs->deleteValue(value);
    EXPECT_EQ(b->getRefCount(), 1);

    // An empty string that owns a block is another value than one that owns none.
    const CString withBlock(""), withoutBlock;
    EXPECT_FALSE(metadata->areEqual(&withBlock, &withoutBlock));
    EXPECT_TRUE(metadata->areEqual(&withBlock, &withBlock));
}
