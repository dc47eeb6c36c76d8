/*
 * Packs integers, length-prefixed strings and raw bytes into a growing byte vector, and unpacks
 * them from a caller's buffer. Nothing in the stream marks a field's type, so reads must follow
 * the order and widths of the writes. The reader's failure flag is sticky: once set, later reads
 * yield zeros or empty strings without moving, so a caller can decode a whole record and test
 * failed() once at the end.
 */
#pragma once
// Little-endian records: the writer appends, the reader checks every read against the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    class CWriter
    {
    public:
        void u32(std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
            {
                // Shifting makes the order independent of the host: 0x11223344 is stored as 44 33
                // 22 11.
                m_bytes.push_back(std::uint8_t(v >> (8 * i)));
            }
        }
        void u8(std::uint8_t v) { m_bytes.push_back(v); }
        void u64(std::uint64_t v)
        {
            u32(std::uint32_t(v));
            u32(std::uint32_t(v >> 32));
        }
        void str(const std::string& s)
        {
            u32(std::uint32_t(s.size()));
            m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        }
        void raw(const void* p, std::size_t n)
        {
            const auto* b = static_cast<const std::uint8_t*>(p);
            m_bytes.insert(m_bytes.end(), b, b + n);
        }
        // Aligns relative to the start of the vector: 6 bytes grow to 8, while 8 stay 8. The
        // reader has no counterpart, so padding must be skipped explicitly.
        void pad4()
        {
            while (m_bytes.size() % 4 != 0)
            {
                m_bytes.push_back(0);
            }
        }
        std::vector<std::uint8_t>& bytes() { return m_bytes; }

    private:
        std::vector<std::uint8_t> m_bytes;
    };

    // Bounds-checked reader: every read past the end sets the failure flag and yields zeros.
    class CReader
    {
    public:
        CReader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
        std::uint32_t u32()
        {
            if (!need(4))
            {
                return 0;
            }
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
            {
                v |= std::uint32_t(m_p[m_at + i]) << (8 * i);
            }
            m_at += 4;
            return v;
        }
        std::uint64_t u64()
        {
            // Read in its own statement because the operands of | have no fixed evaluation order,
            // and the low half comes first.
            const std::uint64_t low = u32();
            return low | (std::uint64_t(u32()) << 32);
        }
        std::uint8_t u8()
        {
            if (!need(1))
            {
                return 0;
            }
            return m_p[m_at++];
        }
        std::string str()
        {
            std::uint32_t n = u32();
            if (!need(n))
            {
                return {};
            }
            std::string s(reinterpret_cast<const char*>(m_p + m_at), n);
            m_at += n;
            return s;
        }
        // A count of elements that each take at least `minBytes`: refuses counts the data cannot hold.
        std::uint32_t count(std::size_t minBytes)
        {
            std::uint32_t n = u32();
            // With 10 bytes left and minBytes 4, a count of 2 passes but 3 needs 12 and fails.
            if (m_failed || std::size_t(n) * minBytes > m_n - m_at)
            {
                m_failed = true;
                return 0;
            }
            return n;
        }
        bool need(std::size_t n)
        {
            // m_at never exceeds m_n, so the subtraction cannot wrap, whereas m_at + n could.
            if (m_failed || n > m_n - m_at)
            {
                m_failed = true;
                return false;
            }
            return true;
        }
        // Points into the caller's buffer, which must outlive it; call need() before
        // dereferencing.
        const std::uint8_t* here() const { return m_p + m_at; }
        void skip(std::size_t n)
        {
            if (need(n))
            {
                m_at += n;
            }
        }
        bool failed() const { return m_failed; }
        bool atEnd() const { return m_at == m_n; }

    private:
        const std::uint8_t* m_p;
        std::size_t m_n;
        std::size_t m_at = 0;
        bool m_failed = false;
    };
} // namespace Orvane::D3DCompiler::Detail
