// A planet's ring through the whole stack on the stand-in: the ring application with graphics, its parts, its
// render order and the annulus on screen.

#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetRing.h"
#include "PlanetScreenFixture.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISpace/Fields/CAsteroidField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace RingOnScreenTestDetail
    {
        using PlanetScreenFixtureDetail::kScreenSize;
        // Both radii are far larger than the planet's 100, so the hole in the middle of the ring
        // is wide on screen.
        constexpr float kInner = 5000.0f;
        constexpr float kOuter = 12000.0f;

        class RingOnScreen : public PlanetScreenFixtureDetail::PlanetOnScreen
        {
        protected:
            // Creates the planet first and applies the ring afterwards. The radii come from the
            // description, the state, width and height from the XML, and ringGraphics decides
            // whether the parts needed for drawing are made.
            CRefPtr<CGasGiantPlanet> ringedPlanet(const char* name, bool ringGraphics)
            {
                SPlanetDesc desc;
                desc.m_radius = 100.0f;
                desc.m_lightOccluder = false;
                desc.m_ringGraphics = ringGraphics;
                CRefPtr<CGasGiantPlanet> planet = m_manager->createGasGiant(CNameTag(name), desc);
                SPlanetRingDesc values;
                values.m_minRadius = kInner;
                values.m_maxRadius = kOuter;
                const std::string text = "<P><Ring State='true'><Width>256</Width><Height>8</Height></Ring></P>";
                CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
                // The XML document and its text are locals that end with this function, so the
                // root is on loan for this call only.
                planet->applyRing(values, *xml.getRoot());
                return planet;
            }

            // Reads the number at the end of the ring texture's name: "_orvane_ringTex7" gives 7.
            // It needs a planet with ring graphics, since there is no occluder otherwise.
            static int ringTextureNumber(CGasGiantPlanet& planet)
            {
                const std::string name = planet.getRingOccluder()->getTexture()->getName().getString().getBuffer();
                // Searching backwards from position 0 can match only at the very start, so this
                // tests for the prefix.
                EXPECT_EQ(name.rfind("_orvane_ringTex", 0), 0u) << name;
                return std::stoi(name.substr(std::strlen("_orvane_ringTex")));
            }
        };
    } // namespace RingOnScreenTestDetail

    using RingOnScreenTestDetail::RingOnScreen;
    using RingOnScreenTestDetail::kInner;
    using RingOnScreenTestDetail::kOuter;
    using RingOnScreenTestDetail::kScreenSize;

    // With graphics: the ring texture, the fallback particle materials, the occluder and the render order; seen
    // along its axis with a ring texture of alpha 1, the annulus covers exactly the pixels between its radii.
    TEST_F(RingOnScreen, AnnulusCoversThePixelsBetweenItsRadii)
    {
        CRefPtr<CGasGiantPlanet> planet = ringedPlanet("ringed", true);
        CPlanetRing* ring = planet->getRing();
        // Has to stop the test if it fails, as the ring object is followed further down.
        ASSERT_NE(ring->getObject(), nullptr) << s_shared->log();
        CRingLightOccluder* occluder = planet->getRingOccluder();
        ASSERT_NE(occluder, nullptr);
        EXPECT_EQ(occluder->getParent(), planet->getNode());
        EXPECT_FLOAT_EQ(occluder->getInnerRadius(), kInner);
        EXPECT_FLOAT_EQ(occluder->getOuterRadius(), kOuter);
        CTexture* ringTexture = occluder->getTexture();
        EXPECT_EQ(ringTexture->getAddressModeU(), TTexAddressMode::Clamp);
        EXPECT_EQ(ringTexture->getAddressModeV(), TTexAddressMode::Wrap);
        EXPECT_EQ(ringTexture->getFilter(), TTexFilter::Anisotropic);
        EXPECT_GT(ringTexture->getMipCount(), 1u);
        const std::string log = s_shared->log();
        // The log shows that neither named particle material was found. The material instances
        // checked below are therefore the fallback ones.
        EXPECT_NE(log.find("dustMatNamed != nullptr"), std::string::npos);
        EXPECT_NE(log.find("debrisMatNamed != nullptr"), std::string::npos);
        CAsteroidField* field = planet->getAsteroidField();
        EXPECT_NE(field->getDustEmitter()->getEmitter()->m_materialInstance, nullptr);
        for (CParticleEmitterInstance* emitter : {field->getDebrisEmitter(), field->getImpostorEmitter()})
        {
            EXPECT_NE(emitter->getEmitter()->m_materialInstance, nullptr);
            EXPECT_NE(emitter->getEmitter()->findBehavior(CNameTag("StaticUVPack")), nullptr);
        }
        // The next ring of the process takes the next texture number.
        {
            // The number depends on how many rings the process made before, so the test compares
            // the two and expects a difference of 1. The inner scope releases the second planet
            // before anything is drawn.
            CRefPtr<CGasGiantPlanet> second = ringedPlanet("second", true);
            EXPECT_EQ(ringTextureNumber(*second), ringTextureNumber(*planet) + 1);
        }

        // A test ring texture of alpha 1 in place of the ring map.
        const std::vector<std::uint8_t> white(4 * 4 * 4, 255);
        // All bytes are 255, so colour and alpha are full everywhere. A dark pixel between the
        // radii can then not come from a gap in the ring map.
        CRefPtr<C2DImage> image = CImageManager::getInstance()->create2D(CNameTag(), 4, 4, 28, white.data(), 1, 1);
        CRefPtr<CTexture> opaque =
            renderer()->getTextureManager()->createTexture2DFromImage(CNameTag(), image.get(), TTextureUsage::Static, 0, false);
        // The parameter is found by the hash of its name. Going on after a failure would measure
        // the transparency of the ring map instead of the shape of the annulus.
        ASSERT_TRUE(ring->getMaterialInstance()->setTextureParameter(hashString("ringDiffuse"), opaque.get()));

        // The ring faces the camera 3 x R1 away, lit from behind the camera.
        const double distance = 3.0 * kOuter;
        // The near and far planes enclose the ring, which is 36000 away.
        m_camera->setNearPlane(100.0f);
        m_camera->setFarPlane(100000.0f);
        planet->getNode()->setPosition(SVec3DD(0.0, 0.0, distance));
        // A quarter turn about x brings the ring's axis from y onto z, the viewing direction, so
        // that it appears as a circle and not edge-on.
        planet->getNode()->setRotationMatrix(SMatrix44F::rotationX(static_cast<float>(std::numbers::pi / 2.0)));
        m_scene->getRootNode()->addChild(planet->getNode());
        const SVec3DF along(0.0f, 0.0f, 1.0f);
        auto sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), along, 2));
        sun->setManager(&m_entities);
        sun->setCutoffIntensity(1e-9);
        sun->setIntensity(100.0);
        sun->setPosition(SVec3DD(0.0, 0.0, 4.0 * distance));
        m_scene->getRootNode()->addChild(sun.get());

        frame();
        frame();
        // The camera is 36000 from the centre and the inner radius is 5000, so this is the case of
        // a distant viewer; the other case follows at the end of the test.
        EXPECT_EQ(ring->getObject()->m_transparentSortOrder, 100u) << "seen from beyond the inner radius";

        const std::vector<float> shown = readBack(m_screen.get());
        ASSERT_EQ(shown.size(), kScreenSize * kScreenSize * 4u);
        // The distance of the image plane in pixels, for a half angle of 30 degrees. A radius then
        // appears as focal * radius / distance: one third of focal for the outer edge, about 0.29
        // of the screen size, so the whole ring fits into the view.
        const double focal = 0.5 * kScreenSize / std::tan(std::numbers::pi / 6.0);
        const double inner = focal * kInner / distance;
        const double outer = focal * kOuter / distance;
        // Starts above any real brightness so that the first pixel inside replaces it. The maximum
        // for the outside starts at 0 for the same reason.
        float dimmestInside = 1e30f;
        float brightestOutside = 0.0f;
        std::size_t inside = 0;
        for (std::uint32_t y = 0; y < kScreenSize; ++y)
        {
            for (std::uint32_t x = 0; x < kScreenSize; ++x)
            {
                // Distance from the pixel's centre to the middle of the screen, where the ring's
                // axis meets it.
                const double r = std::hypot(x + 0.5 - 0.5 * kScreenSize, y + 0.5 - 0.5 * kScreenSize);
                const std::size_t i = (static_cast<std::size_t>(y) * kScreenSize + x) * 4;
                const float brightness = shown[i] + shown[i + 1] + shown[i + 2];
                // Pixels within one pixel of either edge count as neither inside nor outside,
                // because the edge may cover them partly.
                if (r > inner + 1.0 && r < outer - 1.0)
                {
                    dimmestInside = std::min(dimmestInside, brightness);
                    ++inside;
                }
                else if (r < inner - 1.0 || r > outer + 1.0)
                {
                    brightestOutside = std::max(brightestOutside, brightness);
                }
            }
        }
        // Guards the next check: with no pixel counted as inside, the minimum would still be 1e30
        // and pass.
        EXPECT_GT(inside, 10000u);
        // Looking at the dimmest pixel inside and the brightest one outside makes a single wrong
        // pixel enough to fail.
        EXPECT_GT(dimmestInside, 0.5f) << "every pixel between the radii is drawn";
        EXPECT_LT(brightestOutside, 0.01f) << "the hole and the outside stay background";

        // A camera exactly at the inner radius draws the ring after the planet's other parts.
        m_camera->setPosition(SVec3DD(0.0, -static_cast<double>(kInner), distance));
        // The camera is now at (0, -5000, 36000), which is 5000 from the centre and in the plane
        // of the ring. It is exactly at the inner radius, and this limit does not count as beyond
        // it. The direct update call is enough to set the order, so no frame is drawn.
        planet->update(m_camera.get(), 0.0f);
        EXPECT_EQ(ring->getObject()->m_transparentSortOrder, static_cast<std::uint32_t>(planet->getRenderOrder() + 300));

        // The light and the planet's node are unlinked from the shared scene before the test lets
        // go of them.
        m_scene->getRootNode()->removeChild(sun.get());
        m_scene->getRootNode()->removeChild(planet->getNode());
        planet = nullptr;
    }

    // Ring graphics off with a renderer: the ring, its field map and asteroid field without any graphics part.
    TEST_F(RingOnScreen, GraphicsOffMakesNoTextureMaterialOrOccluder)
    {
        CRefPtr<CGasGiantPlanet> planet = ringedPlanet("plain", false);
        EXPECT_NE(planet->getRingFieldMap(), nullptr);
        EXPECT_NE(planet->getAsteroidField(), nullptr);
        // The asteroid field exists without graphics but has no particle system, so code that uses
        // it has to expect null here.
        EXPECT_EQ(planet->getAsteroidField()->getParticleSystemInstance(), nullptr);
        // The ring itself is present, while its object, material instance and occluder are null. A
        // ring pointer alone therefore does not mean that there is something to draw.
        EXPECT_EQ(planet->getRing()->getObject(), nullptr);
        EXPECT_EQ(planet->getRing()->getMaterialInstance(), nullptr);
        EXPECT_EQ(planet->getRingOccluder(), nullptr);
    }
} // namespace Orvane::Engine::Testing
