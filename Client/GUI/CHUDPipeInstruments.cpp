/*
 * Draws the cockpit instruments around the centre of the HUD: arc gauges for speed, armour,
 * shield, energy and heat, the emission graph, the weapon group panel and the ship system tiles.
 * Each public draw step reads the player's actor components afresh, and the armour, shield, energy
 * and heat gauges take their current value from the pipe's own members and only the maximum from
 * the component. Positions are given in HUD units and converted to screen units just before
 * drawing. Within a step the untextured shapes come first, then icons, then text after beginText.
 */
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Every side gauge spans this angle, in radians, above and below the horizontal through the
    // centre. The left limits are pi minus and plus it: 3.1416 - 0.6283 = 2.5133 and 3.1416 +
    // 0.6283 = 3.7699, so the three values must change together.
    constexpr float C_INSTRUMENT_HALF_SPAN = 0.6283185f;
    constexpr float C_INSTRUMENT_LEFT_LOW = 2.5132742f;
    constexpr float C_INSTRUMENT_LEFT_HIGH = 3.7699111f;
    constexpr float C_INSTRUMENT_PI = 3.14159265f;
    // Speeds, limits and rates no larger than this count as zero when deciding whether to show
    // them.
    constexpr double C_INSTRUMENT_TINY = 1.1920929e-7;

    // Accepts a null entity, so callers can chain it to a player lookup and test only the
    // resulting component.
    template <class T>
    T* instrumentComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // The dim track under a gauge: its colour at 2 %, its alpha whole.
    SColorF instrumentTrack(const SColorF& k)
    {
        return SColorF(0.02f * k.r, 0.02f * k.g, 0.02f * k.b, k.a);
    }

    // The angle of a right-side fraction: 0 at the lower end, 1 at the upper.
    float rightAngle(float fraction)
    {
        // Runs from +0.628 at fraction 0 through 0 at one half to -0.628 at 1. The angle falls as
        // the value rises, so right-side fills start at this angle and end at the half span.
        return C_INSTRUMENT_HALF_SPAN * (1.0f - fraction) - C_INSTRUMENT_HALF_SPAN * fraction;
    }

    // The mirror of rightAngle around pi, but rising with the fraction: 0 gives 2.513, 0.5 gives
    // pi and 1 gives 3.770. Left-side fills therefore start at the low limit and end at this
    // angle.
    float leftAngle(float fraction)
    {
        return C_INSTRUMENT_PI + C_INSTRUMENT_HALF_SPAN * (2.0f * fraction - 1.0f);
    }

    // A gauge's fill: value over maximum in [0, 1]; a maximum of 0 is full for any positive value.
    float gaugeFraction(float value, float maximum)
    {
        // Handled apart to avoid dividing by zero. Otherwise 30 of 120 gives 0.25, and 150 of 120
        // is held at 1.
        if (maximum == 0.0f)
        {
            return value > 0.0f ? 1.0f : 0.0f;
        }
        return std::clamp(value / maximum, 0.0f, 1.0f);
    }

    // Up to five times as bright, pulsing, right after a hit.
    float hitFlash(float h, float time)
    {
        // A smoothstep of h scales the pulse, so the flash eases out as h falls to 0, where the
        // factor is exactly 1. At the peak of the cosine, h = 1 gives 5 and h = 0.5 gives 0.5 * 4
        // + 1 = 3.
        return (3.0f - 2.0f * h) * h * h * 4.0f * (0.5f * std::cos(20.0f * time) + 0.5f) + 1.0f;
    }

    // Always passes two integers; a format that uses only the first is fine, since printf ignores
    // surplus arguments. Output beyond 63 characters would be cut, which two integers and a
    // separator do not reach.
    CString instrumentPrintf(const char* format, int a, int b)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), format, a, b);
        return CString(buffer);
    }

    // Null when the client, its UI manager or the font is absent, so callers must allow for that.
    CGUIFont* instrumentFont(CClient* client, std::uint32_t size)
    {
        return client != nullptr && client->m_uiManager != nullptr ? client->m_uiManager->getFont(size) : nullptr;
    }

    // Font size stands in for line height, in screen units rather than HUD units, so it is added
    // after the conversion to screen coordinates.
    float lineHeight(CGUIFont* font)
    {
        return font != nullptr ? static_cast<float>(font->getSize()) : 0.0f;
    }

    // A missing font measures 0, which lets alignment code run without a check of its own.
    float textWidth(CGUIFont* font, const CString& text)
    {
        return font != nullptr ? font->measureText(text) : 0.0f;
    }
} // namespace

// Maps a speed to a gauge fraction through ten ascending break points, which split the gauge into
// nine equal parts whatever speed range each covers. Halfway between scale[3] and scale[4] gives
// 3.5 / 9 = 0.389, and exactly scale[4] gives 4 / 9 = 0.444. Speeds outside the table are held at
// 0 or 1.
float mapSpeedScale(const double (&scale)[10], double speed)
{
    if (speed >= scale[9])
    {
        return 1.0f;
    }
    if (speed <= scale[0])
    {
        return 0.0f;
    }
    // From the top, so that a break point takes the higher segment.
    for (int k = 8; k >= 0; --k)
    {
        if (speed >= scale[k])
        {
            const double width = scale[k + 1] - scale[k];
            // Two equal break points make a segment of no width; the test keeps it from dividing
            // by zero.
            const double within = width > 0.0 ? (speed - scale[k]) / width : 0.0;
            return static_cast<float>((k + within) / 9.0);
        }
    }
    // With an ascending table only a NaN speed gets here, as it fails every comparison above.
    return 0.0f;
}

// Draws the right-hand speed arc with its markers, then the numeric readings beside it. It first
// gathers the own speed, target, warp, throttle and planet limit, since the warp state chooses the
// table and main colour used for everything after it.
void CHUDPipe::drawSpeed()
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CMyEntity* actor = getPlayerActor();
    CActorComponent* actorComp = instrumentComponent<CActorComponent>(actor);
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "playerActorComp != nullptr");
    if (actorComp == nullptr)
    {
        return;
    }
    CClient* client = m_client.get();
    const float B = m_brightness;
    const SVec3DD P = actorComp->getPosition();
    const SVec3DD V = actorComp->getLinearVelocity();
    const double s = V.length();

    CPropulsionComponent* propulsion = instrumentComponent<CPropulsionComponent>(actor);
    const double maxSpeed = propulsion != nullptr ? propulsion->getMaxSpeed() : 0.0;

    bool targetFound = false;
    double targetSpeed = 0.0;
    double intercept = 0.0;
    // -1 stands for no target; the test below must come before the cast, which would turn it into
    // a huge unsigned ID.
    const std::int32_t targetID = m_targetSelector != nullptr ? m_targetSelector->getTargetActorID() : -1;
    if (client != nullptr && client->m_actorManager != nullptr && targetID >= 0)
    {
        const SActorSnapshot target = client->m_actorManager->getActorState(static_cast<std::uint32_t>(targetID));
        // The snapshot is returned by value, so an ID of -1 inside it is how an unknown actor
        // shows.
        targetFound = target.m_actorID != -1;
        if (targetFound && propulsion != nullptr)
        {
            targetSpeed = target.m_linearVelocity.length();
            intercept = computeApproachSpeed(s, target.m_position.distance(P), targetSpeed,
                                             static_cast<double>(propulsion->m_linearThrust.z), 3600.0f);
        }
    }

    // While warping the actor's velocity is the warp velocity.
    CWarpComponent* warp = instrumentComponent<CWarpComponent>(actor);
    const bool warping = warp != nullptr && static_cast<int>(warp->m_warpMode.getValue()) != 0;
    // While warping this is the actual speed, otherwise the least warp speed, and 0 without a warp
    // component. The same blue marker and warp reading serve both cases.
    const double g = warp == nullptr ? 0.0 : (warping ? s : warp->m_minWarpSpeed);
    // A fraction only has meaning against the table it was mapped with, so the fill and all
    // markers below share this one.
    const double(&scale)[10] =
        warping ? CClientInputController::C_WARP_SPEED_STEPS : CClientInputController::C_SPEED_STEPS;

    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // The controller keeps separate targets for warp and normal flight; the one matching the
    // chosen table is read.
    const double throttle = scheme == nullptr ? 0.0 : (warping ? scheme->m_targetWarpSpeed : scheme->m_targetSpeed);
    const bool autoAssist = scheme != nullptr && scheme->m_autoAssist;
    const std::uint8_t formation = scheme != nullptr ? scheme->m_formationMode : 0;

    // The closest planet, its speed limit and the planet component whose altitude the text shows.
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CPlanetComponent* planet = nullptr;
    double limit = 0.0;
    if (player != nullptr && player->m_viewedPlanetID.load() >= 0 && client->m_actorManager != nullptr)
    {
        if (CMyEntity* planetActor = client->m_actorManager->getActor(static_cast<std::uint32_t>(player->m_viewedPlanetID.load())))
        {
            planet = instrumentComponent<CPlanetComponent>(planetActor);
            ORVANE_ASSERT_TEXT(planet != nullptr, "planetComp != nullptr");
            // Set only once the planet's actor has been found, so the limit stays 0, and hidden,
            // when the ID no longer resolves.
            limit = player->m_viewedSpeedLimit;
        }
    }
    // A limit at the very top of the current scale is left out: its marker would sit on the end of
    // the arc. This also suppresses the limit warning icon further down.
    const bool limitShown = planet != nullptr && limit > C_INSTRUMENT_TINY && mapSpeedScale(scale, limit) < 0.999f;

    const SColorF K = scaleColor(warping ? m_neutralColor : m_color, B);
    const SColorF D = instrumentTrack(K);
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    // Radii go through the width conversion, while the centre is already in screen units.
    auto band = [&](float r0, float r1, float a0, float a1, const SColorF& color) {
        drawArcBand(cx, cy, hudToScreenWidth(r0), hudToScreenWidth(r1), a0, a1, color, color, 1.0f);
    };
    beginUntextured();
    band(450.0f, 451.0f, -C_INSTRUMENT_HALF_SPAN, C_INSTRUMENT_HALF_SPAN, D);
    // Fills from the lower end upward: a fraction of 0.5 gives angle 0, so the band covers 0 to
    // 0.628, the lower half.
    band(444.0f, 451.0f, rightAngle(mapSpeedScale(scale, s)), C_INSTRUMENT_HALF_SPAN, K);
    const SColorF tick = scaleColor(K, 0.75f);
    // Gives ten ticks at steps of one ninth, the same places where mapSpeedScale puts the table's
    // break points. The slack above 1 keeps rounding in the running sum from losing the last tick.
    for (float h = 0.0f; h <= 1.00001f; h += 0.11111111f)
    {
        const float theta = C_INSTRUMENT_HALF_SPAN * h - C_INSTRUMENT_HALF_SPAN * (1.0f - h);
        band(440.0f, 451.0f, theta - 0.0015f, theta + 0.0015f, tick);
    }
    // Markers are wider than ticks, 0.008 against 0.003 radians, and reach further inward, so they
    // stand out where the two coincide.
    auto marker = [&](double value, const SColorF& color) {
        const float a = rightAngle(mapSpeedScale(scale, value));
        band(436.0f, 451.0f, a - 0.004f, a + 0.004f, color);
    };
    marker(g, SColorF(0.05f * B, 0.3f * B, B, B));
    // The propulsion limit belongs to normal flight and is not marked on the warp scale.
    if (!warping)
    {
        marker(maxSpeed, SColorF(0.35f * B, 0.35f * B, 0.35f * B, B));
    }
    if (limitShown)
    {
        marker(limit, SColorF(B, B, 0.0f, B));
    }
    if (targetFound)
    {
        marker(targetSpeed, SColorF(B, 0.5f * B, 0.0f, B));
        marker(intercept, SColorF(B, 0.1f * B, 0.0f, B));
    }
    // In a formation mode other than Free or Orbit with a target present, the throttle marker is
    // dropped, unless the ship is warping.
    const bool formationHides = targetFound && formation != CClientInputController::Free &&
                                formation != CClientInputController::Orbit;
    if (warping || (autoAssist && !formationHides))
    {
        marker(throttle, SColorF(B, B, B, B));
    }

    // Static, so the tags are built on the first call and reused afterwards.
    static const CNameTag s_speedIcon("Speed");
    static const CNameTag s_airSpeedIcon("AirSpeed");
    if (K.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(1288.0f), hudToScreenY(808.0f), hudToScreenX(1312.0f), hudToScreenY(832.0f),
                 s_speedIcon.getID(), K, 0.0f);
    }
    // The warning starts just short of the limit: with a limit of 200 it blinks from 190 upward.
    if (limitShown && s >= static_cast<double>(0.95f) * limit)
    {
        const SColorF blink = scaleColor(m_enemyColor, B * (0.5f * std::cos(4.0f * m_time) + 0.5f));
        if (blink.a > C_ALPHA_EPSILON)
        {
            drawIcon(hudToScreenX(1323.0f), hudToScreenY(232.0f), hudToScreenX(1347.0f), hudToScreenY(256.0f),
                     s_airSpeedIcon.getID(), blink, 0.0f);
        }
    }

    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CGUIFont* small = instrumentFont(client, 16);
    CGUIFont* large = instrumentFont(client, 28);
    const float h16 = lineHeight(small);
    const float h28 = lineHeight(large);
    const float right = hudToScreenX(1385.0f);
    const float y0 = hudToScreenY(535.0f);
    // Subtracting the measured width puts the end of each text at the same x, so labels and
    // numbers of different length line up on the right.
    auto rightText = [&](CGUIFont* font, float top, const CString& text, const SColorF& color) {
        drawShadowedText(font, right - textWidth(font, text), top, text, color);
    };
    // A reading with its label above it every 1.75 lines, or more where the small font's least size makes the label
    // taller than the gap (a window 720 high).
    const float pitch = std::max(1.75f * h28, h28 + h16);
    beginText();
    rightText(small, y0 - h16, localizedText(application, "HUD_Speed"), K);
    rightText(large, y0, formatSpeed(s), K);
    const SColorF neutral = scaleColor(m_neutralColor, B);
    // Without a warp component g is 0 and the reading is left out, though the marker on the arc is
    // still drawn at the lower end.
    if (g > C_INSTRUMENT_TINY)
    {
        rightText(small, y0 + pitch - h16, localizedText(application, "HUD_Warp"), neutral);
        rightText(large, y0 + pitch, formatSpeed(g), neutral);
    }
    const SColorF throttleColor = warping ? neutral : SColorF(B, B, B, B);
    // Throttle stands one pitch above the speed and warp one below it; each label sits a small
    // line height above its number.
    rightText(small, y0 - pitch - h16, localizedText(application, "HUD_Throttle"), throttleColor);
    rightText(large, y0 - pitch, formatSpeed(throttle), throttleColor);

    if (planet != nullptr)
    {
        const double altitude = planet->getAltitude(P);
        // Altitude is shown only within five planet radii, so a planet of radius 1000 gets a
        // reading up to 5000 above it.
        if (altitude <= 5.0 * planet->getRadius())
        {
            const CString text = CString("Alt: ") + formatDistance(altitude);
            drawShadowedText(large, hudToScreenX(1335.0f) - textWidth(large, text), hudToScreenY(250.0f), text, K);
        }
    }
}

// The left-hand counterpart of the speed arc, with hull points as a plain fraction instead of a
// speed table. A player without a hull component gets no gauge.
void CHUDPipe::drawArmor()
{
    CHullComponent* hull = m_hudLevel != 0 ? instrumentComponent<CHullComponent>(getPlayerActor()) : nullptr;
    if (hull == nullptr)
    {
        return;
    }
    const float maximum = hull->m_maxHitPoints.getValue();
    const float c = gaugeFraction(m_armorGauge.m_value, maximum);
    const SColorF K = scaleColor(m_color, m_brightness);
    // Fill, ticks, icon and text use the flashing colour; the track keeps the steady one, so the
    // gauge stays readable as it pulses.
    const SColorF flashed = scaleColor(K, hitFlash(m_armorGauge.m_hitFade, m_time));
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    auto band = [&](float r0, float r1, float a0, float a1, const SColorF& color) {
        drawArcBand(cx, cy, hudToScreenWidth(r0), hudToScreenWidth(r1), a0, a1, color, color, 1.0f);
    };
    beginUntextured();
    band(450.0f, 451.0f, C_INSTRUMENT_LEFT_LOW, C_INSTRUMENT_LEFT_HIGH, instrumentTrack(K));
    // At 0 points leftAngle returns the low limit itself, so the band has no extent and only the
    // track remains.
    band(444.0f, 451.0f, C_INSTRUMENT_LEFT_LOW, leftAngle(c), flashed);
    const SColorF tick = scaleColor(flashed, 0.75f);
    for (float h = 0.0f; h <= 1.00001f; h += 0.11111111f)
    {
        const float theta = C_INSTRUMENT_PI + C_INSTRUMENT_HALF_SPAN * h - C_INSTRUMENT_HALF_SPAN * (1.0f - h);
        band(440.0f, 451.0f, theta - 0.0015f, theta + 0.0015f, tick);
    }
    static const CNameTag s_icon("Armor");
    if (flashed.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(608.0f), hudToScreenY(808.0f), hudToScreenX(632.0f), hudToScreenY(832.0f), s_icon.getID(),
                 flashed, 0.0f);
    }
    CGUIFont* font = instrumentFont(m_client.get(), 20);
    beginText();
    drawShadowedText(font, hudToScreenX(530.0f), hudToScreenY(535.0f),
                     instrumentPrintf("%d / %d", static_cast<int>(m_armorGauge.m_value), static_cast<int>(maximum)),
                     flashed);
}

namespace
{
    // The inner arc of a side gauge with its icon, its "value / maximum" and, when the rate is not 0, "+rate";
    // the texts right-aligned to textX on the left side, starting at it on the right.
    struct SInnerGauge
    {
        // Callers fill this struct by position in a braced list, and its first four members are
        // all floats. A reordering or an insertion would therefore compile and quietly swap
        // readings, so both braced lists must change with it.
        float value;
        float maximum;
        // Passed to hitFlash as h: 0 means no flash, 1 the strongest.
        float hitFade;
        float rate;
        SColorF color;
        bool left;
        // Borrowed, not owned; the tag must outlive the call, which the callers ensure with
        // function statics.
        const CNameTag* icon;
        // Upper left corner of the icon in HUD units; its side is fixed at 24.
        float iconX;
        float iconY;
        float textX;
    };
} // namespace

// Shared by the shield on the left and energy on the right. It works through the pipe it is given
// and keeps no state of its own, so the caller is the one to check the HUD level and the
// component.
static void drawInnerGauge(CHUDPipe& pipe, const SInnerGauge& gauge)
{
    const float c = gaugeFraction(gauge.value, gauge.maximum);
    const SColorF flashed = CHUDPipe::scaleColor(gauge.color, hitFlash(gauge.hitFade, pipe.m_time));
    const float cx = pipe.hudToScreenX(960.0f);
    const float cy = pipe.hudToScreenY(540.0f);
    auto band = [&](float r0, float r1, float a0, float a1, const SColorF& color) {
        pipe.drawArcBand(cx, cy, pipe.hudToScreenWidth(r0), pipe.hudToScreenWidth(r1), a0, a1, color, color, 1.0f);
    };
    pipe.beginUntextured();
    if (gauge.left)
    {
        // The track is 8 units thick and the fill 4, which leaves a rim of 2 units of track on
        // either side.
        band(460.0f, 468.0f, C_INSTRUMENT_LEFT_LOW, C_INSTRUMENT_LEFT_HIGH, instrumentTrack(gauge.color));
        band(462.0f, 466.0f, C_INSTRUMENT_LEFT_LOW, leftAngle(c), flashed);
    }
    else
    {
        band(460.0f, 468.0f, -C_INSTRUMENT_HALF_SPAN, C_INSTRUMENT_HALF_SPAN, instrumentTrack(gauge.color));
        band(462.0f, 466.0f, rightAngle(c), C_INSTRUMENT_HALF_SPAN, flashed);
    }
    if (flashed.a > CHUDPipe::C_ALPHA_EPSILON)
    {
        pipe.drawIcon(pipe.hudToScreenX(gauge.iconX), pipe.hudToScreenY(gauge.iconY), pipe.hudToScreenX(gauge.iconX + 24.0f),
                      pipe.hudToScreenY(gauge.iconY + 24.0f), gauge.icon->getID(), flashed, 0.0f);
    }
    CGUIFont* font = instrumentFont(pipe.getClient(), 20);
    const float x = pipe.hudToScreenX(gauge.textX);
    const float top = pipe.hudToScreenY(530.0f);
    auto text = [&](float y, const CString& value) {
        // In text, x is the right edge on the left side and the left edge on the right side, so
        // both grow away from the gauge's arc.
        pipe.drawShadowedText(font, gauge.left ? x - textWidth(font, value) : x, y, value, flashed);
    };
    pipe.beginText();
    text(top, instrumentPrintf("%d / %d", static_cast<int>(gauge.value), static_cast<int>(gauge.maximum)));
    if (std::fabs(gauge.rate) > static_cast<float>(C_INSTRUMENT_TINY))
    {
        // The format takes one number; the 0 only fills the helper's second argument.
        text(top + lineHeight(font), instrumentPrintf("+%d", static_cast<int>(gauge.rate), 0));
    }
}

// Hands the shield to drawInnerGauge as a left gauge. The HUD level is tested before the player is
// fetched, so a hidden HUD ends in the same null check as a missing component.
void CHUDPipe::drawShield()
{
    CMyEntity* actor = m_hudLevel != 0 ? getPlayerActor() : nullptr;
    CShieldComponent* shield = instrumentComponent<CShieldComponent>(actor);
    if (shield == nullptr)
    {
        return;
    }
    CActorComponent* actorComp = instrumentComponent<CActorComponent>(actor);
    const auto status = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_actorStatus.getValue()) : 0u;
    static const CNameTag s_icon("Shield");
    // Bit 0x20 of the actor status switches the whole gauge to the enemy colour; it is bit 5,
    // which also drives the shield tile in drawShipSystems.
    drawInnerGauge(*this, {m_shieldGauge.m_value, shield->m_maxShieldPoints.getValue(), m_shieldGauge.m_hitFade,
                           shield->m_effectiveRechargeRate, scaleColor((status & 0x20u) != 0 ? m_enemyColor : m_color, m_brightness),
                           true, &s_icon, 583.0f, 824.0f, 480.0f});
}

void CHUDPipe::drawEnergy()
{
    CEngineComponent* engine = m_hudLevel != 0 ? instrumentComponent<CEngineComponent>(getPlayerActor()) : nullptr;
    if (engine == nullptr)
    {
        return;
    }
    static const CNameTag s_icon("Energy");
    // No status bit is consulted here, so energy keeps the normal colour and changes only through
    // the hit flash.
    drawInnerGauge(*this, {m_energyGauge.m_value, engine->m_maxEnergyPoints.getValue(), m_energyGauge.m_hitFade,
                           engine->m_energyRate, scaleColor(m_color, m_brightness), false, &s_icon, 1318.0f,
                           824.0f, 1440.0f});
}

// Draws a shorter arc outside the energy gauge, in the lower part of the right side. Unlike the
// other gauges it has no number and stays hidden while there is little heat.
void CHUDPipe::drawHeat()
{
    CEngineComponent* engine = m_hudLevel != 0 ? instrumentComponent<CEngineComponent>(getPlayerActor()) : nullptr;
    if (engine == nullptr)
    {
        return;
    }
    const float c = gaugeFraction(m_heat, engine->m_maxHeatPoints.getValue());
    // Below 5 % neither track nor icon is drawn: with a maximum of 200 the gauge appears at 10.
    if (c < 0.05f)
    {
        return;
    }
    // While heat is being dissipated, the enemy colour pulses between 0 and 3 times the HUD
    // brightness; otherwise the colour is steady.
    const SColorF K = engine->m_dissipateHeat.getValue()
                          ? scaleColor(m_enemyColor, m_brightness * 3.0f * (0.5f * std::cos(10.0f * m_time) + 0.5f))
                          : scaleColor(m_color, m_brightness);
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    constexpr float C_LOW = 0.15707964f;
    beginUntextured();
    drawArcBand(cx, cy, hudToScreenWidth(476.0f), hudToScreenWidth(484.0f), C_LOW, C_INSTRUMENT_HALF_SPAN,
                instrumentTrack(K), instrumentTrack(K), 1.0f);
    // Interpolates from the lower end at c = 0 to C_LOW at c = 1. Half heat gives 0.314 + 0.079 =
    // 0.393, so rightAngle, which spans the full side, cannot be used here.
    const float from = (1.0f - c) * C_INSTRUMENT_HALF_SPAN + c * C_LOW;
    drawArcBand(cx, cy, hudToScreenWidth(478.0f), hudToScreenWidth(482.0f), from, C_INSTRUMENT_HALF_SPAN, K, K, 1.0f);
    static const CNameTag s_icon("Heat");
    if (K.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(1353.0f), hudToScreenY(828.0f), hudToScreenX(1377.0f), hudToScreenY(852.0f), s_icon.getID(),
                 K, 0.0f);
    }
}

// Plots the emission history over a grid 30 HUD units high whose top is y0, with the current
// emission written in its upper right corner.
void CHUDPipe::drawEmissionGraph(float y0)
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CMyEntity* actor = getPlayerActor();
    CActorComponent* actorComp = instrumentComponent<CActorComponent>(actor);
    const float emission = actorComp != nullptr ? actorComp->m_energyEmissions.getValue() : 0.0f;
    float left = 110.0f;
    float right = 300.0f;
    float top = y0;
    float bottom = y0 + 30.0f;
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    bool alarm = false;
    if (player != nullptr)
    {
        const std::uint8_t team = player->getTeamID();
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Raised when the flag of one of the three teams other than the player's own is set;
            // the player's own flag is ignored.
            alarm = alarm || (i != team && player->m_teamFlags[i]);
        }
    }
    SColorF base = m_color;
    if (alarm)
    {
        base = m_enemyColor;
        // The frame breathes by 0 to 3 units on each side. Grid, curve and text all use the moved
        // edges, so they stay together.
        const float m = 3.0f * (0.5f * std::cos(10.0f * m_time) + 0.5f);
        left -= m;
        right += m;
        top -= m;
        bottom += m;
    }
    const float B = m_brightness;
    beginUntextured();
    drawGrid(hudToScreenX(left), hudToScreenY(top), hudToScreenX(right), hudToScreenY(bottom), 16, 4,
             SColorF(B * base.r, B * base.g, B * base.b, 0.25f * B * base.a));
    const std::size_t n = m_emissionHistory.getSize();
    // A line strip needs two points to have a segment.
    if (n >= 2)
    {
        // The curve is a line strip of its own, drawn over the grid.
        flushShapes();
        C3DRenderer* renderer = getRenderer();
        renderer->beginPrimitive(TPrimitiveType::LineStrip, ImmediateFormat::Position | ImmediateFormat::Color);
        // Counts down on an unsigned index: the test comes before the decrement, so j reaches 0
        // and the loop ends without wrapping into the body.
        for (std::size_t j = n; j-- > 0;)
        {
            // Equals 1 - (n - j) / 99, so samples keep a fixed spacing and a short history sits at
            // the right. The last entry is at 98 / 99 = 0.99; with 99 entries the first is at 0,
            // the left edge.
            const float k = 1.0f - static_cast<float>(n) / 99.0f + static_cast<float>(j) / 99.0f;
            // A sample of 50 reaches a quarter of the height; 200 and above touch the top.
            const float v = std::clamp(m_emissionHistory[j] / 200.0f, 0.0f, 1.0f);
            renderer->resetVertexColor();
            // k also scales alpha, so the curve fades out toward the left.
            renderer->setVertexColor(SColorF(B * base.r, B * base.g, B * base.b, B * base.a * k));
            renderer->setVertexPosition(hudToScreenX((1.0f - k) * left + k * right),
                                        hudToScreenY((1.0f - v) * bottom + v * top), 0.0f);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    }
    CGUIFont* font = instrumentFont(client, 16);
    // The font is used directly for measuring here, not through textWidth, so it needs its own
    // check.
    if (font != nullptr)
    {
        const CString text = formatDistance(emission);
        beginText();
        drawText(font, hudToScreenX(right) - font->measureText(text), hudToScreenY(top), text,
                       SColorF(B * base.r, B * base.g, B * base.b, B * base.a));
    }
}

namespace
{
    // One fire group as the weapon panel shows it.
    struct SWeaponRow
    {
        bool armed = false;
        std::uint32_t groupType = 0;
        const CGameWeapon* weapon = nullptr;
        // Summed over the hardpoints of the group.
        std::uint32_t ammo = 0;
        // Counts hardpoints able to fire now; it stays 0 while the group is not armed.
        int ready = 0;
        int locked = 0;
        // Disabled or out of ammunition; compared with the hardpoint total to pick the colour.
        int unable = 0;
        int hardpoints = 0;
        // Starts far beyond the flash time, so that taking the minimum over real timers works and
        // a row without any does not flash.
        float sinceShot = 10000.0f;
        SColorF color{0.0f, 0.0f, 0.0f, 0.0f};
    };

    // For formats with a single unsigned value, where instrumentPrintf would pass signed ones.
    CString weaponPanelCount(const char* format, unsigned value)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), format, value);
        return CString(buffer);
    }
} // namespace

// Collects one row per fire group first, then draws all rows in three passes: brackets, icons,
// text. The passes compute their positions separately from the same 28 unit row height, so a
// change of layout has to be made in each of them.
void CHUDPipe::drawWeaponGroups(float y0)
{
    CMyEntity* actor = m_hudLevel != 0 ? getPlayerActor() : nullptr;
    CHardpointComponent* hardpoints = instrumentComponent<CHardpointComponent>(actor);
    if (hardpoints == nullptr)
    {
        return;
    }
    const float B = m_brightness;
    // The base colour of every row and of the ammunition pools shows at once that firing is
    // blocked.
    const SColorF base = hardpoints->getFireBlockReason() != 0 ? m_enemyColor : m_color;
    const std::uint32_t nbGroups = static_cast<std::uint32_t>(hardpoints->m_groups.getSize());
    ORVANE_ASSERT_TEXT(nbGroups < 128, "nbGroups < 128");
    const std::uint32_t count = std::min<std::uint32_t>(nbGroups, 127);
    std::vector<SWeaponRow> rows(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const SHardpointGroup& group = hardpoints->m_groups[i];
        SWeaponRow& row = rows[i];
        row.armed = (group.getProps() & 0x1) != 0;
        row.groupType = static_cast<std::uint32_t>(group.m_groupType);
        ORVANE_ASSERT_TEXT(row.groupType < 6, "groupTypeID < 6");
        row.hardpoints = static_cast<int>(group.m_hardpoints.getSize());
        for (std::size_t j = 0; j < group.m_hardpoints.getSize(); ++j)
        {
            const std::uint32_t id = group.m_hardpoints[j];
            ORVANE_ASSERT_TEXT(id < hardpoints->m_hardpoints.getSize(), "hardpointID < hardpointComp->m_hardpoints.getSize()");
            // An index out of range is passed over before it is used. It still counts in
            // row.hardpoints, which was taken from the list size.
            if (id >= hardpoints->m_hardpoints.getSize())
            {
                continue;
            }
            const SHardpointData& hardpoint = hardpoints->m_hardpoints[id];
            ORVANE_ASSERT_TEXT(hardpoint.m_created != 0, "hardpoint->m_created");
            ORVANE_ASSERT_TEXT(hardpoint.getWeaponID() != C_INVALID_HARDPOINT_WEAPON,
                               "hardpoint->getWeaponID() != C_INVALID_HARDPOINT_WEAPON");
            ORVANE_ASSERT_TEXT(hardpoint.getGroupID() == i, "hardpoint->getGroupID() == i");
            // The group's first hardpoint supplies the weapon shown for the whole row; if it was
            // skipped, the weapon stays null and the later passes leave out icons and text.
            if (j == 0)
            {
                row.weapon = hardpoints->getWeapon(hardpoint);
            }
            row.ammo += hardpoints->getHardpointAmmo(id);
            const bool covered = hardpoint.m_hasAmmo != 0;
            if (row.armed && hardpoint.m_ready != 0 && covered)
            {
                ++row.ready;
            }
            // The lock pointer may be null, in which case the hardpoint does not count as locked.
            if (hardpoint.m_lock != nullptr && hardpoint.m_lock->getValue() == TWeaponLockingState::Locked)
            {
                ++row.locked;
            }
            if (hardpoint.isDisabled() || !covered)
            {
                ++row.unable;
            }
            // The smallest elapsed time wins, so the row flashes for the latest shot of any of its
            // hardpoints.
            row.sinceShot = std::min(row.sinceShot, hardpoint.m_shotTimer.getElapsed());
        }
        // An empty group keeps its place in the panel but draws nothing: it has no weapon, is not
        // armed and keeps the zero colour.
        if (row.hardpoints == 0)
        {
            row.armed = false;
            continue;
        }
        // With four hardpoints, four unable give the hit colour, one to three the enemy colour,
        // and none the base colour.
        SColorF color = row.unable == row.hardpoints ? m_hitColor : (row.unable > 0 ? m_enemyColor : base);
        if (!row.armed)
        {
            color = scaleColor(color, 0.25f);
        }
        if (row.sinceShot < 0.1f)
        {
            // The factor falls from 4 at the shot to 3 * 0.368 + 1 = 2.1 at 0.1, after which the
            // plain colour returns. It is applied after the dimming, so an unarmed row flashes
            // from a quarter of its colour.
            color = scaleColor(color, 3.0f * std::exp(-10.0f * row.sinceShot) + 1.0f);
        }
        row.color = color;
    }

    auto line = [&](float x0, float ya, float x1, float yb, const SColorF& color) {
        drawLine(hudToScreenX(x0), hudToScreenY(ya), hudToScreenX(x1), hudToScreenY(yb), color);
    };
    beginUntextured();
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const SColorF color = scaleColor(rows[k].color, B);
        if (!rows[k].armed || color.a <= C_ALPHA_EPSILON)
        {
            continue;
        }
        const float t = y0 + 28.0f * static_cast<float>(k) + 2.0f;
        const float b = t + 26.0f;
        // Eight short lines make the four corner brackets around an armed row, from x 106 to 304.
        line(106.0f, t, 114.0f, t, color);
        line(106.0f, t, 106.0f, t + 8.0f, color);
        line(106.0f, b, 114.0f, b, color);
        line(106.0f, b, 106.0f, b - 8.0f, color);
        line(304.0f, t, 296.0f, t, color);
        line(304.0f, t, 304.0f, t + 8.0f, color);
        line(304.0f, b, 296.0f, b, color);
        line(304.0f, b, 304.0f, b - 8.0f, color);
    }

    // Indexed by group type; the default tags hold the place of types without an icon, and the
    // icon helper passes over empty or unnamed tags.
    static const CNameTag s_groupIcons[6] = {CNameTag(), CNameTag(), CNameTag("Group_Primary"),
                                             CNameTag("Group_Secondary"), CNameTag("Group_Missile"), CNameTag()};
    // Indexed by ammunition type. Entries 5 and 6 are also used by number for the two pools below,
    // so their places must not move.
    static const CNameTag s_ammoIcons[7] = {CNameTag("Ammo_Energy"),  CNameTag("Ammo_Mg56mm"), CNameTag("Ammo_Missile"),
                                            CNameTag("Ammo_Mg96mm"),  CNameTag("Ammo_Torpedo"), CNameTag("Ammo_Chaff"),
                                            CNameTag("Radioactive")};
    auto icon = [&](float x0, float ya, float x1, float yb, const CNameTag& name, const SColorF& color) {
        if (color.a > C_ALPHA_EPSILON && !name.isEmptyOrUnnamed())
        {
            drawIcon(hudToScreenX(x0), hudToScreenY(ya), hudToScreenX(x1), hudToScreenY(yb), name.getID(), color, 0.0f);
        }
    };
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const SWeaponRow& row = rows[k];
        if (row.weapon == nullptr)
        {
            continue;
        }
        const SColorF color = scaleColor(row.color, B);
        const float y = y0 + 28.0f * static_cast<float>(k);
        if (row.groupType < 6)
        {
            icon(110.0f, y + 6.0f, 126.0f, y + 22.0f, s_groupIcons[row.groupType], color);
        }
        // Only the client weapon class carries an icon, while the row holds the common base; a
        // weapon of another class simply gets none.
        if (const auto* visual = dynamic_cast<const CClientWeapon*>(row.weapon))
        {
            icon(166.0f, y, 222.0f, y + 28.0f, visual->m_icon, color);
        }
        const auto ammoType = static_cast<std::uint32_t>(row.weapon->getAmmoType());
        if (ammoType < 7)
        {
            icon(232.0f, y + 6.0f, 248.0f, y + 22.0f, s_ammoIcons[ammoType], color);
        }
    }
    const SColorF poolColor = scaleColor(base, B);
    const auto& chaff = hardpoints->m_globalAmmo[static_cast<std::uint32_t>(TAmmoType::Chaff)];
    const auto& mines = hardpoints->m_globalAmmo[static_cast<std::uint32_t>(TAmmoType::ProximityMine)];
    // The pools follow the last group after a gap of 4. The text pass arrives at the same y by
    // adding 28 per row and then 4.
    float y = y0 + 28.0f * static_cast<float>(count) + 4.0f;
    // A pool that is absent takes no space, so mines move up when there is no chaff. The text pass
    // must repeat the same tests to stay beside the icons.
    if (chaff != nullptr)
    {
        icon(106.0f, y, 134.0f, y + 28.0f, s_ammoIcons[5], poolColor);
        y += 36.0f;
    }
    if (mines != nullptr)
    {
        icon(106.0f, y, 134.0f, y + 28.0f, s_ammoIcons[6], poolColor);
    }

    CGUIFont* font = instrumentFont(m_client.get(), 16);
    const float h = lineHeight(font);
    CApplication* application = m_client.get() != nullptr ? m_client.get()->m_application.get() : nullptr;
    const float blink = 0.5f * std::cos(4.0f * m_time) + 0.5f;
    auto text = [&](float x, float rowY, const CString& value, const SColorF& color) {
        // Centres the text on the middle of a 28 unit row; half the font height is subtracted
        // after conversion because it is in screen units.
        drawShadowedText(font, hudToScreenX(x), hudToScreenY(rowY + 14.0f) - h * 0.5f, value, color);
    };
    beginText();
    y = y0;
    // y advances in the loop header so that a row skipped by continue still takes up its height.
    for (std::uint32_t k = 0; k < count; ++k, y += 28.0f)
    {
        const SWeaponRow& row = rows[k];
        if (row.weapon == nullptr)
        {
            continue;
        }
        const SColorF color = scaleColor(row.color, B);
        text(132.0f, y, instrumentPrintf("%d / %d", row.ready, row.hardpoints), color);
        // The format prints 16 bits, so the sum is reduced to its low 16 bits before it is passed.
        text(256.0f, y, weaponPanelCount("%hu", static_cast<unsigned short>(row.ammo & 0xFFFFu)), color);
        if (row.locked > 0)
        {
            text(316.0f, y, localizedText(application, "UI_Weapons_Locked"), scaleColor(color, blink));
        }
    }
    y += 4.0f;
    if (chaff != nullptr)
    {
        text(138.0f, y, weaponPanelCount("%hu", chaff->getValue()), poolColor);
        y += 36.0f;
    }
    if (mines != nullptr)
    {
        text(138.0f, y, weaponPanelCount("%hu", mines->getValue()), poolColor);
    }
}

// Draws one tile of 100 by 32 HUD units with its upper left corner at x, y. A tile that is neither
// on, failing nor warning leaves its place empty.
void CHUDPipe::drawSystemTile(const SHUDSystemTile& tile, float x, float y)
{
    if (!tile.m_on && !tile.m_failure && !tile.m_warning)
    {
        return;
    }
    // Failure takes precedence when both flags are set, as happens to the power tile without
    // power.
    SColorF color = tile.m_failure ? m_hitColor : (tile.m_warning ? m_enemyColor : m_color);
    if (tile.m_failure || tile.m_warning)
    {
        // Only a failure or a warning blinks; a tile that is merely on keeps a steady colour.
        color = scaleColor(color, 0.5f * std::cos(4.0f * m_time) + 0.5f);
    }
    const float B = m_brightness;
    beginUntextured();
    // A dark backing in the tile's own tint, at 5 % of the colour and half the alpha, which blinks
    // along with it.
    drawRect(hudToScreenX(x), hudToScreenY(y), hudToScreenX(x + 100.0f), hudToScreenY(y + 32.0f),
             SColorF(color.r * B * 0.05f, color.g * B * 0.05f, color.b * B * 0.05f, color.a * B * 0.5f));
    const SColorF shown = scaleColor(color, B);
    if (shown.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(x + 2.0f), hudToScreenY(y + 2.0f), hudToScreenX(x + 30.0f), hudToScreenY(y + 30.0f),
                 tile.m_icon.getID(), shown, 0.0f);
    }
    CGUIFont* font = instrumentFont(m_client.get(), 24);
    if (font != nullptr && !tile.m_label.isEmpty())
    {
        const float left = hudToScreenX(x + 36.0f);
        const float top = hudToScreenY(y + 16.0f) - lineHeight(font) * 0.5f;
        beginText();
        // The black copy goes first, shifted by one screen unit, so that the label covers it; its
        // alpha follows the blinking colour and the shadow fades with the text.
        drawText(font, left + 1.0f, top + 1.0f, tile.m_label, SColorF(0.0f, 0.0f, 0.0f, color.a * B));
        drawText(font, left, top, tile.m_label, shown);
    }
}

// Works out the state of ten systems and hands each to drawSystemTile at a fixed place. The tiles
// belong to the cockpit view and are skipped with an external camera. Only formation and warp set
// m_on, so the others are brought up by a failure or a warning.
void CHUDPipe::drawShipSystems()
{
    CMyEntity* actor = m_hudLevel != 0 ? getPlayerActor() : nullptr;
    CClient* client = m_client.get();
    if (actor == nullptr || _cameraIsExternal())
    {
        return;
    }
    CActorComponent* actorComp = instrumentComponent<CActorComponent>(actor);
    // Without an actor component the status is 0, so no failure bit reads as set.
    const auto status = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_actorStatus.getValue()) : 0u;
    auto bit = [status](std::uint32_t n) { return (status & (1u << n)) != 0; };
    CEngineComponent* engine = instrumentComponent<CEngineComponent>(actor);
    CWarpComponent* warp = instrumentComponent<CWarpComponent>(actor);
    CFrontLightComponent* light = instrumentComponent<CFrontLightComponent>(actor);
    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    auto tile = [&](const char* icon, const char* label) {
        SHUDSystemTile t;
        t.m_icon = CNameTag(icon);
        t.m_label = localizedText(application, label);
        return t;
    };
    SHUDSystemTile armor = tile("Armor", "UI_System_Armor");
    // A failure bit counts only if the actor has that system, so a ship without a hull component
    // gets no armour failure; shield and propulsion follow the same rule.
    armor.m_failure = bit(2) && instrumentComponent<CHullComponent>(actor) != nullptr;
    SHUDSystemTile shield = tile("Shield", "UI_System_Shield");
    shield.m_failure = bit(5) && instrumentComponent<CShieldComponent>(actor) != nullptr;
    SHUDSystemTile power = tile("Energy", "UI_System_Power");
    // Any power state other than 1 counts as unpowered, and it raises the tile even when status
    // bit 3 is clear.
    const bool unpowered = engine != nullptr && static_cast<int>(engine->m_powerState.getValue()) != 1;
    power.m_failure = bit(3) || unpowered;
    power.m_warning = unpowered;
    SHUDSystemTile landing = tile("Land", "UI_System_Hover");
    landing.m_failure = bit(4);
    SHUDSystemTile propulsion = tile("Engine", "UI_System_Engine");
    propulsion.m_failure = bit(6) && instrumentComponent<CPropulsionComponent>(actor) != nullptr;
    SHUDSystemTile assist = tile("FlightAssist", "UI_System_Assist");
    // Bit 0 fails both flight assist and reverse flight, so those two tiles fail together.
    assist.m_failure = bit(0);
    // Warns while automatic assist is switched off; the tile is a reminder of the mode, not only
    // of damage.
    assist.m_warning = scheme != nullptr && !scheme->m_autoAssist;
    SHUDSystemTile lights = tile("Light", "UI_System_Light");
    // Warns while the front light is off; an actor without a light gets no warning.
    lights.m_warning = light != nullptr && !light->m_frontLightState.getValue();
    SHUDSystemTile reverse = tile("Reverse", "UI_System_Reverse");
    reverse.m_failure = bit(0);
    reverse.m_warning = scheme != nullptr && scheme->m_reverseFlight;
    SHUDSystemTile formation = tile("Formation", "UI_System_Follow");
    formation.m_on = scheme != nullptr && scheme->m_formationMode != CClientInputController::Free;
    SHUDSystemTile warpTile = tile("Warp", "UI_System_Warp");
    // Without a warp component the tile's flags are left as created. With one, any mode but 0
    // turns the tile on, and mode 1 alone also makes it blink as a warning.
    if (warp != nullptr)
    {
        const int mode = static_cast<int>(warp->m_warpMode.getValue());
        warpTile.m_on = mode != 0;
        warpTile.m_failure = bit(1);
        warpTile.m_warning = mode == 1;
    }
    // Places are fixed, so tiles do not shift as others come and go. Steps of 110 across and 36
    // down leave gaps of 10 and 4 units between tiles.
    drawSystemTile(armor, 320.0f, 50.0f);
    drawSystemTile(shield, 430.0f, 50.0f);
    drawSystemTile(power, 540.0f, 50.0f);
    drawSystemTile(landing, 320.0f, 86.0f);
    drawSystemTile(propulsion, 540.0f, 86.0f);
    drawSystemTile(assist, 1280.0f, 50.0f);
    drawSystemTile(lights, 1390.0f, 50.0f);
    drawSystemTile(reverse, 1500.0f, 50.0f);
    drawSystemTile(formation, 1280.0f, 86.0f);
    drawSystemTile(warpTile, 1390.0f, 86.0f);
}
