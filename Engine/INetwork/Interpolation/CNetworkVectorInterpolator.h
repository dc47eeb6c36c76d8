#pragma once

#include "IKernel/Maths/3D/SVec4DD.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The clock at which the interpolators of one remote object are evaluated: it runs a little behind the
    // newest sample and closes its gap to the target gently instead of jumping.
    class CNetworkInterpolatorTime : public CReferenced
    {
    public:
        CNetworkInterpolatorTime(double sampleTime, double delay);

        // Puts the clock at sampleTime - delay; the target stays.
        void init(double sampleTime, double delay);
        // Moves the target to sampleTime - delay; the first call after init(.., 0) moves the clock too.
        void sync(double sampleTime, double delay);
        // Runs the clock by dt and pulls it toward the target; returns the clock.
        double advance(double dt);

        double getTime() const { return m_time; }
        double getSampleTime() const { return m_sampleTime; }
        double getTargetTime() const { return m_targetTime; }
        double getDelay() const { return m_delay; }

    private:
        double m_time;
        double m_sampleTime;
        double m_targetTime = 0.0;
        double m_delay;
    };

    struct SNetworkVectorSnapshot
    {
        double time = 0.0;
        SVec4DD position;
        SVec4DD velocity;
    };

    // Timed positions with velocities, evaluated on a cubic Hermite curve through them and extrapolated
    // linearly past the newest one. The result goes to the owner's callback.
    class CNetworkVectorInterpolator : public CReferenced
    {
    public:
        using Callback = void (*)(void* owner, const SVec4DD& position, void* extra);

        CNetworkVectorInterpolator(void* owner = nullptr, Callback callback = nullptr);

        // A sample with a value that is not finite or lies beyond 1e11 is logged and left out.
        void addSnapshot(double time, const SVec4DD& position, const SVec4DD& velocity);
        // Evaluates at the clock and hands the result to the callback; needs two samples. Throws
        // CInvalidOperationException when the result is not a finite position.
        void evaluate(const CNetworkInterpolatorTime& clock, void* extra);
        SVec4DD evaluateAt(double time);
        // The last sample at or before the time, or -1.
        std::int64_t findSegment(double time) const;
        void reset();

        const CArray<SNetworkVectorSnapshot>& getSnapshots() const { return m_snapshots; }
        const SVec4DD& getPosition() const { return m_position; }
        const SVec4DD& getVelocity() const { return m_velocity; }
        double getTime() const { return m_time; }
        // The latest evaluation lay past the newest sample.
        bool isExtrapolating() const { return m_extrapolating; }

    private:
        CArray<SNetworkVectorSnapshot> m_snapshots;
        SVec4DD m_position;
        SVec4DD m_velocity;
        double m_time = 0.0;
        void* m_owner;
        Callback m_callback;
        bool m_extrapolating = false;
    };
} // namespace Orvane::Engine
