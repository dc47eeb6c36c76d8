#include "Common/Actors/CModulesComponent.h"

#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

using namespace Orvane::Engine;

CModulesComponent::CModulesComponent() = default;

CModulesComponent::~CModulesComponent()
{
    // The hit-point properties go before the rest of the records.
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        m_modules[i].m_hitPoints.reset();
        m_modules[i].m_maxHitPoints.reset();
    }
    m_modules.clear();
}
