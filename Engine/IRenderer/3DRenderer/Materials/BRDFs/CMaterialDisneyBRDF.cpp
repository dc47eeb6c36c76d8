/*
 * Writes shader text for a model with a specular term and, when Diffuse is linked, a Disney
 * diffuse term. prepareLight comes first for each light: it writes the statements whose variables
 * the diffuse, specular and density expressions then name. The text itself comes mostly from the
 * shared helpers of CMaterialGenericBRDF.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialDisneyBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    bool CMaterialDisneyBRDF::hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget*)
    {
        return _isLinked(context, "Diffuse");
    }

    bool CMaterialDisneyBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return true;
    }

    void CMaterialDisneyBRDF::prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        const CString specular = _variable(context, "Specular");
        _emitViewTerms(context, text);
        _declareFloat3(context, "_orvane_lclFresnel");
        // _emitGTRSpecular is called with its ndf flag set, so in subsystem 3 the specular call
        // names this variable and it must be declared.
        if (context.m_subsystem == 3)
        {
            _declareFloat(context, "_orvane_ndf");
        }
        // True once per light scope, so a second prepareLight in the same scope does not repeat
        // the assignment. It reads _orvane_EDotH and so follows _emitViewTerms.
        if (_claimFresnel(context))
        {
            text.printf("%s = FresnelSchlick(%s.xyz, %s);\n", "_orvane_lclFresnel", specular.getBuffer(), "_orvane_EDotH");
        }
    }

    void CMaterialDisneyBRDF::emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        _emitDisneyDiffuse(context, text);
    }

    void CMaterialDisneyBRDF::emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        _emitGTRSpecular(context, text, true);
    }

    void CMaterialDisneyBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitBlendPDF(context, text);
    }

    void CMaterialDisneyBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame)
    {
        // The base call goes first because it declares _orvane_lclPDF and _orvane_ndf, which the
        // sampling text assigns.
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        _emitTwoLobeSample(context, text, tangentFrame);
    }

    void CMaterialDisneyBRDF::emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitSpecularPDF(context, text);
    }

    void CMaterialDisneyBRDF::emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitLambertPDF(context, text);
    }
} // namespace Orvane::Engine
