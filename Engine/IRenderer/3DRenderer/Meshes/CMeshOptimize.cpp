#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CMurmurHash3_128.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace Orvane::Engine
{
    namespace MeshOptimizeDetail
    {
        struct SVertexInfo
        {
            std::uint32_t m_newIndex = 0;
            bool m_isFirst = false;
        };

        struct STriangle
        {
            bool m_added = false;
            float m_score = 0.0f;
            std::uint32_t m_vertices[3] = {};
        };

        struct SCacheVertex
        {
            std::int32_t m_cachePosition = -1;
            float m_score = 0.0f;
            std::uint32_t m_useCount = 0;
            std::uint32_t m_remaining = 0;
            CArray<std::uint32_t> m_triangles;
        };

        float vertexScore(std::int32_t position, std::uint32_t remaining, int cacheSize)
        {
            if (remaining == 0)
            {
                return -1.0f;
            }
            float cachePart = 0.0f;
            if (position >= 0 && position < 3)
            {
                cachePart = 0.75f;
            }
            else if (position >= 3)
            {
                const float x = 1.0f - static_cast<float>(position - 3) * (1.0f / static_cast<float>(cacheSize - 3));
                cachePart = std::sqrt(x) * x;
            }
            return cachePart + 2.0f / std::sqrt(static_cast<float>(remaining));
        }

        constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    } // namespace MeshOptimizeDetail

    void CMesh::optimizeStreams(CMeshData& data)
    {
        using MeshOptimizeDetail::SVertexInfo;
        const std::uint32_t vertexCount = data.m_vertexCount;
        if (data.m_indices.isEmpty() || vertexCount == 0)
        {
            return;
        }
        for (std::uint64_t p = 0; p < data.m_primitives.getSize(); ++p)
        {
            if (data.m_primitives[p].m_indexCount == 0)
            {
                return;
            }
        }
        for (SMeshStream* stream : data.m_streams)
        {
            if (stream != nullptr && SMeshStream::strideOf(stream->m_type) == 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Uncrecognized vertex stream data type!");
            }
        }

        CArray<SVertexInfo> infos;
        infos.resize(vertexCount, SVertexInfo());
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> digests;
        CMurmurHash3_128 hash(0xbadf00d);
        std::uint32_t newCount = 0;
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            hash.reset();
            for (const SMeshStream* stream : data.m_streams)
            {
                if (stream != nullptr)
                {
                    hash.update(stream->element(v), stream->m_stride);
                }
            }
            std::uint64_t digest[2];
            hash.getValue(digest);
            const auto [entry, inserted] = digests.emplace(std::make_pair(digest[0], digest[1]), newCount);
            infos[v].m_newIndex = entry->second;
            infos[v].m_isFirst = inserted;
            if (inserted)
            {
                ++newCount;
            }
        }
        if (newCount == vertexCount)
        {
            return;
        }
        // Every index is checked before anything changes.
        for (std::uint64_t i = 0; i < data.m_indices.getSize(); ++i)
        {
            infos[data.m_indices[i]];
        }
        for (std::uint64_t i = 0; i < data.m_indices.getSize(); ++i)
        {
            data.m_indices[i] = infos[data.m_indices[i]].m_newIndex;
        }
        for (SMeshStream*& stream : data.m_streams)
        {
            if (stream == nullptr)
            {
                continue;
            }
            SMeshStream* welded = SMeshStream::create(stream->m_type, stream->m_normalized, 0);
            for (std::uint32_t v = 0; v < vertexCount; ++v)
            {
                if (infos[v].m_isFirst)
                {
                    welded->appendElement(stream->element(v));
                }
            }
            delete stream;
            stream = welded;
        }
        data.m_vertexCount = newCount;
        for (std::uint64_t p = 0; p < data.m_primitives.getSize(); ++p)
        {
            CPrimitive& primitive = data.m_primitives[p];
            std::uint32_t smallest = 0xFFFFFFFFu;
            std::uint32_t largest = 0;
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            for (std::uint64_t i = primitive.m_indexStart; i < end; ++i)
            {
                smallest = std::min(smallest, data.m_indices[i]);
                largest = std::max(largest, data.m_indices[i]);
            }
            primitive.m_vertexStart = smallest;
            primitive.m_vertexCount = largest - smallest + 1;
        }
    }

    void CMesh::optimizeStreams()
    {
        optimizeStreams(m_data);
        invalidatePrimitives(0, 0);
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
        if (getIndexCount() > 0)
        {
            invalidateIndices(0, getIndexCount() - 1);
        }
        releaseBuffers();
    }

    void CMesh::_optimizeTriangleOrder(std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t vertexCount,
                                       int cacheSize)
    {
        using namespace MeshOptimizeDetail;
        const std::uint32_t triangleCount = indexCount / 3;
        // resize, not setSize: records of plain data are not constructed by setSize.
        CArray<STriangle> triangles;
        triangles.resize(triangleCount, STriangle());
        CArray<SCacheVertex> vertices;
        vertices.setSize(vertexCount);
        for (std::uint32_t t = 0; t < triangleCount; ++t)
        {
            for (int k = 0; k < 3; ++k)
            {
                const std::uint32_t v = indices[3 * t + k];
                triangles[t].m_vertices[k] = v;
                SCacheVertex& vertex = vertices[v];
                ++vertex.m_useCount;
                ++vertex.m_remaining;
                vertex.m_triangles.add(t);
            }
        }
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            vertices[v].m_score = vertexScore(-1, vertices[v].m_remaining, cacheSize);
        }
        auto triangleScore = [&](STriangle& triangle) {
            triangle.m_score = vertices[triangle.m_vertices[0]].m_score + vertices[triangle.m_vertices[1]].m_score +
                               vertices[triangle.m_vertices[2]].m_score;
            return triangle.m_score;
        };
        auto fullScan = [&]() {
            std::uint32_t best = Empty;
            float bestScore = -1.0f;
            for (std::uint32_t t = 0; t < triangleCount; ++t)
            {
                if (triangles[t].m_added)
                {
                    continue;
                }
                const float score = triangleScore(triangles[t]);
                if (score > bestScore)
                {
                    bestScore = score;
                    best = t;
                }
            }
            return best;
        };

        std::uint32_t best = fullScan();
        const std::uint32_t lruSize = static_cast<std::uint32_t>(cacheSize) + 3;
        CArray<std::uint32_t> lru;
        lru.resize(lruSize, Empty);
        CArray<std::uint32_t> output;
        output.reserve(indexCount);
        while (best != Empty)
        {
            STriangle& chosen = triangles[best];
            chosen.m_added = true;
            const std::uint32_t a = chosen.m_vertices[0];
            const std::uint32_t b = chosen.m_vertices[1];
            const std::uint32_t c = chosen.m_vertices[2];
            output.add(a);
            output.add(b);
            output.add(c);
            --vertices[a].m_remaining;
            --vertices[b].m_remaining;
            --vertices[c].m_remaining;

            std::uint32_t* slots = lru.getData();
            for (std::int32_t k = cacheSize - 1; k >= 0; --k)
            {
                slots[k + 3] = slots[k];
            }
            slots[0] = a;
            slots[1] = b;
            slots[2] = c;
            for (std::uint32_t k = 3; k < lruSize;)
            {
                const std::uint32_t v = slots[k];
                if (v != Empty && (v == a || v == b || v == c))
                {
                    for (std::uint32_t m = k; m + 1 < lruSize; ++m)
                    {
                        slots[m] = slots[m + 1];
                    }
                    slots[lruSize - 1] = Empty;
                    continue;
                }
                ++k;
            }

            best = Empty;
            float bestScore = -1.0f;
            for (std::int32_t k = 0; k < cacheSize; ++k)
            {
                const std::uint32_t v = slots[k];
                if (v == Empty)
                {
                    continue;
                }
                SCacheVertex& vertex = vertices[v];
                vertex.m_cachePosition = k;
                vertex.m_score = vertexScore(k, vertex.m_remaining, cacheSize);
                for (std::uint64_t n = 0; n < vertex.m_triangles.getSize(); ++n)
                {
                    const std::uint32_t t = vertex.m_triangles[n];
                    const float score = triangleScore(triangles[t]);
                    if (!triangles[t].m_added && score > bestScore)
                    {
                        bestScore = score;
                        best = t;
                    }
                }
            }
            if (best == Empty)
            {
                best = fullScan();
            }
            slots[cacheSize] = Empty;
            slots[cacheSize + 1] = Empty;
            slots[cacheSize + 2] = Empty;
        }
        if (output.getSize() != indexCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Vertex cache optimization forgot some indexes\n");
        }
        std::copy(output.getData(), output.getData() + indexCount, indices);
    }

    void CMesh::optimizeVertexCache(CMeshData& data, int cacheSize)
    {
        for (std::uint64_t p = 0; p < data.m_primitives.getSize(); ++p)
        {
            const CPrimitive& primitive = data.m_primitives[p];
            if (primitive.m_indexCount == 0)
            {
                continue;
            }
            if (primitive.m_indexCount > 0x1000000u)
            {
                ORVANE_RAISE(CInvalidOperationException, "Primitive has too many indices\n");
            }
            // A range running past the list is refused like a start past it.
            if (static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount > data.m_indices.getSize())
            {
                ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
            }
            _optimizeTriangleOrder(data.m_indices.getData() + primitive.m_indexStart, primitive.m_indexCount,
                                   data.m_vertexCount, cacheSize);
        }
    }

    void CMesh::optimizeVertexCache(int cacheSize)
    {
        optimizeVertexCache(m_data, cacheSize);
        if (getIndexCount() > 0)
        {
            invalidateIndices(0, getIndexCount() - 1);
        }
    }

    void CMesh::optimizeVertexOrder()
    {
        const std::uint32_t vertexCount = m_data.m_vertexCount;
        CArray<std::uint32_t> remap;
        remap.resize(vertexCount, MeshOptimizeDetail::Empty);
        SMeshStream* reordered[C_MESH_MAX_STREAMS] = {};
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            if (const SMeshStream* stream = m_data.m_streams[id])
            {
                reordered[id] = SMeshStream::create(stream->m_type, stream->m_normalized, 0);
            }
        }
        std::uint32_t next = 0;
        try
        {
            CArray<std::uint32_t> indices(m_data.m_indices);
            for (std::uint64_t i = 0; i < indices.getSize(); ++i)
            {
                std::uint32_t& entry = remap[indices[i]];
                if (entry == MeshOptimizeDetail::Empty)
                {
                    for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
                    {
                        if (reordered[id] != nullptr)
                        {
                            reordered[id]->appendElement(m_data.m_streams[id]->element(indices[i]));
                        }
                    }
                    entry = next++;
                }
                indices[i] = entry;
            }
            m_data.m_indices = std::move(indices);
        }
        catch (...)
        {
            for (SMeshStream* stream : reordered)
            {
                delete stream;
            }
            throw;
        }
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            if (reordered[id] != nullptr)
            {
                delete m_data.m_streams[id];
                m_data.m_streams[id] = reordered[id];
            }
        }
        m_data.m_vertexCount = next;
        if (next > 0)
        {
            invalidateVertices(0, next - 1);
        }
        if (getIndexCount() > 0)
        {
            invalidateIndices(0, getIndexCount() - 1);
        }
    }

    void CMesh::optimize()
    {
        optimizeStreams();
        optimizeVertexCache(24);
        computeBoundingBox();
    }
} // namespace Orvane::Engine
