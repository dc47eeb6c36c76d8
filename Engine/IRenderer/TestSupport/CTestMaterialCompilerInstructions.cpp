/*
 * Writes HLSL-style fragments for the material compiler: type names, stage input and output
 * accesses, texture samples and matrix products. Most methods only format the strings they are
 * given, while the two that take nodes have the node compiler write each operand into the
 * expression, passing the declarations writer along. Textures and samplers are tied together
 * purely by name, so the sampling methods and the argument writer have to agree on the "_sampler"
 * pattern.
 */
#include "IRenderer/TestSupport/CTestMaterialCompilerInstructions.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine::Testing
{
    // Vectors go by their component count and square matrices by their total, so 9 is float3x3 and
    // 16 is float4x4. Any other count, such as 12, yields "unknown_type" instead of raising, so
    // the mistake shows up in the generated text.
    const char* CTestMaterialCompilerInstructions::typeName(std::uint32_t componentCount) const
    {
        switch (componentCount)
        {
        case 1:
            return "float";
        case 2:
            return "float2";
        case 3:
            return "float3";
        case 4:
            return "float4";
        case 9:
            return "float3x3";
        case 16:
            return "float4x4";
        default:
            return "unknown_type";
        }
    }

    void CTestMaterialCompilerInstructions::writeStageInputValue(SMaterialCompilerContext&, CStringWriter& text,
                                                                 TMaterialBuiltinValue value, TMaterialSpaceCoord space,
                                                                 std::uint32_t index)
    {
        // The prefix must join directly onto the name written next, as the two form a single
        // member access.
        text.write("_orvane_input.");
        writeBuiltinValueName(text, value, space, index);
    }

    void CTestMaterialCompilerInstructions::writeStageOutputValue(SMaterialCompilerContext&, CStringWriter& text,
                                                                  TMaterialBuiltinValue value, TMaterialSpaceCoord space,
                                                                  std::uint32_t index)
    {
        text.write("_orvane_output.");
        writeBuiltinValueName(text, value, space, index);
    }

    void CTestMaterialCompilerInstructions::sampleTexture(CStringWriter& text, const char* texture, const char* coordinates,
                                                          const char* suffix)
    {
        if (suffix != nullptr)
        {
            // The suffix ends both names, after "_sampler" for the sampler: texture "t", suffix
            // "_a" and coordinates "uv" give "t_a.Sample(t_sampler_a, uv)".
            text.printf("%s%s.Sample(%s_sampler%s, %s)", texture, suffix, texture, suffix, coordinates);
        }
        else
        {
            text.printf("%s.Sample(%s_sampler, %s)", texture, texture, coordinates);
        }
    }

    void CTestMaterialCompilerInstructions::sampleTextureLevel(CStringWriter& text, const char* texture,
                                                               const char* coordinates, const char* level)
    {
        text.printf("%s.SampleLevel(%s_sampler, %s, %s)", texture, texture, coordinates, level);
    }

    void CTestMaterialCompilerInstructions::sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx,
                                                              const char* ddy, const char* coordinates)
    {
        // SampleGrad takes the coordinates before the gradients, so the arguments are written in a
        // different order from this method's parameters.
        text.printf("%s.SampleGrad(%s_sampler, %s, %s, %s)", texture, texture, coordinates, ddx, ddy);
    }

    void CTestMaterialCompilerInstructions::transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression,
                                                                   CStringWriter& declarations, CMaterialNode* vector,
                                                                   CMaterialNode* matrix)
    {
        const TMaterialValueType type = vector->getOutputType();
        // Checked before anything is written, so a rejected vector leaves both writers untouched.
        // Only the vector's type is tested; the matrix is taken as given.
        if (type != TMaterialValueType::Float4 && type != TMaterialValueType::Float3)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot transform the direction of a non-matrix or non-vector type!\n");
        }
        CMaterialNodeCompiler* nodes = m_compiler->getNodeCompiler();
        // A direction must not be moved by translation, so the cast keeps just the upper-left 3x3
        // part of the matrix. The closing ".xyz" drops the w of a Float4 vector to match and
        // changes nothing for a Float3.
        expression.write("mul((float3x3)");
        nodes->emitNodeValue(context, expression, declarations, matrix, TMaterialValueType::None);
        expression.write(", ");
        nodes->emitNodeValue(context, expression, declarations, vector, TMaterialValueType::None);
        expression.write(".xyz)");
    }

    void CTestMaterialCompilerInstructions::multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression,
                                                          CStringWriter& declarations, CMaterialNode* a, CMaterialNode* b)
    {
        // A Float4x4 in a is written first; otherwise b is, whatever its type. A vector a with a
        // matrix b gives "mul(b, a)", and so does a matrix a with a vector b give "mul(a, b)".
        // With two matrices the order stays a, then b.
        const bool aIsMatrix = a->getOutputType() == TMaterialValueType::Float4x4;
        CMaterialNodeCompiler* nodes = m_compiler->getNodeCompiler();
        expression.write("mul(");
        nodes->emitNodeValue(context, expression, declarations, aIsMatrix ? a : b, TMaterialValueType::None);
        expression.write(", ");
        nodes->emitNodeValue(context, expression, declarations, aIsMatrix ? b : a, TMaterialValueType::None);
        expression.write(")");
    }

    void CTestMaterialCompilerInstructions::multiply(CStringWriter& text, const char* x, const char* y)
    {
        // The operands are swapped: x "v" and y "m" give "mul(m, v)", which puts the matrix first
        // when it is passed as y. Swapping them back would change the result, as mul is not
        // commutative for matrices.
        text.printf("mul(%s, %s)", y, x);
    }

    // Writes the texture and its sampler as two arguments for a function call. The names must
    // match those sampleTexture builds: "t" with suffix "_a" gives "t_a, t_sampler_a", and a null
    // suffix gives "t, t_sampler".
    void CTestMaterialCompilerInstructions::writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix)
    {
        if (suffix != nullptr)
        {
            text.printf("%s%s, %s_sampler%s", texture, suffix, texture, suffix);
        }
        else
        {
            text.printf("%s, %s_sampler", texture, texture);
        }
    }
} // namespace Orvane::Engine::Testing
