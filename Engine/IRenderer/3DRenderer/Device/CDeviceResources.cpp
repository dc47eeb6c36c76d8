/*
 * Names heap resource types and works out how many bytes a texture takes from its description.
 */
#include "IRenderer/3DRenderer/Device/CDeviceResources.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/CPixelFormat.h"

namespace Orvane::Engine
{
    const char* getHeapResourceTypeName(THeapResourceType type)
    {
        switch (type)
        {
        case THeapResourceType::Unknown:
            return "Unknown";
        case THeapResourceType::Buffer:
            return "Buffer";
        case THeapResourceType::Texture:
            return "Texture";
        case THeapResourceType::ColorDepthStencilTarget:
            return "ColorDepthStencilTarget";
        }
        // Reached only by a value that matches no case, such as a number cast to the enum.
        ORVANE_RAISE(CInvalidArgumentException, "Unrecognized device memory heap resource type.");
    }

    std::uint64_t getDeviceTextureBytes(const SDeviceTextureDesc& desc)
    {
        // A count of 0 is taken as 1 here and in the next two lines, so an unset field does not
        // make the size 0.
        const std::uint32_t mips = desc.mipCount == 0 ? 1 : desc.mipCount;
        const std::uint64_t arraySize = desc.arraySize == 0 ? 1 : desc.arraySize;
        const std::uint64_t samples = desc.sampleCount == 0 ? 1 : desc.sampleCount;
        const std::uint32_t depth = desc.dimension == TDeviceTextureDimension::Texture3D ? desc.depth : 1;
        // Array elements of a cube texture are whole cubes: arraySize 2 with one sample gives 2 *
        // 1 * 6 = 12 mip chains.
        const std::uint64_t faces = desc.dimension == TDeviceTextureDimension::Cube ? 6 : 1;
        return CPixelFormat::getMipChainBytes64(desc.width, desc.height, depth, desc.format, mips) * arraySize *
            samples * faces;
    }
} // namespace Orvane::Engine
