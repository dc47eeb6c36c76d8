#include "ActorClassTest.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Game/CGamePathGenerator.h"
#include "IKernel/Maths/CMathHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Actors of class 0 with a place, planets among them of chosen radii; entities of class 1 without an
    // actor component. The planet component is given without its engine planet.
    class GamePathGeneratorTest : public CActorClassTest
    {
    protected:
        GamePathGeneratorTest()
        {
            loadClasses({"<Ship><CActorComponent><Indicator>Planet</Indicator></"
                         "CActorComponent><CNodeComponent><TransformNode/></CNodeComponent></Ship>",
                         "<Planet><CNodeComponent><TransformNode/></CNodeComponent></Planet>"});
        }

        ~GamePathGeneratorTest() override
        {
            m_actors.clear();
            manager().removeAllActors();
        }

        CMyEntity* actor(std::uint32_t id, std::uint32_t classID, const SVec3DD& position)
        {
            m_actors.push_back(manager().createActor(id, classID));
            CMyEntity* entity = m_actors.back().get();
            if (CActorComponent* actorComp = component<CActorComponent>(entity))
            {
                actorComp->setPosition(position, 1);
            }
            return entity;
        }

        static void addPlanet(CMyEntity* entity, double radius)
        {
            auto* planetComp = new CPlanetComponent();
            planetComp->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CPlanetComponent>());
            entity->addComponent(planetComp);
            planetComp->release();
            planetComp->Radius = radius;
        }

        void planet(std::uint32_t id, const SVec3DD& centre, double radius) { addPlanet(actor(id, 0, centre), radius); }

        const CArray<SGameNavPoint>& path(const SVec3DD& start, const SVec3DD& end,
                                          const SVec3DD& direction = SVec3DD(0.0, 0.0, 0.0))
        {
            m_generator.generatePath(start, direction, end);
            return m_generator.m_points;
        }

        CGamePathGenerator m_generator{m_world.m_game.get()};
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    void expectPathVector(const SVec3DD& v, const SVec3DD& expected, double tolerance = 1e-9)
    {
        EXPECT_NEAR(v.x, expected.x, tolerance);
        EXPECT_NEAR(v.y, expected.y, tolerance);
        EXPECT_NEAR(v.z, expected.z, tolerance);
    }

    std::vector<SVec3DD> positionsOf(const CArray<SGameNavPoint>& points)
    {
        std::vector<SVec3DD> positions;
        for (std::uint64_t i = 0; i < points.getSize(); ++i)
        {
            positions.push_back(points[i].position);
        }
        return positions;
    }

    // Whether every point and tangent of the path is a number.
    bool isFinite(const CArray<SGameNavPoint>& points)
    {
        for (std::uint64_t i = 0; i < points.getSize(); ++i)
        {
            for (const SVec3DD& v : {points[i].position, points[i].tangent})
            {
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                {
                    return false;
                }
            }
        }
        return true;
    }
} // namespace

TEST_F(GamePathGeneratorTest, WithoutPlanetsThePathIsStraight)
{
    // Ships are no planets.
    actor(0, 0, SVec3DD(5.0, 0.0, 0.0));
    const SVec3DD a(1.0, 2.0, 3.0);
    const SVec3DD b(100.0, -20.0, 7.0);
    const CArray<SGameNavPoint>& points = path(a, b);
    ASSERT_EQ(points.getSize(), 3u);
    EXPECT_TRUE(m_generator.m_planets.isEmpty());
    const SVec3DD expected[] = {a, a, b};
    for (std::uint64_t i = 0; i < 3; ++i)
    {
        expectPathVector(points[i].position, expected[i]);
        expectPathVector(points[i].tangent, SVec3DD(0.0, 0.0, 0.0));
        EXPECT_EQ(points[i].startWeight, 0.0);
        EXPECT_EQ(points[i].endWeight, 0.0);
        EXPECT_EQ(points[i].colour.a, 1.0f);
        EXPECT_EQ(points[i].colour.r + points[i].colour.g + points[i].colour.b, 0.0f);
    }

    // A start direction moves the second point five times along it.
    const CArray<SGameNavPoint>& leaving = path(a, b, SVec3DD(0.0, 1.0, 0.0));
    ASSERT_EQ(leaving.getSize(), 3u);
    expectPathVector(leaving[1].position, SVec3DD(1.0, 7.0, 3.0));
}

TEST_F(GamePathGeneratorTest, HostIsTheNearestSurfaceWithinTheFactorAndTheEarlierOnATie)
{
    planet(0, SVec3DD(0.0, 0.0, 0.0), 10.0);
    planet(1, SVec3DD(100.0, 0.0, 0.0), 60.0);
    planet(2, SVec3DD(0.0, 1000.0, 0.0), 10.0);
    m_generator.collectPlanets();
    ASSERT_EQ(m_generator.m_planets.getSize(), 3u);
    EXPECT_EQ(m_generator.m_planets[1].radius, 60.0);
    expectPathVector(m_generator.m_planets[1].position, SVec3DD(100.0, 0.0, 0.0));

    const struct
    {
        SVec3DD point;
        double factor;
        std::uint32_t host;
    } cases[] = {
        // 18 above planet 0 and 12 above planet 1, whose centre is farther.
        {SVec3DD(28.0, 0.0, 0.0), 3.0, 1u},
        // 15 above both: the earlier one.
        {SVec3DD(25.0, 0.0, 0.0), 3.0, 0u},
        // Inside a planet counts as altitude 0.
        {SVec3DD(0.0, 995.0, 0.0), 3.0, 2u},
        // Within the radius times the factor only, the bound itself outside.
        {SVec3DD(0.0, 1030.0, 0.0), 3.0, CGamePathGenerator::C_NO_PLANET},
        {SVec3DD(0.0, 1029.0, 0.0), 3.0, 2u},
        {SVec3DD(0.0, 1029.0, 0.0), 2.0, CGamePathGenerator::C_NO_PLANET},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_generator.findHostPlanet(c.point, c.factor), c.host) << c.point.x << " " << c.point.y;
    }
}

TEST_F(GamePathGeneratorTest, PlanetWithoutActorComponentIsReportedAndSkipped)
{
    addPlanet(actor(0, 1, SVec3DD(0.0, 0.0, 0.0)), 10.0);
    planet(1, SVec3DD(1000.0, 0.0, 0.0), 10.0);
    m_generator.collectPlanets();
    ASSERT_EQ(m_generator.m_planets.getSize(), 1u);
    expectPathVector(m_generator.m_planets[0].position, SVec3DD(1000.0, 0.0, 0.0));
    EXPECT_EQ(countOf(m_log.read(), "planetActorComp != nullptr"), 1u);

    // The planet without a place changes nothing of a path through its origin.
    EXPECT_EQ(path(SVec3DD(-50.0, 1.0, 0.0), SVec3DD(50.0, 1.0, 0.0)).getSize(), 3u);
}

TEST_F(GamePathGeneratorTest, OverOnePlanetThePathArcsWithItsMiddleLiftedByATenthOfTheArc)
{
    const SVec3DD centre(100.0, 50.0, -20.0);
    const double r = 10.0;
    planet(3, centre, r);
    const SVec3DD a = centre + SVec3DD(20.0, 0.0, 0.0);
    const SVec3DD b = centre + SVec3DD(0.0, 0.0, 25.0);
    const CArray<SGameNavPoint>& points = path(a, b);
    ASSERT_EQ(points.getSize(), 5u);
    const double arc = r * std::numbers::pi / 2.0;
    const SVec3DD middleDirection = SVec3DD(1.0, 0.0, 1.0).normalized();
    const SVec3DD middle = centre + middleDirection.scaled(r + 0.1 * arc);
    const SVec3DD expected[] = {a, a, middle, b, b};
    for (std::uint64_t i = 0; i < 5; ++i)
    {
        expectPathVector(points[i].position, expected[i]);
    }
    EXPECT_NEAR(points[2].position.distance(centre) - r, 0.1 * r * std::numbers::pi / 2.0, 1e-9);

    // Leaving radially towards the middle, across the arc at the middle, arriving into the planet.
    const SVec3DD toMiddle = (middle - a).normalized();
    expectPathVector(points[1].tangent, (SVec3DD(1.0, 0.0, 0.0) + toMiddle).scaled(0.5 * arc * 0.1));
    expectPathVector(points[2].tangent, SVec3DD(-1.0, 0.0, 1.0).normalized().scaled(arc * 0.25));
    expectPathVector(points[3].tangent, (SVec3DD(0.0, 0.0, -1.0) - (middle - b).normalized()).scaled(0.5 * arc * 0.1));
    const double weights[] = {0.0, 1.0, 1.0, 0.0, 0.0};
    for (std::uint64_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(points[i].startWeight, weights[i]) << i;
        EXPECT_EQ(points[i].endWeight, weights[i]) << i;
    }

    // Directions within about 8 degrees need no middle point.
    const double turn = 7.0 * std::numbers::pi / 180.0;
    EXPECT_EQ(path(a, centre + SVec3DD(std::cos(turn), std::sin(turn), 0.0).scaled(15.0)).getSize(), 4u);
    const double wider = 9.0 * std::numbers::pi / 180.0;
    EXPECT_EQ(path(a, centre + SVec3DD(std::cos(wider), std::sin(wider), 0.0).scaled(15.0)).getSize(), 5u);
}

TEST_F(GamePathGeneratorTest, SameDirectionFromThePlanetGivesNumbers)
{
    const SVec3DD centre(0.0, 0.0, 0.0);
    planet(0, centre, 10.0);
    // A direction along which the two points' unit vectors have a product that rounds past 1.
    SVec3DD direction;
    bool found = false;
    for (int i = 1; i < 1000 && !found; ++i)
    {
        direction = SVec3DD(1.0, 0.37 * i, 0.011 * i * i).normalized();
        found = direction.scaled(25.0).normalized().dot(direction.scaled(15.0).normalized()) > 1.0;
    }
    ASSERT_TRUE(found);
    const CArray<SGameNavPoint>& points = path(direction.scaled(25.0), direction.scaled(15.0));
    EXPECT_TRUE(isFinite(points));
    // No middle: A, QA, QB, B.
    EXPECT_EQ(points.getSize(), 4u);
}

TEST_F(GamePathGeneratorTest, BetweenTwoPlanetsThePathArcsOverEach)
{
    planet(0, SVec3DD(0.0, 0.0, 0.0), 10.0);
    planet(1, SVec3DD(1000.0, 0.0, 0.0), 20.0);
    const SVec3DD a(0.0, 15.0, 0.0);
    const SVec3DD b(1000.0, -30.0, 0.0);
    const CArray<SGameNavPoint>& points = path(a, b);
    ASSERT_EQ(points.getSize(), 6u);
    // Each middle lies over its own planet, between the directions of the start and end points from its centre.
    const SVec3DD startMiddle = points[2].position;
    const SVec3DD endMiddle = points[3].position - SVec3DD(1000.0, 0.0, 0.0);
    EXPECT_GT(startMiddle.length(), 10.0);
    EXPECT_GT(endMiddle.length(), 20.0);
    EXPECT_GT(startMiddle.normalized().dot(SVec3DD(0.0, 1.0, 0.0)), 0.0);
    EXPECT_GT(startMiddle.normalized().dot(SVec3DD(1.0, 0.0, 0.0)), 0.0);
    EXPECT_GT(endMiddle.normalized().dot(SVec3DD(0.0, -1.0, 0.0)), 0.0);
    EXPECT_GT(endMiddle.normalized().dot(SVec3DD(-1.0, 0.0, 0.0)), 0.0);
    expectPathVector(points[0].position, a);
    expectPathVector(points[4].position, b);
    expectPathVector(points[5].position, b);
    EXPECT_EQ(points[4].startWeight, 0.0);
}

TEST_F(GamePathGeneratorTest, OtherPlanetsNearASegmentGetAThreePointDetour)
{
    const SVec3DD a(0.0, 0.0, 0.0);
    const SVec3DD b(1000.0, 0.0, 0.0);
    // Planet 0 sits 14 from the straight segment, 1.4 of its radius; planet 1 16 from it, 1.6 radii.
    planet(0, SVec3DD(300.0, 14.0, 0.0), 10.0);
    planet(1, SVec3DD(700.0, 0.0, -16.0), 10.0);
    const CArray<SGameNavPoint>& points = path(a, b);
    ASSERT_EQ(points.getSize(), 6u);
    const std::vector<SVec3DD> positions = positionsOf(points);
    expectPathVector(positions[0], a);
    expectPathVector(positions[1], a);
    expectPathVector(positions[5], b);

    // Before, beside and after the planet, the middle 1.5 radii out on the side away from the segment.
    const SVec3DD centre(300.0, 14.0, 0.0);
    expectPathVector(positions[2], centre + (a - centre).normalized().scaled(30.0));
    expectPathVector(positions[3], centre + SVec3DD(0.0, -15.0, 0.0), 1e-6);
    expectPathVector(positions[4], centre + (b - centre).normalized().scaled(30.0));
    expectPathVector(points[2].tangent, SVec3DD(5.0, 0.0, 0.0));
    expectPathVector(points[3].tangent, SVec3DD(10.0, 0.0, 0.0));
    expectPathVector(points[4].tangent, SVec3DD(5.0, 0.0, 0.0));
    for (std::uint64_t i = 2; i < 5; ++i)
    {
        EXPECT_EQ(points[i].startWeight, 1.0);
        EXPECT_EQ(points[i].endWeight, 1.0);
    }
    // The segment into the detour keeps its straight weights.
    EXPECT_EQ(points[1].startWeight, 0.0);
}

TEST_F(GamePathGeneratorTest, DetourPointsNearAnEndComeThreeQuartersOfTheWayToIt)
{
    // A planet just over 3 radii from the end point: it does not host but detours, and the point after it
    // lies 0.75 of the way to the end rather than twice the clearance out.
    const SVec3DD a(0.0, 0.0, 0.0);
    const SVec3DD b(100.0, 0.0, 0.0);
    const SVec3DD centre(70.0, 2.0, 0.0);
    planet(0, centre, 10.0);
    const CArray<SGameNavPoint>& points = path(a, b);
    ASSERT_EQ(points.getSize(), 6u);
    expectPathVector(points[2].position, centre + (a - centre).normalized().scaled(30.0));
    expectPathVector(points[4].position, centre + (b - centre).normalized().scaled(0.75 * centre.distance(b)));
}

TEST_F(GamePathGeneratorTest, StartAndEndPlanetsNeverCauseDetours)
{
    // Start and end over one planet, 120 degrees apart: the straight line passes one radius from the centre.
    const SVec3DD centre(0.0, 0.0, 0.0);
    planet(0, centre, 10.0);
    const double angle = 2.0 * std::numbers::pi / 3.0;
    EXPECT_EQ(path(SVec3DD(20.0, 0.0, 0.0), SVec3DD(20.0 * std::cos(angle), 20.0 * std::sin(angle), 0.0)).getSize(),
              5u);

    // From one planet to another across both.
    planet(1, SVec3DD(100.0, 0.0, 0.0), 10.0);
    const CArray<SGameNavPoint>& points = path(SVec3DD(-15.0, 0.0, 1.0), SVec3DD(115.0, 0.0, 1.0));
    ASSERT_EQ(points.getSize(), 6u);
    EXPECT_TRUE(isFinite(points));

    // A third planet on the way between the two middles still detours.
    planet(2, (points[2].position + points[3].position).scaled(0.5), 5.0);
    EXPECT_EQ(path(SVec3DD(-15.0, 0.0, 1.0), SVec3DD(115.0, 0.0, 1.0)).getSize(), 9u);
}
