#pragma once
// Helpers of the compiler tests: compile a source and keep the code and the messages.

#include "Platform/D3DCompiler/Compiler.h"
#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Test
{
    struct SCompiled
    {
        TResult result = TResult::Fail;
        std::vector<std::uint8_t> code;
        std::string messages;
    };

    inline SCompiled compileText(const std::string& source, const char* target, const char* entry = "main",
                                 const SShaderMacro* defines = nullptr, IInclude* include = nullptr,
                                 std::uint32_t flags = 0, const char* name = "test.hlsl")
    {
        SCompiled out;
        CBlob* code = nullptr;
        CBlob* errors = nullptr;
        out.result = compile(source.data(), source.size(), name, defines, include, entry, target, flags, 0, &code,
                             &errors);
        if (code != nullptr)
        {
            auto* p = static_cast<const std::uint8_t*>(code->getBufferPointer());
            out.code.assign(p, p + code->getBufferSize());
            code->release();
        }
        if (errors != nullptr)
        {
            // The text ends with a NUL that the size counts.
            const char* text = static_cast<const char*>(errors->getBufferPointer());
            EXPECT_EQ(text[errors->getBufferSize() - 1], '\0');
            out.messages = text;
            errors->release();
        }
        return out;
    }

    // Counted reflection released at scope end.
    class CReflectionRef
    {
    public:
        explicit CReflectionRef(const std::vector<std::uint8_t>& code)
        {
            m_result = reflect(code.data(), code.size(), &m_p);
        }
        ~CReflectionRef()
        {
            if (m_p != nullptr)
            {
                m_p->release();
            }
        }
        CReflectionRef(const CReflectionRef&) = delete;
        CReflectionRef& operator=(const CReflectionRef&) = delete;
        CShaderReflection* operator->() const { return m_p; }
        CShaderReflection* get() const { return m_p; }
        TResult result() const { return m_result; }

    private:
        CShaderReflection* m_p = nullptr;
        TResult m_result = TResult::Fail;
    };
} // namespace Orvane::D3DCompiler::Test

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Orvane::D3DCompiler::Test
{
    struct SToolRun
    {
        int exitCode = -1;
        std::string output;
    };

    // Runs the reference GLSL front end (glslangValidator) on GLSL text; `extra` are more arguments.
    // Several stages given together are linked into one program (-l), which checks their interfaces.
    inline SToolRun validateStages(const std::vector<std::pair<std::string, TShaderKind>>& stages,
                                   const std::string& extra = "")
    {
        static const char* extensions[] = {"vert", "tesc", "tese", "geom", "frag", "comp"};
        static int serial = 0;
        std::vector<std::string> paths;
        std::string command = "glslangValidator " + extra;
        for (const auto& [glsl, kind] : stages)
        {
            std::string path = "/tmp/orvane_glsl_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) +
                               "." + extensions[std::size_t(kind)];
            std::ofstream file(path);
            file << glsl;
            paths.push_back(path);
            command += " " + path;
        }
        command += " 2>&1";
        SToolRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe != nullptr)
        {
            std::array<char, 4096> buffer{};
            std::size_t n = 0;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            {
                run.output.append(buffer.data(), n);
            }
            int status = ::pclose(pipe);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        for (const std::string& path : paths)
        {
            std::remove(path.c_str());
        }
        return run;
    }

    inline SToolRun validateGlsl(const std::string& glsl, TShaderKind kind, const std::string& extra = "")
    {
        return validateStages({{glsl, kind}}, extra);
    }

    // validateGlsl of each shader on its own. Setting up the front end's built-in symbols is most of a
    // run, so all go to one run, which compiles them apart; only when that run fails is each shader run
    // alone, to tell which failed and why.
    inline std::vector<SToolRun> validateEach(const std::vector<std::pair<std::string, TShaderKind>>& shaders)
    {
        if (shaders.size() > 1)
        {
            SToolRun together = validateStages(shaders);
            if (together.exitCode == 0)
            {
                return std::vector<SToolRun>(shaders.size(), together);
            }
        }
        std::vector<SToolRun> runs;
        for (const auto& [glsl, kind] : shaders)
        {
            runs.push_back(validateGlsl(glsl, kind));
        }
        return runs;
    }

    inline STranslatedShader translateOk(const SCompiled& compiled, TShaderKind next = TShaderKind::Pixel)
    {
        STranslatedShader out;
        std::string error;
        if (!translateShader(compiled.code.data(), compiled.code.size(), out, error, next))
        {
            out.glsl = "translation failed: " + error;
        }
        return out;
    }
} // namespace Orvane::D3DCompiler::Test
