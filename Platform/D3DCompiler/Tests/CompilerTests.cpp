/*
 * Compiles small HLSL texts, most through compileText and one directly through compile, and checks
 * the result code, the messages and the code object that come back; reflection is used where the
 * inside of that object matters. CMemoryInclude stands in for the caller's include handler and
 * records the traffic, so tests can check order, parents and open/close balance. The tests run in
 * one process and share its kept compilations, its front-end worker processes and the front-end
 * time-out. A test that needs a worker to do real work must therefore use text not compiled
 * before, and one that changes the time-out must put it back.
 */
#include "ShaderTestUtil.h"

#include "OrvaneTestPaths.h"

#include "Platform/D3DCompiler/Detail/FrontEndProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

using namespace Orvane::D3DCompiler;
using namespace Orvane::D3DCompiler::Test;

namespace
{
    // This source and the three after it are minimal shaders, one per stage. They are compiled
    // under several profiles, so each must stay within what the lowest profile paired with it in
    // the tests accepts.
    const char* const VertexSource = "float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n";
    const char* const PixelSource = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }\n";
    const char* const GeometrySource = R"(
struct V { float4 p : SV_Position; };
[maxvertexcount(3)]
void main(triangle V input[3], inout TriangleStream<V> stream)
{
    for (int i = 0; i < 3; ++i) { stream.Append(input[i]); }
}
)";
    const char* const ComputeSource = "RWStructuredBuffer<float> b : register(u0);\n"
                                      "[numthreads(8, 4, 2)] void main(uint3 id : SV_DispatchThreadID) { b[id.x] = 1; }\n";

    // Reads the packed version word back through reflection of the code object. Code that cannot
    // be reflected gives all ones instead of a call through a null pointer, so the caller's
    // comparison decides.
    std::uint32_t versionOf(const SCompiled& c)
    {
        CReflectionRef r(c.code);
        SShaderDesc desc;
        return r.get() != nullptr && succeeded(r->getDesc(&desc)) ? desc.version : 0xFFFFFFFF;
    }

    // Include handler over an in-memory file table that records what the compiler asked for.
    class CMemoryInclude : public IInclude
    {
    public:
        // Include name to text. The compiler is handed pointers straight into these strings, so an
        // entry must not change while a compile runs; between compiles a test may replace it.
        std::map<std::string, std::string> files;
        // Names in the order asked for, failed requests included, so a retry or a skipped read
        // shows up here.
        std::vector<std::string> opened;
        // Runs parallel to opened: parents[i] is the includer's data pointer for opened[i]. Tests
        // compare the pointers themselves, not the text behind them.
        std::vector<const void*> parents;
        // Counts successful opens only. With closed it gives the balance: equal totals after a
        // compile mean that as many files were closed as were opened.
        int open_ = 0;
        int closed = 0;

        TResult open(TIncludeType, const char* fileName, const void* parentData, const void** data,
                     std::uint32_t* bytes) override
        {
            // Recorded before the lookup, so a request for a missing file leaves a trace too.
            opened.push_back(fileName);
            parents.push_back(parentData);
            auto found = files.find(fileName);
            if (found == files.end())
            {
                // A failed open leaves data and bytes unwritten and is not counted, so no close is
                // expected for it.
                return TResult::Fail;
            }
            ++open_;
            *data = found->second.data();
            *bytes = std::uint32_t(found->second.size());
            return TResult::Ok;
        }
        TResult close(const void* data) override
        {
            // open never hands out null, so a null here matches no opened file; it is refused and
            // left out of the count.
            if (data == nullptr)
            {
                return TResult::Fail;
            }
            ++closed;
            return TResult::Ok;
        }
    };
} // namespace

TEST(CompilerTest, EveryProfileOfTheTableCompilesAndReportsItsVersion)
{
    struct SCase
    {
        const char* target;
        const char* source;
        TProgramType type;
        std::uint32_t major, minor;
    };
    // The level_9_3 profiles expect plain 4.0: the suffix does not show in the reported version.
    // Other rows expect the two digits of their name, so vs_4_1 gives major 4 and minor 1.
    const SCase cases[] = {
        {"vs_4_0_level_9_3", VertexSource, TProgramType::Vertex, 4, 0},
        {"vs_4_0", VertexSource, TProgramType::Vertex, 4, 0},
        {"vs_4_1", VertexSource, TProgramType::Vertex, 4, 1},
        {"vs_5_0", VertexSource, TProgramType::Vertex, 5, 0},
        {"ps_4_0_level_9_3", PixelSource, TProgramType::Pixel, 4, 0},
        {"ps_4_1", PixelSource, TProgramType::Pixel, 4, 1},
        {"ps_5_0", PixelSource, TProgramType::Pixel, 5, 0},
        {"gs_4_0", GeometrySource, TProgramType::Geometry, 4, 0},
        {"gs_5_0", GeometrySource, TProgramType::Geometry, 5, 0},
        {"cs_4_0", ComputeSource, TProgramType::Compute, 4, 0},
        {"cs_5_0", ComputeSource, TProgramType::Compute, 5, 0},
    };
    for (const SCase& c : cases)
    {
        SCompiled compiled = compileText(c.source, c.target);
        // Stops at the first profile that fails, since there would be no code to read a version
        // from.
        ASSERT_EQ(compiled.result, TResult::Ok) << c.target << ": " << compiled.messages;
        std::uint32_t version = versionOf(compiled);
        EXPECT_EQ(getProgramType(version), c.type) << c.target;
        EXPECT_EQ(getMajorVersion(version), c.major) << c.target;
        EXPECT_EQ(getMinorVersion(version), c.minor) << c.target;
    }
}

TEST(CompilerTest, EmptyAndUnknownProfilesFailWithAMessage)
{
    // Covers an empty name, unsupported versions, an unknown stage, level_9_3 on stages that lack
    // it, trailing text after a valid name (vs_5_0x) and a stage with no version.
    for (const char* target : {"", "vs_3_0", "vs_5_1", "xs_5_0", "cs_4_0_level_9_3", "gs_4_0_level_9_3", "hs_4_0",
                               "vs_5_0x", "ps"})
    {
        SCompiled compiled = compileText(PixelSource, target);
        EXPECT_TRUE(failed(compiled.result)) << "'" << target << "'";
        EXPECT_TRUE(compiled.code.empty()) << target;
        // The message must quote the target exactly as given, so the empty one is expected as two
        // adjacent quotes.
        EXPECT_NE(compiled.messages.find("invalid target '" + std::string(target) + "'"), std::string::npos)
            << compiled.messages;
    }
    CBlob* code = nullptr;
    // A null target together with a null message pointer: the call has to fail without writing a
    // message anywhere, and code must still be null afterwards.
    EXPECT_TRUE(failed(compile(PixelSource, 10, "x", nullptr, nullptr, "main", nullptr, 0, 0, &code, nullptr)));
    EXPECT_EQ(code, nullptr);
}

TEST(CompilerTest, ErrorsNameTheFileAndLine)
{
    // The unknown type stands on the third line, which is the number the message must carry.
    const char* source = "float4 main() : SV_Target\n"
                         "{\n"
                         "    Texture9D t;\n"
                         "    return 1;\n"
                         "}\n";
    SCompiled compiled = compileText(source, "ps_5_0", "main", nullptr, nullptr, 0, "shaders/broken.hlsl");
    EXPECT_EQ(compiled.result, TResult::Fail);
    EXPECT_TRUE(compiled.code.empty());
    EXPECT_NE(compiled.messages.find("shaders/broken.hlsl(3): error: "), std::string::npos) << compiled.messages;

    // What the material back end writes for a texture kind it does not know.
    SCompiled unknown = compileText("cbuffer C : register(b0) { float4 v; };\nUNKNOWN_TEX_TYPE\n" +
                                        std::string(PixelSource),
                                    "ps_5_0", "main", nullptr, nullptr, 0, "material.hlsl");
    EXPECT_EQ(unknown.result, TResult::Fail);
    EXPECT_NE(unknown.messages.find("material.hlsl(2): error: "), std::string::npos) << unknown.messages;

    // Direct3D caps a constant buffer at 4096 registers.
    SCompiled big = compileText("cbuffer Big : register(b0) { float4 v[4097]; };\n"
                                "float4 main() : SV_Target { return v[4096]; }\n",
                                "ps_5_0");
    // 4097 float4 registers of 16 bytes make 65552 bytes, one register more than the 65536
    // allowed.
    EXPECT_EQ(big.result, TResult::Fail);
    EXPECT_NE(big.messages.find("larger than 64 KiB"), std::string::npos) << big.messages;
    // The limit itself is allowed: 4096 registers are exactly 65536 bytes, and the last of them,
    // v[4095], can be read.
    EXPECT_EQ(compileText("cbuffer Big : register(b0) { float4 v[4096]; };\n"
                          "float4 main() : SV_Target { return v[4095]; }\n",
                          "ps_5_0")
                  .result,
              TResult::Ok);

    // A missing entry point belongs to no line, so the message has the file name without a number
    // in brackets.
    SCompiled noEntry = compileText(PixelSource, "ps_5_0", "PSMain");
    EXPECT_EQ(noEntry.result, TResult::Fail);
    EXPECT_NE(noEntry.messages.find("test.hlsl: error: entry point 'PSMain' not found"), std::string::npos)
        << noEntry.messages;
}

TEST(CompilerTest, DefinesReachTheSourceAndBadNamesAreRefused)
{
    const char* source = "cbuffer C : register(b0) { float4 v[COUNT]; };\n"
                         "float4 main() : SV_Target { return v[COUNT - 1] * SCALE; }\n";
    // The list has no length; the pair of null pointers ends it.
    const SShaderMacro defines[] = {{"COUNT", "3"}, {"SCALE", "2.0"}, {nullptr, nullptr}};
    SCompiled compiled = compileText(source, "ps_5_0", "main", defines);
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    CReflectionRef r(compiled.code);
    SShaderBufferDesc desc;
    ASSERT_EQ(r->getConstantBufferByIndex(0)->getDesc(&desc), TResult::Ok);
    // COUNT arrives as 3, so the array takes 3 * 16 = 48 bytes. SCALE is covered by the compile
    // succeeding, because main uses it.
    EXPECT_EQ(desc.size, 48u);

    // Written as it stands into a #define line, this name would end the line and start a second
    // definition, so it has to be refused as a name.
    const SShaderMacro bad[] = {{"COUNT 3\n#define X", "1"}, {nullptr, nullptr}};
    SCompiled refused = compileText(source, "ps_5_0", "main", bad);
    EXPECT_TRUE(failed(refused.result));
    EXPECT_NE(refused.messages.find("invalid macro name"), std::string::npos);
}

TEST(CompilerTest, IncludesGoThroughTheHandlerWithParentDataAndAreClosed)
{
    CMemoryInclude include;
    // This header includes another one, which gives the handler a nested request whose parent is
    // not the main file.
    include.files["common.hlsli"] = "#include \"inner.hlsli\"\nfloat4 tint() { return INNER; }\n";
    include.files["inner.hlsli"] = "#define INNER float4(1, 2, 3, 4)\n";
    const char* source = "#include \"common.hlsli\"\nfloat4 main() : SV_Target { return tint(); }\n";
    SCompiled compiled = compileText(source, "ps_5_0", "main", nullptr, &include);
    ASSERT_EQ(compiled.result, TResult::Ok) << compiled.messages;
    ASSERT_EQ(include.opened, (std::vector<std::string>{"common.hlsli", "inner.hlsli"}));
    // The main file did not come from the handler, so its includes get a null parent.
    EXPECT_EQ(include.parents[0], nullptr);
    // The nested request must carry the very pointer that open returned for common.hlsli; a copy
    // with equal text would not pass. Handlers can use that pointer to tell which file is
    // including.
    EXPECT_EQ(include.parents[1], include.files["common.hlsli"].data());
    EXPECT_EQ(include.open_, include.closed);

    // A missing include fails the compile once; an error inside an include names that file and its line.
    CMemoryInclude broken;
    broken.files["bad.hlsli"] = "float4 ok() { return 1; }\nfloat4 bad() { return undefinedThing; }\n";
    SCompiled missing =
        compileText("#include \"nothere.hlsli\"\n" + std::string(PixelSource), "ps_5_0", "main", nullptr, &broken);
    EXPECT_EQ(missing.result, TResult::Fail);
    // Compared before the handler is used again, as the next compile adds its own names to the
    // list. One entry means that the failed open was not repeated.
    EXPECT_EQ(broken.opened, (std::vector<std::string>{"nothere.hlsli"}));
    SCompiled inner =
        compileText("#include \"bad.hlsli\"\n" + std::string(PixelSource), "ps_5_0", "main", nullptr, &broken);
    EXPECT_EQ(inner.result, TResult::Fail);
    EXPECT_NE(inner.messages.find("bad.hlsli(2): error: "), std::string::npos) << inner.messages;
    // Covers both compiles: the missing file added to neither count, and bad.hlsli must be closed
    // although its text is in error.
    EXPECT_EQ(broken.open_, broken.closed);

    // Without a handler every include fails.
    EXPECT_EQ(compileText(source, "ps_5_0").result, TResult::Fail);
}

TEST(CompilerTest, ARepeatedCompilationReadsItsIncludesAgain)
{
    // Compilations are kept per process; one served again must still see what its includes hold now.
    CMemoryInclude include;
    include.files["value.hlsli"] = "#define VALUE 0.25\n";
    const std::string source = "#include \"value.hlsli\"\nfloat4 main() : SV_Target { return VALUE; }\n";
    SCompiled first = compileText(source, "ps_5_0", "main", nullptr, &include);
    ASSERT_EQ(first.result, TResult::Ok) << first.messages;

    // Main text, name and profile stay the same and only the header changes. A result chosen by
    // the main text alone would wrongly succeed here with the earlier code.
    include.files["value.hlsli"] = "#define VALUE undefinedThing\n";
    SCompiled changed = compileText(source, "ps_5_0", "main", nullptr, &include);
    EXPECT_EQ(changed.result, TResult::Fail);
    EXPECT_NE(changed.messages.find("undefinedThing"), std::string::npos) << changed.messages;

    // Back to the first content, which must give the first code again, byte for byte, and not the
    // failure just seen.
    include.files["value.hlsli"] = "#define VALUE 0.25\n";
    SCompiled again = compileText(source, "ps_5_0", "main", nullptr, &include);
    EXPECT_EQ(again.result, TResult::Ok) << again.messages;
    EXPECT_EQ(again.code, first.code);
    // Taken just before the repeat, so that the requests of this one compile can be counted.
    const std::size_t asked = include.opened.size();
    SCompiled repeated = compileText(source, "ps_5_0", "main", nullptr, &include);
    EXPECT_EQ(repeated.code, first.code);
    // Exactly one more request: even when the outcome is already known, the handler is asked for
    // the header once, which is how a changed header is noticed.
    EXPECT_EQ(include.opened.size(), asked + 1);
    EXPECT_EQ(include.open_, include.closed);

    // Without its include the same text fails, and a different name or macro is another compilation.
    EXPECT_EQ(compileText(source, "ps_5_0").result, TResult::Fail);
    const SShaderMacro defines[] = {{"VALUE", "0.5"}, {nullptr, nullptr}};
    SCompiled defined = compileText("float4 main() : SV_Target { return VALUE; }", "ps_5_0", "main", defines);
    ASSERT_EQ(defined.result, TResult::Ok) << defined.messages;
    // Same text and same macro name with another value; the code must differ, so macro values have
    // to count in telling compilations apart.
    const SShaderMacro other[] = {{"VALUE", "0.75"}, {nullptr, nullptr}};
    EXPECT_NE(compileText("float4 main() : SV_Target { return VALUE; }", "ps_5_0", "main", other).code, defined.code);
    const char* wrong = "float4 main() : SV_Target { return missing; }";
    EXPECT_NE(compileText(wrong, "ps_5_0").messages.find("test.hlsl("), std::string::npos);
    // The same failing text under a new name must report the new name, not the test.hlsl of the
    // compile before it.
    SCompiled renamed = compileText(wrong, "ps_5_0", "main", nullptr, nullptr, 0, "renamed.hlsl");
    EXPECT_NE(renamed.messages.find("renamed.hlsl("), std::string::npos) << renamed.messages;
}

TEST(CompilerTest, RowMajorPackingFlagChangesTheDefaultMatrixLayout)
{
    const char* source = "cbuffer C : register(b0) { float4x4 m; };\n"
                         "float4 main(float4 p : POSITION) : SV_Position { return mul(p, m); }\n";
    // Compiles with the given flags and returns the class that reflection reports for the first
    // variable of the first buffer, the matrix m. The source names no row or column order, so only
    // the flags can change the answer.
    auto matrixClass = [&](std::uint32_t flags)
    {
        SCompiled c = compileText(source, "vs_5_0", "main", nullptr, nullptr, flags);
        CReflectionRef r(c.code);
        SShaderTypeDesc type;
        r->getConstantBufferByIndex(0)->getVariableByIndex(0)->getType()->getDesc(&type);
        return type.typeClass;
    };
    EXPECT_EQ(matrixClass(0), TVariableClass::MatrixColumns);
    EXPECT_EQ(matrixClass(CompileFlag::PackMatrixRowMajor), TVariableClass::MatrixRows);
}

TEST(CompilerTest, CreateBlobGivesAZeroedBufferOfTheSize)
{
    CBlob* blob = nullptr;
    // An odd size, so a buffer rounded up to a multiple of 4 or 16 would report something other
    // than 37.
    ASSERT_EQ(createBlob(37, &blob), TResult::Ok);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->getBufferSize(), 37u);
    const auto* p = static_cast<const std::uint8_t*>(blob->getBufferPointer());
    EXPECT_TRUE(std::all_of(p, p + 37, [](std::uint8_t b) { return b == 0; }));
    // The new blob holds one reference. addRef makes two, the first release returns 1 and the
    // second returns 0; after that the pointer must not be used.
    blob->addRef();
    EXPECT_EQ(blob->release(), 1u);
    EXPECT_EQ(blob->release(), 0u);
    EXPECT_EQ(createBlob(4, nullptr), TResult::InvalidArg);
}

TEST(CompilerTest, ParallelCompilationsGiveWhatSerialOnesGive)
{
    // The device layer compiles batches on the thread pool.
    const std::vector<std::pair<const char*, const char*>> jobs = {
        {VertexSource, "vs_5_0"}, {PixelSource, "ps_4_0"}, {GeometrySource, "gs_5_0"}, {ComputeSource, "cs_5_0"},
        {"float4 main() : SV_Target { return missing; }", "ps_5_0"}};
    // The serial results are the reference for the parallel ones. The last job fails on purpose,
    // so error messages are compared as well as code.
    std::vector<SCompiled> serial;
    for (const auto& [source, target] : jobs)
    {
        serial.push_back(compileText(source, target));
    }
    constexpr int Threads = 6;
    // Sized in full before any thread starts and not resized later. Each thread writes only to its
    // own element parallel[t], so the results need no lock.
    std::vector<std::vector<SCompiled>> parallel(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
    {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 4; ++round)
                {
                    for (std::size_t j = 0; j < jobs.size(); ++j)
                    {
                        // Starts each thread at a different job so that different sources compile
                        // side by side: with five jobs, thread 2 runs 2, 3, 4, 0, 1, and thread 5
                        // wraps round to start at job 0.
                        std::size_t k = (j + std::size_t(t)) % jobs.size();
                        SCompiled c = compileText(jobs[k].first, jobs[k].second);
                        // Only the first round is kept for comparison; the other three just keep
                        // up the load.
                        if (round == 0)
                        {
                            // Runs for each job of the round, but only the first call grows the
                            // vector. Later calls find the size already right and leave the stored
                            // results alone.
                            parallel[t].resize(jobs.size());
                            parallel[t][k] = std::move(c);
                        }
                    }
                }
            });
    }
    // The results may be read only after all threads have been joined.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (int t = 0; t < Threads; ++t)
    {
        for (std::size_t j = 0; j < jobs.size(); ++j)
        {
            EXPECT_EQ(parallel[t][j].result, serial[j].result) << t << " " << j;
            EXPECT_EQ(parallel[t][j].code, serial[j].code) << t << " " << j;
            EXPECT_EQ(parallel[t][j].messages, serial[j].messages) << t << " " << j;
        }
    }
    // Guards the comparison itself: had the faulty source compiled, equal results would no longer
    // cover the failure path.
    EXPECT_EQ(serial.back().result, TResult::Fail);
}

namespace
{
    // The front end's worker processes of this process: its children started with the worker variable.
    std::vector<pid_t> frontEndWorkers()
    {
        std::vector<pid_t> workers;
        // Linux lists children under the thread that created them, so the threads of this process
        // are all walked; looking at the main thread alone would miss workers started from another
        // one.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::ifstream children(task.path() / "children");
            for (pid_t child = 0; children >> child;)
            {
                // A child that has exited since it was listed gives an empty or unreadable file,
                // matches nothing and is skipped.
                std::ifstream environment("/proc/" + std::to_string(child) + "/environ", std::ios::binary);
                const std::string variables((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
                // Entries in environ end with a zero byte. Including it in the search makes the
                // value exactly 1, so a setting such as 10 does not match.
                if (variables.find(std::string("ORVANE_HLSL_FRONT_END_WORKER=1") + '\0') != std::string::npos)
                {
                    workers.push_back(child);
                }
            }
        }
        return workers;
    }
} // namespace

// A worker that never answers (stopped here, as a hung one would be) is killed at the time-out and the compile
// fails with a message; the next compile gets a fresh worker.
TEST(CompilerTest, AHungFrontEndWorkerIsKilledAndTheCompileFails)
{
    // Seed and process id make the text differ from run to run, and the idle, hung and after lines
    // make the three compiles differ from each other. A repeated text could be answered from a
    // kept compilation without reaching a worker, and nothing would hang.
    const std::string unique = "// " + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + " " +
                               std::to_string(getpid()) + "\n";
    // Run only for its side effect: it leaves a worker idle for the next step to stop.
    ASSERT_EQ(compileText(unique + "// idle\n" + VertexSource, "vs_5_0").result, TResult::Ok);
    const std::vector<pid_t> stopped = frontEndWorkers();
    ASSERT_FALSE(stopped.empty()) << "the compile left no idle worker";
    // All of them are stopped, since the test cannot tell which one the next compile will take. A
    // stopped process stays alive and keeps its connections open, so the compiler sees silence,
    // not an exit.
    for (pid_t worker : stopped)
    {
        kill(worker, SIGSTOP);
    }
    // The time-out applies to the whole process, so the old value is kept and put back for the
    // tests that follow.
    const std::chrono::milliseconds kept = Detail::getFrontEndTimeout();
    Detail::setFrontEndTimeout(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    SCompiled hung = compileText(unique + "// hung\n" + VertexSource, "vs_5_0", "main", nullptr, nullptr, 0, "hung.hlsl");
    const auto took = std::chrono::steady_clock::now() - start;
    // Restored before the checks, so the tests that follow get the old time-out whatever the
    // outcome here.
    Detail::setFrontEndTimeout(kept);
    // The ones the compile did not take would hang the next compiles: they go.
    for (pid_t worker : stopped)
    {
        // SIGKILL also ends a stopped process, so no SIGCONT is needed first.
        kill(worker, SIGKILL);
    }
    EXPECT_EQ(hung.result, TResult::Fail);
    EXPECT_NE(hung.messages.find("hung.hlsl: error: compilation failed: the HLSL front end did not answer within 200 ms "
                                 "and was stopped"),
              std::string::npos)
        << hung.messages;
    // A wide margin over the 200 ms, so a busy machine passes while a compile that ignores the
    // time-out does not.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The workers seen earlier are gone by now, so this new text also shows that the compiler can
    // go on without them.
    EXPECT_EQ(compileText(unique + "// after\n" + VertexSource, "vs_5_0").result, TResult::Ok);
}

// Sources on which the front end itself crashes: each is a compile error, and compiling goes on.
TEST(CompilerTest, SourcesThatCrashTheFrontEndFailWithAMessage)
{
    const std::pair<const char*, const char*> inputs[] = {
        {"param-array-size-self.hlsl", "vs_5_0"},     {"entry-empty-struct-param.hlsl", "vs_4_0"},
        {"gs-returning-struct.hlsl", "gs_5_0"},       {"mul-float1-matrix.hlsl", "vs_5_0"},
        {"cbuffer-member-redeclared.hlsl", "vs_5_0"},
    };
    for (const auto& [file, target] : inputs)
    {
        std::ifstream in(std::string(ORVANE_TEST_DIR) + "/Data/Malformed/" + file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened reads as empty and is caught here, before substr(1),
        // which throws on an empty string.
        ASSERT_GT(bytes.size(), 1u) << file;
        // The first byte chose the profile in the fuzzer that found them; the text follows.
        const std::string source = bytes.substr(1);
        SCompiled bad = compileText(source, target, "main", nullptr, nullptr, 0, file);
        EXPECT_EQ(bad.result, TResult::Fail) << file;
        EXPECT_TRUE(bad.code.empty()) << file;
        EXPECT_NE(bad.messages.find(std::string(file) + ": error: "), std::string::npos) << bad.messages;
        EXPECT_EQ(compileText(VertexSource, "vs_5_0").result, TResult::Ok) << "after " << file;
    }

    // A crash inside an include still closes every file the handler opened.
    CMemoryInclude include;
    // The array size refers to the parameter being declared, and the text sits in a header so that
    // the front end fails while an include is open.
    include.files["bad.hlsli"] = "void f(int i[&i]);\n";
    SCompiled inside = compileText("#include \"bad.hlsli\"\n" + std::string(VertexSource), "vs_5_0", "main", nullptr,
                                   &include);
    EXPECT_EQ(inside.result, TResult::Fail);
    // Exact counts instead of a mere balance: 0 and 0 would also be equal, but would mean that the
    // header was never reached.
    EXPECT_EQ(include.open_, 1);
    EXPECT_EQ(include.closed, 1);
}

TEST(CompilerTest, OneTextUnderManyNamesGivesEachNameItsOwnResult)
{
    // Renderers compile one text under many names; kept compilations must not show another name.
    const std::string clean = "float4 main() : SV_Target { return 0.375; }\n";
    SCompiled first = compileText(clean, "ps_5_0", "main", nullptr, nullptr, 0, "first.hlsl");
    ASSERT_EQ(first.result, TResult::Ok) << first.messages;
    SCompiled second = compileText(clean, "ps_5_0", "main", nullptr, nullptr, 0, "second.hlsl");
    // Without debug data the name leaves no trace in the code, so two names must give identical
    // bytes.
    EXPECT_EQ(second.code, first.code);
    EXPECT_TRUE(second.messages.empty()) << second.messages;

    const std::string warned = "float4 main() : SV_Target { [fastopt] for (int i = 0; i < 2; ++i) {} return 0.375; }\n";
    for (const char* name : {"first.hlsl", "second.hlsl"})
    {
        SCompiled w = compileText(warned, "ps_5_0", "main", nullptr, nullptr, 0, name);
        ASSERT_EQ(w.result, TResult::Ok) << w.messages;
        EXPECT_NE(w.messages.find(std::string(name) + "(1): warning: "), std::string::npos) << w.messages;
        // Looks for the other name of the pair: under first.hlsl the word second must not occur,
        // and the reverse. The std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(w.messages.find(name == std::string("first.hlsl") ? "second" : "first"), std::string::npos)
            << w.messages;
    }
    // Debug data holds the name.
    SCompiled debugFirst = compileText(clean, "ps_5_0", "main", nullptr, nullptr, CompileFlag::Debug, "first.hlsl");
    SCompiled debugSecond = compileText(clean, "ps_5_0", "main", nullptr, nullptr, CompileFlag::Debug, "second.hlsl");
    ASSERT_EQ(debugSecond.result, TResult::Ok) << debugSecond.messages;
    // The same text under the same flags must now differ, so a result kept for one name cannot be
    // handed out for another when debug data is asked for.
    EXPECT_NE(debugSecond.code, debugFirst.code);

    // The main file's name is the includer of its own includes: named like one of its headers, the headers
    // after that one get that header as their parent.
    CMemoryInclude include;
    include.files["a.hlsli"] = "#define A 1\n";
    include.files["b.hlsli"] = "#define B 2\n";
    const std::string source =
        "#include \"a.hlsli\"\n#include \"b.hlsli\"\nfloat4 main() : SV_Target { return A + B; }\n";
    ASSERT_EQ(compileText(source, "ps_5_0", "main", nullptr, &include, 0, "main.hlsl").result, TResult::Ok);
    // Both headers are included by the main file, so neither has a parent while the main file's
    // name matches no header.
    ASSERT_EQ(include.parents, (std::vector<const void*>{nullptr, nullptr}));
    ASSERT_EQ(compileText(source, "ps_5_0", "main", nullptr, &include, 0, "a.hlsli").result, TResult::Ok);
    // The handler keeps its record across compiles: entries 0 and 1 are from main.hlsl, entries 2
    // and 3 from the compile named a.hlsli.
    ASSERT_EQ(include.parents.size(), 4u);
    // When the first header is requested, nothing has been opened under the name a.hlsli yet, so
    // the parent is still null.
    EXPECT_EQ(include.parents[2], nullptr);
    // By now a.hlsli has been opened, and the main file shares its name, so the request for
    // b.hlsli carries that header's data. A result kept from the main.hlsl compile must not hide
    // this difference from the handler.
    EXPECT_EQ(include.parents[3], include.files["a.hlsli"].data());
    EXPECT_EQ(include.open_, include.closed);
}
