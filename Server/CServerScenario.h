#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "INetwork/Server/CLossPolicy.h"

#include <cstdint>
#include <string>
#include <vector>

// What a scenario file tells the stand-in server: where it listens, its certificate, the server
// password and the accounts that may log in; and, with a World, the actors made at a login, the
// player's ship class, the state script, a timeline of server messages, the faults and the end.
// Accounts keep only the SHA-256 of their token.
struct SServerAccount
{
    std::int32_t authId = -1;
    // Lower-case hex SHA-256 of the token; the empty token's hash for an account without one.
    std::string tokenSha256;
};

// An actor the world makes when a client logs in.
struct SScenarioActor
{
    std::uint32_t id = 0;
    std::string className;
    std::uint8_t team = 255;
    Orvane::Engine::SVec3DD position;
    Orvane::Engine::SVec3DD velocity;
    Orvane::Engine::SVec3DD spin;
    // The direction its nose points in (+z when zero).
    Orvane::Engine::SVec3DD facing;
    // It keeps its primary trigger held with its power on: a sentry that fires along its nose.
    bool fires = false;
    // The scale exponent of the actor's state records (scale 1 / 2^e).
    std::uint8_t exponent = 0;
    // Flown by the server: it patrols about its place and attacks the other teams' ships that come near; once
    // destroyed it comes back at its place after the scenario's respawn time.
    bool piloted = false;
    // Its name on the leaderboard (players go by the name they logged in with).
    std::string name;
};

// The match every player joins: a warm-up (global state 2), the match (3) and its end, when the leaderboard
// goes to every player and each game ends (SetState 4); the next login starts a new match. Seconds from the
// first player's welcome.
struct SScenarioMatch
{
    bool present = false;
    double warmUp = 10.0;
    double length = 600.0;
    // From the leaderboard to the end of the games.
    double ending = 5.0;
    // A destroyed server-flown ship comes back after this long.
    double respawn = 5.0;
};

// One server message of the timeline, sent at a tick counted from the login. Most are written whole
// when the scenario is read; CreateActor, DeleteActor, ActorUpdate and SetState also change the world.
struct STimelineEntry
{
    enum class TKind
    {
        Bytes,
        CreateActor,
        DeleteActor,
        ActorUpdate,
        SetState,
    };

    std::int32_t tick = 0;
    TKind kind = TKind::Bytes;
    std::vector<std::uint8_t> bytes;
    SScenarioActor actor;
    std::uint8_t state = 0;
};

enum class TScenarioDisconnect
{
    // The server just stops answering.
    Silent,
    // The connection is closed at once.
    Reset,
    // Message 21 with the scenario's text, then the connection is closed.
    Message,
};

struct SScenarioFaults
{
    // The datagrams of every connection, both ways, go through one seeded policy.
    bool lossy = false;
    std::uint64_t seed = 1;
    Orvane::Engine::SLossSettings loss;
    // Seconds after the login; negative: never.
    double disconnectAfter = -1.0;
    TScenarioDisconnect disconnectMode = TScenarioDisconnect::Reset;
    std::string disconnectText = "Disconnected by the scenario";
    // Not empty: every login is refused with this reason.
    std::string refuseLogin;
    // A start that reports this ready byte instead of 1 (failing at once).
    std::uint8_t ready = 1;
};

struct SServerScenario
{
    std::string name;
    // The address the server listens on: 127.0.0.1 (this machine only), or one of the machine's own (0.0.0.0:
    // every one) for players on the local network.
    std::string address = "127.0.0.1";
    std::uint16_t port = 7778;
    // The transport's peer table: its size, and how many of its entries one source address may hold.
    std::uint32_t maxPeers = 64;
    std::uint32_t maxPeersPerAddress = 32;
    std::string certificateFile;
    std::string keyFile;
    // 0 without a server password, otherwise the name tag of the password.
    std::uint32_t passwordTag = 0;
    // The server answers the client's first handshake token with an empty one ("HandshakeReply" "Empty"),
    // as a broken server would.
    bool emptyHandshakeReply = false;
    // Local play: the login that the shared command line carries ("-auth", "-serverpassword") is
    // accepted besides the listed accounts.
    bool commandLineLogin = false;
    std::vector<SServerAccount> accounts;

    // A world runs for every logged-in client; without one the server only checks logins.
    bool hasWorld = false;
    // The game data folder ("$Dev") the actor classes come from, when the host has not named one.
    std::string dataFolder;
    std::vector<SScenarioActor> actors;
    std::string playerClass = "Fighter";
    std::uint8_t playerTeam = 1;
    // Every player joins the player team ("Teams='Fixed'"); otherwise a newcomer joins the team it chose or the
    // one with the fewest players.
    bool fixedTeam = false;
    Orvane::Engine::SVec3DD playerPosition;
    // From one player's place to the next ("PlayerSpacing", km): side by side by default, so that no player's
    // ship stands in another's view.
    Orvane::Engine::SVec3DD playerSpacing = Orvane::Engine::SVec3DD(-0.05, 0.0, 0.0);
    // Added to the position of every PlayerStateCorrection, so that the client must correct.
    Orvane::Engine::SVec3DD correctionOffset;
    // 17, or 18 to send owned property changes with the second change flag.
    std::uint16_t propertyMessage = 17;
    // State script: after the login SetState 0 with this viewed actor and the global state.
    std::uint32_t viewedActor = 0;
    std::uint8_t globalState = 2;
    std::vector<STimelineEntry> timeline;
    SScenarioFaults faults;
    // Seconds after the login; negative: never. At the end SetState 4, then a clean disconnect.
    double endAfter = -1.0;
    SScenarioMatch match;

    // Reads "<folder>/<name>.xml", or the file itself when name is a path to an ".xml" file; aliases
    // such as "$User" in the certificate paths are resolved, and relative data folders are taken from
    // the scenario file's folder. Throws CNotFoundException or CInvalidDataException with the reason.
    static SServerScenario load(const std::string& name, const std::string& folder);
    // Whether the account exists and the token is its token (compared in constant time).
    bool checkAccount(std::int32_t authId, const std::string& token) const;
    // Adds the account of a command-line login.
    void addAccount(std::int32_t authId, const std::string& token);
    // Where a new player's ship starts: the first of the places (the player position, then one spacing
    // further each) with none of the given actor positions within half a spacing of it, so that a ship that
    // flew off leaves its place to the next player.
    Orvane::Engine::SVec3DD playerPlace(const std::vector<Orvane::Engine::SVec3DD>& occupied) const;
};

// Lower-case hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);
