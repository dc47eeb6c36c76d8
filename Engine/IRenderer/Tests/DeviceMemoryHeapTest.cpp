/*
 * Tests a heap that hands out aligned blocks from an ordered list of free and used ranges.
 * Allocating splits a free range, and dropping the last reference to a block frees its range and
 * merges it with free neighbours. Most tests compare the full list of ranges after a step, so a
 * lost byte or a missed merge shows up. Others cover threads, the references that keep heap and
 * device alive, and the checks on bad arguments.
 */
#include "IRenderer/3DRenderer/Device/CDeviceMemory.h"
#include "IKernel/Tests/LogCapture.h"
#include "DeviceTestDoubles.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace DeviceMemoryHeapTest
{
    using namespace Orvane::Engine::Testing;

    struct SExpectedRange
    {
        std::uint64_t offset;
        std::uint64_t size;
        bool inUse;
    };

    void expectRanges(CDeviceMemoryHeap& heap, const std::vector<SExpectedRange>& expected)
    {
        CArray<SMemoryRange> ranges = heap.getRanges();
        // The size check has to stop the helper, since the loop indexes ranges by the expected
        // count. ASSERT_EQ leaves this function alone, so the calling test goes on.
        ASSERT_EQ(ranges.getSize(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(ranges[i].offset, expected[i].offset) << "range " << i;
            EXPECT_EQ(ranges[i].size, expected[i].size) << "range " << i;
            EXPECT_EQ(ranges[i].inUse, expected[i].inUse) << "range " << i;
        }
    }

    class DeviceMemoryHeap : public ::testing::Test
    {
    protected:
        CRefPtr<CDeviceMemoryHeap> makeHeap(std::uint64_t size)
        {
            SMemoryHeapDesc desc;
            desc.size = size;
            desc.memoryType = TDeviceMemoryType::DeviceLocal;
            desc.resourceType = THeapResourceType::Buffer;
            return CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(device.get(), desc));
        }

        // Declared before device, which is given its address. Members are destroyed in reverse
        // order, so the flag still exists when the device goes.
        bool destroyed = false;
        CRefPtr<CTestSystem> system = CRefPtr<CTestSystem>::adopt(new CTestSystem);
        CRefPtr<CTestAdapter> adapter = CRefPtr<CTestAdapter>::adopt(new CTestAdapter(system.get()));
        CRefPtr<CTestDevice> device = CRefPtr<CTestDevice>::adopt(new CTestDevice(adapter.get(), &destroyed));
    };
} // namespace DeviceMemoryHeapTest

using DeviceMemoryHeapTest::DeviceMemoryHeap;
using DeviceMemoryHeapTest::expectRanges;

TEST_F(DeviceMemoryHeap, AlignedFirstFitSplitsAndReleaseMerges)
{
    auto heap = makeHeap(256);
    auto first = heap->allocate({100, 64});
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first->getOffset(), 0u);
    EXPECT_EQ(first->getSize(), 100u);
    expectRanges(*heap, {{0, 100, true}, {100, 156, false}});

    // The first free byte is 100 and the next multiple of 64 is 128. The 28 bytes skipped stay in
    // the list as a free range, and the rest starts at 128 + 50 = 178.
    auto second = heap->allocate({50, 64});
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(second->getOffset(), 128u);
    EXPECT_EQ(second->getAlignment(), 64u);
    expectRanges(*heap, {{0, 100, true}, {100, 28, false}, {128, 50, true}, {178, 78, false}});

    // The freed 100 bytes join the 28-byte gap behind them, giving one free range of 128.
    first = nullptr;
    expectRanges(*heap, {{0, 128, false}, {128, 50, true}, {178, 78, false}});

    // Both neighbours free: everything folds into one range, which then serves the whole heap.
    second = nullptr;
    expectRanges(*heap, {{0, 256, false}});
    auto whole = heap->allocate({256, 1});
    ASSERT_NE(whole.get(), nullptr);
    expectRanges(*heap, {{0, 256, true}});
}

TEST_F(DeviceMemoryHeap, ReleaseMergesWithTheNextRangeOnly)
{
    auto heap = makeHeap(64);
    auto a = heap->allocate({16, 1});
    auto b = heap->allocate({16, 1});
    EXPECT_EQ(b->getOffset(), 16u);
    b = nullptr;
    expectRanges(*heap, {{0, 16, true}, {16, 48, false}});
    auto c = heap->allocate({16, 1});
    auto d = heap->allocate({16, 1});
    // Neither neighbour free.
    c = nullptr;
    expectRanges(*heap, {{0, 16, true}, {16, 16, false}, {32, 16, true}, {48, 16, false}});
}

TEST_F(DeviceMemoryHeap, RequestThatFitsNowhereLeavesTheListAlone)
{
    auto heap = makeHeap(256);
    auto block = heap->allocate({100, 64});
    EXPECT_EQ(heap->allocate({157, 1}).get(), nullptr);
    // Small enough for the 156 free bytes, but alignment moves the start from 100 to 192, and 192
    // + 100 = 292 is past the end at 256.
    EXPECT_EQ(heap->allocate({100, 192}).get(), nullptr);
    // This close to the 64-bit limit, adding the offset or rounding up could wrap to a small
    // number that seems to fit. Both requests must still be refused.
    EXPECT_EQ(heap->allocate({UINT64_MAX, 1}).get(), nullptr);
    EXPECT_EQ(heap->allocate({1, UINT64_MAX}).get(), nullptr);
    expectRanges(*heap, {{0, 100, true}, {100, 156, false}});
    // Alignment 0 is taken as 1.
    auto unaligned = heap->allocate({8, 0});
    ASSERT_NE(unaligned.get(), nullptr);
    EXPECT_EQ(unaligned->getOffset(), 100u);
}

TEST_F(DeviceMemoryHeap, ReleasingInAnyOrderLeavesOneFreeRange)
{
    auto heap = makeHeap(4096);
    std::mt19937 order(7);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<CRefPtr<CDeviceMemoryBlock>> blocks;
        // Sizes run from 1 to 100 and alignments from 1 to 64, until a request no longer fits.
        // block ends with each pass, so the vector is left with the last reference.
        while (auto block = heap->allocate({1 + order() % 100, std::uint64_t{1} << (order() % 7)}))
        {
            blocks.push_back(block);
        }
        std::shuffle(blocks.begin(), blocks.end(), order);
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            blocks[i] = nullptr;
            CArray<SMemoryRange> ranges = heap->getRanges();
            for (std::uint64_t r = 0; r + 1 < ranges.getSize(); ++r)
            {
                // Ranges must touch without hole or overlap, and two free ones side by side would
                // mean that a merge was missed.
                ASSERT_EQ(ranges[r].offset + ranges[r].size, ranges[r + 1].offset);
                ASSERT_FALSE(!ranges[r].inUse && !ranges[r + 1].inUse) << "free neighbours at " << ranges[r].offset;
            }
        }
        expectRanges(*heap, {{0, 4096, false}});
    }
}

TEST_F(DeviceMemoryHeap, ThreadsAllocatingAndReleasingKeepTheListWhole)
{
    auto heap = makeHeap(1 << 16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&heap, t] {
            std::mt19937 random(t);
            std::vector<CRefPtr<CDeviceMemoryBlock>> held;
            for (int i = 0; i < 2000; ++i)
            {
                // A thread holds nine blocks at most, so no more than 9 * 256 = 2304 bytes, and
                // four threads stay well below the heap's 65536.
                if (held.size() > 8 || (!held.empty() && random() % 2 == 0))
                {
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(random() % held.size()));
                }
                else if (auto block = heap->allocate({1 + random() % 256, 16}))
                {
                    ASSERT_EQ(block->getOffset() % 16, 0u);
                    held.push_back(block);
                }
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // held is destroyed when its thread function ends, so after the joins no block is left and the
    // heap must be one free range again.
    expectRanges(*heap, {{0, 1 << 16, false}});
}

TEST_F(DeviceMemoryHeap, BlocksKeepTheHeapAndTheDeviceAlive)
{
    auto heap = makeHeap(64);
    auto block = heap->allocate({8, 1});
    // Still valid after heap is cleared, because the block holds a reference to the heap, and the
    // heap in turn keeps the device.
    CDeviceMemoryHeap* raw = heap.get();
    heap = nullptr;
    device = nullptr;
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(block->getHeap(), raw);
    block = nullptr;
    EXPECT_TRUE(destroyed);
}

TEST_F(DeviceMemoryHeap, BlockNeedsAHeapAndARangeInUse)
{
    auto heap = makeHeap(64);
    CList<SMemoryRange> ranges;
    // A default range is not marked as in use, so it gets past the null checks and fails the last
    // one.
    CDeviceMemoryHeap::SRangeNode* free = ranges.addLast(SMemoryRange());
    EXPECT_EQ(Testing::thrownMessage<CInvalidArgumentException>([&] { new CDeviceMemoryBlock(nullptr, free); }),
              "Invalid device memory heap.\n");
    EXPECT_EQ(Testing::thrownMessage<CInvalidArgumentException>([&] { new CDeviceMemoryBlock(heap.get(), nullptr); }),
              "Invalid device memory block descriptor.\n");
    EXPECT_EQ(Testing::thrownMessage<CInvalidArgumentException>([&] { new CDeviceMemoryBlock(heap.get(), free); }),
              "CDeviceMemoryBlock cannot be allocated from a block that isn't marked as in-use.\n");
}

TEST(DeviceMemoryHeapDesc, RejectedDescriptionsAreLoggedInOrder)
{
    struct SCase
    {
        std::uint64_t size;
        TDeviceMemoryType memory;
        THeapResourceType resource;
        const char* message;
    };
    const SCase cases[] = {
        {0, TDeviceMemoryType::Unknown, THeapResourceType::Unknown,
         "Error: Tried to create device memory heap with a size of 0.\n"},
        {16, TDeviceMemoryType::Unknown, THeapResourceType::Unknown,
         "Error: Tried to create device memory heap of type Unknown.\n"},
        {16, TDeviceMemoryType::Upload, THeapResourceType::Unknown,
         "Error: Tried to create device memory heap with a resource type of Unknown.\n"},
        {16, TDeviceMemoryType::Upload, THeapResourceType::Texture, ""},
    };
    for (const SCase& entry : cases)
    {
        Testing::CLogCapture log;
        const bool accepted = CDeviceMemoryHeap::checkDesc({entry.size, entry.memory, entry.resource});
        EXPECT_EQ(accepted, *entry.message == 0);
        EXPECT_TRUE(Testing::endsWith(log.read(), entry.message)) << log.read();
        if (*entry.message != 0)
        {
            // The first and last match being the same means a single error was logged. Checking
            // stops at the first problem: the row with size 0 also has two Unknown types that go
            // unreported.
            EXPECT_EQ(log.read().find("Error:"), log.read().rfind("Error:"));
        }
    }
}
