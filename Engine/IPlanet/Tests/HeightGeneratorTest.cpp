/*
 * Runs height programs on the CPU and checks their results, their refusals and their text listing.
 * Programs are built with CHeightProgram, turned into a generator by make() and evaluated at one
 * fixed input; an empty stack or a vector left at the end is refused. Expected values are worked
 * out by hand or taken from the kernel noise functions that the instructions have to match. The
 * noise images and tables are shared state, which the suite prepares before its first test and
 * releases after its last.
 */
#include "HeightProgram.h"

#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class HeightGeneratorTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // Releasing first drops images another suite may have left, so the tables and the
            // random image are set up from a known state.
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        static std::string listing(const CPlanetHeightGenerator& generator)
        {
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* stream = open_memstream(&text, &size);
            generator.writeListing(stream);
            // open_memstream guarantees text and size only after a flush or close, hence the close
            // before the read. The buffer belongs to the caller and must be freed.
            std::fclose(stream);
            std::string result(text, size);
            std::free(text);
            return result;
        }
    };

    const SHeightVector kInput{0.3, -1.7, 2.25, 0.75};
} // namespace

TEST_F(HeightGeneratorTest, ArithmeticProgramsGiveTheirValues)
{
    struct SCase
    {
        const char* name;
        // Stored by value: the builder calls return a reference to a temporary that dies with the
        // initialiser, so each case needs its own copy.
        CHeightProgram program;
        double expected;
    };
    // Smoothstep of 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625, and lerp gives 2 + (6 - 2) * 0.25
    // = 3. In the broadcast case 9 fills four channels, subtracting (1, 2, 3, 4) leaves (8, 7, 6,
    // 5), and 0x11 reads the root of the second.
    const SCase cases[] = {
        {"constant", CHeightProgram().value(2.5), 2.5},
        {"sub pops the right operand first", CHeightProgram().value(3.0).value(2.0).op(0x02), 1.0},
        {"div", CHeightProgram().value(3.0).value(2.0).op(0x04), 1.5},
        {"pow pushes the base first", CHeightProgram().value(4.0).value(0.5).op(0x1D), 2.0},
        {"input x", CHeightProgram().op(0x0C).op(0x10), kInput.x},
        {"input w", CHeightProgram().op(0x0C).op(0x13), kInput.w},
        {"saturate", CHeightProgram().value(2.0).op(0x18), 1.0},
        {"smoothstep", CHeightProgram().value(0.25).op(0x23), 0.15625},
        {"lerp", CHeightProgram().value(2.0).value(6.0).value(0.25).op(0x25), 3.0},
        {"min max", CHeightProgram().value(2.0).value(5.0).op(0x1F).value(3.0).op(0x21), 3.0},
        {"broadcast then vector maths",
         CHeightProgram().value(9.0).op(0x14).vector(1, 2, 3, 4).op(0x06).op(0x28).op(0x11), std::sqrt(7.0)},
        {"exp2", CHeightProgram().value(3.0).op(0x27), 8.0},
    };
    for (const SCase& c : cases)
    {
        EXPECT_FLOAT_EQ(c.program.make()->evaluate(kInput), static_cast<float>(c.expected)) << c.name;
    }
    EXPECT_TRUE(std::isnan(CHeightProgram().value(-1.0).value(0.5).op(0x1D).make()->evaluate(kInput)));
}

TEST_F(HeightGeneratorTest, StackGrowsPastItsFirstBlock)
{
    CHeightProgram program;
    for (int i = 0; i < 16; ++i)
    {
        program.vector(i, 1, 2, 3);
    }
    // Fifteen additions fold sixteen vectors into one, whose X is 0 + 1 + ... + 15 = 120.
    for (int i = 0; i < 15; ++i)
    {
        program.op(0x05);
    }
    program.op(0x10);
    EXPECT_FLOAT_EQ(program.make()->evaluate(kInput), 120.0f);

    CPlanetHeightGeneratorStack stack;
    for (int i = 0; i < 16; ++i)
    {
        stack.pushVector({double(i), 0, 0, 0});
    }
    // Each vector takes 33 bytes, one more than its four doubles: fifteen fill 495, and the
    // sixteenth reaches 528 and passes 512.
    EXPECT_EQ(stack.getDepth(), 528u);
    EXPECT_EQ(stack.getCapacity(), 1024u);
}

TEST_F(HeightGeneratorTest, BadProgramsAreRefused)
{
    CLogCapture log;
    // Three different causes share this message: nothing to return, a vector left where a scalar
    // is due, and a channel instruction applied to a scalar.
    EXPECT_EQ(messageOf([] { CHeightProgram().make()->evaluate(kInput); }), "Stack Corruption");
    EXPECT_EQ(messageOf([] { CHeightProgram().op(0x0C).make()->evaluate(kInput); }), "Stack Corruption");
    EXPECT_EQ(messageOf([] { CHeightProgram().value(1.0).op(0x10).make()->evaluate(kInput); }), "Stack Corruption");

    bool notSupported = false;
    try
    {
        CHeightProgram().op(0x0B).make()->evaluate(kInput);
    }
    catch (const CNotSupportedException& e)
    {
        notSupported = e.getMessage() == "This height generator instruction is not supported on the CPU\n";
    }
    EXPECT_TRUE(notSupported);
    EXPECT_EQ(messageOf([] { CHeightProgram().op(0x80).make()->evaluate(kInput); }),
              "This height generator instruction is not supported on the CPU\n");
    EXPECT_EQ(messageOf([] { CHeightProgram().op(0x00).make()->evaluate(kInput); }),
              "This height generator instruction is not supported on the CPU\n");
    const std::string text = log.read();
    EXPECT_NE(text.find("Error trying to execute instruction: 11\n"), std::string::npos);
    // The opcode is logged as a signed byte, so 0x80 reads -128.
    EXPECT_NE(text.find("Error trying to execute instruction: -128\n"), std::string::npos);

    // An operand cut by the program's end is refused, naming where it starts.
    std::vector<std::uint8_t> cut = CHeightProgram().value(1.0).vector(1, 2, 3, 4).bytes();
    // The program has 9 + 33 = 42 bytes and keeps 39. The vector's opcode sits at 9 and its
    // doubles start at 10, 18, 26 and 34; the last one needs bytes up to 41, so 34 is the offset
    // reported.
    cut.resize(cut.size() - 3);
    bool invalidData = false;
    try
    {
        CPlanetHeightGenerator(cut.data(), static_cast<std::uint32_t>(cut.size())).evaluate(kInput);
    }
    catch (const CInvalidDataException& e)
    {
        invalidData = std::string(e.getMessage().getBuffer()).find("offset 34") != std::string::npos;
    }
    EXPECT_TRUE(invalidData);
}

TEST_F(HeightGeneratorTest, OctaveCountsOutsideTheNoiseRangeAreRefused)
{
    auto fbm = [](double octaves)
    {
        CHeightProgram().op(0x0C).value(octaves).vector(0, 0, 0, 0).value(0.5).value(2.0).op(0x0D).make()->evaluate(kInput);
    };
    // The limits act on the whole part of the count: 0.5 counts as 0 and is refused, 32.9 counts
    // as 32 and passes. NaN and 1e30, which no 64-bit integer can hold, still get a proper
    // message.
    EXPECT_EQ(messageOf([&] { fbm(0.5); }), "Need at least one octave\n");
    EXPECT_EQ(messageOf([&] { fbm(-3.0); }), "Need at least one octave\n");
    EXPECT_EQ(messageOf([&] { fbm(std::nan("")); }), "Need at least one octave\n");
    EXPECT_EQ(messageOf([&] { fbm(33.0); }), "Too many octaves of noise\n");
    EXPECT_EQ(messageOf([&] { fbm(1e30); }), "Too many octaves of noise\n");
    EXPECT_EQ(messageOf([&] { fbm(32.9); }), "no exception");
}

TEST_F(HeightGeneratorTest, NoisesMatchTheKernelPrimitives)
{
    const SVec3DF p(static_cast<float>(kInput.x), static_cast<float>(kInput.y), static_cast<float>(kInput.z));
    const auto oneOctave = CHeightProgram().op(0x0C).value(1.0).vector(0, 0, 0, 0).value(0.5).value(2.0).op(0x0D).make();
    EXPECT_FLOAT_EQ(oneOctave->evaluate(kInput), textureNoise(p));

    // Several octaves sum the primitive at points scaled by the lacunarity, weighted by the gain.
    const auto threeOctaves =
        CHeightProgram().op(0x0C).value(3.0).vector(1, 0, 0, 0).value(0.5).value(2.0).op(0x0D).make();
    // The offset is added before the lacunarity scales the point, so the octaves sample q, 2q and
    // 4q, weighted 1, 0.5 and 0.25.
    const SVec3DF q(p.x + 1.0f, p.y, p.z);
    const float expected = textureNoise(q) + textureNoise(2.0f * q) * 0.5f + textureNoise(4.0f * q) * 0.25f;
    EXPECT_NEAR(threeOctaves->evaluate(kInput), expected, 1e-6);

    const auto cell = CHeightProgram().op(0x0C).op(0x19).make();
    const float cellValue = cell->evaluate(kInput);
    EXPECT_GE(cellValue, 0.0f);
    EXPECT_LT(cellValue, 2.0f);
    // A position no cell index can hold still gives an orderly value.
    (void)CHeightProgram().value(std::nan("")).op(0x14).op(0x19).make()->evaluate(kInput);

    const auto crater = CHeightProgram().op(0x0C).value(0.8).vector(-0.5, 0.8, 3.0, 0.5).op(0x1A).make();
    EXPECT_FLOAT_EQ(crater->evaluate(kInput), cellNoise(p, 0.8f, SVec4DF(-0.5f, 0.8f, 3.0f, 0.5f)));
}

TEST_F(HeightGeneratorTest, EvaluatesOnManyThreadsAtOnce)
{
    const auto program = CHeightProgram()
                             .op(0x0C).value(6.0).vector(0, 0, 0, 0).value(0.95).value(1.7).value(1.8).value(0.6)
                             .value(2.0).op(0x0F).make();
    // Taken before the threads start and compared exactly, since the same program and input must
    // give the same value on every thread.
    const float expected = program->evaluate(kInput);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        // Each thread writes its own element and the vector keeps its size, so no lock is needed.
        // t is captured by value because the loop changes it.
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    mismatches[t] += program->evaluate(kInput) != expected ? 1 : 0;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(HeightGeneratorTest, ListingNamesEachInstructionAndStopsAtACutOperand)
{
    const auto program = CHeightProgram().op(0x0C).value(1.0).vector(0, 0.5, 0, 1).op(0x0D).op(0x29).make();
    EXPECT_EQ(listing(*program), "PUSH_VERTEXPOS\r\nPUSH_DOUBLE\t1.000000\r\n"
                                 "PUSH_VEC4DD\t(0.000000, 0.500000, 0.000000, 1.000000)\r\nFBM\r\nSQRT\r\n");
    std::vector<std::uint8_t> cut = CHeightProgram().op(0x00).value(2.0).bytes();
    // Seven of the eight operand bytes remain, so the name is written without a value. Opcode
    // 0x00, which evaluate() refuses, is only named UNKNOWN here and the listing goes on.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(listing(CPlanetHeightGenerator(cut.data(), static_cast<std::uint32_t>(cut.size()))),
              "UNKNOWN\r\nPUSH_DOUBLE\r\n");
}
