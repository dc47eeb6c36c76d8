/*
 * Checks a history of actor states ordered by tick: which states it drops by age or when its ring
 * is full, how lookup treats ticks it does not hold, and how its bounds follow the positions it
 * holds. States are built from a tick and a position, pushed, and read back as a list of ticks,
 * oldest first. The last test writes game enumerations through a property into a memory stream and
 * compares the raw bytes, so a changed width or byte order shows up.
 */
#include "Common/Actors/CActorStateHistory.h"
#include "Common/GameTypes.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CNameTag.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    std::vector<std::int32_t> ticksOf(const CActorStateHistory& history)
    {
        std::vector<std::int32_t> ticks;
        for (std::uint32_t i = 0; i < history.getStates().getSize(); ++i)
        {
            ticks.push_back(history.getStates().get(i).m_tickID);
        }
        return ticks;
    }

    SActorState stateAt(std::int32_t tick, SVec3DD position = SVec3DD())
    {
        SActorState state;
        state.m_tickID = tick;
        state.m_position = position;
        return state;
    }

    // Writes one property into a stream and returns the bytes. The write leaves the position at
    // the end, so it goes back to 0 before the read. Owner 0x0120 has two different bytes, which
    // makes their order visible in the record.
    template <typename T> std::vector<unsigned char> recordOf(T value)
    {
        CRefPtr<CPropertyManager> manager = CRefPtr<CPropertyManager>::adopt(new CPropertyManager());
        CPropertyOwner owner(manager.get(), 0x0120);
        CPropertyValue<T> property(&owner, "m_probe", value, 5);
        CMemoryStream stream(64);
        property.write(&stream);
        std::vector<unsigned char> bytes(stream.getSize());
        stream.setPosition(0);
        stream.readBytes(bytes.data(), bytes.size());
        return bytes;
    }
}

TEST(ActorStateHistoryTest, TheWindowKeepsTheLastTicks)
{
    CActorStateHistory history(64);
    for (std::int32_t tick = 1; tick <= 100; ++tick)
    {
        history.push(stateAt(tick));
    }
    // The newest tick, 100, less the window of 64 gives 36, the last tick to go, so 37 to 100
    // remain: 64 states.
    std::vector<std::int32_t> expected;
    for (std::int32_t tick = 37; tick <= 100; ++tick)
    {
        expected.push_back(tick);
    }
    EXPECT_EQ(ticksOf(history), expected);

    // The window counts ticks, not states: 30 is below 100 - 64 = 36, so one push drops three
    // states although the ring has room.
    CActorStateHistory sparse(64);
    for (std::int32_t tick : {10, 20, 30, 100})
    {
        sparse.push(stateAt(tick));
    }
    EXPECT_EQ(ticksOf(sparse), std::vector<std::int32_t>{100});
    SActorState found;
    EXPECT_FALSE(sparse.find(30, found));
    EXPECT_TRUE(sparse.find(100, found));
}

TEST(ActorStateHistoryTest, WithoutAWindowTheRingOverwritesTheOldest)
{
    CActorStateHistory history(-1);
    EXPECT_EQ(history.getCapacity(), 4096u);
    history.push(stateAt(-100000));
    for (std::int32_t tick = 1; tick <= 4096; ++tick)
    {
        history.push(stateAt(tick));
    }
    // Ticks far apart leave nothing by age; the 4097th push took the oldest place.
    EXPECT_EQ(history.getSize(), 4096u);
    EXPECT_EQ(history.get(0).m_tickID, 1);
    EXPECT_EQ(history.get(4095).m_tickID, 4096);
    // The limit itself stays: 4096 - 4000 + 1 = 97 states.
    history.dropOlderThan(4000);
    EXPECT_EQ(history.getSize(), 97u);
    EXPECT_EQ(history.get(0).m_tickID, 4000);
}

TEST(ActorStateHistoryTest, FindTakesOnlyARecordedTick)
{
    CLogCapture log;
    CActorStateHistory history(64);
    history.push(stateAt(10, SVec3DD(1, 0, 0)));
    history.push(stateAt(12, SVec3DD(2, 0, 0)));
    SActorState found;
    // A gap, a tick before the first and one after the last all fail; no neighbour stands in.
    EXPECT_FALSE(history.find(11, found));
    EXPECT_FALSE(history.find(9, found));
    EXPECT_FALSE(history.find(13, found));
    ASSERT_TRUE(history.find(12, found));
    EXPECT_EQ(found.m_position.x, 2.0);

    // A repeated tick is reported and kept; find answers the older of the two.
    history.push(stateAt(12, SVec3DD(3, 0, 0)));
    EXPECT_NE(log.read().find("Assert failed: state.m_tickID > last.m_tickID"), std::string::npos);
    EXPECT_EQ(history.getSize(), 3u);
    ASSERT_TRUE(history.find(12, found));
    EXPECT_EQ(found.m_position.x, 2.0);

    history.clear();
    EXPECT_FALSE(history.find(10, found));
    EXPECT_TRUE(history.m_bounds.isEmpty());
}

TEST(ActorStateHistoryTest, BoundsCoverTheHeldPositionsAndTheMargin)
{
    CActorStateHistory history(64);
    history.m_margin = 1.0;
    history.push(stateAt(1, SVec3DD(0, 0, 0)));
    history.push(stateAt(2, SVec3DD(10, 0, 0)));
    EXPECT_EQ(history.m_bounds.min, SVec3DD(-1, -1, -1));
    EXPECT_EQ(history.m_bounds.max, SVec3DD(11, 1, 1));

    // Wrapped round a ring of 4: only the states it still holds count.
    CActorStateHistory small(4);
    // Ticks 1 and 2 must leave the bounds as well as the ring. Since y is -tick, the newest state
    // sets the lowest y, -6, and tick 3 the highest, -3.
    for (std::int32_t tick = 1; tick <= 6; ++tick)
    {
        small.push(stateAt(tick, SVec3DD(tick * 100.0, -tick, 0)));
    }
    EXPECT_EQ(ticksOf(small), (std::vector<std::int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(small.m_bounds.min, SVec3DD(300, -6, 0));
    EXPECT_EQ(small.m_bounds.max, SVec3DD(600, -3, 0));
}

TEST(GameTypesTest, GameEnumerationsWriteRecordsOfTheirWidth)
{
    // A record starts with the owner's two bytes and the four bytes of the name's hash, both low
    // byte first; the value follows.
    const std::uint32_t hash = CNameTag::computeHash("m_probe");
    const std::vector<unsigned char> head = {0x20, 0x01, static_cast<unsigned char>(hash),
                                             static_cast<unsigned char>(hash >> 8),
                                             static_cast<unsigned char>(hash >> 16),
                                             static_cast<unsigned char>(hash >> 24)};
    auto with = [&](std::initializer_list<unsigned char> value) {
        std::vector<unsigned char> bytes = head;
        bytes.insert(bytes.end(), value);
        return bytes;
    };
    EXPECT_EQ(recordOf(TWarpMode::Warping), with({2}));
    EXPECT_EQ(recordOf(TPowerState::On), with({1}));
    EXPECT_EQ(recordOf(TOverchargeMode::Shields), with({3}));
    EXPECT_EQ(recordOf(TWeaponLockingState::Locked), with({2}));
    EXPECT_EQ(recordOf(static_cast<TServerState>(3)), with({3}));
    // The flags need two bytes: together they make 0x0142, written as 0x42, 0x01. The bit 0x0100
    // would be lost in a one-byte record.
    EXPECT_EQ(recordOf(TActorStatus::HalfThrust | TActorStatus::WarpDisabled | static_cast<TActorStatus>(0x0100)),
              with({0x42, 0x01}));
}
