/*
 * Brings the scene graph module up and down by a use count. The first install starts the kernel
 * and the renderer, creates the scene manager, registers the standard shader library by name from
 * a table and hooks particle systems into the name manager; the last uninstall deletes the manager
 * and then releases the renderer and the kernel. Calls in between only move the count, so each
 * install needs its own uninstall. The table rows carry a kind and a shader model, which together
 * pick the type tag and the creation record given to the name manager.
 */
#include "ISceneGraph/ISceneGraph.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CSceneManager.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"

namespace Orvane::Engine
{
    // A const at namespace scope is private to its source file unless an extern declaration comes
    // before it, so other files can link to these names only if such a declaration is in view
    // here. Their order of construction against globals of other source files is not fixed, so a
    // global's constructor elsewhere must not count on them.
    const CString g_freeLookMoveForward("MoveForward", true);
    const CString g_freeLookMoveBackward("MoveBackward", true);
    const CString g_freeLookMoveLeft("MoveLeft", true);
    const CString g_freeLookMoveRight("MoveRight", true);
    const CString g_freeLookMoveSlow("MoveSlow", true);
    const CString g_freeLookMoveFast("MoveFast", true);
    const CString g_freeLookMoveLook("MoveLook", true);
    const CString g_freeLookMoveRoll("MoveRoll", true);

    namespace
    {
        // Installs not yet matched by an uninstall. It is a plain integer without a lock, so
        // install and uninstall must not run on two threads at once.
        std::uint32_t s_sceneGraphUseCount = 0;
        // The manager created by the first install and deleted by the last uninstall. It is held
        // apart from CSceneManager::s_instance, which may already name another manager.
        CSceneManager* s_sceneGraphManager = nullptr;

        // Decides two things in registerSceneGraphResources: the type tag a resource is registered
        // under and the stage number used to look up its creation record.
        enum class TSceneGraphResourceKind
        {
            Vertex,
            Pixel,
            Compute,
            Texture,
        };

        // One row of the table below. It holds only literals and numbers, so the whole table is a
        // compile-time constant and needs no start-up code.
        struct SSceneGraphNamedResource
        {
            const char* name;
            TSceneGraphResourceKind kind;
            // Looked up together with the stage in s_sceneGraphShaderParams. The texture row has
            // 0, which is never looked up.
            std::uint32_t model;
            // Goes to createFileLocation with its $ names still in it, so one row can serve
            // differing folders and shader file extensions.
            const char* path;
        };

        constexpr auto kVS = TSceneGraphResourceKind::Vertex;
        constexpr auto kPS = TSceneGraphResourceKind::Pixel;
        constexpr auto kCS = TSceneGraphResourceKind::Compute;

        // The standard shader library, registered in this order.
        constexpr SSceneGraphNamedResource s_sceneGraphResources[] = {
            {"_orvane_passThrough", kVS, 2, "$StdShaderLib/passThrough.$VertexShaderExt"},
            {"_orvane_passThroughTexture2D", kPS, 2, "$StdShaderLib/passThroughTexture2D.$PixelShaderExt"},
            {"_orvane_downscale4x4", kPS, 2, "$StdShaderLib/downscale4x4.$PixelShaderExt"},
            {"_orvane_downscale3x3", kPS, 2, "$StdShaderLib/downscale3x3.$PixelShaderExt"},
            {"_orvane_gaussian5x5", kPS, 2, "$StdShaderLib/gaussian5x5.$PixelShaderExt"},
            {"_orvane_gaussian5x5Add", kPS, 2, "$StdShaderLib/gaussian5x5Add.$PixelShaderExt"},
            {"_orvane_vsSkybox", kVS, 4, "$StdShaderLib/skybox.$VertexShaderExt"},
            {"_orvane_psSkyboxLightProbe", kPS, 4, "$StdShaderLib/skyboxLightProbe.$PixelShaderExt"},
            {"_orvane_hdrInitialLuminance", kPS, 2, "$StdShaderLib/hdrInitialLuminance.$PixelShaderExt"},
            {"_orvane_hdrFinalLuminance", kPS, 2, "$StdShaderLib/hdrFinalLuminance.$PixelShaderExt"},
            {"_orvane_hdrBrightPass", kPS, 2, "$StdShaderLib/hdrBrightPass.$PixelShaderExt"},
            {"_orvane_hdrBrightPassNoAutoExposure", kPS, 2,
             "$StdShaderLib/hdrBrightPassNoAutoExposure.$PixelShaderExt"},
            {"_orvane_hdrComposite", kPS, 2, "$StdShaderLib/hdrComposite.$PixelShaderExt"},
            {"_orvane_hdrCompositeNoAutoExposure", kPS, 2, "$StdShaderLib/hdrCompositeNoAutoExposure.$PixelShaderExt"},
            {"_orvane_hdrStreak", kPS, 2, "$StdShaderLib/hdrStreak.$PixelShaderExt"},
            {"_orvane_hdrGhost", kPS, 2, "$StdShaderLib/hdrGhost.$PixelShaderExt"},
            {"_orvane_hdrDownsampleThreshold", kPS, 2, "$StdShaderLib/hdrDownsampleThreshold.$PixelShaderExt"},
            {"_orvane_upscaleAdd", kPS, 2, "$StdShaderLib/upscaleAdd.$PixelShaderExt"},
            {"_orvane_sceneUpscale", kPS, 4, "$StdShaderLib/sceneUpscale.$PixelShaderExt"},
            {"_orvane_sceneUpscaleEncode", kPS, 4, "$StdShaderLib/sceneUpscaleEncode.$PixelShaderExt"},
            {"_orvane_downscaleBloom", kPS, 2, "$StdShaderLib/hdrBloomDownsample.$PixelShaderExt"},
            {"_orvane_compositeLensAndBloom", kPS, 2, "$StdShaderLib/hdrCompositeLensAndBloom.$PixelShaderExt"},
            {"_orvane_composite4", kPS, 2, "$StdShaderLib/composite4.$PixelShaderExt"},

            {"_orvane_lumHistogramReduce", kPS, 5, "$StdShaderLib/lumHistogramReduce.$PixelShaderExt"},
            {"_orvane_lumHistogramFinal", kPS, 5, "$StdShaderLib/hdrFinalLuminanceHistogram.$PixelShaderExt"},
            {"_orvane_lumHistogram", kCS, 5, "$StdShaderLib/lumHistogram.$ComputeShaderExt"},

            {"_orvane_vsSMAA_EdgeDetection", kVS, 2, "$StdShaderLib/SMAA_EdgeDetection.$VertexShaderExt"},
            {"_orvane_psSMAA_EdgeDetection", kPS, 2, "$StdShaderLib/SMAA_EdgeDetection.$PixelShaderExt"},
            {"_orvane_vsSMAA_BlendingWeight", kVS, 2, "$StdShaderLib/SMAA_BlendingWeight.$VertexShaderExt"},
            {"_orvane_psSMAA_BlendingWeight", kPS, 2, "$StdShaderLib/SMAA_BlendingWeight.$PixelShaderExt"},
            {"_orvane_vsSMAA_NeighborBlending", kVS, 2, "$StdShaderLib/SMAA_NeighborBlending.$VertexShaderExt"},
            {"_orvane_psSMAA_NeighborBlending", kPS, 2, "$StdShaderLib/SMAA_NeighborBlending.$PixelShaderExt"},
            {"_orvane_psSMAA_NeighborBlending_reprojection", kPS, 2,
             "$StdShaderLib/SMAA_NeighborBlending_reprojection.$PixelShaderExt"},
            {"_orvane_vsSMAA_Gamma", kVS, 2, "$StdShaderLib/SMAA_Gamma.$VertexShaderExt"},
            {"_orvane_psSMAA_Gamma", kPS, 2, "$StdShaderLib/SMAA_Gamma.$PixelShaderExt"},
            {"_orvane_vsSMAA_Resolve", kVS, 2, "$StdShaderLib/SMAA_Resolve.$VertexShaderExt"},
            {"_orvane_psSMAA_Resolve", kPS, 2, "$StdShaderLib/SMAA_Resolve.$PixelShaderExt"},

            {"_orvane_scatt_transmittance", kPS, 2, "$StdShaderLib/Scattering/transmittance.$ShaderExt"},
            {"_orvane_scatt_irradiance1", kPS, 2, "$StdShaderLib/Scattering/irradiance1.$ShaderExt"},
            {"_orvane_scatt_copyIrradiance", kPS, 2, "$StdShaderLib/Scattering/copyIrradiance.$ShaderExt"},
            {"_orvane_scatt_inscatter1", kPS, 2, "$StdShaderLib/Scattering/inscatter1.$ShaderExt"},
            {"_orvane_scatt_copyinscatter1", kPS, 2, "$StdShaderLib/Scattering/copyinscatter1.$ShaderExt"},
            {"_orvane_scatt_inscatterSRings", kPS, 2, "$StdShaderLib/Scattering/inscatterSRings.$ShaderExt"},
            {"_orvane_scatt_inscatterS", kPS, 2, "$StdShaderLib/Scattering/inscatterS.$ShaderExt"},
            {"_orvane_scatt_irradianceN", kPS, 2, "$StdShaderLib/Scattering/irradianceN.$ShaderExt"},
            {"_orvane_scatt_inscatterN", kPS, 2, "$StdShaderLib/Scattering/inscatterN.$ShaderExt"},
            {"_orvane_scatt_copyinscatterN", kPS, 2, "$StdShaderLib/Scattering/copyinscatterN.$ShaderExt"},
            {"_orvane_scatt_vsSkyRadiance", kVS, 2, "$StdShaderLib/Scattering/skyRadiance.$VertexShaderExt"},
            {"_orvane_scatt_psSkyRadiance", kPS, 2, "$StdShaderLib/Scattering/skyRadiance.$PixelShaderExt"},
            {"_orvane_downSampleDepth", kPS, 2, "$StdShaderLib/downSampleDepth.$PixelShaderExt"},

            {"_orvane_vsFluid_nmapGen", kVS, 4, "$StdShaderLib/Fluids/nmapGen.$VertexShaderExt"},
            {"_orvane_psFluid_nmapGen", kPS, 4, "$StdShaderLib/Fluids/nmapGen.$PixelShaderExt"},
            {"_orvane_psFluid_nmapGenFromArray", kPS, 4, "$StdShaderLib/Fluids/nmapGenFromArray.$PixelShaderExt"},
            {"_orvane_psFluid_interpolate", kPS, 4, "$StdShaderLib/Fluids/interpolate.$PixelShaderExt"},
            {"_orvane_vsFluid_fft", kVS, 4, "$StdShaderLib/Fluids/fft.$VertexShaderExt"},
            {"_orvane_psFluid_fftHoriz", kPS, 4, "$StdShaderLib/Fluids/fftHoriz.$PixelShaderExt"},
            {"_orvane_psFluid_fftVert", kPS, 4, "$StdShaderLib/Fluids/fftVert.$PixelShaderExt"},
            {"_orvane_vsFluid_phillipsSpectrumUpdate", kVS, 4,
             "$StdShaderLib/Fluids/phillipsSpectrumUpdate.$VertexShaderExt"},
            {"_orvane_psFluid_noiseSpectrumUpdate", kPS, 4, "$StdShaderLib/Fluids/noiseSpectrumUpdate.$PixelShaderExt"},
            {"_orvane_psFluid_phillipsSpectrumUpdate", kPS, 4,
             "$StdShaderLib/Fluids/phillipsSpectrumUpdate.$PixelShaderExt"},

            {"_orvane_vsDef_RenderInfLight", kVS, 5, "$StdShaderLib/Deferred/RenderInfLight.$VertexShaderExt"},
            {"_orvane_psDef_RenderInfLight", kPS, 5, "$StdShaderLib/Deferred/RenderInfLight.$PixelShaderExt"},
            {"_orvane_psDef_RenderPointLight", kPS, 5, "$StdShaderLib/Deferred/RenderPointLight.$PixelShaderExt"},
            {"_orvane_psDef_RenderSpotLight", kPS, 5, "$StdShaderLib/Deferred/RenderSpotLight.$PixelShaderExt"},
            {"_orvane_psDef_RenderImageLight", kPS, 5, "$StdShaderLib/Deferred/RenderImageLight.$PixelShaderExt"},
            {"_orvane_psDef_ImageLightIrradiance", kPS, 5,
             "$StdShaderLib/Deferred/ImageLightIrradiance.$PixelShaderExt"},
            {"_orvane_psDef_RenderEmissiveOnly", kPS, 5, "$StdShaderLib/Deferred/RenderEmissiveOnly.$PixelShaderExt"},
            {"_orvane_psDef_RenderAtmoExt", kPS, 5, "$StdShaderLib/Deferred/RenderAtmoExt.$PixelShaderExt"},
            {"_orvane_psDef_RenderAtmoIns", kPS, 5, "$StdShaderLib/Deferred/RenderAtmoIns.$PixelShaderExt"},
            {"_orvane_psDef_DebugShowGBuffer", kPS, 5, "$StdShaderLib/Deferred/DebugShowGBuffer.$PixelShaderExt"},
            {"_orvane_psDef_CopyDepth", kPS, 5, "$StdShaderLib/Deferred/CopyDepth.$PixelShaderExt"},

            {"_orvane_vs_VolScatt", kVS, 4, "$StdShaderLib/Effects/VolumetricScattering.$VertexShaderExt"},
            {"_orvane_ps_VolScatt", kPS, 4, "$StdShaderLib/Effects/VolumetricScattering.$PixelShaderExt"},
            {"_orvane_ps_MotionBlur", kPS, 4, "$StdShaderLib/MotionBlur.$PixelShaderExt"},
            {"_orvane_ps_MotionBlurTileMinMax", kPS, 4, "$StdShaderLib/MotionBlurTileMinMax.$PixelShaderExt"},
            {"_orvane_ps_MotionBlurNeighborMinMax", kPS, 4, "$StdShaderLib/MotionBlurNeighborMinMax.$PixelShaderExt"},
            {"_orvane_ps_MotionBlurGather", kPS, 4, "$StdShaderLib/MotionBlurGather.$PixelShaderExt"},
            {"_orvane_vs_BackgroundVelocity", kVS, 4, "$StdShaderLib/backgroundVelocity.$VertexShaderExt"},
            {"_orvane_ps_BackgroundVelocity", kPS, 4, "$StdShaderLib/backgroundVelocity.$PixelShaderExt"},
            {"_orvane_tex_fractalNoise", TSceneGraphResourceKind::Texture, 0,
             "$Engine/Textures/Procedural/fractalNoise.png"},
        };

        // The renderer reads these records when it compiles a library shader from source; they live as
        // long as the process, like the registrations that point at them.
        SShaderCreationParams s_sceneGraphShaderParams[] = {
            {2, 1, 0x80}, {2, 2, 0x80}, {4, 1, 0x80}, {4, 2, 0x80}, {5, 1, 0x80}, {5, 2, 0x80}, {5, 8, 0x80},
        };

        // Finds the record for a shader model and stage, where the callers pass 1 for vertex, 2
        // for pixel and 8 for compute. Model 5 with stage 8 gives the last record; model 4 with
        // stage 8 matches none and gives null. Every shader row of the table has its record now,
        // but a row with a new pair of model and stage needs one added, or it is registered with
        // null parameters. The result points into the static array and must not be freed.
        SShaderCreationParams* sceneGraphShaderParams(std::uint32_t model, std::uint32_t stage)
        {
            // By reference, because the address of the element itself is returned; a copy would be
            // gone when the function ends.
            for (SShaderCreationParams& params : s_sceneGraphShaderParams)
            {
                if (params.m_shaderModel == model && params.m_shaderType == stage)
                {
                    return &params;
                }
            }
            return nullptr;
        }

        // Walks the table once in order and registers each row under its name, with a file
        // location, a type tag and, for shaders, a creation record. Needs the kernel installed, as
        // it works through the location manager and the name manager.
        void registerSceneGraphResources()
        {
            // Made once before the loop, so the rows of one kind share the same tag.
            const CNameTag vertexType("VertexShader");
            const CNameTag pixelType("PixelShader");
            const CNameTag computeType("ComputeShader");
            const CNameTag textureType("Texture");
            CResourceLocationManager* locations = CResourceLocationManager::getInstance();
            for (const SSceneGraphNamedResource& resource : s_sceneGraphResources)
            {
                // This reference ends with each turn of the loop. The name manager gets the bare
                // pointer, so the location lives on only through references held elsewhere.
                CRefPtr<CFileResourceLocation> location = locations->createFileLocation(CString(resource.path));
                // The start values are those of a texture, so the Texture case below has nothing
                // to set.
                CNameTag type = textureType;
                // Passed on as an untyped pointer, so the type tag beside it is what tells a
                // receiver how to read it. This is also why the records are not const.
                void* params = nullptr;
                // The stage numbers here must agree with those in s_sceneGraphShaderParams, or the
                // lookup returns null. The row _orvane_lumHistogram, for example, is Compute with
                // model 5, so it asks for 5 and 8.
                switch (resource.kind)
                {
                case TSceneGraphResourceKind::Vertex:
                    type = vertexType;
                    params = sceneGraphShaderParams(resource.model, 1);
                    break;
                case TSceneGraphResourceKind::Pixel:
                    type = pixelType;
                    params = sceneGraphShaderParams(resource.model, 2);
                    break;
                case TSceneGraphResourceKind::Compute:
                    type = computeType;
                    params = sceneGraphShaderParams(resource.model, 8);
                    break;
                case TSceneGraphResourceKind::Texture:
                    break;
                }
                CNameManager::registerNamed(CNameTag(resource.name), type, location.get(), params, true);
            }
        }
    } // namespace

    // Only the call that takes the count from 0 to 1 does the work. After two installs and one
    // uninstall the count is 1 and the module is still up.
    void installISceneGraph()
    {
        if (++s_sceneGraphUseCount > 1)
        {
            return;
        }
        // The kernel comes first: the log, the name manager and the resource locations used below
        // belong to it. The uninstall goes through the modules in the opposite order.
        IKernel::install();
        installIRenderer();
        logPrint("Installing ISceneGraph\n");
        s_sceneGraphManager = new CSceneManager();
        // A manager that is already the current one keeps its place; ours takes over only when
        // there is none.
        if (CSceneManager::s_instance == nullptr)
        {
            CSceneManager::s_instance = s_sceneGraphManager;
        }
        // Runs on each rise from 0, so a full uninstall followed by a new install registers the
        // same names again.
        registerSceneGraphResources();
        // Resources of the particle system type are handled through the resource manager's
        // callbacks. The tag is built from CParticleSystem::TypeName, so both sides agree on the
        // spelling.
        CNameManager::registerTypeManager(CNameTag(CParticleSystem::TypeName),
                                          CResourceManager::getParticleSystemCallbacks(), nullptr);
    }

    // Takes back one install. The call that brings the count to 0 tears the module down; earlier
    // ones return with everything still running.
    void uninstallISceneGraph()
    {
        // Tested before the decrement, because the count is unsigned: 0 less 1 would wrap to
        // 4294967295 and the module would seem to be in use.
        if (s_sceneGraphUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_sceneGraphUseCount != 0)
        {
            return;
        }
        // The manager goes while the renderer and the kernel are still installed, so its
        // destructor can still use them.
        delete s_sceneGraphManager;
        // Leaves no stale pointer between this uninstall and the next install, which creates a new
        // manager.
        s_sceneGraphManager = nullptr;
        uninstallIRenderer();
        // Logged before the kernel is released, since the log is part of it.
        logPrint("ISceneGraph uninstalled\n");
        IKernel::uninstall();
    }

    // Zero means the module is not installed; a value above 1 means that the next uninstall will
    // not tear it down.
    std::uint32_t getISceneGraphUseCount()
    {
        return s_sceneGraphUseCount;
    }
} // namespace Orvane::Engine
