/*
 * Writes the names of the viewer's mounted hardpoints on the HUD, each at the point where the
 * helmet projection shows it. The common hardpoint component supplies position and name, the
 * client one tells whether the mount exists, and the ship node's world matrix takes the local
 * position into the world before it is projected.
 */
#include "Client/GUI/CHUDPipe.h"

#include "Client/Actors/CClientHardpointComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IGUI/Text/CGUIFont.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_HARDPOINT_NAME_FONT = 16;
} // namespace

void CHUDPipe::drawHardpointNames(CCamera* camera)
{
    CMyEntity* viewer = getPlayerActor();
    CHardpointComponent* hardpoints = viewer != nullptr ? *viewer->getComponent<CHardpointComponent>() : nullptr;
    CClientHardpointComponent* mounts =
        viewer != nullptr ? *viewer->getComponent<CClientHardpointComponent>() : nullptr;
    CNodeComponent* nodeComp = viewer != nullptr ? *viewer->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* ship = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    CGUIFont* font = getFont(C_HARDPOINT_NAME_FONT);
    // Every one of these is used below, so a missing one ends the method before beginText.
    if (hardpoints == nullptr || mounts == nullptr || ship == nullptr || camera == nullptr || font == nullptr)
    {
        return;
    }
    beginText();
    const SMatrix44D& world = ship->getWorldMatrix();
    const SColorF color = scaleColor(m_color, m_brightness);
    // Both lists are read in step by index, so the shorter one sets the bound: 6 and 4 entries
    // give 4 passes.
    const std::uint64_t count = std::min(hardpoints->m_hardpoints.getSize(), mounts->m_hardpoints.getSize());
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const SHardpointData& hardpoint = hardpoints->m_hardpoints[static_cast<unsigned int>(i)];
        // Named where the weapon is drawn.
        if (hardpoint.m_created == 0 || !mounts->m_hardpoints[static_cast<unsigned int>(i)].m_created)
        {
            continue;
        }
        const CClientHelmet::SProjection projection =
            m_helmet.projectPoint(camera, world.transformPoint(hardpoint.m_position));
        if (!projection.m_hit)
        {
            continue;
        }
        // The projection yields fractions of the screen: 0.5 on a width of 1920 becomes 960.
        const float x = projection.m_coords.x * m_screenSize.x;
        const float y = projection.m_coords.y * m_screenSize.y;
        // Starting half a text width further left centres the name on the point.
        drawText(font, x - font->measureText(hardpoint.m_name) * 0.5f, y, hardpoint.m_name, color);
    }
}
