/*
 * Fixes a state block's kind and hash at construction and copies a blend description out on
 * request.
 */
#include "IRenderer/3DRenderer/CStateBlock.h"

#include "IKernel/Types/CCrc32.h"

namespace Orvane::Engine
{
    CStateBlock::CStateBlock(C3DRenderer* renderer, CNameTag name, TStateBlockKind kind, const void* desc,
                             std::uint32_t size)
        : C3DRenderResource(renderer, name, CNameTag("StateBlock")), m_kind(kind)
    {
        // Hashes the caller's description, because the derived class's own copy is not constructed
        // yet at this point.
        CCrc32 crc;
        crc.update(desc, size);
        m_hash = crc.getValue();
    }

    void CBlendStateBlock::getDescription(SBlendStateDesc& desc) const
    {
        std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
        desc = m_desc;
    }
} // namespace Orvane::Engine
