// The HUD's per-frame update: gauges, the HUD level, the match score and clock, the server-state popup and the
// player's state.
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientRingRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

// Eases the shown value towards the real one and returns a fade from 0 to 1 that marks a recent
// loss. A loss counts only when one call sees a drop of more than 0.05% of the maximum: with a
// maximum of 1000, falling from 800 to 799 counts, falling to 799.6 doesn't. A slow drain can pass
// unmarked, because m_last follows the value in every call.
float SHUDGauge::update(float value, float maximum, float rate, float dt)
{
    // The part of the gap left after dt, independent of the frame rate. A rate of 0.95 leaves 0.05
    // after one second, so a gauge at 100 whose value drops to 50 shows 52.5 by then.
    const float d = std::pow(1.0f - rate, dt);
    // Rounding up keeps a nearly empty gauge from settling at zero: with 0.2 points left it eases
    // towards 1.
    m_value = std::max(0.0f, std::ceil(value) * (1.0f - d) + d * m_value);
    if (m_last - value > maximum * 0.0005f)
    {
        m_hitTimer = 0.0f;
        m_hit = 1.0f;
    }
    else
    {
        m_hitTimer += dt;
        // The mark holds for half a second after the last counted loss, and a new loss restarts
        // the wait.
        if (m_hitTimer >= 0.5f)
        {
            m_hit = 0.0f;
        }
    }
    m_last = value;
    m_hitFade = std::clamp(m_hitFade + (m_hit > 0.5f ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
    return m_hitFade;
}

namespace
{
    // Together these two make the emission history cover one second: 100 samples, 0.01 s apart.
    constexpr std::size_t C_EMISSION_SAMPLES = 100;
    constexpr float C_EMISSION_STEP = 0.01f;

    template <class T>
    T* hudComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }
} // namespace

// Ship gauges, flicker and team scores advance only while the player has an actor; without one the
// HUD goes to full brightness and is visible. Popups, text areas, radars and the server-state
// popup are updated either way. Eased values use a power of dt, so their speed doesn't depend on
// the frame rate.
void CHUDPipe::update(float dt)
{
    m_frameTime = dt;
    // Wrapping keeps the float small enough for a single frame's dt to still register when added.
    m_time = std::fmod(m_time + dt, 10000.0f);
    CRenderPipe::update(dt);

    const float helpK = std::pow(0.00010001659f, dt);
    m_helpScreenAlpha = helpK * m_helpScreenAlpha + (1.0f - helpK) * (m_helpScreen != 0 ? 1.0f : 0.0f);
    // A request for the pulse lasts one update: the latch is turned into 0 or 1 and then cleared,
    // so it has to be set again before the next update for the pulse to go on.
    m_leadPulse = m_leadPulseLatch > 0.5f ? 1.0f : 0.0f;
    m_leadPulseLatch = 0.0f;
    m_fade = std::clamp(m_fade + (m_fadeDirection == 1 ? 2.0f : -2.0f) * dt, 0.0f, 1.0f);
    // The share of the gap closed in this frame, 95% over one second. The flashes decay by it, and
    // the heat further down is eased with the same factor.
    const float flashT = 1.0f - std::pow(0.050000012f, dt);
    for (float& flash : m_flashes)
    {
        flash *= 1.0f - flashT;
    }
    m_scoreStableTime += dt;

    CClient* client = m_client.get();
    if (m_debugGraphsVisible)
    {
        _sampleGraphs(dt);
    }
    if (m_tradeRoute != nullptr)
    {
        m_tradeRoute->update(dt);
    }
    m_leaderboard->update(dt);

    // Automatic (1) is a setting only: the combat level while the player is in combat, else exploration,
    // announced when it changes.
    const std::uint32_t previousLevel = m_hudLevel;
    // A negative setting counts as 0, the level at which drawMatchScore draws nothing. The old
    // level has to be saved before this line, which may put the automatic value 1 in its place for
    // a moment.
    m_hudLevel = static_cast<std::uint32_t>(std::max(m_hudLevelSetting, 0));
    if (_clientStateIn(TClientState::SpawnMenu, TClientState::SpawnMenu))
    {
        // Since this is not 1, the automatic branch below is skipped and announces nothing in the
        // spawn menu.
        m_hudLevel = 2;
    }
    if (m_hudLevel == 1)
    {
        const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        m_hudLevel = player != nullptr && player->m_combat != 0 ? 3 : 2;
        if (m_hudLevel != previousLevel)
        {
            static const CNameTag s_autoLevel("AutoHUDLevel");
            const char* text = m_hudLevel == 3 ? "UI_HudLevel_Combat" : "UI_HudLevel_Exploration";
            m_warnings->setWarning(s_autoLevel, localizedText(client != nullptr ? client->m_application.get() : nullptr, text),
                                   CString(), 5.0f, 2);
        }
    }

    CMyEntity* actor = getPlayerActor();
    if (actor == nullptr)
    {
        m_brightness = 1.0f;
        m_visible = true;
    }
    else
    {
        CActorComponent* actorComp = hudComponent<CActorComponent>(actor);
        m_emissionTimer += dt;
        while (m_emissionTimer >= C_EMISSION_STEP)
        {
            // The fmod bounds the catching up after a long frame. With 2.5 s pending, the first
            // step leaves 2.49, which wraps to 0.49, so about 50 samples are added and not 250.
            m_emissionTimer = std::fmod(m_emissionTimer - C_EMISSION_STEP, 1.0f);
            const float r = static_cast<float>(std::rand()) / 32767.0f;
            const float emission = actorComp != nullptr ? actorComp->m_energyEmissions.getValue() : 0.0f;
            // As r goes from 0 to 1 the factor goes from 0.75 to about 1.33, so even a steady
            // emission gives an uneven history.
            m_emissionHistory.add(emission * (r * 0.5833334f + 0.75f));
            while (m_emissionHistory.getSize() > C_EMISSION_SAMPLES)
            {
                m_emissionHistory.removeAt(0);
            }
        }
        if (CHullComponent* hull = hudComponent<CHullComponent>(actor))
        {
            m_armorGauge.update(hull->m_hitPoints.getValue(), hull->m_maxHitPoints.getValue(), 0.95f, dt);
        }
        if (CShieldComponent* shield = hudComponent<CShieldComponent>(actor))
        {
            m_shieldGauge.update(shield->m_shieldPoints.getValue(), shield->m_maxShieldPoints.getValue(), 0.95f, dt);
        }
        CEngineComponent* engine = hudComponent<CEngineComponent>(actor);
        if (engine != nullptr)
        {
            m_energyGauge.update(engine->m_energyPoints.getValue(), engine->m_maxEnergyPoints.getValue(), 0.95f, dt);
            m_heat = std::max(0.0f, (1.0f - flashT) * m_heat + flashT * std::ceil(engine->m_heatPoints.getValue()));
            const float k = std::pow(0.0009999871f, dt);
            const float powered = static_cast<int>(engine->m_powerState.getValue()) == 1 ? 1.0f : 0.0f;
            // The target is 0.25 without power and grows with the output factor: 0.5 gives 0.625,
            // 1 gives full brightness. A thousandth of the gap is left after one second.
            m_brightness = k * m_brightness + (1.0f - k) * (0.25f + 0.75f * powered * engine->m_outputFactor);
        }
        else
        {
            m_brightness = 1.0f;
        }
        _easeScanProgress(dt);
        const auto status = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_actorStatus.getValue()) : 0u;
        if ((status & 0x80u) != 0)
        {
            m_flickerTimer += dt;
            if (m_flickerTimer >= 0.1f)
            {
                m_flickerTimer = 0.0f;
                // Two 15-bit draws are joined into one larger number. The test below passes for 11
                // of 101 remainders, so each tenth of a second has roughly an 11% chance of
                // switching the HUD on or off.
                const std::uint32_t high = static_cast<std::uint32_t>(std::rand() & 0x7FFF) << 16;
                const std::uint32_t r = high + static_cast<std::uint32_t>(std::rand() & 0x7FFF);
                if (r % 101 <= 10)
                {
                    m_visible = !m_visible;
                }
            }
        }
        else
        {
            // Needed when the flicker ends, since its last switch may have left the HUD hidden.
            m_visible = true;
        }
        _easeTeamScores(dt);
    }
    _updateStatisticsLine(dt);

    if (m_radialMenu->isOpen())
    {
        m_radialMenu->m_openTime += dt;
        m_radialMenu->rebuild();
    }
    m_indicators->update(dt);
    m_targetSelector->validate();
    for (CClientTextArea* area : {m_messageArea.get(), m_chatArea.get(), m_notificationArea.get()})
    {
        area->update(dt);
    }
    m_warnings->update(dt);

    if (!m_popups.isEmpty())
    {
        // The reference keeps the popup alive until this block is done, even after its removal
        // from the queue. Only the first entry is updated, so those behind it don't advance here
        // until it has finished.
        CRefPtr<CClientPopupInfo> first = m_popups[0];
        if (first != nullptr)
        {
            first->update(dt);
        }
        if (first == nullptr || first->m_finished)
        {
            m_popups.removeAt(0);
        }
    }
    m_sphericalRadar->update(dt);
    m_ringRadar->update(dt);
    m_frontBackRadar->update(dt);
    _updateServerStatePopup();
}

// Draws in three layers, each over the one before: plain rectangles, icons, then text. Positions
// are in HUD units and pass through hudToScreenX and hudToScreenY. Digits and bar both use the
// eased m_teamScores, so they move together. Without a font, the bars and icons are still drawn.
void CHUDPipe::drawMatchScore(bool withClock)
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    // The controlled ship's team, else the player's own.
    const std::uint8_t viewer = player != nullptr ? player->getControlledTeamID() : SHUDTeamColors::C_NO_TEAM;
    const SColorF c0 = SHUDTeamColors::color(viewer, 0, false, m_neutralColor);
    const SColorF c1 = SHUDTeamColors::color(viewer, 1, false, m_neutralColor);
    const float split = matchScoreSplit(m_teamScores[0], m_teamScores[1], m_teamScores[2]);
    const auto rect = [this](float x0, float y0, float x1, float y1, const SColorF& color) {
        drawRect(hudToScreenX(x0), hudToScreenY(y0), hudToScreenX(x1), hudToScreenY(y1), color);
    };
    const auto tinted = [](const SColorF& c, float k, float a) { return SColorF(c.r * k, c.g * k, c.b * k, a); };
    beginUntextured();
    rect(810.0f, 5.0f, 1110.0f, 30.0f, tinted(m_neutralColor, 0.25f, 0.5f));
    rect(812.0f, 7.0f, 1108.0f, 28.0f, SColorF(0.0f, 0.0f, 0.0f, 0.5f));
    rect(814.0f, 9.0f, split, 26.0f, tinted(c0, 0.1f, 0.95f));
    rect(split, 9.0f, 1106.0f, 26.0f, tinted(c1, 0.1f, 0.95f));
    rect(746.0f, 5.0f, 806.0f, 30.0f, tinted(c0, 0.005f, 0.95f));
    rect(1114.0f, 5.0f, 1174.0f, 30.0f, tinted(c1, 0.005f, 0.95f));
    // _gatherPlayerState sets m_observing, so the clock is left out in the spawn menu and while
    // observing or spectating.
    const bool clock = withClock && !m_observing;
    if (clock)
    {
        rect(935.0f, 32.0f, 985.0f, 52.0f, SColorF(0.0f, 0.0f, 0.0f, 0.95f));
    }
    static const std::uint32_t s_objective = CNameTag("ObjectiveMatch").getID();
    static const std::uint32_t s_team0 = CNameTag("Team0").getID();
    static const std::uint32_t s_team1 = CNameTag("Team1").getID();
    const auto icon = [this](float x0, float y0, float x1, float y1, std::uint32_t name, const SColorF& color) {
        if (color.a > C_ALPHA_EPSILON)
        {
            drawIcon(hudToScreenX(x0), hudToScreenY(y0), hudToScreenX(x1), hudToScreenY(y1), name, color, 0.0f);
        }
    };
    icon(split - 12.0f, 5.5f, split + 12.0f, 29.5f, s_objective, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    icon(710.0f, 1.5f, 742.0f, 33.5f, s_team0, c0);
    icon(1178.0f, 1.5f, 1210.0f, 33.5f, s_team1, c1);

    CClientUIManager* ui = client != nullptr ? client->m_uiManager.get() : nullptr;
    CGUIFont* font = ui != nullptr ? ui->getFont(C_MATCH_SCORE_FONT) : nullptr;
    if (font == nullptr)
    {
        return;
    }
    beginText();
    const float h = static_cast<float>(font->getSize());
    // Centres across only. y is taken as given, which is why the scores subtract half the font
    // size from their middle line at 17.5.
    const auto centred = [&](float x, float y, const CString& text, const SColorF& color) {
        drawText(font, hudToScreenX(x) - font->measureText(text) * 0.5f, y, text, color);
    };
    CString score;
    score.format("%u", static_cast<unsigned>(static_cast<std::int32_t>(m_teamScores[0])));
    centred(776.0f, hudToScreenY(17.5f) - h * 0.5f, score, c0);
    score.format("%u", static_cast<unsigned>(static_cast<std::int32_t>(m_teamScores[1])));
    centred(1144.0f, hudToScreenY(17.5f) - h * 0.5f, score, c1);
    if (clock)
    {
        centred(960.0f, hudToScreenY(34.0f), matchClockText(global != nullptr ? global->m_globalTimer.getValue() : 0.0),
                SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

// Gives the x position where the bar's two colours meet, from 812 to 1108. All three scores count
// in the total: 30, 10 and 20 give a share of 30/60, so the split is 812 + 148 = 960, the middle.
// With no points it is the middle too, which avoids dividing by zero.
float CHUDPipe::matchScoreSplit(float s0, float s1, float s2)
{
    const float sum = s0 + s1 + s2;
    const float share = sum > 0.0f ? std::clamp(s0 / sum, 0.0f, 1.0f) : 0.5f;
    return 812.0f + 296.0f * share;
}

// Shows hours and minutes and drops the seconds: 4530 s is one hour and 930 s, which gives 1 and
// 15. Numbers below ten are padded with a space, not a zero.
CString CHUDPipe::matchClockText(double seconds)
{
    const auto t = static_cast<std::int32_t>(seconds);
    CString text;
    text.format("%2d : %2d", t / 3600, (t % 3600) / 60);
    return text;
}

void CHUDPipe::_easeTeamScores(float dt)
{
    CClient* client = m_client.get();
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    if (global == nullptr)
    {
        return;
    }
    float scores[3];
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        scores[i] = static_cast<float>(global->m_teamScore[i]->getValue());
        // The shown score is cut to a whole number before the comparison, and this frame's easing
        // has not been applied yet. A shown 99.9 against 100 differs by 1 and counts as settled;
        // 98.9 differs by 2 and restarts the stable time.
        if (std::fabs(std::trunc(m_teamScores[i]) - scores[i]) > 1.0f)
        {
            m_scoreStableTime = 0.0f;
        }
    }
    // Half the gap closes each second: from 0 towards 100, the score shows 50 after one second and
    // 75 after two.
    const float k = 1.0f - std::pow(0.5f, dt);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        m_teamScores[i] = scores[i] * k + m_teamScores[i] * (1.0f - k);
    }
}

// Keeps one popup for phases 2 and 4 and rewrites its text every frame, so the countdown stays
// current. The pointer tells whether one is up. Any other phase, or no game state, lets it go, and
// the next matching phase adds a new one.
void CHUDPipe::_updateServerStatePopup()
{
    CClient* client = m_client.get();
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    const auto phase = global != nullptr ? static_cast<std::uint8_t>(global->m_globalState.getValue()) : 0u;
    if (phase != 2 && phase != 4)
    {
        if (m_serverStatePopup != nullptr)
        {
            // It fades out within its last second.
            m_serverStatePopup->m_elapsed = m_serverStatePopup->m_duration - 1.0f;
            m_serverStatePopup = nullptr;
        }
        return;
    }
    if (m_serverStatePopup == nullptr)
    {
        m_serverStatePopup = addPopup(0);
        m_serverStatePopup->m_duration = CClientPopupInfo::C_LONGEST_DURATION;
    }
    // Neither client nor global can be null here, because phase is nonzero only when both were
    // found.
    CApplication* application = client->m_application.get();
    const char* stem = phase == 2 ? "UI_Server_State_Warmup_" : "UI_Server_State_Finish_";
    const auto text = [application, stem](const char* part) {
        const CString id = CString(stem) + CString(part);
        return localizedText(application, id.getBuffer());
    };
    m_serverStatePopup->m_title = text("Title");
    m_serverStatePopup->m_footer = text("Footer");
    // Converting a negative float to unsigned has no defined result, so the time is held at 0
    // first. The fraction is dropped: 9.8 s shows as 9.
    const float remaining = std::max(global->m_globalStateTimer.getValue(), 0.0f);
    m_serverStatePopup->m_text = substituteTextArguments(
        text("Text"), CString::fromUInt(static_cast<unsigned int>(remaining)));
}

// Without an actor, m_player keeps its last values, while m_observing is worked out afresh either
// way.
void CHUDPipe::_gatherPlayerState()
{
    if (CMyEntity* actor = getPlayerActor())
    {
        CNodeComponent* nodeComp = hudComponent<CNodeComponent>(actor);
        CBodyComponent* bodyComp = hudComponent<CBodyComponent>(actor);
        ORVANE_ASSERT_TEXT(nodeComp != nullptr, "playerNodeComp != nullptr");
        ORVANE_ASSERT_TEXT(bodyComp != nullptr, "playerBodyComp != nullptr");
        if (CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr)
        {
            // The node, not the body: the HUD shows the ship where the display corrections put it.
            m_player.m_position = node->getWorldPosition();
            const SMatrix44F rotation = node->getWorldOrientation().toMatrix();
            for (int row = 0; row < 4; ++row)
            {
                m_player.m_orientation[row] =
                    SVec4DF(rotation(row, 0), rotation(row, 1), rotation(row, 2), rotation(row, 3));
            }
        }
        // Zeroed first, so that a ship without a physics body reads as standing still and not at
        // its last speed.
        m_player.m_velocity = SVec3DD(0.0, 0.0, 0.0);
        m_player.m_angularVelocity = SVec3DD(0.0, 0.0, 0.0);
        if (CPhysicsBody* body = bodyComp != nullptr ? bodyComp->m_body.get() : nullptr)
        {
            const SPhysicsBodyState state = body->getCurrentState();
            m_player.m_velocity = state.linearVelocity + bodyComp->m_velocityCorrection;
            m_player.m_angularVelocity = state.angularVelocity;
        }
    }
    const CClientStateManager* states = m_client ? m_client->m_stateManager.get() : nullptr;
    const TClientState state = states != nullptr ? states->m_state : TClientState::None;
    m_observing = state == TClientState::SpawnMenu || state == TClientState::Observing ||
                  state == TClientState::Spectating;
}

// Sets the gauges straight to the actor's current values instead of easing there. Without an
// actor, only the target reference, the visibility and the lead pulse are reset.
void CHUDPipe::resetPlayerGauges()
{
    m_targetSelector->removeReferenceToActor(CClientTargetSelector::C_NONE);
    m_visible = true;
    m_leadPulse = 0.0f;
    CMyEntity* actor = getPlayerActor();
    if (actor == nullptr)
    {
        return;
    }
    m_emissionHistory.clear();
    m_emissionTimer = 0.0f;
    const auto reset = [](SHUDGauge& gauge, float raw) {
        gauge.m_value = std::max(raw, 0.0f);
        // m_last has to match the new value. Left at 1000 while the actor has 400, it would make
        // the next SHUDGauge::update see a loss of 600 and mark a hit.
        gauge.m_last = std::max(raw, 0.0f);
        gauge.m_hit = 0.0f;
        gauge.m_hitTimer = 0.0f;
    };
    if (CHullComponent* hull = hudComponent<CHullComponent>(actor))
    {
        reset(m_armorGauge, hull->m_hitPoints.getValue());
    }
    if (CShieldComponent* shield = hudComponent<CShieldComponent>(actor))
    {
        reset(m_shieldGauge, shield->m_shieldPoints.getValue());
    }
    if (CEngineComponent* engine = hudComponent<CEngineComponent>(actor))
    {
        reset(m_energyGauge, engine->m_energyPoints.getValue());
        m_heat = std::max(0.0f, engine->m_heatPoints.getValue());
    }
    // Clears the marks of earlier fights but keeps the slots. CIndicatorsManager raises threat and
    // incoming again for actors that still have the player's ship selected.
    CArray<SClientIndicatorInfo>& indicators = m_indicators->getIndicators();
    for (std::uint64_t i = 0; i < indicators.getSize(); ++i)
    {
        SClientIndicatorInfo& indicator = indicators[i];
        indicator.m_hitFlashTimer = 0.0f;
        indicator.m_weakHitTimer = 0.0f;
        indicator.m_highlighted = 0;
        indicator.m_threatTimer = 0.0f;
        indicator.m_incoming = 0;
    }
}
