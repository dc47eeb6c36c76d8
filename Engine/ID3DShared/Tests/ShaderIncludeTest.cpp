/*
 * Checks how the shader include handler finds its files: registered headers first, then the
 * current folder, the base path, the shader library and the engine folder. The fixture builds
 * these folders inside the test's own folder, points the two aliases at them and moves the process
 * into "cwd". Each lookup opens an include, copies its text and closes it again, and the last test
 * lets the shader compiler drive the same open and close calls.
 */
#include "ID3DShared/CD3DShaderIncludeFromDisk.h"
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/IRenderer.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <filesystem>

namespace Orvane::Engine::Testing
{
using Platform::TResult;

namespace
{
    class ShaderInclude : public CD3DKernelTest
    {
    protected:
        void SetUp() override
        {
            // The kernel has to be up before the renderer is installed; uninstallAll in the base
            // TearDown takes both down again.
            CD3DKernelTest::SetUp();
            installIRenderer();
            for (const char* folder : {"base", "lib", "engine", "cwd"})
            {
                std::filesystem::create_directories(m_folder / folder);
            }
            CFileUtils::setAlias("StdShaderLib", CString((m_folder / "lib").c_str()));
            CFileUtils::setAlias("Engine", CString((m_folder / "engine").c_str()));
            // The current folder belongs to the whole process, so the old one is kept for
            // TearDown.
            m_previous = std::filesystem::current_path();
            std::filesystem::current_path(m_folder / "cwd");
        }

        void TearDown() override
        {
            // Leaves the test's folder before the fixture removes it, and lets the next test start
            // where this one did.
            std::filesystem::current_path(m_previous);
            CD3DKernelTest::TearDown();
        }

        // The text the handler serves for a name, or "<fail>".
        static std::string served(CD3DShaderIncludeFromDisk& include, const char* name)
        {
            const void* data = nullptr;
            std::uint32_t size = 0;
            if (include.open(D3DCompiler::TIncludeType::Local, name, nullptr, &data, &size) != TResult::Ok)
            {
                return "<fail>";
            }
            // The text is copied because the data belongs to the handler and ends with close.
            std::string text(static_cast<const char*>(data), size);
            // The terminator lies one past the reported size and is not counted in it. The check
            // also needs a real pointer for an empty file, whose size is 0.
            EXPECT_EQ(static_cast<const char*>(data)[size], 0) << "NUL-terminated";
            EXPECT_EQ(include.close(data), TResult::Ok);
            return text;
        }

        std::filesystem::path m_previous;
    };
} // namespace

TEST_F(ShaderInclude, RegisteredHeadersComeFirstThenTheFoldersInOrder)
{
    // Each name lies in two neighbouring folders of the search order and each file holds its
    // folder's name, so the text served tells which folder won. "base.fxh", for example, lies in
    // base and lib and must give "base".
    writeText(m_folder / "cwd/both.fxh", "cwd");
    writeText(m_folder / "base/both.fxh", "base");
    writeText(m_folder / "base/base.fxh", "base");
    writeText(m_folder / "lib/base.fxh", "lib");
    writeText(m_folder / "lib/lib.fxh", "lib");
    writeText(m_folder / "engine/lib.fxh", "engine");
    writeText(m_folder / "engine/engine.fxh", "engine");
    writeText(m_folder / "base/memory.fxh", "file");

    // A header registered under the include's name is served from memory although the file exists.
    const std::string memoryName = m_folder / "base/memory.fxh";
    static const char headerText[] = "#define FROM_MEMORY 1\n";
    // The size leaves out the literal's terminator, so that the served text equals the header text
    // exactly.
    auto location = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(headerText, sizeof(headerText) - 1));
    // The include's full name is the key, so the lookup below has to pass the same absolute path.
    CNameManager::registerNamed(CNameTag(memoryName.c_str()), CNameTag("ShaderHeader"), location.get(), nullptr, false);

    CD3DShaderIncludeFromDisk include(CUCString(CString((m_folder / "base").c_str())));
    EXPECT_EQ(served(include, memoryName.c_str()), headerText);
    EXPECT_EQ(served(include, "both.fxh"), "cwd");
    EXPECT_EQ(served(include, "base.fxh"), "base");
    EXPECT_EQ(served(include, "lib.fxh"), "lib");
    EXPECT_EQ(served(include, "engine.fxh"), "engine");
    // Found in none of the four folders, the open fails instead of serving an empty text.
    EXPECT_EQ(served(include, "missing.fxh"), "<fail>");
    // An absolute name is taken alone at every step.
    EXPECT_EQ(served(include, (m_folder / "engine/engine.fxh").c_str()), "engine");

    // Without a base path the base folder is not searched.
    CD3DShaderIncludeFromDisk noBase;
    // The same name gave "base" above; without that step the search moves on to the library
    // folder.
    EXPECT_EQ(served(noBase, "base.fxh"), "lib");
    // An empty file is served as an empty text.
    writeText(m_folder / "lib/empty.fxh", "");
    // Empty must stay apart from missing, which would give "<fail>".
    EXPECT_EQ(served(noBase, "empty.fxh"), "");
}

TEST_F(ShaderInclude, BadArgumentsFail)
{
    CD3DShaderIncludeFromDisk include;
    const void* data = nullptr;
    std::uint32_t size = 0;
    // Both outputs are required: without either one the caller could not use the text.
    EXPECT_EQ(include.open(D3DCompiler::TIncludeType::Local, "x.fxh", nullptr, nullptr, &size), TResult::Fail);
    EXPECT_EQ(include.open(D3DCompiler::TIncludeType::Local, "x.fxh", nullptr, &data, nullptr), TResult::Fail);
    EXPECT_EQ(include.close(nullptr), TResult::Fail);
}

TEST_F(ShaderInclude, TheCompilerReadsIncludesThroughIt)
{
    // The file lies only in the library folder, so the compile succeeds only if the compiler asks
    // the handler and the handler resolves the alias.
    writeText(m_folder / "lib/colour.fxh", "float4 colour() { return float4(0.25, 0.5, 0.75, 1.0); }\n");
    const std::string source = "#include \"colour.fxh\"\nfloat4 PSMain() : SV_Target { return colour(); }\n";
    CD3DShaderIncludeFromDisk include;
    D3DCompiler::CBlob* code = nullptr;
    D3DCompiler::CBlob* errors = nullptr;
    EXPECT_EQ(D3DCompiler::compile(source.data(), source.size(), "main.psh", nullptr, &include, "PSMain", "ps_5_0", 0, 0,
                                   &code, &errors),
              TResult::Ok);
    ASSERT_NE(code, nullptr);
    code->release();
    // A successful compile may still return a blob of warnings. It is released and cleared so that
    // the next check on errors sees the second compile's result.
    if (errors != nullptr)
    {
        errors->release();
        errors = nullptr;
    }

    const std::string missing = "#include \"nowhere.fxh\"\nfloat4 PSMain() : SV_Target { return 1; }\n";
    EXPECT_NE(D3DCompiler::compile(missing.data(), missing.size(), "main.psh", nullptr, &include, "PSMain", "ps_5_0", 0,
                                   0, &code, &errors),
              TResult::Ok);
    ASSERT_NE(errors, nullptr);
    // The failed include must be named in the compiler's message, so that a shader author can tell
    // which file was not found.
    EXPECT_NE(std::string(static_cast<const char*>(errors->getBufferPointer())).find("nowhere.fxh"), std::string::npos);
    errors->release();
}
} // namespace Orvane::Engine::Testing
