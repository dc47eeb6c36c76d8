/*
 * Implements one square of a face's terrain quadtree, with its height samples, drawable patch,
 * textures and scene object. Data moves from requested through generated to patch built, while
 * textures have a state of their own; a split keeps the parent on screen until all four children
 * have samples and textures. In a frame clearSelection has to come before select, which decides
 * what is drawn and what should split; update acts on that wish, and updateVisibility and
 * updateIndexTables apply the selection. Nodes are recycled: reset strips one and initialise
 * places it anew, keeping its sample grid and scene object.
 */
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"

#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"
#include "IPlanet/Terrain/CTerrainSurface.h"
#include "IPlanet/Terrain/TerrainQuadtree.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Pixel format of heightmaps: DXGI_FORMAT_R8G8B8A8_UNORM.
        constexpr std::uint32_t kHeightmapFormat = 28;
        constexpr float kHeightmapAnisotropy = 8.0f;

        const std::uint32_t kHeightMapHash = CString("_orvane_heightMap").getHash();
        const std::uint32_t kHeightMapParentHash = CString("_orvane_heightMapParent").getHash();
        const std::uint32_t kBiomeMapHash = CString("_orvane_biomeMap").getHash();

        CTexture* textureOf(const CRenderTargetView* view)
        {
            return view != nullptr ? view->getTexture() : nullptr;
        }
    } // namespace

    // The sample grid, the scene object and m_size are set up here and not in initialise, so a
    // recycled node can serve only faces of the same sample count. What depends on the position in
    // the tree is left to _place, which initialise uses too.
    CTerrainNode::CTerrainNode(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex,
                               const SVec3DD& uvCentre, double uvHalfSize, const SVec3DD& centre, double halfSize)
        : CSceneResource(face->getScene(), 0)
    {
        _place(face, parent, childIndex, uvCentre, uvHalfSize);
        // Faces lie in the plane y = 0 of terrain space. A y of 0.000001 passes as rounding, one
        // of 0.0001 raises.
        if (std::fabs(centre.y) >= 1e-5)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid terrain center, must be zero\n");
        }
        m_centre = centre;
        m_halfSize = halfSize;
        m_size = face->getSize();
        m_samples = TerrainSamples::makeSampleGrid(m_size);
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_object = m_scene->getResourceManager()->createObject(nullptr, CNameTag());
        }
        _createMaterialInstance();
    }

    CTerrainNode::~CTerrainNode()
    {
        m_samples.reset();
        destroyChildren();
        if (m_object)
        {
            // Takes the patch off the object and cancels pending requests before patch and
            // textures are let go.
            unlinkFromScene();
            m_object = nullptr;
        }
        if (m_patch)
        {
            releasePatch();
        }
        _releaseTextures();
        m_materialInstance = nullptr;
    }

    void CTerrainNode::_place(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex,
                              const SVec3DD& uvCentre, double uvHalfSize)
    {
        m_face = face;
        m_parent = parent;
        m_childIndex = childIndex;
        m_referenceNode = nullptr;
        if (parent != nullptr)
        {
            m_id = TerrainQuadtree::getChildId(parent->m_id, childIndex);
            m_level = parent->m_level + 1;
            m_cameraTerrainPosition = parent->m_cameraTerrainPosition;
        }
        else
        {
            m_id = 0;
            m_level = 0;
            m_cameraTerrainPosition = SVec3DF(0.0f, 0.0f, 0.0f);
        }
        m_uvCentre = uvCentre;
        m_uvHalfSize = uvHalfSize;
        m_dataState = TerrainDataNone;
        m_textureState = TerrainTextureNone;
        m_splitting = false;
        m_wanted = false;
        m_selected = false;
        for (bool& flag : m_quadrantFlags)
        {
            flag = false;
        }
    }

    // Gives a recycled node a new place in a tree. It expects reset to have run, as a patch or
    // heightmap left from the earlier use raises.
    void CTerrainNode::initialise(CTerrainSurface* face, CTerrainNode* parent, std::uint32_t childIndex,
                                  const SVec3DD& uvCentre, double uvHalfSize, const SVec3DD& centre, double halfSize)
    {
        _place(face, parent, childIndex, uvCentre, uvHalfSize);
        for (CRefPtr<CTerrainNode>& child : m_children)
        {
            child = nullptr;
        }
        m_centre = centre;
        m_halfSize = halfSize;
        // Quadrant masks run from 0 to 15, so -1 matches none and updateIndexTables is sure to set
        // a table if the node is selected without one.
        m_indexTable = -1;
        m_minimumElevation = 0.0f;
        m_maximumElevation = 0.0f;
        if (m_patch)
        {
            ORVANE_RAISE(CInvalidOperationException, "Terrain patch still exists..\n");
        }
        if (m_heightmap)
        {
            ORVANE_RAISE(CInvalidOperationException, "Heightmap still exists..\n");
        }
        _createMaterialInstance();
    }

    // A node needs an instance of its own, because _bindTextures stores that node's textures in
    // it. Raises when the face has no surface or the surface no material, so a node can't be set
    // up without one.
    void CTerrainNode::_createMaterialInstance()
    {
        CPlanetSurface* surface = _getPlanetSurface();
        CCompiledMaterial* material = surface != nullptr ? surface->getDesc().m_material.get() : nullptr;
        m_materialInstance = nullptr;
        if (material != nullptr)
        {
            m_materialInstance =
                CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag(), material));
        }
        if (!m_materialInstance)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create material instance\n");
        }
    }

    CPlanetSurface* CTerrainNode::_getPlanetSurface() const
    {
        CTerrainSurface* face = m_face.get();
        return face != nullptr ? face->getPlanetSurface() : nullptr;
    }

    CTerrainPatchPool* CTerrainNode::_getPatchPool() const
    {
        CPlanetSurface* surface = _getPlanetSurface();
        return surface != nullptr ? surface->getPatchPool() : nullptr;
    }

    // True only while the node is managed by the pool its face uses now. releasePatch and
    // unlinkFromScene ask this before touching the patch pool or the generator; after reset the
    // face is null and the answer is false.
    bool CTerrainNode::_belongsToPool() const
    {
        CTerrainSurface* face = m_face.get();
        return face != nullptr && getManager() != nullptr &&
               getManager() == static_cast<CManager*>(face->getNodePool());
    }

    STerrainNodePlace CTerrainNode::_getPlace() const
    {
        STerrainNodePlace place;
        place.m_centre = m_centre;
        place.m_halfSize = m_halfSize;
        place.m_uvCentre = m_uvCentre;
        place.m_uvHalfSize = m_uvHalfSize;
        CTerrainSurface* face = m_face.get();
        place.m_edgeLength = face != nullptr ? face->getEdgeLength() : 0.0f;
        return place;
    }

    CTexture* CTerrainNode::getHeightmapTexture() const
    {
        return textureOf(m_heightmap.get());
    }

    CTexture* CTerrainNode::getProceduralTextureOf(std::uint32_t index) const
    {
        return index < ProceduralTextureCount ? textureOf(m_proceduralTextures[index].get()) : nullptr;
    }

    // Tree changes

    void CTerrainNode::createChildren()
    {
        CTerrainNodeManager* pool = m_face ? m_face->getNodePool() : nullptr;
        if (pool == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Data doesn't exist\n");
        }
        // Collected in locals first, so m_children stays as it was if the pool or a check raises
        // halfway.
        CRefPtr<CTerrainNode> children[4];
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            children[k] = pool->createNode(m_face.get(), this, k,
                                           TerrainQuadtree::getChildCentre(m_uvCentre, m_uvHalfSize, k),
                                           m_uvHalfSize * 0.5, TerrainQuadtree::getChildCentre(m_centre, m_halfSize, k),
                                           m_halfSize * 0.5);
            if (children[k]->getRefCount() != 1)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid reference count\n");
            }
            if (children[k]->m_object && m_object)
            {
                // The qualified call reads the base class's flag, whatever an override would
                // answer, so that children start out enabled or disabled like their parent.
                children[k]->m_object->setEnabled(m_object->CSceneNode::isEnabled());
            }
        }
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            m_children[k] = std::move(children[k]);
        }
    }

    // Unlinking comes first, as it cancels the child's requests and takes the patch off the scene
    // object; only then may the patch return to its pool for another node. m_split is left set,
    // for merge to clear.
    void CTerrainNode::destroyChildren()
    {
        for (CRefPtr<CTerrainNode>& child : m_children)
        {
            if (child)
            {
                child->unlinkFromScene();
                child->releasePatch();
                child = nullptr;
            }
        }
    }

    void CTerrainNode::inheritParentSamples(std::uint32_t childIndex)
    {
        CTerrainNode* parent = m_parent.get();
        if (parent != nullptr)
        {
            TerrainSamples::inheritParentSamples(m_samples.get(), parent->m_samples.get(), m_size, childIndex);
        }
    }

    // Bit k is set when this node draws quadrant k itself. Flags of true, false, true, true give 1
    // + 4 + 8 = 13; an unselected node gives 0.
    std::uint32_t CTerrainNode::getQuadrantMask() const
    {
        if (!m_selected)
        {
            return 0;
        }
        std::uint32_t mask = 0;
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            mask |= m_quadrantFlags[k] ? 1u << k : 0u;
        }
        return mask;
    }

    // The index is a quadrant mask and picks one of 16 index buffers. It is remembered without a
    // patch too; buildPatch sets it again once there are vertices.
    void CTerrainNode::setIndexTable(std::uint32_t index)
    {
        if (index > 15)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid index table\n");
        }
        CTerrainPatchPool* pool = _getPatchPool();
        if (m_patch && pool != nullptr)
        {
            m_patch->setIndexBuffer(pool->getIndexBuffer(index));
        }
        m_indexTable = static_cast<std::int32_t>(index);
    }

    // A split needs the wish recorded by select, a finished patch to go on drawing meanwhile, and
    // a level above the face's deepest. Being already split or in the middle of it rules it out.
    bool CTerrainNode::canSplit() const
    {
        const CTerrainSurface* face = m_face.get();
        return m_wanted && !m_split && !m_splitting && m_dataState == TerrainDataPatchBuilt && face != nullptr &&
               m_level < face->getMaxDepth();
    }

    // Both halves count: endSplit builds patches from the generated samples, and the children's
    // materials need their textures. Outside a split the answer is false, so update can ask it of
    // any node.
    bool CTerrainNode::areChildrenReady() const
    {
        if (!m_splitting)
        {
            return false;
        }
        if (!m_split)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node is a leaf?!\n");
        }
        for (const CRefPtr<CTerrainNode>& child : m_children)
        {
            if (child->m_dataState != TerrainDataGenerated || child->m_textureState != TerrainTextureDone)
            {
                return false;
            }
        }
        return true;
    }

    void CTerrainNode::split()
    {
        if (m_split)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot split a node\n");
        }
        if (m_splitting)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot split a node already being split\n");
        }
        // While m_splitting is set, select doesn't go down to the children and this node keeps
        // being drawn in full.
        m_split = true;
        m_splitting = true;
        createChildren();
        for (CRefPtr<CTerrainNode>& child : m_children)
        {
            // The states say requested before createHeightmap puts the requests into the
            // generator's lists, so they don't lag behind a request already picked up.
            child->m_dataState = TerrainDataRequested;
            child->m_textureState = TerrainTextureRequested;
            if (!child->m_object)
            {
                ORVANE_RAISE(CInvalidOperationException, "Data doesn't exist\n");
            }
            child->createHeightmap();
        }
    }

    void CTerrainNode::endSplit()
    {
        if (!m_splitting)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node isn't being split\n");
        }
        for (CRefPtr<CTerrainNode>& child : m_children)
        {
            // buildPatch fills the vertices and places the object; linkToScene then stores that
            // position as the previous transform, so the order matters.
            child->buildPatch();
            child->linkToScene();
        }
        m_splitting = false;
        if (m_object)
        {
            // Hidden now that the children are in the scene. updateVisibility shows it again if
            // select still gives it quadrants to draw.
            m_object->setEnabled(false);
        }
        if (CPlanetSurface* surface = _getPlanetSurface())
        {
            surface->onNodeSplit(this);
        }
    }

    // Trees shrink from the bottom: a node with a split child has to wait until that child has
    // merged. A split in progress is carried through first, even if it is no longer wanted.
    bool CTerrainNode::canMerge() const
    {
        if (m_splitting || !m_split || m_wanted)
        {
            return false;
        }
        for (const CRefPtr<CTerrainNode>& child : m_children)
        {
            if (child && child->m_split)
            {
                return false;
            }
        }
        return true;
    }

    void CTerrainNode::merge()
    {
        if (!m_split)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot merge a leaf\n");
        }
        destroyChildren();
        // Tree walks such as clearSelection use the children without a null test whenever m_split
        // is set, so the flag has to fall together with them.
        m_split = false;
        if (!m_object)
        {
            ORVANE_RAISE(CInvalidOperationException, "Data doesn't exist\n");
        }
        m_object->setEnabled(true);
        if (CPlanetSurface* surface = _getPlanetSurface())
        {
            surface->onNodeMerged(this);
        }
    }

    // Data

    void CTerrainNode::prepareData(std::uint32_t flags)
    {
        // Work may come in several calls with different flags, as long as the state hasn't gone
        // past requested. Within a call the steps run in this fixed order, whatever the order of
        // the bits; the finish step closes the data, and a later call raises until the node is
        // unlinked or placed again.
        if (m_dataState > TerrainDataRequested)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid data state\n");
        }
        if ((flags & InheritParentFlag) != 0 && m_parent)
        {
            inheritParentSamples(m_childIndex);
        }
        // After the inheritance, so with both flags set the heights end up as zero.
        if ((flags & ZeroHeightsFlag) != 0)
        {
            const std::uint32_t count = TerrainSamples::getSampleCount(m_size);
            for (std::uint32_t k = 0; k < count; ++k)
            {
                m_samples[k].m_height = 0.0f;
            }
        }
        if ((flags & BaseGeometryFlag) != 0)
        {
            computeBaseGeometry();
        }
        if ((flags & ApplyHeightsFlag) != 0)
        {
            applyHeights();
        }
        if ((flags & FinishFlag) != 0)
        {
            const CTerrainSurface* face = m_face.get();
            const SVec2DF range = face != nullptr ? face->getElevationRange() : SVec2DF(0.0f, 1.0f);
            TerrainSamples::getElevationBounds(m_samples.get(), m_size, range.x, range.y, m_minimumElevation,
                                               m_maximumElevation);
            m_dataState = TerrainDataGenerated;
        }
    }

    void CTerrainNode::copyData(std::uint32_t type, const std::uint8_t* data, std::uint32_t stride,
                                std::uint32_t rowPitch)
    {
        if (m_dataState > TerrainDataRequested)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid data state\n");
        }
        TerrainSamples::copyData(m_samples.get(), m_size, type, data, stride, rowPitch);
    }

    void CTerrainNode::computeBaseGeometry()
    {
        TerrainSamples::computeBaseGeometry(m_samples.get(), m_size, _getPlace());
    }

    void CTerrainNode::applyHeights()
    {
        const CTerrainSurface* face = m_face.get();
        if (face == nullptr)
        {
            return;
        }
        const SVec2DF& range = face->getElevationRange();
        TerrainSamples::applyHeights(m_samples.get(), m_size, face->getEdgeLength(), face->getRadius(), range.x,
                                     range.y);
    }

    // Turns generated samples into vertices, bounds and an object position. The patch must already
    // be held, from acquirePatch, and the state moves on at the very end, so onNodePatchBuilt
    // still sees the node as generated.
    void CTerrainNode::buildPatch()
    {
        if (m_dataState != TerrainDataGenerated)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid data state\n");
        }
        CPlanetSurface* surface = _getPlanetSurface();
        const bool skirts = surface != nullptr && surface->getDesc().m_skirts;
        // Skirts add a row of vertices at either edge: 33 samples need a patch with a side of 35.
        // A patch of another size wouldn't match the vertex block.
        const std::uint32_t side = skirts ? m_size + 2 : m_size;
        if (!m_patch || m_patch->getSize() != side)
        {
            ORVANE_RAISE(CInternalErrorException, "Patch size is out of sync!\n");
        }
        STerrainPatchVertices vertices;
        TerrainSamples::buildVertices(m_samples.get(), m_size, _getPlace(), skirts, vertices);
        m_patchCentre = vertices.m_patchCentre;
        m_vertexPositions = std::move(vertices.m_positions);
        m_patch->updateVertices(vertices.m_vertices.getData());
        if (m_object)
        {
            m_object->setPosition(m_patchCentre);
        }
        // A patch from the pool may still carry the index buffer of its last owner.
        setIndexTable(getQuadrantMask());
        const SBox3DD& box = vertices.m_box;
        // Half the box diagonal: sides of 2, 3 and 6 give a diagonal of 7 and a radius of 3.5. An
        // empty box has no centre to use and gets a radius of -1.
        const SSphere3DD sphere = box.isEmpty() ? SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0)
                                                : SSphere3DD(box.getCenter(), box.getSize().length() * 0.5);
        m_patch->setBounds(box, sphere);
        if (m_object)
        {
            m_object->setLocalBox(box);
            if (surface != nullptr)
            {
                m_object->m_castShadows = surface->getDesc().m_castShadows;
                m_object->m_receiveShadows = surface->getDesc().m_receiveShadows;
            }
        }
        if (surface != nullptr)
        {
            surface->onNodePatchBuilt(this);
        }
        m_dataState = TerrainDataPatchBuilt;
    }

    // Textures

    void CTerrainNode::acquirePatch()
    {
        if (!m_patch)
        {
            CTerrainPatchPool* pool = _getPatchPool();
            if (pool == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Can't link terrain node without a valid patch\n");
            }
            m_patch = pool->takePatch();
        }
        m_patch->setOwner(this);
        if (!m_materialInstance)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create material instance\n");
        }
        m_patch->setMaterialInstance(m_materialInstance.get());
    }

    // Owner and material are cleared before the patch goes back, so it doesn't point to this node
    // while it waits in the pool. If the node no longer belongs to its face's pool, only the
    // reference is dropped. The textures go even when there was no patch.
    void CTerrainNode::releasePatch()
    {
        if (m_patch)
        {
            m_patch->setMaterialInstance(nullptr);
            m_patch->setOwner(nullptr);
            CTerrainPatchPool* pool = _belongsToPool() ? _getPatchPool() : nullptr;
            if (pool != nullptr)
            {
                pool->returnPatch(m_patch.get());
            }
            m_patch = nullptr;
        }
        _releaseTextures();
    }

    void CTerrainNode::_releaseTextures()
    {
        m_heightmap = nullptr;
        for (CRefPtr<CRenderTargetView>& texture : m_proceduralTextures)
        {
            texture = nullptr;
        }
    }

    // Gets the patch and textures, binds them and only then queues the generator's requests,
    // because the texturing pass draws straight into the views created here. A heightmap size of 0
    // or a missing texture allocator leaves the node without a heightmap and isn't an error.
    void CTerrainNode::createHeightmap()
    {
        acquirePatch();
        if (m_heightmap)
        {
            ORVANE_RAISE(CInvalidOperationException, "Terrain node already has a heightmap\n");
        }
        CPlanetSurface* surface = _getPlanetSurface();
        const std::uint32_t size = surface != nullptr ? surface->getDesc().m_heightmapSize : 0;
        C3DRenderer* renderer = getRenderer();
        if (size > 0 && renderer != nullptr && renderer->getTextureAllocator() != nullptr)
        {
            const bool mipmapped = surface->getDesc().m_heightmapMipmaps || !m_parent;
            CRefPtr<CTexture> texture =
                renderer->getTextureAllocator()->acquireTexture(size, size, kHeightmapFormat, mipmapped);
            if (texture)
            {
                texture->setAddressMode(TTexAddressMode::Clamp);
                // Not anisotropic: where a patch is seen edge-on (at the limb) its pixel quads carry coordinates
                // that are not finite, and their anisotropic footprint gave the rasteriser a NaN probe count and
                // frames that stalled for seconds.
                texture->setFilter(mipmapped ? TTexFilter::Trilinear : TTexFilter::LinearNoMip);
                texture->setMaxAnisotropy(kHeightmapAnisotropy);
                m_heightmap = renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), texture.get());
            }
        }
        // Procedural textures: one per slot of a procedural material that has a size.
        const auto* procedural =
            surface != nullptr ? dynamic_cast<const CCompiledPlanetProceduralMaterial*>(surface->getDesc().m_material.get()) : nullptr;
        for (std::uint32_t k = 0; k < ProceduralTextureCount; ++k)
        {
            m_proceduralTextures[k] = nullptr;
            const std::int32_t slotSize = procedural != nullptr ? procedural->getEntry(k).m_textureSize : 0;
            if (slotSize <= 0 || renderer == nullptr || renderer->getTextureAllocator() == nullptr)
            {
                continue;
            }
            const auto edge = static_cast<std::uint32_t>(slotSize);
            CRefPtr<CTexture> texture = renderer->getTextureAllocator()->acquireTexture(
                edge, edge, static_cast<std::uint32_t>(procedural->getEntry(k).m_pixelFormat), false);
            if (texture)
            {
                texture->setAddressMode(TTexAddressMode::Clamp);
                texture->setFilter(TTexFilter::LinearNoMip);
                m_proceduralTextures[k] = renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), texture.get());
            }
        }
        _bindTextures();
        if (surface != nullptr)
        {
            surface->onNodeHeightmapCreated(this);
        }
        CTerrainSurface* face = m_face.get();
        if (CTerrainGenerator* generator = face != nullptr ? face->getGenerator() : nullptr)
        {
            generator->queueHeightRequest(this);
            generator->queueTextureRequest(this);
        }
    }

    void CTerrainNode::_bindTextures()
    {
        CCompiledMaterialInstance* instance = m_materialInstance.get();
        if (instance == nullptr)
        {
            return;
        }
        CTexture* own = getHeightmapTexture();
        CTerrainNode* parent = m_parent.get();
        instance->setTextureParameter(kHeightMapHash, own);
        // The root has no parent, so its own map fills both parameters.
        instance->setTextureParameter(kHeightMapParentHash, parent != nullptr ? parent->getHeightmapTexture() : own);
        CTerrainSurface* face = m_face.get();
        if (face != nullptr && face->getBiomeMap() != nullptr)
        {
            instance->setTextureParameter(kBiomeMapHash, face->getBiomeMapTexture());
        }
        CPlanetSurface* surface = _getPlanetSurface();
        if (surface == nullptr)
        {
            return;
        }
        const SPlanetSurfaceDesc& desc = surface->getDesc();
        for (std::uint32_t b = 0; b < desc.m_textureBindingCount; ++b)
        {
            if (desc.m_textureBindingSkip[b])
            {
                continue;
            }
            const std::int32_t source = desc.m_textureBindingSources[b];
            // A negative source means the node's heightmap, 0 and up a procedural slot; a slot
            // without a texture binds null.
            CTexture* texture = source < 0 ? own : getProceduralTextureOf(static_cast<std::uint32_t>(source));
            instance->setTextureParameter(desc.m_textureBindingNames[b].getHash(), texture);
        }
    }

    // Reaches the whole subtree, which is how a culled node in select hides its descendants too.
    void CTerrainNode::setObjectEnabled(bool enabled)
    {
        if (m_object)
        {
            m_object->setEnabled(enabled);
        }
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                child->setObjectEnabled(enabled);
            }
        }
    }

    // Measured against the uv square, not m_centre and m_halfSize, so the camera and the level of
    // detail distances must be in uv units.
    float CTerrainNode::getDistanceSquared(const SVec3DF& camera) const
    {
        return TerrainQuadtree::getDistanceSquared(camera, m_uvCentre, m_uvHalfSize);
    }

    // The root has no parent to stand in while its data is made, so it is linked at once without
    // waiting for it; a child is linked in endSplit.
    void CTerrainNode::initRoot()
    {
        if (m_parent)
        {
            ORVANE_RAISE(CInvalidOperationException, "This node isn't the root of the surface\n");
        }
        m_dataState = TerrainDataRequested;
        m_textureState = TerrainTextureRequested;
        createHeightmap();
        linkToScene();
    }

    // Scene

    void CTerrainNode::linkToScene()
    {
        if (m_linked)
        {
            ORVANE_RAISE(CInvalidOperationException, "Object should not be already linked to the scene\n");
        }
        CTerrainSurface* face = m_face.get();
        if (m_object && face != nullptr && face->getNode() != nullptr)
        {
            face->getNode()->addChild(m_object.get());
        }
        m_linked = true;
        if (!m_patch)
        {
            ORVANE_RAISE(CInvalidOperationException, "Can't link terrain node without a valid patch\n");
        }
        if (m_object)
        {
            m_object->setMeshInstance(m_patch.get());
            // Makes the previous transform equal to the current one, so a recycled object doesn't
            // seem to have moved here from its last place.
            m_object->storePreviousTransform();
        }
        if (CPlanetSurface* surface = _getPlanetSurface())
        {
            surface->onNodeLinked(this);
        }
    }

    // Undoes linkToScene and also copes with nodes that were not linked yet, such as children
    // dropped in mid-split. The patch stays with the node; releasePatch is a separate step.
    void CTerrainNode::unlinkFromScene()
    {
        if (m_object)
        {
            m_object->setMeshInstance(nullptr);
        }
        CTerrainGenerator* generator = _belongsToPool() ? m_face->getGenerator() : nullptr;
        if (generator != nullptr)
        {
            // Both lists may still name this node, and the generator mustn't go on working for it
            // once it is merged away or recycled.
            generator->cancelRequests(this);
            generator->cancelTextureRequests(this);
        }
        m_dataState = TerrainDataNone;
        m_textureState = TerrainTextureNone;
        if (m_object && m_object->getParent() != nullptr)
        {
            m_object->getParent()->removeChild(m_object.get());
        }
        m_linked = false;
        if (CPlanetSurface* surface = _getPlanetSurface())
        {
            surface->onNodeUnlinked(this);
        }
    }

    // Per-frame passes

    void CTerrainNode::clearSelection()
    {
        // Without this, a wish from the last frame would survive, since select sets m_wanted but
        // doesn't clear it, and canMerge would stay false. During a split the children are visited
        // too.
        m_wanted = false;
        m_selected = false;
        for (bool& flag : m_quadrantFlags)
        {
            flag = false;
        }
        m_referenceNode = nullptr;
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                child->clearSelection();
            }
        }
    }

    // Returns 1 when the node is beyond its level's distance, which leaves its quadrant to the
    // parent, and 2 when the quadrant is dealt with: drawn here, drawn by descendants or culled.
    // Has to run from the root down, as a child finds its reference node through the one its
    // parent has just set.
    std::uint32_t CTerrainNode::select(const SVec3DF& camera)
    {
        m_cameraTerrainPosition = camera;
        CTerrainSurface* face = m_face.get();
        if (face == nullptr)
        {
            return 2;
        }
        CTerrainNode* parent = m_parent.get();
        if (parent == nullptr)
        {
            CTerrainSurface* referenceFace = face->getReferenceFace();
            m_referenceNode = referenceFace != nullptr ? referenceFace->getRoot() : nullptr;
        }
        else
        {
            CTerrainNode* parentReference = parent->m_referenceNode.get();
            // Follows the other face's tree by the same child indices. It is null once that tree
            // isn't split as deep.
            m_referenceNode = parentReference != nullptr ? parentReference->m_children[m_childIndex].get() : nullptr;
        }

        const float* distances = face->getLodTables().m_lodDistances;
        const float d2 = getDistanceSquared(camera);
        // Compared as squares to save a root: with a distance of 200 for this level, a squared
        // distance of 40401 is beyond 40000. The tree's root is exempt, since nothing above it
        // could draw its area.
        if (m_level > 0 && d2 > distances[m_level] * distances[m_level])
        {
            return 1;
        }

        CPlanetSurface* surface = face->getPlanetSurface();
        if (surface != nullptr)
        {
            const SPlanetSurfaceDesc& desc = surface->getDesc();
            // The elevation bounds are only valid once prepareData has finished, so unbuilt nodes
            // aren't culled.
            if (desc.m_cullingMode != 0 && m_level >= desc.m_cullingMinLevel && m_dataState == TerrainDataPatchBuilt)
            {
                const TerrainQuadtree::SNodeElevation own{m_minimumElevation, m_maximumElevation, desc.m_radius};
                TerrainQuadtree::SNodeElevation reference;
                CTerrainNode* referenceNode = m_referenceNode.get();
                CPlanetSurface* referenceSurface = surface->getReferenceSurface();
                if (referenceNode != nullptr)
                {
                    reference = {referenceNode->m_minimumElevation, referenceNode->m_maximumElevation,
                                 referenceSurface != nullptr ? referenceSurface->getDesc().m_radius : 0.0f};
                }
                if (TerrainQuadtree::isElevationCulled(desc.m_cullingMode, desc.m_cullingThreshold,
                                                       desc.m_elevationRange.x, desc.m_elevationRange.y, own,
                                                       referenceNode != nullptr ? &reference : nullptr))
                {
                    setObjectEnabled(false);
                    m_selected = false;
                    // Returning 2 keeps the parent from drawing the culled quadrant in this node's
                    // stead.
                    return 2;
                }
            }
        }

        // 1 for all, so a node without usable children draws its four quadrants itself.
        std::uint32_t results[4] = {1, 1, 1, 1};
        if (m_level != face->getMaxDepth() && d2 <= distances[m_level + 1] * distances[m_level + 1])
        {
            m_wanted = true;
            if (m_split && !m_splitting)
            {
                // If all four answer 2 there is nothing left to draw here, and the node stays
                // unselected. With answers of 2, 1, 2, 2 it draws only quadrant 1, which gives the
                // mask 2.
                bool covered = true;
                for (std::uint32_t k = 0; k < 4; ++k)
                {
                    results[k] = m_children[k]->select(camera);
                    covered = covered && results[k] == 2;
                }
                if (covered)
                {
                    return 2;
                }
            }
        }
        m_selected = true;
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            m_quadrantFlags[k] = results[k] != 2;
        }
        return 2;
    }

    // Counts what is still open in this subtree, so 0 means that it has settled. A finished split
    // returns before going down, and a split just started counts as 1 for the whole subtree.
    std::uint32_t CTerrainNode::update()
    {
        std::uint32_t pending =
            m_dataState == TerrainDataPatchBuilt && m_textureState == TerrainTextureDone ? 0 : 1;
        // A tree change counts as pending too: the children of a split that ends here are first selected,
        // and may split, on the next frame, and a merge changes what the next frame draws.
        if (areChildrenReady())
        {
            endSplit();
            return pending + 1;
        }
        if (canSplit())
        {
            split();
            return 1;
        }
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                pending += child->update();
            }
        }
        if (CTerrainGenerator* generator = m_face ? m_face->getGenerator() : nullptr)
        {
            generator->_onNodeUpdated(this);
        }
        if (CPlanetSurface* surface = _getPlanetSurface())
        {
            surface->onNodeUpdated(this);
        }
        // After the children, whose own merges may have made them leaves in this same call;
        // several levels can fold up in one update.
        if (canMerge())
        {
            merge();
            ++pending;
        }
        return pending;
    }

    // Applies the selection to the scene objects. The horizon test is made just for selected
    // leaves; a split node that fills in for far children is shown without it.
    void CTerrainNode::updateVisibility(const SVec3DD& cameraLocal, bool horizonCulling)
    {
        CTerrainSurface* face = m_face.get();
        if (m_object)
        {
            if (horizonCulling && !m_split && m_selected && face != nullptr)
            {
                const bool hidden = TerrainQuadtree::isBelowHorizon(
                    cameraLocal, m_centre, m_halfSize, face->getEdgeLength(), face->getRadius(),
                    face->getElevationRange().x, face->getOccluderRadius());
                setObjectEnabled(!hidden);
            }
            else
            {
                m_object->setEnabled(m_selected);
            }
        }
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                child->updateVisibility(cameraLocal, horizonCulling);
            }
        }
    }

    void CTerrainNode::updateIndexTables()
    {
        if (m_selected)
        {
            if (!m_patch)
            {
                ORVANE_RAISE(CInvalidOperationException, "Node selected but patch does not exist yet\n");
            }
            const std::uint32_t mask = getQuadrantMask();
            // Spares a buffer change and a callback when the quadrants are as before. An
            // unselected node keeps its old table, as it isn't drawn.
            if (static_cast<std::int32_t>(mask) != m_indexTable)
            {
                setIndexTable(mask);
                if (CPlanetSurface* surface = _getPlanetSurface())
                {
                    surface->onNodeIndexTableChanged(this);
                }
            }
        }
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                child->updateIndexTables();
            }
        }
    }

    // Recycling and queries

    void CTerrainNode::reset()
    {
        // Both calls need m_face, to reach the generator and the patch pool, so they come before
        // the pointers are cleared.
        unlinkFromScene();
        releasePatch();
        m_face = nullptr;
        m_parent = nullptr;
        m_referenceNode = nullptr;
        m_id = ~std::uint64_t{0};
        m_level = 0xFFFFFFFFu;
        m_materialInstance = nullptr;
        for (CRefPtr<CTerrainNode>& child : m_children)
        {
            if (child)
            {
                child->reset();
                child = nullptr;
            }
        }
    }

    void CTerrainNode::collectNodes(CArray<CTerrainNode*>& output)
    {
        // Parents come before their children, and the array takes plain pointers, so it is good
        // only as long as the tree doesn't change.
        output.add(this);
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                child->collectNodes(output);
            }
        }
    }

    // Goes down to the leaf that holds the point and reads its samples. A point on the border of
    // two children goes to the lower index if both contain it, and a point outside the square
    // raises.
    float CTerrainNode::getHeightAt(const SVec3DD& terrain)
    {
        if (!TerrainQuadtree::containsPoint(m_centre, m_halfSize, terrain))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid surface position: not in patch space\n");
        }
        if (m_split)
        {
            for (CRefPtr<CTerrainNode>& child : m_children)
            {
                if (TerrainQuadtree::containsPoint(child->m_centre, child->m_halfSize, terrain))
                {
                    return child->getHeightAt(terrain);
                }
            }
            ORVANE_RAISE(CInvalidOperationException, "Cannot find child node\n");
        }
        const CTerrainSurface* face = m_face.get();
        const SVec2DF range = face != nullptr ? face->getElevationRange() : SVec2DF(0.0f, 1.0f);
        return TerrainQuadtree::getSampleHeightAt(m_samples.get(), m_size, m_centre, m_halfSize, terrain, range.x,
                                                  range.y);
    }

    // Starts at this node and works up: for child 1 of the root's child 2 the array is {1, 2} and
    // the count 2. A root gives a count of 0.
    SVec4DF CTerrainNode::getUVTransform(std::int32_t level) const
    {
        // The child index of this node, then of each ancestor, up to the root.
        std::uint32_t childIndices[64] = {};
        std::uint32_t count = 0;
        for (const CTerrainNode* node = this; node != nullptr && node->m_parent && count < 64;
             node = node->m_parent.get())
        {
            childIndices[count++] = node->m_childIndex;
        }
        return TerrainQuadtree::getUVTransform(level, count, childIndices);
    }

    void CTerrainNode::validate()
    {
        ORVANE_RAISE(CNotImplementedException, "Must be updated\n");
    }
} // namespace Orvane::Engine
