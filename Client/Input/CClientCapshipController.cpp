/*
 * Steers a large ship by orders instead of direct turning: while an order is given, the camera's
 * orientation becomes the target, and the ship is torqued towards it until it points there and is
 * nearly at rest. Hand input on pitch or yaw drops the hold and applies torque directly. While the
 * view key is held, the axes move the ship sideways and along instead, through the thrust methods.
 * The hold flag, target orientation and order timer carry this state from frame to frame, and the
 * camera is turned back against the hull's rotation so the view stays put.
 */
#include "Client/Input/CClientCapshipController.h"

#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CTimer.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    double monotonicSeconds()
    {
        return static_cast<double>(CTimer::getCounter()) / CTimer::getFrequency();
    }
} // namespace

CClientCapshipController::CClientCapshipController(CClient* client)
    : CClientInputController(client, C_SCHEME_CAPSHIP), m_clock(monotonicSeconds)
{
    // Comes before the first clock reading, which divides by the timer frequency.
    initTimerFrequency();
    m_orderTimerStart = m_clock();
}

CClientCapshipController::~CClientCapshipController() = default;

void CClientCapshipController::init()
{
    CClientInputController::init();
    m_autoTurn = false;
}

double CClientCapshipController::turnGain(std::uint32_t actorClassID)
{
    ORVANE_ASSERT_TEXT(actorClassID < C_AI_SHIPS_COUNT, "ctxt.m_actorComp->m_actorClassID < C_AI_SHIPS_COUNT");
    // An unknown class gets the smallest gain in the table, so it turns gently instead of reading
    // past the end.
    if (actorClassID >= C_AI_SHIPS_COUNT)
    {
        return *std::min_element(std::begin(C_TURN_GAINS), std::end(C_TURN_GAINS));
    }
    return C_TURN_GAINS[actorClassID];
}

double CClientCapshipController::orderElapsed() const
{
    return m_clock() - m_orderTimerStart;
}

bool CClientCapshipController::_lookActive() const
{
    const CInputMapper* events = mapper();
    return events != nullptr && isViewHeld(*events);
}

// On failure the output is left untouched, so callers must test the result before using it.
bool CClientCapshipController::_cameraOrientation(SQuaternionF& out) const
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    if (camera == nullptr)
    {
        return false;
    }
    out = camera->getWorldOrientation();
    return true;
}

// Returns the torque in the ship's frame. Order of work: read the axes, update the hold and its
// target, compute torque by hand or towards the target, then let the assist adjust it.
SVec3DD CClientCapshipController::computeRotationControl(SClientControlContext& ctxt)
{
    // An open radial menu takes the axes, so no torque is given, not even the assist's.
    if (isRadialMenuOpen())
    {
        return SVec3DD(0.0, 0.0, 0.0);
    }
    static const CNameTag shipRoll("ShipRoll");
    static const CNameTag shipRollRight("ShipRollRight");
    static const CNameTag shipRollLeft("ShipRollLeft");
    const CInputMapper* events = mapper();
    const SVec3DF axes = readShipAxes(events);
    const double x = axes.x;
    // The sign does not matter: pushing either way counts as an order. Automatic turning stands in
    // for a fully held axis.
    double order = std::fabs(static_cast<double>(axes.y));
    if (order < C_EPSILON && m_autoTurn)
    {
        order = 1.0;
    }
    const double z = axes.z;
    const double roll = readAxis(events, shipRoll, shipRollRight, shipRollLeft);
    double pitchInput = -z;
    double yawInput = x;

    const double pitchSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_pitchSign) : 1.0;
    const double rollSign = ctxt.player != nullptr ? static_cast<double>(ctxt.player->m_rollSign) : 1.0;
    const double gain = ctxt.authority * ctxt.engineFactor;
    SVec3DD torque(0.0, 0.0, 0.0);
    if (_lookActive())
    {
        // The axes translate the ship; only the assist acts on its turn.
        pitchInput = 0.0;
        yawInput = 0.0;
    }
    else
    {
        if (order <= C_EPSILON)
        {
            // Nothing ordered: hold still where the ship points now.
            m_holding = true;
            m_targetOrientation = ctxt.orientation;
        }
        else
        {
            const double elapsed = orderElapsed();
            SQuaternionF view;
            if (_cameraOrientation(view))
            {
                // An order that continues within the gap eases the target towards the view. The
                // step depends on time, not frame count: 0.5 s covers 1 - 0.25^0.5 = half the way,
                // and two such steps cover three quarters, the same as one step of 1 s.
                if (elapsed < C_ORDER_GAP)
                {
                    const SQuaternionF target(m_targetOrientation);
                    const float t = 1.0f - std::pow(0.25f, static_cast<float>(ctxt.dt));
                    m_targetOrientation = SQuaternionF::slerp(target, view, t).positiveW().normalized().toMatrix();
                }
                else
                {
                    // After a longer pause this is a new order, so the target jumps straight to
                    // the view.
                    m_targetOrientation = view.toMatrix();
                }
            }
            // The HUD's text area shows "UI_Capship_SetOrientation" here when an order starts C_HINT_GAP or
            // more after the last one while nothing is held.
            m_holding = true;
            // Restarted on each ordered frame, so the elapsed time measures the pause since the
            // last order, not its length.
            m_orderTimerStart = m_clock();
        }
        if (std::fabs(pitchInput) + std::fabs(yawInput) > C_EPSILON)
        {
            // Turning by hand ends the order.
            m_holding = false;
        }

        if (!m_holding)
        {
            torque.x = pitchInput * ctxt.rotationThrust.x * pitchSign;
            torque.y = yawInput * ctxt.rotationThrust.y;
        }
        else
        {
            const std::uint32_t classID = ctxt.m_actorComp != nullptr ? ctxt.m_actorComp->m_actorClassID : 0;
            const SQuaternionF ship(ctxt.orientation);
            const SQuaternionF target(m_targetOrientation);
            // The turn still to go, in the ship's frame.
            const SQuaternionF error = (SQuaternionF(-ship.x, -ship.y, -ship.z, ship.w) * target).normalized().positiveW();
            // The vector part is the turn axis times the sine of half the angle. A 90 degree turn
            // about y gives 0.707, and a gain of 2 asks for 1.41 rad/s. The demand shrinks as the
            // target nears.
            SVec3DD demanded = SVec3DD(error.x, error.y, error.z).scaled(turnGain(classID));
            const double limit = ctxt.maxRotationSpeed.y;
            // Scaling the whole vector keeps the turn axis; the y limit serves for pitch as well.
            if (demanded.length() > limit)
            {
                demanded = demanded.normalized().scaled(limit);
            }
            const SVec3DD spin = ctxt.toShip(ctxt.angularVelocity);
            const SVec3DD inertia = ctxt.boxInertia();
            // Torque that would reach the demanded spin within one step, so the step must not be
            // zero. Inertia 100, demand 0.3, spin 0.1 and a step of 0.02 give 1000.
            torque.x = inertia.x * (demanded.x - spin.x) / ctxt.dt;
            torque.y = inertia.y * (demanded.y - spin.y) / ctxt.dt;
            // The real part is the cosine of half the angle, so 0.999 means about 5 degrees off.
            // The spin test keeps the hold while the ship is still swinging through its target.
            if (error.w >= 0.999f && spin.length() <= 0.02)
            {
                m_holding = false;
            }
        }
        // Scales both the manual and the held torque; roll has the gain in its own line.
        torque.x *= gain;
        torque.y *= gain;
        torque.z = roll * ctxt.rotationThrust.z * rollSign * gain;
    }

    // In look mode the torque comes in as zero and pitch and yaw input are zeroed, so the assist
    // works only from the ship's motion and the roll input.
    if (!ctxt.assistsDisabled() && m_rotationAssist)
    {
        assistRotation(ctxt, SVec3DD(pitchInput, yawInput, roll), torque);
    }
    return torque;
}

void CClientCapshipController::computeAssistedThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    const bool look = _lookActive();
    // Pulling back while looking flies backwards too.
    SVec3DD desired = assistedVelocity(ctxt, m_reverseFlight || (look && axes.z < -0.5f));
    // Caps the speed without changing direction: a wish of 120 with a maximum of 100 becomes 100.
    desired = desired.normalized().scaled(std::min(desired.length(), ctxt.maxSpeed));
    const SVec3DD force = ctxt.forceTowards(desired);
    // Hand input is mixed in only while looking and outside warp; otherwise the axes steer the
    // ship and must not push it too.
    if (look && ctxt.warpMode == 0)
    {
        linear += mixAssistedAxes(ctxt, axes, force).scaled(ctxt.engineFactor);
        return;
    }
    linear += force.scaled(ctxt.engineFactor);
}

void CClientCapshipController::computeWarpThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    const SVec3DD force = warpForce(ctxt);
    linear += (_lookActive() ? mixWarpAxes(ctxt, axes, force) : force).scaled(ctxt.engineFactor);
}

void CClientCapshipController::computeDirectThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    // Without the view held the axes mean turning, so no direct thrust comes from them.
    if (!_lookActive() || ctxt.warpMode != 0)
    {
        return;
    }
    const SVec3DD thrust = (ctxt.linearThrust * SVec3DD(axes)).scaled(ctxt.thrustScale);
    linear += ctxt.clipToThrust(thrust).scaled(ctxt.engineFactor);
}

// The ray runs along the middle of the view, not through a cursor position. Without a camera it is
// the world z axis.
SVec3DD CClientCapshipController::getCursorRay()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    if (camera == nullptr)
    {
        return SVec3DD(0.0, 0.0, 1.0);
    }
    // Refreshed first, so the ray follows the camera's present orientation.
    camera->updateTransform();
    return SVec3DD(camera->getWorldOrientation().rotate(SVec3DF(0.0f, 0.0f, 1.0f)));
}

// Keeps the view on the same world direction while the hull turns beneath it, by feeding the
// camera the opposite change in yaw and pitch.
void CClientCapshipController::compensateCameraView(float, CClientCameraComponent* camera)
{
    CMyEntity* target = camera != nullptr ? camera->m_target.get() : nullptr;
    CNodeComponent* nodeComp = target != nullptr ? *target->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    if (node == nullptr)
    {
        return;
    }
    float yaw = 0.0f;
    float pitch = 0.0f;
    camera->getViewAngles(yaw, pitch);
    // The view turns by its yaw about y, then by its pitch about the yawed x axis, on the hull as it was.
    const SVec3DD local = (SMatrix44F::rotationX(pitch) * SMatrix44F::rotationY(yaw)).rotateVector(SVec3DD(0.0, 0.0, 1.0));
    // Uses the hull orientation stored by the previous call, giving the direction the view had
    // before the hull moved.
    const SVec3DD world = m_cameraOrientation.toMatrix().rotateVector(local);
    node->updateTransform();
    const SQuaternionF current = node->getWorldOrientation();
    SMatrix44F inverse = current.toMatrix();
    // For a pure rotation the transpose is the inverse.
    inverse.transpose();
    const SVec3DD f = inverse.rotateVector(world);
    // With a view straight ahead and a hull that has yawed by 10 degrees, the old direction lies
    // at -10 degrees in the new frame, so the view yaws by -10.
    const double yawChange = std::atan2(f.x, f.z) - static_cast<double>(yaw);
    // Rounding can push the component just past 1, where asin gives NaN; the clamp prevents that.
    const double pitchChange = -std::asin(std::clamp(f.y, -1.0, 1.0)) - static_cast<double>(pitch);
    camera->applyViewInput(static_cast<float>(yawChange), static_cast<float>(pitchChange), 0.0f, true, true, true);
    // Saved last as the reference for the next call; storing it earlier would make the change come
    // out as zero.
    m_cameraOrientation = current;
}

void CClientCapshipController::onViewInput(float dt)
{
    applyViewAxes(dt, true, _lookActive());
}
