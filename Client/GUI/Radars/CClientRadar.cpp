/*
 * Holds what the radars have in common: the per-frame viewer data, the visibility test, the range,
 * and the rules that turn an indicator into a colour, size and icon. A radar's update calls the
 * base update for the range, gathers a frame and settles the base colour, emphasis and dimming;
 * its render applies fade and pulse before drawing the blip. Icons are resolved once at
 * construction and looked up by indicator type afterwards. The free functions at the end serve
 * texture loading, the camera matrix, target matching and drawing in the HUD's reference frame.
 */
#include "Client/GUI/Radars/CClientRadar.h"

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/Radars/RadarHelpers.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"
#include "IEngine/CApplication.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_RADAR_PI = 3.14159265358979f;
    // Bit 8 of the viewed actor's status hides the radars.
    constexpr std::uint16_t C_STATUS_NO_RADAR = 0x100;

    struct SIconNames
    {
        std::array<std::uint32_t, CClientRadar::C_MAX_TARGET_INDICATOR_TYPE> icons{};
        std::array<std::uint32_t, CClientRadar::C_MAX_TARGET_INDICATOR_TYPE> selected{};
        std::uint32_t supply = 0;
    };

    // Built once for the process; type 0 has the empty name and no icon.
    const SIconNames& iconNames()
    {
        static const SIconNames s_names = [] {
            // Each row is indexed by indicator type, with the normal icon first and the one for a
            // selected target second. The row order must match the type values, as m_type indexes
            // the arrays directly.
            const char* const table[CClientRadar::C_MAX_TARGET_INDICATOR_TYPE][2] = {
                {"", ""},
                {"TargetTriangleFill", "TargetTriangle"},
                {"TargetDiamondFill", "TargetDiamond"},
                {"TargetHexagonFill", "TargetHexagon"},
                {"TargetSquareFill", "TargetSquare"},
                {"TargetCircleFill", "TargetCircle"},
                {"TargetMissile", "TargetMissile"},
                {"TargetTorpedo", "TargetTorpedo"},
                {"NavBeacon", "NavBeacon"},
                {"Supply", "Supply"},
                {"Crate", "Crate"},
                {"ProximityMine", "ProximityMine"},
            };
            SIconNames names;
            for (std::uint32_t i = 0; i < CClientRadar::C_MAX_TARGET_INDICATOR_TYPE; ++i)
            {
                names.icons[i] = CNameTag(table[i][0]).getID();
                names.selected[i] = CNameTag(table[i][1]).getID();
            }
            names.supply = CNameTag("Supply").getID();
            return names;
        }();
        return s_names;
    }
} // namespace

CClientRadar::CClientRadar(CHUDPipe* pipe)
    : m_client(pipe != nullptr ? pipe->getClient() : nullptr), m_pipe(pipe),
      m_renderer(pipe != nullptr ? pipe->getRenderer() : nullptr)
{
    const SIconNames& names = iconNames();
    const CClientIcons* icons = pipe != nullptr ? pipe->getIcons() : nullptr;
    // A missing icon set or a zero id gives null without a lookup, so the constructor also gets
    // through with a null pipe.
    const auto find = [icons](std::uint32_t id) { return icons != nullptr && id != 0 ? icons->find(id) : nullptr; };
    for (std::uint32_t i = 0; i < C_MAX_TARGET_INDICATOR_TYPE; ++i)
    {
        // Both the name id and the found icon are kept: the flat blips are drawn by id, while
        // chooseIcon hands out both.
        m_indicatorIconNames[i] = names.icons[i];
        m_indicatorIcons[i] = find(names.icons[i]);
        ORVANE_ASSERT_TEXT(i == 0 || m_indicatorIcons[i] != nullptr, "i == 0 || m_indicatorIcons[i] != nullptr");
        m_selectedIconNames[i] = names.selected[i];
        m_selectedIcons[i] = find(names.selected[i]);
        ORVANE_ASSERT_TEXT(i == 0 || m_selectedIcons[i] != nullptr, "i == 0 || m_selectedIcons[i] != nullptr");
    }
    m_resupplyIconName = names.supply;
    m_resupplyIcon = find(names.supply);
    m_smallBlobIcon = find(CNameTag("SmallBlob").getID());
}

CClientRadar::~CClientRadar() = default;

bool CClientRadar::_gatherFrame(SFrame& frame) const
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = m_client.get();
    // A frame needs a viewed actor and a client; without them the result is false and the frame is
    // left untouched, so callers must check before using it.
    CMyEntity* viewer = pipe != nullptr ? pipe->getPlayerActor() : nullptr;
    if (viewer == nullptr || client == nullptr)
    {
        return false;
    }
    frame.viewer = viewer;
    frame.viewerID = client->m_player->m_viewedActorID;
    CActorComponent* actorComp = *viewer->getComponent<CActorComponent>();
    frame.viewerPosition = actorComp != nullptr ? actorComp->getPosition() : SVec3DD();
    frame.team = client->m_player->getTeamID();
    frame.target = pipe->getTargetSelector()->getTargetActorID();
    frame.mask = markerMask();
    return true;
}

std::uint32_t CClientRadar::_radarStyle() const
{
    const CClient* client = m_client.get();
    // Without a client the style is 0, one of the two the front and back discs accept.
    return client != nullptr ? client->m_settings.m_radar : 0u;
}

bool CClientRadar::_isShown(const SClientIndicatorInfo& indicator, std::uint32_t viewerID)
{
    // The viewed actor itself is left out, so a radar shows only what surrounds it.
    return indicator.m_active != 0 && indicator.m_actorID != viewerID;
}

bool CClientRadar::isVisible() const
{
    const CHUDPipe* pipe = m_pipe.get();
    const CClient* client = m_client.get();
    // The checks go from HUD settings to game state to the viewed actor. HUD level 0 hides the
    // radars altogether.
    if (pipe == nullptr || client == nullptr || pipe->m_hudLevel == 0 || !pipe->m_visible)
    {
        return false;
    }
    const CClientStateManager* states = client->m_stateManager.get();
    if (states == nullptr || states->m_state != TClientState::Ingame)
    {
        return false;
    }
    CMyEntity* viewer = pipe->getPlayerActor();
    if (viewer == nullptr)
    {
        return false;
    }
    CActorComponent* actorComp = *viewer->getComponent<CActorComponent>();
    // An actor without the component counts as status 0, which leaves the radar visible.
    const auto status = actorComp != nullptr ? static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue()) : 0;
    return (status & C_STATUS_NO_RADAR) == 0;
}

double CClientRadar::rangeForSpeed(double speed)
{
    // The range grows with the square root of the speed above 1: a speed of 101 adds 10. The max
    // keeps the root's argument from going negative at lower speeds.
    return C_BASE_RANGE + std::sqrt(std::max(speed - 1.0, 0.0));
}

void CClientRadar::update(float /*dt*/)
{
    // The base range is set first so that it holds when there is no viewer or no actor component,
    // instead of the last actor's range staying in force.
    m_range = C_BASE_RANGE;
    CHUDPipe* pipe = m_pipe.get();
    CMyEntity* viewer = pipe != nullptr ? pipe->getPlayerActor() : nullptr;
    if (CActorComponent* actorComp = viewer != nullptr ? *viewer->getComponent<CActorComponent>() : nullptr)
    {
        m_range = rangeForSpeed(actorComp->getLinearVelocity().length());
    }
}

SColorF CClientRadar::baseColor(const SClientIndicatorInfo& indicator, std::uint8_t viewerTeam) const
{
    const CHUDPipe* pipe = m_pipe.get();
    // An incoming indicator takes the enemy colour whatever its team. The pipe is used without a
    // test, so this may only be called once the pipe is known to exist.
    if (indicator.m_incoming != 0)
    {
        return pipe->m_enemyColor;
    }
    return pipe->getIndicatorColor(indicator.m_actorID, viewerTeam);
}

void CClientRadar::emphasize(SColorF& color, const SClientIndicatorInfo& indicator, bool target)
{
    // Being the target takes precedence over being highlighted; the factors 5 and 2 are not
    // combined.
    if (target)
    {
        color = CHUDPipe::scaleColor(color, 5.0f);
    }
    else if (indicator.m_highlighted != 0)
    {
        color = CHUDPipe::scaleColor(color, 2.0f);
    }
}

void CClientRadar::dim(SColorF& color, const SClientIndicatorInfo& indicator, std::uint32_t mask)
{
    // An indicator with none of the mask's display flags stays visible at half its alpha, and its
    // colour is untouched.
    if ((indicator.m_displayFlags & mask) == 0)
    {
        color.a *= 0.5f;
    }
}

void CClientRadar::pulse(SColorF& color, float& size, const SClientIndicatorInfo& indicator)
{
    if (indicator.m_messageTimer <= C_PULSE_EPSILON)
    {
        return;
    }
    // The hue is kept while saturation and value go to full, so the pulse shows in a vivid version
    // of the colour.
    SColorF hsv = color;
    rgbToHsv(color, hsv);
    hsv.g = 1.0f;
    hsv.b = 1.0f;
    hsvToRgb(color, hsv);
    // The phase of pi makes the wave start at -1 for a timer near 0, where the size factor is 1
    // and the icon joins its resting size without a jump. At the crest the size doubles.
    const float wave = std::cos(5.0f * indicator.m_messageTimer + C_RADAR_PI);
    // The alpha is replaced, not multiplied, and swings between 0.5 and 1. Fade or dimming applied
    // earlier is therefore lost while the pulse runs.
    color.a = wave * 0.25f + 0.75f;
    size *= wave * 0.5f + 1.5f;
}

void CClientRadar::fade(SColorF& color, float& size, const SClientIndicatorInfo& indicator)
{
    // A new indicator shrinks into place while it appears. At age 0 it has six times its size and
    // no alpha, at 0.125 w is 0.5, giving 3.5 times the size and a quarter of the alpha, and from
    // 0.25 on both are unchanged.
    const float w = std::clamp(1.0f - 4.0f * indicator.m_age, 0.0f, 1.0f);
    size *= 5.0f * w + 1.0f;
    color.a *= (1.0f - w) * (1.0f - w);
}

SColorF CClientRadar::glowColor(SColorF& color, bool highlighted)
{
    // This changes its argument as well as returning a colour: without a highlight the icon colour
    // is halved and the glow is fully transparent. With one, the icon keeps its colour, and
    // squaring the channels gives the glow a stronger tint.
    if (!highlighted)
    {
        color.r *= 0.5f;
        color.g *= 0.5f;
        color.b *= 0.5f;
        return SColorF(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return SColorF(color.r * color.r, color.g * color.g, color.b * color.b, 0.1f * color.a);
}

float CClientRadar::spinAngle(std::uint8_t type, float time)
{
    // Missiles and torpedoes turn by pi, half a turn in radians, per unit of time; other types
    // stay upright.
    return type == C_TYPE_MISSILE || type == C_TYPE_TORPEDO ? time * C_RADAR_PI : 0.0f;
}

bool CClientRadar::isLandmark(const SClientIndicatorInfo& indicator)
{
    // Landmarks are shown beyond the radar's range, but only up to a distance of their own, which
    // is separate for structures.
    if (indicator.m_type == C_TYPE_PLANET || indicator.m_type == C_TYPE_BEACON)
    {
        return indicator.m_distance < C_LANDMARK_DISTANCE;
    }
    return indicator.m_type == C_TYPE_STRUCTURE && indicator.m_distance < C_STRUCTURE_DISTANCE;
}

std::uint32_t CClientRadar::markerMask() const
{
    const CHUDPipe* pipe = m_pipe.get();
    // HUD level 2 selects the exploration flags; other levels, and a missing pipe, fall back to
    // combat.
    return pipe != nullptr && pipe->m_hudLevel == 2 ? TIndicatorDisplayFlags::MarkerExploration
                                                     : TIndicatorDisplayFlags::MarkerCombat;
}

void CClientRadar::_drawFlatBlip(const SClientIndicatorInfo& indicator, bool target, float x, float y, float size,
                                 const SColorF& color, float markerScale, bool outline) const
{
    CHUDPipe* pipe = m_pipe.get();
    static const std::uint32_t s_glow = CNameTag("LargeBlob").getID();
    constexpr float C_OUTLINE = 2.0f;
    const float brightness = pipe->m_brightness;
    const SIconChoice icon = chooseIcon(indicator, target);
    // The size comes in output pixels and is converted to reference units, because drawFrameIcon
    // converts its corners back to the screen.
    const float g = pipe->screenToHudWidth(size) * icon.m_sizeFactor;
    const float spin = spinAngle(indicator.m_type, pipe->m_time);
    SColorF lit = CHUDPipe::scaleColor(color, brightness);
    // This must come before the icon is drawn, since it also halves lit when the indicator is not
    // highlighted.
    const SColorF glow = glowColor(lit, indicator.m_highlighted != 0);
    if (indicator.m_highlighted != 0)
    {
        // Layers are drawn from back to front: the glow at four times the icon's extent, the black
        // outline, the target marker, and the icon on top.
        drawFrameIcon(*pipe, x, y, 4.0f * g, s_glow, glow, spin);
    }
    if (outline)
    {
        drawFrameIcon(*pipe, x, y, g + C_OUTLINE, icon.m_icon, SColorF(0.0f, 0.0f, 0.0f, brightness), spin);
    }
    if (target)
    {
        drawFrameIcon(*pipe, x, y, markerScale * g, icon.m_selectedIcon, lit, spin);
    }
    drawFrameIcon(*pipe, x, y, g, icon.m_icon, lit, spin);
}

CClientRadar::SIconChoice CClientRadar::chooseIcon(const SClientIndicatorInfo& indicator, bool target) const
{
    SIconChoice choice;
    // A type outside the table leaves the choice at its defaults instead of reading past the
    // arrays.
    if (indicator.m_type < C_MAX_TARGET_INDICATOR_TYPE)
    {
        choice.m_icon = m_indicatorIconNames[indicator.m_type];
        choice.m_selectedIcon = m_selectedIconNames[indicator.m_type];
        choice.m_iconEntry = m_indicatorIcons[indicator.m_type];
        choice.m_selectedEntry = m_selectedIcons[indicator.m_type];
    }
    // The resupply flag overrides the type's icons, so this has to follow the lookup by type. The
    // enlargement is left out for the target.
    if ((indicator.m_displayFlags & TIndicatorDisplayFlags::Resupply) != 0)
    {
        choice.m_icon = m_resupplyIconName;
        choice.m_selectedIcon = m_resupplyIconName;
        choice.m_iconEntry = m_resupplyIcon;
        choice.m_selectedEntry = m_resupplyIcon;
        if (!target)
        {
            choice.m_sizeFactor = 1.25f;
        }
    }
    return choice;
}

CRefPtr<CTexture> loadRadarTexture(C3DRenderer* renderer, const char* path)
{
    // The renderer must not be null, as the caller in the front and back radar makes sure. A
    // failed load is passed on as null.
    CRefPtr<CTexture> texture = renderer->getTextureManager()->loadTexture(path, CHUDPipe::C_FORMAT_SRGB, true);
    if (texture != nullptr)
    {
        // Clamping keeps filtering at the edges from blending in texels of the opposite side.
        texture->setAddressMode(TTexAddressMode::Clamp);
        texture->setFilter(TTexFilter::Anisotropic);
    }
    return texture;
}

const SMatrix44D* sceneCameraInverse(CClient* client)
{
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    if (camera == nullptr)
    {
        return nullptr;
    }
    // A dirty camera is updated first, or the inverse would belong to its earlier placement. The
    // pointer refers to the camera's own matrix, so it is valid only while the camera lives and
    // should not be stored.
    if (camera->isTransformDirty())
    {
        camera->updateTransform();
    }
    return &camera->getInverseWorldMatrix();
}

bool isTarget(const SClientIndicatorInfo& indicator, std::int32_t target)
{
    // Free entries are ruled out first, as their actor id means nothing. The cast turns a negative
    // target such as -1 into 4294967295, so it does not match small ids.
    return !indicator.isFree() && indicator.m_actorID == static_cast<std::uint32_t>(target);
}

float proximity(float distance, double size)
{
    // The result is 1 at distance 0 and falls off exponentially, more slowly for larger objects:
    // at distance 500 a size of 100 gives exp(-1), about 0.37, and a size of 400 exp(-0.5), about
    // 0.61. The size must be positive.
    return std::exp(-0.02f * distance / static_cast<float>(std::sqrt(size)));
}

void drawFrameIcon(CHUDPipe& pipe, float x, float y, float half, std::uint32_t icon, const SColorF& color, float angle)
{
    // The position is the icon's centre and half its half extent, so a value of 10 covers 20
    // reference units each way. Each corner is converted separately, which keeps the icon in step
    // with the HUD's scaling.
    pipe.drawIcon(pipe.hudToScreenX(x - half), pipe.hudToScreenY(y - half), pipe.hudToScreenX(x + half),
                  pipe.hudToScreenY(y + half), icon, color, angle);
}
