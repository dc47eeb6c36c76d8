// Stars, terrestrial cloud layers and gas giants without a renderer: their surfaces, distances, spin and layer
// order. What they draw is checked on the stand-in in StarsAndCloudsDrawTest.

#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Tests/PlanetSceneFixture.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Resources/CXML.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace StarsAndCloudsTestDetail
    {
        // Both quaternions must have unit length: the dot product is then the cosine of half the
        // angle between the two rotations, and 1 means they agree.
        void expectRotation(const SQuaternionF& actual, const SQuaternionF& expected, const char* what)
        {
            // q and -q are the same rotation.
            const float dot = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w;
            // A tolerance of 1e-5 on that cosine lets the rotations differ by about 0.009 radians,
            // far below the 0.3 to 1.0 radian turns compared here.
            EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << what;
        }

        class StarsAndClouds : public PlanetSceneFixture
        {
        protected:
            void TearDown() override
            {
                // Dropped before the base teardown. Left to the member's own destructor, the
                // material would outlive everything the base fixture takes down.
                m_given = nullptr;
                PlanetSceneFixture::TearDown();
            }

            // Radius 100 is the base of the expected numbers below: a layer at altitude 25 must
            // get a surface of radius 125.
            static SPlanetDesc desc(float rotationSpeed = 0.0f)
            {
                SPlanetDesc d;
                d.m_radius = 100.0f;
                d.m_rotationSpeed = rotationSpeed;
                return d;
            }

            // Each call makes a new material and overwrites m_given, so a comparison with m_given
            // means the latest one. The returned pointer is borrowed: it relies on m_given until
            // something else takes a reference.
            CCompiledMaterial* given()
            {
                m_given = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), nullptr));
                return m_given.get();
            }

            // The surface is attached to the planet, hangs under its node and is its only surface.
            static void expectSoleSurface(CPlanet& planet, CPlanetSurface* surface)
            {
                // The order guards what follows: null is ruled out before getNode(), and the count
                // before index 0 is read. A failed ASSERT returns from this helper only, so
                // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
                ASSERT_NE(surface, nullptr);
                ASSERT_EQ(planet.getSurfaces().getSize(), 1u);
                EXPECT_EQ(planet.getSurfaces()[0], surface);
                EXPECT_EQ(surface->getNode()->getParent(), planet.getNode());
            }

            // The 7 is the length of the text. The element has no attributes or children, so the
            // surface values checked come from the code and not from the XML.
            CXML m_xml{"<Star/>", 7};
            CRefPtr<CCompiledMaterial> m_given;
        };
    } // namespace StarsAndCloudsTestDetail

    using namespace StarsAndCloudsTestDetail;

    TEST_F(StarsAndClouds, StarIntensityIsNeverNegativeAndABlackSpectrumGlowsWhite)
    {
        CRefPtr<CStar> star = m_manager->createStar(CNameTag("sun"), desc());
        EXPECT_EQ(star->getManager(), m_manager.get());
        // A negative intensity is clamped to 0 and the others come back exactly. The row with 1.0
        // must stay last: the loop leaves that intensity on the star, and the white colour checked
        // after it depends on it.
        const struct
        {
            double given;
            double kept;
        } intensities[] = {{-5.0, 0.0}, {125000.0, 125000.0}, {1.0, 1.0}};
        for (const auto& c : intensities)
        {
            star->setIntensity(c.given);
            EXPECT_EQ(star->getIntensity(), c.kept) << c.given;
        }

        // The default spectrum is black: white at the intensity, not NaN.
        const SVec4DF white = star->getNodeColor();
        EXPECT_NEAR(white.x, 1.0f, 1e-3f);
        EXPECT_NEAR(white.y, 1.0f, 1e-3f);
        EXPECT_NEAR(white.z, 1.0f, 1e-3f);
        EXPECT_EQ(white.w, 1.0f);
        // Intensity 0 must also give a plain 0 in the colour, with the black spectrum still set.
        star->setIntensity(0.0);
        EXPECT_EQ(star->getNodeColor().x, 0.0f);

        // A red star: all of the luminance 2 in the red channel (linear sRGB red has Y = 0.2126).
        star->setSpectrum(CRGBSpectrum(1.0f, 0.0f, 0.0f));
        // The intensity has to be set again after the 0 above. Red then becomes 2 / 0.2126, about
        // 9.41, which weighted by 0.2126 gives back the luminance 2, while w carries the intensity
        // itself.
        star->setIntensity(2.0);
        const SVec4DF red = star->getNodeColor();
        EXPECT_NEAR(red.x, 2.0f / 0.2126f, 0.05f);
        EXPECT_NEAR(red.y, 0.0f, 1e-3f);
        EXPECT_NEAR(red.z, 0.0f, 1e-3f);
        EXPECT_EQ(red.w, 2.0f);
    }

    TEST_F(StarsAndClouds, StarDistancesAndSpin)
    {
        // A tilt about X, while the spin is about Y, so a kept orientation and a spin cannot be
        // mistaken for each other.
        const SQuaternionF owner(SMatrix44F::rotationX(0.3f));
        CRefPtr<CStar> still = m_manager->createStar(CNameTag("still"), desc());
        still->getNode()->setPosition(SVec3DD(0.0, 0.0, 1000.0));
        still->getNode()->setOrientation(owner);
        // One update with a camera and one without: both must add their 0.5 s, giving a rotation
        // time of 1.0.
        still->update(camera(SVec3DD()).get(), 0.5f);
        still->update(nullptr, 0.5f);
        EXPECT_FLOAT_EQ(still->getRotationTime(), 1.0f);
        expectRotation(still->getNode()->getRotation(), owner, "speed 0 keeps the owner's orientation");

        // Relative to the star's centre at z = 1000 this point is (0, 300, 0), so it lies 300 from
        // the centre and 200 above the radius of 100.
        const SVec3DD point(0.0, 300.0, 1000.0);
        EXPECT_NEAR(still->getAltitude(point), 200.0, 1e-9);
        EXPECT_NEAR(still->getAltitudeAboveSphere(point), 300.0, 1e-9);
        EXPECT_EQ(still->getGroundRadius(point), 100.0);
        // The ground radius does not depend on the point asked for, which may lie anywhere around
        // the star.
        EXPECT_EQ(still->getGroundRadius(SVec3DD(5.0, -7.0, 3.0)), 100.0);

        CRefPtr<CStar> spinning = m_manager->createStar(CNameTag("spinning"), desc(0.5f));
        spinning->getNode()->setOrientation(owner);
        spinning->update(nullptr, 1.0f);
        spinning->update(nullptr, 1.0f);
        // Two updates of 1 s at speed 0.5 give 1.0 radian, so the star's turn includes the time of
        // the current update. The spin replaces the owner's tilt instead of being combined with
        // it.
        expectRotation(spinning->getNode()->getRotation(), SQuaternionF(SMatrix44F::rotationY(1.0f)), "speed x time");
    }

    TEST_F(StarsAndClouds, HeadlessStarSurfaceIsAFlatSphereWithoutMaterial)
    {
        CRefPtr<CStar> star = m_manager->createStar(CNameTag("sun"), desc());
        star->createSurface(nullptr, *m_xml.getRoot());
        CPlanetSurface* first = star->getSurface();
        ASSERT_NO_FATAL_FAILURE(expectSoleSurface(*star, first));
        EXPECT_EQ(first->getName(), CNameTag("sun_surface"));
        const SPlanetSurfaceDesc& d = first->getDesc();
        EXPECT_EQ(d.m_material, nullptr);
        EXPECT_EQ(d.m_radius, 100.0f);
        EXPECT_EQ(d.m_patchSize, 65u);
        EXPECT_EQ(d.m_heightmapSize, 0u);
        EXPECT_EQ(d.m_maxDepthLevel, 4u);
        // An elevation range of 0 to 0, together with the heightmap size of 0, is what makes the
        // sphere flat.
        EXPECT_EQ(d.m_elevationRange.x, 0.0f);
        EXPECT_EQ(d.m_elevationRange.y, 0.0f);
        EXPECT_EQ(d.m_uvSets[0], 19);
        EXPECT_EQ(d.m_fractalLevel, 16);
        EXPECT_FALSE(d.m_castShadows);
        EXPECT_FALSE(d.m_receiveShadows);
        EXPECT_FALSE(d.m_skirts);
        EXPECT_EQ(d.m_textureBindingCount, 0u);

        // A given material is kept and drawn; the first surface leaves the planet.
        CRefPtr<CPlanetSurface> kept(first);
        star->createSurface(given(), *m_xml.getRoot());
        ASSERT_NO_FATAL_FAILURE(expectSoleSurface(*star, star->getSurface()));
        EXPECT_EQ(star->getSurface()->getDesc().m_material, m_given);
        EXPECT_EQ(kept->getNode()->getParent(), nullptr);
        EXPECT_EQ(kept->getPlanet(), nullptr);

        // Teardown takes the surface out of the planet's node.
        CRefPtr<CPlanetSurface> last(star->getSurface());
        // Releasing the test's reference must be enough to tear the star down. The surface is
        // fetched before this, since the star can no longer be asked for it.
        star = nullptr;
        EXPECT_EQ(last->getNode()->getParent(), nullptr);
        EXPECT_EQ(last->getPlanet(), nullptr);
    }

    TEST_F(StarsAndClouds, CloudLayerLiesAboveTheRadiusAndBindsBothTextures)
    {
        CRefPtr<CTerrestrialPlanet> earth = m_manager->createTerrestrialPlanet(CNameTag("earth"), desc());
        // The expected radius is 100 plus the altitude. Altitude 0 is allowed and puts the layer
        // exactly on the sphere.
        const struct
        {
            float altitude;
            bool given;
            float radius;
        } cases[] = {{100.0f, false, 200.0f}, {0.0f, false, 100.0f}, {25.0f, true, 125.0f}};
        // Empty in the first pass, so the checks of a replaced layer start with the second.
        CRefPtr<CPlanetSurface> previous;
        for (const auto& c : cases)
        {
            SPlanetCloudDesc clouds;
            clouds.m_altitude = c.altitude;
            clouds.m_material = c.given ? given() : nullptr;
            // Called again on the same planet, this must replace the layer: a leftover one would
            // raise the surface count to 2 and fail expectSoleSurface.
            earth->createClouds(clouds);
            CPlanetSurface* surface = earth->getCloudSurface();
            ASSERT_NO_FATAL_FAILURE(expectSoleSurface(*earth, surface));
            EXPECT_EQ(surface->getName(), CNameTag("earth_cloudLayer"));
            const SPlanetSurfaceDesc& d = surface->getDesc();
            EXPECT_EQ(d.m_radius, c.radius) << c.altitude;
            EXPECT_EQ(d.m_material.get(), c.given ? m_given.get() : nullptr) << c.altitude;
            EXPECT_EQ(d.m_patchSize, 33u);
            EXPECT_EQ(d.m_maxDepthLevel, 10u);
            EXPECT_TRUE(d.m_receiveShadows);
            EXPECT_FALSE(d.m_castShadows);
            // Asserted before the entries are read. Each name is paired with a source index: noise
            // with 0, cloud with 1.
            ASSERT_EQ(d.m_textureBindingCount, 2u);
            EXPECT_EQ(d.m_textureBindingNames[0], CString("_orvane_tpcl__noiseTex"));
            EXPECT_EQ(d.m_textureBindingSources[0], 0);
            EXPECT_EQ(d.m_textureBindingNames[1], CString("_orvane_tpcl__cloudTex"));
            EXPECT_EQ(d.m_textureBindingSources[1], 1);
            if (previous)
            {
                EXPECT_EQ(previous->getPlanet(), nullptr) << "the replaced layer leaves the planet";
                EXPECT_EQ(previous->getNode()->getParent(), nullptr);
            }
            // Holds the current layer through the next createClouds, and the last one through the
            // release of the planet, so both can be inspected once detached.
            previous = surface;
        }
        earth = nullptr;
        EXPECT_EQ(previous->getPlanet(), nullptr);
    }

    TEST_F(StarsAndClouds, GasGiantLayersAreIndexedUpToSeven)
    {
        CRefPtr<CGasGiantPlanet> giant = m_manager->createGasGiant(CNameTag("jove"), desc());
        SGasGiantCloudLayerDesc layer;
        layer.m_altitude = 5.0f;
        // The highest valid index, used with no lower layer present: layers need not be created in
        // sequence or without gaps.
        giant->createCloudLayer(7, layer);
        // 8 is the first index past the end. -1 becomes 4294967295, which a signed comparison or
        // an index + 1 that wraps to 0 would let through.
        for (const std::uint32_t index : {8u, static_cast<std::uint32_t>(-1)})
        {
            EXPECT_EQ(messageOf([&] { giant->createCloudLayer(index, layer); }), "Too many cloud layers on gas giant planet\n")
                << index;
        }
        // Checked after the rejected calls, so it also shows that they added no surface to the
        // planet.
        CPlanetSurface* surface = giant->getLayerSurface(7);
        ASSERT_NO_FATAL_FAILURE(expectSoleSurface(*giant, surface));
        EXPECT_EQ(surface->getName(), CNameTag("jove_cloudLayer7"));
        const SPlanetSurfaceDesc& d = surface->getDesc();
        EXPECT_EQ(d.m_radius, 105.0f);
        EXPECT_EQ(d.m_material, nullptr);
        EXPECT_EQ(d.m_patchSize, 65u);
        EXPECT_FALSE(d.m_receiveShadows);
        ASSERT_EQ(d.m_textureBindingCount, 2u);
        // The layer index is part of the binding name, which keeps the textures of different
        // layers apart.
        EXPECT_EQ(d.m_textureBindingNames[0], CString("_orvane_ggcl_7_noiseTex"));
        EXPECT_EQ(d.m_textureBindingNames[1], CString("_orvane_ggcl_7_cloudTex"));
        EXPECT_EQ(giant->getLayer(7).m_altitude, 5.0f);

        // No ground: every distance is about the sphere of the radius.
        giant->getNode()->setPosition(SVec3DD(10.0, 0.0, 0.0));
        const SVec3DD point(10.0, 250.0, 0.0);
        EXPECT_NEAR(giant->getAltitude(point), 150.0, 1e-9);
        EXPECT_NEAR(giant->getAltitudeAboveSphere(point), 150.0, 1e-9);
        EXPECT_EQ(giant->getGroundRadius(point), 100.0);
    }

    TEST_F(StarsAndClouds, ARepeatedLayerIDReplacesTheLayerAndItsSurface)
    {
        CRefPtr<CGasGiantPlanet> giant = m_manager->createGasGiant(CNameTag("jove"), desc());
        SGasGiantCloudLayerDesc layer;
        giant->createCloudLayer(0, layer);
        giant->createCloudLayer(1, layer);
        // Taken before the layer is replaced, because getLayerSurface(0) returns the new surface
        // afterwards.
        CRefPtr<CPlanetSurface> old(giant->getLayerSurface(0));
        layer.m_altitude = 40.0f;
        layer.m_material = given();
        giant->createCloudLayer(0, layer);
        // Still 2 and not 3: the new surface takes the place of the old one, and layer 1 stays.
        EXPECT_EQ(giant->getSurfaces().getSize(), 2u);
        EXPECT_EQ(old->getPlanet(), nullptr);
        EXPECT_EQ(old->getNode()->getParent(), nullptr);
        EXPECT_EQ(giant->getLayerSurface(0)->getDesc().m_radius, 140.0f);
        EXPECT_EQ(giant->getLayerSurface(0)->getDesc().m_material, m_given);
        EXPECT_EQ(giant->getLayer(0).m_material, m_given);

        // Both surfaces, the replaced slot and the untouched one, are held across the planet's
        // release to show that each gets detached.
        CRefPtr<CPlanetSurface> layers[2] = {CRefPtr<CPlanetSurface>(giant->getLayerSurface(0)),
                                             CRefPtr<CPlanetSurface>(giant->getLayerSurface(1))};
        giant = nullptr;
        for (const CRefPtr<CPlanetSurface>& surface : layers)
        {
            EXPECT_EQ(surface->getPlanet(), nullptr);
            EXPECT_EQ(surface->getNode()->getParent(), nullptr);
        }
    }

    TEST_F(StarsAndClouds, GasGiantLayersTurnAtTheirOwnSpeedAndDrawInIndexOrder)
    {
        CRefPtr<CGasGiantPlanet> giant = m_manager->createGasGiant(CNameTag("jove"), desc());
        SGasGiantCloudLayerDesc still;
        SGasGiantCloudLayerDesc turning;
        turning.m_rotationSpeed = 0.25f;
        giant->createCloudLayer(2, still);
        giant->createCloudLayer(5, turning);
        const SQuaternionF owner(SMatrix44F::rotationX(0.3f));
        // Set on the layer's own node before any update, so an update that wrote a rotation for
        // speed 0 would erase it.
        giant->getLayerSurface(2)->getNode()->setOrientation(owner);

        giant->update(nullptr, 2.0f);
        // The first frame turns by the time accumulated before it: none.
        expectRotation(giant->getLayerSurface(5)->getNode()->getRotation(), SQuaternionF(), "time 0");
        // 4 s have passed by now, but only the 2 s before this update count: 0.25 x 2 = 0.5
        // radians, not 1.0.
        giant->update(nullptr, 2.0f);
        expectRotation(giant->getLayerSurface(5)->getNode()->getRotation(), SQuaternionF(SMatrix44F::rotationY(0.5f)),
                       "0.25 x 2 s");
        expectRotation(giant->getLayerSurface(2)->getNode()->getRotation(), owner, "speed 0 is never set");
        // The offset is the layer's index and not its position among the existing layers: these
        // two get 2 and 5, not 0 and 1.
        EXPECT_EQ(giant->getLayerSurface(2)->getRenderOrderOffset(), 2u);
        EXPECT_EQ(giant->getLayerSurface(5)->getRenderOrderOffset(), 5u);
    }
} // namespace Orvane::Engine::Testing
