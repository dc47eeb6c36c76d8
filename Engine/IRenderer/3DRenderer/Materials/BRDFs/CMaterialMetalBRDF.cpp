/*
 * Writes shader text for a purely specular model: a GTR lobe whose Fresnel factor comes from
 * FresnelConductor. prepareLight writes the dot products for a light, and emitSpecular then names
 * them in one expression chosen by subsystem. Sampling and densities likewise use the GTR lobe
 * alone, with no Lambert share. The target needs variables for SpecPower, IndexOfRefraction and
 * AbsorptionCoefficient, since their names go directly into the text.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialMetalBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    bool CMaterialMetalBRDF::hasDiffuse(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return false;
    }

    bool CMaterialMetalBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return true;
    }

    void CMaterialMetalBRDF::prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        context.m_hasSpecular = true;
        // Only the subsystem 3 form of GTRSpecular below takes _orvane_ndf without
        // emitImportanceSample being the one to declare it, so it is declared here.
        if (context.m_subsystem == 3)
        {
            _declareFloat(context, "_orvane_ndf");
        }
        m_compiler->emitNDotH(context, text, false);
        m_compiler->emitEDotH(context, text, false);
        m_compiler->emitNDotL(context, text, false);
        m_compiler->emitNDotE(context, text, false);
    }

    // Writes nothing instead of raising, so a diffuse request is harmless here, while
    // emitDiffusePDF raises.
    void CMaterialMetalBRDF::emitDiffuse(SMaterialCompilerContext&, CStringWriter&, CMaterialTarget*, bool, bool)
    {
    }

    void CMaterialMetalBRDF::emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        const CString p = _variable(context, "SpecPower");
        // The Fresnel call sits inside the specular expression, so this model needs neither
        // _orvane_lclFresnel nor the once-per-scope claim. Both optical inputs are read as .xyz,
        // one value per colour channel.
        const CString eta = _variable(context, "IndexOfRefraction");
        const CString k = _variable(context, "AbsorptionCoefficient");
        // Subsystems 4 and 5 use the IBL form without N.H, subsystem 3 adds _orvane_ndf as a last
        // argument, and the rest use the plain form.
        if (context.m_subsystem == 4 || context.m_subsystem == 5)
        {
            text.printf("GTRSpecularIBL(%s, %s, %s, FresnelConductor(%s, %s.xyz, %s.xyz), %s)", p.getBuffer(), "_orvane_NDotE",
                        "_orvane_NDotL", "_orvane_EDotH", eta.getBuffer(), k.getBuffer(), "_orvane_ndf");
        }
        else if (context.m_subsystem == 3)
        {
            text.printf("GTRSpecular(%s, %s, %s, %s, FresnelConductor(%s, %s.xyz, %s.xyz), %s)", p.getBuffer(), "_orvane_NDotH",
                        "_orvane_NDotE", "_orvane_NDotL", "_orvane_EDotH", eta.getBuffer(), k.getBuffer(), "_orvane_ndf");
        }
        else
        {
            text.printf("GTRSpecular(%s, %s, %s, %s, FresnelConductor(%s, %s.xyz, %s.xyz))", p.getBuffer(), "_orvane_NDotH",
                        "_orvane_NDotE", "_orvane_NDotL", "_orvane_EDotH", eta.getBuffer(), k.getBuffer());
        }
    }

    void CMaterialMetalBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitSpecularPDF(context, text);
    }

    void CMaterialMetalBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame)
    {
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        // The lobe is sampled directly, whether or not Diffuse is linked. The temporary name
        // string lives until the call returns, so its buffer stays valid throughout.
        _emitGTRSample(context, text, tangentFrame, _variable(context, "SpecPower").getBuffer());
    }

    void CMaterialMetalBRDF::emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitSpecularPDF(context, text);
    }

    void CMaterialMetalBRDF::emitDiffusePDF(SMaterialCompilerContext&, CStringWriter&)
    {
        // There is no diffuse density to write, so callers must ask hasDiffuse first.
        ORVANE_RAISE(CNotSupportedException, "Metal BRDF is pure specular!");
    }
} // namespace Orvane::Engine
