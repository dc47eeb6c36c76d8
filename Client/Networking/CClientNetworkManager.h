#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    class CFileStream;
}

class CClient;
class CClientNetwork;
class CGameMessageReader;

// The network manager's mode: live play, live play written to a replay, or a replay played back (while
// which the client sends nothing).
enum class TClientNetworkState : std::int32_t
{
    Normal = 0,
    Recording = 1,
    Replaying = 2,
};

// Reads every game message the server sends and turns it into changes of the client's world: actors made,
// moved and removed, the client's state, replicated properties and the prediction's corrections. It also
// records what it dispatches into a replay file and plays such a file back. Main thread only.
class CClientNetworkManager : public Orvane::Engine::CReferenced
{
public:
    static constexpr const char* C_REPLAY_PATH = "$User/replay.bin";
    static constexpr std::int32_t C_REPLAY_VERSION[4] = {0, 0, 0, 1};
    // A table this large could not have come from the server: ids stop at 4095.
    static constexpr std::uint32_t C_REPLAY_MAX_SLOTS = 4096;
    static constexpr std::uint8_t C_REPLAY_EMPTY_SLOT = 0xFF;
    // The next replay time once nothing is left to play.
    static constexpr double C_REPLAY_END_TIME = 9999999999.0;

    CClientNetworkManager(CClient* client, CClientNetwork* network);
    ~CClientNetworkManager() override;
    CClientNetworkManager(const CClientNetworkManager&) = delete;
    CClientNetworkManager& operator=(const CClientNetworkManager&) = delete;

    // One whole message, its type first, under the weapon manager's lock and then the client lock. A type
    // the client does not accept, a server state it does not know, an actor id beyond 4095 and a message
    // that ends early are exceptions of the CException family (the connection closes on them).
    void dispatch(const std::uint8_t* data, std::size_t length);

    // In game and in live play only: writes the header and every actor slot, an indicator-add record for every
    // indicator the HUD shows, then records each dispatched message. Anything else, a class id or property block the format cannot hold, or a file that cannot be
    // made, is logged and answered false without touching the file.
    bool startRecording(const Orvane::Engine::CString& path = C_REPLAY_PATH);
    // Closes the replay being recorded and returns to live play; nothing outside a recording.
    void stopRecording();
    // From the main menu: the recorded actors rebuilt, nothing controlled, the recorded viewed (else
    // controlled) actor viewed in state 6, and the records played at their times. A file that cannot be
    // read or whose header is bad is logged and answered false with the world as it was.
    bool startPlayback(const Orvane::Engine::CString& path);
    // The next record into the replay buffer; at the end the next replay time becomes C_REPLAY_END_TIME. A
    // record that does not fit the file is CInvalidDataException.
    void loadNextReplayMessage();
    // Once a frame after the network receive: the clock runs in every state; while replaying every record
    // that has fallen due is dispatched in file order. A bad record or a handler's exception ends the
    // playback with a warning; nothing leaves this call.
    void update(float frameTime);

    // A pose from the server that the physics and the scene can take: every value finite and an orientation that
    // is not null. Anything else is CInvalidDataException naming the actor: a body given a NaN rotation aborts the
    // next physics step.
    static void requireUsablePose(std::uint32_t actorID, const Orvane::Engine::SVec3DD& position,
                                  const Orvane::Engine::SQuaternionF& orientation,
                                  const Orvane::Engine::SVec3DD& linearVelocity,
                                  const Orvane::Engine::SVec3DD& angularVelocity);

    bool isReplaying() const { return m_state == TClientNetworkState::Replaying; }
    bool isRecording() const { return m_state == TClientNetworkState::Recording; }
    // The played file's last record has been dispatched (a playback stopped by a bad record has not ended).
    bool hasReplayEnded() const { return m_replayEnded; }

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<CClientNetwork> m_network;
    TClientNetworkState m_state = TClientNetworkState::Normal;
    std::unique_ptr<Orvane::Engine::CFileStream> m_replayFile;
    // Seconds, the time base of recording and playback.
    double m_clock = 0.0;
    // The recorded time of the message waiting in the replay buffer.
    double m_nextReplayTime = C_REPLAY_END_TIME;
    std::vector<std::uint8_t> m_replayBuffer;
    std::uint16_t m_replayLength = 0;
    bool m_replayEnded = false;
    // Per actor id, the entity whose state records came without its client or actor component (a creation
    // that stopped half-way leaves it in the table): asserted once, not again for every tick's record.
    std::map<std::uint32_t, const void*> m_incompleteActors;

private:
    void _record(const std::uint8_t* data, std::size_t length);
    // An indicator-add record at the recording's start for every indicator the HUD shows.
    void _recordIndicators();
    void _stopPlayback(const char* reason);
    void _closeReplayFile();

    void _createActor(CGameMessageReader& reader);
    void _deleteActor(CGameMessageReader& reader);
    void _updateActor(CGameMessageReader& reader);
    void _setState(CGameMessageReader& reader);
    void _propertyChanges(const std::uint8_t* data, std::size_t length, bool second);
    void _actorStates(CGameMessageReader& reader);
    void _playerStateCorrection(CGameMessageReader& reader);

    // Texts, events, HUD and mission messages.
    void _serverMessage(CGameMessageReader& reader);
    void _text(CGameMessageReader& reader);
    void _localizedText(CGameMessageReader& reader);
    // The server's text within limit bytes; a longer one is cut, with one log line naming what it was.
    Orvane::Engine::CString _boundedText(const std::string& text, std::size_t limit, const char* what);
    // A text of the kind in its text area, or kind 4 as a warning of the priority; whether it was a warning.
    bool _notify(std::uint8_t kind, const Orvane::Engine::CString& text, std::int32_t priority);
    void _gameEvent(CGameMessageReader& reader);
    void _popupEvent(CGameMessageReader& payload);
    void _effectEvent(std::uint32_t actorID, CGameMessageReader& payload);
    void _warpJamEvent(std::uint32_t actorID);
    void _scanEvent(std::uint32_t actorID, CGameMessageReader& payload);
    void _positionalEvent(CGameMessageReader& reader);
    void _leaderboard(CGameMessageReader& reader);
    void _componentEvent(CGameMessageReader& reader);
    void _indicator(CGameMessageReader& reader);
    void _removeActorReference(CGameMessageReader& reader);
    void _indicatorPositions(CGameMessageReader& reader);
    void _indicatorUpdate(CGameMessageReader& reader);
    void _tradeRoutes(CGameMessageReader& reader);
    void _battleMissions(CGameMessageReader& reader);
};
