/*
 * Generates shader source for a dielectric whose Fresnel term comes from an index of refraction.
 * The light step writes the view terms and the Fresnel value into named shader variables, and the
 * emit methods mostly hand over to shared helpers of the generic BRDF. An optional diffuse lobe
 * depends on whether the Diffuse input is linked.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialPhysicalDielectricBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    bool CMaterialPhysicalDielectricBRDF::hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget*)
    {
        return _isLinked(context, "Diffuse");
    }

    bool CMaterialPhysicalDielectricBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return true;
    }

    void CMaterialPhysicalDielectricBRDF::prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        const CString r = _variable(context, "IndexOfRefraction");
        // Set without a condition, in line with hasSpecular, since this model has a specular lobe
        // whether or not Diffuse is linked.
        context.m_hasSpecular = true;
        _emitViewTerms(context, text);
        _declareFloat3(context, "_orvane_lclFresnel");
        // Without a diffuse term the reflected-sky path of subsystem 3 reads the distribution term through emitPDF.
        if (context.m_subsystem == 3 && !_isLinked(context, "Diffuse"))
        {
            _declareFloat(context, "_orvane_ndf");
        }
        // The variable is declared in any case, but its value is written only when the claim
        // succeeds, so the Fresnel text is not emitted on a refused claim.
        if (_claimFresnel(context))
        {
            const char* e = "_orvane_EDotH";
            // EDotH serves as the cosine of the incoming angle, and Snell derives the refracted
            // one for the step from vacuum into the material. The cosine is repeated three times
            // to form a float3, matching the type of _orvane_lclFresnel. The index appears twice:
            // once inside Snell and once as the second medium of the Fresnel call.
            text.printf("%s = FresnelDielectric(%s(%s, %s, %s), Snell(%s, _ORVANE_REFRACT_VACUUM, %s), _ORVANE_REFRACT_VACUUM, %s);\n",
                        "_orvane_lclFresnel", m_instructions->float3TypeName(), e, e, e, e, r.getBuffer(), r.getBuffer());
        }
    }

    void CMaterialPhysicalDielectricBRDF::emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*,
                                                      bool, bool)
    {
        _emitDisneyDiffuse(context, text);
    }

    void CMaterialPhysicalDielectricBRDF::emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*,
                                                       bool, bool)
    {
        _emitGTRSpecular(context, text, false);
    }

    void CMaterialPhysicalDielectricBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitBlendPDF(context, text);
    }

    void CMaterialPhysicalDielectricBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text,
                                                               const char* tangentFrame)
    {
        // The base text goes first, and the two-lobe sample is appended to it.
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        _emitTwoLobeSample(context, text, tangentFrame);
    }

    // Raises instead of writing text, so a caller that needs a density has to go through emitPDF,
    // which writes the blended one.
    void CMaterialPhysicalDielectricBRDF::emitSpecularPDF(SMaterialCompilerContext&, CStringWriter&)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet!");
    }

    void CMaterialPhysicalDielectricBRDF::emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitLambertPDF(context, text);
    }
} // namespace Orvane::Engine
