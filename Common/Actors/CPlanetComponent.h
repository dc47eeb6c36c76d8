#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CMyEntity;
    class CAsteroidField;
    class CPlanet;
    class CPlanetSurface;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

// One point of a box under the terrain.
struct STerrainContact
{
    // Signed distance of the test point above the terrain; negative in a contact.
    double depth = 0.0;
    // The terrain point below the test point, world axes.
    Orvane::Engine::SVec3DD position;
    // From the planet centre through the test point (the sphere's normal, not the slope).
    Orvane::Engine::SVec3DF normal;
};

// A planet actor's planet: its kind, radius, gravity and atmosphere, the engine planet built for it,
// and the physics queries client and server share: gravity, density, drag, the speed limit in the
// atmosphere, and the terrain's rays, box contacts and surface points.
class CPlanetComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_MAX_CONTACTS = 10;

    CPlanetComponent();
    ~CPlanetComponent() override;

    // Reads the planet's values and builds its engine planet under the actor's node; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // The pull towards the centre, times the scale (a body's mass, or 1 for an acceleration).
    Orvane::Engine::SVec3DD computeGravity(const Orvane::Engine::SVec3DD& position, double scale);
    double getAtmosphereDensity(const Orvane::Engine::SVec3DD& position);
    // Drag on a box moving and spinning through the atmosphere, for a caller that integrates over the step.
    void computeAtmosphericDrag(const Orvane::Engine::SOrientedBox3DD& box, const Orvane::Engine::SVec3DD& linearVelocity,
                                const Orvane::Engine::SVec3DD& angularVelocity, double mass, float dragCoefficient,
                                float timeStep, Orvane::Engine::SVec3DD& force, Orvane::Engine::SVec3DD& torque);
    // The speed at which the drag would take all of it in one step; infinite at rest or in vacuum.
    double getAtmosphericSpeedLimit(const Orvane::Engine::SOrientedBox3DD& box, const Orvane::Engine::SVec3DD& velocity,
                                    double mass, float dragCoefficient, float timeStep);
    // Where the ray first meets the terrain within the distance; (0, 0, 0) for none, the origin itself from
    // under the terrain.
    Orvane::Engine::SVec3DD raycastTerrain(const Orvane::Engine::SVec3DD& origin, const Orvane::Engine::SVec3DD& direction,
                                           double maxDistance);
    // The box's corners and the centres of its two faces across its second axis that lie under the terrain,
    // in that order; at most C_MAX_CONTACTS.
    std::uint32_t getTerrainContacts(const Orvane::Engine::SOrientedBox3DD& box, STerrainContact* contacts);
    // The terrain point in the direction of the point from the centre; the point itself without terrain.
    Orvane::Engine::SVec3DD getSurfacePoint(const Orvane::Engine::SVec3DD& point);
    // The world position of the planet's node (the actor's without a planet).
    Orvane::Engine::SVec3DD getCentre();
    // Kilometres; the sphere altitudes are measured from it.
    double getRadius() const { return Radius; }
    // Altitude of the position above the sphere of the radius, never below 0.
    double getAltitude(const Orvane::Engine::SVec3DD& position) { return _altitude(position); }
    // Gives the planet's asteroid field, when it has one, the planet actor's body tag and category and the
    // game clock; returns the field.
    static Orvane::Engine::CAsteroidField* tagAsteroidField(Orvane::Engine::CPlanet* planet,
                                                            class CActorComponent* actorComp);

    TPlanetType Type = TPlanetType::Unknown;
    // Kilometres for gravity; also the sphere altitudes are measured from.
    double Radius = 0.0;
    float RotationSpeed = 0.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPlanet> m_planet;
    double GravityMass = 5.972e21;
    double Density = 0.0;
    double Decay = 0.1;

private:
    // The frame of the planet's node (the actor's without a planet), refreshed once under the lock.
    struct SFrame
    {
        Orvane::Engine::SVec3DD position;
        Orvane::Engine::SMatrix44D world;
        Orvane::Engine::SMatrix44D inverse;
    };
    // The ground surface, or null when the planet has no terrain.
    struct STerrain
    {
        Orvane::Engine::CPlanetSurface* surface = nullptr;
        double radius = 0.0;
        double elevation = 0.0;
    };

    Orvane::Engine::CTransformNode* _node();
    SFrame _frame();
    STerrain _terrain() const;
    // Altitude above the sphere of Radius.
    double _altitude(const Orvane::Engine::SVec3DD& position);
    // Signed altitude of a local point above the terrain.
    static double _terrainAltitude(const STerrain& terrain, const Orvane::Engine::SVec3DD& local);
    // Density at the surface times the decay with altitude; no threshold.
    double _density(const Orvane::Engine::SVec3DD& position);
    static double _projectedArea(const Orvane::Engine::SOrientedBox3DD& box, const Orvane::Engine::SVec3DD& velocity,
                                 float cosines[3]);
    // Builds m_planet for the kind; null for kinds without one.
    void _createPlanet(Orvane::Engine::CXMLNode* element, class CActorComponent* actorComp);

    // Queries come from the physics step, projectile rays and entity jobs at once.
    std::mutex m_nodeLock;
};
