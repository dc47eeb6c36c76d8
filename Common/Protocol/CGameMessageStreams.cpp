/*
 * Builds and takes apart the bytes of game messages. The writer's methods all end in _append,
 * which grows one buffer; the reader's advance one position through a borrowed block of bytes,
 * checking the remaining length before each step. Snapshot blocks pass through a temporary memory
 * stream in both directions, because the snapshot works on streams and not on these classes.
 */
#include "Common/Protocol/CGameMessageStreams.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <cstring>

using namespace Orvane::Engine;

// Copies the value as it lies in memory, so the little-endian format relies on a little-endian
// host, as _take does when reading.
void CGameMessageWriter::_append(const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void CGameMessageWriter::writeString(std::string_view text)
{
    writeUInt32(static_cast<std::uint32_t>(text.size()));
    _append(text.data(), text.size());
}

void CGameMessageWriter::writeVector(const SVec3DD& value)
{
    writeDouble(value.x);
    writeDouble(value.y);
    writeDouble(value.z);
}

void CGameMessageWriter::writeMatrix(const std::array<float, 16>& value)
{
    for (float element : value)
    {
        writeFloat(element);
    }
}

void CGameMessageWriter::writeSnapshot(CNetworkSnapshot& snapshot, bool delta,
                                       const std::function<void(CNetworkSnapshot&)>& write)
{
    auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(128));
    snapshot.beginWrite(stream.get(), delta);
    write(snapshot);
    snapshot.endWrite();
    // The block's length is not written; readSnapshot works it out again from the header.
    const CArray<char> data = stream->copyData();
    _append(data.getData(), data.getSize());
}

void CGameMessageReader::_take(void* destination, std::size_t count)
{
    // Compares with the bytes left instead of adding count to the position, so a huge count cannot
    // wrap around.
    if (count > getRemaining())
    {
        ORVANE_RAISE(CInvalidDataException, "Game message ends before its fields\n");
    }
    std::memcpy(destination, m_data + m_position, count);
    m_position += count;
}

// clang-format off
std::uint8_t CGameMessageReader::readUInt8() { std::uint8_t v; _take(&v, 1); return v; }
std::int8_t CGameMessageReader::readInt8() { std::int8_t v; _take(&v, 1); return v; }
std::uint16_t CGameMessageReader::readUInt16() { std::uint16_t v; _take(&v, 2); return v; }
std::uint32_t CGameMessageReader::readUInt32() { std::uint32_t v; _take(&v, 4); return v; }
std::int32_t CGameMessageReader::readInt32() { std::int32_t v; _take(&v, 4); return v; }
float CGameMessageReader::readFloat() { float v; _take(&v, 4); return v; }
double CGameMessageReader::readDouble() { double v; _take(&v, 8); return v; }
// clang-format on

void CGameMessageReader::checkCount(std::size_t count, std::size_t recordSize) const
{
    // Divides rather than multiplies to avoid overflow: with 100 bytes left and records of 12, 100
    // / 12 = 8, so 9 records are refused. A record size of 0 skips the test and the division.
    if (recordSize > 0 && count > getRemaining() / recordSize)
    {
        ORVANE_RAISE(CInvalidDataException, "Game message announces more than it holds\n");
    }
}

std::vector<std::uint8_t> CGameMessageReader::readBytes(std::size_t count)
{
    checkCount(count, 1);
    std::vector<std::uint8_t> bytes(m_data + m_position, m_data + m_position + count);
    m_position += count;
    return bytes;
}

std::string CGameMessageReader::readString()
{
    const std::uint32_t length = readUInt32();
    checkCount(length, 1);
    std::string text(reinterpret_cast<const char*>(m_data + m_position), length);
    m_position += length;
    return text;
}

SVec3DD CGameMessageReader::readVector()
{
    // Read in separate statements because the evaluation order of constructor arguments is not
    // fixed, and the order here is the wire order.
    const double x = readDouble();
    const double y = readDouble();
    const double z = readDouble();
    return SVec3DD(x, y, z);
}

std::array<float, 16> CGameMessageReader::readMatrix()
{
    std::array<float, 16> value{};
    for (float& element : value)
    {
        element = readFloat();
    }
    return value;
}

std::size_t snapshotVectorBytes(unsigned kind)
{
    // Kinds 0, 6 and 7 add no payload; the mask below keeps the index within the table.
    constexpr std::size_t Bytes[8] = {0, 3, 4, 6, 12, 24, 0, 0};
    return Bytes[kind & 7u];
}

std::size_t snapshotQuaternionBytes(unsigned kind)
{
    constexpr std::size_t Bytes[4] = {0, 3, 6, 12};
    return Bytes[kind & 3u];
}

// Peeks at the header to size the block, then rewinds and hands the snapshot a stream of exactly
// header and payload. For the layout "vvv" with kinds 1, 4 and 0 the payload is 3 + 12 + 0 = 15
// bytes and the block 19.
void CGameMessageReader::readSnapshot(CNetworkSnapshot& snapshot, std::string_view layout,
                                      const std::function<void(CNetworkSnapshot&)>& read)
{
    const std::size_t start = m_position;
    CIntBitField<unsigned> header(readUInt32());
    // The kinds start after the first four bits and follow in layout order, three bits for a
    // vector and two for a quaternion.
    header.setOffset(4);
    std::size_t payload = 0;
    for (char element : layout)
    {
        payload += element == 'q' ? snapshotQuaternionBytes(header.read(2)) : snapshotVectorBytes(header.read(3));
    }
    checkCount(payload, 1);
    const std::size_t size = 4 + payload;
    m_position = start;
    auto stream = CRefPtr<CMemoryStream>::adopt(
        new CMemoryStream(const_cast<std::uint8_t*>(m_data + start), size, size, false, TStreamAccess::Read));
    snapshot.beginRead(stream.get());
    read(snapshot);
    // The position moves by the computed size, whatever the callback consumed, so the next field
    // is read from the right place.
    m_position = start + size;
}
