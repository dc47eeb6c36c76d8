#pragma once

#include "Client/GUI/Radars/CClientRadar.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CTexture;
}

struct SSphericalRadarEntry
{
    // Distance of the sphere position from (0, 1, -1): far points above and behind are drawn first.
    float m_sortKey = 0.0f;
    // The indicator's index, its actor id.
    std::uint32_t m_indicator = 0;
    // Inside the unit sphere, camera axes.
    Orvane::Engine::SVec3DF m_spherePosition;
    // Half size in units of the sphere radius.
    float m_iconSize = 0.0f;
    // After emphasis and dimming.
    Orvane::Engine::SColorF m_color;
};

// A small three-dimensional radar floating in front of the camera below the line of sight: a dark backdrop, a disc
// turning with the viewed ship's heading, the camera's horizontal field of view and an icon per actor inside a
// sphere whose radius stands for the range (distances compressed by a square root), each on a stem from the disc.
// While "Radar" is held the sphere grows, rises to the line of sight and tilts towards the viewer.
class CClientSphericalRadar : public CClientRadar
{
public:
    static constexpr float C_INSIDE_SIZE = 0.025f;
    static constexpr float C_OUTSIDE_SIZE = 0.02625f;
    static constexpr float C_MARKER_SCALE = 2.0f;
    // A full expansion or collapse takes 0.1 s.
    static constexpr float C_EXPANSION_RATE = 10.0f;
    // The tip timer of "Tip_RadarZoom".
    static constexpr std::uint32_t C_RADAR_TIP = 3;
    static constexpr const char* C_DISC_PATH = "$Dev/Client/GUI/HUD/RadarDisc.tga";
    static constexpr const char* C_BACKDROP_PATH = "$Dev/Client/GUI/HUD/RadarBlob.png";

    // Where the sphere floats for an expansion in [0, 1], in the HUD camera's space.
    struct SPlacement
    {
        Orvane::Engine::SVec3DF m_centre;
        float m_radius = 0.0f;
        float m_tilt = 0.0f;
    };
    static SPlacement placement(float expansion);

    explicit CClientSphericalRadar(CHUDPipe* pipe);
    ~CClientSphericalRadar() override;

    void update(float dt) override;
    // False, nothing drawn, in the external view or while radars are hidden; the radar style does not matter.
    bool render() override;
    // Draws the radar in the HUD camera's space; only with a viewed actor.
    void renderSphere(const Orvane::Engine::SVec3DF& centre, float radius, float tilt, float markerScale);

    float getExpansion() const { return m_expansion; }
    Orvane::Engine::CTexture* getDiscTexture() const { return m_discTexture.get(); }
    Orvane::Engine::CTexture* getBackdropTexture() const { return m_backdropTexture.get(); }
    const Orvane::Engine::CArray<SSphericalRadarEntry>& getEntries() const { return m_entries; }

private:
    float m_expansion = 0.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_discTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_backdropTexture;
    Orvane::Engine::CArray<SSphericalRadarEntry> m_entries;
};
