#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CXMLNode;
}

class CActorComponent;

// An actor's searchlight: on or off, its aim and the mesh socket it sits on.
class CFrontLightComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // The properties belong to the actor component.
    explicit CFrontLightComponent(CActorComponent* actorComp);
    ~CFrontLightComponent() override;

    // "Socket"; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    Orvane::Engine::CPropertyValue<bool> m_frontLightState;
    // Name tag id of the socket; 0 for none.
    std::uint32_t m_socket = 0;
    Orvane::Engine::CPropertyCValue<float> m_frontLightPitch;
    Orvane::Engine::CPropertyCValue<float> m_frontLightYaw;
};
