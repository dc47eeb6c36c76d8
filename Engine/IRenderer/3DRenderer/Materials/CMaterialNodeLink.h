#pragma once

#include "IRenderer/3DRenderer/Materials/TMaterialValueType.h"

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CMaterialNode;

    // Carries a node's output into an input of another node, or into a target slot (no destination).
    // It holds both ends; the cycles this makes are broken by the graph's owners (see CMaterialNode).
    class CMaterialNodeLink : public CManaged
    {
    public:
        CMaterialNodeLink(CMaterialNode* source, CMaterialNode* destination, TMaterialValueType linkType);
        ~CMaterialNodeLink() override;

        CMaterialNodeLink(const CMaterialNodeLink&) = delete;
        CMaterialNodeLink& operator=(const CMaterialNodeLink&) = delete;

        // The effective type: None without a source, the link type unless it is None or SameAsSource,
        // otherwise what the source outputs now.
        TMaterialValueType getValueType() const;

        CMaterialNode* getSource() const { return m_source.get(); }
        CMaterialNode* getDestination() const { return m_destination.get(); }
        TMaterialValueType getLinkType() const { return m_linkType; }

    private:
        CRefPtr<CMaterialNode> m_source;
        CRefPtr<CMaterialNode> m_destination;
        TMaterialValueType m_linkType;
    };
} // namespace Orvane::Engine
