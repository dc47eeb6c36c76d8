#pragma once

#include "Client/Input/CClientInputController.h"

// The default scheme: the ship turns towards the navigation cursor, whose offset from the centre is the
// demanded pitch and yaw rate; "ShipRoll" rolls it, and input faster than a step can use is carried into the
// next steps. With rotation assist the torque reaches the demanded rate within one step.
class CClientTargetController : public CClientInputController
{
public:
    // Roll input beyond one step's full roll is kept up to this many steps ahead.
    static constexpr float C_MAX_ROLL_CARRY = 10.0f;

    explicit CClientTargetController(CClient* client);
    ~CClientTargetController() override;

    Orvane::Engine::SVec3DD computeRotationControl(SClientControlContext& ctxt) override;
    bool usesCursor() const override { return true; }
    bool usesTargetFlight() const override { return true; }
    bool centresCursor() const override { return false; }
    void init() override;

    // The part of the roll input that did not fit into the last step.
    float m_rollCarry = 0.0f;
};
