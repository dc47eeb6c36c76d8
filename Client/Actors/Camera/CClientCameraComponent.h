#pragma once

#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CCamera;
    class CMyEntity;
    class CTransformNode;
} // namespace Orvane::Engine

class CClient;
class CClientActorComponent;

// One frame of the target's motion in its own frame.
struct SCameraHistory
{
    std::int64_t m_time = 0;
    Orvane::Engine::SVec3DD m_acceleration;
    Orvane::Engine::SVec3DD m_angularVelocity;
};

// The nearest representation of target to current among target + k (hi - lo).
float wrapAngleNearest(float current, float target, float lo, float hi);

// Places the application's camera every frame around the actor it watches, in one of five modes: the
// player steers a pitch and yaw per mode group, which the camera smooths; the target's acceleration and
// turning sway and roll the External view; the field of view follows the zoom and the thrust; the cockpit
// models and the hull are shown or hidden by mode. Lives on the camera entity beside its view component.
class CClientCameraComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr float C_PITCH_LIMIT = 1.4922564f;
    static constexpr std::uint32_t C_NO_VIEW = 0xFFFFFFFFu;
    // Ticks per second of the history clock.
    static constexpr double C_CLOCK_FREQUENCY = 1e9;

    // Takes the application's camera of the client the camera entity's client actor component names.
    explicit CClientCameraComponent(CClientActorComponent* clientActorComp);
    ~CClientCameraComponent() override;

    void setMode(TCameraMode mode);
    // Keeps the view index within the mode's views; External and Capship aim at the chosen view.
    void applyView();
    // Watches the entity (none releases the target) with a copy of its views.
    void setTarget(Orvane::Engine::CMyEntity* target);
    // The player's view keys.
    void cycleExternalView();
    void toggleView();
    // The control schemes' view input of a frame: angles (radians) and zoom, each added or set.
    void applyViewInput(float yaw, float pitch, float zoom, bool yawAdds, bool pitchAdds, bool zoomAdds);
    // The yaw and pitch targets of the current mode's group; 0 in Freelook.
    void getViewAngles(float& yaw, float& pitch);
    // Every angle, limit, flag, offset and the history back to rest.
    void resetViewState();
    void updateHistory(const Orvane::Engine::SVec3DD& acceleration, const Orvane::Engine::SVec3DD& angularVelocity,
                       float dt);
    void updateFieldOfView(float dt);

    // The procedure of "updateCamera".
    static void updateCamera(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CArray<SCameraHistory> m_history;
    Orvane::Engine::CRefPtr<Orvane::Engine::CCamera> m_camera;
    TCameraMode m_mode = TCameraMode::Freelook;
    std::uint32_t m_viewIndex = 0;
    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> m_target;
    double m_range = 1.0;
    double m_smoothedRange = 1.0;
    float m_externalPitch = 0.0f;
    float m_externalYaw = 0.0f;
    float m_externalSmoothedPitch = 0.0f;
    float m_externalSmoothedYaw = 0.0f;
    float m_cockpitPitch = 0.0f;
    float m_cockpitYaw = 0.0f;
    float m_cockpitSmoothedPitch = 0.0f;
    float m_cockpitSmoothedYaw = 0.0f;
    float m_internalPitch = 0.0f;
    float m_internalYaw = 0.0f;
    float m_internalSmoothedPitch = 0.0f;
    float m_internalSmoothedYaw = 0.0f;
    float m_cockpitYawLimits[2];
    float m_cockpitPitchLimits[2];
    bool m_viewReset = false;
    float m_idleTime = 0.0f;
    std::int32_t m_zoomMode = 0;
    bool m_zoomKey = false;
    float m_fovBlend = 1.0f;
    float m_fovBlendTarget = 1.0f;
    float m_accelerationRatio = 0.0f;
    Orvane::Engine::SVec3DD m_motionOffset{0.0, 0.0, 0.0};
    double m_rollOffset = 0.0;
    Orvane::Engine::SVec3DD m_smoothedAcceleration{0.0, 0.0, 0.0};
    Orvane::Engine::SVec3DD m_smoothedAngularVelocity{0.0, 0.0, 0.0};
    double m_offsetSmoothing = 1.0;
    // Roll the External view with the ship's strafing and turning.
    bool m_viewRoll = true;
    // The history's monotonic clock in ticks of C_CLOCK_FREQUENCY.
    std::function<std::int64_t()> m_clock;

private:
    // The camera entity's view component, or null.
    CClientCameraViewComponent* _views() const;
    std::uint32_t _viewCount(TCameraMode mode) const;
    CClient* _client() const;
    void _setCockpitLimits();
    void _clampCockpitTargets();
    void _playActionSound();
    // The three mode groups' target and smoothed angles, by mode (Freelook has none).
    float* _pitchTarget(TCameraMode mode);
    float* _yawTarget(TCameraMode mode);

    struct SFrame;
    void _update(float dt);
    // The target's hull front light, and the player's own front light, look along the cockpit view's angles.
    void _followCockpitView(Orvane::Engine::CMyEntity* target, CClient* client);
    void _placeExternal(SFrame& frame, float dt);
    void _placeCockpit(SFrame& frame, float dt, const Orvane::Engine::SVec3DF& eyeOffset);
    void _placeInternal(SFrame& frame, float dt);
};
