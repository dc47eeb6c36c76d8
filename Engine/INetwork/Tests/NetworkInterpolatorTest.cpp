/*
 * Checks the position and orientation interpolators and the clock that drives them, mostly with
 * numbers that can be worked out by hand. Samples go in with a time, a value and a rate of change;
 * evaluate takes the time from a clock and reports through a callback, while evaluateAt takes a
 * plain time and returns the value. Both move the interpolator's own time, which decides how a
 * later sample is inserted, so the order of calls within a test matters. Bad samples are expected
 * to be ignored with a log line, and a bad result to throw.
 */
#include "INetwork/Interpolation/CNetworkQuaternionInterpolator.h"
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Collects what the callbacks deliver. The interpolator gets its address as the owner at
    // construction, while extra comes from each evaluate call.
    struct SInterpolatorCalls
    {
        std::vector<SVec4DD> positions;
        std::vector<SQuaternionF> orientations;
        void* extra = nullptr;
    };

    void recordPosition(void* owner, const SVec4DD& position, void* extra)
    {
        auto* calls = static_cast<SInterpolatorCalls*>(owner);
        calls->positions.push_back(position);
        calls->extra = extra;
    }

    void recordOrientation(void* owner, const SQuaternionF& orientation, void*)
    {
        static_cast<SInterpolatorCalls*>(owner)->orientations.push_back(orientation);
    }

    // Keeps the motion on one axis, so the expected values can be worked out as plain numbers.
    SVec4DD along(double x)
    {
        return SVec4DD(x, 0.0, 0.0, 0.0);
    }

    // Times in stored order, so comparing the whole list checks the count and the sorting as well
    // as the values.
    std::vector<double> sampleTimes(const CNetworkVectorInterpolator& interpolator)
    {
        std::vector<double> times;
        for (std::uint64_t i = 0; i < interpolator.getSnapshots().getSize(); ++i)
        {
            times.push_back(interpolator.getSnapshots()[i].time);
        }
        return times;
    }

    // A unit quaternion holds the half angle: a turn of 1 rad gives z = sin 0.5 and w = cos 0.5.
    SQuaternionF turnAboutZ(float angle)
    {
        return SQuaternionF(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
    }

    // Compares component by component, so q and -q count as different although they are the same
    // rotation. The expected value must carry the same sign.
    void expectSameRotation(const SQuaternionF& a, const SQuaternionF& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
        EXPECT_NEAR(a.w, b.w, 1e-5f);
    }
} // namespace

TEST(NetworkVectorInterpolator, FollowsTheHermiteCurveAndExtrapolatesPastIt)
{
    SInterpolatorCalls calls;
    CRefPtr<CNetworkVectorInterpolator> interpolator =
        CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator(&calls, recordPosition));
    CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, 0.0));

    // p = 5 + t^3 sampled with its slope at 0 and 1: the cubic curve is exact.
    interpolator->addSnapshot(10.0, along(5.0), along(0.0));
    // With a single sample evaluate makes no callback, yet evaluateAt still returns that sample's
    // position.
    clock->init(10.5, 0.0);
    interpolator->evaluate(*clock, &calls);
    EXPECT_TRUE(calls.positions.empty());
    EXPECT_EQ(interpolator->evaluateAt(10.0).x, 5.0);

    interpolator->addSnapshot(11.0, along(6.0), along(3.0));
    interpolator->evaluate(*clock, &calls);
    ASSERT_EQ(calls.positions.size(), 1u);
    // Halfway through the segment t is 0.5: the position is 5 + 0.125 and the slope is 3 * 0.25 =
    // 0.75.
    EXPECT_DOUBLE_EQ(calls.positions[0].x, 5.125);
    EXPECT_DOUBLE_EQ(interpolator->getVelocity().x, 0.75);
    EXPECT_EQ(calls.extra, &calls);
    EXPECT_FALSE(interpolator->isExtrapolating());

    // Before the first sample: the first sample's position and velocity.
    EXPECT_EQ(interpolator->evaluateAt(9.0).x, 5.0);
    EXPECT_EQ(interpolator->getVelocity().x, 0.0);

    // Past the newest sample the motion goes on in a straight line at its velocity: 6 + 3 * 0.5 =
    // 7.5.
    EXPECT_DOUBLE_EQ(interpolator->evaluateAt(11.5).x, 7.5);
    EXPECT_EQ(interpolator->getVelocity().x, 3.0);
    EXPECT_TRUE(interpolator->isExtrapolating());
    interpolator->addSnapshot(12.0, along(4.0), along(3.0));
    // The new sample at 12 lies beyond the last evaluated time of 11.5, so the flag clears at
    // once, without another evaluation.
    EXPECT_FALSE(interpolator->isExtrapolating());
}

TEST(NetworkVectorInterpolator, SamplesAreInsertedMergedAndDropped)
{
    CRefPtr<CNetworkVectorInterpolator> interpolator =
        CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator());
    interpolator->addSnapshot(1.0, along(0.0), along(2.0));
    interpolator->addSnapshot(1.0001, along(4.0), along(6.0));
    // Samples 0.0001 apart merge into one that keeps the earlier time and takes the mean of both:
    // position (0 + 4) / 2 = 2 and velocity (2 + 6) / 2 = 4.
    ASSERT_EQ(sampleTimes(*interpolator), std::vector<double>{1.0});
    EXPECT_EQ(interpolator->getSnapshots()[0].position.x, 2.0);
    EXPECT_EQ(interpolator->getSnapshots()[0].velocity.x, 4.0);

    // A sample landing in the segment being played brings the shown state in first.
    interpolator->addSnapshot(2.0, along(10.0), along(0.0));
    // This call also moves the interpolator's time to 1.5, inside the segment from 1.0 to 2.0.
    // Adding 1.8 to that segment therefore stores two samples, the shown state at 1.5 and the new
    // one, so that the curve does not jump at the current time.
    const double shown = interpolator->evaluateAt(1.5).x;
    interpolator->addSnapshot(1.8, along(9.0), along(0.0));
    EXPECT_EQ(sampleTimes(*interpolator), (std::vector<double>{1.0, 1.5, 1.8, 2.0}));
    EXPECT_EQ(interpolator->getSnapshots()[1].position.x, shown);
    // Earlier than the clock, it goes before the shown state.
    interpolator->evaluateAt(1.9);
    // The time is now 1.9, within the segment from 1.8 to 2.0, so the state at 1.9 is stored too
    // and 1.85 is sorted in before it.
    interpolator->addSnapshot(1.85, along(9.5), along(0.0));
    EXPECT_EQ(sampleTimes(*interpolator), (std::vector<double>{1.0, 1.5, 1.8, 1.85, 1.9, 2.0}));

    // Six samples: evaluating at or past the second drops the first; five are all kept.
    CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(1.5, 0.0));
    // The clock stands at 1.5, exactly the second sample's time, which is enough to drop the one
    // at 1.0.
    interpolator->evaluate(*clock, nullptr);
    EXPECT_EQ(sampleTimes(*interpolator), (std::vector<double>{1.5, 1.8, 1.85, 1.9, 2.0}));
    clock->init(1.95, 0.0);
    // 1.95 is past the second sample at 1.8, but with only five left none is dropped.
    interpolator->evaluate(*clock, nullptr);
    EXPECT_EQ(interpolator->getSnapshots().getSize(), 5u);

    interpolator->reset();
    EXPECT_TRUE(interpolator->getSnapshots().isEmpty());
    EXPECT_EQ(interpolator->getTime(), 0.0);
}

TEST(NetworkVectorInterpolator, BadSamplesAreLeftOutAndBadResultsThrow)
{
    Testing::CLogCapture log;
    SInterpolatorCalls calls;
    CRefPtr<CNetworkVectorInterpolator> interpolator =
        CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator(&calls, recordPosition));
    interpolator->addSnapshot(0.0, along(1.0), along(0.0));
    interpolator->addSnapshot(1.0, along(2.0), along(0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three reasons to refuse a sample: a NaN in one component, a velocity beyond the limit, and a
    // time that is not finite. None of them may disturb the two good samples.
    interpolator->addSnapshot(2.0, SVec4DD(1.0, nan, 0.0, 0.0), along(0.0));
    interpolator->addSnapshot(2.0, along(1.0), along(2e11));
    interpolator->addSnapshot(std::numeric_limits<double>::infinity(), along(1.0), along(0.0));
    EXPECT_EQ(sampleTimes(*interpolator), (std::vector<double>{0.0, 1.0}));
    CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(3.0, 0.0));
    interpolator->evaluate(*clock, nullptr);
    ASSERT_EQ(calls.positions.size(), 1u);
    // Extrapolated from time 1 to 3 with zero velocity, the position stays at the last good
    // sample's 2.0.
    EXPECT_EQ(calls.positions[0].x, 2.0);

    // Valid samples can still run off the limit when extrapolated.
    interpolator->reset();
    // Both positions are accepted, 1e11 included, but the clock still stands at 3.0, so the result
    // would be 1e11 + 2 * 1e10 = 1.2e11, which is refused.
    interpolator->addSnapshot(0.0, along(9e10), along(1e10));
    interpolator->addSnapshot(1.0, along(1e11), along(1e10));
    try
    {
        interpolator->evaluate(*clock, nullptr);
        FAIL() << "no throw";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid interpolated position\n");
    }
    // Still the one call from before: the throw comes ahead of the callback, so the owner never
    // receives the bad position.
    EXPECT_EQ(calls.positions.size(), 1u);
    const std::string text = log.read();
    EXPECT_NE(text.find("NAN in Position interpolator!\n"), std::string::npos);
    // The log lists the stored samples, numbered from zero, so Snapshot 1 is the second one added
    // after the reset.
    EXPECT_NE(text.find("2 snapshots\n"), std::string::npos);
    EXPECT_NE(text.find("\t   Snapshot 1: 100000000000.000000 0.000000 0.000000 0.000000 at time 1.000000\n"),
              std::string::npos)
        << text;
}

TEST(NetworkQuaternionInterpolator, SlerpsBetweenSamplesAndTurnsOnPastThem)
{
    SInterpolatorCalls calls;
    CRefPtr<CNetworkQuaternionInterpolator> interpolator =
        CRefPtr<CNetworkQuaternionInterpolator>::adopt(new CNetworkQuaternionInterpolator(&calls, recordOrientation));
    CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.5, 0.0));
    const SVec3DF spin(0.0f, 0.0f, 0.5f);
    interpolator->addSnapshot(0.0, SQuaternionF(), SVec3DF(0.0f, 0.0f, 1.0f));
    interpolator->evaluate(*clock);
    EXPECT_TRUE(calls.orientations.empty());
    interpolator->addSnapshot(1.0, turnAboutZ(1.0f), spin);
    interpolator->evaluate(*clock);
    ASSERT_EQ(calls.orientations.size(), 1u);
    expectSameRotation(calls.orientations[0], turnAboutZ(0.5f));
    // The angular velocity is blended linearly: halfway between 1.0 and 0.5 it is 0.75.
    EXPECT_FLOAT_EQ(interpolator->getAngularVelocity().z, 0.75f);

    // Past the newest sample the turn goes on at 0.5 rad/s, also beyond 2 pi seconds.
    for (double later : {2.0, 7.0, 20.0})
    {
        // The newest sample sits at time 1 with a turn of 1 rad, so 2 s later the turn is 1 + 0.5
        // * 2 = 2 rad.
        expectSameRotation(interpolator->evaluateAt(1.0 + later), turnAboutZ(1.0f + 0.5f * static_cast<float>(later)));
    }
    // No jump after 2 pi seconds, nor of the quaternion's sign where the angle wraps.
    for (double wrap : {2.0 * 3.14159265358979, 4.0 * 3.14159265358979 / 0.5})
    {
        const SQuaternionF before = interpolator->evaluateAt(1.0 + wrap - 0.001);
        const SQuaternionF after = interpolator->evaluateAt(1.0 + wrap + 0.001);
        const float distance = std::fabs(before.x - after.x) + std::fabs(before.y - after.y) +
                               std::fabs(before.z - after.z) + std::fabs(before.w - after.w);
        // In 0.002 s the turn is 0.001 rad, which changes the components by less than 0.001 in
        // sum, while a flipped sign would change them by at least 2.
        EXPECT_LT(distance, 1e-3f) << wrap;
    }

    // Opened only now, so the text searched below comes from the bad sample alone.
    Testing::CLogCapture log;
    interpolator->addSnapshot(2.0, SQuaternionF(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f), spin);
    EXPECT_EQ(interpolator->getSnapshots().getSize(), 2u);
    EXPECT_NE(log.read().find("orientation sample at time 2.000000 ignored"), std::string::npos);
}

TEST(NetworkInterpolatorTime, FirstSyncJumpsThenTheClockFollowsGently)
{
    CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, 0.15));
    // The second argument is a delay: the clock starts that far behind the given time.
    EXPECT_DOUBLE_EQ(clock->getTime(), -0.15);
    clock->init(0.0, 0.0);
    // The first sync after init sets the clock directly to 5 - 0.15 = 4.85. The next one moves
    // only the target, to 5.85, and leaves the clock for advance to bring closer.
    clock->sync(5.0, 0.15);
    EXPECT_DOUBLE_EQ(clock->getTime(), 4.85);
    clock->sync(6.0, 0.15);
    EXPECT_DOUBLE_EQ(clock->getTime(), 4.85);
    EXPECT_DOUBLE_EQ(clock->getTargetTime(), 5.85);

    // A gap of 1 s shrinks to 0.25 s over one second.
    clock->advance(1.0);
    // The target runs on during advance as well, so closing the gap from 1 s to 0.25 s takes the
    // clock about 1.75 s forward.
    EXPECT_NEAR(clock->getTargetTime() - clock->getTime(), 0.25, 1e-12);

    // On target it stays on target, whatever the steps.
    clock->init(3.0, 0.0);
    clock->sync(3.0, 0.0);
    for (int i = 0; i < 10; ++i)
    {
        clock->advance(0.016);
    }
    EXPECT_NEAR(clock->getTime(), clock->getTargetTime(), 1e-12);
    // Ten steps of 0.016 s from 3.0: with no gap to close, the clock runs at normal speed.
    EXPECT_NEAR(clock->getTime(), 3.16, 1e-12);
}
