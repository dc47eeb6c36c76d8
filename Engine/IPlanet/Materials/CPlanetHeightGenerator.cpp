/*
 * Computes a terrain height on the CPU by running a small byte program for a stack machine. The
 * evaluator reads one opcode at a time; each takes its operands from a stack of tagged scalars and
 * vectors and pushes its result, and the scalar on top at the end is the height. Noise opcodes sum
 * several octaves, whose samples are computed four at a time. The listing walks the same bytes but
 * prints them instead. Each evaluation has its own stack and reader, and the object keeps only its
 * copy of the program.
 */
#include "IPlanet/Materials/CPlanetHeightGenerator.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/CMultifractalNoise.h"
#include "IKernel/Resources/Procedural/CRidgedFractalNoise.h"
#include "IKernel/Resources/Procedural/CRidgedMultifractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/Types/CString.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint8_t kScalarTag = 5;
        constexpr std::uint8_t kVectorTag = 7;
        // An entry is a one-byte tag followed by its doubles, so a scalar takes 9 bytes and a
        // vector 33. The tag lets a pop notice an operand of the wrong kind.
        constexpr std::uint32_t kScalarEntry = 1 + sizeof(double);
        constexpr std::uint32_t kVectorEntry = 1 + 4 * sizeof(double);
        // The most octaves a height program may ask of one noise.
        constexpr double kMaxOctaves = 32.0;

        [[noreturn]] void raiseStackCorruption()
        {
            ORVANE_RAISE(CInternalErrorException, "Stack Corruption");
        }

        // Indexed by the opcode's value, so the order must follow the opcode numbering. A name
        // left out at the end would leave a null pointer in the table.
        const char* const kMnemonics[HeightLastOpcode + 1] = {
            "UNKNOWN", "ADD", "SUB", "MUL", "DIV", "ADD_VEC4DD", "SUB_VEC4DD", "MUL_VEC4DD", "DIV_VEC4DD",
            "PUSH_VEC4DD", "PUSH_DOUBLE", "PUSH_TEXCOORD", "PUSH_VERTEXPOS", "FBM", "MULTIFRACTAL",
            "RIDGED_MULTIFRACTAL", "POP_VEC4DD_PUSH_X", "POP_VEC4DD_PUSH_Y", "POP_VEC4DD_PUSH_Z",
            "POP_VEC4DD_PUSH_W", "POP_DOUBLE_PUSH_VEC4DD", "PUSH_PLANET_POS_WORLD", "PUSH_PLANET_POS_MAP",
            "CLAMP01_VEC4DD", "CLAMP01_SCALAR", "CELL_NOISE", "CRATER_NOISE", "RIDGEDFBM", "POW_VEC4DD", "POW",
            "MIN_VEC4DD", "MIN", "MAX_VEC4DD", "MAX", "SMOOTHSTEP_VEC4DD", "SMOOTHSTEP", "LERP_VEC4DD", "LERP",
            "EXP2_VEC4DD", "EXP2", "SQRT_VEC4DD", "SQRT"};

        // Reads the program's inline doubles, refusing operands cut by the program's end.
        class CProgramReader
        {
        public:
            // Keeps the caller's pointer, so the program must outlive the reader.
            CProgramReader(const std::uint8_t* program, std::uint32_t length) : m_program(program), m_length(length) {}

            bool atEnd() const { return m_position >= m_length; }
            // Has no bounds check of its own; both loops test atEnd first.
            std::uint8_t readOpcode() { return m_program[m_position++]; }
            bool hasDoubles(std::uint32_t count) const
            {
                // Compares with the bytes that remain. In a 9-byte program, after the opcode at
                // offset 0, 8 bytes are left: enough for one double but not for four.
                return m_length - m_position >= count * static_cast<std::uint32_t>(sizeof(double));
            }

            double readDouble()
            {
                if (!hasDoubles(1))
                {
                    char message[96];
                    std::snprintf(message, sizeof(message), "Height program operand at offset %u runs past its end\n",
                                  m_position);
                    ORVANE_RAISE(CInvalidDataException, message);
                }
                double value;
                // Operands follow a one-byte opcode and so can sit at odd addresses, which is why
                // they are copied and not read through a double pointer.
                std::memcpy(&value, m_program + m_position, sizeof(value));
                m_position += sizeof(value);
                return value;
            }

        private:
            const std::uint8_t* m_program;
            std::uint32_t m_length;
            std::uint32_t m_position = 0;
        };

        // The octave operand, refused before the conversion when it is not a count a noise can hold.
        std::uint32_t toOctaves(double value)
        {
            // Written as a negation so that a value that is not a number is refused as well, since
            // its comparison is false.
            if (!(value >= 1.0))
            {
                ORVANE_RAISE(CInvalidArgumentException, "Need at least one octave\n");
            }
            // The conversion cuts off the fraction, so 32.9 still counts as 32 octaves and 33.0 is
            // the first value refused. Converting a double too large for the integer type would be
            // undefined, so the test has to come first.
            if (value >= kMaxOctaves + 1.0)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Too many octaves of noise\n");
            }
            return static_cast<std::uint32_t>(value);
        }

        // Drops w and narrows to float, the precision in which the noise is computed.
        SVec3DF toPoint(const SHeightVector& v)
        {
            return SVec3DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
        }

        // Pops offset, octaves and position (in that order) and returns the offset position.
        SVec3DF popNoisePoint(CPlanetHeightGeneratorStack& stack, std::uint32_t& octaves)
        {
            // The program pushes position, octaves and offset in that order, so they come off in
            // reverse. Any parameters pushed after them must already have been popped by the
            // caller.
            const SHeightVector offset = stack.popVector();
            const double octaveValue = stack.popDouble();
            const SHeightVector position = stack.popVector();
            octaves = toOctaves(octaveValue);
            return toPoint({position.x + offset.x, position.y + offset.y, position.z + offset.z, position.w + offset.w});
        }

        // Solves lacunarity^-H = gain for H, because the noise classes are set up with an
        // exponent. A gain of 0.25 with a lacunarity of 2 gives 2, since 2^-2 is 0.25.
        float exponentOf(double gain, double lacunarity)
        {
            return static_cast<float>(-(std::log(gain) / std::log(lacunarity)));
        }

        // The texture noise of the octaves' points p, p L, p L L, ... (scaled one after the other, as the sums
        // step), four points per call; out holds the n values.
        struct SOctaveNoise
        {
            SOctaveNoise(SVec3DF p, float L, std::uint32_t n)
            {
                SNoisePoints4F points;
                // Works in groups of four, so 5 octaves take two calls, at i = 0 and i = 4.
                for (std::uint32_t i = 0; i < n; i += 4)
                {
                    for (std::uint32_t k = 0; k < 4; ++k)
                    {
                        points.x[k] = p.x;
                        points.y[k] = p.y;
                        points.z[k] = p.z;
                        // Scaling stops at the last octave, so the unused places of the final
                        // group repeat its point. With 5 octaves, places 5 to 7 hold the same
                        // point as place 4, and the sums do not read their values.
                        if (i + k + 1 < n)
                        {
                            p *= L;
                        }
                    }
                    // Writes four values even when fewer are wanted, so the array must have room
                    // up to the next multiple of four.
                    textureNoise4(points, &values[i]);
                }
            }

            // Sized by the octave limit plus one spare group. Since i steps by four floats, each
            // group starts on a 16-byte boundary.
            alignas(16) float values[static_cast<std::uint32_t>(kMaxOctaves) + 4];
        };

        template <typename Operation> SHeightVector perComponent(const SHeightVector& a, const SHeightVector& b, Operation op)
        {
            return {op(a.x, b.x), op(a.y, b.y), op(a.z, b.z), op(a.w, b.w)};
        }

        template <typename Operation> SHeightVector perComponent(const SHeightVector& a, Operation op)
        {
            return {op(a.x), op(a.y), op(a.z), op(a.w)};
        }

        // A value that is not a number passes through unchanged, because both comparisons are
        // false for it.
        double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }
        // The edges are fixed at 0 and 1. An input of 0.25 gives (3 - 0.5) * 0.0625 = 0.15625, and
        // inputs outside the range give exactly 0 or 1.
        double smoothstep01(double x)
        {
            const double c = clamp01(x);
            return (3.0 - 2.0 * c) * c * c;
        }
        // When either operand is not a number the comparison fails and b is returned, so the order
        // of the operands matters; maxOf behaves the same way.
        double minOf(double a, double b) { return a < b ? a : b; }
        double maxOf(double a, double b) { return a > b ? a : b; }

        // The right operand lies on top, so it is popped first. Pushing 5, then 3, then
        // subtracting gives 2; swapping the two pops would give -2.
        template <typename Operation> void binaryScalar(CPlanetHeightGeneratorStack& stack, Operation op)
        {
            const double b = stack.popDouble();
            const double a = stack.popDouble();
            stack.pushDouble(op(a, b));
        }

        template <typename Operation> void binaryVector(CPlanetHeightGeneratorStack& stack, Operation op)
        {
            const SHeightVector b = stack.popVector();
            const SHeightVector a = stack.popVector();
            stack.pushVector(perComponent(a, b, op));
        }

        template <typename Operation> void unaryScalar(CPlanetHeightGeneratorStack& stack, Operation op)
        {
            stack.pushDouble(op(stack.popDouble()));
        }

        template <typename Operation> void unaryVector(CPlanetHeightGeneratorStack& stack, Operation op)
        {
            stack.pushVector(perComponent(stack.popVector(), op));
        }

        // The factor is not limited to 0..1. From 10 to 20, t = 0.25 gives 7.5 + 5 = 12.5, and t =
        // 2 continues the line to 30.
        double lerp(double a, double b, double t) { return (1.0 - t) * a + b * t; }

        // Pops lacunarity, then gain, then the shared noise operands, the reverse of the order in
        // which the program pushed them.
        float fbm(CPlanetHeightGeneratorStack& stack)
        {
            const double lacunarity = stack.popDouble();
            const double gain = stack.popDouble();
            std::uint32_t n = 0;
            SVec3DF p = popNoisePoint(stack, n);
            const float L = static_cast<float>(lacunarity);
            // Built only to supply the amplitude factor between octaves; the samples themselves
            // come from SOctaveNoise.
            const CFractalNoise noise(TNoiseType::Texture, n, L, exponentOf(gain, lacunarity), n);
            const float w = noise.getGain();
            const SOctaveNoise octaves(p, L, n);
            float sum = 0.0f;
            float a = 1.0f;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // Each octave counts w times as much as the one before. With w = 0.5 the first
                // three weights are 1, 0.5 and 0.25.
                sum += octaves.values[i] * a;
                a *= w;
            }
            return sum;
        }

        // H comes off as the exponent itself, so unlike the other noises there is no gain to
        // convert with exponentOf.
        float multifractal(CPlanetHeightGeneratorStack& stack)
        {
            const double H = stack.popDouble();
            const double lacunarity = stack.popDouble();
            const float o = static_cast<float>(stack.popDouble());
            std::uint32_t n = 0;
            SVec3DF p = popNoisePoint(stack, n);
            const float L = static_cast<float>(lacunarity);
            const CMultifractalNoise noise(TNoiseType::Texture, n, L, static_cast<float>(H), n);
            const float* e = noise.getExponents();
            const SOctaveNoise octaves(p, L, n);
            float sum = 0.0f;
            float weight = 1.0f;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // Each term is scaled by the one before it, so detail fades where the coarser
                // octaves are small. With o = 0.5, samples of 0.1 and factors 1 and 0.5, the terms
                // are 0.6 and then 0.6 * 0.5 * 0.6 = 0.18.
                const float s = (o + octaves.values[i]) * e[i] * weight;
                sum += s;
                // Only the upper end is limited, so that a large term cannot amplify the octaves
                // after it.
                weight = std::min(s, 1.0f);
            }
            return sum;
        }

        // Here the amplitude lies above the lacunarity on the stack, with g between them, while
        // fbm and ridgedFbm have the lacunarity above the gain.
        float ridgedMultifractal(CPlanetHeightGeneratorStack& stack)
        {
            const float k = static_cast<float>(stack.popDouble());
            const double amplitude = stack.popDouble();
            const float g = static_cast<float>(stack.popDouble());
            const double lacunarity = stack.popDouble();
            const float r = static_cast<float>(stack.popDouble());
            std::uint32_t n = 0;
            SVec3DF p = popNoisePoint(stack, n);
            const float L = static_cast<float>(lacunarity);
            const CRidgedMultifractalNoise noise(TNoiseType::Texture, n, L, exponentOf(amplitude, lacunarity), n);
            const float w = noise.getGain();
            const SOctaveNoise octaves(p, L, n);
            float sum = 0.0f;
            float weight = 1.0f;
            float amp = 1.0f;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // Folding the noise with its absolute value puts the crest where it crosses zero,
                // and k sharpens it. With r = 1, k = 2 and a sample of 0.2 the result is 0.8^2 =
                // 0.64.
                float s = std::pow(r - std::fabs(octaves.values[i]), k);
                s *= weight;
                sum += s * amp;
                // Taken from the term before amp is applied, so the falling amplitude does not
                // weaken the feedback. A term of 0.64 with g = 2 gives 1.28, which is limited to
                // 1.
                weight = std::clamp(g * s, 0.0f, 1.0f);
                amp *= w;
            }
            return sum;
        }

        float ridgedFbm(CPlanetHeightGeneratorStack& stack)
        {
            const float k = static_cast<float>(stack.popDouble());
            const double lacunarity = stack.popDouble();
            const double gain = stack.popDouble();
            std::uint32_t n = 0;
            SVec3DF p = popNoisePoint(stack, n);
            const float L = static_cast<float>(lacunarity);
            const CRidgedFractalNoise noise(TNoiseType::Texture, n, L, exponentOf(gain, lacunarity), n);
            const float w = noise.getGain();
            const SOctaveNoise octaves(p, L, n);
            float sum = 0.0f;
            float amp = 1.0f;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // With a positive k the term is lowest where the noise crosses zero, the opposite
                // of ridgedMultifractal, which peaks there. The octaves are also independent, as
                // no weight is carried over.
                sum += std::pow(std::fabs(octaves.values[i]), k) * amp;
                amp *= w;
            }
            return sum;
        }

        // The processor's truncation, as the kernel's cell noise takes it: a value outside the integer range
        // (or not a number) gives INT_MIN instead of undefined behaviour.
        std::int32_t truncateToInt(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

        // Neighbour cells of the extreme cells wrap around.
        std::int32_t wrapAdd(std::int32_t a, std::int32_t b)
        {
            // Adds as unsigned because signed overflow is undefined; the largest integer plus 1
            // becomes the smallest.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
        }

        // Returns the distance to the second nearest cell point minus the distance to the nearest,
        // searching the point's own cell and its 26 neighbours. The result is 0 where two points
        // are equally near, which is along the borders between cells.
        float cellDistance(const SHeightVector& position)
        {
            const SVec3DF p = toPoint(position);
            // Rounds down and not towards zero, so the fraction is never negative: -0.25 lies in
            // cell -1 with a fraction of 0.75.
            const SVec3DF floored = p.floor();
            const std::int32_t cx = truncateToInt(floored.x);
            const std::int32_t cy = truncateToInt(floored.y);
            const std::int32_t cz = truncateToInt(floored.z);
            const float fx = p.x - floored.x;
            const float fy = p.y - floored.y;
            const float fz = p.z - floored.z;
            float f1 = 9999999.0f;
            float f2 = 9999999.0f;
            for (std::int32_t dz = -1; dz <= 1; ++dz)
            {
                for (std::int32_t dy = -1; dy <= 1; ++dy)
                {
                    for (std::int32_t dx = -1; dx <= 1; ++dx)
                    {
                        const SVec4DF q = randomCellVector(wrapAdd(cx, dx), wrapAdd(cy, dy), wrapAdd(cz, dz));
                        // Measures from the point to the neighbour's random point, both relative
                        // to the corner of the point's own cell. Working with fractions keeps
                        // precision when the coordinates are large.
                        const float ex = q.x + static_cast<float>(dx) - fx;
                        const float ey = q.y + static_cast<float>(dy) - fy;
                        const float ez = q.z + static_cast<float>(dz) - fz;
                        const float s = ex * ex + ey * ey + ez * ez;
                        // Needs the old f1, so it must run before the next line. With f1 = 4 and
                        // f2 = 9, a new square of 2 gives f2 = 4 and then f1 = 2, while a square
                        // of 6 changes only f2, to 6.
                        f2 = s >= f1 ? std::min(s, f2) : f1;
                        f1 = std::min(s, f1);
                    }
                }
            }
            // Squares sort in the same order as distances, so the roots are needed only here.
            return std::sqrt(f2) - std::sqrt(f1);
        }
    } // namespace

    // Uses malloc because the block is later grown with realloc, which cannot take memory from
    // new.
    CPlanetHeightGeneratorStack::CPlanetHeightGeneratorStack()
        : m_start(static_cast<unsigned char*>(std::malloc(InitialCapacity))), m_top(m_start), m_capacity(InitialCapacity)
    {
        if (m_start == nullptr)
        {
            throw std::bad_alloc();
        }
    }

    CPlanetHeightGeneratorStack::~CPlanetHeightGeneratorStack() { std::free(m_start); }

    // Makes room for one entry and moves the top past it. The returned pointer holds only until
    // the next push, because growing may move the block.
    unsigned char* CPlanetHeightGeneratorStack::_reserve(std::uint32_t entrySize)
    {
        const std::uint32_t used = getDepth();
        if (used + entrySize > m_capacity)
        {
            // One doubling is enough as long as the capacity is at least the size of the largest
            // entry, 33 bytes, so InitialCapacity must not go below that.
            const std::uint32_t capacity = m_capacity * 2;
            auto* grown = static_cast<unsigned char*>(std::realloc(m_start, capacity));
            // A failed realloc leaves the old block in place and m_start still points to it, so
            // the destructor frees it as usual.
            if (grown == nullptr)
            {
                throw std::bad_alloc();
            }
            m_start = grown;
            // The old top may point into freed memory, so it is rebuilt from the depth measured
            // before the realloc.
            m_top = grown + used;
            m_capacity = capacity;
        }
        unsigned char* entry = m_top;
        m_top += entrySize;
        return entry;
    }

    void CPlanetHeightGeneratorStack::pushDouble(double value)
    {
        unsigned char* entry = _reserve(kScalarEntry);
        entry[0] = kScalarTag;
        // The value starts one byte after the tag and is usually not aligned, hence the copy.
        std::memcpy(entry + 1, &value, sizeof(value));
    }

    void CPlanetHeightGeneratorStack::pushVector(const SHeightVector& value)
    {
        unsigned char* entry = _reserve(kVectorEntry);
        entry[0] = kVectorTag;
        const double components[4] = {value.x, value.y, value.z, value.w};
        std::memcpy(entry + 1, components, sizeof(components));
    }

    double CPlanetHeightGeneratorStack::popDouble()
    {
        // The depth is tested first so that the tag is not read from before the block. The tag
        // lies at the start of the entry, 9 bytes below the top. The size is cast to a signed type
        // before it is negated, since as an unsigned value it would wrap to a huge index.
        if (getDepth() < kScalarEntry || m_top[-static_cast<std::ptrdiff_t>(kScalarEntry)] != kScalarTag)
        {
            raiseStackCorruption();
        }
        m_top -= kScalarEntry;
        double value;
        std::memcpy(&value, m_top + 1, sizeof(value));
        return value;
    }

    SHeightVector CPlanetHeightGeneratorStack::popVector()
    {
        // Works as in popDouble, with the tag 33 bytes below the top.
        if (getDepth() < kVectorEntry || m_top[-static_cast<std::ptrdiff_t>(kVectorEntry)] != kVectorTag)
        {
            raiseStackCorruption();
        }
        m_top -= kVectorEntry;
        double components[4];
        std::memcpy(components, m_top + 1, sizeof(components));
        return {components[0], components[1], components[2], components[3]};
    }

    // Copies the program, so the caller may free or change its buffer afterwards.
    CPlanetHeightGenerator::CPlanetHeightGenerator(const void* program, std::uint32_t length)
        : m_program(new std::uint8_t[length]), m_length(length)
    {
        // An empty program may come with a null pointer, which must not reach memcpy.
        if (length > 0)
        {
            std::memcpy(m_program, program, length);
        }
    }

    CPlanetHeightGenerator::~CPlanetHeightGenerator() { delete[] m_program; }

    void CPlanetHeightGenerator::writeListing(std::FILE* stream) const
    {
        CProgramReader reader(m_program, m_length);
        while (!reader.atEnd())
        {
            const std::uint8_t opcode = reader.readOpcode();
            // An unknown byte is printed and skipped as if it had no operands, so the listing goes
            // on with the next byte.
            std::fprintf(stream, "%s", opcode <= HeightLastOpcode ? kMnemonics[opcode] : "UNKNOWN");
            // Must agree with what evaluate reads for the same opcodes, or operand bytes would be
            // listed as instructions.
            const std::uint32_t operands = opcode == HeightPushVector ? 4 : opcode == HeightPushDouble ? 1 : 0;
            // A program cut off inside its operands ends the listing quietly here, where
            // readDouble would throw.
            if (!reader.hasDoubles(operands))
            {
                std::fprintf(stream, "\r\n");
                return;
            }
            if (operands == 4)
            {
                // Read into separate variables because the order in which function arguments are
                // evaluated is not fixed.
                const double x = reader.readDouble();
                const double y = reader.readDouble();
                const double z = reader.readDouble();
                const double w = reader.readDouble();
                std::fprintf(stream, "\t(%f, %f, %f, %f)", x, y, z, w);
            }
            else if (operands == 1)
            {
                std::fprintf(stream, "\t%f", reader.readDouble());
            }
            std::fprintf(stream, "\r\n");
        }
    }

    // For example, pushing 3, pushing 4 and adding makes a 19-byte program (9 + 9 + 1) that
    // returns 7. Errors in the program, such as a wrong operand kind, are thrown as exceptions.
    float CPlanetHeightGenerator::evaluate(const SHeightVector& input) const
    {
        CPlanetHeightGeneratorStack stack;
        CProgramReader reader(m_program, m_length);
        while (!reader.atEnd())
        {
            // As a signed value a byte from 128 up turns negative, so the lower bound below
            // rejects it; 200 is logged as -56.
            const auto opcode = static_cast<std::int8_t>(reader.readOpcode());
            // Texture coordinates are refused because the only input here is one position.
            if (opcode < 1 || opcode > HeightLastOpcode || opcode == HeightPushTexCoord)
            {
                logPrint("Error trying to execute instruction: %d\n", static_cast<int>(opcode));
                ORVANE_RAISE(CNotSupportedException, "This height generator instruction is not supported on the CPU\n");
            }
            switch (opcode)
            {
            case HeightAdd: binaryScalar(stack, [](double a, double b) { return a + b; }); break;
            case HeightSub: binaryScalar(stack, [](double a, double b) { return a - b; }); break;
            case HeightMul: binaryScalar(stack, [](double a, double b) { return a * b; }); break;
            case HeightDiv: binaryScalar(stack, [](double a, double b) { return a / b; }); break;
            case HeightAddVector: binaryVector(stack, [](double a, double b) { return a + b; }); break;
            case HeightSubVector: binaryVector(stack, [](double a, double b) { return a - b; }); break;
            case HeightMulVector: binaryVector(stack, [](double a, double b) { return a * b; }); break;
            case HeightDivVector: binaryVector(stack, [](double a, double b) { return a / b; }); break;
            case HeightPushVector:
            {
                SHeightVector v;
                v.x = reader.readDouble();
                v.y = reader.readDouble();
                v.z = reader.readDouble();
                v.w = reader.readDouble();
                stack.pushVector(v);
                break;
            }
            case HeightPushDouble: stack.pushDouble(reader.readDouble()); break;
            // The three position opcodes give the same vector here, so the caller decides in which
            // space the height is evaluated.
            case HeightPushVertexPos:
            case HeightPushPlanetPosWorld:
            case HeightPushPlanetPosMap: stack.pushVector(input); break;
            // The noise function pops all its operands before the push happens, since the argument
            // is evaluated first.
            case HeightFbm: stack.pushDouble(fbm(stack)); break;
            case HeightMultifractal: stack.pushDouble(multifractal(stack)); break;
            case HeightRidgedMultifractal: stack.pushDouble(ridgedMultifractal(stack)); break;
            case HeightRidgedFbm: stack.pushDouble(ridgedFbm(stack)); break;
            // Relies on the four component opcodes being numbered in a row, x, y, z, w.
            case HeightPopVectorPushX: stack.pushDouble(stack.popVector().x); break;
            case HeightPopVectorPushX + 1: stack.pushDouble(stack.popVector().y); break;
            case HeightPopVectorPushX + 2: stack.pushDouble(stack.popVector().z); break;
            case HeightPopVectorPushX + 3: stack.pushDouble(stack.popVector().w); break;
            case HeightPopDoublePushVector:
            {
                const double s = stack.popDouble();
                // Copies the scalar into all four components.
                stack.pushVector({s, s, s, s});
                break;
            }
            case HeightClampVector: unaryVector(stack, clamp01); break;
            case HeightClampScalar: unaryScalar(stack, clamp01); break;
            case HeightCellNoise: stack.pushDouble(cellDistance(stack.popVector())); break;
            case HeightCraterNoise:
            {
                // The program pushes the point, the threshold and then the shape parameters, so
                // they come off in reverse.
                const SHeightVector parameters = stack.popVector();
                const auto threshold = static_cast<float>(stack.popDouble());
                const SVec3DF p = toPoint(stack.popVector());
                const SVec4DF shape(static_cast<float>(parameters.x), static_cast<float>(parameters.y),
                                    static_cast<float>(parameters.z), static_cast<float>(parameters.w));
                stack.pushDouble(cellNoise(p, threshold, shape));
                break;
            }
            // From here on, a pair of opcodes has the vector form first and the scalar form
            // directly after it, hence the + 1 in the labels.
            case HeightPowVector: binaryVector(stack, [](double a, double b) { return std::pow(a, b); }); break;
            case HeightPowVector + 1: binaryScalar(stack, [](double a, double b) { return std::pow(a, b); }); break;
            case HeightMinVector: binaryVector(stack, minOf); break;
            case HeightMinVector + 1: binaryScalar(stack, minOf); break;
            case HeightMaxVector: binaryVector(stack, maxOf); break;
            case HeightMaxVector + 1: binaryScalar(stack, maxOf); break;
            case HeightSmoothstepVector: unaryVector(stack, smoothstep01); break;
            case HeightSmoothstepVector + 1: unaryScalar(stack, smoothstep01); break;
            case HeightLerpVector:
            {
                // The factor lies on top, above b and a, and each component is blended by its own
                // factor.
                const SHeightVector t = stack.popVector();
                const SHeightVector b = stack.popVector();
                const SHeightVector a = stack.popVector();
                stack.pushVector({lerp(a.x, b.x, t.x), lerp(a.y, b.y, t.y), lerp(a.z, b.z, t.z), lerp(a.w, b.w, t.w)});
                break;
            }
            case HeightLerpVector + 1:
            {
                const double t = stack.popDouble();
                const double b = stack.popDouble();
                const double a = stack.popDouble();
                stack.pushDouble(lerp(a, b, t));
                break;
            }
            case HeightExp2Vector: unaryVector(stack, [](double x) { return std::exp2(x); }); break;
            case HeightExp2Vector + 1: unaryScalar(stack, [](double x) { return std::exp2(x); }); break;
            case HeightSqrtVector: unaryVector(stack, [](double x) { return std::sqrt(x); }); break;
            case HeightSqrtVector + 1: unaryScalar(stack, [](double x) { return std::sqrt(x); }); break;
            default: break;
            }
        }
        // The program must leave a scalar on top: an empty program or a vector there raises the
        // stack error. Entries below the top are ignored and freed with the stack.
        return static_cast<float>(stack.popDouble());
    }
} // namespace Orvane::Engine
