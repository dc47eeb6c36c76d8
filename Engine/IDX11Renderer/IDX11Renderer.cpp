/*
 * Brings the Direct3D 11 back end up and down by reference count; only the first install and the
 * last uninstall do the work. The kernel comes up first and goes down last, and the path aliases
 * are set before the shaders whose paths are written with them. While installed, the kernel holds
 * a pointer to listDisplayAdapters, which builds a fresh list on each call. The count is a plain
 * integer without a lock, so callers have to serialise install and uninstall.
 */
#include "IDX11Renderer/IDX11Renderer.h"

#include "IDX11Renderer/DXGIFactory.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CUCString.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/IRenderer.h"

#include <cstdlib>
#include <memory>

namespace Orvane::Engine
{
    namespace DX11RendererModuleDetail
    {
        std::uint32_t s_useCount = 0;

        // Shader model 2 (SM3.0), the stage, optimisation level 3.
        const SShaderCreationParams VertexShaderParams{2, 1, 0x80};
        // Both parameter sets are registered by address, so they need static storage: the pointers
        // stay in use after the install returns.
        const SShaderCreationParams PixelShaderParams{2, 2, 0x80};

        // Built on the first call and then kept for the life of the process. That first call comes
        // after IKernel::install, whereas a namespace-scope constant would be built before the
        // kernel is up. The other two tag functions work alike.
        const CNameTag& vertexShaderType()
        {
            static const CNameTag tag("VertexShader");
            return tag;
        }

        const CNameTag& pixelShaderType()
        {
            static const CNameTag tag("PixelShader");
            return tag;
        }

        const CNameTag& shaderHeaderType()
        {
            static const CNameTag tag(CShaderHeader::ResourceType);
            return tag;
        }

        // Without a location manager the shader is still registered, only with a null location.
        // The const_cast merely fits the parameter type of registerNamed; the parameter sets are
        // true constants, so nothing may write through that pointer.
        void registerShader(const char* name, const CNameTag& type, const char* path, const void* parameters)
        {
            CResourceLocationManager* locations = CResourceLocationManager::getInstance();
            CRefPtr<CFileResourceLocation> location =
                locations != nullptr ? locations->createFileLocation(CString(path)) : CRefPtr<CFileResourceLocation>();
            CNameManager::registerNamed(CNameTag(name), type, location.get(), const_cast<void*>(parameters), false);
        }

        // The DXGI adapters as the kernel reports them (log header, system queries).
        TDisplayAdapterList listDisplayAdapters()
        {
            TDisplayAdapterList list;
            Platform::TResult result = Platform::TResult::Ok;
            D3D11::CRef<D3D11::CDxgiFactory> factory = createDXGIFactory(false, result);
            if (!factory)
            {
                return list;
            }
            D3D11::CDxgiAdapter* adapter = nullptr;
            for (std::uint32_t i = 0; D3D11::succeeded(factory->enumAdapters1(i, &adapter)); ++i)
            {
                // Adopting inside the loop releases the adapter at the end of each pass, also when
                // an unreadable description skips it.
                auto owned = D3D11::CRef<D3D11::CDxgiAdapter>::adopt(adapter);
                D3D11::SAdapterDesc1 desc;
                if (D3D11::failed(owned->getDesc1(&desc)))
                {
                    continue;
                }
                auto info = std::make_shared<CDisplayAdapterInfo>();
                // The converted text is a separate buffer that has to be freed here. A null result
                // leaves the description at its default, and the adapter is still listed.
                if (char* text = wideToUtf8(desc.m_description))
                {
                    info->m_description = CString(text, true);
                    std::free(text);
                }
                info->m_vendorId = desc.m_vendorId;
                info->m_deviceId = desc.m_deviceId;
                info->m_subSystemId = desc.m_subSysId;
                info->m_revision = desc.m_revision;
                info->m_dedicatedVideoMemory = desc.m_dedicatedVideoMemory;
                info->m_dedicatedSystemMemory = desc.m_dedicatedSystemMemory;
                info->m_sharedSystemMemory = desc.m_sharedSystemMemory;
                // The high part is widened to 64 bits before the shift, as shifting a 32-bit value
                // by 32 is undefined. A high part of 1 and a low part of 2 give 0x100000002.
                info->m_luid = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(desc.m_adapterLuid.m_highPart))
                                << 32) |
                               desc.m_adapterLuid.m_lowPart;
                // Adapter flags: 1 remote, 2 software.
                info->m_kind = (desc.m_flags & 2) != 0 ? 2 : (desc.m_flags & 1) != 0 ? 1 : 0;
                list.add(info);
            }
            return list;
        }
    } // namespace DX11RendererModuleDetail

    void installIDX11Renderer()
    {
        using namespace DX11RendererModuleDetail;
        if (++s_useCount > 1)
        {
            return;
        }
        IKernel::install();
        logPrint("Installing IDX11Renderer\n");

        // Spells out $Cache/DX11Shaders64/, the same folder that the RendererCacheDir alias names
        // below, so change both together.
        CString cacheFolder(CUCString(u"$Cache/DX11Shaders"));
        cacheFolder += "64";
        cacheFolder += "/";
        CFileUtils::createDirectory(cacheFolder);

        CFileUtils::setAlias("RendererCacheDir", "$Cache/DX11Shaders64");
        CFileUtils::setAlias("StdShaderLib", "$Engine\\Shaders\\HLSL");
        CFileUtils::setAlias("ShaderExt", "hlsl");
        CFileUtils::setAlias("PixelShaderExt", "psh");
        CFileUtils::setAlias("VertexShaderExt", "vsh");
        CFileUtils::setAlias("ComputeShaderExt", "csh");
        CFileUtils::setAlias("GeometryShaderExt", "gsh");
        CFileUtils::setAlias("ShaderHeaderExt", "fxh");

        installIRenderer();

        // The paths rely on the aliases set above: immediateMode.$VertexShaderExt stands for
        // immediateMode.vsh. The three pixel shaders share one parameter set.
        registerShader("_orvane_vsImmediateMode", vertexShaderType(), "$StdShaderLib/immediateMode.$VertexShaderExt",
                       &VertexShaderParams);
        registerShader("_orvane_psImmediateMode", pixelShaderType(), "$StdShaderLib/immediateMode.$PixelShaderExt",
                       &PixelShaderParams);
        registerShader("_orvane_psImmediateModeTex", pixelShaderType(),
                       "$StdShaderLib/immediateModeTex.$PixelShaderExt", &PixelShaderParams);
        registerShader("_orvane_psImmediateModeTexCube", pixelShaderType(),
                       "$StdShaderLib/immediateModeTexCube.$PixelShaderExt", &PixelShaderParams);
        registerShader("$StdShaderLib/immediateMode.$ShaderHeaderExt", shaderHeaderType(),
                       "$StdShaderLib/immediateMode.$ShaderHeaderExt", nullptr);

        CSystem::setDisplayAdapterSource(&listDisplayAdapters);
    }

    void uninstallIDX11Renderer()
    {
        using namespace DX11RendererModuleDetail;
        // Without this check the unsigned count would wrap from 0 to 4294967295, and the call
        // would pass as an ordinary uninstall with users left.
        if (s_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_useCount > 0)
        {
            return;
        }
        // Cleared first, so that the kernel no longer calls listDisplayAdapters during the
        // teardown. The log line comes before IKernel::uninstall, while the kernel's logging is
        // still up.
        CSystem::setDisplayAdapterSource(nullptr);
        uninstallIRenderer();
        logPrint("IDX11Renderer uninstalled\n");
        IKernel::uninstall();
    }

    namespace IDX11Renderer
    {
        std::uint32_t _getUseCount()
        {
            return DX11RendererModuleDetail::s_useCount;
        }
    } // namespace IDX11Renderer
} // namespace Orvane::Engine
