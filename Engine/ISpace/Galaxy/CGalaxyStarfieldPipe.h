#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CGalaxyPipe;
    class CPerspectiveCamera;
    class CRasterStateBlock;
    class CShaderTechnique;
    class CVertexBuffer;

    // What the star field keeps of one node of the galaxy. A new record is all zero.
    struct SGalaxyNodeData
    {
        CGalaxyNode* m_node = nullptr;
        // Vertices in the buffer.
        std::uint64_t m_starCount = 0;
        CRefPtr<CVertexBuffer> m_vertexBuffer;
        // The rebuild counter of the last rebuild that selected the node.
        std::uint32_t m_stamp = 0;
        bool m_leaf = false;
        bool m_rebuild = false;
    };

    // One star as the shaders read it.
    struct SStarVertex
    {
        SVec3DF m_position;
        // R, G, B, A bytes in memory order.
        std::uint8_t m_color[4];
        // Level range, brightness, 0, 0.
        float m_texCoord[4];
    };
    static_assert(sizeof(SStarVertex) == 32);

    // Node address to record: bucket = address mod bucket count, each bucket two parallel arrays in
    // insertion order. When an insertion brings the count to twice the load factor per bucket, the map is
    // rebuilt with a tenth of the count as buckets (at least 256).
    class CGalaxyNodeDataMap
    {
    public:
        static constexpr std::uint64_t InitialBuckets = 4096;
        static constexpr std::uint64_t LoadFactor = 10;

        CGalaxyNodeDataMap();

        SGalaxyNodeData* find(const CGalaxyNode* node);
        // The record of the node, a new one when absent (leaf set).
        SGalaxyNodeData& findOrInsert(CGalaxyNode* node);
        // Hands back the removed record's buffer through the record's destruction.
        bool remove(const CGalaxyNode* node);
        void clear();

        std::uint64_t getSize() const { return m_size; }
        std::uint64_t getBucketCount() const { return m_keys.getSize(); }
        std::uint64_t getThreshold() const { return m_threshold; }

        // Buckets in order, records in bucket order.
        template <typename TFunction> void forEach(TFunction function)
        {
            for (std::uint64_t b = 0; b < m_values.getSize(); ++b)
            {
                CArray<SGalaxyNodeData>& bucket = m_values[b];
                for (std::uint64_t i = 0; i < bucket.getSize(); ++i)
                {
                    function(bucket[i]);
                }
            }
        }

    private:
        std::uint64_t _bucket(const CGalaxyNode* node) const;
        void _rehash(std::uint64_t buckets);

        CArray<CArray<CGalaxyNode*>> m_keys;
        CArray<CArray<SGalaxyNodeData>> m_values;
        std::uint64_t m_size = 0;
        std::uint64_t m_threshold = 0;
    };

    // Draws the stars of the galaxy's leaves near the galaxy pipe's observer position as additive
    // anti-aliased points, seen from that position with the main camera's orientation turned back by the galaxy
    // pipe's, so the stars turn with the galaxy's sky box. It follows the
    // node tree as the galaxy's listener: the listener calls come from task threads while nodes are built
    // and take the pipe lock; rebuilds and drawing run on the main thread between refinement passes. Each
    // leaf's stars are uploaded once into an immutable buffer that survives splits and merges and keeps a copy
    // in memory, from which the visible leaves' stars are gathered each frame and drawn in one call.
    class CGalaxyStarfieldPipe : public CRenderPipe, public CGalaxyListener
    {
    public:
        static constexpr float Range = 1000.0f;
        // The star shader's scale of brightness over squared distance into the scene's light (its LightScale).
        static constexpr float LightScale = 1000.0f;
        static constexpr std::uint32_t InitialRebuildCounter = 100;

        CGalaxyStarfieldPipe(CScene* scene, const CNameTag& name, CGalaxyPipe* galaxyPipe);
        ~CGalaxyStarfieldPipe() override;

        void onNodeCreated(CGalaxyNode* node) override;
        void onNodeDestroyed(CGalaxyNode* node) override;
        void onNodeSplit(CGalaxyNode* node) override;
        void onNodeMerged(CGalaxyNode* node) override;

        // The power the brightness is raised to when a buffer is built; a new value rebuilds every buffer.
        void setBrightnessExponent(float exponent);
        float getBrightnessExponent() const { return m_brightnessExponent; }

        // One star's vertex: jittered within its unit cell by its seed, class colour, level range and
        // brightness (raised to the exponent).
        static SStarVertex makeVertex(const SGalaxyStar& star, float exponent);
        // 125 x 2^(12 - level).
        static float levelRange(std::uint32_t level);

        std::uint32_t getRebuildCounter() const { return m_rebuildCounter; }
        bool isChanged() const { return m_changed; }
        // Main thread, outside listener calls.
        CGalaxyNodeDataMap& getNodeData() { return m_nodeData; }
        CShaderTechnique* getTechnique() const { return m_technique.get(); }
        CPerspectiveCamera* getCamera() const { return m_camera.get(); }

        SVec3DF m_color{1.0f, 1.0f, 1.0f};

    protected:
        void _renderOffscreen(CCamera* camera) override;
        void _renderOnScreen(CCamera* camera) override;

    private:
        void _rebuild();
        void _releaseMembers();
        // Draws the stars gathered in the vertex list through the batch buffer and empties the list.
        void _drawGathered();

        // Held, so the pipes may be released in any order.
        CRefPtr<CGalaxyPipe> m_galaxyPipe;
        CRefPtr<CShaderTechnique> m_technique;
        CGalaxyNodeDataMap m_nodeData;
        std::recursive_mutex m_lock;
        bool m_changed = true;
        std::uint32_t m_rebuildCounter = InitialRebuildCounter;
        float m_range = Range;
        float m_brightnessExponent = 1.0f;
        CArray<CGalaxyNode*> m_nodeList;
        CArray<SGalaxyStar> m_starList;
        CArray<SStarVertex> m_vertexList;
        CRefPtr<CPerspectiveCamera> m_camera;
        // The visible leaves' stars of a frame, drawn in one call: hundreds of leaves of a few stars each.
        CRefPtr<CVertexBuffer> m_batchBuffer;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        bool m_listening = false;
    };
} // namespace Orvane::Engine
