/*
 * Tests properties that belong to an owner with a numeric id, are found by the hash of their name
 * and travel between managers as byte records. A property holds a local and a synced value;
 * CPropertyCValue adds a cached one, which the manager's ramp() takes over after a period.
 * setValue() is the path for local assignments and receiveValue() the one for values from a peer.
 * What either may do, and which callbacks run, depends on the property's flags and on whether the
 * manager has authority. SJournal turns the callbacks into text, so that their order can be
 * compared.
 */
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorB.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Authority is set here, before a test creates properties, because their flags gain 0x2 when
    // the manager has it.
    CRefPtr<CPropertyManager> newManager(bool authority = false)
    {
        CRefPtr<CPropertyManager> manager = CRefPtr<CPropertyManager>::adopt(new CPropertyManager());
        manager->setAuthority(authority);
        return manager;
    }

    // Open in both directions, so that a test can write records, go back to the start and read
    // them.
    CRefPtr<CMemoryStream> newStream()
    {
        return CRefPtr<CMemoryStream>::adopt(new CMemoryStream(0, TStreamAccess::ReadWrite));
    }

    // Copies the content without going back first, so it can be called straight after writing.
    std::vector<unsigned char> propertyBytes(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        std::vector<unsigned char> bytes(data.getSize());
        // For an empty vector data() may be null, which memcpy must not be given even for a size
        // of 0.
        if (!bytes.empty())
        {
            std::memcpy(bytes.data(), data.getData(), bytes.size());
        }
        return bytes;
    }

    // The stream reads from a copy on the heap, so the vector may go away after the call. An empty
    // vector gives a null block with size 0.
    CRefPtr<CMemoryStream> propertyStreamOf(const std::vector<unsigned char>& bytes)
    {
        void* block = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (block != nullptr)
        {
            std::memcpy(block, bytes.data(), bytes.size());
        }
        return CRefPtr<CMemoryStream>::adopt(
            new CMemoryStream(block, bytes.size(), bytes.size(), true, TStreamAccess::Read));
    }

    // Appends the lowest size bytes of the value, lowest first, whatever the byte order of the
    // machine: 0x0120 with size 2 gives 0x20, 0x01. Higher bytes are dropped.
    void appendLE(std::vector<unsigned char>& bytes, std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    }

    // An owner with a few member properties, as game objects are.
    class CShip : public CPropertyOwner
    {
    public:
        // The members receive this as their parent. The base class is built before them and
        // destroyed after them, so the owner exists for as long as they do. The last argument of
        // m_speed is its ramp period in seconds.
        CShip(CPropertyManager* manager, std::uint32_t id, std::uint32_t flags = 0x5)
            : CPropertyOwner(manager, id)
            , m_team(this, "m_teamID", 0, flags)
            , m_speed(this, "m_speed", 1.0f, flags, 0.25f)
            , m_alive(this, "m_alive", true, flags)
        {
        }

        CPropertyValue<unsigned short> m_team;
        CPropertyCValue<float> m_speed;
        CPropertyValue<bool> m_alive;
    };

    // Records every callback of a manager and of one property, in order.
    struct SJournal
    {
        std::vector<std::string> calls;

        // The listeners go by name hash, but the three m_on... hooks belong to the whole manager,
        // so watching a second property replaces them. They cast the old value to T, which means
        // that properties changed while they are installed must hold that type. The lambdas keep
        // this, so the journal has to exist while values change.
        template <typename T>
        void watch(CPropertyManager& manager, CPropertyValue<T>& property)
        {
            std::uint32_t hash = property.getNameHash();
            manager.setChangedListener(hash, [this](CPropertyBase*, const void* old, void*) {
                calls.push_back("changed " + text(*static_cast<const T*>(old)));
            });
            manager.setModifiedListener(hash, [this](CPropertyBase*, const void* old, void*) {
                calls.push_back("modified " + text(*static_cast<const T*>(old)));
            });
            property.setOnChanged(
                [this](CPropertyValue<T>*, const T& old, void*) { calls.push_back("onChanged " + text(old)); });
            property.setOnModified(
                [this](CPropertyValue<T>*, const T& old, void*) { calls.push_back("onModified " + text(old)); });
            manager.m_onLocalChange = [this](CPropertyBase*, const void* old, void*) {
                calls.push_back("local " + text(*static_cast<const T*>(old)));
            };
            manager.m_onSyncedChange = [this](CPropertyBase*, const void* old, void*) {
                calls.push_back("synced " + text(*static_cast<const T*>(old)));
            };
            manager.m_onRejected = [this](CPropertyBase*, const void* offered, int reason, void*) {
                calls.push_back("rejected " + text(*static_cast<const T*>(offered)) + " " + std::to_string(reason));
            };
        }

        // For a float std::to_string prints six decimals, so 1.0f appears as 1.000000 in the
        // expected texts.
        template <typename T>
        static std::string text(const T& value)
        {
            return std::to_string(value);
        }

        // Returns the calls joined by commas and forgets them, so that each check covers only what
        // happened since the one before.
        std::string take()
        {
            std::string all;
            for (const std::string& call : calls)
            {
                all += (all.empty() ? "" : ", ") + call;
            }
            calls.clear();
            return all;
        }
    };
}

TEST(PropertyWire, RecordLayoutAndOwnerWrites)
{
    CRefPtr<CPropertyManager> manager = newManager();
    CPropertyOwner owner(manager.get(), 0x0120);
    CPropertyValue<unsigned short> value(&owner, "m_Value", 0, 0x5);
    EXPECT_EQ(value.getSize(), 2u);
    EXPECT_EQ(value.getNameHash(), CNameTag("m_value").getID()) << "the name tag id, case folded";
    // The two bytes differ, so a swapped byte order would show in the record.
    ASSERT_TRUE(value.setValue(0x0A0B));

    std::uint32_t hash = value.getNameHash();
    CRefPtr<CMemoryStream> stream = newStream();
    value.write(stream.get());
    // A record is the owner id in two bytes, the name hash in four and then the value, each with
    // its lowest byte first. Here that makes 8 bytes.
    std::vector<unsigned char> expected = {0x20, 0x01};
    appendLE(expected, hash, 4);
    expected.push_back(0x0B);
    expected.push_back(0x0A);
    EXPECT_EQ(propertyBytes(*stream), expected);

    // writeValue() leaves out the owner id, so its output equals the full record from the third
    // byte on.
    CRefPtr<CMemoryStream> bare = newStream();
    value.writeValue(bare.get());
    EXPECT_EQ(propertyBytes(*bare), std::vector<unsigned char>(expected.begin() + 2, expected.end()));

    CPropertyCValue<float> speed(&owner, "m_speed", 1.0f, 0x5, 0.25f);
    speed.setCachedValue(2.0f);
    CRefPtr<CMemoryStream> cached = newStream();
    speed.writeValue(cached.get());
    std::vector<unsigned char> cachedBytes = propertyBytes(*cached);
    // Four bytes of name hash and four of float, so the value starts at offset 4.
    ASSERT_EQ(cachedBytes.size(), 8u);
    float written = 0.0f;
    std::memcpy(&written, &cachedBytes[4], 4);
    EXPECT_EQ(written, 2.0f) << "the cached value travels";
    // Writing the cached value does not take it over; the local value stays as it was.
    EXPECT_EQ(speed.getValue(), 1.0f);
}

TEST(PropertyWire, ChangedPropertiesRoundTripThroughAnotherManager)
{
    CRefPtr<CPropertyManager> serverSide = newManager();
    // Both sides must use the same owner id, here 48, because a record finds its target by that id
    // and the name hash.
    CShip source(serverSide.get(), 3 * 16);

    CRefPtr<CMemoryStream> unchanged = newStream();
    source.writeChangedProperties(unchanged.get());
    // With nothing changed only the two-byte record count is written.
    EXPECT_EQ(propertyBytes(*unchanged), (std::vector<unsigned char>{0, 0}));

    source.m_team.setValue(7);
    source.m_alive.setValue(false);
    CRefPtr<CMemoryStream> stream = newStream();
    source.writeChangedProperties(stream.get());
    // Two bytes of count, then 6 bytes of ids with 2 of value for m_team and 6 with 1 for m_alive,
    // 17 in all. m_speed was not changed and is left out.
    EXPECT_EQ(propertyBytes(*stream).size(), 2u + (6 + 2) + (6 + 1));

    CRefPtr<CPropertyManager> clientSide = newManager();
    CShip target(clientSide.get(), 3 * 16);
    // Writing and reading share one position, which stands at the end after the write.
    stream->setPosition(0);
    EXPECT_TRUE(clientSide->readProperties(stream.get(), nullptr));
    EXPECT_EQ(target.m_team.getValue(), 7);
    // A value from a peer sets the local and the synced value together, so the target does not
    // count it as a change of its own.
    EXPECT_EQ(target.m_team.getSyncedValue(), 7);
    EXPECT_FALSE(target.m_alive.getValue());
    EXPECT_EQ(target.m_speed.getValue(), 1.0f);
    EXPECT_EQ(stream->getPosition(), stream->getSize());
}

TEST(PropertyWire, ReadingStopsWithFalseAtTheFirstUnknownRecord)
{
    CRefPtr<CPropertyManager> manager = newManager();
    CShip ship(manager.get(), 16);
    std::uint32_t team = ship.m_team.getNameHash();

    // A count of 0 is a valid, empty set: reading succeeds after two bytes and leaves the third
    // alone.
    CRefPtr<CMemoryStream> empty = propertyStreamOf({0, 0, 0xEE});
    EXPECT_TRUE(manager->readProperties(empty.get(), nullptr));
    EXPECT_EQ(empty->getPosition(), 2u);

    // position is where the stream must stand after the call, and team is the value held then.
    // Together they show that records ahead of the bad one stay applied and that nothing after it
    // is read.
    struct SCase
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool result;
        std::uint64_t position;
        unsigned short team;
    };
    auto record = [&](std::uint16_t owner, std::uint32_t hash, std::uint16_t value) {
        std::vector<unsigned char> bytes;
        appendLE(bytes, owner, 2);
        appendLE(bytes, hash, 4);
        appendLE(bytes, value, 2);
        return bytes;
    };
    // Writes the count it is given instead of the number of records, so that a case can announce
    // more than it contains.
    auto set = [&](std::vector<std::vector<unsigned char>> records, std::uint16_t count) {
        std::vector<unsigned char> bytes;
        appendLE(bytes, count, 2);
        for (const auto& item : records)
        {
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        return bytes;
    };
    // The positions add up what was consumed before the stop. An unknown owner is noticed after
    // the count, one record and the next owner id: 2 + 8 + 2 = 12. An unknown name needs the hash
    // as well, 16. A value cut short still uses up the one byte that is there, 17.
    const SCase cases[] = {
        {"unknown owner second", set({record(16, team, 5), record(99, team, 6)}, 2), false, 2 + 8 + 2, 5},
        {"unknown name second", set({record(16, team, 5), record(16, 0x1234, 6)}, 2), false, 2 + 8 + 6, 5},
        {"value cut short",
         [&] {
             std::vector<unsigned char> bytes = set({record(16, team, 5)}, 2);
             appendLE(bytes, 16, 2);
             appendLE(bytes, team, 4);
             bytes.push_back(9);
             return bytes;
         }(),
         false, 2 + 8 + 6 + 1, 5},
        {"count cut short", {1}, false, 1, 0},
        {"owner id cut short", {1, 0, 16}, false, 3, 0},
        {"two records", set({record(16, team, 5), record(16, team, 6)}, 2), true, 18, 6},
    };
    for (const SCase& item : cases)
    {
        // A new manager and ship for each case, so that m_team starts at 0 and nothing is left
        // from the case before.
        CRefPtr<CPropertyManager> fresh = newManager();
        CShip target(fresh.get(), 16);
        CRefPtr<CMemoryStream> stream = propertyStreamOf(item.bytes);
        EXPECT_EQ(fresh->readProperties(stream.get(), nullptr), item.result) << item.what;
        EXPECT_EQ(stream->getPosition(), item.position) << item.what;
        EXPECT_EQ(target.m_team.getValue(), item.team) << item.what;
    }
}

TEST(PropertyValue, ChangeRulesWithoutAuthority)
{
    CRefPtr<CPropertyManager> manager = newManager();
    CPropertyOwner owner(manager.get(), 1);
    CPropertyValue<int> plain(&owner, "m_plain", 0, 0x4);
    CPropertyValue<int> skipSame(&owner, "m_skip", 0, 0x5);
    // 0x15 is 0x5 plus 0x10, the bit that lets only the authority assign the property.
    CPropertyValue<int> authorityOnly(&owner, "m_owned", 0, 0x15);
    EXPECT_EQ(plain.getFlags(), 0x4u);
    EXPECT_EQ(authorityOnly.getFlags(), 0x15u) << "no authority flag on a side that is not the authority";

    SJournal journal;
    journal.watch(*manager, plain);
    EXPECT_TRUE(plain.setValue(3));
    EXPECT_EQ(journal.take(), "changed 0, onChanged 0, local 0");
    EXPECT_TRUE(plain.setValue(3));
    EXPECT_EQ(journal.take(), "changed 3, onChanged 3, local 3") << "without 0x1 the same value runs them again";
    EXPECT_EQ(plain.getSyncedValue(), 0) << "a local assignment leaves the synced value";
    EXPECT_TRUE(plain.isChanged());

    // A received value sets both; one equal to the old synced value changes only the local value.
    plain.receiveValue(0, nullptr);
    EXPECT_EQ(journal.take(), "changed 3, onChanged 3");
    EXPECT_FALSE(plain.isChanged());
    plain.receiveValue(0, nullptr);
    EXPECT_EQ(journal.take(), "") << "receiving the value held runs nothing";
    // Local and synced value are both 0 here, so 8 changes both: the pair for the local value runs
    // first, then the pair for the synced one, and the manager's hook last.
    plain.receiveValue(8, nullptr);
    EXPECT_EQ(journal.take(), "changed 0, onChanged 0, modified 0, onModified 0, synced 0");
    EXPECT_EQ(plain.getSyncedValue(), 8);

    journal.watch(*manager, skipSame);
    EXPECT_TRUE(skipSame.setValue(0));
    EXPECT_EQ(journal.take(), "") << "0x1: the same value is a no-op";
    EXPECT_TRUE(skipSame.setValue(2));
    EXPECT_EQ(journal.take(), "changed 0, onChanged 0, local 0");

    journal.watch(*manager, authorityOnly);
    // The refusal shows only in the return value; the journal stays empty, without even a rejected
    // entry.
    EXPECT_FALSE(authorityOnly.setValue(4));
    EXPECT_EQ(authorityOnly.getValue(), 0);
    EXPECT_EQ(journal.take(), "");
    authorityOnly.receiveValue(4, nullptr);
    EXPECT_EQ(authorityOnly.getValue(), 4) << "values from the authority are taken";
}

TEST(PropertyValue, ChangeRulesOnTheAuthority)
{
    CRefPtr<CPropertyManager> manager = newManager(true);
    CPropertyOwner owner(manager.get(), 2);
    CPropertyValue<int> score(&owner, "m_score", 0, 0x5);
    CPropertyValue<int> owned(&owner, "m_owned", 0, 0x15);
    // Under a manager with authority a property gains the flag 0x2, so 0x5 reads back as 0x7 and
    // 0x15 as 0x17.
    EXPECT_EQ(score.getFlags(), 0x7u);
    EXPECT_EQ(owned.getFlags(), 0x17u);

    SJournal journal;
    journal.watch(*manager, owned);
    owned.receiveValue(5, nullptr);
    // The last number is the reason: 2 when a peer offers a value for an authority-only property,
    // 1 further down when a validator refuses.
    EXPECT_EQ(journal.take(), "rejected 5 2");
    EXPECT_EQ(owned.getValue(), 0);
    EXPECT_TRUE(owned.setValue(5)) << "the authority changes its own values";
    // On the authority an assignment sets the synced value at once, hence modified and synced
    // instead of local. Both manager listeners run before the property's own callbacks here, while
    // a received value runs them pair by pair.
    EXPECT_EQ(journal.take(), "changed 0, modified 0, onChanged 0, onModified 0, synced 0");
    EXPECT_EQ(owned.getSyncedValue(), 5);

    journal.watch(*manager, score);
    bool managerAnswer = true;
    bool memberAnswer = true;
    // One validator sits on the manager under the name hash, the other on the property itself. A
    // refusal by either is enough, so each is switched to false in turn.
    manager->setValidator(score.getNameHash(), [&](CPropertyBase*, const void*, void*) { return managerAnswer; });
    score.setValidator([&](CPropertyValue<int>*, const int&, void*) { return memberAnswer; });

    managerAnswer = false;
    score.receiveValue(9, nullptr);
    EXPECT_EQ(journal.take(), "rejected 9 1");
    EXPECT_FALSE(score.setValue(9));
    EXPECT_EQ(journal.take(), "") << "a refused local assignment reports nothing";
    managerAnswer = true;
    memberAnswer = false;
    score.receiveValue(9, nullptr);
    EXPECT_EQ(journal.take(), "rejected 9 1");
    EXPECT_EQ(score.getValue(), 0);
    memberAnswer = true;
    score.receiveValue(9, nullptr);
    EXPECT_EQ(journal.take(), "changed 0, onChanged 0, modified 0, onModified 0, synced 0");
    EXPECT_TRUE(score.setValue(9));
    EXPECT_EQ(journal.take(), "") << "0x1 on the authority compares with the synced value";
    // This validator refers to a local variable of the test, so it is taken out while that
    // variable still exists.
    manager->setValidator(score.getNameHash(), nullptr);
}

TEST(PropertyValue, EqualityPerType)
{
    CRefPtr<CPropertyManager> manager = newManager();
    CPropertyOwner owner(manager.get(), 4);
    int changes = 0;
    auto count = [&](CPropertyBase*, const void*, void*) { ++changes; };

    CPropertyCValue<SVec3DD> position(&owner, "m_position", SVec3DD(1.0, 2.0, 3.0), 0x5, 0.1f);
    manager->setChangedListener(position.getNameHash(), count);
    // Vectors are compared with a tolerance: a difference of 1e-8 counts as equal, one of 1e-6 as
    // a change.
    position.receiveValue(SVec3DD(1.0 + 1e-8, 2.0, 3.0), nullptr);
    EXPECT_EQ(changes, 0);
    position.receiveValue(SVec3DD(1.0, 2.0, 3.0 + 1e-6), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(position.getSize(), 24u);

    CPropertyValue<float> ratio(&owner, "m_ratio", 0.0f, 0x5);
    manager->setChangedListener(ratio.getNameHash(), count);
    // Both listeners count into the same variable, so it starts again at 0 for the next property.
    changes = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ratio.receiveValue(nan, nullptr);
    ratio.receiveValue(nan, nullptr);
    EXPECT_EQ(changes, 2) << "NaN differs from itself";
    // Local and synced value are both NaN now, and since they never compare equal the property
    // stays marked as changed.
    EXPECT_TRUE(ratio.isChanged());

    CPropertyValue<SColorB> colour(&owner, "m_colour", SColorB(1, 2, 3, 4), 0x5);
    EXPECT_FALSE(colour.isChanged());
    colour.setValue(SColorB(1, 2, 3, 5));
    EXPECT_TRUE(colour.isChanged());

    // Any byte but 0 reads as true.
    CPropertyValue<bool> flag(&owner, "m_flag", false, 0x5);
    // A set built by hand: count 1, owner id 4, the name hash and a single value byte of 2, since
    // a bool travels as one byte.
    std::vector<unsigned char> record;
    appendLE(record, 1, 2);
    appendLE(record, 4, 2);
    appendLE(record, flag.getNameHash(), 4);
    record.push_back(2);
    CRefPtr<CMemoryStream> stream = propertyStreamOf(record);
    EXPECT_TRUE(manager->readProperties(stream.get(), nullptr));
    EXPECT_TRUE(flag.getValue());
}

TEST(PropertyCValue, RampTakesTheCachedValueOverOncePerPeriod)
{
    CRefPtr<CPropertyManager> manager = newManager();
    CShip ship(manager.get(), 32);
    SJournal journal;
    journal.watch(*manager, ship.m_speed);
    auto& speed = ship.m_speed;

    // The cached value waits beside the local one. Each ramp() adds its seconds to the property's
    // ramp time, and only when that exceeds the period does the local value follow.
    speed.setCachedValue(2.0f);
    manager->ramp(0.1f);
    manager->ramp(0.1f);
    EXPECT_EQ(speed.getValue(), 1.0f);
    manager->ramp(0.1f);
    EXPECT_EQ(speed.getValue(), 2.0f) << "third step: 0.3 s is above the 0.25 s period";
    // The take-over runs the same callbacks as a local assignment, with the old local value.
    EXPECT_EQ(journal.take(), "changed 1.000000, onChanged 1.000000, local 1.000000");

    speed.setCachedValue(3.0f);
    manager->ramp(0.1f);
    manager->ramp(0.1f);
    EXPECT_EQ(speed.getValue(), 2.0f) << "the ramp time restarted from 0";
    manager->ramp(0.1f);
    EXPECT_EQ(speed.getValue(), 3.0f);

    speed.setCachedValue(4.0f);
    manager->ramp(0.1f);
    speed.pushCachedValue();
    EXPECT_EQ(speed.getValue(), 4.0f);
    speed.setCachedValue(5.0f);
    // 0.1 s had already passed before the push. Without a restart this step would make 0.3 s and
    // cross the 0.25 s period; with it the time is 0.2 s, and the next 0.1 s triggers the
    // take-over.
    manager->ramp(0.2f);
    EXPECT_EQ(speed.getValue(), 4.0f) << "push restarts the ramp time too";
    manager->ramp(0.1f);
    EXPECT_EQ(speed.getValue(), 5.0f);
    journal.take();

    speed.receiveValue(9.0f, nullptr);
    EXPECT_EQ(speed.getCachedValue(), 9.0f) << "a received value becomes the cached one";
}

TEST(PropertyCValue, RefusedTakeOverIsReported)
{
    CLogCapture log;
    CRefPtr<CPropertyManager> manager = newManager();
    CPropertyOwner owner(manager.get(), 6);
    CPropertyCValue<unsigned int> owned(&owner, "m_owned", 1, 0x15, 0.1f);
    owned.setCachedValue(5);
    EXPECT_EQ(owned.getCachedValue(), 1u) << "ignored for an authority-only property without authority";
    // The 0x10 bit stops local changes only; a received value is taken and sets the cached value
    // as well.
    owned.receiveValue(7, nullptr);
    EXPECT_EQ(owned.getCachedValue(), 7u);

    // On the authority a refused peer value still resets the cache to the local value.
    CRefPtr<CPropertyManager> authority = newManager(true);
    CPropertyOwner server(authority.get(), 6);
    CPropertyCValue<unsigned int> checked(&server, "m_checked", 1, 0x5, 0.1f);
    // Accepts values below 10, so both 50 and 60 are refused.
    checked.setValidator([](CPropertyValue<unsigned int>*, const unsigned int& value, void*) { return value < 10; });
    checked.setCachedValue(50);
    checked.receiveValue(60, nullptr);
    EXPECT_EQ(checked.getCachedValue(), 1u);
    // The cache accepts 50 without asking the validator. The question comes with the push: the
    // local value stays 1, the cached one is still 50, and that difference is what the logged
    // assert reports. The test goes on after it.
    checked.setCachedValue(50);
    checked.pushCachedValue();
    EXPECT_EQ(checked.getValue(), 1u);
    EXPECT_NE(log.read().find("Assert failed: m_cachedValue == m_localValue (Resources/Properties/CPropertyCValue:"),
              std::string::npos)
        << log.read();
}

TEST(PropertyOwner, LifetimesAndBrokenRules)
{
    CLogCapture log;
    CRefPtr<CPropertyManager> manager = newManager();
    // Owner and property are held by pointers so that the owner can be destroyed first, the
    // reverse of the usual member order.
    auto owner = std::make_unique<CPropertyOwner>(manager.get(), 8);
    auto late = std::make_unique<CPropertyValue<int>>(owner.get(), "m_late", 0, 0x5);
    EXPECT_EQ(manager->getOwner(8), owner.get());
    owner.reset();
    EXPECT_EQ(manager->getOwner(8), nullptr);
    EXPECT_EQ(late->getParent(), nullptr) << "the owner detaches what outlives it";
    // Without a parent, and so without a manager to reach through it, a local assignment still
    // succeeds.
    EXPECT_TRUE(late->setValue(1));
    late.reset();

    // A second property of the same name is not registered, and its end leaves the first registered.
    CPropertyOwner ship(manager.get(), 9);
    CPropertyValue<int> first(&ship, "m_hull", 0, 0x5);
    {
        // Names are case folded before hashing, so M_HULL collides with m_hull.
        CPropertyValue<int> second(&ship, "M_HULL", 0, 0x5);
        EXPECT_EQ(ship.getProperty(first.getNameHash()), &first);
    }
    EXPECT_EQ(ship.getProperty(first.getNameHash()), &first);
    EXPECT_NE(log.read().find("Assert failed: !m_propValues.exists(prop->m_nameHash) "
                              "(Resources/Properties/CPropertyOwner:"),
              std::string::npos);

    // The same for a second owner with a used id.
    {
        CPropertyOwner twin(manager.get(), 9);
        EXPECT_EQ(manager->getOwner(9), &ship);
    }
    EXPECT_EQ(manager->getOwner(9), &ship);
    EXPECT_NE(log.read().find("Assert failed: !m_owners.exists(propOwnerID)"), std::string::npos);

    // Listener tables keep one function per name; an empty one removes it.
    int firstCalls = 0;
    int secondCalls = 0;
    manager->setChangedListener(first.getNameHash(), [&](CPropertyBase*, const void*, void*) { ++firstCalls; });
    manager->setChangedListener(first.getNameHash(), [&](CPropertyBase*, const void*, void*) { ++secondCalls; });
    first.setValue(1);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    manager->setChangedListener(first.getNameHash(), nullptr);
    // The value still changes, but with the listener removed secondCalls stays at 1.
    first.setValue(2);
    EXPECT_EQ(secondCalls, 1);

    // An owner id that 16 bits cannot hold is reported when written.
    CPropertyOwner wide(manager.get(), 70000);
    CPropertyValue<int> value(&wide, "m_value", 0, 0x5);
    CRefPtr<CMemoryStream> stream = newStream();
    // The id field of a record has two bytes, so 65535 is the largest id that fits. The owner with
    // 70000 could be created; the check comes only with this call.
    value.write(stream.get());
    EXPECT_NE(log.read().find("Assert failed: m_parent->getPropertyOwnerID() < 65536 "
                              "(Resources/Properties/CPropertyValue:"),
              std::string::npos);
}
