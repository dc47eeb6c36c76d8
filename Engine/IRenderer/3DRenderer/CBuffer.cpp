/*
 * Holds the back-end-independent part of GPU buffers, vertex buffer groups and texture slots,
 * which is mostly ownership; the device work is left to derived classes. A vertex buffer takes its
 * element size from its format, and a group keeps references to the buffers it binds together. A
 * texture unit counts one reference on its texture from attach until detach or release, and marks
 * itself changed so that its user can tell the slot needs attention.
 */
#include "IRenderer/3DRenderer/CBuffer.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstring>

namespace Orvane::Engine
{
    CBuffer::CBuffer(C3DRenderer* renderer, TBufferUsage usage, std::uint32_t elementCount, std::uint32_t elementSize,
                     std::uint32_t flags)
        : m_renderer(renderer), m_usage(usage), m_elementCount(elementCount), m_elementSize(elementSize), m_flags(flags)
    {
        // Compared for equality, not tested as a bit: UnorderedAccess | CpuCopy is 3 and allocates
        // nothing, so getCpuCopy stays null.
        if (flags == CpuCopy)
        {
            // Widened before the multiplication, since the product of two 32-bit counts can pass
            // 32 bits: 100000000 elements of 64 bytes need 6400000000.
            const std::size_t bytes = static_cast<std::size_t>(elementCount) * elementSize;
            m_cpuCopy = new std::uint8_t[bytes];
            std::memset(m_cpuCopy, 0, bytes);
        }
    }

    CBuffer::~CBuffer()
    {
        delete[] m_cpuCopy;
    }

    CVertexBuffer::CVertexBuffer(C3DRenderer* renderer, CVertexFormat* format, TBufferUsage usage,
                                 std::uint32_t elementCount, std::uint32_t flags)
        : CBuffer(renderer, usage, elementCount, format != nullptr ? format->getVertexSize() : 0, flags), m_format(format)
    {
        // The base class is built before this body runs, which is why the initialiser replaces a
        // null format's size with 0 instead of reading it.
        if (format == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid vertex format\n");
        }
    }

    CVertexBufferGroup::CVertexBufferGroup(C3DRenderer* renderer, CNameTag name, CVertexBuffer* const* buffers,
                                           std::uint32_t count, CIndexBuffer* indexBuffer)
        : CNamed(name, CNameTag("VertexBufferGroup")), m_renderer(renderer), m_indexBuffer(indexBuffer)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Two parallel arrays in the same order: the first keeps the buffers alive, the second
            // gives getBuffers a plain pointer array.
            m_buffers.add(CRefPtr<CVertexBuffer>(buffers[i]));
            m_bufferPointers.add(buffers[i]);
        }
    }

    CVertexBufferGroup::CVertexBufferGroup(C3DRenderer* renderer, CNameTag name, const CRefPtr<CVertexBuffer>* buffers,
                                           std::uint32_t count, CIndexBuffer* indexBuffer)
        : CNamed(name, CNameTag("VertexBufferGroup")), m_renderer(renderer), m_indexBuffer(indexBuffer)
    {
        // Copied by pointer first: the array given may be this group's own.
        CArray<CVertexBuffer*> pointers;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            pointers.add(buffers[i].get());
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_buffers.add(CRefPtr<CVertexBuffer>(pointers[i]));
            m_bufferPointers.add(pointers[i]);
        }
    }

    CVertexBufferGroup::~CVertexBufferGroup()
    {
        // The plain pointers go first, so none outlives the reference that keeps its buffer alive.
        m_bufferPointers.clear();
        m_buffers.clear();
        m_indexBuffer = nullptr;
    }

    CTextureUnit::CTextureUnit(CNameTag name, std::uint32_t stage, std::uint32_t index)
        : CNamed(name, CNameTag("TextureUnit")), m_stage(stage), m_index(index)
    {
    }

    CTextureUnit::~CTextureUnit()
    {
        // Called from a destructor, this runs the version of this class, not an override in a
        // derived one.
        releaseTexture();
    }

    void CTextureUnit::attachTexture(CTexture* texture)
    {
        if (m_texture != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A texture is already attached to this TMU\n");
        }
        m_texture = texture;
        // Attaching null is allowed on an empty slot: it stays empty but still counts as changed.
        if (texture != nullptr)
        {
            texture->addRef();
            texture->onAttach(m_stage, m_index, 1.0f);
        }
        m_changed = true;
    }

    void CTextureUnit::detachTexture()
    {
        if (m_texture == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No texture is attached to this TMU\n");
        }
        // Notified while the unit still holds its reference, because release may destroy the
        // texture.
        m_texture->onDetach(m_stage, m_index, 1.0f);
        CTexture* texture = m_texture;
        m_texture = nullptr;
        texture->release();
        m_changed = true;
    }

    void CTextureUnit::releaseTexture()
    {
        if (m_texture != nullptr)
        {
            // The member is cleared before release, so the unit never points at a destroyed
            // texture. Unlike detachTexture, an empty slot is accepted and onDetach is not called.
            CTexture* texture = m_texture;
            m_texture = nullptr;
            texture->release();
            m_changed = true;
        }
    }
} // namespace Orvane::Engine
