/*
 * Feeds XML descriptions of terrestrial planets, gas giants and stars to the manager and checks
 * the objects, default values and error texts that come back. Most tests pass text through a
 * helper that writes a file into a temporary folder and hands its path to the loader, while the
 * section reader tests and the embedded description parse their text in memory. Failures are
 * compared as whole exception messages, and several tests then count the planets in the pool to
 * show that a failed load left none behind. The pool holds no references, so a planet lives just
 * as long as a test keeps a pointer to it.
 */
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetRing.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"
#include "IPlanet/Tests/PlanetSceneFixture.h"

#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISpace/Fields/CRingFieldMap.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace PlanetLoaderTestDetail
    {
        // Headless loads of description files written into a folder of the test's own.
        class PlanetLoaderTest : public PlanetSceneFixture
        {
        protected:
            // Returns the full path, which also turns up in the loader's error texts. Tests write
            // the same name again with new text and expect the next load to see it, so the write
            // has to replace the earlier content.
            std::string file(const std::string& name, const std::string& text)
            {
                const std::string path = m_folder / name;
                writeText(path, text);
                return path;
            }

            // Name and file name are fixed, so each call overwrites earth.xml and gives another
            // planet called "earth". In an assignment such as planet = load(...) the new planet is
            // built before the old one is released, so two of that name exist for a moment. With
            // loadRing false an enabled Ring section builds no ring.
            CRefPtr<CTerrestrialPlanet> load(const std::string& text, bool loadRing = true)
            {
                return m_manager->loadTerrestrialPlanet(CNameTag("earth"), CString(file("earth.xml", text).c_str()), nullptr,
                                                        nullptr, nullptr, loadRing);
            }

            // The pool size is no measure of living planets: a slot freed in the middle stays in
            // the pool as null, so the occupied slots are counted one by one.
            std::uint32_t planetCount() const
            {
                std::uint32_t count = 0;
                for (unsigned int i = 0; i < m_manager->getPlanetPool().getSize(); ++i)
                {
                    count += m_manager->getPlanetPool()[i] != nullptr ? 1 : 0;
                }
                return count;
            }

            CAliasScope m_aliases;
            // This refers to the folder inside m_aliases, so it must stay declared after it:
            // members are initialised in the order of declaration.
            const CTempFolder& m_folder = m_aliases.folder();
        };

        // Parses description text without a file, for calling a section reader directly. The
        // document owns its nodes, so the references handed out by root() and section() hold only
        // while this object lives.
        struct SLoaderDoc
        {
            explicit SLoaderDoc(const std::string& text) : xml(text.c_str(), static_cast<std::uint32_t>(text.size())) {}
            CXMLNode& root() { return *xml.getRoot(); }
            CXMLNode& section(const char* name) { return *xml.getRoot()->getChild(name); }
            CXML xml;
        };

        // Uses EXPECT rather than ASSERT so that one run reports each wrong channel. A failure is
        // reported at the line in this helper, not at the call.
        void expectColor(const SColorF& color, float r, float g, float b, float a)
        {
            EXPECT_FLOAT_EQ(color.r, r);
            EXPECT_FLOAT_EQ(color.g, g);
            EXPECT_FLOAT_EQ(color.b, b);
            EXPECT_FLOAT_EQ(color.a, a);
        }
    } // namespace PlanetLoaderTestDetail

    using namespace PlanetLoaderTestDetail;

    // The root element may have any name, and each section is optional. The planet's name comes
    // from the caller's tag, not from the document.
    TEST_F(PlanetLoaderTest, EmptyRootGivesABarePlanetAtTheOrigin)
    {
        CRefPtr<CTerrestrialPlanet> planet = load("<Anything/>");
        ASSERT_TRUE(planet);
        EXPECT_EQ(planet->getName(), CNameTag("earth"));
        EXPECT_FLOAT_EQ(planet->getDesc().m_radius, 6360.0f);
        EXPECT_FLOAT_EQ(planet->getDesc().m_rotationSpeed, 0.0f);
        EXPECT_EQ(planet->getAtmosphere(), nullptr);
        EXPECT_EQ(planet->getGroundSurface(), nullptr);
        EXPECT_EQ(planet->getOceanSurface(), nullptr);
        EXPECT_EQ(planet->getCloudSurface(), nullptr);
        EXPECT_EQ(planet->getNode()->getPosition(), SVec3DD(0.0, 0.0, 0.0));
        EXPECT_EQ(m_manager->findPlanet(CNameTag("earth")).get(), planet.get());
        planet = nullptr;
    }

    TEST_F(PlanetLoaderTest, GlobalSectionGivesRadiusSpinAndPosition)
    {
        // Only X is given, so Y and Z have to come out as 0: the axes are read independently of
        // each other.
        CRefPtr<CTerrestrialPlanet> planet =
            load("<P><Global><Radius Value='500'/><RotationSpeed Value='0.25'/><Position X='5'/></Global></P>");
        EXPECT_FLOAT_EQ(planet->getDesc().m_radius, 500.0f);
        EXPECT_FLOAT_EQ(planet->getDesc().m_rotationSpeed, 0.25f);
        EXPECT_EQ(planet->getNode()->getPosition(), SVec3DD(5.0, 0.0, 0.0));

        // An empty attribute counts as a missing one: the radius falls back to the default 6360,
        // not to the 500 of the load before, and Y becomes 0 while X and Z keep their values.
        planet = load("<P><Global><Radius Value=''/><Position X='1.5' Y='' Z='-2'/></Global></P>");
        EXPECT_FLOAT_EQ(planet->getDesc().m_radius, 6360.0f);
        EXPECT_EQ(planet->getNode()->getPosition(), SVec3DD(1.5, 0.0, -2.0));
        planet = nullptr;
    }

    TEST_F(PlanetLoaderTest, RadiusMustBeAPositiveFiniteNumber)
    {
        // The edge cases need more than one comparison. A NaN compares false with everything, so a
        // plain "radius <= 0" test would let it through, infinity is positive but not finite, and
        // "-0" equals zero and so is not positive.
        for (const char* radius : {"0", "-1", "nan", "inf", "-0"})
        {
            const std::string text = std::string("<P><Global><Radius Value='") + radius + "'/></Global></P>";
            EXPECT_EQ(messageOf([&] { load(text); }), "Invalid planet radius\n") << radius;
        }
        // The planets of the refused loads must be gone by now, whatever stage each load had
        // reached.
        EXPECT_EQ(planetCount(), 0u);
    }

    // A planet placed at a non-finite position would poison every distance and bound computed from it.
    TEST_F(PlanetLoaderTest, PositionMustBeFiniteAndNamesTheFile)
    {
        // Each pair holds the attributes and the value the message must quote. In the second case
        // Y is valid and Z is not, so the message has to quote the offending axis, "-inf", and not
        // simply the first one.
        for (const auto& [position, value] : {std::pair<const char*, const char*>{"X='nan'", "nan"}, {"Y='1' Z='-inf'", "-inf"}})
        {
            const std::string text = std::string("<P><Global><Position ") + position + "/></Global></P>";
            EXPECT_EQ(messageOf([&] { load(text); }),
                      std::string("Invalid planet position '") + value + "' in " + (m_folder / "earth.xml") + "\n")
                << position;
            // The same section goes through the gas giant loader under another file name, which
            // shows that both loaders check the position and that the path in the message is that
            // of the file being loaded.
            EXPECT_EQ(messageOf([&] { m_manager->loadGasGiant(CNameTag("giant"), CString(file("giant.xml", text).c_str()), nullptr); }),
                      std::string("Invalid planet position '") + value + "' in " + (m_folder / "giant.xml") + "\n");
        }
        EXPECT_EQ(planetCount(), 0u);
    }

    TEST_F(PlanetLoaderTest, AtmosphereAppliesOnlyWhenItsStateIsTrue)
    {
        struct SCase
        {
            const char* state;
            bool applied;
        };
        // The flag takes digits as well as words and ignores case: "1" and "TRUE" switch the
        // section on, while an empty value counts as off.
        for (const SCase& c : {SCase{"false", false}, SCase{"0", false}, SCase{"", false}, SCase{"1", true}, SCase{"TRUE", true}})
        {
            CRefPtr<CTerrestrialPlanet> planet = load(std::string("<P><Atmosphere State='") + c.state +
                                                      "'><Thickness Value='30'/><BetaR Red='0.5' Blue='0.25'/><G Value='0.7'/>"
                                                      "</Atmosphere></P>");
            EXPECT_EQ(planet->getAtmosphere() != nullptr, c.applied) << c.state;
            // With the section off, the child values must not leak into the planet: thickness
            // stays at the default 60 although the document says 30.
            const SPlanetAtmosphereDesc& values = planet->getAtmosphereValues();
            EXPECT_FLOAT_EQ(values.m_thickness, c.applied ? 30.0f : 60.0f) << c.state;
            EXPECT_FLOAT_EQ(values.m_rayleighScattering[0], c.applied ? 0.5f : 0.008f) << c.state;
            // BetaR has no Green attribute, so this channel keeps its default in each case, even
            // when Red and Blue beside it are replaced.
            EXPECT_FLOAT_EQ(values.m_rayleighScattering[1], 0.0175f) << c.state;
            EXPECT_FLOAT_EQ(values.m_rayleighScattering[2], c.applied ? 0.25f : 0.045f) << c.state;
            EXPECT_FLOAT_EQ(values.m_mieG, c.applied ? 0.7f : 0.8f) << c.state;
        }
    }

    TEST_F(PlanetLoaderTest, AtmosphereReaderReadsEveryKey)
    {
        // The values run from 1 to 13 in document order, so a key that is skipped or stored in the
        // wrong field shows up as a wrong number at a known index. The reader takes them as they
        // are, without a range check.
        SLoaderDoc doc("<P><Atmosphere State='true'><Thickness Value='1'/><BetaR Red='2' Green='3' Blue='4'/><HR Value='5'/>"
                 "<BetaMSca Red='6' Green='7' Blue='8'/><BetaMEx Red='9' Green='10' Blue='11'/><HM Value='12'/>"
                 "<G Value='13'/></Atmosphere></P>");
        SPlanetAtmosphereDesc desc;
        ASSERT_TRUE(readAtmosphereDesc(doc.section("Atmosphere"), desc));
        // The order here must match the numbering in the document. For example, index 4 is the
        // Rayleigh height, which has to be 5, the value of HR.
        const float read[13] = {desc.m_thickness, desc.m_rayleighScattering[0], desc.m_rayleighScattering[1],
                                desc.m_rayleighScattering[2], desc.m_rayleighHeight, desc.m_mieScattering[0],
                                desc.m_mieScattering[1], desc.m_mieScattering[2], desc.m_mieExtinction[0],
                                desc.m_mieExtinction[1], desc.m_mieExtinction[2], desc.m_mieHeight, desc.m_mieG};
        for (int i = 0; i < 13; ++i)
        {
            EXPECT_FLOAT_EQ(read[i], static_cast<float>(i + 1)) << i;
        }
    }

    TEST_F(PlanetLoaderTest, RingReaderDefaultsAndColoursWithoutAlpha)
    {
        // The section is enabled but has no children, so what is checked here is what the reader
        // leaves in the record when no key is given.
        SLoaderDoc bare("<P><Ring State='true'/></P>");
        SPlanetRingDesc ring;
        ASSERT_TRUE(readRingDesc(bare.section("Ring"), ring));
        EXPECT_EQ(ring.m_seed, 1235);
        EXPECT_FLOAT_EQ(ring.m_minRadius, 10000.0f);
        EXPECT_FLOAT_EQ(ring.m_maxRadius, 12000.0f);
        EXPECT_FLOAT_EQ(ring.m_thickness, 10.0f);
        EXPECT_FLOAT_EQ(ring.m_fadeFactor, 0.001f);
        // Reading an enabled section sets alpha to 0 even though no colour element is present. A
        // record that was never read has alpha 0.5, as the end of this test shows.
        expectColor(ring.m_diffuseColor, 0.5f, 0.5f, 0.5f, 0.0f);
        expectColor(ring.m_ambientColor, 0.25f, 0.25f, 0.25f, 0.0f);
        EXPECT_FALSE(ring.m_dustTexture);

        // Element and state attribute are in lower case here, yet the section is looked up as
        // "Ring" and must still be found and enabled, so both lookups have to ignore case.
        SLoaderDoc full("<P><ring state='1'><Seed Value='7'/><Radius Min='1' Max='2'/><Thickness Value='3'/><Fade Factor='4'/>"
                  "<DiffuseColor Red='0.1' Green='0.2' Blue='0.3'/><AmbientColor Green='0.9'/></ring></P>");
        // The record from the first read is used again, so each expected value below must have
        // replaced what was there.
        ASSERT_TRUE(readRingDesc(full.section("Ring"), ring));
        EXPECT_EQ(ring.m_seed, 7);
        EXPECT_FLOAT_EQ(ring.m_minRadius, 1.0f);
        EXPECT_FLOAT_EQ(ring.m_maxRadius, 2.0f);
        EXPECT_FLOAT_EQ(ring.m_thickness, 3.0f);
        EXPECT_FLOAT_EQ(ring.m_fadeFactor, 4.0f);
        expectColor(ring.m_diffuseColor, 0.1f, 0.2f, 0.3f, 0.0f);
        // Only Green is given. Red and Blue are 0.25, which is both the default and what the
        // record held after the first read.
        expectColor(ring.m_ambientColor, 0.25f, 0.9f, 0.25f, 0.0f);

        // Off or missing: untouched.
        SPlanetRingDesc untouched;
        SLoaderDoc off("<P><Ring State='false'><Seed Value='7'/></Ring></P>");
        // The seed of 7 inside the disabled section must not reach the record, and the false
        // result tells the caller to build no ring.
        EXPECT_FALSE(readRingDesc(off.section("Ring"), untouched));
        EXPECT_FALSE(readRingDesc(off.section("Nothing"), untouched));
        EXPECT_EQ(untouched.m_seed, 1235);
        // Alpha 0.5 is the telling value: had the reader started on the section, it would be 0.
        expectColor(untouched.m_diffuseColor, 0.5f, 0.5f, 0.5f, 0.5f);
    }

    TEST_F(PlanetLoaderTest, FilesThatCannotBeReadAreReported)
    {
        // The capture has to exist before the loads, since the parser's complaint about the broken
        // file goes to the log and not into the exception.
        CLogCapture log;
        const std::string missing = m_folder / "none.xml";
        EXPECT_EQ(messageOf([&] {
                      m_manager->loadTerrestrialPlanet(CNameTag("x"), CString(missing.c_str()), nullptr, nullptr, nullptr, false);
                  }),
                  "Cannot find XML file " + missing);
        // Global is never closed, so the end tag of P does not match and parsing fails on a file
        // that does exist.
        const std::string broken = file("broken.xml", "<P><Global></P>");
        EXPECT_EQ(messageOf([&] {
                      m_manager->loadTerrestrialPlanet(CNameTag("x"), CString(broken.c_str()), nullptr, nullptr, nullptr, false);
                  }),
                  "Loading Model descriptor from XML file " + broken + " failed\n");
        // The text is matched only up to the opening quote; the parser's own wording after it is
        // left open. The log is printed on failure to show what was written instead.
        EXPECT_NE(log.read().find("Error trying to load XML file " + broken + ": '"), std::string::npos) << log.read();
        EXPECT_EQ(planetCount(), 0u);
    }

    TEST_F(PlanetLoaderTest, OutOfRangeGroundSizesFailInTheSurfaceAndDropThePlanet)
    {
        struct SCase
        {
            const char* ground;
            const char* message;
        };
        // The limits are probed just outside their edges: 16385 against 16384, and 0 and 32
        // against the range 1 to 31. A negative heightmap size is expected to give the same
        // message as one that is too large.
        const SCase cases[] = {
            {"<Patch TexRes='20000'/>", "Heightmap size must be <= 16384\n"},
            {"<Patch TexRes='-1'/>", "Heightmap size must be <= 16384\n"},
            {"<Biome TexRes='16385'/>", "Biome map size must be <= 16384\n"},
            {"<MaxDepthLevel>0</MaxDepthLevel>", "Max depth level must be in [1-31]\n"},
            {"<MaxDepthLevel>32</MaxDepthLevel>", "Max depth level must be in [1-31]\n"},
        };
        for (const SCase& c : cases)
        {
            const std::string text = std::string("<P><Ground State='true'>") + c.ground + "</Ground></P>";
            EXPECT_EQ(messageOf([&] { load(text); }), c.message) << c.ground;
        }
        // The error comes from building the ground surface, so a planet begun before that must be
        // released while the exception leaves the loader.
        EXPECT_EQ(planetCount(), 0u);
    }

    TEST_F(PlanetLoaderTest, HeadlessOceanIsASurfaceAtThePlanetRadiusWithoutMaterial)
    {
        // Without ground: no foam, no reference, no binding.
        CRefPtr<CTerrestrialPlanet> planet =
            load("<P><Global><Radius Value='200'/></Global><Ocean State='true'><Foam State='true'/></Ocean></P>");
        CPlanetSurface* ocean = planet->getOceanSurface();
        // The checks below go through this pointer, so the test has to stop here if there is no
        // ocean.
        ASSERT_NE(ocean, nullptr);
        EXPECT_EQ(ocean->getName(), CNameTag("earth_ocean"));
        EXPECT_EQ(ocean->getNode()->getParent(), planet->getNode());
        const SPlanetSurfaceDesc& desc = ocean->getDesc();
        EXPECT_FLOAT_EQ(desc.m_radius, 200.0f);
        EXPECT_FALSE(desc.m_material);
        EXPECT_EQ(desc.m_heightmapSize, 0u);
        EXPECT_EQ(desc.m_patchSize, 65u);
        EXPECT_EQ(desc.m_uvSets[0], 13);
        EXPECT_EQ(desc.m_uvSets[1], 12);
        EXPECT_EQ(desc.m_cullingMode, 3u);
        EXPECT_EQ(desc.m_cullingMinLevel, 5u);
        EXPECT_FALSE(desc.m_castShadows);
        EXPECT_EQ(desc.m_textureBindingCount, 0u);
        EXPECT_EQ(ocean->getReferenceSurface(), nullptr);
        // The document asks for foam, but without a ground surface the request is overruled and
        // the planet's stored ocean values say so.
        EXPECT_FALSE(planet->getOceanDesc().m_foamEnabled);

        // With ground the ocean refers to it and binds its heightmap; the ground lies below the sea.
        planet = load("<P><Global><Radius Value='200'/></Global><Ground State='true'/><Ocean State='true'/></P>");
        // The old pointer belonged to the planet that was just replaced, so it has to be fetched
        // again before use.
        ocean = planet->getOceanSurface();
        ASSERT_NE(ocean, nullptr);
        EXPECT_EQ(ocean->getReferenceSurface(), planet->getGroundSurface());
        EXPECT_EQ(ocean->getDesc().m_textureBindingCount, 1u);
        EXPECT_STREQ(ocean->getDesc().m_textureBindingNames[0].getBuffer(), "terrainHeightMap");
        EXPECT_EQ(ocean->getDesc().m_textureBindingSources[0], -1);
        EXPECT_TRUE(ocean->getDesc().m_textureBindingSkip[0]);
        // This Ocean section has no Foam element, so foam is on by default once there is a ground.
        EXPECT_TRUE(planet->getOceanDesc().m_foamEnabled);
        // The ground sits 3.6 below the planet radius: 200 - 3.6 = 196.4. The ocean stays at the
        // radius itself.
        EXPECT_FLOAT_EQ(planet->getGroundSurface()->getDesc().m_radius, 196.4f);
        planet = nullptr;
    }

    TEST_F(PlanetLoaderTest, EmbeddedDescriptionUsesTheGivenRecordAndNoGlobal)
    {
        // The Global section is a decoy: radius 1 and X 9 must both be ignored, because the
        // caller's record supplies the radius and the planet starts at the origin.
        SLoaderDoc doc("<Outer><Global><Radius Value='1'/><Position X='9'/></Global><Atmosphere State='true'/>"
                 "<Ground State='true'/><Cloud State='true'><Altitude Value='4'/></Cloud></Outer>");
        SPlanetDesc desc;
        desc.m_radius = 300.0f;
        desc.m_createTerrainFaces = false;
        // The pointer takes a reference of its own while the builder's temporary still holds one,
        // so the node survives the end of this statement.
        CRefPtr<CMaterialNode> height(makeConstantFloatNode(0.5f).get());
        CRefPtr<CTerrestrialPlanet> planet =
            m_manager->loadTerrestrialPlanetFromNode(CNameTag("moon"), desc, doc.root(), height, nullptr, false);
        EXPECT_FLOAT_EQ(planet->getDesc().m_radius, 300.0f);
        EXPECT_EQ(planet->getNode()->getPosition(), SVec3DD(0.0, 0.0, 0.0));
        EXPECT_NE(planet->getAtmosphere(), nullptr);
        ASSERT_NE(planet->getGroundSurface(), nullptr);
        // The caller's height graph reached the ground.
        EXPECT_EQ(planet->getGroundDesc().m_heightNode.get(), height.get());
        // With the offset seen in the ocean test, a flat ground would lie at 300 - 3.6 = 296.4. A
        // result above that shows that the constant height of 0.5 raises the surface.
        EXPECT_GT(planet->getGroundRadius(SVec3DD(0.0, 1000.0, 0.0)), 296.4);
        ASSERT_NE(planet->getCloudSurface(), nullptr);
        EXPECT_FLOAT_EQ(planet->getCloudDesc().m_altitude, 4.0f);
        planet = nullptr;
        height = nullptr;
    }

    // An enabled Ring section builds the ring with the section's values, unless the terrestrial caller leaves
    // rings out; a disabled one builds nothing.
    TEST_F(PlanetLoaderTest, RingSectionsBuildRingsWhereTheLoaderAsks)
    {
        // Each value is followed to a different place: Max to the outer radius, Min to the stored
        // ring values and Width to the ring's field map.
        const std::string ringed = "<P><Ring State='true'><Radius Min='900' Max='1500'/><Width>64</Width></Ring></P>";
        CRefPtr<CTerrestrialPlanet> planet = load(ringed);
        ASSERT_NE(planet->getRing(), nullptr);
        EXPECT_DOUBLE_EQ(planet->getRing()->getOuterRadius(), 1500.0);
        EXPECT_FLOAT_EQ(planet->getRingValues().m_minRadius, 900.0f);
        EXPECT_EQ(planet->getRingFieldMap()->m_width, 64);
        // The planet is a temporary that dies at the end of the statement; only the pointer value
        // is compared, so nothing is read through it afterwards.
        EXPECT_EQ(load(ringed, false)->getRing(), nullptr);
        EXPECT_EQ(load("<P><Ring State='false'><Radius Min='900'/></Ring></P>")->getRing(), nullptr);
        // This call has no ring switch, so for a gas giant the State of the section alone decides.
        CRefPtr<CGasGiantPlanet> giant =
            m_manager->loadGasGiant(CNameTag("ringedGiant"), CString(file("giant.xml", ringed).c_str()), nullptr);
        ASSERT_NE(giant->getRing(), nullptr);
        // As a child of the planet's node, the ring follows when the planet moves.
        EXPECT_EQ(giant->getRing()->getParent(), giant->getNode());
        planet = nullptr;
        giant = nullptr;
    }

    // Every Cloud child in document order, a repeated LayerID rebuilding its layer; no LayerID is layer 0.
    TEST_F(PlanetLoaderTest, GasGiantLayersFollowTheDocument)
    {
        // Layer 2 is given twice, the second time as a lower-case element after an unrelated one,
        // so the walk must neither stop at Other nor compare names by case. The Cloud without a
        // LayerID goes to layer 0, and layer 4 is switched off.
        const std::string text =
            "<GG><Global><Radius Value='700'/><Position Y='3'/></Global><Atmosphere State='1'/>"
            "<Cloud LayerID='2' State='true'><Altitude Value='5'/></Cloud>"
            "<Other/><cloud LayerID='2' State='true'><Altitude Value='7'/></cloud>"
            "<Cloud State='true'><Altitude Value='9'/></Cloud><Cloud LayerID='4' State='false'/>"
            "<Ring State='true'/></GG>";
        CRefPtr<CGasGiantPlanet> giant =
            m_manager->loadGasGiant(CNameTag("jove"), CString(file("jove.xml", text).c_str()), nullptr);
        ASSERT_TRUE(giant);
        EXPECT_FLOAT_EQ(giant->getDesc().m_radius, 700.0f);
        EXPECT_EQ(giant->getNode()->getPosition(), SVec3DD(0.0, 3.0, 0.0));
        EXPECT_NE(giant->getAtmosphere(), nullptr);
        EXPECT_FLOAT_EQ(giant->getLayer(2).m_altitude, 7.0f);
        ASSERT_NE(giant->getLayerSurface(2), nullptr);
        // The layer's surface lies at planet radius plus altitude, here 700 + 7 = 707, with the
        // altitude of the later element.
        EXPECT_FLOAT_EQ(giant->getLayerSurface(2)->getDesc().m_radius, 707.0f);
        EXPECT_FLOAT_EQ(giant->getLayer(0).m_altitude, 9.0f);
        EXPECT_EQ(giant->getLayerSurface(4), nullptr);
        // Layers 2 and 0 give two surfaces. A third would mean that the replaced layer 2 is still
        // alive; the atmosphere and the ring take no slot in this pool.
        std::uint32_t surfaces = 0;
        for (unsigned int i = 0; i < m_manager->getSurfacePool().getSize(); ++i)
        {
            surfaces += m_manager->getSurfacePool()[i] != nullptr ? 1 : 0;
        }
        EXPECT_EQ(surfaces, 2u) << "the first layer 2 went when it was rebuilt";

        // A layer index the gas giant has no room for stops the load.
        EXPECT_EQ(messageOf([&] {
                      m_manager->loadGasGiant(CNameTag("bad"),
                                              CString(file("bad.xml", "<GG><Cloud LayerID='-1' State='1'/></GG>").c_str()),
                                              nullptr);
                  }),
                  "Too many cloud layers on gas giant planet\n");
        // This planet still holds a slot, so it must be released before the count can show that
        // the refused one left nothing.
        giant = nullptr;
        EXPECT_EQ(planetCount(), 0u);
    }

    TEST_F(PlanetLoaderTest, StarReadsGlobalAndBuildsItsSurface)
    {
        // The Atmosphere and Material sections must not disturb the load of a star. The string
        // returned by file() lives until the end of the whole statement, so the pointer from
        // c_str() stays valid during the call.
        CRefPtr<CStar> star = m_manager->loadStar(
            CNameTag("sun"),
            CString(file("sun.xml", "<S><Global><Radius Value='50'/><RotationSpeed Value='1'/><Position Z='-4'/></Global>"
                                    "<Atmosphere State='1'/><Material><Wireframe Value='1'/></Material></S>")
                        .c_str()),
            nullptr);
        ASSERT_TRUE(star);
        EXPECT_FLOAT_EQ(star->getRadius(), 50.0f);
        EXPECT_EQ(star->getNode()->getPosition(), SVec3DD(0.0, 0.0, -4.0));
        ASSERT_NE(star->getSurface(), nullptr);
        EXPECT_FLOAT_EQ(star->getSurface()->getDesc().m_radius, 50.0f);
        // The radius check is shared in effect: a star with a NaN radius fails with the same text
        // as a terrestrial planet.
        EXPECT_EQ(messageOf([&] {
                      m_manager->loadStar(CNameTag("dark"),
                                          CString(file("dark.xml", "<S><Global><Radius Value='nan'/></Global></S>").c_str()),
                                          nullptr);
                  }),
                  "Invalid planet radius\n");
        star = nullptr;
    }
} // namespace Orvane::Engine::Testing
