/*
 * Holds the shared steps for putting a procedurally shaded sphere, such as a cloud shell, around a
 * planet. A CProceduralBuild pairs a compiler with a fresh material description; the caller
 * connects input graphs to that description, compiles it, and wraps the result in a surface
 * description made here. replaceSurface then swaps the finished surface into the planet and its
 * scene node. Names tie the stages together: the density and cloud texture names used in the
 * graphs have to be the ones bound in the surface description.
 */
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Materials/CPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "ISceneGraph/CScene.h"

#include <cstdio>

namespace Orvane::Engine::PlanetProceduralSurfaces
{
    namespace
    {
        constexpr const char* kNormalMapFunction = "GenerateNormalMap";
        constexpr const char* kNormalMapLibrary = "$StdShaderLib/nmapGenHelpers.$ShaderHeaderExt";
        // Texture parameter kind and scope of the function's texture argument: a 2D texture, global.
        constexpr std::uint32_t kTexture2D = 1;
        constexpr std::uint32_t kGlobalScope = 1;

        constexpr std::uint32_t kCloudMaxDepth = 10;
        constexpr std::int32_t kFlatUVSet = 19;
        constexpr std::int32_t kFlatFractalLevel = 16;
    } // namespace

    CPlanetManager& managerOf(CPlanet& planet)
    {
        // The cast gives null both for a planet without a manager and for a manager of another
        // type, so both cases raise the same exception.
        auto* manager = dynamic_cast<CPlanetManager*>(planet.getManager());
        if (manager == nullptr || manager->getMaterialManager() == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A planet needs its planet manager to build its surfaces\n");
        }
        return *manager;
    }

    // managerOf tests the material manager but not the renderer, so a caller that can run without
    // one has to check the result.
    C3DRenderer* rendererOf(CPlanet& planet)
    {
        return managerOf(planet).getRenderer();
    }

    SPlanetMaterialSettings cloudSettings(bool transparent)
    {
        SPlanetMaterialSettings settings;
        // Blending and culling change together: transparent clouds get 1 and 0, opaque ones 0 and
        // 2. In the numbering of the ground material section, cull mode 0 culls nothing and 2
        // culls back faces.
        settings.m_materialSettings.m_blendMode = transparent ? 1u : 0u;
        settings.m_materialSettings.m_cullMode = transparent ? 0u : 2u;
        return settings;
    }

    CProceduralBuild::CProceduralBuild(CPlanetManager& manager, C3DRenderer* renderer, const char* prefix,
                                       const CString& planetName, const char* infix, const SPlanetMaterialSettings& settings)
        : m_compiler(CRefPtr<CPlanetMaterialCompiler>::adopt(new CPlanetMaterialCompiler(renderer, CNameTag("PlanetCompiler"), nullptr))),
          m_material(manager.getMaterialManager()->createProceduralMaterial())
    {
        // Raising here means the destructor does not run for this object, which is why it can use
        // m_material without testing it.
        if (!m_material)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not create a procedural planet material\n");
        }
        // The longest int takes 11 characters plus the terminator, so 16 bytes are enough. The
        // random suffix makes a clash unlikely when planets share a name.
        char number[16];
        std::snprintf(number, sizeof(number), "%d", Orvane::Engine::rand());
        // The compiled material carries the name: the description itself stays unnamed, so that the two never
        // compete for one name.
        m_material->m_compiledName = CNameTag(CString(prefix) + planetName + infix + number);
        m_material->m_planetSettings = settings;
        m_material->m_settings = settings.m_materialSettings;
    }

    // Takes the input graphs apart when the build ends, also when an exception ends it. A graph
    // connected to this material is cut from its upstream nodes here, so it should not be kept for
    // another build. Inputs that were never connected are skipped.
    CProceduralBuild::~CProceduralBuild()
    {
        for (std::uint32_t j = 0; j < CPlanetProceduralMaterial::InputCount; ++j)
        {
            CMaterialNodeLink* link = m_material->getProceduralInputLink(j);
            if (link != nullptr && link->getSource() != nullptr)
            {
                link->getSource()->disconnectUpstream();
            }
        }
    }

    // Call it after the inputs are connected and while the build still exists, since the
    // destructor disconnects them. The returned reference lets the compiled material outlive the
    // build.
    CRefPtr<CCompiledMaterial> CProceduralBuild::compile()
    {
        return CRefPtr<CCompiledMaterial>(m_compiler->compileProceduralMaterial(*m_material));
    }

    // Needs a renderer, because the node is created by the renderer's material manager; the node
    // is then known by the name set here.
    CMaterialNodeRef planetPosition(C3DRenderer* renderer)
    {
        CRefPtr<CMaterialNodeVariableVectorParameter> node = renderer->getMaterialManager()->createVariableVectorParameterNode();
        node->m_name = "planetPosWorld";
        return node;
    }

    CMaterialNodeRef cloudTexture(const CString& cloudName)
    {
        // The cloud texture is sampled with the second pair of the coordinate set, while the
        // normal map step in setCloudInputs uses the first pair, "xy".
        CMaterialNodeRef uv = makeSwizzleNode(makeTexCoordNode(0), "zw");
        return makeTexture2DParameterNode(CNameTag(cloudName), cloudName, uv);
    }

    // Input 0 is the density graph. Input 1 does not take that graph but reads a texture called
    // densityName, so cloudSurfaceDesc must be given the same name to bind it to source 0.
    void setCloudInputs(CPlanetProceduralMaterial& material, const CMaterialNodeRef& density, float normalScale,
                        const CString& densityName)
    {
        material.setProceduralInput(0, CloudTextureSize, CloudTextureFormat, density.get(), TMaterialValueType::Float4);
        CRefPtr<CMaterialNodeFunctionCall> normals =
            makeFunctionCallNode(kNormalMapFunction, kNormalMapLibrary, TMaterialValueType::Float4,
                                 {TMaterialValueType::Float2, TMaterialValueType::Float, TMaterialValueType::Float});
        // The argument order must follow the type list above: coordinates, texture size, normal
        // scale. The size is the same constant the inputs are created with, so the two stay in
        // step.
        normals->setInput(0, makeSwizzleNode(makeTexCoordNode(0), "xy").get(), TMaterialValueType::Float2);
        normals->setInput(1, makeConstantFloatNode(static_cast<float>(CloudTextureSize)).get(), TMaterialValueType::Float);
        normals->setInput(2, makeConstantFloatNode(normalScale).get(), TMaterialValueType::Float);
        normals->addTextureArgument(densityName, kTexture2D, kGlobalScope);
        material.setProceduralInput(1, CloudTextureSize, CloudTextureFormat, normals.get(), TMaterialValueType::Float4);
    }

    SPlanetSurfaceDesc flatSphereDesc(CCompiledMaterial* material, float radius, std::uint32_t patchSize,
                                      std::uint32_t maxDepthLevel)
    {
        SPlanetSurfaceDesc desc;
        desc.m_material = material;
        desc.m_patchSize = patchSize;
        // No heightmap together with an elevation range of 0 to 0 leaves a sphere of exactly the
        // given radius, without relief.
        desc.m_heightmapSize = 0;
        desc.m_maxDepthLevel = maxDepthLevel;
        desc.m_horizonCulling = true;
        desc.m_elevationRange = SVec2DF(0.0f, 0.0f);
        desc.m_radius = radius;
        desc.m_uvSets[0] = kFlatUVSet;
        desc.m_fractalLevel = kFlatFractalLevel;
        desc.m_skirts = false;
        desc.m_castShadows = false;
        return desc;
    }

    SPlanetSurfaceDesc cloudSurfaceDesc(CCompiledMaterial* material, float radius, std::uint32_t patchSize,
                                        const CString& densityName, const CString& cloudName, bool createFaces)
    {
        SPlanetSurfaceDesc desc = flatSphereDesc(material, radius, patchSize, kCloudMaxDepth);
        desc.m_textureBindingCount = 2;
        desc.m_textureBindingNames[0] = densityName;
        // The sources 0 and 1 match the input numbers in setCloudInputs: density first, then the
        // generated normals.
        desc.m_textureBindingSources[0] = 0;
        desc.m_textureBindingNames[1] = cloudName;
        desc.m_textureBindingSources[1] = 1;
        desc.m_createFaces = createFaces;
        return desc;
    }

    // Does nothing for an empty slot. The slot's reference is dropped last, so the surface and its
    // node stay alive while they are unlinked from the scene and detached from the planet.
    void releaseSurface(CPlanet& planet, CRefPtr<CPlanetSurface>& slot)
    {
        if (!slot)
        {
            return;
        }
        CSceneNode* node = slot->getNode();
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
        planet.detachSurface(slot.get());
        slot = nullptr;
    }

    // The old surface is gone before the new one is attached. The new surface must not be null,
    // and must not be passed as the slot itself, because releasing clears the slot before the
    // surface is read.
    void replaceSurface(CPlanet& planet, CRefPtr<CPlanetSurface>& slot, const CRefPtr<CPlanetSurface>& surface)
    {
        releaseSurface(planet, slot);
        slot = surface;
        planet.attachSurface(surface.get());
        planet.getNode()->addChild(surface->getNode());
    }
} // namespace Orvane::Engine::PlanetProceduralSurfaces
