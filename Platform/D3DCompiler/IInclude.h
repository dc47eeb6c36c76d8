#pragma once
// The include handler the compiler asks for every #include: open hands out the file's bytes, close gets them
// back once the compiler is done with them.

#include "Platform/D3DCompiler/Types.h"

#include <cstdint>

namespace Orvane::D3DCompiler
{
    class IInclude
    {
    public:
        // `parentData` is the data of the including file (null for the main source).
        virtual TResult open(TIncludeType type, const char* fileName, const void* parentData, const void** data,
                             std::uint32_t* bytes) = 0;
        virtual TResult close(const void* data) = 0;

    protected:
        ~IInclude() = default;
    };
} // namespace Orvane::D3DCompiler
