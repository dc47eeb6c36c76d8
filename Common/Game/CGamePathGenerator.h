#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

class CKorvessa;

struct SGameNavPlanet
{
    Orvane::Engine::SVec3DD position;
    double radius = 0.0;
};

// One point of a path. Segment j is the cubic Bézier from point j to point j + 1 with the control points
// position_j + tangent_j x startWeight_j and position_(j+1) - tangent_(j+1) x endWeight_j: both weights
// come from the segment's first point, and weights (0, 0) make the segment straight.
struct SGameNavPoint
{
    Orvane::Engine::SVec3DD position;
    Orvane::Engine::SVec3DD tangent;
    double startWeight = 0.0;
    double endWeight = 0.0;
    Orvane::Engine::SColorF colour = Orvane::Engine::SColorF(0.0f, 0.0f, 0.0f, 1.0f);
};

// A smooth travel path between two points of space that leaves and approaches planets radially, arcs over
// their surfaces and bends around every other planet it passes too close to. Used by one thread at a time;
// reads actor positions and planet radii without the game lock.
class CGamePathGenerator : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NO_PLANET = 0xFFFFFFFFu;

    explicit CGamePathGenerator(CKorvessa* game);
    ~CGamePathGenerator() override;
    CGamePathGenerator(const CGamePathGenerator&) = delete;
    CGamePathGenerator& operator=(const CGamePathGenerator&) = delete;

    // Replaces m_points with the path from start to end; a zero start direction leaves the start point
    // where it is (the HUD's trade routes).
    void generatePath(const Orvane::Engine::SVec3DD& start, const Orvane::Engine::SVec3DD& startDirection,
                      const Orvane::Engine::SVec3DD& end);
    // Rebuilds m_planets from the game's planet actors in actor-id order.
    void collectPlanets();
    // Among the planets within radius x factor of the point, the one of the lowest altitude (the earlier
    // one on a tie); C_NO_PLANET for none.
    std::uint32_t findHostPlanet(const Orvane::Engine::SVec3DD& point, double factor) const;
    // The points over the start planet and towards the end planet.
    void buildPlanetArcs(std::uint32_t startPlanet, std::uint32_t endPlanet, const Orvane::Engine::SVec3DD& startPoint,
                         const Orvane::Engine::SVec3DD& startDirection, const Orvane::Engine::SVec3DD& endPoint,
                         const Orvane::Engine::SVec3DD& endDirection);
    // Three points around every other planet whose centre a segment passes closer than 1.5 radii.
    void insertDetours(std::uint32_t startPlanet, std::uint32_t endPlanet);

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    Orvane::Engine::CArray<SGameNavPlanet> m_planets;
    Orvane::Engine::CArray<SGameNavPoint> m_points;

private:
    void _addPoint(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& tangent, double weight);
};
