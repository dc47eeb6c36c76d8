/*
 * Checks how a vertex format is built component by component, limited by the device and saved to a
 * stream. Adding a component validates its index and size, places it at the current end of the
 * vertex and returns that offset; commit then publishes the total as the committed size. The
 * stream cases pin the byte layout of the tagged block and show that an older block without types
 * is read by deriving each type from its size. Most formats here have a null renderer, and the
 * interpolator limit is tested through a recording one.
 */
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Indices into the component tables of a format. Texture sets run from 6 to 21, which makes 16
    // of them, and 22 is the first index refused.
    constexpr std::int32_t Position = 1;
    constexpr std::int32_t Weight = 2;
    constexpr std::int32_t Normal = 3;
    constexpr std::int32_t PointSize = 4;
    constexpr std::int32_t Color = 5;
    constexpr std::int32_t TexCoord0 = 6;
} // namespace

TEST(CVertexFormat, ComponentsAreCheckedAsTheyAreAdded)
{
    // The named components accept just their own sizes, while a texture set goes through a general
    // size check that refuses 6 and 65536. Index 0 takes 12 bytes as Float3, and both -1 and 22
    // fall outside the table.
    const struct
    {
        std::int32_t component;
        std::uint32_t size;
        const char* error; // null: accepted
        TVertexComponentType type;
    } cases[] = {
        {Position, 8, nullptr, TVertexComponentType::Float2},
        {Position, 16, nullptr, TVertexComponentType::Float4},
        {Position, 20, "Vertex position should be 2, 3, or 4 floats", {}},
        {Position, 4, "Vertex position should be 2, 3, or 4 floats", {}},
        {Color, 4, nullptr, TVertexComponentType::Color},
        {Color, 8, "Vertex color should be 4 bytes", {}},
        {Normal, 8, "Vertex normal should be 3 floats", {}},
        {Weight, 8, "Vertex weight size should be 1 float", {}},
        {PointSize, 8, "Vertex point size should be 1 float", {}},
        {TexCoord0, 6, "Invalid component size", {}},
        {TexCoord0, 65536, "Invalid component size", {}},
        {22, 4, "Invalid vertex component", {}},
        {-1, 4, "Invalid vertex component", {}},
        {0, 12, nullptr, TVertexComponentType::Float3},
    };
    for (const auto& entry : cases)
    {
        // A fresh format for each row keeps the expected offset at 0 and the vertex size equal to
        // the one component.
        CVertexFormat format(nullptr);
        if (entry.error == nullptr)
        {
            EXPECT_EQ(format.addComponent(entry.component, entry.size), 0u);
            EXPECT_EQ(format.getComponentType(entry.component), entry.type);
            EXPECT_EQ(format.getVertexSize(), entry.size);
        }
        else
        {
            EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { format.addComponent(entry.component, entry.size); }),
                      entry.error)
                << entry.component << " " << entry.size;
            // A refused component must not add to the vertex size.
            EXPECT_EQ(format.getVertexSize(), 0u);
        }
    }
    CVertexFormat format(nullptr);
    EXPECT_EQ(thrownMessage<CInternalErrorException>(
                  [&] { format.addComponentOfType(-3, TVertexComponentType::Float); }),
              "Invalid vertex component");
}

TEST(CVertexFormat, OffsetsFollowTheOrderOfAdding)
{
    CVertexFormat format(nullptr);
    // Committing an empty format is allowed and yields a size of 0.
    EXPECT_EQ(format.commit(), 0u);
    // Each call returns the size so far as the offset: 0, then 12, 24 and 28, and the last 8 bytes
    // bring the vertex to 36.
    EXPECT_EQ(format.addComponent(Position, 12), 0u);
    EXPECT_EQ(format.addComponent(Normal, 12), 12u);
    EXPECT_EQ(format.addComponentOfType(Color, TVertexComponentType::Color), 24u);
    EXPECT_EQ(format.addComponent(TexCoord0, 8), 28u);
    EXPECT_EQ(format.getVertexSize(), 36u);
    EXPECT_EQ(format.getTexCoordCount(), 1u);
    // The committed size keeps the value of the last commit until the next one, so the four
    // additions are not visible in it yet.
    EXPECT_EQ(format.getCommittedVertexSize(), 0u);
    EXPECT_EQ(format.commit(), 36u);

    // A size no type matches still raises the set count before it is refused.
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { format.addComponent(TexCoord0 + 2, 20); }),
              "Could not determine vertex format");
    // The count is the highest set index plus one, here 2 + 1, even though set 1 was not added.
    EXPECT_EQ(format.getTexCoordCount(), 3u);
    EXPECT_EQ(format.getVertexSize(), 36u);
}

TEST(CVertexFormat, TextureSetsAreLimitedByTheDeviceInterpolators)
{
    // Capturing starts before the failing call so that the logged line can be read back at the
    // end.
    CLogCapture log;
    CRecordingRenderer renderer;
    CRefPtr<CVertexFormat> format = renderer.createVertexFormat();
    // Component 21 is set 15, so adding it alone already counts as 21 - 6 + 1 = 16 sets.
    EXPECT_EQ(format->addComponent(21, 8), 0u);
    EXPECT_EQ(format->getTexCoordCount(), 16u);

    renderer.m_texInterpolators = 8;
    CRefPtr<CVertexFormat> limited = renderer.createVertexFormat();
    EXPECT_EQ(thrownMessage<CNotSupportedException>([&] { limited->addComponent(21, 8); }),
              "Hardware does not support so many texture coordinates interpolators\n");
    // The device check runs before the count is raised, unlike the failed type lookup in the
    // previous test.
    EXPECT_EQ(limited->getTexCoordCount(), 0u);
    EXPECT_NE(log.read().find("Error with vertex format: component 21, tex interpolators: 8\n"), std::string::npos);
}

TEST(CVertexFormat, TheBlockRoundTripsAndOlderBlocksReadBySize)
{
    CVertexFormat format(nullptr);
    format.addComponent(Position, 12);
    format.addComponent(Normal, 12);
    format.addComponent(Color, 4);
    // Half2 takes 4 bytes, so the vertex is 12 + 12 + 4 + 4 = 32 bytes long.
    format.addComponentOfType(TexCoord0, TVertexComponentType::Half2);
    format.commit();
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(256));
    format.write(stream.get());
    ASSERT_EQ(stream->getPosition(), 186u);

    // The block is a 4-byte tag, 22 types of 4 bytes, 22 offsets and 22 sizes of 2 bytes each, and
    // three 16-bit totals. The parts therefore start at 0, 4, 92, 136 and 180, and the block ends
    // at 186.
    std::uint8_t bytes[186];
    stream->setPosition(0);
    stream->readBytes(bytes, 186);
    EXPECT_EQ(std::memcmp(bytes, "vFm1", 4), 0);
    std::uint32_t positionType = 0;
    std::memcpy(&positionType, bytes + 4 + 4 * Position, 4);
    EXPECT_EQ(positionType, 5u);
    std::uint16_t colorOffset = 0;
    std::memcpy(&colorOffset, bytes + 92 + 2 * Color, 2);
    EXPECT_EQ(colorOffset, 24u);
    std::uint16_t normalSize = 0;
    std::memcpy(&normalSize, bytes + 136 + 2 * Normal, 2);
    EXPECT_EQ(normalSize, 12u);
    std::uint16_t sizes[3] = {};
    std::memcpy(sizes, bytes + 180, 6);
    // The totals are the vertex size and the committed size, both 32, followed by the texture set
    // count.
    EXPECT_EQ(sizes[0], 32u);
    EXPECT_EQ(sizes[1], 32u);
    EXPECT_EQ(sizes[2], 1u);

    stream->setPosition(0);
    CVertexFormat copy(nullptr);
    copy.read(stream.get());
    // Unused components are compared as well, so a stray entry in the copy would show up.
    for (std::int32_t c = 0; c < CVertexFormat::ComponentCount; ++c)
    {
        EXPECT_EQ(copy.getComponentType(c), format.getComponentType(c)) << c;
        EXPECT_EQ(copy.getComponentOffset(c), format.getComponentOffset(c)) << c;
        EXPECT_EQ(copy.getComponentSize(c), format.getComponentSize(c)) << c;
    }
    EXPECT_EQ(copy.getVertexSize(), 32u);
    EXPECT_EQ(copy.getCommittedVertexSize(), 32u);
    EXPECT_EQ(copy.getTexCoordCount(), 1u);

    // The older block: offsets and sizes only, then the three sizes.
    std::uint16_t old[47] = {};
    // Offsets fill entries 0 to 21, sizes 22 to 43, and the totals the last three, 47 values in 94
    // bytes. The position offset stays 0 from the initialiser.
    old[22 + Position] = 12;
    old[Color] = 12;
    old[22 + Color] = 4;
    old[44] = 16;
    old[45] = 16;
    CRefPtr<CMemoryStream> oldStream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(128));
    oldStream->writeBytes(old, 94);
    oldStream->setPosition(0);
    CVertexFormat legacy(nullptr);
    legacy.read(oldStream.get());
    EXPECT_EQ(legacy.getComponentType(Position), TVertexComponentType::Float3);
    EXPECT_EQ(legacy.getComponentType(Color), TVertexComponentType::Color);
    EXPECT_EQ(legacy.getComponentOffset(Color), 12u);
    EXPECT_EQ(legacy.getVertexSize(), 16u);
    // Exactly the 94 bytes are consumed, so data stored after an older block would still be read
    // from the right place.
    EXPECT_EQ(oldStream->getPosition(), 94u);
}
