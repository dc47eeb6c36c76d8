/*
 * Keeps one fixed sun in step with a moving camera. The constructor creates the light, the star
 * and the first galaxy settings; update() then derives direction, intensity and sky brightness
 * from the camera's position and passes them to the light, the star and the render pipes. The
 * light is changed only past small thresholds, whereas the galaxy's values are written on each
 * update. Shadow settings are separate: update() does not touch them, so a new quality or viewed
 * actor takes effect with the next updateShadowSettings().
 */
#include "Client/CClientSceneComponent.h"

#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "IEngine/CApplication.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CStar.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // The sun's place. The engine lights a scene from the negated position of an infinite light (the light
    // stands where its light goes), so the sun light stands opposite the sun as the camera sees it, as far
    // from the origin.
    const SVec3DD C_SUN_POSITION(-30000000.0, 0.0, 0.0);
    constexpr float C_SUN_TEMPERATURE = 6500.0f;
    constexpr float C_SUN_SCALE = 1366.0f;
    constexpr double C_SUN_EFFICACY = 93.0;
    // The galaxy's sun glow: its colour at construction, and per unit of intensity (over the reference).
    const SVec3DF C_GALAXY_SUN_COLOR(500.0f, 360.0f, 240.0f);
    // Replaces the construction colour from the first full update on.
    const SVec3DD C_GALAXY_SUN_SPECTRUM(500.0, 400.0, 280.0);
    constexpr float C_GALAXY_SUN_ANGLE = 12.0f;
    // How much of the stars shows without an atmosphere, and through one.
    constexpr float C_STARS_IN_SPACE = 3.0f;
    constexpr float C_STARS_UNDER_SKY = 4.0f;
    constexpr float C_STARFIELD_GAIN = 5.0f;

    // Shadow quality levels 1 to 3.
    struct SShadowLevel
    {
        std::uint32_t cascades;
        std::uint32_t mapSize;
        double texelFactor;
        // Goes into the fifth entry of the array given to setCascadeUpdateIntervals.
        float fifthParameter;
    };
    constexpr SShadowLevel C_SHADOW_LEVELS[3] = {
        {5, 1024, 40.0, 0.025f},
        {6, 2048, 25.0, 0.0f},
        {7, 2048, 15.0, 0.0f},
    };
    // Must equal the number of rows in C_SHADOW_LEVELS, because the quality less one is the row
    // index.
    constexpr std::int32_t C_HIGHEST_SHADOW_LEVEL = 3;
    // The first cascade ends close in the internal cockpit, otherwise at the viewed ship's size up to this.
    constexpr float C_FIRST_CASCADE = 0.1f;
    // The seventh cascade's shadows weigh less.
    constexpr float C_CASCADE_OCCLUSION = 1000.0f;
    constexpr float C_LAST_CASCADE_OCCLUSION = 35.0f;

    // Null also when the application draws with another kind of pipe; callers then skip the shadow
    // and particle settings.
    CStandardRenderingPipe* standardPipeOf(CApplication* application)
    {
        return application != nullptr ? dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get())
                                      : nullptr;
    }

    // The planet actor the player's viewed actor is nearest to, with its planet component.
    CPlanetComponent* viewedPlanet(CClient* client, CRefPtr<CMyEntity>& holder)
    {
        // The caller supplies the holder so that the actor stays referenced while the returned
        // plain pointer is in use.
        CClientPlayer* player = client->m_player.get();
        // Loaded once from the atomic, so the test and the lookup below work on the same value.
        // Negative means no planet, and the cast to unsigned must come after that test.
        const std::int32_t planetID = player != nullptr ? player->m_viewedPlanetID.load() : -1;
        if (planetID < 0 || client->m_actorManager == nullptr)
        {
            return nullptr;
        }
        holder = client->m_actorManager->getActor(static_cast<std::uint32_t>(planetID));
        return holder != nullptr ? *holder->getComponent<CPlanetComponent>() : nullptr;
    }
} // namespace

// The direction set here serves until the first update that finds the camera's own direction to
// the sun differing by more than the threshold.
CClientSceneComponent::CClientSceneComponent(CClient* client)
    : m_client(client), m_sunDirection(SVec3DF(-0.802f, -0.531f, 0.274f).normalized())
{
    CApplication* application = client->m_application.get();
    CScene* scene = application->m_scene.get();
    CSceneNode* root = application->m_sceneRoot.get();
    if (application->m_planetManager != nullptr)
    {
        m_star = application->m_planetManager->loadStar(CNameTag(), CString(C_STAR_PATH), nullptr);
        if (root != nullptr)
        {
            root->addChild(m_star->getNode());
        }
    }
    // m_sunDirection points at the sun but the light wants the way its rays travel, hence the
    // negation here and in update().
    m_sunLight =
        CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag("sunLight"), scene, m_sunDirection.negated(), 4));
    if (scene != nullptr)
    {
        scene->getResourceManager()->_register(m_sunLight.get());
    }
    m_sunLight->setBlackbodyColor(C_SUN_TEMPERATURE, C_SUN_SCALE, C_SUN_EFFICACY);
    m_sunLight->setIntensity(C_REFERENCE_INTENSITY);
    // Has to follow the creation of the light, since the function returns at once without one.
    updateShadowSettings();
    m_sunLight->setPosition(C_SUN_POSITION.negated());
    if (m_star != nullptr)
    {
        // The star stands at the sun's true place, while the light just above was put at the
        // mirrored one, x = +30000000.
        m_star->getNode()->setPosition(sunPosition());
        m_star->setIntensity(C_REFERENCE_INTENSITY);
    }
    if (root != nullptr)
    {
        root->addChild(m_sunLight.get());
    }
    if (CGalaxyPipe* galaxy = application->m_galaxyPipe.get())
    {
        galaxy->m_sunEnabled = 1;
        galaxy->m_sunDirection = m_sunDirection;
        galaxy->m_sunColorIntensity = C_GALAXY_SUN_COLOR;
        galaxy->m_sunAngle = C_GALAXY_SUN_ANGLE;
    }
    if (CGalaxyStarfieldPipe* starfield = application->m_starfieldPipe.get())
    {
        starfield->setBrightnessExponent(C_STARFIELD_POWER);
    }
}

CClientSceneComponent::~CClientSceneComponent()
{
    // The light has no parent if there was no scene root at construction. It is detached before
    // the reference is dropped, as the parent is reached through it.
    if (m_sunLight != nullptr && m_sunLight->getParent() != nullptr)
    {
        m_sunLight->getParent()->removeChild(m_sunLight.get());
    }
    m_sunLight = nullptr;
    m_star = nullptr;
}

SVec3DD CClientSceneComponent::sunPosition()
{
    return C_SUN_POSITION;
}

void CClientSceneComponent::update()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    // Without a camera nothing is computed and the values of the last update stay.
    if (application == nullptr || application->m_camera == nullptr)
    {
        return;
    }
    const SVec3DD camera = application->m_camera->getWorldPosition();
    const SVec3DD sun = sunPosition();
    SVec3DD towardSun = sun - camera;
    const double distance = towardSun.length();
    if (distance > 0.0)
    {
        // Unit length makes the dot product below the cosine of the angle turned.
        towardSun = towardSun.scaled(1.0 / distance);
    }

    // Compared with the direction last set, not that of the previous frame, so slow drift adds up
    // until it counts. At the reference distance the threshold is a sideways move of about 42,700
    // units.
    if (SVec3DD(m_sunDirection).dot(towardSun) < C_DIRECTION_THRESHOLD)
    {
        m_sunDirection = SVec3DF(towardSun);
        // The light moves with its direction: it lights from the sun as the camera sees it.
        m_sunLight->setDirection(m_sunDirection.negated(), true);
        // The star map's own sun turns with it once the menus exist.
    }

    // Inverse square law: at 60,000,000 units, twice the reference distance, 125000 falls to
    // 31250.
    const double intensity =
        C_REFERENCE_DISTANCE * C_REFERENCE_DISTANCE / (distance * distance) * C_REFERENCE_INTENSITY;
    // Measured against what the light has now, so small changes add up here too. From a matching
    // intensity, moving 1 percent farther away gives a ratio of about 0.98 and sets it again.
    const double ratio = intensity / m_sunLight->getIntensity();
    if (ratio < C_INTENSITY_LOW || ratio > C_INTENSITY_HIGH)
    {
        m_sunLight->setIntensity(intensity);
        if (m_star != nullptr)
        {
            m_star->setIntensity(intensity);
        }
    }

    CGalaxyPipe* galaxy = application->m_galaxyPipe.get();
    if (galaxy != nullptr)
    {
        // Scales with the exact intensity rather than the light's stepped one: at twice the
        // reference distance (500, 400, 280) becomes (125, 100, 70).
        const SVec3DD color = C_GALAXY_SUN_SPECTRUM.scaled(intensity / C_REFERENCE_INTENSITY);
        galaxy->m_sunDirection = m_sunDirection;
        galaxy->m_sunColorIntensity = SVec3DF(color);
        galaxy->m_sunAngle =
            static_cast<float>(static_cast<double>(C_GALAXY_SUN_ANGLE) * distance / C_REFERENCE_DISTANCE);
    }

    // Read back from the light, so m_sunColor agrees with what is lit and may differ from the
    // computed intensity by about 1 percent.
    const float shown = static_cast<float>(m_sunLight->getIntensity());
    m_sunColor = SVec3DF(shown, shown, shown);
    // The values for open space are written first in each update, so nothing remains of a planet
    // that is no longer the viewed one.
    m_particleTint = SVec4DF(1.0f, 1.0f, 1.0f, 1.0f);
    m_atmosphereDensity = 0.0f;
    m_cameraGravity = SVec3DD(0.0, 0.0, 0.0);
    m_starVisibility = C_STARS_IN_SPACE;

    // An empty slot or an actor without a planet counts as no planet.
    CRefPtr<CMyEntity> planetActor;
    if (CPlanetComponent* planet = viewedPlanet(client, planetActor))
    {
        m_atmosphereDensity = static_cast<float>(planet->getAtmosphereDensity(camera));
        // Subtracted in double and only then narrowed: around 30,000,000 a float moves in steps of
        // 2 units.
        const SVec3DF up = SVec3DF(camera - planet->getCentre()).normalized();
        // Sun overhead gives 1, sun on the horizon 0.1, and from a dot product of about -0.11
        // downward the clamp holds it at 0.
        const float elevation = std::clamp(0.9f * m_sunDirection.dot(up) + 0.1f, 0.0f, 1.0f);
        // With a density of 0.5 the sun overhead leaves 4 exp(-1.5), about 0.89, and the sun on
        // the horizon about 3.44. At elevation 0 the result is 4 whatever the density.
        m_starVisibility = C_STARS_UNDER_SKY * std::exp(-3.0f * m_atmosphereDensity * elevation);
        // The sunlight and particle tint through the atmosphere join here with the client planet component.
        m_cameraGravity = planet->computeGravity(camera, 1.0);
    }

    if (CStandardRenderingPipe* standard = standardPipeOf(application))
    {
        if (CParticlePipe* particles = standard->getParticles())
        {
            particles->m_lightTint = m_particleTint;
        }
    }
    if (CGalaxyStarfieldPipe* starfield = application->m_starfieldPipe.get())
    {
        // In space this is 5 times 3, so 15; the galaxy's skybox below takes the visibility
        // without the gain.
        const float value = C_STARFIELD_GAIN * m_starVisibility;
        starfield->m_color = SVec3DF(value, value, value);
        starfield->setBrightnessExponent(C_STARFIELD_POWER);
    }
    if (galaxy != nullptr)
    {
        galaxy->m_skyboxColor = SVec4DF(m_starVisibility, m_starVisibility, m_starVisibility, 1.0f);
    }
}

void CClientSceneComponent::updateShadowSettings()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application == nullptr || m_sunLight == nullptr)
    {
        return;
    }
    // Only the upper end is limited here; the test below catches 0 and negative values, which
    // leaves 1 to 3 for the row lookup.
    const std::int32_t quality = std::min(application->m_shadowQuality, C_HIGHEST_SHADOW_LEVEL);
    if (quality <= 0)
    {
        m_sunLight->setShadowMode(0);
        return;
    }
    const SShadowLevel& level = C_SHADOW_LEVELS[quality - 1];
    CStandardRenderingPipe* standard = standardPipeOf(application);
    if (CShadowPipe* shadow = standard != nullptr ? standard->getShadow() : nullptr)
    {
        shadow->m_casterSizeFactor = level.texelFactor;
    }
    m_sunLight->setShadowMode(1);
    if (m_sunLight->getCascadeCount() != level.cascades)
    {
        m_sunLight->setCascadeCount(level.cascades);
    }
    m_sunLight->setShadowMapResolution(level.mapSize);

    float firstCascade = C_FIRST_CASCADE;
    CClientPlayer* player = client->m_player.get();
    // The internal cockpit's close cascade joins here with the client camera component.
    if (player != nullptr && player->m_viewedActorID != CClientPlayer::C_NONE && client->m_actorManager != nullptr)
    {
        CMyEntity* viewed = client->m_actorManager->getActor(player->m_viewedActorID);
        CActorComponent* actorComp = viewed != nullptr ? *viewed->getComponent<CActorComponent>() : nullptr;
        if (actorComp != nullptr)
        {
            // Only a bounding size below 0.1 shortens the cascade: 0.04 gives 0.04, while 5 gives
            // 0.1.
            firstCascade = std::min(C_FIRST_CASCADE, static_cast<float>(actorComp->m_boundingSize));
        }
    }
    // The distances must keep rising, which holds because firstCascade is at most 0.1. All entries
    // are filled whatever the level; the five cascades of level 1 correspond to those up to 8.1.
    const float distances[CInfiniteLight::MaxCascades] = {firstCascade, 0.3f, 0.9f, 2.7f, 8.1f, 26.0f, 120.0f};
    m_sunLight->setCascadeDistances(distances);
    m_sunLight->m_shadowDistance = C_SHADOW_DISTANCE;
    const float parameters[CInfiniteLight::MaxCascades] = {0.0f, 0.0f, 0.0f, 0.0f, level.fifthParameter, 0.04f, 0.06f};
    m_sunLight->setCascadeUpdateIntervals(parameters);
    // Runs over the count set above, so the lower last value is reached only at level 3, the one
    // with seven cascades.
    for (std::uint32_t i = 0; i < m_sunLight->getCascadeCount(); ++i)
    {
        m_sunLight->m_cascadeParameters[i].w = i < 6 ? C_CASCADE_OCCLUSION : C_LAST_CASCADE_OCCLUSION;
    }
}
