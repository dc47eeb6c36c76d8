#pragma once

#include "IKernel/Patterns/CManager.h"

namespace Orvane::Engine
{
    template <typename T> class CPool;

    // A manager that keeps its objects in a pool of numbered slots; an object's id is its slot. Takes
    // no lock: callers serialise registration.
    class CStandardManager : public CManager
    {
    public:
        CStandardManager();
        CStandardManager(const CStandardManager&) = delete;
        CStandardManager& operator=(const CStandardManager&) = delete;

        // Takes the requested slot, appending free slots up to it when needed. A slot already in use
        // is overwritten.
        std::uint32_t addWithID(CManaged* object, std::uint32_t requestedID) override;
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

        // Runs the hook of every held object, then detaches those that survive it: they are deleted by
        // their own last release.
        virtual ~CStandardManager();

        // The object in a slot, null for a free or missing slot.
        CManaged* getObject(std::uint32_t id) const;
        std::uint64_t getSlotCount() const;
        const CPool<CManaged*>& getPool() const { return *m_pool; }

    private:
        CPool<CManaged*>* m_pool;
    };
} // namespace Orvane::Engine
