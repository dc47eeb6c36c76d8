#include "Platform/D3DCompiler/ShaderTranslation.h"

namespace Orvane::D3DCompiler
{
    bool translateShader(const void* code, std::size_t size, STranslatedShader& out, std::string& error,
                         TShaderKind nextStage)
    {
        (void)code;
        (void)size;
        (void)nextStage;
        out = STranslatedShader();
        error = "shader translation is not available yet";
        return false;
    }
} // namespace Orvane::D3DCompiler
