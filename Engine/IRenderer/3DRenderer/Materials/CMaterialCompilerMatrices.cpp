// Transform matrices and per-instance data of the generated shaders.

#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace MaterialCompilerMatrices
    {
        // Shader constant types of the temporaries.
        constexpr int LocalFloat4 = 2;
        // The same code that the light loop uses for its three-component locals.
        constexpr int LocalFloat3 = 5;
        constexpr int LocalFloat2 = 6;

        // Declares the variable on first use in a context and afterwards just hands back its name,
        // so the owner matters only the first time. Nodes asking for the same size share one
        // variable and must be done with its value before another writes to it. The returned
        // pointer belongs to the name passed in, which has to outlive it.
        const char* temporary(CMaterialCompiler& compiler, SMaterialCompilerContext& context, CMaterialNode* owner,
                              const CString& name, int type)
        {
            if (!compiler.hasLocalVariable(name, context))
            {
                compiler.declareLocalVariable(owner, name, context, type, nullptr);
            }
            return name.getBuffer();
        }

        // Copies a default into one member of the first per-instance element, when the element has it.
        void writeDefault(const CShaderConstantType& type, std::uint8_t* element, std::uint32_t stride, const char* member,
                          const void* value, std::uint32_t size)
        {
            // Members are looked up by the hash of their name. An element without the member is
            // left alone, so the caller can offer every default to any layout.
            const SShaderConstantMemberInfo* info = type.findMember(CString(member).getHash());
            if (info == nullptr)
            {
                return;
            }
            // A member smaller than the default takes just its leading bytes, so that its
            // neighbour isn't overwritten: one of 12 bytes takes the first 12 of a 16-byte vector.
            // An element size of 0 sets no limit.
            if (info->m_elementSize != 0 && info->m_elementSize < size)
            {
                size = info->m_elementSize;
            }
            // Has to come before the subtraction below, which is unsigned and would wrap round to
            // a huge value for an offset beyond the stride.
            if (info->m_offset >= stride)
            {
                return;
            }
            // Keeps the copy inside the element. With a stride of 72 and an offset of 64, a
            // 16-byte value is cut to 8 bytes.
            if (size > stride - info->m_offset)
            {
                size = stride - info->m_offset;
            }
            std::memcpy(element + info->m_offset, value, size);
        }
    } // namespace MaterialCompilerMatrices

    const char* CMaterialCompiler::tempVec4(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        // Static because the function returns a pointer into the string, which must stay valid
        // after the call. The same goes for the two functions below.
        static const CString name("_orvane_tempVec4DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat4);
    }

    const char* CMaterialCompiler::tempVec3(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        static const CString name("_orvane_tempVec3DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat3);
    }

    const char* CMaterialCompiler::tempVec2(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        static const CString name("_orvane_tempVec2DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat2);
    }

    // Gives the first per-instance element usable values, so a draw that fills in no instance data
    // still has an identity world matrix and neutral particle values. Techniques without a struct
    // constant of that name are left untouched.
    void CMaterialCompiler::initInstanceDefaults(CShaderTechnique* technique)
    {
        using MaterialCompilerMatrices::writeDefault;
        CShaderConstant* constant = nullptr;
        // The struct check also guards the cast below, which is unchecked.
        if (technique == nullptr || technique->findConstantId("_orvane_instances", &constant) == CShaderTechnique::InvalidConstantID ||
            constant == nullptr || !constant->isStruct())
        {
            return;
        }
        const CShaderConstantType* type = static_cast<CShaderConstantStruct*>(constant)->getStructType();
        const std::uint32_t stride = constant->getStride();
        std::uint8_t* element = constant->getData();
        if (type == nullptr || element == nullptr || stride == 0)
        {
            return;
        }
        // Covers one element, the only one the defaults below are written to.
        constant->markDirty(0, stride);
        const SMatrix44F identity;
        // Spans the full texture, from (0, 0) to (1, 1).
        const SVec4DF uvs(0.0f, 0.0f, 1.0f, 1.0f);
        const SVec4DF ones(1.0f, 1.0f, 1.0f, 1.0f);
        writeDefault(*type, element, stride, "_orvane_matW", &identity, sizeof(identity));
        writeDefault(*type, element, stride, "_orvane_particleUVs", &uvs, sizeof(uvs));
        writeDefault(*type, element, stride, "_orvane_particleColor", &ones, sizeof(ones));
        writeDefault(*type, element, stride, "_orvane_particleSize", &ones, sizeof(ones));
    }

    // Registers the shader parameter behind a tracker number, for the stages in the mask. World
    // matrices are per-instance data and pass 0 as their tracker, while camera matrices and the
    // screen size pass the number itself. Numbers without a case, such as 6, raise.
    void CMaterialCompiler::trackMatrix(SMaterialCompilerContext& context, std::uint32_t stageMask, std::uint32_t tracker)
    {
        constexpr std::uint32_t Matrix = static_cast<std::uint32_t>(TShaderConstantType::Float4x4);
        CMaterialCompilerInstructions& language = *m_instructions;
        switch (tracker)
        {
        case 4:
            addPerInstanceParameter(context, "_orvane_matW", Matrix, stageMask, 0, 1, 0);
            break;
        case 5:
            addCameraParameter(context, language.viewMatrixName(), Matrix, stageMask, tracker, 1, 0);
            break;
        case 7:
            addPerInstanceParameter(context, "_orvane_matInvW", Matrix, stageMask, 0, 1, 0);
            // Records in the context that the shader reads the inverse world matrix from its
            // instance data; the other per-instance matrices set no such bit.
            context.m_instanceDataFlags |= 1;
            break;
        case 8:
            addCameraParameter(context, language.viewProjectionMatrixName(), Matrix, stageMask, tracker, 1, 0);
            break;
        case 9:
            addCameraParameter(context, language.inverseViewMatrixName(), Matrix, stageMask, tracker, 1, 0);
            break;
        case 10:
            addCameraParameter(context, language.inverseProjectionMatrixName(), Matrix, stageMask, tracker, 1, 0);
            break;
        case 11:
            addPerInstanceParameter(context, "_orvane_matPrevW", Matrix, stageMask, 0, 1, 0);
            break;
        case 12:
            addCameraParameter(context, language.previousViewProjectionMatrixName(), Matrix, stageMask, tracker, 1, 0);
            break;
        case 14:
            // The one tracker that stands for a vector instead of a matrix. The dithered alpha
            // threshold uses it to find the pixel.
            addGlobalParameter(context, "_orvane_screenSize", static_cast<std::uint32_t>(TShaderConstantType::Float4), stageMask,
                               tracker, 1, 0);
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unknown tracker type");
        }
    }

    // Raises in both cases, but with different errors. A nonzero alignment mode is a valid request
    // that has no generator here, while mode 0 or missing settings means a wrong call, because
    // emitMatrix then reads the matrix from the instance data.
    void CMaterialCompiler::generateWorldMatrix(SMaterialCompilerContext& context, CStringWriter&, std::uint32_t)
    {
        if (context.m_settings != nullptr && context.m_settings->m_alignmentMode != 0)
        {
            ORVANE_RAISE(CNotSupportedException, "Material compiler doesn't know how to generate world matrix");
        }
        ORVANE_RAISE(CInvalidOperationException, "Invalid alignment mode");
    }

    // Follows the same split as generateWorldMatrix: unsupported for a nonzero alignment mode, an
    // invalid call otherwise.
    void CMaterialCompiler::generateInverseWorldMatrix(SMaterialCompilerContext& context, CStringWriter&, std::uint32_t)
    {
        if (context.m_settings != nullptr && context.m_settings->m_alignmentMode != 0)
        {
            ORVANE_RAISE(CNotSupportedException, "Material compiler doesn't know how to generate inverse world matrix");
        }
        ORVANE_RAISE(CInvalidOperationException, "Invalid alignment mode");
    }

    // Declares one combined matrix in the shader text, at most once per stage table. It first
    // finds the object's own matrix, from the instance data or from a generator, and then
    // multiplies it by the camera matrix that the kind calls for.
    void CMaterialCompiler::emitMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix)
    {
        using namespace MaterialCompilerMatrices;
        // The number indexes the declared flags and the name table, so it is checked before either
        // is touched.
        if (matrix >= CombinedMatrixCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid matrix type!");
        }
        // Stage 1 has its own flags and the other stages share the second set, since a variable
        // declared in one shader doesn't exist in another. The reference makes the marks below
        // last in the context.
        bool (&declared)[CombinedMatrixCount] = context.m_matricesDeclared[context.m_stage == 1 ? 1 : 0];
        if (declared[matrix])
        {
            return;
        }
        declared[matrix] = true;
        const std::uint32_t stageMask = static_cast<std::uint32_t>(context.m_stageMask);
        // Alignment mode 0, or no settings at all, takes the world matrix from the instance data;
        // other modes compute it in the shader.
        const bool fromInstances = context.m_settings == nullptr || context.m_settings->m_alignmentMode == 0;
        const bool world = matrix == WorldViewProjectionMatrix || matrix == WorldViewMatrix || matrix == WorldMatrix;
        const bool inverse = matrix == InverseWorldViewMatrix || matrix == InverseWorldMatrix;
        CStringWriter source;
        if (fromInstances)
        {
            const char* member = world ? "_orvane_matW" : inverse ? "_orvane_matInvW" : "_orvane_matPrevW";
            // Tracker 4 is the world matrix, 7 its inverse and 11 the previous frame's. The
            // parameter is registered first so that the access written next has something to refer
            // to.
            trackMatrix(context, stageMask, world ? 4u : inverse ? 7u : 11u);
            emitInstanceDataAccess(context, source, member);
        }
        else if (matrix == WorldMatrix || matrix == InverseWorldMatrix)
        {
            // The kind's generator writes the whole declaration.
            if (matrix == WorldMatrix)
            {
                generateWorldMatrix(context, text, matrix);
            }
            else
            {
                generateInverseWorldMatrix(context, text, matrix);
            }
            return;
        }
        else if (world || inverse)
        {
            const std::uint32_t base = world ? WorldMatrix : InverseWorldMatrix;
            // A combined matrix builds on the generated base, which is written first if it isn't
            // there yet. Marking the base keeps a later request from declaring it twice: asking
            // for world-view and then for world writes the world matrix only once.
            if (!declared[base])
            {
                declared[base] = true;
                if (world)
                {
                    generateWorldMatrix(context, text, base);
                }
                else
                {
                    generateInverseWorldMatrix(context, text, base);
                }
            }
            // The product below refers to the generated variable by name instead of reading
            // instance data.
            source.write(CombinedMatrixNames[base]);
        }
        else
        {
            // Generated world matrices have no previous frame's.
            ORVANE_RAISE(CNotSupportedException, "Material compiler doesn't know how to generate previous world matrix");
        }

        CMaterialCompilerInstructions& language = *m_instructions;
        text.printf("%s %s = ", language.float4x4TypeName(), CombinedMatrixNames[matrix]);
        // The object's matrix comes first and the camera's second, as a point goes from object to
        // world to view. An inverse undoes the steps in reverse order, so there the inverse view
        // matrix comes first.
        switch (matrix)
        {
        case WorldViewProjectionMatrix:
            trackMatrix(context, stageMask, 8);
            language.multiply(text, source.getString(), language.viewProjectionMatrixName());
            break;
        case WorldViewMatrix:
            trackMatrix(context, stageMask, 5);
            language.multiply(text, source.getString(), language.viewMatrixName());
            break;
        case InverseWorldViewMatrix:
            trackMatrix(context, stageMask, 9);
            language.multiply(text, language.inverseViewMatrixName(), source.getString());
            break;
        case PreviousWorldViewProjectionMatrix:
            trackMatrix(context, stageMask, 12);
            language.multiply(text, source.getString(), language.previousViewProjectionMatrixName());
            break;
        default:
            // The plain world and inverse world matrices need no product and are copied from the
            // instance data into a local variable.
            text.write(source.getString());
            break;
        }
        text.write(";\n");
    }
} // namespace Orvane::Engine
