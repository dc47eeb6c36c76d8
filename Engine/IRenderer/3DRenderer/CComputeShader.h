#pragma once

#include "IRenderer/3DRenderer/CShader.h"

namespace Orvane::Engine
{
    // The compute stage.
    class CComputeShader : public CShader
    {
    public:
        static constexpr const char* ResourceType = "ComputeShader";
        CComputeShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                       std::uint32_t compileFlags, CResourceLocation* location)
            : CShader(renderer, name, source, model, compileFlags, location, CNameTag(ResourceType))
        {
        }
        void addDefines(CArray<SNamedValue*>& defines) override { setNamedValue(defines, "IS_COMPUTE_SHADER", "true"); }
        TShaderType getType() const override { return TShaderType::Compute; }
    };
} // namespace Orvane::Engine
