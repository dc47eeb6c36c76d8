#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CTransformNode;
    class CXMLNode;
}

// An actor's scene node, built from its description through the application's actor loader.
class CNodeComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    CNodeComponent() = default;
    // A node still in the scene leaves its parent first.
    ~CNodeComponent() override;

    // Builds the node from the element's first child, disabled and without parent. An element
    // without children is refused.
    bool load(Orvane::Engine::CXMLNode* element);

    // The node component whose load handed the loader this context on this thread, else null.
    static CNodeComponent* fromLoadingContext(void* userData);

    Orvane::Engine::CRefPtr<Orvane::Engine::CTransformNode> m_node;
};
