#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"

#include <cstdint>

namespace Orvane::Engine
{
    struct SNetworkQuaternionSnapshot
    {
        double time = 0.0;
        SQuaternionF orientation;
        // Radians per second about world axes.
        SVec3DF angularVelocity;
    };

    // Timed orientations with angular velocities, evaluated by spherical interpolation and extrapolated at
    // constant angular velocity past the newest one. The result goes to the owner's callback.
    class CNetworkQuaternionInterpolator : public CReferenced
    {
    public:
        using Callback = void (*)(void* owner, const SQuaternionF& orientation, void* extra);

        CNetworkQuaternionInterpolator(void* owner = nullptr, Callback callback = nullptr);

        // A sample with a value that is not finite or lies beyond 1e11 is logged and left out.
        void addSnapshot(double time, const SQuaternionF& orientation, const SVec3DF& angularVelocity);
        // Evaluates at the clock and hands the result to the callback; needs two samples. Throws
        // CInvalidOperationException when the result is not a finite orientation.
        void evaluate(const CNetworkInterpolatorTime& clock);
        SQuaternionF evaluateAt(double time);
        std::int64_t findSegment(double time) const;
        void reset();

        const CArray<SNetworkQuaternionSnapshot>& getSnapshots() const { return m_snapshots; }
        const SQuaternionF& getOrientation() const { return m_orientation; }
        const SVec3DF& getAngularVelocity() const { return m_angularVelocity; }
        double getTime() const { return m_time; }

    private:
        CArray<SNetworkQuaternionSnapshot> m_snapshots;
        SQuaternionF m_orientation;
        SVec3DF m_angularVelocity;
        double m_time = 0.0;
        void* m_owner;
        Callback m_callback;
    };
} // namespace Orvane::Engine
