#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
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

using namespace Orvane::Engine;

namespace
{
    constexpr float C_INSTRUMENT_HALF_SPAN = 0.6283185f;
    constexpr float C_INSTRUMENT_LEFT_LOW = 2.5132742f;
    constexpr float C_INSTRUMENT_LEFT_HIGH = 3.7699111f;
    constexpr float C_INSTRUMENT_PI = 3.14159265f;
    constexpr double C_INSTRUMENT_TINY = 1.1920929e-7;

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
        return C_INSTRUMENT_HALF_SPAN * (1.0f - fraction) - C_INSTRUMENT_HALF_SPAN * fraction;
    }

    float leftAngle(float fraction)
    {
        return C_INSTRUMENT_PI + C_INSTRUMENT_HALF_SPAN * (2.0f * fraction - 1.0f);
    }

    // A gauge's fill: value over maximum in [0, 1]; a maximum of 0 is full for any positive value.
    float gaugeFraction(float value, float maximum)
    {
        if (maximum == 0.0f)
        {
            return value > 0.0f ? 1.0f : 0.0f;
        }
        return std::clamp(value / maximum, 0.0f, 1.0f);
    }

    // Up to five times as bright, pulsing, right after a hit.
    float hitFlash(float h, float time)
    {
        return (3.0f - 2.0f * h) * h * h * 4.0f * (0.5f * std::cos(20.0f * time) + 0.5f) + 1.0f;
    }

    CString instrumentPrintf(const char* format, int a, int b)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), format, a, b);
        return CString(buffer);
    }

    CGUIFont* instrumentFont(CClient* client, std::uint32_t size)
    {
        return client != nullptr && client->m_uiManager != nullptr ? client->m_uiManager->getFont(size) : nullptr;
    }

    float lineHeight(CGUIFont* font)
    {
        return font != nullptr ? static_cast<float>(font->getSize()) : 0.0f;
    }

    float textWidth(CGUIFont* font, const CString& text)
    {
        return font != nullptr ? font->measureText(text) : 0.0f;
    }
} // namespace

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
            const double within = width > 0.0 ? (speed - scale[k]) / width : 0.0;
            return static_cast<float>((k + within) / 9.0);
        }
    }
    return 0.0f;
}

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
    const std::int32_t targetID = m_targetSelector != nullptr ? m_targetSelector->getTargetActorID() : -1;
    if (client != nullptr && client->m_actorManager != nullptr && targetID >= 0)
    {
        const SActorSnapshot target = client->m_actorManager->getActorState(static_cast<std::uint32_t>(targetID));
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
    const double g = warp == nullptr ? 0.0 : (warping ? s : warp->m_minWarpSpeed);
    const double(&scale)[10] =
        warping ? CClientInputController::C_WARP_SPEED_STEPS : CClientInputController::C_SPEED_STEPS;

    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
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
            limit = player->m_viewedSpeedLimit;
        }
    }
    const bool limitShown = planet != nullptr && limit > C_INSTRUMENT_TINY && mapSpeedScale(scale, limit) < 0.999f;

    const SColorF K = scaleColor(warping ? m_neutralColor : m_color, B);
    const SColorF D = instrumentTrack(K);
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    auto band = [&](float r0, float r1, float a0, float a1, const SColorF& color) {
        drawArcBand(cx, cy, hudToScreenWidth(r0), hudToScreenWidth(r1), a0, a1, color, color, 1.0f);
    };
    beginUntextured();
    band(450.0f, 451.0f, -C_INSTRUMENT_HALF_SPAN, C_INSTRUMENT_HALF_SPAN, D);
    band(444.0f, 451.0f, rightAngle(mapSpeedScale(scale, s)), C_INSTRUMENT_HALF_SPAN, K);
    const SColorF tick = scaleColor(K, 0.75f);
    for (float h = 0.0f; h <= 1.00001f; h += 0.11111111f)
    {
        const float theta = C_INSTRUMENT_HALF_SPAN * h - C_INSTRUMENT_HALF_SPAN * (1.0f - h);
        band(440.0f, 451.0f, theta - 0.0015f, theta + 0.0015f, tick);
    }
    auto marker = [&](double value, const SColorF& color) {
        const float a = rightAngle(mapSpeedScale(scale, value));
        band(436.0f, 451.0f, a - 0.004f, a + 0.004f, color);
    };
    marker(g, SColorF(0.05f * B, 0.3f * B, B, B));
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
    const bool formationHides = targetFound && formation != CClientInputController::Free &&
                                formation != CClientInputController::Orbit;
    if (warping || (autoAssist && !formationHides))
    {
        marker(throttle, SColorF(B, B, B, B));
    }

    static const CNameTag s_speedIcon("Speed");
    static const CNameTag s_airSpeedIcon("AirSpeed");
    if (K.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(1288.0f), hudToScreenY(808.0f), hudToScreenX(1312.0f), hudToScreenY(832.0f),
                 s_speedIcon.getID(), K, 0.0f);
    }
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
    auto rightText = [&](CGUIFont* font, float top, const CString& text, const SColorF& color) {
        drawShadowedText(font, right - textWidth(font, text), top, text, color);
    };
    beginText();
    rightText(small, y0 - h16, localizedText(application, "HUD_Speed"), K);
    rightText(large, y0, formatSpeed(s), K);
    const SColorF neutral = scaleColor(m_neutralColor, B);
    if (g > C_INSTRUMENT_TINY)
    {
        rightText(small, y0 + 1.75f * h28 - h16, localizedText(application, "HUD_Warp"), neutral);
        rightText(large, y0 + 1.75f * h28, formatSpeed(g), neutral);
    }
    const SColorF throttleColor = warping ? neutral : SColorF(B, B, B, B);
    rightText(small, y0 - 1.75f * h28 - h16, localizedText(application, "HUD_Throttle"), throttleColor);
    rightText(large, y0 - 1.75f * h28, formatSpeed(throttle), throttleColor);

    if (planet != nullptr)
    {
        const double altitude = planet->getAltitude(P);
        if (altitude <= 5.0 * planet->getRadius())
        {
            const CString text = CString("Alt: ") + formatDistance(altitude);
            drawShadowedText(large, hudToScreenX(1335.0f) - textWidth(large, text), hudToScreenY(250.0f), text, K);
        }
    }
}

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
    const SColorF flashed = scaleColor(K, hitFlash(m_armorGauge.m_hitFade, m_time));
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    auto band = [&](float r0, float r1, float a0, float a1, const SColorF& color) {
        drawArcBand(cx, cy, hudToScreenWidth(r0), hudToScreenWidth(r1), a0, a1, color, color, 1.0f);
    };
    beginUntextured();
    band(450.0f, 451.0f, C_INSTRUMENT_LEFT_LOW, C_INSTRUMENT_LEFT_HIGH, instrumentTrack(K));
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
        float value;
        float maximum;
        float hitFade;
        float rate;
        SColorF color;
        bool left;
        const CNameTag* icon;
        float iconX;
        float iconY;
        float textX;
    };
} // namespace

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
        pipe.drawShadowedText(font, gauge.left ? x - textWidth(font, value) : x, y, value, flashed);
    };
    pipe.beginText();
    text(top, instrumentPrintf("%d / %d", static_cast<int>(gauge.value), static_cast<int>(gauge.maximum)));
    if (std::fabs(gauge.rate) > static_cast<float>(C_INSTRUMENT_TINY))
    {
        text(top + lineHeight(font), instrumentPrintf("+%d", static_cast<int>(gauge.rate), 0));
    }
}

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
    drawInnerGauge(*this, {m_energyGauge.m_value, engine->m_maxEnergyPoints.getValue(), m_energyGauge.m_hitFade,
                           engine->m_energyRate, scaleColor(m_color, m_brightness), false, &s_icon, 1318.0f,
                           824.0f, 1440.0f});
}

void CHUDPipe::drawHeat()
{
    CEngineComponent* engine = m_hudLevel != 0 ? instrumentComponent<CEngineComponent>(getPlayerActor()) : nullptr;
    if (engine == nullptr)
    {
        return;
    }
    const float c = gaugeFraction(m_heat, engine->m_maxHeatPoints.getValue());
    if (c < 0.05f)
    {
        return;
    }
    const SColorF K = engine->m_dissipateHeat.getValue()
                          ? scaleColor(m_enemyColor, m_brightness * 3.0f * (0.5f * std::cos(10.0f * m_time) + 0.5f))
                          : scaleColor(m_color, m_brightness);
    const float cx = hudToScreenX(960.0f);
    const float cy = hudToScreenY(540.0f);
    constexpr float C_LOW = 0.15707964f;
    beginUntextured();
    drawArcBand(cx, cy, hudToScreenWidth(476.0f), hudToScreenWidth(484.0f), C_LOW, C_INSTRUMENT_HALF_SPAN,
                instrumentTrack(K), instrumentTrack(K), 1.0f);
    const float from = (1.0f - c) * C_INSTRUMENT_HALF_SPAN + c * C_LOW;
    drawArcBand(cx, cy, hudToScreenWidth(478.0f), hudToScreenWidth(482.0f), from, C_INSTRUMENT_HALF_SPAN, K, K, 1.0f);
    static const CNameTag s_icon("Heat");
    if (K.a > C_ALPHA_EPSILON)
    {
        drawIcon(hudToScreenX(1353.0f), hudToScreenY(828.0f), hudToScreenX(1377.0f), hudToScreenY(852.0f), s_icon.getID(),
                 K, 0.0f);
    }
}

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
            alarm = alarm || (i != team && player->m_teamFlags[i]);
        }
    }
    SColorF base = m_color;
    if (alarm)
    {
        base = m_enemyColor;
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
    if (n >= 2)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->beginPrimitive(TPrimitiveType::LineStrip, ImmediateFormat::Position | ImmediateFormat::Color);
        for (std::size_t j = n; j-- > 0;)
        {
            const float k = 1.0f - static_cast<float>(n) / 99.0f + static_cast<float>(j) / 99.0f;
            const float v = std::clamp(m_emissionHistory[j] / 200.0f, 0.0f, 1.0f);
            renderer->resetVertexColor();
            renderer->setVertexColor(SColorF(B * base.r, B * base.g, B * base.b, B * base.a * k));
            renderer->setVertexPosition(hudToScreenX((1.0f - k) * left + k * right),
                                        hudToScreenY((1.0f - v) * bottom + v * top), 0.0f);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    }
    CGUIFont* font = instrumentFont(client, 16);
    if (font != nullptr)
    {
        const CString text = formatDistance(emission);
        beginText();
        font->drawText(hudToScreenX(right) - font->measureText(text), hudToScreenY(top), text,
                       SColorF(B * base.r, B * base.g, B * base.b, B * base.a), false);
    }
}
