#pragma once

#include "Client/Input/CClientInputController.h"

// Turns the ship straight from the pitch, yaw and roll events, as with a stick or keys; the navigation cursor
// stays centred. Each axis drives the torque about its own axis, input faster than a step can use is carried
// into the next steps, and rotation assist holds the turn within the ship's limits and stops it on release.
class CClientDirectController : public CClientInputController
{
public:
    // Input beyond one step's full turn is kept up to this many steps ahead, per axis.
    static constexpr float C_MAX_CARRY = 100.0f;

    explicit CClientDirectController(CClient* client);
    ~CClientDirectController() override;

    Orvane::Engine::SVec3DD computeRotationControl(SClientControlContext& ctxt) override;
    bool usesCursor() const override { return false; }
    bool usesTargetFlight() const override { return false; }
    bool centresCursor() const override { return false; }
    void init() override;

    // The input of each axis that did not fit into the earlier steps.
    float m_pitchCarry = 0.0f;
    float m_yawCarry = 0.0f;
    float m_rollCarry = 0.0f;
};
