/*
 * Implements the wiring of a material graph: declaring a node's inputs, linking them to other
 * nodes, copying a graph and taking it apart. A link made by setInput is held in the input slot of
 * one node and in the output list of the other, and holds both nodes in return, so an input is
 * unlinked by clearing both places. Copying runs upstream through clone, and disconnectUpstream
 * walks the same way to break the reference cycles. Derived constructors fix the number and order
 * of inputs through _declareInput before anything is linked to them.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

#include <cstdio>

namespace Orvane::Engine
{
    CMaterialNode::CMaterialNode(const CMaterialNode& source) : CManaged()
    {
        // The manager is set before any input is rebuilt, because setInput registers each new link
        // with the manager this node has at that moment.
        setManager(source.getManager());
        for (std::uint64_t i = 0; i < source.m_inputs.getSize(); ++i)
        {
            const SMaterialNodeParameter& input = source.m_inputs[i];
            const std::uint32_t index = _declareInput(input.valueType);
            if (input.link && input.link->getSource() != nullptr)
            {
                CRefPtr<CMaterialNode> copy = input.link->getSource()->clone();
                // The copied link gets the effective type, so a SameAsSource link from a node that
                // outputs Float3 becomes a plain Float3 link in the copy. The link keeps the clone
                // alive once the local reference ends.
                setInput(index, copy.get(), input.link->getValueType());
            }
        }
    }

    CMaterialNode::~CMaterialNode() = default;

    void CMaterialNode::_onDestroy()
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            m_inputs[i].link = nullptr;
        }
        // The inputs themselves go, not just their links, so setInput on this node raises for any
        // index from here on.
        m_inputs.clear();
        for (std::uint64_t i = 0; i < m_outputLinks.getSize(); ++i)
        {
            m_outputLinks[i] = nullptr;
        }
        m_outputLinks.clear();
    }

    std::uint32_t CMaterialNode::_declareInput(TMaterialValueType expected)
    {
        SMaterialNodeParameter input;
        input.valueType = expected;
        return m_inputs.add(std::move(input));
    }

    CMaterialNode* CMaterialNode::getInputSource(std::uint32_t index) const
    {
        const CRefPtr<CMaterialNodeLink>& link = m_inputs[index].link;
        return link ? link->getSource() : nullptr;
    }

    TMaterialValueType CMaterialNode::_getInputType(std::uint32_t index) const
    {
        const CRefPtr<CMaterialNodeLink>& link = m_inputs[index].link;
        if (!link || link->getSource() == nullptr)
        {
            return TMaterialValueType::None;
        }
        return link->getValueType();
    }

    void CMaterialNode::_removeFromSourceOutputs(CMaterialNodeLink* link)
    {
        if (link == nullptr || link->getSource() == nullptr)
        {
            return;
        }
        // A counted copy: the list entry may hold the last reference but one.
        const CRefPtr<CMaterialNodeLink> held(link);
        link->getSource()->m_outputLinks.removeElement(held);
    }

    void CMaterialNode::_addOutputLink(CMaterialNodeLink* link)
    {
        m_outputLinks.add(CRefPtr<CMaterialNodeLink>(link));
    }

    void CMaterialNode::setInput(std::uint32_t index, CMaterialNode* source, TMaterialValueType linkType)
    {
        if (index >= m_inputs.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid index!");
        }
        SMaterialNodeParameter& input = m_inputs[index];
        if (input.link)
        {
            _removeFromSourceOutputs(input.link.get());
            input.link = nullptr;
        }
        if (source == nullptr)
        {
            return;
        }
        CRefPtr<CMaterialNodeLink> link = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(source, this, linkType));
        link->setManager(getManager());
        m_inputs[index].link = link;
        source->_addOutputLink(link.get());
    }

    void CMaterialNode::disconnectUpstream()
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            // A counted copy: it keeps the link, and through it both nodes, alive until the end of
            // this pass while the slot and the source's list let go.
            CRefPtr<CMaterialNodeLink> link = m_inputs[i].link;
            if (!link)
            {
                continue;
            }
            if (CMaterialNode* source = link->getSource())
            {
                // Upstream goes first, while the link still leads there. A node reached by two
                // paths has no inputs left on the second visit and returns at once. The slot is
                // cleared only after the recursion, so the graph must not contain a loop of
                // inputs.
                source->disconnectUpstream();
            }
            _removeFromSourceOutputs(link.get());
            m_inputs[i].link = nullptr;
        }
    }

    void CMaterialNode::disconnect()
    {
        // Keeps this node alive while its last links go.
        const CRefPtr<CMaterialNode> self(this);
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            if (m_inputs[i].link)
            {
                _removeFromSourceOutputs(m_inputs[i].link.get());
                m_inputs[i].link = nullptr;
            }
        }
        for (std::uint64_t i = 0; i < m_outputLinks.getSize(); ++i)
        {
            const CRefPtr<CMaterialNodeLink> link = m_outputLinks[i];
            if (!link)
            {
                continue;
            }
            // A link into a target slot has no destination node, so there is no node input to
            // clear for it.
            if (CMaterialNode* destination = link->getDestination())
            {
                for (std::uint64_t k = 0; k < destination->m_inputs.getSize(); ++k)
                {
                    if (destination->m_inputs[k].link.get() == link.get())
                    {
                        destination->m_inputs[k].link = nullptr;
                        // setInput makes a new link for each input it fills, so no second input
                        // can hold this one.
                        break;
                    }
                }
            }
            m_outputLinks[i] = nullptr;
        }
        m_outputLinks.clear();
    }

    std::uint32_t CMaterialNode::getComponentCount(TMaterialValueType type)
    {
        switch (type)
        {
        case TMaterialValueType::Float4:
            return 4;
        case TMaterialValueType::Float3:
            return 3;
        case TMaterialValueType::Float2:
            return 2;
        case TMaterialValueType::X:
        case TMaterialValueType::Y:
        case TMaterialValueType::Z:
        case TMaterialValueType::W:
        case TMaterialValueType::Float:
            return 1;
        case TMaterialValueType::Float4x4:
            return 16;
        default:
            return UnknownComponentCount;
        }
    }

    // Inverse of getComponentCount except for the single channels: Y counts as 1 component, and 1
    // comes back as Float.
    TMaterialValueType CMaterialNode::getTypeFromComponentCount(std::uint32_t count)
    {
        switch (count)
        {
        case 1:
            return TMaterialValueType::Float;
        case 2:
            return TMaterialValueType::Float2;
        case 3:
            return TMaterialValueType::Float3;
        case 4:
            return TMaterialValueType::Float4;
        case 16:
            return TMaterialValueType::Float4x4;
        default:
            return TMaterialValueType::None;
        }
    }

    CMaterialNodeUnaryOp::CMaterialNodeUnaryOp()
    {
        _declareInput(TMaterialValueType::SameAsSource);
    }

    CMaterialNodeBinaryOp::CMaterialNodeBinaryOp()
    {
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
    }

    void CMaterialNodeParameter::makeUniqueName()
    {
        const CMaterialManager* manager = dynamic_cast<const CMaterialManager*>(getManager());
        // Large enough for the longest candidate, "Unknown100000", which takes 13 characters and
        // the terminator.
        char candidate[32];
        for (std::uint32_t n = 1;; ++n)
        {
            std::snprintf(candidate, sizeof(candidate), "Unknown%u", n);
            // With Unknown1 and Unknown2 taken, the third pass stops at Unknown3. Without a
            // manager there is nothing to compare with and Unknown1 is taken. At the search limit
            // the candidate is accepted unchecked, which bounds the loop.
            if (n >= UniqueNameSearchLimit || manager == nullptr || !manager->_isParameterNameUsed(candidate, this))
            {
                break;
            }
        }
        m_name = CString(candidate, true);
    }

    CMaterialNodeNoise::CMaterialNodeNoise(std::uint32_t parameterCount)
    {
        // The order fixes the indices: position 0, octaves 1, offset 2, then the parameters. With
        // a parameterCount of 2 the node has five inputs, and the parameters sit at 3 and 4.
        _declareInput(TMaterialValueType::Float3);
        _declareInput(TMaterialValueType::Float);
        _declareInput(TMaterialValueType::Float3);
        for (std::uint32_t i = 0; i < parameterCount; ++i)
        {
            _declareInput(TMaterialValueType::Float);
        }
    }
} // namespace Orvane::Engine
