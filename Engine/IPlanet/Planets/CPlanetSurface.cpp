/*
 * Runs the six terrain faces of a planet and answers questions about the height of its ground.
 * init checks a description, then creates, configures and places the faces; before that, or when
 * the description asks for no faces, the slots are null and the loops skip them. update stores the
 * camera position, refines the faces around it, marks the patches cut by the view and then
 * notifies the terrain generator. Events from nodes and faces come in through the handlers and go
 * on to the planet if one is set. Height queries read the material and the description, not the
 * faces.
 */
#include "IPlanet/Planets/CPlanetSurface.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Heightmaps and biome maps are textures: the largest side Direct3D 11 allows.
        constexpr std::uint32_t kMaxTextureSide = 16384;
        // The faces' distance tables hold 32 levels and the selection reads the one after the deepest.
        constexpr std::uint32_t kMaxDepthLevel = 31;
        // Bindings draw on the node's procedural textures 0 to 7, or its heightmap (-1).
        constexpr std::int32_t kMaxBindingSource = 7;
        // Distance of the four ground taps around the camera, in local units.
        constexpr double kGroundTapOffset = 0.1;

        // Row 1 of each matrix is the face's outward axis.
        constexpr float kFaceRows[CPlanetSurface::FaceCount][16] = {
            {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1},
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},   {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1},
            {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1},  {-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1},
        };
        // The 16 values are copied in the order they are written, so each group of four in the
        // table is one row of the matrix.
        SMatrix44F rowsToMatrix(const float (&rows)[16])
        {
            SMatrix44F matrix;
            std::copy(rows, rows + 16, matrix.m);
            return matrix;
        }

        // In face order the outward axes are +X, -X, +Y, -Y, +Z and -Z. The matrices live as long
        // as the program, which lets getFaceMatrix return a reference.
        const SMatrix44F kFaceMatrices[CPlanetSurface::FaceCount] = {
            rowsToMatrix(kFaceRows[0]), rowsToMatrix(kFaceRows[1]), rowsToMatrix(kFaceRows[2]),
            rowsToMatrix(kFaceRows[3]), rowsToMatrix(kFaceRows[4]), rowsToMatrix(kFaceRows[5]),
        };

        // Called before a face number is used as an index, since the tables have exactly FaceCount
        // entries.
        void checkFace(std::uint32_t face)
        {
            if (face >= CPlanetSurface::FaceCount)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid face ID\n");
            }
        }

        // The tangent frame of a direction: t1 across the X axis (zero when the direction is on it), t2 = n x t1.
        void tangents(const SVec3DD& n, SVec3DD& t1, SVec3DD& t2)
        {
            // For the direction (0, 1, 0) this gives t1 = (0, 0, 1) and t2 = (1, 0, 0). When t1 is
            // zero, t2 is zero as well.
            t1 = SVec3DD(1.0, 0.0, 0.0).cross(n).normalized();
            t2 = n.cross(t1);
        }

        // Whether some corner of an object's box lies outside the view's sides (with a margin for a jittered
        // projection) or in front of its near plane: a rasteriser without a guard band clips such a draw.
        bool reachesPastView(CObject& object, const SMatrix44D& view, const SMatrix44F& projection)
        {
            const SBox3DD& box = object.getLocalBox().getBox();
            if (box.isEmpty())
            {
                return false;
            }
            const SMatrix44D& world = object.getWorldMatrix();
            const float* p = projection.m;
            for (int corner = 0; corner < 8; ++corner)
            {
                // The three bits of corner choose min or max for x, y and z: corner 5 takes max x,
                // min y and max z.
                const SVec3DD local((corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                                    (corner & 4) != 0 ? box.max.z : box.min.z);
                const SVec3DD v = view.transformPoint(world.transformPoint(local));
                // The point is multiplied as a row vector, so p[12] to p[15] hold the translation
                // row.
                const double x = v.x * p[0] + v.y * p[4] + v.z * p[8] + p[12];
                const double y = v.x * p[1] + v.y * p[5] + v.z * p[9] + p[13];
                const double z = v.x * p[2] + v.y * p[6] + v.z * p[10] + p[14];
                const double w = v.x * p[3] + v.y * p[7] + v.z * p[11] + p[15];
                // The margin pulls the sides in by 2 percent: with w = 10, an x of 9.9 already
                // counts as outside because it is above 9.8.
                const double side = 0.98 * w;
                // A corner with w at or below 0 is not in front of the camera and its x and y
                // cannot be compared with the sides, so it counts as outside. The negated test
                // also catches a w that is not a number.
                if (!(w > 0.0) || std::fabs(x) > side || std::fabs(y) > side || z < 0.0)
                {
                    return true;
                }
            }
            return false;
        }
    } // namespace

    CPlanetSurface::CPlanetSurface(CScene* scene, CNameTag name, CTerrainPatchPool* patchPool)
        : CSceneResource(name, scene, 0), m_patchPool(patchPool)
    {
    }

    CPlanetSurface::~CPlanetSurface()
    {
        m_node = nullptr;
        for (CTerrainSurface*& face : m_surfaces)
        {
            if (face != nullptr)
            {
                // The slots are raw pointers to faces created with new in init, so the reference
                // held by each has to be released by hand.
                face->release();
                face = nullptr;
            }
        }
    }

    // Calls one event method on the planet through its event interface, so each handler only names
    // the event. Without a planet the event is dropped.
    template <typename TArgument>
    void CPlanetSurface::_forward(void (IPlanetTerrainEvents::*event)(TArgument*), TArgument* argument)
    {
        if (m_planet != nullptr)
        {
            (static_cast<IPlanetTerrainEvents*>(m_planet)->*event)(argument);
        }
    }

    void CPlanetSurface::onNodeHeightmapCreated(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeHeightmapCreated, node);
    }
    void CPlanetSurface::onNodeDeleted(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeDeleted, node);
    }
    void CPlanetSurface::onNodePatchBuilt(CTerrainNode* node)
    {
        // The order is set before the event goes on, so the planet sees the node's object with its
        // order in place.
        _setNodeRenderOrder(node);
        _forward(&IPlanetTerrainEvents::onNodePatchBuilt, node);
    }
    void CPlanetSurface::onNodeNotify(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeNotify, node);
    }
    void CPlanetSurface::onNodeIndexTableChanged(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeIndexTableChanged, node);
    }
    void CPlanetSurface::onNodeLinked(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeLinked, node);
    }
    void CPlanetSurface::onNodeUnlinked(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeUnlinked, node);
    }
    void CPlanetSurface::onNodeSplit(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeSplit, node);
    }
    void CPlanetSurface::onNodeMerged(CTerrainNode* node)
    {
        _forward(&IPlanetTerrainEvents::onNodeMerged, node);
    }
    void CPlanetSurface::onNodeUpdated(CTerrainNode* node)
    {
        // Setting the order again on each node update lets a changed planet order or offset reach
        // objects that already exist.
        _setNodeRenderOrder(node);
        _forward(&IPlanetTerrainEvents::onNodeUpdated, node);
    }
    void CPlanetSurface::onSurfaceRootCreated(CTerrainSurface* face)
    {
        _forward(&IPlanetTerrainEvents::onSurfaceRootCreated, face);
    }
    void CPlanetSurface::onSurfaceUpdated(CTerrainSurface* face)
    {
        _forward(&IPlanetTerrainEvents::onSurfaceUpdated, face);
    }

    void CPlanetSurface::_setNodeRenderOrder(CTerrainNode* node) const
    {
        // A node may have no object to draw, in which case there is nothing to order.
        if (node != nullptr && node->getObject() != nullptr)
        {
            node->getObject()->m_transparentSortOrder = static_cast<std::uint32_t>(getNodeRenderOrder());
        }
    }

    std::int32_t CPlanetSurface::getNodeRenderOrder() const
    {
        const std::int32_t planetOrder = m_planet != nullptr ? m_planet->getRenderOrder() : 0;
        return planetOrder + static_cast<std::int32_t>(m_renderOrderOffset);
    }

    // Raises on the first value out of range and changes nothing. The layered flag is passed in
    // because it depends on the type of the material, which init finds out.
    void CPlanetSurface::checkDesc(const SPlanetSurfaceDesc& desc, bool layeredMaterial)
    {
        if (desc.m_detailDistance < 2.0f)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Detail distance must be >= 2.0\n");
        }
        if (desc.m_detailBalance < 2.0f)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Detail balance must be >= 2.0\n");
        }
        // Written as a negated range test so that a value that is not a number is refused too.
        if (!(desc.m_morphRatio >= 0.0f && desc.m_morphRatio <= 1.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Morping ratio must be in [0-1]\n");
        }
        if (desc.m_maxDepthLevel < 1 || desc.m_maxDepthLevel > kMaxDepthLevel)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Max depth level must be in [1-31]\n");
        }
        if (desc.m_heightmapSize > kMaxTextureSide)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Heightmap size must be <= 16384\n");
        }
        if (desc.m_biomeMapSize > kMaxTextureSide)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Biome map size must be <= 16384\n");
        }
        // A heightmap size of 0 is accepted as long as the material is not a layered one.
        if (desc.m_heightmapSize == 0 && layeredMaterial)
        {
            ORVANE_RAISE(CInvalidArgumentException, "A layered material needs a heightmap size above 0\n");
        }
        // The count is checked before the loop because it bounds the reads from the array of
        // sources; entries beyond the count are not looked at.
        if (desc.m_textureBindingCount > SPlanetSurfaceDesc::MaxTextureBindings)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture binding count must be <= 8\n");
        }
        for (std::uint32_t i = 0; i < desc.m_textureBindingCount; ++i)
        {
            if (desc.m_textureBindingSources[i] < -1 || desc.m_textureBindingSources[i] > kMaxBindingSource)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Texture binding source must be in [-1-7]\n");
            }
        }
    }

    // Meant to run once per surface, since it fills the face slots without looking at what they
    // hold.
    void CPlanetSurface::init(const SPlanetSurfaceDesc& desc)
    {
        // The check comes before the description is stored, so a refused one leaves the surface
        // unchanged. A missing material counts as not layered.
        checkDesc(desc, dynamic_cast<CCompiledPlanetLayeredMaterial*>(desc.m_material.get()) != nullptr);
        m_desc = desc;
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_node = m_scene->getResourceManager()->createTransformNode(CNameTag());
        }
        // This is a plain copy of the pointer kept in m_desc; setReferenceSurface changes both
        // together.
        m_referenceSurface = m_desc.m_referenceSurface.get();
        // Without faces the node and the description are still set, which is enough for getHeight,
        // getSurfacePosition and toLocal.
        if (!m_desc.m_createFaces)
        {
            return;
        }
        auto* planetManager = dynamic_cast<CPlanetManager*>(getManager());
        CTerrainManager* terrainManager = planetManager != nullptr ? planetManager->getTerrainManager() : nullptr;
        if (terrainManager == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid terrain manager\n");
        }
        // All six faces draw their nodes from the one manager that belongs to this patch size.
        CTerrainNodeManager* nodePool = terrainManager->getNodeManager(m_desc.m_patchSize);
        for (std::uint32_t i = 0; i < FaceCount; ++i)
        {
            auto* face = new CTerrainSurface(this, getFaceName(i), nodePool, i, m_desc.m_radius);
            m_surfaces[i] = face;
            // Depth, culling, ranges and the reference face are set before createRoot, so the root
            // is created on a fully configured face.
            face->setMaxDepth(m_desc.m_maxDepthLevel);
            face->setCullingParameters(m_desc.m_horizonCulling, m_desc.m_cullingAngle, m_desc.m_occluderRadius);
            face->setTransformType(static_cast<TTerrainTransformType>(m_desc.m_transformType));
            face->setElevationRange(m_desc.m_elevationRange);
            for (std::uint32_t k = 0; k < CTerrainSurface::UVSetCount; ++k)
            {
                face->setUVSetId(k, m_desc.m_uvSets[k]);
            }
            face->setFractalLevel(m_desc.m_fractalLevel);
            if (m_referenceSurface != nullptr)
            {
                // Faces are paired by index. A reference surface that has no faces hands over null
                // here.
                face->setReferenceFace(m_referenceSurface->m_surfaces[i]);
            }
            // Without a renderer no root is created, and a face that has no node is not placed
            // either.
            if (m_scene != nullptr && m_scene->getRenderer() != nullptr)
            {
                face->createRoot();
            }
            if (face->getNode() != nullptr)
            {
                placeFaceNode(face->getNode(), i);
            }
        }
    }

    // Maps the material's value linearly onto the elevation range. With a range of -1000 to 9000,
    // a value of 0.25 gives -1000 + 10000 * 0.25 = 1500. Without a layered material the height is
    // 0 whatever the range, so the ground is the plain sphere.
    float CPlanetSurface::getHeight(const SVec3DD& position)
    {
        const auto* layered = dynamic_cast<const CCompiledPlanetLayeredMaterial*>(m_desc.m_material.get());
        if (layered == nullptr)
        {
            return 0.0f;
        }
        const float unit = layered->getHeight(position);
        const SVec2DF& range = m_desc.m_elevationRange;
        return range.x + (range.y - range.x) * unit;
    }

    // With a zero offset getSurfacePosition moves the point along the direction only.
    void CPlanetSurface::getTangentOffset(SVec2DF& offset)
    {
        offset = SVec2DF(0.0f, 0.0f);
    }

    // The result is in the surface's own frame, not in world space. With a radius of 6000 and a
    // height of 1500, the direction (0, 1, 0) gives (0, 7500, 0).
    void CPlanetSurface::getSurfacePosition(SVec3DD& output, const SVec3DD& direction)
    {
        // The tolerance is about 0.00000012, so a length of 1.000001 is already refused.
        if (std::fabs(direction.length() - 1.0) > static_cast<double>(FLT_EPSILON))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Input direction isn't normalized\n");
        }
        // Every face has the surface's radius: without faces the description gives it.
        const double radius = m_desc.m_radius;
        SVec2DF offset;
        getTangentOffset(offset);
        SVec3DD t1;
        SVec3DD t2;
        tangents(direction, t1, t2);
        output = direction.scaled(radius + getHeight(direction)) + t2.scaled(offset.x) + t1.scaled(offset.y);
    }

    void CPlanetSurface::_storeCameraPosition(CCamera* camera)
    {
        m_cameraPosition = camera->getWorldPosition();
    }

    void CPlanetSurface::_markPatchesCutByView(CCamera* camera)
    {
        const SMatrix44D& view = camera->getViewMatrix();
        const SMatrix44F& projection = camera->getProjectionMatrix();
        CArray<CTerrainNode*> nodes;
        collectNodes(nodes);
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            CTerrainPatch* patch = nodes[i]->getPatch();
            CObject* object = nodes[i]->getObject();
            if (patch != nullptr && object != nullptr)
            {
                // A node that is not selected gets false, which clears a mark left from an earlier
                // view.
                patch->setCutByView(nodes[i]->isSelected() && reachesPastView(*object, view, projection));
            }
        }
    }

    // Returns true only if every face reports true. Without a camera the faces refine around the
    // last stored position and the patch marks stay as they are.
    bool CPlanetSurface::update(CCamera* camera, float dt)
    {
        if (camera != nullptr)
        {
            _storeCameraPosition(camera);
        }
        bool complete = true;
        for (CTerrainSurface* face : m_surfaces)
        {
            if (face != nullptr)
            {
                // The call stands on the left of && so that each face is updated even after
                // another has returned false; the other way round the remaining faces would be
                // skipped.
                complete = face->update(m_cameraPosition, dt) && complete;
            }
        }
        if (camera != nullptr)
        {
            // This has to follow the face updates, because it reads which nodes they have
            // selected.
            _markPatchesCutByView(camera);
        }
        CTerrainGenerator* generator = nullptr;
        for (const CTerrainSurface* face : m_surfaces)
        {
            // The first generator found is enough: it is notified once for the whole surface,
            // after all faces are done. The pointer stays null if no face has one.
            if (face != nullptr && (generator = face->getGenerator()) != nullptr)
            {
                break;
            }
        }
        if (generator != nullptr)
        {
            generator->_onPlanetSurfaceUpdated(this);
        }
        return complete;
    }

    // Lowers the camera along its direction from the centre by the height of the ground below it.
    // What remains is the radius plus the altitude above ground: with a radius of 6000, ground at
    // 105 and the camera at 6205, the result lies at 6100. Input and output are in world space.
    SVec3DD CPlanetSurface::getGroundRelativePosition(const SVec3DD& cameraWorld)
    {
        SVec3DD p;
        toLocal(p, cameraWorld);
        const double length = p.length();
        // At the exact centre there is no direction, so n stays at its default instead of being
        // divided by 0.
        const SVec3DD n = length != 0.0 ? p / length : SVec3DD();
        SVec3DD t1;
        SVec3DD t2;
        tangents(n, t1, t2);
        const float h0 = getHeight(n);
        const float h1 = getHeight((p + t2.scaled(kGroundTapOffset)).normalized());
        const float h2 = getHeight((p - t2.scaled(kGroundTapOffset)).normalized());
        const float h3 = getHeight((p + t1.scaled(kGroundTapOffset)).normalized());
        const float h4 = getHeight((p - t1.scaled(kGroundTapOffset)).normalized());
        // The centre counts half and each tap an eighth, so the weights add up to 1. A centre of
        // 100 with taps of 120, 80, 100 and 140 gives 55 + 50 = 105. On the X axis the tangents
        // are zero, all taps fall on the centre and the result is h0.
        const float height = (h1 + h2 + h3 + h4) * 0.125f + h0 * 0.5f;
        const SVec3DD q = p - n.scaled(height);
        return m_node ? m_node->getWorldMatrix().transformPoint(q) : q;
    }

    // Unlike update, this insists on a camera, marks no patches and does not notify the generator.
    void CPlanetSurface::updateGroundRelative(CCamera* camera)
    {
        if (camera == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid camera\n");
        }
        // The true camera position is stored, not the lowered point, so a later update without a
        // camera refines around the real place.
        _storeCameraPosition(camera);
        // The faces refine around this point, with no time step.
        const SVec3DD ground = getGroundRelativePosition(m_cameraPosition);
        for (CTerrainSurface* face : m_surfaces)
        {
            if (face != nullptr)
            {
                face->update(ground, 0.0f);
            }
        }
    }

    void CPlanetSurface::validate()
    {
        for (CTerrainSurface* face : m_surfaces)
        {
            if (face != nullptr)
            {
                face->validate();
            }
        }
    }

    void CPlanetSurface::collectNodes(CArray<CTerrainNode*>& output)
    {
        for (CTerrainSurface* face : m_surfaces)
        {
            if (face != nullptr)
            {
                face->collectNodes(output);
            }
        }
    }

    // Without a node the surface's frame is taken to be the world's, which matches the fallback in
    // getGroundRelativePosition.
    void CPlanetSurface::toLocal(SVec3DD& output, const SVec3DD& world)
    {
        output = m_node ? m_node->getInverseWorldMatrix().transformPoint(world) : world;
    }

    // Fills both arrays from the front with the faces the box touches and returns how many there
    // are. Both need room for FaceCount entries, as every face may match. If only faces 2 and 4
    // match, faceIds starts with 2, 4 and the result is 2.
    std::uint32_t CPlanetSurface::findFaces(const SBox3DD& worldBox, SBox3DD* faceBoxes, std::uint32_t* faceIds)
    {
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < FaceCount; ++i)
        {
            CTerrainSurface* face = m_surfaces[i];
            if (face == nullptr)
            {
                continue;
            }
            const SBox3DD local =
                face->getNode() != nullptr ? worldBox.transformed(face->getNode()->getInverseWorldMatrix()) : worldBox;
            // The box is written to the next free slot; on a miss count stays the same and the
            // following face reuses that slot.
            if (face->boxToTerrain(local, faceBoxes[count]))
            {
                faceIds[count] = i;
                ++count;
            }
        }
        return count;
    }

    // Null removes the reference from every face. The reference's face pointers are read at this
    // moment, so it should have its faces before it is passed in.
    void CPlanetSurface::setReferenceSurface(CPlanetSurface* reference)
    {
        m_desc.m_referenceSurface = reference;
        m_referenceSurface = reference;
        for (std::uint32_t i = 0; i < FaceCount; ++i)
        {
            if (m_surfaces[i] != nullptr)
            {
                m_surfaces[i]->setReferenceFace(reference != nullptr ? reference->m_surfaces[i] : nullptr);
            }
        }
    }

    const SMatrix44F& CPlanetSurface::getFaceMatrix(std::uint32_t face)
    {
        checkFace(face);
        return kFaceMatrices[face];
    }

    // Null for a surface without faces; only a number out of range raises.
    CTerrainSurface* CPlanetSurface::getFace(std::uint32_t face) const
    {
        checkFace(face);
        return m_surfaces[face];
    }

    // The face number is appended to the surface's name, so face 2 of "Ground" is "Ground_2".
    CString CPlanetSurface::getFaceName(std::uint32_t face) const
    {
        CString suffix;
        suffix.format("_%u", face);
        return m_name.getString() + suffix;
    }

    // Puts the node at the centre of its cube side, half an edge out along the face's axis, and
    // turns it to match. Face 3 points along -Y and so sits at (0, -halfEdge, 0).
    void CPlanetSurface::placeFaceNode(CTransformNode* faceNode, std::uint32_t face)
    {
        const SMatrix44F& matrix = getFaceMatrix(face);
        const double halfEdge = static_cast<double>(m_desc.m_radius * FaceEdgeFactor) * 0.5;
        faceNode->setPosition(SVec3DD(matrix.getRowXYZ(1)).scaled(halfEdge));
        faceNode->setRotationMatrix(matrix);
        // As a child of m_node the face follows the surface when it moves; without m_node it keeps
        // this placement with no parent set here.
        if (m_node)
        {
            m_node->addChild(faceNode);
        }
    }
} // namespace Orvane::Engine
