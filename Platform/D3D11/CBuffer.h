#pragma once

#include "Platform/D3D11/CResource.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Orvane::D3D11
{
    class CBuffer : public CResource
    {
    public:
        const char* getTypeName() const override { return "Buffer"; }
        void getDesc(SBufferDesc* desc) const { *desc = m_desc; }
        const SBufferDesc& desc() const { return m_desc; }

        // OpenGL thread. One OpenGL buffer, written in command order: the driver keeps what earlier draws read
        // (llvmpipe takes constants and vertices at the draw), so a write-discard needs no copy of its own; a
        // ring of copies reused while the rasterizer still read them cost far more than it saved.
        std::uint32_t _glCurrent() const { return m_glBuffer; }
        void _glCreate(const std::vector<std::uint8_t>* initial);
        void _glUpload(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
        // Counts the writes of the OpenGL thread, so that derived copies know when they are stale.
        std::uint64_t _glGeneration() const { return m_glGeneration; }
        void _glTouch()
        {
            ++m_glGeneration;
            m_glConstantsKnown = false;
        }
        // A constant buffer's bytes as its OpenGL buffer holds them now, when every write so far came from the
        // processor (a copy from another buffer leaves them unknown): programs are made for the counts it holds.
        const std::uint8_t* _glConstants() const { return m_glConstantsKnown ? m_glConstants.data() : nullptr; }

        // std140 copies of a constant buffer, one per block layout it was read with (OpenGL thread).
        struct SGLStd140Copy
        {
            std::uint64_t m_layout = 0;
            std::uint32_t m_buffer = 0;
            std::uint32_t m_source = 0;
            std::uint64_t m_generation = 0;
        };
        std::vector<SGLStd140Copy> m_glStd140Copies;

        // What the OpenGL buffer of a dynamic buffer holds once the posted uploads have run, so that a
        // no-overwrite unmap sends only the bytes that changed (under m_mapLock). After a write-discard the map
        // shadow holds it; the mirror is copied from there only when a no-overwrite map comes, so buffers that
        // are only ever discarded keep no mirror. Writes that bypass the immediate context's maps leave it
        // unknown. Pages that neither shadow nor mirror ever touched hold zeros on both sides and are skipped.
        enum class TMirror : std::uint8_t
        {
            Unknown,
            InShadow,
            InMirror,
            // A map wrote the OpenGL storage itself (memory of our own): the shadow is behind it, and no posted
            // command writes that storage.
            InStorage,
        };
        CZeroedMemory m_mirror;
        TMirror m_mirrorState = TMirror::Unknown;
        // Dynamic buffers from this size keep their shadow trackable: a no-overwrite map writes through a view
        // whose written pages are found from the page table, where comparing with the mirror read the whole
        // buffer twice (32 MB terrain blocks took milliseconds per patch written).
        static constexpr std::uint32_t TrackedWritesFrom = 1u << 20;
        // From this size the OpenGL buffer's storage is memory of our own in huge pages, handed to the driver
        // as pinned memory: llvmpipe zero-fills a buffer of its own at creation one 4 KB fault at a time, which
        // cost a 37 MB terrain block 0.1 to 0.5 s on the drawing thread.
        static constexpr std::uint32_t PinnedFrom = 4u << 20;
        void invalidateMirror();
        // The OpenGL storage when it is memory of our own (set by the OpenGL thread once made; null before or
        // without it), and whether no-overwrite maps may write into it while no posted command reads the buffer:
        // dynamic vertex buffers only, as draws are what is tracked reading them (the driver may keep what it
        // learnt of an index buffer's contents).
        std::uint8_t* storage() const { return m_storage.load(std::memory_order_acquire); }
        bool writesStorage() const;
        // The current map writes the storage directly (under m_mapLock).
        bool m_mappedStorage = false;
        // Bytes the buffer holds in memory of its own and in OpenGL buffers (std140 copies aside).
        std::size_t memoryFootprint() const;

    private:
        CBuffer(CDevice* device, const SBufferDesc& desc);
        ~CBuffer() override;

        SBufferDesc m_desc;
        std::uint32_t m_glBuffer = 0;
        std::shared_ptr<CZeroedMemory> m_glMemory;
        std::atomic<std::uint8_t*> m_storage{nullptr};
        std::uint64_t m_glGeneration = 1;
        std::vector<std::uint8_t> m_glConstants;
        bool m_glConstantsKnown = false;

        friend class CDevice;
    };
} // namespace Orvane::D3D11
