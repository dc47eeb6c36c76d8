#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CTexture;

    enum class TBufferUsage : std::uint32_t
    {
        Static = 0,  // contents given at creation
        Default = 1, // updated through update
        Dynamic = 2, // written by the CPU through lock
    };

    enum class TBufferType : std::uint32_t
    {
        Vertex = 0,
        Index = 1,
        Structured = 2,
    };

    // A GPU buffer of elements. The back end does the device work; with flags equal to CpuCopy the
    // buffer also keeps a zero-filled copy of its contents in memory.
    class CBuffer : public CManaged
    {
    public:
        static constexpr std::uint32_t UnorderedAccess = 1;
        static constexpr std::uint32_t CpuCopy = 2;
        // The lock mode that writes a dynamic buffer anew: the device's earlier contents are let go.
        static constexpr std::uint32_t LockWriteDiscard = 3;

        CBuffer(C3DRenderer* renderer, TBufferUsage usage, std::uint32_t elementCount, std::uint32_t elementSize,
                std::uint32_t flags);
        ~CBuffer() override;
        CBuffer(const CBuffer&) = delete;
        CBuffer& operator=(const CBuffer&) = delete;

        // The address to write the locked elements at.
        virtual void* lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode) = 0;
        virtual void unlock() = 0;
        virtual void update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data) = 0;
        virtual TBufferType getBufferType() const = 0;

        C3DRenderer* getRenderer() const { return m_renderer; }
        TBufferUsage getUsage() const { return m_usage; }
        std::uint32_t getElementCount() const { return m_elementCount; }
        std::uint32_t getElementSize() const { return m_elementSize; }
        std::uint32_t getFlags() const { return m_flags; }
        // Null without a CPU copy.
        std::uint8_t* getCpuCopy() const { return m_cpuCopy; }

    protected:
        C3DRenderer* m_renderer;
        TBufferUsage m_usage;
        std::uint32_t m_elementCount;
        std::uint32_t m_elementSize;
        std::uint32_t m_flags;
        std::uint8_t* m_cpuCopy = nullptr;
    };

    class CVertexBuffer : public CBuffer
    {
    public:
        // The element size is the format's vertex size.
        CVertexBuffer(C3DRenderer* renderer, CVertexFormat* format, TBufferUsage usage, std::uint32_t elementCount,
                      std::uint32_t flags);

        // Lets go of the format.
        void _onDestroy() override { m_format = nullptr; }
        TBufferType getBufferType() const override { return TBufferType::Vertex; }
        // The back end's checks that the buffer may be updated now and is not locked.
        virtual bool canUpdate() const = 0;
        virtual bool isUnlocked() const = 0;

        CVertexFormat* getFormat() const { return m_format.get(); }

    protected:
        CRefPtr<CVertexFormat> m_format;
    };

    class CIndexBuffer : public CBuffer
    {
    public:
        CIndexBuffer(C3DRenderer* renderer, bool indices32, TBufferUsage usage, std::uint32_t elementCount,
                     std::uint32_t flags)
            : CBuffer(renderer, usage, elementCount, indices32 ? 4 : 2, flags)
        {
        }
        TBufferType getBufferType() const override { return TBufferType::Index; }
    };

    class CStructuredBuffer : public CBuffer
    {
    public:
        using CBuffer::CBuffer;
        TBufferType getBufferType() const override { return TBufferType::Structured; }
    };

    // Vertex buffers and an optional index buffer bound in one call.
    class CVertexBufferGroup : public CNamed
    {
    public:
        CVertexBufferGroup(C3DRenderer* renderer, CNameTag name, CVertexBuffer* const* buffers, std::uint32_t count,
                           CIndexBuffer* indexBuffer);
        CVertexBufferGroup(C3DRenderer* renderer, CNameTag name, const CRefPtr<CVertexBuffer>* buffers,
                           std::uint32_t count, CIndexBuffer* indexBuffer);
        ~CVertexBufferGroup() override;

        C3DRenderer* getRenderer() const { return m_renderer; }
        CIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
        std::uint32_t getBufferCount() const { return static_cast<std::uint32_t>(m_bufferPointers.getSize()); }
        CVertexBuffer* const* getBuffers() const { return m_bufferPointers.getData(); }

    private:
        C3DRenderer* m_renderer;
        CRefPtr<CIndexBuffer> m_indexBuffer;
        CArray<CRefPtr<CVertexBuffer>> m_buffers;
        CArray<CVertexBuffer*> m_bufferPointers;
    };

    // One texture slot of a shader stage.
    class CTextureUnit : public CNamed
    {
    public:
        CTextureUnit(CNameTag name, std::uint32_t stage, std::uint32_t index);
        ~CTextureUnit() override;

        // Throws "A texture is already attached to this TMU\n" when one is.
        virtual void attachTexture(CTexture* texture);
        // Throws "No texture is attached to this TMU\n" when none is.
        virtual void detachTexture();
        // Lets go of the texture, if any.
        virtual void releaseTexture();

        CTexture* getTexture() const { return m_texture; }
        std::uint32_t getStage() const { return m_stage; }
        std::uint32_t getIndex() const { return m_index; }
        bool isChanged() const { return m_changed; }
        void clearChanged() { m_changed = false; }

    protected:
        std::uint32_t m_stage;
        std::uint32_t m_index;
        // Counted.
        CTexture* m_texture = nullptr;
        bool m_changed = false;
    };

    class COcclusionQuery : public CNamed
    {
    public:
        explicit COcclusionQuery(CNameTag name) : CNamed(name, CNameTag("OcclusionQuery")) {}
        // Samples that passed.
        virtual std::uint64_t getResult() = 0;
        virtual bool isResultAvailable() = 0;
        virtual void begin() = 0;
        virtual void end() = 0;
    };
} // namespace Orvane::Engine
