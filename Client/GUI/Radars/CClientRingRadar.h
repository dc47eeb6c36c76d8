#pragma once

#include "Client/GUI/Radars/CClientRadar.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Types/CArray.h"

struct SRingRadarEntry
{
    // Distance from the viewed actor; 0 for the target, which is drawn last.
    float m_sortKey = 0.0f;
    // Distance from the viewed actor, also for the target.
    float m_viewerDistance = 0.0f;
    // The indicator's index, its actor id.
    std::uint32_t m_indicator = 0;
    // Unit vector in the camera's view plane (z = 0) from the actor towards the viewer; zero straight ahead or behind.
    Orvane::Engine::SVec3DF m_direction;
    // After emphasis, dimming and pulse.
    Orvane::Engine::SColorF m_color;
    // Half extent in output pixels, after the pulse.
    float m_iconSize = 0.0f;
};

// A blip for every interesting actor off the helmet display on a circle of radius 480 around the frame centre, at
// the angle under which it lies in the camera's view plane; the target and near highlighted actors also get their
// distance outside the ring.
class CClientRingRadar : public CClientRadar
{
public:
    static constexpr float C_CENTRE_X = 960.0f;
    static constexpr float C_CENTRE_Y = 540.0f;
    static constexpr float C_RADIUS = 480.0f;
    // Labels sit on a circle this far out plus the icon size.
    static constexpr float C_LABEL_RADIUS = 500.0f;
    // Highlighted actors this near get a label.
    static constexpr float C_LABEL_DISTANCE = 100.0f;
    static constexpr std::uint32_t C_LABEL_FONT = 24;

    explicit CClientRingRadar(CHUDPipe* pipe);
    ~CClientRingRadar() override;

    void update(float dt) override;
    // False, nothing drawn, in the external view, while radars are hidden or with the discs-only style.
    bool render() override;

    // The target always has its distance shown, a highlighted actor up to 100 away.
    static bool hasLabel(bool target, bool highlighted, float distance);

    const Orvane::Engine::CArray<SRingRadarEntry>& getEntries() const { return m_entries; }

private:
    Orvane::Engine::CArray<SRingRadarEntry> m_entries;
};
