#pragma once
// The 32-bit result code of the platform's object interfaces, shared by the Direct3D, DXGI and shader
// compiler stand-ins. The numeric values are the ones the engine stores and compares; the names are ours.

#include <cstdint>

namespace Orvane::Platform
{
    enum class TResult : std::uint32_t
    {
        Ok = 0x00000000,
        False = 0x00000001,
        NotImplemented = 0x80004001,
        NoInterface = 0x80004002,
        Fail = 0x80004005,
        OutOfMemory = 0x8007000E,
        InvalidArg = 0x80070057,
        NotSufficientBuffer = 0x8007007A,
        DxgiInvalidCall = 0x887A0001,
        DxgiNotFound = 0x887A0002,
        DxgiMoreData = 0x887A0003,
        DxgiUnsupported = 0x887A0004,
        DxgiDeviceRemoved = 0x887A0005,
        DxgiWasStillDrawing = 0x887A000A,
        DxgiNotCurrentlyAvailable = 0x887A0022,
        DxgiSdkComponentMissing = 0x887A002D,
        TooManyUniqueStateObjects = 0x887C0001,
    };

    inline bool succeeded(TResult r)
    {
        return static_cast<std::int32_t>(r) >= 0;
    }
    inline bool failed(TResult r)
    {
        return static_cast<std::int32_t>(r) < 0;
    }
} // namespace Orvane::Platform
