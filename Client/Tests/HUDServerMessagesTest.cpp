// The server's texts, events and HUD messages as the network manager hands them to the HUD's records: the text
// areas and the warning band, popups, the "Fade" event, the leaderboard and the indicators. The messages are
// the bytes the stand-in server writes for its timeline.
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/HUDFrameSuite.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Types/CNameTag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDServerMessagesTest
{
    // The HUD of a client in game with a string table, fed by a network manager without a connection.
    class HUDServerMessagesTest : public CHUDTextFrameSuiteTest
    {
    protected:
        // The base class makes the pipe and the client first, as the lines below hang a string
        // table, a player and a network manager on them. The manager gets a null connection, so
        // what reaches it here comes through send().
        void SetUp() override
        {
            CHUDTextFrameSuiteTest::SetUp();
            const std::string strings = m_folder / "Strings.csv";
            // One string has a placeholder and one has none, so the tests can tell a filled
            // argument from a text taken as it stands. The semicolon between id and text has to
            // match the separator given to loadCSV.
            std::ofstream(strings) << "UI_Hold;Hold $(Arg1)!\nUI_Title;Sector\n";
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
            // The client holds the very pipe whose records the tests read back after a message.
            m_client->m_hudPipe = m_pipe;
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        }

        // The manager, built on the client, goes first, while the client still has its pipe and
        // player; the base class takes down the rest last.
        void TearDown() override
        {
            m_manager = nullptr;
            m_client->m_hudPipe = nullptr;
            m_client->m_player = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        // Writes the message with its own write() and hands the bytes straight to dispatch(), so
        // both the writing and the reading side are exercised. The call is direct, which lets a
        // test check the HUD's records on the next line. The bytes belong to the local writer,
        // which outlives the dispatch.
        template <typename TMessage> void send(const TMessage& message)
        {
            CGameMessageWriter writer;
            message.write(writer);
            m_manager->dispatch(writer.getBytes().data(), writer.getBytes().size());
        }

        // Packs twice: the payload writes the event's arguments into a writer of its own, and
        // those bytes become the body of a game event message that send() writes again. The event
        // travels as the id of its name's tag, and its arguments carry no names, so the payload
        // must write them in the order the receiver reads them.
        void sendEvent(const char* name, const std::function<void(CGameMessageWriter&)>& payload)
        {
            CGameMessageWriter writer;
            payload(writer);
            send(SGameEventMessage{7, CNameTag(name).getID(), writer.getBytes()});
        }

        // Localised messages carry this id in place of the string's name, so "UI_Hold" here has to
        // be spelled as in the table that SetUp writes.
        static std::uint32_t tagOf(const char* name) { return CNameTag(name).getID(); }

        CRefPtr<CClientNetworkManager> m_manager;
    };

    struct SArea
    {
        CClientTextArea* area;
        const char* name;
    };

    TEST_F(HUDServerMessagesTest, TextsGoToTheirAreaInTheirColourOrToTheWarningBand)
    {
        CClientTextArea* message = m_pipe->getMessageArea();
        CClientTextArea* chat = m_pipe->getChatArea();
        CClientTextArea* notification = m_pipe->getNotificationArea();
        CClientWarningArea* warnings = m_pipe->getWarnings();
        // A line already in the area makes the emptying by kind 3 visible: without it the count
        // checked after the loop would be 2, not 1.
        notification->addLineDefault("earlier");
        const SColorF red(1.0f, 0.0f, 0.0f, 1.0f);
        const SColorF teal(0.333f, 0.815f, 0.725f, 1.0f);
        // Kinds 1, 2 and 3 have an area each, and 1 alone is red. Kinds 0 and 7 stand for those
        // without a case of their own, which fall back to the message area in teal.
        const struct
        {
            std::uint8_t kind;
            CClientTextArea* area;
            SColorF color;
        } cases[] = {{1, message, red}, {2, chat, teal}, {3, notification, teal}, {0, message, teal}, {7, message, teal}};
        for (const auto& test : cases)
        {
            SCOPED_TRACE(static_cast<int>(test.kind));
            // The kind is part of the text, so the last line of an area cannot match by being left
            // over from an earlier case.
            const std::string text = "Kind " + std::to_string(test.kind);
            send(STextMessage{test.kind, text});
            // Stops the test before the index below, as a size of 0 less 1 names no line.
            ASSERT_FALSE(test.area->m_lines.isEmpty());
            const SClientTextAreaLine& line = test.area->m_lines[test.area->m_lines.getSize() - 1];
            EXPECT_STREQ(line.m_text.getBuffer(), text.c_str());
            // Red and green are enough to tell the two colours apart: 1 and 0 against 0.333 and
            // 0.815.
            EXPECT_EQ(line.m_color.r, test.color.r);
            EXPECT_EQ(line.m_color.g, test.color.g);
            EXPECT_EQ(line.m_color.a, 1.0f);
            // No time passes between the message and this check, so the line still has its whole
            // duration.
            EXPECT_EQ(line.m_remaining, test.area->m_defaultDuration);
        }
        // Kind 3 emptied the third area first.
        ASSERT_EQ(notification->m_lines.getSize(), 1u);
        // The three lines come from kinds 1, 0 and 7.
        EXPECT_EQ(message->m_lines.getSize(), 3u);
        EXPECT_TRUE(warnings->m_warnings.isEmpty());

        // Kind 4 is a warning of 5 s, priority 2 for a text and 4 for a localised text with its argument.
        send(STextMessage{4, "Incoming"});
        ASSERT_EQ(warnings->m_warnings.getSize(), 1u);
        EXPECT_STREQ(warnings->m_warnings[0].m_text.getBuffer(), "Incoming");
        EXPECT_EQ(warnings->m_warnings[0].m_duration, 5.0f);
        EXPECT_EQ(warnings->m_warnings[0].m_priority, 2);
        // Emptied so that index 0 below is the localised warning and not "Incoming".
        warnings->m_warnings.clear();
        // The id finds "Hold $(Arg1)!" and the argument "fast" replaces the placeholder, which
        // gives "Hold fast!".
        send(SLocalizedTextMessage{4, tagOf("UI_Hold"), "fast"});
        ASSERT_EQ(warnings->m_warnings.getSize(), 1u);
        EXPECT_STREQ(warnings->m_warnings[0].m_text.getBuffer(), "Hold fast!");
        EXPECT_EQ(warnings->m_warnings[0].m_priority, 4);
        // Kind 2 leads to the chat area for a localised text as for a plain one; with no
        // placeholder and an empty argument the string is shown unchanged.
        send(SLocalizedTextMessage{2, tagOf("UI_Title"), ""});
        EXPECT_STREQ(chat->m_lines[chat->m_lines.getSize() - 1].m_text.getBuffer(), "Sector");

        // String id 0 shows nothing, whatever its kind.
        warnings->m_warnings.clear();
        // The sum over the three areas catches a stray line in whichever of them it lands. The
        // kinds below cover those areas and the warning band, and the argument "x" shows that an
        // argument without a string is not enough.
        const std::uint64_t lines = message->m_lines.getSize() + chat->m_lines.getSize() + notification->m_lines.getSize();
        for (std::uint8_t kind : {1, 2, 3, 4})
        {
            send(SLocalizedTextMessage{kind, 0, "x"});
        }
        EXPECT_EQ(message->m_lines.getSize() + chat->m_lines.getSize() + notification->m_lines.getSize(), lines);
        EXPECT_TRUE(warnings->m_warnings.isEmpty());
    }

    TEST_F(HUDServerMessagesTest, PopupsFadeTheLeaderboardAndIndicatorsFollowTheServer)
    {
        // A popup with its flags clear and no arguments shows the texts as sent; a flagged text is looked up by its
        // own name and an argument fills its placeholder.
        const auto popup = [&](std::int8_t flag, const char* first, const char* argument) {
            // The payload's order is the kind, the duration, three flags, then six strings: the
            // three texts followed by the arguments. Empty strings are written too, so the layout
            // stays the same whatever the popup uses. The first flag belongs to the title, the one
            // text this lambda can have looked up.
            sendEvent("Popup", [&](CGameMessageWriter& out) {
                out.writeUInt8(2);
                out.writeFloat(4.5f);
                out.writeInt8(flag);
                out.writeInt8(0);
                out.writeInt8(0);
                for (const char* text : {first, "Second $(Arg1)", "Third", argument, "", ""})
                {
                    out.writeString(text);
                }
            });
            // A new popup is appended, so the last one is the one just sent.
            return m_pipe->m_popups[m_pipe->m_popups.getSize() - 1];
        };
        // Compared with what the pipe already holds, not with zero.
        const std::uint64_t before = m_pipe->m_popups.getSize();
        CRefPtr<CClientPopupInfo> plain = popup(0, "UI_Hold", "");
        ASSERT_EQ(m_pipe->m_popups.getSize(), before + 1);
        EXPECT_EQ(plain->m_kind, 2);
        EXPECT_EQ(plain->m_duration, 4.5f);
        EXPECT_STREQ(plain->m_title.getBuffer(), "UI_Hold");
        EXPECT_STREQ(plain->m_text.getBuffer(), "Second $(Arg1)");
        EXPECT_STREQ(plain->m_footer.getBuffer(), "Third");
        CRefPtr<CClientPopupInfo> localized = popup(1, "UI_Hold", "on");
        EXPECT_STREQ(localized->m_title.getBuffer(), "Hold on!");

        // Set by hand, so that the false below can come from the event alone, which needs no
        // arguments.
        m_pipe->m_inGame = true;
        sendEvent("Fade", [](CGameMessageWriter&) {});
        EXPECT_FALSE(m_pipe->m_inGame);

        // The full board, then a score update; an index not on the board changes nothing.
        CClientLeaderboard* board = m_pipe->getLeaderboard();
        // The leading 0 marks a full board and the 2 is the local player's index. Players are
        // stored under the index in their entry, not by position: Bob is m_players[2] although the
        // board has two entries.
        send(SLeaderboardMessage{0, 2, {{1, "Ann", 3, 1, 0}, {2, "Bob", 0, 4, 1}}});
        EXPECT_EQ(board->m_localPlayerIndex, 2);
        ASSERT_EQ(board->m_players.size(), 2u);
        EXPECT_STREQ(board->m_players[2].m_name.getBuffer(), "Bob");
        EXPECT_EQ(board->m_players[2].m_teamID, 1);
        // The leading 1 marks a score update. Player 2 goes from 0 kills and 4 deaths to 5 and 6,
        // index 9 is not added, and -1 as the local player leaves the 2 from the full board in
        // place.
        send(SLeaderboardMessage{1, -1, {{2, "", 5, 6, 0}, {9, "", 7, 7, 0}}});
        EXPECT_EQ(board->m_players[2].m_kills, 5);
        EXPECT_EQ(board->m_players[2].m_deaths, 6);
        EXPECT_EQ(board->m_players.size(), 2u);
        // count() asks without adding, where indexing a standard map with 9 would create the
        // entry.
        EXPECT_EQ(board->m_players.count(9), 0u);
        EXPECT_EQ(board->m_localPlayerIndex, 2);

        // An indicator is added, renamed and removed.
        CIndicatorsManager* indicators = m_pipe->getIndicators();
        send(SIndicatorMessage{12, 4, 1, 2, 1, SVec3DD(1.0, 2.0, 3.0), "Depot", 40.0f});
        const SClientIndicatorInfo* indicator = indicators->getIndicator(12);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(indicator->m_active, 1);
        EXPECT_EQ(indicator->m_teamID, 2);
        EXPECT_STREQ(indicator->m_name.getBuffer(), "Depot");
        SIndicatorUpdateMessage update;
        update.actorId = 12;
        // The bits name the fields that apply. Team 0 is a real value, so without its bit it could
        // not be told from a team left unset.
        update.changes = SIndicatorUpdateMessage::C_LABEL | SIndicatorUpdateMessage::C_TEAM;
        update.teamId = 0;
        update.label = "Relay";
        send(update);
        indicator = indicators->getIndicator(12);
        EXPECT_STREQ(indicator->m_name.getBuffer(), "Relay");
        EXPECT_EQ(indicator->m_teamID, 0);
        send(SIndicatorPositionsMessage{{{12, SVec3DD(4.0, 5.0, 6.0)}}});
        // Adding and renaming the indicator did not count as position updates: the one counted is
        // the message just sent.
        EXPECT_EQ(indicators->getIndicator(12)->m_updateCount, 1u);
        send(SRemoveActorReferenceMessage{12});
        // Removal frees the record but leaves it reachable under its id, so a pointer that is not
        // null does not mean that an indicator is up.
        EXPECT_TRUE(indicators->getIndicator(12)->isFree());
        // An update or positions of an indicator that is gone are read and skipped.
        send(update);
        send(SIndicatorPositionsMessage{{{12, SVec3DD(4.0, 5.0, 6.0)}}});
        EXPECT_TRUE(indicators->getIndicator(12)->isFree());
    }

    // A recording started while indicators are up holds them, so its playback places, moves and renames them
    // without one failed assertion.
    TEST_F(HUDServerMessagesTest, AReplayStartedMidGameShowsTheIndicatorsAlreadyUp)
    {
        // The log may hold text from before this test; the check at the end reads from here on.
        const std::size_t logStart = testLog().size();
        // Taken before the actor manager is built and put back at the end, so the application
        // leaves the test with the loader it came with.
        const CRefPtr<CActorLoader> loader = m_application->m_actorLoader;
        auto actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
        m_client->m_actorManager = actors.get();
        CIndicatorsManager* indicators = m_pipe->getIndicators();
        send(SIndicatorMessage{12, 4, 4, 2, 1, SVec3DD(1.0, 2.0, 3.0), "Depot", 40.0f});
        send(SIndicatorMessage{14, 3, 1, 1, 0, SVec3DD(9.0, 0.0, 0.0), "Gone", 5.0f});
        // Moves the indicator before the recording starts. Playback must therefore open at (4, 5,
        // 6), its place at that moment, and not at (1, 2, 3), where it was added.
        send(SIndicatorPositionsMessage{{{12, SVec3DD(4.0, 5.0, 6.0)}}});
        send(SRemoveActorReferenceMessage{14});

        const std::string path = m_folder / "replay.bin";
        ASSERT_TRUE(m_manager->startRecording(path.c_str()));
        // Puts half a second between the start of the recording and the move and rename below, so
        // playback can be looked at before and after them.
        m_manager->update(0.5f);
        send(SIndicatorPositionsMessage{{{12, SVec3DD(7.0, 8.0, 9.0)}}});
        SIndicatorUpdateMessage update;
        update.actorId = 12;
        update.changes = SIndicatorUpdateMessage::C_LABEL;
        update.label = "Relay";
        send(update);
        // The recording ends with its manager, before the file is opened for playback.
        m_manager = nullptr;

        // Back at the menu, where the HUD holds no indicators, and played from there.
        indicators->clear();
        m_client->m_stateManager->m_state = TClientState::Menu;
        m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        m_client->m_networkManager = m_manager;
        ASSERT_TRUE(m_manager->startPlayback(path.c_str()));
        // 0.1 s is short of the 0.5 s at which the changes were recorded, so this shows the state
        // the recording opened with.
        m_manager->update(0.1f);
        const SClientIndicatorInfo* indicator = indicators->getIndicator(12);
        ASSERT_NE(indicator, nullptr);
        EXPECT_EQ(indicator->m_active, 1);
        EXPECT_EQ(indicator->m_type, 4);
        EXPECT_EQ(indicator->m_teamID, 2);
        EXPECT_EQ(indicator->m_serverFlags, 1);
        EXPECT_EQ(indicator->m_receivedPosition, SVec3DD(4.0, 5.0, 6.0));
        EXPECT_STREQ(indicator->m_name.getBuffer(), "Depot");
        // A removed indicator is not brought back.
        const SClientIndicatorInfo* gone = indicators->getIndicator(14);
        // A missing record and a free one both mean that nothing is shown for 14.
        EXPECT_TRUE(gone == nullptr || gone->isFree());
        // Playback is now at 1.1 s, past the move and the rename at 0.5 s.
        m_manager->update(1.0f);
        indicator = indicators->getIndicator(12);
        EXPECT_EQ(indicator->m_receivedPosition, SVec3DD(7.0, 8.0, 9.0));
        EXPECT_STREQ(indicator->m_name.getBuffer(), "Relay");
        const std::string log = testLog().substr(logStart);
        EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;

        // The client lets go of the manager before the fixture does, and the actors are removed
        // while the client still has their manager.
        m_client->m_networkManager = nullptr;
        m_manager = nullptr;
        actors->removeAllActors();
        m_client->m_actorManager = nullptr;
        m_application->m_actorLoader = loader;
    }
} // namespace HUDServerMessagesTest
