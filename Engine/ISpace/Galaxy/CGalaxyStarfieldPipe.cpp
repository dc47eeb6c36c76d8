/*
 * Draws the stars of a galaxy's leaf nodes as points, with one vertex buffer cached per node. The
 * galaxy reports node changes through the listener calls, which update a hash map of per-node
 * records and raise a changed flag. The off-screen step then places a private camera at the galaxy
 * pipe's observer and, if the flag is up, rebuilds the marked leaves within range. The on-screen
 * step gathers the stars of the current, visible leaves into one dynamic buffer and draws them. It
 * depends on the camera and the stamps left by the off-screen step, so that step has to run first.
 */
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/SViewport.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace StarfieldDetail
    {
        // Indexed by star class. makeVertex clamps the class to 12, so the table needs all 13
        // rows, and it copies the four bytes of a row unchanged into the vertex.
        constexpr std::uint8_t ClassColors[13][4] = {
            {50, 122, 255, 255},  {150, 180, 255, 255}, {195, 210, 255, 255}, {248, 247, 255, 255},
            {255, 244, 234, 255}, {255, 210, 161, 255}, {255, 204, 111, 255}, {255, 193, 79, 255},
            {251, 150, 83, 255},  {240, 105, 84, 255},  {220, 67, 40, 255},   {190, 43, 17, 255},
            {150, 35, 12, 255},
        };
        // Class 0's maximum: brightness is scaled by it before the exponent.
        constexpr float BrightestStar = 200000.0f;

        // Position, colour and texture coordinate 0: a star's vertex.
        CRefPtr<CVertexFormat> starFormat(C3DRenderer* renderer)
        {
            // The components add up to 12 + 4 + 16 = 32 bytes and have to match SStarVertex in
            // order and size, because vertices are copied into the buffers as raw memory. The
            // static leaf buffers and the dynamic batch buffer share this format, so one technique
            // draws both.
            CRefPtr<CVertexFormat> format = renderer->createVertexFormat();
            format->clear();
            format->addComponent(static_cast<std::int32_t>(TVertexComponent::Position), 12);
            format->addComponent(static_cast<std::int32_t>(TVertexComponent::Color), 4);
            format->addComponent(static_cast<std::int32_t>(TVertexComponent::TexCoord0), 16);
            format->commit();
            return format;
        }

        // A constant that the technique does not have is skipped without an error.
        void setConstant(CShaderTechnique* technique, const char* name, const SVec3DF& value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setVector3(value);
            }
        }
    } // namespace StarfieldDetail

    CGalaxyNodeDataMap::CGalaxyNodeDataMap()
    {
        // The buckets must exist before the first lookup, since _bucket takes the address modulo
        // their number and zero buckets would mean a division by zero.
        clear();
    }

    std::uint64_t CGalaxyNodeDataMap::_bucket(const CGalaxyNode* node) const
    {
        // The result depends on the current bucket count, so an index computed before a rehash or
        // a clear must not be used after it.
        return reinterpret_cast<std::uintptr_t>(node) % m_keys.getSize();
    }

    // Keys and values lie in parallel arrays: the position of the key in its bucket is also the
    // position of the record. The pointer leads into the bucket's array, so a later insert or
    // removal may leave it pointing at the wrong place. Returns null for an unknown node.
    SGalaxyNodeData* CGalaxyNodeDataMap::find(const CGalaxyNode* node)
    {
        const std::uint64_t b = _bucket(node);
        const CArray<CGalaxyNode*>& keys = m_keys[b];
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            if (keys[i] == node)
            {
                return &m_values[b][i];
            }
        }
        return nullptr;
    }

    SGalaxyNodeData& CGalaxyNodeDataMap::findOrInsert(CGalaxyNode* node)
    {
        if (SGalaxyNodeData* found = find(node))
        {
            return *found;
        }
        SGalaxyNodeData record;
        record.m_node = node;
        // A new node counts as a leaf until onNodeSplit says otherwise.
        record.m_leaf = true;
        m_keys[_bucket(node)].add(node);
        m_values[_bucket(node)].add(std::move(record));
        // With the threshold at twice LoadFactor records per bucket, size / LoadFactor comes to
        // twice the present bucket count, so each growth roughly doubles the table. The floor of
        // 256 keeps a small table from getting fewer buckets than that.
        if (++m_size >= m_threshold)
        {
            _rehash(std::max<std::uint64_t>(256, m_size / LoadFactor));
        }
        // Looked up again because the rehash may just have moved the record to another bucket.
        return *find(node);
    }

    bool CGalaxyNodeDataMap::remove(const CGalaxyNode* node)
    {
        const std::uint64_t b = _bucket(node);
        CArray<CGalaxyNode*>& keys = m_keys[b];
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            if (keys[i] == node)
            {
                // Both arrays lose the same index, which keeps keys and records paired. The bucket
                // count stays as it is; clear is what brings it back to the initial size.
                keys.removeAt(i);
                m_values[b].removeAt(i);
                --m_size;
                return true;
            }
        }
        return false;
    }

    void CGalaxyNodeDataMap::clear()
    {
        m_keys = CArray<CArray<CGalaxyNode*>>(InitialBuckets);
        m_values = CArray<CArray<SGalaxyNodeData>>(InitialBuckets);
        m_size = 0;
        m_threshold = 2 * LoadFactor * InitialBuckets;
    }

    void CGalaxyNodeDataMap::_rehash(std::uint64_t buckets)
    {
        // The old buckets are moved out first and the new ones put in place before any key is
        // placed, because _bucket reads the size of m_keys. The records are moved along with their
        // vertex buffers, so no leaf has to be rebuilt, and m_size does not change.
        CArray<CArray<CGalaxyNode*>> oldKeys(std::move(m_keys));
        CArray<CArray<SGalaxyNodeData>> oldValues(std::move(m_values));
        m_keys = CArray<CArray<CGalaxyNode*>>(buckets);
        m_values = CArray<CArray<SGalaxyNodeData>>(buckets);
        for (std::uint64_t b = 0; b < oldKeys.getSize(); ++b)
        {
            for (std::uint64_t i = 0; i < oldKeys[b].getSize(); ++i)
            {
                const std::uint64_t target = _bucket(oldKeys[b][i]);
                m_keys[target].add(oldKeys[b][i]);
                m_values[target].add(std::move(oldValues[b][i]));
            }
        }
        m_threshold = 2 * LoadFactor * buckets;
    }

    CGalaxyStarfieldPipe::CGalaxyStarfieldPipe(CScene* scene, const CNameTag& name, CGalaxyPipe* galaxyPipe)
        : CRenderPipe(scene, name), m_galaxyPipe(galaxyPipe)
    {
        // The destructor does not run for an object whose constructor throws, so the handler below
        // has to undo the work itself, above all the listener registration, which would otherwise
        // leave the galaxy with a dangling pointer.
        try
        {
            C3DRenderer* renderer = getRenderer();
            CShaderManager* shaders = renderer->getShaderManager();
            CRefPtr<CGeometryShader> geometry = shaders->findGeometryShader(CNameTag("_orvane_gsAntiAliasedStars"));
            if (!geometry)
            {
                ORVANE_RAISE(CInvalidOperationException, "Could not locate antialiased point geometry shader\n");
            }
            CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag("_orvane_vsAntiAliasedStars"));
            if (!vertex)
            {
                ORVANE_RAISE(CInvalidOperationException, "Could not locate antialiased point vertex shader\n");
            }
            CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag("_orvane_psAntiAliasedStars"));
            if (!pixel)
            {
                ORVANE_RAISE(CInvalidOperationException, "Could not locate antialiased point pixel shader\n");
            }
            m_technique = shaders->createTechnique(CNameTag("_orvane_antiAliasedStarsTech"), vertex.get(), pixel.get(),
                                                   geometry.get());
            // Bound to the renderer's matrices, which is why _renderOnScreen sets projection, view
            // and world instead of writing this constant.
            m_technique->setConstantBinding(m_technique->findConstantId(CString("g_matWVP")),
                                            TShaderConstantBinding::WorldViewProjection);

            // Registered after the shader lookups that can raise. The flag follows the call, so
            // that _releaseMembers removes the listener only if this pipe installed it.
            m_galaxyPipe->getGalaxy()->setListener(this);
            m_listening = true;

            CGalaxyBackgroundPipe::createAdditiveStates(renderer, m_blendState, m_depthState, m_rasterState);

            m_camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag::fromID(CNameTag::UnnamedID));
        }
        catch (...)
        {
            _releaseMembers();
            throw;
        }
    }

    CGalaxyStarfieldPipe::~CGalaxyStarfieldPipe()
    {
        _releaseMembers();
    }

    // Serves both the destructor and a failed construction, so it has to cope with members that
    // were not set yet. The listener is taken off before the node map is cleared, so that the
    // galaxy does not report nodes to a pipe being torn down.
    void CGalaxyStarfieldPipe::_releaseMembers()
    {
        m_camera = nullptr;
        m_batchBuffer = nullptr;
        if (m_listening)
        {
            m_listening = false;
            m_galaxyPipe->getGalaxy()->setListener(nullptr);
        }
        m_nodeList.clear();
        m_starList.clear();
        m_vertexList.clear();
        m_nodeData.clear();
        m_rasterState = nullptr;
        m_depthState = nullptr;
        m_blendState = nullptr;
        m_technique = nullptr;
    }

    void CGalaxyStarfieldPipe::onNodeCreated(CGalaxyNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Marks the record even if the node was already known, so its buffer is built again the
        // next time the leaf is found in range.
        m_nodeData.findOrInsert(node).m_rebuild = true;
        m_changed = true;
    }

    void CGalaxyStarfieldPipe::onNodeDestroyed(CGalaxyNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The record holds a plain node pointer that _renderOnScreen follows for the box, so it
        // has to go when the node does. Its reference to the vertex buffer goes with it.
        m_nodeData.remove(node);
        m_changed = true;
    }

    void CGalaxyStarfieldPipe::onNodeSplit(CGalaxyNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (SGalaxyNodeData* record = m_nodeData.find(node))
        {
            // Stops the node's own stars from being drawn, while the buffer stays in the record
            // for a later merge.
            record->m_leaf = false;
        }
        m_changed = true;
    }

    void CGalaxyStarfieldPipe::onNodeMerged(CGalaxyNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The merged node takes back the stars it had, so its old buffer still holds them.
        if (SGalaxyNodeData* record = m_nodeData.find(node))
        {
            record->m_leaf = true;
        }
        m_changed = true;
    }

    void CGalaxyStarfieldPipe::setBrightnessExponent(float exponent)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The exponent is baked into the vertices by makeVertex, so a change costs a new buffer
        // for each leaf in range; an equal value is dropped here to avoid that. Leaves out of
        // range keep their mark until they are collected again.
        if (exponent == m_brightnessExponent)
        {
            return;
        }
        m_brightnessExponent = exponent;
        m_nodeData.forEach([](SGalaxyNodeData& record) { record.m_rebuild = true; });
        m_changed = true;
    }

    float CGalaxyStarfieldPipe::levelRange(std::uint32_t level)
    {
        // 125 x 2^(12 - level): level 0 gives 512000, level 12 gives 125 and level 13 gives 62.5,
        // so each deeper level halves the range.
        return std::ldexp(125.0f, 12 - static_cast<int>(level));
    }

    SStarVertex CGalaxyStarfieldPipe::makeVertex(const SGalaxyStar& star, float exponent)
    {
        using namespace StarfieldDetail;
        // Four values are drawn per star, so the seed is spread by four to keep neighbouring seeds
        // apart: seed 5 uses 20 to 23 and seed 6 starts at 24.
        const std::uint32_t seed = star.m_seed * 4u;
        const SVec3DF cell = star.getPosition();
        SStarVertex vertex;
        // Moves the star by up to half a unit on each axis from its stored position.
        vertex.m_position = SVec3DF(cell.x + hashRandom(seed, -0.5f, 0.5f), cell.y + hashRandom(seed + 1, -0.5f, 0.5f),
                                    cell.z + hashRandom(seed + 2, -0.5f, 0.5f));
        // Both tables below are indexed with this, so a class above 12 takes the last row instead
        // of reading past the end.
        const std::uint32_t starClass = std::min<std::uint32_t>(star.m_class, 12);
        for (int i = 0; i < 4; ++i)
        {
            vertex.m_color[i] = ClassColors[starClass][i];
        }
        const SStarfieldRange& range = g_starfieldRanges[starClass];
        float b = hashRandom(seed + 3, range.m_min, range.m_max);
        // Scaled to 0..1 so that the exponent bends the curve but leaves the maximum in place.
        // With an exponent of 0.5, a brightness of 50000 becomes 0.25, then 0.5, and is stored as
        // 100000, while 200000 stays 200000.
        b = std::clamp(b / BrightestStar, 0.0f, 1.0f);
        b = std::pow(b, exponent);
        vertex.m_texCoord[0] = levelRange(star.m_level);
        vertex.m_texCoord[1] = b * BrightestStar;
        vertex.m_texCoord[2] = 0.0f;
        vertex.m_texCoord[3] = 0.0f;
        return vertex;
    }

    void CGalaxyStarfieldPipe::_renderOffscreen(CCamera* camera)
    {
        // The type bit is checked before the static_cast below, which does no check of its own.
        if (camera == nullptr || (camera->getTypeMask() & PerspectiveCameraBit) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Starfield pipe can only handle perspective cameras\n");
        }
        auto* perspective = static_cast<CPerspectiveCamera*>(camera);
        m_camera->setFieldOfView(perspective->getFov());
        m_camera->setAspectRatio(perspective->getAspectRatio());
        // The planes are not taken from the scene's camera, since the stars lie in the galaxy's
        // frame and need a depth range of their own.
        m_camera->setNearPlane(1e-5f);
        m_camera->setFarPlane(1000000.0f);
        const SVec3DF& observer = m_galaxyPipe->getObserverPosition();
        m_camera->setPosition(SVec3DD(observer.x, observer.y, observer.z));
        // The stars lie in the galaxy's frame, which the galaxy pipe's orientation turns in the world as it
        // turns the sky box: the camera looks into that frame turned back by it.
        SMatrix44F back = m_galaxyPipe->m_orientation;
        // For a pure rotation the transpose is the inverse.
        back.transpose();
        m_camera->setRotationMatrix(camera->getWorldOrientation().toMatrix() * back);
        if (m_changed)
        {
            _rebuild();
        }
    }

    void CGalaxyStarfieldPipe::_rebuild()
    {
        m_changed = false;
        // Leaves collected below receive this number. A record that keeps an older stamp is out of
        // range and is skipped when drawing, yet it holds on to its buffer and can come back
        // without being rebuilt.
        ++m_rebuildCounter;
        const SVec3DF q = m_galaxyPipe->getObserverPosition();
        const SVec3DF r(m_range, m_range, m_range);
        m_nodeList.clear();
        m_galaxyPipe->getGalaxy()->getRootNode()->collectLeavesInBox(q - r, q + r, m_nodeList, 1);
        C3DRenderer* renderer = getRenderer();
        for (std::uint64_t n = 0; n < m_nodeList.getSize(); ++n)
        {
            CGalaxyNode* node = m_nodeList[n];
            SGalaxyNodeData* record = m_nodeData.find(node);
            // Records are inserted by onNodeCreated, so a leaf without one was not announced to
            // this listener.
            if (record == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid node data\n");
            }
            record->m_stamp = m_rebuildCounter;
            if (!record->m_rebuild)
            {
                continue;
            }
            record->m_rebuild = false;
            // Buffer and count are reset together, and the count is set again only after the new
            // buffer exists. If a step between them raises, the draw skips the record.
            record->m_vertexBuffer = nullptr;
            record->m_starCount = 0;
            CRefPtr<CVertexFormat> format = StarfieldDetail::starFormat(renderer);
            m_starList.clear();
            node->collectStars(m_starList);
            if (m_starList.getSize() == 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid stars count\n");
            }
            m_vertexList.clear();
            m_vertexList.reserve(m_starList.getSize());
            for (std::uint64_t s = 0; s < m_starList.getSize(); ++s)
            {
                m_vertexList.add(makeVertex(m_starList[s], m_brightnessExponent));
            }
            // The copy in memory is what lets _renderOnScreen gather many leaves into one draw
            // without reading back from the graphics device.
            record->m_vertexBuffer =
                renderer->createVertexBuffer(format.get(), TBufferUsage::Static, m_vertexList.getData(),
                                             static_cast<std::uint32_t>(m_vertexList.getSize()), CBuffer::CpuCopy);
            record->m_starCount = m_vertexList.getSize();
            // Called for each rebuilt leaf, so the loading screen keeps being updated during a
            // long rebuild.
            renderer->updateLoadingScreen(C3DRenderer::LoadingScreenInterval);
        }
    }

    void CGalaxyStarfieldPipe::_renderOnScreen(CCamera*)
    {
        using namespace StarfieldDetail;
        C3DRenderer* renderer = getRenderer();
        renderer->setProjectionMatrix(m_camera->getProjectionMatrix());
        renderer->setViewMatrix(SMatrix44F(m_camera->getViewMatrix()));
        // The vertices are already in the galaxy's frame, the one m_camera looks into, so the
        // world matrix stays at its default.
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());
        renderer->attachTechnique(m_technique.get());
        SViewport viewport;
        renderer->getViewport(viewport);
        if (CShaderConstant* screen = PostPasses::findConstant(m_technique.get(), "g_screenSize"))
        {
            // A viewport of no height gets an aspect of 1 instead of a division by zero. At 1920 x
            // 1080 the aspect is about 1.78 and the last component about 0.0071.
            const float aspect = viewport.m_height > 0.0f ? viewport.m_width / viewport.m_height : 1.0f;
            screen->setVector4(SVec4DF(viewport.m_width, viewport.m_height, 0.004f, 0.004f * aspect));
        }
        setConstant(m_technique.get(), "g_camPos", m_galaxyPipe->getObserverPosition());
        setConstant(m_technique.get(), "g_color", m_color);
        setConstant(m_technique.get(), "g_maxRange", SVec3DF(m_range, 5e-4f, 0.0f));
        CFrustum* frustum = m_camera->getFrustum();
        // The visible leaves' stars in the map's order, so that the additive sums come out as leaf by leaf.
        m_vertexList.clear();
        // A record is drawn if it has stars, is still a leaf, was in range at the latest rebuild
        // and has a box that meets the frustum. The first tests need no node access and come
        // before the costlier box test.
        m_nodeData.forEach([&](SGalaxyNodeData& record) {
            if (!record.m_vertexBuffer || record.m_starCount == 0 || !record.m_leaf ||
                record.m_stamp < m_rebuildCounter)
            {
                return;
            }
            const SVec3DF& lo = record.m_node->getBoxMin();
            const SVec3DF& hi = record.m_node->getBoxMax();
            if (!frustum->intersectsBox(SBox3DD(SVec3DD(lo.x, lo.y, lo.z), SVec3DD(hi.x, hi.y, hi.z))))
            {
                return;
            }
            const auto* stars = reinterpret_cast<const SStarVertex*>(record.m_vertexBuffer->getCpuCopy());
            if (stars == nullptr)
            {
                // A buffer without its copy in memory is drawn by itself, in its turn.
                _drawGathered();
                renderer->setVertexBuffer(record.m_vertexBuffer.get());
                renderer->renderVertices(TPrimitiveType::PointList, 0, static_cast<std::uint32_t>(record.m_starCount));
                renderer->clearVertexBuffers();
                return;
            }
            for (std::uint64_t i = 0; i < record.m_starCount; ++i)
            {
                m_vertexList.add(stars[i]);
            }
        });
        _drawGathered();
        renderer->detachTechnique();
    }

    // Expects the technique, states and matrices to be set already. It leaves the list empty on
    // each path, so it can be called several times in one frame.
    void CGalaxyStarfieldPipe::_drawGathered()
    {
        const auto count = static_cast<std::uint32_t>(m_vertexList.getSize());
        if (count == 0)
        {
            return;
        }
        C3DRenderer* renderer = getRenderer();
        if (!m_batchBuffer || m_batchBuffer->getElementCount() < count)
        {
            // Capacity doubles from 1024, so 3000 stars get room for 4096. The buffer is replaced
            // only when it is too small, which spares a new one for each small rise in the count.
            std::uint32_t capacity = 1024;
            while (capacity < count)
            {
                capacity *= 2;
            }
            // The old buffer is let go first, so this pipe does not hold both at once.
            m_batchBuffer = nullptr;
            m_batchBuffer = renderer->createVertexBuffer(StarfieldDetail::starFormat(renderer).get(),
                                                         TBufferUsage::Dynamic, capacity, 0);
        }
        // Each batch starts at element 0 and discards the earlier contents, which have been
        // submitted for drawing by then.
        void* memory = m_batchBuffer->lock(0, count, CBuffer::LockWriteDiscard);
        if (memory != nullptr)
        {
            std::memcpy(memory, m_vertexList.getData(), std::size_t{count} * sizeof(SStarVertex));
        }
        m_batchBuffer->unlock();
        // Cleared before the check for a failed lock, so stars that could not be written are
        // dropped and do not turn up again in the next batch.
        m_vertexList.clear();
        if (memory == nullptr)
        {
            return;
        }
        renderer->setVertexBuffer(m_batchBuffer.get());
        renderer->renderVertices(TPrimitiveType::PointList, 0, count);
        renderer->clearVertexBuffers();
    }
} // namespace Orvane::Engine
