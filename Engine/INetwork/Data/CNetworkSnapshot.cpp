#include "INetwork/Data/CNetworkSnapshot.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CStream.h"

#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace NetworkSnapshotCoding
    {
        // Nearest doubles to 1/254, 1/1022 and 1/65534: the reader's scale of kinds 1, 2 and 3.
        constexpr double K1 = 0.003937007874015748;
        constexpr double K2 = 0.0009784735812133072;
        constexpr double K3 = 0.000015259254737998596;
        // Half the code range, nudged so that +range truncates to the top code.
        constexpr double H1 = 127.0000005;
        constexpr double H2 = 511.0000005;
        constexpr double H3 = 32767.0000005;
        // Nearest floats to 1/254 and 1/65534, for quaternions.
        constexpr float QuaternionK1 = 0.003937008f;
        constexpr float QuaternionK2 = 0.000015259255f;

        // 10^-p for the eight exponents the header can carry, as the decimal constants.
        constexpr double Steps[8] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};

        std::uint32_t encodeComponent(double component, double inverseRange, double half)
        {
            // The product is never below -1 ulp-ish of zero, and truncation goes toward zero.
            return static_cast<std::uint32_t>(static_cast<std::int64_t>((inverseRange * component + 1.0) * half));
        }

        double decodeComponent(std::uint32_t code, double k, double range)
        {
            return ((static_cast<double>(code) * k) * 2.0 - 1.0) * range;
        }

        SQuaternionF loadQuaternion(const SVec3DD& slot)
        {
            SQuaternionF q(0.0f, 0.0f, 0.0f, 0.0f);
            std::memcpy(static_cast<void*>(&q), static_cast<const void*>(&slot), sizeof(q));
            return q;
        }

        void storeQuaternion(SVec3DD& slot, const SQuaternionF& q)
        {
            static_assert(sizeof(SQuaternionF) <= sizeof(SVec3DD));
            slot = SVec3DD();
            std::memcpy(static_cast<void*>(&slot), static_cast<const void*>(&q), sizeof(q));
        }
    } // namespace NetworkSnapshotCoding

    SVec3DD encodeSnapshotVector(const SNetworkPrecision& precision, const SVec3DD& value, CIntBitField<unsigned>& header,
                                 CStream* stream, bool delta, const SVec3DD& reference)
    {
        using namespace NetworkSnapshotCoding;
        const SVec3DD d = delta ? value - reference : value;
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const double s = precision.m_step;

        // Each bound is inclusive, and a length that is not a number takes kind 0.
        unsigned kind;
        if (!(length > 2.0 * s))
        {
            kind = 0;
        }
        else if (!(length > 256.0 * s))
        {
            kind = 1;
        }
        else if (!(length > 1024.0 * s))
        {
            kind = 2;
        }
        else if (!(length > 65536.0 * s))
        {
            kind = 3;
        }
        else if (!(length > 1000000.0 * s))
        {
            kind = 4;
        }
        else
        {
            kind = 5;
        }

        SVec3DD rebuilt;
        switch (kind)
        {
        case 1:
        {
            const double range = s * 256.0;
            const double inverse = 1.0 / range;
            const std::uint32_t x = encodeComponent(d.x, inverse, H1);
            const std::uint32_t y = encodeComponent(d.y, inverse, H1);
            const std::uint32_t z = encodeComponent(d.z, inverse, H1);
            stream->writeUInt8(static_cast<std::uint8_t>(x));
            stream->writeUInt8(static_cast<std::uint8_t>(y));
            stream->writeUInt8(static_cast<std::uint8_t>(z));
            rebuilt = SVec3DD(decodeComponent(x, K1, range), decodeComponent(y, K1, range), decodeComponent(z, K1, range));
            break;
        }
        case 2:
        {
            const double range = s * 1024.0;
            const double inverse = 1.0 / range;
            const std::uint32_t x = encodeComponent(d.x, inverse, H2);
            const std::uint32_t y = encodeComponent(d.y, inverse, H2);
            const std::uint32_t z = encodeComponent(d.z, inverse, H2);
            stream->writeUInt32(x | (y << 10) | (z << 20));
            rebuilt = SVec3DD(decodeComponent(x, K2, range), decodeComponent(y, K2, range), decodeComponent(z, K2, range));
            break;
        }
        case 3:
        {
            const double range = s * 65536.0;
            const double inverse = 1.0 / range;
            const std::uint32_t x = encodeComponent(d.x, inverse, H3);
            const std::uint32_t y = encodeComponent(d.y, inverse, H3);
            const std::uint32_t z = encodeComponent(d.z, inverse, H3);
            stream->writeUInt16(static_cast<std::uint16_t>(x));
            stream->writeUInt16(static_cast<std::uint16_t>(y));
            stream->writeUInt16(static_cast<std::uint16_t>(z));
            rebuilt = SVec3DD(decodeComponent(x, K3, range), decodeComponent(y, K3, range), decodeComponent(z, K3, range));
            break;
        }
        case 4:
        {
            const auto x = static_cast<float>(d.x);
            const auto y = static_cast<float>(d.y);
            const auto z = static_cast<float>(d.z);
            stream->writeFloat(x);
            stream->writeFloat(y);
            stream->writeFloat(z);
            rebuilt = SVec3DD(x, y, z);
            break;
        }
        case 5:
            stream->writeDouble(d.x);
            stream->writeDouble(d.y);
            stream->writeDouble(d.z);
            rebuilt = d;
            break;
        default:
            break;
        }
        header.write(kind, 3);
        return delta ? reference + rebuilt : rebuilt;
    }

    SVec3DD decodeSnapshotVector(const SVec3DD& reference, CIntBitField<unsigned>& header, CStream* stream, bool delta,
                                 double step)
    {
        using namespace NetworkSnapshotCoding;
        SVec3DD rebuilt;
        switch (header.read(3))
        {
        case 1:
        {
            const double range = step * 256.0;
            const std::uint32_t x = stream->readUInt8();
            const std::uint32_t y = stream->readUInt8();
            const std::uint32_t z = stream->readUInt8();
            rebuilt = SVec3DD(decodeComponent(x, K1, range), decodeComponent(y, K1, range), decodeComponent(z, K1, range));
            break;
        }
        case 2:
        {
            const double range = step * 1024.0;
            const std::uint32_t packed = stream->readUInt32();
            rebuilt = SVec3DD(decodeComponent(packed & 0x3FF, K2, range), decodeComponent((packed >> 10) & 0x3FF, K2, range),
                              decodeComponent((packed >> 20) & 0x3FF, K2, range));
            break;
        }
        case 3:
        {
            const double range = step * 65536.0;
            const std::uint32_t x = stream->readUInt16();
            const std::uint32_t y = stream->readUInt16();
            const std::uint32_t z = stream->readUInt16();
            rebuilt = SVec3DD(decodeComponent(x, K3, range), decodeComponent(y, K3, range), decodeComponent(z, K3, range));
            break;
        }
        case 4:
        {
            const float x = stream->readFloat();
            const float y = stream->readFloat();
            const float z = stream->readFloat();
            rebuilt = SVec3DD(x, y, z);
            break;
        }
        case 5:
        {
            const double x = stream->readDouble();
            const double y = stream->readDouble();
            const double z = stream->readDouble();
            rebuilt = SVec3DD(x, y, z);
            break;
        }
        default:
            // Kind 0, and 6 and 7 which no writer sends: no payload, no difference.
            break;
        }
        return delta ? reference + rebuilt : rebuilt;
    }

    SQuaternionF decodeSnapshotQuaternion(const SQuaternionF& reference, CIntBitField<unsigned>& header,
                                          CStream* stream, bool delta, double step)
    {
        using namespace NetworkSnapshotCoding;
        const auto fs = static_cast<float>(step);
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        switch (header.read(2))
        {
        case 1:
        {
            const float range = fs * 10.0f;
            x = ((static_cast<float>(stream->readUInt8()) * QuaternionK1) * 2.0f - 1.0f) * range;
            y = ((static_cast<float>(stream->readUInt8()) * QuaternionK1) * 2.0f - 1.0f) * range;
            z = ((static_cast<float>(stream->readUInt8()) * QuaternionK1) * 2.0f - 1.0f) * range;
            break;
        }
        case 2:
        {
            const float range = fs * 160.0f;
            x = ((static_cast<float>(stream->readUInt16()) * QuaternionK2) * 2.0f - 1.0f) * range;
            y = ((static_cast<float>(stream->readUInt16()) * QuaternionK2) * 2.0f - 1.0f) * range;
            z = ((static_cast<float>(stream->readUInt16()) * QuaternionK2) * 2.0f - 1.0f) * range;
            break;
        }
        case 3:
            x = stream->readFloat();
            y = stream->readFloat();
            z = stream->readFloat();
            break;
        default:
            break;
        }
        if (delta)
        {
            x += reference.x;
            y += reference.y;
            z += reference.z;
        }
        x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
        y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
        z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
        const float rest = 1.0f - x * x - y * y - z * z;
        const float w = std::sqrt(rest > 0.0f ? rest : 0.0f);
        return SQuaternionF(x, y, z, w).normalized();
    }

    bool CNetworkSnapshot::_checkElement() const
    {
        ORVANE_ASSERT(m_elemOffset < 16);
        return m_elemOffset < MaxElements;
    }

    void CNetworkSnapshot::beginWrite(CStream* stream, bool delta)
    {
        m_stream = stream;
        m_delta = delta;
        m_elemOffset = 0;
        m_headerPosition = stream->getPosition();
        stream->writeUInt32(0);
        m_header.setValue(0);
        m_header.setOffset(0);
        m_header.write(delta ? 1u : 0u, 1);
        m_header.write(static_cast<unsigned>(m_precision.m_digits), 3);
    }

    SVec3DD CNetworkSnapshot::writeVector(const SVec3DD& value)
    {
        if (!_checkElement())
        {
            return value;
        }
        SVec3DD& slot = m_elements[m_elemOffset++];
        slot = encodeSnapshotVector(m_precision, value, m_header, m_stream, m_delta, slot);
        return slot;
    }

    void CNetworkSnapshot::endWrite()
    {
        const std::uint64_t position = m_stream->getPosition();
        m_stream->seek(TSeekOrigin::Begin, static_cast<std::int64_t>(m_headerPosition));
        m_stream->writeUInt32(m_header.getValue());
        m_stream->seek(TSeekOrigin::Begin, static_cast<std::int64_t>(position));
    }

    void CNetworkSnapshot::beginRead(CStream* stream)
    {
        m_stream = stream;
        m_elemOffset = 0;
        m_header.setValue(stream->readUInt32());
        m_header.setOffset(0);
        m_delta = m_header.read(1) != 0;
        m_readStep = NetworkSnapshotCoding::Steps[m_header.read(3)];
    }

    SVec3DD CNetworkSnapshot::readVector()
    {
        if (!_checkElement())
        {
            return SVec3DD();
        }
        SVec3DD& slot = m_elements[m_elemOffset++];
        slot = decodeSnapshotVector(slot, m_header, m_stream, m_delta, m_readStep);
        return slot;
    }

    SQuaternionF CNetworkSnapshot::readQuaternion()
    {
        using namespace NetworkSnapshotCoding;
        if (!_checkElement())
        {
            return SQuaternionF();
        }
        SVec3DD& slot = m_elements[m_elemOffset++];
        const SQuaternionF q = decodeSnapshotQuaternion(loadQuaternion(slot), m_header, m_stream, m_delta, m_readStep);
        storeQuaternion(slot, q);
        return q;
    }
} // namespace Orvane::Engine
