/*
 * Generates shader source for a purely specular refraction model. The light step writes the dot
 * products, the half vector and a dielectric Fresnel value into shader variables, and the
 * specular, density and sampling text builds on them through shared helpers. With no second lobe,
 * the density and the sample need no blending.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialRefractionBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    bool CMaterialRefractionBRDF::hasDiffuse(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return false;
    }

    bool CMaterialRefractionBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return true;
    }

    void CMaterialRefractionBRDF::prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        const CString r = _variable(context, "IndexOfRefraction");
        context.m_hasSpecular = true;
        // The distribution variable depends on the subsystem alone; there is no Diffuse link to
        // test, because this model has no diffuse lobe.
        if (context.m_subsystem == 3)
        {
            _declareFloat(context, "_orvane_ndf");
        }
        m_compiler->emitNDotL(context, text, false);
        m_compiler->emitNDotH(context, text, false);
        // Has to precede the Fresnel text below, which reads _orvane_EDotH.
        m_compiler->emitHalfVectorAndEDotH(context, text, false);
        m_compiler->emitNDotE(context, text, false);
        _declareFloat3(context, "_orvane_lclFresnel");
        // When the claim is refused, the variable is still declared but no assignment is written.
        if (_claimFresnel(context))
        {
            const char* e = "_orvane_EDotH";
            // Both cosines are measured against the half vector, not the surface normal: EDotH for
            // the incoming side and its Snell counterpart for the refracted side, with vacuum as
            // the first medium.
            text.printf("%s = FresnelDielectric(%s(%s, %s, %s), Snell(%s, _ORVANE_REFRACT_VACUUM, %s), _ORVANE_REFRACT_VACUUM, %s);\n",
                        "_orvane_lclFresnel", m_instructions->float3TypeName(), e, e, e, e, r.getBuffer(), r.getBuffer());
        }
    }

    // Left empty on purpose: hasDiffuse reports false, so there is no term to write.
    void CMaterialRefractionBRDF::emitDiffuse(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*, bool, bool)
    {
    }

    void CMaterialRefractionBRDF::emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool,
                                               bool)
    {
        _emitGTRSpecular(context, text, true);
    }

    void CMaterialRefractionBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        // Writes the same text as emitSpecularPDF, because the specular density is the whole
        // density here.
        _emitSpecularPDF(context, text);
    }

    void CMaterialRefractionBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text,
                                                       const char* tangentFrame)
    {
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        // The GTR sample is the sole lobe, so no part of the random number is spent on choosing
        // one; SpecPower is passed as the name of a shader value, not as a number.
        _emitGTRSample(context, text, tangentFrame, _variable(context, "SpecPower").getBuffer());
    }

    void CMaterialRefractionBRDF::emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitSpecularPDF(context, text);
    }

    void CMaterialRefractionBRDF::emitDiffusePDF(SMaterialCompilerContext&, CStringWriter&)
    {
        // Raising makes a mistaken request for a diffuse density visible at once, instead of
        // leaving a gap in the shader text.
        ORVANE_RAISE(CNotSupportedException, "Refraction BRDF is pure specular!");
    }
} // namespace Orvane::Engine
