#pragma once

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    class CMaterialCompiler;
    struct SMaterialCompilerContext;

    // The constant-buffer declarations of one pass, per stage: the text assembly puts the vertex text
    // into the vertex shader and the pixel text into the pixel shader.
    struct SMaterialCodeBlock
    {
        enum TStage
        {
            Vertex = 0,
            Pixel = 1,
            Third = 2,
            StageCount = 3,
        };

        SMaterialCodeBlock(SMaterialCompilerContext& context, CMaterialCompiler& compiler)
            : m_context(context), m_compiler(compiler)
        {
        }

        SMaterialCompilerContext& m_context;
        CMaterialCompiler& m_compiler;
        CStringWriter m_texts[StageCount];
        // A buffer or structure is open in the stage's text.
        bool m_open[StageCount] = {};
    };
} // namespace Orvane::Engine
