/*
 * Compiles HLSL held in memory and returns the outcome as plain data: the messages, the input and
 * output signatures and the bound resources, the last three read by reflection from the compiled
 * code. A failed compile is not thrown or asserted but reported in the result, which the caller
 * has to check. Source with standard library includes needs the path aliases set beforehand by the
 * other function here.
 */
#include "IDX11Renderer/TestSupport/HLSLCompile.h"

#include "ID3DShared/CD3DShaderIncludeFromDisk.h"
#include "IKernel/System/CFileUtils.h"
#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/Compiler.h"

namespace Orvane::Engine::Testing
{
    namespace HLSLCompileDetail
    {
        std::vector<SHLSLSignatureEntry> signature(D3DCompiler::CShaderReflection* reflection, bool inputs)
        {
            D3DCompiler::SShaderDesc desc;
            reflection->getDesc(&desc);
            std::vector<SHLSLSignatureEntry> entries;
            const std::uint32_t count = inputs ? desc.inputParameters : desc.outputParameters;
            for (std::uint32_t i = 0; i < count; ++i)
            {
                D3DCompiler::SSignatureParameterDesc parameter;
                if (inputs)
                {
                    reflection->getInputParameterDesc(i, &parameter);
                }
                else
                {
                    reflection->getOutputParameterDesc(i, &parameter);
                }
                // A std::string must not be built from a null pointer, so a missing name becomes
                // an empty one. The name is copied, which lets the entry outlive the reflection
                // object.
                entries.push_back({parameter.semanticName != nullptr ? parameter.semanticName : "", parameter.semanticIndex});
            }
            return entries;
        }
    } // namespace HLSLCompileDetail

    SHLSLCompileResult compileHLSL(const std::string& source, const char* entryPoint, const char* target)
    {
        SHLSLCompileResult result;
        CD3DShaderIncludeFromDisk include;
        D3DCompiler::CBlob* code = nullptr;
        D3DCompiler::CBlob* errors = nullptr;
        // The file name only labels the compiler's messages; the source comes from memory.
        const Platform::TResult compiled = D3DCompiler::compile(source.data(), source.size(), "generated.hlsl", nullptr,
                                                                &include, entryPoint, target, 0, 0, &code, &errors);
        // Messages can also come with a successful compile, as warnings do, so text in m_errors
        // alone does not mean failure.
        if (errors != nullptr)
        {
            result.m_errors = static_cast<const char*>(errors->getBufferPointer());
            errors->release();
        }
        result.m_compiled = compiled == Platform::TResult::Ok && code != nullptr;
        if (!result.m_compiled)
        {
            result.m_errors += "\n--- source ---\n" + source;
        }
        if (code != nullptr)
        {
            D3DCompiler::CShaderReflection* reflection = nullptr;
            // When reflection fails, m_compiled stays true and the signature and binding lists
            // stay empty.
            if (D3DCompiler::reflect(code->getBufferPointer(), code->getBufferSize(), &reflection) == Platform::TResult::Ok)
            {
                result.m_inputs = HLSLCompileDetail::signature(reflection, true);
                result.m_outputs = HLSLCompileDetail::signature(reflection, false);
                D3DCompiler::SShaderDesc desc;
                reflection->getDesc(&desc);
                for (std::uint32_t i = 0; i < desc.boundResources; ++i)
                {
                    D3DCompiler::SShaderInputBindDesc binding;
                    // A resource that cannot be described is left out, so positions in m_bindings
                    // need not match reflection indices.
                    if (reflection->getResourceBindingDesc(i, &binding) == Platform::TResult::Ok)
                    {
                        result.m_bindings.push_back({binding.name != nullptr ? binding.name : "",
                                                     static_cast<std::uint32_t>(binding.type), binding.bindPoint});
                    }
                }
                reflection->release();
            }
            code->release();
        }
        return result;
    }

    void useSourceShaderLibrary(const char* sourceDir)
    {
        // With a source folder of /src, "$StdShaderLib/a.fxh" leads to
        // /src/Data/Engine/Shaders/HLSL/a.fxh. The folder is given without a slash at its end, as
        // one is added here.
        CFileUtils::setAlias("StdShaderLib", CString((std::string(sourceDir) + "/Data/Engine/Shaders/HLSL").c_str()));
        CFileUtils::setAlias("ShaderExt", "hlsl");
        CFileUtils::setAlias("ShaderHeaderExt", "fxh");
    }
} // namespace Orvane::Engine::Testing
