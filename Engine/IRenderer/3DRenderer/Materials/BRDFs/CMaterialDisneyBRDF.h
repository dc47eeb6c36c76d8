/*
 * Declares the emitter that pairs a diffuse with a specular lobe and can also write the density of
 * each lobe on its own. It overrides the pure virtual methods of CMaterialGenericBRDF and keeps no
 * fields of its own, so one instance can serve many compiles.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialDiffuseSpecBlendBRDF.h"

namespace Orvane::Engine
{
    // DisneyDiffuse and a GTR specular with Schlick's Fresnel (lighting models 0 and 2).
    class CMaterialDisneyBRDF : public CMaterialDiffuseSpecBlendBRDF
    {
    public:
        using CMaterialDiffuseSpecBlendBRDF::CMaterialDiffuseSpecBlendBRDF;

        bool hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        bool hasSpecular(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        void prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) override;
        void emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                         bool inScattering) override;
        void emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                          bool inScattering) override;
        void emitPDF(SMaterialCompilerContext& context, CStringWriter& text) override;
        void emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame) override;
        // This and emitDiffusePDF are introduced here, not in CMaterialGenericBRDF, so callers
        // need a pointer to this class. Each writes one lobe's density, whereas emitPDF writes the
        // mean of both when Diffuse is linked.
        virtual void emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text);
    };
} // namespace Orvane::Engine
