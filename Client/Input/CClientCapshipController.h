#pragma once

#include "Client/Input/CClientInputController.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"

#include <cstdint>
#include <functional>

// Flies large ships: the player looks around freely and orders the ship to turn, at its class's rate, to where
// the camera looks, then hold that orientation. Released, "View" leaves the strafe and forward axes turning the
// ship; held, they translate it. With auto-turn the order never ends and the ship follows the view. The camera
// keeps its world direction while the hull turns under it. Main thread only.
class CClientCapshipController : public CClientInputController
{
public:
    // Ship classes with a turn gain.
    static constexpr std::uint32_t C_AI_SHIPS_COUNT = 7;
    static constexpr double C_TURN_GAINS[C_AI_SHIPS_COUNT] = {6.64, 2.54, 2.97, 1.51, 0.742, 0.63, 4.5};
    // An order within this many seconds of the last step with one goes on; later it starts afresh.
    static constexpr double C_ORDER_GAP = 0.2;
    // An order this long after the last one, with nothing held, reminds the player how to give one.
    static constexpr double C_HINT_GAP = 10.0;

    explicit CClientCapshipController(CClient* client);
    ~CClientCapshipController() override;

    Orvane::Engine::SVec3DD computeRotationControl(SClientControlContext& ctxt) override;
    void computeWarpThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                           Orvane::Engine::SVec3DD& linear) override;
    void computeAssistedThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                               Orvane::Engine::SVec3DD& linear) override;
    void computeDirectThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                             Orvane::Engine::SVec3DD& linear) override;
    // The camera's line of sight.
    Orvane::Engine::SVec3DD getCursorRay() override;
    bool usesCursor() const override { return true; }
    bool usesTargetFlight() const override { return false; }
    bool centresCursor() const override { return true; }
    void init() override;
    void compensateCameraView(float dt, CClientCameraComponent* camera) override;
    // The add axes always turn the view; the speed axis moves the camera only while looking.
    void onViewInput(float dt) override;

    // The turn gain of an actor class; classes past the table take its smallest gain.
    static double turnGain(std::uint32_t actorClassID);
    // Seconds since the last step with an order.
    double orderElapsed() const;

    // The actor node's orientation at the last camera compensation.
    Orvane::Engine::SQuaternionF m_cameraOrientation;
    // Rows: the axes of the orientation the ship turns to and holds.
    Orvane::Engine::SMatrix44F m_targetOrientation;
    bool m_holding = false;
    bool m_autoTurn = false;
    // Monotonic seconds; the order timer reads it.
    std::function<double()> m_clock;
    // The clock when the last step with an order ended.
    double m_orderTimerStart = 0.0;

private:
    // "View" is bound and held: the ship axes translate instead of turning.
    bool _lookActive() const;
    // The application camera's world orientation, false without a camera.
    bool _cameraOrientation(Orvane::Engine::SQuaternionF& out) const;
};
