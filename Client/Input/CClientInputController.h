#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CInputMapper;
    class CMyEntity;
    class CNameTag;
    struct SContact;
    struct SRayCastRequest;
} // namespace Orvane::Engine

class CActorComponent;
class CBodyComponent;
class CClient;
class CClientCameraComponent;
class CClientPlayer;
class CEngineComponent;
struct SActorSnapshot;

// What one physics step of flight control knows about the controlled ship, gathered once per step.
struct SClientControlContext
{
    double dt = 0.0;
    CClientPlayer* player = nullptr;
    Orvane::Engine::CMyEntity* entity = nullptr;
    CActorComponent* m_actorComp = nullptr;
    CBodyComponent* body = nullptr;
    Orvane::Engine::SVec3DD linearThrust;
    Orvane::Engine::SVec3DD rotationThrust;
    Orvane::Engine::SVec3DD rotationDamping;
    double maxSpeed = 0.0;
    // Raised while the turbo boosts, lowered in warp so that full thrust can still bend the flight path.
    Orvane::Engine::SVec3DD maxRotationSpeed;
    double thrustScale = 0.0;
    CEngineComponent* m_engComp = nullptr;
    // The engine's power level while powered, else 0.
    double engineFactor = 0.0;
    // Less steering while the HUD's help overlay covers the screen.
    double authority = 1.0;
    Orvane::Engine::SVec3DD velocity;
    Orvane::Engine::SVec3DD angularVelocity;
    double speed = 0.0;
    Orvane::Engine::SVec3DD position;
    // Rows: the ship's x, y and z axes in the world; the transpose takes world vectors into the ship's frame.
    Orvane::Engine::SMatrix44F orientation;
    Orvane::Engine::SMatrix44F inverseOrientation;
    double mass = 0.0;
    Orvane::Engine::SVec3DF size;
    bool warpEngaged = false;
    std::uint8_t warpMode = 0;
    double minWarpSpeed = 0.0;
    // The atmosphere's speed limit at the closest planet, 0 for none.
    double speedLimit = 0.0;
    std::uint16_t actorStatus = 0;
    bool turboActive = false;

    // A world vector in the ship's frame (x right, y up, z forward) and back.
    Orvane::Engine::SVec3DD toShip(const Orvane::Engine::SVec3DD& world) const;
    Orvane::Engine::SVec3DD toWorld(const Orvane::Engine::SVec3DD& ship) const;
    // The ship's forward axis in the world.
    Orvane::Engine::SVec3DD forward() const;
    // The force that would bring the ship to that world velocity within the step, held inside the thrust box.
    Orvane::Engine::SVec3DD forceTowards(const Orvane::Engine::SVec3DD& velocity) const;
    // The moments of inertia of the ship's box about its own axes.
    Orvane::Engine::SVec3DD boxInertia() const;
    // The force cut back along its line to the origin until it fits the box of the ship's linear thrust.
    Orvane::Engine::SVec3DD clipToThrust(const Orvane::Engine::SVec3DD& force) const;
    // The assists are off for this actor.
    bool assistsDisabled() const { return (actorStatus & C_STATUS_ASSISTS_OFF) != 0; }

    static constexpr std::uint16_t C_STATUS_ASSISTS_OFF = 0x0001;
};

// The common part of the control schemes: once per physics step it turns the player's axes into a force
// and a torque in the controlled ship's frame. Linear flight (held target speed, plain thrust, braking,
// warp and the formations) is shared; each scheme turns the ship its own way. The members below are the
// part a scheme switch carries over to the next scheme. Main thread only.
class CClientInputController : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint8_t C_SCHEME_TARGET = 1;
    static constexpr std::uint8_t C_SCHEME_DIRECT = 2;
    static constexpr std::uint8_t C_SCHEME_CAPSHIP = 3;
    static constexpr std::uint32_t C_SPEED_STEP_COUNT = 10;
    // Break points of the target speed in normal flight and in warp; the speed dial shares them.
    static constexpr double C_SPEED_STEPS[C_SPEED_STEP_COUNT] = {0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.5};
    static constexpr double C_WARP_SPEED_STEPS[C_SPEED_STEP_COUNT] = {0.0,    2.0,    10.0,    50.0,    200.0,
                                                                      1000.0, 5000.0, 20000.0, 75000.0, 300000.0};
    static constexpr double C_MAX_TARGET_SPEED = 0.5;
    static constexpr double C_MAX_TARGET_WARP_SPEED = 300000.0;

    enum TFormation : std::uint8_t
    {
        Free = 0,
        MatchVelocity = 1,
        ChaseBehind = 2,
        Fixed = 3,
        Orbit = 4,
    };

    ~CClientInputController() override;
    CClientInputController(const CClientInputController&) = delete;
    CClientInputController& operator=(const CClientInputController&) = delete;

    // Fills the context from the controlled ship; a missing engine or propulsion is reported and leaves the
    // ship without thrust for the step.
    virtual void buildControlContext(SClientControlContext& ctxt);
    // The torque of the step in the ship's frame (x pitch, y yaw, z roll).
    virtual Orvane::Engine::SVec3DD computeRotationControl(SClientControlContext& ctxt) = 0;
    // Straight at the point, as fast as braking in time allows, on top of the given velocity; within range
    // just that velocity.
    virtual void approachPoint(SClientControlContext& ctxt, const Orvane::Engine::SVec3DD& point,
                               const Orvane::Engine::SVec3DD& velocity, double range, Orvane::Engine::SVec3DD& out);
    virtual void followMatchVelocity(SClientControlContext& ctxt, const SActorSnapshot& leader,
                                     Orvane::Engine::SVec3DD& out);
    virtual void followChaseBehind(SClientControlContext& ctxt, const SActorSnapshot& leader,
                                   Orvane::Engine::SVec3DD& out);
    virtual void followFixed(SClientControlContext& ctxt, const SActorSnapshot& leader, Orvane::Engine::SVec3DD& out);
    virtual void followOrbit(SClientControlContext& ctxt, const SActorSnapshot& leader, Orvane::Engine::SVec3DD& out);
    // Steps the target speed (the warp target in warp) by amount twentieths of the current break-point
    // interval.
    virtual void changeTargetSpeed(SClientControlContext& ctxt, float amount);
    virtual void computeWarpThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                                   Orvane::Engine::SVec3DD& linear);
    virtual void computeAssistedThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                                       Orvane::Engine::SVec3DD& linear);
    virtual void computeDirectThrust(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                                     Orvane::Engine::SVec3DD& linear);
    // The speed the scheme flies towards: the target speed, or while warping the warp target held under the
    // smoothed safe warp speed.
    double getTargetSpeed(bool warping) const;
    // The world direction under the navigation cursor through the application camera; (0, 0, 1) without one.
    virtual Orvane::Engine::SVec3DD getCursorRay();
    // Once a frame from the player: warp warnings and the emergency exit, tips, the smoothed warp limit, the aim
    // convergence and the formation's range.
    virtual void update(float dt);
    // Once a frame from the input events: the view axes to the camera, unless the help overlay or a radial menu
    // covers the screen.
    virtual void onViewInput(float dt);
    // The controlled ship's warp mode changed (after the cursor went back to the centre).
    virtual void onWarpModeChanged(std::uint8_t oldMode, std::uint8_t newMode);
    // Aims the weapons at what lies under the cursor: a ray cast answered at the next step boundary, and the
    // nearest of the last 16 answers as the hardpoints' convergence distance.
    void updateAimConvergence();
    // The cursor moves in flight.
    virtual bool usesCursor() const = 0;
    // The HUD draws the steering cursor.
    virtual bool usesTargetFlight() const = 0;
    // In game the cursor stays at the HUD's centre.
    virtual bool centresCursor() const = 0;
    // One physics step: both commands are added to.
    virtual void computeControl(float dt, Orvane::Engine::SVec3DD& linear, Orvane::Engine::SVec3DD& angular);
    // The point of the Fixed formation beside the selected leader; false without one.
    virtual bool getFormationPoint(Orvane::Engine::SVec3DD& out);
    // The Fixed formation's offset: the ship's place in the selected leader's frame; true also in the other modes,
    // where there is none to keep; false without a selection or with an actor missing.
    bool updateFormationOffset();
    // The formation, with its offset taken again; false when the scheme refuses it (none does: every
    // formation is taken).
    virtual bool setFormationMode(std::uint8_t mode);
    // The server took its reference to the actor away: flying in formation behind it, the formation is lost
    // (the mode stays until the range check or the next selection ends it).
    void removeReferenceToActor(std::uint32_t actorID);
    // The target selector's selection changed: a formation is lost or acquired and its offset taken again.
    void onSelectedTargetChanged(std::uint32_t actorID);
    // A new controlled ship: the common part back to its start.
    virtual void init();
    // Called while the camera views the controlled ship; nothing by default.
    virtual void compensateCameraView(float dt, CClientCameraComponent* camera);
    // Takes every member of the common part below (not the scheme id) from another scheme: a scheme switch
    // keeps the target speed, the assists, the formation and the rest. A member added below belongs here too.
    void copyCommonPart(const CClientInputController& other);
    // The player did what the tip suggests: its timer starts again. An index past the four tips changes nothing.
    void resetTipTimer(std::uint32_t index);

    // v := the axis; a button whose value exceeds |v| wins, the negative one last, as its negated value.
    static float readAxis(const Orvane::Engine::CInputMapper* mapper, const Orvane::Engine::CNameTag& axis,
                          const Orvane::Engine::CNameTag& positive, const Orvane::Engine::CNameTag& negative);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::uint8_t m_schemeID = 0;
    bool m_reverseFlight = false;
    std::uint8_t m_formationMode = Free;
    bool m_autoAssist = true;
    bool m_rotationAssist = true;
    double m_targetSpeed = 0.0;
    double m_targetWarpSpeed = 100000.0;
    double m_smoothedWarpLimit = 0.0;
    // The player's place in the leader's frame in the Fixed formation.
    Orvane::Engine::SVec3DD m_formationOffset;
    bool m_autoThrottle = false;
    // Power, warp, turbo and radar-zoom tips.
    float m_tipTimers[4] = {};
    bool m_viewPitchShared = false;
    bool m_viewYawShared = false;
    // Braking to a stop; ends once the ship is still.
    bool m_brakeRequest = false;
    double m_aimDistance = 20.0;
    double m_aimHit = 10.0;
    Orvane::Engine::CArray<double> m_aimHistory;

    static constexpr std::uint32_t C_AIM_HISTORY_SIZE = 16;
    // Tip ids by timer, the time a timer shows its tip and the time it takes after showing it.
    static constexpr const char* C_TIP_TEXTS[4] = {"Tip_PowerUp", "Tip_Warp", "Tip_Turbo", "Tip_RadarZoom"};
    static constexpr float C_TIP_SHOWN_AT[4] = {10.0f, 360.0f, 150.0f, 120.0f};
    static constexpr float C_TIP_AFTER[4] = {-110.0f, 0.0f, -210.0f, -780.0f};

protected:
    CClientInputController(CClient* client, std::uint8_t schemeID);

    // The client's input mapper, or null.
    Orvane::Engine::CInputMapper* mapper() const;
    // A radial menu of the HUD is open.
    bool isRadialMenuOpen() const;
    // The target selector's selection, -1 for none.
    std::int32_t selectedTargetID() const;
    // The strafe, vertical and forward axes, each by the axis rule.
    static Orvane::Engine::SVec3DF readShipAxes(const Orvane::Engine::CInputMapper* mapper);
    // "View" has a key and it is held.
    static bool isViewHeld(const Orvane::Engine::CInputMapper& mapper);
    // The assisted flight's desired world velocity: the target speed along (or against) the nose, or the
    // formation's velocity.
    Orvane::Engine::SVec3DD assistedVelocity(SClientControlContext& ctxt, bool reverse);
    // The assisted force with the axes' raw thrust mixed in by their share, held at the speed cap.
    Orvane::Engine::SVec3DD mixAssistedAxes(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                                            const Orvane::Engine::SVec3DD& force);
    // The force that holds the warp's target speed along the nose.
    Orvane::Engine::SVec3DD warpForce(SClientControlContext& ctxt);
    // The warp force with the axes' small nudges mixed in by their share.
    static Orvane::Engine::SVec3DD mixWarpAxes(SClientControlContext& ctxt, Orvane::Engine::SVec3DF axes,
                                               const Orvane::Engine::SVec3DD& force);
    // Rotation assist on the three axes, given each axis's input in [-1, 1]: no torque that turns a ship
    // already past its limit further, and damping against the turn that the input's share leaves; a slow
    // turn with no input is halved within the step.
    static void assistRotation(const SClientControlContext& ctxt, const Orvane::Engine::SVec3DD& inputs,
                               Orvane::Engine::SVec3DD& torque);
    // The view input of the frame: the add axes turn the view only while turnActive, the speed axis changes its
    // distance only while zoomActive; the set axes act whenever they are bound.
    void applyViewAxes(float dt, bool turnActive, bool zoomActive);
    // A warning in the HUD's warning area with its localised text.
    void showWarning(const char* id, float duration, std::int32_t priority) const;

private:
    // The leader's state when the player flies in a formation behind a selected target.
    bool _formationLeader(SActorSnapshot& leader) const;
    // The selected leader's position and its formation frame, seen from the controlled ship; false (after the
    // assertions) without a selection or with an actor missing.
    bool _formationFrame(Orvane::Engine::SVec3DD& leaderPosition, Orvane::Engine::SVec3DD& shipPosition,
                         Orvane::Engine::SVec3DD& right, Orvane::Engine::SVec3DD& up, Orvane::Engine::SVec3DD& forward,
                         const char* leaderAssertion);
    // The ray cast's answer: the hit within the aim distance, or the aim distance without one.
    static void _onAimRay(void* context, Orvane::Engine::SRayCastRequest* request, std::uint32_t hitCount,
                          Orvane::Engine::CArray<Orvane::Engine::SContact>* hits);
    void _updateTips(float dt, bool powered, bool warping, bool boosting);
};
