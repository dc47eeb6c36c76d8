/*
 * Declares the water lighting model as overrides that generate shader source in stages, where
 * later stages refer to variables named by earlier ones.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"

namespace Orvane::Engine
{
    // Open water: Lambert diffuse weighted by one minus Fresnel with foam, and a slope-variance
    // specular in the surface's object-space tangent frame (lighting model 5).
    class CMaterialOceanBRDF : public CMaterialGenericBRDF
    {
    public:
        using CMaterialGenericBRDF::CMaterialGenericBRDF;

        bool hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        bool hasSpecular(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        bool hasAmbient(SMaterialCompilerContext& context, CMaterialTarget* target) override;
        // Has to be emitted before the light, ambient and sampling text, which use the
        // object-space vectors, tangents and Fresnel value it introduces.
        void prepareSurface(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) override;
        void emitAmbient(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) override;
        // True because the generated diffuse and specular expressions already take the cosine into
        // account.
        bool includesNDotL() override;
        void prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) override;
        void emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                         bool inScattering) override;
        void emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target, bool atmosphere,
                          bool inScattering) override;
        void emitPDF(SMaterialCompilerContext& context, CStringWriter& text) override;
        // Appends statements, unlike emitDiffuse, emitSpecular and emitAmbient, which append
        // expressions.
        void emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame) override;
        // Gives the density of the specular lobe alone, while emitPDF also covers the blend with a
        // diffuse lobe.
        virtual void emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text);
    };
} // namespace Orvane::Engine
