/*
 * Plays back timed network positions smoothly. A clock trails the newest sample by a delay: sync
 * sets its target, and advance moves it once per step. The interpolator stores samples through the
 * shared sample list, and evaluate reads the clock, trims old samples, computes a point on the
 * curve and passes it to the owner's callback. The last evaluated time, position and velocity are
 * kept as state, because addSnapshot offers them to the list as an extra sample when new data
 * would bend the curve in use.
 */
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/MathUtils.h"
#include "INetwork/Interpolation/NetworkSampleList.h"

namespace Orvane::Engine
{
    namespace NetworkVectorInterpolation
    {
        // The 1e11 limit applies as well as the finite test, both to incoming samples and to
        // evaluated results.
        bool isValid(const SVec4DD& v)
        {
            using NetworkSampleList::isSane;
            return isSane(v.x) && isSane(v.y) && isSane(v.z) && isSane(v.w);
        }

        // Used when two samples lie within MergeTime; the kept sample's own time is not averaged.
        SVec4DD mean(const SVec4DD& a, const SVec4DD& b)
        {
            return SVec4DD((a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5, (a.w + b.w) * 0.5);
        }

        // a * ka + b * kb + c * kc + d * kd, component by component.
        SVec4DD combine(const SVec4DD& a, double ka, const SVec4DD& b, double kb, const SVec4DD& c, double kc,
                        const SVec4DD& d, double kd)
        {
            return SVec4DD(a.x * ka + b.x * kb + c.x * kc + d.x * kd, a.y * ka + b.y * kb + c.y * kc + d.y * kd,
                           a.z * ka + b.z * kb + c.z * kc + d.z * kd, a.w * ka + b.w * kb + c.w * kc + d.w * kd);
        }
    } // namespace NetworkVectorInterpolation

    // The target stays 0 here, so sync has to run before advance, or the clock is pulled toward 0.
    CNetworkInterpolatorTime::CNetworkInterpolatorTime(double sampleTime, double delay)
        : m_time(sampleTime - delay), m_sampleTime(sampleTime), m_delay(delay)
    {
    }

    void CNetworkInterpolatorTime::init(double sampleTime, double delay)
    {
        m_sampleTime = sampleTime;
        m_delay = delay;
        m_time = sampleTime - delay;
    }

    void CNetworkInterpolatorTime::sync(double sampleTime, double delay)
    {
        // The old delay is tested before it is overwritten below. After init(50, 0), sync(50.2,
        // 0.1) puts the clock at 50.1; a following sync(50.3, 0.1) finds delay 0.1 and moves just
        // the target, to 50.2.
        if (m_delay == 0.0)
        {
            m_time = sampleTime - delay;
        }
        m_targetTime = sampleTime - delay;
        m_sampleTime = sampleTime;
        m_delay = delay;
    }

    double CNetworkInterpolatorTime::advance(double dt)
    {
        // The target runs at the same rate as the clock, so the gap measured next is real drift
        // and not the step itself. A gap of 0.1 gives f = 0.3; from 0.25 on it stays at 0.75.
        m_targetTime += dt;
        const double t = m_time + dt;
        // The clock runs at the real rate and closes a share of its gap per second that grows with the gap.
        const double f = MSaturate(MMin(MAbs(t - m_targetTime) * 3.0, 0.75));
        m_time = MLerpDecay(t, m_targetTime, f, dt);
        return m_time;
    }

    CNetworkVectorInterpolator::CNetworkVectorInterpolator(void* owner, Callback callback)
        : m_owner(owner), m_callback(callback)
    {
    }

    void CNetworkVectorInterpolator::addSnapshot(double time, const SVec4DD& position, const SVec4DD& velocity)
    {
        using namespace NetworkVectorInterpolation;
        // One bad value from the server would otherwise poison every later evaluation.
        if (!NetworkSampleList::isSane(time) || !isValid(position) || !isValid(velocity))
        {
            logPrint("Warning: position sample at time %lf ignored: %f %f %f %f, velocity %f %f %f %f\n", time,
                     position.x, position.y, position.z, position.w, velocity.x, velocity.y, velocity.z, velocity.w);
            return;
        }
        // The flag is cleared by an accepted sample and set again by an evaluation that finds no
        // later sample.
        m_extrapolating = false;
        // Read before the insert, which leaves the list non-empty.
        const bool first = m_snapshots.isEmpty();
        const SNetworkVectorSnapshot sample{time, position, velocity};
        // The state last played, which insert may add as a sample of its own so that the curve
        // continues from the point already shown.
        const SNetworkVectorSnapshot current{m_time, m_position, m_velocity};
        NetworkSampleList::insert(m_snapshots, sample, current,
                                  [](SNetworkVectorSnapshot& kept, const SNetworkVectorSnapshot& merged)
                                  {
                                      kept.position = mean(kept.position, merged.position);
                                      kept.velocity = mean(kept.velocity, merged.velocity);
                                  });
        // With no earlier evaluation, the state starts at the first sample, giving the next insert
        // a real current time and position.
        if (first)
        {
            m_time = time;
            m_position = position;
            m_velocity = velocity;
        }
    }

    std::int64_t CNetworkVectorInterpolator::findSegment(double time) const
    {
        return NetworkSampleList::findSegment(m_snapshots, time);
    }

    // Stores the time, position and velocity it computes, so calling it directly also changes what
    // the next addSnapshot treats as the current state.
    SVec4DD CNetworkVectorInterpolator::evaluateAt(double time)
    {
        using namespace NetworkVectorInterpolation;
        m_time = time;
        const std::uint64_t n = m_snapshots.getSize();
        if (n == 0)
        {
            return SVec4DD();
        }
        if (n == 1)
        {
            m_position = m_snapshots[0].position;
            m_velocity = m_snapshots[0].velocity;
            return m_position;
        }
        std::int64_t k = findSegment(time);
        // A time before the first sample uses the first segment; h then saturates to 0 and the
        // result is the first sample itself.
        if (k < 0)
        {
            k = 0;
        }
        const SNetworkVectorSnapshot& s0 = m_snapshots[k];
        if (static_cast<std::uint64_t>(k) + 1 < n)
        {
            const SNetworkVectorSnapshot& s1 = m_snapshots[k + 1];
            // Above zero, since insert merges neighbours that are no more than MergeTime apart.
            const double g = s1.time - s0.time;
            const double h = MSaturate((time - s0.time) / g);
            const double h2 = h * h;
            const double h3 = h2 * h;
            // Hermite weights; velocities are scaled by g because h runs from 0 to 1 over g
            // seconds. At h = 0.5 the positions weigh 0.5 each and the velocities 0.125 g and
            // -0.125 g.
            m_position = combine(s0.position, 2.0 * h3 - 3.0 * h2 + 1.0, s0.velocity, (h3 - 2.0 * h2 + h) * g,
                                 s1.position, 3.0 * h2 - 2.0 * h3, s1.velocity, (h3 - h2) * g);
            // The derivative of the position curve by time, hence the division by g. At h = 0 it
            // equals s0.velocity, at h = 1 s1.velocity.
            m_velocity = combine(s0.position, (6.0 * h2 - 6.0 * h) / g, s1.position, (6.0 * h - 6.0 * h2) / g,
                                 s0.velocity, 3.0 * h2 - 4.0 * h + 1.0, s1.velocity, 3.0 * h2 - 2.0 * h);
        }
        else
        {
            const double dt = time - s0.time;
            m_position = SVec4DD(s0.position.x + s0.velocity.x * dt, s0.position.y + s0.velocity.y * dt,
                                 s0.position.z + s0.velocity.z * dt, s0.position.w + s0.velocity.w * dt);
            m_velocity = s0.velocity;
            m_extrapolating = true;
        }
        return m_position;
    }

    void CNetworkVectorInterpolator::evaluate(const CNetworkInterpolatorTime& clock, void* extra)
    {
        using namespace NetworkVectorInterpolation;
        const double t = clock.getTime();
        // Trimming comes first, so the size test below sees the list that is evaluated.
        NetworkSampleList::dropOld(m_snapshots, t);
        if (m_snapshots.getSize() < 2)
        {
            return;
        }
        SVec4DD result = evaluateAt(t);
        // A finite result beyond 1e11 fails too, which a long extrapolation at high velocity can
        // reach.
        if (!isValid(result))
        {
            logPrint("NAN in Position interpolator!\n");
            logPrint("%f %f %f %f at time %lf\n", result.x, result.y, result.z, result.w, t);
            logPrint("%d snapshots\n", static_cast<int>(m_snapshots.getSize()));
            for (std::uint64_t i = 0; i < m_snapshots.getSize(); ++i)
            {
                const SNetworkVectorSnapshot& s = m_snapshots[i];
                logPrint("\t   Snapshot %d: %f %f %f %f at time %lf\n", static_cast<int>(i), s.position.x, s.position.y,
                         s.position.z, s.position.w, s.time);
            }
            result = evaluateAt(t);
            if (!isValid(result))
            {
                // Thrown ahead of the callback, so the owner does not receive a position that
                // failed the test.
                ORVANE_RAISE(CInvalidOperationException, "Invalid interpolated position\n");
            }
        }
        if (m_owner != nullptr && m_callback != nullptr)
        {
            m_callback(m_owner, result, extra);
        }
    }

    void CNetworkVectorInterpolator::reset()
    {
        m_snapshots.clear();
        m_time = 0.0;
        m_position = SVec4DD();
        m_velocity = SVec4DD();
    }
} // namespace Orvane::Engine
