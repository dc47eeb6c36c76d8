/*
 * Draws the flat overlay of the ship HUD: target markers and labels, aim and lead reticles, flight
 * direction marks, the navigation cursor and the connection light. World points go through the
 * helmet projection, which yields fractions of the screen, and these are scaled to pixels before
 * anything is drawn. The SHUDMarkers functions are pure arithmetic for sizes, colours and easing,
 * while the CHUDPipe methods read the client's state and issue the draw calls. Target markers come
 * first and end by drawing the lead reticles, so an early exit there drops the reticles too. Aim
 * markers and lead reticles share one table of eased positions that lives from frame to frame,
 * with the reticles in the lower entries.
 */
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/HUDMarkers.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "INetwork/CNetworkSocket.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_MARKERS_PI = 3.14159265f;
    // 2^-23: a timer or speed at most this counts as zero.
    constexpr double C_MARKERS_TINY = 1.1920929e-7;
    // A reticle keeps 2^-23 of its distance to the aim point per second, an aim marker about a thousandth.
    constexpr float C_RETICLE_EASING = 1.1920929e-7f;
    constexpr float C_AIM_MARKER_EASING = 9.999871e-4f;
    // Must match the number of entries in the icon table of markerTypeIcon; callers test a type
    // against it before the lookup.
    constexpr std::uint32_t C_TARGET_TYPE_COUNT = 12;
    // Bits of a hardpoint group's props. A group needs the armed bit to get any aim marker or
    // reticle, and the self-aimed bit keeps it out of the lead reticles.
    constexpr std::uint8_t C_GROUP_ARMED = 0x01;
    constexpr std::uint8_t C_GROUP_SELF_AIMED = 0x02;
    // The group ID of a hardpoint that belongs to no group.
    constexpr std::uint32_t C_GROUP_NONE = 0xFu;
    // The value of a group's target when nothing is targeted; compared before the value is used as
    // an actor ID.
    constexpr std::uint16_t C_NO_GROUP_TARGET = 0xFFFF;
    constexpr std::uint32_t C_LABEL_FONT = 28;
    constexpr std::uint32_t C_DETAIL_FONT = 24;

    // A null entity gives a null component, so callers can chain lookups and test just the final
    // result.
    template <class T>
    T* markerComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // Callers keep the ID in function statics, so the name is turned into an ID once and not on
    // each frame.
    std::uint32_t markerIcon(const char* name)
    {
        return CNameTag(name).getID();
    }

    // Scales alpha along with the colour, so dimming also makes a marker more transparent. Nothing
    // is clamped: a factor above 1 can push channels past 1.
    SColorF markerTimes(const SColorF& c, float k)
    {
        return SColorF(c.r * k, c.g * k, c.b * k, c.a * k);
    }

    // Warping or warming up.
    bool markerShipInWarp(CMyEntity* actor)
    {
        // A null actor, or a null component, counts as not warping.
        const CWarpComponent* warp = markerComponent<CWarpComponent>(actor);
        return warp != nullptr && warp->m_warpMode.getValue() != TWarpMode::None;
    }

    // The icon of each target type.
    std::uint32_t markerTypeIcon(std::uint32_t type)
    {
        // Indexed directly by type, so the type must be below C_TARGET_TYPE_COUNT. Type 0 maps to
        // the ID of an unnamed tag. The order of the entries is the meaning of the type numbers
        // and must not change on its own.
        static const std::uint32_t s_icons[C_TARGET_TYPE_COUNT] = {
            CNameTag().getID(),          markerIcon("TargetTriangle"), markerIcon("TargetDiamond"),
            markerIcon("TargetHexagon"), markerIcon("TargetSquare"),   markerIcon("TargetCircle"),
            markerIcon("TargetMissile"), markerIcon("TargetTorpedo"),  markerIcon("NavBeacon"),
            markerIcon("Supply"),        markerIcon("Crate"),          markerIcon("ProximityMine")};
        return s_icons[type];
    }

    // One piece of a selection frame. The direction is a unit vector from the target's centre in
    // screen axes, with y pointing down, so (0, -1) is the top piece.
    struct SFramePart
    {
        std::uint32_t icon;
        SVec2DF direction;
    };

    // Normalises the direction so that the pieces of a frame lie on one circle whatever numbers
    // describe them. For example (-1, 0.66) has length 1.198 and becomes (-0.835, 0.551). The two
    // components must not both be zero, as the length divides them.
    SFramePart framePart(const char* name, float x, float y)
    {
        const float length = std::sqrt(x * x + y * y);
        return {markerIcon(name), SVec2DF(x / length, y / length)};
    }

    // The parts of the selected target's frame for a target type; none for types without a frame.
    const std::vector<SFramePart>& frameParts(std::uint32_t type)
    {
        // Lists are returned by reference and so must outlive the call; the empty one lets callers
        // test empty() in place of a null check.
        static const std::vector<SFramePart> s_none;
        static const std::vector<SFramePart> s_triangle = {framePart("TargetTriangle1", 0.0f, -1.0f),
                                                           framePart("TargetTriangle2", -1.0f, 0.66f),
                                                           framePart("TargetTriangle3", 1.0f, 0.66f)};
        static const std::vector<SFramePart> s_diamond = {
            framePart("TargetDiamond1", 0.0f, -1.0f), framePart("TargetDiamond2", -1.0f, 0.0f),
            framePart("TargetDiamond3", 1.0f, 0.0f), framePart("TargetDiamond4", 0.0f, 1.0f)};
        static const std::vector<SFramePart> s_hexagon = {
            framePart("TargetHexagon1", -0.5f, -1.0f), framePart("TargetHexagon2", -1.0f, 0.0f),
            framePart("TargetHexagon3", -0.5f, 1.0f),  framePart("TargetHexagon4", 0.5f, 1.0f),
            framePart("TargetHexagon5", 1.0f, 0.0f),   framePart("TargetHexagon6", 0.5f, -1.0f)};
        static const std::vector<SFramePart> s_square = {
            framePart("TargetSquare1", -1.0f, -1.0f), framePart("TargetSquare2", -1.0f, 1.0f),
            framePart("TargetSquare3", 1.0f, 1.0f), framePart("TargetSquare4", 1.0f, -1.0f)};
        // Types other than 1 to 4 have no frame, so when selected they keep their ordinary icon at
        // a fixed size.
        switch (type)
        {
        case 1:
            return s_triangle;
        case 2:
            return s_diamond;
        case 3:
            return s_hexagon;
        case 4:
            return s_square;
        default:
            return s_none;
        }
    }

    // The slot's name, with its message while the message runs.
    CString markerLabel(const SClientIndicatorInfo& indicator)
    {
        CString text = indicator.m_name;
        if (indicator.m_messageTimer > SClientIndicatorInfo::C_TIMER_EPSILON)
        {
            text += CString(": ");
            text += indicator.m_message;
        }
        return text;
    }

    // Without a font the width is zero, so centred or right-aligned layouts still compute valid
    // positions.
    float markerTextWidth(CGUIFont* font, const CString& text)
    {
        return font != nullptr ? font->measureText(text) : 0.0f;
    }

    // The font's size stands in for the line height; zero without a font.
    float markerLineHeight(CGUIFont* font)
    {
        return font != nullptr ? static_cast<float>(font->getSize()) : 0.0f;
    }
} // namespace

// Half size in pixels from the apparent size, kept between 8 and 32 so that far targets stay
// visible and near ones do not fill the view. A size of 5 at distance 1000 gives 5 / 1000 * 3500 =
// 17.5; a size of 1 there gives 3.5 and is raised to 8. The lower limit on distance avoids a
// division by zero.
float SHUDMarkers::markerHalfSize(double size, double distance)
{
    return static_cast<float>(std::clamp(size / std::max(distance, C_MARKERS_TINY) * 3500.0, 8.0, 32.0));
}

// Decays with distance, more slowly for larger targets because the exponent is divided by the root
// of the size. Size 100 at distance 500 gives exp(-1.5) = 0.223 and so 8 + 4.46 = 12.46. A size of
// zero or less takes the minimum of 8 and never reaches the root or the division.
float SHUDMarkers::labelHalfSize(double size, double distance)
{
    const double k = size > 0.0 ? std::exp(-0.03 * distance / std::sqrt(size)) : 0.0;
    return static_cast<float>(std::clamp(8.0 + 20.0 * k, 8.0, 28.0));
}

// Radius and opacity of the frame around the selected target. The radius runs from 32 to 96
// pixels. Opacity stays at 1 until the apparent size g nears 64 and then falls, so the frame gives
// way as the target fills the view. Size 20 at distance 100 gives g = 120, a fade of 1 / 2.751 =
// 0.36 and a radius of 64 + 32 = 96. The 0.001 keeps the divisor above zero for small g.
SHUDMarkers::SFrame SHUDMarkers::selectionFrame(double size, double distance)
{
    const double g = size / std::max(distance, C_MARKERS_TINY) * 600.0;
    SFrame frame;
    frame.fade = static_cast<float>(std::clamp(1.0 / (std::max(g / 32.0 - 1.0, 0.0) + 0.001), 0.0, 1.0));
    frame.radius = static_cast<float>(std::min(g, 64.0) + 32.0);
    return frame;
}

// A positive rate means the distance is growing and gets a plus sign; zero and negative rates keep
// the text that formatSpeed returns.
CString SHUDMarkers::rangeRateText(double rate)
{
    const CString speed = formatSpeed(rate);
    return rate > C_MARKERS_TINY ? CString("+") + speed : speed;
}

// Picks the colour by reticle number, with numbers from 3 up sharing the last one. A firing group
// shows at full strength. One that is not firing drops to 0.7, or to 0.3 while a trigger is held,
// so that the firing group stands out.
SColorF SHUDMarkers::reticleColor(std::uint32_t reticleID, bool fired, bool anyTrigger)
{
    static const SColorF s_colors[4] = {SColorF(1.0f, 1.0f, 1.0f, 1.0f), SColorF(1.0f, 1.0f, 0.0f, 1.0f),
                                        SColorF(0.0f, 1.0f, 1.0f, 1.0f), SColorF(1.0f, 0.0f, 1.0f, 1.0f)};
    const SColorF& base = s_colors[std::min(reticleID, 3u)];
    return fired ? base : markerTimes(base, anyTrigger ? 0.3f : 0.7f);
}

// The share of the old position kept after dt seconds. Being a power, it does not depend on the
// frame rate: two frames of half the length multiply to the same share as one. With a base of
// 2^-23, a frame of 1/23 second keeps exactly half, and a dt of zero keeps everything.
float SHUDMarkers::easing(float base, float dt)
{
    return std::pow(base, dt);
}

// Blends from the old place to the target, where k is the part of the old place that remains: 1
// does not move, 0 jumps to the target.
SVec2DF SHUDMarkers::ease(const SVec2DF& place, const SVec2DF& target, float k)
{
    return SVec2DF(k * place.x + (1.0f - k) * target.x, k * place.y + (1.0f - k) * target.y);
}

// Grows with the square of the speed and tops out at 2 from a speed of 0.05, since 400 * 0.05 *
// 0.05 = 1. At 0.025 it is 0.5, and at rest it is 0, which hides the marker.
float SHUDMarkers::velocityMarkerStrength(double speed)
{
    return 2.0f * static_cast<float>(std::clamp(400.0 * speed * speed, 0.0, 1.0));
}

// Blends from the normal colour at pulse 0 to the hit colour at pulse 1 and doubles the result.
// Alpha is clamped to 1 before the brightness is applied, so brightness still dims a crosshair
// whose doubled alpha passes 1: 0.8 becomes 1.6, then 1, then the brightness itself.
SColorF SHUDMarkers::crosshairColor(const SColorF& color, const SColorF& hit, float pulse, float brightness)
{
    const auto mix = [pulse](float a, float b) { return (1.0f - pulse) * a + pulse * b; };
    return SColorF(brightness * 2.0f * mix(color.r, hit.r), brightness * 2.0f * mix(color.g, hit.g),
                   brightness * 2.0f * mix(color.b, hit.b),
                   brightness * std::clamp(2.0f * mix(color.a, hit.a), 0.0f, 1.0f));
}

// Scales with the cube of the cursor's offset, so the line almost vanishes near the centre: an
// offset of length 0.5 leaves 0.125 of the colour, and a length of 1 leaves all of it.
SColorF SHUDMarkers::navigationLineColor(const SColorF& color, const SVec2DF& offset)
{
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    return markerTimes(color, length * length * length);
}

// Returns false and leaves out untouched when no light is due. A slow or congested connection
// blinks red, lit for half of each period of 2 * pi / 7.5, about 0.84 of the clock's units. In the
// dark half the test falls through, so with a correction also running the light alternates between
// red and orange.
bool SHUDMarkers::connectionLightColor(float ping, std::uint32_t queued, double clock, bool correcting, SColorF& out)
{
    if ((ping >= 0.3f || queued >= 100) && std::cos(7.5 * clock) >= 0.0)
    {
        out = SColorF(1.0f, 0.0f, 0.0f, 1.0f);
        return true;
    }
    if (correcting)
    {
        out = SColorF(1.0f, 0.4f, 0.0f, 1.0f);
        return true;
    }
    return false;
}

// The stages run in a fixed order: markers, formation beacon, turret aim markers, labels, the
// selected target's box, debug labels and lead reticles. The indicator array is indexed by actor
// ID, which is why the loop index is compared with the viewed and selected actors.
void CHUDPipe::drawTargetMarkers(CCamera* camera)
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CMyEntity* actor = getPlayerActor();
    CActorComponent* actorComp = markerComponent<CActorComponent>(actor);
    // The component supplies the position and velocity that distances and rates are measured from,
    // and the player supplies the team for colours and bounties.
    if (actorComp == nullptr || player == nullptr)
    {
        return;
    }
    const std::uint8_t team = player->getTeamID();
    const std::uint32_t viewed = player->m_viewedActorID;
    const SVec3DD P = actorComp->getPosition();
    const SVec3DD V = actorComp->getLinearVelocity();
    const std::int32_t selected = m_targetSelector->getTargetActorID();
    // Level 2 shows the indicators flagged for exploration, the other non-zero levels those
    // flagged for combat.
    const std::uint32_t mask =
        m_hudLevel == 2 ? TIndicatorDisplayFlags::MarkerExploration : TIndicatorDisplayFlags::MarkerCombat;
    CGUIFont* f24 = getFont(C_DETAIL_FONT);
    CGUIFont* f28 = getFont(C_LABEL_FONT);
    const float L24 = markerLineHeight(f24);
    const float L28 = markerLineHeight(f28);
    const float W = m_screenSize.x;
    const float H = m_screenSize.y;
    const float B = m_brightness;
    const CArray<SClientIndicatorInfo>& indicators = m_indicators->getIndicators();
    // The ID is -1 without a target, so that is ruled out before the conversion to unsigned.
    const auto isSelected = [selected](std::uint32_t i) {
        return selected != -1 && i == static_cast<std::uint32_t>(selected);
    };
    // Skips icons too transparent to see, which saves the draw call.
    const auto icon = [this](float x0, float y0, float x1, float y1, std::uint32_t name, const SColorF& color,
                             float angle) {
        if (color.a > C_ALPHA_EPSILON)
        {
            drawIcon(x0, y0, x1, y1, name, color, angle);
        }
    };

    // Markers.
    static const std::uint32_t s_bounty = markerIcon("Bounty");
    static const std::uint32_t s_supply = markerIcon("Supply");
    for (std::uint32_t i = 0; i < indicators.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = indicators[i];
        // Leaves out unused slots, the actor the player is viewing from, indicators not meant for
        // this level and those without a place on the helmet.
        if (indicator.m_active == 0 || i == viewed || (indicator.m_displayFlags & mask) == 0 ||
            indicator.m_onHelmet == 0)
        {
            continue;
        }
        SColorF c = getIndicatorColor(i, team);
        const float X = indicator.m_helmetCoords.x * W;
        const float Y = indicator.m_helmetCoords.y * H;
        const double d = (indicator.m_position - P).length();
        // A selected target has a constant size, so its marker does not shrink with distance.
        float s = isSelected(i) ? 32.0f : SHUDMarkers::markerHalfSize(indicator.m_size, d);
        modulateIndicatorColor(indicator, c, s);
        const std::uint32_t type = indicator.m_type;
        // Types 6 and 7, the missile and torpedo icons, spin by pi for each unit of m_time; the
        // others stay upright.
        const float angle = type == 6 || type == 7 ? m_time * C_MARKERS_PI : 0.0f;
        ORVANE_ASSERT_TEXT(type < C_TARGET_TYPE_COUNT,
                           "static_cast<TUInt>(indicator->m_type) < C_MAX_TARGET_INDICATOR_TYPE");
        const std::vector<SFramePart>& parts = frameParts(type);
        // For types with a frame, the frame replaces both the icon and its badge, hence the
        // continue at the end of this block.
        if (isSelected(i) && !parts.empty())
        {
            const SHUDMarkers::SFrame frame = SHUDMarkers::selectionFrame(indicator.m_size, d);
            // The fade is squared and applied to alpha alone, so a frame with a fade of 0.36 is
            // left with 0.13 of its opacity while its hue stays the same.
            const SColorF partColor(c.r * B, c.g * B, c.b * B, c.a * frame.fade * frame.fade * B);
            for (const SFramePart& part : parts)
            {
                const float x = X + frame.radius * part.direction.x;
                const float y = Y + frame.radius * part.direction.y;
                icon(x - 32.0f, y - 32.0f, x + 32.0f, y + 32.0f, part.icon, partColor, 0.0f);
            }
            continue;
        }
        // Guards the table lookup: a type outside the table gets no icon, though it can still get
        // a badge below.
        if (type < C_TARGET_TYPE_COUNT)
        {
            icon(X - s, Y - s, X + s, Y + s, markerTypeIcon(type), markerTimes(c, B), angle);
        }
        else
        {
            ORVANE_ASSERT_TEXT(type < C_TARGET_TYPE_COUNT, "static_cast<TUInt>(typeID) < C_MAX_TARGET_INDICATOR_TYPE");
        }
        // Zero means no badge. A bounty takes precedence over resupply and shows only on
        // indicators of another team.
        std::uint32_t badge = 0;
        if ((indicator.m_serverFlags & 0x02u) != 0 && indicator.m_teamID != team)
        {
            badge = s_bounty;
        }
        else if ((indicator.m_displayFlags & TIndicatorDisplayFlags::Resupply) != 0)
        {
            badge = s_supply;
        }
        if (badge != 0)
        {
            // The badge is s wide and s high and sits just above the marker's centre. With s = 20
            // it spans Y - 22 to Y - 2.
            icon(X - 0.5f * s, Y - 1.1f * s, X + 0.5f * s, Y - 0.1f * s, badge, markerTimes(c, B), 0.0f);
        }
    }

    // The formation beacon, at the exploration level.
    SVec3DD formation;
    CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // The request for the point comes last in the condition, so formation is used only after the
    // controller has reported that it has one.
    if (m_hudLevel == 2 && scheme != nullptr && camera != nullptr && scheme->getFormationPoint(formation))
    {
        const CClientHelmet::SProjection projection = m_helmet.projectPoint(camera, formation);
        if (projection.m_hit)
        {
            static const std::uint32_t s_beacon = markerIcon("FormationBeacon");
            const float x = projection.m_coords.x * W;
            const float y = projection.m_coords.y * H;
            icon(x - 16.0f, y - 16.0f, x + 16.0f, y + 16.0f, s_beacon, SColorF(m_color.r * B, m_color.g * B, m_color.b * B, B),
                 0.0f);
        }
    }

    // Aim markers of the turrets that aim at the target by themselves.
    CHardpointComponent* hardpoints = markerComponent<CHardpointComponent>(actor);
    CNodeComponent* nodeComp = markerComponent<CNodeComponent>(actor);
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    // Aim markers need the ship's node for the muzzle positions and a camera to project them, and
    // they are left out while observing or in warp.
    if (hardpoints != nullptr && node != nullptr && camera != nullptr && !m_observing && !markerShipInWarp(actor))
    {
        beginUntextured();
        // A dirty node must be updated before its world matrix is read, or the muzzles would be
        // computed from an outdated pose.
        if (node->isTransformDirty())
        {
            node->updateTransform();
        }
        const SMatrix44D world = node->getWorldMatrix();
        const float k = SHUDMarkers::easing(C_AIM_MARKER_EASING, m_frameTime);
        for (std::uint32_t i = 0; i < hardpoints->m_hardpoints.getSize(); ++i)
        {
            const SHardpointData& hardpoint = hardpoints->m_hardpoints[i];
            const CGameWeapon* weapon = hardpoints->getWeapon(hardpoint);
            const std::uint32_t groupID = hardpoint.getGroupID();
            // The group index is checked against the array before the group is read, so the order
            // of these tests matters. Only armed groups whose weapon aims at the target get a
            // marker.
            if (weapon == nullptr || groupID >= hardpoints->m_groups.getSize() ||
                (hardpoints->m_groups[groupID].getProps() & C_GROUP_ARMED) == 0 ||
                weapon->m_aimType != TWeaponAimType::Target)
            {
                continue;
            }
            // Matrices here use row vectors: the mount transform applies first and the ship's
            // world matrix second. Row 3 of the product is then the muzzle's position and row 2
            // the direction of the barrel.
            const SMatrix44D muzzle = SMatrix44D(hardpoints->computeMountTransform(*weapon, hardpoint)) * world;
            const SVec3DD m = muzzle.getRow(3);
            const SVec3DD barrel = muzzle.getRow(2).normalized();
            // The point lies along the real barrel at the distance of the aim point, so the marker
            // shows where the turret is pointing now. It meets the aim point only once the turret
            // has turned onto it.
            const SVec3DD point = m + barrel.scaled((hardpoint.m_aimPoint - m).length());
            const CClientHelmet::SProjection projection = m_helmet.projectPoint(camera, point);
            if (!projection.m_hit)
            {
                continue;
            }
            // Beyond the table's entries a marker stands at its projected point without easing.
            SVec2DF place = projection.m_coords;
            // The first C_RETICLE_COUNT entries belong to the lead reticles. Using the hardpoint's
            // own index after them gives a turret the same entry each frame, even when turrets
            // before it are skipped.
            const std::uint32_t entry = C_RETICLE_COUNT + i;
            if (entry < C_MARKER_POSITION_COUNT)
            {
                m_markerPositions[entry] = SHUDMarkers::ease(m_markerPositions[entry], projection.m_coords, k);
                place = m_markerPositions[entry];
            }
            // The enemy colour marks a turret that cannot reach its target; a disabled turret
            // overrides both colours with the hit colour.
            SColorF color = hardpoint.m_aimableInRange ? m_color : m_enemyColor;
            if (hardpoint.isDisabled())
            {
                color = m_hitColor;
            }
            const float x = place.x * W;
            const float y = place.y * H;
            drawRect(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f, color);
        }
    }

    // Labels.
    for (std::uint32_t i = 0; i < indicators.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = indicators[i];
        if (indicator.m_active == 0 || i == viewed)
        {
            continue;
        }
        const std::uint32_t flags = indicator.m_displayFlags;
        // Level 3 follows the combat label flag and the other levels the exploration flag. An
        // indicator without a name has nothing to show here.
        bool show = (((flags & TIndicatorDisplayFlags::LabelExploration) != 0 && m_hudLevel != 3) ||
                     ((flags & TIndicatorDisplayFlags::LabelCombat) != 0 && m_hudLevel == 3)) &&
                    !indicator.m_name.isEmpty();
        // A running message forces the label on whatever the flags, the level or the name say.
        if (indicator.m_messageTimer > SClientIndicatorInfo::C_TIMER_EPSILON && !indicator.m_message.isEmpty())
        {
            show = true;
        }
        // The selected target's label is in its box.
        if (!show || isSelected(i) || indicator.m_onHelmet == 0)
        {
            continue;
        }
        SColorF c = getIndicatorColor(i, team);
        const float X = indicator.m_helmetCoords.x * W;
        const float Y = indicator.m_helmetCoords.y * H;
        // The size serves here as a horizontal gap, which keeps the text clear of the marker at
        // any distance.
        float s = SHUDMarkers::labelHalfSize(indicator.m_size, (indicator.m_position - P).length());
        modulateIndicatorColor(indicator, c, s);
        const float a = std::min(c.a, 1.0f);
        drawShadowedText(f28, X + s + 10.0f, Y - 1.5f * L28, markerLabel(indicator),
                         SColorF(c.r * B, c.g * B, c.b * B, a * B));
    }

    // The selected target's box: its label, distance and range rate on a bent leader line.
    if (selected != -1)
    {
        const SClientIndicatorInfo& target = indicators[static_cast<std::uint32_t>(selected)];
        if (target.m_onHelmet != 0 && target.m_active != 0)
        {
            const float X = target.m_helmetCoords.x * W;
            const float Y = target.m_helmetCoords.y * H;
            const SVec3DD offset = target.m_position - P;
            const double d = offset.length();
            // The same apparent size, with the same cap of 64, as in selectionFrame, so that the
            // leader line starts on the frame's radius.
            const float g = static_cast<float>(std::min(target.m_size / std::max(d, C_MARKERS_TINY) * 600.0, 64.0));
            SColorF c = getIndicatorColor(static_cast<std::uint32_t>(selected), team);
            float size = 32.0f;
            modulateIndicatorColor(target, c, size);
            c.a = std::min(c.a, 1.0f);
            const CString label = markerLabel(target);
            const CString distance = formatDistance(d);
            // The relative velocity along the line of sight. With the target at (100, 0, 0) and a
            // relative velocity of (-20, 0, 0) the rate is -20, so the range is closing. At zero
            // distance there is no direction to normalise, and the rate is taken as 0.
            const double rate = d > 0.0 ? offset.normalized().dot(target.m_velocity - V) : 0.0;
            const CString speed = SHUDMarkers::rangeRateText(rate);
            // The horizontal part of the leader is as wide as the widest text, but at least 120
            // pixels, so it does not shrink to a stub for short names.
            const float wb = std::max({120.0f, markerTextWidth(f28, label), markerTextWidth(f28, distance),
                                       markerTextWidth(f28, speed)});
            // The factor 0.707 is the cosine of 45 degrees and puts the start on the frame's
            // circle to the upper right. With g = 60 the radius is 92 and the start lies 65 pixels
            // right of and above the target.
            const float o = (g + 32.0f) * 0.707f;
            const float x1 = X + o;
            const float y1 = Y - o;
            const float x2 = x1 + 25.0f;
            const float y2 = y1 - 25.0f;
            const float x3 = x2 + 25.0f + wb;
            beginUntextured();
            drawThickLine(x1, y1, x2, y2, 1.0f, c, c);
            drawThickLine(x2, y2, x3, y2, 1.0f, c, c);
            const SColorF textColor = markerTimes(c, B);
            // The three texts end at the right end of the line: the label sits above it, the
            // distance and the rate below.
            drawShadowedText(f28, x3 - markerTextWidth(f28, label), y2 - 4.0f - L28, label, textColor);
            drawShadowedText(f24, x3 - markerTextWidth(f24, distance), y2 + 6.0f, distance, textColor);
            drawShadowedText(f24, x3 - markerTextWidth(f24, speed), y2 + 6.0f + L24, speed, textColor);
        }
    }

    // Debug labels: each actor's level of detail and state rate.
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (m_worldDebugVisible && actors != nullptr && camera != nullptr)
    {
        for (std::uint64_t i = 0; i < actors->m_actors.getSize(); ++i)
        {
            CMyEntity* other = actors->m_actors[static_cast<unsigned int>(i)].get();
            CActorComponent* otherComp = markerComponent<CActorComponent>(other);
            CNodeComponent* otherNode = markerComponent<CNodeComponent>(other);
            // The level of detail is read from a CObject, so actors whose node is of another kind
            // are skipped, as are those without a node.
            auto* object = otherNode != nullptr ? dynamic_cast<CObject*>(otherNode->m_node.get()) : nullptr;
            if (otherComp == nullptr || object == nullptr)
            {
                continue;
            }
            const SVec3DD position = otherComp->getPosition();
            const CClientHelmet::SProjection projection = m_helmet.projectPoint(camera, position);
            if (!projection.m_hit)
            {
                continue;
            }
            const CClientInterpolationComponent* interpolation = markerComponent<CClientInterpolationComponent>(other);
            // Stays at -1 when the actor has no interpolation component or its state scale is not
            // positive, which also avoids dividing by zero. The cast drops the fraction: a scale
            // of 0.3 gives 3.33 and is shown as 3.
            int rate = -1;
            if (interpolation != nullptr && interpolation->m_stateScale > 0.0f)
            {
                rate = static_cast<int>(1.0f / interpolation->m_stateScale + static_cast<float>(C_MARKERS_TINY));
            }
            const double d = (position - P).length();
            // The gap above the actor falls from 16 pixels at distance zero to 8 far away; at
            // distance 10 it is about 10.9. A selected target takes 24 instead.
            const float o =
                isSelected(static_cast<std::uint32_t>(i)) ? 24.0f : static_cast<float>(0.5 * std::exp(-0.1 * d) + 0.5) * 16.0f;
            CString text;
            text.format("%d | %d", static_cast<int>(object->getCurrentLod()), rate);
            const float X = projection.m_coords.x * W;
            const float Y = projection.m_coords.y * H;
            drawShadowedText(f24, X - markerTextWidth(f24, text) * 0.5f, Y - o - 2.0f * L24, text,
                             SColorF(1.0f, 0.0f, 1.0f, 0.5f));
        }
    }

    drawLeadReticles(camera);
}

// Chooses the groups that get a reticle and numbers them. Nothing is drawn while observing, in
// warp or with the setting turned off.
void CHUDPipe::drawLeadReticles(CCamera* camera)
{
    CClient* client = m_client.get();
    CMyEntity* actor = getPlayerActor();
    CHardpointComponent* hardpoints = markerComponent<CHardpointComponent>(actor);
    if (hardpoints == nullptr || m_observing || markerShipInWarp(actor) || client == nullptr ||
        !client->m_settings.m_leadReticles)
    {
        return;
    }
    std::uint32_t reticle = 0;
    for (std::uint32_t g = 0; g < hardpoints->m_groups.getSize(); ++g)
    {
        const SHardpointGroup& group = hardpoints->m_groups[g];
        const std::uint8_t props = group.getProps();
        // Armed and aimed by hand.
        if (group.m_hardpoints.isEmpty() || (props & C_GROUP_ARMED) == 0 || (props & C_GROUP_SELF_AIMED) != 0)
        {
            continue;
        }
        // The group's first hardpoint speaks for the whole group: its weapon and condition decide
        // whether a reticle appears.
        const std::uint32_t first = group.m_hardpoints[0];
        if (first >= hardpoints->m_hardpoints.getSize())
        {
            continue;
        }
        const SHardpointData& hardpoint = hardpoints->m_hardpoints[first];
        if (!hardpoint.hasWeapon() || hardpoint.getGroupID() == C_GROUP_NONE || hardpoint.isDisabled())
        {
            continue;
        }
        // The reticle flag is a member of CClientWeapon, so a weapon of another class fails the
        // cast and gets no reticle.
        const auto* weapon = dynamic_cast<const CClientWeapon*>(hardpoints->getWeapon(hardpoint));
        if (weapon == nullptr || !weapon->m_showReticle)
        {
            continue;
        }
        // The number advances only for groups that pass the tests, so it runs without gaps. It
        // selects both the colour and the entry in the position table; when an earlier group drops
        // out, the later ones move up and take over its colour and entry.
        drawLeadReticle(camera, static_cast<std::int32_t>(g), reticle++);
    }
}

// Computes where the group must aim to hit its moving target, updates the pulse latch, and then
// draws the reticle with its warnings. The latch comes before the visibility test, so it is set
// even when the aim point is off the screen. The caller must pass an index within the groups and a
// reticle number below C_RETICLE_COUNT.
void CHUDPipe::drawLeadReticle(CCamera* camera, std::int32_t groupIndex, std::uint32_t reticleID)
{
    ORVANE_ASSERT_TEXT(reticleID < C_RETICLE_COUNT, "reticleID < 16");
    CClient* client = m_client.get();
    CMyEntity* actor = getPlayerActor();
    CActorComponent* actorComp = markerComponent<CActorComponent>(actor);
    CHardpointComponent* hardpoints = markerComponent<CHardpointComponent>(actor);
    if (groupIndex < 0 || actorComp == nullptr || hardpoints == nullptr || client == nullptr ||
        client->m_actorManager == nullptr)
    {
        return;
    }
    const SHardpointGroup& group = hardpoints->m_groups[static_cast<std::uint32_t>(groupIndex)];
    // A group without a target field is treated like one with no target set.
    const std::uint16_t target = group.m_target != nullptr ? group.m_target->getValue() : C_NO_GROUP_TARGET;
    if (target == C_NO_GROUP_TARGET)
    {
        return;
    }
    const bool primary = hardpoints->m_primaryFireState.getValue();
    const bool secondary = hardpoints->m_secondaryFireState.getValue();
    // Missile groups count as firing without any trigger, so they keep full colour and can show
    // the range warning at any time.
    const bool fired = (group.m_groupType == THardpointGroupType::Primary && primary) ||
                       (group.m_groupType == THardpointGroupType::Secondary && secondary) ||
                       group.m_groupType == THardpointGroupType::Missile;

    const SVec3DD P = actorComp->getPosition();
    const SVec3DD V = actorComp->getLinearVelocity();
    const SMatrix44F orientation = actorComp->getOrientation();
    const SActorSnapshot state = client->m_actorManager->getActorState(target);
    // A target the client does not know has no place to aim at.
    if (state.m_actorID != static_cast<std::int32_t>(target))
    {
        return;
    }
    // Works in the ship's moving frame: its own velocity is subtracted from the target's, and the
    // shooter's velocity is passed as zero. The lead point is therefore the target's position plus
    // the relative motion during the flight. With a relative velocity of (0, 50, 0) and a time of
    // 2 it lies 100 units to the side.
    const SVec3DD U = state.m_linearVelocity - V;
    const double t = computeInterceptTime(state.m_position, U, SVec3DD(0.0, 0.0, 0.0), P, group.m_maxSpeed);
    const SVec3DD A = state.m_position + U.scaled(t);
    const double d = (state.m_position - P).length();

    std::uint32_t locked = 0;
    std::uint32_t onTarget = 0;
    // Counts the locked hardpoints and those with the target in their fire cone; one of either is
    // enough below. A hardpoint need not have a lock field.
    for (std::uint32_t i = 0; i < group.m_hardpoints.getSize(); ++i)
    {
        const SHardpointData& hardpoint = hardpoints->m_hardpoints[group.m_hardpoints[i]];
        locked += hardpoint.m_lock != nullptr && hardpoint.m_lock->getValue() == TWeaponLockingState::Locked ? 1u : 0u;
        onTarget += hardpoint.m_inFireCone ? 1u : 0u;
    }

    // The pulse: the nose within the target's apparent size of the aim point, or a lock, or a hardpoint on it.
    const SVec3DD aim = (A - P).normalized();
    // Row 2 of the orientation is the direction of the nose.
    const SVec3DD forward(orientation(2, 0), orientation(2, 1), orientation(2, 2));
    // Cosine of the angle covered by half the target at its distance. A size of 20 at distance 100
    // gives atan(0.1), or 5.7 degrees, and a cosine of 0.995; a larger dot product means that the
    // nose is closer to the aim point than that.
    const double cone = std::cos(std::atan(0.5 * state.m_size / std::max(d, C_MARKERS_TINY)));
    const bool near = 0.5 * group.m_maxRange >= d;
    // A lock counts at any range, while the nose or a hardpoint on target counts only within half
    // the group's maximum range.
    if ((aim.dot(forward) >= cone && near) || locked > 0 || (onTarget > 0 && near))
    {
        m_leadPulseLatch = 1.0f;
    }

    const CClientHelmet::SProjection projection =
        camera != nullptr ? m_helmet.projectPoint(camera, A) : CClientHelmet::SProjection();
    // Also hides the reticle once the target is ten times the ship's maximum range away. The test
    // on the number protects the position table read below.
    if (!projection.m_hit || d >= 10.0 * hardpoints->m_maxRange || reticleID >= C_RETICLE_COUNT)
    {
        return;
    }
    // A reference, so the eased place is stored for the next frame. While a reticle is hidden its
    // entry stays as it was, and on return the reticle glides from there.
    SVec2DF& place = m_markerPositions[reticleID];
    place = SHUDMarkers::ease(place, projection.m_coords, SHUDMarkers::easing(C_RETICLE_EASING, m_frameTime));
    const float X = place.x * m_screenSize.x;
    const float Y = place.y * m_screenSize.y;
    const float h = hudToScreenWidth(16.0f);

    SColorF color = SHUDMarkers::reticleColor(reticleID, fired, primary || secondary);
    const SClientIndicatorInfo* indicator = m_indicators->getIndicator(target);
    // A recent hit on the target replaces the group's colour with the hit colour.
    if (indicator != nullptr && indicator->m_hitFlashTimer > SClientIndicatorInfo::C_TIMER_EPSILON)
    {
        color = m_hitColor;
    }
    const bool outOfRange = d >= group.m_maxRange;
    static const std::uint32_t s_normal = markerIcon("LeadReticleNormal");
    static const std::uint32_t s_locked = markerIcon("LeadReticleLocked");
    static const std::uint32_t s_outOfRange = markerIcon("LeadReticleOutOfRange");
    // Range comes first: a locked target beyond the group's range still shows the out-of-range
    // icon.
    const std::uint32_t icon = outOfRange ? s_outOfRange : (locked > 0 || onTarget > 0 ? s_locked : s_normal);
    const SColorF drawn = markerTimes(color, m_brightness);
    if (drawn.a > C_ALPHA_EPSILON)
    {
        drawIcon(X - h, Y - h, X + h, Y + h, icon, drawn, 0.0f);
    }

    // Blinking texts above and below.
    const float B = m_brightness;
    // The cosine makes alpha swing between -B and B with a period of 2 * pi / 10, about 0.63 of
    // m_time. The texts use the undimmed reticle colour and apply the brightness once here.
    const SColorF blink(color.r * B, color.g * B, color.b * B, B * std::cos(10.0f * m_time + C_MARKERS_PI));
    CGUIFont* font = getFont(20);
    const float L = markerLineHeight(font);
    CApplication* application = client->m_application.get();
    // The range warning appears only for a group that is firing, so merely following a distant
    // target does not raise it.
    if (outOfRange && fired)
    {
        const CString text = localizedText(application, "UI_TargetOutOfRange");
        drawShadowedText(font, X - markerTextWidth(font, text) * 0.5f, Y - h - 4.0f - L, text, blink);
    }
    if (indicator != nullptr && indicator->m_weakHitTimer > SClientIndicatorInfo::C_TIMER_EPSILON)
    {
        const CString text = localizedText(application, "UI_TargetLowDamage");
        drawShadowedText(font, X - markerTextWidth(font, text) * 0.5f, Y + h + 4.0f - L, text, blink);
    }
}

// Marks the direction of flight, its opposite, the nose and, on a capital ship, the ordered
// heading. Each mark is a world point far out along its direction, projected through the helmet,
// so it moves with the view. Only actors with a ship's indicator type get these marks.
void CHUDPipe::drawFlightMarkers(CCamera* camera)
{
    if (m_hudLevel == 0 || camera == nullptr)
    {
        return;
    }
    CClient* client = m_client.get();
    CMyEntity* actor = getPlayerActor();
    beginTextured(m_shipHudTexture.get());
    ORVANE_ASSERT_TEXT(markerComponent<CBodyComponent>(actor) != nullptr, "playerBodyComp != nullptr");
    const CActorComponent* actorComp = markerComponent<CActorComponent>(actor);
    const auto type = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_targetIndicator) : 0u;
    if (!SClientIndicatorInfo::isShipType(static_cast<std::uint8_t>(type)))
    {
        return;
    }
    const float W = m_screenSize.x;
    const float H = m_screenSize.y;
    const float B = m_brightness;
    const SVec3DD& P = m_player.m_position;
    const SVec3DD& V = m_player.m_velocity;
    // Adding row 3 to row 2 is the same as transforming the point (0, 0, 1) by the orientation
    // matrix. With no translation in the matrix the result is simply the nose direction.
    const SVec4DF& row = m_player.m_orientation[2];
    const SVec4DF& translation = m_player.m_orientation[3];
    const SVec3DD f(row.x + translation.x, row.y + translation.y, row.z + translation.z);
    // A square of the half size on the projected point, when it projects and shows.
    const auto marker = [&](const SVec3DD& point, float half, const SVec4DF* uv, std::uint32_t icon,
                            const SColorF& color) {
        // Tested before the projection, so a mark that has faded out costs nothing more.
        if (color.a <= C_ALPHA_EPSILON)
        {
            return;
        }
        const CClientHelmet::SProjection projection = m_helmet.projectPoint(camera, point);
        if (!projection.m_hit)
        {
            return;
        }
        const float x = projection.m_coords.x * W;
        const float y = projection.m_coords.y * H;
        const float h = hudToScreenWidth(half);
        // With texture coordinates the mark comes from the ship HUD texture and the icon argument
        // is ignored; without them the icon is drawn. The texture is begun again for each such
        // mark, so marks do not depend on what was drawn before them.
        if (uv != nullptr)
        {
            beginTextured(m_shipHudTexture.get());
            drawTexturedRect(x - h, y - h, x + h, y + h, *uv, color, 0.0f);
        }
        else
        {
            drawIcon(x - h, y - h, x + h, y + h, icon, color, 0.0f);
        }
    };

    // Two squares of 128 pixels in a texture 1024 pixels wide and high: x from 222 to 350 here and
    // from 366 to 494 for the reverse mark.
    static const SVec4DF s_velocity(222.0f / 1024.0f, 256.0f / 1024.0f, 350.0f / 1024.0f, 384.0f / 1024.0f);
    static const SVec4DF s_reverse(366.0f / 1024.0f, 256.0f / 1024.0f, 494.0f / 1024.0f, 384.0f / 1024.0f);
    const SColorF velocityColor = markerTimes(m_color, SHUDMarkers::velocityMarkerStrength(V.length()) * B);
    // At rest this point would be the ship's own position, but the colour's alpha is then zero and
    // the mark is dropped before it is projected.
    marker(P + V.scaled(100.0), 16.0f, &s_velocity, 0, velocityColor);
    marker(P - V.scaled(100.0), 16.0f, &s_reverse, 0, velocityColor);
    const std::uint32_t crosshair = client != nullptr ? client->m_settings.m_crosshair.getID() : 0u;
    marker(P + f.scaled(100.0), 64.0f, nullptr, crosshair,
           SHUDMarkers::crosshairColor(m_color, m_hitColor, m_leadPulse, B));

    // A capital ship's ordered orientation, fading as the nose reaches it.
    CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // The scheme's ID is tested first, so the cast to the capital ship controller below is
    // expected to succeed.
    if (scheme == nullptr || scheme->m_schemeID != CClientInputController::C_SCHEME_CAPSHIP)
    {
        return;
    }
    const auto* capship = dynamic_cast<const CClientCapshipController*>(scheme);
    ORVANE_ASSERT_TEXT(capship != nullptr, "capShipControl != nullptr");
    // An ordered heading is shown only while the controller is holding one.
    if (capship == nullptr || !capship->m_holding)
    {
        return;
    }
    const SMatrix44F& ordered = capship->m_targetOrientation;
    // Built in the same way as f, so the dot product below compares like with like.
    const SVec3DD d(ordered(2, 0) + ordered(3, 0), ordered(2, 1) + ordered(3, 1), ordered(2, 2) + ordered(3, 2));
    // The small exponent keeps the mark strong until the nose is nearly there: a dot product of
    // 0.9 leaves 0.63, 0.99 still leaves 0.40, and 1 leaves nothing. The clamp keeps the base from
    // going negative through rounding, for which the power is undefined.
    const double w = std::pow(std::clamp(1.0 - f.dot(d), 0.0, 1.0), 0.2);
    static const std::uint32_t s_ordered = markerIcon("TargetVelocity");
    marker(P + d.scaled(100.0), 32.0f, nullptr, s_ordered, markerTimes(m_color, B * static_cast<float>(w)));
}

// Shows one of three forms: a pointer at the cursor's own position, a crosshair in menus and
// outside flight, or a dot joined to the centre by a line in flight. Only the last depends on the
// HUD level, so the crosshairs stay usable with the HUD off.
void CHUDPipe::drawNavigationCursor()
{
    CClient* client = m_client.get();
    const CClientStateManager* states = client != nullptr ? client->m_stateManager.get() : nullptr;
    const auto state = states != nullptr ? static_cast<std::int32_t>(states->m_state) : 0;
    // Relies on the order of the states in the enumeration: whatever is declared between SpawnMenu
    // and Spectating counts as in game.
    const bool inGame = state >= static_cast<std::int32_t>(TClientState::SpawnMenu) &&
                        state <= static_cast<std::int32_t>(TClientState::Spectating);
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    CClientCursor* cursor = input != nullptr ? input->getCursor() : nullptr;
    const CClientInputController* scheme = input != nullptr ? input->getController() : nullptr;
    if (!inGame || cursor == nullptr || scheme == nullptr)
    {
        return;
    }
    // A joystick-driven cursor is hidden for target flight and the radial menu, but an open menu
    // or a scheme that centres the cursor shows it regardless.
    const bool shown = client->isMenuOpen() ||
                       ((scheme->usesTargetFlight() || m_radialMenu->isOpen()) && !cursor->m_joystickCursor) ||
                       scheme->centresCursor();
    if (!shown)
    {
        return;
    }
    static const std::uint32_t s_crosshair = markerIcon("NavCursorCrosshair");
    static const std::uint32_t s_dot = markerIcon("NavCursorDot");
    const auto icon = [this](float x, float y, float half, std::uint32_t name, const SColorF& color) {
        if (color.a > C_ALPHA_EPSILON)
        {
            drawIcon(x - half, y - half, x + half, y + half, name, color, 0.0f);
        }
    };
    // In pointer mode the position is used as screen pixels without conversion, and the crosshair
    // is plain white whatever the HUD's brightness.
    if (cursor->m_pointerMode)
    {
        icon(cursor->m_position.x, cursor->m_position.y, 32.0f, s_crosshair, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        return;
    }
    // This position is in HUD coordinates and must be converted before it is used as pixels.
    const SVec2DF hud = cursor->getHUDPosition();
    const float X = hudToScreenX(hud.x);
    const float Y = hudToScreenY(hud.y);
    const float B = m_brightness;
    if (state != static_cast<std::int32_t>(TClientState::Ingame) || m_radialMenu->isOpen())
    {
        icon(X, Y, 32.0f, s_crosshair, SColorF(B, B, B, B));
        return;
    }
    if (m_hudLevel == 0)
    {
        return;
    }
    icon(X, Y, 10.0f, s_dot, SColorF(B, B, B, B));
    beginUntextured();
    // The line starts fully transparent at the centre of the frame and gains colour towards the
    // dot, so it does not clutter the middle of the view.
    drawThickLine(hudToScreenX(C_FRAME_WIDTH * 0.5f), hudToScreenY(C_FRAME_HEIGHT * 0.5f), X, Y, 1.0f,
                  SColorF(0.0f, 0.0f, 0.0f, 0.0f), SHUDMarkers::navigationLineColor(m_color, cursor->m_offset));
}

// Draws the connection light in the lower left and the small mark at the centre; both disappear at
// HUD level 0.
void CHUDPipe::drawScreenCenter()
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    beginTextured(m_shipHudTexture.get());
    // Without a socket both readings are zero, which keeps the light from turning red.
    CNetworkSocket* socket = client != nullptr && client->m_network != nullptr ? client->m_network->getSocket() : nullptr;
    const float ping = socket != nullptr ? socket->getPingTime() : 0.0f;
    const std::uint32_t queued = socket != nullptr ? socket->getSendQueueCount() : 0u;
    SColorF light;
    // A positive bandwidth sample is what counts as a correction here and gives the steady orange
    // light.
    if (SHUDMarkers::connectionLightColor(ping, queued, client != nullptr ? client->m_time : 0.0, m_bandwidthSample > 0,
                                          light))
    {
        static const SVec4DF s_light(542.0f / 1024.0f, 16.0f / 1024.0f, 670.0f / 1024.0f, 144.0f / 1024.0f);
        drawTexturedRect(hudToScreenX(110.0f), hudToScreenY(970.0f), hudToScreenX(150.0f), hudToScreenY(1010.0f),
                         s_light, light, 0.0f);
    }
    // The centre mark has a quarter of the HUD colour's strength, alpha included, so it stays
    // faint.
    const SColorF centre = markerTimes(m_color, 0.25f * m_brightness);
    if (centre.a > C_ALPHA_EPSILON)
    {
        static const std::uint32_t s_centre = markerIcon("ScreenCenter2");
        // A square of 12 HUD units centred on (960, 540).
        drawIcon(hudToScreenX(954.0f), hudToScreenY(534.0f), hudToScreenX(966.0f), hudToScreenY(546.0f), s_centre,
                 centre, 0.0f);
    }
}
