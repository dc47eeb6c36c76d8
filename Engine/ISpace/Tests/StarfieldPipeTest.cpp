// The star field's node map and star vertices, without a device: the drawing is in GalaxyPipeTest.

#include "IKernel/Maths/HashRandom.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Orvane::Engine;

namespace
{
    CGalaxyNode* fakeNode(std::uintptr_t i)
    {
        // Addresses as nodes have them: 8-byte aligned, so buckets are not filled one by one.
        return reinterpret_cast<CGalaxyNode*>(0x10000 + i * 24);
    }

    SGalaxyStar star(std::uint32_t cellX, std::uint32_t seed, std::uint8_t starClass, std::uint8_t level)
    {
        SGalaxyStar s{};
        s.m_position = SGalaxyStar::packPosition(SVec3DF(static_cast<float>(cellX), 3.0f, -7.0f));
        s.m_seed = seed;
        s.m_class = starClass;
        s.m_level = level;
        return s;
    }
} // namespace

TEST(StarfieldNodeMap, GrowsAtTheThresholdAndKeepsEveryRecord)
{
    CGalaxyNodeDataMap map;
    EXPECT_EQ(map.getBucketCount(), 4096u);
    EXPECT_EQ(map.getThreshold(), 81920u);
    constexpr std::uintptr_t Count = 81920;
    for (std::uintptr_t i = 0; i < Count - 1; ++i)
    {
        SGalaxyNodeData& record = map.findOrInsert(fakeNode(i));
        record.m_stamp = static_cast<std::uint32_t>(i);
    }
    EXPECT_EQ(map.getBucketCount(), 4096u);
    // The entry that reaches the threshold rebuilds the map with a tenth of the count as buckets.
    SGalaxyNodeData& last = map.findOrInsert(fakeNode(Count - 1));
    last.m_stamp = static_cast<std::uint32_t>(Count - 1);
    EXPECT_EQ(map.getBucketCount(), 8192u);
    EXPECT_EQ(map.getThreshold(), 163840u);
    EXPECT_EQ(map.getSize(), Count);
    for (std::uintptr_t i = 0; i < Count; ++i)
    {
        const SGalaxyNodeData* record = map.find(fakeNode(i));
        ASSERT_NE(record, nullptr) << i;
        ASSERT_EQ(record->m_node, fakeNode(i));
        ASSERT_EQ(record->m_stamp, i);
        ASSERT_TRUE(record->m_leaf);
    }
    // A second insertion of a node finds its record; removal shifts the rest of the bucket down.
    EXPECT_EQ(&map.findOrInsert(fakeNode(5)), map.find(fakeNode(5)));
    EXPECT_EQ(map.getSize(), Count);
    EXPECT_TRUE(map.remove(fakeNode(5)));
    EXPECT_FALSE(map.remove(fakeNode(5)));
    EXPECT_EQ(map.find(fakeNode(5)), nullptr);
    EXPECT_EQ(map.find(fakeNode(5 + 8192))->m_stamp, 5u + 8192u);
    std::uint64_t visited = 0;
    map.forEach([&](SGalaxyNodeData&) { ++visited; });
    EXPECT_EQ(visited, Count - 1);
}

TEST(StarfieldVertices, ClassRangesLevelRangesAndSeedsGiveTheVertex)
{
    // Brightness within the class range (exponent 1), for many seeds.
    for (std::uint8_t starClass : {0, 7, 12})
    {
        const SStarfieldRange& range = g_starfieldRanges[starClass];
        for (std::uint32_t seed = 0; seed < 500; ++seed)
        {
            const SStarVertex v = CGalaxyStarfieldPipe::makeVertex(star(10, seed, starClass, 12), 1.0f);
            ASSERT_GE(v.m_texCoord[1], range.m_min * 0.9999f) << int(starClass);
            ASSERT_LE(v.m_texCoord[1], range.m_max * 1.0001f) << int(starClass);
        }
    }
    EXPECT_GE(CGalaxyStarfieldPipe::makeVertex(star(0, 9, 0, 0), 1.0f).m_texCoord[1], 50000.0f);
    EXPECT_LE(CGalaxyStarfieldPipe::makeVertex(star(0, 9, 12, 0), 1.0f).m_texCoord[1], 0.022f);

    // The position jitters by the seed within the star's unit cell: x from seed * 4, y + 1, z + 2.
    const SStarVertex a = CGalaxyStarfieldPipe::makeVertex(star(10, 1, 5, 3), 1.0f);
    const SStarVertex b = CGalaxyStarfieldPipe::makeVertex(star(10, 2, 5, 3), 1.0f);
    const SVec3DF cell = star(10, 1, 5, 3).getPosition();
    EXPECT_FLOAT_EQ(a.m_position.x, cell.x + hashRandom(4, -0.5f, 0.5f));
    EXPECT_FLOAT_EQ(a.m_position.y, cell.y + hashRandom(5, -0.5f, 0.5f));
    EXPECT_FLOAT_EQ(a.m_position.z, cell.z + hashRandom(6, -0.5f, 0.5f));
    EXPECT_FALSE(a.m_position.x == b.m_position.x && a.m_position.y == b.m_position.y &&
                 a.m_position.z == b.m_position.z);
    for (const SStarVertex* v : {&a, &b})
    {
        EXPECT_LE(std::abs(v->m_position.x - cell.x), 0.5f);
        EXPECT_LE(std::abs(v->m_position.y - cell.y), 0.5f);
        EXPECT_LE(std::abs(v->m_position.z - cell.z), 0.5f);
    }
    // Class colour bytes, level range 125 x 2^(12 - level), the last two floats 0.
    EXPECT_EQ(a.m_color[0], 255);
    EXPECT_EQ(a.m_color[1], 210);
    EXPECT_EQ(a.m_color[2], 161);
    EXPECT_EQ(a.m_color[3], 255);
    EXPECT_EQ(a.m_texCoord[0], 64000.0f);
    EXPECT_EQ(a.m_texCoord[2], 0.0f);
    EXPECT_EQ(a.m_texCoord[3], 0.0f);
    EXPECT_EQ(CGalaxyStarfieldPipe::levelRange(0), 512000.0f);
    EXPECT_EQ(CGalaxyStarfieldPipe::levelRange(8), 2000.0f);
    EXPECT_EQ(CGalaxyStarfieldPipe::levelRange(12), 125.0f);

    // The exponent works on the brightness scaled by class 0's maximum.
    const float plain = CGalaxyStarfieldPipe::makeVertex(star(10, 3, 2, 3), 1.0f).m_texCoord[1];
    const float powered = CGalaxyStarfieldPipe::makeVertex(star(10, 3, 2, 3), 1.75f).m_texCoord[1];
    EXPECT_NEAR(powered, std::pow(plain / 200000.0f, 1.75f) * 200000.0f, plain * 1e-4f);
}
