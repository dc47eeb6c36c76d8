/*
 * Lifetime and creation of the reference-counted objects: an object starts with one reference for
 * its creator, and the release that drops the count to zero deletes it.
 */
#include "Platform/D3DCompiler/CBlob.h"

#include <cstring>
#include <new>

namespace Orvane::D3DCompiler
{
    std::uint32_t CObject::addRef()
    {
        return ++m_refs;
    }

    std::uint32_t CObject::release()
    {
        // Keep the result of the decrement: after it another thread may delete the object, so
        // m_refs can't be read again.
        std::uint32_t left = --m_refs;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

    CBlob::CBlob(const void* data, std::size_t size) : m_bytes(size)
    {
        if (size != 0)
        {
            std::memcpy(m_bytes.data(), data, size);
        }
    }

    TResult createBlob(std::size_t size, CBlob** blob)
    {
        if (blob == nullptr)
        {
            return TResult::InvalidArg;
        }
        *blob = nullptr;
        try
        {
            *blob = new CBlob(size);
        }
        catch (const std::bad_alloc&)
        {
            return TResult::OutOfMemory;
        }
        return TResult::Ok;
    }
} // namespace Orvane::D3DCompiler
