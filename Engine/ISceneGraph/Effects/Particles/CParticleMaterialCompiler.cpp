/*
 * Writes the shader text that places, turns and lights particle sprites on top of the standard
 * material compiler. emitMatrix is the entry for matrices: it generates a world or inverse world
 * matrix once per stage, through emitParticleBasis and the per-instance position, size and
 * alignment, and multiplies camera matrices onto it for the combined forms. The per-stage flags in
 * the context remember what the text already declares, so the order of requests does not matter.
 * An optional spin input is compiled with the displacement inputs and then read by the world
 * matrix. For pixels, emissive light is added after the standard forward body has written its
 * output.
 */
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace ParticleMaterialCompilerDetail
    {
        // Built-in camera parameters (the renderer's trackers).
        constexpr std::uint32_t ViewTracker = 5;
        constexpr std::uint32_t ViewProjectionTracker = 8;
        constexpr std::uint32_t InverseViewTracker = 9;
        // The register budget shared by all instances of one draw; computeMaxInstances divides it
        // by the registers one instance takes.
        constexpr int ConstantBufferRegisters = 4096;
        // The last valid row of BasisLines. A new mode needs its row there, and emitParticleBasis
        // fetches the alignment member for modes 3 up to this one.
        constexpr std::uint32_t MaxAlignmentMode = 8;
        // The spin's position among the target's inputs. SpinInputId is a separate number, handed
        // to compileInput, and the two are not interchangeable.
        constexpr std::uint32_t SpinSlot = 12;
        constexpr int SpinInputId = 17;
        constexpr int ScalarChannel = 8;

        // One statement of a particle basis: the format and the codes of its two arguments (F the float3
        // type, P the position member, A the alignment member, M the matrix being built, 0 none).
        struct SBasisLine
        {
            // Null marks the end of a mode's statements. The number of %s in the format must agree
            // with the codes that follow, as the text goes through printf.
            const char* m_format;
            char m_first;
            char m_second;
        };
        // Modes 4 and 6 fill all six places, so they have no null entry at the end and the loop
        // over the row stops by its length.
        constexpr int MaxBasisLines = 6;
        // The row index is the alignment mode, and unused places are zero-initialised. Each row
        // must leave particleRight, particleUp and particleDir declared, because both matrix
        // generators read them by these names. For mode 1 with float3 as the type, the first line
        // becomes "float3 particleRight = M[0].xyz;", M standing for the matrix name. Modes 3 and
        // 5 compute particleDir a second time because the camera direction need not be
        // perpendicular to the alignment. Modes 7 and 8 switch to another axis from a dot product
        // of 0.99, about 8 degrees apart, since the cross product of nearly parallel vectors
        // shrinks towards zero.
        constexpr SBasisLine BasisLines[MaxAlignmentMode + 1][MaxBasisLines] = {
            // 0: fixed axes.
            {{"%s particleRight = %s(1, 0, 0);\n", 'F', 'F'},
             {"%s particleUp = %s(0, 1, 0);\n", 'F', 'F'},
             {"%s particleDir = %s(0, 0, 1);\n", 'F', 'F'}},
            // 1: the view's axes.
            {{"%s particleRight = %s[0].xyz;\n", 'F', 'M'},
             {"%s particleUp = %s[1].xyz;\n", 'F', 'M'},
             {"%s particleDir = %s[2].xyz;\n", 'F', 'M'}},
            // 2: facing the direction from the camera.
            {{"%s particleRight = %s[0].xyz;\n", 'F', 'M'},
             {"%s particleUp = %s[1].xyz;\n", 'F', 'M'},
             {"%s particleDir = normalize(%s.xyz);\n", 'F', 'P'}},
            // 3: turned about the alignment as its right axis, towards the camera.
            {{"%s particleRight = %s.xyz;\n", 'F', 'A'},
             {"%s particleDir = normalize(%s.xyz);\n", 'F', 'P'},
             {"%s particleUp = normalize(cross(particleDir, particleRight));\n", 'F', 0},
             {"particleDir = normalize(cross(particleRight, particleUp));\n", 0, 0}},
            // 4: facing the camera, the right axis along the projected alignment.
            {{"%s normal = normalize(%s.xyz);\n", 'F', 'P'},
             {"%s dir = normalize(%s.xyz);\n", 'F', 'A'},
             {"%s right = normalize(dir - normal * dot(dir, normal));\n", 'F', 0},
             {"%s particleRight = right;\n", 'F', 0},
             {"%s particleDir = normal;\n", 'F', 0},
             {"%s particleUp = normalize(cross(particleDir, particleRight));\n", 'F', 0}},
            // 5: turned about the alignment as its up axis, towards the camera.
            {{"%s particleUp = %s.xyz;\n", 'F', 'A'},
             {"%s particleDir = normalize(%s.xyz);\n", 'F', 'P'},
             {"%s particleRight = normalize(cross(particleUp, particleDir));\n", 'F', 0},
             {"particleDir = normalize(cross(particleRight, particleUp));\n", 0, 0}},
            // 6: facing the camera, the up axis along the projected alignment.
            {{"%s normal = normalize(%s.xyz);\n", 'F', 'P'},
             {"%s dir = normalize(%s.xyz);\n", 'F', 'A'},
             {"%s up = normalize(dir - normal * dot(dir, normal));\n", 'F', 0},
             {"%s particleUp = up;\n", 'F', 0},
             {"%s particleDir = normal;\n", 'F', 0},
             {"%s particleRight = normalize(cross(particleUp, particleDir));\n", 'F', 0}},
            // 7: facing along the alignment, right from the view (its third row where they run together).
            {{"%s particleDir = %s.xyz;\n", 'F', 'A'},
             {"%s particleRight = %s[0].xyz;\n", 'F', 'M'},
             {"if (abs(dot(particleRight, particleDir)) >= 0.99) { particleRight = %s[2].xyz; } ", 'M', 0},
             {"%s particleUp = normalize(cross(particleRight, particleDir));\n", 'F', 0},
             {"particleRight = normalize(cross(particleUp, particleDir));\n", 0, 0}},
            // 8: facing along the alignment, right from world x (world z where they run together).
            {{"%s particleDir = %s.xyz;\n", 'F', 'A'},
             {"%s particleRight = %s(1, 0, 0);\n", 'F', 'F'},
             {"if (abs(dot(particleRight, particleDir)) >= 0.99) { particleRight = %s(0, 0, 1); } ", 'F', 0},
             {"%s particleUp = normalize(cross(particleRight, particleDir));\n", 'F', 0},
             {"particleRight = normalize(cross(particleUp, particleDir));\n", 0, 0}},
        };

        // Gives the spin link only when something feeds it. A null target, a target of another
        // type, too few inputs, an empty slot or a link without a source all give null, so callers
        // need no checks of their own and simply leave the spin out.
        CMaterialNodeLink* spinLink(const CMaterialTarget* target)
        {
            if (dynamic_cast<const CParticleMaterialTarget*>(target) == nullptr || SpinSlot >= target->getInputCount())
            {
                return nullptr;
            }
            CMaterialNodeLink* link = target->getInputLink(SpinSlot).get();
            return link != nullptr && link->getSource() != nullptr ? link : nullptr;
        }

        // Without settings the mode is 0, the fixed axes, which needs neither the view nor an
        // alignment direction.
        std::uint32_t alignmentMode(const SMaterialCompilerContext& context)
        {
            return context.m_settings != nullptr ? context.m_settings->m_alignmentMode : 0;
        }
    } // namespace ParticleMaterialCompilerDetail

    CParticleMaterialCompiler::CParticleMaterialCompiler(C3DRenderer* renderer, CNameTag name,
                                                         CMaterialCompilerInstructions* instructions)
        : CStandardMaterialCompiler(renderer, name, instructions)
    {
    }

    // A null manager is accepted here: the compiler then starts with a null renderer. adopt takes
    // over the reference the new object is born with, so no extra one is counted.
    CRefPtr<CParticleMaterialCompiler> createParticleMaterialCompiler(CMaterialManager* manager)
    {
        CRefPtr<CParticleMaterialCompiler> compiler = CRefPtr<CParticleMaterialCompiler>::adopt(new CParticleMaterialCompiler(
            manager != nullptr ? manager->getRenderer() : nullptr, CMaterialManager::compilerName("ParticleMaterialCompiler_"),
            nullptr));
        compiler->setManager(manager);
        return compiler;
    }

    // Integer division rounds down so that whole instances fit: 3 registers each give 4096 / 3 =
    // 1365 instances. With no per-instance data the division is skipped and the limit is 1.
    void CParticleMaterialCompiler::computeMaxInstances(SMaterialCompilerContext& context)
    {
        const int registers = context.m_instanceDataSize;
        context.m_maxInstances = registers != 0 ? ParticleMaterialCompilerDetail::ConstantBufferRegisters / registers : 1;
    }

    // Only the subsystem number counts; the other two arguments are ignored. Number 3 is the one
    // for which _addEmissive also applies the atmosphere's extinction.
    bool CParticleMaterialCompiler::isSubsystemSupported(int, std::uint32_t, std::uint32_t subsystem) const
    {
        return subsystem == 2 || subsystem == 3;
    }

    // Particles use the forward runtime whatever the material or the other argument.
    int CParticleMaterialCompiler::getMaterialRuntime(const CRenderMaterial&, int) const
    {
        return static_cast<int>(TMaterialRuntime::Forward);
    }

    // Registers the member as per-instance data for the stages in the context's current mask, then
    // returns the shader expression that reads it. The stage mask must therefore be set before the
    // call. The access is written to a local writer, so nothing reaches the caller's text and the
    // result can be placed inside any statement.
    CString CParticleMaterialCompiler::_instanceMember(SMaterialCompilerContext& context, const char* member, bool float3)
    {
        const TShaderConstantType type = float3 ? TShaderConstantType::Float3 : TShaderConstantType::Float4;
        addPerInstanceParameter(context, member, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(context.m_stageMask), 0,
                                1, 0);
        CStringWriter access;
        emitInstanceDataAccess(context, access, member);
        return CString(access.getString());
    }

    // The fade parameter is the scale divided by the particle's width: 0.5 at a width of 2 gives
    // about 0.25. The small addend keeps the division finite for a width of zero, and missing
    // settings give a scale of 0 and so a parameter of 0.
    void CParticleMaterialCompiler::emitSoftDepthParameter(SMaterialCompilerContext& context, CStringWriter& text)
    {
        const double scale = context.m_settings != nullptr ? context.m_settings->m_softDepthScale : 0.0;
        const CString size = _instanceMember(context, "_orvane_particleSize", false);
        text.printf("float _orvane_softZParam = %lf / (%s.x + 0.00001);\n", scale, size.getBuffer());
    }

    // Adds the spin value after the standard inputs, with "0" as its default text.
    // generateWorldMatrix only refers to the spin variable and does not compute it, so this text
    // has to come before the matrix.
    void CParticleMaterialCompiler::compileDisplacementInput(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace ParticleMaterialCompilerDetail;
        CStandardMaterialCompiler::compileDisplacementInput(context, text);
        if (CMaterialNodeLink* spin = spinLink(context.m_target))
        {
            compileInput(context, text, SpinInputId, spin, "_orvane_spin", ScalarChannel, 0, "0");
        }
    }

    // Writes particlePos, particleSize and the three axes for the current alignment mode. The
    // caller must already have declared the matrix as a copy of the view matrix and not yet
    // overwritten its rows, because modes 1, 2 and 7 read their axes from it. Modes 2 to 6
    // normalise the position itself to get the direction from the camera, so they rely on
    // positions relative to the camera.
    void CParticleMaterialCompiler::emitParticleBasis(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix)
    {
        using namespace ParticleMaterialCompilerDetail;
        const std::uint32_t mode = alignmentMode(context);
        const char* f = getInstructions()->float3TypeName();
        const char* m = CombinedMatrixNames[matrix == InverseWorldMatrix ? InverseWorldMatrix : WorldMatrix];
        const CString p = _instanceMember(context, "_orvane_particlePos", false);
        const CString s = _instanceMember(context, "_orvane_particleSize", false);
        CString a;
        // Modes 0 to 2 have no 'A' in their rows, so the alignment is not registered for them and
        // takes no room in their instance data.
        if (mode >= 3 && mode <= MaxAlignmentMode)
        {
            a = _instanceMember(context, "_orvane_particleAlignDir", true);
        }
        const char* pos = p.getBuffer();
        const char* dir = a.getBuffer();
        text.printf("%s particlePos = %s;\n", f, pos);
        text.printf("%s particleSize = %s;\n", f, s.getBuffer());
        // This has to stand before the table is indexed, since a larger mode would read past its
        // last row.
        if (mode > MaxAlignmentMode)
        {
            ORVANE_RAISE(CNotSupportedException, "Invalid alignment mode");
        }
        for (const SBasisLine& line : BasisLines[mode])
        {
            if (line.m_format == nullptr)
            {
                break;
            }
            // Code 0 yields an empty string. The formats with that code have no %s left for it, so
            // it is passed but not printed.
            auto argument = [&](char code) -> const char* {
                switch (code)
                {
                case 'F':
                    return f;
                case 'P':
                    return pos;
                case 'A':
                    return dir;
                case 'M':
                    return m;
                default:
                    return "";
                }
            };
            text.printf(line.m_format, argument(line.m_first), argument(line.m_second));
        }
    }

    // Builds the matrix by rows (axes scaled by the size, then the position) and transposes it at
    // the end. The matrix starts as the view matrix, and only the xyz parts are replaced, so the
    // fourth component of each row keeps the view's value through to the transpose.
    void CParticleMaterialCompiler::generateWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t)
    {
        using namespace ParticleMaterialCompilerDetail;
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* world = CombinedMatrixNames[WorldMatrix];
        trackMatrix(context, static_cast<std::uint32_t>(context.m_stageMask), ViewTracker);
        text.printf("%s %s = %s;\n", language.float4x4TypeName(), world, language.viewMatrixName());
        emitParticleBasis(context, text, WorldMatrix);
        text.printf("%s[0].xyz = particleRight * particleSize.x;\n", world);
        text.printf("%s[1].xyz = particleUp * particleSize.y;\n", world);
        text.printf("%s[2].xyz = particleDir * particleSize.z;\n", world);
        text.printf("%s[3].xyz = particlePos;\n", world);
        text.printf("%s = transpose(%s);\n", world, world);
        // The early return leaves the unspun matrix as the result. Past it the target is known not
        // to be null, as spinLink gives null for a null target.
        if (spinLink(context.m_target) == nullptr)
        {
            return;
        }
        // The spin turns the sprite about its own z axis, in radians.
        const CString spin = context.m_target->getVariableName(CNameTag("Spin")).getString();
        const char* float2 = language.float2TypeName();
        const char* float4x4 = language.float4x4TypeName();
        // Cosine and sine are computed once and used twice each in the matrix. A spin of 0 gives
        // (1, 0), hence the identity, and leaves the world matrix as it was.
        text.printf("%s _orvane_spinAngles = %s(cos(%s), sin(%s));\n", float2, float2, spin.getBuffer(), spin.getBuffer());
        text.printf("%s _orvane_spinMat = %s(_orvane_spinAngles.x, -_orvane_spinAngles.y, 0, 0, _orvane_spinAngles.y, "
                    "_orvane_spinAngles.x, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);\n",
                    float4x4, float4x4);
        text.printf("%s = ", world);
        // The spin is the first operand and the world matrix the second; matrix products do not
        // commute, so swapping them would give a different transform.
        language.multiply(text, "_orvane_spinMat", world);
        text.write(";\n");
    }

    // Writes the inverse directly from the axes instead of inverting a matrix, which works because
    // the axes are taken as perpendicular unit vectors. Each axis is divided by its size, and the
    // last row is minus the position's dot product with that axis, divided likewise. With right
    // (1, 0, 0), size 2 and position x 4, the offset is -4 * 0.5 = -2: world x 6 becomes 6 * 0.5 -
    // 2 = 1, and 1 * 2 + 4 is 6 again. Unlike the world matrix, the result is not transposed.
    void CParticleMaterialCompiler::generateInverseWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t)
    {
        using namespace ParticleMaterialCompilerDetail;
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* inverse = CombinedMatrixNames[InverseWorldMatrix];
        trackMatrix(context, static_cast<std::uint32_t>(context.m_stageMask), ViewTracker);
        text.printf("%s %s = %s;\n", language.float4x4TypeName(), inverse, language.viewMatrixName());
        emitParticleBasis(context, text, InverseWorldMatrix);
        // From here on particleSize holds reciprocals, so text that needs the real size must come
        // before this line.
        text.write("particleSize = 1.0 / particleSize;\n");
        text.printf("%s[0].xyz = particleRight * particleSize.x;\n", inverse);
        text.printf("%s[1].xyz = particleUp * particleSize.y;\n", inverse);
        text.printf("%s[2].xyz = particleDir * particleSize.z;\n", inverse);
        text.printf("%s[3].xyz = %s(", inverse, language.float3TypeName());
        text.write("-(particlePos.x * particleRight.x + particlePos.y * particleRight.y + particlePos.z * particleRight.z) * "
                   "particleSize.x, ");
        text.write("-(particlePos.x * particleUp.x + particlePos.y * particleUp.y + particlePos.z * particleUp.z) * "
                   "particleSize.y, ");
        text.write("-(particlePos.x * particleDir.x + particlePos.y * particleDir.y + particlePos.z * particleDir.z) * "
                   "particleSize.z);\n");
    }

    // Declares the asked matrix in the text unless this stage already has it, generating first the
    // world or inverse world matrix it is built from. Asking for WorldViewMatrix and then
    // WorldViewProjectionMatrix in one stage writes the world matrix once and each product once.
    void CParticleMaterialCompiler::emitMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix)
    {
        using namespace ParticleMaterialCompilerDetail;
        // The number indexes both the flags and the name table below, so it is checked before
        // either is touched.
        if (matrix >= CombinedMatrixCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid matrix type!");
        }
        if (matrix == PreviousWorldViewProjectionMatrix)
        {
            // Generated world matrices have no previous frame's; no particle subsystem asks for it.
            ORVANE_RAISE(CNotSupportedException, "Material compiler doesn't know how to generate previous world matrix");
        }
        // Stage 1 has its own set of flags and every other value shares the first set. Variables
        // declared in one stage's shader do not exist in another's, so a shared set would leave
        // the second without its matrices.
        bool (&declared)[CombinedMatrixCount] = context.m_matricesDeclared[context.m_stage == 1 ? 1 : 0];
        if (declared[matrix])
        {
            return;
        }
        const bool inverse = matrix == InverseWorldViewMatrix || matrix == InverseWorldMatrix;
        const std::uint32_t source = inverse ? InverseWorldMatrix : WorldMatrix;
        if (!declared[source])
        {
            declared[source] = true;
            if (inverse)
            {
                generateInverseWorldMatrix(context, text, source);
            }
            else
            {
                generateWorldMatrix(context, text, source);
            }
        }
        // For the two source matrices the generator has already written the whole declaration, and
        // going on would declare the same name twice.
        if (matrix == source)
        {
            return;
        }
        declared[matrix] = true;
        CMaterialCompilerInstructions& language = *getInstructions();
        const auto stageMask = static_cast<std::uint32_t>(context.m_stageMask);
        text.printf("%s %s = ", language.float4x4TypeName(), CombinedMatrixNames[matrix]);
        switch (matrix)
        {
        case WorldViewProjectionMatrix:
            trackMatrix(context, stageMask, ViewProjectionTracker);
            language.multiply(text, CombinedMatrixNames[source], language.viewProjectionMatrixName());
            break;
        case WorldViewMatrix:
            trackMatrix(context, stageMask, ViewTracker);
            language.multiply(text, CombinedMatrixNames[source], language.viewMatrixName());
            break;
        default:
            // InverseWorldViewMatrix ends up here. The inverse of a product is the product of the
            // inverses in reverse order, so the inverse view comes first, where the view comes
            // second above.
            trackMatrix(context, stageMask, InverseViewTracker);
            language.multiply(text, language.inverseViewMatrixName(), CombinedMatrixNames[source]);
            break;
        }
        text.write(";\n");
    }

    // The emissive part is appended with +=, so the standard body must write the output first.
    void CParticleMaterialCompiler::onForwardPixelBody(SMaterialCompilerContext& context, CStringWriter& body)
    {
        CStandardMaterialCompiler::onForwardPixelBody(context, body);
        _addEmissive(context, body);
    }

    // Appends one statement that adds the emissive colour to render target 0, or nothing when the
    // target is null or its Emissive input is unlinked. Only xyz is changed, so alpha keeps its
    // value. With transparency and subsystem 3 the right side is _orvane_emissive *
    // _orvane_transparency * _orvane_extinction.
    void CParticleMaterialCompiler::_addEmissive(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialTarget* target = context.m_target;
        if (target == nullptr || !target->isInputLinked(CNameTag("Emissive")))
        {
            return;
        }
        emitTargetEmissive(context, text, "_orvane_emissive");
        const bool atmosphere = context.m_subsystem == 3;
        // The extinction's text has to be written before the output statement begins, because the
        // statement is put together from several writes and its last factor refers to it.
        if (atmosphere)
        {
            emitAtmosphereExtinction(context, text);
        }
        getInstructions()->writeStageOutputValue(context, text, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        if (context.m_hasTransparency)
        {
            text.printf(".xyz += %s * %s", "_orvane_emissive", "_orvane_transparency");
        }
        else
        {
            text.printf(".xyz += %s", "_orvane_emissive");
        }
        text.write(atmosphere ? " * _orvane_extinction;\n" : ";\n");
    }

    // After the standard pass, gathers the textures used by the nodes behind the spin input. The
    // context is switched to stage 0 and its mask bit for that call, then put back so that the
    // caller goes on with the stage it had set.
    void CParticleMaterialCompiler::compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        CStandardMaterialCompiler::compileTargetForRuntime(context, target);
        if (CMaterialNodeLink* spin = ParticleMaterialCompilerDetail::spinLink(target))
        {
            // The spin is read by the vertex stage.
            const int stage = context.m_stage;
            const int stageMask = context.m_stageMask;
            context.m_stage = 0;
            context.m_stageMask = 1;
            _collectNodeTextures(spin->getSource(), context);
            context.m_stage = stage;
            context.m_stageMask = stageMask;
        }
    }
} // namespace Orvane::Engine
