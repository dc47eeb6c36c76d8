/*
 * Gives an actor's structure properties their starting values and then overwrites them from XML.
 * The values load reads are stored straight into the properties that the constructor tied to the
 * actor component.
 */
#include "Common/Actors/CHullComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "IKernel/Resources/CXMLNode.h"

using namespace Orvane::Engine;

namespace
{
    const SColorB C_WHITE_PAINT(255, 255, 255, 0);
}

CHullComponent::CHullComponent(CActorComponent* actorComp)
    : m_hitPoints(actorComp, "m_hitPoints", 1e8f, 29, 0.25f), m_maxHitPoints(actorComp, "m_maxHitPoints", 1e8f, 29),
      m_skinHashName(actorComp, "m_skinHashName", 0u, 5), m_primaryPaint(actorComp, "m_primaryPaint", C_WHITE_PAINT, 5),
      m_secondaryPaint(actorComp, "m_secondaryPaint", C_WHITE_PAINT, 5),
      m_bobbleHeadName(actorComp, "m_bobbleHeadName", 0u, 13), m_armorPoints(actorComp, "m_armorPoints", 0.0f, 21)
{
}

CHullComponent::~CHullComponent() = default;

bool CHullComponent::load(CXMLNode* element)
{
    if (element->isEmpty())
    {
        return true;
    }
    const float hitPoints = element->getChild("HitPoints")->getFloatValue(m_hitPoints.getValue());
    // The current and the maximum hit points take the same value, so an actor loads undamaged.
    m_hitPoints.setStoredValues(hitPoints);
    m_maxHitPoints.setStoredValues(hitPoints);
    m_dyingDuration = element->getChild("DyingDuration")->getFloatValue(0.0f);
    // The fallback is a quarter of the duration read on the line above, so that order matters: a
    // DyingDuration of 4 gives 1.
    m_deathTiming = element->getChild("DeathTiming")->getFloatValue(0.25f * m_dyingDuration);
    m_deathCredits = element->getChild("DeathCredits")->getIntValue(m_deathCredits);
    m_drag = element->getChild("Drag")->getFloatValue(m_drag);
    m_armorPoints.setStoredValues(element->getChild("ArmorPoints")->getFloatValue(m_armorPoints.getValue()));
    return true;
}
