/*
 * Places a blip for each indicator worth noticing on a screen circle and writes distances outside
 * it. Once per update the indicators are filtered, projected onto the camera's view plane, styled
 * and stored as entries sorted far to near; render then turns the entries into icons and, in a
 * second pass, into labels. An entry holds its indicator's index rather than a copy, and render
 * reads live fields such as age and highlight through it, so the indicator list must keep its
 * order between the two calls.
 */
#include "Client/GUI/Radars/CClientRingRadar.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/Radars/RadarHelpers.h"
#include "IEngine/CApplication.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // The target keeps size 12; others shrink with distance but not below 5, or 8 for planets.
    constexpr float C_RING_TARGET_SIZE = 12.0f;
    constexpr float C_RING_MIN_SIZE = 5.0f;
    constexpr float C_RING_PLANET_SIZE = 8.0f;
    constexpr float C_RING_MARKER_SCALE = 1.3f;

    // Planets, beacons and near structures; anything else only while it asks for attention.
    bool ringKeeps(const SClientIndicatorInfo& indicator, float distance)
    {
        // Highlight, incoming or a running message timer overrides type and distance, so a missile
        // far away still gets a blip while one of them holds.
        if (indicator.m_highlighted != 0 || indicator.m_incoming != 0 ||
            indicator.m_messageTimer >= CClientRadar::C_PULSE_EPSILON)
        {
            return true;
        }
        // Planets and beacons pass at any distance. A structure at 999 passes, one at 1000 does
        // not.
        return (indicator.m_type == CClientRadar::C_TYPE_STRUCTURE && distance < CClientRadar::C_STRUCTURE_DISTANCE) ||
               indicator.m_type == CClientRadar::C_TYPE_PLANET || indicator.m_type == CClientRadar::C_TYPE_BEACON;
    }
} // namespace

CClientRingRadar::CClientRingRadar(CHUDPipe* pipe) : CClientRadar(pipe)
{
}

CClientRingRadar::~CClientRingRadar() = default;

void CClientRingRadar::update(float dt)
{
    CClientRadar::update(dt);
    SFrame frame;
    // Only styles 0 and 1 have a ring. With the discs-only style the old entries stay in the list,
    // and render tests the style again before it draws them.
    if (!_gatherFrame(frame) || _radarStyle() > 1)
    {
        return;
    }
    // Cleared before the camera is looked up, so without a camera the ring is empty instead of
    // showing old directions.
    m_entries.clear();
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    // The orientation read below would be that of an earlier pose if a pending transform were not
    // applied first.
    if (camera->isTransformDirty())
    {
        camera->updateTransform();
    }
    const SMatrix44F rotation = camera->getWorldOrientation().toMatrix();
    // Rows 0 and 1 of the rotation are the camera's right and up axes in world space.
    const SVec3DD right(rotation(0, 0), rotation(0, 1), rotation(0, 2));
    const SVec3DD up(rotation(1, 0), rotation(1, 1), rotation(1, 2));
    const CArray<SClientIndicatorInfo>& indicators = m_pipe->getIndicators()->getIndicators();
    for (std::uint64_t i = 0; i < indicators.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = indicators[i];
        if (!_isShown(indicator, frame.viewerID) || indicator.m_onHelmet != 0)
        {
            continue;
        }
        // Subtracted in double precision and narrowed only afterwards, so large world coordinates
        // do not spoil the distance.
        const auto distance = static_cast<float>((indicator.m_position - frame.viewerPosition).length());
        if (!ringKeeps(indicator, distance))
        {
            continue;
        }
        SColorF color = baseColor(indicator, frame.team);
        // Towards the viewer, in the camera's view plane.
        const SVec3DD toViewer = (frame.viewerPosition - indicator.m_position).normalized();
        // Only the components along right and up survive, so depth drops out and the normalized
        // result is purely an angle on the ring.
        const SVec3DF direction =
            SVec3DF(static_cast<float>(right.dot(toViewer)), static_cast<float>(up.dot(toViewer)), 0.0f).normalized();
        const bool target = isTarget(indicator, frame.target);
        float size = C_RING_TARGET_SIZE;
        float key = 0.0f;
        emphasize(color, indicator, target);
        if (!target)
        {
            // The clamp bounds whatever factor proximity returns: 0.5 gives size 6, 0.1 would give
            // 1.2 and is raised to 5.
            size = std::clamp(C_RING_TARGET_SIZE * proximity(distance, indicator.m_size), C_RING_MIN_SIZE,
                              C_RING_TARGET_SIZE);
            if (indicator.m_type == C_TYPE_PLANET)
            {
                size = std::max(size, C_RING_PLANET_SIZE);
            }
            // The descending sort draws far blips first. The target keeps key 0, below any
            // positive distance, and so ends up on top.
            key = distance;
        }
        dim(color, indicator, frame.mask);
        // Comes after the size is settled, because the pulse changes size as well as colour and
        // would otherwise be overwritten or clamped away.
        pulse(color, size, indicator);
        SRingRadarEntry entry;
        entry.m_sortKey = key;
        entry.m_viewerDistance = distance;
        entry.m_indicator = static_cast<std::uint32_t>(i);
        entry.m_direction = direction;
        entry.m_color = color;
        entry.m_iconSize = size;
        m_entries.add(entry);
    }
    sortByKeyDescending(m_entries);
}

// The target needs no highlight and has no distance limit. A highlighted actor at exactly 100
// still gets its label.
bool CClientRingRadar::hasLabel(bool target, bool highlighted, float distance)
{
    return target || (highlighted && distance <= C_LABEL_DISTANCE);
}

bool CClientRingRadar::render()
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr || pipe->_cameraIsExternal() || !isVisible() || _radarStyle() > 1)
    {
        return false;
    }
    const float brightness = pipe->m_brightness;
    const CArray<SClientIndicatorInfo>& indicators = pipe->getIndicators()->getIndicators();
    // Read afresh, so the marker and label follow a target chosen since the last update, while
    // size and draw order stay as update left them.
    const std::int32_t targetID = pipe->getTargetSelector()->getTargetActorID();
    pipe->beginTextured(pipe->m_iconTexture.get());
    for (std::uint64_t e = 0; e < m_entries.getSize(); ++e)
    {
        const SRingRadarEntry& entry = m_entries[e];
        const SClientIndicatorInfo& indicator = indicators[entry.m_indicator];
        // The stored direction points from the actor to the viewer, hence the reversed signs. An
        // actor to the right has direction (-1, 0) and lands at x = 960 + 480 = 1440; one above
        // has (0, -1) and lands at y = 540 - 480 = 60, as screen y grows downwards.
        const float x = C_CENTRE_X - C_RADIUS * entry.m_direction.x;
        const float y = C_CENTRE_Y + C_RADIUS * entry.m_direction.y;
        // Colour and size are copied because fade alters them in place, and the entry must survive
        // repeated renders.
        SColorF color = entry.m_color;
        float size = entry.m_iconSize;
        fade(color, size, indicator);
        ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(indicator.m_type) < C_MAX_TARGET_INDICATOR_TYPE,
                           "static_cast<TUInt>(indicator->m_type) < C_MAX_TARGET_INDICATOR_TYPE");
        // The outline's alpha is the brightness itself, so a fading-in blip shows its outline at once.
        _drawFlatBlip(indicator, isTarget(indicator, targetID), x, y, size, color, C_RING_MARKER_SCALE, true);
    }

    pipe->beginText();
    CGUIFont* font = pipe->getFont(C_LABEL_FONT);
    if (font == nullptr)
    {
        // Still true, since the icon pass is already done and only the labels are missing.
        return true;
    }
    const float lineHeight = static_cast<float>(font->getSize());
    for (std::uint64_t e = 0; e < m_entries.getSize(); ++e)
    {
        const SRingRadarEntry& entry = m_entries[e];
        const SClientIndicatorInfo& indicator = indicators[entry.m_indicator];
        const bool highlighted = indicator.m_highlighted != 0;
        if (!hasLabel(isTarget(indicator, targetID), highlighted, entry.m_viewerDistance))
        {
            continue;
        }
        const CString text = formatDistance(entry.m_viewerDistance);
        // The icon size is added so that larger blips push their label outwards: a target at its
        // usual size 12 has it at 512.
        const float reach = C_LABEL_RADIUS + entry.m_iconSize;
        const float x = C_CENTRE_X - reach * entry.m_direction.x;
        const float y = C_CENTRE_Y + reach * entry.m_direction.y;
        // Falls from 1 to 0 over the first 0.25 s, the same span as the icon's fade. At age 0.125
        // it is 0.5, which leaves a quarter of the alpha.
        const float w = std::clamp(1.0f - 4.0f * indicator.m_age, 0.0f, 1.0f);
        // Dims only r, g and b. An unhighlighted target, whose colour was multiplied by 5, would
        // otherwise have a far stronger label.
        const float shade = highlighted ? 1.0f : 0.25f;
        const SColorF& c = entry.m_color;
        const SColorF color(brightness * c.r * shade, brightness * c.g * shade, brightness * c.b * shade,
                            brightness * c.a * (1.0f - w) * (1.0f - w));
        // Half the text's width and height are taken off after the conversion to screen
        // coordinates, which centres the label on its point.
        pipe->drawShadowedText(font, pipe->hudToScreenX(x) - font->measureText(text) * 0.5f,
                               pipe->hudToScreenY(y) - lineHeight * 0.5f, text, color);
    }
    return true;
}
