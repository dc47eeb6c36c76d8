/*
 * Turns a planet's description into an engine planet under the actor's node and answers physics
 * queries about its gravity, atmosphere and terrain. Loading reads the values first, because the
 * build takes its kind, radius and rotation from them, then builds, tags the asteroid field and
 * attaches the node. Queries copy the node's frame under a mutex and then compute without it.
 * Terrain queries work in the planet's local space and return world positions. Gravity and air are
 * measured from the sphere of Radius, terrain from the ground surface's own radius plus the
 * sampled height.
 */
#include "Common/Actors/CPlanetComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/PlanetHeightGraphs.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISpace/Fields/CAsteroidField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

using namespace Orvane::Engine;

namespace
{
    constexpr double C_GRAVITATIONAL_CONSTANT = 6.674e-11;
    // Only getAtmosphereDensity applies this threshold; drag and the speed limit use the raw
    // density.
    constexpr double C_DENSITY_EPSILON = 1.1920928955078125e-7;
    // The march's steps grow by this factor; before the cut at the ray's end they would add up to about
    // 2.948 times its length.
    constexpr double C_MARCH_GROWTH = 1.5;
    constexpr int C_MARCH_STEPS = 10;
    constexpr int C_BISECTIONS = 4;

    // Leaves the value alone and returns false when the child is missing or empty, so the members'
    // defaults survive a partial description.
    bool readNumber(CXMLNode* element, const char* name, double& value)
    {
        CXMLNode* child = element->getChild(name);
        if (child->isEmpty() || child->getValue().isEmpty())
        {
            return false;
        }
        value = child->getDoubleValue(value);
        return true;
    }
} // namespace

CPlanetComponent::CPlanetComponent() = default;

CPlanetComponent::~CPlanetComponent()
{
    if (m_planet)
    {
        // The component must hold the last reference by now; whoever else kept the planet has to
        // let go of it before the actor dies.
        ORVANE_ASSERT_TEXT(m_planet->getRefCount() == 1, "m_planet->getReferenceCount() == 1");
        m_planet = nullptr;
    }
}

bool CPlanetComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    CXMLNode* type = element->getChild("Type");
    if (!type->isEmpty() && !type->getValue().isEmpty())
    {
        Type = static_cast<TPlanetType>(
            type->getEnum(C_PLANET_TYPE_NAMES, std::size(C_PLANET_TYPE_NAMES), static_cast<unsigned int>(Type)));
    }
    readNumber(element, "Radius", Radius);
    // The member is a float and readNumber fills a double, so the value passes through a local and
    // is written back only when one was read.
    double rotationSpeed = RotationSpeed;
    if (readNumber(element, "RotationSpeed", rotationSpeed))
    {
        RotationSpeed = static_cast<float>(rotationSpeed);
    }
    readNumber(element, "GravityMass", GravityMass);
    CXMLNode* atmosphere = element->getChild("Atmosphere");
    readNumber(atmosphere, "Density", Density);
    readNumber(atmosphere, "Decay", Decay);

    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");

    _createPlanet(element, actorComp);
    ORVANE_ASSERT_TEXT(m_planet, "m_planet != nullptr");
    tagAsteroidField(m_planet.get(), actorComp);
    if (m_planet && nodeComp != nullptr && nodeComp->m_node)
    {
        nodeComp->m_node->addChild(m_planet->getNode());
    }
    return true;
}

void CPlanetComponent::_createPlanet(CXMLNode* element, CActorComponent* actorComp)
{
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CPlanetManager* planets = application != nullptr ? application->m_planetManager.get() : nullptr;
    if (planets == nullptr)
    {
        return;
    }
    SPlanetDesc desc;
    desc.m_radius = static_cast<float>(Radius);
    desc.m_rotationSpeed = RotationSpeed;
    desc.m_physicsSpace = application->m_physicsSpace;
    // The terrain queries take their heights from the surface itself, so they need no terrain
    // faces.
    desc.m_createTerrainFaces = false;
    desc.m_lightOccluder = false;
    desc.m_ringGraphics = false;
    // The client's manager has no authority: its planets go without ring and asteroid field.
    const bool withRing = isOwnedHere(actorComp->m_teamID);
    char name[48];
    std::snprintf(name, sizeof(name), "actorPlanet%u", actorComp->m_actorID);

    // "Unknown" and "Icy" build nothing.
    const THeightGraphBuilder builder = heightGraphBuilderOf(Type);
    if (builder == nullptr && Type != TPlanetType::GasGiant)
    {
        return;
    }
    // A description the planet builders refuse leaves the actor without a planet rather than without an actor.
    try
    {
        // Only a gas giant gets here without a builder; the other kinds that lack one returned
        // above.
        if (builder == nullptr)
        {
            m_planet = CRefPtr<CPlanet>(planets->loadGasGiantFromNode(CNameTag(name), desc, *element).get());
            return;
        }
        const CRefPtr<CMaterialManager> materials =
            CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag(), nullptr));
        m_planet = CRefPtr<CPlanet>(
            planets->loadTerrestrialPlanetFromNode(CNameTag(name), desc, *element, builder(materials), nullptr, withRing).get());
    }
    catch (const CException& exception)
    {
        logPrint("Failed to build the planet of actor %u: %s", actorComp->m_actorID, exception.getMessage().getBuffer());
        // Leaves a plain "no planet" state, which the queries handle. Exceptions of other types
        // still pass through to the caller of load.
        m_planet = nullptr;
    }
}

// The owner tag is the actor id plus one, kept to 16 bits: id 41 gives 42, and id 65535 wraps to
// 0. The id is widened to 64 bits before the addition so that the largest one cannot overflow. A
// null planet, or one that is no CStandardPlanet, gives null and changes nothing.
CAsteroidField* CPlanetComponent::tagAsteroidField(CPlanet* planet, CActorComponent* actorComp)
{
    auto* standard = dynamic_cast<CStandardPlanet*>(planet);
    CAsteroidField* field = standard != nullptr ? standard->getAsteroidField() : nullptr;
    if (field == nullptr || actorComp == nullptr)
    {
        return field;
    }
    // Asteroid bodies carry the planet actor's id the way an actor's own bodies do.
    field->m_bodyOwnerTag = (static_cast<std::uint64_t>(actorComp->m_actorID) + 1) % 65536;
    field->m_bodyRayMask = CKorvessa::C_CATEGORY_SUB_BODY;
    CKorvessa* game = actorComp->m_game.get();
    if (game != nullptr && game->m_global)
    {
        // Sets the field to the game's clock; without the global object it keeps the time it has.
        field->m_time = game->m_global->m_globalTimer.getCachedValue();
    }
    return field;
}

CTransformNode* CPlanetComponent::_node()
{
    if (m_planet)
    {
        return m_planet->getNode();
    }
    // Without a planet the actor's own node stands for its centre.
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    return nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
}

CPlanetComponent::SFrame CPlanetComponent::_frame()
{
    SFrame frame;
    CTransformNode* node = _node();
    if (node == nullptr)
    {
        // Without any node the caller gets a default frame, not an error.
        return frame;
    }
    // Refreshing a dirty transform writes to the node, so two queries at once would race. The
    // copies are made under the same lock, which keeps position and both matrices from one state.
    std::lock_guard<std::mutex> guard(m_nodeLock);
    if (node->isTransformDirty())
    {
        node->updateTransform();
    }
    frame.position = node->getWorldPosition();
    frame.world = node->getWorldMatrix();
    frame.inverse = node->getInverseWorldMatrix();
    return frame;
}

SVec3DD CPlanetComponent::getCentre()
{
    return _frame().position;
}

// Callers must test the surface before using the rest: it is null for a planet that is not
// terrestrial or has no ground surface, and radius and elevation are then 0.
CPlanetComponent::STerrain CPlanetComponent::_terrain() const
{
    STerrain terrain;
    auto* terrestrial = dynamic_cast<CTerrestrialPlanet*>(m_planet.get());
    CPlanetSurface* surface = terrestrial != nullptr ? terrestrial->getGroundSurface() : nullptr;
    if (surface != nullptr)
    {
        terrain.surface = surface;
        terrain.radius = static_cast<double>(surface->getDesc().m_radius);
        terrain.elevation = static_cast<double>(surface->getDesc().m_elevationRange.y);
    }
    return terrain;
}

// Needs a terrain with a surface and a point in planet space. With radius 100 and height 2, a
// point 101 from the centre gives 101 - 102 = -1, one unit under the ground.
double CPlanetComponent::_terrainAltitude(const STerrain& terrain, const SVec3DD& local)
{
    return local.length() - (terrain.radius + static_cast<double>(terrain.surface->getHeight(local)));
}

double CPlanetComponent::_altitude(const SVec3DD& position)
{
    // The clamp gives positions inside the sphere the values of its surface, so density does not
    // grow towards the centre.
    return std::max(0.0, position.distance(getCentre()) - Radius);
}

double CPlanetComponent::_density(const SVec3DD& position)
{
    // With a Decay of 0.1, an altitude of 10 leaves exp(-1), about 37 percent of the surface
    // density.
    return Density * std::exp(-_altitude(position) * Decay);
}

SVec3DD CPlanetComponent::computeGravity(const SVec3DD& position, double scale)
{
    // The centre is fetched once and used for both direction and altitude, so both come from the
    // same frame and the lock is taken only once.
    const SVec3DD centre = getCentre();
    const SVec3DD towards = (centre - position).normalized();
    // Radius is in kilometres, hence the factor of a million for square metres; the tiny addend
    // avoids a division by zero at radius 0. The default mass with a radius of 200 gives about
    // 3.986e11 / 4e10 = 9.96.
    const double surface = GravityMass * C_GRAVITATIONAL_CONSTANT / (Radius * Radius * 1000000.0 + 2.220446049250313e-16);
    const double altitude = std::max(0.0, position.distance(centre) - Radius);
    // The pull fades with the square of the altitude instead of by the inverse square law: at 100
    // it is exp(-1), about 37 percent, and at 300 exp(-9), practically nothing.
    return towards.scaled(surface * scale * std::exp(-0.0001 * altitude * altitude));
}

double CPlanetComponent::getAtmosphereDensity(const SVec3DD& position)
{
    return Density < C_DENSITY_EPSILON ? 0.0 : _density(position);
}

// Extents are half sides, so a face measures 4 times the product of two of them. Each face counts
// by the cosine between its axis and the motion: extents 1, 2, 3 moving along the first axis give
// 4 * 2 * 3 = 24. The cosines are handed back because the drag's torque needs them too.
double CPlanetComponent::_projectedArea(const SOrientedBox3DD& box, const SVec3DD& velocity, float cosines[3])
{
    const SVec3DF direction(velocity.normalized());
    for (int i = 0; i < 3; ++i)
    {
        cosines[i] = std::fabs(direction.dot(box.axes[i]));
    }
    const double* e = box.extents;
    return static_cast<double>(cosines[0]) * (4.0 * e[1] * e[2]) + static_cast<double>(cosines[1]) * (4.0 * e[0] * e[2]) +
           static_cast<double>(cosines[2]) * (4.0 * e[0] * e[1]);
}

void CPlanetComponent::computeAtmosphericDrag(const SOrientedBox3DD& box, const SVec3DD& linearVelocity,
                                              const SVec3DD& angularVelocity, double mass, float dragCoefficient,
                                              float timeStep, SVec3DD& force, SVec3DD& torque)
{
    const double rho = _density(box.center) * static_cast<double>(dragCoefficient);
    // The mass is a factor here, so it cancels when the force is turned into an acceleration.
    const double pressure = rho * 0.5 * mass * linearVelocity.dot(linearVelocity);
    float c[3];
    const double area = _projectedArea(box, linearVelocity, c);
    const double s = static_cast<double>(timeStep);
    // Dividing by the step makes the velocity change over one step independent of its length. The
    // step must therefore not be zero.
    force = linearVelocity.scaled(-(pressure * area / s));

    const double* e = box.extents;
    const double faces[3] = {4.0 * e[1] * e[2], 4.0 * e[0] * e[2], 4.0 * e[0] * e[1]};
    float sides[3];
    for (int i = 0; i < 3; ++i)
    {
        const float side = static_cast<float>(2.0 * e[i]);
        sides[i] = side * side;
    }
    // Moments of inertia of a solid box, a twelfth of the mass times the sum of the two other
    // squared sides. Mass 12 and extents of 1 give squared sides of 4 and a moment of 8 about each
    // axis.
    const double inertia[3] = {mass / 12.0 * static_cast<double>(sides[1] + sides[2]),
                               mass / 12.0 * static_cast<double>(sides[0] + sides[2]),
                               mass / 12.0 * static_cast<double>(sides[0] + sides[1])};
    const double root = static_cast<double>(std::sqrt(dragCoefficient));
    // The loop adds to the output, so whatever the caller had in it must go first.
    torque = SVec3DD();
    for (int i = 0; i < 3; ++i)
    {
        // The share of the spin about this axis that one step removes. The cap of one half keeps
        // the torque from stopping or reversing the spin within a step. A face square to the
        // motion adds nothing, and a box without linear velocity gets no torque because the
        // pressure is 0.
        const double fraction = std::min(0.5, (1.0 - static_cast<double>(c[i])) * faces[i] * pressure * 5.0 * root);
        const SVec3DD axis(box.axes[i]);
        const double spin = -axis.dot(angularVelocity);
        torque += axis.scaled(inertia[i] * fraction * spin / s);
    }
}

double CPlanetComponent::getAtmosphericSpeedLimit(const SOrientedBox3DD& box, const SVec3DD& velocity, double mass,
                                                  float dragCoefficient, float timeStep)
{
    float c[3];
    // The velocity matters only through its direction, which selects the area the box presents.
    const double area = _projectedArea(box, velocity, c);
    const double rho = _density(box.center);
    // A density or area of zero makes the quotient infinite, and the cube root keeps it so.
    return std::cbrt(2.0 * static_cast<double>(timeStep) / (rho * static_cast<double>(dragCoefficient) * (0.5 * mass) * area));
}

SVec3DD CPlanetComponent::raycastTerrain(const SVec3DD& origin, const SVec3DD& direction, double maxDistance)
{
    const STerrain terrain = _terrain();
    if (terrain.surface == nullptr)
    {
        return SVec3DD();
    }
    const SFrame frame = _frame();
    const SVec3DD localOrigin = frame.inverse.transformPoint(origin);
    // The direction is rotated without translation. It should have unit length, since the march
    // below treats its multiples as distances.
    const SVec3DD localDirection = frame.inverse.rotateVector(direction);
    const float reach = 1.5f * static_cast<float>(terrain.elevation);
    // Rays that miss this sphere, or enter it beyond the distance, are dropped before any height
    // is sampled. Radius 100 and elevation 4 give a sphere of 106. The entry distance serves only
    // this test; the march starts at the origin.
    const SSphere3DD bounds(SVec3DD(), terrain.radius + static_cast<double>(reach));
    double entry = 0.0;
    if (!bounds.intersectRay(SRay3DD{localOrigin, localDirection}, entry) || entry > maxDistance)
    {
        return SVec3DD();
    }
    SVec3DD a = localOrigin;
    double altitudeA = _terrainAltitude(terrain, a);
    if (altitudeA < 0.0)
    {
        return origin;
    }
    // Steps growing by 1.5 from L / 1.5^9, cut at the ray's end: nothing beyond L counts as a hit.
    SVec3DD b;
    double altitudeB = 0.0;
    bool crossed = false;
    double travelled = 0.0;
    // For a length of 100 the first step is about 2.6 and the next 3.9; seven steps reach about
    // 84, and the eighth is cut at 100 and ends the march. Sampling is thus finest near the
    // origin.
    for (int i = 0; i < C_MARCH_STEPS && !crossed && travelled < maxDistance; ++i)
    {
        travelled = std::min(travelled + maxDistance * std::pow(C_MARCH_GROWTH, i - (C_MARCH_STEPS - 1)), maxDistance);
        const SVec3DD p = localOrigin + localDirection.scaled(travelled);
        const double altitude = _terrainAltitude(terrain, p);
        if (altitude < 0.0)
        {
            b = p;
            altitudeB = altitude;
            crossed = true;
        }
        else
        {
            // Point a trails as the last sample not under the terrain, so a and b enclose the
            // crossing once b is found.
            a = p;
            altitudeA = altitude;
        }
    }
    if (!crossed)
    {
        return SVec3DD();
    }
    if (altitudeA > 0.0)
    {
        // Each halving keeps a above the ground and b on or under it; four of them shrink the
        // bracket to a sixteenth of the step that crossed.
        for (int i = 0; i < C_BISECTIONS; ++i)
        {
            const SVec3DD m = (a + b).scaled(0.5);
            const double altitude = _terrainAltitude(terrain, m);
            if (altitude > 0.0)
            {
                a = m;
                altitudeA = altitude;
            }
            else
            {
                b = m;
                altitudeB = altitude;
            }
        }
    }
    // Treats the ground between the two points as straight: altitudes of 3 and -1 put the hit at 3
    // / 4 of the way from a to b.
    float f = static_cast<float>(altitudeA / (altitudeA - altitudeB));
    f = f > 0.0f ? std::min(f, 1.0f) : 1.0f;
    return frame.world.transformPoint(a + (b - a).scaled(static_cast<double>(f)));
}

// The caller's array must have room for C_MAX_CONTACTS entries; only the returned number of them
// is written.
std::uint32_t CPlanetComponent::getTerrainContacts(const SOrientedBox3DD& box, STerrainContact* contacts)
{
    const STerrain terrain = _terrain();
    if (terrain.surface == nullptr)
    {
        return 0;
    }
    const SFrame frame = _frame();
    const SVec3DD centre = frame.inverse.transformPoint(box.center);
    const float reach = 1.5f * static_cast<float>(terrain.elevation);
    if (centre.length() >= terrain.radius + static_cast<double>(reach))
    {
        return 0;
    }
    const double diagonal = SVec3DD(2.0 * box.extents[0], 2.0 * box.extents[1], 2.0 * box.extents[2]).length();
    // A box whose centre is more than two full diagonals above the ground is skipped before its
    // points are sampled. Extents 1, 2, 2 have a diagonal of 6, so the limit is 12.
    if (_terrainAltitude(terrain, centre) > 2.0 * diagonal)
    {
        return 0;
    }
    SVec3DD points[10];
    box.getCorners(points);
    // Relies on the order of getCorners: the first four corners must form one face and the last
    // four the opposite one, or these averages are no face centres.
    points[8] = (points[0] + points[1] + points[2] + points[3]).scaled(0.25);
    points[9] = (points[4] + points[5] + points[6] + points[7]).scaled(0.25);
    std::uint32_t count = 0;
    for (const SVec3DD& point : points)
    {
        const SVec3DD local = frame.inverse.transformPoint(point);
        // The height is kept because the contact position needs it as well, which saves a second
        // sample.
        const double height = static_cast<double>(terrain.surface->getHeight(local));
        const double altitude = local.length() - (terrain.radius + height);
        if (altitude >= 0.0)
        {
            continue;
        }
        const SVec3DD up = local.normalized();
        STerrainContact& contact = contacts[count++];
        contact.depth = altitude;
        // Lifts the point along its own radius onto the ground: radius 100, height 2 and a point
        // at 101.5 give a depth of -0.5 and a position 102 from the centre.
        contact.position = frame.world.transformPoint(up.scaled(terrain.radius + height));
        contact.normal = SVec3DF(frame.world.rotateVector(up));
        if (count == C_MAX_CONTACTS)
        {
            break;
        }
    }
    return count;
}

SVec3DD CPlanetComponent::getSurfacePoint(const SVec3DD& point)
{
    const STerrain terrain = _terrain();
    if (terrain.surface == nullptr)
    {
        return point;
    }
    const SFrame frame = _frame();
    const SVec3DD local = frame.inverse.transformPoint(point);
    const double height = static_cast<double>(terrain.surface->getHeight(local));
    // Points above and under the ground both move along their radius onto it, so the distance of
    // the given point from the centre is dropped.
    return frame.world.transformPoint(local.normalized().scaled(terrain.radius + height));
}
