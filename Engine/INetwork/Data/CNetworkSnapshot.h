#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Types/CIntBitField.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStream;

    // The quantisation step of a writer and its decimal exponent: the reader rebuilds the step as
    // 10^-digits, so step must equal that.
    struct SNetworkPrecision
    {
        double m_step = 0.00001;
        std::int32_t m_digits = 5;
    };

    // A short sequence of vectors and quaternions quantised into a 32-bit header of kinds and the
    // smallest payload per value that keeps its precision, optionally as differences from the values
    // the previous snapshot of the same stream delivered. Writer and reader each keep one object per
    // stream; both hold, per element, the value exactly as the reader rebuilds it, so their references
    // stay bit-identical. The format is shared with the game server.
    class CNetworkSnapshot
    {
    public:
        static constexpr std::uint32_t MaxElements = 16;

        CNetworkSnapshot() = default;

        // Reserves the header at the stream's position and starts it with the delta flag and digits.
        void beginWrite(CStream* stream, bool delta);
        // Writes the value against this element's reference; returns the value as the reader rebuilds it.
        SVec3DD writeVector(const SVec3DD& value);
        // Writes the quaternion against this element's reference; returns it as the reader rebuilds it.
        SQuaternionF writeQuaternion(const SQuaternionF& value);
        // Writes the header into the place reserved for it.
        void endWrite();

        void beginRead(CStream* stream);
        SVec3DD readVector();
        SQuaternionF readQuaternion();

        SNetworkPrecision& getPrecision() { return m_precision; }
        bool isDelta() const { return m_delta; }
        double getReadStep() const { return m_readStep; }
        const CIntBitField<unsigned>& getHeader() const { return m_header; }
        // The reference of an element: the last value written or read at its position.
        const SVec3DD& getElement(std::uint32_t index) const { return m_elements[index]; }
        // The reference of a quaternion element; all zero before one was written or read there.
        SQuaternionF getQuaternionElement(std::uint32_t index) const;
        // A reference set from outside, as a replay puts a decoder back where the recording found it.
        void setElement(std::uint32_t index, const SVec3DD& value) { m_elements[index] = value; }
        void setQuaternionElement(std::uint32_t index, const SQuaternionF& value);

    private:
        bool _checkElement() const;

        SNetworkPrecision m_precision;
        CStream* m_stream = nullptr;
        bool m_delta = false;
        std::uint32_t m_elemOffset = 0;
        CIntBitField<unsigned> m_header;
        std::uint64_t m_headerPosition = 0;
        // A quaternion element keeps its x, y, z, w in the slot's bytes.
        SVec3DD m_elements[MaxElements];
        double m_readStep = 0.00001;
    };

    // One vector into the stream and its kind into the header; returns reference + rebuilt difference
    // (delta) or the rebuilt value.
    SVec3DD encodeSnapshotVector(const SNetworkPrecision& precision, const SVec3DD& value, CIntBitField<unsigned>& header,
                                 CStream* stream, bool delta, const SVec3DD& reference);
    SVec3DD decodeSnapshotVector(const SVec3DD& reference, CIntBitField<unsigned>& header, CStream* stream, bool delta,
                                 double step);
    // One quaternion's x, y, z (w >= 0 implied) into the stream and its 2-bit kind into the header; returns
    // the quaternion as decodeSnapshotQuaternion rebuilds it.
    SQuaternionF encodeSnapshotQuaternion(const SNetworkPrecision& precision, const SQuaternionF& value,
                                          CIntBitField<unsigned>& header, CStream* stream, bool delta,
                                          const SQuaternionF& reference);
    // x, y, z from the stream (plus the reference's with delta), w rebuilt non-negative, normalised.
    SQuaternionF decodeSnapshotQuaternion(const SQuaternionF& reference, CIntBitField<unsigned>& header,
                                          CStream* stream, bool delta, double step);
} // namespace Orvane::Engine
