/*
 * Loads light elements from XML and checks the numbers the loader derives from them: intensity,
 * range, cut-off, cone angles, shadow map settings and the components that animate a light.
 * Intensity comes from candelas or lumens, and range is then sqrt(intensity / cutoff - 1) unless
 * the XML gives one. Quality settings and the camera sit on the application and are read during a
 * load, so each test sets them first. The animation tests step a component by hand with update and
 * read the result from the light it is attached to.
 */
#include "ActorLoaderTestSupport.h"

#include "IEngine/Components/Lights/CLightCurveComponent.h"
#include "IEngine/Components/Lights/CLightPulseComponent.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <cmath>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ActorLightTest = CActorLoaderTest;

    // A point light spreads its lumens over 4 pi steradians: 1000 / 12.566 = 79.5775 candelas.
    // With the default cut-off of 5.65685 the range is sqrt(79.5775 / 5.65685 - 1) = 3.61489. With
    // neither unit given the light has 50000 lumens, which is 3978.87 candelas. An explicit Range
    // is kept as written, and both Cutoff and MLQ replace the default cut-off: sqrt(101 / 1 - 1) =
    // 10 and sqrt(26 / 1 - 1) = 5.
    TEST_F(ActorLightTest, IntensityAndRangeComeFromCandelasOrLumensAndTheCutoff)
    {
        struct SCase
        {
            const char* parameters;
            double intensity;
            double range;
        };
        const double cutoff = std::pow(2.0, 2.5);
        const SCase cases[] = {
            {"<Lumens>1000</Lumens>", 79.5775, 3.61489},
            {"", 3978.87, 26.5023},
            {"<Candelas>100</Candelas><Range>7</Range>", 100.0, 7.0},
            // The range's own cut-off takes the place of the light's.
            {"<Candelas>101</Candelas><Cutoff>1</Cutoff>", 101.0, 10.0},
            {"<Candelas>26</Candelas><MLQ>1</MLQ>", 26.0, 5.0},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.parameters);
            CRefPtr<CTransformNode> node = load(std::string("<Pointlight>") + c.parameters + "</Pointlight>");
            auto* light = dynamic_cast<CPointLight*>(node.get());
            ASSERT_NE(light, nullptr);
            // The tolerance is relative because the expected values are written with six digits
            // and span from a few units to thousands.
            EXPECT_NEAR(light->getIntensity(), c.intensity, c.intensity * 1e-5);
            EXPECT_NEAR(light->getRange(), c.range, c.range * 1e-5);
        }
        CRefPtr<CTransformNode> node = load("<Pointlight/>");
        EXPECT_NEAR(static_cast<CLight*>(node.get())->getCutoffIntensity(), cutoff, 1e-12);
    }

    TEST_F(ActorLightTest, ALightWithNoRangeIsRefusedAfterTheLogLine)
    {
        // Zero candelas put -1 under the root, so no range exists and the load fails.
        const std::string message = loadError("<Pointlight><Name>Dim</Name><Candelas>0</Candelas></Pointlight>");
        // The fixture numbers its actor files from 0, and the count has already moved past the
        // file just loaded. The second refusal below therefore names actor1.xml.
        const std::string file = m_folder / ("actor" + std::to_string(m_files - 1) + ".xml");
        EXPECT_EQ(message, "Invalid light intensity in XML file: " + file);
        EXPECT_NE(m_log.read().find("Light 'Dim' from XML file '" + file + "' has zero cutoff\n"), std::string::npos);
        // No intensity over no cut-off is no range either.
        const std::string nothing = loadError("<Pointlight><Candelas>0</Candelas><MLQ>0</MLQ></Pointlight>");
        EXPECT_EQ(nothing, "Invalid light intensity in XML file: " + (m_folder / "actor1.xml"));
    }

    TEST_F(ActorLightTest, TheCutoffFollowsTheLoaderOrTheCameraExposure)
    {
        // With no cut-off set and no camera, the loader uses an exposure of 2.5, and the cut-off
        // is 2 to that power.
        EXPECT_DOUBLE_EQ(loader().getCutoffIntensity(), std::pow(2.0, 2.5));
        m_application->m_camera = scene()->getResourceManager()->createPerspectiveCamera(CNameTag("LoaderCamera"));
        m_application->m_camera->m_minExposure = 3.0f;
        // The camera's minimum exposure takes the place of the 2.5: 2 to the power 3 is 8.
        EXPECT_DOUBLE_EQ(loader().getCutoffIntensity(), 8.0);
        // A value this close to zero counts as not set, so the camera still decides.
        loader().m_cutoffIntensity = 1e-8;
        EXPECT_DOUBLE_EQ(loader().getCutoffIntensity(), 8.0);
        // A real value on the loader wins over the camera.
        loader().m_cutoffIntensity = 0.5;
        EXPECT_DOUBLE_EQ(loader().getCutoffIntensity(), 0.5);
        CRefPtr<CTransformNode> node = load("<Pointlight><Candelas>2.5</Candelas></Pointlight>");
        // sqrt(2.5 / 0.5 - 1) = 2, which shows that the loader's value also reaches the lights it
        // makes.
        EXPECT_DOUBLE_EQ(static_cast<CLight*>(node.get())->getRange(), 2.0);
    }

    TEST_F(ActorLightTest, ElementsAndTypesChooseTheKindOfLight)
    {
        CRefPtr<CTransformNode> spot = load("<Light Type='SPOTLIGHT'><Color X='1' Y='0' Z='0'/></Light>");
        auto* spotLight = dynamic_cast<CSpotLight*>(spot.get());
        ASSERT_NE(spotLight, nullptr);
        // The default cones are 45 degrees outside and 25 inside, held in radians.
        EXPECT_NEAR(spotLight->getOuterAngle(), 0.785398f, 1e-6f);
        EXPECT_NEAR(spotLight->getInnerAngle(), 0.436332f, 1e-6f);
        EXPECT_GT(spotLight->getColor().getSamples()[0], spotLight->getColor().getSamples()[1]);
        // The solid angle is the mean of the two cones, each 2 pi (1 - cos(angle / 2)). That is
        // about 0.3136 steradians, so the default 50000 lumens give roughly 159,000 candelas, far
        // more than a point light gets.
        const double solidAngle = 2.0 * M_PI - M_PI * (std::cos(0.785398 / 2) + std::cos(0.436332 / 2));
        EXPECT_NEAR(spotLight->getIntensity(), 50000.0 / solidAngle, 0.1);
        EXPECT_NE(dynamic_cast<CInfiniteLight*>(load("<Infinitelight/>").get()), nullptr);
        EXPECT_NE(dynamic_cast<CPointLight*>(load("<light type='PointLight'/>").get()), nullptr);
        // A Light element takes its kind from its Type attribute alone. A light element nested
        // inside does not count, and an unknown type gives null without an error.
        EXPECT_EQ(load("<Light><Pointlight/></Light>"), nullptr);
        EXPECT_EQ(load("<Light Type='lamp'/>"), nullptr);
        // The outer cone goes first, so a wider inner cone is kept as written.
        CRefPtr<CTransformNode> wide = load("<Spotlight><Innercone>60</Innercone><Outercone>45</Outercone></Spotlight>");
        // Cone angles are written in degrees and kept in radians, hence the factor pi / 180.
        EXPECT_NEAR(static_cast<CSpotLight*>(wide.get())->getInnerAngle(), 60.0f * 0.017453292f, 1e-6f);
        EXPECT_NEAR(static_cast<CSpotLight*>(wide.get())->getOuterAngle(), 45.0f * 0.017453292f, 1e-6f);
        // Fade coverages from the lighting quality.
        m_application->m_lightFadeStart = 0.02f;
        // Both fade values must be set before the load, because the light takes them over as it is
        // made.
        m_application->m_lightFadeEnd = 0.05f;
        CRefPtr<CTransformNode> faded = load("<Pointlight/>");
        EXPECT_EQ(static_cast<CLight*>(faded.get())->getFadeStart(), 0.02f);
        EXPECT_EQ(static_cast<CLight*>(faded.get())->getFadeEnd(), 0.05f);
    }

    TEST_F(ActorLightTest, ShadowMapsFollowTheShadowQualityAndItsSizeLimits)
    {
        struct SCase
        {
            std::int32_t quality;
            std::int32_t spotLimit;
            std::int32_t pointLimit;
            const char* shadow;
            bool casts;
            std::uint32_t spotSize;
            std::uint32_t pointSize;
        };
        // A map is made only with State on, a quality above 0 and a MinQuality that is not
        // negative and not above the quality. Its size is the smaller of Size and the limit for
        // that kind of light: 4096 becomes 512 for the spot and 1024 for the point light, while
        // 256 fits both.
        const SCase cases[] = {
            {0, 0, 0, "<ShadowMap State='true'/>", false, 0, 0},
            {2, 512, 1024, "<ShadowMap State='true' Size='4096'/>", true, 512, 1024},
            {2, 512, 1024, "<ShadowMap State='1' Size='256'/>", true, 256, 256},
            {2, 512, 1024, "<ShadowMap State='true' MinQuality='3'/>", false, 0, 0},
            {3, 1024, 2048, "<ShadowMap State='true' MinQuality='-1'/>", false, 0, 0},
            {3, 1024, 2048, "<ShadowMap Size='4096'/>", false, 0, 0},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.shadow);
            m_application->m_shadowQuality = c.quality;
            m_application->m_spotShadowSizeLimit = c.spotLimit;
            m_application->m_pointShadowSizeLimit = c.pointLimit;
            CRefPtr<CTransformNode> spot = load(std::string("<Spotlight>") + c.shadow + "</Spotlight>");
            CRefPtr<CTransformNode> point = load(std::string("<Pointlight>") + c.shadow + "</Pointlight>");
            SLightShadowMap& spotMap = static_cast<CSpotLight*>(spot.get())->getShadowMap();
            SLightShadowMap& pointMap = static_cast<CPointLight*>(point.get())->getShadowMap();
            EXPECT_EQ(spotMap.m_castShadows, c.casts);
            EXPECT_EQ(pointMap.m_castShadows, c.casts);
            if (c.casts)
            {
                EXPECT_EQ(spotMap.m_resolution, c.spotSize);
                EXPECT_EQ(pointMap.m_resolution, c.pointSize);
            }
            else
            {
                // The constructor's settings stay.
                EXPECT_EQ(pointMap.m_resolution, 1024u);
                EXPECT_EQ(pointMap.m_parameters.w, 250.0f);
            }
        }
        // The loop leaves its last case's quality and limits on the application, so they are set
        // again here.
        m_application->m_shadowQuality = 2;
        m_application->m_pointShadowSizeLimit = 1024;
        CRefPtr<CTransformNode> point = load("<Pointlight><ShadowMap State='true' Power='2' MaxRate='0.5' MinRate='0.25' "
                                             "OccFactor='40'/></Pointlight>");
        SLightShadowMap& map = static_cast<CPointLight*>(point.get())->getShadowMap();
        // Without a Size the request is 512, which lies under the limit of 1024.
        EXPECT_EQ(map.m_resolution, 512u);
        EXPECT_EQ(map.m_resolutionPower, 2.0f);
        EXPECT_EQ(map.m_update.y, 0.5f);
        EXPECT_EQ(map.m_update.z, 0.25f);
        EXPECT_EQ(map.m_update.w, 0.5f);
        // OccFactor replaces the 250 that the constructor puts here.
        EXPECT_EQ(map.m_parameters.w, 40.0f);
        // A size of 0 is refused with an error rather than treated as no shadow.
        EXPECT_EQ(loadError("<Pointlight><ShadowMap State='true' Size='0'/></Pointlight>"),
                  "Invalid shadow map resolution\n");
    }

    TEST_F(ActorLightTest, LightPulseRisesToTheBaseAtMidPeriod)
    {
        // The tiny MLQ keeps the light's cut-off out of the way. With the default of 5.65685 the
        // intensity could not fall to the 1 candela expected at the start of a period.
        CRefPtr<CTransformNode> node = load("<Pointlight><Candelas>1000</Candelas><MLQ>0.0001</MLQ>"
                                            "<LightPulse><Period>2</Period><Phase>0.25</Phase></LightPulse></Pointlight>");
        auto* light = static_cast<CLight*>(node.get());
        auto* pulse = findComponent<CLightPulseComponent>(light);
        ASSERT_NE(pulse, nullptr);
        EXPECT_EQ(pulse->getBaseIntensity(), 1000.0f);
        // The phase is a fraction of the period: 0.25 of 2 seconds starts the pulse at 0.5.
        EXPECT_EQ(pulse->getTime(), 0.5f);
        pulse->update(0.5f);
        EXPECT_EQ(pulse->getTime(), 1.0f);
        // Time 1 is the middle of the 2 second period, where the factor is 1 and the light shows
        // its base intensity.
        EXPECT_DOUBLE_EQ(light->getIntensity(), 1000.0);
        // One long frame passes the period once and starts again at 0, where the factor is a thousandth.
        pulse->update(3.0f);
        EXPECT_EQ(pulse->getTime(), 0.0f);
        EXPECT_NEAR(light->getIntensity(), 1.0, 1e-6);

        struct SCase
        {
            const char* parameters;
            float period;
            float time;
        };
        // A period of 0 is raised to 0.001. A phase of 1.5 is limited to 1 rather than wrapped to
        // 0.5, so the time starts at the full period of 1. With nothing given, the period is 1 and
        // the phase 0.
        const SCase cases[] = {
            {"<Period>0</Period>", 0.001f, 0.0f},
            {"<Phase>1.5</Phase>", 1.0f, 1.0f},
            {"", 1.0f, 0.0f},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.parameters);
            CRefPtr<CTransformNode> other =
                load(std::string("<Pointlight><LightPulse>") + c.parameters + "</LightPulse></Pointlight>");
            auto* component = findComponent<CLightPulseComponent>(other.get());
            ASSERT_NE(component, nullptr);
            EXPECT_EQ(component->getPeriod(), c.period);
            EXPECT_EQ(component->getTime(), c.time);
        }
        // The type ID is the hash of the element name, so renaming either one alone breaks the
        // match.
        EXPECT_EQ(static_cast<std::uint32_t>(pulse->getTypeID()), hashString("LightPulse"));
    }

    TEST_F(ActorLightTest, LightCurveScalesTheBaseByTheCurve)
    {
        CRefPtr<CTransformNode> node =
            load("<Pointlight><Candelas>100</Candelas><MLQ>0.0001</MLQ><LightCurve><Period>4</Period>"
                 "<Intensity NbKeys='2' Default='3'><Key Param='0' Value='0'/><Key Param='1' Value='2'/></Intensity>"
                 "</LightCurve></Pointlight>");
        auto* light = static_cast<CLight*>(node.get());
        auto* curve = findComponent<CLightCurveComponent>(light);
        ASSERT_NE(curve, nullptr);
        // One second of a 4 second period is parameter 0.25. Between the keys (0, 0) and (1, 2)
        // the curve gives 0.5 there, and 0.5 times 100 is 50. Default plays no part once there are
        // two keys.
        curve->update(1.0f);
        EXPECT_NEAR(light->getIntensity(), 50.0, 1e-4);

        CRefPtr<CTransformNode> single =
            load("<Pointlight><Candelas>100</Candelas><MLQ>0.0001</MLQ><LightCurve>"
                 "<Intensity NbKeys='1' Default='0.5'><Key Param='0' Value='9'/></Intensity></LightCurve></Pointlight>");
        // A single key makes no curve, so Default is used: 0.5 times 100 is 50, where the key's 9
        // would have given 900.
        findComponent<CLightCurveComponent>(single.get())->update(0.25f);
        EXPECT_NEAR(static_cast<CLight*>(single.get())->getIntensity(), 50.0, 1e-4);

        // No curve: 0 times the base, held up by the light's cut-off.
        CRefPtr<CTransformNode> flat =
            load("<Pointlight><Candelas>100</Candelas><MLQ>2</MLQ><LightCurve/></Pointlight>");
        findComponent<CLightCurveComponent>(flat.get())->update(0.1f);
        EXPECT_EQ(static_cast<CLight*>(flat.get())->getIntensity(), 2.0);

        // NbKeys has to agree with the Key elements present; here it says 2 and there is one.
        EXPECT_EQ(loadError("<Pointlight><LightCurve><Intensity NbKeys='2'><Key/></Intensity></LightCurve></Pointlight>"),
                  "Invalid number of keys in curve\n");
        EXPECT_EQ(static_cast<std::uint32_t>(curve->getTypeID()), hashString("LightCurve"));
    }

    // Each of the three animations is tried on a plain node and on an object with a mesh. All six
    // loads must fail as a whole rather than drop the component.
    TEST_F(ActorLightTest, LightAnimationsOnlyGoOnLights)
    {
        makeMesh("LoaderLamp");
        for (const char* component : {"LightPulse", "LightBlink", "LightCurve"})
        {
            for (const char* node : {"TransformNode", "Object Mesh='LoaderLamp'"})
            {
                SCOPED_TRACE(std::string(component) + " on " + node);
                // The closing tag needs the element name without its attributes. Where there is no
                // space, find returns npos and substr keeps the whole text.
                const std::string name = std::string(node).substr(0, std::string(node).find(' '));
                EXPECT_EQ(loadError(std::string("<") + node + "><" + component + "/></" + name + ">"),
                          "Light component can only be attached to a light\n");
            }
        }
        CRefPtr<CTransformNode> blinking =
            load("<Spotlight><LightBlink><Frequency>0.5</Frequency><Probability>0.25</Probability></LightBlink>"
                 "<LightBlink/></Spotlight>");
        EXPECT_EQ(countComponents<CLightBlinkComponent>(blinking.get()), 2u);
        // A light may carry several blinks. The search returns the first, the one with values of
        // its own.
        auto* blink = findComponent<CLightBlinkComponent>(blinking.get());
        // Frequency is stored as the period unchanged: 0.5 stays 0.5 and is not inverted to 2.
        EXPECT_EQ(blink->getPeriod(), 0.5f);
        EXPECT_EQ(blink->getProbability(), 0.25f);
    }
} // namespace
