// The network manager's handlers of the server messages that move no actor: texts and warnings, named game
// events, the positional death event, the leaderboard, fired hardpoints, HUD indicators, trade routes and battle
// missions. They run under the dispatch's locks.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Types/CNameTag.h"
#include "ISound/C2DSound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // A jam timer below this counts as run out. Comparing with zero itself would let a tiny
    // rounding remainder pass for a jam still in progress.
    constexpr float C_EVENT_EPSILON = 1.1920929e-7f;
    // The value has three uses here: it closes the echo list of a scan event, it means "none" for
    // the attacker or weapon of a self-hit event, and it is the actor id that the indicator
    // messages are asserted not to carry.
    constexpr std::uint16_t C_LIST_END = 0xFFFF;
    constexpr std::uint8_t C_WARNING_KIND = 4;
    constexpr float C_WARNING_SECONDS = 5.0f;
    // Plain and localized texts differ in the priority their warnings are given: 2 for a text sent
    // whole, 4 for one looked up by its string id.
    constexpr std::int32_t C_TEXT_WARNING_PRIORITY = 2;
    constexpr std::int32_t C_LOCALIZED_WARNING_PRIORITY = 4;
    // Echo periods and strengths travel as sixteen-bit fractions of this.
    constexpr float C_SCAN_SCALE = 64000.0f;
    constexpr float C_ECHO_LIFETIME = 2.0f;

    // Used by _notify for kind 1 only; the other text kinds are drawn in C_TEXT_COLOR.
    const SColorF C_ALERT_TEXT_COLOR(1.0f, 0.0f, 0.0f, 1.0f);
    const SColorF C_TEXT_COLOR(0.333f, 0.815f, 0.725f, 1.0f);

    // The names the server's game events are compared with.
    struct SEventTags
    {
        // Each id is computed from its name, so an incoming event is matched by comparing
        // integers. Changing the spelling of a name here changes its id, and the server's event
        // then ends in the "invalid event" warning.
        std::uint32_t teamDetection = CNameTag("TeamDetection").getID();
        std::uint32_t voiceSquad = CNameTag("VoiceSquad").getID();
        std::uint32_t hitFeedback = CNameTag("HitFeedback").getID();
        std::uint32_t hitSelf = CNameTag("HitSelf").getID();
        std::uint32_t ping = CNameTag("Ping").getID();
        std::uint32_t fade = CNameTag("Fade").getID();
        std::uint32_t fireChaff = CNameTag("FireChaff").getID();
        std::uint32_t popup = CNameTag("Popup").getID();
        std::uint32_t genEffect = CNameTag("GenEffect").getID();
        std::uint32_t warpJam = CNameTag("WarpJam").getID();
        std::uint32_t scan = CNameTag("Scan").getID();
        std::uint32_t mineLauncher = CNameTag("MineLauncher").getID();
        // Compared only in _positionalEvent. A game event that carries this tag is not matched by
        // _gameEvent and is logged there as invalid.
        std::uint32_t death = CNameTag("Death").getID();
    };

    // The table is built on the first call and not during static initialisation, so no name tag is
    // made before the program's other globals are ready. Later calls return the same object.
    const SEventTags& eventTags()
    {
        static const SEventTags s_tags;
        return s_tags;
    }

    // x and y are read in statements of their own because C++ does not fix the order in which
    // function arguments are evaluated. Three reads inside one call could swap the components; the
    // last read may stay in the call since nothing is left to compete with it.
    SVec3DF readVector3F(CGameMessageReader& reader)
    {
        const float x = reader.readFloat();
        const float y = reader.readFloat();
        return SVec3DF(x, y, reader.readFloat());
    }

    // True only if all three components are neither NaN nor infinite.
    bool finiteVector3F(const SVec3DF& value)
    {
        return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
    }

    // An event's orientation may be null (the effect's own); only its values must be finite.
    SQuaternionF eventRotationCheck(const SQuaternionF& q)
    {
        // The result is a probe for requireUsablePose, not a rotation to use. The null quaternion
        // (0, 0, 0, 0) gives a default SQuaternionF, so it is not refused for being null, while
        // (NaN, 0, 0, 1) gives four NaNs and is refused. Callers pass the original orientation on
        // to the effect or the event.
        const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
        return finite ? SQuaternionF() : SQuaternionF(NAN, NAN, NAN, NAN);
    }

    // The order on the wire is x, y, z, w. The first three are read in separate statements for the
    // same reason as in readVector3F.
    SQuaternionF readEventQuaternion(CGameMessageReader& reader)
    {
        const float x = reader.readFloat();
        const float y = reader.readFloat();
        const float z = reader.readFloat();
        return SQuaternionF(x, y, z, reader.readFloat());
    }

    // The application's own table comes first, and the default table serves when there is no
    // client, no application or no table in it. The result can still be null, which lookupText
    // checks.
    const CStringTable* stringTableOf(const CClient* client)
    {
        const CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        return application != nullptr && application->m_stringTable != nullptr ? application->m_stringTable.get()
                                                                                : CStringTable::getDefault();
    }

    // Gives an empty text when there is no string table at all, so callers need no null check of
    // their own.
    CString lookupText(const CClient* client, std::uint32_t id)
    {
        const CStringTable* table = stringTableOf(client);
        return table != nullptr ? table->lookup(id) : CString();
    }

    // Null when the client or its actor manager is gone as well as when the manager has no such
    // actor, so one test by the caller covers all these cases.
    CMyEntity* eventActor(const CClient* client, std::uint32_t actorID)
    {
        CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
        return actors != nullptr ? actors->getActor(actorID) : nullptr;
    }

    CHUDPipe* hudOf(const CClient* client)
    {
        return client != nullptr ? client->m_hudPipe.get() : nullptr;
    }
}

void CClientNetworkManager::_serverMessage(CGameMessageReader& reader)
{
    SServerMessage message;
    // The message is read before the client is looked at, so one that ends early raises its
    // exception whether or not there is a client to tell. The other handlers keep the same order.
    message.read(reader);
    CClient* client = m_client.get();
    if (!message.text.empty() && client != nullptr)
    {
        client->onServerError(CString(message.text.c_str()));
    }
}

CString CClientNetworkManager::_boundedText(const std::string& text, std::size_t limit, const char* what)
{
    // The CString is built from a C string, so a text with a zero byte inside ends there, and the
    // limit is compared with that shorter length.
    const CString whole(text.c_str());
    if (static_cast<std::size_t>(whole.getLength()) <= limit)
    {
        return whole;
    }
    const CString cut = limitTextBytes(whole, limit);
    logPrint("Warning: %s of %d bytes cut to %d\n", what, whole.getLength(), cut.getLength());
    return cut;
}

// The result says whether the kind was a warning, not whether anything was shown: kind 4 answers
// true even without a HUD. Callers write their "Text notification" log line on false, which
// therefore also covers a text that found no HUD.
bool CClientNetworkManager::_notify(std::uint8_t kind, const CString& text, std::int32_t priority)
{
    CHUDPipe* hud = hudOf(m_client.get());
    // Tested before the HUD so that a warning is reported as one even when there is nowhere to
    // show it.
    if (kind == C_WARNING_KIND)
    {
        if (hud != nullptr)
        {
            hud->getWarnings()->setWarning(CNameTag::fromID(CNameTag::UnnamedID), text, CString(), C_WARNING_SECONDS,
                                           priority);
        }
        return true;
    }
    if (hud == nullptr)
    {
        return false;
    }
    // The message area in the normal colour is the default, so kind 0 and every kind above 4 end
    // up here. Kind 1 changes only the colour, kinds 2 and 3 only the area.
    CClientTextArea* area = hud->getMessageArea();
    const SColorF* color = &C_TEXT_COLOR;
    if (kind == 1)
    {
        color = &C_ALERT_TEXT_COLOR;
    }
    else if (kind == 2)
    {
        area = hud->getChatArea();
    }
    else if (kind == 3)
    {
        area = hud->getNotificationArea();
        // Clearing first leaves the new notification as the only line in this area; texts in the
        // message and chat areas are added to what is there.
        area->clear();
    }
    area->addLine(text, *color, area->m_defaultDuration);
    return false;
}

void CClientNetworkManager::_text(CGameMessageReader& reader)
{
    STextMessage message;
    message.read(reader);
    const CString text = _boundedText(message.text, CClientTextArea::C_MAX_TEXT_BYTES, "server text");
    // A warning sent this way writes no line of its own to the log. The text that is logged is the
    // one already cut to the limit.
    if (!_notify(message.kind, text, C_TEXT_WARNING_PRIORITY))
    {
        logPrint("Text notification: '%s'\n", text.getBuffer());
    }
}

void CClientNetworkManager::_localizedText(CGameMessageReader& reader)
{
    SLocalizedTextMessage message;
    message.read(reader);
    // String id 0 means there is no text: nothing is shown and nothing is logged.
    if (message.stringId == 0)
    {
        return;
    }
    // The argument is filled in before the length is checked, because a short table text can grow
    // past the limit through a long argument.
    const CString whole =
        substituteTextArguments(lookupText(m_client.get(), message.stringId), CString(message.argument.c_str()));
    const CString text = _boundedText(std::string(whole.getBuffer(), static_cast<std::size_t>(whole.getLength())),
                                      CClientTextArea::C_MAX_TEXT_BYTES, "localized text");
    const auto id = static_cast<int>(message.stringId);
    // Warnings are logged here and the other kinds after _notify, so each localized text writes
    // exactly one of the two notification lines.
    if (message.kind == C_WARNING_KIND)
    {
        logPrint("Localized Warning: %d ('%s')\n", id, text.getBuffer());
    }
    if (!_notify(message.kind, text, C_LOCALIZED_WARNING_PRIORITY))
    {
        logPrint("Localized Text notification: %d ('%s')\n", id, text.getBuffer());
    }
}

void CClientNetworkManager::_gameEvent(CGameMessageReader& reader)
{
    SGameEventMessage message;
    message.read(reader);
    // The payload gets a reader of its own, so the branches below read from the event's bytes and
    // not from the message around them. A branch reads its fields before it checks for a receiver,
    // which keeps a short payload an error in either case.
    CGameMessageReader payload(message.payload);
    const SEventTags& tags = eventTags();
    CClient* client = m_client.get();
    CClientEventManager* events = client != nullptr ? client->m_eventManager.get() : nullptr;
    const std::uint32_t actorID = message.actorId;
    const std::uint32_t tag = message.eventTag;
    // A chain of ifs and not a switch, because the tag ids are computed at run time and cannot be
    // case labels.
    if (tag == tags.teamDetection)
    {
        // All flags are read into a local array first. A payload that ends early throws here,
        // before the lock is taken and with the player's flags unchanged.
        std::array<bool, CClientLeaderboard::C_TEAMS_COUNT> detected{};
        for (bool& flag : detected)
        {
            flag = payload.readUInt8() != 0;
        }
        CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        if (player != nullptr)
        {
            // The game lock is held over the whole copy, so other code that takes it sees either
            // the old set of flags or the new one, not a mixture.
            std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
            ORVANE_ASSERT_TEXT(player->m_detectedByTeam.getSize() == detected.size(),
                               "m_detectedByTeam.getSize() == C_TEAMS_COUNT");
            // The smaller of the two sizes bounds the loop, so a player array of another size than
            // the team count is not indexed past its end even where the assertion lets execution
            // go on.
            const std::uint64_t count = std::min<std::uint64_t>(player->m_detectedByTeam.getSize(), detected.size());
            for (std::uint64_t i = 0; i < count; ++i)
            {
                player->m_detectedByTeam[i] = detected[i];
            }
        }
    }
    else if (tag == tags.voiceSquad)
    {
        const CString text(payload.readString().c_str());
        if (events != nullptr)
        {
            events->onVoiceSquad(actorID, text);
        }
    }
    else if (tag == tags.hitFeedback)
    {
        const std::uint8_t kind = payload.readUInt8();
        const float strength = payload.readFloat();
        const std::uint16_t weaponFlag = payload.readUInt16();
        if (events != nullptr)
        {
            events->onHitFeedback(actorID, kind, strength, weaponFlag);
        }
    }
    else if (tag == tags.hitSelf)
    {
        const std::uint16_t attacker = payload.readUInt16();
        const std::uint16_t weapon = payload.readUInt16();
        const SVec3DF position = readVector3F(payload);
        // The two floats come before the direction on the wire but after it in the onHitSelf call.
        // The reads must keep the wire order.
        const float first = payload.readFloat();
        const float second = payload.readFloat();
        const SVec3DF direction = readVector3F(payload);
        if (events != nullptr)
        {
            // 65535 becomes -1, meaning no attacker or no weapon; any other value, such as 12,
            // passes unchanged. Actor ids stop at 4095, so no real attacker is lost by this.
            events->onHitSelf(actorID, attacker == C_LIST_END ? -1 : attacker, weapon == C_LIST_END ? -1 : weapon,
                              position, direction, first, second);
        }
    }
    else if (tag == tags.ping)
    {
        if (CClientNetwork* network = m_network.get())
        {
            // The answer carries the same tag back with actor id -1; the actor id of the incoming
            // event is not used.
            SClientGameEvent answer;
            answer.m_actorID = -1;
            answer.m_eventTag = tags.ping;
            network->sendEvent(answer);
        }
    }
    else if (tag == tags.fade)
    {
        if (CHUDPipe* hud = hudOf(client))
        {
            hud->m_inGame = false;
        }
    }
    else if (tag == tags.fireChaff || tag == tags.mineLauncher)
    {
        if (events != nullptr)
        {
            tag == tags.fireChaff ? events->onFireChaff(actorID) : events->onMineLaunch(actorID);
        }
    }
    else if (tag == tags.popup)
    {
        _popupEvent(payload);
    }
    else if (tag == tags.genEffect)
    {
        _effectEvent(actorID, payload);
    }
    else if (tag == tags.warpJam)
    {
        _warpJamEvent(actorID);
    }
    else if (tag == tags.scan)
    {
        _scanEvent(actorID, payload);
    }
    else
    {
        // An unknown tag is only logged and does not raise an exception. The id is printed as a
        // signed number, so 0xFFFFFFFF appears as -1.
        logPrint("Warning: invalid generic event received from server: %d\n", static_cast<int>(tag));
    }
}

void CClientNetworkManager::_popupEvent(CGameMessageReader& payload)
{
    // The wire groups the fields by sort: type, duration, three flags, three texts, three
    // arguments. Index 0 belongs to the title, 1 to the text and 2 to the footer in each group,
    // which is why there are three loops and not one.
    const std::uint8_t type = payload.readUInt8();
    const float duration = payload.readFloat();
    std::array<bool, 3> localized{};
    for (bool& flag : localized)
    {
        flag = payload.readInt8() != 0;
    }
    std::array<CString, 3> texts;
    for (CString& text : texts)
    {
        text = _boundedText(payload.readString(), CClientTextArea::C_MAX_TEXT_BYTES, "popup text");
    }
    std::array<CString, 3> arguments;
    for (CString& argument : arguments)
    {
        argument = CString(payload.readString().c_str());
    }
    // A popup that would never close holds every later one behind it.
    if (!std::isfinite(duration) || duration > CClientPopupInfo::C_LONGEST_DURATION)
    {
        // The test for a finite value is needed beside the limit: a NaN compares false with
        // everything and would pass the limit alone. The whole payload has been read by now, so a
        // refused popup costs nothing but this line.
        logPrint("Warning: popup of %g s refused: a popup lasts at most %g s\n", static_cast<double>(duration),
                 static_cast<double>(CClientPopupInfo::C_LONGEST_DURATION));
        return;
    }
    CClient* client = m_client.get();
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        // A localized entry carries the name of a string, whose tag id is the key into the string
        // table. The lookup comes before the substitution so that the argument goes into the
        // table's text and not into the name.
        if (localized[i])
        {
            texts[i] = lookupText(client, CNameTag(texts[i]).getID());
        }
        if (!arguments[i].isEmpty())
        {
            texts[i] = substituteTextArguments(texts[i], arguments[i]);
        }
    }
    CHUDPipe* hud = hudOf(client);
    if (hud == nullptr)
    {
        return;
    }
    CRefPtr<CClientPopupInfo> popup = hud->addPopup(type);
    popup->m_duration = duration;
    // A looked-up text with its argument is held to the same size.
    popup->m_title = limitTextBytes(texts[0], CClientTextArea::C_MAX_TEXT_BYTES);
    popup->m_text = limitTextBytes(texts[1], CClientTextArea::C_MAX_TEXT_BYTES);
    popup->m_footer = limitTextBytes(texts[2], CClientTextArea::C_MAX_TEXT_BYTES);
}

void CClientNetworkManager::_effectEvent(std::uint32_t actorID, CGameMessageReader& payload)
{
    const std::uint32_t effectID = payload.readUInt32();
    const bool attach = payload.readInt8() != 0;
    const SVec3DD position = payload.readVector();
    const SQuaternionF orientation = readEventQuaternion(payload);
    const SVec3DF velocity = readVector3F(payload);
    const float scale = payload.readFloat();
    const float delay = payload.readFloat();
    // Scale and delay size and time the effect as the velocity moves it.
    const bool finiteTiming = std::isfinite(scale) && std::isfinite(delay);
    // An infinite or NaN scale or delay is turned into a NaN velocity, so this one call refuses
    // every bad value with the same exception. It runs before the effect manager is looked for, so
    // the message is judged alike with or without one.
    requireUsablePose(actorID, position, eventRotationCheck(orientation),
                      SVec3DD(finiteTiming ? velocity : SVec3DF(NAN, 0.0f, 0.0f)), SVec3DD());
    CClient* client = m_client.get();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (effects == nullptr)
    {
        return;
    }
    // Stays null for an effect that is not attached, and for an attached one whose actor has no
    // node; both are still generated. An attached effect whose actor does not exist is dropped.
    CTransformNode* node = nullptr;
    if (attach)
    {
        CMyEntity* actor = eventActor(client, actorID);
        if (actor == nullptr)
        {
            return;
        }
        CNodeComponent* nodeComp = *actor->getComponent<CNodeComponent>();
        node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    }
    // The orientation goes in as received, so a null one reaches the effect as null.
    effects->generateEffect(effectID, position, orientation, SVec3DD(velocity), scale, node, true, delay, 1.0f);
}

void CClientNetworkManager::_warpJamEvent(std::uint32_t actorID)
{
    CClient* client = m_client.get();
    CMyEntity* actor = eventActor(client, actorID);
    CWarpJamComponent* jamComp = actor != nullptr ? *actor->getComponent<CWarpJamComponent>() : nullptr;
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    // Both are needed: the jam component holds the timer and the radius, the actor component the
    // position and velocity for the effect.
    if (jamComp == nullptr || actorComp == nullptr)
    {
        return;
    }
    // Only a timer that has run out is started. An event that arrives while the timer stands at
    // 3.0 leaves it there, though the effect below is generated for every event.
    if (jamComp->m_jamTimer < C_EVENT_EPSILON)
    {
        jamComp->m_jamTimer = CWarpJamComponent::C_JAM_TIME;
    }
    if (CClientEffectManager* effects = client->m_effectManager.get())
    {
        static const CNameTag s_warpJam("WarpJam");
        effects->generateEffect(s_warpJam.getID(), actorComp->getPosition(), SQuaternionF(),
                                actorComp->getLinearVelocity(), jamComp->m_jamRadius, nullptr, false, 0.0f, 1.0f);
    }
}

void CClientNetworkManager::_scanEvent(std::uint32_t actorID, CGameMessageReader& payload)
{
    CClient* client = m_client.get();
    CMyEntity* actor = eventActor(client, actorID);
    CScannerComponent* scannerComp = actor != nullptr ? *actor->getComponent<CScannerComponent>() : nullptr;
    static const CNameTag s_radarEcho("RadarEcho");
    // Each echo takes ten bytes: id, float value, period and strength. The list ends at id 65535,
    // so an empty one is just that id. If the end mark is absent the reader runs out and throws,
    // with the echoes before that point already applied.
    for (std::uint16_t echoID = payload.readUInt16(); echoID != C_LIST_END; echoID = payload.readUInt16())
    {
        const float value = payload.readFloat();
        // 32000 gives 0.5 and 64000 gives 1.0. The largest value, 65535, gives about 1.024, so the
        // result can lie slightly above one.
        const float period = static_cast<float>(payload.readUInt16()) / C_SCAN_SCALE;
        const float strength = static_cast<float>(payload.readUInt16()) / C_SCAN_SCALE;
        ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
        ORVANE_ASSERT_TEXT(scannerComp != nullptr, "scannerComp != nullptr");
        if (scannerComp == nullptr)
        {
            // Going on instead of returning keeps reading up to the end mark, so a payload that
            // ends early is still noticed when the actor has no scanner.
            continue;
        }
        CClientAudioManager* audio = client->m_audioManager.get();
        // Only an echo the scanner does not hold yet makes a sound. The test must stay ahead of
        // addOrUpdateEcho, which would make every echo a known one and silence them all.
        if (scannerComp->findScanEcho(echoID) == -1 && audio != nullptr &&
            audio->find2DSoundDefinition(s_radarEcho.getID()) != nullptr)
        {
            CRefPtr<C2DSound> sound = audio->create2DSound(s_radarEcho.getID(), false, true);
            // The pitch is 0.05 divided by the period, held between 0.25 and 4: a period of 0.1
            // gives 0.5, one of 0.2 or more gives 0.25, and one of 0.0125 or less gives 4. It is
            // set before the sound starts.
            if (sound)
            {
                // A period of 0 is the fastest echo: the highest pitch.
                sound->setPitch(period > 0.0f ? std::clamp(0.05f / period, 0.25f, 4.0f) : 4.0f);
                sound->play();
            }
        }
        // Reached for new and known echoes alike, so each scan event passes fresh values and the
        // full lifetime for every echo it lists.
        scannerComp->addOrUpdateEcho(echoID, value, period, strength, C_ECHO_LIFETIME);
    }
}

void CClientNetworkManager::_positionalEvent(CGameMessageReader& reader)
{
    const std::int32_t actorID = reader.readInt32();
    const std::uint32_t tag = reader.readUInt32();
    // Checked before anything else is read, because the fields below are the layout of the death
    // event alone. With another tag the rest of the message stays unread.
    if (tag != eventTags().death)
    {
        logPrint("Warning: invalid positional event received from server: %d\n", static_cast<int>(tag));
        return;
    }
    const std::uint16_t classID = reader.readUInt16();
    const SVec3DD position = reader.readVector();
    const SQuaternionF orientation = readEventQuaternion(reader);
    const SVec3DF velocity = readVector3F(reader);
    const SVec3DF boundsMin = readVector3F(reader);
    const SVec3DF boundsMax = readVector3F(reader);
    // The box scales the death effects as the velocity moves them.
    const bool finiteBounds = finiteVector3F(boundsMin) && finiteVector3F(boundsMax);
    // As with effects, a bounding box with a value that is not finite is passed off as a NaN
    // velocity, so the event is refused before onDeath sees any of it.
    requireUsablePose(static_cast<std::uint32_t>(actorID), position, eventRotationCheck(orientation),
                      SVec3DD(finiteBounds ? velocity : SVec3DF(NAN, 0.0f, 0.0f)), SVec3DD());
    CClient* client = m_client.get();
    if (CClientEventManager* events = client != nullptr ? client->m_eventManager.get() : nullptr)
    {
        events->onDeath(static_cast<std::uint32_t>(actorID), classID, position, orientation, velocity, boundsMin,
                        boundsMax);
    }
}

void CClientNetworkManager::_leaderboard(CGameMessageReader& reader)
{
    SLeaderboardMessage message;
    message.read(reader);
    CHUDPipe* hud = hudOf(m_client.get());
    CClientLeaderboard* board = hud != nullptr ? hud->getLeaderboard() : nullptr;
    if (board == nullptr)
    {
        return;
    }
    // Any mode but 0 is a score update: only index, kills and deaths are used, and the names,
    // teams and own index in the message are ignored.
    if (message.mode != 0)
    {
        for (const SLeaderboardEntry& entry : message.entries)
        {
            board->updateScore(static_cast<std::uint32_t>(entry.index), entry.kills, entry.deaths);
        }
        return;
    }
    // An own index of -1 leaves the board's local player as it was.
    if (message.ownIndex != -1)
    {
        board->setLocalPlayerIndex(message.ownIndex);
    }
    // Both are counted over the whole message so that a full board or many long names give one log
    // line and not one for each player.
    std::size_t refused = 0;
    std::size_t cut = 0;
    for (const SLeaderboardEntry& entry : message.entries)
    {
        const CString whole(entry.name.c_str());
        const CString name = limitTextBytes(whole, CClientLeaderboard::C_MAX_NAME_BYTES);
        // A name was cut if its length changed. The name is counted before setPlayer answers, so a
        // refused player with a long name adds to both counts.
        cut += name.getLength() != whole.getLength() ? 1 : 0;
        refused += board->setPlayer(static_cast<std::uint32_t>(entry.index), name, entry.team, entry.kills,
                                    entry.deaths)
                       ? 0
                       : 1;
    }
    if (refused != 0 || cut != 0)
    {
        logPrint("Warning: leaderboard: %zu players refused (the board holds %zu), %zu names cut to %zu bytes\n",
                 refused, CClientLeaderboard::C_MAX_PLAYERS, cut, CClientLeaderboard::C_MAX_NAME_BYTES);
    }
}

void CClientNetworkManager::_componentEvent(CGameMessageReader& reader)
{
    SComponentEventMessage message;
    message.read(reader);
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (actors == nullptr)
    {
        return;
    }
    for (const SComponentEventRecord& record : message.records)
    {
        // The table's own range error for an id beyond it.
        CMyEntity* actor = actors->m_actors[record.actorId].get();
        ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
        CHardpointComponent* hardpointComp = actor != nullptr ? *actor->getComponent<CHardpointComponent>() : nullptr;
        if (hardpointComp == nullptr)
        {
            // A missing actor or one without hardpoints skips its own record only; the records
            // after it still fire.
            continue;
        }
        for (std::uint8_t hardpoint : record.hardpoints)
        {
            // All hardpoints of a record are fired with the record's one fire value, in the order
            // they were sent.
            hardpointComp->fire(hardpoint, record.fireValue);
        }
    }
}

void CClientNetworkManager::_indicator(CGameMessageReader& reader)
{
    SIndicatorMessage message;
    message.read(reader);
    ORVANE_ASSERT_TEXT(message.actorId != C_LIST_END, "actorID != (TUShort)-1");
    if (CHUDPipe* hud = hudOf(m_client.get()))
    {
        hud->getIndicators()->addIndicator(
            message.actorId, message.position, message.actorClassId, message.indicatorType, message.teamId,
            _boundedText(message.label, CIndicatorsManager::C_MAX_LABEL_BYTES, "indicator label"), message.radius,
            message.flags);
    }
}

void CClientNetworkManager::_removeActorReference(CGameMessageReader& reader)
{
    SRemoveActorReferenceMessage message;
    message.read(reader);
    ORVANE_ASSERT_TEXT(message.actorId != C_LIST_END, "actorID != (TUShort)-1");
    if (CHUDPipe* hud = hudOf(m_client.get()))
    {
        // Only the HUD's indicators are told to drop the actor; the actor itself is not touched
        // here.
        hud->getIndicators()->removeReferenceToActor(message.actorId);
    }
}

void CClientNetworkManager::_indicatorPositions(CGameMessageReader& reader)
{
    SIndicatorPositionsMessage message;
    message.read(reader);
    CHUDPipe* hud = hudOf(m_client.get());
    if (hud == nullptr)
    {
        return;
    }
    for (const SIndicatorPosition& record : message.records)
    {
        // The call stands outside the assertion, so the position is updated even in a build where
        // assertions expand to nothing. An unknown id does not stop the records after it.
        const bool known = hud->getIndicators()->updatePosition(record.actorId, record.position);
        ORVANE_ASSERT_TEXT(known, "indicator != nullptr");
    }
}

void CClientNetworkManager::_indicatorUpdate(CGameMessageReader& reader)
{
    SIndicatorUpdateMessage message;
    message.read(reader);
    CHUDPipe* hud = hudOf(m_client.get());
    if (hud == nullptr)
    {
        return;
    }
    CIndicatorsManager* indicators = hud->getIndicators();
    const SClientIndicatorInfo* indicator = indicators->getIndicator(message.actorId);
    // An entry that exists but is not active counts as unknown: its update is asserted and then
    // dropped, so no fields are written into an unused indicator.
    const bool known = indicator != nullptr && indicator->m_active != 0;
    ORVANE_ASSERT_TEXT(known, "indicator != nullptr");
    if (known)
    {
        indicators->updateFields(message.actorId, message.changes, message.actorClassId, message.indicatorType,
                                 message.teamId, message.flags,
                                 _boundedText(message.label, CIndicatorsManager::C_MAX_LABEL_BYTES, "indicator label"),
                                 message.radius);
    }
}

void CClientNetworkManager::_tradeRoutes(CGameMessageReader& reader)
{
    STradeRoutesMessage message;
    message.read(reader);
    CHUDPipe* hud = hudOf(m_client.get());
    if (hud == nullptr || hud->m_tradeRoute == nullptr)
    {
        return;
    }
    // The list is built in full and handed over in one call, so a message without routes sets an
    // empty list.
    CArray<STradeRouteInfo> routes;
    for (const auto& route : message.routes)
    {
        STradeRouteInfo info;
        info.m_fromActorID = route[0];
        info.m_toActorID = route[1];
        routes.add(info);
    }
    hud->m_tradeRoute->setRoutes(routes);
}

void CClientNetworkManager::_battleMissions(CGameMessageReader& reader)
{
    SBattleMissionsMessage message;
    message.read(reader);
    CClient* client = m_client.get();
    CClientGameManager* game = client != nullptr ? client->m_gameManager.get() : nullptr;
    CClientMissionManager* missions = game != nullptr ? game->m_missionManager.get() : nullptr;
    if (missions == nullptr)
    {
        return;
    }
    // With replace set, missions that the message does not name disappear; with 0 the records are
    // merged into those already there. The message has been read in full by now, so one that ends
    // early does not clear anything.
    if (message.replace != 0)
    {
        missions->clearMissions();
    }
    std::size_t refused = 0;
    for (const SBattleMissionRecord& record : message.missions)
    {
        // The battle id selects the mission's place, so it is checked before use. A refused record
        // is skipped and counted, and the others are still applied.
        if (record.battleId >= CClientMissionManager::C_MAX_BATTLES)
        {
            ++refused;
            continue;
        }
        SClientBattleMission mission;
        mission.m_battleID = record.battleId;
        mission.m_targetID = record.targetActorId;
        mission.m_defendingTeam = record.defendingTeam;
        mission.m_showOdds = record.showOdds;
        mission.m_timer = record.timer;
        mission.m_critical = static_cast<std::uint8_t>(record.critical);
        std::copy(record.teamValues.begin(), record.teamValues.end(), mission.m_teamValues);
        missions->setBattleMission(record.battleId, mission);
    }
    if (refused != 0)
    {
        logPrint("Warning: %zu battle missions refused: battle ids are below %u\n", refused,
                 CClientMissionManager::C_MAX_BATTLES);
    }
}
