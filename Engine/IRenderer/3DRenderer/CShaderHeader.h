#pragma once

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CStream;

    // Include text for the shader compiler, found by name before the include is read from disk.
    class CShaderHeader : public CNamed
    {
    public:
        static constexpr const char* ResourceType = "ShaderHeader";

        CShaderHeader(CNameTag name, const CString& text) : CNamed(name, CNameTag(ResourceType)), m_text(text) {}

        const CString& getText() const { return m_text; }

        // Plain text (the whole stream from its position) or the "cshh" form: a version and gzip data
        // holding a length and the text. False when there is no text.
        static bool readText(CStream* stream, CString& text);

    private:
        CString m_text;
    };
} // namespace Orvane::Engine
