#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CComponent;
    template <typename T> class CPool;

    // The engine's updatable object: it carries components, updated with it, and dependency links to
    // other entities that fix the order in which an entity manager updates them. Links are plain
    // pointers kept in both directions; an entity unlinks itself when it goes.
    class CEntity : public CManaged
    {
    public:
        // Values of the scheduling thread field: no thread yet, and thread being chosen.
        static constexpr std::uint32_t NoThread = 0xFFFFFFFFu;
        static constexpr std::uint32_t AssigningThread = 0xFFFFFFFEu;

        CEntity() = default;
        // Runs removeAllDependencies (this class's version: derived parts are already gone).
        ~CEntity() override;
        CEntity(const CEntity&) = delete;
        CEntity& operator=(const CEntity&) = delete;

        // The destroy hook: removeAllDependencies.
        void _onDestroy() override;

        // Updates every component, then removes those that asked for it.
        virtual void update(float dt);
        // This entity depends on other: other is updated first. Duplicates are kept.
        virtual void addDependency(CEntity* other);
        // Drops the first link to other; nothing happens when there is none.
        virtual void removeDependency(CEntity* other);
        virtual void addComponent(CComponent* component);
        virtual void removeComponent(CComponent* component);
        virtual void notifyComponents(std::uint32_t code, std::uint64_t argument);

        // Removes every component and every link in both directions; a second run finds nothing.
        void removeAllDependencies();

        // The first component of the type in slot order, or null.
        CComponent* findComponent(std::int32_t typeID) const;
        CArray<CComponent*> getComponents(std::int32_t typeID) const;

        // Entities this one depends on, and those depending on it; null until the first link.
        const CArray<CEntity*>* getDependencies() const { return m_depChildren; }
        const CArray<CEntity*>* getDependents() const { return m_depParents; }
        // The component slots; null until the first component.
        const CPool<CRefPtr<CComponent>>* getComponentPool() const { return m_components; }

        // Scheduling state left by the last entity-manager update.
        std::int32_t getDepCount() const { return m_depCount; }
        std::uint32_t getDepThreadID() const { return m_depThreadID; }

    private:
        friend class CEntityManager;

        CArray<CEntity*>* m_depParents = nullptr;
        CArray<CEntity*>* m_depChildren = nullptr;
        CPool<CRefPtr<CComponent>>* m_components = nullptr;
        // Dependencies not yet scheduled in the current frame, -1 once scheduled.
        std::int32_t m_depCount = 0;
        std::uint32_t m_depThreadID = NoThread;
    };
} // namespace Orvane::Engine
