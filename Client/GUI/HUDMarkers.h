#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

// The arithmetic of the HUD's markers in space, reticles, flight markers, cursor and connection light, apart
// from their drawing.
struct SHUDMarkers
{
    // A marker's half size in pixels for an object of the radius at the distance: 3500 radii away 1, held
    // within 8 to 32.
    static float markerHalfSize(double size, double distance);
    // A label's offset from its marker's centre: 8 + 20 exp(-0.03 d / sqrt(size)) within 8 to 28.
    static float labelHalfSize(double size, double distance);
    // The selected target's frame: its parts fade once the object looks larger than 32 and their ring stops
    // growing at 64 (radius 96).
    struct SFrame
    {
        float fade = 1.0f;
        float radius = 32.0f;
    };
    static SFrame selectionFrame(double size, double distance);
    // The range rate as the selected-target box writes it: a plus sign while the target moves away.
    static Orvane::Engine::CString rangeRateText(double rate);
    // The base colour of a reticle id (ids above 3 share the last), dimmed to 0.3 while another group fires and
    // to 0.7 while none does; a fired group's at full strength.
    static Orvane::Engine::SColorF reticleColor(std::uint32_t reticleID, bool fired, bool anyTrigger);
    // How much of an eased place stays after a frame of dt: base^dt.
    static float easing(float base, float dt);
    // The eased place after a frame: k x place + (1 - k) x target.
    static Orvane::Engine::SVec2DF ease(const Orvane::Engine::SVec2DF& place, const Orvane::Engine::SVec2DF& target,
                                        float k);
    // The velocity markers' factor on the HUD colour: 2 clamp(400 s^2, 0, 1) for the speed s in km/s.
    static float velocityMarkerStrength(double speed);
    // The crosshair: twice the HUD colour, twice the hit colour while the lead pulse is on, alpha clamped to 1,
    // times the brightness.
    static Orvane::Engine::SColorF crosshairColor(const Orvane::Engine::SColorF& color,
                                                  const Orvane::Engine::SColorF& hit, float pulse, float brightness);
    // The steering line's colour at the cursor: the colour times |offset|^3.
    static Orvane::Engine::SColorF navigationLineColor(const Orvane::Engine::SColorF& color,
                                                       const Orvane::Engine::SVec2DF& offset);
    // The connection light: red in the lit half of a slow or congested link's blink (ping at least 0.3 s or
    // 100 packets waiting), else orange while the client corrects its prediction; false when it is dark.
    static bool connectionLightColor(float ping, std::uint32_t queued, double clock, bool correcting,
                                     Orvane::Engine::SColorF& out);
};
