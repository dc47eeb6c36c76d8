/*
 * Reads vectors from the X, Y, Z and W attributes of XML child nodes, writes them back, and dumps
 * one to a binary file. Each component is settled on its own: an absent or empty attribute keeps
 * the caller's default, while text that is no number becomes 0. The free functions come first, on
 * parsed documents and on freshly written nodes, and the node members then have to give matching
 * results.
 */
#include "IKernel/Maths/MathsXML.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane::Engine;

TEST(MathXML, DoubleAndIntegerReaders)
{
    const char* text = R"(<Doc><Pos X="2" Y="" /><Size X="1.5" Y="oops" Z="-3" /><Cell X="4" Y="" Z="x7" /></Doc>)";
    // strlen leaves out the terminating null, so the length covers the text alone.
    CXML xml(text, static_cast<std::uint32_t>(std::strlen(text)));
    CXMLNode& root = *xml.getRoot();

    // X holds 2, Y is empty and Z is missing: (2, 8, 9) over the default (7, 8, 9).
    EXPECT_EQ(SVec3DD(2, 8, 9), getVec3DD(root, "Pos", SVec3DD(7, 8, 9)));
    EXPECT_EQ(SVec3DD(7, 8, 9), getVec3DD(root, "Missing", SVec3DD(7, 8, 9)));
    // Text that is no number reads as 0.
    EXPECT_EQ(SVec3DD(1.5, 0, -3), getVec3DD(root, "Size", SVec3DD(7, 8, 9)));
    // Size has a Z too, which a two-component read ignores. Y is "oops", so it becomes 0 and not
    // the default 6.
    const SVec2DD flat = getVec2DD(root, "Size", SVec2DD(5, 6));
    EXPECT_EQ(1.5, flat.x);
    EXPECT_EQ(0.0, flat.y);

    // One node covers the cases: X parses to 4, the empty Y keeps 2, "x7" gives 0, and the absent
    // W keeps its default, which also happens to be 4.
    const SVec4DI cell = getVec4DI(root, "Cell", SVec4DI(1, 2, 3, 4));
    EXPECT_EQ(4, cell.x);
    EXPECT_EQ(2, cell.y);
    EXPECT_EQ(0, cell.z);
    EXPECT_EQ(4, cell.w);
    // Children are looked up directly under the parent only.
    EXPECT_EQ(SVec3DD(7, 8, 9), getVec3DD(*root.getChild("Pos"), "Size", SVec3DD(7, 8, 9)));
}

TEST(MathXML, FloatReaders)
{
    const char* text = R"(<Doc><Tint X="0.25" W="2" /><Dir X="1e1" Y="-0.5" Z="3" /></Doc>)";
    CXML xml(text, static_cast<std::uint32_t>(std::strlen(text)));
    CXMLNode& root = *xml.getRoot();
    // Y and Z are missing between two present attributes, so a gap must not shift W into an
    // earlier component.
    const SVec4DF tint = getChildVec4DF(root, "Tint", SVec4DF(9, 8, 7, 6));
    EXPECT_EQ(0.25f, tint.x);
    EXPECT_EQ(8.0f, tint.y);
    EXPECT_EQ(7.0f, tint.z);
    EXPECT_EQ(2.0f, tint.w);
    const SVec3DF dir = getVec3DF(root, "Dir", SVec3DF(0, 0, 0));
    // Exponent notation is accepted: "1e1" is 10.
    EXPECT_EQ(10.0f, dir.x);
    EXPECT_EQ(-0.5f, dir.y);
    EXPECT_EQ(3.0f, dir.z);
    const SVec2DF fallback = getVec2DF(root, "None", SVec2DF(1, 2));
    EXPECT_EQ(2.0f, fallback.y);
}

TEST(MathXML, WritersUseTheEngineNumberFormats)
{
    CXML xml;
    CXMLNode& root = *xml.getRoot();
    CXMLNode* position = writeVec3DD(root, "Position", SVec3DD(0.1, 2, -3.25));
    // The "?" default would show up here if the attribute had not been written.
    EXPECT_STREQ("0.1", position->getAttribute("X", "?").getBuffer());
    // A whole number keeps one decimal, so 2 is written as "2.0".
    EXPECT_STREQ("2.0", position->getAttribute("Y", "?").getBuffer());
    EXPECT_STREQ("-3.25", position->getAttribute("Z", "?").getBuffer());
    CXMLNode* colour = writeVec4DF(root, "Colour", SVec4DF(0.1f, 1, 0, 0.5f));
    // 0.1f widened to double is about 0.10000000149, yet the text must stay short.
    EXPECT_STREQ("0.1", colour->getAttribute("X", "?").getBuffer());
    EXPECT_STREQ("0.5", colour->getAttribute("W", "?").getBuffer());
    writeVec3DF(root, "Scale", SVec3DF(1.5f, 2, 3));

    // What was written reads back.
    EXPECT_EQ(SVec3DD(0.1, 2, -3.25), getVec3DD(root, "Position", SVec3DD(0)));
    EXPECT_EQ(1.5f, getVec3DF(root, "Scale", SVec3DF(0)).x);
    EXPECT_EQ(0.5f, getChildVec4DF(root, "Colour", SVec4DF(0)).w);
}

TEST(MathXML, NodeMembersReadAndWriteLikeTheFreeFunctions)
{
    CXML xml;
    CXMLNode* root = xml.getRoot()->createChild("Ship");
    root->writeVec3DD("Position", SVec3DD(0.1, 2, -3.25));
    root->writeVec3DF("Scale", SVec3DF(1.5f, 2, 3));
    root->writeVec4DF("Tint", SVec4DF(0.25f, 1, 0, 0.5f));
    // The three-component writer sets no W, so the four-component read below gets it from here.
    root->getChild("Position")->setAttribute("W", "7");
    EXPECT_EQ(SVec3DD(0.1, 2, -3.25), root->getVec3DD("Position", SVec3DD(0)));
    EXPECT_EQ(2.0, root->getVec2DD("Position", SVec2DD(5, 6)).y);
    EXPECT_EQ(3.0f, root->getVec3DF("Scale", SVec3DF(0)).z);
    EXPECT_EQ(1.5f, root->getVec2DF("Scale", SVec2DF(0, 0)).x);
    EXPECT_EQ(0.5f, root->getChildVec4DF("Tint", SVec4DF(0)).w);
    const SVec4DI cell = root->getVec4DI("Position", SVec4DI(9, 9, 9, 9));
    // "0.1" read as an integer is 0. The default 9 does not apply, since the attribute is present.
    EXPECT_EQ(0, cell.x);
    EXPECT_EQ(7, cell.w);
    // Chained through a missing child, the empty node answers the defaults.
    EXPECT_EQ(SVec3DD(7, 8, 9), root->getChild("None")->getVec3DD("Position", SVec3DD(7, 8, 9)));
}

TEST(MathVectorFile, WritesLittleEndianFloats)
{
    Orvane::Engine::Testing::CAliasScope aliases;
    const std::string path = aliases.folder() / "vector.bin";
    {
        // The inner block ends the file object's life before the bytes are read back.
        CFile file(path.c_str(), TFileMode::Write);
        SVec3DF(1.5f, -2.0f, 0.0f).write(file);
        // Three floats of 4 bytes each, with no header or padding.
        EXPECT_EQ(12u, file.getLength());
    }
    // The expected string is built with an explicit length of 12, because its first byte is zero
    // and would otherwise end it.
    const std::string bytes = Orvane::Engine::Testing::readText(path);
    // IEEE 754 single precision: 1.5 is 0x3FC00000, -2 is 0xC0000000.
    EXPECT_EQ(std::string("\x00\x00\xC0\x3F\x00\x00\x00\xC0\x00\x00\x00\x00", 12), bytes);
}
