#pragma once

#include "Common/Actors/CActorStateHistory.h"
#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IPhysics/Bodies/SPhysicsBodyState.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CPhysicsBody;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

class CBodyComponent;
class CKorvessa;

// An actor's identity, the owner of its replicated properties, one way to read and set its pose,
// its bounds, the closest planet, radiation and the recent states the client's prediction replays.
class CActorComponent : public Orvane::Engine::CMyEntityComponent, public Orvane::Engine::CPropertyOwner
{
public:
    // Where radiation comes from.
    static constexpr double C_RADIATION_SOURCE_X = -30000000.0;

    // Registers as property owner (actor id & 0xFFFF) << 4 with the game's actor manager.
    CActorComponent(CKorvessa* game, std::uint32_t actorID, std::uint32_t actorClassID);
    ~CActorComponent() override;

    // Reads "Indicator" and "SurfaceType"; an unknown indicator is reported. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // The bounding box and its diagonal, once every component of the actor exists.
    double computeBounds();

    Orvane::Engine::SVec3DD getPosition();
    Orvane::Engine::SMatrix44F getOrientation();
    Orvane::Engine::SVec3DD getLinearVelocity();
    Orvane::Engine::SVec3DD getAngularVelocity();
    Orvane::Engine::SVec3DD getSimulationPosition();
    Orvane::Engine::SMatrix44F getSimulationOrientation();
    Orvane::Engine::SVec3DD getSimulationLinearVelocity();
    // Scene nodes change only under the game lock.
    void setPosition(const Orvane::Engine::SVec3DD& position, std::uint8_t reset);
    void setOrientation(const Orvane::Engine::SQuaternionF& orientation, std::uint8_t reset);
    void setLinearVelocity(const Orvane::Engine::SVec3DD& velocity, std::uint8_t reset);
    void setAngularVelocity(const Orvane::Engine::SVec3DD& velocity, std::uint8_t reset);

    void recordState(std::int32_t tick);
    // Puts the actor back to the state of exactly that tick; false when none was recorded.
    bool restoreState(std::int32_t tick);
    void findClosestPlanet();
    float getRadiationLevel();

    // The procedure of "updateClosestPlanet": the search runs once per second of frame time.
    static void updateClosestPlanet(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    std::uint32_t m_actorID;
    std::uint32_t m_actorClassID;
    Orvane::Engine::CPropertyValue<std::uint8_t> m_teamID;
    TTargetIndicatorType m_targetIndicator = TTargetIndicatorType::Unknown;
    Orvane::Engine::CPropertyCValue<float> m_energyEmissions;
    Orvane::Engine::CPropertyValue<TActorStatus> m_actorStatus;
    Orvane::Engine::CPropertyValue<std::uint16_t> m_selectedActorID;
    Orvane::Engine::CPropertyCValue<std::uint16_t> m_selectedActorStats;
    double m_boundingSize = 0.0;
    Orvane::Engine::SVec3DD m_extents;
    Orvane::Engine::SBox3DD m_bounds;
    float m_closestPlanetTimer = 0.0f;
    std::atomic<std::uint32_t> m_closestPlanetID{0xFFFFFFFFu};
    double m_closestPlanetDist = 9999999999.0;
    double m_closestPlanetRatio = 999999.0;
    TSurfaceType m_surfaceType = TSurfaceType::Metal;
    Orvane::Engine::CPropertyCValue<float> m_trackedDist;
    Orvane::Engine::CPropertyValue<std::uint16_t> m_trackedActorID;
    Orvane::Engine::CPropertyValue<std::uint16_t> m_parentActorID;
    Orvane::Engine::CPropertyCValue<Orvane::Engine::SVec3DD> m_aiDebugTargetPos;
    std::int32_t m_savedStatesTick = 0;
    // Copies of the body's records 0 to 3 that the client's prediction correction saves and writes back.
    Orvane::Engine::SPhysicsBodyState m_savedBodyStates[4];
    CActorStateHistory m_stateHistory;

private:
    // The node component's scene node, or null.
    Orvane::Engine::CTransformNode* _node();
    CBodyComponent* _bodyComp();
    // The body component's main body, or null.
    Orvane::Engine::CPhysicsBody* _body();
    // The body's interpolated (current) or latest simulated state; without a body the node's pose or the
    // body component's velocity.
    Orvane::Engine::SVec3DD _position(bool latest);
    Orvane::Engine::SMatrix44F _orientation(bool latest);
    Orvane::Engine::SVec3DD _linearVelocity(bool latest);
};
