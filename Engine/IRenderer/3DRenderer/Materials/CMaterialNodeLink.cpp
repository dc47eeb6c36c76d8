/*
 * Implements the link that carries one node's output onward: it takes counted references to its
 * ends and works out which type arrives at the input.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CMaterialNodeLink::CMaterialNodeLink(CMaterialNode* source, CMaterialNode* destination, TMaterialValueType linkType)
        : m_linkType(linkType)
    {
        // Only the source is required. A null destination is normal and marks a link that feeds a
        // target slot.
        if (source == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "CMaterialNodeLink must be created with valid nodes!");
        }
        m_source = source;
        m_destination = destination;
    }

    CMaterialNodeLink::~CMaterialNodeLink()
    {
        m_destination.release();
        m_source.release();
    }

    TMaterialValueType CMaterialNodeLink::getValueType() const
    {
        if (!m_source)
        {
            return TMaterialValueType::None;
        }
        if (m_linkType != TMaterialValueType::None && m_linkType != TMaterialValueType::SameAsSource)
        {
            return m_linkType;
        }
        return m_source->getOutputType();
    }
} // namespace Orvane::Engine
