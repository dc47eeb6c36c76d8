/*
 * Checks how vectors and quaternions are packed for network snapshots: a header of bit fields
 * gives each value's kind, and a byte stream carries the payload that kind calls for. Some tests
 * call the encode and decode functions directly, others run a CNetworkSnapshot writer and reader
 * over one stream, rewound in between. Values are read in the order they were written, since
 * nothing in the data names them. The main rule is that the value the writer returns equals the
 * reader's to the bit, because later deltas build on it.
 */
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Ten to the power of minus 5, which a header stores as the digits value 5. The encoder calls
    // pass a default SNetworkPrecision, so the expected kinds and codes hold only while that
    // default has this same step.
    constexpr double SnapshotStep = 0.00001;

    // A new stream for each case keeps getSize() and the byte comparisons exact, as bytes left
    // from an earlier case would count too.
    CRefPtr<CMemoryStream> newSnapshotStream()
    {
        return CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    }

    std::vector<std::uint8_t> snapshotBytes(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        return std::vector<std::uint8_t>(data.getData(), data.getData() + data.getSize());
    }

    // Compares the stored bytes instead of using ==, so 0.0 and -0.0 differ and a NaN matches its
    // own copy.
    bool sameBits(const SVec3DD& a, const SVec3DD& b)
    {
        return std::memcmp(&a.x, &b.x, sizeof(double)) == 0 && std::memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
               std::memcmp(&a.z, &b.z, sizeof(double)) == 0;
    }
} // namespace

TEST(NetworkSnapshot, KindFollowsTheLengthWithInclusiveBounds)
{
    struct Case
    {
        double multiple;
        unsigned kind;
        std::uint64_t payload;
    };
    // Each bound is paired with a value just past it: 256 steps still fit kind 1 with 3 bytes, 257
    // need kind 2 with 4. The payloads are three codes of 8, 10 or 16 bits for kinds 1 to 3, then
    // three floats (12 bytes) and three doubles (24 bytes).
    const Case cases[] = {{0.0, 0, 0},    {2.0, 0, 0},       {2.5, 1, 3},       {256.0, 1, 3},
                          {257.0, 2, 4},  {1024.0, 2, 4},    {1025.0, 3, 6},    {65536.0, 3, 6},
                          {65537.0, 4, 12}, {1000000.0, 4, 12}, {1000001.0, 5, 24}};
    for (const Case& c : cases)
    {
        for (bool delta : {false, true})
        {
            const SVec3DD reference = delta ? SVec3DD(10.0, 0.0, 0.5) : SVec3DD();
            // The difference is exactly the multiple of the step (the reference has no y), the same double
            // the bound is.
            const SVec3DD value = reference + SVec3DD(0.0, c.multiple * SnapshotStep, 0.0);
            auto stream = newSnapshotStream();
            CIntBitField<unsigned> header;
            encodeSnapshotVector(SNetworkPrecision(), value, header, stream.get(), delta, reference);
            header.setOffset(0);
            EXPECT_EQ(header.read(3), c.kind) << c.multiple << (delta ? " delta" : "");
            EXPECT_EQ(stream->getSize(), c.payload) << c.multiple;
        }
    }

    // A difference that is not a number goes as kind 0: the reference stays.
    auto stream = newSnapshotStream();
    CIntBitField<unsigned> header;
    const SVec3DD reference(1.0, 2.0, 3.0);
    const SVec3DD rebuilt = encodeSnapshotVector(SNetworkPrecision(),
                                                 SVec3DD(std::numeric_limits<double>::quiet_NaN(), 2.0, 3.0), header,
                                                 stream.get(), true, reference);
    // The result is the reference itself, so no NaN gets into the value that later deltas start
    // from.
    EXPECT_TRUE(sameBits(rebuilt, reference));
    EXPECT_EQ(stream->getSize(), 0u);
    EXPECT_EQ(header.getValue(), 0u);
}

TEST(NetworkSnapshot, QuantisedCodesAndTheirRebuiltValues)
{
    struct Case
    {
        double range;
        double component;
        std::vector<std::uint8_t> payload;
    };
    // The greatest lengths that kinds 1, 2 and 3 accept, so a component of that size lands on the
    // top code. Codes run from 0 to twice the middle one: for kind 1, 127 stands for zero and 254
    // for +256 steps, hence one code is 256/127, about 2.02 steps.
    const double f1 = 256.0 * SnapshotStep;
    const double f2 = 1024.0 * SnapshotStep;
    const double f3 = 65536.0 * SnapshotStep;
    // y and z are zero and take the middle code: 127, 511 or 32767. With -f2 the x code is 0,
    // which leaves 511 << 10 | 511 << 20 = 0x1FF7FC00, stored as 00 FC F7 1F.
    const Case cases[] = {
        {f1, f1, {254, 127, 127}},
        {f1, -f1, {0, 127, 127}},
        // 1022 | 511 << 10 | 511 << 20, little-endian.
        {f2, f2, {0xFE, 0xFF, 0xF7, 0x1F}},
        {f2, -f2, {0x00, 0xFC, 0xF7, 0x1F}},
        {f3, f3, {0xFE, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F}},
    };
    for (const Case& c : cases)
    {
        auto stream = newSnapshotStream();
        CIntBitField<unsigned> header;
        const SVec3DD rebuilt =
            encodeSnapshotVector(SNetworkPrecision(), SVec3DD(c.component, 0.0, 0.0), header, stream.get(), false, SVec3DD());
        EXPECT_EQ(snapshotBytes(*stream), c.payload) << c.component;
        // The top and bottom codes rebuild the range's ends; the middle one zero.
        EXPECT_NEAR(rebuilt.x, c.component, c.range * 1e-12);
        EXPECT_EQ(rebuilt.y, 0.0);

        stream->setPosition(0);
        header.setOffset(0);
        const SVec3DD read = decodeSnapshotVector(SVec3DD(), header, stream.get(), false, SnapshotStep);
        EXPECT_TRUE(sameBits(read, rebuilt));
    }
}

TEST(NetworkSnapshot, HeaderLayoutOfTheTwoMessages)
{
    // Player controls: three vectors, written.
    auto stream = newSnapshotStream();
    // The elements start from zero even in this delta frame: 0.001 is 100 steps and so kind 1,
    // while 1e6 is far past a million steps and so kind 5.
    CNetworkSnapshot writer;
    writer.beginWrite(stream.get(), true);
    writer.writeVector(SVec3DD(0.001, 0.0, 0.0));
    writer.writeVector(SVec3DD());
    writer.writeVector(SVec3DD(1e6, 0.0, 0.0));
    writer.endWrite();
    EXPECT_EQ(writer.getHeader().getOffset(), 13u);
    const std::vector<std::uint8_t> bytes = snapshotBytes(*stream);
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data(), 4);
    // Delta, digits 5, kinds 1, 0, 5.
    EXPECT_EQ(header, 1u | (5u << 1) | (1u << 4) | (0u << 7) | (5u << 10));
    EXPECT_EQ(bytes.size(), 4u + 3u + 24u);

    // Actor states: vector, quaternion, three vectors, read. Kinds 6 and 7 read no bytes.
    CIntBitField<unsigned> fields;
    // The delta flag takes 1 bit, the digits 3, a vector kind 3 but a quaternion kind only 2: 1 +
    // 3 + 3 + 2 + 3 * 3 = 18. The frame is absolute, and quaternion kind 3 means three plain
    // floats.
    fields.write(0, 1);
    fields.write(5, 3);
    fields.write(1, 3);
    fields.write(3, 2);
    fields.write(6, 3);
    fields.write(7, 3);
    fields.write(0, 3);
    EXPECT_EQ(fields.getOffset(), 18u);
    auto actor = newSnapshotStream();
    actor->writeUInt32(fields.getValue());
    for (std::uint8_t code : {254, 127, 0})
    {
        actor->writeUInt8(code);
    }
    // x^2 + y^2 + z^2 > 1: w becomes 0 and the rest is scaled to unit length.
    actor->writeFloat(0.8f);
    actor->writeFloat(0.8f);
    actor->writeFloat(0.0f);
    // A marker right behind the quaternion: the last read gets it back only if kinds 6, 7 and 0
    // took nothing from the stream.
    actor->writeUInt32(0xDEADBEEF);
    actor->setPosition(0);

    CNetworkSnapshot reader;
    reader.beginRead(actor.get());
    EXPECT_FALSE(reader.isDelta());
    EXPECT_EQ(reader.getReadStep(), 0.00001);
    const SVec3DD position = reader.readVector();
    EXPECT_NEAR(position.x, 256.0 * SnapshotStep, 1e-15);
    EXPECT_NEAR(position.z, -256.0 * SnapshotStep, 1e-15);
    const SQuaternionF q = reader.readQuaternion();
    EXPECT_FLOAT_EQ(q.x, 0.70710678f);
    EXPECT_FLOAT_EQ(q.y, 0.70710678f);
    EXPECT_EQ(q.w, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(sameBits(reader.readVector(), SVec3DD()));
    }
    EXPECT_EQ(reader.getHeader().getOffset(), 18u);
    EXPECT_EQ(actor->readUInt32(), 0xDEADBEEFu);
}

TEST(NetworkSnapshot, QuaternionDeltaAndSmallCodes)
{
    CIntBitField<unsigned> fields;
    // Quaternion kind 1 has three 8-bit codes over +-10 steps, kind 2 three 16-bit codes over
    // +-160. Both values share one header and one stream, so the second decode carries on where
    // the first stopped.
    fields.write(1, 2);
    fields.write(2, 2);
    auto stream = newSnapshotStream();
    for (std::uint8_t code : {254, 127, 0})
    {
        stream->writeUInt8(code);
    }
    for (std::uint16_t code : {65534, 32767, 32767})
    {
        stream->writeUInt16(code);
    }
    stream->setPosition(0);
    const auto fs = static_cast<float>(SnapshotStep);
    const SQuaternionF reference(0.5f, 0.0f, 0.0f, 0.0f);

    fields.setOffset(0);
    SQuaternionF q = decodeSnapshotQuaternion(reference, fields, stream.get(), true, SnapshotStep);
    // Code 254 adds 10 steps and code 0 takes 10 away, giving x = 0.5001 and z = -0.0001. w is not
    // sent: it follows from the unit length, about 0.866, although the reference's w is 0.
    const float x = 0.5f + fs * 10.0f;
    const float z = 0.0f - fs * 10.0f;
    const float w = std::sqrt(1.0f - x * x - z * z);
    EXPECT_FLOAT_EQ(q.x, x);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(q.z, z);
    EXPECT_FLOAT_EQ(q.w, w);
    q = decodeSnapshotQuaternion(SQuaternionF(), fields, stream.get(), false, SnapshotStep);
    EXPECT_NEAR(q.x, fs * 160.0f, 1e-7f);
    EXPECT_NEAR(q.w, 1.0f, 1e-5f);
}

TEST(NetworkSnapshot, WriterAndReaderKeepBitIdenticalReferences)
{
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-7, 3);
    CNetworkSnapshot writer;
    CNetworkSnapshot reader;
    SVec3DD values[3] = {SVec3DD(1000.0, -50.0, 3.0), SVec3DD(), SVec3DD(0.5, 0.5, 0.5)};
    auto stream = newSnapshotStream();
    std::uint64_t count = 0;
    for (std::uint32_t tick = 0; count < 100000; ++tick)
    {
        stream->setPosition(0);
        // Tick 0 and each 64th after it go out absolute, the rest as deltas against the elements
        // both sides keep. A single rounding difference would carry over into the frames that
        // follow.
        writer.beginWrite(stream.get(), tick % 64 != 0);
        SVec3DD written[3];
        for (int i = 0; i < 3; ++i)
        {
            // Steps from far below the precision to far beyond it.
            const double magnitude = std::pow(10.0, scale(random));
            values[i] += magnitude * SVec3DD(unit(random), unit(random), unit(random));
            written[i] = writer.writeVector(values[i]);
            // The game keeps what the reader will see.
            values[i] = written[i];
            count += 3;
        }
        writer.endWrite();
        // The stream is reused, so bytes of a longer earlier frame may lie behind this one; the
        // end is therefore taken from the position, not from getSize().
        const std::uint64_t end = stream->getPosition();

        stream->setPosition(0);
        reader.beginRead(stream.get());
        for (int i = 0; i < 3; ++i)
        {
            const SVec3DD got = reader.readVector();
            ASSERT_TRUE(sameBits(got, written[i])) << "tick " << tick << " element " << i << std::hexfloat << " " << got.x
                                                   << " " << written[i].x << " " << got.y << " " << written[i].y << " "
                                                   << got.z << " " << written[i].z << " header " << std::hex
                                                   << reader.getHeader().getValue();
            ASSERT_TRUE(sameBits(reader.getElement(i), writer.getElement(i)));
        }
        ASSERT_EQ(stream->getPosition(), end) << "tick " << tick;
    }
}

TEST(NetworkSnapshot, QuaternionWriterMatchesTheReaderToTheBit)
{
    // A slowly turning orientation, delta-coded after every absolute frame, with turns of every size so
    // that each of the four kinds is written; the writer's value is what the reader rebuilds.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> turn(-1.0f, 1.0f);
    // In steps these are 0, 2, 10, 100 and 5000. Against limits of 10 steps for kind 1 and 160 for
    // kind 2, that spreads the turns over the kinds.
    const float turnSizes[] = {0.0f, 0.00002f, 0.0001f, 0.001f, 0.05f};
    CNetworkSnapshot writer;
    CNetworkSnapshot reader;
    SQuaternionF q = SQuaternionF(unit(random), unit(random), unit(random), unit(random)).normalized();
    unsigned kindsSeen = 0;
    for (int frame = 0; frame < 400; ++frame)
    {
        const float size = turnSizes[frame % 5];
        const SQuaternionF step(turn(random) * size, turn(random) * size, turn(random) * size, 1.0f);
        q = (frame % 7 == 3) ? SQuaternionF(unit(random), unit(random), unit(random), unit(random)).normalized()
                             : (q * step).normalized();
        auto stream = newSnapshotStream();
        writer.beginWrite(stream.get(), frame % 16 != 0);
        const SQuaternionF written = writer.writeQuaternion(q);
        writer.endWrite();
        // The kind sits in bits 4 and 5, behind the delta bit and the 3 bits of digits. Kind 2,
        // for example, sets bit 2 of the mask, so 0xF at the end means kinds 0 to 3 all occurred.
        kindsSeen |= 1u << ((writer.getHeader().getValue() >> 4) & 3u);

        stream->setPosition(0);
        reader.beginRead(stream.get());
        const SQuaternionF read = reader.readQuaternion();
        ASSERT_EQ(stream->getPosition(), stream->getSize()) << frame;
        ASSERT_EQ(std::memcmp(&written, &read, sizeof(SQuaternionF)), 0) << frame;
        // The same rotation within the precision: q and -q are one rotation.
        const float dot = std::fabs(q.x * read.x + q.y * read.y + q.z * read.z + q.w * read.w);
        // q is not replaced by the rebuilt value, unlike in the vector test, so errors adding up
        // over the delta frames would show here.
        EXPECT_GT(dot, 1.0f - 1e-6f) << frame;
        // w is rebuilt as a square root, so a q with negative w has to travel as -q.
        EXPECT_GE(read.w, 0.0f);
    }
    EXPECT_EQ(kindsSeen, 0xFu);
}
