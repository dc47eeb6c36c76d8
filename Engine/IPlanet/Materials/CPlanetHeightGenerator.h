#pragma once

#include "IKernel/Patterns/CManaged.h"

#include <cstdint>
#include <cstdio>

namespace Orvane::Engine
{
    // Opcodes of the height program: a headerless stack bytecode whose only inline operands are the
    // little-endian doubles after PushVector and PushDouble.
    enum THeightOpcode : std::uint8_t
    {
        HeightAdd = 1,
        HeightSub = 2,
        HeightMul = 3,
        HeightDiv = 4,
        HeightAddVector = 5,
        HeightSubVector = 6,
        HeightMulVector = 7,
        HeightDivVector = 8,
        HeightPushVector = 9,
        HeightPushDouble = 10,
        HeightPushTexCoord = 11,
        HeightPushVertexPos = 12,
        HeightFbm = 13,
        HeightMultifractal = 14,
        HeightRidgedMultifractal = 15,
        HeightPopVectorPushX = 16,
        HeightPopDoublePushVector = 20,
        HeightPushPlanetPosWorld = 21,
        HeightPushPlanetPosMap = 22,
        HeightClampVector = 23,
        HeightClampScalar = 24,
        HeightCellNoise = 25,
        HeightCraterNoise = 26,
        HeightRidgedFbm = 27,
        HeightPowVector = 28,
        HeightMinVector = 30,
        HeightMaxVector = 32,
        HeightSmoothstepVector = 34,
        HeightLerpVector = 36,
        HeightExp2Vector = 38,
        HeightSqrtVector = 40,
        HeightLastOpcode = 41,
    };

    struct SHeightVector
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        double w = 0.0;
    };

    // Tagged value stack of one evaluation: a tag byte (5 scalar, 7 vector) then the payload, unaligned.
    class CPlanetHeightGeneratorStack
    {
    public:
        static constexpr std::uint32_t InitialCapacity = 512;

        CPlanetHeightGeneratorStack();
        ~CPlanetHeightGeneratorStack();
        CPlanetHeightGeneratorStack(const CPlanetHeightGeneratorStack&) = delete;
        CPlanetHeightGeneratorStack& operator=(const CPlanetHeightGeneratorStack&) = delete;

        void pushDouble(double value);
        void pushVector(const SHeightVector& value);
        double popDouble();
        SHeightVector popVector();

        std::uint32_t getCapacity() const { return m_capacity; }
        std::uint32_t getDepth() const { return static_cast<std::uint32_t>(m_top - m_start); }

    private:
        unsigned char* _reserve(std::uint32_t entrySize);

        unsigned char* m_start;
        unsigned char* m_top;
        std::uint32_t m_capacity;
    };

    // A compiled height program. Immutable, so any number of threads may evaluate it at once.
    class CPlanetHeightGenerator : public CManaged
    {
    public:
        CPlanetHeightGenerator(const void* program, std::uint32_t length);
        ~CPlanetHeightGenerator() override;
        CPlanetHeightGenerator(const CPlanetHeightGenerator&) = delete;
        CPlanetHeightGenerator& operator=(const CPlanetHeightGenerator&) = delete;

        // One line per instruction; stops at an operand cut by the program's end.
        virtual void writeListing(std::FILE* stream) const;
        // Runs the program for one input and returns the scalar left on top.
        virtual float evaluate(const SHeightVector& input) const;

        const std::uint8_t* getProgram() const { return m_program; }
        std::uint32_t getLength() const { return m_length; }

    private:
        std::uint8_t* m_program;
        std::uint32_t m_length;
    };
} // namespace Orvane::Engine
