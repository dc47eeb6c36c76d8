/*
 * Builds a travel path as a list of Bézier points in three passes. Planets are collected from the
 * game's actors, then points are laid over the planets that host the two ends, and last the other
 * planets bend the segments that run too near them. The passes share one point list, kept in order
 * of travel. The planet indices handed between them are places in the current planet list and hold
 * only until the next collection.
 */
#include "Common/Game/CGamePathGenerator.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/CKorvessa.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CMathHelpers.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Where a path crosses a planet's surface from the direction of one point to that of another.
    struct SPlanetArc
    {
        // Both points count only by their direction from the centre, not by their altitude. With a
        // radius of 1000 and directions 90 degrees apart, the length is about 1571 and the middle
        // lies about 1157 from the centre, so longer arcs rise higher.
        SPlanetArc(const SGameNavPlanet& planet, const SVec3DD& from, const SVec3DD& to)
        {
            const SVec3DD u = (from - planet.position).normalized();
            const SVec3DD w = (to - planet.position).normalized();
            normal = u.cross(w).normalized();
            middleDirection = ((u + w) / 2.0).normalized();
            cosine = u.dot(w);
            // Rounding takes the product of two unit vectors a little past 1 for nearly equal directions.
            length = planet.radius * std::acos(std::clamp(cosine, -1.0, 1.0));
            middle = planet.position + middleDirection.scaled(planet.radius + 0.1 * length);
        }

        // Across the arc at its middle, along the way from the first direction to the second.
        SVec3DD middleTangent() const { return normal.cross(middleDirection).normalized().scaled(length * 0.25); }
        // Two directions within about 8 degrees of each other need no middle point.
        bool hasMiddle() const { return cosine < static_cast<double>(0.99f); }

        SVec3DD normal;
        SVec3DD middleDirection;
        double cosine = 0.0;
        double length = 0.0;
        SVec3DD middle;
    };
} // namespace

CGamePathGenerator::CGamePathGenerator(CKorvessa* game) : m_game(game) {}

CGamePathGenerator::~CGamePathGenerator() = default;

void CGamePathGenerator::_addPoint(const SVec3DD& position, const SVec3DD& tangent, double weight)
{
    SGameNavPoint point;
    point.position = position;
    point.tangent = tangent;
    point.startWeight = weight;
    point.endWeight = weight;
    m_points.add(point);
}

void CGamePathGenerator::collectPlanets()
{
    // Emptied before the game is looked up, so that without a game the path is built as in empty
    // space.
    m_planets.clear();
    CKorvessa* game = m_game.get();
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (manager == nullptr)
    {
        return;
    }
    for (std::uint32_t id = 0; id < manager->m_actors.getSize(); ++id)
    {
        CMyEntity* entity = manager->getActor(id);
        CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
        if (planetComp == nullptr)
        {
            continue;
        }
        CActorComponent* planetActorComp = *entity->getComponent<CActorComponent>();
        ORVANE_ASSERT_TEXT(planetActorComp != nullptr, "planetActorComp != nullptr");
        // Without its actor the planet has no position to steer around.
        if (planetActorComp == nullptr)
        {
            continue;
        }
        SGameNavPlanet planet;
        planet.position = planetActorComp->getPosition();
        planet.radius = planetComp->Radius;
        m_planets.add(planet);
    }
}

std::uint32_t CGamePathGenerator::findHostPlanet(const SVec3DD& point, double factor) const
{
    double lowest = 999999999999.0;
    std::uint32_t host = C_NO_PLANET;
    for (std::uint32_t i = 0; i < m_planets.getSize(); ++i)
    {
        const SGameNavPlanet& planet = m_planets[i];
        const double distance = point.distance(planet.position);
        if (distance >= planet.radius * factor)
        {
            continue;
        }
        // Inside a planet the altitude counts as 0. With factor 3, a point 250 from the centre of
        // a planet of radius 100 has altitude 150; a planet of radius 1000 whose centre is 1100
        // away wins with altitude 100.
        const double altitude = std::max(0.0, distance - planet.radius);
        if (altitude < lowest)
        {
            lowest = altitude;
            host = i;
        }
    }
    return host;
}

void CGamePathGenerator::generatePath(const SVec3DD& start, const SVec3DD& startDirection, const SVec3DD& end)
{
    m_points.clear();
    collectPlanets();
    // Weight 0 keeps the first leg straight; it ends at 5 times the start direction from here,
    // where the curve begins.
    _addPoint(start, SVec3DD(0.0, 0.0, 0.0), 0.0);

    const std::uint32_t startPlanet = findHostPlanet(start, 3.0);
    const std::uint32_t endPlanet = findHostPlanet(end, 3.0);
    SVec3DD leaving = startDirection;
    if (startPlanet != C_NO_PLANET)
    {
        // Near a planet the outward radius sets the tangent, while the given start direction still
        // places the second point.
        leaving = (start - m_planets[startPlanet].position).normalized();
    }
    SVec3DD arriving(0.0, 0.0, 0.0);
    if (endPlanet != C_NO_PLANET)
    {
        // Negated to point at the centre, the way of travel on arrival. Without an end planet it
        // stays zero and adds nothing to the last tangent.
        arriving = (end - m_planets[endPlanet].position).normalized().negated();
    }
    buildPlanetArcs(startPlanet, endPlanet, start + startDirection.scaled(5.0), leaving, end, arriving);

    // The way into the end point is straight.
    SGameNavPoint& last = m_points[m_points.getSize() - 1];
    // If either end has a host planet, this point already lies on the end position and the closing
    // segment has no length. Otherwise it is the second point, and the whole remaining way becomes
    // a straight line.
    last.startWeight = 0.0;
    last.endWeight = 0.0;
    _addPoint(end, SVec3DD(0.0, 0.0, 0.0), 0.0);
    insertDetours(startPlanet, endPlanet);
}

void CGamePathGenerator::buildPlanetArcs(std::uint32_t startPlanet, std::uint32_t endPlanet, const SVec3DD& startPoint,
                                         const SVec3DD& startDirection, const SVec3DD& endPoint,
                                         const SVec3DD& endDirection)
{
    // The tangent adds the unit direction from the arc's middle to the end point to the arrival
    // direction, then scales the sum by a twentieth of the arc length: a length of 1571 gives a
    // factor of about 79.
    const auto arrive = [&](const SPlanetArc& arc)
    { _addPoint(endPoint, (endDirection - (arc.middle - endPoint).normalized()).scaled(0.5 * arc.length * 0.1), 1.0); };
    if (startPlanet != C_NO_PLANET)
    {
        const SPlanetArc arc(m_planets[startPlanet], startPoint, endPoint);
        _addPoint(startPoint, (startDirection + (arc.middle - startPoint).normalized()).scaled(0.5 * arc.length * 0.1),
                  1.0);
        if (arc.hasMiddle())
        {
            _addPoint(arc.middle, arc.middleTangent(), 1.0);
        }
        // One arc is enough when only the start has a planet or both ends share one. Two different
        // planets give the start point, up to one middle for each planet, and the end point.
        if (endPlanet == C_NO_PLANET || endPlanet == startPlanet)
        {
            arrive(arc);
            return;
        }
    }
    else
    {
        _addPoint(startPoint, SVec3DD(0.0, 0.0, 0.0), 1.0);
        if (endPlanet == C_NO_PLANET)
        {
            return;
        }
    }
    const SPlanetArc arc(m_planets[endPlanet], startPoint, endPoint);
    if (arc.hasMiddle())
    {
        _addPoint(arc.middle, arc.middleTangent(), 1.0);
    }
    arrive(arc);
}

void CGamePathGenerator::insertDetours(std::uint32_t startPlanet, std::uint32_t endPlanet)
{
    for (std::uint32_t i = 0; i < m_planets.getSize(); ++i)
    {
        // The path has to come near its two hosts, and their arcs already shape it there.
        if (i == startPlanet || i == endPlanet)
        {
            continue;
        }
        const SVec3DD centre = m_planets[i].position;
        const double radius = m_planets[i].radius;
        const double clearance = 1.5 * radius;
        std::uint64_t j = 0;
        while (j + 1 < m_points.getSize())
        {
            const SGameNavPoint from = m_points[j];
            const SGameNavPoint to = m_points[j + 1];
            const SVec3DD control1 = from.position + from.tangent.scaled(from.startWeight);
            const SVec3DD control2 = to.position - to.tangent.scaled(from.endWeight);
            const double t = closestPointOnBezier(from.position, control1, control2, to.position, centre, 0.001);
            const SVec3DD nearest = evalCubicBezier(from.position, control1, control2, to.position, t);
            // Negated so that a distance that is not a number also counts as clear and inserts
            // nothing.
            if (!(clearance > nearest.distance(centre)))
            {
                ++j;
                continue;
            }
            const SVec3DD along = (to.position - from.position).normalized();
            const SVec3DD towards = (nearest - centre).normalized();
            const SVec3DD before = (from.position - centre).normalized();
            const SVec3DD after = (to.position - centre).normalized();
            const SVec3DD side = towards.cross(along).normalized();
            // The part of the nearest point's direction across the segment.
            const SVec3DD across = along.cross(side).normalized();
            // The outer two points lie towards the segment's ends, capped at 0.75 of the end's
            // distance so that they stay on the planet's side of it. For radius 100 the clearance
            // is 150: an end 1000 from the centre gives 300, one 200 away gives 150.
            SGameNavPoint detour[3];
            detour[0].position =
                centre + before.scaled(std::min(2.0 * clearance, 0.75 * centre.distance(from.position)));
            detour[0].tangent = along.scaled(radius * 0.5);
            detour[1].position = centre + across.scaled(clearance);
            detour[1].tangent = along.scaled(radius);
            detour[2].position = centre + after.scaled(std::min(2.0 * clearance, 0.75 * centre.distance(to.position)));
            detour[2].tangent = along.scaled(radius * 0.5);
            for (std::uint64_t k = 0; k < 3; ++k)
            {
                detour[k].startWeight = 1.0;
                detour[k].endWeight = 1.0;
                // Adding k keeps the three in travel order. The segment's old end moves from j + 1
                // to j + 4, where the scan goes on.
                m_points.insertAt(j + 1 + k, detour[k]);
            }
            // The new sub-segments are left to the later planets.
            j += 4;
        }
    }
}
