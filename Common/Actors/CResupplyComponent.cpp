/*
 * Reads the aura radius, repair and ammunition rates and minimum damage time of a resupplying
 * actor from XML; a missing child, like an empty element, leaves the member's present value in
 * place.
 */
#include "Common/Actors/CResupplyComponent.h"

#include "IKernel/Resources/CXMLNode.h"

using namespace Orvane::Engine;

CResupplyComponent::CResupplyComponent() = default;

CResupplyComponent::~CResupplyComponent() = default;

bool CResupplyComponent::load(CXMLNode* element)
{
    if (element->isEmpty())
    {
        return true;
    }
    m_auraRadius = element->getChild("AuraRadius")->getDoubleValue(m_auraRadius);
    m_hullRepairRate = element->getChild("HullRepairRate")->getFloatValue(m_hullRepairRate);
    m_ammoRate = element->getChild("AmmoRate")->getFloatValue(m_ammoRate);
    m_minDamageTime = element->getChild("MinDamageTime")->getFloatValue(m_minDamageTime);
    return true;
}
