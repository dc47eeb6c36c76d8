/*
 * Checks that the names in BuiltinProgramNames::allNames are registered as name tags, are distinct
 * and keep their positions, and that a sample of stored ids equals the hash of their names. The id
 * is computed here with CMurmurHash3 so that the check itself can't register a name.
 */
#include "IRenderer/3DRenderer/BuiltinProgramNames.h"
#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace Orvane::Engine;

TEST(BuiltinProgramNames, EveryNameIsRegisteredAtStartUp)
{
    namespace N = BuiltinProgramNames;
    // Stops the test at once if the count differs, since the fixed positions read below depend on
    // it.
    ASSERT_EQ(N::allNameCount, 113u);
    std::set<std::string> distinct;
    for (std::uint32_t i = 0; i < N::allNameCount; ++i)
    {
        const std::string name = N::allNames[i];
        distinct.insert(name);
        // The id is hashed from the lower-case spelling, while the string found under it must
        // still have its original case.
        std::string lowered = name;
        for (char& c : lowered)
        {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        CMurmurHash3 hash;
        hash.update(lowered.data(), static_cast<unsigned int>(lowered.size()));
        const std::uint32_t id = hash.getValue();
        // Looked up by id only: nothing registers the name here.
        EXPECT_STREQ(CNameTag::fromID(id).getString().getBuffer(), name.c_str());
    }
    // As many distinct names as entries, so no name is listed twice.
    EXPECT_EQ(distinct.size(), 113u);
    // Pins the order at a few positions, the last being 112 of 113.
    EXPECT_STREQ(N::allNames[6], "_orvane_uiVertexTransformComputePipeline");
    EXPECT_STREQ(N::allNames[9], "_orvane_uiPathCutsRootSignature");
    EXPECT_STREQ(N::allNames[112], "SamplerStatic");

    // Kept ids are those of their names.
    const std::pair<std::uint32_t, const char*> kept[] = {
        {N::shaderVertexUI, "_orvane_shaderVertexUI"},
        {N::uiRasterizeMSAA8Pixel, "_orvane_uiRasterizeMSAA8Pixel"},
        {N::uiVertexTransformComputePipeline, "_orvane_uiVertexTransformComputePipeline"},
        {N::uiWriteSegSortIndirectInfoComputePipeline, "_orvane_uiWriteSegSortIndirectInfoComputePipeline"},
        {N::computeHelperScanPrefixSumUIntComputePipeline, "_orvane_computeHelperScanPrefixSumUIntComputePipeline"},
        {N::computeHelperSegBlocksortParitionsDerivedComputePipeline,
         "_orvane_computeHelperSegBlocksortParitionsDerivedComputePipeline"},
    };
    // Each stored constant has to match the hash computed from its name.
    for (const auto& [id, name] : kept)
    {
        EXPECT_EQ(id, CNameTag::computeHash(CString(name))) << name;
    }
}
