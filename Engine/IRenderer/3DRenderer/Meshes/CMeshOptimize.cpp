#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CMurmurHash3_128.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Orvane::Engine
{
    namespace MeshOptimizeDetail
    {
        struct SVertexInfo
        {
            std::uint32_t m_newIndex = 0;
            bool m_isFirst = false;
        };

        // A vertex's triangle list is its range of the shared list, from m_firstTriangle on. Emitted triangles
        // leave it and the rest keep their order, so its length is always the remaining count. The score is
        // kept apart, in one dense array, since every weighing reads three of them.
        struct SCacheVertex
        {
            std::uint32_t m_remaining = 0;
            std::uint32_t m_firstTriangle = 0;
            // Places 0 to cacheSize - 1 of the LRU list holding the vertex.
            std::uint32_t m_inCache = 0;
            std::uint32_t m_visited = 0;
        };

        // One entry of a vertex's triangle list: the triangle and its three vertices, so that weighing it
        // touches no triangle record.
        struct STriangleRef
        {
            std::uint32_t m_triangle;
            std::uint32_t m_vertices[3];
        };

        // A triangle's score when it was filed; stale once one of its vertices is scored again.
        struct SCandidate
        {
            float m_score;
            std::uint32_t m_triangle;
        };

        // Heap order: the highest score first, the first triangle among equal scores.
        bool rankedBelow(const SCandidate& a, const SCandidate& b)
        {
            return a.m_score < b.m_score || (a.m_score == b.m_score && a.m_triangle > b.m_triangle);
        }

        // The part of a cached vertex's score that its place gives (0 out of the cache).
        float cachePartOf(std::uint32_t position, int cacheSize)
        {
            if (position < 3)
            {
                return 0.75f;
            }
            const float x = 1.0f - static_cast<float>(position - 3) * (1.0f / static_cast<float>(cacheSize - 3));
            return std::sqrt(x) * x;
        }

        float valencePartOf(std::uint32_t remaining)
        {
            return 2.0f / std::sqrt(static_cast<float>(remaining));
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
        if (cacheSize < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Vertex cache size cannot be negative\n");
        }
        const std::uint32_t triangleCount = indexCount / 3;
        for (std::uint64_t i = 0; i < std::uint64_t(triangleCount) * 3; ++i)
        {
            if (indices[i] >= vertexCount)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
            }
        }
        if (std::uint64_t(triangleCount) * 3 != indexCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Vertex cache optimization forgot some indexes\n");
        }
        if (triangleCount == 0)
        {
            return;
        }

        // Each vertex's triangle list, in triangle order; a vertex used twice by a triangle lists it twice.
        std::vector<SCacheVertex> vertices(vertexCount);
        std::uint32_t mostUses = 0;
        for (std::uint32_t t = 0; t < triangleCount; ++t)
        {
            for (int k = 0; k < 3; ++k)
            {
                const std::uint32_t v = indices[3 * t + k];
                mostUses = std::max(mostUses, ++vertices[v].m_remaining);
            }
        }
        std::uint32_t listStart = 0;
        for (SCacheVertex& vertex : vertices)
        {
            vertex.m_firstTriangle = listStart;
            listStart += vertex.m_remaining;
            vertex.m_remaining = 0;
        }
        const std::unique_ptr<STriangleRef[]> lists(new STriangleRef[indexCount]);
        for (std::uint32_t t = 0; t < triangleCount; ++t)
        {
            const std::uint32_t* corners = indices + 3 * t;
            // The entries land all over the lists: the places of the triangle eight on are fetched ahead,
            // and the records they are found from sixteen on.
            if (t + 16 < triangleCount)
            {
                for (int k = 0; k < 3; ++k)
                {
                    __builtin_prefetch(&vertices[corners[48 + k]]);
                    const SCacheVertex& later = vertices[corners[24 + k]];
                    __builtin_prefetch(lists.get() + later.m_firstTriangle + later.m_remaining, 1);
                }
            }
            for (int k = 0; k < 3; ++k)
            {
                SCacheVertex& vertex = vertices[corners[k]];
                lists[vertex.m_firstTriangle + vertex.m_remaining++] = {t, {corners[0], corners[1], corners[2]}};
            }
        }

        // Both parts of a vertex's score, by cache position and by remaining count.
        const std::uint32_t cacheSlots = static_cast<std::uint32_t>(cacheSize);
        std::vector<float> cachePart(cacheSlots);
        for (std::uint32_t k = 0; k < cacheSlots; ++k)
        {
            cachePart[k] = cachePartOf(k, cacheSize);
        }
        std::vector<float> valencePart(std::size_t(mostUses) + 1);
        for (std::uint32_t r = 1; r <= mostUses; ++r)
        {
            valencePart[r] = valencePartOf(r);
        }
        std::vector<float> scores(vertexCount);
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            scores[v] = vertices[v].m_remaining == 0 ? -1.0f : valencePart[vertices[v].m_remaining];
        }
        auto scoreOf = [&scores](const std::uint32_t* corners) {
            return scores[corners[0]] + scores[corners[1]] + scores[corners[2]];
        };

        // The best triangle of all when none touches the cache: every triangle whose vertices are all out of
        // the cache has an entry with its current score, filed when its last vertex left the cache (or at the
        // start). Entries of emitted triangles and entries whose score changed since are dropped on the way.
        std::vector<SCandidate> candidates;
        candidates.reserve(triangleCount);
        for (std::uint32_t t = 0; t < triangleCount; ++t)
        {
            candidates.push_back({scoreOf(indices + 3 * t), t});
        }
        std::make_heap(candidates.begin(), candidates.end(), rankedBelow);
        // Emitted triangles, one byte each: the heap leaves their entries behind.
        std::vector<std::uint8_t> added(triangleCount);
        auto bestOfAll = [&]() {
            while (!candidates.empty())
            {
                const SCandidate top = candidates.front();
                std::pop_heap(candidates.begin(), candidates.end(), rankedBelow);
                candidates.pop_back();
                const std::uint32_t* corners = indices + 3 * std::size_t(top.m_triangle);
                if (added[top.m_triangle] == 0 && scoreOf(corners) == top.m_score)
                {
                    return STriangleRef{top.m_triangle, {corners[0], corners[1], corners[2]}};
                }
            }
            return STriangleRef{Empty, {}};
        };

        // The places of the LRU list's cache part whose vertex has triangles left, a bit each: only they are
        // rescored. The word moves with the list while the list fits it and moves in place; else it is found
        // anew from the list.
        const bool oneWord = cacheSlots + 3 <= 64;
        std::vector<std::uint64_t> liveWords(std::size_t(cacheSlots) / 64 + 1, 0);
        bool liveMoved = false;
        STriangleRef best = bestOfAll();
        // The LRU list of cacheSize + 3 places, rebuilt each step from one buffer into the other.
        std::vector<std::uint32_t> lru(2 * (std::size_t(cacheSlots) + 3), Empty);
        std::uint32_t* slots = lru.data();
        std::uint32_t* spare = slots + cacheSlots + 3;
        std::uint32_t used = 0;
        const std::unique_ptr<std::uint32_t[]> output(new std::uint32_t[indexCount]);
        std::uint32_t emitted = 0;
        while (best.m_triangle != Empty)
        {
            added[best.m_triangle] = 1;
            const std::uint32_t a = best.m_vertices[0];
            const std::uint32_t b = best.m_vertices[1];
            const std::uint32_t c = best.m_vertices[2];
            output[emitted++] = a;
            output[emitted++] = b;
            output[emitted++] = c;
            if (emitted == indexCount)
            {
                break;
            }
            // The triangle leaves its vertices' lists just before the rescore, so that the list of a vertex
            // new to the cache, seldom in the processor's cache, arrives while the LRU list is rebuilt. Until
            // then a list that the filing below walks may still hold it; the heap skips emitted triangles.
            for (const std::uint32_t v : best.m_vertices)
            {
                __builtin_prefetch(lists.get() + vertices[v].m_firstTriangle);
            }

            // The LRU list: the triangle's vertices first, then the older entries without them. Its filled
            // places are always a prefix; those past it are empty.
            if (cacheSlots >= 3 && a != b && a != c && b != c && vertices[a].m_inCache <= 1 &&
                vertices[b].m_inCache <= 1 && vertices[c].m_inCache <= 1)
            {
                // In place: the entries after the last of the triangle's vertices that was cached move as one
                // block, and those before it close up around the ones taken out.
                const std::uint32_t present = static_cast<std::uint32_t>(vertices[a].m_inCache != 0) +
                                              static_cast<std::uint32_t>(vertices[b].m_inCache != 0) +
                                              static_cast<std::uint32_t>(vertices[c].m_inCache != 0);
                std::uint32_t end = 0;
                for (std::uint32_t found = 0; found < present; ++end)
                {
                    const std::uint32_t v = slots[end];
                    found += static_cast<std::uint32_t>((v == a) | (v == b) | (v == c));
                }
                std::memmove(slots + end + 3 - present, slots + end, std::size_t(used - end) * sizeof(std::uint32_t));
                const std::uint64_t live = liveWords[0];
                std::uint64_t moved = oneWord ? (live >> end) << (end + 3 - present) : 0;
                // Every entry is written and only the kept ones move the place on; a skipped entry's write
                // lands on a place a kept entry or the triangle's vertices fill later.
                std::uint32_t place = end + 3 - present;
                for (std::uint32_t k = end; k-- > 0;)
                {
                    const std::uint32_t v = slots[k];
                    slots[place - 1] = v;
                    const auto kept = static_cast<std::uint32_t>((v != a) & (v != b) & (v != c));
                    if (oneWord)
                    {
                        moved |= ((live >> k) & kept) << (place - 1);
                    }
                    place -= kept;
                }
                slots[0] = a;
                slots[1] = b;
                slots[2] = c;
                used += 3 - present;
                vertices[a].m_inCache = 1;
                vertices[b].m_inCache = 1;
                vertices[c].m_inCache = 1;
                liveWords[0] = moved;
                liveMoved = oneWord;
            }
            else
            {
                // A triangle that repeats a vertex, a vertex cached twice (after such a triangle), or a cache of
                // fewer than three places: entry by entry.
                spare[0] = a;
                spare[1] = b;
                spare[2] = c;
                std::uint32_t kept = 3;
                for (std::uint32_t k = 0; k < used; ++k)
                {
                    const std::uint32_t v = slots[k];
                    if (v != a && v != b && v != c)
                    {
                        spare[kept++] = v;
                    }
                    else
                    {
                        --vertices[v].m_inCache;
                    }
                }
                std::swap(slots, spare);
                liveMoved = false;
                used = kept;
                for (std::uint32_t k = 0; k < std::min(3u, cacheSlots); ++k)
                {
                    ++vertices[slots[k]].m_inCache;
                }
            }
            for (std::uint32_t k = std::max(3u, cacheSlots); k < used; ++k)
            {
                --vertices[slots[k]].m_inCache;
            }

            // File the triangles that this step left with no vertex in the cache.
            for (std::uint32_t k = cacheSlots; k < used; ++k)
            {
                const std::uint32_t v = slots[k];
                if (vertices[v].m_inCache != 0 || vertices[v].m_visited == emitted)
                {
                    continue;
                }
                SCacheVertex& vertex = vertices[v];
                vertex.m_visited = emitted;
                const STriangleRef* list = lists.get() + vertex.m_firstTriangle;
                for (std::uint32_t n = 0; n < vertex.m_remaining; ++n)
                {
                    const std::uint32_t* corners = list[n].m_vertices;
                    if (vertices[corners[0]].m_inCache == 0 && vertices[corners[1]].m_inCache == 0 &&
                        vertices[corners[2]].m_inCache == 0)
                    {
                        candidates.push_back({scoreOf(corners), list[n].m_triangle});
                        std::push_heap(candidates.begin(), candidates.end(), rankedBelow);
                    }
                }
            }

            // One pass over each list that writes every entry back and moves the place on past the others only:
            // no search of a length the branch predictor must guess. A vertex the triangle uses k times lists it
            // k times and is passed k times: the first pass drops every entry of it, and the count falls by one
            // a pass, k in all.
            for (const std::uint32_t v : best.m_vertices)
            {
                SCacheVertex& vertex = vertices[v];
                STriangleRef* list = lists.get() + vertex.m_firstTriangle;
                std::uint32_t place = 0;
                for (std::uint32_t n = 0; n < vertex.m_remaining; ++n)
                {
                    const STriangleRef entry = list[n];
                    list[place] = entry;
                    place += static_cast<std::uint32_t>(entry.m_triangle != best.m_triangle);
                }
                --vertex.m_remaining;
            }

            // Rescore the cache in place order; a triangle is weighed with the scores of the vertices before
            // it in the cache already renewed, and may be weighed again through a later vertex. A vertex with
            // no triangle left is passed over and keeps its last score, which no triangle still to come reads.
            // The lists stay as they are until the next step, so the best entry is kept by address.
            const std::uint32_t cached = std::min(used, cacheSlots);
            if (liveMoved)
            {
                // The triangle's vertices are new at places 0 to 2; places from cacheSize on are emptied below.
                liveWords[0] |= std::uint64_t(vertices[a].m_remaining != 0) |
                                std::uint64_t(vertices[b].m_remaining != 0) << 1 |
                                std::uint64_t(vertices[c].m_remaining != 0) << 2;
                liveWords[0] &= ~std::uint64_t(0) >> (64 - cached);
            }
            else
            {
                std::fill(liveWords.begin(), liveWords.end(), 0);
                for (std::uint32_t k = 0; k < cached; ++k)
                {
                    liveWords[k / 64] |= std::uint64_t(vertices[slots[k]].m_remaining != 0) << (k % 64);
                }
            }
            const STriangleRef* bestEntry = nullptr;
            float bestScore = -1.0f;
            float* const score = scores.data();
            for (std::uint32_t word = 0; word * 64 < cached; ++word)
            {
                for (std::uint64_t live = liveWords[word]; live != 0; live &= live - 1)
                {
                    const std::uint32_t k = word * 64 + static_cast<std::uint32_t>(std::countr_zero(live));
                    const std::uint32_t v = slots[k];
                    const SCacheVertex& vertex = vertices[v];
                    score[v] = cachePart[k] + valencePart[vertex.m_remaining];
                    const STriangleRef* list = lists.get() + vertex.m_firstTriangle;
                    const STriangleRef* const end = list + vertex.m_remaining;
                    for (; list != end; ++list)
                    {
                        const float weight = score[list->m_vertices[0]] + score[list->m_vertices[1]] +
                                             score[list->m_vertices[2]];
                        if (weight > bestScore)
                        {
                            bestScore = weight;
                            bestEntry = list;
                        }
                    }
                }
            }
            best = bestEntry != nullptr ? *bestEntry : bestOfAll();
            // Places cacheSize to cacheSize + 2 are emptied; their vertices keep their last scores.
            used = cached;
        }
        if (emitted != indexCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Vertex cache optimization forgot some indexes\n");
        }
        std::copy(output.get(), output.get() + indexCount, indices);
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
