/*
 * Defines the common base of state blocks and one class for each of the three kinds. A derived
 * constructor passes its kind and the raw bytes of its description to the base, which hashes them,
 * and then stores its own copy. Through the byte and size accessors CStateBlockManager can compare
 * blocks without knowing their concrete type.
 */
#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The kind decides which derived class a block may be cast to, so it must match the class that
    // passes it.
    enum class TStateBlockKind : std::uint32_t
    {
        Blend = 0,
        DepthStencil = 1,
        Raster = 2,
    };

    // An immutable piece of fixed-function state, made once from its description. The back end keeps
    // the device object.
    class CStateBlock : public C3DRenderResource
    {
    public:
        // desc must point to at least size readable bytes. It is read only during construction and
        // the pointer is not kept.
        CStateBlock(C3DRenderer* renderer, CNameTag name, TStateBlockKind kind, const void* desc, std::uint32_t size);
        ~CStateBlock() override = default;

        TStateBlockKind getKind() const { return m_kind; }
        // CRC-32 of the description's bytes.
        std::uint32_t getHash() const { return m_hash; }
        // The description's bytes as stored.
        virtual const void* getDescriptionBytes() const = 0;
        // Must be the size of the same object getDescriptionBytes() points to, since the two are
        // used together in a memory comparison.
        virtual std::uint32_t getDescriptionSize() const = 0;

    protected:
        // Set once in the constructor body; it would no longer match if a derived class changed
        // its stored description.
        std::uint32_t m_hash;
        TStateBlockKind m_kind;
    };

    class CBlendStateBlock : public CStateBlock
    {
    public:
        // The base gets the address of the argument and not of m_desc, which is initialized only
        // after the base.
        CBlendStateBlock(C3DRenderer* renderer, CNameTag name, const SBlendStateDesc& desc)
            : CStateBlock(renderer, name, TStateBlockKind::Blend, &desc, sizeof(desc)), m_desc(desc)
        {
        }
        virtual void getDescription(SBlendStateDesc& desc) const;
        const void* getDescriptionBytes() const override { return &m_desc; }
        std::uint32_t getDescriptionSize() const override { return sizeof(m_desc); }

    protected:
        SBlendStateDesc m_desc;
    };

    // Same pattern as the blend block, with its own description type and kind.
    class CDepthStencilStateBlock : public CStateBlock
    {
    public:
        CDepthStencilStateBlock(C3DRenderer* renderer, CNameTag name, const SDepthStencilStateDesc& desc)
            : CStateBlock(renderer, name, TStateBlockKind::DepthStencil, &desc, sizeof(desc)), m_desc(desc)
        {
        }
        virtual void getDescription(SDepthStencilStateDesc& desc) const { desc = m_desc; }
        const void* getDescriptionBytes() const override { return &m_desc; }
        std::uint32_t getDescriptionSize() const override { return sizeof(m_desc); }

    protected:
        SDepthStencilStateDesc m_desc;
    };

    class CRasterStateBlock : public CStateBlock
    {
    public:
        CRasterStateBlock(C3DRenderer* renderer, CNameTag name, const SRasterStateDesc& desc)
            : CStateBlock(renderer, name, TStateBlockKind::Raster, &desc, sizeof(desc)), m_desc(desc)
        {
        }
        virtual void getDescription(SRasterStateDesc& desc) const { desc = m_desc; }
        const void* getDescriptionBytes() const override { return &m_desc; }
        std::uint32_t getDescriptionSize() const override { return sizeof(m_desc); }

    protected:
        // The bytes compared for sharing are those of this copy, including any padding.
        SRasterStateDesc m_desc;
    };
} // namespace Orvane::Engine
