/*
 * Draws one terrain patch and supplies the constants its vertex stage reads. bindGeometry attaches
 * buffers shared with other patches, and the base vertex given at the draw picks out this patch's
 * own vertices. applyConstants and bindConstants differ in how they find the technique, then share
 * _bindConstants, which reads the owning node, its face and the planet surface. renderInstanced
 * needs the technique to be attached already, because it looks that technique up in the material
 * to find the raster state it may have to replace for one draw.
 */
#include "IPlanet/Terrain/CTerrainPatch.h"

#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"
#include "IPlanet/Terrain/TerrainQuadtree.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

namespace Orvane::Engine
{
    namespace
    {
        // The shader model the Direct3D 11 renderer draws with.
        constexpr int kDrawShaderModel = 5;

        // Hashes of the per-patch constant and parameter names, computed once.
        struct SPatchConstantIds
        {
            std::uint32_t m_mapData = CString("_orvane_terrainMapData").getHash();
            std::uint32_t m_camMapPos = CString("_orvane_terrainCamMapPos").getHash();
            std::uint32_t m_morph = CString("_orvane_terrainMorph").getHash();
            std::uint32_t m_texParentOffset = CString("_orvane_terrainTexParentOffset").getHash();
            std::uint32_t m_heightRange = CString("_orvane_terrainHeightRange").getHash();
            std::uint32_t m_textureSize = CString("_orvane_terrainTextureSize").getHash();
            std::uint32_t m_fractalScaleOffset = CString("_orvane_fractalScaleOffset").getHash();
            std::uint32_t m_uvDep = CString("_orvane_terrainUVDep").getHash();
            std::uint32_t m_surfUV = CString("_orvane_surfUV").getHash();
            // Entry i belongs to the id that getUVSetId(i) returns, so the order of these names
            // matters.
            std::uint32_t m_uvSets[CTerrainSurface::UVSetCount] = {
                CString("_orvane_terrainUV0").getHash(), CString("_orvane_terrainUV1").getHash(),
                CString("_orvane_terrainUV2").getHash(), CString("_orvane_terrainUV3").getHash()};
        };

        // The local static is built on the first call and shared by later ones, so binding a patch
        // does not hash the names again.
        const SPatchConstantIds& constantIds()
        {
            static const SPatchConstantIds ids;
            return ids;
        }

        // A constant the technique does not have is skipped, so callers can send the full list to
        // whichever technique they are given.
        void setPatchVector(CShaderTechnique* technique, std::uint32_t id, const SVec4DF& value)
        {
            if (CShaderConstant* constant = technique->findConstant(id))
            {
                constant->setVector4(value);
            }
        }
    } // namespace

    // firstVertex counts vertices, not bytes: it is both the base vertex of the draw and the start
    // of the range updateVertices writes. The sphere keeps its radius of -1 until setBounds is
    // called.
    CTerrainPatch::CTerrainPatch(C3DRenderer* renderer, CVertexBuffer* vertexBuffer, std::uint32_t firstVertex,
                                 std::uint32_t size)
        : CRenderObject(renderer, CNameTag(), CNameTag(TypeName)), m_vertexBuffer(vertexBuffer),
          m_firstVertex(firstVertex), m_size(size), m_sphere(SVec3DD(0.0, 0.0, 0.0), -1.0)
    {
    }

    CTerrainPatch::~CTerrainPatch() = default;

    void CTerrainPatch::bindGeometry()
    {
        m_renderer->setVertexBuffer(m_vertexBuffer.get());
        m_renderer->setIndexBuffer(m_indexBuffer.get());
    }

    void CTerrainPatch::unbindGeometry()
    {
        m_renderer->clearIndexBuffer();
        m_renderer->clearVertexBuffers();
    }

    void CTerrainPatch::render()
    {
        // An instance count of 0 selects the plain indexed draw, not an empty one.
        renderInstanced(0);
    }

    void CTerrainPatch::renderInstanced(std::uint32_t instanceCount)
    {
        if (!m_indexBuffer)
        {
            logPrint("WARNING: Unable to render planet terrain patch due to missing index buffer!\n");
            return;
        }
        CRasterStateBlock* culled = m_cutByView ? _backCullingState() : nullptr;
        // The two-sided copy is kept and made again when a different culled state turns up, for
        // instance after a change of material. Without a state block manager the copy is null, and
        // the patch draws with the state already set.
        if (culled != nullptr && culled != m_culledState.get())
        {
            SRasterStateDesc desc;
            culled->getDescription(desc);
            // The rest of the description carries over, so the copy differs from the material's
            // state in culling alone.
            desc.m_cullMode = 0;
            CStateBlockManager* states = m_renderer->getStateBlockManager();
            m_twoSidedState = states != nullptr ? states->createRasterStateBlock(desc, CNameTag()) : nullptr;
            m_culledState = culled;
        }
        if (culled != nullptr && m_twoSidedState)
        {
            m_renderer->setRasterState(m_twoSidedState.get());
        }
        // The shared indices count from 0 within a patch, and the base vertex shifts them to this
        // one. With 33 x 33 = 1089 vertices a patch, the third patch of a block starts at 2178, so
        // index 34 reads vertex 2212.
        const auto baseVertex = static_cast<std::int32_t>(m_firstVertex);
        if (instanceCount == 0)
        {
            m_renderer->renderIndices(TPrimitiveType::TriangleList, 0, m_indexBuffer->getElementCount(), baseVertex);
        }
        else
        {
            m_renderer->renderIndicesInstanced(TPrimitiveType::TriangleList, 0, m_indexBuffer->getElementCount(),
                                               baseVertex, instanceCount);
        }
        // Puts the material's state back at once; otherwise a following draw that sets no raster
        // state of its own would inherit the two-sided one.
        if (culled != nullptr && m_twoSidedState)
        {
            m_renderer->setRasterState(culled);
        }
    }

    // Raster states are stored by subsystem, while the renderer knows just the technique in use,
    // so the subsystems are searched for the one compiled to that technique. The first match
    // decides. Null means there is nothing to replace, and renderInstanced then leaves the raster
    // state alone.
    CRasterStateBlock* CTerrainPatch::_backCullingState() const
    {
        CShaderTechnique* technique = m_renderer->getAttachedTechnique();
        if (!m_materialInstance || technique == nullptr)
        {
            return nullptr;
        }
        CCompiledMaterialInstanceTarget* target = m_materialInstance->getTarget(kDrawShaderModel);
        CCompiledMaterialTarget* compiled = target != nullptr ? target->getTarget() : nullptr;
        CCompiledMaterial* material = m_materialInstance->getMaterial();
        if (compiled == nullptr || material == nullptr)
        {
            return nullptr;
        }
        for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterial::SubsystemCount; ++subsystem)
        {
            if (compiled->getTechnique(subsystem) != technique)
            {
                continue;
            }
            // An empty slot draws with the renderer's default state.
            CRasterStateBlock* state = material->getRasterState(subsystem);
            state = state != nullptr ? state : m_renderer->getDefaultRasterState();
            SRasterStateDesc desc;
            if (state != nullptr)
            {
                state->getDescription(desc);
            }
            // The state is tested before the mode, because desc is not filled in when there is no
            // state.
            return state != nullptr && desc.m_cullMode == 2 ? state : nullptr;
        }
        return nullptr;
    }

    void CTerrainPatch::applyConstants()
    {
        _bindConstants(kDrawShaderModel, m_renderer->getAttachedTechnique());
    }

    // Serves a technique that need not be the attached one. A missing target or technique is
    // passed on as null, and _bindConstants then returns without setting anything.
    void CTerrainPatch::bindConstants(int shaderModel, std::uint32_t subsystem)
    {
        if (!m_materialInstance)
        {
            return;
        }
        CCompiledMaterialInstanceTarget* target = m_materialInstance->getTarget(shaderModel);
        CCompiledMaterialTarget* compiled = target != nullptr ? target->getTarget() : nullptr;
        _bindConstants(shaderModel, compiled != nullptr ? compiled->getTechnique(subsystem) : nullptr);
    }

    // Values go to two places: constants on the technique, and parameters on the material
    // instance's target for the UV sets and the reference textures. The target can be null while
    // the technique is valid, as applyConstants takes the technique from the renderer; then the
    // constants are still set and the parameters are left out.
    void CTerrainPatch::_bindConstants(int shaderModel, CShaderTechnique* technique)
    {
        CTerrainNode* owner = m_owner.get();
        if (owner == nullptr || !m_materialInstance || technique == nullptr)
        {
            return;
        }
        CTerrainSurface* face = owner->getSurface();
        CPlanetSurface* surface = face != nullptr ? face->getPlanetSurface() : nullptr;
        if (surface == nullptr)
        {
            return;
        }
        const SPatchConstantIds& ids = constantIds();
        const SPlanetSurfaceDesc& desc = surface->getDesc();
        CCompiledMaterialInstanceTarget* target = m_materialInstance->getTarget(shaderModel);

        for (std::uint32_t i = 0; i < CTerrainSurface::UVSetCount; ++i)
        {
            const std::int32_t id = face->getUVSetId(i);
            if (id != -1 && target != nullptr)
            {
                target->setVectorParameter(ids.m_uvSets[i], owner->getUVTransform(id));
            }
        }
        setPatchVector(technique, ids.m_surfUV, owner->getUVTransform(0));
        const SVec3DD& uvCentre = owner->getUVCentre();
        // The face's UV plane uses x and z. A node centred at x 0.25, z 0.75 with half size 0.125
        // sends (0.25, 0, 0.75, 0.125).
        setPatchVector(technique, ids.m_mapData,
                   SVec4DF(static_cast<float>(uvCentre.x), 0.0f, static_cast<float>(uvCentre.z),
                           static_cast<float>(owner->getUVHalfSize())));
        if (CShaderConstant* camera = technique->findConstant(ids.m_camMapPos))
        {
            camera->setVector3(owner->getCameraTerrainPosition());
        }
        setPatchVector(technique, ids.m_morph,
                   TerrainQuadtree::getMorphConstant(face->getLodTables(), face->getMaxDepth(), owner->getLevel()));
        // A root has no place within a parent, so -1 is passed in place of its child index.
        const bool root = owner->getParent() == nullptr;
        setPatchVector(technique, ids.m_texParentOffset,
                   TerrainQuadtree::getTexParentOffset(root ? -1 : static_cast<std::int32_t>(owner->getChildIndex())));
        const SVec2DF& range = face->getElevationRange();
        // Lowest and highest elevation, their span, and the lowest elevation as a distance from
        // the centre. A range of -100 to 300 on a radius of 1000 gives (-100, 300, 400, 900).
        setPatchVector(technique, ids.m_heightRange,
                   SVec4DF(range.x, range.y, range.y - range.x, range.x + face->getRadius()));
        SVec4DF textureSize(0.0f, 0.0f, 0.0f, 0.0f);
        const CTexture* heightmap = owner->getHeightmapTexture();
        // Without a usable heightmap the zero vector is still sent, so the constant does not keep
        // the value of a patch bound earlier. The width test also prevents a division by 0 below.
        if (desc.m_heightmapSize != 0 && heightmap != nullptr && heightmap->getWidth() != 0)
        {
            const auto w = static_cast<float>(heightmap->getWidth());
            // Width, scale and offset that leave out 1.5 texels at either edge. For w = 67 the
            // scale is 64/67 and the offset 1.5/67, so 0 to 1 maps to texels 1.5 to 65.5.
            textureSize = SVec4DF(w, (w - 3.0f) / w, 1.5f / w, 0.0f);
        }
        setPatchVector(technique, ids.m_textureSize, textureSize);
        if (face->getFractalLevel() != -1)
        {
            setPatchVector(technique, ids.m_fractalScaleOffset, owner->getUVTransform(face->getFractalLevel()));
        }
        // Faces without a reference face are finished here, so a constant that they need too has
        // to be set above this line.
        if (face->getReferenceFace() == nullptr || desc.m_textureBindingCount == 0)
        {
            return;
        }
        // The nearest node up the tree whose reference node has its textures, and where this patch lies in it.
        SVec4DF dependency(1.0f, 1.0f, 0.0f, 0.0f);
        CTerrainNode* node = owner;
        CTerrainNode* reference = node->getReferenceNode();
        // The walk ends at the root whatever the state of its textures. A root whose reference
        // node is unfinished is therefore still used, and the exception below is raised just when
        // there is no reference node at all.
        while ((reference == nullptr || reference->getTextureState() != TerrainTextureDone) &&
               node->getParent() != nullptr)
        {
            // x and y are the scale, z and w the offset of this patch within the node reached.
            // Each step up halves what was gathered so far, then adds half for the side the child
            // lies on. Child 1 of a child 2 goes from (1, 1, 0, 0) to (0.5, 0.5, 0.5, 0) and then
            // to (0.25, 0.25, 0.25, 0.5).
            dependency = SVec4DF(dependency.x * 0.5f, dependency.y * 0.5f, dependency.z * 0.5f, dependency.w * 0.5f);
            const std::uint32_t child = node->getChildIndex();
            dependency.z += (child == 1 || child == 3) ? 0.5f : 0.0f;
            dependency.w += (child == 2 || child == 3) ? 0.5f : 0.0f;
            node = node->getParent();
            reference = node->getReferenceNode();
        }
        if (reference == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid dependency\n");
        }
        setPatchVector(technique, ids.m_uvDep, dependency);
        for (std::uint32_t i = 0; i < desc.m_textureBindingCount && target != nullptr; ++i)
        {
            if (!desc.m_textureBindingSkip[i])
            {
                continue;
            }
            const std::int32_t source = desc.m_textureBindingSources[i];
            // A negative source means the heightmap, and 0 or more is the index of a procedural
            // texture. Both come from the node the walk ended at, because the offset and scale
            // sent above are relative to it.
            CTexture* texture = source < 0 ? reference->getHeightmapTexture()
                                           : reference->getProceduralTextureOf(static_cast<std::uint32_t>(source));
            target->setTextureParameter(desc.m_textureBindingNames[i].getHash(), texture);
        }
    }

    void CTerrainPatch::updateVertices(const void* vertices)
    {
        // The caller's array must hold m_size * m_size vertices in the layout of the shared
        // buffer. The range ends where the next patch begins, so neighbours in the block are
        // untouched.
        m_vertexBuffer->update(m_firstVertex, m_size * m_size, vertices);
    }
} // namespace Orvane::Engine
