#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::Engine
{
    class CNetworkSnapshot;
}

// Appends the little-endian fields of one game message to a growing byte buffer.
class CGameMessageWriter
{
public:
    void writeUInt8(std::uint8_t value) { _append(&value, 1); }
    void writeInt8(std::int8_t value) { _append(&value, 1); }
    void writeUInt16(std::uint16_t value) { _append(&value, 2); }
    void writeUInt32(std::uint32_t value) { _append(&value, 4); }
    void writeInt32(std::int32_t value) { _append(&value, 4); }
    void writeFloat(float value) { _append(&value, 4); }
    void writeDouble(double value) { _append(&value, 8); }
    void writeBytes(const void* data, std::size_t count) { _append(data, count); }
    // A uint32 byte count and the bytes, no terminator.
    void writeString(std::string_view text);
    void writeVector(const Orvane::Engine::SVec3DD& value);
    void writeMatrix(const std::array<float, 16>& value);
    // A snapshot block: the header, then what write puts through the snapshot's writers.
    void writeSnapshot(Orvane::Engine::CNetworkSnapshot& snapshot, bool delta,
                       const std::function<void(Orvane::Engine::CNetworkSnapshot&)>& write);

    const std::vector<std::uint8_t>& getBytes() const { return m_bytes; }
    std::vector<std::uint8_t> takeBytes() { return std::move(m_bytes); }

private:
    void _append(const void* data, std::size_t count);

    std::vector<std::uint8_t> m_bytes;
};

// Reads the fields of one received game message. Every read that would pass the message's end, and
// every string, list or count that announces more than the bytes left, is a protocol error
// (CInvalidDataException) before anything is sized by it.
class CGameMessageReader
{
public:
    CGameMessageReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit CGameMessageReader(const std::vector<std::uint8_t>& bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    std::uint8_t readUInt8();
    std::int8_t readInt8();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    std::int32_t readInt32();
    float readFloat();
    double readDouble();
    std::string readString();
    Orvane::Engine::SVec3DD readVector();
    std::array<float, 16> readMatrix();
    std::vector<std::uint8_t> readBytes(std::size_t count);
    std::vector<std::uint8_t> readRest() { return readBytes(getRemaining()); }
    // Refuses a count of records of at least recordSize bytes each that the message cannot hold.
    void checkCount(std::size_t count, std::size_t recordSize) const;
    // A snapshot block whose elements are the layout's letters, 'v' vector and 'q' quaternion; the
    // header's kinds must announce no more payload than the message holds.
    void readSnapshot(Orvane::Engine::CNetworkSnapshot& snapshot, std::string_view layout,
                      const std::function<void(Orvane::Engine::CNetworkSnapshot&)>& read);

    std::size_t getRemaining() const { return m_size - m_position; }
    std::size_t getPosition() const { return m_position; }
    bool atEnd() const { return m_position == m_size; }

private:
    void _take(void* destination, std::size_t count);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// Payload bytes of one snapshot vector of the 3-bit kind, and of one quaternion of the 2-bit kind.
std::size_t snapshotVectorBytes(unsigned kind);
std::size_t snapshotQuaternionBytes(unsigned kind);
