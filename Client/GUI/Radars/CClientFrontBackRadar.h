#pragma once

#include "Client/GUI/Radars/CClientRadar.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CTexture;
}

struct SFrontBackRadarEntry
{
    // Distance from the viewed actor; 0 for the target, which is drawn last.
    float m_sortKey = 0.0f;
    // The indicator's index, its actor id.
    std::uint32_t m_indicator = 0;
    // Unit direction from the camera in the camera's frame: x right, y up, z forward.
    Orvane::Engine::SVec3DF m_direction;
    // Before the fade, the pulse and the brightness.
    Orvane::Engine::SColorF m_color;
    // Half extent in output pixels before the fade and the pulse.
    float m_iconSize = 0.0f;
};

// Two discs in the top corners of the HUD: the left one shows what lies in front of the camera, the right one what
// lies behind it, each actor at its direction projected straight onto the disc.
class CClientFrontBackRadar : public CClientRadar
{
public:
    // Reference frame: the discs' centres and their radius.
    static constexpr float C_FRONT_X = 205.0f;
    static constexpr float C_BACK_X = 1715.0f;
    static constexpr float C_DISC_Y = 150.0f;
    static constexpr float C_DISC_RADIUS = 85.5f;
    static constexpr const char* C_DISC_PATH = "$Dev/Client/GUI/HUD/RadarDisc.tga";

    explicit CClientFrontBackRadar(CHUDPipe* pipe);
    ~CClientFrontBackRadar() override;

    void update(float dt) override;
    // Both discs; false, nothing drawn, in the external view, while radars are hidden or with the ring-only style.
    bool render() override;
    // One disc of the hemisphere around the direction, centre and radius in the reference frame.
    void renderDisc(const Orvane::Engine::SVec3DF& direction, float cx, float cy, float radius);

    const Orvane::Engine::CArray<SFrontBackRadarEntry>& getEntries() const { return m_entries; }
    Orvane::Engine::CTexture* getDiscTexture() const { return m_discTexture.get(); }

private:
    Orvane::Engine::CArray<SFrontBackRadarEntry> m_entries;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_discTexture;
};
