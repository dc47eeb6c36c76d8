/*
 * Assembles the byte code of a height program for tests: an opcode byte, followed for pushes by 8
 * or 32 bytes of doubles. Each call appends and returns the builder, so a program reads left to
 * right in execution order, and make() hands the bytes to a generator. Nothing is validated, which
 * lets tests build broken programs.
 */
#pragma once

#include "IPlanet/Materials/CPlanetHeightGenerator.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Builds height programs byte by byte.
    class CHeightProgram
    {
    public:
        CHeightProgram& op(std::uint8_t opcode)
        {
            m_bytes.push_back(opcode);
            return *this;
        }

        CHeightProgram& value(double v)
        {
            m_bytes.push_back(HeightPushDouble);
            return raw(v);
        }

        CHeightProgram& vector(double x, double y, double z, double w)
        {
            m_bytes.push_back(HeightPushVector);
            return raw(x).raw(y).raw(z).raw(w);
        }

        // Copies the double's bytes in host order, with no swap.
        CHeightProgram& raw(double v)
        {
            unsigned char bytes[sizeof(double)];
            std::memcpy(bytes, &v, sizeof(v));
            m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(v));
            return *this;
        }

        const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

        CRefPtr<CPlanetHeightGenerator> make() const
        {
            return CRefPtr<CPlanetHeightGenerator>::adopt(
                new CPlanetHeightGenerator(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size())));
        }

    private:
        std::vector<std::uint8_t> m_bytes;
    };
} // namespace Orvane::Engine::Testing
