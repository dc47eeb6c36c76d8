/*
 * Checks the shader cache on disk at two levels: through the library's compile and translate
 * calls, and directly on CDiskCache. For the first, shaderWork turns a fixed set of compilations
 * into one text, and this program starts itself again with the cache folder in its environment, so
 * that texts from separate processes can be compared byte by byte. The direct tests damage entry
 * files, let threads store and claim the same key, and kill a process that holds a claim. Each
 * test works in its own temporary folder, and file names and inodes tell which entries were
 * written.
 */
#include "ShaderTestUtil.h"

#include "Platform/D3DCompiler/Detail/DiskCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. runSecondProcess reads it to pass on the current
// environment.
extern char** environ;

using namespace Orvane::D3DCompiler;
using namespace Orvane::D3DCompiler::Test;
namespace fs = std::filesystem;

namespace
{
    // The library takes its cache folder from this variable. CCacheFolderScope sets it for this
    // process, runSecondProcess for the child.
    constexpr const char* FolderVariable = "ORVANE_SHADER_CACHE_DIR";
    // Set when this program runs as the second process of the cross-process test: the file for its results.
    constexpr const char* ChildOutputVariable = "ORVANE_SHADER_CACHE_TEST_OUTPUT";

    // Owns a fresh folder and deletes it with all its contents when the scope ends. If the folder
    // could not be made the path is empty, so tests assert on that before using it. A copy would
    // delete the same folder a second time.
    class CTempFolder
    {
    public:
        CTempFolder()
        {
            // mkdtemp writes the chosen name over the X's, so it needs a writable string, and
            // `pattern` holds the real path afterwards.
            std::string pattern = (fs::temp_directory_path() / "shader-cache-XXXXXX").string();
            m_path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        }
        ~CTempFolder()
        {
            std::error_code ignored;
            // The overload with an error code reports failure without throwing, which a destructor
            // must not do.
            fs::remove_all(m_path, ignored);
        }
        const std::string& path() const { return m_path; }

    private:
        std::string m_path;
    };

    // Points the library at a folder for the scope's length.
    class CCacheFolderScope
    {
    public:
        // Replaces a value that is already set. The destructor removes the variable and does not
        // bring an earlier value back.
        explicit CCacheFolderScope(const std::string& folder) { ::setenv(FolderVariable, folder.c_str(), 1); }
        ~CCacheFolderScope() { ::unsetenv(FolderVariable); }
    };

    // A file that cannot be opened reads as an empty string, so a result file that was never
    // written shows up as a failed comparison.
    std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Entry file -> inode: an entry written again gets a new inode (written aside and renamed over).
    std::map<std::string, ino_t> entries(const std::string& folder)
    {
        // An ordered map lets two snapshots be compared with ==, which covers both the set of
        // names and the inode of each.
        std::map<std::string, ino_t> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
        {
            struct stat st = {};
            const std::string name = fs::relative(e.path(), folder).string();
            // Skips the result files out1 to out3, which the cross-process test puts in the same
            // folder: rfind from position 0 is a prefix test. Other regular files count, so a
            // leftover temporary or claim file raises the size that tests check.
            if (e.is_regular_file() && name.rfind("out", 0) != 0 && ::stat(e.path().c_str(), &st) == 0)
            {
                out[name] = st.st_ino;
            }
        }
        return out;
    }

    // Serves includes from memory. The pointers handed out lead into the strings of `files`, so
    // the table must stay unchanged while an include is open, and close has nothing to free.
    class CTableInclude : public IInclude
    {
    public:
        std::map<std::string, std::string> files;

        TResult open(TIncludeType, const char* fileName, const void*, const void** data, std::uint32_t* bytes) override
        {
            auto found = files.find(fileName);
            if (found == files.end())
            {
                return TResult::Fail;
            }
            *data = found->second.data();
            *bytes = std::uint32_t(found->second.size());
            return TResult::Ok;
        }
        TResult close(const void*) override { return TResult::Ok; }
    };

    // Flattens a translation into text, so that two of them can be compared as strings and one can
    // travel through a file from the other process. A field that is not printed here can get lost
    // in the cache without a test noticing, so new fields belong here too.
    std::string describe(const STranslatedShader& t)
    {
        std::ostringstream out;
        out << int(t.kind) << '\n' << t.glsl << '\n';
        for (const SUniformBlock& b : t.uniformBlocks)
        {
            out << "cb " << b.reg << ' ' << b.glName << ' ' << b.d3dSize << ' ' << b.glSize;
            for (const SCopyRange& r : b.ranges)
            {
                out << ' ' << r.d3dOffset << ':' << r.glOffset << ':' << r.size;
            }
            out << '\n';
        }
        for (const SCombinedSampler& c : t.samplers)
        {
            out << "sampler " << c.glName << ' ' << c.textureReg << ' ' << c.samplerReg << ' ' << int(c.kind) << ' '
                << c.shadow << ' ' << c.count << ' ' << c.samplerArray << '\n';
        }
        for (const SImageBinding& i : t.images)
        {
            out << "image " << i.glName << ' ' << i.reg << ' ' << int(i.kind) << '\n';
        }
        for (const SStorageBuffer& b : t.storageBuffers)
        {
            out << "buffer " << b.glName << ' ' << b.reg << ' ' << b.uav << ' ' << b.stride << '\n';
        }
        // The separator after each list keeps inputs and outputs apart: a varying that moved from
        // one list to the other changes the text.
        for (const auto* list : {&t.inputs, &t.outputs})
        {
            for (const SVarying& v : *list)
            {
                out << "varying " << v.semantic << v.index << ' ' << v.location << ' ' << v.glName << ' '
                    << v.components << ' ' << int(v.componentType) << ' ' << v.systemValue << '\n';
            }
            out << "--\n";
        }
        out << t.threadGroup[0] << ' ' << t.threadGroup[1] << ' ' << t.threadGroup[2] << '\n';
        return out.str();
    }

    // Compilations and translations whose inputs differ in one thing each, so that a key missing any input
    // would serve one of them another's result. Everything they give, as text.
    std::string shaderWork(const std::string& includeText)
    {
        CTableInclude include;
        include.files["common.hlsli"] = includeText;
        const std::string withInclude =
            "#include \"common.hlsli\"\ncbuffer C : register(b0) { float4x4 m; float4 tint; };\n"
            "Texture2D t : register(t1); SamplerState s : register(s2);\n"
            "struct V { float4 p : SV_Position; float2 uv : TEXCOORD0; };\n"
            "V vmain(float3 p : POSITION, float2 uv : TEXCOORD0) { V v; v.p = mul(float4(p, SCALE), m); v.uv = uv; "
            "return v; }\n"
            "float4 pmain(V v) : SV_Target { return t.Sample(s, v.uv) * tint * SCALE; }\n";
        const std::string broken = "float4 main() : SV_Target { return missingThing; }\n";
        // The pair of null pointers ends the macro list.
        const SShaderMacro half[] = {{"EXTRA", "0.5"}, {nullptr, nullptr}};
        const SShaderMacro quarter[] = {{"EXTRA", "0.25"}, {nullptr, nullptr}};
        const std::string defined = "float4 main() : SV_Target { return EXTRA; }\n";
        // What varies: entry point and target, then ps_5_0 against ps_4_0, an include handler
        // against none, flags 0 against 8, EXTRA as 0.5 against 0.25, and for the broken source
        // "one.hlsl" against "two.hlsl". Failing compilations take part as well, so their messages
        // are compared like any other result.
        const SCompiled compiled[] = {
            compileText(withInclude, "vs_5_0", "vmain", nullptr, &include),
            compileText(withInclude, "ps_5_0", "pmain", nullptr, &include),
            compileText(withInclude, "ps_4_0", "pmain", nullptr, &include),
            compileText(withInclude, "ps_5_0", "pmain", nullptr, nullptr),
            compileText(withInclude, "vs_5_0", "vmain", nullptr, &include, 1u << 3 /* row major */),
            compileText(defined, "ps_5_0", "main", half),
            compileText(defined, "ps_5_0", "main", quarter),
            compileText(broken, "ps_5_0", "main", nullptr, nullptr, 0, "one.hlsl"),
            compileText(broken, "ps_5_0", "main", nullptr, nullptr, 0, "two.hlsl"),
        };
        std::ostringstream out;
        for (const SCompiled& c : compiled)
        {
            // The code is binary and may hold newlines or the separator itself. Its size is
            // printed first, and the result files are written and read in binary mode so that the
            // bytes survive.
            out << "compile " << std::uint32_t(c.result) << ' ' << c.code.size() << '\n'
                << std::string(c.code.begin(), c.code.end()) << '\n'
                << c.messages << "\n==\n";
            // Each compilation is translated for two following stages, so a translation key
            // without `next` would give the second the first one's result. Without code
            // translateShader is not called, and the text records a failure with an empty error.
            for (TShaderKind next : {TShaderKind::Pixel, TShaderKind::Geometry})
            {
                STranslatedShader t;
                std::string error;
                const bool ok = !c.code.empty() && translateShader(c.code.data(), c.code.size(), t, error, next);
                out << "translate " << ok << ' ' << error << '\n' << (ok ? describe(t) : std::string()) << "==\n";
            }
        }
        return out.str();
    }

    // Shared by both processes: the child works from this same text, so its results can be
    // compared with the parent's.
    const char* const IncludeText = "#define SCALE 1.0\n";

    // Runs this program's cross-process test in a second process with the cache in `folder`; its results go to `output`.
    bool runSecondProcess(const std::string& folder, const std::string& output)
    {
        // The strings are copied because two variables are replaced, and leaving the old values in
        // would give the child two entries of the same name.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            // Without this run's sharding the filter's one test always runs there.
            const std::string entry = *e;
            // The "=" belongs to the prefix, so a variable whose name merely starts the same way
            // is kept. GTEST_ has none and removes the whole family.
            if (entry.rfind(std::string(FolderVariable) + "=", 0) != 0 &&
                entry.rfind(std::string(ChildOutputVariable) + "=", 0) != 0 && entry.rfind("GTEST_", 0) != 0)
            {
                env.push_back(entry);
            }
        }
        env.push_back(std::string(FolderVariable) + "=" + folder);
        env.push_back(std::string(ChildOutputVariable) + "=" + output);
        // posix_spawn wants an array of pointers ended by a null. They point into the strings of
        // `env`, so `env` must be complete first: a later push_back could move the strings and
        // leave the pointers dangling.
        std::vector<char*> envp;
        for (std::string& e : env)
        {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // Linux's link to the running program, so the child is the same binary with the same cache
        // code.
        std::string program = "/proc/self/exe";
        // Must match the test's name below. If it selects nothing, the output file is not written
        // and the parent's comparison fails.
        std::string filter = "--gtest_filter=ShaderDiskCacheTest.AnotherProcessIsServedExactlyWhatThisOneComputed";
        char* argv[] = {program.data(), filter.data(), nullptr};
        // Its own report would only repeat this test's name.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawn returns the error number itself and does not report through errno.
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            return false;
        }
        int status = 0;
        // A signal can interrupt the wait. Leaving the loop then would keep `status` at 0, which
        // reads as a clean exit.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
} // namespace

// Runs in two roles. The parent computes a reference, starts children on one folder, and compares
// their result files and the entries' inodes; a child, recognised by ChildOutputVariable, only
// does the work and writes it out.
TEST(ShaderDiskCacheTest, AnotherProcessIsServedExactlyWhatThisOneComputed)
{
    // Returning here also keeps the child from starting children of its own.
    if (const char* output = std::getenv(ChildOutputVariable))
    {
        // The second process: do the work with the cache the first one named, and hand the results back.
        std::ofstream(output, std::ios::binary) << shaderWork(IncludeText);
        return;
    }
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string computed = shaderWork(IncludeText);

    // The first process computes and keeps every result; the second is served all of them from the folder.
    ASSERT_TRUE(runSecondProcess(folder.path(), folder.path() + "/out1"));
    EXPECT_TRUE(readFile(folder.path() + "/out1") == computed) << "the first process computed another result";
    const auto kept = entries(folder.path());
    // shaderWork makes nine compilations and up to two translations of each that gave code. The
    // bound is a floor, so more entries are fine.
    EXPECT_GE(kept.size(), 9u + 9u);
    // Equal text alone would not prove a hit, since computing again gives the same text. The
    // unchanged inodes checked below show that nothing was rewritten.
    ASSERT_TRUE(runSecondProcess(folder.path(), folder.path() + "/out2"));
    EXPECT_TRUE(readFile(folder.path() + "/out2") == computed) << "the kept results differ from the computed ones";
    EXPECT_EQ(entries(folder.path()), kept) << "an entry was computed again or added";

    // Damaged entries are computed again and replaced, and what the caller sees stays the same.
    int damaged = 0;
    // The entries take turns at three kinds of damage: numbers 0, 3, 6 are cut to half, 1, 4, 7
    // get one flipped bit, and 2, 5, 8 are emptied. With 18 entries each kind occurs six times.
    for (const auto& [name, inode] : kept)
    {
        const std::string path = folder.path() + "/" + name;
        std::string bytes = readFile(path);
        if (damaged % 3 == 0)
        {
            bytes.resize(bytes.size() / 2);
        }
        else if (damaged % 3 == 1)
        {
            // The length stays the same, so only a check of the contents can notice this.
            bytes[bytes.size() / 2] ^= 0x20;
        }
        else
        {
            bytes.clear();
        }
        // Truncating in place keeps the inode, so a different inode later can only come from the
        // cache replacing the file, not from this damage.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ++damaged;
    }
    ASSERT_TRUE(runSecondProcess(folder.path(), folder.path() + "/out3"));
    EXPECT_TRUE(readFile(folder.path() + "/out3") == computed) << "damaged entries changed the results";
    const auto replaced = entries(folder.path());
    // Equal counts come first. A name that was not there before would then make kept.at throw,
    // which fails the test too.
    ASSERT_EQ(replaced.size(), kept.size());
    for (const auto& [name, inode] : replaced)
    {
        EXPECT_NE(inode, kept.at(name)) << name << " was not written again";
    }

    // An include whose bytes changed is not served the kept result, in this process or another one.
    const std::string changed = "#define SCALE 2.0\n";
    // The changed text has the same length as IncludeText and differs in one digit, so a key built
    // from the include's name or size would be caught. The expected result is computed before the
    // variable points at the folder that holds the old entries.
    const std::string expected = shaderWork(changed);
    EXPECT_TRUE(expected != computed);
    {
        CCacheFolderScope scope(folder.path());
        EXPECT_TRUE(shaderWork(changed) == expected) << "a result kept for other include bytes was served";
    }
}

// Uses CDiskCache directly, without the compiler: first a plain miss, store and load, then similar
// keys, damaged files and a folder that cannot exist.
TEST(ShaderDiskCacheTest, DamagedEntriesAreIgnoredAndDifferentKeysNeverMeet)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // None of these folders exists yet. The first load must simply miss, and the store must create
    // the whole chain.
    Detail::CDiskCache cache(folder.path() + "/made/on/first/store");
    std::string payload;
    EXPECT_FALSE(cache.load("kind", "key", payload));
    cache.store("kind", "key", "the payload");
    ASSERT_TRUE(cache.load("kind", "key", payload));
    EXPECT_EQ(payload, "the payload");
    // An empty payload is a valid entry: the return value tells a hit from a miss, not the
    // payload's size. `payload` still holds the previous text, so the check also shows that load
    // replaces it.
    cache.store("kind", "", std::string());
    ASSERT_TRUE(cache.load("kind", "", payload));
    EXPECT_EQ(payload, "");

    // Keys and kinds that a plain concatenation would confuse stay apart.
    const std::pair<const char*, const char*> keys[] = {{"kind", "key2"}, {"kin", "dkey"}, {"kind2", "key"},
                                                        {"kindkey", ""}, {"other", "key"}};
    for (const auto& [kind, key] : keys)
    {
        // For example "kin" with "dkey" joins to the same "kindkey" as "kind" with "key", yet
        // needs a path of its own.
        EXPECT_NE(cache.path(kind, key), cache.path("kind", "key"));
        EXPECT_FALSE(cache.load(kind, key, payload)) << kind << "/" << key;
    }

    const std::string path = cache.path("kind", "key");
    const std::string good = readFile(path);
    // Each case starts from the intact bytes in `good`. Offsets 40 and 48 depend on the entry's
    // layout, with 48 lying in the payload, so a change of the header's size must be followed
    // here. The last case is an intact entry stored under another key: no damage check refuses it,
    // the key has to be compared.
    const struct
    {
        const char* what;
        std::string bytes;
    } damages[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 40)},
        {"payload byte flipped", [&] { std::string b = good; b[48] ^= 1; return b; }()},
        {"trailing byte", good + "x"},
        {"bad magic", [&] { std::string b = good; b[0] = 'X'; return b; }()},
        {"another entry's bytes", readFile(cache.path("kind", ""))},
    };
    for (const auto& d : damages)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << d.bytes;
        // A marker value, to show that a refused entry leaves the caller's string untouched.
        payload = "unchanged";
        EXPECT_FALSE(cache.load("kind", "key", payload)) << d.what;
        EXPECT_EQ(payload, "unchanged") << d.what;
        // The damaged entry is computed again, under a claim.
        Detail::CDiskCache::CClaim claim;
        // The claim lives for one turn of the loop. The next turn expects to get it for the same
        // entry, so it has to be given up when the object goes out of scope.
        EXPECT_FALSE(cache.loadOrClaim("kind", "key", payload, claim)) << d.what;
        EXPECT_TRUE(claim.held()) << d.what;
    }
    cache.store("kind", "key", "again");
    ASSERT_TRUE(cache.load("kind", "key", payload));
    EXPECT_EQ(payload, "again");

    // A folder that cannot be made keeps nothing, and says nothing.
    Detail::CDiskCache nowhere(path + "/below-a-file");
    // `path` is the entry file stored above, and no folder can be made beneath a regular file,
    // whatever the user's rights.
    nowhere.store("kind", "key", "x");
    EXPECT_FALSE(nowhere.load("kind", "key", payload));
    // Nor can it be claimed there: the caller computes at once.
    Detail::CDiskCache::CClaim claim;
    EXPECT_FALSE(nowhere.loadOrClaim("kind", "key", payload, claim));
    EXPECT_FALSE(claim.held());
}

// Six threads store different payloads under one key and read it back at once. A load may return
// another writer's payload, but it must be one of the six in full.
TEST(ShaderDiskCacheTest, ConcurrentWritersLeaveWholeEntriesOnly)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Detail::CDiskCache cache(folder.path());
    // Large payloads, so that a reader of a half-written file would see one.
    std::vector<std::string> payloads;
    for (char c = 'a'; c < 'a' + 6; ++c)
    {
        // Each payload repeats one letter and has its own length, 'c' for instance 200000 + 2 *
        // 1000 = 202000 bytes. A cut file or a mix of two writers therefore equals none of them.
        payloads.push_back(std::string(200000 + (c - 'a') * 1000, c));
    }
    std::atomic<int> bad{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < payloads.size(); ++w)
    {
        // `w` is captured by value because the loop goes on changing it. `payloads` is shared by
        // reference, which works since it is no longer modified.
        threads.emplace_back(
            [&, w]
            {
                for (int i = 0; i < 40; ++i)
                {
                    cache.store("kind", "shared key", payloads[w]);
                    std::string payload;
                    if (cache.load("kind", "shared key", payload))
                    {
                        ++served;
                        bad += std::find(payloads.begin(), payloads.end(), payload) == payloads.end() ? 1 : 0;
                    }
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
    // 6 * 40 = 240: a load right after a store must hit, so replacing an entry may leave no moment
    // in which the key has none.
    EXPECT_EQ(served.load(), int(payloads.size()) * 40);
    // No temporary file is left behind.
    EXPECT_EQ(entries(folder.path()).size(), 1u);
}

// Plants three neighbours in the cache folder and checks, after a store and a load, that just the
// folder with a name of 16 hex digits is gone.
TEST(ShaderDiskCacheTest, OnlyTheCurrentCodesEntriesAreKept)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path old = fs::path(folder.path()) / "0123456789abcdef";
    const fs::path unrelated = fs::path(folder.path()) / "notes";
    fs::create_directories(old);
    fs::create_directories(unrelated);
    // These temporary streams close at the end of their statements, so the files are complete
    // before the cache looks at the folder.
    std::ofstream(old / "entry") << "kept by other code";
    std::ofstream(unrelated / "entry") << "not ours";
    // Has the same form of name as `old` but is a regular file, so the name alone must not decide
    // what is removed.
    std::ofstream(fs::path(folder.path()) / "0123456789abcdee") << "a file, not a version's folder";

    Detail::CDiskCache cache(folder.path());
    cache.store("kind", "key", "payload");
    std::string payload;
    ASSERT_TRUE(cache.load("kind", "key", payload));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(unrelated / "entry"));
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "0123456789abcdee"));
}

TEST(ShaderDiskCacheTest, OneOfManyComputesAMissingEntryWhileTheOthersWaitForIt)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Detail::CDiskCache cache(folder.path());
    constexpr int Workers = 6;
    std::atomic<int> ready{0};
    std::atomic<int> computed{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w)
    {
        threads.emplace_back(
            [&]
            {
                // Holds every thread until all six have started, so that they ask for the entry at
                // nearly the same time.
                ++ready;
                while (ready.load() < Workers)
                {
                    std::this_thread::yield();
                }
                std::string payload;
                Detail::CDiskCache::CClaim claim;
                // True means the entry was served, whether after waiting or at once to a late
                // thread. The limit of 60 seconds is far above the 100 ms of work below, so
                // waiters should not give up and compute as well.
                if (cache.loadOrClaim("kind", "key", payload, claim, std::chrono::seconds(60)))
                {
                    served += payload == "the result" ? 1 : 0;
                    return;
                }
                ++computed;
                EXPECT_TRUE(claim.held());
                // Keeps the entry missing but claimed for a while, so that the others really have
                // to wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The store comes before `claim` goes out of scope. The other way round, a waiter
                // could get the claim while the entry is still missing and compute it a second
                // time.
                cache.store("kind", "key", "the result");
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(computed.load(), 1);
    EXPECT_EQ(served.load(), Workers - 1);
    // The claim went with its holder: only the entry is left.
    EXPECT_EQ(entries(folder.path()).size(), 1u);
}

// Covers a holder that lives but never stores, where the time limit has to end the wait, and a
// holder that is killed, where its claim has to become free without waiting for the limit.
TEST(ShaderDiskCacheTest, AClaimWhoseHolderHangsOrDiesHoldsNobodyUpForLong)
{
    using Clock = std::chrono::steady_clock;
    CTempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Detail::CDiskCache cache(folder.path());
    std::string payload;

    // A holder that never stores: the others give up waiting and compute themselves, unclaimed. Other entries
    // are not held up at all.
    {
        Detail::CDiskCache::CClaim hung;
        ASSERT_FALSE(cache.loadOrClaim("kind", "hung", payload, hung));
        ASSERT_TRUE(hung.held());
        // Holder and waiter are in the same thread here, so a claim has to exclude other CClaim
        // objects and not just other processes.
        Detail::CDiskCache::CClaim waiter;
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(cache.loadOrClaim("kind", "hung", payload, waiter, std::chrono::milliseconds(150)));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
        EXPECT_FALSE(waiter.held());
        // `hung` is still held, so getting this claim shows that claims are per entry.
        Detail::CDiskCache::CClaim other;
        EXPECT_FALSE(cache.loadOrClaim("kind", "other", payload, other, std::chrono::seconds(60)));
        EXPECT_TRUE(other.held());
    }

    // A process that dies holding a claim leaves its file, which the next one takes over at once.
    const std::string claimFile = cache.path("kind", "dead") + ".claim";
    // Through this pipe the child reports whether it has the lock. The parent blocks on it, so its
    // own attempt cannot come before the child's.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        // The child locks the file itself and does not use CClaim, so the ".claim" suffix and the
        // use of flock must agree with the cache. open creates no folders: the entry's folder has
        // to exist by now.
        const int fd = ::open(claimFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        // The child must not leave this block: it would run the rest of the test and delete the
        // parent's folder in CTempFolder's destructor. pause returns after a handled signal, hence
        // the loop.
        for (;;)
        {
            ::pause();
        }
    }
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(held, 'y');
    {
        Detail::CDiskCache::CClaim waiter;
        EXPECT_FALSE(cache.loadOrClaim("kind", "dead", payload, waiter, std::chrono::milliseconds(50)));
        EXPECT_FALSE(waiter.held()) << "the living holder's claim was taken";
    }
    ::kill(holder, SIGKILL);
    // SIGKILL leaves the child no chance to clean up: the kernel drops the flock with the
    // descriptor, but the file stays. Waiting for the child makes sure the lock is gone before the
    // next claim.
    int status = 0;
    while (::waitpid(holder, &status, 0) < 0 && errno == EINTR)
    {
    }
    EXPECT_TRUE(fs::exists(claimFile));
    const Clock::time_point start = Clock::now();
    Detail::CDiskCache::CClaim taker;
    EXPECT_FALSE(cache.loadOrClaim("kind", "dead", payload, taker, std::chrono::seconds(60)));
    EXPECT_TRUE(taker.held());
    // Far below the 60 seconds allowed above, so the claim was taken over and not waited out, with
    // room for a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    cache.store("kind", "dead", "computed after all");
    // Released by hand so that the file can be checked while `taker` is still in scope. Release
    // removes the claim file even though the dead process created it.
    taker.release();
    EXPECT_FALSE(fs::exists(claimFile));
    ASSERT_TRUE(cache.load("kind", "dead", payload));
    EXPECT_EQ(payload, "computed after all");
}
