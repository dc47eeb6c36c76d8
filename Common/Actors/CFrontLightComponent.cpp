/*
 * Holds a searchlight's switch and two aiming angles as properties registered with the actor
 * component, and reads its socket from the class description. An empty element leaves the socket
 * as it was, and loading still succeeds; the angles alone are given a ramp value.
 */
#include "Common/Actors/CFrontLightComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_FRONT_LIGHT_FLAGS = 5;
    constexpr float C_FRONT_LIGHT_RAMP = 0.5f;
} // namespace

CFrontLightComponent::CFrontLightComponent(CActorComponent* actorComp)
    : m_frontLightState(actorComp, "m_frontLightState", false, C_FRONT_LIGHT_FLAGS)
    , m_frontLightPitch(actorComp, "m_frontLightPitch", 0.0f, C_FRONT_LIGHT_FLAGS, C_FRONT_LIGHT_RAMP)
    , m_frontLightYaw(actorComp, "m_frontLightYaw", 0.0f, C_FRONT_LIGHT_FLAGS, C_FRONT_LIGHT_RAMP)
{
}

CFrontLightComponent::~CFrontLightComponent() = default;

bool CFrontLightComponent::load(CXMLNode* element)
{
    if (!element->isEmpty())
    {
        // Empty text is the empty tag 0.
        m_socket = CNameTag(element->getChild("Socket")->getValue()).getID();
    }
    return true;
}
