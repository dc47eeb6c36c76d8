#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/TMaterialValueType.h"

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One input of a node: the link feeding it (null while unlinked) and the type the node expects.
    struct SMaterialNodeParameter
    {
        CRefPtr<CMaterialNodeLink> link;
        TMaterialValueType valueType = TMaterialValueType::SameAsSource;
    };

    // A node of a material graph: computes one value from its inputs. Links hold both their ends and
    // both ends hold the link, so a wired graph is full of reference cycles; its owners break them
    // with setInput(null), disconnectUpstream or disconnect before dropping their references.
    class CMaterialNode : public CManaged
    {
    public:
        static constexpr std::uint32_t UnknownComponentCount = 0xFFFFFFFFu;

        CMaterialNode() = default;
        ~CMaterialNode() override;
        CMaterialNode& operator=(const CMaterialNode&) = delete;

        // Releases every input link and every output link without touching the other ends' lists.
        void _onDestroy() override;

        virtual std::uint32_t getOperationID() const = 0;
        virtual TMaterialValueType getOutputType() const = 0;
        // A deep copy: the whole upstream graph is duplicated, shared nodes once per path.
        virtual CRefPtr<CMaterialNode> clone() const = 0;

        // Links the source's output into an input, replacing what was there; a null source unlinks.
        void setInput(std::uint32_t index, CMaterialNode* source, TMaterialValueType linkType);
        // Detaches this node's inputs and, first, those of every node upstream of it.
        void disconnectUpstream();
        // Detaches all of this node's input and output links.
        void disconnect();

        std::uint32_t getInputCount() const { return static_cast<std::uint32_t>(m_inputs.getSize()); }
        const SMaterialNodeParameter& getInput(std::uint32_t index) const { return m_inputs[index]; }
        CMaterialNodeLink* getInputLink(std::uint32_t index) const { return m_inputs[index].link.get(); }
        // The source of a linked input, null when the input is unlinked.
        CMaterialNode* getInputSource(std::uint32_t index) const;
        const CArray<CRefPtr<CMaterialNodeLink>>& getOutputLinks() const { return m_outputLinks; }

        static std::uint32_t getComponentCount(TMaterialValueType type);
        static TMaterialValueType getTypeFromComponentCount(std::uint32_t count);

        // Takes a link out of its source's output list (when it has one).
        static void _removeFromSourceOutputs(CMaterialNodeLink* link);
        // Appends a link to a node's output list; links into target slots are made outside the node.
        void _addOutputLink(CMaterialNodeLink* link);

    protected:
        // Registers with the source's manager and rebuilds the inputs from clones of the upstream nodes.
        CMaterialNode(const CMaterialNode& source);

        std::uint32_t _declareInput(TMaterialValueType expected);

        // The output type of an input's link, None when unlinked or without source.
        TMaterialValueType _getInputType(std::uint32_t index) const;

    private:
        CArray<SMaterialNodeParameter> m_inputs;
        CArray<CRefPtr<CMaterialNodeLink>> m_outputLinks;
    };

    // A node with one input that accepts anything.
    class CMaterialNodeUnaryOp : public CMaterialNode
    {
    public:
        CMaterialNodeUnaryOp();

    protected:
        CMaterialNodeUnaryOp(const CMaterialNodeUnaryOp& source) = default;
    };

    // A node with two inputs that accept anything.
    class CMaterialNodeBinaryOp : public CMaterialNode
    {
    public:
        CMaterialNodeBinaryOp();

    protected:
        CMaterialNodeBinaryOp(const CMaterialNodeBinaryOp& source) = default;
    };

    // A named shader parameter; the compiler appends the selected components when it reads it.
    class CMaterialNodeParameter : public CMaterialNode
    {
    public:
        static constexpr std::uint32_t UniqueNameSearchLimit = 100000;

        CMaterialNodeParameter() = default;

        // "Unknown<n>" with the smallest n no parameter node of the same manager is named.
        virtual void makeUniqueName();

        CString m_name;
        // 0 none, 1 ".x", 2 ".y", 3 ".z", 4 ".w", 5 ".xy", 6 ".yz", 7 ".zw", 8 ".xyz", 9 ".yzw", 10 ".xyzw".
        std::uint32_t m_componentSelection = 0;

    protected:
        CMaterialNodeParameter(const CMaterialNodeParameter& source) = default;
    };

    // Base of the fractal noise nodes: inputs position, octaves, offset, then one per parameter.
    class CMaterialNodeNoise : public CMaterialNode
    {
    public:
        // Declares the three common inputs and one Float input per parameter.
        explicit CMaterialNodeNoise(std::uint32_t parameterCount);

        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }

        // Used when input 1 is unlinked.
        std::uint32_t m_octaves = 1;
        // Added to the position when input 2 is unlinked and it is not zero.
        SVec3DF m_offset{0.0f, 0.0f, 0.0f};
        // Parameter k (from 1) is used when input k + 2 is unlinked.
        CArray<float> m_parameters;

    protected:
        CMaterialNodeNoise(const CMaterialNodeNoise& source) = default;
    };
} // namespace Orvane::Engine
