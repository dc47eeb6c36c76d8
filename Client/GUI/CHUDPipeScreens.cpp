/*
 * Draws the HUD's full-screen states: the start menu, the banner around an observed actor, the
 * line about spawning from a carrier, and the match score under the menu tab. Which parts appear
 * depends on the client's state, read through screenState, and on the actors the player views and
 * controls. Texts come from _localized, with names, counts and key names substituted, and are then
 * placed in reference units. renderUnderMenuTab sets up its own camera and projection, while the
 * draw methods expect that to be done already.
 */
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameSettings.h"
#include "IEngine/CApplication.h"
#include "IGUI/Text/CGUIFont.h"
#include "IInput/CInputMapper.h"
#include "IInput/CKeyCodeNames.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_SCREEN_SMALL_FONT = 24;
    constexpr std::uint32_t C_SCREEN_LARGE_FONT = 32;
    constexpr std::uint32_t C_SCREEN_NAME_FONT = 52;

    // A missing client or state manager reads as None, so callers can compare states without
    // testing pointers.
    TClientState screenState(CClient* client)
    {
        return client != nullptr && client->m_stateManager != nullptr ? client->m_stateManager->m_state
                                                                        : TClientState::None;
    }

    float screenTextWidth(CGUIFont* font, const CString& text)
    {
        return font != nullptr ? font->measureText(text) : 0.0f;
    }

    float screenLineHeight(CGUIFont* font)
    {
        return font != nullptr ? static_cast<float>(font->getSize()) : 0.0f;
    }
} // namespace

// Without a client the lookup still runs, with a null application.
CString CHUDPipe::_localized(const char* id) const
{
    CClient* client = m_client.get();
    return localizedText(client != nullptr ? client->m_application.get() : nullptr, id);
}

// Gives the keys bound to an event, joined by "+", for use in the hints. An event the mapper does
// not know gives an empty text.
CString CHUDPipe::eventKeysText(const char* eventName) const
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const CInputMapper* mapper = application != nullptr ? application->m_inputMapper.get() : nullptr;
    const std::uint32_t event = mapper != nullptr ? mapper->findEvent(CNameTag(eventName)) : CInputMapper::NotFound;
    // This also covers a missing mapper, as the line above turns it into NotFound; below here the
    // mapper is not null.
    if (event == CInputMapper::NotFound)
    {
        return CString();
    }
    return mapper->getKeyCodeNames().keysToDisplayString(mapper->getEventKeys(event, 0), "+");
}

void CHUDPipe::drawMenuScreen()
{
    const auto x = [this](float hx) { return hudToScreenX(hx); };
    const auto y = [this](float hy) { return hudToScreenY(hy); };
    if (m_titleLogoTexture != nullptr)
    {
        const float halfWidth = hudToScreenWidth(0.375f * static_cast<float>(m_titleLogoTexture->getWidth()));
        // The height goes through hudToScreenWidth as well, so both sides share one scale and the
        // logo keeps its proportions. Half sizes of 0.375 draw it at 0.75 of its size: 800 texels
        // span 600 reference units.
        const float halfHeight = hudToScreenWidth(0.375f * static_cast<float>(m_titleLogoTexture->getHeight()));
        beginTextured(m_titleLogoTexture.get());
        drawTexturedRect(x(1300.0f) - halfWidth, y(130.0f) - halfHeight, x(1300.0f) + halfWidth, y(130.0f) + halfHeight,
                         SVec4DF(0.0f, 0.0f, 1.0f, 1.0f), SColorF(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
    }
    CGUIFont* small = getFont(C_SCREEN_SMALL_FONT);
    const CString version = substituteTextArguments(_localized("UI_Game_Version"), g_productVersion);
    drawShadowedText(small, x(110.0f), y(1010.0f) - screenLineHeight(small), version, m_neutralColor);
    CGUIFont* large = getFont(C_SCREEN_LARGE_FONT);
    const CString prompt = _localized("UI_Menu_WaitForInput");
    // The factor swings between 0 and 1 and starts at 1; with 4 * m_time, one pulse lasts about
    // 1.57 units of m_time.
    drawShadowedText(large, x(1810.0f) - screenTextWidth(large, prompt), y(1010.0f) - screenLineHeight(large), prompt,
                     scaleColor(m_neutralColor, 0.5f * std::cos(4.0f * m_time) + 0.5f));
}

void CHUDPipe::drawObserverBanner()
{
    if (m_hudLevel == 0)
    {
        return;
    }
    const auto x = [this](float hx) { return hudToScreenX(hx); };
    const auto y = [this](float hy) { return hudToScreenY(hy); };
    beginUntextured();
    const SColorF band(0.0f, 0.003f, 0.003f, 0.9f);
    const SColorF edge(0.25f, 0.25f, 0.25f, 1.0f);
    // Two bands of equal height, 75 units at the top and 75 at the bottom, each with a line along
    // its inner edge.
    drawRect(x(560.0f), y(0.0f), x(1360.0f), y(75.0f), band);
    drawRect(x(560.0f), y(1005.0f), x(1360.0f), y(1080.0f), band);
    drawLine(x(560.0f), y(75.0f), x(1360.0f), y(75.0f), edge);
    drawLine(x(560.0f), y(1005.0f), x(1360.0f), y(1005.0f), edge);

    CClient* client = m_client.get();
    const TClientState state = screenState(client);
    // States other than these three leave the title null, and the band is then drawn without one.
    const char* title = state == TClientState::SpawnMenu    ? "UI_Spawn_Mode"
                        : state == TClientState::Observing  ? "UI_Spectator_Mode"
                        : state == TClientState::Spectating ? "UI_Killcam_Mode"
                                                            : nullptr;
    CGUIFont* small = getFont(C_SCREEN_SMALL_FONT);
    // Centres on x 960, the middle of the bands from 560 to 1360.
    const auto centred = [&](CGUIFont* font, float top, const CString& text, const SColorF& color) {
        drawShadowedText(font, x(960.0f) - screenTextWidth(font, text) * 0.5f, y(top), text, color);
    };
    if (title != nullptr)
    {
        centred(small, 10.0f, _localized(title), m_neutralColor);
    }

    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player != nullptr && player->m_viewedActorID != CClientPlayer::C_NONE)
    {
        const SClientIndicatorInfo* indicator = m_indicators->getIndicator(player->m_viewedActorID);
        // An inactive indicator gives an empty name, which drawShadowedText skips.
        const CString name = indicator != nullptr && indicator->m_active != 0 ? indicator->m_name : CString();
        const SColorF color = SHUDTeamColors::color(player->m_playerTeamID, player->getTeamID(), false, m_neutralColor);
        centred(getFont(C_SCREEN_NAME_FONT), 30.0f, name, color);
    }

    // While observing, the hints for respawning and changing the viewed actor are left out; the
    // other states go on to draw them.
    if (state == TClientState::Observing)
    {
        return;
    }
    const CString respawn = substituteTextArguments(_localized("UI_Spectator_Respawn"), eventKeysText("Respawn"));
    centred(small, 1030.0f, respawn, m_neutralColor);
    const CString previous = substituteTextArguments(_localized("UI_Spectator_Prev"), eventKeysText("PrevSpectator"));
    // Both outer hints keep 16 units from the band's edges: 576 from 560 on the left, 1344 from
    // 1360 on the right.
    drawShadowedText(small, x(576.0f), y(1030.0f), previous, m_neutralColor);
    const CString next = substituteTextArguments(_localized("UI_Spectator_Next"), eventKeysText("NextSpectator"));
    drawShadowedText(small, x(1344.0f) - screenTextWidth(small, next), y(1030.0f), next, m_neutralColor);
}

// Fills text and color and returns true when there is something to say; otherwise it returns false
// and leaves both as they were.
bool CHUDPipe::spawnStateLine(CString& text, SColorF& color)
{
    CMyEntity* actor = m_hudLevel != 0 && !_cameraIsExternal() ? getPlayerActor() : nullptr;
    CModulesComponent* modules = actor != nullptr ? *actor->getComponent<CModulesComponent>() : nullptr;
    // The code tells three cases apart: 0 shows nothing, 2 reads as available, and other values
    // read as unavailable.
    const std::uint32_t availability = modules != nullptr ? modules->getCarrierSpawnState() : 0;
    if (availability == 0)
    {
        return false;
    }
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // The actor cannot be null here, as a null actor gives no modules and has already returned
    // above.
    CCarrierComponent* carrier = *actor->getComponent<CCarrierComponent>();
    // The waiting count is shown only when the player views the actor they control and that actor
    // is a carrier; otherwise the line states the availability. The colour follows the
    // availability in both cases.
    if (carrier != nullptr && player != nullptr && player->m_controlledActorID == player->m_viewedActorID)
    {
        char count[16];
        std::snprintf(count, sizeof(count), "%hu", carrier->m_awaitingSpawnCount.getValue());
        text = substituteTextArguments(_localized("UI_SpawnState_Awaiting"), CString(count));
    }
    else
    {
        text = _localized(availability == 2 ? "UI_SpawnState_Available" : "UI_SpawnState_Unavailable");
    }
    color = availability == 2 ? m_allyColor : m_enemyColor;
    return true;
}

void CHUDPipe::drawSpawnState()
{
    CString text;
    SColorF color;
    if (!spawnStateLine(text, color))
    {
        return;
    }
    CGUIFont* font = getFont(C_SCREEN_LARGE_FONT);
    // Under the observer banner's title and name the line sits over its bottom band, by the key that launches.
    const float bottom = hudToScreenY(m_observing ? 1000.0f : 40.0f);
    // Text is placed by its top, so the line height is taken off to make it end at the chosen
    // bottom.
    drawShadowedText(font, hudToScreenX(960.0f) - screenTextWidth(font, text) * 0.5f, bottom - screenLineHeight(font),
                     text, color);
}

void CHUDPipe::renderUnderMenuTab(CCamera* camera)
{
    setHUDStates();
    setCamera(camera, true, true);
    getRenderer()->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    _setScreenProjection();
    // Closes a batch left open earlier, so that the next begin call attaches its technique afresh.
    endBatch();
    const TClientState state = screenState(m_client.get());
    // Compares by order, so the states that show the score must stay next to each other in
    // TClientState, with SpawnMenu first and Spectating last.
    if (state >= TClientState::SpawnMenu && state <= TClientState::Spectating)
    {
        drawMatchScore(false);
    }
    // Draws the shapes drawMatchScore may have left kept, while this camera and projection are
    // still set, and detaches the technique.
    endBatch();
}
