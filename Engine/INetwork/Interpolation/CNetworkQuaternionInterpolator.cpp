/*
 * Turns timed orientation samples into an orientation for any requested time. Samples enter
 * through addSnapshot, which rejects bad values; evaluate then drops old ones, asks evaluateAt for
 * the result and hands it to the owner's callback. Between two samples the result is a slerp, and
 * past the newest it keeps turning at that sample's angular velocity. The last evaluated time,
 * orientation and angular velocity are kept as state, which addSnapshot also passes on when it
 * inserts a sample.
 */
#include "INetwork/Interpolation/CNetworkQuaternionInterpolator.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/MathUtils.h"
#include "INetwork/Interpolation/NetworkSampleList.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace NetworkQuaternionInterpolation
    {
        // The turn angle wraps at 4 pi: a half-angle quaternion repeats only after two full turns, so
        // wrapping at 2 pi would flip its sign.
        constexpr float AngleWrap = 12.566371f;

        // Checks each component by itself, not the length, so a quaternion that is not normalised
        // passes.
        bool isValid(const SQuaternionF& q)
        {
            using NetworkSampleList::isSane;
            return isSane(q.x) && isSane(q.y) && isSane(q.z) && isSane(q.w);
        }

        bool isValid(const SVec3DF& v)
        {
            using NetworkSampleList::isSane;
            return isSane(v.x) && isSane(v.y) && isSane(v.z);
        }
    } // namespace NetworkQuaternionInterpolation

    CNetworkQuaternionInterpolator::CNetworkQuaternionInterpolator(void* owner, Callback callback)
        : m_owner(owner), m_callback(callback)
    {
    }

    void CNetworkQuaternionInterpolator::addSnapshot(double time, const SQuaternionF& orientation,
                                                     const SVec3DF& angularVelocity)
    {
        using namespace NetworkQuaternionInterpolation;
        // One bad value from the server would otherwise poison every later evaluation.
        if (!NetworkSampleList::isSane(time) || !isValid(orientation) || !isValid(angularVelocity))
        {
            logPrint("Warning: orientation sample at time %lf ignored: %f %f %f %f, angular velocity %f %f %f\n", time,
                     orientation.x, orientation.y, orientation.z, orientation.w, angularVelocity.x, angularVelocity.y,
                     angularVelocity.z);
            return;
        }
        // Read before the insert, which can make the list non-empty. The first sample also becomes
        // the current state, so that state is meaningful before any evaluation.
        const bool first = m_snapshots.isEmpty();
        const SNetworkQuaternionSnapshot sample{time, orientation, angularVelocity};
        const SNetworkQuaternionSnapshot current{m_time, m_orientation, m_angularVelocity};
        NetworkSampleList::insert(m_snapshots, sample, current,
                                  [](SNetworkQuaternionSnapshot& kept, const SNetworkQuaternionSnapshot& merged)
                                  {
                                      // When two samples are merged, the kept one gets the mean
                                      // angular velocity: 2 and 4 about the same axis give 3. Its
                                      // time and orientation are not touched here.
                                      kept.angularVelocity = (kept.angularVelocity + merged.angularVelocity).scaled(0.5f);
                                  });
        if (first)
        {
            m_time = time;
            m_orientation = orientation;
            m_angularVelocity = angularVelocity;
        }
    }

    std::int64_t CNetworkQuaternionInterpolator::findSegment(double time) const
    {
        return NetworkSampleList::findSegment(m_snapshots, time);
    }

    SQuaternionF CNetworkQuaternionInterpolator::evaluateAt(double time)
    {
        using namespace NetworkQuaternionInterpolation;
        m_time = time;
        const std::uint64_t n = m_snapshots.getSize();
        // With no samples the caller gets a default quaternion, while the stored orientation and
        // angular velocity stay as they were.
        if (n == 0)
        {
            return SQuaternionF();
        }
        if (n == 1)
        {
            m_orientation = m_snapshots[0].orientation;
            m_angularVelocity = m_snapshots[0].angularVelocity;
            return m_orientation;
        }
        std::int64_t k = findSegment(time);
        // A negative index means no segment was found for this time, so the first one is used. For
        // a time before the first sample, the clamp on h then gives 0 and holds that sample's
        // orientation instead of extrapolating backwards.
        if (k < 0)
        {
            k = 0;
        }
        const SNetworkQuaternionSnapshot& s0 = m_snapshots[k];
        if (static_cast<std::uint64_t>(k) + 1 < n)
        {
            const SNetworkQuaternionSnapshot& s1 = m_snapshots[k + 1];
            // Fraction of the way from s0 to s1: samples at 10.0 and 10.1 with time 10.025 give h
            // = 0.25, so the angular velocity is 0.75 of s0's plus 0.25 of s1's. The division
            // relies on the two times being different.
            const auto h = static_cast<float>(MSaturate((time - s0.time) / (s1.time - s0.time)));
            m_orientation = SQuaternionF::slerp(s0.orientation, s1.orientation, h);
            m_angularVelocity = s0.angularVelocity.scaled(1.0f - h) + s1.angularVelocity.scaled(h);
        }
        else
        {
            const SVec3DF& w = s0.angularVelocity;
            const float a = w.length();
            // A zero velocity has no direction and must not be divided by its length. The axis
            // then stays zero and the angle is 0, so the turn is the identity (0, 0, 0, 1).
            const SVec3DF axis = a > 0.0f ? w.scaled(1.0f / a) : w;
            const auto dt = static_cast<float>(time - s0.time);
            // Speed times elapsed time gives the angle in radians: 5 rad/s for 3 s is 15, which
            // wraps to about 2.434. There is no limit on dt here, so the turn goes on for as long
            // as no newer sample arrives.
            const float angle = std::fmod(a * dt, AngleWrap);
            const float s = std::sin(angle * 0.5f);
            const SQuaternionF turn(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
            m_orientation = turn * s0.orientation;
            m_angularVelocity = w;
        }
        return m_orientation;
    }

    void CNetworkQuaternionInterpolator::evaluate(const CNetworkInterpolatorTime& clock)
    {
        using namespace NetworkQuaternionInterpolation;
        const double t = clock.getTime();
        NetworkSampleList::dropOld(m_snapshots, t);
        // With fewer than two samples left, the callback is not called and the state keeps its
        // last values. The single-sample case in evaluateAt therefore serves direct callers only.
        if (m_snapshots.getSize() < 2)
        {
            return;
        }
        SQuaternionF result = evaluateAt(t);
        if (!isValid(result))
        {
            logPrint("NAN in Quaternion interpolator!\n");
            logPrint("%f %f %f %f at time %lf\n", result.x, result.y, result.z, result.w, t);
            logPrint("%d snapshots\n", static_cast<int>(m_snapshots.getSize()));
            for (std::uint64_t i = 0; i < m_snapshots.getSize(); ++i)
            {
                const SNetworkQuaternionSnapshot& s = m_snapshots[i];
                logPrint("\t   Snapshot %d: %f %f %f %f at time %lf\n", static_cast<int>(i), s.orientation.x,
                         s.orientation.y, s.orientation.z, s.orientation.w, s.time);
            }
            // Evaluated again from the same time and samples after the dump; a result that is
            // still invalid raises, so it never reaches the callback.
            result = evaluateAt(t);
            if (!isValid(result))
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid interpolated orientation\n");
            }
        }
        if (m_owner != nullptr && m_callback != nullptr)
        {
            m_callback(m_owner, result, nullptr);
        }
    }

    // Emptying the list also makes the next accepted sample count as the first, so it seeds the
    // state again.
    void CNetworkQuaternionInterpolator::reset()
    {
        m_snapshots.clear();
        m_time = 0.0;
        m_orientation = SQuaternionF();
        m_angularVelocity = SVec3DF();
    }
} // namespace Orvane::Engine
