/*
 * Checks how CDX11VertexFormat turns added components into Direct3D input elements, byte offsets
 * and a layout hash. Components are added first, commit() then returns the size of one vertex, and
 * elementsOf() copies the finished descriptions into SElement values that GoogleTest can compare
 * and print. Offsets follow the order of the add calls, while the elements come out in order of
 * component number. The hash is also carried through assign(), a memory stream and clear().
 */
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CMemoryStream.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        struct SElement
        {
            std::string semantic;
            std::uint32_t index;
            std::uint32_t format;
            std::uint32_t offset;
        };

        // Copies the descriptions so that a whole layout compares with one EXPECT_EQ. The checks
        // inside the loop hold each element to input slot 0 and per-vertex stepping; they are
        // non-fatal, so the full list still comes back after a failure.
        std::vector<SElement> elementsOf(const CDX11VertexFormat& format)
        {
            std::vector<SElement> result;
            for (std::uint32_t i = 0; i < format.getInputElementCount(); ++i)
            {
                const D3D11::SInputElementDesc& e = format.getInputElements()[i];
                EXPECT_EQ(e.m_inputSlot, 0u);
                EXPECT_EQ(e.m_inputSlotClass, D3D11::TInputClassification::PerVertex);
                result.push_back({e.m_semanticName, e.m_semanticIndex, e.m_format, e.m_alignedByteOffset});
            }
            return result;
        }

        bool operator==(const SElement& a, const SElement& b)
        {
            return a.semantic == b.semantic && a.index == b.index && a.format == b.format && a.offset == b.offset;
        }

        std::ostream& operator<<(std::ostream& out, const SElement& e)
        {
            return out << e.semantic << ' ' << e.index << " format " << e.format << " at " << e.offset;
        }

        // Component numbers as addComponentOfType() takes them. Texture coordinates count up from
        // 6, so component 21 comes out as TEXTURE 15.
        constexpr std::int32_t Position = 1;
        constexpr std::int32_t Normal = 3;
        constexpr std::int32_t Color = 5;
        constexpr std::int32_t TexCoord0 = 6;
    } // namespace

    TEST(DX11VertexFormat, OneElementPerComponentInComponentOrder)
    {
        CDX11VertexFormat format(nullptr);
        // Each offset is the sum of the sizes added before it: TexCoord0 takes 8 bytes from 0,
        // Position 12 from 8, Normal 12 from 20, Color 4 from 32, component 21 takes 4 from 36,
        // component 7 takes 8 from 40, component 8 takes 4 from 48 and component 9 takes 16 from
        // 52, which ends at 68.
        format.addComponentOfType(TexCoord0, TVertexComponentType::Float2);
        format.addComponentOfType(Position, TVertexComponentType::Float3);
        format.addComponentOfType(Normal, TVertexComponentType::Float3);
        format.addComponentOfType(Color, TVertexComponentType::Color);
        format.addComponentOfType(21, TVertexComponentType::Half2);
        format.addComponentOfType(7, TVertexComponentType::Half4);
        format.addComponentOfType(8, TVertexComponentType::Float);
        format.addComponentOfType(9, TVertexComponentType::Float4);
        EXPECT_EQ(format.commit(), 68u);
        const std::vector<SElement> expected = {
            {"POSITION", 0, 6, 8},  {"NORMAL", 0, 6, 20},   {"COLOR", 0, 28, 32},   {"TEXTURE", 0, 16, 0},
            {"TEXTURE", 1, 10, 40}, {"TEXTURE", 2, 41, 48}, {"TEXTURE", 3, 2, 52}, {"TEXTURE", 15, 34, 36},
        };
        EXPECT_EQ(elementsOf(format), expected);

        // Position, normal and uv0 added in component order give the usual 32-byte vertex.
        CDX11VertexFormat plain(nullptr);
        plain.addComponentOfType(Position, TVertexComponentType::Float3);
        plain.addComponentOfType(Normal, TVertexComponentType::Float3);
        plain.addComponentOfType(TexCoord0, TVertexComponentType::Float2);
        EXPECT_EQ(plain.commit(), 32u);
        const std::vector<SElement> usual = {{"POSITION", 0, 6, 0}, {"NORMAL", 0, 6, 12}, {"TEXTURE", 0, 16, 24}};
        EXPECT_EQ(elementsOf(plain), usual);
    }

    TEST(DX11VertexFormat, TheHashFollowsTheElementsThroughCopyAndStream)
    {
        // Both orders give the same two elements, but the offsets 0 and 12 change places between
        // them, and that alone must change the hash.
        auto build = [](CDX11VertexFormat& format, bool normalFirst) {
            if (normalFirst)
            {
                format.addComponentOfType(Normal, TVertexComponentType::Float3);
            }
            format.addComponentOfType(Position, TVertexComponentType::Float3);
            if (!normalFirst)
            {
                format.addComponentOfType(Normal, TVertexComponentType::Float3);
            }
            format.commit();
        };
        CDX11VertexFormat a(nullptr);
        CDX11VertexFormat b(nullptr);
        CDX11VertexFormat swapped(nullptr);
        build(a, false);
        build(b, false);
        build(swapped, true);
        EXPECT_NE(a.getLayoutHash(), 0u);
        EXPECT_EQ(a.getLayoutHash(), b.getLayoutHash());
        EXPECT_NE(a.getLayoutHash(), swapped.getLayoutHash()) << "same elements, other offsets";
        EXPECT_EQ(elementsOf(swapped)[0].semantic, "POSITION");

        CDX11VertexFormat copy(nullptr);
        copy.assign(a);
        EXPECT_EQ(copy.getLayoutHash(), a.getLayoutHash());
        EXPECT_EQ(copy.getInputElementCount(), 2u);

        CMemoryStream stream(256);
        swapped.write(&stream);
        // Reading starts at the current position, so the stream goes back to the start of what was
        // written. Element 1 of the result is the normal, whose offset 0 shows that the swapped
        // order survived.
        stream.setPosition(0);
        CDX11VertexFormat read(nullptr);
        read.read(&stream);
        EXPECT_EQ(read.getLayoutHash(), swapped.getLayoutHash());
        EXPECT_EQ(elementsOf(read)[1].offset, 0u);

        copy.clear();
        EXPECT_EQ(copy.getInputElementCount(), 0u);
        EXPECT_EQ(copy.getLayoutHash(), 0u);
    }

    TEST(DX11VertexFormat, CommittingNoComponentFailsTheRangeCheck)
    {
        CDX11VertexFormat empty(nullptr);
        try
        {
            empty.commit();
            // Reached only when commit() returns normally. An exception of another type passes
            // this handler and GoogleTest reports it as a failure.
            FAIL() << "an empty format was committed";
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Accessing array element outside range\n");
        }
    }
} // namespace Orvane::Engine::Testing
