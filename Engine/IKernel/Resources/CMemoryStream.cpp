/*
 * Reads and writes one block of memory through four pointers: its start, the current position, the
 * end of the data and the end of the block. The data never ends past the block, and the position
 * may lie beyond the data after a seek but never beyond the block. Both write methods go through
 * _write, which has ensureCapacity make room first and then moves the end of the data if needed.
 * Reads stop at the end of the data. Growing can move the block, so all four pointers are then
 * rebuilt from offsets.
 */
#include "IKernel/Resources/CMemoryStream.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Orvane::Engine
{
    // writeString stores the length by copying the integer's four bytes, so on a big-endian
    // machine the stored form would differ.
    static_assert(std::endian::native == std::endian::little, "the stream encoding is stored as the machine's bytes");

    CMemoryStream::CMemoryStream(void* block, std::uint64_t dataSize, std::uint64_t capacity, bool owned,
                                 TStreamAccess access)
        : CStream(access), m_start(nullptr), m_current(nullptr), m_endOfData(nullptr), m_endOfBlock(nullptr),
          m_owned(owned ? 1 : 0)
    {
        // An owned block belongs to the stream even when construction fails. It is freed here
        // because the destructor doesn't run for an object whose constructor throws. Since free
        // and realloc are used on it, such a block must come from malloc.
        if (dataSize > capacity || (block == nullptr && capacity > 0))
        {
            if (owned)
            {
                std::free(block);
            }
            ORVANE_RAISE(CInvalidArgumentException, "Memory stream data size exceeds its block\n");
        }
        m_start = static_cast<unsigned char*>(block);
        m_current = m_start;
        m_endOfData = m_start + dataSize;
        m_endOfBlock = m_start + capacity;
    }

    CMemoryStream::CMemoryStream(std::uint64_t capacity, TStreamAccess access)
        : CStream(access), m_start(nullptr), m_current(nullptr), m_endOfData(nullptr), m_endOfBlock(nullptr), m_owned(1)
    {
        // With capacity 0 no block is allocated and all four pointers stay null. The first write
        // of at least one byte then allocates, as realloc of null acts like malloc.
        if (capacity > 0)
        {
            m_start = static_cast<unsigned char*>(std::malloc(capacity));
            if (m_start == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
            }
        }
        m_current = m_start;
        m_endOfData = m_start;
        m_endOfBlock = m_start + capacity;
    }

    CMemoryStream::~CMemoryStream()
    {
        if (m_owned != 0)
        {
            std::free(m_start);
        }
        m_start = nullptr;
        m_current = nullptr;
        m_endOfData = nullptr;
        m_endOfBlock = nullptr;
    }

    std::uint64_t CMemoryStream::getSize()
    {
        return static_cast<std::uint64_t>(m_endOfData - m_start);
    }

    std::uint64_t CMemoryStream::getPosition()
    {
        return static_cast<std::uint64_t>(m_current - m_start);
    }

    std::uint64_t CMemoryStream::getCapacity()
    {
        return static_cast<std::uint64_t>(m_endOfBlock - m_start);
    }

    std::uint64_t CMemoryStream::setPosition(std::uint64_t position)
    {
        // The limit here is the end of the data, which is itself a valid position, while seek
        // measures against the capacity.
        if (position > getSize())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid position!");
        }
        m_current = m_start + position;
        return position;
    }

    std::uint64_t CMemoryStream::seek(TSeekOrigin origin, std::int64_t offset)
    {
        std::uint64_t target = 0;
        switch (origin)
        {
        case TSeekOrigin::Begin:
            if (offset < 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "amt is out of bounds!");
            }
            target = static_cast<std::uint64_t>(offset);
            break;
        case TSeekOrigin::End:
            // End counts back from the end of the block, not of the data: with a capacity of 64,
            // an offset of -4 gives 60. Adding the negative offset as an unsigned number wraps
            // round to the right result.
            target = getCapacity() + static_cast<std::uint64_t>(offset);
            break;
        case TSeekOrigin::Current:
            target = getPosition() + static_cast<std::uint64_t>(offset);
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unknown steam type!");
        }
        // A negative result has wrapped to a huge number, so this one test refuses targets on both
        // sides. The capacity itself is refused too, so a stream of capacity 0 can't seek at all.
        if (target >= getCapacity())
        {
            ORVANE_RAISE(CInvalidOperationException, "amt is out of bounds!");
        }
        // A position past the data would let the next write turn the bytes in between into data:
        // zero them now so that no stale heap content ever leaves the stream.
        std::uint64_t size = getSize();
        if (target > size && canWrite(m_access))
        {
            std::memset(m_endOfData, 0, target - size);
        }
        m_current = m_start + target;
        return target;
    }

    void CMemoryStream::ensureCapacity(std::uint64_t count)
    {
        if (!canWrite(m_access))
        {
            ORVANE_RAISE(CInvalidOperationException, "Memory stream is read only!");
        }
        std::uint64_t position = getPosition();
        std::uint64_t capacity = getCapacity();
        // Written as a subtraction because position + count could overflow. The position never
        // exceeds the capacity, so the difference can't wrap.
        if (count <= capacity - position)
        {
            return;
        }
        if (m_owned == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Memory stream cannot reallocate data it doesn't own!\n");
        }
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
        if (count > largest - position)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to reallocate memory!");
        }
        std::uint64_t needed = position + count;
        // A block of capacity 0 would never grow by doubling alone.
        std::uint64_t newCapacity = capacity == 0 ? 1 : capacity * 2;
        // Doubles until the request fits: with capacity 16, position 10 and count 30, needed is 40
        // and the size goes from 32 to 64. Once another doubling would overflow, it takes exactly
        // what is needed.
        while (newCapacity < needed)
        {
            newCapacity = newCapacity > largest / 2 ? needed : newCapacity * 2;
        }
        if (newCapacity > std::numeric_limits<std::size_t>::max())
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to reallocate memory!");
        }
        // Taken before realloc, because afterwards the old pointers may refer to a freed block.
        std::uint64_t size = getSize();
        unsigned char* block = static_cast<unsigned char*>(std::realloc(m_start, newCapacity));
        // A failed realloc leaves the old block in place and no pointer has been changed yet, so
        // the stream is still usable after the exception.
        if (block == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to reallocate memory!");
        }
        m_start = block;
        m_current = block + position;
        m_endOfData = block + size;
        m_endOfBlock = block + newCapacity;
    }

    void CMemoryStream::_write(const void* data, std::uint64_t count)
    {
        ensureCapacity(count);
        // With capacity 0 the position is null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (count > 0)
        {
            std::memcpy(m_current, data, count);
            m_current += count;
        }
        // Overwriting bytes inside the data leaves the size alone. With 10 bytes of data, 4 bytes
        // written at position 8 move the end to 12.
        if (m_current > m_endOfData)
        {
            m_endOfData = m_current;
        }
    }

    void CMemoryStream::writeString(const CString& text)
    {
        std::int32_t length = text.getLength();
        // Room for the count and the text at once, so that a failed write leaves nothing behind.
        ensureCapacity(4 + static_cast<std::uint64_t>(length));
        // The text is stored as a 4-byte length followed by its bytes without a terminator, so
        // "abc" takes 7 bytes.
        _write(&length, 4);
        _write(text.getBuffer(), static_cast<std::uint64_t>(length));
    }

    std::uint64_t CMemoryStream::writeBytes(const void* data, std::uint64_t count)
    {
        _write(data, count);
        return count;
    }

    std::uint64_t CMemoryStream::readBytes(void* destination, std::uint64_t count)
    {
        std::uint64_t position = getPosition();
        std::uint64_t size = getSize();
        // After a seek past the data the position exceeds the size, and the subtraction would wrap
        // without this test. Such a read returns 0.
        std::uint64_t available = position < size ? size - position : 0;
        std::uint64_t toRead = count < available ? count : available;
        if (toRead > 0)
        {
            std::memcpy(destination, m_current, toRead);
            m_current += toRead;
        }
        return toRead;
    }

    void CMemoryStream::readString(CString& text)
    {
        std::uint64_t start = getPosition();
        // The position from before the length is kept in start, so the failure paths below can put
        // the stream back where the string began.
        std::int32_t length = readInt32();
        std::uint64_t position = getPosition();
        std::uint64_t left = position < getSize() ? getSize() - position : 0;
        // The count comes from a file or a packet: refuse it before it sizes an allocation.
        if (length < 0 || static_cast<std::uint64_t>(length) > left)
        {
            m_current = m_start + start;
            ORVANE_RAISE(CInvalidDataException, "String length in stream is out of range\n");
        }
        // One byte more than the length, for the terminator written below. The range check above
        // ensures that length is not negative here.
        char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (buffer == nullptr)
        {
            m_current = m_start + start;
            ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
        }
        std::uint64_t got = readBytes(buffer, static_cast<std::uint64_t>(length));
        buffer[got] = 0;
        try
        {
            // The string keeps its own UTF-8 flag: the stream does not store it.
            text = CString(buffer, static_cast<int>(got), text.isUTF8());
        }
        catch (...)
        {
            std::free(buffer);
            throw;
        }
        std::free(buffer);
    }

    CArray<char> CMemoryStream::copyData()
    {
        CArray<char> result;
        std::uint64_t size = getSize();
        // An empty array has no element 0 whose address could be taken, so the copy is skipped.
        if (size > 0)
        {
            // Growth from an empty array doubles from 1: the capacity ends at the next power of two.
            result.setSize(size);
            std::memcpy(&result[0], m_start, size);
        }
        return result;
    }
} // namespace Orvane::Engine
