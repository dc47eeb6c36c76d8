/*
 * Writes the shader text that lets an ocean surface morph with its terrain patch before the fluid
 * displacement moves it. The pieces depend on each other through names in the generated text: the
 * stage prologue declares "morph" and "vertexUV0", and the displacement, the vertex outputs and
 * the texture coordinate access then use them. The prologue must therefore come first in the
 * shader. What is not specific to the ocean is left to the fluid compiler.
 */
#include "IPlanet/Materials/COceanMaterialCompiler.h"

#include "IPlanet/Materials/PlanetTerrainStage.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace
    {
        // Shader variable that the generated code only reads, so its declaration must stand before
        // the displacement text.
        constexpr const char* kFluidDisplacement = "_orvane_fluidDisp";

        // Turns the language's way of reading a stage input into a string, so it can be placed
        // inside a printf. The text is copied into a CString because the writer ends with this
        // function.
        CString inputOf(CMaterialCompilerInstructions& language, SMaterialCompilerContext& context, TMaterialBuiltinValue value,
                        std::uint32_t index = 0)
        {
            CStringWriter access;
            language.writeStageInputValue(context, access, value, TMaterialSpaceCoord::Object, index);
            return CString(access.getString());
        }

        // Writes only the left side of an assignment; the caller appends the component and the
        // value.
        void writeOutput(CMaterialCompilerInstructions& language, SMaterialCompilerContext& context, CStringWriter& text,
                         std::uint32_t uvSet)
        {
            language.writeStageOutputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, uvSet);
        }
    } // namespace

    COceanMaterialCompiler::COceanMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions)
        : CFluidMaterialCompiler(renderer, name, instructions)
    {
    }

    void COceanMaterialCompiler::registerBuiltinParameters(SMaterialCompilerContext& context)
    {
        // The base goes first, so the terrain's declarations are added to a context it has already
        // filled.
        CFluidMaterialCompiler::registerBuiltinParameters(context);
        declareTerrainParameters(context);
    }

    void COceanMaterialCompiler::declareTerrainParameters(SMaterialCompilerContext& context)
    {
        PlanetTerrainStage::declareTerrainInputs(*this, context, static_cast<std::uint32_t>(context.m_stageMask));
    }

    void COceanMaterialCompiler::emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage)
    {
        if (stage == 1 && dynamic_cast<CFluidMaterialTarget*>(context.m_target) != nullptr)
        {
            CMaterialCompilerInstructions& language = *getInstructions();
            const CString uv0 = inputOf(language, context, TMaterialBuiltinValue::TexCoord, 0);
            const CString uv2 = inputOf(language, context, TMaterialBuiltinValue::TexCoord, 2);
            // Comes before the lines below because they multiply by "morph".
            PlanetTerrainStage::writeMorphFactor(language, text, uv0.getBuffer());
            text.printf("%s vertexUV0 = %s;\n", language.float4TypeName(), uv0.getBuffer());
            // Only zw is morphed; xy keeps the vertex's own value. With a morph of 0.5 and an
            // offset of (0.2, 0), z grows by 0.1; at 0 nothing moves, and at 1 the full offset
            // applies.
            text.printf("vertexUV0.zw = vertexUV0.zw + %s.xy * morph;\n", uv2.getBuffer());
        }
        CFluidMaterialCompiler::emitTargetInputs(context, text, flag, stage);
    }

    const char* COceanMaterialCompiler::emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *getInstructions();
        // The displacement below reads the normal, so the vertex stage has to supply it.
        context.m_needsVertexNormal = true;
        const char* float4 = language.float4TypeName();
        const CString position = inputOf(language, context, TMaterialBuiltinValue::Position);
        const CString uv1 = inputOf(language, context, TMaterialBuiltinValue::TexCoord, 1);
        const CString tangent = inputOf(language, context, TMaterialBuiltinValue::Tangent);
        const CString normal = inputOf(language, context, TMaterialBuiltinValue::Normal);
        const CString bitangent = inputOf(language, context, TMaterialBuiltinValue::Bitangent);
        text.printf("%s vertexPosTmp = %s(%s.xyz, 1.0);\n", float4, float4, position.getBuffer());
        // Texture coordinate 1 carries a position offset here, blended in by the same factor as
        // the coordinate offset.
        text.printf("vertexPosTmp.xyz = vertexPosTmp.xyz + %s.xyz * morph;\n", uv1.getBuffer());
        // This and the next three calls build one statement, so their order and their trailing
        // plus signs belong together. A displacement of (0, 2, 0) moves the morphed position by
        // two normal lengths.
        text.printf("%s vertexPos = %s(%s.xyz + ", float4, float4, "vertexPosTmp");
        text.printf("%s.xyz * %s.x + ", tangent.getBuffer(), kFluidDisplacement);
        text.printf("%s.xyz * %s.y + ", normal.getBuffer(), kFluidDisplacement);
        text.printf("%s.xyz * %s.z, 1.0);\n", bitangent.getBuffer(), kFluidDisplacement);
        // The clip position widens the position itself, as the fluid compiler's does.
        return "vertexPos.xyz";
    }

    void COceanMaterialCompiler::emitVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *getInstructions();
        writeOutput(language, context, text, 0);
        text.write(" = vertexUV0;\n");
        // Output set 2 carries two unrelated scalars, the morph factor in x and the vertical
        // displacement in y, so a reader of that set must not take it for a coordinate.
        writeOutput(language, context, text, 2);
        text.write(".x = morph;\n");
        writeOutput(language, context, text, 2);
        text.printf(".y = %s.y;\n", kFluidDisplacement);
    }

    void COceanMaterialCompiler::emitTexCoord(SMaterialCompilerContext& context, CStringWriter& text, int index,
                                              int componentCount)
    {
        // Other stages and other coordinates have no morphed version, so the base writes their
        // usual access.
        if (context.m_stage != 0 || index != 0)
        {
            CFluidMaterialCompiler::emitTexCoord(context, text, index, componentCount);
            return;
        }
        // The base registers the set for the stage; its access is not used.
        CStringWriter access;
        CFluidMaterialCompiler::emitTexCoord(context, access, index, componentCount);
        // Relies on the declaration written by emitTargetInputs.
        text.write("vertexUV0");
    }
} // namespace Orvane::Engine
