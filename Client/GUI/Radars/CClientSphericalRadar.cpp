/*
 * Draws a small globe in front of the HUD camera, with a heading disc through its equator, an icon
 * for each indicator in range and a stem tying the icon to the disc. Each update moves the
 * expansion that sizes the globe and maps indicators from the camera's frame into a unit sphere,
 * sorted for drawing back to front. The normal HUD path runs from render through placement to
 * renderSphere, which scales the unit positions by the radius it is given. Entries refer to
 * indicators by index, so the list must keep its order from update to drawing.
 */
#include "Client/GUI/Radars/CClientSphericalRadar.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/Radars/RadarHelpers.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_SPHERE_HALF_PI = 1.57079633f;
    constexpr float C_SPHERE_PI = 3.14159265f;
    // Position, normal, colour and texture coordinates; position and colour.
    constexpr std::uint32_t C_SPHERE_DISC_FORMAT = ImmediateFormat::Position | ImmediateFormat::Normal |
                                                   ImmediateFormat::Color | ImmediateFormat::TexCoord0;
    constexpr std::uint32_t C_SPHERE_LINE_FORMAT = ImmediateFormat::Position | ImmediateFormat::Color;
    // The point the sort measures from: above and behind the sphere.
    const SVec3DF C_SPHERE_VIEWPOINT(0.0f, 1.0f, -1.0f);
    // The wedge's lines run between these fractions of the radius; stems are this fraction wide on each side.
    constexpr float C_WEDGE_INNER = 0.025f;
    constexpr float C_WEDGE_OUTER = 0.925f;
    constexpr float C_STEM_HALF_WIDTH = 0.006f;

    // Colour and position are set before the vertex is emitted. It sets no normal or texture
    // coordinates, so it suits only primitives begun with the position and colour format.
    void sphereVertex(C3DRenderer* renderer, const SVec3DF& position, const SColorF& color)
    {
        renderer->resetVertexColor();
        renderer->setVertexColor(color);
        renderer->setVertexPosition(position);
        renderer->emitVertex();
    }

    // The icon's quad in the x-y plane around q, its corner offsets scaled and turned about z.
    void drawSphereIcon(CHUDPipe& pipe, const SClientIcon* icon, const SVec3DF& q, float half, float angle,
                        const SColorF& color)
    {
        // Some indicator types may have no icon in the atlas, and a colour that has faded out
        // would draw nothing visible.
        if (icon == nullptr || color.a <= CHUDPipe::C_ALPHA_EPSILON)
        {
            return;
        }
        // A positive angle turns the quad counter-clockwise with y up: at a quarter turn the
        // corner (-1, 1) moves to (-1, -1). Depth stays that of q.
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const auto corner = [&](float x, float y) {
            return SVec3DF(q.x + (x * c - y * s) * half, q.y + (x * s + y * c) * half, q.z);
        };
        const SVec4DF& uv = icon->m_coords;
        pipe.drawTexturedQuad(corner(-1.0f, 1.0f), corner(1.0f, 1.0f), corner(-1.0f, -1.0f), corner(1.0f, -1.0f),
                              SVec2DF(uv.x, uv.y), SVec2DF(uv.z, uv.w), color);
    }
} // namespace

// Blends linearly between the resting globe at 0 and the enlarged one at 1. The centre rises from
// y = -0.009 to 0, the radius grows from 0.0035 to 0.008 and the tilt goes from -pi / 24 to -pi /
// 6, while the depth stays 0.02. At 0.5 the radius is 0.00575 and y is -0.0045.
CClientSphericalRadar::SPlacement CClientSphericalRadar::placement(float expansion)
{
    const float e = expansion;
    SPlacement place;
    place.m_centre = SVec3DF(0.0f, -0.009f * (1.0f - e), 0.02f);
    place.m_radius = 0.0035f * (1.0f - e) + 0.008f * e;
    place.m_tilt = -(0.5235988f * e + 0.1308997f * (1.0f - e));
    return place;
}

CClientSphericalRadar::CClientSphericalRadar(CHUDPipe* pipe) : CClientRadar(pipe)
{
    // Without a renderer no textures are loaded here, and renderSphere returns before it would
    // need them.
    if (C3DRenderer* renderer = m_renderer.get())
    {
        m_discTexture = loadRadarTexture(renderer, C_DISC_PATH);
        m_backdropTexture = loadRadarTexture(renderer, C_BACKDROP_PATH);
    }
}

CClientSphericalRadar::~CClientSphericalRadar() = default;

void CClientSphericalRadar::update(float dt)
{
    // Has to run first, because the mapping below divides by the range it sets.
    CClientRadar::update(dt);
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const CInputMapper* mapper = application != nullptr ? application->m_inputMapper.get() : nullptr;
    static const CNameTag s_radar("Radar");
    const std::uint32_t event = mapper != nullptr ? mapper->findEvent(s_radar) : CInputMapper::NotFound;
    // The globe grows while the event is held and shrinks otherwise, also when there is no input
    // mapper or no such event.
    if (event != CInputMapper::NotFound && mapper->getEvent(event).pressed)
    {
        m_expansion += C_EXPANSION_RATE * dt;
        if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
        {
            scheme->resetTipTimer(C_RADAR_TIP);
        }
    }
    else
    {
        m_expansion -= C_EXPANSION_RATE * dt;
    }
    // Keeps placement between its two end states; a long frame could otherwise overshoot either
    // one.
    m_expansion = std::clamp(m_expansion, 0.0f, 1.0f);

    // Emptied before the checks, so without a viewed actor or scene camera no icons remain. The
    // expansion has already moved by then.
    m_entries.clear();
    SFrame frame;
    const SMatrix44D* toCamera = sceneCameraInverse(client);
    if (!_gatherFrame(frame) || toCamera == nullptr)
    {
        return;
    }
    const CArray<SClientIndicatorInfo>& indicators = m_pipe->getIndicators()->getIndicators();
    for (std::uint64_t i = 0; i < indicators.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = indicators[i];
        if (!_isShown(indicator, frame.viewerID))
        {
            continue;
        }
        const bool target = isTarget(indicator, frame.target);
        SColorF color = baseColor(indicator, frame.team);
        emphasize(color, indicator, target);
        dim(color, indicator, frame.mask);
        // In the camera's frame the globe turns with the view: what lies ahead of the camera sits
        // towards +z. The distance used for the mapping is therefore measured from the camera.
        const SVec3DD local = toCamera->transformPoint(indicator.m_position);
        // The range maps to the surface, half the range to 0.707 of the radius.
        SVec3DD position = std::sqrt(local.length() / m_range) * local.normalized();
        float size = C_INSIDE_SIZE;
        // The length exceeds 1 exactly when the distance exceeds the range. With a range of 25, a
        // distance of 6.25 maps to 0.5, 25 to 1 and 100 to 2, which is outside.
        if (position.length() > 1.0)
        {
            // Landmarks and the target are kept and pulled back to the surface, where they show
            // direction only; their separate size tells them from icons within range.
            if (!isLandmark(indicator) && !target)
            {
                continue;
            }
            position = position.normalized();
            size = C_OUTSIDE_SIZE;
        }
        SSphericalRadarEntry entry;
        entry.m_spherePosition = SVec3DF(position);
        // The descending sort makes this a back-to-front order, needed for icons that overlap. The
        // target gets no special place in it, unlike on the ring.
        entry.m_sortKey = (entry.m_spherePosition - C_SPHERE_VIEWPOINT).length();
        entry.m_indicator = static_cast<std::uint32_t>(i);
        entry.m_iconSize = size;
        entry.m_color = color;
        m_entries.add(entry);
    }
    sortByKeyDescending(m_entries);
}

bool CClientSphericalRadar::render()
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr || pipe->_cameraIsExternal() || !isVisible())
    {
        return false;
    }
    const SPlacement place = placement(m_expansion);
    renderSphere(place.m_centre, place.m_radius, place.m_tilt, C_MARKER_SCALE);
    return true;
}

// Draws the entries of the last update at any place and size, without testing visibility or the
// external view, so those tests are up to the caller. All lengths below are multiples of the
// radius.
void CClientSphericalRadar::renderSphere(const SVec3DF& centre, float radius, float tilt, float markerScale)
{
    CHUDPipe* pipe = m_pipe.get();
    C3DRenderer* renderer = m_renderer.get();
    CMyEntity* viewer = pipe != nullptr ? pipe->getPlayerActor() : nullptr;
    ORVANE_ASSERT_TEXT(viewer != nullptr, "playerActor != nullptr");
    // A null pipe yields a null viewer, so this test also guards the uses of the pipe that follow.
    if (viewer == nullptr || renderer == nullptr)
    {
        return;
    }
    const float a = radius;
    const float brightness = pipe->m_brightness;
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    auto* sceneCamera = application != nullptr ? dynamic_cast<CPerspectiveCamera*>(application->m_camera.get()) : nullptr;
    const SMatrix44D* toCamera = sceneCameraInverse(client);

    // Positions are given in the HUD camera's own frame.
    renderer->setViewMatrix(SMatrix44F());
    const SMatrix44F t = SMatrix44F::translation(centre);
    // The left factor applies first: the globe tilts about its own centre and is then moved. The
    // other order would swing the centre around the camera.
    const SMatrix44F m = SMatrix44F::rotationX(tilt) * t;
    // The disc turns with the ship's heading seen from the camera, flattened onto the disc's plane.
    SVec3DF heading(0.0f, 0.0f, 0.0f);
    CNodeComponent* nodeComp = *viewer->getComponent<CNodeComponent>();
    if (CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr)
    {
        // The heading has to come from the node's current pose, so a pending transform is applied
        // first.
        if (node->isTransformDirty())
        {
            node->updateTransform();
        }
        const SVec3DF forward = node->getWorldOrientation().toMatrix().getRowXYZ(2);
        // Only rotated, as a direction has no position. Without a scene camera the world direction
        // serves instead.
        heading = toCamera != nullptr ? toCamera->rotateVector(forward) : forward;
        heading.y = 0.0f;
        heading.normalize();
    }
    SMatrix44F h;
    // Perpendicular to the heading within the disc's plane. Heading (0, 0, 1) gives side (1, 0, 0)
    // and thus no turn; heading (1, 0, 0) gives (0, 0, -1), a quarter turn.
    const SVec3DF side = SVec3DF(heading.z, 0.0f, -heading.x).normalized();
    const SVec3DF rows[3] = {side, SVec3DF(0.0f, 1.0f, 0.0f), heading};
    for (int r = 0; r < 3; ++r)
    {
        h(r, 0) = rows[r].x;
        h(r, 1) = rows[r].y;
        h(r, 2) = rows[r].z;
    }

    // Backdrop.
    renderer->setWorldMatrix(t);
    pipe->beginTextured(m_backdropTexture.get());
    pipe->drawTexturedQuad(SVec3DF(-a, a, 0.0f), SVec3DF(a, a, 0.0f), SVec3DF(-a, -a, 0.0f), SVec3DF(a, -a, 0.0f),
                           SVec2DF(0.0f, 0.0f), SVec2DF(1.0f, 1.0f), SColorF(0.0f, 0.0f, 0.0f, 0.9f * brightness));

    // Disc in the equator plane.
    renderer->setWorldMatrix(h * m);
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    pipe->beginTextured(m_discTexture.get());
    const SColorF discColor = CHUDPipe::scaleColor(pipe->m_color, brightness);
    // Two triangles sharing the diagonal from (-a, -a) to (a, a). The texture's v grows with z, so
    // its v = 1 edge points along the heading.
    const struct
    {
        float x, z, u, v;
    } disc[6] = {{-a, -a, 0.0f, 0.0f}, {a, -a, 1.0f, 0.0f}, {a, a, 1.0f, 1.0f},
                 {-a, -a, 0.0f, 0.0f}, {a, a, 1.0f, 1.0f},  {-a, a, 0.0f, 1.0f}};
    renderer->beginPrimitive(TPrimitiveType::TriangleList, C_SPHERE_DISC_FORMAT);
    for (const auto& v : disc)
    {
        renderer->resetVertexColor();
        renderer->setVertexColor(discColor);
        renderer->setVertexNormal(0.0f, 1.0f, 0.0f);
        renderer->setVertexTexCoord(0, v.u, v.v, 0.0f);
        renderer->setVertexPosition(v.x, 0.0f, v.z);
        renderer->emitVertex();
    }
    renderer->endPrimitive();

    // Icons, without the heading; an icon the atlas lacks is skipped, its stem still drawn.
    renderer->setWorldMatrix(m);
    pipe->beginTextured(pipe->m_iconTexture.get());
    const CArray<SClientIndicatorInfo>& indicators = pipe->getIndicators()->getIndicators();
    const std::int32_t targetID = pipe->getTargetSelector()->getTargetActorID();
    for (std::uint64_t e = 0; e < m_entries.getSize(); ++e)
    {
        const SSphericalRadarEntry& entry = m_entries[e];
        const SClientIndicatorInfo& indicator = indicators[entry.m_indicator];
        SColorF color = entry.m_color;
        float size = entry.m_iconSize;
        // Works on copies, so the stems, which read the entry again, neither throb nor change
        // colour.
        pulse(color, size, indicator);
        // From a fraction of the radius to the globe's real size, so icons grow along with the
        // expansion.
        size *= a;
        ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(indicator.m_type) < C_MAX_TARGET_INDICATOR_TYPE,
                           "static_cast<TUInt>(indicator->m_type) < C_MAX_TARGET_INDICATOR_TYPE");
        const bool target = isTarget(indicator, targetID);
        const SIconChoice icon = chooseIcon(indicator, target);
        size *= icon.m_sizeFactor;
        const SVec3DF q = entry.m_spherePosition.scaled(a);
        const float spin = spinAngle(indicator.m_type, pipe->m_time);
        // Called even without a highlight, because it then halves r, g and b of the colour that
        // the marker and icon use below.
        const SColorF glow = glowColor(color, indicator.m_highlighted != 0);
        if (indicator.m_highlighted != 0)
        {
            // Glow, marker and icon share one centre and spin and are drawn in this order, so the
            // icon ends up on top.
            drawSphereIcon(*pipe, m_smallBlobIcon, q, 4.0f * size, spin, glow);
        }
        if (target)
        {
            drawSphereIcon(*pipe, icon.m_selectedEntry, q, markerScale * size, spin, color);
        }
        drawSphereIcon(*pipe, icon.m_iconEntry, q, size, spin, color);
    }

    // The camera's horizontal field of view.
    pipe->beginUntextured();
    // Half the angle times the aspect ratio: an angle of 1 at ratio 1.6 opens the wedge 0.8 to
    // each side. Without a perspective camera it is 0 and both lines fall together, straight
    // ahead.
    const float halfView = sceneCamera != nullptr ? 0.5f * sceneCamera->getFov() * sceneCamera->getAspectRatio() : 0.0f;
    renderer->beginPrimitive(TPrimitiveType::LineList, C_SPHERE_LINE_FORMAT);
    // A quarter turn is the +z axis, straight ahead of the camera. The world matrix is still that
    // of the icons, so wedge and icons share one frame.
    for (const float angle : {C_SPHERE_HALF_PI - halfView, C_SPHERE_HALF_PI + halfView})
    {
        const SVec3DF edge(std::cos(angle), 0.0f, std::sin(angle));
        sphereVertex(renderer, edge.scaled(C_WEDGE_INNER * a), discColor);
        sphereVertex(renderer, edge.scaled(C_WEDGE_OUTER * a), discColor);
    }
    renderer->endPrimitive();

    // Stems from the disc up or down to each icon.
    if (!m_entries.isEmpty())
    {
        // Begun only when there are entries, so no primitive is opened without vertices.
        renderer->beginPrimitive(TPrimitiveType::TriangleList, C_SPHERE_LINE_FORMAT);
        for (std::uint64_t e = 0; e < m_entries.getSize(); ++e)
        {
            const SSphericalRadarEntry& entry = m_entries[e];
            const SColorF color = CHUDPipe::scaleColor(entry.m_color, 0.25f);
            const SVec3DF p = entry.m_spherePosition.scaled(a);
            const float s = a * entry.m_iconSize;
            // Shortened by the icon's half extent, so the stem ends at the icon's edge instead of
            // under it. At height 0.5a with size 0.1 the tip is at 0.4a, and at -0.5a it is at
            // -0.4a.
            SVec3DF apex(p.x, p.y > 0.0f ? p.y - s : p.y + s, p.z);
            // An apex pushed across the equator plane stops on it.
            if ((p.y > 0.0f) != (apex.y > 0.0f))
            {
                // At height 0.05a with size 0.1 the tip would land at -0.05a, on the wrong side of
                // the disc; it is set to 0 and the stem becomes flat.
                apex.y = 0.0f;
            }
            sphereVertex(renderer, SVec3DF(p.x - C_STEM_HALF_WIDTH * a, 0.0f, p.z), color);
            sphereVertex(renderer, SVec3DF(p.x + C_STEM_HALF_WIDTH * a, 0.0f, p.z), color);
            sphereVertex(renderer, apex, color);
        }
        renderer->endPrimitive();
    }
    // Puts back the identity, so what is drawn next is not placed in the globe's tilted frame.
    renderer->setWorldMatrix(SMatrix44F());
}
