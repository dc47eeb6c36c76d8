#pragma once

#include "IDX11Renderer/3DRenderer/CDX11ViewInterfaces.h"
#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/Descs.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    // The device side shared by the Direct3D 11 buffers: the device buffer, the lock state and the views.
    // It counts the buffer's bytes in the renderer's memory counter of its type while it lives.
    class CDX11BufferStorage
    {
    public:
        // Takes over the buffer's reference.
        CDX11BufferStorage(IDX11RendererAccess* access, D3D11::CBuffer* buffer, const CBuffer& owner);
        ~CDX11BufferStorage();
        CDX11BufferStorage(const CDX11BufferStorage&) = delete;
        CDX11BufferStorage& operator=(const CDX11BufferStorage&) = delete;

        // Lock mode 3 discards the previous contents, other modes keep them. Null (logged with the
        // failure text) when the map fails.
        std::uint8_t* map(std::uint32_t mode, const char* failure);
        void unmap();
        // Writes elements through UpdateSubresource.
        void upload(std::uint32_t first, std::uint32_t count, const void* data);
        // Maps with the given type, writes the bytes at the offset and unmaps.
        void write(D3D11::TMap type, std::uint32_t offset, const void* data, std::uint32_t size, const char* failure);
        // A new array for the elements of a lock; "Buffer was never unlocked!" when one is left over.
        std::uint8_t* newLockArray(std::uint32_t count);
        // Sends the lock array of the locked elements and frees it: with cpuCopy into the buffer's CPU copy,
        // then to the device (a dynamic buffer takes its whole CPU copy through a discarding map).
        void sendLockArray(bool cpuCopy, const char* failure);

        // One lock at a time (vertex and structured buffers): through an array or a map.
        void* lockOnce(std::uint32_t first, std::uint32_t count, std::uint32_t mode, bool useArray,
                       const char* failure);
        void unlockOnce(bool useArray, bool cpuCopy, const char* failure);
        // Dynamic buffers map with the given type; others refuse once they have been locked.
        void update(std::uint32_t first, std::uint32_t count, const void* data, D3D11::TMap dynamicMap, bool cpuCopy,
                    const char* failure);

        void createUnorderedAccessView(const char* failure);
        void createShaderResourceView(const char* failure);

        IDX11RendererAccess* getAccess() const { return m_access; }
        D3D11::CBuffer* getBuffer() const { return m_buffer.get(); }
        D3D11::CUnorderedAccessView* getUnorderedAccessView() const { return m_uav.get(); }
        D3D11::CShaderResourceView* getShaderResourceView() const { return m_srv.get(); }

        std::uint8_t* m_lockPointer = nullptr;
        std::uint32_t m_lockedStart = 0;
        std::uint32_t m_lockedCount = 0;
        // Vertex and structured buffers: locks ever taken; index buffers: the current nesting depth.
        std::uint32_t m_lockCounter = 0;

    private:
        IDX11RendererAccess* m_access;
        const CBuffer& m_owner;
        D3D11::CRef<D3D11::CBuffer> m_buffer;
        D3D11::CRef<D3D11::CUnorderedAccessView> m_uav;
        D3D11::CRef<D3D11::CShaderResourceView> m_srv;
        std::unique_ptr<std::uint8_t[]> m_lockArray;
    };

    class CDX11VertexBuffer : public CVertexBuffer, public CDX11UnorderedAccessViewInterface
    {
    public:
        // Takes over the device buffer's reference.
        CDX11VertexBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, CVertexFormat* format,
                          TBufferUsage usage, std::uint32_t elementCount, std::uint32_t flags, D3D11::CBuffer* buffer);
        ~CDX11VertexBuffer() override;

        void* lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode) override;
        void unlock() override;
        void update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data) override;
        bool canUpdate() const override;
        bool isUnlocked() const override;
        // Bracket a caller's update: both refuse what update would refuse.
        void beginUpdate();
        void endUpdate();

        void createUnorderedAccessView();
        D3D11::CUnorderedAccessView* getUnorderedAccessView() const override { return m_storage.getUnorderedAccessView(); }
        D3D11::CBuffer* getD3DBuffer() const { return m_storage.getBuffer(); }

    private:
        CDX11BufferStorage m_storage;
    };

    // Locks nest: inner locks share the outer lock's pointer, and the data is sent at the last unlock.
    class CDX11IndexBuffer : public CIndexBuffer, public CDX11UnorderedAccessViewInterface
    {
    public:
        // Takes over the device buffer's reference.
        CDX11IndexBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, bool indices32, TBufferUsage usage,
                         std::uint32_t elementCount, std::uint32_t flags, D3D11::CBuffer* buffer);
        ~CDX11IndexBuffer() override;

        void* lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode) override;
        void unlock() override;
        void update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data) override;
        void bind();
        // Draws count indices from the start index as the given primitives.
        void draw(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount);

        void createUnorderedAccessView();
        D3D11::CUnorderedAccessView* getUnorderedAccessView() const override { return m_storage.getUnorderedAccessView(); }
        D3D11::CBuffer* getD3DBuffer() const { return m_storage.getBuffer(); }
        std::uint32_t getLockDepth() const { return m_storage.m_lockCounter; }

    private:
        CDX11BufferStorage m_storage;
    };

    class CDX11StructuredBuffer : public CStructuredBuffer,
                                  public CDX11UnorderedAccessViewInterface,
                                  public CDX11ShaderResourceViewInterface
    {
    public:
        // Takes over the device buffer's reference.
        CDX11StructuredBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, TBufferUsage usage,
                              std::uint32_t elementCount, std::uint32_t elementSize, std::uint32_t flags,
                              D3D11::CBuffer* buffer);
        ~CDX11StructuredBuffer() override;

        void* lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode) override;
        void unlock() override;
        void update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data) override;

        void createUnorderedAccessView();
        void createShaderResourceView();
        D3D11::CUnorderedAccessView* getUnorderedAccessView() const override { return m_storage.getUnorderedAccessView(); }
        D3D11::CShaderResourceView* getShaderResourceView() const override { return m_storage.getShaderResourceView(); }
        D3D11::CBuffer* getD3DBuffer() const { return m_storage.getBuffer(); }

    private:
        CDX11BufferStorage m_storage;
    };

    // Vertex buffers as the input elements of one input layout, each buffer in its own slot, and the key
    // under which the layout is kept (valid within one run).
    class CDX11VertexBufferGroup : public CVertexBufferGroup
    {
    public:
        using CVertexBufferGroup::CVertexBufferGroup;

        // Appends the input elements of a buffer's format with their input slot set to the slot and, when
        // the format has any, its layout hash (4 bytes, little-endian) and the slot (1 byte) to the key bytes;
        // the key is the CRC-32 of those bytes. A null buffer adds nothing.
        static void appendInputElements(CVertexBuffer* buffer, std::uint32_t slot,
                                        CArray<D3D11::SInputElementDesc>& elements, CArray<std::uint8_t>& keyBytes);

        // Collects the buffers' elements; a group without any fails the range check.
        void buildInputElements();

        const D3D11::SInputElementDesc* getInputElements() const { return m_elements.getData(); }
        std::uint32_t getInputElementCount() const { return static_cast<std::uint32_t>(m_elements.getSize()); }
        std::uint32_t getKey() const { return m_key; }

    private:
        CArray<D3D11::SInputElementDesc> m_elements;
        std::uint32_t m_key = 0;
    };
} // namespace Orvane::Engine
