#pragma once

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    class CMaterialCompiler;
    struct SMaterialCompilerContext;

    // The constant buffers of one pass: one text per stage (vertex, pixel, third stage), each with the
    // flag of a buffer being open in it.
    struct SMaterialCodeBlock
    {
        static constexpr int StageCount = 3;

        SMaterialCodeBlock(SMaterialCompilerContext& context, CMaterialCompiler& compiler)
            : m_context(context), m_compiler(compiler)
        {
        }
        SMaterialCodeBlock(const SMaterialCodeBlock&) = delete;
        SMaterialCodeBlock& operator=(const SMaterialCodeBlock&) = delete;

        CStringWriter& vertexText() { return m_texts[0]; }
        CStringWriter& pixelText() { return m_texts[1]; }
        CStringWriter& thirdText() { return m_texts[2]; }

        SMaterialCompilerContext& m_context;
        CMaterialCompiler& m_compiler;
        // Stage bit 1 << i writes into m_texts[i].
        CStringWriter m_texts[StageCount];
        bool m_open[StageCount] = {};
    };
} // namespace Orvane::Engine
