/*
 * Runs headless checks of a planet's ground: its altitude and radius queries before and after the
 * ground is made, the surface settings it ends up with, and the errors for bad sizes. Each test
 * gets a planet of radius 100 from the fixture's manager and calls createGround with a ground
 * description and an XML root. It then reads the result back through getGroundSurface,
 * getGroundRadius and getAltitude. Ground materials take their numbers from a counter shared
 * between planets, so the tests compare numbers with each other and expect no fixed value.
 */
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Tests/PlanetSceneFixture.h"

#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace TerrestrialPlanetTestDetail
    {
        // Adds a planet factory and a bare XML document to the scene fixture, so that a test
        // states just what differs from the defaults.
        class TerrestrialPlanetTest : public PlanetSceneFixture
        {
        protected:
            // Names must differ between planets that a test compares, since the ground surface and
            // its material derive their names from the planet's.
            CRefPtr<CTerrestrialPlanet> planet(const char* name, bool createFaces = true)
            {
                SPlanetDesc desc;
                desc.m_radius = 100.0f;
                desc.m_createTerrainFaces = createFaces;
                return m_manager->createTerrestrialPlanet(CNameTag(name), desc);
            }

            // The 9 is the length of the text without its terminator. An element with no children
            // leaves createGround on its defaults.
            CXML m_xml{"<Planet/>", 9};
        };
    } // namespace TerrestrialPlanetTestDetail

    using namespace TerrestrialPlanetTestDetail;

    // Follows one point through both states: with no ground the planet answers as a plain sphere,
    // and with a ground it answers from the surface's height.
    TEST_F(TerrestrialPlanetTest, HeadlessGroundGivesCPUHeightsBelowTheSeaLevelSphere)
    {
        CRefPtr<CTerrestrialPlanet> earth = planet("earth");
        earth->getNode()->setPosition(SVec3DD(0.0, 0.0, 1000.0));
        // The point is 300 from the planet's centre at z = 1000, so the altitude over the bare
        // sphere is 300 - 100 = 200.
        const SVec3DD point(0.0, 300.0, 1000.0);
        EXPECT_NEAR(earth->getAltitude(point), 200.0, 1e-9);
        EXPECT_DOUBLE_EQ(earth->getGroundRadius(point), 100.0);

        SPlanetGroundDesc ground;
        // A constant height of 0.5 gives the same ground in every direction, so the result does
        // not hang on where the point lies.
        ground.m_heightNode = CRefPtr<CMaterialNode>(makeConstantFloatNode(0.5f).get());
        earth->createGround(ground, *m_xml.getRoot());
        CPlanetSurface* surface = earth->getGroundSurface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->getName(), CNameTag("earth_ground"));
        EXPECT_EQ(surface->getNode()->getParent(), earth->getNode());
        // Defaults: radius R - 12 x 0.3, CPU-only material (no renderer), no faces made.
        EXPECT_FLOAT_EQ(surface->getDesc().m_radius, 96.4f);
        EXPECT_EQ(surface->getDesc().m_patchSize, 65u);
        EXPECT_EQ(surface->getDesc().m_maxDepthLevel, 16u);
        EXPECT_EQ(surface->getDesc().m_uvSets[0], 8);
        EXPECT_EQ(surface->getDesc().m_fractalLevel, 7);
        EXPECT_TRUE(surface->getDesc().m_skirts);
        auto* compiled = dynamic_cast<CCompiledPlanetLayeredMaterial*>(surface->getDesc().m_material.get());
        ASSERT_NE(compiled, nullptr);
        // Heights are worked out on the CPU by the generator, which must exist even though no
        // shader target was built.
        EXPECT_TRUE(compiled->m_heightGenerator);
        EXPECT_FALSE(compiled->getTargetExact(5));

        SVec3DD local;
        // getHeight takes a point in the surface's own space, while getGroundRadius and
        // getAltitude take the world point.
        surface->toLocal(local, point);
        const double height = surface->getHeight(local);
        EXPECT_GT(height, 0.0);
        // The planet has to agree with its surface: base radius plus height. The tolerance is
        // wider than for the bare sphere because the radius is stored as a float, and 96.4f is
        // only close to 96.4.
        EXPECT_NEAR(earth->getGroundRadius(point), 96.4 + height, 1e-4);
        EXPECT_NEAR(earth->getAltitude(point), 300.0 - (96.4 + height), 1e-4);
        earth = nullptr;
    }

    // With no height node the height adds nothing, so the ground radius is the lowered base radius
    // of 96.4 and not the planet's 100.
    TEST_F(TerrestrialPlanetTest, WithoutHeightNodeTheGroundIsTheBaseSphere)
    {
        CRefPtr<CTerrestrialPlanet> flat = planet("flat", false);
        flat->createGround(SPlanetGroundDesc(), *m_xml.getRoot());
        ASSERT_NE(flat->getGroundSurface(), nullptr);
        // The planet's choice to make no terrain faces has to reach the surface description.
        EXPECT_FALSE(flat->getGroundSurface()->getDesc().m_createFaces);
        EXPECT_NEAR(flat->getGroundRadius(SVec3DD(0.0, 500.0, 0.0)), 96.4, 1e-5);
        flat = nullptr;
    }

    // Three grounds made in a row must get consecutive numbers, and the Material section must
    // override the default fractal level of 7.
    TEST_F(TerrestrialPlanetTest, GroundMaterialsAreNumberedAndReadTheMaterialSection)
    {
        const std::string text = "<Planet><Material><Noise Value='Standard'/><Culling Value='Front'/><Wireframe Value='1'/>"
                                 "<FractalLevel>3</FractalLevel></Material></Planet>";
        CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
        // Names no other test registers: name tags are shared without regard to case.
        CRefPtr<CTerrestrialPlanet> a = planet("numbereda");
        CRefPtr<CTerrestrialPlanet> b = planet("numberedb");
        CRefPtr<CTerrestrialPlanet> c = planet("numberedc");
        std::uint32_t numbers[3];
        CTerrestrialPlanet* planets[3] = {a.get(), b.get(), c.get()};
        for (int i = 0; i < 3; ++i)
        {
            planets[i]->createGround(SPlanetGroundDesc(), *xml.getRoot());
            const std::string name = planets[i]->getGroundSurface()->getDesc().m_material->getName().getString().getBuffer();
            // Indexing the literal picks the planet's letter, so the first prefix is
            // "_orvane_cplm_numbereda_ground_" and the counter follows it.
            const std::string prefix = std::string("_orvane_cplm_numbered") + "abc"[i] + "_ground_";
            // rfind from position 0 is a starts-with test. It must stop the test on failure,
            // because the next line cuts the name at the prefix length.
            ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
            numbers[i] = static_cast<std::uint32_t>(std::stoul(name.substr(prefix.size())));
        }
        // Just the differences are compared, as grounds made by earlier tests may have moved the
        // counter on.
        EXPECT_EQ(numbers[1], numbers[0] + 1);
        EXPECT_EQ(numbers[2], numbers[0] + 2);
        EXPECT_EQ(c->getGroundSurface()->getDesc().m_fractalLevel, 3);
        a = nullptr;
        b = nullptr;
        c = nullptr;
    }

    // Sizes from the file are refused with the surface's own errors before the ground material is named or
    // compiled: the ground counter runs on from the build before to the build after.
    TEST_F(TerrestrialPlanetTest, BadFileSizesAreRefusedBeforeTheGroundIsMade)
    {
        struct SCase
        {
            const char* ground;
            const char* message;
        };
        // The values sit right outside the limits: 16385 is one past the largest map, and 0 and 32
        // lie on either side of 1-31. A size of -1 gets the same message as one that is too large,
        // while 0 has a message of its own.
        const SCase cases[] = {
            {"<Patch TexRes='-1'/>", "Heightmap size must be <= 16384\n"},
            {"<Patch TexRes='16385'/>", "Heightmap size must be <= 16384\n"},
            {"<Patch TexRes='0'/>", "A layered material needs a heightmap size above 0\n"},
            {"<Biome TexRes='-1'/>", "Biome map size must be <= 16384\n"},
            {"<MaxDepthLevel>-1</MaxDepthLevel>", "Max depth level must be in [1-31]\n"},
            {"<MaxDepthLevel>0</MaxDepthLevel>", "Max depth level must be in [1-31]\n"},
            {"<MaxDepthLevel>32</MaxDepthLevel>", "Max depth level must be in [1-31]\n"},
        };
        // Builds a valid ground and returns the number after the last underscore of its material
        // name. Each call uses up one number.
        const auto groundNumber = [&](const char* name)
        {
            CRefPtr<CTerrestrialPlanet> good = planet(name);
            good->createGround(SPlanetGroundDesc(), *m_xml.getRoot());
            const std::string material = good->getGroundSurface()->getDesc().m_material->getName().getString().getBuffer();
            return std::stoul(material.substr(material.rfind('_') + 1));
        };
        const unsigned long before = groundNumber("before");
        for (const SCase& c : cases)
        {
            const std::string text = std::string("<Planet><Ground State='1'>") + c.ground + "</Ground></Planet>";
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            SPlanetGroundDesc desc;
            // Reading the description must succeed, which shows that the refusal comes from
            // createGround and not from the reader.
            ASSERT_TRUE(readGroundDesc(*xml.getRoot()->getChild("Ground"), desc)) << c.ground;
            CRefPtr<CTerrestrialPlanet> bad = planet("bad");
            EXPECT_EQ(messageOf([&] { bad->createGround(desc, *xml.getRoot()); }), c.message) << c.ground;
            // After a refusal neither the planet nor the manager may hold a partly made surface.
            EXPECT_EQ(bad->getGroundSurface(), nullptr);
            EXPECT_FALSE(m_manager->findSurface(CNameTag("bad_ground"))) << c.ground;
        }
        // Had the seven refused grounds each taken a number, this would be before + 8.
        EXPECT_EQ(groundNumber("after"), before + 1);
    }
} // namespace Orvane::Engine::Testing
