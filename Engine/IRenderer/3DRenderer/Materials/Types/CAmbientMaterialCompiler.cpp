/*
 * Extends the standard compiler with one extra light term. While a target is prepared, the
 * textures behind its ambient input are collected for subsystems 2 and 3; when the setup of a
 * directional light is emitted, that input is compiled and its product with the light property is
 * added to the render target output. Both steps find the input through ambientLinkOf, so a target
 * of another type or without a link adds nothing.
 */
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace AmbientMaterialCompilerDetail
    {
        // The standard compiler reads index 10 as Metallic, so the target type must be checked
        // before this slot is used.
        constexpr std::uint32_t Ambient = 10;
        // The directional type of the light loop.
        constexpr int DirectionalLight = 1;

        // The linked "Ambient" slot of an ambient target, else null.
        CMaterialNodeLink* ambientLinkOf(CMaterialTarget* target)
        {
            if (dynamic_cast<CAmbientMaterialTarget*>(target) == nullptr || target->getInputCount() <= Ambient)
            {
                return nullptr;
            }
            CMaterialNodeLink* link = target->getInputLink(Ambient).get();
            return link != nullptr && link->getSource() != nullptr ? link : nullptr;
        }

        bool isLightList(int subsystem) { return subsystem == 2 || subsystem == 3; }
    } // namespace AmbientMaterialCompilerDetail

    CAmbientMaterialCompiler::CAmbientMaterialCompiler(C3DRenderer* renderer, CNameTag name,
                                                       CMaterialCompilerInstructions* instructions)
        : CStandardMaterialCompiler(renderer, name, instructions)
    {
    }

    void CAmbientMaterialCompiler::emitLightSetup(SMaterialCompilerContext& context, CStringWriter& text, int lightType)
    {
        CStandardMaterialCompiler::emitLightSetup(context, text, lightType);
        if (lightType == AmbientMaterialCompilerDetail::DirectionalLight)
        {
            // The output expression gets its own writer because emitAmbientTerm needs it as a
            // string to place before ".xyz +=".
            CStringWriter output;
            getInstructions()->writeStageOutputValue(context, output, TMaterialBuiltinValue::RenderTarget,
                                                     TMaterialSpaceCoord::Object, 0);
            emitAmbientTerm(context, text, output.getString());
        }
    }

    void CAmbientMaterialCompiler::compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        using namespace AmbientMaterialCompilerDetail;
        CStandardMaterialCompiler::compileTargetForRuntime(context, target);
        if (isLightList(context.m_subsystem))
        {
            collectLinkTextures(ambientLinkOf(target), context);
        }
    }

    void CAmbientMaterialCompiler::emitAmbientTerm(SMaterialCompilerContext& context, CStringWriter& text, const char* output)
    {
        using namespace AmbientMaterialCompilerDetail;
        CMaterialNodeLink* ambient = ambientLinkOf(context.m_target);
        if (context.m_runtime != 1 || !isLightList(context.m_subsystem) || context.m_stage != 1 || ambient == nullptr)
        {
            return;
        }
        // Compiled first because the sum below reads the variable by name. Type 2 is Float3,
        // matching the three-part default.
        compileInput(context, text, 14, ambient, "_orvane_ambient", 2, 0, "0.0, 0.0, 0.0");
        text.printf("%s.xyz += %s[%s].xyz * %s;\n", output, "_orvane_lightProperties", "_orvane_lightIndex", "_orvane_ambient");
    }
} // namespace Orvane::Engine
