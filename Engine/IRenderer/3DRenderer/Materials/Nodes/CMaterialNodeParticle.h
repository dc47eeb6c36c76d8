/*
 * Leaf nodes that feed per-particle values into a material graph. Each one is told apart by the
 * operation id it returns, and its output type is fixed, so neither depends on links. The clones
 * are built with the default constructor and not with a copy constructor, so nothing held by the
 * base class is carried over. Only the user parameter node has a setting of its own, and its clone
 * copies that explicitly.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Inputs of particle materials. They have no inputs; their clones are fresh nodes of no manager.

    // The particle's texture coordinates.
    class CMaterialNodeParticleTexCoord : public CMaterialNode
    {
    public:
        std::uint32_t getOperationID() const override { return 57; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeParticleTexCoord());
        }
    };

    // The particle's unique id.
    class CMaterialNodeParticleUID : public CMaterialNode
    {
    public:
        std::uint32_t getOperationID() const override { return 58; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeParticleUID()); }
    };

    // One of the particle's user parameters.
    class CMaterialNodeParticleUserParam : public CMaterialNode
    {
    public:
        std::uint32_t getOperationID() const override { return 66; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override
        {
            // The new node starts at index 0, so the index is copied by hand; a field added to
            // this class needs its own line here or clones lose it.
            CMaterialNodeParticleUserParam* copy = new CMaterialNodeParticleUserParam();
            copy->m_index = m_index;
            return CRefPtr<CMaterialNode>::adopt(copy);
        }

        // Selects the user parameter; a node set to 3 clones to a node set to 3.
        std::uint32_t m_index = 0;
    };

    // The particle's colour.
    class CMaterialNodeParticleColor : public CMaterialNode
    {
    public:
        std::uint32_t getOperationID() const override { return 67; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeParticleColor());
        }
    };
} // namespace Orvane::Engine
