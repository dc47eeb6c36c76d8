/*
 * Tests the scene's point, spot, infinite and orthographic or perspective view code through public
 * calls, on a renderer that stands in for a real device. The fixture builds a fresh name manager,
 * renderer and scene for a test, and the tests then set a light's properties and read back what is
 * derived from them: bounds, colour, fade, shadow map size, cascade choice and pool slot. Much of
 * that is derived lazily or once per scene frame, so several tests depend on calling update or
 * asking for the volume before reading a result.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Holds the environment that the lights need. GoogleTest makes a new instance per test and
    // destroys it after the test body, so lights and cameras held in local references are let go
    // before the scene, the renderer and the name manager go away.
    class LightTest : public ::testing::Test
    {
    protected:
        // The order matters: the name manager comes first because the scene is given a name tag,
        // and the renderer must be initialised before the scene receives it. The entity manager is
        // a member, so it already exists when this body runs.
        LightTest()
        {
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        // Takes the parts down in reverse order. The scene is dropped by hand because member
        // destructors run after this body, when the renderer would already be released and the
        // name manager uninstalled.
        ~LightTest() override
        {
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // Hangs the light below the root node, which the tests of per-frame updates need: a
        // detached light does not recompute its fade.
        CRefPtr<CPointLight> attachedPointLight()
        {
            CRefPtr<CPointLight> light = resources()->createPointLight();
            m_scene->getRootNode()->addChild(light.get());
            return light;
        }

        // A camera on the z axis at a distance from the origin, set as the scene's camera.
        CRefPtr<CPerspectiveCamera> cameraAt(double distance)
        {
            // The camera sits on the negative z side, so the origin lies ahead of it along +z. A
            // later call replaces the scene's camera, and the returned reference lets a test move
            // the current one.
            CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
            camera->setPosition(SVec3DD(0.0, 0.0, -distance));
            m_scene->setCamera(camera.get());
            return camera;
        }

        // The distance at which a sphere of that radius covers the share c of a pi/2 view.
        static double distanceForCoverage(double radius, double c, double factor = 1.0)
        {
            // Inverts coverage = atan(factor x radius / distance) / halfFov. For radius 0.1597 and
            // c = 0.03 the angle is 0.02356, which puts the camera about 6.78 units away; for c =
            // 1 the tangent is 1 and the distance equals the scaled radius. A c of 0 would divide
            // by zero, so callers handle it themselves.
            const double halfFov = static_cast<double>(1.5707964f) * 0.5;
            return factor * radius / std::tan(c * halfFov);
        }

        // Copies the text into a std::string, so that a comparison looks at the characters and not
        // at pointers.
        static std::string messageOf(const CException& exception) { return exception.getMessage().getBuffer(); }

        // Declared ahead of the scene that gets its address, so it is also destroyed after it.
        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
    };

    // Compares the three samples one by one. A tolerance of 0 demands exact equality, which the
    // tests use for black.
    void expectColor(const CRGBSpectrum& color, float r, float g, float b, float tolerance)
    {
        EXPECT_NEAR(color.getSamples()[0], r, tolerance);
        EXPECT_NEAR(color.getSamples()[1], g, tolerance);
        EXPECT_NEAR(color.getSamples()[2], b, tolerance);
    }
} // namespace

TEST_F(LightTest, InfluenceRadiusFollowsIntensityCutoffAndRange)
{
    CRefPtr<CPointLight> light = resources()->createPointLight();
    EXPECT_EQ(light->getLightType(), CLight::TLightType::Point);
    // The mask 0x41F picks the point light's own bit 0x400 and the five lowest bits; of those, 0x8
    // must be clear.
    EXPECT_EQ(light->getTypeMask() & 0x41Fu, 0x417u);
    EXPECT_EQ(light->getType(), 0x400u);
    // The radius is where the intensity has fallen to the cutoff: sqrt(1 / 3.922e-5 - 1) x 0.001 =
    // 0.15968. The range of 1000, scaled by the same 0.001, would allow 1.0 and so does not limit
    // it here.
    EXPECT_DOUBLE_EQ(light->getLocalSphere().m_sphere.radius, 0.15967528841534845);
    EXPECT_DOUBLE_EQ(light->getLocalBox().m_box.max.x, 0.15967528841534845);
    EXPECT_FLOAT_EQ(light->m_shaderParameters.x, 0.0f);
    // This component holds the reciprocal of the range: 1 / 1000 here, and 1 / 50 = 0.02 after the
    // change below.
    EXPECT_FLOAT_EQ(light->m_shaderParameters.y, 0.001f);
    EXPECT_FLOAT_EQ(light->m_shaderParameters.z, 1.0f);
    EXPECT_FLOAT_EQ(light->m_shaderParameters.w, 1.0f);
    EXPECT_TRUE(light->isVolumeDirty());

    // Now the range is the smaller limit: 50 x 0.001 = 0.05 is below 0.1597. The range is put back
    // afterwards so that the later radii depend on intensity again.
    light->setRange(50.0);
    EXPECT_NEAR(light->getLocalSphere().m_sphere.radius, 0.05, 1e-8);
    EXPECT_FLOAT_EQ(light->m_shaderParameters.y, 0.02f);
    light->setRange(1000.0);

    try
    {
        light->setIntensity(-1.0);
        FAIL() << "a negative intensity was taken";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_EQ(messageOf(exception), "A light cannot have negative intensity!\n");
    }
    // NaN needs its own case, as a plain "less than zero" comparison is false for it. The rejected
    // calls must leave the intensity at 1.
    EXPECT_THROW(light->setIntensity(std::numeric_limits<double>::quiet_NaN()), CInvalidArgumentException);
    EXPECT_EQ(light->getIntensity(), 1.0);

    // Zero is accepted but raised to the cutoff intensity. Intensity and cutoff are then equal,
    // the root is taken of 1 - 1, and the radius is exactly 0.
    light->setIntensity(0.0);
    EXPECT_EQ(light->getIntensity(), 3.922e-5);
    EXPECT_EQ(light->getLocalSphere().m_sphere.radius, 0.0);

    light->setIntensity(1.0);
    // With a cutoff of 0 the falloff formula would divide by zero, so the range alone gives the
    // radius. The expected value widens the float 0.001f, since its rounding shows at double
    // precision.
    light->setCutoffIntensity(0.0);
    EXPECT_DOUBLE_EQ(light->getLocalSphere().m_sphere.radius, 1000.0 * static_cast<double>(0.001f));
    // Raising the cutoff above the current intensity pulls the intensity up with it, from 1 to 2,
    // so the intensity is never left below the cutoff.
    light->setCutoffIntensity(2.0);
    EXPECT_EQ(light->getIntensity(), 2.0);
}

TEST_F(LightTest, ColourFromSpectraTemperaturesAndEfficacy)
{
    CRefPtr<CPointLight> light = resources()->createPointLight();
    light->setSpectrum(CRGBSpectrum(1.0f, 1.0f, 1.0f));
    expectColor(light->getColor(), 1.0f, 1.0f, 1.0f, 1e-4f);
    // The colour is normalised: twice the white gives the same white, and the scale does not move
    // into the intensity, which is still 1 below.
    light->setSpectrum(CRGBSpectrum(2.0f, 2.0f, 2.0f));
    expectColor(light->getColor(), 1.0f, 1.0f, 1.0f, 1e-4f);
    expectColor(light->getEffectiveColor(), 1.0f, 1.0f, 1.0f, 1e-4f);
    // Black has no luminance to divide by; it must come out as exact zeros, not as NaN.
    light->setSpectrum(CRGBSpectrum(0.0f, 0.0f, 0.0f));
    expectColor(light->getColor(), 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(light->getIntensity(), 1.0);

    light->setTemperature(6500.0f);
    const float* daylight = light->getColor().getSamples();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(daylight[i], 1.0f, 0.1f) << i;
    }
    light->setTemperature(2500.0f);
    const float* warm = light->getColor().getSamples();
    // A low temperature leans to red, so the samples must fall from red to blue, and blue may
    // reach zero but not go below it.
    EXPECT_GT(warm[0], warm[1]);
    EXPECT_GT(warm[1], warm[2]);
    EXPECT_GE(warm[2], 0.0f);

    // A blackbody at the highest efficacy: the temperature's colour at luminance Y = intensity / 683.002.
    light->setTemperature(4000.0f);
    // A copy is needed here, because the next call changes the light's own colour and the two are
    // compared afterwards.
    const CRGBSpectrum unit = light->getColor();
    light->setBlackbodyColor(4000.0f, 2.0f, 683.002);
    const auto luminance = static_cast<float>(light->getIntensity() / 683.002);
    EXPECT_GT(luminance, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(light->getColor().getSamples()[i], unit.getSamples()[i] * luminance, 1e-3f * luminance) << i;
    }

    // At the highest efficacy the colour has the spectrum's own luminance and the intensity is Y x E.
    light->setSpectrumWithEfficacy(CRGBSpectrum(1.0f, 1.0f, 1.0f), 683.002f);
    // For white, Y is 1 up to float rounding, so the intensity is about 1 x 683.002. The tiny
    // factor reflects that rounding and is well inside the tolerance.
    EXPECT_NEAR(light->getIntensity(), 683.002 * 1.0000001, 1e-3);
    expectColor(light->getColor(), 1.0f, 1.0f, 1.0f, 1e-4f);
    // An efficacy of 0 is a valid lower bound. It gives an intensity of 0, which is raised to the
    // cutoff as in setIntensity, and a black colour.
    light->setSpectrumWithEfficacy(CRGBSpectrum(1.0f, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(light->getIntensity(), 3.922e-5);
    expectColor(light->getColor(), 0.0f, 0.0f, 0.0f, 0.0f);

    // A known intensity, together with the black colour left by the previous step, shows whether a
    // rejected call has changed anything.
    light->setIntensity(5.0);
    for (float efficacy : {683.1f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        try
        {
            light->setSpectrumWithEfficacy(CRGBSpectrum(1.0f, 0.0f, 0.0f), efficacy);
            // ADD_FAILURE records the error and goes on, so the remaining efficacies are still
            // tried; FAIL would return from the test.
            ADD_FAILURE() << "efficacy " << efficacy << " was taken";
        }
        catch (const CInvalidArgumentException& exception)
        {
            EXPECT_EQ(messageOf(exception), "luminousEfficacy must be between 0 and 683.002!\n");
        }
    }
    EXPECT_EQ(light->getIntensity(), 5.0);
    expectColor(light->getColor(), 0.0f, 0.0f, 0.0f, 0.0f);

    CRGBSpectrum out(0.0f, 0.0f, 0.0f);
    // The input's own size drops out: 3, 3, 3 becomes white, and 4.0 x 0.25 = 1 scales it. With
    // the first factor 0 the result is exact black.
    spectrumToRGB(4.0, CRGBSpectrum(3.0f, 3.0f, 3.0f), out, 0.25f);
    expectColor(out, 1.0f, 1.0f, 1.0f, 1e-4f);
    spectrumToRGB(0.0, CRGBSpectrum(3.0f, 3.0f, 3.0f), out, 1.0f);
    expectColor(out, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(LightTest, DistanceFadeFollowsScreenCoverageOncePerFrame)
{
    CRefPtr<CPointLight> light = attachedPointLight();
    const double radius = 0.15967528841534845;
    CRefPtr<CPerspectiveCamera> camera = cameraAt(distanceForCoverage(radius, 0.03));
    // Advances the scene by a frame. Coverage is kept per scene frame, so a new camera position
    // counts only after another call of this.
    m_scene->update(0.016f);

    light->updateNode(0.016f);
    EXPECT_EQ(light->getFadeFactor(), 1.0f) << "no fade while the end is 0";

    // The fade runs from 0 at a coverage of 0.01 up to 1 at 0.05. An end of 0, as before these
    // calls, switches the fade off.
    light->setFadeStart(0.01f);
    light->setFadeEnd(0.05f);
    light->updateNode(0.016f);
    EXPECT_NEAR(light->getScreenCoverage(), 0.03f, 1e-6f);
    // (0.03 - 0.01) / (0.04 + 2^-23)
    EXPECT_NEAR(light->getFadeFactor(), 0.5f, 2e-6f);
    EXPECT_TRUE(light->isEnabled());

    // Within one scene frame the coverage is not computed again.
    camera->setPosition(SVec3DD(0.0, 0.0, -distanceForCoverage(radius, 0.005)));
    light->updateNode(0.016f);
    EXPECT_NEAR(light->getScreenCoverage(), 0.03f, 1e-6f);

    // The new frame lets the moved camera count. A coverage of 0.005 lies below the fade start, so
    // the factor is clamped to 0 and the light reports itself disabled.
    m_scene->update(0.016f);
    light->updateNode(0.016f);
    EXPECT_NEAR(light->getScreenCoverage(), 0.005f, 1e-6f);
    EXPECT_EQ(light->getFadeFactor(), 0.0f);
    EXPECT_FALSE(light->isEnabled());

    // A detached light keeps its last fade.
    m_scene->getRootNode()->removeChild(light.get());
    // From one unit away the light would cover about 0.2 of the view, well past the fade end, and
    // the factor would be 1 if it were computed. Staying at 0 shows that it was not.
    camera->setPosition(SVec3DD(0.0, 0.0, -1.0));
    m_scene->update(0.016f);
    light->updateNode(0.016f);
    EXPECT_EQ(light->getFadeFactor(), 0.0f);
}

TEST_F(LightTest, CoverageOfOrthographicAndUnboundedViews)
{
    CRefPtr<CPointLight> light = attachedPointLight();
    CRefPtr<COrthoCamera> ortho = resources()->createOrthoCamera();
    // The view is 4 wide and 1 high. The expected coverage is the light's diameter over the
    // height, 0.319 / 1; the width would give 0.080.
    ortho->setExtents(-2.0, 2.0, -0.5, 0.5);
    m_scene->setCamera(ortho.get());
    EXPECT_NEAR(light->getScreenCoverage(), 2.0f * 0.15967528841534845f, 1e-6f);

    CRefPtr<CInfiniteLight> sun = CRefPtr<CInfiniteLight>::adopt(
        new CInfiniteLight(CNameTag("Sun"), m_scene.get(), SVec3DF(0.0f, 0.0f, 2.0f), 4));
    cameraAt(10.0);
    // An infinite light has no useful distance or size on screen, so it counts as covering the
    // whole view.
    EXPECT_EQ(sun->getScreenCoverage(), 1.0f);
}

TEST_F(LightTest, FlickerShowsARandomFactorForTheUpdateThePeriodEnds)
{
    CRefPtr<CPointLight> light = attachedPointLight();
    light->setSpectrum(CRGBSpectrum(1.0f, 0.0f, 0.0f));
    const float base = light->getColor().getSamples()[0];
    // The arguments give a strength of 0.5, so factors from 0.5 to 1.5, and a period of 0.1.
    light->setFlicker(true, 0.5f, 0.1f);
    for (int update = 1; update <= 21; ++update)
    {
        light->updateNode(0.016f);
        const float red = light->getEffectiveColor().getSamples()[0];
        // Six updates add up to 0.096 and seven to 0.112, so the seventh ends the period. The
        // count then starts again from zero: carrying the extra 0.012 over would end the next
        // period at update 13, not 14. The factor shows for that one update, and the base colour
        // returns on the next.
        if (update % 7 == 0)
        {
            EXPECT_GE(red, 0.5f * base) << update;
            EXPECT_LE(red, 1.5f * base) << update;
            EXPECT_NE(red, base) << update;
        }
        else
        {
            EXPECT_EQ(red, base) << update;
        }
    }
    // Turning the flicker off must show at once, without another update.
    light->setFlicker(false, 0.5f, 0.1f);
    EXPECT_EQ(light->getEffectiveColor().getSamples()[0], light->getColor().getSamples()[0]);
}

TEST_F(LightTest, SpotConeAnglesPowerAndFrustumBounds)
{
    CRefPtr<CSpotLight> spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
    EXPECT_EQ(spot->getLightType(), CLight::TLightType::Spot);
    EXPECT_EQ(spot->getType(), 0x800u);
    EXPECT_FLOAT_EQ(spot->getOuterAngle(), 0.7853982f);
    EXPECT_FLOAT_EQ(spot->getInnerAngle(), 0.3926991f);
    // The factor is the solid angle of a cone whose cosine is the mean for the inner and outer
    // half angles: cos(pi/16) = 0.98079 and cos(pi/8) = 0.92388 have the mean 0.95233, and 2 pi x
    // (1 - 0.95233) = 0.2995. The two conversions are inverses of each other.
    EXPECT_DOUBLE_EQ(spot->powerToIntensity(1.0), 1.0 / 0.29950450573627574);
    EXPECT_DOUBLE_EQ(spot->intensityToPower(1.0), 0.29950450573627574);
    CRefPtr<CPointLight> point = resources()->createPointLight();
    // A point light spreads its power over the full sphere, 4 pi. The code's value comes from a
    // float pi, hence the small tolerance against the more precise one here.
    EXPECT_NEAR(point->powerToIntensity(4.0 * 3.14159265358979), 1.0, 1e-6);
    EXPECT_NEAR(point->intensityToPower(1.0), 12.566370964050293, 1e-12);

    // The local box holds the apex and the far corners of the cone.
    const CBoxVolume* local = static_cast<CBoxVolume*>(nullptr);
    ASSERT_EQ(spot->getLocalVolume()->getType(), TVolumeType::PerspectiveFrustum);
    local = &spot->getLocalBox();
    const double r = 0.15967528841534845;
    // The outer angle is the full opening of the cone, so the half width at its far end uses half
    // of it: 0.1597 x tan(pi/8) = 0.0661.
    const double halfWidth = r * std::tan(0.7853982 / 2.0);
    EXPECT_NEAR(local->m_box.max.z, r, 1e-6);
    EXPECT_NEAR(local->m_box.min.z, 0.0, 1e-6);
    EXPECT_NEAR(local->m_box.max.x, halfWidth, 1e-6);
    EXPECT_NEAR(local->m_box.min.y, -halfWidth, 1e-6);
    EXPECT_NEAR(spot->getShadowProjection()(0, 0), 1.0f / std::tan(0.7853982f * 0.5f), 1e-5f);

    spot->setIntensity(2.0);
    EXPECT_NEAR(spot->getLocalBox().m_box.max.z, std::sqrt(2.0 / 3.922e-5 - 1.0) * 0.001, 1e-6);

    // A wider outer cone widens the bounds once the volume is brought up to date.
    spot->setOuterAngle(1.5f);
    EXPECT_TRUE(spot->isVolumeDirty());
    // Called for its effect: setOuterAngle just marks the volume dirty, and this rebuilds it
    // before the box is read. At 1.5 the half width is tan(0.75) = 0.93 of the depth, above the
    // 0.9 asked for.
    spot->getLocalVolume();
    EXPECT_GT(spot->getLocalBox().m_box.max.x, 0.9 * spot->getLocalBox().m_box.max.z);

    // The world box follows the light's position and orientation.
    spot->setPosition(SVec3DD(10.0, 0.0, 0.0));
    const SBox3DD world = spot->getWorldBox()->m_box;
    EXPECT_NEAR(world.min.z, 0.0, 1e-6);
    EXPECT_NEAR(world.getCenter().x, 10.0, 1e-6);
    EXPECT_EQ(spot->getWorldVolume(), static_cast<const CVolume*>(&spot->getWorldFrustum()));

    // The outer angle pulls the inner one down with it, from 0.3927 to 0.2, and the stored cosine
    // follows. Setting the inner angle, as below, leaves the outer one alone.
    spot->setOuterAngle(0.2f);
    EXPECT_FLOAT_EQ(spot->getInnerAngle(), 0.2f);
    EXPECT_FLOAT_EQ(spot->getCosHalfInner(), std::cos(0.1f));
    spot->setInnerAngle(1.0f);
    EXPECT_FLOAT_EQ(spot->getInnerAngle(), 1.0f);
    EXPECT_FLOAT_EQ(spot->getOuterAngle(), 0.2f);
}

TEST_F(LightTest, ShadowMapSizeAndIntervalFollowCoverage)
{
    struct SCase
    {
        float power;
        double coverage;
        std::uint32_t expected;
    };
    // The size is 1024 x coverage^power, rounded up to a power of two and not below 64. Coverage
    // 0.3 gives 307 and so 512, 0.01 gives 10 and so 64, and power 2 at 0.5 gives 256.
    const SCase cases[] = {{1.0f, 1.0, 1024}, {1.0f, 0.5, 512}, {1.0f, 0.3, 512},
                           {1.0f, 0.01, 64},  {1.0f, 0.0, 64},  {2.0f, 0.5, 256}};
    CRefPtr<CPointLight> light = attachedPointLight();
    const double radius = light->getWorldSphere()->m_sphere.radius;
    for (const SCase& c : cases)
    {
        light->setShadowResolutionPower(c.power);
        // Shadow coverage works with 0.3 of the light's radius, hence the factor. Zero coverage
        // has no finite distance, so a very large one stands for it.
        const double distance = c.coverage > 0.0 ? distanceForCoverage(radius, c.coverage, 0.3) : 1e12;
        CRefPtr<CPerspectiveCamera> camera = cameraAt(distance);
        light->updateShadowResolution(camera.get());
        EXPECT_EQ(light->getShadowMap().m_currentResolution, c.expected) << c.power << " " << c.coverage;
        EXPECT_FLOAT_EQ(light->getShadowMap().m_parameters.y, static_cast<float>(c.expected));
        EXPECT_FLOAT_EQ(light->getShadowMap().m_parameters.z, 1.0f / static_cast<float>(c.expected));
    }

    // Min-rate 0.1 s, max-rate every frame; a map shrunk from 1024 to 256 gets the filter width 10.
    light->setShadowResolutionPower(1.0f);
    light->setShadowUpdateRates(0.1f, 0.0f);
    // Half the distance of full coverage would exceed 1; the share is clamped, so the interval
    // ends at the max-rate value 0 and does not go negative.
    light->updateShadowResolution(cameraAt(distanceForCoverage(radius, 1.0, 0.3) * 0.5).get());
    EXPECT_EQ(light->getShadowMap().m_update.y, 0.0f);
    light->updateShadowResolution(cameraAt(distanceForCoverage(radius, 0.25, 0.3)).get());
    // At a quarter coverage the interval is halfway between the two rates, 0.1 and 0.
    EXPECT_NEAR(light->getShadowMap().m_update.y, 0.05f, 1e-6f);
    EXPECT_EQ(light->getShadowMap().m_currentResolution, 256u);
    EXPECT_NEAR(light->m_shaderParameters.x, 10.0f, 1e-5f);
    // Setting the range rewrites the shader parameters, which also clears the filter width.
    light->setRange(1000.0);
    EXPECT_EQ(light->m_shaderParameters.x, 0.0f);

    EXPECT_THROW(light->setShadowMapResolution(0), CInvalidArgumentException);
    EXPECT_EQ(light->getShadowMap().m_resolution, 1024u);
    // A new base size discards the size in use; it stays 0 until updateShadowResolution picks one
    // again.
    light->setShadowMapResolution(2048);
    EXPECT_EQ(light->getShadowMap().m_currentResolution, 0u);
    EXPECT_EQ(light->getShadowMap().m_parameters.y, 0.0f);

    CRefPtr<CSpotLight> spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
    spot->setCastShadows(true);
    // Marks one matrix element, so that the next call can be seen to reset the matrices even
    // though shadows were already on.
    spot->getShadowMap().m_matrices[0](0, 1) = 3.0f;
    spot->setCastShadows(true);
    EXPECT_EQ(spot->getShadowMap().m_matrices[0](0, 1), 0.0f);
    CRefPtr<COrthoCamera> ortho = resources()->createOrthoCamera();
    try
    {
        spot->updateShadowResolution(ortho.get());
        FAIL() << "an orthographic camera sized a spot shadow";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Spot light shadow map update must be based upon perspective camera\n");
    }
    EXPECT_EQ(spot->getShadowMap().m_currentResolution, 0u);
}

TEST_F(LightTest, InfiniteLightDirectionPlanesAndPoolSlot)
{
    CRefPtr<CInfiniteLight> sun = CRefPtr<CInfiniteLight>::adopt(
        new CInfiniteLight(CNameTag("Sun"), m_scene.get(), SVec3DF(0.0f, 0.0f, 2.0f), 4));
    EXPECT_EQ(sun->getType(), 0x1000u);
    EXPECT_EQ(sun->getLightType(), CLight::TLightType::Infinite);
    // The direction of length 2 is normalised, and the plane's normal points against it.
    EXPECT_EQ(sun->getLocalPlane().m_plane.normal.z, -1.0);
    EXPECT_EQ(sun->getLocalSphere().m_sphere.radius, 999999999999.0);
    EXPECT_TRUE(sun->isEnabled());
    EXPECT_EQ(sun->powerToIntensity(5.0), 5.0);
    EXPECT_EQ(sun->m_subResID, 0);

    CRefPtr<CInfiniteLight> moon = CRefPtr<CInfiniteLight>::adopt(
        new CInfiniteLight(CNameTag("Moon"), m_scene.get(), SVec3DF(1.0f, 0.0f, 0.0f), 4));
    EXPECT_EQ(moon->m_subResID, 1);
    sun = nullptr;
    // The first slot becomes an empty hole because the second is still in use; moon's index must
    // not shift. The next light made takes the first free slot, which is 0 again.
    EXPECT_EQ(resources()->getLightPool()[0], nullptr);
    CRefPtr<CInfiniteLight> star = CRefPtr<CInfiniteLight>::adopt(
        new CInfiniteLight(CNameTag("Star"), m_scene.get(), SVec3DF(0.0f, 1.0f, 0.0f), 4));
    EXPECT_EQ(star->m_subResID, 0);

    star->setPosition(SVec3DD(0.0, 0.0, 5.0));
    // With true the position is carried along: it keeps its distance of 5 from the origin and
    // moves onto the new direction, from (0, 0, 5) to (5, 0, 0). With false, further down, it
    // stays put.
    star->setDirection(SVec3DF(1.0f, 0.0f, 0.0f), true);
    EXPECT_EQ(star->getPosition().x, 5.0);
    EXPECT_EQ(star->getPosition().z, 0.0);
    EXPECT_EQ(star->getLocalPlane().m_plane.normal.x, -1.0);
    // The plane holds the light's position: -1 x 5 + 5 = 0.
    EXPECT_EQ(star->getLocalPlane().m_plane.d, 5.0);
    // The world plane passes through the light, against its direction.
    const CVolume* world = star->getWorldVolume();
    ASSERT_EQ(world, static_cast<const CVolume*>(&star->getWorldPlane()));
    EXPECT_EQ(star->getWorldPlane().m_plane.normal.x, -1.0);
    EXPECT_EQ(star->getWorldPlane().m_plane.d, 5.0);
    EXPECT_EQ(star->getLocalSphere().m_sphere.radius, 999999999999.0);

    star->setDirection(SVec3DF(0.0f, 0.0f, 1.0f), false);
    EXPECT_EQ(star->getPosition().x, 5.0);
    // A zero direction cannot be normalised; the normal becomes zero instead of NaN.
    star->setDirection(SVec3DF(), false);
    EXPECT_EQ(star->getLocalPlane().m_plane.normal.length(), 0.0);

    // Queries test the plane: the light's positive side counts as inside.
    moon->setPosition(SVec3DD(5.0, 0.0, 0.0));
    moon->setDirection(SVec3DF(1.0f, 0.0f, 0.0f), true);
    const CSphereVolume near(SSphere3DD(SVec3DD(0.0, 0.0, 0.0), 1.0));
    const CSphereVolume beyond(SSphere3DD(SVec3DD(9.0, 0.0, 0.0), 1.0));
    const CSphereVolume across(SSphere3DD(SVec3DD(5.0, 0.0, 0.0), 1.0));
    // The signed distance to moon's plane is 5 - x. The centres give 5, -4 and 0 against a radius
    // of 1, so the spheres lie inside (4), outside (1) and across (2). A query finds the light
    // just when its mask has the matching bit.
    const std::pair<const CVolume*, std::uint32_t> queries[] = {{&near, 4}, {&beyond, 1}, {&across, 2}};
    for (const auto& [volume, mode] : queries)
    {
        for (std::uint32_t classMask : {1u, 2u, 4u})
        {
            CArray<CSceneNode*> found;
            moon->collectInVolume(volume, classMask, -1, false, found, 0, 12345);
            EXPECT_EQ(found.getSize(), classMask == mode ? 1u : 0u) << mode << " " << classMask;
        }
    }
}

// Infinite lights hold a slot of their scene's light pool; one released after its scene is gone (a holder
// keeping it longer) has nothing to give back, whether it was in the scene's tree or not.
TEST_F(LightTest, InfiniteLightsAndTheirSceneEndInEitherOrder)
{
    for (const bool sceneFirst : {true, false})
    {
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("Passing"), m_renderer, &m_entities));
        auto sun = CRefPtr<CInfiniteLight>::adopt(
            new CInfiniteLight(CNameTag("Sun"), scene.get(), SVec3DF(0.0f, 0.0f, 1.0f), 4));
        auto moon = CRefPtr<CInfiniteLight>::adopt(
            new CInfiniteLight(CNameTag("Moon"), scene.get(), SVec3DF(1.0f, 0.0f, 0.0f), 4));
        scene->getRootNode()->addChild(sun.get());
        ASSERT_EQ(scene->getResourceManager()->getLightPool().getSize(), 2u);
        if (sceneFirst)
        {
            scene = nullptr;
            // The dying scene clears the slot index of lights that outlive it, which is how their
            // later release knows that there is no pool to return to.
            EXPECT_EQ(sun->m_subResID, -1);
            EXPECT_NO_THROW(sun = nullptr);
            EXPECT_NO_THROW(moon = nullptr);
        }
        else
        {
            // Releasing the light in the last slot shortens the pool, whereas a light in an
            // earlier slot leaves an empty entry.
            EXPECT_NO_THROW(moon = nullptr);
            EXPECT_EQ(scene->getResourceManager()->getLightPool().getSize(), 1u) << "the last slot is given back";
            EXPECT_NO_THROW(sun = nullptr);
            scene = nullptr;
        }
    }
}

TEST_F(LightTest, InfiniteLightCascades)
{
    CRefPtr<CInfiniteLight> sun = CRefPtr<CInfiniteLight>::adopt(
        new CInfiniteLight(CNameTag("Sun"), m_scene.get(), SVec3DF(4.0f, 4.0f, 4.0f), 2));
    EXPECT_EQ(sun->getCascadeCount(), 2u);
    // Unset ranges follow squares: entry i runs from i^2 to (i + 1)^2 thousandths, so entry 2 has
    // 0.004 to 0.009 and entry 3 ends at 0.016.
    EXPECT_FLOAT_EQ(sun->m_cascadeRanges[2].x, 0.004f);
    EXPECT_FLOAT_EQ(sun->m_cascadeRanges[2].y, 0.009f);
    EXPECT_FLOAT_EQ(sun->m_cascadeUpdate[0].y, 0.008333334f);

    try
    {
        sun->setCascadeCount(8);
        FAIL() << "eight cascades were taken";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Invalid shadow map count, limit is 7\n");
    }
    // The refused count must leave the old one in place; 7 is the largest that passes.
    EXPECT_EQ(sun->getCascadeCount(), 2u);
    sun->setCascadeCount(7);
    EXPECT_EQ(sun->getCascadeCount(), 7u);
    sun->setCascadeCount(3);

    const float distances[] = {15.0f, 40.0f, 120.0f};
    sun->setCascadeDistances(distances);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sun->m_cascadeRanges[i].x, 0.0f);
        EXPECT_EQ(sun->m_cascadeRanges[i].y, distances[i]);
        // The active cascades share the largest distance, 120, in this component. Entry 3 lies
        // past the count and keeps its default range and a 0.
        EXPECT_EQ(sun->m_cascadeParameters[i].x, 120.0f);
    }
    EXPECT_FLOAT_EQ(sun->m_cascadeRanges[3].y, 0.016f);
    EXPECT_EQ(sun->m_cascadeParameters[3].x, 0.0f);

    CRefPtr<CPerspectiveCamera> camera = cameraAt(0.0);
    const CSphereVolume close(SSphere3DD(SVec3DD(0.0, 20.0, 0.0), 5.0));
    const CSphereVolume far(SSphere3DD(SVec3DD(0.0, 200.0, 0.0), 5.0));
    // The first sphere spans distances from 15 to 25, past the first cascade's 15 but within the
    // second's 40. The other lies beyond 120 and falls to the last cascade.
    EXPECT_EQ(sun->findCascade(camera.get(), &close), 1u);
    EXPECT_EQ(sun->findCascade(camera.get(), &far), 2u);
    // Without cascade cameras a box is left to the last cascade; with them, the first frustum holding it.
    const CBoxVolume box(SBox3DD(SVec3DD(-0.5, -0.5, 499.5), SVec3DD(0.5, 0.5, 500.5)));
    EXPECT_EQ(sun->findCascade(camera.get(), &box), 2u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        sun->m_cascadeCameras[0][i] = resources()->createOrthoCamera();
    }
    // The first frustum becomes 0.2 wide, too narrow for the box of side 1, so the search moves on
    // to the second, which keeps its default extents.
    sun->m_cascadeCameras[0][0]->setExtents(-0.1, 0.1, -0.1, 0.1);
    EXPECT_EQ(sun->findCascade(camera.get(), &box), 1u);

    // A new resolution keeps only the maps of that size.
    STextureDesc desc;
    desc.m_type = TTexType::Tex2D;
    desc.m_width = desc.m_height = 2048;
    sun->m_cascadeShadowMaps[0] = m_renderer->createTextureFromImage(CNameTag("Big"), desc, nullptr);
    desc.m_width = desc.m_height = 1024;
    sun->m_cascadeShadowMaps[1] = m_renderer->createTextureFromImage(CNameTag("Small"), desc, nullptr);
    // Cleared by hand, so that the flag shows whether the next call did any work.
    sun->m_cascadeDirty[1] = false;
    sun->setShadowMapResolution(1024);
    EXPECT_FALSE(sun->m_cascadeDirty[1]) << "the same resolution changes nothing";
    sun->setShadowMapResolution(2048);
    EXPECT_NE(sun->m_cascadeShadowMaps[0].get(), nullptr);
    EXPECT_EQ(sun->m_cascadeShadowMaps[1].get(), nullptr);
    EXPECT_EQ(sun->m_cascadeParameters[2].y, 2048.0f);
    EXPECT_EQ(sun->m_cascadeParameters[2].z, 1.0f / 2048.0f);

    sun->m_cascadeMatrices[0](0, 1) = 2.0f;
    // A change of mode drops the maps whatever their size and resets the matrices.
    sun->setShadowMode(1);
    EXPECT_EQ(sun->m_cascadeShadowMaps[0].get(), nullptr);
    EXPECT_EQ(sun->m_cascadeMatrices[0](0, 1), 0.0f);
}

TEST_F(LightTest, NodesByTypeFindEveryLightOfEveryScene)
{
    CRefPtr<CScene> other = CRefPtr<CScene>::adopt(new CScene(CNameTag("Other"), m_renderer, &m_entities));
    CRefPtr<CPointLight> attached = attachedPointLight();
    CRefPtr<CPointLight> loose = other->getResourceManager()->createPointLight();
    CRefPtr<CSpotLight> spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(other.get()));
    // This light is made directly and not by the resource manager, so it has to be registered by
    // hand to be found by type.
    spot->setManager(&m_entities);
    CRefPtr<CTransformNode> plain = resources()->createTransformNode(CNameTag("Plain"));

    // The search goes through the entity manager that both scenes share, so it also finds lights
    // of the other scene and lights outside a tree. They come in the order in which they were
    // registered, and the plain transform node is left out.
    CArray<CSceneNode*> lights = resources()->getNodesByType(CSceneResource::LightBit);
    ASSERT_EQ(lights.getSize(), 3u);
    EXPECT_EQ(lights[0], attached.get());
    EXPECT_EQ(lights[1], loose.get());
    EXPECT_EQ(lights[2], spot.get());
}
