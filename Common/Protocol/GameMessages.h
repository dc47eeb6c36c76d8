#pragma once

#include "Common/Protocol/CGameMessageStreams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The client-server game protocol: every message is one message of the reliable transport and begins
// with its type; numbers are little-endian. Each message has a writer (type and fields) and a reader
// (the fields after the type, which the receiver's dispatch has read).
enum class TGameMessageType : std::uint16_t
{
    Handshake = 0,
    Login = 10,
    CreateActor = 11,
    DeleteActor = 12,
    ActorUpdate = 13,
    SetState = 14,
    PropertyChanges = 17,
    PropertyChangesSecond = 18,
    ServerMessage = 21,
    Text = 22,
    Statistics = 23,
    PlayerInput = 24,
    ActorStates = 25,
    GameEvent = 28,
    LocalizedText = 29,
    Leaderboard = 30,
    PlayerStateCorrection = 31,
    ComponentEvent = 32,
    Indicator = 33,
    RemoveActorReference = 34,
    IndicatorPositions = 35,
    IndicatorUpdate = 36,
    TradeRoutes = 37,
    PositionalEvent = 38,
    BattleMissions = 39,
};

// The message's name as logs and transcripts show it, "Unknown" for a type outside the set.
const char* getGameMessageName(std::uint16_t type);

// Closes every list of records.
constexpr std::uint16_t C_GAME_LIST_END = 0xFFFF;
constexpr std::uint16_t C_LOGIN_PAYLOAD_VERSION = 23;
// The client program's proof in the login; client and server compare the same constant.
constexpr std::uint32_t C_LOGIN_CLIENT_PROOF = 0x4B76C23Du;
// The most one game message holds: a transport packet less its header.
constexpr std::size_t C_MAX_GAME_MESSAGE = 1014;
// The longest user or player name a login may carry, in bytes of UTF-8; the server refuses longer ones.
constexpr std::size_t C_MAX_PLAYER_NAME = 32;

// The text cut to at most limit bytes, never inside a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t limit);

using SGameMatrix = std::array<float, 16>;

// 0, both directions: one TLS handshake token (at least one byte).
struct SHandshakeMessage
{
    std::vector<std::uint8_t> token;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SHandshakeMessage&) const = default;
};

// 10, client to server: the login payload, encrypted as one message of the TLS context.
struct SLoginMessage
{
    std::vector<std::uint8_t> encrypted;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SLoginMessage&) const = default;
};

// The login before encryption. Without statistics the statistics fields travel as zeros and empty strings.
struct SLoginPayload
{
    std::uint16_t version = C_LOGIN_PAYLOAD_VERSION;
    std::uint32_t clientProof = C_LOGIN_CLIENT_PROOF;
    std::string userName;
    std::uint32_t passwordTag = 0;
    std::uint32_t teamChoice = 255;
    std::string playerName;
    std::uint16_t shipClassChoice = 0;
    std::int32_t authId = -1;
    std::string authToken;
    std::uint16_t processorCount = 0;
    std::uint8_t hasStatistics = 0;
    std::uint32_t availableMemoryMiB = 0;
    std::uint32_t totalMemoryMiB = 0;
    std::uint32_t freeDiskMiB = 0;
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
    std::uint32_t graphicsQuality = 0;
    std::string operatingSystem;
    std::string processorName;
    std::string graphicsAdapter;
    std::string productVersion;
    // The payload's bytes, which the sender encrypts.
    std::vector<std::uint8_t> toBytes() const;
    void read(CGameMessageReader& reader);
    bool operator==(const SLoginPayload&) const = default;
};

struct SActorPose
{
    Orvane::Engine::SVec3DD position;
    SGameMatrix orientation{};
    Orvane::Engine::SVec3DD linearVelocity;
    Orvane::Engine::SVec3DD angularVelocity;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SActorPose&) const = default;
};

// 11, server to client.
struct SCreateActorMessage
{
    std::uint32_t actorId = 0;
    std::uint8_t actorClassId = 0;
    std::uint8_t teamId = 0;
    SActorPose pose;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SCreateActorMessage&) const = default;
};

// 12, server to client.
struct SDeleteActorMessage
{
    std::uint32_t actorId = 0;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SDeleteActorMessage&) const = default;
};

// 13, server to client.
struct SActorUpdateMessage
{
    std::uint32_t actorId = 0;
    SActorPose pose;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SActorUpdateMessage&) const = default;
};

// 14, client to server: 0 enter the spawn menu, 1 enter the game; followed by int32 -1.
struct SStateRequestMessage
{
    std::uint8_t request = 0;
    std::int32_t reserved = -1;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SStateRequestMessage&) const = default;
};

// 14, server to client: the client's new state and its actor.
struct SSetStateMessage
{
    std::uint8_t state = 0;
    std::uint32_t actorId = 0;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SSetStateMessage&) const = default;
};

// 17 (both directions) and 18 (server to client): the count and the property records, whose values
// only the property types can read, kept as bytes.
struct SPropertyChangesMessage
{
    TGameMessageType type = TGameMessageType::PropertyChanges;
    std::uint16_t count = 0;
    std::vector<std::uint8_t> records;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SPropertyChangesMessage&) const = default;
};

// 21, server to client: why the server disconnects the client.
struct SServerMessage
{
    std::string text;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SServerMessage&) const = default;
};

// 22, client to server: chat text (int32 length, at least 1).
struct SChatTextMessage
{
    std::string text;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SChatTextMessage&) const = default;
};

// 22, server to client: a text notification of kind 1 to 4.
struct STextMessage
{
    std::uint8_t kind = 1;
    std::string text;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const STextMessage&) const = default;
};

// 23, client to server: the performance report.
struct SStatisticsMessage
{
    double runningSeconds = 0.0;
    std::int32_t lowestFps = 0;
    std::int32_t averageFps = 0;
    std::int32_t highestFps = 0;
    std::int32_t averageTriangles = 0;
    std::int32_t averageDrawCalls = 0;
    std::int32_t averageActors = 0;
    std::int32_t averageBodies = 0;
    std::int32_t averageSceneNodes = 0;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SStatisticsMessage&) const = default;
};

// 24, client to server: one tick of the controlled ship's input. The snapshot block is delta-coded
// except on ticks that are multiples of 64; the writer's and reader's snapshots keep the references.
struct SPlayerInputMessage
{
    std::int32_t tick = 0;
    Orvane::Engine::SVec3DD translation;
    Orvane::Engine::SVec3DD rotation;
    Orvane::Engine::SVec3DD aimPoint;
    std::uint8_t inputFlags = 0;
    std::uint8_t predictionLead = 0;
    void write(CGameMessageWriter& writer, Orvane::Engine::CNetworkSnapshot& snapshot) const;
    void read(CGameMessageReader& reader, Orvane::Engine::CNetworkSnapshot& snapshot);
    bool operator==(const SPlayerInputMessage&) const = default;
};

// One record of 25: the actor (below 4096), the scale exponent, the tick and the quantised state.
struct SActorStateRecord
{
    std::uint16_t actorId = 0;
    std::uint8_t exponent = 0;
    std::uint32_t tick = 0;
    bool delta = false;
    Orvane::Engine::SVec3DD position;
    Orvane::Engine::SQuaternionF orientation;
    Orvane::Engine::SVec3DD linearVelocity;
    Orvane::Engine::SVec3DD angularVelocity;
    Orvane::Engine::SVec3DD aimPoint;
    bool operator==(const SActorStateRecord& other) const;
};

// 25, server to client. Each actor's snapshot keeps that actor's references on both sides.
struct SActorStatesMessage
{
    using TSnapshotOf = std::function<Orvane::Engine::CNetworkSnapshot&(std::uint16_t actorId)>;
    std::vector<SActorStateRecord> records;
    // Refuses (CInvalidArgumentException) an actor id above 4095 or an exponent above 15, and the
    // header 0xFFFF (actor 4095, exponent 15), which would end the list.
    void write(CGameMessageWriter& writer, const TSnapshotOf& snapshotOf) const;
    void read(CGameMessageReader& reader, const TSnapshotOf& snapshotOf);
    bool operator==(const SActorStatesMessage&) const = default;
};

// 28, client to server: the actor (-1 none), the event's name tag and its payload to the message's end.
struct SClientGameEventMessage
{
    std::int32_t actorId = -1;
    std::uint32_t eventTag = 0;
    std::vector<std::uint8_t> payload;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SClientGameEventMessage&) const = default;
};

// 28, server to client.
struct SGameEventMessage
{
    std::uint32_t actorId = 0;
    std::uint32_t eventTag = 0;
    std::vector<std::uint8_t> payload;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SGameEventMessage&) const = default;
};

// 29, server to client.
struct SLocalizedTextMessage
{
    std::uint8_t kind = 1;
    std::uint32_t stringId = 0;
    std::string argument;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SLocalizedTextMessage&) const = default;
};

// An entry of 30: mode 0 carries every field, other modes the index, kills and deaths.
struct SLeaderboardEntry
{
    std::int32_t index = 0;
    std::string name;
    std::int32_t kills = 0;
    std::int32_t deaths = 0;
    std::uint8_t team = 0;
    bool operator==(const SLeaderboardEntry&) const = default;
};

// 30, server to client.
struct SLeaderboardMessage
{
    std::uint8_t mode = 0;
    std::int32_t ownIndex = -1;
    std::vector<SLeaderboardEntry> entries;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    // The message as one or more messages of the same mode and own index that each fit a transport packet:
    // the client adds or updates each part's entries in turn. A name too long for any packet is cut.
    std::vector<std::vector<std::uint8_t>> writeParts() const;
    bool operator==(const SLeaderboardMessage&) const = default;
};

// 31, server to client.
struct SPlayerStateCorrectionMessage
{
    std::uint32_t tick = 0;
    Orvane::Engine::SVec3DD position;
    Orvane::Engine::SVec3DD linearVelocity;
    std::array<float, 9> rotation{};
    Orvane::Engine::SVec3DD angularVelocity;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SPlayerStateCorrectionMessage&) const = default;
};

struct SComponentEventRecord
{
    std::uint16_t actorId = 0;
    std::uint16_t fireValue = 0;
    std::vector<std::uint8_t> hardpoints;
    bool operator==(const SComponentEventRecord&) const = default;
};

// 32, server to client: hardpoints that fired.
struct SComponentEventMessage
{
    std::vector<SComponentEventRecord> records;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SComponentEventMessage&) const = default;
};

// 33, server to client: a HUD indicator is added.
struct SIndicatorMessage
{
    std::uint16_t actorId = 0;
    std::uint8_t actorClassId = 0;
    std::uint8_t indicatorType = 0;
    std::uint8_t teamId = 0;
    std::uint16_t flags = 0;
    Orvane::Engine::SVec3DD position;
    std::string label;
    float radius = 0.0f;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SIndicatorMessage&) const = default;
};

// 34, server to client.
struct SRemoveActorReferenceMessage
{
    std::uint16_t actorId = 0;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SRemoveActorReferenceMessage&) const = default;
};

struct SIndicatorPosition
{
    std::uint16_t actorId = 0;
    Orvane::Engine::SVec3DD position;
    bool operator==(const SIndicatorPosition&) const = default;
};

// 35, server to client: positions as absolute snapshot vectors of precision 0.00001; the reader holds
// them as rebuilt.
struct SIndicatorPositionsMessage
{
    std::vector<SIndicatorPosition> records;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SIndicatorPositionsMessage&) const = default;
};

// 36, server to client: only the fields whose change flag is set travel.
struct SIndicatorUpdateMessage
{
    static constexpr std::uint8_t C_CLASS = 0x01;
    static constexpr std::uint8_t C_TYPE = 0x02;
    static constexpr std::uint8_t C_TEAM = 0x04;
    static constexpr std::uint8_t C_FLAGS = 0x08;
    static constexpr std::uint8_t C_LABEL = 0x10;
    static constexpr std::uint8_t C_RADIUS = 0x20;

    std::uint16_t actorId = 0;
    std::uint8_t changes = 0;
    std::uint8_t actorClassId = 0;
    std::uint8_t indicatorType = 0;
    std::uint8_t teamId = 0;
    std::uint16_t flags = 0;
    std::string label;
    float radius = 0.0f;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SIndicatorUpdateMessage&) const = default;
};

// 37, server to client: routes as pairs of ends.
struct STradeRoutesMessage
{
    std::vector<std::array<std::uint16_t, 2>> routes;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const STradeRoutesMessage&) const = default;
};

// 38, server to client: a named event at a place.
struct SPositionalEventMessage
{
    std::int32_t actorId = -1;
    std::uint32_t eventTag = 0;
    std::uint16_t actorClassId = 0;
    Orvane::Engine::SVec3DD position;
    std::array<float, 4> orientation{};
    std::array<float, 3> velocity{};
    std::array<float, 6> bounds{};
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SPositionalEventMessage&) const = default;
};

struct SBattleMissionRecord
{
    std::uint16_t battleId = 0;
    std::uint16_t targetActorId = 0;
    std::uint8_t defendingTeam = 0;
    std::uint8_t showOdds = 0;
    float timer = 0.0f;
    std::int8_t critical = 0;
    std::array<std::int32_t, 3> teamValues{};
    bool operator==(const SBattleMissionRecord&) const = default;
};

// 39, server to client.
struct SBattleMissionsMessage
{
    std::int8_t replace = 0;
    std::vector<SBattleMissionRecord> missions;
    void write(CGameMessageWriter& writer) const;
    void read(CGameMessageReader& reader);
    bool operator==(const SBattleMissionsMessage&) const = default;
};
