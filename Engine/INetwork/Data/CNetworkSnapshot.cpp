/*
 * Quantises vectors and quaternions into a stream and rebuilds them, choosing a payload by the
 * size of each value. Between beginWrite and endWrite the payloads go straight to the stream while
 * their kinds collect in m_header, which endWrite puts in front of them; beginRead takes that
 * header first. Writer and reader have to make the same sequence of vector and quaternion calls.
 * Both store the rebuilt value in m_elements, and with delta the next snapshot is coded against
 * it.
 */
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
        // Doubled, this gives 1022.000001, so a component equal to +range still truncates to 1022
        // when the division by the range was rounded slightly down.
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

        // Maps code 0 to -range and the top code to +range. The grouping of the operations decides
        // the last bits, so the writer's references match the reader's only while both sides use
        // this same expression.
        double decodeComponent(std::uint32_t code, double k, double range)
        {
            return ((static_cast<double>(code) * k) * 2.0 - 1.0) * range;
        }

        SVec3DD decodeCodes(std::uint32_t x, std::uint32_t y, std::uint32_t z, double k, double range)
        {
            return SVec3DD(decodeComponent(x, k, range), decodeComponent(y, k, range), decodeComponent(z, k, range));
        }

        // The three codes of a difference in one of the fixed-point kinds, and the value the reader rebuilds.
        struct SQuantised
        {
            std::uint32_t x, y, z;
            SVec3DD rebuilt;
        };

        // The caller picks a range no smaller than the components. Truncation can cost up to one
        // code, about 2 steps in kinds 1 to 3. With step 0.001 and a component of 0.1, the range
        // 0.256 gives (0.390625 + 1) * 127 = 176.6, code 176, which rebuilds as about 0.0988.
        SQuantised quantise(const SVec3DD& d, double range, double half, double k)
        {
            const double inverse = 1.0 / range;
            SQuantised q;
            q.x = encodeComponent(d.x, inverse, half);
            q.y = encodeComponent(d.y, inverse, half);
            q.z = encodeComponent(d.z, inverse, half);
            q.rebuilt = decodeCodes(q.x, q.y, q.z, k, range);
            return q;
        }

        // Ranges of quaternion kinds 1 and 2 in units of the precision step.
        constexpr float QuaternionRange1 = 10.0f;
        constexpr float QuaternionRange2 = 160.0f;

        float decodeQuaternionCode(std::uint32_t code, float k, float range)
        {
            return ((static_cast<float>(code) * k) * 2.0f - 1.0f) * range;
        }

        // Truncates and clamps to 0..top. A component that is not a number would pass both
        // comparisons and reach the cast, so the caller sorts those out first. With range 0.0001
        // and top 254, 0.00005 gives 1.5 * 127 = 190.5, code 190, and rebuilds as about 0.0000496.
        std::uint32_t encodeQuaternionCode(float component, float range, std::uint32_t top)
        {
            const double code = (static_cast<double>(component) / range + 1.0) * (top * 0.5 + 0.0000005);
            return code <= 0.0 ? 0u : (code >= top ? top : static_cast<std::uint32_t>(code));
        }

        // x, y, z (plus the reference's with delta), clamped; w non-negative; normalised. Writer and
        // reader both finish here so that their values agree to the bit.
        SQuaternionF rebuildQuaternion(float x, float y, float z, const SQuaternionF& reference, bool delta)
        {
            if (delta)
            {
                x += reference.x;
                y += reference.y;
                z += reference.z;
            }
            x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
            y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
            z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
            // After quantisation the squares can add up to more than 1, where the root would not
            // be a number. For x = 1 and y = 0.1, rest is -0.01, w becomes 0 and the normalisation
            // shortens the others.
            const float rest = 1.0f - x * x - y * y - z * z;
            const float w = std::sqrt(rest > 0.0f ? rest : 0.0f);
            return SQuaternionF(x, y, z, w).normalized();
        }

        // Copies the bytes, as reading the slot through a cast pointer would break the aliasing
        // rules. A position has to stay a quaternion or a vector from one delta snapshot to the
        // next, because the bytes mean nothing in the other form.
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

    // Returns what decodeSnapshotVector will compute, not the input. Used as the next reference,
    // it makes the loss of one snapshot part of the next difference, so losses do not add up.
    SVec3DD encodeSnapshotVector(const SNetworkPrecision& precision, const SVec3DD& value, CIntBitField<unsigned>& header,
                                 CStream* stream, bool delta, const SVec3DD& reference)
    {
        using namespace NetworkSnapshotCoding;
        const SVec3DD d = delta ? value - reference : value;
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const double s = precision.m_step;

        // Each bound is inclusive, and a length that is not a number takes kind 0.
        unsigned kind;
        // A difference of up to 2 steps is not sent, but slow movement still gets through, as the
        // reference stays put. With step 0.001 and delta, moving 0.0015 per snapshot sends nothing
        // the first time and a difference of 0.003 the second.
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
        // Kinds 0 to 5 cost 0, 3, 4, 6, 12 and 24 bytes. No component is longer than the vector,
        // so the length test also keeps each one inside the range of its kind.
        switch (kind)
        {
        case 1:
        {
            const SQuantised q = quantise(d, s * 256.0, H1, K1);
            stream->writeUInt8(static_cast<std::uint8_t>(q.x));
            stream->writeUInt8(static_cast<std::uint8_t>(q.y));
            stream->writeUInt8(static_cast<std::uint8_t>(q.z));
            rebuilt = q.rebuilt;
            break;
        }
        case 2:
        {
            const SQuantised q = quantise(d, s * 1024.0, H2, K2);
            // The top code 1022 fits in 10 bits, so the three codes do not overlap.
            stream->writeUInt32(q.x | (q.y << 10) | (q.z << 20));
            rebuilt = q.rebuilt;
            break;
        }
        case 3:
        {
            const SQuantised q = quantise(d, s * 65536.0, H3, K3);
            stream->writeUInt16(static_cast<std::uint16_t>(q.x));
            stream->writeUInt16(static_cast<std::uint16_t>(q.y));
            stream->writeUInt16(static_cast<std::uint16_t>(q.z));
            rebuilt = q.rebuilt;
            break;
        }
        case 4:
        {
            // Rounded through memory: GCC 12 at -O2 was seen to vectorise the rounding and then widen
            // the unrounded doubles back, so the writer kept values the reader never sees.
            volatile float rounded[3] = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
            const float x = rounded[0];
            const float y = rounded[1];
            const float z = rounded[2];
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
        // Kind 0 is recorded too: the reader takes 3 bits for each vector and would otherwise find
        // the following kinds out of place.
        header.write(kind, 3);
        return delta ? reference + rebuilt : rebuilt;
    }

    // Uses the same constants and range products as encodeSnapshotVector, so the result equals the
    // writer's bit for bit as long as step equals the writer's m_step.
    SVec3DD decodeSnapshotVector(const SVec3DD& reference, CIntBitField<unsigned>& header, CStream* stream, bool delta,
                                 double step)
    {
        using namespace NetworkSnapshotCoding;
        SVec3DD rebuilt;
        switch (header.read(3))
        {
        case 1:
        {
            // Read into locals first, because C++ leaves the order of evaluating call arguments
            // open and the stream holds x, y, z in that order.
            const std::uint32_t x = stream->readUInt8();
            const std::uint32_t y = stream->readUInt8();
            const std::uint32_t z = stream->readUInt8();
            rebuilt = decodeCodes(x, y, z, K1, step * 256.0);
            break;
        }
        case 2:
        {
            const std::uint32_t packed = stream->readUInt32();
            rebuilt = decodeCodes(packed & 0x3FF, (packed >> 10) & 0x3FF, (packed >> 20) & 0x3FF, K2, step * 1024.0);
            break;
        }
        case 3:
        {
            const std::uint32_t x = stream->readUInt16();
            const std::uint32_t y = stream->readUInt16();
            const std::uint32_t z = stream->readUInt16();
            rebuilt = decodeCodes(x, y, z, K3, step * 65536.0);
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

    // Selects the kind by the largest component of the difference, not by its length. With step
    // 0.00001, kind 1 reaches to 0.0001 in 3 bytes, kind 2 to 0.0016 in 6, and kind 3 sends plain
    // floats in 12.
    SQuaternionF encodeSnapshotQuaternion(const SNetworkPrecision& precision, const SQuaternionF& value,
                                          CIntBitField<unsigned>& header, CStream* stream, bool delta,
                                          const SQuaternionF& reference)
    {
        using namespace NetworkSnapshotCoding;
        // The reader rebuilds w as non-negative: send the same rotation with w >= 0.
        const SQuaternionF q = value.normalized().positiveW();
        float d[3] = {q.x, q.y, q.z};
        if (delta)
        {
            d[0] -= reference.x;
            d[1] -= reference.y;
            d[2] -= reference.z;
        }
        float largest = 0.0f;
        bool finite = true;
        for (float component : d)
        {
            finite = finite && std::isfinite(component);
            largest = std::fabs(component) > largest ? std::fabs(component) : largest;
        }
        const auto fs = static_cast<float>(precision.m_step);
        const float range1 = fs * QuaternionRange1;
        const float range2 = fs * QuaternionRange2;

        unsigned kind;
        float rebuilt[3] = {0.0f, 0.0f, 0.0f};
        // The threshold, range1 / 254, is half the width of a kind 1 code. A component that is not
        // finite also ends here: the reader then keeps its reference, or without delta gets the
        // identity rotation from x = y = z = 0 and w = 1.
        if (!finite || largest < range1 * QuaternionK1)
        {
            kind = 0;
        }
        else if (largest <= range1)
        {
            kind = 1;
            for (int i = 0; i < 3; ++i)
            {
                const std::uint32_t code = encodeQuaternionCode(d[i], range1, 254u);
                stream->writeUInt8(static_cast<std::uint8_t>(code));
                rebuilt[i] = decodeQuaternionCode(code, QuaternionK1, range1);
            }
        }
        else if (largest <= range2)
        {
            kind = 2;
            for (int i = 0; i < 3; ++i)
            {
                const std::uint32_t code = encodeQuaternionCode(d[i], range2, 65534u);
                stream->writeUInt16(static_cast<std::uint16_t>(code));
                rebuilt[i] = decodeQuaternionCode(code, QuaternionK2, range2);
            }
        }
        else
        {
            kind = 3;
            for (int i = 0; i < 3; ++i)
            {
                stream->writeFloat(d[i]);
                rebuilt[i] = d[i];
            }
        }
        header.write(kind, 2);
        return rebuildQuaternion(rebuilt[0], rebuilt[1], rebuilt[2], reference, delta);
    }

    SQuaternionF decodeSnapshotQuaternion(const SQuaternionF& reference, CIntBitField<unsigned>& header,
                                          CStream* stream, bool delta, double step)
    {
        using namespace NetworkSnapshotCoding;
        // Narrowed to float before it is multiplied, just as in the encoder, so that both sides
        // work with identical ranges.
        const auto fs = static_cast<float>(step);
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        switch (header.read(2))
        {
        case 1:
        {
            const float range = fs * QuaternionRange1;
            x = decodeQuaternionCode(stream->readUInt8(), QuaternionK1, range);
            y = decodeQuaternionCode(stream->readUInt8(), QuaternionK1, range);
            z = decodeQuaternionCode(stream->readUInt8(), QuaternionK1, range);
            break;
        }
        case 2:
        {
            const float range = fs * QuaternionRange2;
            x = decodeQuaternionCode(stream->readUInt16(), QuaternionK2, range);
            y = decodeQuaternionCode(stream->readUInt16(), QuaternionK2, range);
            z = decodeQuaternionCode(stream->readUInt16(), QuaternionK2, range);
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
        return rebuildQuaternion(x, y, z, reference, delta);
    }

    // Where the assertion lets execution go on, false makes the callers skip a seventeenth
    // element: writers hand the value back uncoded and readers return a default one, without
    // touching the stream or m_elements.
    bool CNetworkSnapshot::_checkElement() const
    {
        ORVANE_ASSERT(m_elemOffset < 16);
        return m_elemOffset < MaxElements;
    }

    // Leaves m_elements alone, since those are the references for delta. A snapshot without delta
    // refreshes them too and so can be the base of later ones.
    void CNetworkSnapshot::beginWrite(CStream* stream, bool delta)
    {
        m_stream = stream;
        m_delta = delta;
        m_elemOffset = 0;
        m_headerPosition = stream->getPosition();
        // Holds the place until endWrite, as the kinds are known only after the values have been
        // coded.
        stream->writeUInt32(0);
        m_header.setValue(0);
        m_header.setOffset(0);
        // beginRead takes these fields in the same order. They use 4 of the 32 bits and leave 28
        // for kinds, 3 per vector and 2 per quaternion; nine vectors, for example, take 27.
        m_header.write(delta ? 1u : 0u, 1);
        // Three bits hold 0 to 7, so m_digits has to stay in that range.
        m_header.write(static_cast<unsigned>(m_precision.m_digits), 3);
    }

    SVec3DD CNetworkSnapshot::writeVector(const SVec3DD& value)
    {
        if (!_checkElement())
        {
            return value;
        }
        SVec3DD& slot = m_elements[m_elemOffset++];
        // The slot is both reference and destination: the difference is taken against its old
        // content, and the new value is assigned after the call returns.
        slot = encodeSnapshotVector(m_precision, value, m_header, m_stream, m_delta, slot);
        return slot;
    }

    SQuaternionF CNetworkSnapshot::writeQuaternion(const SQuaternionF& value)
    {
        using namespace NetworkSnapshotCoding;
        if (!_checkElement())
        {
            return value;
        }
        SVec3DD& slot = m_elements[m_elemOffset++];
        const SQuaternionF q = encodeSnapshotQuaternion(m_precision, value, m_header, m_stream, m_delta, loadQuaternion(slot));
        storeQuaternion(slot, q);
        return q;
    }

    // Goes back to fill in the header, then returns to the end of the payload so that writing can
    // continue there. The stream must be able to seek.
    void CNetworkSnapshot::endWrite()
    {
        const std::uint64_t position = m_stream->getPosition();
        m_stream->seek(TSeekOrigin::Begin, static_cast<std::int64_t>(m_headerPosition));
        m_stream->writeUInt32(m_header.getValue());
        m_stream->seek(TSeekOrigin::Begin, static_cast<std::int64_t>(position));
    }

    // The step comes from the header, so a reader needs no precision set and m_precision is not
    // touched.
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

    SQuaternionF CNetworkSnapshot::getQuaternionElement(std::uint32_t index) const
    {
        return NetworkSnapshotCoding::loadQuaternion(m_elements[index]);
    }

    // Stores the value as given, without the normalising and the w >= 0 that coding applies, so it
    // should be one that coding has produced.
    void CNetworkSnapshot::setQuaternionElement(std::uint32_t index, const SQuaternionF& value)
    {
        NetworkSnapshotCoding::storeQuaternion(m_elements[index], value);
    }
} // namespace Orvane::Engine
