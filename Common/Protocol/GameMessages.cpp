/*
 * Turns the game's messages into bytes and back. A message's write puts a two-byte type first and
 * then the fields, while its read starts after the type, so the caller has to consume the type and
 * pick the structure by it. Each write and read pair spells out the same field order, which is the
 * wire format: change both together. Lists either announce a count or run until the mark 0xFFFF.
 * Values that do not fit the format raise CInvalidArgumentException on writing, and malformed
 * input raises CInvalidDataException on reading.
 */
#include "Common/Protocol/GameMessages.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <cstring>

using namespace Orvane::Engine;

namespace
{
    void writeType(CGameMessageWriter& writer, TGameMessageType type)
    {
        writer.writeUInt16(static_cast<std::uint16_t>(type));
    }

    // A record of a list ended by 0xFFFF must not begin with the end mark.
    void writeListKey(CGameMessageWriter& writer, std::uint16_t key)
    {
        if (key == C_GAME_LIST_END)
        {
            ORVANE_RAISE(CInvalidArgumentException, "A list record cannot begin with 0xFFFF\n");
        }
        writer.writeUInt16(key);
    }

    // Reads records until the end mark; read gets each record's first uint16.
    void readList(CGameMessageReader& reader, const std::function<void(std::uint16_t)>& read)
    {
        // Each pass consumes at least the two key bytes, so a message without an end mark finishes
        // in the reader's exception and not in an endless loop.
        for (std::uint16_t key = reader.readUInt16(); key != C_GAME_LIST_END; key = reader.readUInt16())
        {
            read(key);
        }
    }

    // Refuses instead of truncating: 65536 records cast to 16 bits would announce 0 while the
    // records still followed.
    std::uint16_t checkedCount16(std::size_t count)
    {
        if (count > 0xFFFF)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many records for one game message\n");
        }
        return static_cast<std::uint16_t>(count);
    }
} // namespace

// Shortens a text to at most limit bytes without splitting a UTF-8 character. For "aé" (0x61 0xC3
// 0xA9) and limit 2, the byte at 2 is a continuation byte, so end drops to 1, where 0xC3 starts a
// character, and "a" is returned.
std::string cutUtf8(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
    {
        return text;
    }
    // The text is longer than limit here, so text[end] is a valid index from the first test on.
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
    {
        --end;
    }
    return text.substr(0, end);
}

// Returns string literals, which the caller may keep without copying. A number outside the
// enumeration matches no case and leaves the switch for "Unknown".
const char* getGameMessageName(std::uint16_t type)
{
    switch (static_cast<TGameMessageType>(type))
    {
    case TGameMessageType::Handshake: return "Handshake";
    case TGameMessageType::Login: return "Login";
    case TGameMessageType::CreateActor: return "CreateActor";
    case TGameMessageType::DeleteActor: return "DeleteActor";
    case TGameMessageType::ActorUpdate: return "ActorUpdate";
    case TGameMessageType::SetState: return "SetState";
    case TGameMessageType::PropertyChanges: return "PropertyChanges";
    case TGameMessageType::PropertyChangesSecond: return "PropertyChangesSecond";
    case TGameMessageType::ServerMessage: return "ServerMessage";
    case TGameMessageType::Text: return "Text";
    case TGameMessageType::Statistics: return "Statistics";
    case TGameMessageType::PlayerInput: return "PlayerInput";
    case TGameMessageType::ActorStates: return "ActorStates";
    case TGameMessageType::GameEvent: return "GameEvent";
    case TGameMessageType::LocalizedText: return "LocalizedText";
    case TGameMessageType::Leaderboard: return "Leaderboard";
    case TGameMessageType::PlayerStateCorrection: return "PlayerStateCorrection";
    case TGameMessageType::ComponentEvent: return "ComponentEvent";
    case TGameMessageType::Indicator: return "Indicator";
    case TGameMessageType::RemoveActorReference: return "RemoveActorReference";
    case TGameMessageType::IndicatorPositions: return "IndicatorPositions";
    case TGameMessageType::IndicatorUpdate: return "IndicatorUpdate";
    case TGameMessageType::TradeRoutes: return "TradeRoutes";
    case TGameMessageType::PositionalEvent: return "PositionalEvent";
    case TGameMessageType::BattleMissions: return "BattleMissions";
    }
    return "Unknown";
}

void SHandshakeMessage::write(CGameMessageWriter& writer) const
{
    // Checked before anything is written, so a refused token leaves the writer as it was.
    if (token.empty() || token.size() > 0xFFFF)
    {
        ORVANE_RAISE(CInvalidArgumentException, "A handshake token is 1 to 65535 bytes\n");
    }
    writeType(writer, TGameMessageType::Handshake);
    writer.writeUInt16(static_cast<std::uint16_t>(token.size()));
    writer.writeBytes(token.data(), token.size());
}

void SHandshakeMessage::read(CGameMessageReader& reader)
{
    const std::uint16_t length = reader.readUInt16();
    // Mirrors the rule in write that a token has at least one byte; a length beyond the message's
    // end is refused by readBytes.
    if (length == 0)
    {
        ORVANE_RAISE(CInvalidDataException, "Empty handshake token\n");
    }
    token = reader.readBytes(length);
}

void SLoginMessage::write(CGameMessageWriter& writer) const
{
    // Only the upper bound is checked: unlike the handshake token, an empty block can be written
    // and read.
    if (encrypted.size() > 0xFFFF)
    {
        ORVANE_RAISE(CInvalidArgumentException, "The encrypted login is longer than 65535 bytes\n");
    }
    writeType(writer, TGameMessageType::Login);
    writer.writeUInt16(static_cast<std::uint16_t>(encrypted.size()));
    writer.writeBytes(encrypted.data(), encrypted.size());
}

void SLoginMessage::read(CGameMessageReader& reader)
{
    // The length is read before readBytes starts, so the bytes are taken from just behind it.
    encrypted = reader.readBytes(reader.readUInt16());
}

// Returns the payload alone, with no message type in front, so its first two bytes are the
// version. The strings carry their own lengths, which makes the offsets of later fields vary.
std::vector<std::uint8_t> SLoginPayload::toBytes() const
{
    CGameMessageWriter writer;
    writer.writeUInt16(version);
    writer.writeUInt32(clientProof);
    writer.writeString(userName);
    writer.writeUInt32(passwordTag);
    writer.writeUInt32(teamChoice);
    writer.writeString(playerName);
    writer.writeUInt16(shipClassChoice);
    writer.writeInt32(authId);
    writer.writeString(authToken);
    writer.writeUInt16(processorCount);
    writer.writeUInt8(hasStatistics);
    writer.writeUInt32(availableMemoryMiB);
    writer.writeUInt32(totalMemoryMiB);
    writer.writeUInt32(freeDiskMiB);
    writer.writeUInt32(viewportWidth);
    writer.writeUInt32(viewportHeight);
    writer.writeUInt32(graphicsQuality);
    writer.writeString(operatingSystem);
    writer.writeString(processorName);
    writer.writeString(graphicsAdapter);
    writer.writeString(productVersion);
    // Moves the buffer out instead of copying it; the local writer is not used again.
    return writer.takeBytes();
}

// Expects the field order of toBytes. The version is stored but selects nothing: the same fields
// are read whatever its value, so adding a field changes the layout for all versions.
void SLoginPayload::read(CGameMessageReader& reader)
{
    version = reader.readUInt16();
    clientProof = reader.readUInt32();
    userName = reader.readString();
    passwordTag = reader.readUInt32();
    teamChoice = reader.readUInt32();
    playerName = reader.readString();
    shipClassChoice = reader.readUInt16();
    authId = reader.readInt32();
    authToken = reader.readString();
    processorCount = reader.readUInt16();
    hasStatistics = reader.readUInt8();
    availableMemoryMiB = reader.readUInt32();
    totalMemoryMiB = reader.readUInt32();
    freeDiskMiB = reader.readUInt32();
    viewportWidth = reader.readUInt32();
    viewportHeight = reader.readUInt32();
    graphicsQuality = reader.readUInt32();
    operatingSystem = reader.readString();
    processorName = reader.readString();
    graphicsAdapter = reader.readString();
    productVersion = reader.readString();
}

// Has no type of its own because it is embedded in other messages. It takes 136 bytes: three
// vectors of 24 and a matrix of 16 floats, 72 + 64.
void SActorPose::write(CGameMessageWriter& writer) const
{
    writer.writeVector(position);
    writer.writeMatrix(orientation);
    writer.writeVector(linearVelocity);
    writer.writeVector(angularVelocity);
}

void SActorPose::read(CGameMessageReader& reader)
{
    position = reader.readVector();
    orientation = reader.readMatrix();
    linearVelocity = reader.readVector();
    angularVelocity = reader.readVector();
}

// Fixed length: type 2, actor id 4, class 1, team 1 and the pose's 136 make 144 bytes.
void SCreateActorMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::CreateActor);
    writer.writeUInt32(actorId);
    writer.writeUInt8(actorClassId);
    writer.writeUInt8(teamId);
    pose.write(writer);
}

void SCreateActorMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt32();
    actorClassId = reader.readUInt8();
    teamId = reader.readUInt8();
    pose.read(reader);
}

void SDeleteActorMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::DeleteActor);
    writer.writeUInt32(actorId);
}

void SDeleteActorMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt32();
}

// A creation message without class and team: 2 + 4 + 136 = 142 bytes.
void SActorUpdateMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::ActorUpdate);
    writer.writeUInt32(actorId);
    pose.write(writer);
}

void SActorUpdateMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt32();
    pose.read(reader);
}

// Shares the type SetState with SSetStateMessage, and both are 2 + 1 + 4 = 7 bytes long. Neither
// type nor length tells them apart, so the receiver has to know which of the two it is being sent.
void SStateRequestMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::SetState);
    writer.writeUInt8(request);
    writer.writeInt32(reserved);
}

void SStateRequestMessage::read(CGameMessageReader& reader)
{
    request = reader.readUInt8();
    reserved = reader.readInt32();
}

void SSetStateMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::SetState);
    writer.writeUInt8(state);
    writer.writeUInt32(actorId);
}

// Reads the last four bytes as an actor id, where SStateRequestMessage reads its reserved value.
void SSetStateMessage::read(CGameMessageReader& reader)
{
    state = reader.readUInt8();
    actorId = reader.readUInt32();
}

// The type comes from the object, as two message types share this layout. The count is written as
// stored and not derived from records, so whoever fills the records has to keep it in step.
void SPropertyChangesMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, type);
    writer.writeUInt16(count);
    writer.writeBytes(records.data(), records.size());
}

// Does not set type, since that was consumed before the call; the caller has to fill it in if it
// matters.
void SPropertyChangesMessage::read(CGameMessageReader& reader)
{
    count = reader.readUInt16();
    // Each record holds at least its owner id and name tag.
    reader.checkCount(count, 6);
    // The records stay undecoded and run to the message's end, so no field can be added behind
    // them.
    records = reader.readRest();
}

void SServerMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::ServerMessage);
    writer.writeString(text);
}

void SServerMessage::read(CGameMessageReader& reader)
{
    text = reader.readString();
}

void SChatTextMessage::write(CGameMessageWriter& writer) const
{
    // The length travels as a signed 32-bit number, hence the upper bound of 0x7FFFFFFF.
    if (text.empty() || text.size() > 0x7FFFFFFF)
    {
        ORVANE_RAISE(CInvalidArgumentException, "A chat text holds at least one byte\n");
    }
    writeType(writer, TGameMessageType::Text);
    writer.writeInt32(static_cast<std::int32_t>(text.size()));
    writer.writeBytes(text.data(), text.size());
}

void SChatTextMessage::read(CGameMessageReader& reader)
{
    const std::int32_t length = reader.readInt32();
    // Has to come before the cast to an unsigned size, where -1 would become an enormous length.
    // Zero is refused too, matching write.
    if (length < 1)
    {
        ORVANE_RAISE(CInvalidDataException, "Chat text length out of range\n");
    }
    const std::vector<std::uint8_t> bytes = reader.readBytes(static_cast<std::size_t>(length));
    text.assign(bytes.begin(), bytes.end());
}

// Also uses the type Text, but with a kind byte in front of the length. "Hi" takes 2 + 1 + 4 + 2 =
// 9 bytes here and 2 + 4 + 2 = 8 as a chat text, so the receiver has to know which form to expect.
void STextMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::Text);
    writer.writeUInt8(kind);
    writer.writeString(text);
}

void STextMessage::read(CGameMessageReader& reader)
{
    kind = reader.readUInt8();
    text = reader.readString();
}

// The order inside the braces is the wire order and has to match the list in read. One double and
// eight integers give 2 + 8 + 32 = 42 bytes.
void SStatisticsMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::Statistics);
    writer.writeDouble(runningSeconds);
    for (std::int32_t value : {lowestFps, averageFps, highestFps, averageTriangles, averageDrawCalls, averageActors,
                               averageBodies, averageSceneNodes})
    {
        writer.writeInt32(value);
    }
}

void SStatisticsMessage::read(CGameMessageReader& reader)
{
    runningSeconds = reader.readDouble();
    // Goes through pointers because the elements of a braced list are constant copies; assigning
    // to them could not reach the members.
    for (std::int32_t* value : {&lowestFps, &averageFps, &highestFps, &averageTriangles, &averageDrawCalls,
                                &averageActors, &averageBodies, &averageSceneNodes})
    {
        *value = reader.readInt32();
    }
}

// The snapshot belongs to the caller and is changed by the call, although the message itself is
// const.
void SPlayerInputMessage::write(CGameMessageWriter& writer, CNetworkSnapshot& snapshot) const
{
    writeType(writer, TGameMessageType::PlayerInput);
    writer.writeInt32(tick);
    // The caller's snapshot may hold another precision, so the default is put in before the block
    // is encoded.
    snapshot.getPrecision() = SNetworkPrecision();
    // Ticks divisible by 64 go out in full and the others as deltas: 128 % 64 is 0, so full; 130 %
    // 64 is 2, so a delta.
    writer.writeSnapshot(snapshot, tick % 64 != 0, [this](CNetworkSnapshot& s) {
        s.writeVector(translation);
        s.writeVector(rotation);
        s.writeVector(aimPoint);
    });
    writer.writeUInt8(inputFlags);
    writer.writeUInt8(predictionLead);
}

void SPlayerInputMessage::read(CGameMessageReader& reader, CNetworkSnapshot& snapshot)
{
    tick = reader.readInt32();
    // The layout "vvv" stands for the three vectors written above. It sizes the block, so adding a
    // vector to the message means adding a letter here.
    reader.readSnapshot(snapshot, "vvv", [this](CNetworkSnapshot& s) {
        translation = s.readVector();
        rotation = s.readVector();
        aimPoint = s.readVector();
    });
    inputFlags = reader.readUInt8();
    predictionLead = reader.readUInt8();
}

// The orientation is compared byte by byte, unlike the vectors, which use their own operator. Two
// quaternions that differ only in 0.0 against -0.0 therefore count as different.
bool SActorStateRecord::operator==(const SActorStateRecord& other) const
{
    return actorId == other.actorId && exponent == other.exponent && tick == other.tick && delta == other.delta &&
           position == other.position &&
           std::memcmp(&orientation, &other.orientation, sizeof(orientation)) == 0 &&
           linearVelocity == other.linearVelocity && angularVelocity == other.angularVelocity &&
           aimPoint == other.aimPoint;
}

// Writes one record per actor, each with a snapshot block, and the end mark. A record out of range
// raises an exception after earlier ones are already in the buffer, so the writer's content has to
// be discarded then.
void SActorStatesMessage::write(CGameMessageWriter& writer, const TSnapshotOf& snapshotOf) const
{
    writeType(writer, TGameMessageType::ActorStates);
    for (const SActorStateRecord& record : records)
    {
        if (record.actorId > 0xFFF || record.exponent > 15)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Actor state header out of range\n");
        }
        // Packs the id into the low 12 bits and the exponent into the high 4: id 0x123 with
        // exponent 5 gives 0x5123. Id 0xFFF with exponent 15 passes the range test above but would
        // give 0xFFFF, which writeListKey refuses.
        writeListKey(writer, static_cast<std::uint16_t>(record.actorId | (record.exponent << 12)));
        writer.writeUInt32(record.tick);
        // The snapshot is looked up for each actor, so snapshotOf has to return one that stays
        // valid until the block is finished.
        writer.writeSnapshot(snapshotOf(record.actorId), record.delta, [&record](CNetworkSnapshot& s) {
            s.writeVector(record.position);
            s.writeQuaternion(record.orientation);
            s.writeVector(record.linearVelocity);
            s.writeVector(record.angularVelocity);
            s.writeVector(record.aimPoint);
        });
    }
    writer.writeUInt16(C_GAME_LIST_END);
}

// Replaces earlier records. If the input turns out malformed, the exception leaves the records
// decoded so far in the list.
void SActorStatesMessage::read(CGameMessageReader& reader, const TSnapshotOf& snapshotOf)
{
    records.clear();
    readList(reader, [&](std::uint16_t header) {
        SActorStateRecord record;
        // Undoes the packing in write: 0x5123 & 0xFFF is 0x123, and 0x5123 >> 12 is 5.
        record.actorId = header & 0xFFF;
        record.exponent = static_cast<std::uint8_t>(header >> 12);
        record.tick = reader.readUInt32();
        CNetworkSnapshot& snapshot = snapshotOf(record.actorId);
        // The letters follow the order of the calls below; the single 'q' makes the reader take
        // two kind bits instead of three for the orientation.
        reader.readSnapshot(snapshot, "vqvvv", [&record](CNetworkSnapshot& s) {
            record.position = s.readVector();
            record.orientation = s.readQuaternion();
            record.linearVelocity = s.readVector();
            record.angularVelocity = s.readVector();
            record.aimPoint = s.readVector();
        });
        // Asked only after the block has been read, so that the answer belongs to this record and
        // not to the snapshot's previous use.
        record.delta = snapshot.isDelta();
        records.push_back(record);
    });
}

// Uses the same type and field widths as SGameEventMessage, but a signed actor id: -1 written here
// would be read there as 4294967295.
void SClientGameEventMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::GameEvent);
    writer.writeInt32(actorId);
    writer.writeUInt32(eventTag);
    writer.writeBytes(payload.data(), payload.size());
}

void SClientGameEventMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readInt32();
    eventTag = reader.readUInt32();
    // The payload has no length of its own and takes everything up to the end, so it has to remain
    // the last field.
    payload = reader.readRest();
}

void SGameEventMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::GameEvent);
    writer.writeUInt32(actorId);
    writer.writeUInt32(eventTag);
    writer.writeBytes(payload.data(), payload.size());
}

void SGameEventMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt32();
    eventTag = reader.readUInt32();
    payload = reader.readRest();
}

// The argument's length is present even when the text is empty, so the shortest message is 2 + 1 +
// 4 + 4 = 11 bytes.
void SLocalizedTextMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::LocalizedText);
    writer.writeUInt8(kind);
    writer.writeUInt32(stringId);
    writer.writeString(argument);
}

void SLocalizedTextMessage::read(CGameMessageReader& reader)
{
    kind = reader.readUInt8();
    stringId = reader.readUInt32();
    argument = reader.readString();
}

// Mode 0 is the full form with name and team; any other mode sends index, kills and deaths only.
// An entry takes 17 bytes plus its name in full form and 12 otherwise. This method does not limit
// the message's length; writeParts does.
void SLeaderboardMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::Leaderboard);
    writer.writeUInt8(mode);
    writer.writeUInt16(checkedCount16(entries.size()));
    writer.writeInt32(ownIndex);
    for (const SLeaderboardEntry& entry : entries)
    {
        // The index travels with the entry, so an entry's place on the board does not depend on
        // its position in a split message.
        writer.writeInt32(entry.index);
        if (mode == 0)
        {
            writer.writeString(entry.name);
        }
        writer.writeInt32(entry.kills);
        writer.writeInt32(entry.deaths);
        if (mode == 0)
        {
            writer.writeUInt8(entry.team);
        }
    }
}

// Splits the board into messages of at most C_MAX_GAME_MESSAGE bytes, filling each part before
// starting the next. With a limit of 100 and the short form, seven entries give 9 + 7 * 12 = 93
// bytes; an eighth would make 105, so it opens a new part.
std::vector<std::vector<std::uint8_t>> SLeaderboardMessage::writeParts() const
{
    // Type, mode, count and own index; an entry's index, kills and deaths, and in full form its name and team.
    constexpr std::size_t C_HEAD = 2 + 1 + 2 + 4;
    constexpr std::size_t C_SCORE = 4 + 4 + 4;
    // Adds the name's four-byte length and the team byte to the score: 12 + 4 + 1 = 17, without
    // the name's text.
    constexpr std::size_t C_FULL = C_SCORE + 4 + 1;
    std::vector<std::vector<std::uint8_t>> parts;
    SLeaderboardMessage part;
    part.mode = mode;
    part.ownIndex = ownIndex;
    std::size_t size = C_HEAD;
    // Encodes the collected entries as one complete message and starts the next. Only the entries
    // and the size are reset; mode and own index stay, so each part repeats them.
    const auto flush = [&]
    {
        CGameMessageWriter writer;
        part.write(writer);
        parts.push_back(writer.takeBytes());
        part.entries.clear();
        size = C_HEAD;
    };
    for (const SLeaderboardEntry& entry : entries)
    {
        SLeaderboardEntry fitted = entry;
        if (mode == 0)
        {
            // Cuts the name so that one full entry always fits behind the head. Without this, a
            // very long name would exceed the limit even in a part of its own.
            fitted.name = cutUtf8(entry.name, C_MAX_GAME_MESSAGE - C_HEAD - C_FULL);
        }
        const std::size_t entrySize = mode == 0 ? C_FULL + fitted.name.size() : C_SCORE;
        // Tested before the entry is added, so a part never grows past the limit. The second
        // condition keeps the number of entries within the 16-bit count.
        if (size + entrySize > C_MAX_GAME_MESSAGE || part.entries.size() == 0xFFFFu)
        {
            flush();
        }
        part.entries.push_back(std::move(fitted));
        // Uses the size worked out earlier because the name has been moved out of fitted by now.
        size += entrySize;
    }
    // Sends the last, partly filled part. An empty board still yields one message with count 0, so
    // the result always holds at least one part.
    if (!part.entries.empty() || parts.empty())
    {
        flush();
    }
    return parts;
}

void SLeaderboardMessage::read(CGameMessageReader& reader)
{
    mode = reader.readUInt8();
    const std::uint16_t count = reader.readUInt16();
    ownIndex = reader.readInt32();
    // Runs before the list is sized, so a short message cannot demand 65535 entries. 17 and 12 are
    // the smallest entry sizes, the first with an empty name; longer names are checked by
    // readString.
    reader.checkCount(count, mode == 0 ? 17 : 12);
    // Starts from fresh entries, so in the short form name and team hold their defaults and
    // nothing from an earlier read.
    entries.assign(count, SLeaderboardEntry());
    for (SLeaderboardEntry& entry : entries)
    {
        entry.index = reader.readInt32();
        if (mode == 0)
        {
            entry.name = reader.readString();
        }
        entry.kills = reader.readInt32();
        entry.deaths = reader.readInt32();
        if (mode == 0)
        {
            entry.team = reader.readUInt8();
        }
    }
}

// The rotation goes out as single-precision floats while the vectors are doubles. Its number of
// elements is not sent, so it is part of the format.
void SPlayerStateCorrectionMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::PlayerStateCorrection);
    writer.writeUInt32(tick);
    writer.writeVector(position);
    writer.writeVector(linearVelocity);
    for (float element : rotation)
    {
        writer.writeFloat(element);
    }
    writer.writeVector(angularVelocity);
}

void SPlayerStateCorrectionMessage::read(CGameMessageReader& reader)
{
    tick = reader.readUInt32();
    position = reader.readVector();
    linearVelocity = reader.readVector();
    for (float& element : rotation)
    {
        element = reader.readFloat();
    }
    angularVelocity = reader.readVector();
}

// Each record is an actor id, a fire value, a one-byte count and that many hardpoint bytes. One
// record with three hardpoints takes 2 + 2 + 1 + 3 = 8 bytes, and the whole message 2 + 8 + 2 =
// 12.
void SComponentEventMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::ComponentEvent);
    for (const SComponentEventRecord& record : records)
    {
        // The count has a single byte; 256 hardpoints would be announced as 0, and the reader
        // would take the hardpoint bytes for the next record.
        if (record.hardpoints.size() > 0xFF)
        {
            ORVANE_RAISE(CInvalidArgumentException, "More than 255 hardpoints in one record\n");
        }
        writeListKey(writer, record.actorId);
        writer.writeUInt16(record.fireValue);
        writer.writeUInt8(static_cast<std::uint8_t>(record.hardpoints.size()));
        writer.writeBytes(record.hardpoints.data(), record.hardpoints.size());
    }
    writer.writeUInt16(C_GAME_LIST_END);
}

void SComponentEventMessage::read(CGameMessageReader& reader)
{
    records.clear();
    readList(reader, [&](std::uint16_t actorId) {
        SComponentEventRecord record;
        record.actorId = actorId;
        record.fireValue = reader.readUInt16();
        // The count byte is consumed first, then that many bytes. A count of 0 gives an empty
        // list.
        record.hardpoints = reader.readBytes(reader.readUInt8());
        records.push_back(std::move(record));
    });
}

// The actor id takes 16 bits here, not the 32 of CreateActor. The label has a variable length, so
// the radius behind it has no fixed offset.
void SIndicatorMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::Indicator);
    writer.writeUInt16(actorId);
    writer.writeUInt8(actorClassId);
    writer.writeUInt8(indicatorType);
    writer.writeUInt8(teamId);
    writer.writeUInt16(flags);
    writer.writeVector(position);
    writer.writeString(label);
    writer.writeFloat(radius);
}

void SIndicatorMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt16();
    actorClassId = reader.readUInt8();
    indicatorType = reader.readUInt8();
    teamId = reader.readUInt8();
    flags = reader.readUInt16();
    position = reader.readVector();
    label = reader.readString();
    radius = reader.readFloat();
}

void SRemoveActorReferenceMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::RemoveActorReference);
    writer.writeUInt16(actorId);
}

void SRemoveActorReferenceMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt16();
}

// Encodes each position on its own, in full and against a zero base, so no snapshot has to be kept
// between messages.
void SIndicatorPositionsMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::IndicatorPositions);
    for (const SIndicatorPosition& record : records)
    {
        writeListKey(writer, record.actorId);
        auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(32));
        CIntBitField<unsigned> kind;
        // Encoding has to come first because it chooses the kind, and the kind byte precedes the
        // payload on the wire. The stream holds the payload until that byte is written.
        encodeSnapshotVector(SNetworkPrecision(), record.position, kind, stream.get(), false, SVec3DD());
        writer.writeUInt8(static_cast<std::uint8_t>(kind.getValue()));
        const CArray<char> payload = stream->copyData();
        writer.writeBytes(payload.getData(), payload.getSize());
    }
    writer.writeUInt16(C_GAME_LIST_END);
}

void SIndicatorPositionsMessage::read(CGameMessageReader& reader)
{
    records.clear();
    readList(reader, [&](std::uint16_t actorId) {
        SIndicatorPosition record;
        record.actorId = actorId;
        // Only the low three bits select a kind, so the value stays within the range
        // snapshotVectorBytes distinguishes.
        CIntBitField<unsigned> kind(reader.readUInt8() & 7u);
        // The kind determines the payload's length: kind 3 takes 6 bytes and kind 4 takes 12. The
        // vector is declared before the stream, so the bytes outlive the stream built on them.
        std::vector<std::uint8_t> payload = reader.readBytes(snapshotVectorBytes(kind.getValue()));
        auto stream = CRefPtr<CMemoryStream>::adopt(
            new CMemoryStream(payload.data(), payload.size(), payload.size(), false, TStreamAccess::Read));
        // The zero base, the full form and the default precision repeat what write used; a
        // different step would scale the position wrongly.
        record.position = decodeSnapshotVector(SVec3DD(), kind, stream.get(), false, SNetworkPrecision().m_step);
        records.push_back(record);
    });
}

// The bits in changes say which fields follow, in the order of the tests below and without further
// marks. With only C_TEAM set the message is 2 + 2 + 1 + 1 = 6 bytes. A field that was changed
// without its bit is not sent.
void SIndicatorUpdateMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::IndicatorUpdate);
    writer.writeUInt16(actorId);
    writer.writeUInt8(changes);
    if (changes & C_CLASS)
    {
        writer.writeUInt8(actorClassId);
    }
    if (changes & C_TYPE)
    {
        writer.writeUInt8(indicatorType);
    }
    if (changes & C_TEAM)
    {
        writer.writeUInt8(teamId);
    }
    if (changes & C_FLAGS)
    {
        writer.writeUInt16(flags);
    }
    if (changes & C_LABEL)
    {
        writer.writeString(label);
    }
    if (changes & C_RADIUS)
    {
        writer.writeFloat(radius);
    }
}

// Fields whose bit is clear keep the values the object already had, so test changes before using
// one. The tests have to stay in the order of write, as a swapped pair would read each other's
// bytes.
void SIndicatorUpdateMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readUInt16();
    changes = reader.readUInt8();
    if (changes & C_CLASS)
    {
        actorClassId = reader.readUInt8();
    }
    if (changes & C_TYPE)
    {
        indicatorType = reader.readUInt8();
    }
    if (changes & C_TEAM)
    {
        teamId = reader.readUInt8();
    }
    if (changes & C_FLAGS)
    {
        flags = reader.readUInt16();
    }
    if (changes & C_LABEL)
    {
        label = reader.readString();
    }
    if (changes & C_RADIUS)
    {
        radius = reader.readFloat();
    }
}

// A count and pairs of 16-bit values: three routes take 2 + 2 + 3 * 4 = 16 bytes.
void STradeRoutesMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::TradeRoutes);
    writer.writeUInt16(checkedCount16(routes.size()));
    for (const auto& route : routes)
    {
        writer.writeUInt16(route[0]);
        writer.writeUInt16(route[1]);
    }
}

void STradeRoutesMessage::read(CGameMessageReader& reader)
{
    const std::uint16_t count = reader.readUInt16();
    // Four bytes is the exact size of a route, so once this passes the loop below cannot run out
    // of data.
    reader.checkCount(count, 4);
    routes.assign(count, {});
    for (auto& route : routes)
    {
        route[0] = reader.readUInt16();
        route[1] = reader.readUInt16();
    }
}

// The position keeps double precision, while orientation, velocity and bounds go out as floats.
// Their lengths are not sent, so resizing one of these arrays changes the wire format.
void SPositionalEventMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::PositionalEvent);
    writer.writeInt32(actorId);
    writer.writeUInt32(eventTag);
    writer.writeUInt16(actorClassId);
    writer.writeVector(position);
    for (float value : orientation)
    {
        writer.writeFloat(value);
    }
    for (float value : velocity)
    {
        writer.writeFloat(value);
    }
    for (float value : bounds)
    {
        writer.writeFloat(value);
    }
}

// The loops take their counts from this side's arrays, so both sides need the same array sizes to
// stay aligned.
void SPositionalEventMessage::read(CGameMessageReader& reader)
{
    actorId = reader.readInt32();
    eventTag = reader.readUInt32();
    actorClassId = reader.readUInt16();
    position = reader.readVector();
    for (float& value : orientation)
    {
        value = reader.readFloat();
    }
    for (float& value : velocity)
    {
        value = reader.readFloat();
    }
    for (float& value : bounds)
    {
        value = reader.readFloat();
    }
}

// The replace value is sent once, ahead of the list, and applies to the message as a whole. With
// no missions only that value and the end mark follow the type: 2 + 1 + 2 = 5 bytes.
void SBattleMissionsMessage::write(CGameMessageWriter& writer) const
{
    writeType(writer, TGameMessageType::BattleMissions);
    writer.writeInt8(replace);
    for (const SBattleMissionRecord& mission : missions)
    {
        // The battle id opens the record and doubles as the list key, so the id 0xFFFF cannot be
        // sent.
        writeListKey(writer, mission.battleId);
        writer.writeUInt16(mission.targetActorId);
        writer.writeUInt8(mission.defendingTeam);
        writer.writeUInt8(mission.showOdds);
        writer.writeFloat(mission.timer);
        writer.writeInt8(mission.critical);
        // The number of team values is fixed by the record's type and is not written.
        for (std::int32_t value : mission.teamValues)
        {
            writer.writeInt32(value);
        }
    }
    writer.writeUInt16(C_GAME_LIST_END);
}

// Stores replace without acting on it. Clearing missions only empties this object; whether
// missions known from before are dropped is left to the caller.
void SBattleMissionsMessage::read(CGameMessageReader& reader)
{
    replace = reader.readInt8();
    missions.clear();
    readList(reader, [&](std::uint16_t battleId) {
        SBattleMissionRecord mission;
        mission.battleId = battleId;
        mission.targetActorId = reader.readUInt16();
        mission.defendingTeam = reader.readUInt8();
        mission.showOdds = reader.readUInt8();
        mission.timer = reader.readFloat();
        mission.critical = reader.readInt8();
        for (std::int32_t& value : mission.teamValues)
        {
            value = reader.readInt32();
        }
        missions.push_back(mission);
    });
}
