/*
 * Reads a server scenario from an XML file into an SServerScenario, then checks account tokens and
 * finds a free place for a player. load walks the sections below the root through small numeric
 * readers, which give a fallback for an absent attribute and raise through refuse for a malformed
 * one, so an error leaves the caller with no half-filled scenario. Timeline entries end up either
 * as encoded message bytes or as actor and state fields, sorted by tick. World must be read before
 * StateScript, which falls back to what World set. load, addAccount and checkAccount share the
 * account list, which holds SHA-256 text instead of tokens.
 */
#include "Server/CServerScenario.h"

#include <arpa/inet.h>

#include "Common/Protocol/GameMessages.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace Orvane::Engine;

namespace
{
    // The server library carries its own copy of the kernel, whose aliases the host (the client, or
    // korvessa-server) never set: it names the game's user folder as the game's settings do.
    void ensureUserAlias()
    {
        // The file utilities must be initialised before an alias is looked up or set, so this test
        // comes first.
        if (!CFileUtils::isInitialised())
        {
            CFileUtils::initialise();
        }
        // A "User" alias that already has a value is kept; the default goes in only where there is
        // none, so repeated calls change nothing.
        if (CFileUtils::getAlias("User").isEmpty())
        {
            CFileUtils::setAlias("User", "$Documents/Orvane Studios/Korvessa");
        }
    }

    // Expands a path only when it starts with '$', as in "$User/Certificates/server.pem". An
    // empty, relative or absolute path comes back as it was, backslashes included, and does not
    // touch the aliases.
    std::string resolveAliases(const std::string& path)
    {
        if (path.empty() || path[0] != '$')
        {
            return path;
        }
        ensureUserAlias();
        std::string resolved = CFileUtils::expandAliases(CString(path.c_str())).getBuffer();
        // On a POSIX system a backslash is an ordinary character of a file name, so separators in
        // the expanded path must be slashes before the file can be opened.
        std::replace(resolved.begin(), resolved.end(), '\\', '/');
        return resolved;
    }

    // Accepts a null element, which lets load ask for attributes of an optional "Server" element
    // without testing it each time. The pointer returned belongs to the XML document or is the
    // fallback itself, so a caller that outlives either must copy the text.
    const char* attributeOr(const tinyxml2::XMLElement* element, const char* name, const char* fallback)
    {
        const char* value = element != nullptr ? element->Attribute(name) : nullptr;
        return value != nullptr ? value : fallback;
    }

    // Raises with the element's name and line in the text and never returns. The readers rely on
    // that: they use a value straight after the check with no further branch.
    [[noreturn]] void refuse(const tinyxml2::XMLElement* element, const std::string& what)
    {
        const std::string text = std::string("Scenario element \"") + (element != nullptr ? element->Name() : "") +
                                 "\" line " + std::to_string(element != nullptr ? element->GetLineNum() : 0) + ": " +
                                 what + "\n";
        ORVANE_RAISE(CInvalidDataException, text.c_str());
    }

    // Whitespace-separated numbers; exactly count of them, or the fallback when the attribute is absent.
    std::vector<double> numbers(const tinyxml2::XMLElement* element, const char* name, std::size_t count,
                                const std::vector<double>& fallback)
    {
        // The element must not be null here, unlike in attributeOr. The fallback is returned
        // without a check of its size, so a caller that indexes the result must pass as many
        // numbers as it asks for.
        const char* text = element->Attribute(name);
        if (text == nullptr)
        {
            return fallback;
        }
        std::istringstream stream(text);
        std::vector<double> values;
        for (double value = 0.0; stream >> value;)
        {
            if (!std::isfinite(value))
            {
                refuse(element, std::string("\"") + name + "\" holds a number that is not finite");
            }
            values.push_back(value);
        }
        // The loop stops at the end of the text or at the first word that is not a number; only
        // the former sets eof, so "1 2 x" is refused while trailing spaces are fine. A count of 0
        // accepts any amount, even none. With a count of 3, "1 2" and an empty attribute are both
        // refused, which makes v[0] to v[2] valid in vectorOf.
        if (!stream.eof() || (count != 0 && values.size() != count))
        {
            refuse(element, std::string("\"") + name + "\" needs " + std::to_string(count) + " numbers");
        }
        return values;
    }

    SVec3DD vectorOf(const tinyxml2::XMLElement* element, const char* name, const SVec3DD& fallback = SVec3DD())
    {
        const std::vector<double> v = numbers(element, name, 3, {fallback.x, fallback.y, fallback.z});
        return SVec3DD(v[0], v[1], v[2]);
    }

    // An unsigned attribute no larger than limit.
    std::uint32_t unsignedOf(const tinyxml2::XMLElement* element, const char* name, std::uint32_t fallback,
                             std::uint32_t limit)
    {
        // The limit applies only to text from the file; the fallback is returned unchecked, so a
        // caller may pass one outside the range.
        const char* text = element->Attribute(name);
        if (text == nullptr)
        {
            return fallback;
        }
        char* end = nullptr;
        // Base 0 takes the prefix into account: "16" and "0x10" both give 16, while "010" is octal
        // and gives 8.
        const unsigned long long value = std::strtoull(text, &end, 0);
        // Empty text leaves end at text, and trailing characters leave *end non-zero. The minus
        // sign needs its own test because strtoull accepts it and wraps the value round. A number
        // too large for the type comes back as the largest one, which is above the limit.
        if (end == text || *end != 0 || text[0] == '-' || value > limit)
        {
            refuse(element, std::string("\"") + name + "\" is not a number from 0 to " + std::to_string(limit));
        }
        return static_cast<std::uint32_t>(value);
    }

    std::int32_t signedOf(const tinyxml2::XMLElement* element, const char* name, std::int32_t fallback)
    {
        int value = fallback;
        // QueryIntAttribute also reports a missing attribute as an error, so presence is tested
        // first; that way an absent attribute keeps the fallback and only a malformed one is
        // refused.
        if (element->Attribute(name) != nullptr && element->QueryIntAttribute(name, &value) != tinyxml2::XML_SUCCESS)
        {
            refuse(element, std::string("\"") + name + "\" is not a whole number");
        }
        return value;
    }

    // Exactly one finite number, with no range check and no unit of its own: it also reads
    // "Radius" and the fractions in readFaults. Callers that cannot take a negative value must
    // test for it themselves.
    double secondsOf(const tinyxml2::XMLElement* element, const char* name, double fallback)
    {
        return numbers(element, name, 1, {fallback})[0];
    }

    // An absent attribute and an empty one both give empty text. Code that must tell them apart
    // has to ask the element directly, as the "IndicatorUpdate" branch does.
    std::string textOf(const tinyxml2::XMLElement* element, const char* name)
    {
        return attributeOr(element, name, "");
    }

    // An event is named by its name's tag, as the client compares it.
    std::uint32_t tagOf(const tinyxml2::XMLElement* element, const char* name)
    {
        return CNameTag::computeHash(CString(textOf(element, name).c_str()));
    }

    std::vector<std::uint8_t> hexBytes(const tinyxml2::XMLElement* element, const char* name)
    {
        std::vector<std::uint8_t> bytes;
        std::istringstream stream(textOf(element, name));
        for (std::string word; stream >> word;)
        {
            char* end = nullptr;
            const unsigned long value = std::strtoul(word.c_str(), &end, 16);
            // A word read by >> is never empty, so a word without hexadecimal digits is caught by
            // *end. For example "ff 0A" gives 255 and 10, "100" is 256 and refused, and "0A0B"
            // without a space is refused as one number too large. An absent attribute gives no
            // bytes.
            if (*end != 0 || value > 255)
            {
                refuse(element, std::string("\"") + name + "\" holds bytes as hexadecimal pairs");
            }
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
        return bytes;
    }

    // Visits direct children of that name in file order and skips the others without an error, so
    // a misspelt child element is ignored rather than refused.
    template <typename F> void forEachChild(const tinyxml2::XMLElement* parent, const char* name, F visit)
    {
        for (const tinyxml2::XMLElement* child = parent->FirstChildElement(name); child != nullptr;
             child = child->NextSiblingElement(name))
        {
            visit(child);
        }
    }

    SScenarioActor readActor(const tinyxml2::XMLElement* element)
    {
        SScenarioActor actor;
        // The limit stops one short of 0xFFFFFFFF, the value that "SetState" and viewedActor use
        // when no actor is given, so an actor can never take it as its id.
        actor.id = unsignedOf(element, "Id", 0, 0xFFFFFFFEu);
        actor.className = textOf(element, "Class");
        actor.team = static_cast<std::uint8_t>(unsignedOf(element, "Team", 255, 255));
        actor.position = vectorOf(element, "Position");
        actor.velocity = vectorOf(element, "Velocity");
        actor.spin = vectorOf(element, "Spin");
        actor.facing = vectorOf(element, "Facing");
        // Only the exact text "true" turns this on; "True", "1" and an absent attribute all leave
        // it off.
        actor.fires = textOf(element, "Fire") == "true";
        actor.exponent = static_cast<std::uint8_t>(unsignedOf(element, "Exponent", 0, 15));
        const std::string pilot = attributeOr(element, "Pilot", "");
        if (!pilot.empty() && pilot != "Server")
        {
            refuse(element, "\"Pilot\" is \"Server\" or absent");
        }
        actor.piloted = pilot == "Server";
        actor.name = textOf(element, "Name");
        return actor;
    }

    // The messages of the timeline that are written whole here, by their element's name.
    bool writeTimelineMessage(const tinyxml2::XMLElement* e, CGameMessageWriter& writer)
    {
        const std::string type = e->Name();
        // These two readers set the limit to the width of the type they cast to, so the cast
        // cannot cut off bits: 256 for a one-byte field is refused instead of becoming 0.
        auto u8 = [e](const char* name, std::uint32_t fallback = 0)
        { return static_cast<std::uint8_t>(unsignedOf(e, name, fallback, 0xFF)); };
        auto u16 = [e](const char* name, std::uint32_t fallback = 0)
        { return static_cast<std::uint16_t>(unsignedOf(e, name, fallback, 0xFFFF)); };
        if (type == "Text")
        {
            STextMessage{u8("Kind", 1), textOf(e, "Text")}.write(writer);
        }
        else if (type == "ServerMessage")
        {
            SServerMessage{textOf(e, "Text")}.write(writer);
        }
        else if (type == "GameEvent")
        {
            SGameEventMessage{unsignedOf(e, "Actor", 0xFFFFFFFFu, 0xFFFFFFFFu), tagOf(e, "Event"), hexBytes(e, "Payload")}
                .write(writer);
        }
        else if (type == "LocalizedText")
        {
            SLocalizedTextMessage{u8("Kind", 1), unsignedOf(e, "StringId", 0, 0xFFFFFFFFu), textOf(e, "Argument")}
                .write(writer);
        }
        else if (type == "Leaderboard")
        {
            SLeaderboardMessage message{u8("Mode"), signedOf(e, "Own", -1), {}};
            forEachChild(e, "Entry", [&](const tinyxml2::XMLElement* entry) {
                message.entries.push_back({signedOf(entry, "Index", 0), textOf(entry, "Name"),
                                           signedOf(entry, "Kills", 0), signedOf(entry, "Deaths", 0),
                                           static_cast<std::uint8_t>(unsignedOf(entry, "Team", 0, 0xFF))});
            });
            message.write(writer);
        }
        else if (type == "ComponentEvent")
        {
            SComponentEventMessage message;
            forEachChild(e, "Record", [&](const tinyxml2::XMLElement* record) {
                SComponentEventRecord entry;
                entry.actorId = static_cast<std::uint16_t>(unsignedOf(record, "Actor", 0, 0xFFFE));
                entry.fireValue = static_cast<std::uint16_t>(unsignedOf(record, "Fire", 0, 0xFFFF));
                // The count of 0 lets a record name any number of hardpoints, or none. Each value
                // is clamped and then loses its fraction instead of being refused: 300 becomes 255
                // and 3.7 becomes 3.
                for (double index : numbers(record, "Hardpoints", 0, {}))
                {
                    entry.hardpoints.push_back(static_cast<std::uint8_t>(std::clamp(index, 0.0, 255.0)));
                }
                message.records.push_back(entry);
            });
            message.write(writer);
        }
        else if (type == "Indicator")
        {
            SIndicatorMessage{u16("Actor"),
                              u8("Class"),
                              u8("Type"),
                              u8("Team", 255),
                              u16("Flags"),
                              vectorOf(e, "Position"),
                              textOf(e, "Label"),
                              static_cast<float>(secondsOf(e, "Radius", 1.0))}
                .write(writer);
        }
        else if (type == "RemoveActorReference")
        {
            SRemoveActorReferenceMessage{u16("Actor")}.write(writer);
        }
        else if (type == "IndicatorPositions")
        {
            SIndicatorPositionsMessage message;
            forEachChild(e, "Record", [&](const tinyxml2::XMLElement* record) {
                message.records.push_back({static_cast<std::uint16_t>(unsignedOf(record, "Actor", 0, 0xFFFE)),
                                           vectorOf(record, "Position")});
            });
            message.write(writer);
        }
        else if (type == "IndicatorUpdate")
        {
            SIndicatorUpdateMessage message;
            message.actorId = u16("Actor");
            const std::pair<const char*, std::uint8_t> flags[] = {
                {"Class", SIndicatorUpdateMessage::C_CLASS}, {"Type", SIndicatorUpdateMessage::C_TYPE},
                {"Team", SIndicatorUpdateMessage::C_TEAM},   {"Flags", SIndicatorUpdateMessage::C_FLAGS},
                {"Label", SIndicatorUpdateMessage::C_LABEL}, {"Radius", SIndicatorUpdateMessage::C_RADIUS}};
            for (const auto& [name, flag] : flags)
            {
                // A bit is set when the attribute is present, whatever its value, so Team="0"
                // counts as a change to team 0 while a missing "Team" leaves the bit clear. The
                // fields below are filled in either case, with defaults for the absent ones, so
                // the bits are what tells the two apart.
                message.changes |= e->Attribute(name) != nullptr ? flag : 0;
            }
            message.actorClassId = u8("Class");
            message.indicatorType = u8("Type");
            message.teamId = u8("Team");
            message.flags = u16("Flags");
            message.label = textOf(e, "Label");
            message.radius = static_cast<float>(secondsOf(e, "Radius", 0.0));
            message.write(writer);
        }
        else if (type == "TradeRoutes")
        {
            STradeRoutesMessage message;
            forEachChild(e, "Route", [&](const tinyxml2::XMLElement* route) {
                message.routes.push_back({static_cast<std::uint16_t>(unsignedOf(route, "From", 0, 0xFFFF)),
                                          static_cast<std::uint16_t>(unsignedOf(route, "To", 0, 0xFFFF))});
            });
            message.write(writer);
        }
        else if (type == "PositionalEvent")
        {
            SPositionalEventMessage message;
            message.actorId = signedOf(e, "Actor", -1);
            message.eventTag = tagOf(e, "Event");
            message.actorClassId = u16("Class");
            message.position = vectorOf(e, "Position");
            // The default orientation is 0 0 0 1, the identity rotation when the scalar part is
            // last.
            const std::vector<double> q = numbers(e, "Orientation", 4, {0.0, 0.0, 0.0, 1.0});
            const std::vector<double> v = numbers(e, "Velocity", 3, {0.0, 0.0, 0.0});
            const std::vector<double> b = numbers(e, "Bounds", 6, {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0});
            // std::transform writes over existing elements and does not enlarge the target, so the
            // counts passed to numbers above have to agree with the sizes of these three members.
            // Change them together.
            std::transform(q.begin(), q.end(), message.orientation.begin(), [](double x) { return static_cast<float>(x); });
            std::transform(v.begin(), v.end(), message.velocity.begin(), [](double x) { return static_cast<float>(x); });
            std::transform(b.begin(), b.end(), message.bounds.begin(), [](double x) { return static_cast<float>(x); });
            message.write(writer);
        }
        else if (type == "Raw")
        {
            // Any bytes as one message, for a client's protocol errors.
            const std::vector<std::uint8_t> bytes = hexBytes(e, "Bytes");
            writer.writeBytes(bytes.data(), bytes.size());
        }
        else if (type == "BattleMissions")
        {
            SBattleMissionsMessage message;
            message.replace = static_cast<std::int8_t>(signedOf(e, "Replace", 0));
            forEachChild(e, "Mission", [&](const tinyxml2::XMLElement* m) {
                SBattleMissionRecord mission;
                mission.battleId = static_cast<std::uint16_t>(unsignedOf(m, "Battle", 0, 0xFFFE));
                mission.targetActorId = static_cast<std::uint16_t>(unsignedOf(m, "Target", 0, 0xFFFF));
                mission.defendingTeam = static_cast<std::uint8_t>(unsignedOf(m, "Defender", 0, 0xFF));
                mission.showOdds = static_cast<std::uint8_t>(unsignedOf(m, "ShowOdds", 0, 0xFF));
                mission.timer = static_cast<float>(secondsOf(m, "Timer", 0.0));
                mission.critical = static_cast<std::int8_t>(signedOf(m, "Critical", 0));
                // Asking for exactly three values keeps the loop below within the vector; its cast
                // drops any fraction, so 2.9 is stored as 2.
                const std::vector<double> values = numbers(m, "Values", 3, {0.0, 0.0, 0.0});
                for (std::size_t i = 0; i < 3; ++i)
                {
                    mission.teamValues[i] = static_cast<std::int32_t>(values[i]);
                }
                message.missions.push_back(mission);
            });
            message.write(writer);
        }
        else
        {
            return false;
        }
        return true;
    }

    STimelineEntry readTimelineEntry(const tinyxml2::XMLElement* e)
    {
        STimelineEntry entry;
        // "Tick" wins when both attributes are given, and "At" is then not even read. With
        // neither, the entry falls on tick 0.
        if (e->Attribute("Tick") != nullptr)
        {
            entry.tick = static_cast<std::int32_t>(unsignedOf(e, "Tick", 0, 0x7FFFFFFF));
        }
        else
        {
            const double at = secondsOf(e, "At", 0.0);
            // The upper bound keeps the product below in range: 1.0e7 seconds times 64 is
            // 640,000,000, which fits a signed 32-bit tick.
            if (at < 0.0 || at > 1.0e7)
            {
                refuse(e, "\"At\" is a time in seconds after the login");
            }
            // There are 64 ticks to a second and the result is rounded to the nearest: 1.5 seconds
            // is tick 96, and 0.01 seconds is 0.64, so tick 1.
            entry.tick = static_cast<std::int32_t>(std::llround(at * 64.0));
        }
        const std::string type = e->Name();
        CGameMessageWriter writer;
        if (type == "CreateActor" || type == "ActorUpdate")
        {
            entry.kind = type == "CreateActor" ? STimelineEntry::TKind::CreateActor : STimelineEntry::TKind::ActorUpdate;
            entry.actor = readActor(e);
            // On the timeline the id comes from "Actor", not from the "Id" that readActor looks
            // for, so this must follow the assignment of the whole actor or it would be
            // overwritten.
            entry.actor.id = unsignedOf(e, "Actor", 0, 0xFFFFFFFEu);
        }
        else if (type == "DeleteActor")
        {
            entry.kind = STimelineEntry::TKind::DeleteActor;
            entry.actor.id = unsignedOf(e, "Actor", 0, 0xFFFFFFFEu);
        }
        else if (type == "SetState")
        {
            entry.kind = STimelineEntry::TKind::SetState;
            entry.state = static_cast<std::uint8_t>(unsignedOf(e, "State", 4, 0xFF));
            entry.actor.id = unsignedOf(e, "Actor", 0xFFFFFFFFu, 0xFFFFFFFFu);
        }
        else if (!writeTimelineMessage(e, writer))
        {
            refuse(e, "not a server message the timeline can send");
        }
        // For the actor and state kinds nothing was written, so bytes comes from an unused writer
        // and the entry's meaning lies in kind, actor and state.
        entry.bytes = writer.takeBytes();
        return entry;
    }

    TScenarioDisconnect disconnectModeOf(const tinyxml2::XMLElement* e)
    {
        const std::string mode = attributeOr(e, "Mode", "Reset");
        if (mode == "Silent")
        {
            return TScenarioDisconnect::Silent;
        }
        if (mode == "Message")
        {
            return TScenarioDisconnect::Message;
        }
        // An absent "Mode" has already become "Reset", so this refuses only text that is none of
        // the three names. The comparison is case-sensitive.
        if (mode != "Reset")
        {
            refuse(e, "\"Mode\" is \"Silent\", \"Reset\" or \"Message\"");
        }
        return TScenarioDisconnect::Reset;
    }

    void readFaults(const tinyxml2::XMLElement* e, SScenarioFaults& faults)
    {
        auto fraction = [e](const char* name)
        {
            const double value = secondsOf(e, name, 0.0);
            if (value < 0.0 || value > 1.0)
            {
                refuse(e, std::string("\"") + name + "\" is a fraction from 0 to 1");
            }
            return value;
        };
        faults.seed = unsignedOf(e, "Seed", 1, 0xFFFFFFFFu);
        faults.loss.drop = fraction("Drop");
        faults.loss.duplicate = fraction("Duplicate");
        faults.loss.reorder = fraction("Reorder");
        // The two delays are clamped to 0 to 5 seconds, whereas the fractions above are refused
        // when out of range: a "Delay" of 9 quietly becomes 5.
        faults.loss.delay = static_cast<float>(std::clamp(secondsOf(e, "Delay", 0.0), 0.0, 5.0));
        faults.loss.reorderDelay = static_cast<float>(std::clamp(secondsOf(e, "ReorderDelay", 0.02), 0.0, 5.0));
        // Tells whether any loss setting has an effect. reorderDelay is left out because it
        // defaults to 0.02 and would otherwise switch this on for every "Faults" element; it
        // matters only together with a reorder fraction.
        faults.lossy = faults.loss.drop > 0.0 || faults.loss.duplicate > 0.0 || faults.loss.reorder > 0.0 ||
                       faults.loss.delay > 0.0f;
        if (const tinyxml2::XMLElement* disconnect = e->FirstChildElement("Disconnect"))
        {
            // A "Disconnect" element without "After" gives 0, and load counts any value from 0 up
            // as a disconnect that needs a World.
            faults.disconnectAfter = secondsOf(disconnect, "After", 0.0);
            faults.disconnectMode = disconnectModeOf(disconnect);
            faults.disconnectText = attributeOr(disconnect, "Text", faults.disconnectText.c_str());
        }
        if (const tinyxml2::XMLElement* refuseLogin = e->FirstChildElement("RefuseLogin"))
        {
            // The default text makes the bare element enough to set a reason for refusal.
            faults.refuseLogin = attributeOr(refuseLogin, "Reason", "refused by the scenario");
        }
        if (const tinyxml2::XMLElement* ready = e->FirstChildElement("Ready"))
        {
            faults.ready = static_cast<std::uint8_t>(unsignedOf(ready, "Value", 2, 0xFF));
        }
    }

    void readWorld(const tinyxml2::XMLElement* world, const std::string& scenarioFolder, SServerScenario& scenario)
    {
        scenario.hasWorld = true;
        const std::string data = attributeOr(world, "Data", "");
        // An absolute path, one that starts with an alias, and an empty one are kept as written;
        // anything else is joined to the scenario's folder, so "data" beside a file in
        // /srv/scenarios becomes "/srv/scenarios/data". The alias is not expanded here, unlike
        // those of the certificate paths in load.
        scenario.dataFolder = data.empty() || data[0] == '/' || data[0] == '$' ? data : scenarioFolder + "/" + data;
        scenario.playerClass = attributeOr(world, "PlayerClass", "Fighter");
        scenario.playerTeam = static_cast<std::uint8_t>(unsignedOf(world, "PlayerTeam", 1, 255));
        const std::string teams = attributeOr(world, "Teams", "Balanced");
        if (teams != "Balanced" && teams != "Fixed")
        {
            refuse(world, "\"Teams\" is \"Balanced\" or \"Fixed\"");
        }
        scenario.fixedTeam = teams == "Fixed";
        scenario.playerPosition = vectorOf(world, "PlayerPosition");
        // The member's own initial value serves as the fallback, so the default spacing is defined
        // in one place only. load does the same for the peer limits and the match times.
        scenario.playerSpacing = vectorOf(world, "PlayerSpacing", scenario.playerSpacing);
        scenario.correctionOffset = vectorOf(world, "CorrectionOffset");
        scenario.propertyMessage = static_cast<std::uint16_t>(unsignedOf(world, "PropertyMessage", 17, 18));
        if (scenario.propertyMessage != 17 && scenario.propertyMessage != 18)
        {
            refuse(world, "\"PropertyMessage\" is 17 or 18");
        }
        forEachChild(world, "Actor", [&](const tinyxml2::XMLElement* actor) {
            scenario.actors.push_back(readActor(actor));
            // The actor is already in the list when it is tested, which does no harm because
            // refuse raises and the scenario is then discarded. The highest id accepted is 4095.
            if (scenario.actors.back().id >= 4096)
            {
                refuse(actor, "actor ids run below 4096");
            }
        });
        // The first actor in file order is viewed by default, or 0xFFFFFFFF when the world has
        // none. load may replace this from "StateScript" afterwards.
        scenario.viewedActor = scenario.actors.empty() ? 0xFFFFFFFFu : scenario.actors.front().id;
    }
} // namespace

// Gives the digest as 64 lower-case hexadecimal digits, two for each of the 32 bytes with the high
// half first, so byte 0xA5 becomes "a5". Stored account hashes must have this same form for
// checkAccount to match them.
std::string sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const Hex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
    {
        hex += Hex[digest[i] >> 4];
        hex += Hex[digest[i] & 15];
    }
    return hex;
}

SServerScenario SServerScenario::load(const std::string& name, const std::string& folder)
{
    // A name that ends in ".xml" is opened as a path just as given, and folder is ignored. Any
    // other name must be a plain one, without slash, backslash or dot, so it cannot lead out of
    // folder: "duel" with folder "scenarios" opens "scenarios/duel.xml".
    const bool isPath = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
    if (!isPath && name.find_first_of("/\\.") != std::string::npos)
    {
        ORVANE_RAISE(CInvalidArgumentException, "A scenario name holds no path\n");
    }
    const std::string path = isPath ? name : folder + "/" + name + ".xml";
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
    {
        ORVANE_RAISE(CNotFoundException, (std::string("Cannot read scenario '") + path + "'\n").c_str());
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr || std::string(root->Name()) != "Scenario")
    {
        ORVANE_RAISE(CInvalidDataException, "A scenario file's root is \"Scenario\"\n");
    }
    SServerScenario scenario;
    scenario.name = attributeOr(root, "Name", name.c_str());
    const tinyxml2::XMLElement* server = root->FirstChildElement("Server");
    const unsigned port = server != nullptr ? server->UnsignedAttribute("Port", 7778) : 7778;
    // The test is made on the wide type, before the cast to 16 bits, because 65536 would otherwise
    // turn into port 0. An absent port is 7778.
    if (port == 0 || port > 65535)
    {
        ORVANE_RAISE(CInvalidDataException, "Scenario port out of range\n");
    }
    scenario.port = static_cast<std::uint16_t>(port);
    scenario.address = attributeOr(server, "Address", "127.0.0.1");
    // unsignedOf reads through the element without a null test, so the peer limits may be read
    // only when "Server" exists. The attributeOr calls around this block need no such guard.
    if (server != nullptr)
    {
        scenario.maxPeers = unsignedOf(server, "MaxPeers", scenario.maxPeers, 4096);
        scenario.maxPeersPerAddress = unsignedOf(server, "MaxPeersPerAddress", scenario.maxPeersPerAddress, 4096);
        if (scenario.maxPeers == 0 || scenario.maxPeersPerAddress == 0)
        {
            refuse(server, "\"MaxPeers\" and \"MaxPeersPerAddress\" are at least 1");
        }
    }
    in_addr address{};
    // Only the validity of the text matters here; the parsed form is dropped and scenario.address
    // stays a string. A host name such as "localhost" is refused, since inet_pton takes only
    // dotted IPv4 addresses.
    if (inet_pton(AF_INET, scenario.address.c_str(), &address) != 1)
    {
        ORVANE_RAISE(CInvalidDataException, "The scenario's address is not an IPv4 address\n");
    }
    scenario.certificateFile = resolveAliases(attributeOr(server, "Certificate", "$User/Certificates/server.pem"));
    scenario.keyFile = resolveAliases(attributeOr(server, "Key", "$User/Certificates/server.key"));
    const std::string password = attributeOr(server, "Password", "");
    // The password itself is not stored, only its tag, with 0 standing for no password.
    scenario.passwordTag = password.empty() ? 0 : CNameTag::computeHash(CString(password.c_str()));
    const std::string reply = attributeOr(server, "HandshakeReply", "Normal");
    if (reply != "Normal" && reply != "Empty")
    {
        ORVANE_RAISE(CInvalidDataException, "Scenario handshake reply is \"Normal\" or \"Empty\"\n");
    }
    scenario.emptyHandshakeReply = reply == "Empty";
    const tinyxml2::XMLElement* accounts = root->FirstChildElement("Accounts");
    for (const tinyxml2::XMLElement* account = accounts != nullptr ? accounts->FirstChildElement("Account") : nullptr;
         account != nullptr; account = account->NextSiblingElement("Account"))
    {
        SServerAccount entry;
        entry.authId = account->IntAttribute("AuthId", -1);
        entry.tokenSha256 = attributeOr(account, "TokenSha256", "");
        // checkAccount compares byte by byte with the lower-case output of sha256Hex, so a hash
        // written with capitals in the file would never match without this.
        std::transform(entry.tokenSha256.begin(), entry.tokenSha256.end(), entry.tokenSha256.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.tokenSha256.empty())
        {
            entry.tokenSha256 = sha256Hex("");
        }
        scenario.accounts.push_back(entry);
    }
    scenario.commandLineLogin = server != nullptr && server->BoolAttribute("CommandLineLogin", false);

    // A relative data folder is relative to where the file really lies: the path may pass a link to the
    // scenarios (the program's folder has one), and ".." after a link is not the link's parent.
    const std::size_t slash = path.find_last_of('/');
    std::string scenarioFolder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::error_code unresolved;
    // The overload with an error code does not throw: if the folder cannot be resolved, the path
    // as given stays in use.
    const std::filesystem::path resolved = std::filesystem::canonical(scenarioFolder, unresolved);
    if (!unresolved)
    {
        scenarioFolder = resolved.string();
    }
    if (const tinyxml2::XMLElement* world = root->FirstChildElement("World"))
    {
        readWorld(world, scenarioFolder, scenario);
    }
    if (const tinyxml2::XMLElement* script = root->FirstChildElement("StateScript"))
    {
        // The fallback is the actor that readWorld chose, so this section must stay after "World";
        // read earlier, its choice would be overwritten.
        scenario.viewedActor = unsignedOf(script, "ViewedActor", scenario.viewedActor, 0xFFFFFFFFu);
        scenario.globalState = static_cast<std::uint8_t>(unsignedOf(script, "GlobalState", 2, 3));
    }
    if (const tinyxml2::XMLElement* timeline = root->FirstChildElement("Timeline"))
    {
        // Takes every child element whatever its name, so an unknown one is refused by
        // readTimelineEntry instead of being passed over.
        for (const tinyxml2::XMLElement* entry = timeline->FirstChildElement(); entry != nullptr;
             entry = entry->NextSiblingElement())
        {
            scenario.timeline.push_back(readTimelineEntry(entry));
        }
        // Entries of one tick go in file order.
        std::stable_sort(scenario.timeline.begin(), scenario.timeline.end(),
                         [](const STimelineEntry& a, const STimelineEntry& b) { return a.tick < b.tick; });
    }
    if (const tinyxml2::XMLElement* faults = root->FirstChildElement("Faults"))
    {
        readFaults(faults, scenario.faults);
    }
    if (const tinyxml2::XMLElement* end = root->FirstChildElement("End"))
    {
        // An "End" without "After" gives -1, which the World check below treats as no end at all.
        scenario.endAfter = secondsOf(end, "After", -1.0);
    }
    if (const tinyxml2::XMLElement* match = root->FirstChildElement("Match"))
    {
        scenario.match.present = true;
        scenario.match.warmUp = secondsOf(match, "WarmUp", scenario.match.warmUp);
        scenario.match.length = secondsOf(match, "Length", scenario.match.length);
        scenario.match.ending = secondsOf(match, "Ending", scenario.match.ending);
        scenario.match.respawn = secondsOf(match, "Respawn", scenario.match.respawn);
        if (scenario.match.warmUp < 0.0 || scenario.match.length <= 0.0 || scenario.match.ending < 0.0 ||
            scenario.match.respawn < 0.0)
        {
            refuse(match, "a match's times are not negative and its length is above 0");
        }
    }
    // Stands after all sections have been read, so it holds whatever their order in the file. For
    // example "End" with After="30" and no "World" raises, while accounts and loss settings alone
    // are accepted without one.
    if (!scenario.hasWorld && (!scenario.timeline.empty() || scenario.endAfter >= 0.0 || scenario.match.present ||
                               scenario.faults.disconnectAfter >= 0.0))
    {
        ORVANE_RAISE(CInvalidDataException, "A scenario's timeline, end and disconnect need its World\n");
    }
    return scenario;
}

// Keeps the token's hash only. An id that is already listed gets a second entry, and both tokens
// then pass, because checkAccount accepts any entry that fits.
void SServerScenario::addAccount(std::int32_t authId, const std::string& token)
{
    accounts.push_back({authId, sha256Hex(token)});
}

bool SServerScenario::checkAccount(std::int32_t authId, const std::string& token) const
{
    const std::string hash = sha256Hex(token);
    bool found = false;
    for (const SServerAccount& account : accounts)
    {
        // The lengths must agree before the comparison, as CRYPTO_memcmp reads the given number of
        // bytes from both sides. It takes the same time wherever the bytes differ, which an
        // ordinary comparison would not.
        const bool same = account.tokenSha256.size() == hash.size() &&
                          CRYPTO_memcmp(account.tokenSha256.data(), hash.data(), hash.size()) == 0;
        // The loop goes on after a match, and the hash is compared before the id is looked at, so
        // the time taken says little about which entry fitted or whether the id exists.
        found = found || (account.authId == authId && same);
    }
    return found;
}

// Tries playerPosition, then steps along playerSpacing, and returns the first place with nobody
// closer than half a spacing. With position 0, spacing 100 along x and actors at x 10 and 120,
// places 0 and 100 are taken (distances 10 and 20), and 200 is returned because the nearest actor
// is 80 away.
SVec3DD SServerScenario::playerPlace(const std::vector<SVec3DD>& occupied) const
{
    const double reach = playerSpacing.length() * 0.5;
    // Each actor stands within half a spacing of one place at most, so one of the first occupied + 1 is free.
    for (std::size_t k = 0; k <= occupied.size(); ++k)
    {
        const SVec3DD place = playerPosition + playerSpacing.scaled(static_cast<double>(k));
        // The strict comparison matters twice: an actor exactly halfway between two places blocks
        // neither, and with a zero spacing reach is 0, so nothing blocks and playerPosition is
        // returned at once.
        if (std::none_of(occupied.begin(), occupied.end(),
                         [&](const SVec3DD& at) { return (at - place).length() < reach; }))
        {
            return place;
        }
    }
    // By the count above the loop has normally returned already; this gives the function a defined
    // result on its remaining path.
    return playerPosition;
}
