/*
 * Keeps an entity's components and its ordering links to other entities, and undoes both when the
 * entity goes. A component's id is its slot in the pool, so attaching, detaching and the walks
 * over the slots depend on id, parent pointer and slot changing together. Each link is stored
 * twice, once in either entity's array, and the entity manager counts and walks those arrays to
 * order updates. The arrays and the pool are created on first use, so a null pointer means nothing
 * was ever added or all has been torn down.
 */
#include "IKernel/Entities/CEntity.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CComponent.h"
#include "IKernel/Types/CPool.h"

namespace Orvane::Engine
{
    CEntity::~CEntity()
    {
        CEntity::removeAllDependencies();
    }

    void CEntity::_onDestroy()
    {
        // Run on a whole object, this reaches a derived removeComponent; the destructor's own run
        // reaches just this class's version.
        removeAllDependencies();
    }

    void CEntity::update(float dt)
    {
        if (m_components == nullptr)
        {
            return;
        }
        // Each component is held while it runs, so an update that detaches it cannot free it under us.
        CArray<CRefPtr<CComponent>> removals;
        // The size is read again on every turn, so a component appended by an update still runs in
        // this pass.
        for (std::uint64_t i = 0; i < m_components->getSize(); ++i)
        {
            CRefPtr<CComponent> component = (*m_components)[static_cast<unsigned int>(i)];
            if (!component)
            {
                continue;
            }
            component->update(dt);
            if (component->m_remove)
            {
                removals.add(std::move(component));
            }
        }
        // If an update throws, this loop is skipped, but the flags stay set and the next completed
        // update removes those components.
        for (std::uint64_t i = 0; i < removals.getSize(); ++i)
        {
            removeComponent(removals[i].get());
            // Our hold ends with the removal, as the entity's did.
            removals[i] = nullptr;
        }
    }

    // The child is the one updated first: after a.addDependency(b), b is in a's m_depChildren and
    // a is in b's m_depParents.
    void CEntity::addDependency(CEntity* other)
    {
        if (m_depChildren == nullptr)
        {
            m_depChildren = new CArray<CEntity*>();
        }
        if (other->m_depParents == nullptr)
        {
            other->m_depParents = new CArray<CEntity*>();
        }
        // Both arrays grow by one entry per call. Adding b twice gives a count of 2, and a is then
        // listed twice in b's parents, so scheduling b brings that count to 0.
        m_depChildren->add(other);
        other->m_depParents->add(this);
    }

    void CEntity::removeDependency(CEntity* other)
    {
        // When this side has no such link the other side is left alone, which keeps the two arrays
        // matched.
        if (m_depChildren == nullptr || m_depChildren->removeElement(other) == -1)
        {
            return;
        }
        if (other->m_depParents != nullptr)
        {
            other->m_depParents->removeElement(this);
        }
    }

    void CEntity::addComponent(CComponent* component)
    {
        if (component->m_id != CComponent::DetachedID)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid component ID\n");
        }
        if (component->m_parent != nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Component already has a parent\n");
        }
        if (m_components == nullptr)
        {
            m_components = new CPool<CRefPtr<CComponent>>();
        }
        const unsigned int index = m_components->add(CRefPtr<CComponent>(component));
        // Id and parent are set before onAttach, so the hook can already use them.
        component->m_id = static_cast<std::int32_t>(index);
        component->m_parent = this;
        try
        {
            component->onAttach(this);
        }
        catch (...)
        {
            // A refused attachment must not leave the component in the entity: later updates would run
            // it on an entity it rejected.
            component->m_id = CComponent::DetachedID;
            component->m_parent = nullptr;
            CRefPtr<CComponent> held = std::move((*m_components)[index]);
            m_components->free(index);
            throw;
        }
    }

    void CEntity::removeComponent(CComponent* component)
    {
        // A null parent passes here; a detached component is refused by the id test below.
        if (component->m_parent != nullptr && component->m_parent != this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Scene node is not the component's parent\n");
        }
        if (component->m_id == CComponent::DetachedID)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid component ID\n");
        }
        ORVANE_ASSERT(m_components != nullptr);
        const auto index = static_cast<unsigned int>(component->m_id);
        if (m_components == nullptr || index >= m_components->getSize())
        {
            PoolFailures::raiseSetOutOfRange();
        }
        // Nothing has changed yet at this point, so if onDetach throws, the component stays fully
        // attached.
        component->onDetach(this);
        component->m_id = CComponent::DetachedID;
        component->m_parent = nullptr;
        // The slot is emptied and its index freed before our reference goes, so the component's
        // destructor, if this was its last reference, sees a consistent pool.
        CRefPtr<CComponent> held = std::move((*m_components)[index]);
        m_components->free(index);
    }

    void CEntity::notifyComponents(std::uint32_t code, std::uint64_t argument)
    {
        if (m_components == nullptr)
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_components->getSize(); ++i)
        {
            // The counted reference keeps a component alive through its own onNotify, even if that
            // call detaches it.
            CRefPtr<CComponent> component = (*m_components)[static_cast<unsigned int>(i)];
            if (component)
            {
                component->onNotify(code, argument);
            }
        }
    }

    void CEntity::removeAllDependencies()
    {
        // Components go first, so their onDetach still finds the entity's links in place.
        if (m_components != nullptr)
        {
            for (std::uint64_t i = 0; i < m_components->getSize(); ++i)
            {
                if (CComponent* component = (*m_components)[static_cast<unsigned int>(i)].get())
                {
                    removeComponent(component);
                }
            }
            delete m_components;
            m_components = nullptr;
        }
        if (m_depChildren != nullptr)
        {
            // A link added twice appears twice here, and each entry has its own counterpart in the
            // child's m_depParents.
            for (std::uint64_t i = 0; i < m_depChildren->getSize(); ++i)
            {
                CEntity* child = (*m_depChildren)[i];
                ORVANE_ASSERT(child->m_depParents->removeElement(this) != -1);
            }
            delete m_depChildren;
            m_depChildren = nullptr;
        }
        if (m_depParents != nullptr)
        {
            for (std::uint64_t i = 0; i < m_depParents->getSize(); ++i)
            {
                CEntity* parent = (*m_depParents)[i];
                ORVANE_ASSERT(parent->m_depChildren->removeElement(this) != -1);
            }
            delete m_depParents;
            m_depParents = nullptr;
        }
    }

    CComponent* CEntity::findComponent(std::int32_t typeID) const
    {
        if (m_components == nullptr)
        {
            return nullptr;
        }
        for (std::uint64_t i = 0; i < m_components->getSize(); ++i)
        {
            // No reference is taken for the caller: the pointer is backed by the entity's slot
            // just while the component stays attached.
            CComponent* component = (*m_components)[static_cast<unsigned int>(i)].get();
            if (component != nullptr && component->getTypeID() == typeID)
            {
                return component;
            }
        }
        return nullptr;
    }

    // Collects matches in slot order as uncounted pointers, a snapshot that later attachments and
    // removals do not change; with no match it is empty.
    CArray<CComponent*> CEntity::getComponents(std::int32_t typeID) const
    {
        CArray<CComponent*> found;
        if (m_components == nullptr)
        {
            return found;
        }
        for (std::uint64_t i = 0; i < m_components->getSize(); ++i)
        {
            CComponent* component = (*m_components)[static_cast<unsigned int>(i)].get();
            if (component != nullptr && component->getTypeID() == typeID)
            {
                found.add(component);
            }
        }
        return found;
    }
} // namespace Orvane::Engine
