/*
 * Reads a warp jammer's radius and counts its jam time down.
 */
#include "Common/Actors/CWarpJamComponent.h"

#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"

#include <algorithm>

using namespace Orvane::Engine;

CWarpJamComponent::CWarpJamComponent() = default;

CWarpJamComponent::~CWarpJamComponent() = default;

bool CWarpJamComponent::load(CXMLNode* element)
{
    m_jamRadius = element->getChild("Radius")->getFloatValue(m_jamRadius);
    return true;
}

void CWarpJamComponent::updateWarpJam(float dt, CMyEntity* entity)
{
    CWarpJamComponent* jamComp = *entity->getComponent<CWarpJamComponent>();
    ORVANE_ASSERT_TEXT(jamComp != nullptr, "jamComp != nullptr");
    if (jamComp != nullptr)
    {
        // The clamp holds an expired timer at exactly 0: with 0.01 s left and a dt of 0.05 it
        // becomes 0, not -0.04.
        jamComp->m_jamTimer = std::max(jamComp->m_jamTimer - dt, 0.0f);
    }
}
