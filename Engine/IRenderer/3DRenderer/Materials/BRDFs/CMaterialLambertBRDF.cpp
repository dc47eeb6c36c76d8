/*
 * Writes shader text for a purely diffuse model, whose single term depends on nothing but the
 * linked Diffuse colour. Asking it for a specular term or a specular density raises
 * CNotSupportedException, so callers must check hasSpecular first. Its density expression is the
 * Lambert one, which reads _orvane_NDotL.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialLambertBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    bool CMaterialLambertBRDF::hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget*)
    {
        return _isLinked(context, "Diffuse");
    }

    bool CMaterialLambertBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return false;
    }

    // Empty because LambertDiffuse takes only the colour and needs no view or half-vector terms.
    void CMaterialLambertBRDF::prepareLight(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*)
    {
    }

    void CMaterialLambertBRDF::emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        // An unlinked Diffuse writes no text at all, matching the false that hasDiffuse returns.
        if (_isLinked(context, "Diffuse"))
        {
            text.printf("LambertDiffuse(%s.xyz)", _variable(context, "Diffuse").getBuffer());
        }
    }

    void CMaterialLambertBRDF::emitSpecular(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*, bool, bool)
    {
        ORVANE_RAISE(CNotSupportedException, "Lambert BRDF should not have specular!");
    }

    void CMaterialLambertBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        // Only names _orvane_NDotL; since prepareLight writes nothing here, other code must have
        // assigned it beforehand.
        _emitLambertPDF(context, text);
    }

    void CMaterialLambertBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame)
    {
        // Declares the density variables that the sampling text below assigns, so it has to stay
        // first.
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        _emitTwoLobeSample(context, text, tangentFrame);
    }

    void CMaterialLambertBRDF::emitSpecularPDF(SMaterialCompilerContext&, CStringWriter&)
    {
        ORVANE_RAISE(CNotSupportedException, "Lambert BRDF should not have specular!");
    }

    void CMaterialLambertBRDF::emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitLambertPDF(context, text);
    }
} // namespace Orvane::Engine
