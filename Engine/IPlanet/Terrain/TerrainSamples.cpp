/*
 * Supplies memory for terrain sample grids and turns the heights in them into patch vertices.
 * Grids come from one process-wide store of 32 MB blocks through makeSampleGrid and return to it
 * through the deleter. Inside a grid the steps build on one another: heights arrive by copy or
 * from the parent, computeBaseGeometry fills directions and tangents, applyHeights needs heights
 * and directions to place the samples, and buildVertices reads the positions, directions and
 * tangents. The store takes its own lock, but the grid functions take none, so a caller must not
 * let two threads write one grid.
 */
#include "IPlanet/Terrain/TerrainSamples.h"

#include "IKernel/Debugging/CException.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Orvane::Engine::TerrainSamples
{
    namespace
    {
        // Must stay a power of two, because mapBlock rounds with a mask made from it. The block
        // size is a multiple of it, so a block is 16 whole huge pages.
        constexpr std::size_t HugePage = 2u << 20;
        constexpr std::size_t GridBlockBytes = 32u << 20;

        // Blocks of grids and the free grids of each byte size. A block goes back to the kernel when none of
        // its grids is in use.
        class CSampleGridStore
        {
        public:
            // Returns raw memory that may still hold a released grid's bytes, so the caller has to
            // construct the samples. The result is null only for a request larger than a block; a
            // failed mapping throws instead.
            void* take(std::size_t bytes)
            {
                std::lock_guard lock(m_lock);
                for (SFree& f : m_free)
                {
                    // Sizes must match exactly, since a larger free grid is never split. The grid
                    // released last is taken first.
                    if (f.m_bytes == bytes && !f.m_grids.empty())
                    {
                        void* grid = f.m_grids.back();
                        f.m_grids.pop_back();
                        ++blockOf(grid).m_live;
                        return grid;
                    }
                }
                if (bytes > GridBlockBytes)
                {
                    return nullptr;
                }
                // New grids are cut from the last block alone. Room left at the end of an earlier
                // block stays unused unless the blocks after it are dropped and it becomes the
                // last one again.
                if (m_blocks.empty() || m_blocks.back().m_used + bytes > GridBlockBytes)
                {
                    m_blocks.push_back(SBlock{mapBlock(), 0, 0});
                }
                SBlock& block = m_blocks.back();
                void* grid = block.m_start + block.m_used;
                block.m_used += bytes;
                ++block.m_live;
                return grid;
            }

            // The byte size must be the one passed to take: it picks the free list, and a wrong
            // one would later hand this grid out as a larger or smaller one.
            void give(void* grid, std::size_t bytes)
            {
                std::lock_guard lock(m_lock);
                SBlock& block = blockOf(grid);
                // The grid being released is on no free list yet, so when it was the last one in
                // use only the block's earlier releases have to be taken off the lists. Left
                // there, take would hand out unmapped memory.
                if (--block.m_live == 0)
                {
                    // Its free grids go with it.
                    std::uint8_t* start = block.m_start;
                    for (SFree& f : m_free)
                    {
                        std::erase_if(f.m_grids, [&](void* g) { return static_cast<std::uint8_t*>(g) >= start &&
                                                                     static_cast<std::uint8_t*>(g) < start + GridBlockBytes; });
                    }
                    ::munmap(start, GridBlockBytes);
                    // The block's start was copied beforehand because this erase shifts the array
                    // and the reference to the block no longer denotes it.
                    std::erase_if(m_blocks, [&](const SBlock& b) { return b.m_start == start; });
                    return;
                }
                for (SFree& f : m_free)
                {
                    if (f.m_bytes == bytes)
                    {
                        f.m_grids.push_back(grid);
                        return;
                    }
                }
                m_free.push_back(SFree{bytes, {grid}});
            }

            // Counts whole blocks, not the bytes in use: a single small grid already makes it 32
            // MB, and it falls to 0 once every grid is released.
            std::size_t blockBytes()
            {
                std::lock_guard lock(m_lock);
                return m_blocks.size() * GridBlockBytes;
            }

        private:
            // The used bytes only grow, as released grids go to the free lists and not back to the
            // block. The live count is the number of grids handed out, and the block is unmapped
            // when a release brings it to 0.
            struct SBlock
            {
                std::uint8_t* m_start = nullptr;
                std::size_t m_used = 0;
                std::uint32_t m_live = 0;
            };
            struct SFree
            {
                std::size_t m_bytes = 0;
                std::vector<void*> m_grids;
            };

            // The kernel aligns a mapping to its small pages only. With a base 1 MB past a 2 MB
            // boundary, the start moves up by 1 MB, and of the 34 MB mapped 1 MB is cut off in
            // front and 1 MB behind. The advice at the end is a hint whose result is not needed:
            // the block also works on ordinary pages.
            static std::uint8_t* mapBlock()
            {
                // Over-mapped by a huge page and cut to start on a huge-page boundary.
                const std::size_t span = GridBlockBytes + HugePage;
                void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p == MAP_FAILED)
                {
                    throw std::bad_alloc();
                }
                auto* base = static_cast<std::uint8_t*>(p);
                auto* start = reinterpret_cast<std::uint8_t*>(
                    (reinterpret_cast<std::uintptr_t>(base) + HugePage - 1) & ~std::uintptr_t(HugePage - 1));
                if (start > base)
                {
                    ::munmap(base, static_cast<std::size_t>(start - base));
                }
                if (base + span > start + GridBlockBytes)
                {
                    ::munmap(start + GridBlockBytes, static_cast<std::size_t>(base + span - start - GridBlockBytes));
                }
                ::madvise(start, GridBlockBytes, MADV_HUGEPAGE);
                return start;
            }

            // Runs under the caller's lock. The reference is good only until the block array next
            // changes.
            SBlock& blockOf(void* grid)
            {
                auto* g = static_cast<std::uint8_t*>(grid);
                for (SBlock& b : m_blocks)
                {
                    if (g >= b.m_start && g < b.m_start + GridBlockBytes)
                    {
                        return b;
                    }
                }
                ORVANE_RAISE(CInternalErrorException, "Sample grid outside its blocks\n");
            }

            // Guards the blocks and the free lists together, as take and give change both. A new
            // block is mapped while it is held, so other threads wait for the kernel call too.
            std::mutex m_lock;
            std::vector<SBlock> m_blocks;
            std::vector<SFree> m_free;
        };

        // Never destroyed: nodes may outlive static destruction.
        CSampleGridStore& gridStore()
        {
            static auto* store = new CSampleGridStore();
            return *store;
        }

        // Rounds up to a multiple of 64, for instance 100 to 128. As blocks start on a huge-page
        // boundary, every grid then starts on a 64-byte boundary.
        std::size_t gridBytes(std::uint32_t count)
        {
            return (std::size_t(count) * sizeof(STerrainSample) + 63) & ~std::size_t(63);
        }

        SFloat16 half(float value)
        {
            // Both zeros are written as +0.
            return value == 0.0f ? SFloat16() : SFloat16(value);
        }

        SVec4DF16 halves(float x, float y, float z, float w)
        {
            return SVec4DF16{half(x), half(y), half(z), half(w)};
        }

        SVec4DF16 halves(const SVec3DF& v)
        {
            return halves(v.x, v.y, v.z, 0.0f);
        }

        // The face lies at height 0 in face space and the planet centre half an edge below it, as
        // in a cube: an edge length of 2 gives (0, -1, 0).
        SVec3DD planetCentre(float edgeLength)
        {
            return SVec3DD(0.0, -static_cast<double>(edgeLength) * 0.5, 0.0);
        }

        // The row or column of the sample a vertex place takes: border places take the edge sample.
        std::uint32_t clampToInterior(std::uint32_t place, std::uint32_t size)
        {
            return place == 0 ? 1 : (place == size + 1 ? size : place);
        }

        // Rounds an even place down to the odd one before it: 1 and 2 give 1, 3 gives 3. An index
        // of 0 would wrap around, so callers pass places already clamped to 1 or more.
        std::uint32_t coarse(std::uint32_t index)
        {
            return (index % 2) != 0 ? index : index - 1;
        }
    } // namespace

    void copyData(STerrainSample* samples, std::uint32_t size, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t stride, std::uint32_t rowPitch)
    {
        // Tested before the type, so a stride of 0 raises even when there is nothing to copy.
        if (stride == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid stride\n");
        }
        if (type == NoData)
        {
            return;
        }
        if (type != Heights)
        {
            ORVANE_RAISE(CInvalidOperationException, "This type of data must be generated, and not copied\n");
        }
        const std::uint32_t side = size + 2;
        for (std::uint32_t i = 0; i < side; ++i)
        {
            for (std::uint32_t j = 0; j < side; ++j)
            {
                // Copied bytewise because the stride and row pitch need not keep the floats
                // aligned. The offsets are widened first so that large pitches don't overflow 32
                // bits. Positions stay as they were until applyHeights.
                std::memcpy(&samples[i * side + j].m_height, data + std::size_t(i) * rowPitch + std::size_t(j) * stride,
                            sizeof(float));
            }
        }
    }

    void inheritParentSamples(STerrainSample* child, const STerrainSample* parent, std::uint32_t size,
                              std::uint32_t childIndex)
    {
        const std::uint32_t side = size + 2;
        // For a size of 33 this is 17. Child 3 then reads the parent's rows and columns 17 to 33
        // and writes its own 1, 3, up to 33, while child 0 reads 1 to 17, so neighbouring children
        // share the middle line. The child's even places and its border are left untouched.
        const std::uint32_t m = (size + 1) / 2;
        const std::uint32_t row0 = (childIndex & 2) != 0 ? m - 1 : 0;
        const std::uint32_t column0 = (childIndex & 1) != 0 ? m - 1 : 0;
        for (std::uint32_t i = 0; i < m; ++i)
        {
            for (std::uint32_t j = 0; j < m; ++j)
            {
                const STerrainSample& from = parent[(row0 + i + 1) * side + column0 + j + 1];
                STerrainSample& to = child[(2 * i + 1) * side + 2 * j + 1];
                to.m_height = from.m_height;
                to.m_position = from.m_position;
            }
        }
    }

    void computeBaseGeometry(STerrainSample* samples, std::uint32_t size, const STerrainNodePlace& place)
    {
        const SVec3DD centre = planetCentre(place.m_edgeLength);
        const double s = place.m_halfSize;
        // The size must be at least 2. With 33 samples and a half size of 16 the step is 1: place
        // 1 lies at -16, place 33 at +16 and border place 0 at -17.
        const double step = 2.0 * s / static_cast<double>(size - 1);
        const std::uint32_t side = size + 2;
        for (std::uint32_t i = 0; i < side; ++i)
        {
            for (std::uint32_t j = 0; j < side; ++j)
            {
                const SVec3DD point = place.m_centre + SVec3DD((static_cast<double>(j) - 1.0) * step - s, 0.0,
                                                               (static_cast<double>(i) - 1.0) * step - s);
                STerrainSample& sample = samples[i * side + j];
                sample.m_direction = (point - centre).normalized();
                // The tangent is the difference of two directions one step apart. It is taken in
                // double precision and narrowed afterwards, since on small nodes the two are
                // almost equal and floats would lose it.
                const SVec3DD next = (point + SVec3DD(step, 0.0, 0.0) - centre).normalized();
                sample.m_tangent = SVec3DF(next - sample.m_direction).normalized();
                // The factor order sets the sign: a tangent of +x and a direction of +y give +z,
                // the way the rows run.
                sample.m_bitangent = sample.m_tangent.cross(SVec3DF(sample.m_direction)).normalized();
            }
        }
    }

    void applyHeights(STerrainSample* samples, std::uint32_t size, float edgeLength, float radius, float minimum,
                      float maximum)
    {
        const SVec3DD centre = planetCentre(edgeLength);
        const std::uint32_t count = getSampleCount(size);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            STerrainSample& sample = samples[k];
            // With a radius of 1000, a range of -10 to 30 and a height of 0.25, the sample lies
            // 1000 - 10 + 10 = 1000 from the planet centre.
            const double distance = static_cast<double>(radius) + minimum + sample.m_height * (maximum - minimum);
            sample.m_position = centre + sample.m_direction.scaled(distance);
        }
    }

    void getElevationBounds(const STerrainSample* samples, std::uint32_t size, float minimum, float maximum,
                            float& lowest, float& highest)
    {
        const std::uint32_t count = getSampleCount(size);
        float low = samples[0].m_height;
        float high = low;
        for (std::uint32_t k = 1; k < count; ++k)
        {
            low = std::min(low, samples[k].m_height);
            high = std::max(high, samples[k].m_height);
        }
        // Heights of 0.25 to 0.75 over a range of -10 to 30 give elevations 0 and 20. The order of
        // the results holds only while the maximum is not below the minimum.
        lowest = minimum + (maximum - minimum) * low;
        highest = minimum + (maximum - minimum) * high;
    }

    void buildVertices(const STerrainSample* samples, std::uint32_t size, const STerrainNodePlace& place,
                       bool skirts, STerrainPatchVertices& output)
    {
        const std::uint32_t side = size + 2;
        // The centre is taken from the interior samples alone, so it is the same with or without
        // skirts. The box below does include the skirt vertices.
        SBox3DD interior;
        for (std::uint32_t i = 1; i <= size; ++i)
        {
            for (std::uint32_t j = 1; j <= size; ++j)
            {
                interior.extend(samples[i * side + j].m_position);
            }
        }
        output.m_patchCentre = (interior.min + interior.max).scaled(0.5);
        output.m_vertices.clear();
        output.m_positions.clear();
        output.m_box = SBox3DD();

        const std::uint32_t first = skirts ? 0 : 1;
        const std::uint32_t last = skirts ? size + 1 : size;
        // In one block: grown vertex by vertex, the array was moved a dozen times a patch, by remapping its
        // pages, which stops every other processor to flush their address caches.
        const std::uint64_t count = std::uint64_t(last - first + 1) * (last - first + 1);
        output.m_vertices.reserve(count);
        output.m_positions.reserve(count);
        const float spacing = 1.0f / static_cast<float>(size - 1);
        const double h = place.m_uvHalfSize;
        const double skirt = 0.03 * place.m_halfSize;
        for (std::uint32_t row = first; row <= last; ++row)
        {
            for (std::uint32_t column = first; column <= last; ++column)
            {
                const std::uint32_t I = clampToInterior(row, size);
                const std::uint32_t J = clampToInterior(column, size);
                const STerrainSample& sample = samples[I * side + J];
                SVec3DD position = sample.m_position;
                // Only a skirt place differs from its clamped one. It drops toward the planet
                // centre, straight below its edge sample, and a corner drops once, not twice. A
                // half size of 100 gives a drop of 3.
                if (row != I || column != J)
                {
                    position -= sample.m_direction.scaled(skirt);
                }
                const float q = static_cast<float>(J - 1) * spacing;
                const float r = static_cast<float>(I - 1) * spacing;
                const std::uint32_t Ic = coarse(I);
                const std::uint32_t Jc = coarse(J);
                // A skirt vertex morphs with its edge sample and keeps hanging below it: toward the coarse
                // sample itself, a fully morphed skirt had no height left to cover the cracks of the morph.
                const SVec3DF morph(samples[Ic * side + Jc].m_position - sample.m_position);
                // Subtracted in double precision and narrowed after, which keeps the detail that
                // large face-space coordinates would lose in floats.
                const SVec3DF relative(position - output.m_patchCentre);

                STerrainVertex vertex;
                vertex.m_position[0] = relative.x;
                vertex.m_position[1] = relative.y;
                vertex.m_position[2] = relative.z;
                vertex.m_direction = halves(SVec3DF(sample.m_direction));
                vertex.m_tangent = halves(sample.m_tangent);
                vertex.m_bitangent = halves(sample.m_bitangent);
                vertex.m_uv = halves(static_cast<float>(place.m_uvCentre.x - h + 2.0 * h * q),
                                     static_cast<float>(place.m_uvCentre.z - h + 2.0 * h * r), q, r);
                vertex.m_morphPosition[0] = morph.x;
                vertex.m_morphPosition[1] = morph.y;
                vertex.m_morphPosition[2] = morph.z;
                // With 33 samples, column 2 morphs to column 1 and its u delta is -1/32.
                vertex.m_morphUV = SVec2DF16{half(static_cast<float>(Jc - 1) * spacing - q),
                                             half(static_cast<float>(Ic - 1) * spacing - r)};
                output.m_vertices.add(vertex);
                output.m_positions.add(relative);
                output.m_box.extend(SVec3DD(relative.x, relative.y, relative.z));
            }
        }
    }

    // The count must be the one the grid was made with, because the byte size is computed from it
    // again. Samples are destroyed before the memory is given back, as that may unmap it.
    void SSampleGridRelease::operator()(STerrainSample* samples) const
    {
        if (samples == nullptr)
        {
            return;
        }
        std::destroy_n(samples, m_count);
        gridStore().give(samples, gridBytes(m_count));
    }

    TSampleGrid makeSampleGrid(std::uint32_t size)
    {
        const std::uint32_t count = getSampleCount(size);
        void* grid = gridStore().take(gridBytes(count));
        if (grid == nullptr)
        {
            throw std::bad_alloc();
        }
        // Value-initialised: zero, on memory whose first touch is cheap or that a deleted node left resident.
        std::uninitialized_value_construct_n(static_cast<STerrainSample*>(grid), count);
        return TSampleGrid(static_cast<STerrainSample*>(grid), SSampleGridRelease{count});
    }

    std::size_t sampleGridBlockBytes()
    {
        return gridStore().blockBytes();
    }
} // namespace Orvane::Engine::TerrainSamples
