#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/CUCString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

// The name table is process-wide and keeps every name: each test uses names no other test builds.

TEST(CNameTag, IdIsTheHashOfTheLoweredText)
{
    EXPECT_EQ(CNameTag("File").getID(), 0x31704050u);
    EXPECT_EQ(CNameTag("file"), CNameTag("File"));
    EXPECT_EQ(CNameTag("a").getID(), 0xcec8d3d0u);
    EXPECT_EQ(CNameTag(CString("abc")).getID(), 0x8e8dba8eu);
    EXPECT_EQ(CNameTag::computeHash(CString("ABC")), 0x8e8dba8eu);
    // computeHash hashes empty text too; only the constructors map it to 0.
    EXPECT_EQ(CNameTag::computeHash(CString()), 0x79372d68u);
}

TEST(CNameTag, EmptyAndUnnamedReadEmpty)
{
    const CString& shared = CString::getEmpty();
    const CNameTag tags[] = {CNameTag(static_cast<const char*>(nullptr)),
                             CNameTag(""),
                             CNameTag(CString()),
                             CNameTag(static_cast<const char16_t*>(nullptr)),
                             CNameTag(u""),
                             CNameTag(CUCString()),
                             CNameTag()};
    for (const CNameTag& tag : tags)
    {
        EXPECT_EQ(tag.getID(), 0u);
        EXPECT_TRUE(tag.isEmptyOrUnnamed());
        EXPECT_EQ(&tag.getString(), &shared);
    }
    const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
    EXPECT_TRUE(unnamed.isEmptyOrUnnamed());
    EXPECT_EQ(&unnamed.getString(), &shared);
    EXPECT_FALSE(CNameTag("x").isEmptyOrUnnamed());
}

TEST(CNameTag, FirstRegisteredTextWins)
{
    const CNameTag upper("MoveForward");
    const CNameTag lower("moveforward");
    EXPECT_EQ(upper, lower);
    EXPECT_STREQ(upper.getString().getBuffer(), "MoveForward");
    EXPECT_STREQ(lower.getString().getBuffer(), "MoveForward");

    const CNameTag first("strafeleft");
    const CNameTag second("StrafeLeft");
    EXPECT_STREQ(first.getString().getBuffer(), "strafeleft");
    EXPECT_STREQ(second.getString().getBuffer(), "strafeleft");

    // The text keeps its own flag: C strings register as UTF-8, a CString as it is.
    EXPECT_TRUE(CNameTag("FlagFromCString").getString().isUTF8());
    EXPECT_FALSE(CNameTag(CString("FlagFromPlainString", false)).getString().isUTF8());
}

TEST(CNameTag, ComputedIdsReadTextOnlyOnceRegistered)
{
    // The registry lives as long as the process: a name of its own for every run of this test.
    static int s_runs = 0;
    const std::string name = "GpuProgramNotYetBuilt" + std::to_string(++s_runs);
    const CNameTag computed = CNameTag::fromID(CNameTag::computeHash(CString(name.c_str())));
    EXPECT_TRUE(computed.getString().isEmpty());
    const CNameTag built(name.c_str());
    EXPECT_EQ(computed, built);
    EXPECT_STREQ(computed.getString().getBuffer(), name.c_str());
}

TEST(CNameTag, LoweringFollowsTheEngineTable)
{
    // Single-byte text: 0xE9 is lowered to 0xC9, so both give one id.
    EXPECT_EQ(CNameTag(CString("\xC9", false)), CNameTag(CString("\xE9", false)));
    // UTF-8 two-byte characters are left alone: upper and lower case differ.
    EXPECT_NE(CNameTag("\xC3\x89"), CNameTag("\xC3\xA9"));
    // The same text as UTF-16 and as UTF-8 bytes gives one tag.
    EXPECT_EQ(CNameTag(u"Caf\u00e9 \u00c9t\u00e9"), CNameTag("Caf\xC3\xA9 \xC3\x89t\xC3\xA9"));
    EXPECT_EQ(CNameTag(CUCString(u"Caf\u00e9 \u00c9t\u00e9")), CNameTag("caf\xC3\xA9 \xC3\x89t\xC3\xA9"));
}

TEST(CNameTag, IdsMatchHashingTheTableLoweredTextForEveryByte)
{
    // Every byte value at every place of a block and in the tail, around the letter ranges and the high half:
    // the id is the hash of the text lowered byte by byte with the engine's table.
    for (int value = 1; value < 256; ++value)
    {
        for (std::size_t position = 0; position < 7; ++position)
        {
            std::string text = "Q_x[@z7";
            text[position] = static_cast<char>(value);
            std::string lowered = text;
            for (char& c : lowered)
            {
                c = static_cast<char>(CString::toLowerByte(static_cast<unsigned char>(c)));
            }
            const CString plain(text.c_str(), false);
            ASSERT_EQ(CNameTag::computeHash(plain),
                      CMurmurHash3().hash(lowered.data(), static_cast<unsigned int>(lowered.size())))
                << "byte " << value << " at " << position;
        }
    }
}

TEST(CNameTag, TableHoldsUnderConcurrentUse)
{
    // Several threads build the same names in different cases and read them back at once. Every id must
    // end up with exactly one text, the same object for every reader, and that text one of the variants.
    constexpr int ThreadCount = 8;
    constexpr int NameCount = 400;
    std::vector<std::vector<const CString*>> seen(ThreadCount, std::vector<const CString*>(NameCount));
    std::vector<std::vector<std::string>> texts(ThreadCount, std::vector<std::string>(NameCount));
    std::atomic<int> ready{0};

    auto work = [&](int thread)
    {
        ready.fetch_add(1);
        while (ready.load() < ThreadCount)
        {
        }
        for (int k = 0; k < NameCount; ++k)
        {
            // Threads walk the names from different starting points, odd threads in upper case.
            const int n = (k + thread * 37) % NameCount;
            std::string text = "RaceName" + std::to_string(n);
            if (thread % 2 == 1)
            {
                for (char& c : text)
                {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
            }
            const CNameTag tag(text.c_str());
            seen[thread][n] = &tag.getString();
            texts[thread][n] = tag.getString().getBuffer();
            // Reads of names other threads may be inserting right now.
            const std::string next = "RaceName" + std::to_string((n + 1) % NameCount);
            (void)CNameTag::fromID(CNameTag::computeHash(CString(next.c_str()))).getString().getLength();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
    {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    for (int n = 0; n < NameCount; ++n)
    {
        const std::string lower = "RaceName" + std::to_string(n);
        std::string upper = lower;
        for (char& c : upper)
        {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const CString* text = seen[0][n];
        for (int t = 1; t < ThreadCount; ++t)
        {
            ASSERT_EQ(seen[t][n], text) << "name " << n << " thread " << t;
            // A text once read never changes: a later registration must not replace it.
            ASSERT_EQ(texts[t][n], texts[0][n]) << "name " << n << " thread " << t;
        }
        EXPECT_TRUE(*text == lower.c_str() || *text == upper.c_str()) << text->getBuffer();
        EXPECT_EQ(texts[0][n], text->getBuffer());
        EXPECT_EQ(&CNameTag(upper.c_str()).getString(), text);
    }
}

TEST(CNameTag, ReadersKeepFindingNamesWhileTheTableGrows)
{
    // Writers add thousands of names, enough to outgrow the table several times, while readers look up
    // names registered before they started: none may go missing or change while the table is rebuilt.
    constexpr int Stable = 200;
    constexpr int Added = 6000;
    std::vector<const CString*> stable(Stable);
    for (int n = 0; n < Stable; ++n)
    {
        stable[n] = &CNameTag(("GrowStable" + std::to_string(n)).c_str()).getString();
    }
    std::atomic<bool> writing{true};
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
    {
        threads.emplace_back(
            [&]
            {
                do
                {
                    for (int n = 0; n < Stable; ++n)
                    {
                        const std::string text = "GROWSTABLE" + std::to_string(n);
                        if (&CNameTag(text.c_str()).getString() != stable[n])
                        {
                            ++misses;
                        }
                    }
                } while (writing.load());
            });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
    {
        writers.emplace_back(
            [w]
            {
                for (int n = w; n < Added; n += 2)
                {
                    (void)CNameTag(("GrowAdded" + std::to_string(n)).c_str());
                }
            });
    }
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    writing = false;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(misses.load(), 0);
    for (int n = 0; n < Added; ++n)
    {
        const std::string text = "GrowAdded" + std::to_string(n);
        ASSERT_STREQ(CNameTag::fromID(CNameTag::computeHash(CString(text.c_str()))).getString().getBuffer(),
                     text.c_str());
    }
}
