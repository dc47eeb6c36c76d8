/*
 * Writes the shader source of a water surface, piece by piece, into string writers. The surface
 * step emits the object-space view, normal, tangents and Fresnel; the light step adds the light
 * direction and dot products; the emit methods then return bare expressions or statements that
 * refer to those names. The link between the steps is therefore the spelling of the generated
 * variables, and a name used before the step that declares it fails when the shader is compiled.
 * The context's subsystem number picks the variant, and a linked Diffuse input switches between
 * one lobe and two.
 */
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialOceanBRDF.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace CMaterialOceanBRDFDetail
    {
        // Slope variance of the ocean surface, and its square root for the specular sampling and density.
        constexpr float SlopeVariance = 0.02f;
        // Written out as a literal, so a change to SlopeVariance has to be carried over by hand:
        // 0.14142136 squared is 0.02.
        constexpr float SlopeDeviation = 0.14142136f;
        // The inverse world-view matrix of the compiler's transform matrices.
        constexpr std::uint32_t InverseWorldViewMatrix = 2;
        // The sky radiance table: one 2D texture of the scene.
        constexpr int SkyRadianceTextureType = 1;
        constexpr int SkyRadianceScope = 1;
    } // namespace CMaterialOceanBRDFDetail

    bool CMaterialOceanBRDF::hasDiffuse(SMaterialCompilerContext& context, CMaterialTarget*)
    {
        // The same link test picks the branch in emitDiffuse, emitSpecular, emitPDF and
        // emitImportanceSample, so the answer given here has to stay in step with them.
        return _isLinked(context, "Diffuse");
    }

    bool CMaterialOceanBRDF::hasSpecular(SMaterialCompilerContext&, CMaterialTarget*)
    {
        return true;
    }

    bool CMaterialOceanBRDF::hasAmbient(SMaterialCompilerContext& context, CMaterialTarget*)
    {
        // Limited to subsystem 3 because prepareSurface declares the sky-space tangents that
        // emitAmbient reads in that subsystem alone.
        return context.m_subsystem == 3;
    }

    bool CMaterialOceanBRDF::includesNDotL()
    {
        // emitDiffuse multiplies by _orvane_NDotL itself and the specular calls receive it as an
        // argument, so a caller that multiplied again would apply the cosine twice.
        return true;
    }

    void CMaterialOceanBRDF::prepareSurface(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        using namespace CMaterialOceanBRDFDetail;
        const char* t2 = m_instructions->float2TypeName();
        const char* t3 = m_instructions->float3TypeName();
        context.m_needsTangentFrame = true;
        m_compiler->requireLightVectors(context);
        // A normal that faces away from the viewer is mirrored about the plane at right angles to
        // the view direction. With a unit view direction this just flips the sign of the dot
        // product: -0.2 becomes 0.2. It has to come first, because NDotE, the Fresnel term and the
        // tangents below are derived from the corrected normal.
        text.printf("%s = dot(%s, %s) <= 0 ? reflect(%s, %s) : %s;\n", "_orvane_normal", "_orvane_normal", "_orvane_camDir",
                    "_orvane_normal", "_orvane_camDir", "_orvane_normal");
        m_compiler->emitNDotE(context, text, false);
        context.registerInclude("$StdShaderLib/Fluids/oceanBRDF.$ShaderHeaderExt", static_cast<std::uint32_t>(context.m_stageMask));
        _declareFloat3(context, "_orvane_lclFresnel");
        // The object-space transforms here, in prepareLight and in emitImportanceSample name
        // _orvane_mmg_invwv, so the matrix is requested before the first of them is written.
        m_compiler->emitMatrix(context, text, InverseWorldViewMatrix);

        text.printf("%s %s = ", t3, "_normalObjSpace");
        m_instructions->transformDirection(text, "_orvane_normal", "_orvane_mmg_invwv");
        text.write(";\n");
        text.printf("%s %s = ", t3, "_viewDirObjSpace");
        m_instructions->transformDirection(text, "_orvane_camDir", "_orvane_mmg_invwv");
        text.write(";\n");
        // Remaps the mean Fresnel value from 0..1 to 0.02..1, so that some reflection remains at
        // every angle: a mean of 0.5 gives 0.02 + 0.49 = 0.51. emitDiffuse uses one minus this
        // value and emitAmbient uses the value itself.
        text.printf("%s = 0.02 + 0.98 * meanFresnel(%s, %s, %s(%f, %f));\n", "_orvane_lclFresnel", "_viewDirObjSpace",
                    "_normalObjSpace", t2, static_cast<double>(SlopeVariance), static_cast<double>(SlopeVariance));
        // Swapping y and z with one sign changed gives a vector at right angles to the normal, as
        // n.z * n.y - n.y * n.z is 0; the cross product then completes the frame. For a normal of
        // (0, 0, 1), Ty is (0, 1, 0) and Tx is (1, 0, 0).
        text.printf("%s %s = normalize(%s(0, %s.z, -%s.y));\n", t3, "_orvane_Ty", t3, "_normalObjSpace", "_normalObjSpace");
        text.printf("%s %s = cross(%s, %s);\n", t3, "_orvane_Tx", "_orvane_Ty", "_normalObjSpace");

        // Subsystems other than 3 and 5 stop at the object-space vectors and so do not take up the
        // sky matrix parameter or the radiance texture.
        if (context.m_subsystem != 3 && context.m_subsystem != 5)
        {
            return;
        }
        const auto stageMask = static_cast<std::uint32_t>(context.m_stageMask);
        m_compiler->addPerInstanceParameter(context, "_orvane_objToSkyMat", 1, stageMask, 0, 1, 0);
        m_compiler->addTexture(context, "_orvane_atmoTable_skyRad", "_orvane_atmoTable_skyRad", SkyRadianceTextureType,
                               SkyRadianceScope, context.m_stageMask, 1, -1, -1);
        // Holds the text of the matrix access, not a matrix, so that the same expression can be
        // pasted as the operand of each sky transform below.
        CStringWriter toSky;
        m_compiler->emitInstanceDataAccess(context, toSky, "_orvane_objToSkyMat");
        text.printf("%s _viewDirSkySpace = ", t3);
        m_instructions->transformDirection(text, "_viewDirObjSpace", toSky.getString());
        text.write(";\n");
        text.printf("%s _normalSkySpace = ", t3);
        m_instructions->transformDirection(text, "_normalObjSpace", toSky.getString());
        text.write(";\n");
        // The tangents in sky space are wanted by the ambient expression, which hasAmbient
        // confines to this subsystem.
        if (context.m_subsystem == 3)
        {
            _declareFloat3(context, "_orvane_oceanSkyTx");
            _declareFloat3(context, "_orvane_oceanSkyTy");
            text.printf("%s = ", "_orvane_oceanSkyTx");
            m_instructions->transformDirection(text, "_orvane_Tx", toSky.getString());
            text.write(";\n");
            text.printf("%s = ", "_orvane_oceanSkyTy");
            m_instructions->transformDirection(text, "_orvane_Ty", toSky.getString());
            text.write(";\n");
        }
    }

    void CMaterialOceanBRDF::prepareLight(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*)
    {
        // In subsystems 4 and 5 the light direction is a drawn sample: emitImportanceSample writes
        // _lightDirObjSpace and the dot products that emitSpecular reads there. Declaring them
        // here as well would clash with that text.
        if (context.m_subsystem != 4 && context.m_subsystem != 5)
        {
            _declareFloat3(context, "_lightDirObjSpace");
            m_compiler->emitNDotE(context, text, false);
            m_compiler->emitNDotH(context, text, false);
            m_compiler->emitEDotH(context, text, false);
            text.printf("%s = ", "_lightDirObjSpace");
            m_instructions->transformDirection(text, "_orvane_lightDir", "_orvane_mmg_invwv");
            text.write(";\n");
        }
        // Must mirror the condition of the last branch in emitSpecular, which passes _orvane_ndf
        // to OceanSpecularBRDF_NDF; if the two drift apart, the shader names an undeclared
        // variable.
        if (context.m_subsystem == 3 && !_isLinked(context, "Diffuse"))
        {
            _declareFloat(context, "_orvane_ndf");
        }
    }

    // Writes nothing when Diffuse is not linked, in agreement with hasDiffuse, so a linked Foam
    // has no effect by itself. Otherwise the Lambert term gets what the Fresnel reflection leaves
    // over: a Fresnel value of 0.02 leaves a weight of 0.98. Foam is added to the diffuse colour
    // before that weighting, so it is dimmed by the same factor.
    void CMaterialOceanBRDF::emitDiffuse(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        if (!_isLinked(context, "Diffuse"))
        {
            return;
        }
        const char* t3 = m_instructions->float3TypeName();
        const CString diffuse = _variable(context, "Diffuse");
        if (_isLinked(context, "Foam"))
        {
            text.printf("((%s(1.0, 1.0, 1.0) - %s) * LambertDiffuse(%s.xyz + %s.xyz) * %s)", t3, "_orvane_lclFresnel",
                        diffuse.getBuffer(), _variable(context, "Foam").getBuffer(), "_orvane_NDotL");
        }
        else
        {
            text.printf("((%s(1.0, 1.0, 1.0) - %s) * LambertDiffuse(%s.xyz) * %s)", t3, "_orvane_lclFresnel", diffuse.getBuffer(),
                        "_orvane_NDotL");
        }
    }

    // Appends a single expression without a semicolon, so that the caller can place it inside a
    // larger one. Subsystems 4 and 5 hand in the distribution value that emitImportanceSample has
    // already worked out. The other two forms pass a half vector built from the object-space
    // directions, because the tangents are in object space too; the last one also passes
    // _orvane_ndf, for subsystem 3 without a diffuse term.
    void CMaterialOceanBRDF::emitSpecular(SMaterialCompilerContext& context, CStringWriter& text, CMaterialTarget*, bool, bool)
    {
        using namespace CMaterialOceanBRDFDetail;
        const char* t2 = m_instructions->float2TypeName();
        const auto variance = static_cast<double>(SlopeVariance);
        if (context.m_subsystem == 4 || context.m_subsystem == 5)
        {
            text.printf("OceanSpecularBRDF_IBL(%s, %s, %s, %s, %s(%f, %f), %s, %s, %s, %s, %s)", "_lightDirObjSpace",
                        "_viewDirObjSpace", "_orvane_Tx", "_orvane_Ty", t2, variance, variance, "_orvane_ndf", "_orvane_NDotH",
                        "_orvane_NDotE", "_orvane_NDotL", "_orvane_EDotH");
        }
        else if (_isLinked(context, "Diffuse") || context.m_subsystem != 3)
        {
            text.printf("OceanSpecularBRDF(%s, %s, %s, %s, %s(%f, %f), %s, %s, %s, %s, normalize(%s + %s))", "_lightDirObjSpace",
                        "_viewDirObjSpace", "_orvane_Tx", "_orvane_Ty", t2, variance, variance, "_orvane_NDotH", "_orvane_NDotE",
                        "_orvane_NDotL", "_orvane_EDotH", "_lightDirObjSpace", "_viewDirObjSpace");
        }
        else
        {
            text.printf("OceanSpecularBRDF_NDF(%s, %s, %s, %s, %s(%f, %f), %s, %s, %s, %s, normalize(%s + %s), %s)",
                        "_lightDirObjSpace", "_viewDirObjSpace", "_orvane_Tx", "_orvane_Ty", t2, variance, variance,
                        "_orvane_NDotH", "_orvane_NDotE", "_orvane_NDotL", "_orvane_EDotH", "_lightDirObjSpace",
                        "_viewDirObjSpace", "_orvane_ndf");
        }
    }

    // Needs prepareSurface to have run for subsystem 3, as the sky-space names and the radiance
    // texture come from there. The call is written in three parts because the instruction set
    // supplies its own spelling of the texture arguments in the middle; the last part closes both
    // the call and the outer bracket.
    void CMaterialOceanBRDF::emitAmbient(SMaterialCompilerContext&, CStringWriter& text, CMaterialTarget*)
    {
        using namespace CMaterialOceanBRDFDetail;
        const char* t2 = m_instructions->float2TypeName();
        text.printf("(%s * meanSkyRadiance(_viewDirSkySpace, _normalSkySpace, %s, %s, %s(%f, %f), ", "_orvane_lclFresnel",
                    "_orvane_oceanSkyTx", "_orvane_oceanSkyTy", t2, static_cast<double>(SlopeVariance),
                    static_cast<double>(SlopeVariance));
        m_instructions->writeTextureArguments(text, "_orvane_atmoTable_skyRad", nullptr);
        text.printf(") * %s)", "_orvane_light");
    }

    // The blend form goes with the same Diffuse link that makes emitImportanceSample split its
    // samples between two lobes.
    void CMaterialOceanBRDF::emitPDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (_isLinked(context, "Diffuse"))
        {
            text.printf("DiffuseSpecBlendPDF(%s, SpecularPDF(%s, %s, %s))", "_orvane_NDotL", "_orvane_ndf", "_orvane_NDotH",
                        "_orvane_EDotH");
        }
        else
        {
            _emitSpecularPDF(context, text);
        }
    }

    void CMaterialOceanBRDF::emitSpecularPDF(SMaterialCompilerContext&, CStringWriter& text)
    {
        using namespace CMaterialOceanBRDFDetail;
        const char* t2 = m_instructions->float2TypeName();
        // Takes the deviation, like SampleOceanSpecular, whereas the BRDF and distribution calls
        // take the variance. Mixing them up would pass 0.02 where 0.1414 is expected.
        text.printf("OceanPDF(%s, %s, %s, %s, %s, %s(%f, %f))", "_orvane_halfVec", "_orvane_NDotH", "_orvane_EDotH", "_orvane_Tx",
                    "_orvane_Ty", t2, static_cast<double>(SlopeDeviation), static_cast<double>(SlopeDeviation));
    }

    void CMaterialOceanBRDF::emitDiffusePDF(SMaterialCompilerContext& context, CStringWriter& text)
    {
        _emitLambertPDF(context, text);
    }

    // Writes statements that draw a light direction and then evaluate its density. It relies on
    // the view, normal and tangent names from prepareSurface, and declares the half vector and dot
    // products itself because prepareLight leaves them out for subsystems 4 and 5.
    void CMaterialOceanBRDF::emitImportanceSample(SMaterialCompilerContext& context, CStringWriter& text, const char* tangentFrame)
    {
        using namespace CMaterialOceanBRDFDetail;
        CMaterialGenericBRDF::emitImportanceSample(context, text, tangentFrame);
        const char* t2 = m_instructions->float2TypeName();
        const char* t3 = m_instructions->float3TypeName();
        const auto deviation = static_cast<double>(SlopeDeviation);
        const auto variance = static_cast<double>(SlopeVariance);
        const bool diffuse = _isLinked(context, "Diffuse");
        _declareFloat3(context, "_orvane_halfVec");
        _declareFloat(context, "_orvane_EDotH");
        _declareFloat(context, "_orvane_NDotL");
        _declareFloat(context, "_orvane_NDotH");
        if (diffuse)
        {
            // One random number both chooses the lobe and feeds it. Below 0.5 it is doubled for
            // the Lambert sample, so 0.3 becomes 0.6; in the else branch 0.5 is taken off first,
            // so 0.75 becomes 0.5. Each lobe thus still receives the full range from 0 to 1.
            text.write("if(_orvane_sample.x < 0.5)\n{\n");
            text.printf("LambertSample(%s, %s, 2 * %s.x, %s.y, %s, %s);\n", tangentFrame, "_orvane_normal", "_orvane_sample",
                        "_orvane_sample", "_orvane_lightDir", "_orvane_NDotL");
            m_compiler->emitHalfVector(context, text, true);
            text.write("}\nelse\n{\n");
        }
        text.printf("SampleOceanSpecular(%s, %s, %s(2, 1) * (%s - %s(0.5, 0)), %s(%f, %f), %s, %s, %s);\n", tangentFrame,
                    "_orvane_camDir", t2, "_orvane_sample", t2, t2, deviation, deviation, "_orvane_lightDir", "_orvane_halfVec",
                    "_orvane_EDotH");
        if (diffuse)
        {
            // The Lambert branch hands _orvane_NDotL to LambertSample, so the cosine is computed
            // separately just for the specular branch. Both branches must have it before the
            // density is averaged below.
            m_compiler->emitNDotL(context, text, true);
            text.write("}\n");
        }
        // Placed after the branches rejoin, so that a direction from either lobe goes through the
        // same transform and distribution evaluation.
        text.printf("%s %s = ", t3, "_lightDirObjSpace");
        m_instructions->transformDirection(text, "_orvane_lightDir", "_orvane_mmg_invwv");
        text.write(";\n");
        text.printf("OceanNormalDistributionFunction_IBL(%s, %s, %s, %s, %s, %s(%f, %f), %s, %s, %s, %s, %s);\n",
                    "_lightDirObjSpace", "_viewDirObjSpace", "_normalObjSpace", "_orvane_Tx", "_orvane_Ty", t2, variance, variance,
                    "_orvane_ndf", "_orvane_lclPDF", "_orvane_halfVec", "_orvane_NDotH", "_orvane_EDotH");
        if (diffuse)
        {
            // Each lobe is picked half of the time, so the density of the mixture is the mean of
            // both densities, whichever lobe produced the direction: 0.8 and 0.2 give 0.5.
            text.printf("%s = (%s + LambertPDF(%s)) * 0.5;\n", "_orvane_lclPDF", "_orvane_lclPDF", "_orvane_NDotL");
        }
        else
        {
            m_compiler->emitNDotL(context, text, true);
        }
        // Records the current scope for the four terms that the text above has just assigned. A
        // term added to or dropped from that text needs the same change here.
        context.m_halfVecScope = context.m_scopeCounter;
        context.m_eDotHScope = context.m_scopeCounter;
        context.m_nDotHScope = context.m_scopeCounter;
        context.m_nDotLScope = context.m_scopeCounter;
    }
} // namespace Orvane::Engine
