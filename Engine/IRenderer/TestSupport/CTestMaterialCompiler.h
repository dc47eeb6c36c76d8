#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A material compiler for tests of the node compiler and the emitters, with the passes a compiler
    // kind supplies made configurable.
    class CTestMaterialCompiler : public CMaterialCompiler
    {
    public:
        explicit CTestMaterialCompiler(CMaterialCompilerInstructions* instructions, C3DRenderer* renderer = nullptr)
            : CMaterialCompiler(renderer, CNameTag::fromID(CNameTag::UnnamedID), instructions)
        {
        }

        // One compiled pass, as the driver asked for it.
        struct SPass
        {
            CMaterialTarget* m_target;
            int m_shaderModel;
            int m_runtime;
            std::uint32_t m_subsystem;
        };

        // Texts "vs <model> <subsystem>" and "ps <model> <subsystem>"; none for the subsystem m_failSubsystem.
        // The context's Transparency and Emissive flags are set as m_transparency and m_emissive say.
        // With m_assemble the texts are assembled for the runtime instead, after the built-in parameters.
        void compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                               CString& pixelText, int runtime, std::uint32_t subsystem) override;

        std::vector<SPass> m_passes;
        int m_failSubsystem = -1;
        bool m_transparency = false;
        bool m_emissive = false;
        // Thrown from every pass when set.
        bool m_throw = false;
        bool m_assemble = false;
        // What the input passes write: the inputs of the pixel and the vertex stage, the emissive colour
        // ("float3 <name> = <value>;") and the transparency ("float <name> = <value>;").
        std::string m_pixelInputs;
        std::string m_vertexInputs;
        std::string m_emissiveValue = "float3(1, 0.5, 0.25)";
        std::string m_transparencyValue = "0.5";
        // The pixel inputs ask for the direction to the camera, as lighting code does.
        bool m_needsCameraDirection = false;

        void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage) override;
        void emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;
        void emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;

        // Material calls bring no textures of their own here.
        void gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context) override;
    };
} // namespace Orvane::Engine::Testing
