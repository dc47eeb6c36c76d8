/*
 * Brings the renderer module up and down behind a use count, so that nested installs share one set
 * of managers. The first install sets up the kernel and input modules, registers the resource
 * kinds, creates the window and 2D-renderer managers, and then enters the shader library and dummy
 * texture by name. The last uninstall deletes both managers and releases the two lower modules in
 * reverse order. The getters read the same static state, so their answers depend on where the
 * caller stands between these two calls.
 */
#include "IRenderer/IRenderer.h"

#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IRenderer/2DRenderer/C2DRendererManager.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/Windows/CWindowManager.h"

namespace Orvane::Engine
{
    namespace RendererModuleDetail
    {
        // A plain integer without a lock: installs and uninstalls must not run at the same time on
        // different threads.
        std::int32_t s_useCount = 0;
        // Owned by this module. Both manager pointers are set by the first install and null again
        // after the last uninstall.
        CWindowManager* s_windowManager = nullptr;
        C2DRendererManager* s_rendererManager2D = nullptr;

        // Each string serves both as the registered name and as the file path. The array length
        // comes from the header's constant: an extra entry does not compile, but a missing one
        // leaves a null pointer at the end that the registration loop would still visit, so change
        // the constant with the list.
        const char* const StandardShaderHeaders[IRenderer::StandardShaderHeaderCount] = {
            "$StdShaderLib/lightingHelpers.$ShaderHeaderExt",
            "$StdShaderLib/lightingConstants.$ShaderHeaderExt",
            "$StdShaderLib/lightOccluders.$ShaderHeaderExt",
            "$StdShaderLib/nmapGenHelpers.$ShaderHeaderExt",
            "$StdShaderLib/shadowing.$ShaderHeaderExt",
            "$StdShaderLib/passThrough.$ShaderHeaderExt",
            "$StdShaderLib/fog.$ShaderExt",
            "$StdShaderLib/fresnel.$ShaderExt",
            "$StdShaderLib/dblemu.$ShaderExt",
            "$StdShaderLib/noiseHelpers.$ShaderHeaderExt",
            "$StdShaderLib/Noise/O-Noise_lib.$ShaderExt",
            "$StdShaderLib/Noise/O-Noise_fp64.$ShaderExt",
            "$StdShaderLib/Noise/O-Noise_fp32i.$ShaderExt",
            "$StdShaderLib/Noise/O-Noise_fp32.$ShaderExt",
            "$StdShaderLib/Noise/O-Noise_dblemu.$ShaderExt",
            "$StdShaderLib/Noise/O-Noise_cs.$ShaderExt",
            "$StdShaderLib/Noise/biomes.$ShaderExt",
            "$StdShaderLib/Fluids/fluidHelpers.$ShaderHeaderExt",
            "$StdShaderLib/Fluids/oceanBRDF.$ShaderHeaderExt",
            "$StdShaderLib/Scattering/renderScattering.$ShaderExt",
            "$StdShaderLib/Scattering/scattering.$ShaderExt",
            "$StdShaderLib/Deferred/DeferredPacking.$ShaderHeaderExt",
            "$StdShaderLib/RayTracing.$ShaderHeaderExt",
        };

        // The dummy texture's settings: sRGB RGBA8, static, wrapped, trilinear with its mip chain.
        STextureLoadOptions makeDummyTextureOptions()
        {
            STextureLoadOptions options;
            options.m_format = 29;
            options.m_flags = 0;
            options.m_usage = TTextureUsage::Static;
            options.m_addressU = options.m_addressV = options.m_addressW = TTexAddressMode::Wrap;
            options.m_filter = TTexFilter::Trilinear;
            options.m_maxAnisotropy = 1.0f;
            options.m_generateMips = true;
            return options;
        }
        // The name entry keeps a pointer to it for as long as the name manager lives.
        STextureLoadOptions s_dummyTextureOptions = makeDummyTextureOptions();

        // Unlike the shader headers, the dummy texture has a name that differs from its path, so
        // lookups use DummyTextureName. Without a location manager the name is still registered,
        // with a null location.
        void registerDummyTexture()
        {
            CResourceLocationManager* locations = CResourceLocationManager::getInstance();
            CRefPtr<CFileResourceLocation> location =
                locations != nullptr ? locations->createFileLocation(CString(IRenderer::DummyTexturePath))
                                     : CRefPtr<CFileResourceLocation>();
            CNameManager::registerNamed(CNameTag(IRenderer::DummyTextureName), CNameTag("Texture"), location.get(),
                                        &s_dummyTextureOptions, true);
        }

        void registerStandardShaderLibrary()
        {
            const CNameTag headerKind(CShaderHeader::ResourceType);
            CResourceLocationManager* locations = CResourceLocationManager::getInstance();
            for (const char* path : StandardShaderHeaders)
            {
                // The reference lasts for one turn of the loop; registerNamed receives the bare
                // pointer.
                CRefPtr<CFileResourceLocation> location =
                    locations != nullptr ? locations->createFileLocation(CString(path)) : CRefPtr<CFileResourceLocation>();
                CNameManager::registerNamed(CNameTag(path), headerKind, location.get(), nullptr, true);
            }
        }
    } // namespace RendererModuleDetail

    void installIRenderer()
    {
        // Counted before any work is done, so the first call sees 1 and goes on, while a second
        // sees 2 and returns at once.
        if (++RendererModuleDetail::s_useCount > 1)
        {
            return;
        }
        // The kernel goes in first and comes out last, around everything else this module uses.
        IKernel::install();
        logPrint("Installing IRenderer\n");
        IInput::install();
        // Textures are made by the texture manager of whichever renderer exists when one is looked up.
        CNameManager::registerTypeManager(CNameTag("Texture"), getTextureResourceCallbacks(), nullptr);
        CShaderManager::registerResourceTypes();
        CMaterialManager::registerResourceTypes();
        CStaticMesh::registerResourceType();
        // The window manager exists before its monitor source is installed; uninstalling removes
        // the source before deleting the manager.
        RendererModuleDetail::s_windowManager = new CWindowManager();
        CWindowManager::installMonitorSource();
        RendererModuleDetail::s_rendererManager2D = new C2DRendererManager();
        // The named entries come after the "Texture" kind and the other resource types have been
        // registered.
        RendererModuleDetail::registerStandardShaderLibrary();
        RendererModuleDetail::registerDummyTexture();
    }

    void uninstallIRenderer()
    {
        // Tested before the decrement, so an unmatched call throws and leaves the count at 0
        // instead of taking it to -1.
        if (RendererModuleDetail::s_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        // After two installs the first uninstall takes the count from 2 to 1 and returns; the
        // second reaches 0 and tears the module down.
        if (--RendererModuleDetail::s_useCount > 0)
        {
            return;
        }
        // Managers go in the reverse order of their creation, and each pointer is cleared so that
        // the getters return null afterwards.
        delete RendererModuleDetail::s_rendererManager2D;
        RendererModuleDetail::s_rendererManager2D = nullptr;
        CWindowManager::removeMonitorSource();
        delete RendererModuleDetail::s_windowManager;
        RendererModuleDetail::s_windowManager = nullptr;
        IInput::uninstall();
        logPrint("IRenderer uninstalled\n");
        IKernel::uninstall();
    }

    namespace IRenderer
    {
        std::int32_t _getUseCount()
        {
            return RendererModuleDetail::s_useCount;
        }

        // The module keeps ownership: callers must not delete the result or hold it past the last
        // uninstall.
        CWindowManager* getWindowManager()
        {
            return RendererModuleDetail::s_windowManager;
        }

        C2DRendererManager* get2DRendererManager()
        {
            return RendererModuleDetail::s_rendererManager2D;
        }

        // Points to static storage, valid even before an install. There is no terminating null, so
        // loop up to StandardShaderHeaderCount.
        const char* const* getStandardShaderHeaders()
        {
            return RendererModuleDetail::StandardShaderHeaders;
        }
    } // namespace IRenderer
} // namespace Orvane::Engine
