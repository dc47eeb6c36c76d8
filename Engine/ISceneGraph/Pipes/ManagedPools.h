#pragma once
// Pools of managed objects kept by the pipe and planet managers: a pooled object's managed id is its slot.

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CPool.h"

#include <cstdint>

namespace Orvane::Engine::ManagedPools
{
    // Clears the slot of a managed object and gives the index back (the last slot shrinks the pool).
    template <typename T> void freeSlot(CPool<T*>& pool, CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        pool.set(id, nullptr);
        pool.free(id);
    }

    // Every object of the pool gets the hook run while a reference keeps it alive; what only the hook's
    // releases held goes, and leaves the pool, on the final release.
    template <typename T, typename THook> void runHooks(CPool<T*>& pool, THook hook)
    {
        for (unsigned int i = 0; i < pool.getSize(); ++i)
        {
            if (T* object = pool[i])
            {
                object->addRef();
                hook(object);
                object->release();
            }
        }
    }

    // Leaves every pooled object unmanaged: its last release then deletes it directly.
    template <typename T> void detachAll(CPool<T*>& pool)
    {
        for (unsigned int i = 0; i < pool.getSize(); ++i)
        {
            if (T* object = pool[i])
            {
                object->setManager(nullptr);
            }
        }
    }
} // namespace Orvane::Engine::ManagedPools
