/*
 * Turns engine descriptions into Direct3D 11 objects and wraps them in the engine's
 * reference-counted device classes. Textures and buffers reach Direct3D by one route: the heap,
 * placed and committed variants each settle on a memory block, and the InBlock methods read the
 * usage from that block's heap and make the resource. Views and pipelines are then built on the
 * results, with newer device interfaces used where the runtime offers them. A refusal by Direct3D
 * is reported and gives an empty pointer, while a description with an impossible enumeration value
 * raises CInvalidDataException. Objects made before a failure sit in CRef holders, so an early
 * return releases them.
 */
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceDescriptorSet.h"
#include "IDX11Renderer/Device/CDX11DevicePipelines.h"
#include "IDX11Renderer/Device/CDX11DeviceQueryPool.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/DX11DxgiSwapChain.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <algorithm>
#include <utility>

// The device factory: renderers, swap chains, resources, views, passes, descriptors and pipelines. Queues,
// command lists, fences, semaphores, memory heaps and device swap chains are in CDX11RenderingDeviceQueues.cpp.
namespace Orvane::Engine
{
    namespace DX11RenderingDeviceFactoryDetail
    {
        // The formats the flip swap effects accept.
        bool isFlipFormat(std::uint32_t format)
        {
            // A format outside this list keeps the Discard swap effect in createDxgiSwapChain,
            // whatever the Windows version.
            return format == 10 || format == 24 || format == 28 || format == 87;
        }
    } // namespace DX11RenderingDeviceFactoryDetail

    // Tries the newer factory first and falls back to the plain one, so the caller gets an empty
    // reference only after the plain creation has failed too. Each failed creation is reported on
    // its own, which means a report may be followed by a working swap chain.
    D3D11::CRef<D3D11::CDxgiSwapChain> createDxgiSwapChain(CDX11RenderingDevice* device,
                                                           const SDxgiSwapChainRequest& request)
    {
        auto* adapter = static_cast<CDX11Adapter*>(device->getAdapter());
        const auto window = static_cast<D3D11::WindowHandle>(request.window);
        // A minimised window can ask for 0 by 0, so both sides are raised to at least one pixel.
        const std::uint32_t width = std::max(request.width, 1u);
        const std::uint32_t height = std::max(request.height, 1u);
        // A count of 0 means two buffers, which is also the smallest number the flip swap effects
        // accept. Any other count passes through unchanged.
        const std::uint32_t bufferCount = request.bufferCount == 0 ? 2 : request.bufferCount;
        D3D11::CRef<D3D11::CDxgiSwapChain> swapChain;

        // A null second factory means the adapter does not offer it; the whole block is then
        // skipped and the plain path below does the work.
        if (D3D11::CDxgiFactory* factory2 = adapter->getFactory2())
        {
            D3D11::SSwapChainDesc1 desc1;
            desc1.m_width = width;
            desc1.m_height = height;
            desc1.m_format = request.format;
            desc1.m_stereo = request.stereo;
            desc1.m_bufferUsage = D3D11::DxgiUsage::RenderTargetOutput;
            desc1.m_bufferCount = bufferCount;
            desc1.m_scaling = D3D11::TScaling::Stretch;
            // Stretch and Discard are the starting values for Windows versions before 6.2. The
            // version tests below replace them where the system and the format allow something
            // newer.
            desc1.m_swapEffect = D3D11::TSwapEffect::Discard;
            desc1.m_alphaMode = request.alphaMode;
            desc1.m_flags = D3D11::SwapChainFlag::AllowModeSwitch;
            // The newest version is tested first because a Windows 10 system also passes the 6.2
            // test. On 10.0 a listed format gets FlipDiscard; on 6.2 and 6.3 the same format gets
            // FlipSequential, as FlipDiscard does not exist there.
            if (Platform::isWindowsVersionOrGreater(10, 0, 0))
            {
                desc1.m_scaling = D3D11::TScaling::AspectRatioStretch;
                if (DX11RenderingDeviceFactoryDetail::isFlipFormat(request.format))
                {
                    desc1.m_swapEffect = D3D11::TSwapEffect::FlipDiscard;
                }
            }
            else if (Platform::isWindowsVersionOrGreater(6, 2, 0) &&
                     DX11RenderingDeviceFactoryDetail::isFlipFormat(request.format))
            {
                desc1.m_swapEffect = D3D11::TSwapEffect::FlipSequential;
            }
            D3D11::SSwapChainFullscreenDesc fullscreen;
            // The rate is a fraction, numerator then denominator, so this asks for 60/1 = 60 Hz.
            // It matters in fullscreen mode.
            fullscreen.m_refreshRate = {60, 1};
            fullscreen.m_scanlineOrdering = 0;
            fullscreen.m_scaling = D3D11::TScaling::Stretch;
            // Direct3D asks for the opposite of the request: windowed is 1 when fullscreen is
            // false.
            fullscreen.m_windowed = request.fullscreen ? 0 : 1;
            D3D11::CDxgiSwapChain* raw1 = nullptr;
            D3D11::TResult result =
                factory2->createSwapChainForHwnd(device->getDevice(), window, &desc1, &fullscreen, nullptr, &raw1);
            if (D3D11::failed(result))
            {
                // Not the end of the attempt: swapChain is still empty here, so control goes on to
                // the plain factory.
                CD3DUtil::reportError(result, "Creating DXGI2 swap chain failed!\n");
            }
            else
            {
                // Holds the version 1 interface for this block only. If the query below fails, the
                // chain is released at the closing brace, before the plain path makes another one
                // for the same window.
                auto swapChain1 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw1);
                D3D11::CDxgiSwapChain* raw = nullptr;
                result = D3D11::queryInterface(swapChain1.get(), 0, &raw);
                // A missing base interface is reported only when the request asks for it. The
                // fallback runs in both cases.
                if (D3D11::failed(result) && request.reportMissingBase)
                {
                    CD3DUtil::reportError(result,
                                          "Failed to retrieve IDXGISwapChain interface from IDXGISwapChain1.\n");
                }
                // After a successful query this is a second reference to the same chain, so it
                // outlives swapChain1.
                swapChain = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw);
            }
        }

        // Reached with an empty reference in three cases: no second factory, a refused creation,
        // or a base interface that could not be retrieved.
        if (!swapChain)
        {
            // The older description has no stereo or alpha mode, so those two wishes of the
            // request are dropped on this path. Size, format, buffer count, window and fullscreen
            // state are kept.
            D3D11::SSwapChainDesc plain;
            plain.m_bufferDesc.m_width = width;
            plain.m_bufferDesc.m_height = height;
            plain.m_bufferDesc.m_refreshRate = {60, 1};
            plain.m_bufferDesc.m_format = request.format;
            plain.m_bufferDesc.m_scanlineOrdering = 0;
            plain.m_bufferDesc.m_scaling = D3D11::TScaling::Stretch;
            plain.m_bufferUsage = D3D11::DxgiUsage::RenderTargetOutput;
            plain.m_bufferCount = bufferCount;
            plain.m_outputWindow = window;
            plain.m_windowed = request.fullscreen ? 0 : 1;
            plain.m_swapEffect = D3D11::TSwapEffect::Discard;
            plain.m_flags = D3D11::SwapChainFlag::AllowModeSwitch;
            D3D11::CDxgiSwapChain* raw = nullptr;
            const D3D11::TResult result = adapter->getFactory()->createSwapChain(device->getDevice(), &plain, &raw);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Creating swap chain failed!\n");
                return nullptr;
            }
            swapChain = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(raw);
        }
        return swapChain;
    }

    namespace DX11RenderingDeviceFactoryDetail
    {
        // Translates the renderer's description into the request shared with other users of
        // createDxgiSwapChain. Fields not set here, such as alphaMode and reportMissingBase, keep
        // the defaults of the request type.
        CRefPtr<CSwapChain> createRendererSwapChain(CDX11RenderingDevice* device, const char* name,
                                                    const SSwapChainDesc& desc)
        {
            SDxgiSwapChainRequest request;
            request.window = reinterpret_cast<std::uint64_t>(desc.m_window);
            request.width = desc.m_width;
            request.height = desc.m_height;
            request.format = desc.m_format;
            request.bufferCount = desc.m_bufferCount;
            request.fullscreen = desc.m_fullscreen != 0;
            request.stereo = desc.m_stereo != 0;
            D3D11::CRef<D3D11::CDxgiSwapChain> swapChain = createDxgiSwapChain(device, request);
            if (!swapChain)
            {
                return nullptr;
            }
            // A null name is allowed and becomes an empty one.
            const CString swapChainName(name != nullptr ? name : "", true);
            // detach hands the reference held here to the new object without releasing it, so
            // CDX11SwapChain becomes responsible for it.
            return CRefPtr<CSwapChain>::adopt(new CDX11SwapChain(swapChainName, swapChain.detach(), desc));
        }
    } // namespace DX11RenderingDeviceFactoryDetail

    CRefPtr<C3DRenderer> CDX11RenderingDevice::createRenderer(std::uint32_t flags)
    {
        return CRefPtr<C3DRenderer>::adopt(new CDX11Renderer(this, static_cast<std::int32_t>(flags)));
    }

    CRefPtr<C3DRenderer> CDX11RenderingDevice::createRendererWithSwapChain(std::uint32_t flags,
                                                                          const char* swapChainName,
                                                                          const SSwapChainDesc& desc)
    {
        // The renderer comes first because the swap chain is attached to it afterwards. A failed
        // swap chain reaches setSwapChain as null, and the renderer is returned all the same.
        CRefPtr<C3DRenderer> renderer = createRenderer(flags);
        CRefPtr<CSwapChain> swapChain = createRendererSwapChain(swapChainName, desc);
        // Without its swap chain the renderer still serves.
        renderer->setSwapChain(swapChain.get());
        return renderer;
    }

    CRefPtr<CSwapChain> CDX11RenderingDevice::createRendererSwapChain(const char* name, const SSwapChainDesc& desc)
    {
        // The qualified name is needed: within the class the bare name finds this member, which
        // hides the three-argument helper.
        return DX11RenderingDeviceFactoryDetail::createRendererSwapChain(this, name, desc);
    }

    // Direct3D 11 has no events of the explicit layer.
    CRefPtr<CDeviceObject> CDX11RenderingDevice::createEvent()
    {
        // The macro throws, so no value has to be returned after it.
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    namespace DX11RenderingDeviceFactoryDetail
    {
        // True for colour as well as depth/stencil targets. The answer chooses the heap type of
        // committed textures and decides what checkTextureHeap complains about, so the two stay in
        // agreement.
        bool isTarget(std::uint32_t usage)
        {
            return (usage & (DeviceTextureUsage::RenderTarget | DeviceTextureUsage::DepthStencil)) != 0;
        }

        // Collects the Direct3D bind flags for the set usage bits. The bits are independent and
        // add up: Sampled with RenderTarget gives ShaderResource | RenderTarget, and no usage at
        // all gives 0.
        std::uint32_t textureBindFlags(std::uint32_t usage)
        {
            std::uint32_t bind = 0;
            if ((usage & DeviceTextureUsage::Sampled) != 0)
            {
                bind |= D3D11::Bind::ShaderResource;
            }
            if ((usage & DeviceTextureUsage::RandomAccess) != 0)
            {
                bind |= D3D11::Bind::UnorderedAccess;
            }
            // This single usage bit stands for both accesses. Setting it beside Sampled or
            // RandomAccess changes nothing, since the flags are merged with or.
            if ((usage & DeviceTextureUsage::SampledAndRandomAccess) != 0)
            {
                bind |= D3D11::Bind::ShaderResource | D3D11::Bind::UnorderedAccess;
            }
            if ((usage & DeviceTextureUsage::RenderTarget) != 0)
            {
                bind |= D3D11::Bind::RenderTarget;
            }
            if ((usage & DeviceTextureUsage::DepthStencil) != 0)
            {
                bind |= D3D11::Bind::DepthStencil;
            }
            return bind;
        }

        // Overwrites both outputs with the merged flags of the set usage bits.
        // StructuredRandomAccess with StructuredShaderRead, for example, gives UnorderedAccess |
        // ShaderResource as bind flags and BufferStructured as misc flag.
        void bufferFlags(std::uint32_t usage, std::uint32_t& bind, std::uint32_t& misc)
        {
            struct SFlags
            {
                std::uint32_t usage;
                std::uint32_t bind;
                std::uint32_t misc;
            };
            // One row for each usage bit, so a new usage needs a row here and no new branch.
            // IndirectArguments has no bind flag because Direct3D 11 expresses it through the misc
            // flags alone.
            static const SFlags table[] = {
                {DeviceBufferUsage::ShaderRead, D3D11::Bind::ShaderResource, 0},
                {DeviceBufferUsage::RandomAccessTexels, D3D11::Bind::UnorderedAccess, 0},
                {DeviceBufferUsage::Constant, D3D11::Bind::ConstantBuffer, 0},
                {DeviceBufferUsage::StructuredRandomAccess, D3D11::Bind::UnorderedAccess, D3D11::Misc::BufferStructured},
                {DeviceBufferUsage::Index, D3D11::Bind::IndexBuffer, 0},
                {DeviceBufferUsage::Vertex, D3D11::Bind::VertexBuffer, 0},
                {DeviceBufferUsage::IndirectArguments, 0, D3D11::Misc::DrawIndirectArgs},
                {DeviceBufferUsage::StructuredShaderRead, D3D11::Bind::ShaderResource, D3D11::Misc::BufferStructured},
            };
            // The outputs are cleared first because the loop only adds bits. Misc flags that the
            // caller had set before the call are therefore lost.
            bind = 0;
            misc = 0;
            for (const SFlags& flags : table)
            {
                if ((usage & flags.usage) != 0)
                {
                    bind |= flags.bind;
                    misc |= flags.misc;
                }
            }
        }

        // Logs what does not fit the heap; the texture is made all the same.
        void checkTextureHeap(const CDeviceMemoryHeap& heap, std::uint32_t usage, bool placed)
        {
            // The flag named placed changes only the wording of the last message; the rule is the
            // same for both ways of creation. A heap type that is not listed accepts textures of
            // either kind without a message.
            switch (heap.getDesc().resourceType)
            {
            case THeapResourceType::Buffer:
                logPrint("Error: Cannot create a texture on a heap with a resource type of Buffer.\n");
                break;
            case THeapResourceType::Texture:
                if (isTarget(usage))
                {
                    logPrint("Error: Cannot create a texture that's allowed to be used as a render or depth/stencil "
                             "target on a heap with a resource type of Texture.\n");
                }
                break;
            case THeapResourceType::ColorDepthStencilTarget:
                if (!isTarget(usage))
                {
                    logPrint(placed ? "Error: Cannot create a non-render target texture on a heap with a resource "
                                      "type of ColorDepthStencilTarget.\n"
                                    : "Error: Cannot create a read-only texture on a heap with a resource type of "
                                      "ColorDepthStencilTarget.\n");
                }
                break;
            default:
                break;
            }
        }

        // Logs a mismatch but does not stop the caller, in the same way as checkTextureHeap. The
        // buffer is still created because Direct3D 11 never sees the heap.
        void checkBufferHeap(const CDeviceMemoryHeap& heap)
        {
            const THeapResourceType type = heap.getDesc().resourceType;
            if (type != THeapResourceType::Buffer)
            {
                logPrint("Error: Cannot create a buffer on a heap with a resource type of %s.\n",
                         getHeapResourceTypeName(type));
            }
        }

        // Lets 0 and 1 through and raises for anything from 2 up. The 3D branch of
        // createTextureInBlock uses it as well.
        std::uint32_t checkedLayout(std::uint32_t layout)
        {
            if (layout > 1)
            {
                ORVANE_RAISE(CInvalidDataException, "Invalid layout for texture 2D.\n");
            }
            return layout;
        }

        // Translates one face; createGraphicsPipeline calls it for the front and for the back, so
        // both follow the same mapping.
        D3D11::SDepthStencilOpDesc stencilFace(const SPipelineStencilFaceDesc& face)
        {
            D3D11::SDepthStencilOpDesc result;
            result.m_stencilFailOp = CDX11DepthStencilStateBlock::getStencilOperation(face.failOperation);
            result.m_stencilDepthFailOp = CDX11DepthStencilStateBlock::getStencilOperation(face.depthFailOperation);
            result.m_stencilPassOp = CDX11DepthStencilStateBlock::getStencilOperation(face.passOperation);
            result.m_stencilFunc = CDX11Util::getComparisonFunc(face.function);
            return result;
        }

        // Takes over the reference a new object starts with, without adding another. Naming the
        // base class as T, as in adopt<CDeviceTexture>(new CDX11DeviceTexture(...)), lets the
        // result be returned directly as the engine's pointer type.
        template <typename T> CRefPtr<T> adopt(T* object)
        {
            return CRefPtr<T>::adopt(object);
        }
    } // namespace DX11RenderingDeviceFactoryDetail

    // ---- Textures --------------------------------------------------------------------------------

    bool CDX11RenderingDevice::getTextureMemoryRequirements(const SDeviceTextureDesc& desc,
                                                            SMemoryRequirements& requirements)
    {
        // With an alignment of 1 a block of the right size fits at any offset. The placed and heap
        // variants rely on these figures for bookkeeping, as Direct3D 11 chooses the real memory
        // layout by itself.
        requirements.alignment = 1;
        if (desc.dimension == TDeviceTextureDimension::Texture3D)
        {
            // The depth is part of the mip chain here, since a volume shrinks in all three
            // directions from level to level. Array size and sample count are left out because
            // Direct3D 11 volumes have neither.
            requirements.size = CPixelFormat::getMipChainBytes64(desc.width, desc.height, desc.depth, desc.format,
                                                                 desc.mipCount);
            return true;
        }
        // The first factor is 64 bits wide, so the whole product is computed in 64 bits. A 64 by
        // 64 texture with one mip of 4 bytes per pixel, array size 0 and 4 samples gives 1 * 16384
        // * 4 = 65536 bytes.
        requirements.size = std::uint64_t{std::max(desc.arraySize, 1u)} *
            CPixelFormat::getMipChainBytes64(desc.width, desc.height, 1, desc.format, desc.mipCount) *
            std::max(desc.sampleCount, 1u);
        return true;
    }

    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createTexture(CDeviceMemoryHeap* heap, const SDeviceTextureDesc& desc)
    {
        // A wrong heap type is only logged, so creation goes on after this call. The later steps
        // return an empty pointer for lack of room or a refusal by Direct3D.
        DX11RenderingDeviceFactoryDetail::checkTextureHeap(*heap, desc.usage, false);
        SMemoryRequirements requirements;
        getTextureMemoryRequirements(desc, requirements);
        CRefPtr<CDeviceMemoryBlock> block = heap->allocate(requirements);
        if (!block)
        {
            logPrint("Failed to allocate memory block for texture.\n");
            return nullptr;
        }
        // The local reference to the block ends with this method, so the texture object made
        // inside has to keep the block itself.
        return createTextureInBlock(block.get(), desc);
    }

    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createPlacedTexture(CDeviceMemoryBlock* block,
                                                                      const SDeviceTextureDesc& desc)
    {
        // The true argument selects the message for placed textures.
        DX11RenderingDeviceFactoryDetail::checkTextureHeap(*block->getHeap(), desc.usage, true);
        SMemoryRequirements requirements;
        getTextureMemoryRequirements(desc, requirements);
        // The caller's block may be larger than needed or exactly as large; only a smaller one is
        // turned down. The alignment is 1, so the offset of the block needs no test.
        if (block->getSize() < requirements.size)
        {
            logPrint("Failed to create texture because memory block was too small.\n");
            return nullptr;
        }
        return createTextureInBlock(block, desc);
    }

    // Gives the texture a heap of its own, sized for exactly one allocation. The texture then
    // follows the same path as one from a shared heap.
    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createCommittedTexture(const SDeviceTextureDesc& desc,
                                                                         TDeviceMemoryType memoryType)
    {
        SMemoryRequirements requirements;
        getTextureMemoryRequirements(desc, requirements);
        SMemoryHeapDesc heapDesc;
        heapDesc.size = requirements.size;
        heapDesc.memoryType = memoryType;
        // The type is derived from the usage, so the pairing is one that checkTextureHeap would
        // accept and no check is needed here.
        heapDesc.resourceType = DX11RenderingDeviceFactoryDetail::isTarget(desc.usage)
            ? THeapResourceType::ColorDepthStencilTarget
            : THeapResourceType::Texture;
        // Must come before the heap is constructed, because a constructor could not answer with an
        // empty pointer.
        if (!CDeviceMemoryHeap::checkDesc(heapDesc))
        {
            logPrint("Failed to allocate memory heap for committed texture.\n");
            return nullptr;
        }
        // The local reference keeps the heap alive until createTextureInBlock has read the memory
        // type through the block.
        auto heap = DX11RenderingDeviceFactoryDetail::adopt(new CDeviceMemoryHeap(this, heapDesc));
        CRefPtr<CDeviceMemoryBlock> block = heap->allocate(requirements);
        if (!block)
        {
            logPrint("Failed to allocate memory block for committed texture.\n");
            return nullptr;
        }
        return createTextureInBlock(block.get(), desc);
    }

    // The common end of the three texture methods. The block is not passed to Direct3D, which
    // allocates its own storage; it supplies the memory type and is handed to the wrapper. Callers
    // are expected to have checked size and heap type already.
    CRefPtr<CDeviceTexture> CDX11RenderingDevice::createTextureInBlock(CDeviceMemoryBlock* block,
                                                                       const SDeviceTextureDesc& desc)
    {
        using namespace DX11RenderingDeviceFactoryDetail;
        D3D11::TUsage usage = D3D11::TUsage::Default;
        std::uint32_t cpuAccess = 0;
        // Fills usage and cpuAccess from the memory type of the heap, so two textures with equal
        // descriptions can differ in CPU access when their blocks come from different heaps.
        CDX11Util::getTextureMemoryUsage(std::uint32_t(block->getHeap()->getDesc().memoryType), usage, cpuAccess);
        const std::uint32_t bind = textureBindFlags(desc.usage);
        D3D11::CRef<D3D11::CTexture> texture;
        Platform::TResult result = Platform::TResult::Ok;
        // A cube is a 2D texture array with an extra misc flag in Direct3D 11, so both share this
        // branch. The array size goes through as given and counts faces: one cube needs 6.
        if (desc.dimension == TDeviceTextureDimension::Texture2D || desc.dimension == TDeviceTextureDimension::Cube)
        {
            // The extended description serves both calls below. Its additional layout field is
            // filled in only when the version 3 device is there to read it.
            D3D11::STexture2DDesc1 d3d;
            d3d.m_width = desc.width;
            d3d.m_height = desc.height;
            d3d.m_mipLevels = desc.mipCount;
            d3d.m_arraySize = desc.arraySize;
            d3d.m_format = desc.format;
            // Direct3D wants at least one sample, so the 0 of an unset description becomes 1, as
            // in the memory calculation.
            d3d.m_sampleDesc.m_count = std::max(desc.sampleCount, 1u);
            d3d.m_sampleDesc.m_quality = 0;
            d3d.m_usage = usage;
            d3d.m_cpuAccessFlags = cpuAccess;
            d3d.m_bindFlags = bind;
            d3d.m_miscFlags = desc.dimension == TDeviceTextureDimension::Cube ? D3D11::Misc::TextureCube : 0;
            D3D11::CTexture2D* made = nullptr;
            if (m_device3 != nullptr)
            {
                // Raises for a layout above 1 before anything has been created, so there is
                // nothing to release.
                d3d.m_textureLayout = checkedLayout(desc.layout);
                result = m_device3->createTexture2D1(&d3d, nullptr, &made);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Failed to create texture 2D1.\n");
                    return nullptr;
                }
            }
            else
            {
                // On this path the layout of the description is neither checked nor passed on. A
                // value that raises with the version 3 device is accepted here.
                result = m_device->createTexture2D(&d3d, nullptr, &made);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Failed to create texture 2D.\n");
                    return nullptr;
                }
            }
            texture = D3D11::CRef<D3D11::CTexture>::adopt(made);
        }
        else if (desc.dimension == TDeviceTextureDimension::Texture3D)
        {
            // Volumes take no array size, no sample count and no cube flag, so those fields of the
            // description have no effect in this branch.
            D3D11::STexture3DDesc1 d3d;
            d3d.m_width = desc.width;
            d3d.m_height = desc.height;
            d3d.m_depth = desc.depth;
            d3d.m_mipLevels = desc.mipCount;
            d3d.m_format = desc.format;
            d3d.m_usage = usage;
            d3d.m_cpuAccessFlags = cpuAccess;
            d3d.m_bindFlags = bind;
            D3D11::CTexture3D* made = nullptr;
            if (m_device3 != nullptr)
            {
                d3d.m_textureLayout = checkedLayout(desc.layout);
                result = m_device3->createTexture3D1(&d3d, nullptr, &made);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Failed to create texture 3D1.\n");
                    return nullptr;
                }
            }
            else
            {
                result = m_device->createTexture3D(&d3d, nullptr, &made);
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Failed to create texture 3D.\n");
                    return nullptr;
                }
            }
            texture = D3D11::CRef<D3D11::CTexture>::adopt(made);
        }
        else
        {
            // Other dimensions raise instead of returning an empty pointer, which separates a bad
            // description from a refusal by Direct3D.
            ORVANE_RAISE(CInvalidDataException, "Invalid dimension for texture.\n");
        }
        // The last argument tells the wrapper which of the two creation calls was used. The local
        // reference to the Direct3D texture ends on return, so the wrapper has to hold one of its
        // own.
        return adopt<CDeviceTexture>(new CDX11DeviceTexture(this, block, desc, texture.get(), m_device3 != nullptr));
    }

    // ---- Samplers and views ----------------------------------------------------------------------

    CRefPtr<CDeviceSampler> CDX11RenderingDevice::createSampler(const SSamplerDesc& desc)
    {
        // Indexed by desc.filter, so 3 selects 0x05. The table and the limit of 8 in the test
        // below belong together and have to change together.
        static const std::uint32_t filters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15};
        D3D11::SSamplerDesc d3d;
        // Anisotropic filtering takes precedence. When it is set, desc.filter is neither used nor
        // checked, so an out of range value there goes unnoticed.
        if (desc.anisotropic)
        {
            d3d.m_filter = D3D11::Filter::Anisotropic;
        }
        else if (desc.filter < 8)
        {
            d3d.m_filter = filters[desc.filter];
        }
        else
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid filter type.\n");
        }
        d3d.m_addressU = CDX11Util::getDeviceAddressMode(desc.addressU);
        d3d.m_addressV = CDX11Util::getDeviceAddressMode(desc.addressV);
        d3d.m_addressW = CDX11Util::getDeviceAddressMode(desc.addressW);
        d3d.m_comparisonFunc = CDX11Util::getComparisonFunc(desc.comparison);
        d3d.m_mipLodBias = desc.mipLodBias;
        d3d.m_minLod = desc.minLod;
        d3d.m_maxLod = desc.maxLod;
        d3d.m_maxAnisotropy = static_cast<std::uint32_t>(desc.maxAnisotropy);
        // Checked before the state is created, so raising here leaves nothing behind.
        if (desc.borderColor > 5)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid border color.\n");
        }
        // The six colours come in pairs: 0 and 1 give (0, 0, 0, 0), 2 and 3 give (0, 0, 0, 1), and
        // 4 and 5 give (1, 1, 1, 1). Red, green and blue share one value, so other colours cannot
        // be expressed.
        const float value = desc.borderColor >= 4 ? 1.0f : 0.0f;
        const float alpha = desc.borderColor >= 2 ? 1.0f : 0.0f;
        d3d.m_borderColor[0] = value;
        d3d.m_borderColor[1] = value;
        d3d.m_borderColor[2] = value;
        d3d.m_borderColor[3] = alpha;
        D3D11::CSamplerState* state = nullptr;
        const Platform::TResult result = m_device->createSamplerState(&d3d, &state);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Error: Failed to create sampler state.\n");
            return nullptr;
        }
        auto sampler = DX11RenderingDeviceFactoryDetail::adopt<CDeviceSampler>(new CDX11DeviceSampler(this, desc, state));
        // Gives back the reference from createSamplerState. The wrapper must have taken its own
        // before this line, or the state would be destroyed while in use.
        state->release();
        return sampler;
    }

    CRefPtr<CDeviceRenderTargetView> CDX11RenderingDevice::createRenderTargetView(CDeviceTexture* texture,
                                                                                  const SDeviceRenderTargetViewDesc& desc)
    {
        // The cast is unchecked: the texture has to be one made by this kind of device.
        auto* dx11Texture = static_cast<CDX11DeviceTexture*>(texture);
        D3D11::CTexture* resource = dx11Texture->getResource();
        // Sample counts of 0 and 1 are treated as single-sampled. The count comes from the
        // Direct3D texture and not from the view description, because the view dimension has to
        // match the real resource.
        const bool multisampled = resource != nullptr && resource->info().m_sampleDesc.m_count >= 2;
        D3D11::SRenderTargetViewDesc d3d;
        // The range fields are filled for all dimensions. The dimension chosen below decides which
        // of them matter; a plain 2D view, for instance, has no array range in Direct3D.
        d3d.m_format = desc.format;
        d3d.m_mipSlice = desc.mipSlice;
        d3d.m_firstArraySlice = desc.firstLayer;
        d3d.m_arraySize = desc.layerCount;
        switch (desc.dimension)
        {
        case TDeviceViewDimension::Texture2D:
            d3d.m_viewDimension = multisampled ? D3D11::TRtvDimension::Texture2DMS : D3D11::TRtvDimension::Texture2D;
            break;
        // Direct3D 11 has no cube render target views, so cubes are addressed as arrays of faces.
        // Rendering to all faces of one cube takes firstLayer 0 and layerCount 6.
        case TDeviceViewDimension::Texture2DArray:
        case TDeviceViewDimension::Cube:
        case TDeviceViewDimension::CubeArray:
            d3d.m_viewDimension =
                multisampled ? D3D11::TRtvDimension::Texture2DMSArray : D3D11::TRtvDimension::Texture2DArray;
            break;
        // The sample count plays no part here because volumes cannot be multisampled.
        case TDeviceViewDimension::Texture3D:
            d3d.m_viewDimension = D3D11::TRtvDimension::Texture3D;
            break;
        default:
            ORVANE_RAISE(CInvalidDataException, "Invalid render target view dimension.\n");
        }
        D3D11::CRenderTargetView* view = nullptr;
        const Platform::TResult result = m_device->createRenderTargetView(resource, &d3d, &view);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create render target view.\n");
            return nullptr;
        }
        auto made = DX11RenderingDeviceFactoryDetail::adopt<CDeviceRenderTargetView>(
            new CDX11DeviceRenderTargetView(this, dx11Texture, desc, view));
        // The creation reference is returned once the wrapper exists, so the wrapper must hold its
        // own. The depth/stencil variant follows the same order.
        view->release();
        return made;
    }

    CRefPtr<CDeviceDepthStencilView> CDX11RenderingDevice::createDepthStencilView(CDeviceTexture* texture,
                                                                                  const SDepthStencilViewDesc& desc)
    {
        auto* dx11Texture = static_cast<CDX11DeviceTexture*>(texture);
        D3D11::CTexture* resource = dx11Texture->getResource();
        // Same rule as for render targets: two samples or more need one of the multisampled
        // dimensions, or Direct3D refuses the view.
        const bool multisampled = resource != nullptr && resource->info().m_sampleDesc.m_count >= 2;
        D3D11::SDepthStencilViewDesc d3d;
        d3d.m_format = desc.format;
        d3d.m_mipSlice = desc.mipSlice;
        d3d.m_firstArraySlice = desc.firstLayer;
        d3d.m_arraySize = desc.layerCount;
        // Bits other than the two read-only ones are dropped. The remaining bits are passed on
        // unconverted, so the engine's constants must have the same values as the Direct3D flags.
        // A read-only aspect can be sampled by a shader while the view is bound.
        d3d.m_flags = desc.readOnly & (DepthStencilViewReadOnly::Depth | DepthStencilViewReadOnly::Stencil);
        switch (desc.dimension)
        {
        case TDeviceViewDimension::Texture2D:
            d3d.m_viewDimension = multisampled ? D3D11::TDsvDimension::Texture2DMS : D3D11::TDsvDimension::Texture2D;
            break;
        case TDeviceViewDimension::Texture2DArray:
            d3d.m_viewDimension =
                multisampled ? D3D11::TDsvDimension::Texture2DMSArray : D3D11::TDsvDimension::Texture2DArray;
            break;
        // Cubes and volumes end here. Direct3D 11 has no depth views of those dimensions, and a
        // cube face has to be requested through Texture2DArray.
        default:
            ORVANE_RAISE(CInvalidDataException, "Unrecognized depth/stencil view dimension.\n");
        }
        D3D11::CDepthStencilView* view = nullptr;
        const Platform::TResult result = m_device->createDepthStencilView(resource, &d3d, &view);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create depth stencil view.\n");
            return nullptr;
        }
        auto made = DX11RenderingDeviceFactoryDetail::adopt<CDeviceDepthStencilView>(
            new CDX11DeviceDepthStencilView(this, dx11Texture, desc, view));
        view->release();
        return made;
    }

    // One engine view can stand for several Direct3D views of the same resource. The entries of
    // planned are, in order, the shader resource, structured shader resource, texel unordered
    // access and structured unordered access view. A single failure gives up the whole object, and
    // the views already made are released with the local holder.
    CRefPtr<CDeviceShaderResourceView> CDX11RenderingDevice::createShaderResourceView(
        IDeviceResource* resource, const SDeviceShaderResourceViewDesc& desc)
    {
        // Up to four views, planned first and made in this order.
        bool planned[4] = {};
        D3D11::SShaderResourceViewDesc srv;
        D3D11::SShaderResourceViewDesc structuredSrv;
        D3D11::SUnorderedAccessViewDesc uav;
        D3D11::SUnorderedAccessViewDesc structuredUav;
        D3D11::CResource* d3dResource = nullptr;
        CDeviceObject* owner = nullptr;
        // Textures can fill only entries 0 and 2 of the plan; the structured entries are for
        // buffers.
        if (resource->getResourceType() == TDeviceResourceType::Texture)
        {
            auto* texture = static_cast<CDX11DeviceTexture*>(resource->getOwner());
            owner = texture;
            D3D11::CTexture* d3dTexture = texture->getResource();
            // Has to be tested before info() is called on the pointer below.
            if (d3dTexture == nullptr)
            {
                logPrint("Error: Cannot create a device shader resource view for a D3D11 resource that doesn't "
                         "support being bound as a shader resource or an unordered access resource.\n");
                return nullptr;
            }
            d3dResource = d3dTexture;
            const D3D11::STextureInfo& info = d3dTexture->info();
            const bool multisampled = info.m_sampleDesc.m_count >= 2;
            // For textures the plan follows the bind flags of the real resource, not the usage in
            // the engine's description. Both views are planned when both flags are present.
            planned[0] = (info.m_bindFlags & D3D11::Bind::ShaderResource) != 0;
            planned[2] = (info.m_bindFlags & D3D11::Bind::UnorderedAccess) != 0;
            srv.m_format = desc.format;
            uav.m_format = desc.format;
            srv.m_mostDetailedMip = desc.firstMip;
            srv.m_mipLevels = desc.mipCount;
            srv.m_firstArraySlice = desc.firstLayer;
            srv.m_arraySize = desc.layerCount;
            // An unordered access view covers a single mip level, so it sees firstMip alone, while
            // the shader resource view covers mipCount levels starting there.
            uav.m_mipSlice = desc.firstMip;
            uav.m_firstArraySlice = desc.firstLayer;
            uav.m_arraySize = desc.layerCount;
            switch (desc.dimension)
            {
            case TDeviceViewDimension::Texture2D:
                srv.m_viewDimension = multisampled ? D3D11::TSrvDimension::Texture2DMS : D3D11::TSrvDimension::Texture2D;
                uav.m_viewDimension = D3D11::TUavDimension::Texture2D;
                break;
            case TDeviceViewDimension::Texture2DArray:
                srv.m_viewDimension =
                    multisampled ? D3D11::TSrvDimension::Texture2DMSArray : D3D11::TSrvDimension::Texture2DArray;
                uav.m_viewDimension = D3D11::TUavDimension::Texture2DArray;
                break;
            case TDeviceViewDimension::Texture3D:
                srv.m_viewDimension = D3D11::TSrvDimension::Texture3D;
                uav.m_viewDimension = D3D11::TUavDimension::Texture3D;
                break;
            case TDeviceViewDimension::Cube:
                srv.m_viewDimension = D3D11::TSrvDimension::TextureCube;
                // Unordered access has no cube dimension in Direct3D 11, so writing shaders see
                // the faces as array slices while reading shaders see a cube.
                uav.m_viewDimension = D3D11::TUavDimension::Texture2DArray;
                // Replaces the layer count set above: a single cube has six faces whatever the
                // description says.
                uav.m_arraySize = 6;
                break;
            case TDeviceViewDimension::CubeArray:
                srv.m_viewDimension = D3D11::TSrvDimension::TextureCubeArray;
                uav.m_viewDimension = D3D11::TUavDimension::Texture2DArray;
                // The layer count means cubes in this case, so 2 cubes become 12 slices for
                // writing. The shader resource view keeps the plain count because Direct3D counts
                // whole cubes there.
                uav.m_arraySize = 6 * desc.layerCount;
                break;
            default:
                ORVANE_RAISE(CInvalidDataException, "Invalid shader resource view dimension.\n");
            }
            if (multisampled && desc.dimension != TDeviceViewDimension::Texture3D)
            {
                // Direct3D 11 has no multisampled unordered access; the buffer view asked for instead is
                // refused by the device, which ends in the failure report.
                const std::uint32_t typed = CPixelFormat::getTypedFormat(info.m_format);
                // Starts again from a default description, so the mip and layer values filled in
                // above do not carry over into the buffer view.
                uav = D3D11::SUnorderedAccessViewDesc();
                uav.m_format = desc.format;
                uav.m_viewDimension = D3D11::TUavDimension::Buffer;
                // Total bytes of the texture divided by the size of a pixel. One 256 by 256 layer
                // with a single mip, 4 samples and 4 bytes per pixel gives 1 * 262144 * 4 / 4 =
                // 262144 elements. The max keeps a format with a reported size of 0 from dividing
                // by zero.
                uav.m_numElements = static_cast<std::uint32_t>(
                    std::uint64_t{info.m_arraySize} *
                    CPixelFormat::getMipChainBytes64(info.m_width, info.m_height, 1, typed, info.m_mipLevels) *
                    info.m_sampleDesc.m_count / std::max(CPixelFormat::getBytesPerPixel(typed), 1u));
            }
        }
        else
        {
            // For buffers the plan comes from the usage in the engine's description, since the
            // bind flags alone cannot tell structured from plain access.
            auto* buffer = static_cast<CDX11DeviceBuffer*>(resource->getOwner());
            owner = buffer;
            d3dResource = buffer->getBuffer();
            const std::uint32_t usage = buffer->getDesc().usage;
            // The plain and structured views cover the same range; they differ in format.
            for (D3D11::SShaderResourceViewDesc* view : {&srv, &structuredSrv})
            {
                view->m_viewDimension = D3D11::TSrvDimension::Buffer;
                // Buffer views reuse the texture fields of the description: firstMip is the first
                // element and firstLayer the number of elements. With 16 and 64 the view covers
                // elements 16 to 79.
                view->m_firstElement = desc.firstMip;
                view->m_numElements = desc.firstLayer;
            }
            for (D3D11::SUnorderedAccessViewDesc* view : {&uav, &structuredUav})
            {
                view->m_viewDimension = D3D11::TUavDimension::Buffer;
                view->m_firstElement = desc.firstMip;
                view->m_numElements = desc.firstLayer;
            }
            // Only the plain views take the requested format. Structured views get their layout
            // from the buffer's stride, so their format stays at the default.
            srv.m_format = desc.format;
            uav.m_format = desc.format;
            planned[0] = (usage & DeviceBufferUsage::ShaderRead) != 0;
            planned[1] = (usage & DeviceBufferUsage::StructuredShaderRead) != 0;
            planned[2] = (usage & DeviceBufferUsage::RandomAccessTexels) != 0;
            planned[3] = (usage & DeviceBufferUsage::StructuredRandomAccess) != 0;
            // StructuredRandomAccess creates the buffer with the BufferStructured flag, and
            // Direct3D accepts no typed shader resource view of such a buffer. The requested
            // format is therefore cleared for the plain view too.
            if (planned[3])
            {
                srv.m_format = 0;
            }
        }
        // A resource without any matching usage would otherwise produce an empty wrapper that
        // looks like a success.
        if (!planned[0] && !planned[1] && !planned[2] && !planned[3])
        {
            logPrint("Error: Cannot create a device shader resource view for a resource that doesn't support being "
                     "bound as a shader resource or an unordered access resource.\n");
            return nullptr;
        }
        // The plan for buffers rests on the requested usage, but createBufferInBlock drops the
        // bind flags of staging buffers. This test on the real resource catches such a buffer
        // before Direct3D is asked.
        if ((d3dResource->bindFlags() & (D3D11::Bind::ShaderResource | D3D11::Bind::UnorderedAccess)) == 0)
        {
            logPrint("Error: Cannot create a device shader resource view for a D3D11 resource that doesn't support "
                     "being bound as a shader resource or an unordered access resource.\n");
            return nullptr;
        }
        // Owns the views as they are made, so each early return below releases the earlier ones.
        SDX11ResourceViews views;
        D3D11::CShaderResourceView* readView = nullptr;
        D3D11::CUnorderedAccessView* writeView = nullptr;
        if (planned[0])
        {
            const Platform::TResult result = m_device->createShaderResourceView(d3dResource, &srv, &readView);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create shader resource view.\n");
                return nullptr;
            }
            // Adopting right away frees readView for the structured call, which writes to the same
            // variable. The writable views share writeView in the same manner.
            views.shaderResource = D3D11::CRef<D3D11::CShaderResourceView>::adopt(readView);
        }
        if (planned[1])
        {
            const Platform::TResult result = m_device->createShaderResourceView(d3dResource, &structuredSrv, &readView);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create structured shader resource view.\n");
                return nullptr;
            }
            views.structuredShaderResource = D3D11::CRef<D3D11::CShaderResourceView>::adopt(readView);
        }
        if (planned[2])
        {
            const Platform::TResult result = m_device->createUnorderedAccessView(d3dResource, &uav, &writeView);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create texel unordered access resource view.\n");
                return nullptr;
            }
            views.texelUnorderedAccess = D3D11::CRef<D3D11::CUnorderedAccessView>::adopt(writeView);
        }
        if (planned[3])
        {
            const Platform::TResult result = m_device->createUnorderedAccessView(d3dResource, &structuredUav, &writeView);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create structured unordered access resource view.\n");
                return nullptr;
            }
            views.structuredUnorderedAccess = D3D11::CRef<D3D11::CUnorderedAccessView>::adopt(writeView);
        }
        // Entries that were not planned stay empty in the moved holder, so users have to test a
        // view before binding it.
        return DX11RenderingDeviceFactoryDetail::adopt<CDeviceShaderResourceView>(new CDX11DeviceShaderResourceView(
            this, owner, resource->getResourceType(), desc, std::move(views)));
    }

    // ---- Buffers ---------------------------------------------------------------------------------

    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createBuffer(CDeviceMemoryHeap* heap, const SDeviceBufferDesc& desc)
    {
        // As with textures, a heap of the wrong type leads to a message and not to a refusal.
        DX11RenderingDeviceFactoryDetail::checkBufferHeap(*heap);
        SMemoryRequirements requirements;
        getBufferMemoryRequirements(desc, requirements);
        CRefPtr<CDeviceMemoryBlock> block = heap->allocate(requirements);
        if (!block)
        {
            logPrint("Failed to allocate memory block for buffer.\n");
            return nullptr;
        }
        return createBufferInBlock(block.get(), desc);
    }

    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createPlacedBuffer(CDeviceMemoryBlock* block,
                                                                    const SDeviceBufferDesc& desc)
    {
        DX11RenderingDeviceFactoryDetail::checkBufferHeap(*block->getHeap());
        SMemoryRequirements requirements;
        getBufferMemoryRequirements(desc, requirements);
        // Compares with the size from getBufferMemoryRequirements and not with desc.size, so the
        // test uses the same figure that createBuffer would allocate.
        if (block->getSize() < requirements.size)
        {
            logPrint("Failed to create buffer because memory block was too small.\n");
            return nullptr;
        }
        return createBufferInBlock(block, desc);
    }

    // The buffer counterpart of createCommittedTexture: a private heap for one allocation, with
    // checkDesc ahead of the constructor. The heap type is fixed because buffers have no target
    // usages to tell apart.
    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createCommittedBuffer(const SDeviceBufferDesc& desc,
                                                                       TDeviceMemoryType memoryType)
    {
        SMemoryRequirements requirements;
        getBufferMemoryRequirements(desc, requirements);
        SMemoryHeapDesc heapDesc;
        heapDesc.size = requirements.size;
        heapDesc.memoryType = memoryType;
        heapDesc.resourceType = THeapResourceType::Buffer;
        if (!CDeviceMemoryHeap::checkDesc(heapDesc))
        {
            logPrint("Failed to allocate memory heap for committed buffer.\n");
            return nullptr;
        }
        auto heap = DX11RenderingDeviceFactoryDetail::adopt(new CDeviceMemoryHeap(this, heapDesc));
        CRefPtr<CDeviceMemoryBlock> block = heap->allocate(requirements);
        if (!block)
        {
            logPrint("Failed to allocate memory block for committed buffer.\n");
            return nullptr;
        }
        return createBufferInBlock(block.get(), desc);
    }

    // The common end of the three buffer methods. Direct3D allocates the storage itself; the block
    // contributes its heap's memory type and goes to the wrapper. A usage that mixes constants
    // with other bindings leads to two Direct3D buffers.
    CRefPtr<CDeviceBuffer> CDX11RenderingDevice::createBufferInBlock(CDeviceMemoryBlock* block,
                                                                     const SDeviceBufferDesc& desc)
    {
        D3D11::SBufferDesc d3d;
        CDX11Util::getTextureMemoryUsage(std::uint32_t(block->getHeap()->getDesc().memoryType), d3d.m_usage,
                                         d3d.m_cpuAccessFlags);
        std::uint32_t bind = 0;
        // Writes the misc flags straight into the description, while the bind flags stay local
        // because they may still be cleared or split.
        DX11RenderingDeviceFactoryDetail::bufferFlags(desc.usage, bind, d3d.m_miscFlags);
        // Direct3D 11 refuses staging resources with bind flags. Clearing them here also switches
        // off the rounding and the split below, which both look for the ConstantBuffer flag.
        if (d3d.m_usage == D3D11::TUsage::Staging)
        {
            bind = 0;
        }
        d3d.m_byteWidth = static_cast<std::uint32_t>(desc.size);
        if ((bind & D3D11::Bind::ConstantBuffer) != 0)
        {
            // Constant buffers must be a multiple of 16 bytes long. Adding 15 and clearing the low
            // four bits rounds up: 20 becomes 32, and 32 stays 32.
            d3d.m_byteWidth = (d3d.m_byteWidth + 15u) & ~15u;
        }
        d3d.m_structureByteStride = desc.structureStride;
        D3D11::CRef<D3D11::CBuffer> secondary;
        // Direct3D 11 does not allow the ConstantBuffer flag together with any other bind flag.
        // Vertex with Constant therefore gives a first buffer bound as VertexBuffer and a second
        // one bound as ConstantBuffer; Constant alone needs no split.
        const bool split = (bind & D3D11::Bind::ConstantBuffer) != 0 && bind != D3D11::Bind::ConstantBuffer;
        d3d.m_bindFlags = split ? bind & ~D3D11::Bind::ConstantBuffer : bind;
        D3D11::CBuffer* made = nullptr;
        Platform::TResult result = m_device->createBuffer(&d3d, nullptr, &made);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Error: Failed to create buffer.\n");
            return nullptr;
        }
        D3D11::CRef<D3D11::CBuffer> buffer = D3D11::CRef<D3D11::CBuffer>::adopt(made);
        if (split)
        {
            // The second buffer has the rounded width of the first but Default usage and no CPU
            // access, whatever the memory type of the heap. It cannot be mapped, so its contents
            // have to be copied in.
            D3D11::SBufferDesc constants;
            constants.m_byteWidth = d3d.m_byteWidth;
            constants.m_usage = D3D11::TUsage::Default;
            constants.m_bindFlags = D3D11::Bind::ConstantBuffer;
            // Reusing made is fine because the first buffer is already held by its own reference,
            // which also releases it if this call fails.
            result = m_device->createBuffer(&constants, nullptr, &made);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create secondary constant buffer.\n");
                return nullptr;
            }
            secondary = D3D11::CRef<D3D11::CBuffer>::adopt(made);
        }
        // The secondary pointer is null when no split was needed, and the wrapper has to cope with
        // that. Both local references end on return, so it must hold its own.
        return DX11RenderingDeviceFactoryDetail::adopt<CDeviceBuffer>(
            new CDX11DeviceBuffer(this, block, desc, buffer.get(), secondary.get()));
    }

    CRefPtr<CDeviceConstantBufferView> CDX11RenderingDevice::createConstantBufferView(CDeviceBuffer* buffer,
                                                                                      const SConstantBufferViewDesc& desc)
    {
        // No Direct3D object is created here: the wrapper records the buffer and the requested
        // range. The buffer has to be one of this device's kind, as the cast is unchecked.
        return DX11RenderingDeviceFactoryDetail::adopt<CDeviceConstantBufferView>(
            new CDX11DeviceConstantBufferView(this, static_cast<CDX11DeviceBuffer*>(buffer), desc));
    }

    // ---- Passes, framebuffers and descriptors ----------------------------------------------------

    CRefPtr<CDeviceRenderPass> CDX11RenderingDevice::createRenderPass(const SRenderPassDesc& desc)
    {
        // Direct3D 11 has no render pass object, so the shared engine class is used as it is. The
        // same holds for framebuffers, descriptor heaps and root signatures below, which is why
        // none of these methods has a failure path of its own.
        return DX11RenderingDeviceFactoryDetail::adopt(new CDeviceRenderPass(this, desc));
    }

    CRefPtr<CDeviceFramebuffer> CDX11RenderingDevice::createFramebuffer(const SFramebufferDesc& desc)
    {
        return DX11RenderingDeviceFactoryDetail::adopt(new CDeviceFramebuffer(this, desc));
    }

    CRefPtr<CDeviceDescriptorHeap> CDX11RenderingDevice::createDescriptorHeap(const SDescriptorHeapDesc& desc)
    {
        return DX11RenderingDeviceFactoryDetail::adopt(new CDeviceDescriptorHeap(this, desc));
    }

    CRefPtr<CDeviceDescriptorSet> CDX11RenderingDevice::createDescriptorSet(CDeviceDescriptorHeap* heap,
                                                                            const SDeviceDescriptorSetDesc& desc)
    {
        // Unlike the heap it comes from, the set needs a class specific to Direct3D 11.
        return DX11RenderingDeviceFactoryDetail::adopt<CDeviceDescriptorSet>(
            new CDX11DeviceDescriptorSet(this, heap, desc));
    }

    CRefPtr<CDeviceRootSignature> CDX11RenderingDevice::createRootSignature(const SRootSignatureDesc& desc)
    {
        return DX11RenderingDeviceFactoryDetail::adopt(new CDeviceRootSignature(this, desc));
    }

    // ---- Pipelines -------------------------------------------------------------------------------

    CRefPtr<CDeviceGraphicsPipeline> CDX11RenderingDevice::createGraphicsPipeline(const SGraphicsPipelineDesc& desc)
    {
        using namespace DX11RenderingDeviceFactoryDetail;
        // Collects the states, shaders and input layout as they are made. Each early return below
        // destroys it and so releases what was finished, which means that a pipeline is returned
        // complete or not at all.
        SDX11GraphicsPipelineObjects objects;

        D3D11::SDepthStencilDesc depth;
        depth.m_depthEnable = desc.depthStencil.depthEnabled ? 1 : 0;
        // Depth writing is a mask in Direct3D, not a switch: All lets depth values through and
        // Zero blocks them while the depth test can still run.
        depth.m_depthWriteMask = desc.depthStencil.depthWrite ? D3D11::TDepthWriteMask::All : D3D11::TDepthWriteMask::Zero;
        depth.m_depthFunc = CDX11Util::getComparisonFunc(desc.depthStencil.depthFunction);
        depth.m_stencilEnable = desc.depthStencil.stencilEnabled ? 1 : 0;
        depth.m_stencilReadMask = desc.depthStencil.stencilReadMask;
        depth.m_stencilWriteMask = desc.depthStencil.stencilWriteMask;
        depth.m_frontFace = stencilFace(desc.depthStencil.front);
        depth.m_backFace = stencilFace(desc.depthStencil.back);
        D3D11::CDepthStencilState* depthState = nullptr;
        Platform::TResult result = m_device->createDepthStencilState(&depth, &depthState);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because depth/stencil state "
                                          "couldn't be created.\n");
            return nullptr;
        }
        objects.depthStencilState = D3D11::CRef<D3D11::CDepthStencilState>::adopt(depthState);

        // The extended description is filled once and used by both branches below.
        D3D11::SRasterizerDesc1 raster;
        // Only the value 1 means wireframe; any other value falls back to solid without an error.
        raster.m_fillMode = desc.rasterizer.fillMode == 1 ? D3D11::TFill::Wireframe : D3D11::TFill::Solid;
        // 1 culls front faces and 2 culls back faces. Any other value, including 0, culls nothing.
        raster.m_cullMode = desc.rasterizer.cullMode == 1 ? D3D11::TCull::Front
            : desc.rasterizer.cullMode == 2               ? D3D11::TCull::Back
                                                          : D3D11::TCull::None;
        raster.m_frontCounterClockwise = desc.rasterizer.frontCounterClockwise ? 1 : 0;
        raster.m_depthBias = desc.rasterizer.depthBias;
        raster.m_depthBiasClamp = desc.rasterizer.depthBiasClamp;
        raster.m_slopeScaledDepthBias = desc.rasterizer.slopeScaledDepthBias;
        raster.m_depthClipEnable = desc.rasterizer.depthClip ? 1 : 0;
        // The scissor test is on for all pipelines, whatever the description says. Direct3D
        // rejects pixels outside the scissor rectangle, so one has to be set before drawing.
        raster.m_scissorEnable = 1;
        raster.m_multisampleEnable = 1;
        raster.m_antialiasedLineEnable = 1;
        // 0 leaves the sample count to the bound targets.
        raster.m_forcedSampleCount = 0;
        D3D11::CBlendState* blendState = nullptr;
        D3D11::CRasterizerState* rasterState = nullptr;
        // The version 1 device takes the extended blend and rasterizer descriptions. The states it
        // makes are then reduced to their base interfaces, so the pipeline holds the same kind of
        // object as on older runtimes.
        if (m_device1 != nullptr)
        {
            D3D11::SBlendDesc1 blend;
            CDX11Util::getBlendDesc1(desc.blend, blend);
            result = m_device1->createBlendState1(&blend, &blendState);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because blend state couldn't "
                                              "be created.\n");
                return nullptr;
            }
            // Held before the query so that a failed query still releases the new state on return.
            objects.blendState = D3D11::CRef<D3D11::CBlendState>::adopt(blendState);
            D3D11::CBlendState* plainBlend = nullptr;
            result = D3D11::queryInterface(blendState, 0, &plainBlend);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because the blend state "
                                              "interface couldn't be retrieved.\n");
                return nullptr;
            }
            // The assignment drops the version 1 reference, while the one from the query keeps the
            // same state alive. The order matters: releasing before the query would destroy the
            // state. The rasterizer state below goes through the same steps.
            objects.blendState = D3D11::CRef<D3D11::CBlendState>::adopt(plainBlend);
            result = m_device1->createRasterizerState1(&raster, &rasterState);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because rasterizer state "
                                              "couldn't be created.\n");
                return nullptr;
            }
            objects.rasterizerState = D3D11::CRef<D3D11::CRasterizerState>::adopt(rasterState);
            D3D11::CRasterizerState* plainRaster = nullptr;
            result = D3D11::queryInterface(rasterState, 0, &plainRaster);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because the rasterizer state "
                                              "interface couldn't be retrieved.\n");
                return nullptr;
            }
            objects.rasterizerState = D3D11::CRef<D3D11::CRasterizerState>::adopt(plainRaster);
        }
        else
        {
            // Without the version 1 device the states are created in their base form, so no query
            // is needed afterwards.
            D3D11::SBlendDesc blend;
            CDX11Util::getBlendDesc(desc.blend, blend);
            result = m_device->createBlendState(&blend, &blendState);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because blend state couldn't "
                                              "be created.\n");
                return nullptr;
            }
            objects.blendState = D3D11::CRef<D3D11::CBlendState>::adopt(blendState);
            result = m_device->createRasterizerState(&raster, &rasterState);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because rasterizer state "
                                              "couldn't be created.\n");
                return nullptr;
            }
            objects.rasterizerState = D3D11::CRef<D3D11::CRasterizerState>::adopt(rasterState);
        }

        // Describes a shader stage as data, with a pointer to the creation method and a pointer to
        // the slot for its result. One loop can then serve all five stages.
        struct SStage
        {
            std::uint32_t stage;
            const char* name;
            D3D11::CRef<D3D11::CShader>* slot;
            Platform::TResult (D3D11::CDevice::*create)(const void*, std::size_t, D3D11::CShader**);
        };
        // The slots point into objects, so objects must not be moved before the shader loop is
        // done.
        const SStage stages[] = {
            {ShaderStage::Vertex, "vertex", &objects.vertexShader, &D3D11::CDevice::createVertexShader},
            {ShaderStage::Pixel, "pixel", &objects.pixelShader, &D3D11::CDevice::createPixelShader},
            {ShaderStage::Geometry, "geometry", &objects.geometryShader, &D3D11::CDevice::createGeometryShader},
            {ShaderStage::Hull, "hull", &objects.hullShader, &D3D11::CDevice::createHullShader},
            {ShaderStage::Domain, "domain", &objects.domainShader, &D3D11::CDevice::createDomainShader},
        };
        // Remembers the code of the accepted vertex shader, because the input layout is validated
        // against its bytecode later.
        CDeviceShaderCode* vertexCode = nullptr;
        for (std::uint32_t i = 0; i < desc.shaderCount; ++i)
        {
            const SPipelineShader& shader = desc.shaders[i];
            const SStage* stage = nullptr;
            for (const SStage& candidate : stages)
            {
                if (candidate.stage == shader.stage)
                {
                    stage = &candidate;
                }
            }
            // Covers stages outside the table, such as compute, and entries without code. They are
            // skipped with a warning and the rest of the pipeline is still built.
            if (stage == nullptr || shader.code == nullptr)
            {
                logPrint("Warning: Bad shader type passed to graphics pipeline - skipping.\n");
                continue;
            }
            // The first shader of a stage wins and later ones are ignored. An already filled slot
            // is the sign that the stage is taken.
            if (*stage->slot)
            {
                logPrint("Warning: Graphics pipeline contains multiple %s shaders - skipping.\n", stage->name);
                continue;
            }
            D3D11::CShader* made = nullptr;
            // Calls the creation method of this stage through its member pointer.
            result = (m_device->*stage->create)(shader.code->getBytes(), shader.code->getSize(), &made);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because the %s shader couldn't "
                                              "be created.\n",
                                      stage->name);
                return nullptr;
            }
            *stage->slot = D3D11::CRef<D3D11::CShader>::adopt(made);
            // Set only after the shader was created, so a skipped duplicate can never supply the
            // code for the input layout.
            if (shader.stage == ShaderStage::Vertex)
            {
                vertexCode = shader.code;
            }
        }

        const SPipelineVertexInputDesc* input = desc.vertexInput;
        // A pipeline without vertex attributes is valid and keeps an empty input layout, as for
        // shaders that build their vertices from the vertex index.
        if (input != nullptr && input->attributeCount > 0)
        {
            // Direct3D checks the layout against the input signature of a vertex shader, so
            // attributes without one cannot be turned into a layout.
            if (vertexCode == nullptr)
            {
                logPrint("Error: Failed to create graphics pipeline due to missing vertex shader.\n");
                return nullptr;
            }
            CArray<D3D11::SInputElementDesc> elements;
            for (std::uint32_t i = 0; i < input->attributeCount; ++i)
            {
                const SVertexAttributeDesc& attribute = input->attributes[i];
                // attribute.binding is an index into the bindings array and has to be checked
                // before it is used. A bad index raises, in contrast to the null returned for a
                // missing vertex shader.
                if (attribute.binding >= input->bindingCount)
                {
                    ORVANE_RAISE(CInvalidDataException, "Invalid stream binding index.\n");
                }
                const SVertexStreamBindingDesc& binding = input->bindings[attribute.binding];
                D3D11::SInputElementDesc element;
                CD3DUtil::getVertexSemantic(TVertexComponent(attribute.component), element.m_semanticName,
                                            element.m_semanticIndex);
                element.m_format = attribute.format;
                // The slot is the number stored in the binding, not its position in the array. An
                // attribute with binding 1 reads bindings[1], and if that entry holds 3 the data
                // comes from slot 3.
                element.m_inputSlot = binding.binding;
                element.m_alignedByteOffset = attribute.offset;
                // Any non-zero input rate means that the stream advances per instance.
                element.m_inputSlotClass =
                    binding.inputRate != 0 ? D3D11::TInputClassification::PerInstance : D3D11::TInputClassification::PerVertex;
                element.m_instanceDataStepRate = 0;
                elements.add(element);
            }
            D3D11::CInputLayout* layout = nullptr;
            result = m_device->createInputLayout(elements.getData(), static_cast<std::uint32_t>(elements.getSize()),
                                                 vertexCode->getBytes(), vertexCode->getSize(), &layout);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create graphics pipeline because the input layout "
                                              "couldn't be created.\n");
                return nullptr;
            }
            objects.inputLayout = D3D11::CRef<D3D11::CInputLayout>::adopt(layout);
        }
        // The pipeline takes over all references in objects, so nothing is released here.
        return adopt<CDeviceGraphicsPipeline>(new CDX11DeviceGraphicsPipeline(this, desc, std::move(objects)));
    }

    CRefPtr<CDeviceComputePipeline> CDX11RenderingDevice::createComputePipeline(const SComputePipelineDesc& desc)
    {
        D3D11::CShader* shader = nullptr;
        // A missing shader is turned into InvalidArg, so it goes through the same report and
        // return as a refusal by Direct3D.
        const Platform::TResult result =
            desc.shader != nullptr ? m_device->createComputeShader(desc.shader->getBytes(), desc.shader->getSize(), &shader)
                                   : Platform::TResult::InvalidArg;
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Error: Failed to create compute pipeline because the compute shader "
                                          "couldn't be created.\n");
            return nullptr;
        }
        auto pipeline = DX11RenderingDeviceFactoryDetail::adopt<CDeviceComputePipeline>(
            new CDX11DeviceComputePipeline(this, desc, shader));
        // The wrapper must hold its own reference by now, since this gives back the one from
        // createComputeShader.
        shader->release();
        return pipeline;
    }

    // ---- Query pools -----------------------------------------------------------------------------

    CRefPtr<CDeviceQueryPool> CDX11RenderingDevice::createQueryPool(const SQueryPoolDesc& desc)
    {
        // An empty pool yields null without a report. The test comes before the type is looked at,
        // so a zero count hides an unknown query type.
        if (desc.count == 0)
        {
            return nullptr;
        }
        // One description serves the whole pool, so its queries all have the same type.
        D3D11::SQueryDesc d3d;
        switch (desc.type)
        {
        case TDeviceQueryType::Occlusion:
            d3d.m_query = D3D11::TQuery::Occlusion;
            break;
        case TDeviceQueryType::Timestamp:
            d3d.m_query = D3D11::TQuery::Timestamp;
            break;
        case TDeviceQueryType::PipelineStatistics:
            d3d.m_query = D3D11::TQuery::PipelineStatistics;
            break;
        default:
            ORVANE_RAISE(CInvalidDataException, "Unrecognized query type.\n");
        }
        // Holds the queries made so far. If one creation fails, the return releases all earlier
        // ones and no partly filled pool leaves this method.
        CArray<D3D11::CRef<D3D11::CQuery>> queries;
        // The final size is known, so the array need not grow while queries are added.
        queries.reserve(desc.count);
        for (std::uint32_t i = 0; i < desc.count; ++i)
        {
            D3D11::CQuery* query = nullptr;
            const Platform::TResult result = m_device->createQuery(&d3d, &query);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Failed to create a query within a D3D11 query pool.\n");
                return nullptr;
            }
            queries.add(D3D11::CRef<D3D11::CQuery>::adopt(query));
        }
        // Moves the array into the pool, where the query for index i is the one made in pass i of
        // the loop.
        return DX11RenderingDeviceFactoryDetail::adopt<CDeviceQueryPool>(
            new CDX11DeviceQueryPool(this, desc, std::move(queries)));
    }
} // namespace Orvane::Engine
