// The HUD's indicator records and the player's target selection over a client with its actor manager, player,
// state machine and sounds on the FMOD stand-in, and a HUD pipe on the suite's Direct3D 11 stand-in: records
// added and removed as the server's messages do, their interpolated positions, their display flags against local
// actors and a planet, the detection and selection sounds, and the selection reaching the player's ship.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/HUDIndicatorsSuite.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/GameTypes.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDIndicatorsTest
{
    // Gives the tests here their own suite name over the shared fixture, whose add, spawn, slot,
    // selector and instances helpers they use throughout. HUDTargetSelectorTest extends it with a
    // fixed set of targets.
    class HUDIndicatorsTest : public CHUDIndicatorsSuiteTest
    {
    };

    // Follows one record through add, re-add and removal. The array is indexed by actor id, so
    // adding 4200 to an empty array makes 4201 slots, and the ids below it become free slots with
    // team 255.
    TEST_F(HUDIndicatorsTest, SlotsAreAddedAndFreedWithTheirChecks)
    {
        CLogCapture log;
        add(4200, TType::SmallShip, SVec3DD(5.0, 0.0, 0.0), 2, 3.0f, 7);
        // The range check only logs: id 4200 is over the limit, yet the record is still stored, as
        // the size and field checks below confirm.
        EXPECT_EQ(countOf(log.read(), "actorID < 4096"), 1u);
        ASSERT_EQ(indicators().getIndicators().getSize(), 4201u);
        // Capacity grows by powers of two: 4096 is too small for 4201 slots, so the next doubling,
        // 8192, is where it stops.
        EXPECT_EQ(indicators().getIndicators().getCapacity(), 8192u) << "doubled from 1";
        EXPECT_TRUE(slot(4200).m_active);
        EXPECT_EQ(slot(4200).m_actorID, 4200u);
        EXPECT_EQ(slot(4200).m_classID, 7u);
        EXPECT_EQ(slot(4200).m_position, SVec3DD(5.0, 0.0, 0.0));
        EXPECT_TRUE(slot(17).isFree());
        EXPECT_EQ(slot(17).m_teamID, 255);

        // A non-zero timer is planted so that the re-add can be seen to reset the whole record,
        // not just overwrite the fields it was passed.
        slot(4200).m_threatTimer = 3.0f;
        add(4200, TType::Structure, SVec3DD(1.0, 0.0, 0.0));
        EXPECT_EQ(countOf(log.read(), "!indicator->m_active"), 1u);
        EXPECT_EQ(slot(4200).m_type, type(TType::Structure));
        EXPECT_EQ(slot(4200).m_threatTimer, 0.0f) << "initialised again";

        indicators().removeReferenceToActor(4200);
        EXPECT_FALSE(slot(4200).m_active);
        EXPECT_TRUE(slot(4200).isFree());
        // Removal marks the slot free and replaces its name, but leaves other fields such as the
        // type stale. Code that reads a slot must therefore test isFree or m_active first.
        EXPECT_EQ(slot(4200).m_name, CString("_deleted_"));
        EXPECT_EQ(slot(4200).m_type, type(TType::Structure)) << "kept until added again";
        EXPECT_EQ(slot(4200).m_positionInterpolator, nullptr);
        indicators().removeReferenceToActor(17);
        // The searched text is also contained in "!indicator->m_active", and the log is read from
        // its beginning each time. The re-add's message therefore counts again: one from there
        // plus one for removing free slot 17 gives 2.
        EXPECT_EQ(countOf(log.read(), "indicator->m_active"), 2u) << "one from the re-add, one from the free slot";

        // Outside the array nothing at all happens: not even the selection named by the id is dropped.
        selector().m_targetActorID = 5000;
        indicators().removeReferenceToActor(5000);
        EXPECT_EQ(selector().getTargetActorID(), 5000);
        EXPECT_EQ(instances("Selected"), 0);
        EXPECT_EQ(indicators().getIndicators().getSize(), 4201u);
    }

    // Each row starts from the same record and passes the same new values, so the flags alone
    // decide what changes.
    TEST_F(HUDIndicatorsTest, FieldUpdatesWriteOnlyTheFlaggedFields)
    {
        add(6, TType::SmallShip, SVec3DD(0.0, 0.0, 0.0), 2, 3.0f, 7);
        // Bit 0x01 covers the class id, the two bits of 0x06 the type and team, and the three bits
        // of 0x38 the server flags, name and size. The expected columns mix old and new values
        // accordingly: 0x06 gives type 4 and team 0 but leaves class 7 and "Contact".
        const struct
        {
            std::uint8_t flags;
            std::uint32_t classID;
            std::uint8_t type;
            std::uint8_t team;
            std::uint16_t serverFlags;
            const char* name;
            double size;
        } cases[] = {
            {0x00, 7, 1, 2, 0, "Contact", 3.0},
            {0x01, 9, 1, 2, 0, "Contact", 3.0},
            {0x06, 7, 4, 0, 0, "Contact", 3.0},
            {0x38, 7, 1, 2, 1, "Gate", 12.5},
        };
        for (const auto& c : cases)
        {
            ASSERT_TRUE(indicators().updateFields(6, c.flags, 9, type(TType::Structure), 0, 1, "Gate", 12.5f));
            EXPECT_EQ(slot(6).m_classID, c.classID) << int(c.flags);
            EXPECT_EQ(slot(6).m_type, c.type) << int(c.flags);
            EXPECT_EQ(slot(6).m_teamID, c.team) << int(c.flags);
            EXPECT_EQ(slot(6).m_serverFlags, c.serverFlags) << int(c.flags);
            EXPECT_EQ(slot(6).m_name, CString(c.name)) << int(c.flags);
            EXPECT_EQ(slot(6).m_size, c.size) << int(c.flags);
            // With all six bits set, the original values are written back, so no row depends on
            // the one before it.
            indicators().updateFields(6, 0x3F, 7, type(TType::SmallShip), 2, 0, "Contact", 3.0f);
        }
        // Adding id 6 made seven slots, 0 to 6, so 7 is the first index past the end. The update
        // returns false and does not grow the array.
        EXPECT_FALSE(indicators().updateFields(7, 0x3F, 9, 4, 0, 1, "Gate", 12.5f)) << "outside the array";
    }

    // Adding or removing a record only raises a request in m_detectedIn or m_detectedOut. The next
    // update turns it into a sound or discards it, so the tests that expect no request read the
    // counters before calling update.
    TEST_F(HUDIndicatorsTest, DetectionsAreAnnouncedOnceASecondAndNeverForTheViewer)
    {
        spawnPlayer();
        // A timer never started counts from the clock's origin: the first request may sound at once.
        indicators().m_detectedInTimer = CTimer();
        indicators().m_detectedOutTimer = CTimer();
        add(10, TType::SmallShip, SVec3DD(500.0, 0.0, 0.0));
        add(11, TType::MediumShip, SVec3DD(0.0, 600.0, 0.0));
        indicators().update(0.3f);
        // Two records were added before this update, but the requests merge into one sound.
        EXPECT_EQ(instances("DetectedIn"), 1);
        add(12, TType::Structure, SVec3DD(50000.0, 0.0, 0.0));
        indicators().update(0.3f);
        EXPECT_EQ(instances("DetectedIn"), 1) << "within the second";
        // The counter is cleared even though no sound was played. Otherwise the structure's
        // request would sound late, once the second had passed.
        EXPECT_EQ(indicators().m_detectedIn, 0) << "the request is dropped, not kept";

        // A far ship and a crate are not announced; the viewer's own record never is.
        indicators().m_detectedInTimer = CTimer();
        add(13, TType::SmallShip, SVec3DD(5000.0, 0.0, 0.0));
        add(14, TType::Crate, SVec3DD(5.0, 0.0, 0.0));
        EXPECT_EQ(indicators().m_detectedIn, 0);
        // Record 1 belongs to the player's own ship, which is why its removal raises no request.
        indicators().removeReferenceToActor(1);
        EXPECT_EQ(indicators().m_detectedOut, 0);
        // Outside the states 4 to 7 nothing is announced.
        m_client->m_stateManager->m_state = TClientState::Waiting;
        // This removal also frees slot 12, so the later add under Observing starts from a free
        // slot and not from an active one.
        indicators().removeReferenceToActor(12);
        EXPECT_EQ(indicators().m_detectedOut, 0);
        m_client->m_stateManager->m_state = TClientState::Observing;
        add(12, TType::Structure, SVec3DD(50000.0, 0.0, 0.0));
        indicators().removeReferenceToActor(12);
        indicators().update(0.3f);
        EXPECT_EQ(instances("DetectedOut"), 1) << "a structure at any distance";
    }

    // All records are laid out once, then each row changes only the selection and runs one update.
    // The flags are recomputed from scratch each time, so a row's selection does not leak into the
    // next.
    TEST_F(HUDIndicatorsTest, DisplayFlagsFollowTypeDistanceSelectionAndPlanets)
    {
        spawnPlayer();
        // The camera at the player's ship looking down +z; a moon of radius 100 at 500 along z.
        spawn(2, Moon, SVec3DD(0.0, 0.0, 500.0), 255, 100.0);
        add(2, TType::Planet, SVec3DD(0.0, 0.0, 500.0), 255, 100.0f);
        add(20, TType::Crate, SVec3DD(500.0, 0.0, 0.0), 255, 0.5f);
        add(21, TType::Crate, SVec3DD(0.0, 15.0, 0.0), 255, 0.1f);
        add(22, TType::Structure, SVec3DD(-50000.0, 0.0, 0.0));
        add(23, TType::SmallShip, SVec3DD(0.0, -2000.0, 0.0));
        // Ships 24 and 25 are both on lines of sight that pass through the moon, which spans z 400
        // to 600. Only size separates them: a tenth of the moon's radius is 10, so size 5 is
        // hidden and size 11 is not.
        add(24, TType::SmallShip, SVec3DD(0.0, 0.0, 800.0), 2, 5.0f);
        add(25, TType::LargeShip, SVec3DD(0.0, 1.0, 800.0), 2, 11.0f);
        // In these rows 0x20 marks a record too distant to show and 0x10 one hidden behind a
        // planet. Selecting the crate at 500 gives 0x03, and the crate at 15 gets 0x04 as well.
        // The two ships behind the moon are masked to 0x10, because their other bits are not under
        // test.
        const struct
        {
            const char* what;
            std::int32_t selected;
            std::uint32_t id;
            std::uint32_t expected;
            std::uint32_t mask;
        } cases[] = {
            {"a crate 500 away, not selected", -1, 20, 0x00, 0xFF},
            {"the same crate selected", 20, 20, 0x03, 0xFF},
            {"a crate selected at 15", 21, 21, 0x07, 0xFF},
            {"a structure 50000 away", -1, 22, 0x07, 0xFF},
            {"a ship 2000 away with no reason to show", -1, 23, 0x20, 0xFF},
            {"a ship behind the moon", -1, 24, 0x10, 0x10},
            {"a ship larger than a tenth of the moon's radius", -1, 25, 0x00, 0x10},
            {"the moon itself", -1, 2, 0x05, 0xFF},
        };
        for (const auto& c : cases)
        {
            // The -1 in the table becomes the largest unsigned value, which is the selector's
            // "nothing selected".
            selector().m_targetActorID = static_cast<std::uint32_t>(c.selected);
            indicators().update(0.016f);
            EXPECT_EQ(slot(c.id).m_displayFlags & c.mask, c.expected) << c.what;
        }
        EXPECT_TRUE(slot(22).m_highlighted) << "a structure within 100000";
        EXPECT_FLOAT_EQ(slot(23).m_age, 1.0f) << "distant records are fully grown";
        EXPECT_NEAR(slot(20).m_distance, 500.0, 1e-9);
        EXPECT_TRUE(slot(24).m_onHelmet) << "straight ahead";
        // Helmet coordinates run as fractions of the visor, so 0.5 is the horizontal middle, where
        // a ship on the camera's axis must land.
        EXPECT_NEAR(slot(24).m_helmetCoords.x, 0.5f, 1e-3f);
        EXPECT_FALSE(slot(20).m_onHelmet) << "off to the side";
    }

    // Sets two stations at similar distances on opposite sides, one friendly and one hostile, and
    // a ship that has the player selected. One update must then tell them apart.
    TEST_F(HUDIndicatorsTest, TheNearestStructureResupplyAndThreatsStandOut)
    {
        CActorComponent* me = spawnPlayer();
        spawn(30, Station, SVec3DD(150.0, 0.0, 0.0), 1, 20.0);
        add(30, TType::Structure, SVec3DD(150.0, 0.0, 0.0), 1, 20.0f);
        spawn(31, Station, SVec3DD(-190.0, 0.0, 0.0), 2, 20.0);
        add(31, TType::Structure, SVec3DD(-190.0, 0.0, 0.0), 2, 20.0f);
        CActorComponent* hunter = spawn(32, Ship, SVec3DD(0.0, 900.0, 0.0), 2);
        // The hunter's selected actor is 1, the player's ship. That choice is what makes the
        // hunter a threat to the viewer.
        hunter->m_selectedActorID.setStoredValues(1);
        add(32, TType::SmallShip, SVec3DD(0.0, 900.0, 0.0));
        me->m_trackedActorID.setStoredValues(31);
        indicators().update(0.016f);
        // The friendly station is the nearest structure and the nearest friendly resupply point.
        EXPECT_EQ(slot(30).m_displayFlags, 0x4Fu);
        EXPECT_EQ(slot(31).m_displayFlags, 0x07u) << "tracked and a structure within 1000, but an enemy's";
        // The timer stands at exactly 30 after a 0.016 step, so the update that finds the threat
        // does not also count time off it.
        EXPECT_FLOAT_EQ(slot(32).m_threatTimer, 30.0f);
        EXPECT_TRUE(slot(32).m_highlighted);
        EXPECT_EQ(slot(32).m_displayFlags & 0x03u, 0x03u);
        // The local actor's place overrides the server's.
        EXPECT_EQ(slot(32).m_position, SVec3DD(0.0, 900.0, 0.0));
        EXPECT_EQ(slot(30).m_size, 20.0);
    }

    // Imitates a server that reports a position once a second while the HUD draws at 30 frames a
    // second. The x of the marker is recorded after each frame to check that interpolation fills
    // the gap.
    TEST_F(HUDIndicatorsTest, OneUpdateASecondMovesTheMarkerEveryFrame)
    {
        spawnPlayer();
        add(40, TType::SmallShip, SVec3DD(0.0, 0.0, 0.0));
        const float dt = 1.0f / 30.0f;
        std::vector<double> xs;
        for (int second = 0; second < 4; ++second)
        {
            // The reports are x = 0, 10, 20 and 30, one second apart, which gives the velocity of
            // 10 checked below.
            ASSERT_TRUE(indicators().updatePosition(40, SVec3DD(10.0 * second, 0.0, 0.0)));
            for (int frame = 0; frame < 30; ++frame)
            {
                indicators().update(dt);
                xs.push_back(slot(40).m_position.x);
            }
        }
        EXPECT_EQ(slot(40).m_updateCount, 4u);
        EXPECT_EQ(slot(40).m_velocity, SVec3DD(10.0, 0.0, 0.0));
        // From the second second on, the marker moves forward every frame by well under a whole step.
        for (std::size_t k = 31; k < xs.size(); ++k)
        {
            EXPECT_GT(xs[k], xs[k - 1]) << "frame " << k;
            EXPECT_LT(xs[k] - xs[k - 1], 2.0) << "frame " << k;
        }
        // A record for a slot the server removed, or never added, is skipped.
        indicators().removeReferenceToActor(40);
        EXPECT_FALSE(indicators().updatePosition(40, SVec3DD(1.0, 2.0, 3.0)));
        EXPECT_FALSE(indicators().updatePosition(39, SVec3DD(1.0, 2.0, 3.0)));
        EXPECT_FALSE(indicators().updatePosition(4000, SVec3DD(1.0, 2.0, 3.0)));
        // Runs a frame over the freed slot, whose interpolator is gone, to show that update passes
        // over it.
        indicators().update(dt);
    }

    // Feeds two managers identical records and reports, updates one on a single thread and the
    // other on eight, and requires exactly equal results. Any dependence on how the records are
    // split between threads would show up as a difference.
    TEST_F(HUDIndicatorsTest, ThePoolGivesWhatOneThreadGives)
    {
        spawnPlayer();
        spawn(2, Moon, SVec3DD(0.0, 0.0, 3000.0), 255, 100.0);
        CRefPtr<CIndicatorsManager> pooled = CRefPtr<CIndicatorsManager>::adopt(new CIndicatorsManager(m_pipe.get()));
        CIndicatorsManager* managers[] = {&indicators(), pooled.get()};
        // spawnPlayer puts the player's record only into the suite's own manager, so the second
        // one needs its own copy. Without it the two arrays would differ at slot 1.
        pooled->addIndicator(1, SVec3DD(0.0, 0.0, 0.0), Ship, type(TType::SmallShip), 1, "Me", 1.0f, 0);
        std::uint32_t seed = 12345;
        // A linear congruential generator whose unsigned multiplication wraps at 2^32 by design.
        // Dropping the low 8 bits leaves 24, and dividing by 2^24 gives a value from 0 up to but
        // not including 1. The fixed seed makes each run use the same sequence.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        struct SAdd
        {
            std::uint32_t id;
            SVec3DD position;
            std::uint8_t type;
            float size;
        };
        // The random values are drawn once and stored, so both managers receive the same records
        // whatever order the draws happen in.
        std::vector<SAdd> adds;
        // Ids start after the player (1) and the moon (2) and advance by 1 to 3, which leaves free
        // slots among the used ones for both update paths to skip.
        for (std::uint32_t id = 3; id < 700; id += 1 + static_cast<std::uint32_t>(next() * 3.0))
        {
            adds.push_back({id, SVec3DD(next() * 4000.0 - 2000.0, next() * 400.0 - 200.0, next() * 6000.0),
                            static_cast<std::uint8_t>(next() * 12.0), static_cast<float>(next() * 20.0)});
        }
        for (CIndicatorsManager* manager : managers)
        {
            for (const SAdd& a : adds)
            {
                manager->addIndicator(a.id, a.position, 1, a.type, 2, "N", a.size, 0);
            }
        }
        for (int frame = 0; frame < 20; ++frame)
        {
            // Reports arrive at frames 0, 5, 10 and 15, every 0.25 seconds of simulated time, so
            // the frames between them exercise the interpolation. Each report shifts a record by
            // the frame number along x, always from its first position.
            if (frame % 5 == 0)
            {
                for (CIndicatorsManager* manager : managers)
                {
                    for (const SAdd& a : adds)
                    {
                        manager->updatePosition(a.id, a.position + SVec3DD(frame, 0.0, 0.0));
                    }
                }
            }
            managers[0]->updateOn(1, 0.05f);
            managers[1]->updateOn(8, 0.05f);
        }
        const CArray<SClientIndicatorInfo>& one = managers[0]->getIndicators();
        const CArray<SClientIndicatorInfo>& many = managers[1]->getIndicators();
        ASSERT_EQ(one.getSize(), many.getSize());
        std::uint32_t shown = 0;
        for (std::uint64_t i = 0; i < one.getSize(); ++i)
        {
            // Floating-point values are compared exactly on purpose: each record must go through
            // the same arithmetic in both managers, so not even the last bit may differ.
            EXPECT_EQ(one[i].m_position, many[i].m_position) << i;
            EXPECT_EQ(one[i].m_displayFlags, many[i].m_displayFlags) << i;
            EXPECT_EQ(one[i].m_onHelmet, many[i].m_onHelmet) << i;
            EXPECT_EQ(one[i].m_helmetCoords.x, many[i].m_helmetCoords.x) << i;
            EXPECT_EQ(one[i].m_age, many[i].m_age) << i;
            // Counts the records that have some display flag but neither the distant bit 0x20 nor
            // the hidden bit 0x10. If it stayed at 0, the comparisons above could pass on records
            // that show nothing.
            shown += (one[i].m_displayFlags & 0x30u) == 0 && one[i].m_displayFlags != 0 ? 1u : 0u;
        }
        EXPECT_GT(shown, 0u) << "the fixture shows something";
    }

    // Slot 3 is freed again before the sample is taken, so the array holds nine slots but only 1
    // and 8 are in use. The graph must count the records and not the array's size.
    TEST_F(HUDIndicatorsTest, TheActorsGraphCountsTheRecordsInUse)
    {
        spawnPlayer();
        add(3, TType::SmallShip, SVec3DD(10.0, 0.0, 0.0));
        add(8, TType::Structure, SVec3DD(20.0, 0.0, 0.0));
        indicators().removeReferenceToActor(3);
        m_pipe->m_debugGraphsVisible = true;
        m_pipe->update(0.02f);
        const CClientDisplayGraph& graph = *m_pipe->m_graphs[CHUDPipe::GraphActors];
        // One pipe update adds one sample, which is why index 0 is the value to check.
        ASSERT_EQ(graph.m_series[1].getSize(), 1u);
        EXPECT_EQ(graph.m_series[1][0], 2.0f) << "the player's and the structure's";
        EXPECT_EQ(graph.m_series[0][0], 1.0f) << "one actor exists";
    }

    // Actor 50 has a record but was never spawned, so its state can come only from the indicator.
    // Id -1 in the result means that nothing is known, both for a free slot inside the array and
    // for an id beyond its end.
    TEST_F(HUDIndicatorsTest, TheActorStateFallsBackOnTheIndicatorRecord)
    {
        spawnPlayer();
        add(50, TType::MediumShip, SVec3DD(7.0, 8.0, 9.0), 2, 4.0f);
        const SActorSnapshot known = m_actors->getActorState(50);
        EXPECT_EQ(known.m_actorID, 50);
        EXPECT_EQ(known.m_position, SVec3DD(7.0, 8.0, 9.0));
        EXPECT_EQ(known.m_size, 4.0);
        EXPECT_EQ(known.m_teamID, 2);
        EXPECT_EQ(m_actors->getActorState(1).m_actorID, 1) << "the local actor first";
        EXPECT_EQ(m_actors->getActorState(49).m_actorID, -1) << "a free slot knows nothing";
        EXPECT_EQ(m_actors->getActorState(3000).m_actorID, -1);
    }

    // Renders the HUD's world pass into its buffer, reads the pixels back and compares them with a
    // projection worked out by hand, first with world debugging off and then on.
    TEST_F(HUDIndicatorsTest, TheAiDebugTargetIsALineFromTheSelectedActorToItsAim)
    {
        spawnPlayer();
        CActorComponent* target = spawn(5, Ship, SVec3DD(-1.0, 0.0, 10.0), 2);
        target->m_aiDebugTargetPos.setStoredValues(SVec3DD(1.0, 0.0, 10.0));
        add(5, TType::SmallShip, SVec3DD(-1.0, 0.0, 10.0));
        // 60 degrees in radians, used as the vertical field of view both by the camera and by the
        // hand projection below.
        constexpr double C_FOV = 1.0471976;
        constexpr std::uint32_t C_W = 640;
        constexpr std::uint32_t C_H = 360;
        CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
        camera->setNearPlane(0.01f);
        camera->setFarPlane(1000.0f);
        camera->setFieldOfView(static_cast<float>(C_FOV));
        camera->setAspectRatio(static_cast<float>(C_W) / static_cast<float>(C_H));
        // The 3D part of the HUD pass into the HUD buffer, read back.
        const auto draw = [&] {
            CDX11Renderer* renderer = sharedRenderer();
            renderer->beginFrame();
            CRenderTargetView* buffer = m_pipe->m_hudBuffer.get();
            renderer->setRenderTargets(1, &buffer, nullptr);
            renderer->setViewport(SViewport(static_cast<float>(C_W), static_cast<float>(C_H)));
            // Clearing to zero alpha makes any non-zero alpha in the read-back a drawn pixel. Both
            // the coverage count and the checks beyond the line's ends rely on this.
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_pipe->_renderWorld(camera.get());
            renderer->endFrame();
            return readSubresource(*sharedDevice(),
                                   static_cast<CDX11Texture*>(m_pipe->m_hudBuffer->getTexture())->getResource(), 0);
        };
        const auto at = [](const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y) {
            // Pixels are addressed as 4 bytes each in tightly packed rows of C_W, so the constants
            // must match the HUD buffer's size. Byte 3 is the alpha.
            return bytes.data() + (std::size_t{y} * C_W + x) * 4;
        };
        selector().m_targetActorID = 5;
        const std::vector<std::uint8_t> hidden = draw();
        std::size_t covered = 0;
        for (std::size_t k = 3; k < hidden.size(); k += 4)
        {
            covered += hidden[k] != 0 ? 1 : 0;
        }
        EXPECT_EQ(covered, 0u) << "world debug drawing is off";

        m_pipe->m_worldDebugVisible = true;
        const std::vector<std::uint8_t> shown = draw();
        // The camera at the origin looks down +z: x / z through the lens, the line on the middle row.
        const double f = 1.0 / std::tan(C_FOV / 2.0);
        // Projects x at depth 10 to a pixel column. f is about 1.732, and times 360 / 640 / 10 it
        // gives 0.0974 for x = 1, so the ends fall near columns 288.8 and 351.2.
        const auto column = [&](double x) { return (f * C_H / C_W * x / 10.0 + 1.0) / 2.0 * C_W; };
        const double left = column(-1.0);
        const double right = column(1.0);
        // The line should span about 62 columns. The check ensures that the loop below has an
        // interior to test.
        ASSERT_GT(right - left, 40.0);
        for (std::uint32_t x = 0; x < C_W; ++x)
        {
            const std::uint8_t* upper = at(shown, x, C_H / 2 - 1);
            const std::uint8_t* lower = at(shown, x, C_H / 2);
            // The line lies at y = 0, exactly on the border between rows 179 and 180, so
            // rasterisation may favour either. The row with the higher alpha is taken.
            const std::uint8_t* p = upper[3] >= lower[3] ? upper : lower;
            // Columns near the two ends are left unchecked, from 1.5 pixels inside to 2.5 outside,
            // because coverage there depends on how the line's ends are drawn.
            if (x > left + 1.5 && x < right - 1.5)
            {
                EXPECT_TRUE(p[0] > 200 && p[1] > 200 && p[2] < 60 && p[3] > 200)
                    << "yellow at column " << x << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
                    << int(p[3]);
            }
            else if (x < left - 2.5 || x > right + 2.5)
            {
                EXPECT_EQ(p[3], 0) << "nothing beyond the line's ends at column " << x;
            }
        }
        EXPECT_EQ(at(shown, C_W / 2, C_H / 2 + 20)[3], 0) << "one line, no more";
    }

    // The selection over candidates 4, 9 and 17 (a friend, an enemy, a mine), with the viewer's own record, a
    // distant ship and a free slot between them.
    class HUDTargetSelectorTest : public HUDIndicatorsTest
    {
    protected:
        void SetUp() override
        {
            HUDIndicatorsTest::SetUp();
            m_player = spawnPlayer(1, 1);
            add(4, TType::SmallShip, SVec3DD(30.0, 0.0, 0.0), 1);
            add(9, TType::LargeShip, SVec3DD(0.0, 40.0, 0.0), 2);
            add(12, TType::SmallShip, SVec3DD(0.0, 5000.0, 0.0), 2);
            add(17, TType::Mine, SVec3DD(0.0, 0.0, 60.0), 2);
            // Candidates are chosen by what the last update worked out, such as display flags, so
            // the records must go through one update before any selection.
            indicators().update(0.016f);
        }

        CActorComponent* m_player = nullptr;
    };

    // Candidates come out in ascending id order. The viewer's own record 1 is left out, and so is
    // the ship 12 at 5000, which is too far to be shown.
    TEST_F(HUDTargetSelectorTest, NextAndPreviousCycleThroughTheShownIndicators)
    {
        CArray<std::uint32_t> all;
        selector().collectCandidates(all, CClientTargetSelector::C_MODE_ALL);
        ASSERT_EQ(all.getSize(), 3u);
        EXPECT_EQ(all[0], 4u);
        EXPECT_EQ(all[1], 9u);
        EXPECT_EQ(all[2], 17u);
        CArray<std::uint32_t> enemies;
        selector().collectCandidates(enemies, CClientTargetSelector::C_MODE_ENEMIES);
        ASSERT_EQ(enemies.getSize(), 1u) << "no friend, no mine";
        EXPECT_EQ(enemies[0], 9u);
        CArray<std::uint32_t> none;
        // Mode 1 matches none of these records, so an empty result is a normal outcome.
        selector().collectCandidates(none, 1);
        EXPECT_TRUE(none.isEmpty());

        const struct
        {
            bool next;
            std::uint32_t from;
            // Rows 1 and 2 wrap around at either end. An id that is not a candidate, such as 30,
            // leads to the first candidate, 4, in both directions. The last two rows are plain
            // steps.
            std::int32_t to;
        } cases[] = {{true, 17, 4}, {false, 4, 17}, {true, 30, 4}, {false, 30, 4}, {true, 4, 9}, {false, 9, 4}};
        int sounds = 0;
        for (const auto& c : cases)
        {
            // The starting point is written directly, so that the one new sound per row comes from
            // the selection call alone.
            selector().m_targetActorID = c.from;
            c.next ? selector().selectNext() : selector().selectPrevious();
            EXPECT_EQ(selector().getTargetActorID(), c.to) << (c.next ? "next from " : "previous from ") << c.from;
            EXPECT_EQ(instances("Selected"), ++sounds);
        }
        // Without a viewed actor the request is refused aloud.
        m_client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
        selector().selectNext();
        EXPECT_EQ(instances("GenericFailure"), 1);
    }

    // Closeness is scored as squared distance, plus 10000 for a target that is not a threat. Ships
    // within about 31.6 are considered first, and friends and unaligned ships are passed over
    // however near they are.
    TEST_F(HUDTargetSelectorTest, ClosestTakesNearShipsFirstThenThreatsAndNeverFriends)
    {
        // An enemy ship 20 away: 400 + 10000, taken in the first pass over the nearer mine.
        add(5, TType::SmallShip, SVec3DD(0.0, 0.0, 20.0), 2);
        add(6, TType::Mine, SVec3DD(0.0, 0.0, 10.0), 2);
        add(7, TType::SmallShip, SVec3DD(0.0, 0.0, 5.0), 255);
        add(8, TType::SmallShip, SVec3DD(0.0, 0.0, 4.0), 1);
        indicators().update(0.016f);
        selector().selectClosest();
        EXPECT_EQ(selector().getTargetActorID(), 5);
        EXPECT_EQ(instances("Selected"), 1);

        // None within 31.6: a threatening capital ship 150 away (22500) loses to a calm ship 50 away (12500).
        indicators().removeReferenceToActor(5);
        add(10, TType::LargeShip, SVec3DD(150.0, 0.0, 0.0), 2);
        add(11, TType::SmallShip, SVec3DD(0.0, -50.0, 0.0), 2);
        indicators().update(0.016f);
        // Set after the update, so the values are used just as written. A threat avoids the 10000
        // penalty, yet 150 squared is 22500, more than the calm ship's 2500 + 10000.
        slot(10).m_threatTimer = 30.0f;
        // At its old place 40 away, ship 9 would score 1600 + 10000 = 11600 and beat ship 11.
        // Moved to 400 away, it no longer competes.
        slot(9).m_position = SVec3DD(0.0, 400.0, 0.0);
        selector().selectClosest();
        EXPECT_EQ(selector().getTargetActorID(), 11);

        // Only friends and the unaligned left: refused.
        for (std::uint32_t id : {9u, 10u, 11u, 17u})
        {
            indicators().removeReferenceToActor(id);
        }
        const int failures = instances("GenericFailure");
        selector().selectClosest();
        // The mine 6, only 10 away, is also still there, and the request is refused all the same.
        // The count is compared with the one taken just before, so earlier failures do not matter.
        EXPECT_EQ(instances("GenericFailure"), failures + 1);
    }

    // Follows one selection to the places that mirror it: the ship's selected actor, the target of
    // each of its fire groups, and the input controller.
    TEST_F(HUDTargetSelectorTest, TheSelectionReachesTheShipAndItsFireGroups)
    {
        // The player was spawned first, so the front entity is the player's ship.
        CHardpointComponent* hardpoints = *m_entities.front()->getComponent<CHardpointComponent>();
        ASSERT_EQ(hardpoints->m_groups.getSize(), 2u);
        selector().setTarget(9);
        EXPECT_EQ(m_player->m_selectedActorID.getValue(), 9);
        for (std::uint64_t g = 0; g < 2; ++g)
        {
            // Actor 9 was never spawned here, so its indicator record alone is enough for the
            // weapons to accept it as a target.
            EXPECT_EQ(hardpoints->m_groups[g].m_target->getValue(), 9) << "known from its record";
        }
        // An id nobody knows: the ship reports it, its weapons aim at nothing.
        selector().setTarget(40);
        EXPECT_EQ(m_player->m_selectedActorID.getValue(), 40);
        // 0xFFFF is how the ship and its fire groups express "no target", while the selector's own
        // value reads as -1.
        EXPECT_EQ(hardpoints->m_groups[0].m_target->getValue(), 0xFFFF);
        // The control schemes read the same selection.
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        selector().setTarget(17);
        // selectedTargetID is not accessible from the test. A derived class may form a pointer to
        // the inherited member through its own name, and that pointer can then be applied to any
        // controller.
        struct CProbe : CClientInputController
        {
            static std::int32_t read(const CClientInputController& scheme)
            {
                return (scheme.*(&CProbe::selectedTargetID))();
            }
        };
        EXPECT_EQ(CProbe::read(*m_client->m_inputSystem->getController()), 17);

        // "TargetNone" drops it aloud and tells the ship; without a selection it does nothing.
        selector().removeReferenceToActor(CClientTargetSelector::C_NONE);
        EXPECT_EQ(selector().getTargetActorID(), -1);
        EXPECT_EQ(m_player->m_selectedActorID.getValue(), 0xFFFF);
        EXPECT_EQ(hardpoints->m_groups[1].m_target->getValue(), 0xFFFF);
        // The setTarget calls above made no sound. The single one comes from dropping the
        // selection.
        EXPECT_EQ(instances("Selected"), 1);
        selector().removeReferenceToActor(CClientTargetSelector::C_NONE);
        EXPECT_EQ(instances("Selected"), 1);
    }

    // Goes through a formation's whole life by way of the warnings it raises and the offset stored
    // in the controller.
    TEST_F(HUDTargetSelectorTest, AFormationIsAcquiredKeptInTheLeadersFrameAndLost)
    {
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        CClientInputController& scheme = *m_client->m_inputSystem->getController();
        // Returns the priority of the first warning with the given id, or -1 if there is none, so
        // one helper checks both presence and priority.
        const auto priorityOf = [&](const char* id) {
            const CArray<SClientWarningMessage>& warnings = m_pipe->getWarnings()->m_warnings;
            for (std::uint64_t i = 0; i < warnings.getSize(); ++i)
            {
                if (warnings[i].m_id == CNameTag(id).getID())
                {
                    return warnings[i].m_priority;
                }
            }
            return -1;
        };
        // A leader at rest 50 ahead: its frame looks from the ship towards it.
        spawn(33, Ship, SVec3DD(0.0, 0.0, 50.0), 2);
        add(33, TType::SmallShip, SVec3DD(0.0, 0.0, 50.0));
        selector().setTarget(33);
        EXPECT_EQ(priorityOf("UI_Warning_Formation_Acquired"), -1) << "no formation, no warning";
        scheme.m_formationMode = CClientInputController::Fixed;
        // Selecting 9 in between makes 33 a fresh selection, this time with the formation mode
        // already on.
        selector().setTarget(9);
        selector().setTarget(33);
        EXPECT_EQ(priorityOf("UI_Warning_Formation_Acquired"), 2);
        // The offset is the ship's place as seen from the leader: 0 - 50 = -50 along z. Adding it
        // back to the leader's 50 gives the formation point 0, where the ship already is.
        EXPECT_EQ(scheme.m_formationOffset, SVec3DD(0.0, 0.0, -50.0));
        SVec3DD point;
        ASSERT_TRUE(scheme.getFormationPoint(point));
        EXPECT_EQ(point, SVec3DD(0.0, 0.0, 0.0)) << "the ship's own place";

        // The server takes the leader away: lost, first at the removal's priority, then at the selection's.
        indicators().removeReferenceToActor(33);
        EXPECT_EQ(selector().getTargetActorID(), -1);
        EXPECT_EQ(priorityOf("UI_Warning_Formation_Lost"), 2);
        EXPECT_EQ(scheme.m_formationMode, CClientInputController::Fixed) << "the mode itself stays";
        // priorityOf stops at the first match, so the earlier warnings are cleared to let the next
        // check see only the new one.
        m_pipe->getWarnings()->m_warnings.clear();
        selector().setTarget(9);
        // Called on the controller directly, so that only its own handling of the loss is seen,
        // with priority 3 instead of the 2 above.
        scheme.removeReferenceToActor(9);
        EXPECT_EQ(priorityOf("UI_Warning_Formation_Lost"), 3);
    }

    // Contrasts the ways a target can vanish. Removal through the manager also clears the ship's
    // selection and sounds, while a slot merely found unusable during the frame clears the
    // selector alone.
    TEST_F(HUDTargetSelectorTest, ARemovedTargetIsDroppedAloudAndAFreedSlotSilently)
    {
        selector().setTarget(9);
        indicators().removeReferenceToActor(9);
        EXPECT_EQ(selector().getTargetActorID(), -1);
        EXPECT_EQ(m_player->m_selectedActorID.getValue(), 0xFFFF);
        EXPECT_EQ(instances("Selected"), 1);

        // Found free by the HUD's frame: none, without a sound, and the ship keeps its last report.
        selector().setTarget(4);
        // Frees the record behind the manager's back, so nobody is notified and only the pipe's
        // own check in update can notice.
        indicators().getIndicators()[4].m_actorID = SClientIndicatorInfo::C_NONE;
        m_pipe->update(0.016f);
        EXPECT_EQ(selector().getTargetActorID(), -1);
        EXPECT_EQ(m_player->m_selectedActorID.getValue(), 4);
        EXPECT_EQ(instances("Selected"), 1);
        // A selection beyond the array goes the same way.
        selector().m_targetActorID = 4000;
        m_pipe->update(0.016f);
        EXPECT_EQ(selector().getTargetActorID(), -1);
        // The server's end of the game empties the records.
        m_client->m_networkManager =
            CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        CGameMessageWriter writer;
        // The message is serialised and handed to dispatch as bytes, so reading it is tested along
        // with its effect on the state and the records.
        SSetStateMessage{4, 0}.write(writer);
        m_client->m_networkManager->dispatch(writer.getBytes().data(), writer.getBytes().size());
        m_client->m_networkManager = nullptr;
        EXPECT_EQ(m_client->getState(), TClientState::Waiting);
        EXPECT_TRUE(indicators().getIndicators().isEmpty());
    }

    // Compares markers by their helmet coordinates, and only those flagged as on the visor take
    // part.
    TEST_F(HUDTargetSelectorTest, CenterTakesTheProjectedMarkerNearestTheCursor)
    {
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        CClientCursor* cursor = m_client->m_inputSystem->getCursor();
        cursor->m_pointerMode = true;
        cursor->m_position = SVec2DF(960.0f, 540.0f);
        // The mine straight ahead is the only marker on the visor.
        indicators().update(0.016f);
        ASSERT_TRUE(slot(17).m_onHelmet);
        ASSERT_FALSE(slot(4).m_onHelmet);
        selector().selectCenter();
        EXPECT_EQ(selector().getTargetActorID(), 17);
        EXPECT_EQ(instances("Selected"), 1);
        // A marker near the cursor that is not on the visor is never taken.
        slot(4).m_helmetCoords = SVec2DF(0.5f, 0.5f);
        slot(17).m_helmetCoords = SVec2DF(0.9f, 0.9f);
        selector().m_targetActorID = CClientTargetSelector::C_NONE;
        selector().selectCenter();
        EXPECT_EQ(selector().getTargetActorID(), 17);
        // With its flag cleared as well, no marker is left on the visor and the request fails with
        // a sound.
        slot(17).m_onHelmet = 0;
        selector().selectCenter();
        EXPECT_EQ(instances("GenericFailure"), 1);
    }

    // The player's target keys: released events through the client's input events reach the selector while an
    // actor is viewed.
    TEST_F(HUDTargetSelectorTest, TheTargetKeysReachTheSelectorWhileAnActorIsViewed)
    {
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        const auto release = [this](const char* name)
        {
            SInputEvent event;
            event.name = name;
            event.type = TInputEventType::ToggleButton;
            return m_client->onAction(event, true);
        };
        // The rows build on each other, each starting from the selection the last one left.
        // "TargetPrev" after "TargetNone" gives 4 because with nothing selected the first
        // candidate is taken. "TargetClosest" gives 9, the only enemy ship shown, and
        // "TargetCenter" gives 17, the only marker on the visor.
        const struct
        {
            const char* name;
            std::int32_t selected;
        } keys[] = {{"TargetNext", 4}, {"TargetNext", 9}, {"TargetPrev", 4}, {"TargetNone", -1}, {"TargetPrev", 4},
                    {"TargetClosest", 9}, {"TargetCenter", 17}};
        for (const auto& key : keys)
        {
            EXPECT_TRUE(release(key.name)) << key.name;
            EXPECT_EQ(selector().getTargetActorID(), key.selected) << key.name;
        }
        // Observing still views; without a viewed actor the keys are not taken.
        m_client->m_stateManager->m_state = TClientState::Observing;
        EXPECT_TRUE(release("TargetNone"));
        EXPECT_EQ(selector().getTargetActorID(), -1);
        m_client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
        // A false result means the event was not consumed, and the selection stays as it was.
        EXPECT_FALSE(release("TargetNext"));
        EXPECT_EQ(selector().getTargetActorID(), -1);
    }
} // namespace HUDIndicatorsTest
