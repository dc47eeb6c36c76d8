#pragma once
// Reference-counted byte buffers: compiled code, compiler messages and stripped code.

#include "Platform/D3DCompiler/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::D3DCompiler
{
    class CObject
    {
    public:
        CObject(const CObject&) = delete;
        CObject& operator=(const CObject&) = delete;

        std::uint32_t addRef();
        std::uint32_t release();

    protected:
        CObject() = default;
        virtual ~CObject() = default;

    private:
        std::atomic<std::uint32_t> m_refs{1};
    };

    class CBlob : public CObject
    {
    public:
        explicit CBlob(std::size_t size) : m_bytes(size) {}
        CBlob(const void* data, std::size_t size);

        void* getBufferPointer() { return m_bytes.data(); }
        const void* getBufferPointer() const { return m_bytes.data(); }
        std::size_t getBufferSize() const { return m_bytes.size(); }

    private:
        std::vector<std::uint8_t> m_bytes;
    };

    // A zero-filled blob of `size` bytes (one reference for the caller).
    TResult createBlob(std::size_t size, CBlob** blob);
} // namespace Orvane::D3DCompiler
