/*
 * Supplies COM reference counting and interface lookup for classes that implement one interface.
 * The list type names the interface to derive from, and a nested object answers for IUnknown by
 * forwarding each call to its owner. Both share one count, and the object deletes itself when that
 * count returns to 0, so it must be created with new and given a reference before it is passed on.
 */
#pragma once

#include "Platform/DWrite/DWrite.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // Type lists naming the interfaces a COM object answers.
    struct QiListNil
    {
    };
    template <class I, class Next> struct QiList
    {
    };

    // Only the list shape specialised below has a definition; another list fails to compile.
    template <class List> class ComBase;

    // Implements the object interface for one interface I, with a second IUnknown sub-object that
    // forwards to it. The count starts at 0: the creator adds the first reference.
    template <class I> class ComBase<QiList<I, QiList<Platform::IUnknown, QiListNil>>> : public I
    {
    public:
        // A copy would duplicate the count, and its nested object would still refer to the first
        // owner.
        ComBase(const ComBase&) = delete;
        ComBase& operator=(const ComBase&) = delete;

        Platform::TResult QueryInterface(const Platform::IID& iid, void** object) override
        {
            if (object == nullptr)
            {
                return Platform::TResult::InvalidArg;
            }
            *object = nullptr;
            if (iid == I::s_iid)
            {
                *object = static_cast<I*>(this);
            }
            else if (iid == Platform::IID_IUnknown)
            {
                *object = static_cast<Platform::IUnknown*>(&m_unknown);
            }
            else
            {
                // The caller's pointer is already null here, and no reference has been added.
                return Platform::TResult::NoInterface;
            }
            AddRef();
            return Platform::TResult::Ok;
        }
        std::uint32_t AddRef() override { return m_refCount.fetch_add(1) + 1; }
        std::uint32_t Release() override
        {
            // fetch_sub returns the old value. The result is kept in a local because no member may
            // be read after the delete.
            const std::uint32_t count = m_refCount.fetch_sub(1) - 1;
            if (count == 0)
            {
                delete this;
            }
            return count;
        }

        // Must be virtual: Release deletes through this base, and the derived destructor has to
        // run.
        virtual ~ComBase() = default;

    protected:
        ComBase() : m_unknown(*this) {}

    private:
        // Has no count of its own, so a reference taken through either interface keeps the whole
        // object alive.
        class CUnknown final : public Platform::IUnknown
        {
        public:
            explicit CUnknown(ComBase& owner) : m_owner(owner) {}
            Platform::TResult QueryInterface(const Platform::IID& iid, void** object) override
            {
                return m_owner.QueryInterface(iid, object);
            }
            std::uint32_t AddRef() override { return m_owner.AddRef(); }
            std::uint32_t Release() override { return m_owner.Release(); }

        private:
            ComBase& m_owner;
        };

        CUnknown m_unknown;
        std::atomic<std::uint32_t> m_refCount{0};
    };
} // namespace Orvane::Engine
