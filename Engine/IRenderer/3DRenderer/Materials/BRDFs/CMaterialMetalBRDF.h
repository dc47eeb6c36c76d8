/*
 * Declares the conductor lighting model as overrides of the generic BRDF that say which terms
 * exist and append shader source to a string writer.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"

namespace Orvane::Engine
{
    // A conductor: GTR specular with the conductor Fresnel, no diffuse term (lighting model 1).
    class CMaterialMetalBRDF : public CMaterialGenericBRDF
    {
    public:
        using CMaterialGenericBRDF::CMaterialGenericBRDF;

        bool hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        bool hasSpecular(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        void prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) override;
        void emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                         bool inScattering) override;
        void emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                          bool inScattering) override;
        void emitPDF(SMaterialCompilerContext& context, CStringWriter& text) override;
        void emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame) override;
        // This method and emitDiffusePDF are marked virtual without override, so the language does
        // not check them against a base method. Change their signatures together with the callers,
        // since a mismatch would compile without an error.
        virtual void emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text);
    };
} // namespace Orvane::Engine
