#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class CManaged;

    // The owner of managed objects: it gives them ids, takes them back on their last release and
    // destroys them. It holds no references; its slots are plain pointers.
    class CManager
    {
    public:
        // Registers the object under a requested id; managers that cannot honour one refuse with
        // CNotImplementedException.
        virtual std::uint32_t addWithID(CManaged* object, std::uint32_t requestedID);
        virtual std::uint32_t add(CManaged* object) = 0;
        virtual void remove(CManaged* object) = 0;
        virtual void destroyObject(CManaged* object);
        // Pool managers run every held object's _onDestroy here.
        virtual void onDestroyAll() {}

    protected:
        // Managers are often a second base and are never deleted through this interface.
        ~CManager() = default;
    };
} // namespace Orvane::Engine
