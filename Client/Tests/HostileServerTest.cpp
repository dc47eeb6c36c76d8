// What a hostile server may send after a valid login, through the client's dispatch into a client with a real HUD,
// actors with physics bodies and physics steps: each message ends the connection with its reason or is refused
// with one log line, and the frames after it run without a failed assertion.
#include "Client/Fuzz/ClientHUDDispatchInput.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"
#include "OrvaneTestPaths.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Engine::Fuzzing::SClientHUDWorld;

namespace HostileServerTest
{
    constexpr float C_NAN = std::numeric_limits<float>::quiet_NaN();
    constexpr float C_INFINITY = std::numeric_limits<float>::infinity();
    // The expected log texts further down spell these ids out as digits, 1 for the own ship and 2
    // for the other, so a change of either id has to be made in those strings too.
    constexpr std::uint32_t C_OWN_SHIP = SClientHUDWorld::C_OWN_SHIP;
    constexpr std::uint32_t C_OTHER_SHIP = SClientHUDWorld::C_OTHER_SHIP;

    template <typename TMessage> std::vector<std::uint8_t> bytesOf(const TMessage& message)
    {
        return SClientHUDWorld::bytesOf(message);
    }

    SActorPose pose(const SVec3DD& position)
    {
        return SClientHUDWorld::pose(position);
    }

    // The payload callback fills a writer of its own, and the bytes it leaves become the body of a
    // game event addressed to the own ship. The event travels as the id of its name, not as text.
    std::vector<std::uint8_t> eventBytes(const char* name, const std::function<void(CGameMessageWriter&)>& payload)
    {
        CGameMessageWriter writer;
        payload(writer);
        return bytesOf(SGameEventMessage{C_OWN_SHIP, CNameTag(name).getID(), writer.getBytes()});
    }

    // The write order is the format: a byte, the duration, three signed bytes, then six strings
    // with the title first. A changed order or count would make the client read other fields than
    // the test means to send.
    std::vector<std::uint8_t> popupBytes(float duration, const char* title)
    {
        return eventBytes("Popup",
                          [&](CGameMessageWriter& out)
                          {
                              out.writeUInt8(0);
                              out.writeFloat(duration);
                              for (int i = 0; i < 3; ++i)
                              {
                                  out.writeInt8(0);
                              }
                              for (const char* text : {title, "Text", "Footer", "", "", ""})
                              {
                                  out.writeString(text);
                              }
                          });
    }

    // The hostile server's world on the suite's device, with the test fonts.
    class HostileServerTest : public CSharedDeviceSuiteTest
    {
    public:
        static void SetUpTestSuite()
        {
            // The fonts are switched before the base's suite setup, so whatever that setup builds
            // already finds them.
            Orvane::Platform::Tests::useTestFonts();
            CSharedDeviceSuiteTest::SetUpTestSuite();
        }

    protected:
        void SetUp() override
        {
            // The base runs first because the world below is built on sharedRenderer().
            CSharedDeviceSuiteTest::SetUp();
            m_world = std::make_unique<SClientHUDWorld>(sharedRenderer(), m_folder, ORVANE_SOURCE_DIR "/Data/Dev");
            m_pipe = m_world->hud.get();
            // Two frames pass before each test, so hostile messages meet a world that is already
            // running rather than one just built.
            m_world->runFrames(2);
        }

        void TearDown() override
        {
            // The raw pointer leads into the world, so it is cleared before the world goes; the
            // world in turn goes before the base's teardown, as it was built on the base's
            // renderer.
            m_pipe = nullptr;
            m_world.reset();
            CSharedDeviceSuiteTest::TearDown();
        }

        void dispatch(const std::vector<std::uint8_t>& bytes) { m_world->dispatch(bytes); }
        void runFrames(int count) { m_world->runFrames(count); }
        CClient* client() const { return m_world->client.get(); }

        // The dispatch's answer: the text of the exception that would close the connection, or empty.
        std::string refusal(const std::vector<std::uint8_t>& bytes)
        {
            // Only a CException counts as an answer. Any other exception leaves this method and
            // fails the test.
            try
            {
                dispatch(bytes);
            }
            catch (const CException& exception)
            {
                return exception.getMessage().getBuffer();
            }
            return std::string();
        }

        CTempFolder m_folder;
        std::unique_ptr<SClientHUDWorld> m_world;
        // Borrowed from m_world, valid from SetUp to TearDown.
        CHUDPipe* m_pipe = nullptr;
    };

    // Counts occurrences that do not overlap, since the search resumes behind each hit: "aa" is
    // found twice in "aaaa". The part must not be empty, or the search would never move on.
    std::size_t countOf(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        {
            ++count;
        }
        return count;
    }

    // Each case sets exactly one of closes and logged and leaves the other null; the test loop
    // picks its checks by whether closes is null.
    struct SHostileCase
    {
        const char* name;
        // Called once, when the case's turn comes. Some of the lambdas hold references to the
        // test's local poses and missions, so those must outlive the table.
        std::function<std::vector<std::uint8_t>()> message;
        // The reason the connection closes with, or null: the message is refused with this log line instead.
        const char* closes;
        // Turned into a std::string when closes is null, so it must not be null then.
        const char* logged;
        // The actor the client flies afterwards.
        std::uint32_t controlled = C_OWN_SHIP;
    };

    TEST_F(HostileServerTest, EachMessageClosesTheConnectionOrIsRefusedWithOneLine)
    {
        SActorPose nanTurn = pose(SVec3DD(0.0, 5.0, 0.0));
        nanTurn.orientation.fill(C_NAN);
        // One bad component is enough here, while the orientation above is bad throughout.
        SActorPose nanPlace = pose(SVec3DD(C_NAN, 0.0, 0.0));
        // Place and orientation stay usable, so the refusal can only come from the spin.
        SActorPose infiniteSpin = pose(SVec3DD(0.0, 0.0, 10.0));
        infiniteSpin.angularVelocity = SVec3DD(0.0, C_INFINITY, 0.0);
        SPlayerStateCorrectionMessage correction;
        // An identity rotation keeps the velocity as the one unusable value of the correction.
        correction.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        correction.linearVelocity = SVec3DD(C_NAN, 0.0, 0.0);
        std::vector<SBattleMissionRecord> missions(2000);
        for (std::size_t i = 0; i < missions.size(); ++i)
        {
            // The ids run from 256 to 2255: all fit the 16 bits of the field, and all lie above
            // the highest id allowed, 255.
            missions[i].battleId = static_cast<std::uint16_t>(256 + i);
        }
        // The cases share one world and run in this order, so each must leave the own ship flyable
        // for the next. That is why the deletion comes last.
        const std::vector<SHostileCase> cases = {
            {"NaN orientation of a new ship", [&] { return bytesOf(SCreateActorMessage{7, 0, 2, nanTurn}); },
             "Received an unusable pose for actor 7\n", nullptr},
            {"NaN position of a new ship", [&] { return bytesOf(SCreateActorMessage{8, 0, 2, nanPlace}); },
             "Received an unusable pose for actor 8\n", nullptr},
            {"infinite spin of a ship placed anew", [&] { return bytesOf(SActorUpdateMessage{C_OTHER_SHIP, infiniteSpin}); },
             "Received an unusable pose for actor 2\n", nullptr},
            {"NaN position in a state record",
             []
             {
                 // A record of actor 2 whose position comes as raw floats (kind 4), the rest as kind 0.
                 CGameMessageWriter writer;
                 writer.writeUInt16(25);
                 writer.writeUInt16(C_OTHER_SHIP);
                 writer.writeUInt32(64);
                 // The word is 10 + 64 = 74; the 4 shifted up by four bits is the position's kind
                 // named above.
                 writer.writeUInt32((5u << 1) | (4u << 4));
                 // Only the middle float is NaN, so checking just the first one would let the
                 // record through.
                 for (float value : {1.0f, C_NAN, 0.0f})
                 {
                     writer.writeFloat(value);
                 }
                 writer.writeUInt16(0xFFFF);
                 return writer.takeBytes();
             },
             "Received an unusable pose for actor 2\n", nullptr},
            {"NaN velocity in the own ship's correction", [&] { return bytesOf(correction); },
             "Received an unusable pose for actor 1\n", nullptr},
            {"popup of NaN seconds", [] { return popupBytes(C_NAN, "Never"); }, nullptr,
             "Warning: popup of nan s refused: a popup lasts at most 10000 s\n"},
            {"popup of infinite seconds", [] { return popupBytes(C_INFINITY, "Never"); }, nullptr,
             "Warning: popup of inf s refused: a popup lasts at most 10000 s\n"},
            {"observing a ship beyond the table", [] { return bytesOf(SSetStateMessage{2, 90000}); }, nullptr,
             "Warning: server state 2 names actor 90000, which does not exist: set without an actor\n"},
            {"the game on a ship that does not exist", [] { return bytesOf(SSetStateMessage{1, 77}); }, nullptr,
             "Warning: server state 1 names actor 77, which does not exist: set without an actor\n",
             CClientPlayer::C_NONE},
            {"2000 battles of ids from 256", [&] { return bytesOf(SBattleMissionsMessage{1, missions}); }, nullptr,
             "Warning: 2000 battle missions refused: battle ids are below 256\n"},
            // Last: the own ship is gone for good.
            {"deleting the flown ship", [] { return bytesOf(SDeleteActorMessage{C_OWN_SHIP}); }, nullptr,
             "Warning: the server deleted actor 1, which the player flies or views\n", CClientPlayer::C_NONE},
        };
        for (const SHostileCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            // The log keeps growing over all cases; remembering its length here lets the checks
            // see this case's lines alone.
            const std::size_t start = testLog().size();
            const std::string closed = refusal(test.message());
            // The frames run after a closing message as well: a bad value that had reached an
            // actor or its body before the exception would show up in them.
            runFrames(2);
            const std::string log = testLog().substr(start);
            if (test.closes != nullptr)
            {
                EXPECT_EQ(closed, test.closes);
            }
            else
            {
                EXPECT_EQ(closed, "");
                // Exactly one, so the line must appear and must not be repeated by the two frames.
                EXPECT_EQ(countOf(log, test.logged), 1u) << log;
            }
            EXPECT_EQ(countOf(log, "Assert failed"), 0u) << log;
            // The two state messages with unknown actors differ here: state 2 with actor 90000
            // leaves the player on the own ship, state 1 with actor 77 leaves the player with
            // none.
            EXPECT_EQ(client()->m_player->m_controlledActorID, test.controlled);
            // Back on the own ship for the next case.
            dispatch(bytesOf(SSetStateMessage{1, C_OWN_SHIP}));
            // Holds after the last case too, where the own ship no longer exists: the state is set
            // even without an actor. The return message is sent after the case's log was taken, so
            // a warning from it is not counted.
            EXPECT_EQ(client()->getState(), TClientState::Ingame);
        }
        // Refused actors were never made, the refused missions never kept.
        EXPECT_EQ(m_world->actors->getActor(7), nullptr);
        EXPECT_EQ(m_world->actors->getActor(8), nullptr);
        // The list is refused as a whole, so not one of its 2000 entries may be found.
        EXPECT_TRUE(client()->m_gameManager->m_missionManager->m_missions.isEmpty());
        // The refused popups hold no later one back: the next is the one shown.
        dispatch(popupBytes(2.0f, "Shown"));
        runFrames(1);
        // Stops the test here if there is no popup, because the next lines read the first one.
        ASSERT_FALSE(m_pipe->m_popups.isEmpty());
        EXPECT_STREQ(m_pipe->m_popups[0]->m_title.getBuffer(), "Shown");
        // Time has to advance on the popup; being in the list alone would not prove that it runs.
        EXPECT_GT(m_pipe->m_popups[0]->m_elapsed, 0.0f);
    }
} // namespace HostileServerTest
namespace HostileServerTest
{
    // Long labels, texts, names and boards are held to the sizes the HUD shows; each message that was cut says so
    // once, and the frames after it draw them.
    TEST_F(HostileServerTest, ServerTextsLabelsAndBoardsStayWithinTheirSizes)
    {
        const std::size_t start = testLog().size();
        SIndicatorMessage indicator;
        indicator.actorId = 30;
        indicator.indicatorType = 1;
        indicator.teamId = 2;
        indicator.flags = 1;
        indicator.position = SVec3DD(0.0, 0.0, 30.0);
        indicator.label = std::string(950, 'W');
        indicator.radius = 5.0f;
        dispatch(bytesOf(indicator));
        CIndicatorsManager* indicators = m_pipe->getIndicators();
        ASSERT_NE(indicators->getIndicator(30), nullptr);
        // 'W' takes one byte, so the cut falls exactly on the limit of 256.
        EXPECT_EQ(indicators->getIndicator(30)->m_name.getLength(), 256);
        // A cut never splits a character: 100 three-byte characters keep 85 of them.
        SIndicatorUpdateMessage update;
        update.actorId = 30;
        // Only the label is marked as changed.
        update.changes = SIndicatorUpdateMessage::C_LABEL;
        for (int i = 0; i < 100; ++i)
        {
            update.label += "\xE2\x82\xAC";
        }
        dispatch(bytesOf(update));
        // 256 / 3 leaves 85 whole characters, and 85 * 3 = 255; a 256th byte would be the first of
        // a split character.
        EXPECT_EQ(indicators->getIndicator(30)->m_name.getLength(), 255);

        for (int i = 0; i < 600; ++i)
        {
            dispatch(bytesOf(STextMessage{2, std::string(3000, 'x')}));
        }
        CClientTextArea* chat = m_pipe->getChatArea();
        ASSERT_EQ(chat->m_lines.getSize(), CClientTextArea::C_MAX_LINES);
        EXPECT_EQ(chat->m_lines[0].m_text.getLength(), 1024);

        SLeaderboardMessage board;
        for (std::int32_t i = 0; i < 5000; ++i)
        {
            // Ids run from 0 to 4999 and only player 0 has an overlong name. Being first, that
            // player is among the 4096 kept, so the cut can be checked on the board; the other 904
            // are refused.
            board.entries.push_back({i, i == 0 ? std::string(2000, 'N') : "P" + std::to_string(i), 0, 0, 1});
        }
        dispatch(bytesOf(board));
        CClientLeaderboard* leaderboard = m_pipe->getLeaderboard();
        EXPECT_EQ(leaderboard->m_players.size(), CClientLeaderboard::C_MAX_PLAYERS);
        EXPECT_EQ(leaderboard->m_players.at(0).m_name.getLength(), 256);
        // A player the board holds is still updated when it is full.
        board.entries = {{7, "Seven", 3, 1, 1}};
        dispatch(bytesOf(board));
        EXPECT_STREQ(leaderboard->m_players.at(7).m_name.getBuffer(), "Seven");

        // The board is made visible so that the frames below have its full list and cut names to
        // draw.
        leaderboard->m_visible = true;
        runFrames(2);
        // Read after the frames, so a failed assertion while drawing is counted as well.
        const std::string log = testLog().substr(start);
        EXPECT_EQ(countOf(log, "Warning: indicator label of 950 bytes cut to 256\n"), 1u) << log;
        EXPECT_EQ(countOf(log, "Warning: indicator label of 300 bytes cut to 255\n"), 1u);
        // One line per message: 600 texts were sent and each was cut.
        EXPECT_EQ(countOf(log, "Warning: server text of 3000 bytes cut to 1024\n"), 600u);
        // Refusals and cuts of one message share a single line. 5000 - 4096 gives the 904, and the
        // later update of player 7 adds no such line.
        EXPECT_EQ(countOf(log, "Warning: leaderboard: 904 players refused (the board holds 4096), 1 names cut to 256 bytes\n"),
                  1u);
        EXPECT_EQ(countOf(log, "Assert failed"), 0u);
    }
} // namespace HostileServerTest
