#pragma once

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // Shared by an object and every weak pointer to it. The object holds one weak count until its
    // destructor runs; the destroyed flag is how weak pointers learn that it is gone.
    struct SWeakReferenceState
    {
        std::atomic<std::int32_t> weakCount{1};
        std::atomic<std::uint8_t> destroyed{0};
    };

    // Base of intrusively reference-counted objects. The count starts at 1, the creator's reference;
    // the release that takes it from 1 to 0 runs _onDestroy and deletes the object. Counts change only
    // by atomic operations, so references may be taken and dropped on any thread.
    class CReferenced
    {
    public:
        // Counts this large are taken as a sign of corruption or a leak in a loop.
        static constexpr std::int32_t SuspiciousCount = 100000;

        CReferenced();
        // A copy is a new object: its own weak state and the creator's reference.
        CReferenced(const CReferenced& other);
        CReferenced& operator=(const CReferenced&) { return *this; }
        virtual ~CReferenced();

        // Runs once, just before the last release deletes the object; pool managers also run it for
        // the objects they still hold when they go away.
        virtual void _onDestroy() {}
        virtual void addRef();
        virtual void release();

        // A new reference, taken only while the count is above zero: an object whose last release has
        // begun (on another thread) is not revived. True when a reference was taken.
        bool _tryAddRef();

        std::int32_t getRefCount() const { return m_refCount.load(); }
        SWeakReferenceState* getWeakState() const { return m_weakState; }

    protected:
        // Drops one reference; true when it was the last, and the caller then ends the object (_destroy).
        bool _dropReference();
        void _destroy();

        std::atomic<std::int32_t> m_refCount{1};

    private:
        SWeakReferenceState* m_weakState;
    };
} // namespace Orvane::Engine
