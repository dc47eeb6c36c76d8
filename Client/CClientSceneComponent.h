#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CInfiniteLight;
    class CStar;
} // namespace Orvane::Engine

class CClient;

// The sun of the client's space scene: the star and its infinite light with cascaded shadows. Once a frame
// the light turns toward the camera and dims with the camera's distance from the sun, and the atmosphere of
// the planet nearest to the viewed actor decides how strongly stars and galaxy show. Main thread only.
class CClientSceneComponent : public Orvane::Engine::CReferenced
{
public:
    static constexpr const char* C_STAR_PATH = "$Dev/Config/planets/star.xml";
    // Intensity of the sun at the reference distance, which is how far the sun stands from the origin.
    static constexpr double C_REFERENCE_INTENSITY = 125000.0;
    static constexpr double C_REFERENCE_DISTANCE = 30000000.0;
    // The direction is set again once it turned by about 0.082 degrees (the float of 0.999999).
    static constexpr double C_DIRECTION_THRESHOLD = 0.9999989867210388;
    // Below this ratio of new to current intensity, or above its inverse bound, the intensity is set again.
    static constexpr double C_INTENSITY_LOW = 0.99;
    static constexpr double C_INTENSITY_HIGH = 1.01;
    static constexpr float C_STARFIELD_POWER = 1.75f;
    static constexpr double C_SHADOW_DISTANCE = 2000.0;

    // Loads the star and creates the sun; a star that does not load throws out of here.
    explicit CClientSceneComponent(CClient* client);
    // Detaches the sun light; the star stays in the scene.
    ~CClientSceneComponent() override;
    CClientSceneComponent(const CClientSceneComponent&) = delete;
    CClientSceneComponent& operator=(const CClientSceneComponent&) = delete;

    // Sun direction and intensity, sky colours and what the camera sees of the nearest atmosphere.
    void update();
    // The cascade layout of the application's shadow quality; above the highest level the highest.
    void updateShadowSettings();
    // Where the sun stands; its light stands opposite, where the light goes, as the engine places infinite lights.
    static Orvane::Engine::SVec3DD sunPosition();

    Orvane::Engine::CWeakPtr<CClient> m_client;
    // Null when the application has no planet manager.
    Orvane::Engine::CRefPtr<Orvane::Engine::CStar> m_star;
    // From the camera toward the sun.
    Orvane::Engine::SVec3DF m_sunDirection;
    Orvane::Engine::CRefPtr<Orvane::Engine::CInfiniteLight> m_sunLight;
    // Sunlight at the camera per channel, in the light's intensity units.
    Orvane::Engine::SVec3DF m_sunColor{1.0f, 1.0f, 1.0f};
    // Factor of the colours of lights on particles.
    Orvane::Engine::SVec4DF m_particleTint{1.0f, 1.0f, 1.0f, 1.0f};
    // Of the nearest planet at the camera; 0 without a planet.
    float m_atmosphereDensity = 1.0f;
    // The nearest planet's pull on a unit mass at the camera.
    Orvane::Engine::SVec3DD m_cameraGravity{0.0, 0.0, 0.0};
    // How strongly stars and galaxy show: 3 in space, 4 exp(-3 density elevation) under a sky, where the
    // elevation is 1 with the sun overhead and 0 once it is about 6 degrees below the horizon.
    float m_starVisibility = 3.0f;
};
