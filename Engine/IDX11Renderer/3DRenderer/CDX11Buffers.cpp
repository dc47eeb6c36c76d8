/*
 * Carries the vertex, index and structured buffers of the Direct3D 11 renderer, and gathers input
 * layouts for groups of vertex buffers. Each buffer class holds a storage object that owns the D3D
 * buffer and its views and does the locking, mapping and uploading; the class itself picks the
 * policy, such as whether a CPU copy takes part. A lock hands out either mapped memory or a
 * temporary array, and the matching unlock unmaps the one or sends the other. Vertex and
 * structured buffers allow one lock at a time, while index buffers count nested locks. The locked
 * range is kept in the storage and also decides whether updates are allowed.
 */
#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CCrc32.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace CDX11BuffersDetail
    {
        // The two lock modes that write. Mode 3 lets the driver discard the old contents; mode 2
        // promises not to touch elements the GPU may still read.
        constexpr std::uint32_t WriteMode = 2;
        constexpr std::uint32_t DiscardMode = 3;

        // Widened before multiplying, so that the product does not wrap at 32 bits, and signed so
        // that the destructor can subtract it.
        std::int64_t byteSize(const CBuffer& buffer)
        {
            return static_cast<std::int64_t>(buffer.getElementCount()) * buffer.getElementSize();
        }

        // Default usage cannot be mapped for writing, so the caller fills an array that is
        // uploaded on unlock. A buffer with a CPU copy takes the same way, because the written
        // elements are needed twice: for the copy and for the GPU.
        bool usesLockArray(const CBuffer& buffer)
        {
            return buffer.getUsage() == TBufferUsage::Default || buffer.getCpuCopy() != nullptr;
        }

        // The CPU copy receives the elements an update writes.
        void copyToCpu(const CBuffer& buffer, std::uint32_t first, std::uint32_t count, const void* data)
        {
            // Does nothing without a CPU copy, so callers need not ask first. The data starts at
            // the first written element, while the copy starts at element 0.
            if (buffer.getCpuCopy() != nullptr)
            {
                std::memcpy(buffer.getCpuCopy() + std::size_t(first) * buffer.getElementSize(), data,
                            std::size_t(count) * buffer.getElementSize());
            }
        }

        // Static buffers are fixed once created, and a locked range must be unlocked before an
        // update. A locked count of zero means unlocked.
        void checkUpdate(const CBuffer& buffer, std::uint32_t lockedCount)
        {
            if (buffer.getUsage() == TBufferUsage::Static)
            {
                ORVANE_RAISE(CInvalidOperationException, "Cannot update an immutable or default buffer!\n");
            }
            if (lockedCount != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "Buffer has been locked\n");
            }
        }

        void checkLock(const CBuffer& buffer, std::uint32_t mode)
        {
            if (buffer.getUsage() == TBufferUsage::Static)
            {
                ORVANE_RAISE(CInvalidOperationException, "Cannot lock an immutable or default buffer!\n");
            }
            if (mode != WriteMode && mode != DiscardMode)
            {
                ORVANE_RAISE(CInvalidOperationException, "Reading not enabled for DX11 buffers!\n");
            }
        }
    } // namespace CDX11BuffersDetail

    // Takes over the caller's reference to the D3D buffer. The owner is kept by reference and
    // asked for its size right here, so its base class must be constructed before the storage, as
    // it is when the storage is a member of the derived buffer.
    CDX11BufferStorage::CDX11BufferStorage(IDX11RendererAccess* access, D3D11::CBuffer* buffer, const CBuffer& owner)
        : m_access(access), m_owner(owner), m_buffer(D3D11::CRef<D3D11::CBuffer>::adopt(buffer))
    {
        m_access->addBufferMemory(m_owner.getBufferType(), CDX11BuffersDetail::byteSize(m_owner));
    }

    // Views go before the buffer they look at. The memory total is reduced by the same product the
    // constructor added, so the element count and size must not change in between: 100 elements of
    // 16 bytes add 1,600 and take off 1,600.
    CDX11BufferStorage::~CDX11BufferStorage()
    {
        m_uav = nullptr;
        m_srv = nullptr;
        m_lockArray.reset();
        m_buffer = nullptr;
        m_access->addBufferMemory(m_owner.getBufferType(), -CDX11BuffersDetail::byteSize(m_owner));
    }

    // Returns the start of the whole buffer, not of the locked range, so callers add the offset
    // themselves. Any mode other than discard maps without overwriting. A failed map is reported
    // and gives null, and then no unmap is owed.
    std::uint8_t* CDX11BufferStorage::map(std::uint32_t mode, const char* failure)
    {
        const D3D11::TMap type =
            mode == CDX11BuffersDetail::DiscardMode ? D3D11::TMap::WriteDiscard : D3D11::TMap::WriteNoOverwrite;
        D3D11::SMappedSubresource mapped;
        const Platform::TResult result = m_access->getD3DContext()->map(m_buffer.get(), 0, type, 0, &mapped);
        if (D3D11::failed(result))
        {
            // The text goes in as an argument, so a percent sign in it would not be read as a
            // format.
            CD3DUtil::reportError(result, "%s", failure);
            return nullptr;
        }
        return static_cast<std::uint8_t*>(mapped.m_data);
    }

    void CDX11BufferStorage::unmap()
    {
        m_access->getD3DContext()->unmap(m_buffer.get(), 0);
    }

    // Copies a range of elements with UpdateSubresource. For a buffer the box counts bytes in its
    // left and right sides, right being exclusive: 4 elements of 12 bytes from element 10 give 120
    // to 168. The other sides must span exactly one row and one slice, since an empty box copies
    // nothing.
    void CDX11BufferStorage::upload(std::uint32_t first, std::uint32_t count, const void* data)
    {
        const std::uint32_t stride = m_owner.getElementSize();
        D3D11::SBox box;
        box.m_left = first * stride;
        box.m_right = (first + count) * stride;
        box.m_top = 0;
        box.m_bottom = 1;
        box.m_front = 0;
        box.m_back = 1;
        m_access->getD3DContext()->updateSubresource(m_buffer.get(), 0, &box, data, count * stride, 0);
    }

    // Maps, copies and unmaps in one go; the offset is in bytes from the start of the buffer. A
    // failed map is reported and the data is not written, without an error reaching the caller.
    void CDX11BufferStorage::write(D3D11::TMap type, std::uint32_t offset, const void* data, std::uint32_t size,
                                   const char* failure)
    {
        D3D11::SMappedSubresource mapped;
        const Platform::TResult result = m_access->getD3DContext()->map(m_buffer.get(), 0, type, 0, &mapped);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "%s", failure);
            return;
        }
        std::memcpy(static_cast<std::uint8_t*>(mapped.m_data) + offset, data, size);
        unmap();
    }

    std::uint8_t* CDX11BufferStorage::newLockArray(std::uint32_t count)
    {
        // An array still present means the last lock never reached sendLockArray, and replacing it
        // would free memory the caller may be writing to.
        if (m_lockArray)
        {
            ORVANE_RAISE(CInternalErrorException, "Buffer was never unlocked!");
        }
        m_lockArray.reset(new std::uint8_t[std::size_t(count) * m_owner.getElementSize()]);
        return m_lockArray.get();
    }

    // Ends a lock that went through the array. The range comes from m_lockedStart and
    // m_lockedCount, so they must still hold the lock's values when this runs.
    void CDX11BufferStorage::sendLockArray(bool cpuCopy, const char* failure)
    {
        // The copy is brought up to date first, because the dynamic path below sends the copy and
        // not the array.
        if (cpuCopy)
        {
            CDX11BuffersDetail::copyToCpu(m_owner, m_lockedStart, m_lockedCount, m_lockArray.get());
        }
        if (m_owner.getUsage() == TBufferUsage::Dynamic && cpuCopy)
        {
            // Dynamic buffers cannot take UpdateSubresource: the whole CPU copy goes through a discarding map.
            const auto size = static_cast<std::uint32_t>(CDX11BuffersDetail::byteSize(m_owner));
            // The CPU copy exists here: a dynamic buffer gets a lock array only when it has one.
            // Discarding drops the old contents, so sending just the locked range would lose the
            // rest.
            write(D3D11::TMap::WriteDiscard, 0, m_owner.getCpuCopy(), size, failure);
        }
        else
        {
            upload(m_lockedStart, m_lockedCount, m_lockArray.get());
        }
        m_lockArray.reset();
    }

    // Starts a lock that cannot be nested. The count must be above zero, because m_lockedCount
    // doubles as the locked flag. The same useArray has to be passed to unlockOnce, which
    // otherwise would unmap a buffer that was never mapped or send an array that does not exist.
    void* CDX11BufferStorage::lockOnce(std::uint32_t first, std::uint32_t count, std::uint32_t mode, bool useArray,
                                       const char* failure)
    {
        CDX11BuffersDetail::checkLock(m_owner, mode);
        if (m_lockedCount != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Buffer is already locked\n");
        }
        ++m_lockCounter;
        m_lockedStart = first;
        m_lockedCount = count;
        if (useArray)
        {
            m_lockPointer = newLockArray(count);
            return m_lockPointer;
        }
        // A failed map leaves the buffer counted as locked until it is unlocked.
        std::uint8_t* mapped = map(mode, failure);
        // From the buffer's start to the first locked element: element 10 at 12 bytes each lies
        // 120 bytes in.
        m_lockPointer = mapped != nullptr ? mapped + std::size_t(first) * m_owner.getElementSize() : nullptr;
        return m_lockPointer;
    }

    // Finishes what lockOnce began, then clears the range so that the next lock or update passes
    // its check.
    void CDX11BufferStorage::unlockOnce(bool useArray, bool cpuCopy, const char* failure)
    {
        if (m_lockedCount == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Buffer has not been locked yet\n");
        }
        // The array is sent before the range is cleared, since sendLockArray reads it. In the
        // mapped case a null pointer means the map failed, and there is nothing to unmap.
        if (useArray)
        {
            sendLockArray(cpuCopy, failure);
        }
        else if (m_lockPointer != nullptr)
        {
            unmap();
        }
        m_lockPointer = nullptr;
        m_lockedStart = 0;
        m_lockedCount = 0;
    }

    // Writes a range without a lock. Dynamic buffers are mapped with the type the caller chose;
    // the others go through UpdateSubresource, which takes no map type.
    void CDX11BufferStorage::update(std::uint32_t first, std::uint32_t count, const void* data, D3D11::TMap dynamicMap,
                                    bool cpuCopy, const char* failure)
    {
        CDX11BuffersDetail::checkUpdate(m_owner, m_lockedCount);
        // Keeps the CPU copy in step, because a later unlock of a dynamic buffer sends the whole
        // copy and would otherwise bring back old elements.
        if (cpuCopy)
        {
            CDX11BuffersDetail::copyToCpu(m_owner, first, count, data);
        }
        const std::uint32_t stride = m_owner.getElementSize();
        if (m_owner.getUsage() == TBufferUsage::Dynamic)
        {
            write(dynamicMap, first * stride, data, count * stride, failure);
            return;
        }
        if (m_lockCounter > 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Buffer already locked!\n");
        }
        upload(first, count, data);
    }

    void CDX11BufferStorage::createUnorderedAccessView(const char* failure)
    {
        // Drops the old view first, so a failure or an early return leaves no view rather than an
        // outdated one.
        m_uav = nullptr;
        if ((m_owner.getFlags() & CBuffer::UnorderedAccess) == 0 || !m_buffer)
        {
            return;
        }
        D3D11::SUnorderedAccessViewDesc desc;
        desc.m_format = 0;
        desc.m_viewDimension = D3D11::TUavDimension::Buffer;
        desc.m_firstElement = 0;
        // The view covers the whole buffer, counted in elements and not in bytes.
        desc.m_numElements = m_owner.getElementCount();
        desc.m_bufferFlags = 0;
        D3D11::CUnorderedAccessView* view = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createUnorderedAccessView(m_buffer.get(), &desc, &view);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "%s", failure);
            return;
        }
        // Creation already returned a counted reference; adopting it adds no second one.
        m_uav = D3D11::CRef<D3D11::CUnorderedAccessView>::adopt(view);
    }

    // Works like the unordered access view, but without a look at the owner's flags: the caller
    // decides which buffers get one.
    void CDX11BufferStorage::createShaderResourceView(const char* failure)
    {
        m_srv = nullptr;
        D3D11::SShaderResourceViewDesc desc;
        desc.m_format = 0;
        desc.m_viewDimension = D3D11::TSrvDimension::Buffer;
        desc.m_firstElement = 0;
        desc.m_numElements = m_owner.getElementCount();
        D3D11::CShaderResourceView* view = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createShaderResourceView(m_buffer.get(), &desc, &view);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "%s", failure);
            return;
        }
        m_srv = D3D11::CRef<D3D11::CShaderResourceView>::adopt(view);
    }

    // Vertex buffer.

    CDX11VertexBuffer::CDX11VertexBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, CVertexFormat* format,
                                         TBufferUsage usage, std::uint32_t elementCount, std::uint32_t flags,
                                         D3D11::CBuffer* buffer)
        : CVertexBuffer(renderer, format, usage, elementCount, flags), m_storage(access, buffer, *this)
    {
    }

    // The storage is a member and goes before the base class, so its destructor can still ask the
    // buffer for its type and size.
    CDX11VertexBuffer::~CDX11VertexBuffer() = default;

    void* CDX11VertexBuffer::lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode)
    {
        return m_storage.lockOnce(firstElement, elementCount, mode, CDX11BuffersDetail::usesLockArray(*this),
                                  "Failed to map vertex buffer!\n");
    }

    // Repeats the choice made in lock from the same usage and CPU copy, which therefore must not
    // change while the buffer is locked. The true asks for the CPU copy to be kept, which has no
    // effect on buffers without one.
    void CDX11VertexBuffer::unlock()
    {
        m_storage.unlockOnce(CDX11BuffersDetail::usesLockArray(*this), true, "Failed to map vertex buffer!\n");
    }

    // Dynamic buffers are mapped without overwriting, so the caller must keep away from elements
    // that submitted draws may still read.
    void CDX11VertexBuffer::update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data)
    {
        m_storage.update(firstElement, elementCount, data, D3D11::TMap::WriteNoOverwrite, true,
                         "Failed to map vertex buffer!\n");
    }

    // Tells without raising what checkUpdate would accept: not static and not locked.
    bool CDX11VertexBuffer::canUpdate() const
    {
        return m_usage != TBufferUsage::Static && m_storage.m_lockedCount == 0;
    }

    bool CDX11VertexBuffer::isUnlocked() const
    {
        return m_storage.m_lockedCount == 0;
    }

    // Only checks the state; it takes no lock and marks nothing, so endUpdate can merely check
    // that no lock was left open in between.
    void CDX11VertexBuffer::beginUpdate()
    {
        CDX11BuffersDetail::checkUpdate(*this, m_storage.m_lockedCount);
    }

    void CDX11VertexBuffer::endUpdate()
    {
        if (m_storage.m_lockedCount != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Buffer has been locked\n");
        }
    }

    void CDX11VertexBuffer::createUnorderedAccessView()
    {
        m_storage.createUnorderedAccessView("Failed to create unordered access view for vertex buffer!\n");
    }

    // Index buffer.

    CDX11IndexBuffer::CDX11IndexBuffer(C3DRenderer* renderer, IDX11RendererAccess* access, bool indices32,
                                       TBufferUsage usage, std::uint32_t elementCount, std::uint32_t flags,
                                       D3D11::CBuffer* buffer)
        : CIndexBuffer(renderer, indices32, usage, elementCount, flags), m_storage(access, buffer, *this)
    {
    }

    CDX11IndexBuffer::~CDX11IndexBuffer() = default;

    // Locks may nest, and only the outermost one chooses the range. After lock(0, 100) a lock(50,
    // 10) returns the same pointer, to element 0, and raises the counter to 2; its range is
    // ignored.
    void* CDX11IndexBuffer::lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode)
    {
        if (m_usage == TBufferUsage::Static)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot lock an immutable or default buffer!\n");
        }
        if (mode < CDX11BuffersDetail::WriteMode)
        {
            ORVANE_RAISE(CInvalidOperationException, "Reading not enabled for DX11 buffers!\n");
        }
        if (m_storage.m_lockCounter > 0)
        {
            ++m_storage.m_lockCounter;
            return m_storage.m_lockPointer;
        }
        m_storage.m_lockedStart = firstElement;
        m_storage.m_lockedCount = elementCount;
        if (CDX11BuffersDetail::usesLockArray(*this))
        {
            m_storage.m_lockPointer = m_storage.newLockArray(elementCount);
        }
        else
        {
            std::uint8_t* mapped = m_storage.map(mode, "Failed to map index buffer!\n");
            // Returns before the counter is raised, so a failed lock needs no unlock, and calling
            // unlock after it raises.
            if (mapped == nullptr)
            {
                return nullptr;
            }
            m_storage.m_lockPointer = mapped + std::size_t(firstElement) * m_elementSize;
        }
        ++m_storage.m_lockCounter;
        return m_storage.m_lockPointer;
    }

    void CDX11IndexBuffer::unlock()
    {
        if (m_storage.m_lockCounter == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Buffer has not been locked!\n");
        }
        // Inner unlocks only count down. With two locks open the first unlock takes the counter
        // from 2 to 1 and returns, and the second sends or unmaps the data.
        if (--m_storage.m_lockCounter > 0)
        {
            return;
        }
        if (CDX11BuffersDetail::usesLockArray(*this))
        {
            m_storage.sendLockArray(true, "Failed to map index buffer!\n");
        }
        else
        {
            m_storage.unmap();
        }
        // Start and count stay: the buffer keeps refusing updates.
        m_storage.m_lockPointer = nullptr;
    }

    void CDX11IndexBuffer::update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data)
    {
        // The lock counter is the nesting depth here.
        m_storage.update(firstElement, elementCount, data, D3D11::TMap::WriteNoOverwrite, true,
                         "Failed to map index buffer!\n");
    }

    void CDX11IndexBuffer::bind()
    {
        constexpr std::uint32_t R16Uint = 57;
        constexpr std::uint32_t R32Uint = 42;
        // The index size picks the format: four bytes give the 32-bit one, anything else the
        // 16-bit one. Binding starts at byte 0, so a draw's start index counts from the buffer's
        // first index.
        m_storage.getAccess()->getD3DContext()->iaSetIndexBuffer(m_storage.getBuffer(),
                                                                 m_elementSize == 4 ? R32Uint : R16Uint, 0);
    }

    // Sets the topology but not the index buffer, so bind has to come first. The last argument, a
    // base vertex of 0, uses the indices as stored.
    void CDX11IndexBuffer::draw(TPrimitiveType type, std::uint32_t startIndex, std::uint32_t indexCount)
    {
        D3D11::CDeviceContext* context = m_storage.getAccess()->getD3DContext();
        context->iaSetPrimitiveTopology(CDX11Util::getPrimitiveTopology(type));
        context->drawIndexed(indexCount, startIndex, 0);
    }

    void CDX11IndexBuffer::createUnorderedAccessView()
    {
        m_storage.createUnorderedAccessView("Failed to create unordered access view for vertex buffer!\n");
    }

    // Structured buffer.

    CDX11StructuredBuffer::CDX11StructuredBuffer(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                 TBufferUsage usage, std::uint32_t elementCount,
                                                 std::uint32_t elementSize, std::uint32_t flags,
                                                 D3D11::CBuffer* buffer)
        : CStructuredBuffer(renderer, usage, elementCount, elementSize, flags), m_storage(access, buffer, *this)
    {
    }

    CDX11StructuredBuffer::~CDX11StructuredBuffer() = default;

    // Only default usage writes through an array; the CPU copy is never used.
    void* CDX11StructuredBuffer::lock(std::uint32_t firstElement, std::uint32_t elementCount, std::uint32_t mode)
    {
        // Passes its own condition instead of usesLockArray, so a dynamic buffer is mapped
        // directly even if it has a CPU copy. The unlock has to use the same condition.
        return m_storage.lockOnce(firstElement, elementCount, mode, m_usage == TBufferUsage::Default,
                                  "Failed to map structured buffer!\n");
    }

    void CDX11StructuredBuffer::unlock()
    {
        m_storage.unlockOnce(m_usage == TBufferUsage::Default, false, "Failed to map structured buffer!\n");
    }

    void CDX11StructuredBuffer::update(std::uint32_t firstElement, std::uint32_t elementCount, const void* data)
    {
        // Writing up to the end replaces the buffer; earlier ranges keep what the GPU may still read.
        const D3D11::TMap type = firstElement + elementCount >= m_elementCount ? D3D11::TMap::WriteDiscard
                                                                               : D3D11::TMap::WriteNoOverwrite;
        // The false leaves the CPU copy out, as in unlock.
        m_storage.update(firstElement, elementCount, data, type, false, "Failed to map structured buffer!\n");
    }

    void CDX11StructuredBuffer::createUnorderedAccessView()
    {
        m_storage.createUnorderedAccessView("Failed to create unordered access view for structured buffer!\n");
    }

    void CDX11StructuredBuffer::createShaderResourceView()
    {
        m_storage.createShaderResourceView("Failed to create shader resource view for structured buffer!\n");
    }

    // Vertex buffer group.

    void CDX11VertexBufferGroup::appendInputElements(CVertexBuffer* buffer, std::uint32_t slot,
                                                     CArray<D3D11::SInputElementDesc>& elements,
                                                     CArray<std::uint8_t>& keyBytes)
    {
        // An empty slot adds nothing, yet the caller still counts it, so the buffers after it keep
        // their slot numbers.
        if (buffer == nullptr)
        {
            return;
        }
        const auto* format = static_cast<const CDX11VertexFormat*>(buffer->getFormat());
        const std::uint32_t count = format->getInputElementCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // A copy, because the format's description may be shared by buffers bound to other
            // slots; only the copy gets this slot.
            D3D11::SInputElementDesc element = format->getInputElements()[i];
            element.m_inputSlot = slot;
            elements.add(element);
        }
        // A format without elements stays out of the key as well, so it cannot make two equal
        // layouts look different.
        if (count == 0)
        {
            return;
        }
        // Five key bytes for each buffer: the layout hash with its low byte first, then the slot.
        // Hash 0x11223344 in slot 1 gives 44 33 22 11 01. The slot byte makes the same format give
        // different bytes in slots 0 and 1.
        const std::uint32_t hash = format->getLayoutHash();
        for (std::uint32_t shift = 0; shift < 32; shift += 8)
        {
            keyBytes.add(static_cast<std::uint8_t>(hash >> shift));
        }
        keyBytes.add(static_cast<std::uint8_t>(slot));
    }

    // Rebuilds the element list from scratch and reduces the collected key bytes to one CRC.
    // Buffers are visited in slot order, so groups with the same formats in the same slots get the
    // same key, whichever buffers they hold.
    void CDX11VertexBufferGroup::buildInputElements()
    {
        m_elements.clear();
        CArray<std::uint8_t> keyBytes;
        CVertexBuffer* const* buffers = getBuffers();
        for (std::uint32_t slot = 0; slot < getBufferCount(); ++slot)
        {
            appendInputElements(buffers[slot], slot, m_elements, keyBytes);
        }
        // Indexing the first element makes a group without any fail the range check.
        static_cast<void>(m_elements[0]);
        CCrc32 crc;
        crc.update(keyBytes.getData(), static_cast<unsigned int>(keyBytes.getSize()));
        m_key = crc.getValue();
    }
} // namespace Orvane::Engine
