/*
 * Turns the player's input and the state of the controlled ship into a force and a torque, and
 * keeps the formation, aim and tip state that goes with them. computeControl builds a context from
 * the ship, reads the axes, changes the target speed, picks one of three thrust paths and lastly
 * asks the scheme for its torque. In the assisted path a target velocity, the player's own or one
 * that follows a formation leader, becomes a clipped force into which the player's axes are
 * blended. update runs apart from this: it smooths the warp limit, queues the aim ray and ends a
 * formation that is out of range.
 */
#include "Client/Input/CClientInputController.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Orvane::Engine;

namespace
{
    // Seconds the approach to a formation point may take.
    constexpr float C_APPROACH_TIME_LIMIT = 3600.0f;
    // Seconds a formation warning stays.
    constexpr float C_FORMATION_WARNING_TIME = 5.0f;
    // The leader this far away or more ends the formation outside warp.
    constexpr double C_FORMATION_RANGE = 1000.0;
    // Seconds without view input before the view goes back to its rest.
    constexpr float C_VIEW_IDLE_RESET = 2.0f;
    constexpr std::uint32_t C_ALL_BODIES = 0xFFFFFFFFu;

    // Takes a null entity and gives null for it, so a caller can look up the entity and its
    // component and test just the component.
    template <typename T> T* componentOf(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // A button whose value exceeds the axis's magnitude wins, the negative one last, as its negated value.
    float withButtons(float value, float up, float down)
    {
        // Both tests are strict and the second sees the result of the first. An axis at 0.3 with
        // up at 1 gives 1; with up and down both at 1 the positive button stays, as 1 does not
        // exceed 1; with up at 0.5 and down at 1 the result is -1.
        if (up > std::fabs(value))
        {
            value = up;
        }
        if (down > std::fabs(value))
        {
            value = -down;
        }
        return value;
    }

    // Unbound: neither a primary nor a secondary key combination.
    bool isControlEventBound(const CInputMapper& mapper, const CNameTag& name)
    {
        const std::uint32_t index = mapper.findEvent(name);
        return index != CInputMapper::NotFound &&
               (!mapper.getEventKeys(index, 0).isEmpty() || !mapper.getEventKeys(index, 1).isEmpty());
    }

    bool isControlEventPressed(const CInputMapper& mapper, const CNameTag& name)
    {
        // An event the mapper does not know counts as not pressed.
        const std::uint32_t index = mapper.findEvent(name);
        return index != CInputMapper::NotFound && mapper.getEvent(index).pressed;
    }

    // The view takes the mouse while "View" is held, and always when it has no key.
    bool isViewControlActive(const CInputMapper& mapper)
    {
        static const CNameTag view("View");
        return !isControlEventBound(mapper, view) || isControlEventPressed(mapper, view);
    }

    // With a set event bound, whether it shares the ship axis's keys; otherwise, while the view is active,
    // whether the add event does.
    bool viewSharesShipKeys(const CInputMapper& mapper, bool viewActive, const CNameTag& setView,
                            const CNameTag& addView, const CNameTag& shipAxis)
    {
        // A bound set event decides alone, whether or not the view is active, because
        // applyViewAxes then reads it at all times.
        if (isControlEventBound(mapper, setView))
        {
            return mapper.eventsShareKeys(setView, shipAxis);
        }
        return viewActive && mapper.eventsShareKeys(addView, shipAxis);
    }
} // namespace

SVec3DD SClientControlContext::toShip(const SVec3DD& world) const
{
    // The rows of the orientation are the ship's axes in the world, so the inverse takes a world
    // vector to its parts along right, up and forward.
    return inverseOrientation.rotateVector(world);
}

SVec3DD SClientControlContext::toWorld(const SVec3DD& ship) const
{
    return orientation.rotateVector(ship);
}

SVec3DD SClientControlContext::forward() const
{
    return SVec3DD(orientation.getRowXYZ(2));
}

SVec3DD SClientControlContext::boxInertia() const
{
    // The leading :: is needed: inside the struct the plain name finds this member, which takes no
    // arguments.
    return ::boxInertia(SVec3DD(size), mass);
}

// Shortens a force in ship axes until each part fits the thrust of its axis, and keeps its
// direction. With a thrust of (10, 10, 100) the force (0, 20, 100) becomes (0, 10, 50): the up
// part has to halve, so the forward part halves too.
SVec3DD SClientControlContext::clipToThrust(const SVec3DD& force) const
{
    const SBox3DD box(linearThrust.scaled(-1.0), linearThrust);
    SVec3DD clipped;
    // The ray from the force towards the origin enters the box where the force fits; a degenerate box (no
    // thrust) is missed and leaves nothing.
    if (!box.intersectRayPoint(force, force.scaled(-1.0), &clipped))
    {
        return SVec3DD(0.0, 0.0, 0.0);
    }
    return clipped;
}

// The force, in ship axes, that would bring the ship to the target velocity within this one step,
// cut to what the thrusters give. At a mass of 1000, a dt of 0.02 and a change of 2 it asks for
// 100000 before the cut. It divides by dt, which computeControl has checked to be above zero.
SVec3DD SClientControlContext::forceTowards(const SVec3DD& target) const
{
    const SVec3DD change = toShip(target) - toShip(velocity);
    return clipToThrust(change.scaled(mass / dt));
}

CClientInputController::CClientInputController(CClient* client, std::uint8_t schemeID)
    : m_client(client), m_schemeID(schemeID)
{
}

CClientInputController::~CClientInputController() = default;

CInputMapper* CClientInputController::mapper() const
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    return application != nullptr ? application->m_inputMapper.get() : nullptr;
}

bool CClientInputController::isRadialMenuOpen() const
{
    CClient* client = m_client.get();
    const CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    const CRadialMenu* menu = hud != nullptr ? hud->getRadialMenu() : nullptr;
    return menu != nullptr && menu->isOpen();
}

// Gives -1 for no target, and also when there is no client, HUD or selector, so callers need a
// single test.
std::int32_t CClientInputController::selectedTargetID() const
{
    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CClientTargetSelector* selector = hud != nullptr ? hud->getTargetSelector() : nullptr;
    return selector != nullptr ? selector->getTargetActorID() : -1;
}

float CClientInputController::readAxis(const CInputMapper* mapper, const CNameTag& axis, const CNameTag& positive,
                                       const CNameTag& negative)
{
    if (mapper == nullptr)
    {
        return 0.0f;
    }
    return withButtons(mapper->getEventValue(axis), mapper->getEventValue(positive), mapper->getEventValue(negative));
}

// Fills the context from the controlled ship. Failure is told by a null body, the one field
// computeControl tests, so a return before the ship's state is read must leave body null.
void CClientInputController::buildControlContext(SClientControlContext& ctxt)
{
    CClient* client = m_client.get();
    ctxt.player = client != nullptr ? client->m_player.get() : nullptr;
    if (ctxt.player == nullptr || client->m_actorManager == nullptr)
    {
        return;
    }
    ctxt.entity = client->m_actorManager->getActor(ctxt.player->m_controlledActorID);
    if (ctxt.entity == nullptr)
    {
        return;
    }
    CMyEntity& entity = *ctxt.entity;
    ctxt.m_actorComp = *entity.getComponent<CActorComponent>();
    ctxt.body = *entity.getComponent<CBodyComponent>();
    if (ctxt.m_actorComp == nullptr || ctxt.body == nullptr)
    {
        // The body may have been found while the actor component was not; clearing it makes both
        // cases look like failure to the caller.
        ctxt.body = nullptr;
        return;
    }

    ctxt.angularVelocity = ctxt.m_actorComp->getAngularVelocity();
    ctxt.position = ctxt.m_actorComp->getPosition();
    ctxt.orientation = ctxt.m_actorComp->getOrientation();
    ctxt.inverseOrientation = ctxt.orientation;
    // The transpose of a pure rotation is its inverse; an orientation with scale in it would break
    // toShip.
    ctxt.inverseOrientation.transpose();
    ctxt.velocity = ctxt.m_actorComp->getLinearVelocity();
    ctxt.speed = ctxt.velocity.length();
    ctxt.mass = ctxt.body->m_mass;
    ctxt.size = ctxt.body->m_size;

    ctxt.m_engComp = *entity.getComponent<CEngineComponent>();
    ORVANE_ASSERT(ctxt.m_engComp != nullptr);
    // An engine that is missing or not On gives a factor of 0. The thrust paths and the assist
    // multiply by it, so the ship then drifts and spins on freely.
    ctxt.engineFactor = ctxt.m_engComp != nullptr && ctxt.m_engComp->m_powerState.getValue() == TPowerState::On
                            ? static_cast<double>(ctxt.m_engComp->m_outputFactor)
                            : 0.0;

    if (CWarpComponent* warp = *entity.getComponent<CWarpComponent>())
    {
        // Two separate values of the warp component: warpEngaged chooses the thrust path in
        // computeControl, while warpMode chooses which target speed the player changes and can
        // already be set while the warp warms up.
        ctxt.warpEngaged = warp->m_inWarp;
        ctxt.warpMode = static_cast<std::uint8_t>(warp->m_warpMode.getValue());
        ctxt.minWarpSpeed = warp->m_minWarpSpeed;
    }

    CPropulsionComponent* propComp = *entity.getComponent<CPropulsionComponent>();
    ORVANE_ASSERT(propComp != nullptr);
    // Stays 0 without a propulsion component, which in warp brings the pitch and yaw limits down
    // to 0.
    double warpTurnFactor = 0.0;
    if (propComp != nullptr)
    {
        SVec3DF linearThrust;
        SVec3DF rotationThrust;
        propComp->getThrust(linearThrust, rotationThrust);
        ctxt.linearThrust = SVec3DD(linearThrust);
        ctxt.rotationThrust = SVec3DD(rotationThrust);
        ctxt.maxSpeed = propComp->getMaxSpeed();
        ctxt.thrustScale = propComp->m_rampUpFactor;
        ctxt.rotationDamping = SVec3DD(propComp->m_rotationStabilizer);
        ctxt.maxRotationSpeed = SVec3DD(propComp->m_maxRotationSpeed);
        warpTurnFactor = propComp->m_rotWarpLimiter;
    }
    else
    {
        // Nothing to steer with: the assists' torques would otherwise still act on a spinning ship.
        ctxt.engineFactor = 0.0;
    }

    ctxt.authority = 1.0;
    CHUDPipe* hud = client->m_hudPipe.get();
    if (hud != nullptr && hud->isHelpScreenShown())
    {
        // Behind the help screen the turn authority follows the speed: 0 at rest, 0.2 at a speed
        // of 0.1 and 0.5 from 0.25 upwards.
        ctxt.authority = 0.5 * std::clamp(4.0 * ctxt.speed, 0.0, 1.0);
    }

    // Zero stands for no limit: the readers apply it only above C_EPSILON.
    ctxt.speedLimit = ctxt.player->m_controlledSpeedLimit;
    ctxt.actorStatus = static_cast<std::uint16_t>(ctxt.m_actorComp->m_actorStatus.getValue());
    ctxt.turboActive = false;
    CTurboBoostComponent* turbo = *entity.getComponent<CTurboBoostComponent>();
    if (turbo != nullptr && turbo->m_boostMode.getValue())
    {
        // Comes before the warp step below, so that in warp the boosted rate is still cut to what
        // the thrust can follow.
        ctxt.maxRotationSpeed = ctxt.maxRotationSpeed.scaled(1.25);
        ctxt.turboActive = true;
    }

    // In warp the turn rate is held to what full thrust can bend the velocity by in a second.
    if (ctxt.warpEngaged && ctxt.speed > 0.01 && ctxt.mass > 0.0)
    {
        const auto turnAngle = [&ctxt](const SVec3DD& side)
        {
            // The force that would swing the whole velocity to the side within a second, clipped
            // to the thrust. With a speed of 100, a mass of 1 and a thrust of 10 on each axis,
            // (100, 0, -100) is cut to (10, 0, -10), and atan2(10, 90) gives about 0.11 radians.
            const SVec3DD force = ctxt.clipToThrust(SVec3DD(side.x, side.y, -ctxt.speed).scaled(ctxt.mass));
            const double sideways = side.x != 0.0 ? force.x : force.y;
            return std::atan2(sideways / ctxt.mass, ctxt.speed + force.z / ctxt.mass);
        };
        const double angleX = turnAngle(SVec3DD(ctxt.speed, 0.0, 0.0));
        const double angleY = turnAngle(SVec3DD(0.0, ctxt.speed, 0.0));
        // The angles cross over: pitch turns about x and bends the flight along y, yaw turns about
        // y and bends it along x. Roll does not bend the flight and keeps its limit.
        ctxt.maxRotationSpeed.x = std::min(ctxt.maxRotationSpeed.x, warpTurnFactor * angleY);
        ctxt.maxRotationSpeed.y = std::min(ctxt.maxRotationSpeed.y, warpTurnFactor * angleX);
    }
}

// Works out one step of control in the ship's axes. The thrust paths add to linear, so the caller
// has to give it a starting value, while angular is overwritten. When the ship, the mapper or a
// positive dt is lacking, both are left as they came.
void CClientInputController::computeControl(float dt, SVec3DD& linear, SVec3DD& angular)
{
    SClientControlContext ctxt;
    ctxt.dt = dt;
    buildControlContext(ctxt);
    CClient* client = m_client.get();
    CInputMapper* inputMapper = mapper();
    // Written as a negated comparison so that a dt that is not a number is turned away as well.
    if (ctxt.body == nullptr || inputMapper == nullptr || !(ctxt.dt > 0.0))
    {
        return;
    }
    const CInputMapper& events = *inputMapper;

    static const CNameTag setViewYaw("SetViewYaw");
    static const CNameTag addViewYaw("AddViewYaw");
    static const CNameTag shipYaw("ShipYaw");
    static const CNameTag setViewPitch("SetViewPitch");
    static const CNameTag addViewPitch("AddViewPitch");
    static const CNameTag shipPitch("ShipPitch");
    const bool viewActive = isViewControlActive(events);
    // Both flags have to be current before computeRotationControl at the end, as a scheme may
    // leave a shared axis to the view.
    m_viewYawShared = viewSharesShipKeys(events, viewActive, setViewYaw, addViewYaw, shipYaw);
    m_viewPitchShared = viewSharesShipKeys(events, viewActive, setViewPitch, addViewPitch, shipPitch);

    SVec3DF axes = readShipAxes(&events);

    // While the view is active the speed axis zooms the camera instead.
    static const CNameTag deltaTargetSpeed("DeltaTargetSpeed");
    static const CNameTag incrTargetSpeed("IncrTargetSpeed");
    static const CNameTag decrTargetSpeed("DecrTargetSpeed");
    float amount = withButtons(viewActive ? 0.0f : events.getEventValue(deltaTargetSpeed),
                               events.getEventValue(incrTargetSpeed), events.getEventValue(decrTargetSpeed));

    static const CNameTag brake("Brake");
    // Overwritten in each step, so braking lasts while the button is held; the thrust paths also
    // clear it once the ship stands still.
    m_brakeRequest = isControlEventPressed(events, brake) && !ctxt.assistsDisabled();

    const bool showsHistory = client->m_debugRenderer != nullptr && client->m_debugRenderer->m_enabled;
    // Only the player's input is cleared here. The thrust path and the rotation control still run,
    // so an assisted ship goes on holding its target speed and stopping its spin.
    if (client->getState() != TClientState::Ingame || showsHistory)
    {
        axes = SVec3DF(0.0f, 0.0f, 0.0f);
        m_brakeRequest = false;
        amount = 0.0f;
    }

    // Done before the thrust is worked out, so a new target speed already counts in this step.
    changeTargetSpeed(ctxt, amount);
    // An engaged warp comes first, so its own path is taken even with the assists off.
    if (ctxt.warpEngaged)
    {
        computeWarpThrust(ctxt, axes, linear);
    }
    else if (!m_autoAssist || ctxt.assistsDisabled())
    {
        computeDirectThrust(ctxt, axes, linear);
    }
    else
    {
        computeAssistedThrust(ctxt, axes, linear);
    }
    angular = computeRotationControl(ctxt);
}

// Moves one of the two target speeds by a twentieth of the table interval it lies in, so the
// change is fine at low speeds and coarse where the break points lie far apart. In an interval 100
// wide an amount of 1 adds 5. The warp speed is the one changed as soon as a warp mode is set,
// even before the warp is engaged.
void CClientInputController::changeTargetSpeed(SClientControlContext& ctxt, float amount)
{
    if (std::fabs(amount) < C_EPSILON)
    {
        return;
    }
    const bool warp = ctxt.warpMode != 0;
    const double* steps = warp ? C_WARP_SPEED_STEPS : C_SPEED_STEPS;
    double& value = warp ? m_targetWarpSpeed : m_targetSpeed;
    // A value on a break point steps by the interval below it.
    double step = 0.2;
    for (std::uint32_t i = 0; i + 1 < C_SPEED_STEP_COUNT; ++i)
    {
        if (value >= steps[i] && value <= steps[i + 1])
        {
            step = steps[i + 1] - steps[i];
            break;
        }
    }
    value += static_cast<double>(amount) * step * 0.05;
    if (warp)
    {
        value = std::clamp(value, 0.0, C_MAX_TARGET_WARP_SPEED);
    }
    else
    {
        // The ship's own top speed is applied last and wins over the general maximum, so a target
        // kept from a faster ship comes down at the first change.
        value = std::min(std::clamp(value, 0.0, C_MAX_TARGET_SPEED), ctxt.maxSpeed);
    }
}

// The leader is whatever target is selected at the moment; no formation leader is stored. When the
// answer is false the snapshot is left untouched.
bool CClientInputController::_formationLeader(SActorSnapshot& leader) const
{
    const std::int32_t selectedID = selectedTargetID();
    CClient* client = m_client.get();
    if (selectedID == -1 || m_formationMode == Free || client == nullptr || client->m_actorManager == nullptr)
    {
        return false;
    }
    const SActorSnapshot selectedTarget = client->m_actorManager->getActorState(static_cast<std::uint32_t>(selectedID));
    ORVANE_ASSERT(selectedTarget.m_actorID != -1);
    leader = selectedTarget;
    return true;
}

// The velocity, in world axes, that the assist aims for. The target speed along the nose is only
// the starting point: with a formation leader the follow function may replace it, direction
// included.
SVec3DD CClientInputController::assistedVelocity(SClientControlContext& ctxt, bool reverse)
{
    double speed = m_targetSpeed;
    if (ctxt.speedLimit > C_EPSILON)
    {
        speed = std::min(speed, ctxt.speedLimit);
    }
    if (ctxt.warpMode == static_cast<std::uint8_t>(TWarpMode::Warmup))
    {
        // Comes after the speed limit and may lift the speed above it again, since the ship has to
        // reach the least warp speed: a target of 50 with a limit of 30 and a least warp speed of
        // 100 gives 100.
        speed = std::max(speed, ctxt.minWarpSpeed);
    }
    SVec3DD desired = ctxt.forward().scaled(reverse ? -speed : speed);

    SActorSnapshot leader;
    if (_formationLeader(leader))
    {
        switch (m_formationMode)
        {
        case MatchVelocity:
            followMatchVelocity(ctxt, leader, desired);
            break;
        case ChaseBehind:
            followChaseBehind(ctxt, leader, desired);
            break;
        case Fixed:
            followFixed(ctxt, leader, desired);
            break;
        case Orbit:
            followOrbit(ctxt, leader, desired);
            break;
        default:
            break;
        }
    }
    return desired;
}

// Blends the assist's force with the player's thrust, axis by axis. An axis at 0 leaves the assist
// alone and an axis at 1 replaces it. In between, the player's part grows with the square of the
// axis, as raw already contains it: at 0.5 the sum is half the assist's force plus a quarter of
// the thrust, at a thrust scale of 1.
SVec3DD CClientInputController::mixAssistedAxes(SClientControlContext& ctxt, SVec3DF axes, const SVec3DD& force)
{
    SVec3DD axis(axes);
    SVec3DD raw = (ctxt.linearThrust * axis).scaled(ctxt.thrustScale);
    CClient* client = m_client.get();
    const bool speedCap = client != nullptr && client->m_settings.m_speedCap;
    if (ctxt.speed >= ctxt.maxSpeed && !ctxt.turboActive && speedCap)
    {
        // At the cap the player's own thrust may turn or slow the ship but not push it faster.
        const SVec3DD along = ctxt.toShip(ctxt.velocity).normalized();
        // Positive only when the thrust has a part along the flight; a thrust against it, which
        // slows the ship, passes unchanged.
        const double push = raw.dot(along);
        if (push > 0.0)
        {
            raw -= along.scaled(push);
            // The weights below come from axis, so it loses the same direction; otherwise the
            // assist would give way to a push that was just taken out.
            axis -= along.scaled(axis.dot(along));
        }
    }
    const SVec3DD weight(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z));
    if (std::fabs(axis.z) > C_EPSILON && m_autoThrottle)
    {
        // The target follows the real speed while the player thrusts along z, so on release the
        // assist holds the speed reached instead of going back to the old target.
        m_targetSpeed = ctxt.speed;
    }
    return (SVec3DD(1.0, 1.0, 1.0) - weight) * force + weight * raw;
}

// Takes the velocity from assistedVelocity, caps it at the ship's top speed and asks for the force
// that reaches it. A brake request keeps this path and just sets the speed to 0, so braking also
// overrides the formation.
void CClientInputController::computeAssistedThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    SVec3DD desired = assistedVelocity(ctxt, m_reverseFlight);
    double desiredSpeed = std::min(desired.length(), ctxt.maxSpeed);
    if (m_brakeRequest)
    {
        desiredSpeed = 0.0;
        if (ctxt.speed < C_EPSILON)
        {
            m_brakeRequest = false;
        }
    }
    desired = desired.normalized().scaled(desiredSpeed);
    const SVec3DD force = ctxt.forceTowards(desired);
    // A warp mode is set but the warp is not engaged, or computeControl would have taken the other
    // path: the assist has the thrust to itself and the axes are ignored.
    if (ctxt.warpMode != 0)
    {
        linear += force.scaled(ctxt.engineFactor);
        return;
    }
    linear += mixAssistedAxes(ctxt, axes, force).scaled(ctxt.engineFactor);
}

// In warp the player's wish is held below the smoothed limit that update keeps, so the ship eases
// into a change of that limit.
double CClientInputController::getTargetSpeed(bool warping) const
{
    return warping ? std::min(m_targetWarpSpeed, m_smoothedWarpLimit) : m_targetSpeed;
}

// The force that holds the warp speed along the ship's own nose. The leader gives only the speed,
// never the direction.
SVec3DD CClientInputController::warpForce(SClientControlContext& ctxt)
{
    double speed = getTargetSpeed(true);
    if (ctxt.speedLimit > C_EPSILON)
    {
        speed = std::min(speed, ctxt.speedLimit);
    }
    SActorSnapshot leader;
    if (_formationLeader(leader) && m_formationMode == MatchVelocity)
    {
        // Replaces the speed found so far, the speed limit included, and never falls below twice
        // the least warp speed: a leader at 150 with a least speed of 100 gives 200.
        speed = std::max(leader.m_linearVelocity.length(), 2.0 * ctxt.minWarpSpeed);
    }
    return ctxt.forceTowards(ctxt.forward().scaled(speed));
}

SVec3DD CClientInputController::mixWarpAxes(SClientControlContext& ctxt, SVec3DF axes, const SVec3DD& force)
{
    // Sideways the player only nudges the warp; along it a quarter of the thrust.
    const SVec3DD axis(axes);
    const SVec3DD weight(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z));
    // The weights take the warp force away as the input grows, so a full forward axis leaves a
    // quarter of the thrust, and a full sideways axis a twentieth, in place of that axis's share
    // of the warp force.
    const SVec3DD nudge = (ctxt.linearThrust * axis * SVec3DD(0.05, 0.05, 0.25)).scaled(ctxt.thrustScale);
    return (SVec3DD(1.0, 1.0, 1.0) - weight) * force + weight * nudge;
}

void CClientInputController::computeWarpThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    // Braking has no part in warp, so a request computeControl has just set is dropped.
    m_brakeRequest = false;
    const SVec3DD force = warpForce(ctxt);
    linear += mixWarpAxes(ctxt, axes, force).scaled(ctxt.engineFactor);
}

// The path without assisted flight: the axes go straight to the thrusters and nothing holds a
// speed, so without input the ship drifts on. The value called acceleration is a force in ship
// axes.
void CClientInputController::computeDirectThrust(SClientControlContext& ctxt, SVec3DF axes, SVec3DD& linear)
{
    SVec3DD acceleration(0.0, 0.0, 0.0);
    if (m_brakeRequest)
    {
        acceleration = ctxt.forceTowards(SVec3DD(0.0, 0.0, 0.0));
        if (ctxt.speed < C_EPSILON)
        {
            m_brakeRequest = false;
        }
    }
    if (ctxt.warpMode == 0)
    {
        acceleration += (ctxt.linearThrust * SVec3DD(axes)).scaled(ctxt.thrustScale);
        // The braking force alone can already use the full thrust, so the sum with the player's
        // input has to be clipped again.
        acceleration = ctxt.clipToThrust(acceleration);
    }
    linear += acceleration.scaled(ctxt.engineFactor);
}

// Gives the velocity that closes in on a moving point: a closing speed found from the distance and
// the forward thrust, added to the point's own velocity. Within range just that velocity is left,
// so the ship keeps station.
void CClientInputController::approachPoint(SClientControlContext& ctxt, const SVec3DD& point, const SVec3DD& velocity,
                                           double range, SVec3DD& out)
{
    const SVec3DD offset = point - ctxt.position;
    const double distance = offset.length();
    if (distance <= range)
    {
        out = velocity;
        return;
    }
    // Without a mass the acceleration is 0 instead of a division by zero.
    const double acceleration = ctxt.mass > 0.0 ? ctxt.linearThrust.z / ctxt.mass : 0.0;
    out = offset.normalized().scaled(computeApproachSpeed(0.0, distance, 0.0, acceleration, C_APPROACH_TIME_LIMIT)) +
          velocity;
}

void CClientInputController::followMatchVelocity(SClientControlContext&, const SActorSnapshot& leader, SVec3DD& out)
{
    out = leader.m_linearVelocity;
}

// Follows at a distance on the line from the leader through the ship, so the ship keeps the side
// it came from, whatever way the leader faces.
void CClientInputController::followChaseBehind(SClientControlContext& ctxt, const SActorSnapshot& leader, SVec3DD& out)
{
    const double radius = ctxt.m_actorComp != nullptr ? ctxt.m_actorComp->m_boundingSize : 0.0;
    // With a ship radius of 10 and a leader size of 20 the distance is 40.1. The test below adds a
    // quarter of the radius, so from 42.6 inwards the ship only matches the leader's velocity and
    // does not hunt for the exact point.
    const double behind = 2.0 * radius + leader.m_size + 0.1;
    const SVec3DD fromLeader = ctxt.position - leader.m_position;
    if (fromLeader.length() <= 0.25 * radius + behind)
    {
        out = leader.m_linearVelocity;
        return;
    }
    approachPoint(ctxt, leader.m_position + fromLeader.normalized().scaled(behind), leader.m_linearVelocity, 0.0, out);
}

void CClientInputController::followFixed(SClientControlContext& ctxt, const SActorSnapshot& leader, SVec3DD& out)
{
    SVec3DD point;
    if (!getFormationPoint(point))
    {
        // Without a point the formation ends, and out keeps the velocity assistedVelocity started
        // with, so the ship flies on at its own target speed.
        m_formationMode = Free;
        return;
    }
    const double radius = ctxt.m_actorComp != nullptr ? ctxt.m_actorComp->m_boundingSize : 0.0;
    if ((point - ctxt.position).length() <= 0.25 * radius)
    {
        out = leader.m_linearVelocity;
        return;
    }
    approachPoint(ctxt, point, leader.m_linearVelocity, 0.0, out);
}

// Adds three velocities: around the leader at the player's target speed, towards the orbit's
// radius, and the leader's own. Of the motion relative to the leader, only the part across the
// line to it is kept, so the ship circles the way it is already moving.
void CClientInputController::followOrbit(SClientControlContext& ctxt, const SActorSnapshot& leader, SVec3DD& out)
{
    const double radius = ctxt.m_actorComp != nullptr ? ctxt.m_actorComp->m_boundingSize : 0.0;
    const SVec3DD towards = (leader.m_position - ctxt.position).normalized();
    const SVec3DD relative = ctxt.velocity - leader.m_linearVelocity;
    const SVec3DD tangential = (relative - towards.scaled(relative.dot(towards))).normalized().scaled(m_targetSpeed);
    // A ship radius of 10 and a leader size of 20 give (6 + 12) * 1.25, an orbit of 22.5.
    const double orbitRadius = (0.6 * radius + 0.6 * leader.m_size) * 1.25;
    // Leads to the nearest point of the orbit along the line to the leader: inwards from outside,
    // outwards when the ship is already too close.
    const SVec3DD toOrbit = leader.m_position - towards.scaled(orbitRadius) - ctxt.position;
    const double acceleration = ctxt.mass > 0.0 ? ctxt.linearThrust.x / ctxt.mass : 0.0;
    out = tangential +
          toOrbit.normalized().scaled(
              computeApproachSpeed(0.0, toOrbit.length(), 0.0, acceleration, C_APPROACH_TIME_LIMIT)) +
          leader.m_linearVelocity;
}

// Builds the axes in which a formation offset is stored and read. Storing and reading must use the
// same axes, so both go through here. The outputs count only when the answer is true.
bool CClientInputController::_formationFrame(SVec3DD& leaderPosition, SVec3DD& shipPosition, SVec3DD& right,
                                             SVec3DD& up, SVec3DD& forward, const char* leaderAssertion)
{
    CClient* client = m_client.get();
    const std::int32_t selectedID = selectedTargetID();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (selectedID == -1 || player == nullptr || client->m_actorManager == nullptr)
    {
        return false;
    }
    CMyEntity* selected = client->m_actorManager->getActor(static_cast<std::uint32_t>(selectedID));
    CMyEntity* ship = client->m_actorManager->getActor(player->m_controlledActorID);
    CActorComponent* selectedActorComp = selected != nullptr ? *selected->getComponent<CActorComponent>() : nullptr;
    CActorComponent* playerActorComp = ship != nullptr ? *ship->getComponent<CActorComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(selectedActorComp != nullptr, leaderAssertion);
    ORVANE_ASSERT(playerActorComp != nullptr);
    if (selectedActorComp == nullptr || playerActorComp == nullptr)
    {
        return false;
    }
    // The leader's frame: forward along its flight, or towards it while it stands still.
    leaderPosition = selectedActorComp->getPosition();
    shipPosition = playerActorComp->getPosition();
    forward = selectedActorComp->getLinearVelocity();
    if (forward.length() <= 0.001)
    {
        forward = leaderPosition - shipPosition;
    }
    forward.normalize();
    const SVec3DD upHint(selectedActorComp->getOrientation().getRowXYZ(1));
    // The leader's up axis only gives the side; up is then worked out again from forward and
    // right, so that the three stand at right angles even when the leader does not fly along its
    // nose.
    right = upHint.cross(forward).normalized();
    up = forward.cross(right).normalized();
    return true;
}

// Turns the stored offset back into a world point: an offset of (10, 0, -50) lies 10 to the right
// of the leader and 50 behind it along its flight. It follows the leader's turns because the axes
// are rebuilt at each call.
bool CClientInputController::getFormationPoint(SVec3DD& out)
{
    SVec3DD leader, ship, right, up, forward;
    if (!_formationFrame(leader, ship, right, up, forward, "selectedActorComp != nullptr"))
    {
        return false;
    }
    out = leader + right.scaled(m_formationOffset.x) + up.scaled(m_formationOffset.y) +
          forward.scaled(m_formationOffset.z);
    return true;
}

// Records where the ship stands now, in the leader's axes, as the place to keep. In the other
// modes there is nothing to record, which counts as success.
bool CClientInputController::updateFormationOffset()
{
    if (m_formationMode != Fixed)
    {
        return true;
    }
    SVec3DD leader, ship, right, up, forward;
    if (!_formationFrame(leader, ship, right, up, forward, "targetActorComp != nullptr"))
    {
        return false;
    }
    const SVec3DD d = ship - leader;
    m_formationOffset = SVec3DD(d.dot(right), d.dot(up), d.dot(forward));
    return true;
}

bool CClientInputController::setFormationMode(std::uint8_t mode)
{
    m_formationMode = mode;
    // Has to follow the assignment, as the offset is recorded only when the mode is already Fixed.
    // If it cannot be recorded, the earlier offset stays and the answer is still true.
    updateFormationOffset();
    return true;
}

void CClientInputController::showWarning(const char* id, float duration, std::int32_t priority) const
{
    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    if (hud != nullptr && hud->getWarnings() != nullptr)
    {
        hud->getWarnings()->setWarning(CNameTag(id), localizedText(client->m_application.get(), id), CString(),
                                       duration, priority);
    }
}

// Only warns. The mode stays set, so the next target selected becomes the leader.
void CClientInputController::removeReferenceToActor(std::uint32_t actorID)
{
    if (m_formationMode != Free && static_cast<std::int32_t>(actorID) == selectedTargetID())
    {
        showWarning("UI_Warning_Formation_Lost", C_FORMATION_WARNING_TIME, 3);
    }
}

void CClientInputController::onSelectedTargetChanged(std::uint32_t actorID)
{
    if (m_formationMode != Free)
    {
        // All bits set is the unsigned form of the -1 that stands for no target.
        showWarning(actorID == 0xFFFFFFFFu ? "UI_Warning_Formation_Lost" : "UI_Warning_Formation_Acquired",
                    C_FORMATION_WARNING_TIME, 2);
    }
    // Reads the target from the selector, not from actorID, so the selector must already give the
    // new target when this is called. A fixed formation then keeps the ship's present place
    // relative to the new leader.
    updateFormationOffset();
}

// Puts the flight state back to its start. The automatic throttle, the tip timers and the aim
// values are not touched. The smoothed warp limit starts at 0, so the warp speed allowed climbs
// from there in update.
void CClientInputController::init()
{
    m_reverseFlight = false;
    m_formationMode = Free;
    m_autoAssist = true;
    m_rotationAssist = true;
    m_targetSpeed = 0.0;
    m_targetWarpSpeed = 0.0;
    m_smoothedWarpLimit = 0.0;
    m_formationOffset = SVec3DD(0.0, 0.0, 0.0);
    m_brakeRequest = false;
}

void CClientInputController::compensateCameraView(float, CClientCameraComponent*) {}

void CClientInputController::resetTipTimer(std::uint32_t index)
{
    // An index past the timers is ignored.
    if (index < std::size(m_tipTimers))
    {
        m_tipTimers[index] = 0.0f;
    }
}

// Takes over the flight state of another scheme. The client, the scheme's ID and the fields of
// derived classes are left out, so a new field of the base class has to be added here if it is to
// be carried over. An aim ray the other scheme has queued still answers to that one.
void CClientInputController::copyCommonPart(const CClientInputController& other)
{
    m_reverseFlight = other.m_reverseFlight;
    m_formationMode = other.m_formationMode;
    m_autoAssist = other.m_autoAssist;
    m_rotationAssist = other.m_rotationAssist;
    m_targetSpeed = other.m_targetSpeed;
    m_targetWarpSpeed = other.m_targetWarpSpeed;
    m_smoothedWarpLimit = other.m_smoothedWarpLimit;
    m_formationOffset = other.m_formationOffset;
    m_autoThrottle = other.m_autoThrottle;
    std::copy(std::begin(other.m_tipTimers), std::end(other.m_tipTimers), std::begin(m_tipTimers));
    m_viewPitchShared = other.m_viewPitchShared;
    m_viewYawShared = other.m_viewYawShared;
    m_brakeRequest = other.m_brakeRequest;
    m_aimDistance = other.m_aimDistance;
    m_aimHit = other.m_aimHit;
    m_aimHistory = other.m_aimHistory;
}

// Each axis has its own pair of buttons, merged by readAxis; without a mapper the result is zero.
SVec3DF CClientInputController::readShipAxes(const CInputMapper* mapper)
{
    static const CNameTag shipX("ShipX");
    static const CNameTag shipRight("ShipRight");
    static const CNameTag shipLeft("ShipLeft");
    static const CNameTag shipY("ShipY");
    static const CNameTag shipUp("ShipUp");
    static const CNameTag shipDown("ShipDown");
    static const CNameTag shipZ("ShipZ");
    static const CNameTag shipForward("ShipForward");
    static const CNameTag shipBackward("ShipBackward");
    return SVec3DF(readAxis(mapper, shipX, shipRight, shipLeft), readAxis(mapper, shipY, shipUp, shipDown),
                   readAxis(mapper, shipZ, shipForward, shipBackward));
}

// Differs from isViewControlActive when "View" has no key: this gives false, the other true.
bool CClientInputController::isViewHeld(const CInputMapper& mapper)
{
    static const CNameTag view("View");
    return isControlEventBound(mapper, view) && isControlEventPressed(mapper, view);
}

SVec3DD CClientInputController::getCursorRay()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    CClientCursor* cursor = client != nullptr && client->m_inputSystem != nullptr ? client->m_inputSystem->getCursor()
                                                                                : nullptr;
    if (camera == nullptr || cursor == nullptr)
    {
        // Without a camera or cursor the ray points along the world's z axis, so callers still get
        // a direction of length 1.
        return SVec3DD(0.0, 0.0, 1.0);
    }
    const SVec2DF position = cursor->getHUDPosition();
    SVec3DD ray;
    // The view ray takes fractions of the screen with y upwards, while the HUD counts y downwards,
    // hence the flip. The centre (960, 540) gives (0.5, 0.5), and a cursor at the right of its
    // circle, x 1480, gives about 0.77 across.
    camera->getViewRay(ray, static_cast<double>(position.x) / 1920.0, 1.0 - static_cast<double>(position.y) / 1080.0);
    return ray;
}

// Corrects a torque the scheme has already worked out, in ship axes: it takes out what would push
// a spin past its limit and adds damping against the spin. It needs a dt above zero.
void CClientInputController::assistRotation(const SClientControlContext& ctxt, const SVec3DD& inputs, SVec3DD& torque)
{
    const SVec3DD spin = ctxt.toShip(ctxt.angularVelocity);
    const SVec3DD inertia = ctxt.boxInertia();
    const double gain = ctxt.authority * ctxt.engineFactor;
    const double spins[3] = {spin.x, spin.y, spin.z};
    const double limits[3] = {ctxt.maxRotationSpeed.x, ctxt.maxRotationSpeed.y, ctxt.maxRotationSpeed.z};
    const double thrusts[3] = {ctxt.rotationThrust.x, ctxt.rotationThrust.y, ctxt.rotationThrust.z};
    const double dampings[3] = {ctxt.rotationDamping.x, ctxt.rotationDamping.y, ctxt.rotationDamping.z};
    const double moments[3] = {inertia.x, inertia.y, inertia.z};
    const double input[3] = {inputs.x, inputs.y, inputs.z};
    double* axes[3] = {&torque.x, &torque.y, &torque.z};
    for (int i = 0; i < 3; ++i)
    {
        double& t = *axes[i];
        const double w = spins[i];
        // Only torque that adds to the excess is taken out. With a limit of 1 and a spin of 1.2, a
        // torque of 5 becomes 0 while one of -5 stays and slows the turn.
        if ((w > limits[i] && t > 0.0) || (w < -limits[i] && t < 0.0))
        {
            t = 0.0;
        }
        double damping = -thrusts[i] * dampings[i] * w;
        // Nearly still and nothing asked: stop the last of the turn firmly.
        if (std::fabs(w) < 0.04 && std::fabs(input[i]) < C_EPSILON)
        {
            // Sized by the inertia to take away half the spin in one step at a gain of 1: 0.02
            // becomes 0.01, whatever the ship's mass.
            damping = moments[i] * (-0.5 * w) / ctxt.dt;
        }
        // The damping fades as the input grows: full without input, half at 0.5 and none at 1,
        // where only the limit above holds the turn.
        t += damping * gain * (1.0 - std::fabs(input[i]));
    }
}

// The upkeep of the active scheme, apart from the forces: warnings, the emergency end of a warp,
// tips, the warp limit, the aim and the formation's range. It does nothing without a controlled
// ship.
void CClientInputController::update(float dt)
{
    CClient* client = m_client.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return;
    }
    // Holds a reference for the whole call, so the component pointers taken from the entity stay
    // valid.
    CRefPtr<CMyEntity> entity(client->m_actorManager->getActor(player->m_controlledActorID));
    CActorComponent* playerActorComp = componentOf<CActorComponent>(entity.get());
    ORVANE_ASSERT(playerActorComp != nullptr);
    if (playerActorComp == nullptr)
    {
        return;
    }
    CWarpComponent* warp = componentOf<CWarpComponent>(entity.get());
    const CEngineComponent* engine = componentOf<CEngineComponent>(entity.get());
    const CHullComponent* hull = componentOf<CHullComponent>(entity.get());
    const CShieldComponent* shield = componentOf<CShieldComponent>(entity.get());
    const CTurboBoostComponent* turbo = componentOf<CTurboBoostComponent>(entity.get());

    bool warping = false;
    if (warp != nullptr)
    {
        const TWarpMode mode = warp->m_warpMode.getValue();
        warping = mode != TWarpMode::None;
        warp->m_closestPlanetID.store(static_cast<std::uint32_t>(player->m_controlledPlanetID.load()));
        if (mode == TWarpMode::Warmup)
        {
            showWarning("UI_Warning_WarpCharging", 1.0f, 1);
        }
        const double limit = player->m_controlledSpeedLimit;
        // The warp is broken off only when all of it holds: more than 5 percent over the speed
        // limit, the assist on, the hull below three quarters and the shield below a twentieth.
        // With a limit of 100 the speed has to pass 105.
        if (mode == TWarpMode::Warping && limit > C_EPSILON &&
            playerActorComp->getLinearVelocity().length() > 1.05 * limit && m_autoAssist && hull != nullptr)
        {
            const double maxShield = shield != nullptr ? shield->m_maxShieldPoints.getValue() : 0.0;
            const double shieldFraction =
                maxShield > 0.0 ? static_cast<double>(shield->m_shieldPoints.getCachedValue()) / maxShield : 0.0;
            if (hull->m_hitPoints.getCachedValue() < 0.75f * hull->m_maxHitPoints.getValue() && shieldFraction < 0.05)
            {
                showWarning("UI_Warning_EmergencyWarpExit", 7.0f, 4);
                // The local value warping keeps what was read before, so the range check at the
                // end is still skipped in this call.
                warp->m_warpMode.setValue(TWarpMode::None);
            }
        }
    }

    CHUDPipe* hud = client->m_hudPipe.get();
    // The tip timers stand still while the help screen is open.
    if (hud == nullptr || !hud->isHelpScreenShown())
    {
        _updateTips(dt, engine != nullptr && engine->m_powerState.getValue() != TPowerState::Off, warping,
                    turbo != nullptr && turbo->m_boostMode.getValue());
    }

    // A half-life of one second towards the speed the warp allows here.
    const double limit =
        warp != nullptr ? std::min(warp->m_targetWarpSpeed.getCachedValue(), warp->computeSafeWarpSpeed()) : 0.0;
    // Computed from dt so that the pace does not depend on the frame rate: towards 1000 from 0,
    // one call with a dt of 0.5 reaches about 293 and a second one 500, the same as a single call
    // with 1. Without a warp component the limit fades to 0.
    const double k = 1.0 - std::pow(0.5, static_cast<double>(dt));
    m_smoothedWarpLimit = (1.0 - k) * m_smoothedWarpLimit + k * limit;

    updateAimConvergence();

    const std::int32_t selectedID = selectedTargetID();
    if (selectedID != -1 && m_formationMode != Free)
    {
        const SActorSnapshot selectedTarget =
            client->m_actorManager->getActorState(static_cast<std::uint32_t>(selectedID));
        ORVANE_ASSERT(selectedTarget.m_actorID != -1);
        // Warp is let off because the distances there soon pass the range. Setting the mode to
        // Free makes the warning appear once and not in each frame.
        if (selectedTarget.m_position.distance(playerActorComp->getPosition()) >= C_FORMATION_RANGE && !warping)
        {
            showWarning("UI_Warning_Formation_TargetTooFar", C_FORMATION_WARNING_TIME, 3);
            m_formationMode = Free;
        }
    }
}

void CClientInputController::_updateTips(float dt, bool powered, bool warping, bool boosting)
{
    // Each timer runs unless the player already does what its tip suggests.
    const bool held[4] = {powered, warping, boosting, false};
    // The power timer starts 120 seconds below zero, so a player who has just switched the engine
    // off is left in peace that much longer. The last timer is never held and always runs.
    const float heldAt[4] = {-120.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        m_tipTimers[i] = held[i] ? heldAt[i] : m_tipTimers[i] + dt;
    }
    CClient* client = m_client.get();
    CHUDPipe* hud = client->m_hudPipe.get();
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        if (m_tipTimers[i] >= C_TIP_SHOWN_AT[i])
        {
            if (hud != nullptr)
            {
                hud->getMessageArea()->addLineDefault(localizedText(client->m_application.get(), C_TIP_TEXTS[i]));
            }
            // The value set here decides how long it takes until the same tip returns: the
            // distance from it to the shown-at time.
            m_tipTimers[i] = C_TIP_AFTER[i];
        }
    }
}

// Sets the distance at which the ship's weapons converge from what lies under the cursor. The ray
// cast is only queued here and its answer comes through _onAimRay, so the distance used in this
// call stems from an earlier cast.
void CClientInputController::updateAimConvergence()
{
    CClient* client = m_client.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (player == nullptr || application == nullptr || client->m_actorManager == nullptr)
    {
        return;
    }
    CRefPtr<CMyEntity> entity(client->m_actorManager->getActor(player->m_controlledActorID));
    CNodeComponent* nodeComp = componentOf<CNodeComponent>(entity.get());
    CHardpointComponent* hardpoints = componentOf<CHardpointComponent>(entity.get());
    CCamera* camera = application->m_camera.get();
    if (nodeComp == nullptr || hardpoints == nullptr || nodeComp->m_node == nullptr || camera == nullptr)
    {
        return;
    }
    // The ray and the origin are both read from the camera, so its transform has to be brought up
    // to date first.
    camera->updateTransform();
    const SVec3DD ray = getCursorRay();
    const SVec3DD origin = camera->getWorldPosition();
    // The distance used without a selected target. A target replaces it with its own distance from
    // the camera, and _onAimRay takes the value as its upper bound.
    m_aimDistance = 0.9 * hardpoints->m_maxRange;
    const std::int32_t selectedID = selectedTargetID();
    if (selectedID != -1)
    {
        const SActorSnapshot selected = client->m_actorManager->getActorState(static_cast<std::uint32_t>(selectedID));
        if (selected.m_actorID != -1)
        {
            m_aimDistance = selected.m_position.distance(origin);
        }
    }

    if (CPhysicsSpace* space = application->m_physicsSpace.get())
    {
        CArray<CRefPtr<CPhysicsBody>> exclusions;
        const CBodyComponent* bodyComp = componentOf<CBodyComponent>(entity.get());
        if (bodyComp != nullptr && bodyComp->getBody() != nullptr)
        {
            // The ray starts at the camera and may pass through the player's own ship, which would
            // otherwise be taken for what is aimed at.
            exclusions.add(CRefPtr<CPhysicsBody>(bodyComp->getBody()));
        }
        // A little jitter, so that the edge of what lies under the cursor does not flicker between frames.
        SVec3DD jitter;
        jitter.randomDirection(0.01);
        const SVec3DD direction = (ray + jitter).normalized();
        SRayCastCallback callback;
        callback.context = this;
        callback.function = &CClientInputController::_onAimRay;
        // Held until the answer: a scheme switch may drop the scheme before the step boundary.
        addRef();
        space->queueRayCast(origin, direction, exclusions.getSize() > 0 ? &exclusions : nullptr, TRayCastMode::Closest,
                            2.0 * m_aimDistance, callback, nullptr, C_ALL_BODIES);
    }

    m_aimHistory.add(m_aimHit);
    while (m_aimHistory.getSize() > C_AIM_HISTORY_SIZE)
    {
        m_aimHistory.removeAt(0);
    }
    // The nearest of the recent distances wins. The aim thus comes closer as soon as something
    // near is hit, but moves away only when the near hits have left the history, which steadies it
    // on small or thin things.
    double nearest = m_aimHit;
    for (std::uint64_t i = 0; i < m_aimHistory.getSize(); ++i)
    {
        nearest = std::min(nearest, m_aimHistory[i]);
    }
    CTransformNode* node = nodeComp->m_node.get();
    node->updateTransform();
    const SVec3DD aimPoint = origin + ray.scaled(nearest);
    // Only the forward part, in the ship node's own axes, is written; x and y of the aim point
    // stay as they are.
    hardpoints->m_aimPoint.z = node->getInverseWorldMatrix().transformPoint(aimPoint).z;
}

void CClientInputController::_onAimRay(void* context, SRayCastRequest*, std::uint32_t hitCount, CArray<SContact>* hits)
{
    auto* controller = static_cast<CClientInputController*>(context);
    // Also the answer when nothing is hit. The cast reaches twice this distance, but a hit beyond
    // it does not count: with 900 here a hit at 1200 gives 900 and one at 300 gives 300.
    double hit = controller->m_aimDistance;
    for (std::uint32_t i = 0; hits != nullptr && i < hitCount && i < hits->getSize(); ++i)
    {
        hit = std::min(hit, (*hits)[i].distance);
    }
    controller->m_aimHit = hit;
    // Must stay last, as it may drop the final reference and destroy the controller.
    controller->release();
}

// Adjusts the target speeds to the change of mode. Changes other than the three handled here leave
// them alone, so a warmup that is broken off keeps the target speed from before.
void CClientInputController::onWarpModeChanged(std::uint8_t oldMode, std::uint8_t newMode)
{
    constexpr auto none = static_cast<std::uint8_t>(TWarpMode::None);
    constexpr auto warmup = static_cast<std::uint8_t>(TWarpMode::Warmup);
    constexpr auto warping = static_cast<std::uint8_t>(TWarpMode::Warping);
    if (oldMode == none && newMode == warmup)
    {
        // The wish starts at the maximum; what is flown is still held down by the smoothed limit
        // in getTargetSpeed.
        m_targetWarpSpeed = C_MAX_TARGET_WARP_SPEED;
    }
    else if ((oldMode == none || oldMode == warmup) && newMode == warping)
    {
        CClient* client = m_client.get();
        CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        CMyEntity* ship = player != nullptr && client->m_actorManager != nullptr
                              ? client->m_actorManager->getActor(player->m_controlledActorID)
                              : nullptr;
        if (const CWarpComponent* warp = componentOf<CWarpComponent>(ship))
        {
            // Keeps the wish at least a tenth above the speed at which the warp started, so that a
            // low setting does not slow the ship on entry.
            m_targetWarpSpeed = std::max(m_targetWarpSpeed, 1.1 * warp->m_warpStartVelocity.length());
        }
    }
    else if (oldMode == warping && newMode == none)
    {
        // The assist then brings the ship to a stop after the warp, until the player asks for a
        // new speed.
        m_targetSpeed = 0.0;
    }
}

void CClientInputController::onViewInput(float dt)
{
    const CInputMapper* events = mapper();
    if (events != nullptr)
    {
        // Turning and zooming share one condition here; they are separate arguments so that a
        // derived scheme can allow one without the other.
        applyViewAxes(dt, isViewControlActive(*events), isViewControlActive(*events));
    }
}

// Gives the camera the view input in one of two ways per axis: a bound set event is a position,
// otherwise the add event is a rate. The three flags tell the camera which of the two it gets.
// Nothing is passed on while the help screen or the radial menu is open.
void CClientInputController::applyViewAxes(float dt, bool turnActive, bool zoomActive)
{
    static const CNameTag setViewYaw("SetViewYaw");
    static const CNameTag addViewYaw("AddViewYaw");
    static const CNameTag setViewPitch("SetViewPitch");
    static const CNameTag addViewPitch("AddViewPitch");
    static const CNameTag setViewDist("SetViewDist");
    static const CNameTag deltaTargetSpeed("DeltaTargetSpeed");
    static const CNameTag zoom("Zoom");
    static const CNameTag viewReset("ViewReset");
    CClient* client = m_client.get();
    const CInputMapper* events = mapper();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CClientCameraComponent* camera = CClientActorManager::cameraOf(client);
    if (events == nullptr || camera == nullptr || (hud != nullptr && hud->isHelpScreenShown()) || isRadialMenuOpen())
    {
        return;
    }
    const float turn = 10.0f * client->m_settings.m_viewSensitivity * dt;
    const auto angle = [&](const CNameTag& setAxis, const CNameTag& addAxis, bool& adds)
    {
        adds = !isControlEventBound(*events, setAxis);
        if (adds)
        {
            return turnActive ? events->getEventValue(addAxis) * turn : 0.0f;
        }
        // A position between -1 and 1 becomes an angle of up to a quarter turn to either side. It
        // is read even when turnActive is false and is not scaled by dt.
        return events->getEventValue(setAxis) * 1.5707963f;
    };
    bool yawAdds = true;
    bool pitchAdds = true;
    const float yaw = angle(setViewYaw, addViewYaw, yawAdds);
    const float pitch = angle(setViewPitch, addViewPitch, pitchAdds);
    const bool distAdds = !isControlEventBound(*events, setViewDist);
    // The sign is turned round, so raising the speed axis brings the camera nearer. computeControl
    // ignores that axis while the view is active, so there the same movement does not change the
    // target speed too.
    const float dist = distAdds ? (zoomActive ? -(events->getEventValue(deltaTargetSpeed) * dt) : 0.0f)
                                : events->getEventValue(setViewDist);
    camera->applyViewInput(yaw, pitch, dist, yawAdds, pitchAdds, distAdds);
    camera->m_zoomKey = isControlEventPressed(*events, zoom);
    // The automatic return is for players without a key for it. Only yaw and pitch are looked at,
    // so zooming does not hold it off, while a set axis kept off its centre does.
    if (!isControlEventBound(*events, viewReset) && std::fabs(yaw) <= C_EPSILON && std::fabs(pitch) <= C_EPSILON)
    {
        camera->m_idleTime += dt;
        if (camera->m_idleTime >= C_VIEW_IDLE_RESET)
        {
            camera->m_idleTime = 0.0f;
            camera->m_viewReset = true;
        }
    }
}
