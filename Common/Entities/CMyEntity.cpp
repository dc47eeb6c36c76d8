/*
 * Ends an entity's life together with its manager and attaches or detaches its components. The
 * component pointers sit in the manager's table, addressed by component type and entity ID, while
 * m_entityComps records which types are set. Adding and removing keep slot, bit and the
 * component's back reference in step, then mark the entity dirty.
 */
#include "Common/Entities/CMyEntity.h"

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IKernel/Debugging/CException.h"

#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        // Handed out for ids outside the table, so readers find no component and nothing outside
        // the table is read; the entity operations never write it.
        CMyEntityComponent* s_noComponent = nullptr;
    }

    CMyEntity::~CMyEntity()
    {
        // The manager may already be gone, and then there is nothing to be removed from.
        if (CMyEntityManager* manager = m_entityMgr.get())
        {
            manager->removeEntity(this);
        }
    }

    void CMyEntity::release()
    {
        // A release that may be the last is counted by the manager before the count can reach 0, so that a frame
        // starting before the release holds the manager lock looks for the entity. The count ends under that lock,
        // or here when the release was not the last.
        struct SAnnounced
        {
            CMyEntityManager* manager;
            ~SAnnounced()
            {
                if (manager != nullptr)
                {
                    manager->m_lastReleases.fetch_sub(1);
                }
            }
        } announced{getRefCount() == 1 ? m_entityMgr.get() : nullptr};
        if (announced.manager != nullptr)
        {
            announced.manager->m_lastReleases.fetch_add(1);
        }
        // After a drop that was not the last, another thread may destroy the entity, so the early
        // return touches no member: the guard takes its count back through its own manager
        // pointer.
        if (!_dropReference())
        {
            return;
        }
        const bool counted = announced.manager != nullptr;
        // The exchange empties the guard so that it does not lower the count a second time. Two
        // threads may both read 2 and then drop to 1 and 0; the last release was then not
        // announced, and counted is false to tell the manager so.
        CMyEntityManager* manager = counted ? std::exchange(announced.manager, nullptr) : m_entityMgr.get();
        if (manager != nullptr && manager->keepThroughFrame(this, counted))
        {
            return;
        }
        _destroy();
    }

    CMyEntityComponent** CMyEntity::getComponent(std::uint32_t compTypeID)
    {
        CMyEntityManager* manager = m_entityMgr.get();
        CMyEntityComponent** slot = nullptr;
        if (manager != nullptr)
        {
            slot = manager->m_compMgr.getComponentSlot(compTypeID, static_cast<std::uint32_t>(m_entityID));
        }
        // The result is never null, so callers can dereference it and test only the component
        // pointer.
        return slot != nullptr ? slot : &s_noComponent;
    }

    void CMyEntity::addComponent(CMyEntityComponent* comp)
    {
        CMyEntityManager* manager = m_entityMgr.get();
        ORVANE_ASSERT_TEXT(manager != nullptr, "m_entityMgr != nullptr");
        if (manager == nullptr || comp == nullptr)
        {
            return;
        }
        const std::uint32_t compTypeID = static_cast<std::uint32_t>(comp->m_compTypeID);
        ORVANE_ASSERT_TEXT(!m_entityComps.test(compTypeID), "!m_entityComps.get(compTypeID)");
        CMyEntityComponent** slot = manager->m_compMgr.getComponentSlot(compTypeID, static_cast<std::uint32_t>(m_entityID));
        // Holds for addresses below 2^48: 0x00007fff12345678 passes, while any bit set in the top
        // 16 fails.
        ORVANE_ASSERT((((uint64_t)comp) & 0xffff000000000000) == 0);
        if (slot == nullptr)
        {
            return;
        }
        // Adding the component already in the slot takes no second reference. Otherwise the new
        // one is referenced and stored before the old one is released, so the slot never points at
        // a component this entity has let go.
        if (*slot != comp)
        {
            CMyEntityComponent* old = *slot;
            comp->addRef();
            *slot = comp;
            if (old != nullptr)
            {
                old->release();
            }
        }
        m_entityComps.set(compTypeID, true);
        if (comp->m_entity.get() != this)
        {
            comp->m_entity = this;
        }
        manager->markEntityDirty(this);
    }

    void CMyEntity::removeComponent(CMyEntityComponent* comp)
    {
        CMyEntityManager* manager = m_entityMgr.get();
        ORVANE_ASSERT_TEXT(manager != nullptr, "m_entityMgr != nullptr");
        if (manager == nullptr || comp == nullptr)
        {
            return;
        }
        // The back reference is cleared and the type ID copied first, because the release below
        // may destroy the component.
        comp->m_entity.reset();
        const std::uint32_t compTypeID = static_cast<std::uint32_t>(comp->m_compTypeID);
        ORVANE_ASSERT_TEXT(m_entityComps.test(compTypeID), "m_entityComps.get(compTypeID)");
        CMyEntityComponent** slot = manager->m_compMgr.getComponentSlot(compTypeID, static_cast<std::uint32_t>(m_entityID));
        if (slot == nullptr)
        {
            return;
        }
        // The slot is emptied before the release, so code run by the release finds no component
        // there.
        if (CMyEntityComponent* old = *slot)
        {
            *slot = nullptr;
            old->release();
        }
        m_entityComps.set(compTypeID, false);
        manager->markEntityDirty(this);
    }
} // namespace Orvane::Engine
