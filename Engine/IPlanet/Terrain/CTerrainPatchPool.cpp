/*
 * Cuts large vertex buffers into equal patches and lends them out. The constructor builds one
 * index buffer for each quadrant mask; these suit any patch of the pool, as their indices count
 * from the patch's first vertex. takePatch looks for a free patch in the existing blocks and calls
 * addBlock when there is none. returnPatch finds the block again by its vertex buffer and drops
 * the block once its patches are all back.
 */
#include "IPlanet/Terrain/CTerrainPatchPool.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "ISceneGraph/Pipes/ManagedPools.h"
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"

#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // 16-bit indices reach vertex 65,535: grids above 256 a side need 32-bit ones.
        constexpr std::uint32_t Largest16BitGrid = 256;
        // Must match the format built in addBlock: 12 bytes of position, four Half4 (32), one
        // Float3 (12), one Half2 (4) and 4 of colour make 64. It is used for the size in the log
        // message.
        constexpr std::uint32_t VertexStride = 64;
    } // namespace

    // Bit 0 of the mask is the quadrant at low x and low y, bit 1 high x, bit 2 high y and bit 3
    // both high, the same numbering as a node's children. Mask 15 walks the whole grid row by row
    // instead of quadrant by quadrant. For size 33 that gives 32 x 32 x 6 = 6144 indices, and a
    // single quadrant gives 1536. A mask of 0 or a size below 2 yields an empty array.
    CArray<std::uint32_t> CTerrainPatchPool::buildIndices(std::uint32_t size, std::uint32_t mask)
    {
        CArray<std::uint32_t> indices;
        if (size < 2)
        {
            return indices;
        }
        const std::uint32_t cells = size - 1;
        const std::uint32_t half = cells / 2;
        struct SRange
        {
            std::uint32_t x0, x1, y0, y1;
        };
        SRange ranges[4];
        std::uint32_t count = 0;
        if (mask == 15)
        {
            ranges[count++] = {0, cells, 0, cells};
        }
        else
        {
            const SRange quadrants[4] = {{0, half, 0, half}, {half, cells, 0, half}, {0, half, half, cells},
                                         {half, cells, half, cells}};
            for (std::uint32_t bit = 0; bit < 4; ++bit)
            {
                if ((mask & (1u << bit)) != 0)
                {
                    ranges[count++] = quadrants[bit];
                }
            }
        }
        for (std::uint32_t r = 0; r < count; ++r)
        {
            for (std::uint32_t y = ranges[r].y0; y < ranges[r].y1; ++y)
            {
                for (std::uint32_t x = ranges[r].x0; x < ranges[r].x1; ++x)
                {
                    const std::uint32_t b = y * size + x;
                    // Two triangles split the cell along the diagonal from b to b + size + 1, both
                    // wound the same way so that culling treats them alike. With size 5, the cell
                    // at x 1, y 2 has b = 11 and gives 11, 12, 17 and 11, 17, 16.
                    for (std::uint32_t index : {b, b + 1, b + size + 1, b, b + size + 1, b + size})
                    {
                        indices.add(index);
                    }
                }
            }
        }
        return indices;
    }

    CTerrainPatchPool::CTerrainPatchPool(C3DRenderer* renderer, std::uint32_t size) : m_renderer(renderer), m_size(size)
    {
        CGeometryManager* geometry = m_renderer->getGeometryManager();
        // Mask 0 selects no quadrant, so its slot gets no buffer.
        for (std::uint32_t mask = 1; mask < IndexBufferCount; ++mask)
        {
            const CArray<std::uint32_t> indices = buildIndices(size, mask);
            const auto count = static_cast<std::uint32_t>(indices.getSize());
            if (size > Largest16BitGrid)
            {
                m_indexBuffers[mask] = geometry->createIndexBuffer(TBufferUsage::Static, indices.getData(), count);
                continue;
            }
            std::vector<std::uint16_t> narrow(count);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // Nothing is lost in the cast: the size is at most 256 here, so the largest index
                // is 256 x 256 - 1 = 65,535.
                narrow[i] = static_cast<std::uint16_t>(indices[i]);
            }
            m_indexBuffers[mask] = geometry->createIndexBuffer16(narrow.data(), count, 0);
        }
    }

    CTerrainPatchPool::~CTerrainPatchPool()
    {
        ManagedPools::runHooks(m_patches, [](CTerrainPatch* patch) { patch->_onDestroy(); });
        // Has to come before the blocks are cleared: that releases the free patches, which must no
        // longer report to a pool being destroyed.
        ManagedPools::detachAll(m_patches);
        for (auto& buffer : m_indexBuffers)
        {
            buffer = nullptr;
        }
        m_vertexFormat = nullptr;
        m_blocks.clear();
    }

    std::uint32_t CTerrainPatchPool::add(CManaged* object)
    {
        return m_patches.add(static_cast<CTerrainPatch*>(object));
    }

    void CTerrainPatchPool::remove(CManaged* object)
    {
        ManagedPools::freeSlot(m_patches, object);
    }

    // Returns a reference to an element of m_blocks, so use it before another block is added or
    // removed. The vertex format is made with the first block and shared by later ones.
    STerrainPatchPoolEntry& CTerrainPatchPool::addBlock()
    {
        CGeometryManager* geometry = m_renderer->getGeometryManager();
        if (!m_vertexFormat)
        {
            m_vertexFormat = geometry->createVertexFormat();
            m_vertexFormat->clear();
            m_vertexFormat->addComponent(static_cast<std::int32_t>(TVertexComponent::Position), 12);
            // Direction, tangent, bitangent, face and patch UVs; the morph position delta in full precision.
            for (std::int32_t component : {3, 6, 7, 8})
            {
                m_vertexFormat->addComponentOfType(component, TVertexComponentType::Half4);
            }
            m_vertexFormat->addComponentOfType(9, TVertexComponentType::Float3);
            m_vertexFormat->addComponentOfType(10, TVertexComponentType::Half2); // morph UV delta
            m_vertexFormat->addComponent(static_cast<std::int32_t>(TVertexComponent::Color), 4);
            m_vertexFormat->commit();
        }
        const std::uint32_t vertices = m_size * m_size;
        // A default buffer rather than an immutable one: patches write their vertices after creation.
        CRefPtr<CVertexBuffer> buffer = geometry->createVertexBuffer(
            m_vertexFormat.get(), m_dynamic ? TBufferUsage::Dynamic : TBufferUsage::Default,
            PatchesPerBlock * vertices, 0);
        const std::uint32_t index = m_blocks.add(STerrainPatchPoolEntry{});
        STerrainPatchPoolEntry& block = m_blocks[index];
        block.m_vertexBuffer = buffer;
        // Whole KiB divided by 1000 and rounded down: 5,000,000 bytes are 4882 KiB and print as 4.
        const std::uint32_t megabytes = ((VertexStride * vertices * PatchesPerBlock) >> 10) / 1000;
        logPrint("Generating planet patch pool %d (%d MB)\n", static_cast<int>(m_blocks.getSize()),
                 static_cast<int>(megabytes));
        // The test comes before the decrement, so k runs down to 0 without the unsigned counter
        // wrapping inside the loop.
        for (std::uint32_t k = PatchesPerBlock; k-- > 0;)
        {
            CRefPtr<CTerrainPatch> patch =
                CRefPtr<CTerrainPatch>::adopt(new CTerrainPatch(m_renderer, buffer.get(), k * vertices, m_size));
            patch->setManager(this);
            block.m_freePatches.push(std::move(patch));
        }
        return block;
    }

    // Searching from the first block fills gaps in older blocks first, which lets later blocks
    // empty and be dropped. A new block comes with free patches, so the last pop has one to
    // return.
    CRefPtr<CTerrainPatch> CTerrainPatchPool::takePatch()
    {
        for (std::uint64_t i = 0; i < m_blocks.getSize(); ++i)
        {
            if (m_blocks[i].m_freePatches.getSize() > 0)
            {
                return m_blocks[i].m_freePatches.pop();
            }
        }
        return addBlock().m_freePatches.pop();
    }

    // Hand a patch back just once: a second push would make the block look full while another of
    // its patches is still in use. The material instance is cleared here; owner, index buffer and
    // bounds stay as they are.
    void CTerrainPatchPool::returnPatch(CTerrainPatch* patch)
    {
        if (patch == nullptr)
        {
            return;
        }
        patch->setMaterialInstance(nullptr);
        for (std::uint64_t i = 0; i < m_blocks.getSize(); ++i)
        {
            STerrainPatchPoolEntry& block = m_blocks[i];
            if (block.m_vertexBuffer.get() != patch->getVertexBuffer())
            {
                continue;
            }
            block.m_freePatches.push(CRefPtr<CTerrainPatch>(patch));
            if (block.m_freePatches.getSize() == PatchesPerBlock)
            {
                // Drops the block's references to its patches and vertex buffer. The block
                // reference is dead afterwards and the later indices have shifted, so the function
                // must return without going on with the loop.
                m_blocks.removeAt(i);
            }
            return;
        }
    }
} // namespace Orvane::Engine
