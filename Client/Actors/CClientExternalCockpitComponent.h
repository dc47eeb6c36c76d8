#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CObject;
    class CXMLNode;
} // namespace Orvane::Engine

// The outside model of an actor's cockpit, under the actor's scene node: the camera shows it in the External
// and Capship views only. Its presence gives the actor an internal cockpit when the player takes control.
class CClientExternalCockpitComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    CClientExternalCockpitComponent() = default;
    // The model leaves its parent.
    ~CClientExternalCockpitComponent() override;

    // Builds the "Object" child under the actor's scene node for the client and keeps it, enabled, in place of
    // an earlier model. An element whose "Object" gives no scene object, or an actor without a scene node,
    // leaves the component without a model. Always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // Null when the description gave none; whoever shows or hides it skips it then.
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_model;

private:
    void _dropModel();
};
