/*
 * Draws two round radars, one for what lies ahead of the camera and one for what lies behind. The
 * update filters the shared indicator list, works out a direction, colour and size for each
 * remaining indicator and sorts the entries from far to near. Rendering then walks these entries
 * once per disc, keeps those in its hemisphere and applies the effects that depend on age and
 * message timer. Entries refer to indicators by index, so the indicator list must keep its order
 * between update and render.
 */
#include "Client/GUI/Radars/CClientFrontBackRadar.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/Radars/RadarHelpers.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Icon sizes are half extents in output pixels. The target size is also the upper limit for
    // other icons, and the planet size is a floor that keeps planets noticeable at long range.
    constexpr float C_FRONT_BACK_TARGET_SIZE = 8.0f;
    constexpr float C_FRONT_BACK_MIN_SIZE = 3.0f;
    constexpr float C_FRONT_BACK_PLANET_SIZE = 6.0f;
    constexpr float C_FRONT_BACK_MARKER_SCALE = 1.75f;
    // Icons sit inside the disc's rim.
    constexpr float C_FRONT_BACK_REACH = 0.9f;
} // namespace

CClientFrontBackRadar::CClientFrontBackRadar(CHUDPipe* pipe) : CClientRadar(pipe)
{
    if (C3DRenderer* renderer = m_renderer.get())
    {
        m_discTexture = loadRadarTexture(renderer, C_DISC_PATH);
    }
}

CClientFrontBackRadar::~CClientFrontBackRadar() = default;

void CClientFrontBackRadar::update(float dt)
{
    // The base update comes first because it sets m_range, which the distance test below uses.
    CClientRadar::update(dt);
    SFrame frame;
    const std::uint32_t style = _radarStyle();
    if (!_gatherFrame(frame) || (style != 0 && style != 2))
    {
        return;
    }
    m_entries.clear();
    CHUDPipe* pipe = m_pipe.get();
    const SMatrix44D* toCamera = sceneCameraInverse(m_client.get());
    // The list is already cleared at this point, so without a scene camera the discs are drawn
    // without blips.
    if (toCamera == nullptr)
    {
        return;
    }
    const CArray<SClientIndicatorInfo>& indicators = pipe->getIndicators()->getIndicators();
    for (std::uint64_t i = 0; i < indicators.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = indicators[i];
        if (!_isShown(indicator, frame.viewerID))
        {
            continue;
        }
        SColorF color = baseColor(indicator, frame.team);
        // The direction is taken from the camera, but the distance from the viewed actor, so range
        // and size do not depend on where the camera stands.
        const SVec3DD local = toCamera->transformPoint(indicator.m_position);
        const auto distance = static_cast<float>((indicator.m_position - frame.viewerPosition).length());
        const bool target = isTarget(indicator, frame.target);
        // Landmarks and the target are kept beyond the range. The negated comparison also counts a
        // distance that is not a number as out of range.
        if (!(distance < m_range) && !isLandmark(indicator) && !target)
        {
            continue;
        }
        // For an indicator size of 100 and a distance of 250, proximity gives exp(-0.5), about
        // 0.61, and the icon gets about 4.9; at 500 it would be 2.9 and is raised to 3.
        float size = std::clamp(C_FRONT_BACK_TARGET_SIZE * proximity(distance, indicator.m_size), C_FRONT_BACK_MIN_SIZE,
                                C_FRONT_BACK_TARGET_SIZE);
        if (indicator.m_type == C_TYPE_PLANET)
        {
            size = std::max(size, C_FRONT_BACK_PLANET_SIZE);
        }
        float key = distance;
        emphasize(color, indicator, target);
        if (target)
        {
            size = C_FRONT_BACK_TARGET_SIZE;
            // Entries are sorted by descending key, so a key of 0 puts the target at the end,
            // where it is drawn over the others.
            key = 0.0f;
        }
        dim(color, indicator, frame.mask);
        SFrontBackRadarEntry entry;
        entry.m_sortKey = key;
        entry.m_indicator = static_cast<std::uint32_t>(i);
        entry.m_direction = SVec3DF(local).normalized();
        entry.m_color = color;
        entry.m_iconSize = size;
        m_entries.add(entry);
    }
    sortByKeyDescending(m_entries);
}

bool CClientFrontBackRadar::render()
{
    CHUDPipe* pipe = m_pipe.get();
    const std::uint32_t style = _radarStyle();
    if (pipe == nullptr || pipe->_cameraIsExternal() || !isVisible() || (style != 0 && style != 2))
    {
        return false;
    }
    pipe->beginTextured(m_discTexture.get());
    // The camera looks along positive z in its own frame, so this axis selects the front
    // hemisphere and its opposite the back one.
    renderDisc(SVec3DF(0.0f, 0.0f, 1.0f), C_FRONT_X, C_DISC_Y, C_DISC_RADIUS);
    renderDisc(SVec3DF(0.0f, 0.0f, -1.0f), C_BACK_X, C_DISC_Y, C_DISC_RADIUS);
    return true;
}

void CClientFrontBackRadar::renderDisc(const SVec3DF& direction, float cx, float cy, float radius)
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr)
    {
        return;
    }
    const float brightness = pipe->m_brightness;
    pipe->beginTextured(m_discTexture.get());
    pipe->drawTexturedRect(pipe->hudToScreenX(cx - radius), pipe->hudToScreenY(cy - radius),
                           pipe->hudToScreenX(cx + radius), pipe->hudToScreenY(cy + radius),
                           SVec4DF(0.0f, 0.0f, 1.0f, 1.0f), CHUDPipe::scaleColor(pipe->m_color, brightness), 0.0f);
    const CArray<SClientIndicatorInfo>& indicators = pipe->getIndicators()->getIndicators();
    const std::int32_t targetID = pipe->getTargetSelector()->getTargetActorID();
    for (std::uint64_t e = 0; e < m_entries.getSize(); ++e)
    {
        const SFrontBackRadarEntry& entry = m_entries[e];
        const SClientIndicatorInfo& indicator = indicators[entry.m_indicator];
        // A direction in the disc plane shows on both discs.
        if (entry.m_direction.dot(direction) < 0.0f)
        {
            continue;
        }
        // The z part is dropped and x is not mirrored for the back disc, so an actor behind and to
        // the right shows on the right there. A direction of (0.6, 0, 0.8) lands 0.9 * 85.5 * 0.6,
        // about 46 units, right of the front centre. Screen y grows downwards, hence the minus.
        const float x = cx + C_FRONT_BACK_REACH * radius * entry.m_direction.x;
        const float y = cy - C_FRONT_BACK_REACH * radius * entry.m_direction.y;
        // The effects work on copies: an entry in the disc plane is drawn on both discs and would
        // otherwise be faded and pulsed twice.
        SColorF color = entry.m_color;
        float size = entry.m_iconSize;
        fade(color, size, indicator);
        pulse(color, size, indicator);
        ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(indicator.m_type) < C_MAX_TARGET_INDICATOR_TYPE,
                           "static_cast<TUInt>(indicator->m_type) < C_MAX_TARGET_INDICATOR_TYPE");
        _drawFlatBlip(indicator, isTarget(indicator, targetID), x, y, size, color, C_FRONT_BACK_MARKER_SCALE, false);
    }
}
