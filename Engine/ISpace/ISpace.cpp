/*
 * Brings the space module up and down under a use count, together with the kernel, renderer and
 * scene graph beneath it. The first install raises those three in that order, then registers the
 * space shaders and the galaxy's dust texture by name; a nested install just raises the count.
 * Each registration hands the name manager a file location, a resource kind and a pointer to a
 * parameter record with static storage in this file, so those records must not become locals.
 */
#include "ISpace/ISpace.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"

namespace Orvane::Engine
{
    namespace
    {
        // Installs not yet matched by an uninstall. The work happens on the steps from 0 to 1 and
        // from 1 to 0.
        std::uint32_t s_spaceUseCount = 0;

        struct SSpaceShader
        {
            const char* name;
            // The renderer's stage number: 1 vertex, 2 pixel, 4 geometry.
            std::uint32_t stage;
            const char* path;
        };

        // The stage of a row selects both the resource kind and the creation parameters, so a
        // wrong number registers the shader as another kind.
        constexpr SSpaceShader s_spaceShaders[] = {
            {"_orvane_vsAntiAliasedStars", 1, "$StdShaderLib/Space/antiAliasedStars.$VertexShaderExt"},
            {"_orvane_gsAntiAliasedStars", 4, "$StdShaderLib/Space/antiAliasedStars.$GeometryShaderExt"},
            {"_orvane_psAntiAliasedStars", 2, "$StdShaderLib/Space/antiAliasedStars.$PixelShaderExt"},
            {"_orvane_vsGalaxyVolume", 1, "$StdShaderLib/Space/galaxyVolume.$VertexShaderExt"},
            {"_orvane_psGalaxyVolume", 2, "$StdShaderLib/Space/galaxyVolume.$PixelShaderExt"},
            {"_orvane_vsGalaxyDisk", 1, "$StdShaderLib/Space/galaxyDisk.$VertexShaderExt"},
            {"_orvane_psGalaxyDisk", 2, "$StdShaderLib/Space/galaxyDisk.$PixelShaderExt"},
            {"_orvane_psGalaxySunGlow", 2, "$StdShaderLib/Space/galaxySunGlow.$PixelShaderExt"},
        };

        // What the renderer needs to compile a library shader kept as source text; the geometry
        // stage needs shader model 4. The records live as long as the registrations that point at them.
        SShaderCreationParams s_spaceShaderParams[] = {{4, 1, 0x80}, {4, 2, 0x80}, {4, 4, 0x80}};

        // Returns a pointer into the static table, not a copy, because the registration goes on
        // pointing at it. Stage 4, for example, passes the first two records and yields the third.
        // A stage without a record yields null, so a new stage in the shader table needs a record
        // as well.
        SShaderCreationParams* spaceShaderParams(std::uint32_t stage)
        {
            for (SShaderCreationParams& params : s_spaceShaderParams)
            {
                if (params.m_shaderType == stage)
                {
                    return &params;
                }
            }
            return nullptr;
        }

        // Any stage other than 1 or 4 is taken as pixel, so a new stage number needs its own case.
        // The tags are built on the first call and reused afterwards.
        const CNameTag& shaderKind(std::uint32_t stage)
        {
            static const CNameTag vertex(CVertexShader::ResourceType);
            static const CNameTag pixel(CPixelShader::ResourceType);
            static const CNameTag geometry(CGeometryShader::ResourceType);
            return stage == 1 ? vertex : stage == 4 ? geometry : pixel;
        }

        void registerSpaceShaders()
        {
            CResourceLocationManager* locations = CResourceLocationManager::getInstance();
            for (const SSpaceShader& shader : s_spaceShaders)
            {
                CRefPtr<CFileResourceLocation> location = locations->createFileLocation(CString(shader.path));
                CNameManager::registerNamed(CNameTag(shader.name), shaderKind(shader.stage), location.get(),
                                            spaceShaderParams(shader.stage), true);
            }
        }

        // The dust atlas as the galaxy pipe samples it: clamped at the cells' borders, trilinear over its mip
        // chain. The shipped dust material names it; the name entry keeps a pointer to these options.
        STextureLoadOptions makeDustAtlasOptions()
        {
            STextureLoadOptions options;
            options.m_addressU = options.m_addressV = options.m_addressW = TTexAddressMode::Clamp;
            options.m_filter = TTexFilter::Trilinear;
            options.m_generateMips = true;
            return options;
        }
        STextureLoadOptions s_dustAtlasOptions = makeDustAtlasOptions();

        // The path is both the registered name and the file location, so a lookup by that path
        // arrives at this entry and its options.
        void registerDustAtlas()
        {
            CRefPtr<CFileResourceLocation> location =
                CResourceLocationManager::getInstance()->createFileLocation(CString(CGalaxyPipe::DustTexturePath));
            CNameManager::registerNamed(CNameTag(CGalaxyPipe::DustTexturePath), CNameTag("Texture"), location.get(),
                                        &s_dustAtlasOptions, true);
        }
    } // namespace

    void installISpace()
    {
        if (++s_spaceUseCount > 1)
        {
            return;
        }
        // The kernel goes first because the log, the name manager and the resource locations used
        // below belong to it.
        IKernel::install();
        logPrint("Installing ISpace\n");
        installIRenderer();
        installISceneGraph();
        registerSpaceShaders();
        registerDustAtlas();
    }

    void uninstallISpace()
    {
        // Tested before the decrement: the count is unsigned, so lowering it from 0 would wrap to
        // a huge value and look like a module still in use.
        if (s_spaceUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        // After two installs the first uninstall leaves 1 and returns here; the second reaches 0
        // and goes on to the teardown.
        if (--s_spaceUseCount != 0)
        {
            return;
        }
        // Reverse order of the install. The log line comes before the kernel is released, since
        // logging is part of it.
        uninstallISceneGraph();
        uninstallIRenderer();
        logPrint("ISpace uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t getISpaceUseCount()
    {
        return s_spaceUseCount;
    }
} // namespace Orvane::Engine
