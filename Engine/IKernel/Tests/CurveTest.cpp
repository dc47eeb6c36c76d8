/*
 * Exercises curves that map a float parameter to a float or a vector through sorted keys. Keys
 * come from addKey or from a named child of an XML node, and getValue then blends between the two
 * neighbouring keys or falls back on the curve's default. The later tests send curves out again,
 * as XML that is read back into new curves and as raw bytes whose layout is checked field by
 * field.
 */
#include "IKernel/Maths/Curves/C1DLookup.h"
#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Maths/Curves/CVec4DFLUT.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFile.h"
#include "IKernel/Types/CString.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    std::unique_ptr<CXML> curveTestDocument(const std::string& text)
    {
        return std::make_unique<CXML>(text.c_str(), static_cast<std::uint32_t>(text.size()));
    }
}

TEST(Curve, InterpolatesInsideKeysAndDefaultsOutside)
{
    C1DLookup curve;
    curve.setDefault(-7);
    curve.addKey(0, 0);
    curve.addKey(1, 10);
    // Each pair is a parameter and its expected value. Both end keys count as inside, so 0 and 1
    // give their own values, while 1.5 and -0.1 give the default, not the nearest key's value.
    const float cases[][2] = {{0.25f, 2.5f}, {0, 0}, {1, 10}, {1.5f, -7}, {-0.1f, -7}};
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(c[1], curve.getValue(c[0])) << c[0];
    }
    // NaN compares false with every key, so a lookup must not take a failed comparison to mean the
    // parameter is in range.
    EXPECT_EQ(-7, curve.getValue(std::numeric_limits<float>::quiet_NaN()));

    C1DLookup three;
    // Added out of order on purpose: indices follow the sorted parameter, not the order of
    // insertion. At 1.5 the result is halfway between 1 and 4, so 2.5.
    three.addKey(2, 4);
    three.addKey(0, 0);
    three.addKey(1, 1);
    EXPECT_EQ(0, three.getKeyParam(0));
    EXPECT_EQ(1, three.getKeyParam(1));
    EXPECT_EQ(2, three.getKeyParam(2));
    EXPECT_EQ(4, three.getKeyValue(2));
    EXPECT_EQ(1, three.getValue(1));
    EXPECT_EQ(2.5f, three.getValue(1.5f));

    C1DLookup single;
    single.setDefault(3);
    // One key spans no interval, so the default 3 is returned even exactly at 0.5.
    single.addKey(0.5f, 9);
    EXPECT_EQ(3, single.getValue(0.5f));

    // Two keys at one parameter: the mean there, the default elsewhere.
    C1DLookup step;
    step.setDefault(-1);
    step.addKey(2, 4);
    step.addKey(2, 8);
    EXPECT_EQ(6, step.getValue(2));
    EXPECT_EQ(-1, step.getValue(2.5f));
}

TEST(Curve, KeepsKeysSortedUnderManyInserts)
{
    C1DLookup curve;
    // The repeated 3 must be kept as a second key, which makes twelve, and is why the order check
    // below allows equal neighbours.
    const float params[] = {5, 1, 9, 3, 3, 7, 0, 2, 8, 6, 4, 10};
    for (float p : params)
    {
        // The value is twice the parameter, so a key parted from its value during an insert shows
        // up below.
        curve.addKey(p, p * 2);
    }
    ASSERT_EQ(12u, curve.getKeyCount());
    for (std::uint32_t i = 1; i < curve.getKeyCount(); ++i)
    {
        EXPECT_LE(curve.getKeyParam(i - 1), curve.getKeyParam(i));
        EXPECT_EQ(curve.getKeyParam(i) * 2, curve.getKeyValue(i));
    }
    EXPECT_FLOAT_EQ(9.0f, curve.getValue(4.5f));
}

TEST(Curve, ReadsXml)
{
    auto xml = curveTestDocument("<Owner>"
                                 "<Alpha NbKeys=\"3\" Default=\"0.5\">"
                                 "<Key Param=\"1\" Value=\"2\"/><Key Value=\"4\"/><Key Param=\"2\"/></Alpha>"
                                 "<Bad NbKeys=\"2\"><Key/><Key/><Key/></Bad>"
                                 "<Empty/>"
                                 "<Colour NbKeys=\"2\"><Default X=\"1\" Y=\"2\" Z=\"3\"/>"
                                 "<Key Param=\"0\" Y=\"5\"/><Key Param=\"1\" X=\"7\" Y=\"8\" Z=\"9\"/></Colour>"
                                 "<Vec4 nbkeys=\"1\"><default w=\"4\"/><key param=\"3\" x=\"1\"/></Vec4>"
                                 "</Owner>");
    CXMLNode* owner = xml->getRoot();
    ASSERT_FALSE(owner->isEmpty());

    C1DLookup alpha(owner, "Alpha");
    ASSERT_EQ(3u, alpha.getKeyCount());
    EXPECT_EQ(0.5f, alpha.getDefault());
    // The key without Param sits at 0; the one without Value takes the default.
    EXPECT_EQ(0, alpha.getKeyParam(0));
    // The second key in the text has the lowest parameter, so it comes first after sorting.
    EXPECT_EQ(4, alpha.getKeyValue(0));
    EXPECT_EQ(2, alpha.getKeyValue(1));
    EXPECT_EQ(0.5f, alpha.getKeyValue(2));

    // Bad announces two keys but holds three. A try block is used because the message is checked
    // too, not just the type.
    try
    {
        C1DLookup bad(owner, "Bad");
        FAIL() << "a wrong key count must raise";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ("Invalid number of keys in curve\n", e.getMessage().getBuffer());
    }
    EXPECT_THROW(CVec3DFLUT(owner, "Bad"), CInvalidOperationException);

    // A node without keys and a node that does not exist both give an empty curve instead of
    // raising.
    C1DLookup empty(owner, "Empty");
    EXPECT_EQ(0u, empty.getKeyCount());
    C1DLookup missing(owner, "Missing");
    EXPECT_EQ(0u, missing.getKeyCount());
    EXPECT_EQ(0, missing.getValue(0));

    CVec3DFLUT colour(owner, "Colour");
    ASSERT_EQ(2u, colour.getKeyCount());
    // Defaults fill in per component: the first key gives only Y, so it becomes (1, 5, 3).
    EXPECT_EQ(1, colour.getKeyValue(0).x);
    EXPECT_EQ(5, colour.getKeyValue(0).y);
    EXPECT_EQ(3, colour.getKeyValue(0).z);
    // Halfway between (1, 5, 3) and (7, 8, 9).
    const SVec3DF mid = colour.getValue(0.5f);
    EXPECT_FLOAT_EQ(4, mid.x);
    EXPECT_FLOAT_EQ(6.5f, mid.y);
    EXPECT_FLOAT_EQ(6, mid.z);

    CVec4DFLUT vec4(owner, "Vec4");
    // This node is written in lower case, so names must match whatever their case.
    ASSERT_EQ(1u, vec4.getKeyCount());
    EXPECT_EQ(4, vec4.getDefault().w);
    EXPECT_EQ(1, vec4.getKeyValue(0).x);
    EXPECT_EQ(4, vec4.getKeyValue(0).w);
}

TEST(Curve, WritesXmlThatReadsBack)
{
    CXML document;
    CXMLNode* root = document.getRoot()->createChild("Root");

    C1DLookup curve;
    curve.setDefault(0.25f);
    curve.addKey(0, 1.5f);
    curve.addKey(0.333333f, -2);
    curve.toXML(root, "Size");
    CVec4DFLUT colours;
    colours.setDefault(SVec4DF(1, 2, 3, 4));
    colours.addKey(1, SVec4DF(0.5f, 0.25f, 0.125f, 1));
    colours.addKey(0, SVec4DF(0, 0, 0, 0));
    colours.toXML(root, "Colours");

    CXMLNode* size = root->getChild("Size");
    EXPECT_STREQ("2", size->getAttribute("NbKeys", "").getBuffer());
    EXPECT_STREQ("0.25", size->getAttribute("Default", "").getBuffer());

    C1DLookup readBack(root, "Size");
    ASSERT_EQ(2u, readBack.getKeyCount());
    EXPECT_EQ(0.25f, readBack.getDefault());
    // The parameter passes through decimal text, hence the tolerance; the values compared exactly
    // are short binary fractions or whole numbers.
    EXPECT_NEAR(0.333333f, readBack.getKeyParam(1), 1e-7f);
    EXPECT_EQ(-2, readBack.getKeyValue(1));
    CVec4DFLUT coloursBack(root, "Colours");
    ASSERT_EQ(2u, coloursBack.getKeyCount());
    EXPECT_EQ(4, coloursBack.getDefault().w);
    // Index 1 is the key added first, since its parameter 1 sorts after 0.
    EXPECT_EQ(0.125f, coloursBack.getKeyValue(1).z);
    EXPECT_EQ(1, coloursBack.getKeyParam(1));
}

// Disabled: opening the file here raises a non-engine exception not yet traced.
TEST(Curve, SerialisesBinaryForm)
{
    Orvane::Engine::Testing::CAliasScope aliases;
    const std::string filePath = aliases.folder() / "curve.bin";
    const char* path = filePath.c_str();
    C1DLookup curve;
    curve.setDefault(1);
    curve.addKey(0, 2);
    curve.addKey(1, 3);
    CVec3DFLUT vector;
    vector.addKey(0.5f, SVec3DF(1, 2, 3));
    {
        // The block ends the writer's life before the same path is opened for reading.
        CFile file(path, TFileMode::Write);
        curve.serialize(file);
        vector.serialize(file);
    }
    // Larger than the 56 bytes expected, so surplus output would raise the count read and fail the
    // size check.
    std::string bytes(64, '\0');
    std::uint32_t readCount = 0;
    {
        CFile file(path, TFileMode::Read);
        file.read(bytes.data(), 64, &readCount);
    }
    bytes.resize(readCount);
    // The float curve takes 4 bytes of default, 4 of count and 2 keys of 8. The vector curve takes
    // 12 of default, 4 of count and one key of 4 + 12.
    ASSERT_EQ(24u + 32u, bytes.size());
    float floats[6];
    std::uint32_t count;
    std::memcpy(&floats[0], bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 4);
    // Sixteen bytes cover both keys, each stored as its parameter followed by its value.
    std::memcpy(&floats[1], bytes.data() + 8, 16);
    EXPECT_EQ(1.0f, floats[0]);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0.0f, floats[1]);
    EXPECT_EQ(2.0f, floats[2]);
    EXPECT_EQ(1.0f, floats[3]);
    EXPECT_EQ(3.0f, floats[4]);
    std::uint32_t vectorCount;
    // Skips the whole first curve (24) and the vector default (12) to reach the second count.
    std::memcpy(&vectorCount, bytes.data() + 24 + 12, 4);
    EXPECT_EQ(1u, vectorCount);
}
