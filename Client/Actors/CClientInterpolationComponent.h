#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "INetwork/Interpolation/CNetworkQuaternionInterpolator.h"
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"

namespace Orvane::Engine
{
    class CXMLNode;
}

class CActorComponent;

// Smooths the pose of an actor the server moves: the server's states feed a position and an orientation
// interpolator, and each physics pre-step evaluates them at a clock that runs a little behind the server.
class CClientInterpolationComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    CClientInterpolationComponent();
    ~CClientInterpolationComponent() override;

    // The element's presence is all there is: true.
    bool load(Orvane::Engine::CXMLNode* element);

    // One server state at serverTime (seconds), its record's scale and the clock's delay. The first state
    // after construction or a pose reset places the actor directly; every state feeds both interpolators.
    // Nothing happens while the component is disabled.
    void addState(double serverTime, double delay, float stateScale, const Orvane::Engine::SVec3DD& position,
                  const Orvane::Engine::SQuaternionF& orientation, const Orvane::Engine::SVec3DD& linearVelocity,
                  const Orvane::Engine::SVec3DF& angularVelocity);
    // The server placed the actor anew: the clock back to (0, 0), the samples gone, the next state placed
    // directly.
    void resetPose();
    // The physics pre-step: runs the clock by the step and moves the actor to the interpolated pose. Throws
    // the interpolators' CInvalidOperationException for a result that is not finite.
    void interpolate(double step);

    Orvane::Engine::CRefPtr<Orvane::Engine::CNetworkVectorInterpolator> m_positionInterpolator;
    Orvane::Engine::CRefPtr<Orvane::Engine::CNetworkQuaternionInterpolator> m_orientationInterpolator;
    Orvane::Engine::CRefPtr<Orvane::Engine::CNetworkInterpolatorTime> m_clock;
    bool m_firstSnapshot = true;
    // Cleared for the actor the player controls, whose pose comes from prediction.
    bool m_enabled = true;
    // 1 / 2^e of the last state record; the HUD shows its reciprocal.
    float m_stateScale = 0.0f;

private:
    CActorComponent* _actor();
};
