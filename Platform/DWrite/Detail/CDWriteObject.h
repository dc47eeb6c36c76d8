/*
 * Supplies the IUnknown part of an interface so that a derived class need only implement its own
 * methods. A successful QueryInterface goes through _answers and AddRef, and the object deletes
 * itself in the Release that drops its shared count to zero.
 */
#pragma once
// Reference counting and interface query shared by the stand-in's objects.

#include "Platform/DWrite/DWrite.h"

#include <atomic>

namespace Orvane::Platform::DWriteDetail
{
    // Implements IUnknown for Primary; Bases are the interfaces Primary derives from, answered too.
    template <class Primary, class... Bases> class CDWriteObject : public Primary
    {
    public:
        CDWriteObject() = default;
        CDWriteObject(const CDWriteObject&) = delete;
        CDWriteObject& operator=(const CDWriteObject&) = delete;

        TResult QueryInterface(const IID& iid, void** object) override
        {
            if (object == nullptr)
            {
                return TResult::InvalidArg;
            }
            *object = nullptr;
            if (!_answers(iid))
            {
                return TResult::NoInterface;
            }
            // The reference belongs to the caller, who must balance it with Release. One address
            // serves every interface answered, so Bases must lie on Primary's single inheritance
            // chain.
            AddRef();
            *object = static_cast<Primary*>(this);
            return TResult::Ok;
        }
        std::uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
        std::uint32_t Release() override
        {
            const std::uint32_t count = m_refs.fetch_sub(1) - 1;
            if (count == 0)
            {
                delete this;
            }
            return count;
        }

    protected:
        virtual ~CDWriteObject() = default;
        virtual bool _answers(const IID& iid) const
        {
            return iid == IUnknown::s_iid || iid == Primary::s_iid || ((iid == Bases::s_iid) || ...);
        }

    private:
        // Starts at 1: the creator already owns a reference and must not add another for itself.
        std::atomic<std::uint32_t> m_refs{1};
    };
} // namespace Orvane::Platform::DWriteDetail
