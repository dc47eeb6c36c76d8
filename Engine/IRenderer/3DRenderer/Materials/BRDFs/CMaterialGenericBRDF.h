#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CMaterialCompiler;
    class CMaterialCompilerInstructions;
    class CMaterialTarget;
    class CStringWriter;
    struct SMaterialCompilerContext;

    // Writes the shading-language text of one lighting model: the per-light terms, the diffuse and
    // specular terms, the ambient term and the importance sampling of a light direction. The maths is in
    // the standard shader library; an emitter keeps no state of a compile, so one serves every material.
    class CMaterialGenericBRDF : public CManaged
    {
    public:
        CMaterialGenericBRDF(CMaterialCompiler* compiler, CMaterialCompilerInstructions* instructions);
        CMaterialGenericBRDF(const CMaterialGenericBRDF&) = delete;
        CMaterialGenericBRDF& operator=(const CMaterialGenericBRDF&) = delete;

        virtual bool hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget* target) = 0;
        virtual bool hasSpecular(SMaterialCompilerContext& context, CMaterialTarget* target) = 0;
        virtual bool hasAmbient(SMaterialCompilerContext& context, CMaterialTarget* target);
        virtual bool samplesReflections(SMaterialCompilerContext& context, CMaterialTarget* target);
        // The terms one light needs, once per light scope.
        virtual void prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target) = 0;
        // Once before the light loop.
        virtual void prepareSurface(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target);
        // Expressions without terminator; the flags are the light loop's atmosphere and in-scattering flags.
        virtual void emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target,
                                 bool atmosphere, bool inScattering) = 0;
        virtual void emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target,
                                  bool atmosphere, bool inScattering) = 0;
        virtual void emitAmbient(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target);
        virtual void finishResult(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget* target,
                                  const char* result);
        // The probability density of the current light direction.
        virtual void emitPDF(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // Picks a light direction from "_orvane_sample" in the tangent frame of that name.
        virtual void emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame);
        // The term already holds N.L, so the light code does not multiply by it.
        virtual bool includesNDotL();

        CMaterialCompiler* m_compiler;
        CMaterialCompilerInstructions* m_instructions;

    protected:
        // The specular lobe alone: a GTR half vector and its density for the given specular-power variable.
        void _emitGTRSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame,
                            const char* specPower);
        // Lambert below 0.5, GTR above, and the mean of both densities; the GTR lobe alone without a Diffuse link.
        void _emitTwoLobeSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame);

        // Whether the compiled target links the input of that name.
        static bool _isLinked(const SMaterialCompilerContext& context, const char* input);
        // The shader variable of the input, empty when the target has none.
        static CString _variable(const SMaterialCompilerContext& context, const char* input);

        // Shared terms: the GTR specular with _orvane_lclFresnel ("ndf" in subsystem 3 when asked), the
        // blend of specular and Lambert densities, and the specular density alone.
        void _emitGTRSpecular(SMaterialCompilerContext& context, CStringWriter& text, bool ndfInSubsystem3);
        void _emitBlendPDF(SMaterialCompilerContext& context, CStringWriter& text);
        void _emitSpecularPDF(SMaterialCompilerContext& context, CStringWriter& text);
        void _emitLambertPDF(SMaterialCompilerContext& context, CStringWriter& text);
        // "DisneyDiffuse(...)" when Diffuse is linked.
        void _emitDisneyDiffuse(SMaterialCompilerContext& context, CStringWriter& text);
        // N.E, N.H, the half vector and E.H.
        void _emitViewTerms(SMaterialCompilerContext& context, CStringWriter& text);
        // The Fresnel statement is written once per light scope.
        static bool _claimFresnel(SMaterialCompilerContext& context);

        void _declareFloat(SMaterialCompilerContext& context, const char* name);
        void _declareFloat3(SMaterialCompilerContext& context, const char* name);
    };
} // namespace Orvane::Engine
