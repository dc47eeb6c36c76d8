/*
 * Checks the game messages by writing them to bytes, reading them back and comparing the result
 * with what was written. protocolTable collects the cases, most of them through plainCase; player
 * input and actor states are built apart because their coding also needs snapshots. The first test
 * takes the two-byte type off each message, lets the case read the body, and then repeats this
 * with the message cut short at every length. The remaining tests fix the exact bytes of a login
 * payload, feed in counts that the message cannot hold, try records that cannot be sent, and split
 * long leaderboards into packets.
 */
#include "Common/Protocol/GameMessages.h"

#include "IKernel/Debugging/CException.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // One message of the table: its bytes, and a reader that checks the fields read back.
    struct SProtocolCase
    {
        std::string name;
        TGameMessageType type;
        // The bytes start with the two-byte message type. readBack expects a reader that has
        // already passed it, so the caller has to read the type first.
        std::vector<std::uint8_t> bytes;
        std::function<void(CGameMessageReader&)> readBack;
        // The last field runs to the message's end, so a shorter message is still well formed.
        bool endsWithRest = false;
    };

    // Works for a message whose write and read need nothing but the writer or reader. The lambda
    // keeps its own copy of the message, because the case is run long after the argument passed in
    // here is gone.
    template <typename T>
    SProtocolCase plainCase(std::string name, TGameMessageType type, const T& message, bool endsWithRest = false)
    {
        CGameMessageWriter writer;
        message.write(writer);
        return {std::move(name), type, writer.takeBytes(),
                [message](CGameMessageReader& reader) {
                    T read;
                    // 17 and 18 share a body: the dispatch that read the type knows which it is.
                    if constexpr (std::is_same_v<T, SPropertyChangesMessage>)
                    {
                        read.type = message.type;
                    }
                    read.read(reader);
                    EXPECT_TRUE(read == message);
                },
                endsWithRest};
    }

    // The orientation runs from -1.0 to 2.75 in steps of 0.25, values a float holds exactly. Each
    // element differs from the others, so two swapped elements would show in the comparison.
    SActorPose samplePose(double base)
    {
        SActorPose pose;
        pose.position = SVec3DD(base, -2.5, 1e9);
        for (int i = 0; i < 16; ++i)
        {
            pose.orientation[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.25f - 1.0f;
        }
        pose.linearVelocity = SVec3DD(0.5, 0.0, -7.0);
        pose.angularVelocity = SVec3DD(0.0, 0.125, 3.0);
        return pose;
    }

    // The counterpart of the sparse login in the payload test: here the statistics flag is set and
    // the memory, disk, viewport and hardware fields carry values.
    SLoginPayload sampleLogin()
    {
        SLoginPayload login;
        login.userName = "Pilot";
        login.passwordTag = 0x1234ABCDu;
        login.teamChoice = 1;
        login.playerName = "Ace";
        login.shipClassChoice = 7;
        login.authId = 42;
        login.authToken = "tok";
        login.processorCount = 8;
        login.hasStatistics = 1;
        login.availableMemoryMiB = 4096;
        login.totalMemoryMiB = 16384;
        login.freeDiskMiB = 100000;
        login.viewportWidth = 1280;
        login.viewportHeight = 720;
        login.graphicsQuality = 2;
        login.operatingSystem = "Linux";
        login.processorName = "CPU";
        login.graphicsAdapter = "llvmpipe";
        login.productVersion = "1.2.3.4";
        return login;
    }

    // Actor states and player input are coded against per-stream snapshots: each side keeps its own.
    SProtocolCase actorStatesCase()
    {
        SActorStatesMessage message;
        SActorStateRecord record;
        // 4095 with exponent 14 is the highest pair that can be sent for this actor. With 15 the
        // twelve bits of the id and the four of the exponent would all be ones, which is 0xFFFF,
        // the mark that ends the list.
        record.actorId = 4095;
        record.exponent = 14;
        record.tick = 77;
        record.position = SVec3DD(1000.0, -20.0, 30.5);
        record.linearVelocity = SVec3DD(15.0, 0.0, 0.0);
        record.angularVelocity = SVec3DD(0.0, 0.0, 0.0);
        record.aimPoint = SVec3DD(-500.0, 250.0, 125.0);
        message.records.push_back(record);
        // push_back stored a copy, so changing the record now leaves the first one alone. The
        // second differs only in its id and exponent.
        record.actorId = 3;
        record.exponent = 0;
        message.records.push_back(record);
        CGameMessageWriter writer;
        std::map<std::uint16_t, CNetworkSnapshot> sent;
        // operator[] makes an empty snapshot the first time an id is asked for, and references
        // into a std::map stay valid while others are added. The return type has to be spelled
        // out: without it the lambda would return a copy, and what the coder stores would be lost.
        message.write(writer, [&sent](std::uint16_t id) -> CNetworkSnapshot& { return sent[id]; });
        return {"ActorStates", TGameMessageType::ActorStates, writer.takeBytes(), [message](CGameMessageReader& reader) {
                    // The map is made anew on each call, because the cut test runs this reader
                    // once per length. Snapshots kept from an earlier, broken read would otherwise
                    // affect the next one.
                    std::map<std::uint16_t, CNetworkSnapshot> received;
                    SActorStatesMessage read;
                    read.read(reader, [&received](std::uint16_t id) -> CNetworkSnapshot& { return received[id]; });
                    EXPECT_TRUE(read == message);
                }};
    }

    SProtocolCase playerInputCase()
    {
        SPlayerInputMessage message;
        message.tick = 128;
        message.translation = SVec3DD(12.0, -30.0, 11.5);
        message.rotation = SVec3DD(20.0, 0.0, 0.0);
        message.aimPoint = SVec3DD(1e6, 2e6, -3e6);
        message.predictionLead = 255;
        CGameMessageWriter writer;
        // Player input is a single stream, so one snapshot per side is enough where actor states
        // need one per actor.
        CNetworkSnapshot sent;
        message.write(writer, sent);
        return {"PlayerInput", TGameMessageType::PlayerInput, writer.takeBytes(), [message](CGameMessageReader& reader) {
                    CNetworkSnapshot received;
                    SPlayerInputMessage read;
                    read.read(reader, received);
                    EXPECT_TRUE(read == message);
                    // The sender's snapshot was new, so there was no earlier state to code against
                    // and the message has to be a full one.
                    EXPECT_FALSE(received.isDelta());
                }};
    }

    // SetState, Text and GameEvent each appear with two different bodies, so the type number alone
    // does not tell which struct to read with; the reader has to know that from elsewhere.
    // Leaderboard also appears twice, but with one struct in two modes.
    std::vector<SProtocolCase> protocolTable()
    {
        std::vector<SProtocolCase> cases;
        cases.push_back(plainCase("Handshake", TGameMessageType::Handshake, SHandshakeMessage{{0x16, 0x03, 0x01}}));
        cases.push_back(plainCase("Login", TGameMessageType::Login, SLoginMessage{{9, 8, 7, 6, 5}}));
        SCreateActorMessage create;
        // Too large for 16 bits: a field narrowed to two bytes would bring back 4464, which is
        // 70000 - 65536.
        create.actorId = 70000;
        create.actorClassId = 5;
        create.teamId = 2;
        create.pose = samplePose(1.5);
        cases.push_back(plainCase("CreateActor", TGameMessageType::CreateActor, create));
        cases.push_back(plainCase("DeleteActor", TGameMessageType::DeleteActor, SDeleteActorMessage{123456}));
        SActorUpdateMessage update;
        update.actorId = 9;
        update.pose = samplePose(-4.0);
        cases.push_back(plainCase("ActorUpdate", TGameMessageType::ActorUpdate, update));
        cases.push_back(plainCase("StateRequest", TGameMessageType::SetState, SStateRequestMessage{1, -1}));
        cases.push_back(plainCase("SetState", TGameMessageType::SetState, SSetStateMessage{4, 321}));
        cases.push_back(plainCase("PropertyChanges", TGameMessageType::PropertyChanges,
                                  SPropertyChangesMessage{TGameMessageType::PropertyChanges, 1,
                                                          {0x31, 0, 1, 2, 3, 4, 0xAA}},
                                  true));
        cases.push_back(plainCase("PropertyChangesSecond", TGameMessageType::PropertyChangesSecond,
                                  SPropertyChangesMessage{TGameMessageType::PropertyChangesSecond, 1,
                                                          {0x30, 0, 9, 9, 9, 9, 0, 0, 0x80, 0x3F}},
                                  true));
        cases.push_back(plainCase("ServerMessage", TGameMessageType::ServerMessage, SServerMessage{"Login refused: x"}));
        cases.push_back(plainCase("ChatText", TGameMessageType::Text, SChatTextMessage{"hello"}));
        cases.push_back(plainCase("Text", TGameMessageType::Text, STextMessage{3, "note"}));
        cases.push_back(plainCase("Statistics", TGameMessageType::Statistics,
                                  SStatisticsMessage{600.5, 20, 60, 144, 100000, 250, 40, 35, 900}));
        cases.push_back(playerInputCase());
        cases.push_back(actorStatesCase());
        cases.push_back(plainCase("ClientGameEvent", TGameMessageType::GameEvent,
                                  SClientGameEventMessage{-1, 0xDEADBEEFu, {1, 2, 3}}, true));
        // The same kind of tail as in the case above, but empty: a message that stops right after
        // its fixed fields is valid too.
        cases.push_back(plainCase("GameEvent", TGameMessageType::GameEvent, SGameEventMessage{17, 0xCAFEu, {}}, true));
        cases.push_back(plainCase("LocalizedText", TGameMessageType::LocalizedText, SLocalizedTextMessage{2, 1001, "arg"}));
        cases.push_back(plainCase("LeaderboardFull", TGameMessageType::Leaderboard,
                                  SLeaderboardMessage{0, 1, {{0, "Ace", 3, 1, 1}, {1, "", 0, 9, 2}}}));
        cases.push_back(plainCase("LeaderboardUpdate", TGameMessageType::Leaderboard,
                                  SLeaderboardMessage{1, -1, {{4, "", 5, 6, 0}}}));
        SPlayerStateCorrectionMessage correction;
        correction.tick = 99;
        correction.position = SVec3DD(1.0, 2.0, 3.0);
        correction.linearVelocity = SVec3DD(-1.0, 0.5, 0.25);
        correction.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // 0.1 has no exact binary form, so a trip through float would bring back a different
        // double.
        correction.angularVelocity = SVec3DD(0.0, 0.0, 0.1);
        cases.push_back(plainCase("PlayerStateCorrection", TGameMessageType::PlayerStateCorrection, correction));
        // 0xFFFE is the highest value a record can begin with, since 0xFFFF ends the list. The
        // second record also has an empty inner list, which must not be taken for the end.
        cases.push_back(plainCase("ComponentEvent", TGameMessageType::ComponentEvent,
                                  SComponentEventMessage{{{12, 3, {0, 2, 5}}, {0xFFFE, 0, {}}}}));
        cases.push_back(plainCase("Indicator", TGameMessageType::Indicator,
                                  SIndicatorMessage{5, 1, 2, 0, 1, SVec3DD(1e5, -1e5, 0.5), "Base", 250.0f}));
        cases.push_back(plainCase("RemoveActorReference", TGameMessageType::RemoveActorReference,
                                  SRemoveActorReferenceMessage{77}));
        // Positions at whole multiples of the kinds' steps come back exactly.
        cases.push_back(plainCase("IndicatorPositions", TGameMessageType::IndicatorPositions,
                                  SIndicatorPositionsMessage{{{1, SVec3DD()}, {2, SVec3DD(5e6, 250.0, -1.0)},
                                                              {3, SVec3DD(0.25, 0.5, 1.0)}}}));
        SIndicatorUpdateMessage indicatorUpdate;
        indicatorUpdate.actorId = 8;
        // The flags name exactly the three fields given values below. The other optional fields
        // stay at their defaults, so both sides agree on them whether or not they are sent.
        indicatorUpdate.changes = SIndicatorUpdateMessage::C_TEAM | SIndicatorUpdateMessage::C_LABEL |
                                  SIndicatorUpdateMessage::C_RADIUS;
        indicatorUpdate.teamId = 2;
        indicatorUpdate.label = "Station";
        indicatorUpdate.radius = 12.5f;
        cases.push_back(plainCase("IndicatorUpdate", TGameMessageType::IndicatorUpdate, indicatorUpdate));
        cases.push_back(plainCase("TradeRoutes", TGameMessageType::TradeRoutes, STradeRoutesMessage{{{1, 2}, {3, 4}}}));
        SPositionalEventMessage positional;
        positional.actorId = -1;
        positional.eventTag = 0x55AA;
        positional.actorClassId = 300;
        positional.position = SVec3DD(1.0, -2.0, 3.0);
        positional.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        positional.velocity = {1.0f, 2.0f, 3.0f};
        positional.bounds = {-1, -2, -3, 1, 2, 3};
        cases.push_back(plainCase("PositionalEvent", TGameMessageType::PositionalEvent, positional));
        cases.push_back(plainCase("BattleMissions", TGameMessageType::BattleMissions,
                                  SBattleMissionsMessage{1, {{7, 40, 1, 3, 0.5f, 1, {10, 20, 30}}}}));
        return cases;
    }

    std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
    {
        std::vector<std::uint8_t> bytes;
        for (int value : values)
        {
            // The cast keeps the low eight bits only: 200 stays 200, but 0x1FF would silently
            // become 0xFF.
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        return bytes;
    }

    void appendUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Lowest byte first, whatever the byte order of the machine: 0x1234ABCD becomes CD AB
            // 34 12.
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
} // namespace

TEST(GameProtocol, EveryMessageWritesAndReadsBackFieldByField)
{
    for (const SProtocolCase& c : protocolTable())
    {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.bytes.size(), 2u);
        CGameMessageReader reader(c.bytes);
        EXPECT_EQ(reader.readUInt16(), static_cast<std::uint16_t>(c.type));
        c.readBack(reader);
        // Bytes left over would mean that write puts out more than read takes in, which comparing
        // the fields alone might not show.
        EXPECT_TRUE(reader.atEnd());
        EXPECT_STRNE(getGameMessageName(static_cast<std::uint16_t>(c.type)), "Unknown");
        // A message cut short anywhere in its fixed fields is a protocol error, never a half-read message.
        if (!c.endsWithRest)
        {
            // Starts at 2 so that the type is always whole, and stops one short of the full size:
            // a message of 6 bytes is tried at lengths 2, 3, 4 and 5.
            for (std::size_t cut = 2; cut < c.bytes.size(); ++cut)
            {
                CGameMessageReader shortReader(c.bytes.data(), cut);
                shortReader.readUInt16();
                // The exception has to leave readBack before its own comparison runs. A read that
                // accepted the short message would get past this point and fail here.
                EXPECT_THROW(c.readBack(shortReader), CInvalidDataException) << "cut at " << cut;
            }
        }
    }
}

TEST(GameProtocol, LoginPayloadWithoutStatisticsCarriesEveryField)
{
    SLoginPayload login;
    login.userName = "Pilot";
    login.passwordTag = 0;
    login.playerName = "Ace";
    login.shipClassChoice = 3;
    login.authId = -1;
    login.productVersion = "0.1.0.0";
    const std::vector<std::uint8_t> bytes = login.toBytes();

    // The expected bytes are put together by hand and not with the writer, so a change made to
    // both write and read still shows up as a change of the layout.
    std::vector<std::uint8_t> expected = bytesOf({23, 0});
    appendUInt32(expected, C_LOGIN_CLIENT_PROOF);
    // Strings go as a four-byte length and then their characters, without a terminator: 05 00 00
    // 00 and the five letters of Pilot.
    appendUInt32(expected, 5);
    expected.insert(expected.end(), {'P', 'i', 'l', 'o', 't'});
    appendUInt32(expected, 0);
    // Stands in the place of teamChoice, which this login leaves at its default.
    appendUInt32(expected, 255);
    appendUInt32(expected, 3);
    expected.insert(expected.end(), {'A', 'c', 'e'});
    // shipClassChoice takes two bytes, lowest first, where the fields around it take four.
    expected.insert(expected.end(), {3, 0});
    // An authId of -1 in two's complement: four bytes of FF.
    appendUInt32(expected, 0xFFFFFFFFu);
    appendUInt32(expected, 0); // empty token
    expected.insert(expected.end(), {0, 0, 0}); // processor count, statistics flag
    // Six four-byte numbers, from the available memory to the graphics quality. They are written
    // as zeros even though the statistics flag is 0, so the flag does not change which fields are
    // present.
    for (int field = 12; field <= 17; ++field)
    {
        appendUInt32(expected, 0);
    }
    for (int field = 18; field <= 20; ++field)
    {
        appendUInt32(expected, 0); // empty strings: 00 00 00 00
    }
    appendUInt32(expected, 7);
    expected.insert(expected.end(), {'0', '.', '1', '.', '0', '.', '0'});
    EXPECT_EQ(bytes, expected);

    CGameMessageReader reader(bytes);
    SLoginPayload read;
    read.read(reader);
    EXPECT_TRUE(read == login);
    EXPECT_TRUE(reader.atEnd());

    const SLoginPayload full = sampleLogin();
    const std::vector<std::uint8_t> fullBytes = full.toBytes();
    CGameMessageReader fullReader(fullBytes);
    // Reads into the object that still holds the first login, so read has to replace old values
    // such as the authId of -1, and not rely on a fresh object.
    read.read(fullReader);
    EXPECT_TRUE(read == full);
}

TEST(GameProtocol, ActorStatesListEndAndTheHeaderThatCannotBeSent)
{
    std::map<std::uint16_t, CNetworkSnapshot> snapshots;
    auto snapshotOf = [&snapshots](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; };

    const std::vector<std::uint8_t> empty = bytesOf({0xFF, 0xFF});
    CGameMessageReader reader(empty);
    SActorStatesMessage read;
    // Three stale records are put in beforehand: reading an empty list has to clear them, not just
    // add nothing.
    read.records.resize(3);
    read.read(reader, snapshotOf);
    EXPECT_TRUE(read.records.empty());
    EXPECT_TRUE(reader.atEnd());

    SActorStatesMessage message;
    message.records.resize(1);
    message.records[0].actorId = 4095;
    // Each value is allowed on its own, but together they give the header 0xFFFF, and a reader
    // would take this record for the end of the list.
    message.records[0].exponent = 15;
    CGameMessageWriter writer;
    EXPECT_THROW(message.write(writer, snapshotOf), CInvalidArgumentException);
    // 4096 needs a thirteenth bit. The exponent goes back to 0 so that the id alone is the cause
    // of the exception.
    message.records[0].actorId = 4096;
    message.records[0].exponent = 0;
    EXPECT_THROW(message.write(writer, snapshotOf), CInvalidArgumentException);

    // Records that begin with the end mark cannot be written in the other lists either.
    CGameMessageWriter other;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_THROW((SComponentEventMessage{{{0xFFFF, 0, {}}}}.write(other)), CInvalidArgumentException);
    EXPECT_THROW((SIndicatorPositionsMessage{{{0xFFFF, SVec3DD()}}}.write(other)), CInvalidArgumentException);
}

TEST(GameProtocol, CountsBeyondTheMessageAreRefusedBeforeAnyAllocation)
{
    struct SBadCase
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<void(CGameMessageReader&)> read;
    };
    std::vector<std::uint8_t> hugeString = bytesOf({21, 0});
    // Claims nearly 4 GiB with three bytes present; a reader that reserved the space first would
    // try to allocate all of it.
    appendUInt32(hugeString, 0xFFFFFFF0u);
    hugeString.insert(hugeString.end(), {'a', 'b', 'c'});
    std::vector<std::uint8_t> stringOneLong = bytesOf({21, 0});
    // The nearest miss: four characters announced, three present.
    appendUInt32(stringOneLong, 4);
    stringOneLong.insert(stringOneLong.end(), {'a', 'b', 'c'});
    std::vector<std::uint8_t> negativeChat = bytesOf({22, 0});
    // As a signed 32-bit number this is the lowest negative value, which a check that only asks
    // whether the length is greater than the bytes left would let through.
    appendUInt32(negativeChat, 0x80000000u);
    // Header: no delta, 5 digits, first vector of kind 5 (24 bytes) announced, 3 bytes present.
    std::vector<std::uint8_t> shortSnapshot = bytesOf({24, 0, 1, 0, 0, 0});
    // 5 shifted by 1 is 10 and 5 shifted by 4 is 80, together 90, so the header goes out as 5A 00
    // 00 00. Bit 0 stays clear, which is what makes it no delta.
    appendUInt32(shortSnapshot, (5u << 1) | (5u << 4));
    shortSnapshot.insert(shortSnapshot.end(), {1, 2, 3});

    // Each entry starts with its two type bytes, which the loop below skips. The empty chat and
    // the empty handshake announce a count of 0 that does fit the message; they are in the table
    // because these two bodies may not be empty.
    const SBadCase cases[] = {
        {"string", hugeString, [](CGameMessageReader& r) { SServerMessage().read(r); }},
        {"string one byte long", stringOneLong, [](CGameMessageReader& r) { SServerMessage().read(r); }},
        {"chat", negativeChat, [](CGameMessageReader& r) { SChatTextMessage().read(r); }},
        {"empty chat", bytesOf({22, 0, 0, 0, 0, 0}), [](CGameMessageReader& r) { SChatTextMessage().read(r); }},
        {"handshake", bytesOf({0, 0, 0xFF, 0xFF, 1}), [](CGameMessageReader& r) { SHandshakeMessage().read(r); }},
        {"empty handshake", bytesOf({0, 0, 0, 0}), [](CGameMessageReader& r) { SHandshakeMessage().read(r); }},
        {"login", bytesOf({10, 0, 0x10, 0, 1, 2}), [](CGameMessageReader& r) { SLoginMessage().read(r); }},
        {"leaderboard", bytesOf({30, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3}),
         [](CGameMessageReader& r) { SLeaderboardMessage().read(r); }},
        {"trade routes", bytesOf({37, 0, 0xFF, 0xFF, 1, 2, 3, 4}),
         [](CGameMessageReader& r) { STradeRoutesMessage().read(r); }},
        {"property records", bytesOf({17, 0, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6}),
         [](CGameMessageReader& r) { SPropertyChangesMessage().read(r); }},
        {"hardpoints", bytesOf({32, 0, 1, 0, 0, 0, 200, 1, 2}),
         [](CGameMessageReader& r) { SComponentEventMessage().read(r); }},
        {"list without end", bytesOf({39, 0, 0, 7, 0}), [](CGameMessageReader& r) { SBattleMissionsMessage().read(r); }},
        {"snapshot", shortSnapshot,
         [](CGameMessageReader& r) {
             CNetworkSnapshot snapshot;
             SPlayerInputMessage().read(r, snapshot);
         }},
    };
    for (const SBadCase& c : cases)
    {
        CGameMessageReader reader(c.bytes);
        reader.readUInt16();
        EXPECT_THROW(c.read(reader), CInvalidDataException) << c.name;
    }
}

// A leaderboard too long for one transport packet goes in parts of its mode and own index that each fit one,
// which read back to every entry in order; a name too long for any packet is cut at a character's start.
TEST(GameProtocol, ALeaderboardInPartsFitsThePacketAndLosesNoEntry)
{
    struct SCase
    {
        std::uint8_t mode;
        std::size_t entries;
        std::string name;
        std::size_t parts;
    };
    // The counts sit on both sides of the packet limit. With full names, 9 + 20 * 49 = 989 bytes
    // fit and a 21st entry would make 1038; with scores, 9 + 83 * 12 = 1005 fit and an 84th would
    // make 1017. A board without entries still gives one part, so that its mode and own index are
    // sent.
    const SCase cases[] = {
        {0, 0, "", 1},
        {0, 1, "Pilot", 1},
        // A full entry of the longest name takes 49 bytes: 20 fit after the 9 bytes of the head.
        {0, 20, std::string(C_MAX_PLAYER_NAME, 'n'), 1},
        {0, 21, std::string(C_MAX_PLAYER_NAME, 'n'), 2},
        {0, 100, std::string(C_MAX_PLAYER_NAME, 'n'), 5},
        // A score entry takes 12: 83 fit.
        {1, 83, "", 1},
        {1, 84, "", 2},
        {0, 2, std::string(2000, 'x'), 2},
        // Two-byte characters: the cut keeps whole ones.
        {0, 1, [] { std::string name; for (int i = 0; i < 600; ++i) name += "\xC3\xA9"; return name; }(), 1},
    };
    for (const SCase& c : cases)
    {
        SLeaderboardMessage board;
        board.mode = c.mode;
        board.ownIndex = 7;
        for (std::size_t i = 0; i < c.entries; ++i)
        {
            // The index and the kills both follow i, so a lost, doubled or reordered entry shows
            // up when the parts are put together again.
            board.entries.push_back({static_cast<std::int32_t>(i), c.name, static_cast<std::int32_t>(i), 2, 1});
        }
        const std::vector<std::vector<std::uint8_t>> parts = board.writeParts();
        EXPECT_EQ(parts.size(), c.parts) << int(c.mode) << " " << c.entries << " " << c.name.size();
        std::vector<SLeaderboardEntry> read;
        for (const std::vector<std::uint8_t>& bytes : parts)
        {
            // The limit covers the whole message, including the type and the head that every part
            // repeats.
            EXPECT_LE(bytes.size(), C_MAX_GAME_MESSAGE);
            CGameMessageReader reader(bytes);
            EXPECT_EQ(reader.readUInt16(), static_cast<std::uint16_t>(TGameMessageType::Leaderboard));
            SLeaderboardMessage part;
            part.read(reader);
            EXPECT_EQ(part.mode, c.mode);
            EXPECT_EQ(part.ownIndex, 7);
            read.insert(read.end(), part.entries.begin(), part.entries.end());
        }
        // Has to stop the test on a mismatch, because the loop below indexes read by the number of
        // entries sent.
        ASSERT_EQ(read.size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i)
        {
            EXPECT_EQ(read[i].index, static_cast<std::int32_t>(i));
            EXPECT_EQ(read[i].kills, static_cast<std::int32_t>(i));
            // Names are compared in mode 0 only; the cases of mode 1 have none.
            if (c.mode == 0)
            {
                // Cutting the original at the length received has to give the same text, so the
                // name is a true beginning of the original and does not end inside a character.
                EXPECT_EQ(read[i].name, cutUtf8(c.name, read[i].name.size()));
                EXPECT_LE(read[i].name.size(), c.name.size());
                // The rfind call asks whether the name starts with the byte C3, as only the case
                // of 600 two-byte characters does. There the length kept has to be even; for other
                // names the remainder by 1 is 0 and the check passes.
                EXPECT_EQ(read[i].name.size() % (c.name.rfind("\xC3", 0) == 0 ? 2 : 1), 0u);
            }
        }
    }
}
