// The light parameters every pass of a subsystem reads, filled by the renderer's lighting passes.

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"

namespace Orvane::Engine
{
    namespace CMaterialCompilerBuiltinParametersDetail
    {
        constexpr std::uint32_t Float4x4 = static_cast<std::uint32_t>(TShaderConstantType::Float4x4);
        constexpr std::uint32_t Float4 = static_cast<std::uint32_t>(TShaderConstantType::Float4);
        constexpr std::uint32_t Int = static_cast<std::uint32_t>(TShaderConstantType::Int);
        constexpr std::uint32_t Int4 = static_cast<std::uint32_t>(TShaderConstantType::Int4);
        constexpr std::uint32_t VertexStage = 1;
        constexpr std::uint32_t PixelStage = 2;
        // Lights of one draw in the light-list passes; each has its own shadow map.
        constexpr std::uint32_t MaxLights = 5;
        // An array of 2D textures, one unit per element.
        constexpr int TextureArrayType = 4;
        constexpr int LightInfoScope = static_cast<int>(TMaterialParameterScope::LightInfo);
        // The per-instance world matrix.
        constexpr std::uint32_t WorldMatrixTracker = 4;
        constexpr int World = static_cast<int>(TMaterialSpaceCoord::World);
    } // namespace CMaterialCompilerBuiltinParametersDetail

    // Two selections run one after the other: the first depends on runtime and subsystem, the
    // second on the subsystem alone. Runtime 1 adds the light arrays for subsystems 2, 3 and 7;
    // runtime 2 adds nothing there but still reaches the second part. For example, runtime 2 with
    // subsystem 9 gets the matrix and the three cube-shadow and light parameters, while subsystem
    // 0 gets nothing in either runtime.
    void CMaterialCompiler::registerBuiltinParameters(SMaterialCompilerContext& context)
    {
        using namespace CMaterialCompilerBuiltinParametersDetail;
        const int subsystem = context.m_subsystem;
        if (context.m_runtime == 1)
        {
            if (subsystem == 2 || subsystem == 3)
            {
                addLightParameter(context, "_orvane_lightType", Int4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_viewSpaceLightDirection", Float4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightProperties", Float4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightProperties2", Float4, PixelStage, 0, MaxLights, 0);
                // The count is one value, while the arrays around it have room for MaxLights
                // lights.
                addLightParameter(context, "_orvane_lightCount", Int, PixelStage, 0, 1, 0);
                addTexture(context, "_orvane_lightShadowMap", "_orvane_lightShadowMap", TextureArrayType, LightInfoScope,
                           static_cast<int>(PixelStage), static_cast<int>(MaxLights), -1, -1);
                addLightParameter(context, "_orvane_lightShadowView", Float4x4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightShadowProps", Float4, PixelStage, 0, MaxLights, 0);
                // Subsystems 2 and 3 request the world-space position along with their shadow
                // data; subsystem 7 gets no shadow data and leaves this flag alone.
                context.m_needsPosition[World] = true;
            }
            else if (subsystem == 7)
            {
                // Same names and sizes as for subsystems 2 and 3, but without the light type and
                // the shadow map, view and props, so code generated for subsystem 7 must not name
                // those.
                addLightParameter(context, "_orvane_viewSpaceLightDirection", Float4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightProperties", Float4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightProperties2", Float4, PixelStage, 0, MaxLights, 0);
                addLightParameter(context, "_orvane_lightCount", Int, PixelStage, 0, 1, 0);
            }
        }
        else if (context.m_runtime != 2)
        {
            // The method returns nothing, so the context is where a caller learns of the failure.
            // The return also keeps the additions for subsystems 8 and 9 from being made; runtime
            // 0 ends up here too.
            addError(context, context.m_inputId, 0xFFFFFFFFu, "Material runtime isn't supported by material compiler.");
            return;
        }
        if (subsystem == 8)
        {
            // Here _orvane_lightProperties is a single vertex-stage value, not the five-element
            // pixel-stage array above. The branches exclude each other by subsystem, so one call
            // never registers the name in both shapes.
            addLightParameter(context, "_orvane_lightProperties", Float4, VertexStage, 0, 1, 0);
        }
        else if (subsystem == 9)
        {
            trackMatrix(context, VertexStage, WorldMatrixTracker);
            addLightParameter(context, "_orvane_lightShadowCubeView", Float4x4, PixelStage, 0, 1, 0);
            addLightParameter(context, "_orvane_lightShadowCubeProps", Float4, PixelStage, 0, 1, 0);
            addLightParameter(context, "_orvane_lightProperties", Float4, VertexStage, 0, 1, 0);
            context.m_needsPosition[World] = true;
        }
    }
} // namespace Orvane::Engine
