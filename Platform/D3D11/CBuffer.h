#pragma once

#include "Platform/D3D11/CResource.h"

namespace Orvane::D3D11
{
    class CBuffer : public CResource
    {
    public:
        const char* getTypeName() const override { return "Buffer"; }
        void getDesc(SBufferDesc* desc) const { *desc = m_desc; }
        const SBufferDesc& desc() const { return m_desc; }

        // OpenGL thread. A dynamic buffer is a ring of OpenGL buffers: each write-discard moves on to the
        // next one, so that work still reading the previous contents is not waited for.
        std::uint32_t _glCurrent() const { return m_glRing.empty() ? 0 : m_glRing[m_glRingIndex]; }
        void _glCreate(const std::vector<std::uint8_t>* initial);
        void _glUpload(bool discard, std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
        std::uint32_t _glRingSize() const { return static_cast<std::uint32_t>(m_glRing.size()); }
        std::uint32_t _glRingIndex() const { return m_glRingIndex; }
        // Counts the writes of the OpenGL thread, so that derived copies know when they are stale.
        std::uint64_t _glGeneration() const { return m_glGeneration; }
        void _glTouch() { ++m_glGeneration; }

        // std140 copies of a constant buffer, one per block layout it was read with (OpenGL thread).
        struct SGLStd140Copy
        {
            std::uint64_t m_layout = 0;
            std::uint32_t m_buffer = 0;
            std::uint32_t m_source = 0;
            std::uint64_t m_generation = 0;
        };
        std::vector<SGLStd140Copy> m_glStd140Copies;

        // What the current OpenGL buffer of a dynamic buffer holds once the posted uploads have run, so that
        // a no-overwrite unmap sends only the bytes that changed (under m_mapLock). Writes that bypass the
        // immediate context's maps invalidate it.
        std::vector<std::uint8_t> m_mirror;
        bool m_mirrorValid = false;
        void invalidateMirror();

    private:
        CBuffer(CDevice* device, const SBufferDesc& desc);
        ~CBuffer() override;

        SBufferDesc m_desc;
        std::vector<std::uint32_t> m_glRing;
        std::uint32_t m_glRingIndex = 0;
        std::uint64_t m_glGeneration = 1;

        friend class CDevice;
    };
} // namespace Orvane::D3D11
