/*
 * Feeds short XML texts to the planet description readers and compares the records they fill with
 * the expected values. Most tests wrap a section with planet(), parse it into an SDoc and hand one
 * section to a reader, which returns whether it read anything and writes into a record passed by
 * reference. A new record already holds its defaults, so a skipped section or key shows up as an
 * unchanged value. The later tests follow a gas giant's colour table from curve to pixels to a
 * named texture, which takes a planet manager with a renderer behind it.
 */
#include "IPlanet/Planets/PlanetDescSections.h"

#include "IPlanet/Tests/TerrainScene.h"

#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace PlanetDescSectionsTestDetail
    {
        // A parsed document whose root is the planet description.
        struct SDoc
        {
            explicit SDoc(const std::string& text) : xml(text.c_str(), static_cast<std::uint32_t>(text.size())) {}
            CXMLNode& root() { return *xml.getRoot(); }
            // Dereferences the lookup without a check. The case with no Ground element passes
            // through here too, so the tests rely on getChild giving a node even for a name that
            // is missing.
            CXMLNode& section(const char* name) { return *xml.getRoot()->getChild(name); }
            // The references from root() and section() lead into this document, so the SDoc has to
            // stay alive while they are used.
            CXML xml;
        };

        // Makes the body's elements direct children of the root, which is where section() looks
        // for them.
        std::string planet(const std::string& body) { return "<Planet>" + body + "</Planet>"; }

        float length(const SVec3DF& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    } // namespace PlanetDescSectionsTestDetail

    using namespace PlanetDescSectionsTestDetail;

    // Each case writes a sea level of 0.9 against a default of 0.3, so the value alone shows
    // whether the section was read. A missing, empty, zero or false State turns the section off,
    // even though its keys are present.
    TEST(PlanetDescSections, SectionStateDecidesWhetherTheRecordIsRead)
    {
        struct SCase
        {
            const char* section;
            bool read;
        };
        // The last row writes element and attribute names in lower case while the lookup still
        // asks for "Ground", so names match without regard to case, as the words for true do.
        const SCase cases[] = {
            {"", false},
            {"<Ground><SeaLevel Value='0.9'/></Ground>", false},
            {"<Ground State=''><SeaLevel Value='0.9'/></Ground>", false},
            {"<Ground State='0'><SeaLevel Value='0.9'/></Ground>", false},
            {"<Ground State='false'><SeaLevel Value='0.9'/></Ground>", false},
            {"<Ground State='TRUE'><SeaLevel Value='0.9'/></Ground>", true},
            {"<Ground State='1'><SeaLevel Value='0.9'/></Ground>", true},
            {"<ground state='True'><sealevel value='0.9'/></ground>", true},
        };
        for (const SCase& c : cases)
        {
            SDoc doc(planet(c.section));
            // A new record for each case, so that a 0.9 read earlier cannot pass for this case's
            // result.
            SPlanetGroundDesc ground;
            EXPECT_EQ(readGroundDesc(doc.section("Ground"), ground), c.read) << c.section;
            EXPECT_FLOAT_EQ(ground.m_seaLevel, c.read ? 0.9f : 0.3f) << c.section;
        }
        // The other readers follow the same rule.
        SDoc off(planet("<Ocean State='false'><Spectrum Wind='1'/></Ocean><Cloud><Altitude Value='5'/></Cloud>"));
        // Ocean is switched off by its State and Cloud by having none, which covers both ways of
        // being off.
        SPlanetOceanDesc ocean;
        SPlanetCloudDesc cloud;
        SGasGiantCloudLayerDesc layer;
        EXPECT_FALSE(readOceanDesc(off.section("Ocean"), ocean));
        EXPECT_FALSE(readCloudDesc(off.section("Cloud"), cloud));
        // The gas giant reader takes the same Cloud section as the plain cloud reader. It gets no
        // planet manager, which is enough as long as no colour table has to become a texture.
        EXPECT_FALSE(readGasGiantCloudLayerDesc(nullptr, off.section("Cloud"), layer));
        // The document says 1 for the wind and 5 for the altitude; the defaults of 600 and 100
        // show that neither was taken.
        EXPECT_FLOAT_EQ(ocean.m_wind, 600.0f);
        EXPECT_FLOAT_EQ(cloud.m_altitude, 100.0f);
        EXPECT_FLOAT_EQ(layer.m_altitude, 100.0f);
    }

    TEST(PlanetDescSections, GroundReadsEveryKeyAndKeepsDefaultsForMissingOnes)
    {
        // A section that is on but empty counts as read: the reader returns true and the defaults
        // stand.
        SDoc bare(planet("<Ground State='1'/>"));
        SPlanetGroundDesc ground;
        ASSERT_TRUE(readGroundDesc(bare.section("Ground"), ground));
        EXPECT_EQ(ground.m_heightmapSize, 512);
        EXPECT_FLOAT_EQ(ground.m_seaLevel, 0.3f);
        EXPECT_FLOAT_EQ(ground.m_slopePower, 1.0f);
        EXPECT_FLOAT_EQ(ground.m_fractalAltitude, 0.1f);
        EXPECT_FLOAT_EQ(ground.m_fractalSlope, 0.3f);
        EXPECT_EQ(ground.m_biomeMapSize, 512);
        EXPECT_FALSE(ground.m_mipmaps);
        EXPECT_FLOAT_EQ(ground.m_elevationRange.x, 0.0f);
        EXPECT_FLOAT_EQ(ground.m_elevationRange.y, 12.0f);
        EXPECT_EQ(ground.m_maxDepthLevel, 16);

        // Each value differs from the default checked above, so a key that was not read would fail
        // its own line. The depth level is the text of its element, while the other keys are
        // attributes.
        SDoc full(planet("<Ground State='true'><Patch TexRes='256'/><SeaLevel Value='0.5'/><Slope Power='2.5'/>"
                         "<Fractal Altitude='0.2' Slope='0.4'/><Biome TexRes='128'/><Filtering Mipmaps='true'/>"
                         "<Elevation Min='-3' Max='20'/><MaxDepthLevel>9</MaxDepthLevel></Ground>"));
        // Reads into the record already used for the empty section, so the new values have to
        // replace what it holds.
        ASSERT_TRUE(readGroundDesc(full.section("Ground"), ground));
        EXPECT_EQ(ground.m_heightmapSize, 256);
        EXPECT_FLOAT_EQ(ground.m_seaLevel, 0.5f);
        EXPECT_FLOAT_EQ(ground.m_slopePower, 2.5f);
        EXPECT_FLOAT_EQ(ground.m_fractalAltitude, 0.2f);
        EXPECT_FLOAT_EQ(ground.m_fractalSlope, 0.4f);
        EXPECT_EQ(ground.m_biomeMapSize, 128);
        EXPECT_TRUE(ground.m_mipmaps);
        EXPECT_FLOAT_EQ(ground.m_elevationRange.x, -3.0f);
        EXPECT_FLOAT_EQ(ground.m_elevationRange.y, 20.0f);
        EXPECT_EQ(ground.m_maxDepthLevel, 9);
    }

    // Unlike State and the element names, these value texts must match in case: "Double" gives
    // precision 2, while "double" is not recognised and leaves 1.
    TEST(PlanetDescSections, MaterialTextsCompareWithCase)
    {
        struct SCase
        {
            const char* material;
            std::int32_t precision;
            std::uint32_t cull;
        };
        // The first row fixes the fallback pair, 1 and 2. The last two rows must give the same
        // pair, because an unknown text counts like a missing one.
        const SCase cases[] = {
            {"", 1, 2},
            {"<Noise Value='Standard'/><Culling Value='None'/>", 0, 0},
            {"<Noise Value='Double'/><Culling Value='Front'/>", 2, 1},
            {"<Noise Value='double'/><Culling Value='none'/>", 1, 2},
            {"<Noise Value='standard'/><Culling Value='front'/>", 1, 2},
        };
        for (const SCase& c : cases)
        {
            SDoc doc(planet(std::string("<Material>") + c.material + "</Material>"));
            // This reader starts from the root and finds Material itself. It returns the record by
            // value, and Material needs no State to be read.
            const SPlanetGroundMaterialSection material = readGroundMaterialSection(doc.root(), true);
            EXPECT_EQ(material.m_noisePrecision, c.precision) << c.material;
            EXPECT_EQ(material.m_cullMode, c.cull) << c.material;
        }
    }

    // Reads one document twice, changing only the flag, so any difference between the two records
    // comes from the flag.
    TEST(PlanetDescSections, MaterialEmissiveEntriesNeedFaces)
    {
        SDoc doc(planet("<Material><Wireframe Value='3'/><BlendedNoise Freq2='5' Weight3='0.25'/><UVLevel0>2</UVLevel0>"
                        "<FractalLevel>4</FractalLevel><Emissive><Intensity>50</Intensity>"
                        "<IllumColor X='0.1' Y='0.2' Z='0.3' W='0.4'/><IllumAltDecay>2</IllumAltDecay></Emissive>"
                        "</Material>"));
        const SPlanetGroundMaterialSection faces = readGroundMaterialSection(doc.root(), true);
        // The document gives 3, so a number other than 1 also reads as true here.
        EXPECT_TRUE(faces.m_wireframe);
        // The keys count from one and the arrays from zero: Freq2 lands in index 1 and Weight3 in
        // index 2. Index 0 was not given and keeps its default.
        EXPECT_FLOAT_EQ(faces.m_blendFrequencies[0], 16.6571f);
        EXPECT_FLOAT_EQ(faces.m_blendFrequencies[1], 5.0f);
        EXPECT_FLOAT_EQ(faces.m_blendWeights[2], 0.25f);
        EXPECT_EQ(faces.m_uvLevel0, 2);
        EXPECT_EQ(faces.m_uvLevel1, 0);
        EXPECT_EQ(faces.m_fractalLevel, 4);
        EXPECT_FLOAT_EQ(faces.m_emissiveIntensity, 50.0f);
        EXPECT_FLOAT_EQ(faces.m_illumColor.w, 0.4f);
        EXPECT_FLOAT_EQ(faces.m_illumAltDecay, 2.0f);

        // Without faces the Emissive element is passed over, although it is present, and its
        // fields keep their defaults. FractalLevel lies outside it and is still read.
        const SPlanetGroundMaterialSection faceless = readGroundMaterialSection(doc.root(), false);
        EXPECT_FLOAT_EQ(faceless.m_emissiveIntensity, 1000.0f);
        EXPECT_FLOAT_EQ(faceless.m_illumColor.x, 0.0f);
        EXPECT_FLOAT_EQ(faceless.m_illumAltDecay, 0.0f);
        EXPECT_EQ(faceless.m_fractalLevel, 4);
    }

    TEST(PlanetDescSections, OceanColoursReadOnlyTheirThreeComponents)
    {
        SDoc doc(planet("<Ocean State='1'><DeepColor Red='0.5'/><Spectrum TimeScale='2' Wind='10'/>"
                        "<Foam State='false' ParamY='0.5' Intensity='0.7' Texture='$Dev/Textures/Other.png'/></Ocean>"));
        SPlanetOceanDesc ocean;
        ASSERT_TRUE(readOceanDesc(doc.section("Ocean"), ocean));
        EXPECT_FLOAT_EQ(ocean.m_deepColor.x, 0.5f);
        // Only Red was given, so the other components keep their own defaults instead of becoming
        // zero.
        EXPECT_FLOAT_EQ(ocean.m_deepColor.y, 0.000875f);
        EXPECT_FLOAT_EQ(ocean.m_deepColor.z, 0.000125f);
        EXPECT_FLOAT_EQ(ocean.m_deepColor.w, 0.0025f);
        EXPECT_FLOAT_EQ(ocean.m_shallowColor.x, 0.000125f);
        EXPECT_FLOAT_EQ(ocean.m_shallowColor.w, 0.0025f);
        EXPECT_FLOAT_EQ(ocean.m_timeScale, 2.0f);
        EXPECT_FLOAT_EQ(ocean.m_amplitude, 1.0f);
        EXPECT_FLOAT_EQ(ocean.m_wind, 10.0f);
        // The State of Foam sets only this flag. Unlike the State of a whole section, it does not
        // stop the other foam keys from being read, as the checks below show.
        EXPECT_FALSE(ocean.m_foamEnabled);
        EXPECT_FLOAT_EQ(ocean.m_foamParameters.x, -1.0f);
        EXPECT_FLOAT_EQ(ocean.m_foamParameters.y, 0.5f);
        EXPECT_FLOAT_EQ(ocean.m_foamIntensity, 0.7f);
        EXPECT_STREQ(ocean.m_foamTexture.getBuffer(), "$Dev/Textures/Other.png");
        // A fresh record shows that the default path differs, so the path above did come from the
        // document.
        EXPECT_STREQ(SPlanetOceanDesc().m_foamTexture.getBuffer(), "$Dev/Textures/Foam.png");

        // The counterpart to the switched-off Cloud in the first test: with State on, the altitude
        // replaces the default of 100.
        SDoc cloudDoc(planet("<Cloud State='1'><Altitude Value='42'/></Cloud>"));
        SPlanetCloudDesc cloud;
        ASSERT_TRUE(readCloudDesc(cloudDoc.section("Cloud"), cloud));
        EXPECT_FLOAT_EQ(cloud.m_altitude, 42.0f);
    }

    TEST(PlanetDescSections, GasGiantNoiseTermsByID)
    {
        // The capture has to exist before the reader runs, since the warnings counted further down
        // are logged during the read.
        CLogCapture log;
        SDoc doc(planet("<Cloud State='1' Transparent='true'><Altitude Value='7'/><RotationSpeed Value='0.1'/>"
                        "<Noise ID='1'><Strength>1</Strength><Octaves>2</Octaves></Noise>"
                        "<Noise ID='1'><Scale X='2'/><Offset X='1' Y='2' Z='3'/><Strength>5</Strength>"
                        "<Weight>0.25</Weight><Frequency>3</Frequency></Noise>"
                        "<Noise ID='0'><Scale Y='4'/></Noise>"
                        "<Noise ID='3'><Strength>9</Strength></Noise><Noise ID='-1'/><Noise/>"
                        "<ColorTableTexture>bands</ColorTableTexture></Cloud>"));
        SGasGiantCloudLayerDesc layer;
        ASSERT_TRUE(readGasGiantCloudLayerDesc(nullptr, doc.section("Cloud"), layer));
        EXPECT_TRUE(layer.m_transparent);
        EXPECT_FLOAT_EQ(layer.m_altitude, 7.0f);
        EXPECT_FLOAT_EQ(layer.m_rotationSpeed, 0.1f);
        // The second ID 1 replaces the first whole: its missing keys take the defaults again.
        EXPECT_FLOAT_EQ(layer.m_noiseScale[1].x, 2.0f);
        EXPECT_FLOAT_EQ(layer.m_noiseScale[1].y, 1.0f);
        EXPECT_FLOAT_EQ(layer.m_noiseOffset[1].z, 3.0f);
        EXPECT_FLOAT_EQ(layer.m_noiseStrength[1], 5.0f);
        // The first element with ID 1 asked for 2 octaves. A reader that merged the two would
        // leave 2 here instead of the default 4.
        EXPECT_EQ(layer.m_noiseOctaves[1], 4);
        EXPECT_FLOAT_EQ(layer.m_noiseWeight[1], 0.25f);
        EXPECT_FLOAT_EQ(layer.m_noiseFrequency[1], 3.0f);
        // Term 0 without Offset gets a random one of length 3; term 2, never named, keeps zero.
        EXPECT_FLOAT_EQ(layer.m_noiseScale[0].y, 4.0f);
        // The direction is random, so only the length can be checked, with a small tolerance for
        // rounding.
        EXPECT_NEAR(length(layer.m_noiseOffset[0]), 3.0f, 1e-4f);
        EXPECT_FLOAT_EQ(length(layer.m_noiseOffset[2]), 0.0f);
        EXPECT_FLOAT_EQ(layer.m_noiseStrength[2], 0.0f);
        // IDs 3, -1 and a missing one are each refused.
        EXPECT_EQ(countOf(log.read(), "Warning: invalid gas giant cloud noise ID\n"), 3u);
        // ColorTableTexture supplies just a name. No texture is made from it, so the null planet
        // manager is enough.
        EXPECT_EQ(layer.m_colorTable, CNameTag("bands"));
        EXPECT_FALSE(layer.m_colorTableTexture);

        SDoc plain(planet("<Cloud State='1'/>"));
        SGasGiantCloudLayerDesc bare;
        ASSERT_TRUE(readGasGiantCloudLayerDesc(nullptr, plain.section("Cloud"), bare));
        EXPECT_FALSE(bare.m_transparent);
        // With neither colour table element present, the name stays empty.
        EXPECT_EQ(bare.m_colorTable, CNameTag());
    }

    // A channel is clamped to the range 0 to 1, scaled by 255 and cut down to a whole number: 0.5
    // gives 127.5 and so 127, while 2 gives 255.
    TEST(PlanetDescSections, ColorTablePixelsAreClampedBytes)
    {
        struct SCase
        {
            float value;
            std::uint8_t byte;
        };
        // 1e30 and -1e30 have no byte of their own: they clamp.
        const SCase cases[] = {{1.0f, 255}, {0.0f, 0}, {0.5f, 127}, {1e30f, 255}, {-1e30f, 0}, {2.0f, 255}};
        for (const SCase& c : cases)
        {
            CVec3DFLUT curve;
            // The curve has a default and no keys, so every sample returns the default and all 128
            // pixels must be alike.
            curve.setDefault(SVec3DF(c.value, c.value, c.value));
            const CArray<std::uint8_t> pixels = makeColorTablePixels(curve);
            ASSERT_EQ(pixels.getSize(), 128u * 4u);
            for (std::uint32_t i = 0; i < 128; ++i)
            {
                ASSERT_EQ(pixels[i * 4 + 0], c.byte) << c.value << " at " << i;
                ASSERT_EQ(pixels[i * 4 + 2], c.byte) << c.value << " at " << i;
                // The fourth byte is 255 whatever the colour, even when the other channels clamp
                // to 0.
                ASSERT_EQ(pixels[i * 4 + 3], 255) << c.value << " at " << i;
            }
        }
        // A ramp over [0, 1] reaches its end at the last pixel.
        CVec3DFLUT ramp;
        // Red rises while green falls, so swapped channels or a reversed row would show.
        ramp.addKey(0.0f, SVec3DF(0.0f, 1.0f, 0.0f));
        ramp.addKey(1.0f, SVec3DF(1.0f, 0.0f, 0.0f));
        const CArray<std::uint8_t> pixels = makeColorTablePixels(ramp);
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[1], 255);
        // The factor is 1/127, so pixel i samples the curve at i/127. For pixel 64 that is about
        // 0.5039, times 255 about 128.5, cut down to 128. Four bytes per pixel put its red at
        // index 256.
        EXPECT_EQ(pixels[64 * 4], static_cast<std::uint8_t>(64.0f * 0.007874016f * 255.0f));
        // One step of slack, because a sample that rounds to just under 1 is cut down to 254.
        EXPECT_GE(pixels[127 * 4], 254);
        EXPECT_LE(pixels[127 * 4 + 1], 1);
    }

    TEST(PlanetDescSections, ColorTableBecomesANumberedTexture)
    {
        // Creates an image manager only when none exists; otherwise the pointer is null and the
        // existing one is left alone. Declared before the scene, it is destroyed after it.
        std::unique_ptr<CImageManager> images(CImageManager::getInstance() == nullptr ? new CImageManager() : nullptr);
        CTerrainScene scene;
        // Both elements are present, and the names checked below show that the inline table wins
        // over the texture name.
        const std::string text = planet("<Cloud State='1'><ColorTable NbKeys='0'><Default X='1' Y='1' Z='1'/></ColorTable>"
                                        "<ColorTableTexture>ignored</ColorTableTexture></Cloud>");
        SDoc doc(text);
        SGasGiantCloudLayerDesc first;
        SGasGiantCloudLayerDesc second;
        ASSERT_TRUE(readGasGiantCloudLayerDesc(scene.m_manager.get(), doc.section("Cloud"), first));
        // Reading the same section again into an empty record makes a second texture with its own
        // name; the first is not reused.
        ASSERT_TRUE(readGasGiantCloudLayerDesc(scene.m_manager.get(), doc.section("Cloud"), second));
        ASSERT_TRUE(first.m_colorTableTexture);
        ASSERT_TRUE(second.m_colorTableTexture);
        const std::string firstName = first.m_colorTable.getString().getBuffer();
        const std::string secondName = second.m_colorTable.getString().getBuffer();
        const std::string prefix = "_ors_gasgiant_colorTableTex";
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        ASSERT_EQ(firstName.rfind(prefix, 0), 0u) << firstName;
        ASSERT_EQ(secondName.rfind(prefix, 0), 0u) << secondName;
        // The number depends on how many tables were made before this test, so only the step of
        // one between the two is checked.
        EXPECT_EQ(std::stoul(secondName.substr(prefix.size())), std::stoul(firstName.substr(prefix.size())) + 1);
        EXPECT_EQ(first.m_colorTableTexture->getName(), first.m_colorTable);
        // The texture can also be found by its name in the renderer's texture manager, and it is
        // the same object.
        EXPECT_EQ(scene.m_renderer->getTextureManager()->findTexture(first.m_colorTable), first.m_colorTableTexture);
        // One row of 128 texels, matching the 128 pixels makeColorTablePixels produces.
        EXPECT_EQ(first.m_colorTableTexture->getWidth(), 128u);
        EXPECT_EQ(first.m_colorTableTexture->getHeight(), 1u);
        EXPECT_EQ(first.m_colorTableTexture->getFormat(), 29u);

        // A record that already holds a texture keeps it and takes its name.
        SGasGiantCloudLayerDesc held;
        // Filled in before the read, so the reader meets a record that already has its texture and
        // must not make a third from the same table.
        held.m_colorTableTexture = first.m_colorTableTexture;
        ASSERT_TRUE(readGasGiantCloudLayerDesc(scene.m_manager.get(), doc.section("Cloud"), held));
        EXPECT_EQ(held.m_colorTableTexture, first.m_colorTableTexture);
        EXPECT_EQ(held.m_colorTable, first.m_colorTable);
    }

    // The planet manager exists, but its scene was given a null renderer. The section still counts
    // as read, while the colour table yields neither a texture nor a name.
    TEST(PlanetDescSections, ColorTableWithoutRendererMakesNoTexture)
    {
        CEntityManager entities{1};
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        auto manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), nullptr, false));
        SDoc doc(planet("<Cloud State='1'><ColorTable NbKeys='0'><Default X='1' Y='0' Z='0'/></ColorTable></Cloud>"));
        SGasGiantCloudLayerDesc layer;
        ASSERT_TRUE(readGasGiantCloudLayerDesc(manager.get(), doc.section("Cloud"), layer));
        EXPECT_FALSE(layer.m_colorTableTexture);
        EXPECT_EQ(layer.m_colorTable, CNameTag());
        // The planet manager was built on a raw pointer to the scene, so it is let go while the
        // scene and the entity manager still exist.
        manager = nullptr;
    }
} // namespace Orvane::Engine::Testing
