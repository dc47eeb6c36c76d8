/*
 * Builds the member names that generated shader text uses for built-in stage values, and supplies
 * defaults for two operations a shading-language back end may override. A built-in value turns
 * into a fixed stem; positions and normals add a coordinate space, while texture coordinates and
 * render targets add a number. The names depend on the arguments alone, so a declaration and its
 * later uses agree as long as both pass the same value, space and index. Values outside the
 * enumerations raise an exception instead of producing a name.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    CMaterialCompilerInstructions::CMaterialCompilerInstructions(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag::fromID(CNameTag::UnnamedID), CNameTag("MaterialCompilerInstructions"))
    {
    }

    // The other matrix names are pure virtual; this one has a default, so a back end overrides it
    // only to use a different name.
    const char* CMaterialCompilerInstructions::previousViewProjectionMatrixName() const
    {
        return "_orvane_matPrevVP";
    }

    const char* CMaterialCompilerInstructions::parameterQualifier(SMaterialCompilerContext&, CStringWriter&,
                                                                  const SMaterialParameter&)
    {
        return nullptr;
    }

    void CMaterialCompilerInstructions::writeSpaceName(CStringWriter& text, TMaterialSpaceCoord space)
    {
        // Indexed by the enumerator's number, so the order must match TMaterialSpaceCoord: View is
        // 3 and gives "ViewSpace". A new space needs an entry here and a higher bound in the check
        // below.
        static const char* const Names[] = {"ObjectSpace", "WorldSpace", "TangentSpace", "ViewSpace", "ProjectionSpace"};
        const std::uint32_t index = static_cast<std::uint32_t>(space);
        if (index > 4)
        {
            ORVANE_RAISE(CInvalidArgumentException, "spaceCoord was an invalid argument!\n");
        }
        text.write(Names[index]);
    }

    // Space and index matter only to the cases that write them; for the others, such as
    // matTangentToView, callers may pass any value. Each case returns, so only an unhandled value
    // reaches the exception at the end.
    void CMaterialCompilerInstructions::writeBuiltinValueName(CStringWriter& text, TMaterialBuiltinValue value,
                                                              TMaterialSpaceCoord space, std::uint32_t index)
    {
        switch (value)
        {
        case TMaterialBuiltinValue::Position:
            text.write("position");
            writeSpaceName(text, space);
            return;
        case TMaterialBuiltinValue::Tangent:
            text.write("tangent");
            return;
        case TMaterialBuiltinValue::Bitangent:
            text.write("bitangent");
            return;
        case TMaterialBuiltinValue::TexCoord:
            text.printf("uv%u", index);
            return;
        case TMaterialBuiltinValue::Color:
            text.write("color");
            return;
        case TMaterialBuiltinValue::Normal:
            text.write("normal");
            // Tangent and Object both give "normalObjectSpace", so the two requests share one
            // structure member.
            writeSpaceName(text, space == TMaterialSpaceCoord::Tangent ? TMaterialSpaceCoord::Object : space);
            return;
        case TMaterialBuiltinValue::Depth:
            text.write("depth");
            return;
        case TMaterialBuiltinValue::TangentToView:
            text.write("matTangentToView");
            return;
        case TMaterialBuiltinValue::ViewSpaceLightDirection:
            text.write("viewSpaceLightDirection");
            return;
        case TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection:
            text.write("viewSpaceSurfaceToViewDirection");
            return;
        case TMaterialBuiltinValue::RenderTarget:
            text.printf("renderTarget%u", index);
            return;
        case TMaterialBuiltinValue::InstanceID:
            text.write("instanceID");
            return;
        case TMaterialBuiltinValue::PreviousPosition:
            text.write("prevPos");
            writeSpaceName(text, space);
            return;
        case TMaterialBuiltinValue::ObjectToTangent:
            text.write("matObjectToTangent");
            return;
        }
        ORVANE_RAISE(CInvalidArgumentException, "paramName was an invalid argument!\n");
    }
} // namespace Orvane::Engine
