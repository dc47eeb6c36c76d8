#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CMyEntity;
} // namespace Orvane::Engine

class CClient;
class CHUDPipe;
struct SClientIcon;
struct SClientIndicatorInfo;

// What the three radars share: their links to the client and the HUD pipe, the icons drawn for each indicator
// type, the range that grows with the viewed actor's speed, the test whether radars show at all, and the styling
// by which each radar turns an indicator into a coloured, sized icon. The radars read the HUD's indicators and never
// change them. Main thread only.
class CClientRadar : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_MAX_TARGET_INDICATOR_TYPE = 12;
    static constexpr double C_BASE_RANGE = 25.0;
    // Indicator types the radars treat apart.
    static constexpr std::uint8_t C_TYPE_STRUCTURE = 4;
    static constexpr std::uint8_t C_TYPE_PLANET = 5;
    static constexpr std::uint8_t C_TYPE_MISSILE = 6;
    static constexpr std::uint8_t C_TYPE_TORPEDO = 7;
    static constexpr std::uint8_t C_TYPE_BEACON = 8;
    // Planets and beacons nearer than this, structures nearer than the second, show beyond the range.
    static constexpr double C_LANDMARK_DISTANCE = 10000.0;
    static constexpr double C_STRUCTURE_DISTANCE = 1000.0;
    // A message timer above this still pulses.
    static constexpr float C_PULSE_EPSILON = 1.1920929e-7f;

    // The client, the pipe and its renderer come from the pipe; the icons are looked up in its atlas once.
    explicit CClientRadar(CHUDPipe* pipe);
    ~CClientRadar() override;
    CClientRadar(const CClientRadar&) = delete;
    CClientRadar& operator=(const CClientRadar&) = delete;

    // Radars may draw this frame: a HUD level above 0, in game, a viewed actor without status bit 8, the HUD shown.
    virtual bool isVisible() const;
    // The range from the viewed actor's speed; subclasses then rebuild their entries.
    virtual void update(float dt);
    // True when it drew.
    virtual bool render() = 0;

    double getRange() const { return m_range; }
    // 25 plus the square root of how much the speed exceeds 1.
    static double rangeForSpeed(double speed);

    // Styling steps, each radar in its own order. The base colour: the indicator's team colour, the enemy colour
    // while it is incoming.
    Orvane::Engine::SColorF baseColor(const SClientIndicatorInfo& indicator, std::uint8_t viewerTeam) const;
    // The target all four components times 5, else a highlighted indicator times 2.
    static void emphasize(Orvane::Engine::SColorF& color, const SClientIndicatorInfo& indicator, bool target);
    // Half the alpha when the indicator has no marker bit of the HUD level's mask.
    static void dim(Orvane::Engine::SColorF& color, const SClientIndicatorInfo& indicator, std::uint32_t mask);
    // While its message timer runs: full saturation and value, a throbbing alpha and size.
    static void pulse(Orvane::Engine::SColorF& color, float& size, const SClientIndicatorInfo& indicator);
    // A new indicator starts six times larger and invisible and settles within 0.25 s.
    static void fade(Orvane::Engine::SColorF& color, float& size, const SClientIndicatorInfo& indicator);
    // The glow's colour from the styled one, which halves r, g and b when there is no glow.
    static Orvane::Engine::SColorF glowColor(Orvane::Engine::SColorF& color, bool highlighted);
    // Missiles and torpedoes turn half a revolution per second of the HUD clock.
    static float spinAngle(std::uint8_t type, float time);
    // Planets and beacons nearer than 10000, structures nearer than 1000: shown beyond the range.
    static bool isLandmark(const SClientIndicatorInfo& indicator);
    // The marker bit of the HUD level: exploration at level 2, else combat.
    std::uint32_t markerMask() const;

    // The icon name ids of the type (0 and none for a type outside the table), or "Supply" with its 1.25
    // size factor for the nearest resupply point that is not the target.
    struct SIconChoice
    {
        std::uint32_t m_icon = 0;
        std::uint32_t m_selectedIcon = 0;
        const SClientIcon* m_iconEntry = nullptr;
        const SClientIcon* m_selectedEntry = nullptr;
        float m_sizeFactor = 1.0f;
    };
    SIconChoice chooseIcon(const SClientIndicatorInfo& indicator, bool target) const;

    std::uint32_t getIconName(std::uint32_t type) const { return m_indicatorIconNames[type]; }
    const SClientIcon* getIcon(std::uint32_t type) const { return m_indicatorIcons[type]; }
    const SClientIcon* getSelectedIcon(std::uint32_t type) const { return m_selectedIcons[type]; }
    const SClientIcon* getSmallBlobIcon() const { return m_smallBlobIcon; }

protected:
    // What a radar's update reads once: the viewed actor and its place, the player's team, the target and the mask.
    struct SFrame
    {
        Orvane::Engine::CMyEntity* viewer = nullptr;
        std::uint32_t viewerID = 0xFFFFFFFFu;
        Orvane::Engine::SVec3DD viewerPosition;
        std::uint8_t team = 255;
        std::int32_t target = -1;
        std::uint32_t mask = 0;
    };
    // False without a viewed actor.
    bool _gatherFrame(SFrame& frame) const;
    // The client's radar style: 0 ring and discs, 1 ring only, 2 discs only.
    std::uint32_t _radarStyle() const;
    // The indicator may be shown at all: an active slot that is not the viewed actor's.
    static bool _isShown(const SClientIndicatorInfo& indicator, std::uint32_t viewerID);
    // A flat radar's blip centred on (x, y) of the reference frame, its size in output pixels and its colour
    // styled: the glow while highlighted, with an outline the black outline 2 units past the icon at the
    // brightness itself, the target's marker at the scale, then the icon; every colour times the brightness.
    void _drawFlatBlip(const SClientIndicatorInfo& indicator, bool target, float x, float y, float size,
                       const Orvane::Engine::SColorF& color, float markerScale, bool outline) const;

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    Orvane::Engine::CWeakPtr<Orvane::Engine::C3DRenderer> m_renderer;
    std::uint32_t m_indicatorIconNames[C_MAX_TARGET_INDICATOR_TYPE] = {};
    const SClientIcon* m_indicatorIcons[C_MAX_TARGET_INDICATOR_TYPE] = {};
    std::uint32_t m_selectedIconNames[C_MAX_TARGET_INDICATOR_TYPE] = {};
    const SClientIcon* m_selectedIcons[C_MAX_TARGET_INDICATOR_TYPE] = {};
    std::uint32_t m_resupplyIconName = 0;
    const SClientIcon* m_resupplyIcon = nullptr;
    const SClientIcon* m_smallBlobIcon = nullptr;
    double m_range = C_BASE_RANGE;
};
