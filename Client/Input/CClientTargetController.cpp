/*
 * Turns the cursor's offset and the roll input into the ship's torque for one step.
 * computeRotationControl shapes the offset into a pitch and yaw demand, picks one of three torque
 * laws by the assist state, scales the result and adds roll about the z axis. Roll that exceeds
 * one step waits in m_rollCarry, so each call uses some of it up and belongs to one step; init
 * clears it.
 */
#include "Client/Input/CClientTargetController.h"

#include "Client/CClient.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

CClientTargetController::CClientTargetController(CClient* client) : CClientInputController(client, C_SCHEME_TARGET) {}

CClientTargetController::~CClientTargetController() = default;

void CClientTargetController::init()
{
    CClientInputController::init();
    m_rollCarry = 0.0f;
}

SVec3DD CClientTargetController::computeRotationControl(SClientControlContext& ctxt)
{
    // Returns before the roll is read, so the carry stays as it is while the menu is open.
    if (isRadialMenuOpen())
    {
        return SVec3DD(0.0, 0.0, 0.0);
    }
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return SVec3DD(0.0, 0.0, 0.0);
    }
    CClientCursor* cursor = client->m_inputSystem != nullptr ? client->m_inputSystem->getCursor() : nullptr;
    // A stick is its own dead zone and curve; a mouse gets the launcher's.
    double power = 1.0;
    double deadZone = 0.0;
    if (cursor == nullptr || !cursor->m_joystickCursor)
    {
        power = 2.0 * static_cast<double>(client->m_settings.m_cursorPower) + 1.0;
        deadZone = 0.25 * static_cast<double>(client->m_settings.m_cursorDeadZone);
    }
    const SVec2DF offset = cursor != nullptr ? cursor->m_offset : SVec2DF(0.0f, 0.0f);
    const double length = offset.length();
    // Rescales the length beyond the dead zone to 0..1, then bends it. With m_cursorPower 0.5 and
    // m_cursorDeadZone 0.4, power is 2 and deadZone 0.1; a length of 0.55 gives 0.45 / 0.9 = 0.5,
    // squared 0.25.
    const double demand = std::pow(std::clamp((length - deadZone) / (1.0 - deadZone), 0.0, 1.0), power);
    const double unitX = length > 0.0 ? offset.x / length : 0.0;
    const double unitY = length > 0.0 ? offset.y / length : 0.0;

    static const CNameTag shipRoll("ShipRoll");
    static const CNameTag shipRollRight("ShipRollRight");
    static const CNameTag shipRollLeft("ShipRollLeft");
    float roll = readAxis(mapper(), shipRoll, shipRollRight, shipRollLeft);
    double yawDemand = 0.0;
    double pitchDemand = 0.0;
    if (client->getState() == TClientState::Ingame)
    {
        yawDemand = unitX * demand;
        pitchDemand = unitY * demand;
    }
    else
    {
        roll = 0.0f;
    }

    const double pitchSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_pitchSign) : 1.0;
    const double rollSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_rollSign) : 1.0;
    const double sizeX = ctxt.size.x;
    const double sizeY = ctxt.size.y;
    const double sizeZ = ctxt.size.z;
    const bool assisted = !ctxt.assistsDisabled() && m_rotationAssist;
    SVec3DD torque(0.0, 0.0, 0.0);
    if (ctxt.assistsDisabled())
    {
        torque.x = 0.25 * pitchDemand * ctxt.rotationThrust.x * pitchSign;
        torque.y = 0.25 * yawDemand * ctxt.rotationThrust.y;
    }
    else if (m_rotationAssist)
    {
        // The torque of a box that reaches the demanded rate within the step.
        const SVec3DD demanded(pitchDemand * pitchSign * ctxt.maxRotationSpeed.x, yawDemand * ctxt.maxRotationSpeed.y,
                               0.0);
        // The demand is in ship axes and the angular velocity in world axes, so they are
        // subtracted in world space and the difference is turned back. For x, sizes y 2 and z 4,
        // mass 12, a change of 0.5 and dt 0.1 give 20 * 0.5 / 0.1 = 100. dt must not be zero.
        const SVec3DD change = ctxt.toShip(ctxt.toWorld(demanded) - ctxt.angularVelocity);
        torque.x = (sizeY * sizeY + sizeZ * sizeZ) * ctxt.mass / 12.0 * change.x / ctxt.dt;
        torque.y = (sizeX * sizeX + sizeZ * sizeZ) * ctxt.mass / 12.0 * change.y / ctxt.dt;
    }
    else
    {
        torque.x = pitchDemand * ctxt.rotationThrust.x * pitchSign;
        torque.y = yawDemand * ctxt.rotationThrust.y;
    }
    const double gain = ctxt.authority * ctxt.engineFactor;
    torque.x *= gain;
    torque.y *= gain;

    // From an empty carry, a roll of 3.5 puts out 1, 1, 1 and 0.5 over four steps without further
    // input. Opposite input cancels waiting roll first. The sum is capped at 10 before one step's
    // share is taken, so at most 9 stays waiting.
    const float carried = std::clamp(m_rollCarry + roll, -C_MAX_ROLL_CARRY, C_MAX_ROLL_CARRY);
    const float out = std::clamp(carried, -1.0f, 1.0f);
    m_rollCarry = carried - out;
    torque.z = static_cast<double>(out) * ctxt.rotationThrust.z * gain * rollSign;

    if (assisted)
    {
        const double spin = ctxt.toShip(ctxt.angularVelocity).z;
        const double limit = ctxt.maxRotationSpeed.z;
        // Cuts only torque that would speed the spin up further; torque against the spin passes.
        if ((spin > limit && torque.z > 0.0) || (spin < -limit && torque.z < 0.0))
        {
            torque.z = 0.0;
        }
        double damping = -ctxt.rotationThrust.z * ctxt.rotationDamping.z * spin;
        // Nearly still and no roll asked: stop the last of the spin firmly.
        if (std::fabs(spin) < 0.04 && std::fabs(out) < C_EPSILON)
        {
            // At full gain this takes away half the spin each step, 0.02 to 0.01, where the
            // proportional damping would fade with the spin.
            damping = (sizeX * sizeX + sizeY * sizeY) * ctxt.mass / 12.0 * (-0.5 * spin) / ctxt.dt;
        }
        // Damping gives way to the player's roll: an output of 0.25 leaves 75 percent of it, full
        // roll none.
        torque.z += damping * (1.0 - std::fabs(static_cast<double>(out))) * gain;
    }
    return torque;
}
