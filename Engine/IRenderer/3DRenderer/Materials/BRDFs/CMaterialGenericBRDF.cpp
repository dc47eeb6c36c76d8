/*
 * Supplies the neutral defaults and shared text builders from which the lighting models are put
 * together. Builders work in two ways: some write whole statements that declare or assign _orvane_
 * variables, others write bare expressions that read them, so the statements must come first in
 * the shader. Progress is kept in the compiler context, where a scope mark equal to m_scopeCounter
 * means the term is already written for the current scope. Inputs such as Diffuse and SpecPower
 * are looked up by name on the context's target.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    // Both pointers are stored without taking ownership, so the compiler and the instructions must
    // outlive the emitter.
    CMaterialGenericBRDF::CMaterialGenericBRDF(CMaterialCompiler* compiler, CMaterialCompilerInstructions* instructions)
        : m_compiler(compiler), m_instructions(instructions)
    {
    }

    bool CMaterialGenericBRDF::hasAmbient(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return false;
    }

    bool CMaterialGenericBRDF::samplesReflections(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return false;
    }

    void CMaterialGenericBRDF::prepareSurface(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*)
    {
    }

    void CMaterialGenericBRDF::emitAmbient(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*)
    {
    }

    void CMaterialGenericBRDF::finishResult(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*, const char*)
    {
    }

    // Writes no text itself. Overrides call it before their own sampling text, which assigns the
    // two variables declared here and uses the camera direction and tangent frame requested here.
    void CMaterialGenericBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter&, const char*)
    {
        _declareFloat(context, "_orvane_lclPDF");
        _declareFloat(context, "_orvane_ndf");
        context.m_hasSpecular = true;
        context.m_needsCameraDirection = true;
        context.m_needsTangentFrame = true;
    }

    bool CMaterialGenericBRDF::includesNDotL()
    {
        return false;
    }

    void CMaterialGenericBRDF::_emitGTRSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame,
                                              const char* specPower)
    {
        _declareFloat3(context, "_orvane_halfVec");
        _declareFloat(context, "_orvane_EDotH");
        _declareFloat(context, "_orvane_NDotH");
        text.printf("SampleGTR(%s, %s, _orvane_sample, %s, %s, %s, %s, %s);\n", tangentFrame, "_orvane_camDir", specPower,
                    "_orvane_normal", "_orvane_lightDir", "_orvane_halfVec", "_orvane_EDotH");
        // SampleGTR wrote both.
        context.m_halfVecScope = context.m_scopeCounter;
        context.m_eDotHScope = context.m_scopeCounter;
        // Follows the marks above, so the compiler sees the half vector and E.H as written for
        // this scope. N.H has to exist before the density call below, which reads it.
        m_compiler->emitNDotH(context, text, false);
        m_compiler->emitNDotL(context, text, false);
        text.printf("GTRNormalDistributionFunction(%s, %s, %s, %s, %s);\n", specPower, "_orvane_NDotH", "_orvane_EDotH",
                    "_orvane_ndf", "_orvane_lclPDF");
    }

    void CMaterialGenericBRDF::_emitTwoLobeSample(SMaterialCompilerContext& context, CStringWriter& text,
                                                  const char* tangentFrame)
    {
        const CString specPower = _variable(context, "SpecPower");
        // Without a diffuse lobe there is nothing to choose between, so the whole sample goes to
        // the GTR lobe and the density is not halved.
        if (!_isLinked(context, "Diffuse"))
        {
            _emitGTRSample(context, text, tangentFrame, specPower.getBuffer());
            return;
        }
        const char* t2 = m_instructions->float2TypeName();
        // Declared before the if, because both branches assign these and the lines after the
        // branches read them.
        _declareFloat3(context, "_orvane_halfVec");
        _declareFloat(context, "_orvane_EDotH");
        _declareFloat(context, "_orvane_NDotL");
        _declareFloat(context, "_orvane_NDotH");
        text.write("if(_orvane_sample.x < 0.5)\n{\n");
        // The x that chose the lobe is stretched back to the full range and used again: 0.25
        // becomes 0.5, so one 2D sample does both jobs.
        text.printf("LambertSample(%s, %s, 2 * _orvane_sample.x, _orvane_sample.y, %s, %s);\n", tangentFrame, "_orvane_normal",
                    "_orvane_lightDir", "_orvane_NDotL");
        // LambertSample gives only the direction and N.L. The other terms are written inside the
        // branch, since at run time only one of the two branches executes.
        m_compiler->emitHalfVector(context, text, true);
        m_compiler->emitNDotH(context, text, true);
        m_compiler->emitEDotH(context, text, true);
        text.write("}\nelse\n{\n");
        // Maps x from 0.5..1 back to 0..1 and leaves y alone: (0.75, 0.3) becomes 2 * 0.25 = 0.5
        // and 0.3.
        text.printf("SampleGTR(%s, %s, %s(2, 1) * (_orvane_sample - %s(0.5, 0)), %s, %s, %s, %s, %s);\n", tangentFrame,
                    "_orvane_camDir", t2, t2, specPower.getBuffer(), "_orvane_normal", "_orvane_lightDir", "_orvane_halfVec",
                    "_orvane_EDotH");
        m_compiler->emitNDotH(context, text, true);
        m_compiler->emitNDotL(context, text, true);
        text.write("}\n");
        // Runs for both branches, because the combined density needs the GTR part even for a
        // direction drawn by LambertSample.
        text.printf("GTRNormalDistributionFunction(%s, %s, %s, %s, %s);\n", specPower.getBuffer(), "_orvane_NDotH",
                    "_orvane_EDotH", "_orvane_ndf", "_orvane_lclPDF");
        // Each lobe is picked half the time, so the density is the mean: 0.8 and 0.4 give 0.6.
        // Changing the 0.5 split means changing this and _emitBlendPDF with it.
        text.printf("%s = (%s + LambertPDF(%s)) * 0.5;\n", "_orvane_lclPDF", "_orvane_lclPDF", "_orvane_NDotL");
        // Marked only after both branches are closed, when all four terms hold a value whichever
        // branch ran.
        context.m_nDotLScope = context.m_scopeCounter;
        context.m_eDotHScope = context.m_scopeCounter;
        context.m_halfVecScope = context.m_scopeCounter;
        context.m_nDotHScope = context.m_scopeCounter;
    }

    void CMaterialGenericBRDF::_emitGTRSpecular(SMaterialCompilerContext& context, CStringWriter& text, bool ndfInSubsystem3)
    {
        const CString p = _variable(context, "SpecPower");
        // The IBL form takes no N.H and gets _orvane_ndf as an argument, so that variable must
        // already be declared.
        if (context.m_subsystem == 4 || context.m_subsystem == 5)
        {
            text.printf("GTRSpecularIBL(%s, %s, %s, %s, %s)", p.getBuffer(), "_orvane_NDotE", "_orvane_NDotL",
                        "_orvane_lclFresnel", "_orvane_ndf");
        }
        else if (context.m_subsystem == 3 && ndfInSubsystem3)
        {
            text.printf("GTRSpecular(%s, %s, %s, %s, %s, %s)", p.getBuffer(), "_orvane_NDotH", "_orvane_NDotE", "_orvane_NDotL",
                        "_orvane_lclFresnel", "_orvane_ndf");
        }
        else
        {
            text.printf("GTRSpecular(%s, %s, %s, %s, %s)", p.getBuffer(), "_orvane_NDotH", "_orvane_NDotE", "_orvane_NDotL",
                        "_orvane_lclFresnel");
        }
    }

    void CMaterialGenericBRDF::_emitBlendPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (_isLinked(context, "Diffuse"))
        {
            // The outer parentheses keep the mean in one piece when the caller places it inside a
            // larger expression, such as a division.
            text.printf("((SpecularPDF(%s, %s, %s) + LambertPDF(%s)) * 0.5)", "_orvane_ndf", "_orvane_NDotH", "_orvane_EDotH",
                        "_orvane_NDotL");
        }
        else
        {
            _emitSpecularPDF(context, text);
        }
    }

    void CMaterialGenericBRDF::_emitSpecularPDF(SMaterialCompilerContext&, CStringWriter& text)
    {
        text.printf("SpecularPDF(%s, %s, %s)", "_orvane_ndf", "_orvane_NDotH", "_orvane_EDotH");
    }

    void CMaterialGenericBRDF::_emitLambertPDF(SMaterialCompilerContext&, CStringWriter& text)
    {
        text.printf("LambertPDF(%s)", "_orvane_NDotL");
    }

    void CMaterialGenericBRDF::_emitDisneyDiffuse(SMaterialCompilerContext& context, CStringWriter& text)
    {
        // Writes nothing when Diffuse is not linked, so a caller that needs an operand should ask
        // hasDiffuse first.
        if (_isLinked(context, "Diffuse"))
        {
            // The temporary strings live until the printf call ends, which keeps their buffers
            // valid; a buffer pointer saved for later would dangle.
            text.printf("DisneyDiffuse(%s.xyz, %s, %s, %s, %s)", _variable(context, "Diffuse").getBuffer(),
                        _variable(context, "SpecPower").getBuffer(), "_orvane_NDotL", "_orvane_NDotE", "_orvane_EDotH");
        }
    }

    void CMaterialGenericBRDF::_emitViewTerms(SMaterialCompilerContext& context, CStringWriter& text)
    {
        m_compiler->emitNDotE(context, text, false);
        m_compiler->emitNDotH(context, text, false);
        m_compiler->emitHalfVectorAndEDotH(context, text, false);
    }

    bool CMaterialGenericBRDF::_claimFresnel(SMaterialCompilerContext& context)
    {
        // With mark 2 and counter 3 the first call sets the mark to 3 and returns true; the next
        // sees 3 < 3 and returns false until the counter grows.
        if (context.m_fresnelScope < context.m_scopeCounter)
        {
            context.m_fresnelScope = context.m_scopeCounter;
            return true;
        }
        return false;
    }

    bool CMaterialGenericBRDF::_isLinked(const SMaterialCompilerContext& context, const char* input)
    {
        return context.m_target != nullptr && context.m_target->isInputLinked(CNameTag(input));
    }

    CString CMaterialGenericBRDF::_variable(const SMaterialCompilerContext& context, const char* input)
    {
        // Callers paste the result straight into shader text, where an empty name would leave an
        // argument such as ".xyz", so the inputs they name need a variable.
        if (context.m_target == nullptr)
        {
            return CString();
        }
        const CNameTag variable = context.m_target->getVariableName(CNameTag(input));
        return variable.isEmptyOrUnnamed() ? CString() : variable.getString();
    }

    void CMaterialGenericBRDF::_declareFloat(SMaterialCompilerContext& context, const char* name)
    {
        // Differs from _declareFloat3 only in the type code, 7 here and 5 there.
        m_compiler->declareLocalVariable(nullptr, name, context, 7, nullptr);
    }

    void CMaterialGenericBRDF::_declareFloat3(SMaterialCompilerContext& context, const char* name)
    {
        m_compiler->declareLocalVariable(nullptr, name, context, 5, nullptr);
    }
} // namespace Orvane::Engine
