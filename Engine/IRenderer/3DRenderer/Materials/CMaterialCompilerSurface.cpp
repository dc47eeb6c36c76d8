/*
 * Writes the shader text for material local variables and for the lighting terms that are derived
 * from the light direction, camera direction and normal. Most emitters follow one pattern: name
 * the variable through declareLocalVariable, then write its assignment only if claimScope grants
 * it, so a term is computed once per light scope unless forced. The scope markers and the counter
 * live in the compiler context, which is shared by all calls of one compile. Terms built on the
 * half or reflection vector emit that vector first, because their own text reads it.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace CMaterialCompilerSurfaceDetail
    {
        // These codes are compared with m_type in declareLocals and passed to declareLocalVariable
        // by the emitters, so both sides must agree on them. A local with any other code makes
        // declareLocals raise.
        constexpr int Float4Type = 2;
        constexpr int Float3Type = 5;
        constexpr int Float2Type = 6;
        constexpr int FloatType = 7;

        // A term is written when its scope marker is older than the current light scope, or when forced.
        bool claimScope(SMaterialCompilerContext& context, int& marker, bool force)
        {
            // With marker 2 and counter 3 the term is written and the marker becomes 3; a second
            // call in the same scope finds 3 < 3 false and writes nothing. Raising the counter
            // makes every marker stale at once, without resetting them one by one.
            if (marker < context.m_scopeCounter || force)
            {
                marker = context.m_scopeCounter;
                return true;
            }
            return false;
        }
    } // namespace CMaterialCompilerSurfaceDetail

    void CMaterialCompiler::declareLocals(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace CMaterialCompilerSurfaceDetail;
        // The flag stays on while the node compiler writes the initial values, and has to be
        // cleared on each way out, including the raise below.
        context.m_declaringLocals = true;
        // The size is read again on every pass, so a local appended while an earlier one is being
        // declared is still reached.
        for (std::uint64_t i = 0; i < context.m_locals.getSize(); ++i)
        {
            const SMaterialLocalVariable& local = context.m_locals[i];
            const char* name = local.m_name.getBuffer();
            const char* typeName = nullptr;
            switch (local.m_type)
            {
            case Float4Type:
                typeName = m_instructions->float4TypeName();
                break;
            case Float3Type:
                typeName = m_instructions->float3TypeName();
                break;
            case Float2Type:
                typeName = m_instructions->float2TypeName();
                break;
            case FloatType:
                typeName = "float";
                break;
            default:
                // Cleared before raising, so that a caller who catches the exception doesn't keep
                // a context that still claims to be declaring locals.
                context.m_declaringLocals = false;
                ORVANE_RAISE(CNotSupportedException, "The specified material local variable type isn't supported!\n");
            }
            // Without a link the value is either absent or ready-made text, so the declaration
            // fits on one line and the node compiler isn't needed.
            if (!local.m_link)
            {
                if (local.m_initialValue.isEmpty())
                {
                    text.printf("%s %s;\n", typeName, name);
                }
                else
                {
                    text.printf("%s %s = %s;\n", typeName, name, local.m_initialValue.getBuffer());
                }
                continue;
            }
            // Two buffers are needed because evaluating the link can produce helper statements
            // while the declaration itself is still being written.
            CStringWriter declaration;
            CStringWriter statements;
            CMaterialNodeLink* link = local.m_link.get();
            switch (local.m_type)
            {
            case Float4Type:
                m_nodeCompiler->declareFloat4Local(context, declaration, statements, link, name);
                break;
            case Float3Type:
                m_nodeCompiler->declareFloat3Local(context, declaration, statements, link, name);
                break;
            case Float2Type:
                m_nodeCompiler->declareFloat2Local(context, declaration, statements, link, name);
                break;
            // Only the float code can arrive here, since the first switch has already rejected
            // unknown types.
            default:
                declaration.printf("float %s = ", name);
                m_nodeCompiler->writeFloatValue(context, declaration, statements, link);
                declaration.write(";\n");
                break;
            }
            // Statements go first: the initializer in the declaration may use what they set up.
            text.write(statements.getString());
            text.write(declaration.getString());
        }
        context.m_declaringLocals = false;
        text.write("\n");
    }

    void CMaterialCompiler::emitVariableParameters(SMaterialCompilerContext& context, CStringWriter& text)
    {
        for (const auto& entry : context.m_variableParameters)
        {
            const CNameTag name(entry.second.m_name.getBuffer());
            // A failed parameter is reported and the loop goes on, so one compile lists all the
            // unknown names.
            if (!writeVariableParameter(context, name, text))
            {
                addError(context, context.m_inputId, 0xFFFFFFFFu, CString("Unknown variable parameter: ") + entry.second.m_name);
            }
        }
    }

    bool CMaterialCompiler::writeVariableParameter(SMaterialCompilerContext&, const CNameTag&, CStringWriter&)
    {
        // Nothing is written here and false is returned, which emitVariableParameters turns into
        // an error for the entry.
        return false;
    }

    // Called by the emitters whose text reads the camera direction, directly or through the half
    // and reflection vectors. emitNDotL leaves it out, as it needs only the light direction and
    // the normal.
    void CMaterialCompiler::requireLightVectors(SMaterialCompilerContext& context)
    {
        context.m_hasSpecular = true;
        context.m_needsCameraDirection = true;
    }

    void CMaterialCompiler::emitHalfVector(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        requireLightVectors(context);
        // The flags and the declaration are handled before the scope test, so they hold even when
        // the assignment is skipped.
        declareLocalVariable(nullptr, "_orvane_halfVec", context, CMaterialCompilerSurfaceDetail::Float3Type, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_halfVecScope, force))
        {
            text.printf("%s = normalize(%s + %s);\n", "_orvane_halfVec", "_orvane_lightDir", "_orvane_camDir");
        }
    }

    void CMaterialCompiler::emitReflectionVector(SMaterialCompilerContext& context, CStringWriter& text)
    {
        requireLightVectors(context);
        declareLocalVariable(nullptr, "_orvane_reflectVec", context, CMaterialCompilerSurfaceDetail::Float3Type, nullptr);
        // There is no way to force this one; callers in the same scope share the first assignment.
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_reflectVecScope, false))
        {
            text.printf("%s = reflect(%s.xyz, %s.xyz);\n", "_orvane_reflectVec", "_orvane_normal", "_orvane_camDir");
        }
    }

    void CMaterialCompiler::emitNDotL(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        declareLocalVariable(nullptr, "_orvane_NDotL", context, CMaterialCompilerSurfaceDetail::FloatType, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_nDotLScope, force))
        {
            text.printf("%s = clamp(dot(%s, %s), 0.0, 1.0);\n", "_orvane_NDotL", "_orvane_lightDir", "_orvane_normal");
        }
    }

    void CMaterialCompiler::emitNDotE(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        requireLightVectors(context);
        declareLocalVariable(nullptr, "_orvane_NDotE", context, CMaterialCompilerSurfaceDetail::FloatType, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_nDotEScope, force))
        {
            // The absolute value makes a normal facing away count like one facing the camera: a
            // dot product of -0.3 gives 0.3. The next line caps results that rounding pushes
            // slightly above 1.
            text.printf("%s = abs(dot(%s.xyz, %s.xyz));\n", "_orvane_NDotE", "_orvane_normal", "_orvane_camDir");
            text.printf("%s = min(%s, 1.0);\n", "_orvane_NDotE", "_orvane_NDotE");
        }
    }

    void CMaterialCompiler::emitEDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        // Not forced even when the term is, so forcing rewrites only the dot product and reuses
        // the half vector of this scope.
        emitHalfVector(context, text, false);
        declareLocalVariable(nullptr, "_orvane_EDotH", context, CMaterialCompilerSurfaceDetail::FloatType, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_eDotHScope, force))
        {
            text.printf("%s = abs(dot(%s.xyz, %s.xyz));\n", "_orvane_EDotH", "_orvane_halfVec", "_orvane_camDir");
            text.printf("%s = clamp(%s, -1.0, 1.0);\n", "_orvane_EDotH", "_orvane_EDotH");
        }
    }

    void CMaterialCompiler::emitNDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        emitHalfVector(context, text, false);
        declareLocalVariable(nullptr, "_orvane_NDotH", context, CMaterialCompilerSurfaceDetail::FloatType, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_nDotHScope, force))
        {
            text.printf("%s = clamp(dot(%s.xyz, %s.xyz), 0.0, 1.0);\n", "_orvane_NDotH", "_orvane_halfVec", "_orvane_normal");
        }
    }

    void CMaterialCompiler::emitHalfVectorAndEDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        emitHalfVector(context, text, false);
        // emitEDotH asks for the half vector again, but its marker is already claimed by then, so
        // no second assignment appears.
        emitEDotH(context, text, force);
    }

    void CMaterialCompiler::emitEDotL(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        requireLightVectors(context);
        const char* format = nullptr;
        // This variable bypasses declareLocalVariable: a marker of -1 means it has never been
        // written, so the first text declares it in place. Later text only assigns, and must
        // therefore sit where that declaration is visible. The marker has to start at -1 for this
        // to work.
        if (context.m_eDotLScope == -1)
        {
            format = "float %s = clamp(dot(%s.xyz, %s.xyz), 0.0, 1.0);\n";
        }
        else if (context.m_eDotLScope < context.m_scopeCounter || force)
        {
            format = "%s = clamp(dot(%s.xyz, %s.xyz), 0.0, 1.0);\n";
        }
        // Both formats take the same three names in the same order, so one printf serves either
        // case.
        if (format != nullptr)
        {
            text.printf(format, "_orvane_EDotL", "_orvane_lightDir", "_orvane_camDir");
            context.m_eDotLScope = context.m_scopeCounter;
        }
    }

    void CMaterialCompiler::emitLDotR(SMaterialCompilerContext& context, CStringWriter& text, bool force)
    {
        // Has to come first, because the dot product below reads the reflection vector.
        emitReflectionVector(context, text);
        declareLocalVariable(nullptr, "_orvane_LDotR", context, CMaterialCompilerSurfaceDetail::FloatType, nullptr);
        if (CMaterialCompilerSurfaceDetail::claimScope(context, context.m_lDotRScope, force))
        {
            text.printf("%s = clamp(dot(%s.xyz, %s.xyz), 0.0, 1.0);\n", "_orvane_LDotR", "_orvane_lightDir", "_orvane_reflectVec");
        }
    }

    CMaterialGenericBRDF* CMaterialCompiler::getBRDF(std::uint32_t lightingModel) const
    {
        // An index outside the table gives null instead of reading past it, so callers have to
        // check the result. The pointer is borrowed; m_brdfs keeps ownership.
        return lightingModel < BRDFCount ? m_brdfs[lightingModel].get() : nullptr;
    }
} // namespace Orvane::Engine
