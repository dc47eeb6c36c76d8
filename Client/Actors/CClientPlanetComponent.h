#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/2D/SVec2DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DSound;
    class CDataGrid;
    class CMyEntity;
    class CPlanet;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;

// One looping ambient sound of a planet, heard between two altitudes and fading outside them.
struct SClientPlanetSound
{
    Orvane::Engine::CNameTag m_nameHash;
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_sound;
    // Peak volume, clamped to [0, 1].
    float m_volume = 1.0f;
    // 0: the wind does not matter; else the volume is scaled by the wind.
    float m_windFactor = 0.0f;
    Orvane::Engine::SVec2DD m_altitudeRange{-1000.0, 1000.0};
    double m_falloff = 0.0;
};

// A planet actor on the client: the planet drawn under the actor's node, the wind grids near its ground,
// the ambient sounds that follow the camera's altitude, and the light's path through the atmosphere.
class CClientPlanetComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_MAX_WIND_GRIDS = 4;

    explicit CClientPlanetComponent(CClient* client);
    ~CClientPlanetComponent() override;

    // Builds the planet of the shared component's type and reads the wind grids and the sounds; true at
    // once for the empty node. A type that builds no planet leaves the component without one.
    bool load(Orvane::Engine::CXMLNode* element);

    // The procedure of "updateClientPlanet".
    static void updateClientPlanet(float dt, Orvane::Engine::CMyEntity* entity);
    void update(float dt);

    // The colour that survives the path from one world point to another through the atmosphere.
    Orvane::Engine::SVec3DF computeTransmittance(const Orvane::Engine::SVec3DF& colour,
                                                 const Orvane::Engine::SVec3DD& from,
                                                 const Orvane::Engine::SVec3DD& to);
    // Optical depth of a path of length d from radius r at direction cosine mu, for the scale height.
    static float computeOpticalDepth(float H, float r, float mu, float d, float groundRadius);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPlanet> m_planet;
    Orvane::Engine::CRefPtr<Orvane::Engine::CDataGrid> m_windGrids[C_MAX_WIND_GRIDS];
    Orvane::Engine::CArray<SClientPlanetSound> m_sounds;

private:
    void _buildPlanet(Orvane::Engine::CXMLNode* element);
    // The surfaces' detail distances at the application's terrain quality.
    void _applyQuality(std::int32_t terrainQuality);
    // Invalid ids are logged and skipped; an even window dimension throws.
    void _readWindGrids(Orvane::Engine::CXMLNode* element);
    void _readSounds(Orvane::Engine::CXMLNode* element);
    // The largest wind at the camera over the grids after their update; 0 without any.
    float _updateWindGrids(const Orvane::Engine::SVec3DD& camera, float dt);
};
