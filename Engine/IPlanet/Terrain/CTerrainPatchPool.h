#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CStack.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CTerrainPatch;

    // One block of the pool: a vertex buffer shared by 128 patches and the block's patches no node holds.
    struct STerrainPatchPoolEntry
    {
        CRefPtr<CVertexBuffer> m_vertexBuffer;
        CStack<CRefPtr<CTerrainPatch>> m_freePatches;
    };

    // The patches of one grid size (n vertices a side): their vertex format, the sixteen index buffers
    // every patch shares (entry m draws the quadrants of mask m; entry 0 stays empty) and blocks of 128
    // patches over one vertex buffer each. Blocks come when no patch is free and go when all of a block's
    // patches are back.
    class CTerrainPatchPool : public CManager
    {
    public:
        static constexpr std::uint32_t PatchesPerBlock = 128;
        static constexpr std::uint32_t IndexBufferCount = 16;

        CTerrainPatchPool(C3DRenderer* renderer, std::uint32_t size);
        virtual ~CTerrainPatchPool();
        CTerrainPatchPool(const CTerrainPatchPool&) = delete;
        CTerrainPatchPool& operator=(const CTerrainPatchPool&) = delete;

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

        // A new block of free patches (the patch over the block's first vertices on top).
        STerrainPatchPoolEntry& addBlock();
        // The top patch of the first block with one free; a new block when none has.
        CRefPtr<CTerrainPatch> takePatch();
        // Takes the patch back (its material instance cleared); a block whose patches are all back goes.
        void returnPatch(CTerrainPatch* patch);

        // The buffer drawing the quadrants of mask m (1..15; null for 0).
        CIndexBuffer* getIndexBuffer(std::uint32_t mask) const
        {
            return mask < IndexBufferCount ? m_indexBuffers[mask].get() : nullptr;
        }
        CVertexFormat* getVertexFormat() const { return m_vertexFormat.get(); }
        std::uint32_t getSize() const { return m_size; }
        bool isDynamic() const { return m_dynamic; }
        void setDynamic(bool dynamic) { m_dynamic = dynamic; }
        const CArray<STerrainPatchPoolEntry>& getBlocks() const { return m_blocks; }
        std::uint64_t getPatchCount() const { return m_patches.getSize() - m_patches.getFreeIndices().getSize(); }

        // The index list of a quadrant mask for a grid of n vertices a side: two triangles per cell, the
        // whole grid for 15, else the set quadrants in bit order.
        static CArray<std::uint32_t> buildIndices(std::uint32_t size, std::uint32_t mask);

    private:
        CArray<STerrainPatchPoolEntry> m_blocks;
        C3DRenderer* m_renderer;
        CRefPtr<CVertexFormat> m_vertexFormat;
        CRefPtr<CIndexBuffer> m_indexBuffers[IndexBufferCount];
        std::uint32_t m_size;
        bool m_dynamic = false;
        CPool<CTerrainPatch*> m_patches;
    };
} // namespace Orvane::Engine
