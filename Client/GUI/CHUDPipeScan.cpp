/*
 * Draws the HUD's scan displays: the progress bar of a running scan, the scanner's spectrum of
 * echoes and the bar that names the selected target. Positions are written in reference units and
 * turned into pixels by the hudToScreen methods. The progress bar shares m_scanProgress between
 * _easeScanProgress, which moves it, and drawScanProgress, which draws and resets it. The spectrum
 * samples the echoes into arrays first, then draws panel, ticks, discs, curves and labels, so
 * later parts lie over earlier ones. Where the client, actor or component is missing, the helpers
 * hand back null and the callers draw nothing or use a fallback.
 */
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint16_t C_SCAN_NO_TARGET = 0xFFFF;
    // The share of the gap to the real progress that is still left after one unit of dt.
    constexpr float C_SCAN_EASE_BASE = 0.19999999f;
    constexpr std::uint32_t C_SCAN_FONT = 24;
    constexpr std::uint32_t C_SPECTRUM_EXPONENT_FONT = 16;
    constexpr std::uint32_t C_TARGET_INFO_FONT = 30;
    // Reference units between the target's name and its class.
    constexpr float C_TARGET_INFO_GAP = 8.0f;
    // The spectrum's axis: 500 reference units from x 710, its base line at y 293, bumps up to 68 high.
    constexpr float C_SPECTRUM_LEFT = 710.0f;
    constexpr float C_SPECTRUM_WIDTH = 500.0f;
    constexpr float C_SPECTRUM_BASE = 293.0f;
    // The highest bump ends at y 293 - 68 = 225, just inside the panel, whose top edge is at y
    // 220.
    constexpr float C_SPECTRUM_HEIGHT = 68.0f;
    constexpr float C_SPECTRUM_FULL_TURN = 6.2831855f;

    // Tests the entity first, because the result of getComponent is dereferenced at once; a null
    // entity gives a null component.
    template <class T>
    T* scanComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // Scales red, green and blue by k but sets alpha outright, so the alpha of c is dropped.
    SColorF scanTinted(const SColorF& c, float k, float alpha)
    {
        return SColorF(c.r * k, c.g * k, c.b * k, alpha);
    }

    CGUIFont* scanFont(const CHUDPipe& pipe, std::uint32_t size)
    {
        return pipe.getFont(size);
    }

    // A missing font measures 0, so callers can lay out without a test; drawShadowedText then
    // skips the text.
    float scanTextWidth(CGUIFont* font, const CString& text)
    {
        return font != nullptr ? font->measureText(text) : 0.0f;
    }

    float scanLineHeight(CGUIFont* font)
    {
        return font != nullptr ? static_cast<float>(font->getSize()) : 0.0f;
    }

    // A bump of one echo at x; a width of 0 is a spike at its centre only.
    float scanBump(float x, float centre, float width)
    {
        const float d = x - centre;
        // A Gaussian with the width as its standard deviation: 1 at the centre and exp(-0.5),
        // about 0.61, one width away.
        const float spread = 2.0f * width * width;
        // Without this branch a width of 0 would divide by 0, and at the centre itself 0 / 0 is
        // not a number.
        if (spread <= 0.0f)
        {
            return d == 0.0f ? 1.0f : 0.0f;
        }
        return std::exp(-(d * d) / spread);
    }

    // Spreads the samples over [0, 1] with both ends included: the divisor is one less than the
    // count, so the last sample lands on 1.
    float scanSampleX(std::uint32_t j)
    {
        return static_cast<float>(j) / static_cast<float>(CHUDPipe::C_SPECTRUM_SAMPLES - 1);
    }

    // The record lives inside the player object, so the pointer must not be kept longer than the
    // player.
    CGamePlayer* scanRecord(CClient* client)
    {
        CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        return player != nullptr ? &player->m_gamePlayer : nullptr;
    }
} // namespace

// Moves the drawn progress towards the record's progress; without a target it leaves
// m_scanProgress alone, and drawScanProgress sets it back to 0.
void CHUDPipe::_easeScanProgress(float dt)
{
    const CGamePlayer* record = scanRecord(m_client.get());
    if (record == nullptr || record->m_scoutingTargetID.getValue() == C_SCAN_NO_TARGET)
    {
        return;
    }
    // The power makes the easing independent of the frame rate. From 0 towards 1, one step of dt 1
    // gives 0.8; two steps of 0.5 keep 0.447 of the gap each, and 0.447 * 0.447 = 0.2 leaves the
    // same 0.8.
    const float k = std::pow(C_SCAN_EASE_BASE, dt);
    m_scanProgress = k * m_scanProgress + (1.0f - k) * record->m_scoutingProgress.getValue();
}

// An indicator that is missing or inactive may hold no current name, so the label then says
// "Unknown".
CString CHUDPipe::scanLabel(std::uint16_t targetID) const
{
    SClientIndicatorInfo* indicator = m_indicators->getIndicator(targetID);
    const CString name = indicator != nullptr && indicator->m_active != 0 ? indicator->m_name : CString("Unknown");
    return substituteTextArguments(_localized("UI_Scanning"), name);
}

CString CHUDPipe::scanPercentText(float progress)
{
    // A progress that is no number (server data) reads 0.
    const float clamped = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    // The cast cuts off decimals, so the factor lies a little above 100 to lift values just short
    // of a whole percent: 0.2899999 gives 29.00002 and reads 29, where a plain 100 would read 28.
    // A full 1.0 gives 100.0001 and still reads 100.
    const int percent = static_cast<int>(clamped * 100.0001f);
    char text[32];
    std::snprintf(text, sizeof(text), "%d %%", percent);
    return CString(text);
}

void CHUDPipe::drawScanProgress()
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    const CGamePlayer* record = scanRecord(client);
    const std::uint16_t target = record != nullptr ? record->m_scoutingTargetID.getValue() : C_SCAN_NO_TARGET;
    if (target == C_SCAN_NO_TARGET)
    {
        // Starts the next scan's bar from empty instead of from where the last one stopped.
        m_scanProgress = 0.0f;
        return;
    }
    const auto rect = [this](float x0, float y0, float x1, float y1, const SColorF& color) {
        drawRect(hudToScreenX(x0), hudToScreenY(y0), hudToScreenX(x1), hudToScreenY(y1), color);
    };
    beginUntextured();
    // Three layers, back to front: a black frame, the dark trough two units inside it, and the
    // brighter fill.
    rect(705.0f, 130.0f, 1215.0f, 160.0f, SColorF(0.0f, 0.0f, 0.0f, 0.95f));
    rect(707.0f, 132.0f, 1213.0f, 158.0f, scanTinted(m_color, 0.05f, 0.95f));
    // 506 is the trough's width, 1213 - 707, so a progress of 0.5 ends the fill at x 960, the
    // middle of the bar.
    rect(707.0f, 132.0f, 707.0f + 506.0f * m_scanProgress, 158.0f, scanTinted(m_color, 0.25f, 0.95f));

    CGUIFont* font = scanFont(*this, C_SCAN_FONT);
    const CString label = scanLabel(target);
    drawShadowedText(font, hudToScreenX(960.0f) - scanTextWidth(font, label) * 0.5f, hudToScreenY(12.0f), label,
                     m_color);
    // The number comes from the record's own progress, not from the eased m_scanProgress, so it
    // can run ahead of the fill while the bar catches up.
    const CString percent = scanPercentText(record->m_scoutingProgress.getValue());
    drawShadowedText(font, hudToScreenX(960.0f) - scanTextWidth(font, percent) * 0.5f,
                     hudToScreenY(145.0f) - scanLineHeight(font) * 0.5f, percent, m_color);
}

// Adds up the bumps of the echoes at each sample and notes which echo is strongest there. Owners
// count from 1, as 0 stands for a sample that no echo owns; readers must subtract 1 to index the
// echoes.
void CHUDPipe::sampleSpectrum(const CArray<SScanEcho>& echoes, float (&sums)[C_SPECTRUM_SAMPLES],
                              std::uint32_t (&owners)[C_SPECTRUM_SAMPLES])
{
    for (std::uint32_t j = 0; j < C_SPECTRUM_SAMPLES; ++j)
    {
        const float x = scanSampleX(j);
        float sum = 0.0f;
        float best = 0.0f;
        std::uint32_t owner = 0;
        for (std::uint64_t k = 0; k < echoes.getSize(); ++k)
        {
            const SScanEcho& echo = echoes[static_cast<unsigned int>(k)];
            const float bump = scanBump(x, echo.m_smoothedValue, echo.m_smoothedPeriod) * echo.m_smoothedStrength;
            sum += bump;
            // A later echo takes the sample only by a clear margin, so the earlier of two near
            // equals keeps it: with a best of 0.5 it needs more than 0.50505. As best starts at 0,
            // bumps up to 0.005 leave the sample without an owner.
            if (bump > 1.0001f * best + 0.005f)
            {
                best = bump;
                owner = static_cast<std::uint32_t>(k + 1);
            }
        }
        sums[j] = sum;
        owners[j] = owner;
    }
}

// Blends from neutral towards a side by the ratio's distance from 1: below 1 is the ally's side,
// above 1 the enemy's. Exactly 1, or no number, gives the neutral colour unchanged.
SColorF CHUDPipe::echoColor(float allegiance, const SColorF& neutral, const SColorF& ally, const SColorF& enemy)
{
    const float a = allegiance;
    if (a == 1.0f || std::isnan(a))
    {
        return neutral;
    }
    const bool friendly = a < 1.0f;
    // f is the neutral colour's share, and the power of 64 makes it fall fast: a ratio of 0.99
    // leaves about 0.53, a ratio of 0.9 only about 0.001. Ratios above 1 are inverted first, so
    // both sides fade alike.
    const float f = std::pow(friendly ? a : 1.0f / a, 64.0f);
    const SColorF& side = friendly ? ally : enemy;
    // The exponent shrinks from 3 near a ratio of 1 towards 0 far from it, which brightens
    // channels between 0 and 1. At a ratio of 0 it is 0, and the red, green and blue all become 1.
    const float power = friendly ? 3.0f * a : 3.0f / a;
    // A negative allegiance would raise 0 to a negative power: the colour stays within [0, 1].
    const auto shade = [&](float n, float other) {
        return std::clamp(std::pow(f * n + (1.0f - f) * other, power), 0.0f, 1.0f);
    };
    return SColorF(shade(neutral.r, side.r), shade(neutral.g, side.g), shade(neutral.b, side.b),
                   f * neutral.a + (1.0f - f) * side.a);
}

// Shown only with the HUD on, the camera not external and the actor's scanner switched on.
void CHUDPipe::drawScannerSpectrum()
{
    CMyEntity* actor = m_hudLevel != 0 && !_cameraIsExternal() ? getPlayerActor() : nullptr;
    CScannerComponent* scanner = scanComponent<CScannerComponent>(actor);
    if (scanner == nullptr || !scanner->m_scan.getValue())
    {
        return;
    }
    const auto x = [this](float hx) { return hudToScreenX(hx); };
    const auto y = [this](float hy) { return hudToScreenY(hy); };
    beginUntextured();
    drawRect(x(705.0f), y(220.0f), x(1215.0f), y(310.0f),
             scanTinted(m_color, 0.05f * m_brightness, m_color.a * 0.25f * m_brightness));

    // Static, so shared by all pipes and kept between calls; sampleSpectrum refills both arrays
    // before they are read.
    static float s_sums[C_SPECTRUM_SAMPLES];
    static std::uint32_t s_owners[C_SPECTRUM_SAMPLES];
    const CArray<SScanEcho>& echoes = scanner->m_echoes;
    sampleSpectrum(echoes, s_sums, s_owners);

    const SColorF axis = scaleColor(m_color, m_brightness);
    float ticks[7];
    for (int i = 0; i <= 6; ++i)
    {
        // Seven ticks split the axis into six equal parts, from x 710 to x 1210; the labels below
        // read them as 10 to the power 0 up to 6.
        ticks[i] = C_SPECTRUM_LEFT + C_SPECTRUM_WIDTH * static_cast<float>(i) / 6.0f;
        drawLine(x(ticks[i]), y(305.0f), x(ticks[i]), y(297.0f), axis);
    }

    // Kept from frame to frame: one colour per echo.
    static CArray<SColorF> s_echoColors;
    // Sized together with the echoes, so that index k means the same echo in both arrays and an
    // owner minus 1 is a valid index.
    s_echoColors.setSize(echoes.getSize());
    std::int64_t selected = -1;
    for (std::uint64_t k = 0; k < echoes.getSize(); ++k)
    {
        const SScanEcho& echo = echoes[static_cast<unsigned int>(k)];
        s_echoColors[static_cast<unsigned int>(k)] =
            echoColor(echo.m_smoothedRatio, m_neutralColor, m_allyColor, m_enemyColor);
        // The first echo with the tracked actor wins. The test against -1 keeps an echo whose own
        // actor ID is -1 from counting as tracked when nothing is.
        if (selected < 0 && scanner->m_trackedEcho != -1 && echo.m_actorID == scanner->m_trackedEcho)
        {
            selected = static_cast<std::int64_t>(k);
        }
    }
    for (std::uint64_t k = 0; k < echoes.getSize(); ++k)
    {
        const SScanEcho& echo = echoes[static_cast<unsigned int>(k)];
        const SColorF& color = s_echoColors[static_cast<unsigned int>(k)];
        // The disc grows with the echo's width and stops at 5 units: a width of 0 gives 1, 0.05
        // gives 3, 0.1 or more gives 5.
        const float radius = std::min(40.0f * echo.m_smoothedPeriod, 4.0f) + 1.0f;
        // An inner radius of 0 and a full turn make the band a filled disc. The step factor of 10
        // means half a radian per step, which gives 14 pairs of vertices around the circle.
        drawArcBand(x(C_SPECTRUM_LEFT + C_SPECTRUM_WIDTH * echo.m_smoothedValue), y(C_SPECTRUM_BASE), 0.0f,
                    hudToScreenWidth(radius), 0.0f, C_SPECTRUM_FULL_TURN, color, color, 10.0f);
    }

    // The curves are line strips of their own, drawn after the bumps.
    flushShapes();
    C3DRenderer* renderer = getRenderer();
    // Emits straight to the renderer rather than through the kept shapes, and relies on the
    // untextured technique begun above still being attached.
    const auto strip = [&](auto height, auto colorOf) {
        renderer->beginPrimitive(TPrimitiveType::LineStrip, ImmediateFormat::Position | ImmediateFormat::Color);
        for (std::uint32_t j = 0; j < C_SPECTRUM_SAMPLES; ++j)
        {
            // Overlapping echoes can add up to more than 1; the curve is then cut flat at the top
            // of the axis.
            const float h = std::clamp(height(j), 0.0f, 1.0f);
            renderer->resetVertexColor();
            renderer->setVertexColor(colorOf(j));
            renderer->setVertexPosition(x(C_SPECTRUM_LEFT + C_SPECTRUM_WIDTH * scanSampleX(j)),
                                        y(C_SPECTRUM_BASE - C_SPECTRUM_HEIGHT * h), 0.0f);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    };
    // With a tracked echo the whole summed curve is halved in brightness, so that the echo's own
    // curve stands out over it.
    const float dim = selected >= 0 ? 0.5f : 1.0f;
    strip([](std::uint32_t j) { return s_sums[j]; },
          [&](std::uint32_t j) {
              return scaleColor(s_owners[j] != 0 ? s_echoColors[s_owners[j] - 1] : axis, dim);
          });
    if (selected >= 0)
    {
        const SScanEcho& echo = echoes[static_cast<unsigned int>(selected)];
        const SColorF& c = s_echoColors[static_cast<unsigned int>(selected)];
        const SColorF bright(std::clamp(c.r * 4.0f, 0.0f, 1.0f), std::clamp(c.g * 4.0f, 0.0f, 1.0f),
                             std::clamp(c.b * 4.0f, 0.0f, 1.0f), std::clamp(c.a * 4.0f, 0.0f, 1.0f));
        // This curve is the tracked echo's bump alone, not the sum, so it can run below the dimmed
        // curve where echoes overlap.
        strip([&](std::uint32_t j) {
                  return scanBump(scanSampleX(j), echo.m_smoothedValue, echo.m_smoothedPeriod) * echo.m_smoothedStrength;
              },
              [&](std::uint32_t) { return bright; });
    }

    CGUIFont* base = scanFont(*this, C_SCAN_FONT);
    CGUIFont* exponent = scanFont(*this, C_SPECTRUM_EXPONENT_FONT);
    for (std::uint32_t i = 0; i <= 6; ++i)
    {
        // The last label sits left of its tick: from x 1190 its exponent starts at 1204, inside
        // the panel's edge at 1215, which a label to the right would overrun.
        const float left = i == 6 ? ticks[i] - 20.0f : ticks[i] + 4.0f;
        drawShadowedText(base, x(left), y(313.0f) - scanLineHeight(base), CString("10"), m_color);
        drawShadowedText(exponent, x(left + 14.0f), y(307.0f) - scanLineHeight(exponent), CString::fromUInt(i),
                         m_color);
    }
}

// Prefers the class name from the actor class's configuration; an unknown class or an empty name
// falls back to the text for the indicator's type.
CString CHUDPipe::targetClassText(std::uint32_t classID, std::uint8_t type) const
{
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    const SActorClassEntry* actorClass = actors != nullptr ? actors->getActorClass(classID) : nullptr;
    CString name;
    if (actorClass != nullptr && actorClass->m_config != nullptr)
    {
        name = actorClass->m_config->getRoot()->getChild("CActorComponent")->getAttribute("ClassName", CString());
    }
    return name.isEmpty() ? CString(indicatorTypeText(type)) : name;
}

// y0 is the top of the bar in reference units; the shield and armor row starts 36 units below it.
void CHUDPipe::drawTargetInfo(float y0)
{
    CMyEntity* actor = m_hudLevel != 0 ? getPlayerActor() : nullptr;
    const std::int32_t targetID = m_targetSelector->getTargetActorID();
    const SClientIndicatorInfo* target =
        actor != nullptr && targetID != -1 ? m_indicators->getIndicator(static_cast<std::uint32_t>(targetID)) : nullptr;
    if (target == nullptr || target->m_active == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const std::uint8_t viewedTeam = player != nullptr ? player->getTeamID() : 255;
    // Team 255 is tested first. Without a player the viewed team is 255 too, and a target without
    // a team would otherwise take the player's own colour.
    const SColorF& base = target->m_teamID == 255 ? m_neutralColor
                          : target->m_teamID == viewedTeam ? m_color
                                                           : m_enemyColor;
    beginUntextured();
    drawRect(hudToScreenX(1620.0f), hudToScreenY(y0), hudToScreenX(1810.0f), hudToScreenY(y0 + 30.0f),
             scaleColor(base, m_brightness));

    CGUIFont* font = scanFont(*this, C_TARGET_INFO_FONT);
    const SColorF ink = scanTinted(base, 0.05f * m_brightness, base.a * m_brightness);
    CString name = target->m_name;
    const CString className = targetClassText(target->m_classID, target->m_type);
    // The name and the class side by side in the bar: both set smaller, down to half their size, while they do
    // not fit, then the name cut short.
    const float room = hudToScreenWidth(1806.0f - 1624.0f - C_TARGET_INFO_GAP);
    CGUIFont* fitted = font;
    // Tries the sizes from 30 down to 15 and stops at the first that fits the 174 units of room;
    // if none does, fitted stays at 15.
    for (std::uint32_t size = C_TARGET_INFO_FONT; size >= C_TARGET_INFO_FONT / 2; --size)
    {
        fitted = scanFont(*this, size);
        if (scanTextWidth(fitted, name) + scanTextWidth(fitted, className) <= room)
        {
            break;
        }
    }
    if (scanTextWidth(fitted, name) + scanTextWidth(fitted, className) > room)
    {
        const CString ellipsis("...");
        // Stops at an empty name even if the class alone is too wide, so the class is never
        // shortened.
        while (!name.isEmpty() &&
               scanTextWidth(fitted, name) + scanTextWidth(fitted, ellipsis) + scanTextWidth(fitted, className) > room)
        {
            // The last character, whole (UTF-8).
            name = limitTextBytes(name, static_cast<std::size_t>(name.getLength() - 1));
        }
        name += ellipsis;
    }
    // Half the difference in line height moves smaller text down, which keeps it centred where the
    // full size would stand.
    const float top = hudToScreenY(y0 + 4.0f) + (scanLineHeight(font) - scanLineHeight(fitted)) * 0.5f;
    drawShadowedText(fitted, hudToScreenX(1624.0f), top, name, ink);
    drawShadowedText(fitted, hudToScreenX(1806.0f) - scanTextWidth(fitted, className), top, className, ink);

    const CActorComponent* actorComp = scanComponent<CActorComponent>(actor);
    // Two percentages packed in 16 bits, read from the player's own actor component: 0x3219 is a
    // shield of 50 and an armor of 25.
    const std::uint16_t stats = actorComp != nullptr ? actorComp->m_selectedActorStats.getValue() : 0;
    const int shield = stats >> 8;
    const int armor = stats & 0xFF;
    const SColorF text = scaleColor(base, m_brightness);
    // A value of 0 hides its icon and number; the other stat keeps its fixed place.
    const auto stat = [&](int value, float left, const char* icon) {
        if (value <= 0)
        {
            return;
        }
        drawIcon(hudToScreenX(left), hudToScreenY(y0 + 36.0f), hudToScreenX(left + 30.0f), hudToScreenY(y0 + 66.0f),
                 CNameTag(icon).getID(), base, 0.0f);
        char percent[16];
        std::snprintf(percent, sizeof(percent), "%d%%", value);
        drawShadowedText(font, hudToScreenX(left + 36.0f), hudToScreenY(y0 + 40.0f), CString(percent), text);
    };
    stat(shield, 1620.0f, "Shield");
    stat(armor, 1720.0f, "Armor");
}
