/*
 * Reads pitch, yaw and roll, spreads input too fast for one step over later ones and turns the
 * result into a torque about the ship's axes. A step passes through the carry even when no input
 * may be read, and ends in the base class's assistRotation when that assist is on. The base
 * class's computeControl has to settle the shared-key flags first, since the reading of pitch and
 * yaw depends on them.
 */
#include "Client/Input/CClientDirectController.h"

#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // Adds the input to the carry and takes out what one step can turn.
    float takeCarried(float& carry, float input)
    {
        // With an empty carry an input of 2.5 gives 1 and leaves 1.5; two steps without input then
        // give 1 and 0.5. The clamp bounds how long a turn can go on after the input has stopped.
        const float total =
            std::clamp(carry + input, -CClientDirectController::C_MAX_CARRY, CClientDirectController::C_MAX_CARRY);
        const float out = std::clamp(total, -1.0f, 1.0f);
        carry = total - out;
        return out;
    }
} // namespace

CClientDirectController::CClientDirectController(CClient* client) : CClientInputController(client, C_SCHEME_DIRECT) {}

CClientDirectController::~CClientDirectController() = default;

void CClientDirectController::init()
{
    CClientInputController::init();
    // A turn left over from before would otherwise play out after the reset.
    m_pitchCarry = 0.0f;
    m_yawCarry = 0.0f;
    m_rollCarry = 0.0f;
}

SVec3DD CClientDirectController::computeRotationControl(SClientControlContext& ctxt)
{
    static const CNameTag shipPitch("ShipPitch");
    static const CNameTag shipPitchUp("ShipPitchUp");
    static const CNameTag shipPitchDown("ShipPitchDown");
    static const CNameTag shipYaw("ShipYaw");
    static const CNameTag shipYawRight("ShipYawRight");
    static const CNameTag shipYawLeft("ShipYawLeft");
    static const CNameTag shipRoll("ShipRoll");
    static const CNameTag shipRollRight("ShipRollRight");
    static const CNameTag shipRollLeft("ShipRollLeft");
    static const CNameTag none;

    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    CClient* client = m_client.get();
    if (client != nullptr && client->getState() == TClientState::Ingame && !isRadialMenuOpen())
    {
        // An axis whose keys also turn the view is left to the view; its buttons still turn the ship.
        const CInputMapper* events = mapper();
        pitch = readAxis(events, m_viewPitchShared ? none : shipPitch, shipPitchUp, shipPitchDown);
        yaw = readAxis(events, m_viewYawShared ? none : shipYaw, shipYawRight, shipYawLeft);
        roll = readAxis(events, shipRoll, shipRollRight, shipRollLeft);
    }
    // Runs with zero input too, so a carry left when the radial menu opens still drains.
    const SVec3DD out(takeCarried(m_pitchCarry, pitch), takeCarried(m_yawCarry, yaw), takeCarried(m_rollCarry, roll));

    const double pitchSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_pitchSign) : 1.0;
    const double rollSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_rollSign) : 1.0;
    const double gain = ctxt.authority * ctxt.engineFactor;
    // The player's pitch and roll signs go into the torque alone; assistRotation uses just the
    // magnitude of out.
    SVec3DD torque(out.x * ctxt.rotationThrust.x * pitchSign * gain, out.y * ctxt.rotationThrust.y * gain,
                   out.z * ctxt.rotationThrust.z * rollSign * gain);
    if (!ctxt.assistsDisabled() && m_rotationAssist)
    {
        assistRotation(ctxt, out, torque);
    }
    return torque;
}
