/*
 * Creates state blocks through the renderer and reuses existing ones where it can. Each create
 * method first asks _findShared(), which looks by name or, for an empty name, by description; only
 * when that finds nothing does the renderer make a new block, which is then given this manager.
 * The pool index returned by add() serves as the block's managed id, and both the name lookup and
 * remove() depend on it. Blocks are destroyed through the renderer, one by one or in the manager's
 * destructor.
 */
#include "IRenderer/3DRenderer/CStateBlockManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Set by the first manager constructed; later ones leave it alone, and only the manager it
        // points to clears it.
        CStateBlockManager* s_stateBlockManager = nullptr;

        // Supplies the end of the error message for the kind that was asked for, not the one
        // found. Asking for a blend block under the name Foo of a raster block gives "The resource
        // 'Foo' isn't a blend state block".
        const char* kindText(TStateBlockKind kind)
        {
            switch (kind)
            {
            case TStateBlockKind::Blend:
                return "' isn't a blend state block\n";
            case TStateBlockKind::DepthStencil:
                return "' isn't a depth/stencil state block\n";
            case TStateBlockKind::Raster:
                break;
            }
            return "' isn't a raster state block\n";
        }
    } // namespace

    CStateBlockManager::CStateBlockManager(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag("CStateBlockManager"), CNameTag("CStateBlockManager"))
    {
        if (s_stateBlockManager == nullptr)
        {
            s_stateBlockManager = this;
        }
    }

    CStateBlockManager::~CStateBlockManager()
    {
        if (s_stateBlockManager == this)
        {
            s_stateBlockManager = nullptr;
        }
        // Give every block its hook; those nobody else holds go away (and leave the pool) on the release.
        for (unsigned int i = 0; i < m_pool.getSize(); ++i)
        {
            CStateBlock* block = m_pool[i];
            if (block != nullptr)
            {
                // The extra reference keeps the block alive during its hook. The matching release
                // may take the block out of m_pool, which still exists because members are
                // destroyed only after this body.
                block->addRef();
                block->_onDestroy();
                block->release();
            }
        }
        // Whatever is still held goes now; its holders must not use it any more.
        for (unsigned int i = 0; i < m_pool.getSize(); ++i)
        {
            CStateBlock* block = m_pool[i];
            if (block != nullptr)
            {
                // The slot is emptied first, so the pool never points to a block that is being
                // destroyed.
                m_pool.set(i, nullptr);
                m_renderer->destroyStateBlock(block);
            }
        }
    }

    CStateBlockManager* CStateBlockManager::getGlobal()
    {
        return s_stateBlockManager;
    }

    // Answers null when a new block has to be made. Otherwise the block comes with one reference
    // added, which the caller must take over with adopt().
    CStateBlock* CStateBlockManager::_findShared(TStateBlockKind kind, CNameTag name, const void* desc,
                                                 std::uint32_t size)
    {
        if (!name.isEmptyOrUnnamed())
        {
            CRefPtr<CNamed> found = CNameManager::findLoaded(name);
            // The name may belong to an object of another manager, whose managed id would mean
            // nothing in this pool. Such an object is treated as not found.
            if (found && found->getManager() == static_cast<CManager*>(this))
            {
                CStateBlock* block = m_pool[found->getManagedID()];
                // Only the kind is checked for a named block. The description is not compared, so
                // the first block made under a name is answered even if the new request describes
                // a different state.
                if (block->getKind() != kind)
                {
                    ORVANE_RAISE(CInvalidDataException, CString("The resource '") + name.getString() + kindText(kind));
                }
                // Counted before the local reference in found ends, so the block cannot go away in
                // between.
                block->addRef();
                return block;
            }
            return nullptr;
        }
        // An empty name asks for sharing, while the unnamed id skips this search and so always
        // leads to a new block. The search covers the whole pool, so an empty name can also be
        // answered with a named block of equal description.
        if (name.getID() == CNameTag::EmptyID)
        {
            for (unsigned int i = 0; i < m_pool.getSize(); ++i)
            {
                // Freed slots are null and are skipped. Kind and size are tested before the bytes,
                // so memcmp stays within both descriptions and two kinds with equal bytes are not
                // mixed up.
                CStateBlock* block = m_pool[i];
                if (block != nullptr && block->getKind() == kind && block->getDescriptionSize() == size &&
                    std::memcmp(block->getDescriptionBytes(), desc, size) == 0)
                {
                    block->addRef();
                    return block;
                }
            }
        }
        return nullptr;
    }

    CRefPtr<CBlendStateBlock> CStateBlockManager::createBlendStateBlock(const SBlendStateDesc& desc, CNameTag name)
    {
        if (CStateBlock* shared = _findShared(TStateBlockKind::Blend, name, &desc, sizeof(desc)))
        {
            // The cast relies on _findShared() answering only blocks of the requested kind.
            // adopt() takes over the reference added there, so the count is not raised twice.
            return CRefPtr<CBlendStateBlock>::adopt(static_cast<CBlendStateBlock*>(shared));
        }
        // A new block for an empty name is registered under the unnamed id. It can still be shared
        // later, because the search goes by description and not by name.
        const CNameTag blockName = name.getID() == CNameTag::EmptyID ? CNameTag::fromID(CNameTag::UnnamedID) : name;
        CRefPtr<CBlendStateBlock> block = m_renderer->createBlendStateBlock(blockName, desc);
        // If the renderer made no block, the null reference is passed on to the caller.
        if (block)
        {
            block->setManager(this);
        }
        return block;
    }

    CRefPtr<CDepthStencilStateBlock> CStateBlockManager::createDepthStencilStateBlock(const SDepthStencilStateDesc& desc,
                                                                                      CNameTag name)
    {
        if (CStateBlock* shared = _findShared(TStateBlockKind::DepthStencil, name, &desc, sizeof(desc)))
        {
            return CRefPtr<CDepthStencilStateBlock>::adopt(static_cast<CDepthStencilStateBlock*>(shared));
        }
        const CNameTag blockName = name.getID() == CNameTag::EmptyID ? CNameTag::fromID(CNameTag::UnnamedID) : name;
        CRefPtr<CDepthStencilStateBlock> block = m_renderer->createDepthStencilStateBlock(blockName, desc);
        if (block)
        {
            // Without this, a later request for the same name would fail the manager check in
            // _findShared() and not find the block.
            block->setManager(this);
        }
        return block;
    }

    CRefPtr<CRasterStateBlock> CStateBlockManager::createRasterStateBlock(const SRasterStateDesc& desc, CNameTag name)
    {
        if (CStateBlock* shared = _findShared(TStateBlockKind::Raster, name, &desc, sizeof(desc)))
        {
            // As with the other kinds, the reference added by the lookup becomes the caller's.
            return CRefPtr<CRasterStateBlock>::adopt(static_cast<CRasterStateBlock*>(shared));
        }
        const CNameTag blockName = name.getID() == CNameTag::EmptyID ? CNameTag::fromID(CNameTag::UnnamedID) : name;
        CRefPtr<CRasterStateBlock> block = m_renderer->createRasterStateBlock(blockName, desc);
        if (block)
        {
            block->setManager(this);
        }
        return block;
    }

    // The returned index becomes the id by which _findShared() and remove() reach the slot, so a
    // block must keep its slot while it is managed.
    std::uint32_t CStateBlockManager::add(CManaged* object)
    {
        return m_pool.add(static_cast<CStateBlock*>(object));
    }

    void CStateBlockManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // Cleared before the slot is freed, because the loops over the pool recognize an unused
        // slot by its null pointer.
        m_pool.set(id, nullptr);
        m_pool.free(id);
    }

    void CStateBlockManager::destroyObject(CManaged* object)
    {
        // The renderer created the block, so it also destroys it; this method leaves the pool
        // untouched.
        m_renderer->destroyStateBlock(static_cast<CStateBlock*>(object));
    }
} // namespace Orvane::Engine
