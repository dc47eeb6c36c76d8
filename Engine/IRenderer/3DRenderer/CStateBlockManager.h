#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CStateBlock.h"

namespace Orvane::Engine
{
    // Hands out state blocks by name; unnamed requests share a block whose description is equal byte
    // for byte, so identical states have one device object. A block's id is its pool index.
    class CStateBlockManager : public C3DRenderResource, public CManager
    {
    public:
        explicit CStateBlockManager(C3DRenderer* renderer);
        ~CStateBlockManager() override;
        CStateBlockManager(const CStateBlockManager&) = delete;
        CStateBlockManager& operator=(const CStateBlockManager&) = delete;

        static CStateBlockManager* getGlobal();

        CRefPtr<CBlendStateBlock> createBlendStateBlock(const SBlendStateDesc& desc, CNameTag name);
        CRefPtr<CDepthStencilStateBlock> createDepthStencilStateBlock(const SDepthStencilStateDesc& desc, CNameTag name);
        CRefPtr<CRasterStateBlock> createRasterStateBlock(const SRasterStateDesc& desc, CNameTag name);

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        const CPool<CStateBlock*>& getPool() const { return m_pool; }

    private:
        CStateBlock* _findShared(TStateBlockKind kind, CNameTag name, const void* desc, std::uint32_t size);

        CPool<CStateBlock*> m_pool;
    };
} // namespace Orvane::Engine
