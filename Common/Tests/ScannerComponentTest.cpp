/*
 * Checks how a scanner keeps reports about other actors as echoes, ages and smooths them from
 * frame to frame, and finally drops them. The fixture builds one actor with an actor component,
 * attaches the scanner from a separate equipment element and switches scanning on. The tests feed
 * reports through addOrUpdateEcho, pass time with updateScanner and read the echo's fields back.
 * Scanning has to be on while time passes, because an update with it off empties the echo list.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CScannerComponent.h"
#include "LogText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_scanned = "<Scanned><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent></Scanned>";
    const char* const s_scannerEquipment = "<Scanner1><Power>55.5</Power></Scanner1>";

    class ScannerComponentTest : public CActorClassTest
    {
    protected:
        // The members below are initialised before this body runs, so the equipment XML is ready
        // when its root goes to attachComponent. The class has to be loaded before an actor is
        // made from index 0. The checks use EXPECT because gtest does not allow ASSERT, which
        // returns from its function, in a constructor.
        ScannerComponentTest()
        {
            loadClasses({s_scanned});
            m_actor = manager().createActor(0, 0);
            EXPECT_TRUE(manager().attachComponent(0, CNameTag("CScannerComponent"), m_power.getRoot()));
            m_scanner = component<CScannerComponent>(m_actor.get());
            m_scanner->m_scan.setValue(true);
        }

        // Runs the scanner for the time in equal frames.
        void run(float seconds, float frame)
        {
            // The quotient of two floats can land just below a whole number, and a plain cast
            // would then lose a frame. Rounding gives 150 frames for 1.5 s at 0.01 s.
            const int frames = static_cast<int>(std::lround(seconds / frame));
            for (int i = 0; i < frames; ++i)
            {
                CScannerComponent::updateScanner(frame, m_actor.get());
            }
        }

        // Returns null when the actor has no echo. The pointer leads into the scanner's own array,
        // so the tests fetch it again after updates, which may remove entries.
        const SScanEcho* echo(std::int32_t actorID) const
        {
            const std::int32_t index = m_scanner->findScanEcho(actorID);
            return index >= 0 ? &m_scanner->m_echoes[static_cast<std::uint64_t>(index)] : nullptr;
        }

        CXML m_power{s_scannerEquipment, static_cast<std::uint32_t>(std::strlen(s_scannerEquipment))};
        CRefPtr<CMyEntity> m_actor;
        CScannerComponent* m_scanner = nullptr;
    };
} // namespace

TEST_F(ScannerComponentTest, ReportsAddAndRenewEchoes)
{
    ASSERT_NE(m_scanner, nullptr);
    EXPECT_EQ(m_scanner->m_power, 55.5f);
    EXPECT_EQ(m_scanner->findScanEcho(5), -1);
    // The arguments are actor id, value, period, strength and life time in seconds. A first report
    // starts the smoothed fields at the reported figures and the ratio at 1, so a new echo does
    // not creep up from zero.
    m_scanner->addOrUpdateEcho(5, 2.0f, 0.5f, 0.8f, 2.0f);
    m_scanner->addOrUpdateEcho(9, 1.0f, 0.25f, 1.0f, 2.0f);
    EXPECT_EQ(m_scanner->findScanEcho(9), 1);
    const SScanEcho* fresh = echo(5);
    EXPECT_EQ(fresh->m_smoothedValue, 2.0f);
    EXPECT_EQ(fresh->m_previousPeriod, 0.5f);
    EXPECT_EQ(fresh->m_smoothedStrength, 0.8f);
    EXPECT_EQ(fresh->m_valueRatio, 1.0f);

    // A second report renews the age and the reported values and keeps what was smoothed: the echo
    // outlives its first life time.
    run(1.5f, 0.01f);
    // 1.5 s of the 2 s life are used up here. Without this renewal the next run would end at 2.5
    // s, after expiry, with a strength of 0.
    m_scanner->addOrUpdateEcho(5, 6.0f, 1.0f, 0.4f, 2.0f);
    const SScanEcho* renewed = echo(5);
    EXPECT_EQ(renewed->m_age, 0.0f);
    EXPECT_EQ(renewed->m_value, 6.0f);
    EXPECT_EQ(renewed->m_baseStrength, 0.4f);
    EXPECT_NEAR(renewed->m_smoothedValue, 2.0f, 1e-4f);
    EXPECT_NEAR(renewed->m_smoothedPeriod, 0.5f, 1e-4f);
    run(1.0f, 0.01f);
    EXPECT_GT(echo(5)->m_strength, 0.0f);
    EXPECT_EQ(m_scanner->findScanEcho(5), 0);
}

TEST_F(ScannerComponentTest, AnEchoPulsesForItsLifeThenFadesAndGoes)
{
    m_scanner->addOrUpdateEcho(5, 1.0f, 0.01f, 1.0f, 2.0f);
    // Both start values lie outside the swing of 0.75 to 1.25, so the first frame replaces them.
    // The 199 frames stop at 1.99 s, one short of the life time, so each sample comes from a live
    // echo.
    float lowest = 2.0f;
    float highest = 0.0f;
    for (int i = 0; i < 199; ++i)
    {
        CScannerComponent::updateScanner(0.01f, m_actor.get());
        lowest = std::min(lowest, echo(5)->m_strength);
        highest = std::max(highest, echo(5)->m_strength);
    }
    // cos(phase * 0.1 / 0.011) swings the strength between 0.75 and 1.25 times the reported one.
    EXPECT_GT(highest, 1.2f);
    EXPECT_LT(lowest, 0.8f);
    EXPECT_GE(lowest, 0.75f - 1e-5f);
    // Three more frames reach 2.02 s, past the life time even if the summed age is slightly short.
    // The strength drops to 0 at once, while the smoothed strength keeps the echo in the list.
    run(0.03f, 0.01f);
    ASSERT_NE(echo(5), nullptr);
    EXPECT_EQ(echo(5)->m_strength, 0.0f);

    // Expired: the smoothed strength halves each second until it is below 0.005, then the echo goes.
    const float atExpiry = echo(5)->m_smoothedStrength;
    run(1.0f, 0.01f);
    EXPECT_NEAR(echo(5)->m_smoothedStrength, atExpiry * 0.5f, atExpiry * 1e-3f);
    float last = echo(5)->m_smoothedStrength;
    // One second of fading has already passed since atExpiry was taken. The 20 s bound ends the
    // loop should the echo stay.
    float seconds = 1.0f;
    while (echo(5) != nullptr && seconds < 20.0f)
    {
        last = echo(5)->m_smoothedStrength;
        CScannerComponent::updateScanner(0.01f, m_actor.get());
        seconds += 0.01f;
    }
    EXPECT_EQ(echo(5), nullptr);
    // The last value seen is already under the limit: the echo goes one update after crossing it.
    // A 0.01 s frame multiplies by 0.5^0.01, about 0.993, so that value stays above 0.99 of the
    // limit. From a strength of 1 the fade would take log2(200), about 7.64 s.
    EXPECT_LT(last, 0.005f);
    EXPECT_GT(last, 0.005f * 0.99f);
    EXPECT_NEAR(seconds, std::log2(atExpiry / 0.005f), 0.02f);
}

TEST_F(ScannerComponentTest, ScanningOffClearsEveryEchoAtTheNextUpdate)
{
    m_scanner->addOrUpdateEcho(5, 1.0f, 0.5f, 1.0f, 2.0f);
    m_scanner->addOrUpdateEcho(6, 1.0f, 0.5f, 1.0f, 2.0f);
    m_scanner->m_scan.setValue(false);
    EXPECT_EQ(m_scanner->m_echoes.getSize(), 2u);
    CScannerComponent::updateScanner(0.01f, m_actor.get());
    EXPECT_EQ(m_scanner->m_echoes.getSize(), 0u);
    EXPECT_FALSE(m_scanner->m_scan.getSyncedValue());
}

TEST_F(ScannerComponentTest, RemovingTheTrackedEchoForgetsIt)
{
    // A life time of 0 expires at once, and 0.01 halves to 0.005 in one second, so echoes 5 and 7
    // are gone well within the 2 s run. Echo 6 sits between them and lives on.
    m_scanner->addOrUpdateEcho(5, 1.0f, 0.5f, 0.01f, 0.0f);
    m_scanner->addOrUpdateEcho(6, 1.0f, 0.5f, 1.0f, 100.0f);
    m_scanner->addOrUpdateEcho(7, 1.0f, 0.5f, 0.01f, 0.0f);
    m_scanner->m_trackedEcho = 6;
    run(2.0f, 0.1f);
    EXPECT_EQ(m_scanner->m_echoes.getSize(), 1u);
    // The field holds an actor id, not an index: echo 6 has moved from index 1 to 0 and it still
    // reads 6.
    EXPECT_EQ(m_scanner->m_trackedEcho, 6);

    m_scanner->addOrUpdateEcho(8, 1.0f, 0.5f, 0.01f, 0.0f);
    m_scanner->m_trackedEcho = 8;
    run(2.0f, 0.1f);
    EXPECT_EQ(m_scanner->findScanEcho(8), -1);
    EXPECT_EQ(m_scanner->findScanEcho(6), 0);
    EXPECT_EQ(m_scanner->m_trackedEcho, -1);
}

TEST_F(ScannerComponentTest, ValueRatioIsSampledEverySecond)
{
    m_scanner->addOrUpdateEcho(5, 2.0f, 0.5f, 1.0f, 100.0f);
    m_scanner->addOrUpdateEcho(6, 0.0f, 0.5f, 1.0f, 100.0f);
    run(0.5f, 0.1f);
    // The new values arrive at 0.5 s, but the ratio waits for the full second: at 0.9 s it is
    // still 1, at 1.1 s it is 4 / 2 = 2, and 4 becomes the base of the next sample.
    m_scanner->addOrUpdateEcho(5, 4.0f, 0.25f, 1.0f, 100.0f);
    m_scanner->addOrUpdateEcho(6, 3.0f, 0.25f, 1.0f, 100.0f);
    run(0.4f, 0.1f);
    EXPECT_EQ(echo(5)->m_valueRatio, 1.0f);
    run(0.2f, 0.1f);
    EXPECT_EQ(echo(5)->m_valueRatio, 2.0f);
    EXPECT_EQ(echo(5)->m_previousValue, 4.0f);
    EXPECT_EQ(echo(5)->m_previousPeriod, 0.25f);
    // From 0 no ratio is measurable: it stays 1 rather than becoming infinite.
    EXPECT_EQ(echo(6)->m_valueRatio, 1.0f);
    // The next sample compares 4 with 4 and gives 1, while the smoothed ratio is still coming down
    // from the earlier 2.
    run(1.2f, 0.1f);
    EXPECT_EQ(echo(5)->m_valueRatio, 1.0f);
    EXPECT_GT(echo(5)->m_smoothedRatio, 1.0f);
    EXPECT_TRUE(std::isfinite(echo(6)->m_smoothedRatio));
}

TEST_F(ScannerComponentTest, SmoothingHalvesTheDistanceEachSecondAtAnyFrameRate)
{
    struct SFrames
    {
        float seconds;
        float frame;
    };
    // One frame of 1/30 s against two of 1/60 s, and 2 s at 10 ms against 100 ms frames.
    const SFrames pairs[][2] = {{{1.0f / 30.0f, 1.0f / 30.0f}, {1.0f / 30.0f, 1.0f / 60.0f}},
                                {{2.0f, 0.01f}, {2.0f, 0.1f}}};
    for (const auto& pair : pairs)
    {
        float value[2];
        float period[2];
        float fade[2];
        for (int i = 0; i < 2; ++i)
        {
            // Each pass needs new echoes: a report for a kept one would carry on from the smoothed
            // values of the pass before.
            m_scanner->m_echoes.clear();
            // A report that moves the value from 1 to 3 and the period from 0.5 to 1.5, and an echo that
            // expired at once, fading from 1.
            m_scanner->addOrUpdateEcho(5, 1.0f, 0.5f, 1.0f, 100.0f);
            m_scanner->addOrUpdateEcho(5, 3.0f, 1.5f, 1.0f, 100.0f);
            m_scanner->addOrUpdateEcho(6, 1.0f, 0.5f, 1.0f, 0.0f);
            run(pair[i].seconds, pair[i].frame);
            value[i] = echo(5)->m_smoothedValue;
            period[i] = echo(5)->m_smoothedPeriod;
            fade[i] = echo(6)->m_smoothedStrength;
        }
        // After 2 s a quarter of the distance is left: the value reaches 3 - 2 * 0.25 = 2.5 and
        // the fading strength 0.25.
        const float halving = std::pow(0.5f, pair[0].seconds);
        EXPECT_NEAR(value[0], 3.0f - 2.0f * halving, 1e-4f) << pair[0].seconds;
        EXPECT_NEAR(value[1], value[0], 1e-4f) << pair[0].seconds;
        EXPECT_NEAR(period[1], period[0], 1e-4f) << pair[0].seconds;
        EXPECT_NEAR(fade[0], halving, 1e-4f) << pair[0].seconds;
        EXPECT_NEAR(fade[1], fade[0], 1e-4f) << pair[0].seconds;
    }
}

TEST_F(ScannerComponentTest, IdsNoActorCanHaveAreRefusedAndLoggedOnce)
{
    // 4096 is the first id past the limit, as 4095 is accepted below. The four refusals together
    // leave one log entry.
    for (std::int32_t id : {4096, 0xFFFF, -1, 70000})
    {
        m_scanner->addOrUpdateEcho(id, 1.0f, 0.5f, 1.0f, 2.0f);
    }
    m_scanner->addOrUpdateEcho(4095, 1.0f, 0.5f, 1.0f, 2.0f);
    EXPECT_EQ(m_scanner->m_echoes.getSize(), 1u);
    EXPECT_EQ(m_scanner->findScanEcho(4095), 0);
    EXPECT_EQ(countOf(m_log.read(), "scan echo of actor id"), 1u);
}

TEST_F(ScannerComponentTest, AnActorWithoutActorComponentGetsNoScanner)
{
    // The fixture's class comes again first, so the bare one is the list's third.
    loadClasses({s_scanned, "<Bare/>"});
    // Id 1, because the fixture's actor holds id 0.
    CRefPtr<CMyEntity> bare = manager().createActor(1, manager().findActorClass("Class1"));
    ASSERT_NE(bare.get(), nullptr);
    // "m_scan" has no owner to live in: the attach says so instead of reporting a scanner it did not make.
    EXPECT_FALSE(manager().attachComponent(1, CNameTag("CScannerComponent"), m_power.getRoot()));
    EXPECT_EQ(component<CScannerComponent>(bare.get()), nullptr);
    EXPECT_NE(m_log.read().find("Failed to create CScannerComponent"), std::string::npos);
}
