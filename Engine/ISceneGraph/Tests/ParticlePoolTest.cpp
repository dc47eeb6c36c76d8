/*
 * Checks how a particle pool hands out record slots and keeps per-particle user data beside them.
 * Each pool test allocates records, releases some in a chosen order and compares the returned
 * indices, so its steps depend on the slots left by the steps before. Records are told apart by
 * their age, and released ones are compared byte by byte with zero.
 */
#include "IKernel/Debugging/CException.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Effects/Particles/CParticlePool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::messageOf;

namespace
{
    // A record told apart by its age.
    SParticle aged(float age)
    {
        // Position, random value and colour are non-zero here, so even a record of age 0 differs
        // from a released, zeroed one.
        SParticle particle = SParticle::makeNew(nullptr, SVec3DD(1.0, 2.0, 3.0), 0.5, SVec3DF(), SVec4DF(1, 1, 1, 1),
                                                SVec3DF(0.0f, 1.0f, 0.0f));
        particle.m_age = age;
        return particle;
    }

    // Builds the list of start values handed to allocate, where the index in the list is the
    // stream the value belongs to.
    CArray<SVec4DF> defaults(std::initializer_list<SVec4DF> values)
    {
        CArray<SVec4DF> result;
        for (const SVec4DF& value : values)
        {
            result.add(value);
        }
        return result;
    }

    // Comparing raw bytes covers every field and any padding, so a field added to the record later
    // is checked too.
    bool allZero(const SParticle& particle)
    {
        static const unsigned char zero[sizeof(SParticle)] = {};
        return std::memcmp(&particle, zero, sizeof(SParticle)) == 0;
    }
} // namespace

TEST(ParticlePool, NewRecordsStartAsTheAllocationFillsThem)
{
    int owner = 0;
    // The address of a local int serves as a distinct non-null pointer; the test only compares it
    // and never reads through it.
    auto* emitter = reinterpret_cast<CParticleEmitterInstance*>(&owner);
    const SParticle particle = SParticle::makeNew(emitter, SVec3DD(4.0, 5.0, 6.0), 0.75, SVec3DF(1.0f, 0.0f, 0.0f),
                                                  SVec4DF(0.5f, 0.25f, 1.0f, 0.5f), SVec3DF(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(particle.m_emitter, emitter);
    EXPECT_EQ(particle.m_position.z, 6.0);
    EXPECT_EQ(particle.m_random, 0.75);
    EXPECT_EQ(particle.m_texRect.z, 1.0f);
    EXPECT_EQ(particle.m_texRect.x, 0.0f);
    EXPECT_EQ(particle.m_size.y, 1.0f);
    EXPECT_EQ(particle.m_lifeRatio, 0.0f);
    EXPECT_EQ(particle.m_color.y, 0.25f);
    EXPECT_EQ(particle.m_velocity.x, 1.0f);
    EXPECT_EQ(particle.m_alignDir.z, 1.0f);
    EXPECT_EQ(particle.m_age, 0.0f);
    EXPECT_EQ(particle.m_lifeTime, 0.0f);
    EXPECT_EQ(particle.m_flags, SParticle::SkipAgeingFlag);
    EXPECT_TRUE(allZero(SParticle()));
}

// Slots are stable: a freed middle slot is taken again (the last freed first), the last slot shrinks the
// array, and released records are zero.
TEST(ParticlePool, FreedSlotsAreReusedLastFreedFirstAndTheLastSlotShrinks)
{
    CParticlePool pool(0);
    const CArray<SVec4DF> none;
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(pool.allocate(aged(static_cast<float>(i)), none), i);
    }
    pool.release(3);
    EXPECT_EQ(pool.getSlotCount(), 5u);
    EXPECT_EQ(pool.getLiveCount(), 4u);
    EXPECT_TRUE(allZero(pool.getParticle(3)));
    EXPECT_EQ(pool.allocate(aged(30.0f), none), 3u);
    EXPECT_EQ(pool.getParticle(3).m_age, 30.0f);

    // Slot 3 is filled again, so slot 4 is the last one: the count drops from 5 to 4 and the next
    // allocation appends at 4.
    pool.release(4);
    EXPECT_EQ(pool.getSlotCount(), 4u);
    EXPECT_EQ(pool.allocate(aged(40.0f), none), 4u);

    pool.release(1);
    pool.release(2);
    EXPECT_EQ(pool.allocate(aged(20.0f), none), 2u);
    EXPECT_EQ(pool.allocate(aged(10.0f), none), 1u);
    // Slots 2 and 1 are both taken again, so no free slot is left and the array grows to index 5.
    EXPECT_EQ(pool.allocate(aged(50.0f), none), 5u);
    EXPECT_EQ(pool.getLiveCount(), 6u);
    // The records follow each other from slot 0.
    EXPECT_EQ(pool.getParticles()[5].m_age, 50.0f);
    EXPECT_EQ(pool.getParticles()[0].m_age, 0.0f);

    // With slots 0 to 5 in use, 6 is the first index out of range; the failed release must leave
    // the live count at 6.
    EXPECT_EQ(messageOf([&] { pool.getParticle(6); }), "Accessing array element outside range\n");
    EXPECT_EQ(messageOf([&] { pool.release(6); }), "Cannot free an element outside array range\n");
    EXPECT_EQ(pool.getLiveCount(), 6u);
}

TEST(ParticlePool, StreamEntriesStartAtTheDefaultsAlsoInReusedSlots)
{
    CParticlePool pool(2);
    const CArray<SVec4DF> values = defaults({SVec4DF(1, 2, 3, 4), SVec4DF(5, 6, 7, 8)});
    EXPECT_EQ(pool.getStreamCount(), 2u);
    EXPECT_EQ(pool.allocate(aged(0.0f), values), 0u);
    EXPECT_EQ(pool.allocate(aged(1.0f), values), 1u);
    // The first argument picks the stream and the second the slot, so this reads z of the second
    // default, 7.
    EXPECT_EQ(pool.getParticleData(1, 1)->z, 7.0f);

    *pool.getParticleData(0, 0) = SVec4DF(-1, -1, -1, -1);
    // Slot 1 is still live, so slot 0 is reused rather than cut off, and its overwritten -1 must
    // give way to the default 1.
    pool.release(0);
    EXPECT_EQ(pool.allocate(aged(2.0f), values), 0u);
    EXPECT_EQ(pool.getParticleData(0, 0)->x, 1.0f);

    // Streams cover every slot ever taken; past that, and past the streams, is out of range.
    EXPECT_EQ(messageOf([&] { pool.getParticleData(0, 2); }), "Accessing array element outside range\n");
    EXPECT_EQ(messageOf([&] { pool.getParticleData(2, 0); }), "Accessing array element outside range\n");

    // Defaults shorter than the streams (a system read again with fewer parameters) give zero.
    EXPECT_EQ(pool.allocate(aged(3.0f), defaults({SVec4DF(9, 9, 9, 9)})), 2u);
    EXPECT_EQ(pool.getParticleData(0, 2)->x, 9.0f);
    EXPECT_EQ(pool.getParticleData(1, 2)->x, 0.0f);
}

TEST(ParticlePool, WithoutUserParametersThereIsNoStream)
{
    // With zero streams even index 0, 0 is out of range, although slot 0 holds a live particle.
    CParticlePool pool(0);
    pool.allocate(aged(0.0f), CArray<SVec4DF>());
    EXPECT_EQ(pool.getStreamCount(), 0u);
    EXPECT_THROW(pool.getParticleData(0, 0), CInvalidArgumentException);
}
