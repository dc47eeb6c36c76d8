/*
 * Works out where the camera stands and looks for a target entity in external, capship, cockpit
 * and internal modes. Callers choose target and mode and feed view input, which changes only the
 * angles and the range to head for. Each frame _update reads the target's pose and motion into an
 * SFrame, smooths the motion, adjusts the field of view and lets one of the _place methods follow
 * those angles and set the camera. The flags left in the frame then decide whether hull and
 * cockpits are drawn. setTarget has to come first, because without a target _update returns at
 * once.
 */
#include "Client/Actors/Camera/CClientCameraComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISound/C2DSound.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <mutex>
#include <optional>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_PI = 3.14159265f;
    constexpr float C_TWO_PI = 6.28318531f;
    constexpr float C_HALF_PI = 1.57079633f;
    constexpr float C_DEGREES = 0.017453292f;
    // Seconds of motion history the camera averages.
    constexpr double C_HISTORY_WINDOW = 0.5;
    // The view reset ends within this of the view's angles... of zero.
    constexpr float C_RESET_DONE = 0.001f;
    // Indexed by geometry quality 0 to 3: the lower the quality, the coarser the target's own hull
    // when seen from its cockpit.
    constexpr std::uint32_t C_COCKPIT_MIN_LOD[4] = {3, 3, 2, 1};

    const CClientEntitySystemDeclaration s_cameraSystem("updateCamera",
                                                        {getComponentTypeID<CClientCameraComponent>()},
                                                        {"updateBody", "updateClientHull"},
                                                        CClientCameraComponent::updateCamera);

    bool finite(const SVec3DD& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }

    // A pose with a NaN or an infinity is not taken: the camera keeps its last one rather than showing
    // nothing from then on.
    void placeCamera(CCamera* camera, const SVec3DD& eye, const SMatrix44F& rotation)
    {
        if (camera == nullptr || !finite(eye) ||
            !std::all_of(std::begin(rotation.m), std::end(rotation.m), [](float v) { return std::isfinite(v); }))
        {
            return;
        }
        camera->setPosition(eye);
        camera->setRotationMatrix(rotation);
    }

    template <typename T> T lerp(T from, T to, T t)
    {
        return from + (to - from) * t;
    }

    SVec3DD lerp(const SVec3DD& from, const SVec3DD& to, double t)
    {
        return from + (to - from).scaled(t);
    }

    // Linear up to 1, then bending towards 2.
    double soft(double u)
    {
        const double magnitude = std::abs(u);
        // The two pieces meet at 1 with the same value and slope, so the motion has no kink there.
        // An input of 3 gives 2 - exp(-2), about 1.86, and -3 gives the negative of that.
        return magnitude <= 1.0 ? u : std::copysign(2.0 - std::exp(1.0 - magnitude), u);
    }

    // Corrects by one turn at most, so the angle must not be further out than that: -0.1 becomes
    // about 6.18. Exactly one full turn stays as it is.
    float wrapYaw(float yaw)
    {
        if (yaw < 0.0f)
        {
            yaw += C_TWO_PI;
        }
        if (yaw > C_TWO_PI)
        {
            yaw -= C_TWO_PI;
        }
        return yaw;
    }

    float clampPitch(float pitch)
    {
        return std::clamp(pitch, -CClientCameraComponent::C_PITCH_LIMIT, CClientCameraComponent::C_PITCH_LIMIT);
    }

    bool isExternal(TCameraMode mode)
    {
        return mode == TCameraMode::External || mode == TCameraMode::Capship;
    }

    // Nanoseconds of a clock that does not go backwards, so an age in the motion history cannot
    // come out negative. C_CLOCK_FREQUENCY has to match the ticks per second of whatever m_clock
    // holds.
    std::int64_t steadyTicks()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    SVec3DD rowOf(const SMatrix44F& m, int row)
    {
        return SVec3DD(m.getRowXYZ(row));
    }
} // namespace

// Picks the equivalent of the target angle that the current one reaches by the shorter way. The
// target is folded to t, and a is the same angle one span away. For 0 to 6.283, current 6.2 and
// target 0.1, t is 0.1 and a is 6.383, which is nearer and is returned. The result can therefore
// lie outside lo to hi, and an angle interpolated towards it has to be wrapped afterwards.
float wrapAngleNearest(float current, float target, float lo, float hi)
{
    const float span = hi - lo;
    const float t = std::fmod(target - lo, span) + lo;
    const float a = t >= (lo + hi) * 0.5f ? t - span : t + span;
    return std::abs(current - a) > std::abs(current - t) ? t : a;
}

// What one frame reads of the target and works out before the camera is placed.
struct CClientCameraComponent::SFrame
{
    SVec3DD position{0.0, 0.0, 0.0};
    // The target's rotation; its rows are its right, up and forward axes.
    SMatrix44F rotation;
    // Normalised acceleration and smoothed angular velocity in the target's frame.
    SVec3DD acceleration{0.0, 0.0, 0.0};
    SVec3DD angularVelocity{0.0, 0.0, 0.0};
    // Pitch, yaw and roll of the camera's shake.
    SVec3DD shake{0.0, 0.0, 0.0};
    double size = 0.0;
    // Clamped to 0 to 3 in _update, because it indexes C_COCKPIT_MIN_LOD.
    std::int32_t geometryQuality = 2;
    // The three flags are set for the active mode and applied to the models once the camera is
    // placed.
    bool internalShown = true;
    bool externalShown = false;
    bool hullShown = true;
};

// Without a client or an application the camera stays null; updates then still smooth the angles
// but move nothing.
CClientCameraComponent::CClientCameraComponent(CClientActorComponent* clientActorComp)
    : m_cockpitYawLimits{-C_PI, C_PI}, m_cockpitPitchLimits{-C_HALF_PI, C_HALF_PI}, m_clock(steadyTicks)
{
    CClient* client = clientActorComp != nullptr ? clientActorComp->m_client.get() : nullptr;
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application != nullptr)
    {
        m_camera = application->m_camera;
    }
}

CClientCameraComponent::~CClientCameraComponent() = default;

// These are the views on the camera's own entity, which setTarget fills with a copy, and not those
// of the target.
CClientCameraViewComponent* CClientCameraComponent::_views() const
{
    CMyEntity* entity = m_entity.get();
    return entity != nullptr ? *entity->getComponent<CClientCameraViewComponent>() : nullptr;
}

std::uint32_t CClientCameraComponent::_viewCount(TCameraMode mode) const
{
    const CClientCameraViewComponent* views = _views();
    return views != nullptr ? static_cast<std::uint32_t>(views->getViews(mode).getSize()) : 0;
}

CClient* CClientCameraComponent::_client() const
{
    CMyEntity* entity = m_entity.get();
    CClientActorComponent* clientActorComp = entity != nullptr ? *entity->getComponent<CClientActorComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(clientActorComp != nullptr, "clientActorComp != nullptr");
    return clientActorComp != nullptr ? clientActorComp->m_client.get() : nullptr;
}

// Input and the view reset write these angles, and the smoothed ones follow them in the _place
// methods. External and capship modes share one pair. Null means that the mode has no angles here;
// _yawTarget must be null for the same modes, because applyViewInput tests only the yaw.
float* CClientCameraComponent::_pitchTarget(TCameraMode mode)
{
    switch (mode)
    {
    case TCameraMode::Internal:
        return &m_internalPitch;
    case TCameraMode::Cockpit:
        return &m_cockpitPitch;
    case TCameraMode::External:
    case TCameraMode::Capship:
        return &m_externalPitch;
    default:
        return nullptr;
    }
}

float* CClientCameraComponent::_yawTarget(TCameraMode mode)
{
    switch (mode)
    {
    case TCameraMode::Internal:
        return &m_internalYaw;
    case TCameraMode::Cockpit:
        return &m_cockpitYaw;
    case TCameraMode::External:
    case TCameraMode::Capship:
        return &m_externalYaw;
    default:
        return nullptr;
    }
}

// Without an internal cockpit on the target the limits are half a turn to each side and a quarter
// turn up and down. m_target must already be the new one when this runs.
void CClientCameraComponent::_setCockpitLimits()
{
    CMyEntity* target = m_target.get();
    const CClientInternalCockpitComponent* cockpit =
        target != nullptr ? *target->getComponent<CClientInternalCockpitComponent>() : nullptr;
    m_cockpitYawLimits[0] = cockpit != nullptr ? cockpit->m_yawLimits[0] : -C_PI;
    m_cockpitYawLimits[1] = cockpit != nullptr ? cockpit->m_yawLimits[1] : C_PI;
    m_cockpitPitchLimits[0] = cockpit != nullptr ? cockpit->m_pitchLimits[0] : -C_HALF_PI;
    m_cockpitPitchLimits[1] = cockpit != nullptr ? cockpit->m_pitchLimits[1] : C_HALF_PI;
}

void CClientCameraComponent::_clampCockpitTargets()
{
    m_cockpitYaw = std::clamp(m_cockpitYaw, m_cockpitYawLimits[0], m_cockpitYawLimits[1]);
    m_cockpitPitch = std::clamp(m_cockpitPitch, m_cockpitPitchLimits[0], m_cockpitPitchLimits[1]);
}

void CClientCameraComponent::_playActionSound()
{
    CClient* client = _client();
    if (client != nullptr && client->m_audioManager != nullptr)
    {
        client->m_audioManager->create2DSound(CNameTag::computeHash("GenericAction"), true, true);
    }
}

// Freelook gives up the target, so _update does nothing until setTarget names another. Internal
// mode without views turns into external mode. The view index and the range are left as they are.
void CClientCameraComponent::setMode(TCameraMode mode)
{
    m_mode = mode;
    const std::uint32_t n = _viewCount(mode);
    if (mode == TCameraMode::Freelook)
    {
        m_target = nullptr;
    }
    else if (mode == TCameraMode::Internal && n == 0)
    {
        m_mode = TCameraMode::External;
    }
    else if (mode == TCameraMode::Cockpit)
    {
        _setCockpitLimits();
    }
    // Angles kept from before may lie outside the limits just read.
    _clampCockpitTargets();
    CClient* client = _client();
    if (client != nullptr && client->m_sceneComponent != nullptr)
    {
        client->m_sceneComponent->updateShadowSettings();
    }
}

// Wraps the index into the mode's views, so index 3 of 2 views becomes 1. Only external and
// capship modes take over the view's angles and the default range, and they take them as values to
// glide to, not to jump to.
void CClientCameraComponent::applyView()
{
    const std::uint32_t n = _viewCount(m_mode);
    if (n == 0)
    {
        m_viewIndex = 0;
        return;
    }
    m_viewIndex %= n;
    if (isExternal(m_mode))
    {
        const CClientCameraViewComponent* views = _views();
        const SCameraView& view = views->getViews(m_mode)[m_viewIndex];
        m_externalPitch = view.ViewAngle.x;
        m_externalYaw = view.ViewAngle.y;
        m_range = views->DefaultViewRangeExt;
    }
}

// Copies the target's views to the camera's entity, settles on a mode that has views and gives the
// wanted and the smoothed values the same start. The camera thus cuts to the new target instead of
// swinging over from the old one. A null target only stops the updates.
void CClientCameraComponent::setTarget(CMyEntity* target)
{
    m_target = target;
    if (target == nullptr)
    {
        return;
    }
    CClientCameraViewComponent* views = _views();
    if (views == nullptr)
    {
        return;
    }
    views->copyFrom(*target->getComponent<CClientCameraViewComponent>());
    if (views->getViews(TCameraMode::External).isEmpty())
    {
        CActorComponent* actorComp = *target->getComponent<CActorComponent>();
        const double size = actorComp != nullptr ? actorComp->m_boundingSize : 0.0;
        SCameraView view;
        // Six tenths of the bounding size behind the target: a size of 100 gives z = -60, which
        // _placeExternal multiplies by the smoothed range.
        view.ViewPosition = SVec3DF(0.0f, 0.0f, static_cast<float>(-0.6 * size));
        views->getViews(TCameraMode::External).add(view);
    }
    // External mode has at least one view by now, so it can serve as the fallback and view 0 can
    // be read below.
    if (_viewCount(m_mode) == 0)
    {
        m_mode = TCameraMode::External;
    }
    if (m_mode == TCameraMode::Cockpit)
    {
        _setCockpitLimits();
    }
    else if (isExternal(m_mode))
    {
        const SVec2DF& angle = views->getViews(m_mode)[0].ViewAngle;
        m_externalPitch = m_externalSmoothedPitch = angle.x;
        m_externalYaw = m_externalSmoothedYaw = angle.y;
    }
    m_cockpitPitch = m_cockpitYaw = m_cockpitSmoothedPitch = m_cockpitSmoothedYaw = 0.0f;
    m_internalPitch = m_internalYaw = m_internalSmoothedPitch = m_internalSmoothedYaw = 0.0f;
    m_range = m_smoothedRange = views->DefaultViewRangeExt;
}

// The capship input scheme gets the capship views if there are some; otherwise the external ones
// are used. A call from another mode only switches over and keeps the view index, while repeated
// calls step through the views and start again after the last.
void CClientCameraComponent::cycleExternalView()
{
    const CClientInputController* scheme = CClientInputSystem::activeScheme(_client());
    const TCameraMode wanted = scheme != nullptr && scheme->m_schemeID == CClientInputController::C_SCHEME_CAPSHIP &&
                                       _viewCount(TCameraMode::Capship) > 0
                                   ? TCameraMode::Capship
                                   : TCameraMode::External;
    if (wanted == m_mode)
    {
        const std::uint32_t n = _viewCount(m_mode);
        m_viewIndex = n > 0 ? (m_viewIndex + 1) % n : 0;
        m_offsetSmoothing = 1.0;
        applyView();
    }
    else
    {
        setMode(wanted);
    }
    // At 1 the next placement takes its motion offset over in full, since 1 - pow(0, dt) is 1. An
    // offset worked out for the former view therefore does not drift through the new one. _update
    // lowers the value towards 0.96 again.
    m_offsetSmoothing = 1.0;
    const CClientCameraViewComponent* views = _views();
    m_range = m_smoothedRange = views != nullptr ? views->DefaultViewRangeExt : 1.0;
    _playActionSound();
}

void CClientCameraComponent::toggleView()
{
    if (m_target == nullptr)
    {
        return;
    }
    // An internal cockpit without a model is an empty one: there is nothing to sit in.
    const CClientInternalCockpitComponent* cockpit = *m_target->getComponent<CClientInternalCockpitComponent>();
    const bool hasCockpit = cockpit != nullptr && cockpit->m_model != nullptr;
    TCameraMode next = m_mode;
    if (m_mode == TCameraMode::Cockpit)
    {
        if (_viewCount(TCameraMode::Internal) > 0)
        {
            next = TCameraMode::Internal;
        }
    }
    else if (m_mode == TCameraMode::Internal)
    {
        if (hasCockpit)
        {
            next = TCameraMode::Cockpit;
        }
    }
    else
    {
        // Internal mode may have no views either; setMode then falls back to external mode.
        next = hasCockpit ? TCameraMode::Cockpit : TCameraMode::Internal;
    }
    if (next == m_mode)
    {
        return;
    }
    setMode(next);
    m_offsetSmoothing = 1.0;
    _playActionSound();
}

// Each axis either adds to its angle or replaces it, as its flag says. Afterwards the angles of
// the inactive modes are brought into range too, so a later switch finds valid ones.
void CClientCameraComponent::applyViewInput(float yaw, float pitch, float zoom, bool yawAdds, bool pitchAdds,
                                            bool zoomAdds)
{
    if (float* yawTarget = _yawTarget(m_mode))
    {
        *yawTarget = yawAdds ? yaw + *yawTarget : yaw;
        // Not null when the yaw target is not, as both switches list the same modes.
        float* pitchTarget = _pitchTarget(m_mode);
        *pitchTarget = pitchAdds ? pitch + *pitchTarget : pitch;
    }
    const CClientCameraViewComponent* views = _views();
    const double rangeMin = views != nullptr ? views->ViewRangeExt[0] : 1.0;
    const double rangeMax = views != nullptr ? views->ViewRangeExt[1] : 5.0;
    if (isExternal(m_mode))
    {
        // Added zoom counts in units of the largest range, so 0.1 with a maximum of 5 adds 0.5. A
        // replacing zoom is a share between the limits: 0.5 between 1 and 5 gives 3.
        m_range = zoomAdds ? m_range + static_cast<double>(zoom) * rangeMax
                           : lerp(rangeMin, rangeMax, static_cast<double>(std::clamp(zoom, 0.0f, 1.0f)));
    }
    _clampCockpitTargets();
    m_externalYaw = wrapYaw(m_externalYaw);
    m_internalYaw = wrapYaw(m_internalYaw);
    m_externalPitch = clampPitch(m_externalPitch);
    m_internalPitch = clampPitch(m_internalPitch);
    // std::clamp needs ordered limits, so a maximum below the minimum is raised to it.
    m_range = std::clamp(m_range, rangeMin, std::max(rangeMin, rangeMax));
    // Only added input above the threshold ends a running view reset; replaced angles do not.
    if ((yawAdds && std::abs(yaw) > C_EPSILON) || (pitchAdds && std::abs(pitch) > C_EPSILON))
    {
        m_viewReset = false;
        m_idleTime = 0.0f;
    }
}

// Gives the angles the camera is heading for, not the smoothed ones it shows, and zero in a mode
// without angles.
void CClientCameraComponent::getViewAngles(float& yaw, float& pitch)
{
    const float* yawTarget = _yawTarget(m_mode);
    const float* pitchTarget = _pitchTarget(m_mode);
    yaw = yawTarget != nullptr ? *yawTarget : 0.0f;
    pitch = pitchTarget != nullptr ? *pitchTarget : 0.0f;
}

// Mode, target, view index and the copied views stay as they are. The cockpit limits go back to
// their widest until _setCockpitLimits reads a cockpit again.
void CClientCameraComponent::resetViewState()
{
    m_range = m_smoothedRange = 1.0;
    m_externalPitch = m_externalYaw = m_externalSmoothedPitch = m_externalSmoothedYaw = 0.0f;
    m_cockpitPitch = m_cockpitYaw = m_cockpitSmoothedPitch = m_cockpitSmoothedYaw = 0.0f;
    m_internalPitch = m_internalYaw = m_internalSmoothedPitch = m_internalSmoothedYaw = 0.0f;
    m_cockpitYawLimits[0] = -C_PI;
    m_cockpitYawLimits[1] = C_PI;
    m_cockpitPitchLimits[0] = -C_HALF_PI;
    m_cockpitPitchLimits[1] = C_HALF_PI;
    m_viewReset = false;
    m_idleTime = 0.0f;
    m_zoomMode = 0;
    m_zoomKey = false;
    m_fovBlend = m_fovBlendTarget = 1.0f;
    m_accelerationRatio = 0.0f;
    m_motionOffset = SVec3DD(0.0, 0.0, 0.0);
    m_rollOffset = 0.0;
    m_offsetSmoothing = 1.0;
    m_history.clear();
    m_smoothedAcceleration = SVec3DD(0.0, 0.0, 0.0);
    m_smoothedAngularVelocity = SVec3DD(0.0, 0.0, 0.0);
}

// Filters the motion twice: the mean over the last half second takes out single spikes, and an
// interpolation then follows that mean. Both vectors have to be in the target's frame. The samples
// count equally, however long their frames were.
void CClientCameraComponent::updateHistory(const SVec3DD& acceleration, const SVec3DD& angularVelocity, float dt)
{
    SCameraHistory entry;
    entry.m_time = m_clock();
    entry.m_acceleration = acceleration;
    entry.m_angularVelocity = angularVelocity;
    m_history.add(entry);
    // The entry just added is kept in any case, so the count divided by below is at least 1.
    while (m_history.getSize() > 1 &&
           static_cast<double>(entry.m_time - m_history[0].m_time) / C_CLOCK_FREQUENCY >= C_HISTORY_WINDOW)
    {
        m_history.removeAt(0);
    }
    SVec3DD accelerationSum(0.0, 0.0, 0.0);
    SVec3DD angularSum(0.0, 0.0, 0.0);
    for (std::uint64_t i = 0; i < m_history.getSize(); ++i)
    {
        accelerationSum += m_history[i].m_acceleration;
        angularSum += m_history[i].m_angularVelocity;
    }
    const double count = static_cast<double>(m_history.getSize());
    const CClientCameraViewComponent* views = _views();
    const double linear = views != nullptr ? views->LinAccSmoothing : 1.0;
    const double angular = views != nullptr ? views->AngVelSmoothing : 1.0;
    const double step = static_cast<double>(dt);
    // The setting is the share of the gap closed in one second: 0.9 with a step of 0.5 closes 1 -
    // sqrt(0.1), about 68 percent. At 1 the mean is taken over at once.
    m_smoothedAcceleration =
        lerp(m_smoothedAcceleration, accelerationSum.scaled(1.0 / count), 1.0 - std::pow(1.0 - linear, step));
    m_smoothedAngularVelocity =
        lerp(m_smoothedAngularVelocity, angularSum.scaled(1.0 / count), 1.0 - std::pow(1.0 - angular, step));
}

// Widens the view with forward acceleration and narrows it for zoom. It uses this frame's smoothed
// acceleration and m_fovBlendTarget, so _update calls it after setting both.
void CClientCameraComponent::updateFieldOfView(float dt)
{
    CPropulsionComponent* propulsion = m_target != nullptr ? *m_target->getComponent<CPropulsionComponent>() : nullptr;
    float thrust = 0.1f;
    if (propulsion != nullptr)
    {
        SVec3DF linear;
        SVec3DF rotation;
        propulsion->getThrust(linear, rotation);
        thrust = linear.z;
    }
    const float b = std::pow(0.9f, dt);
    // No forward thrust (an engine that is off) gives no ratio rather than a division by zero.
    const float share =
        thrust != 0.0f ? std::clamp(static_cast<float>(m_smoothedAcceleration.z) / thrust, -1.0f, 1.0f) : 0.0f;
    m_accelerationRatio = std::clamp(share * (1.0f - b) + b * m_accelerationRatio, -0.12f, 1.0f);
    // The zoom moves at a constant speed, a full change taking one second; min and max stop it
    // exactly on its target.
    if (m_fovBlend < m_fovBlendTarget)
    {
        m_fovBlend = std::min(m_fovBlend + dt, m_fovBlendTarget);
    }
    else
    {
        m_fovBlend = std::max(m_fovBlend - dt, m_fovBlendTarget);
    }
    const bool inside = m_mode == TCameraMode::Internal || m_mode == TCameraMode::Cockpit;
    // Zoom acts only in internal and cockpit modes: a blend of 1 gives 60 degrees, 0.6 gives 50
    // and 0 gives 35. Acceleration adds up to 5 degrees, and slowing down takes away up to 0.6.
    const float base = inside ? 35.0f + 25.0f * m_fovBlend : 60.0f;
    if (auto* perspective = dynamic_cast<CPerspectiveCamera*>(m_camera.get()))
    {
        perspective->setFieldOfView((base + 5.0f * m_accelerationRatio) * C_DEGREES);
    }
}

void CClientCameraComponent::updateCamera(float dt, CMyEntity* entity)
{
    if (CClientCameraComponent* camera = *entity->getComponent<CClientCameraComponent>())
    {
        camera->_update(dt);
    }
}

// The order is fixed: pose and motion, the view reset and the wrapping of the angles, field of
// view, shake, placement, and last the models, the front light and the input scheme. If a game is
// found, its lock is held to the end.
void CClientCameraComponent::_update(float dt)
{
    CClientCameraViewComponent* views = _views();
    CClient* client = _client();
    if (m_target == nullptr || views == nullptr)
    {
        return;
    }
    CMyEntity* target = m_target.get();
    CActorComponent* targetActorComp = *target->getComponent<CActorComponent>();
    ORVANE_ASSERT_TEXT(targetActorComp != nullptr, "targetActorComp != nullptr");
    CKorvessa* game = targetActorComp != nullptr ? targetActorComp->m_game.get() : static_cast<CKorvessa*>(client);
    std::optional<std::lock_guard<std::recursive_mutex>> guard;
    if (game != nullptr)
    {
        guard.emplace(game->m_gameLock);
    }

    const std::uint32_t n = _viewCount(m_mode);
    // The views may have been replaced since the index was chosen, and the _place methods use it
    // unchecked.
    if (n > 0)
    {
        m_viewIndex %= n;
    }

    SFrame frame;
    SVec3DD angularVelocity(0.0, 0.0, 0.0);
    SQuaternionF orientation;
    if (targetActorComp != nullptr)
    {
        angularVelocity = targetActorComp->getAngularVelocity();
        frame.position = targetActorComp->getPosition();
        frame.size = targetActorComp->m_boundingSize;
        orientation = SQuaternionF(targetActorComp->getOrientation());
    }
    CBodyComponent* bodyComp = *target->getComponent<CBodyComponent>();
    const SVec3DD acceleration = bodyComp != nullptr ? bodyComp->m_thrustForce : SVec3DD(0.0, 0.0, 0.0);
    CNodeComponent* nodeComp = *target->getComponent<CNodeComponent>();
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    if (node != nullptr)
    {
        if (node->isTransformDirty())
        {
            node->updateTransform();
        }
        // The node's pose replaces the actor's, because the node is what gets drawn and the camera
        // must not drift against it.
        frame.position = node->getWorldPosition();
        orientation = node->getWorldOrientation();
    }
    CClientExternalCockpitComponent* externalCockpit = *target->getComponent<CClientExternalCockpitComponent>();
    CClientInternalCockpitComponent* internalCockpit = *target->getComponent<CClientInternalCockpitComponent>();
    frame.rotation = orientation.toMatrix();
    // For a pure rotation the transpose is the inverse, so this takes world vectors into the
    // target's frame.
    SMatrix44F inverse = frame.rotation;
    inverse.transpose();
    updateHistory(inverse.rotateVector(acceleration), inverse.rotateVector(angularVelocity), dt);

    if (CPropulsionComponent* propulsion = *target->getComponent<CPropulsionComponent>())
    {
        SVec3DF linear;
        SVec3DF rotation;
        propulsion->getThrust(linear, rotation);
        // An axis without thrust gives no acceleration share rather than a division by zero.
        auto share = [](double value, float axisThrust)
        { return axisThrust != 0.0f ? std::clamp(value / static_cast<double>(axisThrust), -1.0, 1.0) : 0.0; };
        // The motion read above is a thrust force, so dividing it by the thrust of the axis gives
        // a share from -1 to 1, which makes weak and strong ships sway alike.
        frame.acceleration = SVec3DD(share(m_smoothedAcceleration.x, linear.x), share(m_smoothedAcceleration.y, linear.y),
                                     share(m_smoothedAcceleration.z, linear.z));
    }
    // While the client is not in the game proper, the outside view holds still and acceleration
    // does not widen it.
    if (isExternal(m_mode) && (client == nullptr || client->getState() != TClientState::Ingame))
    {
        m_smoothedAcceleration = SVec3DD(0.0, 0.0, 0.0);
        m_smoothedAngularVelocity = SVec3DD(0.0, 0.0, 0.0);
        frame.acceleration = SVec3DD(0.0, 0.0, 0.0);
    }
    frame.angularVelocity = m_smoothedAngularVelocity;

    // Freelook is left out because its angle pointers are null, and they are dereferenced below.
    if (m_viewReset && m_mode != TCameraMode::Freelook)
    {
        const std::uint32_t count = _viewCount(m_mode);
        const SVec2DF angle = m_viewIndex < count ? views->getViews(m_mode)[m_viewIndex].ViewAngle : SVec2DF(0.0f, 0.0f);
        // Halves the remaining gap every 0.2 seconds, whatever the frame rate.
        const float t = 1.0f - std::pow(0.5f, 5.0f * dt);
        float& pitch = *_pitchTarget(m_mode);
        float& yaw = *_yawTarget(m_mode);
        pitch = lerp(pitch, angle.x, t);
        yaw = lerp(yaw, wrapAngleNearest(yaw, angle.y, 0.0f, C_TWO_PI), t);
        if (std::abs(pitch) < C_RESET_DONE && std::abs(yaw) < C_RESET_DONE)
        {
            m_viewReset = false;
        }
    }
    // The last placement may have carried a yaw past zero or a full turn, as wrapAngleNearest
    // returns angles outside that range. The wrap has to come before the next placement compares
    // against these values.
    m_externalSmoothedYaw = wrapYaw(m_externalSmoothedYaw);
    m_cockpitSmoothedYaw = wrapYaw(m_cockpitSmoothedYaw);
    m_internalSmoothedYaw = wrapYaw(m_internalSmoothedYaw);
    m_externalSmoothedPitch = clampPitch(m_externalSmoothedPitch);
    m_cockpitSmoothedPitch = clampPitch(m_cockpitSmoothedPitch);
    m_internalSmoothedPitch = clampPitch(m_internalSmoothedPitch);

    m_fovBlendTarget = 1.0f;
    if (m_zoomKey || m_zoomMode == 2)
    {
        m_fovBlendTarget = 0.0f;
    }
    else if (m_zoomMode == 1)
    {
        m_fovBlendTarget = 0.6f;
    }
    updateFieldOfView(dt);

    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (CClientCameraVibrator* vibrator = effects != nullptr ? effects->getVibrator() : nullptr)
    {
        std::lock_guard<std::recursive_mutex> vibration(vibrator->getLock());
        frame.shake = vibrator->getVibration();
    }
    // placeCamera refuses a pose that is not finite, so a bad shake would freeze the camera; it is
    // dropped instead.
    if (!finite(frame.shake))
    {
        frame.shake = SVec3DD(0.0, 0.0, 0.0);
    }
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    frame.geometryQuality = std::clamp(application != nullptr ? application->m_geometryQuality : 2, 0, 3);

    switch (m_mode)
    {
    case TCameraMode::External:
    case TCameraMode::Capship:
        _placeExternal(frame, dt);
        break;
    case TCameraMode::Cockpit:
    {
        const SVec3DD eye = internalCockpit != nullptr ? internalCockpit->m_viewPosition : SVec3DD(0.0, 0.0, 0.0);
        _placeCockpit(frame, dt,
                      SVec3DF(static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z)));
        break;
    }
    case TCameraMode::Internal:
        _placeInternal(frame, dt);
        break;
    default:
        // Another controller moves the free camera.
        frame.internalShown = true;
        frame.externalShown = false;
        frame.hullShown = true;
        break;
    }
    if (m_camera != nullptr)
    {
        m_camera->updateInverseWorldMatrix();
    }
    // Closes 90 percent of the gap to 0.96 each second, so after a cut the offsets soon lag again.
    // At 0.96 they close 96 percent of their own gap in a second.
    m_offsetSmoothing = lerp(m_offsetSmoothing, 0.96, 1.0 - std::pow(1.0 - 0.9, static_cast<double>(dt)));

    if (auto* object = dynamic_cast<CObject*>(node))
    {
        object->m_visible = frame.hullShown;
        // Back to 0 in the other modes, so the hull regains its full detail when the cockpit is
        // left.
        object->m_minLod =
            m_mode == TCameraMode::Cockpit ? C_COCKPIT_MIN_LOD[static_cast<std::uint32_t>(frame.geometryQuality)] : 0;
        object->m_maxLod = 999;
    }
    if (internalCockpit != nullptr && internalCockpit->m_model != nullptr)
    {
        internalCockpit->m_model->setEnabled(frame.internalShown);
    }
    if (externalCockpit != nullptr && externalCockpit->m_model != nullptr)
    {
        externalCockpit->m_model->setEnabled(frame.externalShown);
    }
    _followCockpitView(target, client);
    if (CTurboBoostComponent* turbo = *target->getComponent<CTurboBoostComponent>())
    {
        const float intensity = turbo->getBoostIntensity();
        if (CClientCameraVibrator* vibrator = effects != nullptr ? effects->getVibrator() : nullptr)
        {
            // The shake of this frame was read before the placement, so the new intensity shows
            // from the next frame on.
            vibrator->setVibrationIntensity(0, intensity);
        }
    }
    CActorComponent* targetActor = *target->getComponent<CActorComponent>();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // Only for the actor the player controls; one that is merely watched is left alone.
    if (targetActor != nullptr && player != nullptr && targetActor->m_actorID == player->m_controlledActorID)
    {
        if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
        {
            scheme->compensateCameraView(dt, this);
        }
    }
}

// Points the hull's front light where the cockpit view is heading. The cockpit angles are used
// whatever the mode, so in an outside view the light keeps its last direction.
void CClientCameraComponent::_followCockpitView(CMyEntity* target, CClient* client)
{
    CClientHullComponent* hull = *target->getComponent<CClientHullComponent>();
    if (hull == nullptr || hull->m_frontLight == nullptr)
    {
        return;
    }
    // The player's own front light is steered by the view and replicated to the others from here.
    CFrontLightComponent* frontLight = *target->getComponent<CFrontLightComponent>();
    CActorComponent* actor = *target->getComponent<CActorComponent>();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (frontLight != nullptr && actor != nullptr && player != nullptr && actor->m_actorID == player->m_controlledActorID)
    {
        // Unless only the authority may write it.
        constexpr std::uint32_t ownership = CPropertyBase::C_FLAG_AUTHORITY | CPropertyBase::C_FLAG_AUTHORITY_ONLY;
        // With both flags set, or neither, the value is written; only the authority-only flag on
        // its own prevents it.
        if ((frontLight->m_frontLightPitch.getFlags() & ownership) != CPropertyBase::C_FLAG_AUTHORITY_ONLY)
        {
            frontLight->m_frontLightPitch.setValue(m_cockpitPitch);
        }
        if ((frontLight->m_frontLightYaw.getFlags() & ownership) != CPropertyBase::C_FLAG_AUTHORITY_ONLY)
        {
            frontLight->m_frontLightYaw.setValue(m_cockpitYaw);
        }
    }
    hull->m_smoothedPitch = m_cockpitPitch;
    hull->m_smoothedYaw = m_cockpitYaw;
    hull->m_frontLight->setRotationMatrix(SMatrix44F::rotationX(m_cockpitPitch) * SMatrix44F::rotationY(m_cockpitYaw));
}

// Relies on _update for a views component and an index in range. The eye is the view's offset
// times the smoothed range, turned by the view angles, pushed by the motion offset and then taken
// to world space.
void CClientCameraComponent::_placeExternal(SFrame& frame, float dt)
{
    const CClientCameraViewComponent* views = _views();
    const SCameraView& view = views->getViews(m_mode)[m_viewIndex];
    const double step = static_cast<double>(dt);
    // Closes 99.9 percent of the gap each second, which is about 11 percent in a frame of 1/60
    // second.
    m_smoothedRange = lerp(m_smoothedRange, m_range, 1.0 - std::pow(1.0 - 0.999, step));
    const SVec3DF eyeOffset(view.ViewPosition.x * static_cast<float>(m_smoothedRange),
                            view.ViewPosition.y * static_cast<float>(m_smoothedRange),
                            view.ViewPosition.z * static_cast<float>(m_smoothedRange));
    const double distance = static_cast<double>(eyeOffset.length());

    const SVec3DD& a = frame.acceleration;
    const SVec3DD& w = frame.angularVelocity;
    const double reach = 0.3 * frame.size;
    // Pushes the eye along the target's own axes. Full thrust to the right without turning gives
    // soft(-0.8), which for a size of 100, and so a reach of 30, is -24. soft keeps each axis
    // within twice the reach.
    const SVec3DD offsetTarget(soft(400.0 * (-0.002 * a.x + 0.003 * w.y)) * reach,
                               soft(200.0 * (-0.003 * w.x - 0.002 * a.y)) * reach, soft(150.0 * (-0.002 * a.z)) * reach);
    const double s = 1.0 - std::pow(1.0 - m_offsetSmoothing, step);
    m_motionOffset = lerp(m_motionOffset, offsetTarget, s);
    m_rollOffset = lerp(m_rollOffset, 2.0 * std::min(0.05 * a.x - 0.1 * w.y + 0.05 * w.z, 0.1), s);

    const float t = 1.0f - std::pow(1.0f - 0.999f, dt);
    m_externalSmoothedPitch = lerp(m_externalSmoothedPitch, m_externalPitch, t);
    m_externalSmoothedYaw =
        lerp(m_externalSmoothedYaw, wrapAngleNearest(m_externalSmoothedYaw, m_externalYaw, 0.0f, C_TWO_PI), t);
    // Cleared after the interpolation, so capship views neither sway nor roll with the motion.
    if (m_mode == TCameraMode::Capship)
    {
        m_motionOffset = SVec3DD(0.0, 0.0, 0.0);
        m_rollOffset = 0.0;
    }

    const SMatrix44F turn = SMatrix44F::rotationX(m_externalSmoothedPitch + static_cast<float>(frame.shake.x)) *
                            SMatrix44F::rotationY(m_externalSmoothedYaw + static_cast<float>(frame.shake.y));
    SVec3DD eye = frame.position + frame.rotation.rotateVector(turn.rotateVector(SVec3DD(eyeOffset)) + m_motionOffset);
    // The camera aims at a point 100 units from the target's position, not from the eye. The
    // motion offset is left out of it, so a push moves the eye while the aim stays on that point.
    const SVec3DD look = frame.position + frame.rotation.rotateVector(turn.rotateVector(SVec3DD(0.0, 0.0, 100.0)));
    const SVec3DD up =
        m_viewRoll ? (SMatrix44F::rotationZ(-static_cast<float>(m_rollOffset + frame.shake.z)) * frame.rotation)
                         .rotateVector(SVec3DD(0.0, 1.0, 0.0))
                   : rowOf(frame.rotation, 1);
    const SMatrix44F rotation(SMatrix44D::makeLookAtRotation(eye, look, up));
    if (view.ViewOffset > static_cast<double>(C_EPSILON))
    {
        // The factor equals 1 + sin(pitch) squared, from 1 for a level view to 2 straight up or
        // down. A distance of 60 and an offset of 0.2 lift the eye by 12 when level and by 15 at
        // 30 degrees. The rotation is already fixed, so the lift moves the target down in the
        // picture without turning the camera.
        const double lift = distance * view.ViewOffset *
                            ((1.0 - std::sin(2.0 * static_cast<double>(m_externalSmoothedPitch) + 1.570796251296997)) * 0.5 +
                             1.0);
        eye = eye + rowOf(rotation, 1).scaled(lift);
    }
    placeCamera(m_camera.get(), eye, rotation);
    frame.hullShown = view.RenderHull;
    frame.internalShown = false;
    frame.externalShown = true;
}

// The eye is fixed in the target, along its right, up and forward axes; motion only turns the
// view.
void CClientCameraComponent::_placeCockpit(SFrame& frame, float dt, const SVec3DF& eyeOffset)
{
    const SVec3DD right = rowOf(frame.rotation, 0);
    const SVec3DD up = rowOf(frame.rotation, 1);
    const SVec3DD forward = rowOf(frame.rotation, 2);
    const SVec3DD eye = frame.position + right.scaled(eyeOffset.x) + up.scaled(eyeOffset.y) + forward.scaled(eyeOffset.z);
    const SVec3DD look = eye + forward;

    const SVec3DD& a = frame.acceleration;
    const SVec3DD& w = frame.angularVelocity;
    const double s = 1.0 - std::pow(1.0 - m_offsetSmoothing, static_cast<double>(dt));
    // Here the offset holds angles in radians, x for yaw and y for pitch, while _placeExternal
    // keeps distances in the same member. A switch between the two needs m_offsetSmoothing at 1,
    // as toggleView sets it, or a distance of many units would be read as a turn.
    m_motionOffset = lerp(m_motionOffset, SVec3DD(0.04 * a.x + 0.05 * w.y, 0.05 * w.x - 0.04 * a.y, 0.0), s);
    m_rollOffset = lerp(m_rollOffset, 2.0 * std::min(0.05 * w.y + 0.04 * a.x + 0.02 * w.z, 0.2), s);

    const float t = 1.0f - std::pow(1.0f - 0.9999f, dt);
    m_cockpitSmoothedPitch = lerp(m_cockpitSmoothedPitch, m_cockpitPitch, t);
    // The wanted yaw can be negative while the smoothed one is kept between 0 and a full turn. For
    // -0.5 and a smoothed 5.7 the nearest equivalent is about 5.78, which avoids a swing through
    // the whole circle.
    m_cockpitSmoothedYaw =
        lerp(m_cockpitSmoothedYaw, wrapAngleNearest(m_cockpitSmoothedYaw, m_cockpitYaw, 0.0f, C_TWO_PI), t);
    SMatrix44F turn =
        SMatrix44F::rotationX(m_cockpitSmoothedPitch + static_cast<float>(m_motionOffset.y + frame.shake.x)) *
        SMatrix44F::rotationY(m_cockpitSmoothedYaw + static_cast<float>(m_motionOffset.x + frame.shake.y));
    if (m_viewRoll)
    {
        turn = SMatrix44F::rotationZ(static_cast<float>(m_rollOffset + frame.shake.z)) * turn;
    }
    placeCamera(m_camera.get(), eye, turn * SMatrix44F(SMatrix44D::makeLookAtRotation(eye, look, up)));
    // The lowest geometry quality drops the hull from the cockpit view altogether.
    frame.hullShown = frame.geometryQuality > 0;
    frame.internalShown = true;
    frame.externalShown = false;
}

// Like the cockpit placement, but the eye comes from the selected view and there is no motion
// offset or roll, so only the shake's pitch and yaw disturb the picture. Both cockpit models are
// hidden, and the view decides about the hull.
void CClientCameraComponent::_placeInternal(SFrame& frame, float dt)
{
    const SCameraView& view = _views()->getViews(TCameraMode::Internal)[m_viewIndex];
    const SVec3DD right = rowOf(frame.rotation, 0);
    const SVec3DD up = rowOf(frame.rotation, 1);
    const SVec3DD forward = rowOf(frame.rotation, 2);
    const SVec3DF& e = view.ViewPosition;
    const SVec3DD eye = frame.position + right.scaled(e.x) + up.scaled(e.y) + forward.scaled(e.z);
    const SVec3DD look = eye + forward;

    // Closes 99.99 percent of the gap each second, about 14 percent in a frame of 1/60 second, so
    // the view follows input more tightly than the external one.
    const float t = 1.0f - std::pow(1.0f - 0.9999f, dt);
    m_internalSmoothedPitch = lerp(m_internalSmoothedPitch, m_internalPitch, t);
    m_internalSmoothedYaw =
        lerp(m_internalSmoothedYaw, wrapAngleNearest(m_internalSmoothedYaw, m_internalYaw, 0.0f, C_TWO_PI), t);
    const SMatrix44F turn = SMatrix44F::rotationX(m_internalSmoothedPitch + static_cast<float>(frame.shake.x)) *
                            SMatrix44F::rotationY(m_internalSmoothedYaw + static_cast<float>(frame.shake.y));
    placeCamera(m_camera.get(), eye, turn * SMatrix44F(SMatrix44D::makeLookAtRotation(eye, look, up)));
    frame.hullShown = view.RenderHull;
    frame.internalShown = false;
    frame.externalShown = false;
}
