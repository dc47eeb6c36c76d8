#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCodeBlock.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialTarget;
    class CMaterialCompilerInstructions;
    class CMaterialTarget;
    class CRenderMaterial;
    class CString;
    struct SMaterialSettings;
    class CMaterialNode;
    class CMaterialNodeCompiler;
    class CMaterialNodeLink;
    class CMaterialGenericBRDF;
    class CStringWriter;

    // Turns render materials into shaders. This part holds what the node compiler relies on: error
    // reporting, shader locals, parameter registration, texture coordinates and instance data.
    class CMaterialCompiler : public C3DRenderResource
    {
    public:
        // The instructions are the shading-language back end the generated text is written for.
        CMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);
        ~CMaterialCompiler() override;
        CMaterialCompiler(const CMaterialCompiler&) = delete;
        CMaterialCompiler& operator=(const CMaterialCompiler&) = delete;

        // Records an error ("\n" appended) and logs it; the compile goes on.
        virtual void addError(SMaterialCompilerContext& context, int inputId, std::uint32_t nodeId, const CString& message);

        // Writes a noise node's position or offset input; kinds with their own noise precision replace it.
        virtual void compileNoiseInput(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                                       CMaterialNode* node, std::uint32_t index, int swizzleCount);

        // Registers the texture-coordinate set for the current stage and writes its stage input.
        virtual void writeTexCoord(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t set,
                                   std::uint32_t componentCount);

        // A local without a value link, initialised from text (or not at all).
        void declareLocalVariable(CMaterialNode* owner, const CString& name, SMaterialCompilerContext& context, int type,
                                  const char* initialValue);
        // A local holding a node value; with ownsGraph clearing the locals takes the graph apart.
        void defineLocalVariable(CMaterialNode* owner, const CString& name, SMaterialCompilerContext& context, int type,
                                 CMaterialNodeLink* link, bool ownsGraph);
        bool hasLocalVariable(const CString& name, SMaterialCompilerContext& context) const;
        // Declarations of every local in creation order, then an empty line.
        void declareLocals(SMaterialCompilerContext& context, CStringWriter& text);
        // Has the kind write each variable parameter of the pass; one it does not know is recorded.
        void emitVariableParameters(SMaterialCompilerContext& context, CStringWriter& text);
        // False when the kind does not know the parameter; this compiler knows none.
        virtual bool writeVariableParameter(SMaterialCompilerContext& context, const CNameTag& name, CStringWriter& text);

        // Surface terms of the lighting code. Each is written once per light scope (m_scopeCounter), where
        // it is first asked for; force writes it again inside the scope.
        virtual void requireLightVectors(SMaterialCompilerContext& context);
        virtual void emitHalfVector(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitReflectionVector(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitNDotL(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitNDotE(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitEDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitNDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitHalfVectorAndEDotH(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        // Declared in place the first time in a pass, assigned afterwards.
        virtual void emitEDotL(SMaterialCompilerContext& context, CStringWriter& text, bool force);
        virtual void emitLDotR(SMaterialCompilerContext& context, CStringWriter& text, bool force);

        // The emitter of a lighting model (0 to 6), null past the table.
        CMaterialGenericBRDF* getBRDF(std::uint32_t lightingModel) const;
        static constexpr std::uint32_t BRDFCount = 7;

        // Parameter registration: the record's scope must be the operation's; a name registered before
        // must agree in tracker, type, source and count, and then gains the new stages.
        void registerGlobalParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerPerObjectParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerUserParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerCameraParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerPerInstanceParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerLightParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);
        void registerVariableParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter);

        // Build a record of the operation's scope with zeroed data and register it.
        void addGlobalParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                                std::uint32_t tracker, std::uint32_t count, std::uint32_t source);
        void addPerObjectParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                   std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count, std::uint32_t source);
        void addUserParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                              std::uint32_t tracker, std::uint32_t count, std::uint32_t source);
        void addCameraParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                                std::uint32_t tracker, std::uint32_t count, std::uint32_t source);
        void addPerInstanceParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                     std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count, std::uint32_t source);
        void addLightParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                               std::uint32_t tracker, std::uint32_t count, std::uint32_t source);

        // Declares, once per stage, the float4x4 local of a combined transform matrix (2: the inverse
        // world-view "_orvane_mmg_invwv").
        virtual void emitMatrix(SMaterialCompilerContext& context, CStringWriter& statements, std::uint32_t matrix) = 0;
        // Inlines the target inputs of the material a material-call node calls.
        virtual void _compileTargetInputs(SMaterialCompilerContext& context, CStringWriter& expression,
                                          CStringWriter& statements, CMaterialNode* node) = 0;

        // The driver. Runtime 1 forward, 2 deferred; shader models 2 to 5; material subsystems 0 to 9.
        // Whether a runtime (0 taken as 1) and lighting model compile the subsystem.
        virtual bool isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const;
        // False for the light-probe subsystems 4 and 5, which evaluate their single light directly.
        virtual bool _usesLightList(std::uint32_t subsystem) const { return subsystem != 4 && subsystem != 5; }
        virtual int getMaterialRuntime(const CRenderMaterial& material, int targetIndex) const;
        virtual CRefPtr<CCompiledMaterial> createCompiledMaterial(CNameTag name);
        virtual CRefPtr<CCompiledMaterialTarget> createCompiledTarget(int shaderModel, CMaterialTarget* target,
                                                                      const SMaterialSettings& settings);
        // One shader pair and technique per supported subsystem; null when any subsystem fails.
        virtual CRefPtr<CCompiledMaterialTarget> compileTargetForShaderModel(SMaterialCompilerContext& context, CMaterialTarget* target,
                                                                             const SMaterialSettings& settings, int shaderModel,
                                                                             int runtime, CNameTag materialName);
        // Each kind writes the vertex and pixel text of one subsystem.
        virtual void compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                                       CString& pixelText, int runtime, std::uint32_t subsystem) = 0;
        // Target index 0 compiles every shader model, 2..5 that one; empty when no target compiled.
        virtual CRefPtr<CCompiledMaterial> compile(CRenderMaterial& material, int targetIndex);
        // Compiles again and moves the new targets, states and settings into the compiled material.
        virtual bool recompile(CCompiledMaterial* compiled, CRenderMaterial* material, int targetIndex);
        virtual void compileTargetTexts(CMaterialTarget* target, CString& vertexText, CString& pixelText, int runtime,
                                        std::uint32_t subsystem);

        // The passes each kind supplies over its target's inputs.
        // Compiles the inputs the stage needs (1 vertex, 2 pixel); the flag is reserved.
        virtual void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage) = 0;
        // The Emissive input into the local of that name.
        virtual void emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name) = 0;
        // The Transparency input (and the blend type where the blend mode needs it) into the local of that name.
        virtual void emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name) = 0;

        // Shader text assembly. Both texts of a forward (runtime 1) or deferred (runtime 2) subsystem; the
        // pixel stage is written first, so that the vertex stage provides what it reads.
        virtual void assembleForwardPass(SMaterialCompilerContext& context, CString& vertexText, CString& pixelText);
        virtual void assembleDeferredPass(SMaterialCompilerContext& context, CString& vertexText, CString& pixelText);
        // Hooks after the pixel body of either runtime.
        virtual void onForwardPixelBody(SMaterialCompilerContext& context, CStringWriter& body);
        virtual void onDeferredPixelBody(SMaterialCompilerContext& context, CStringWriter& body);
        // Include lines into the header; the scalar temporary, then the body into the declarations.
        virtual void emitHeader(SMaterialCompilerContext& context, CStringWriter& body, CStringWriter& header,
                                CStringWriter& declarations);
        // The finished text of the context's stage from its header, its declarations with the body and the
        // pass's constant buffers.
        virtual void emitEntryPoints(SMaterialCompilerContext& context, CStringWriter& header, CStringWriter& body,
                                     SMaterialCodeBlock& constants, CString& text);
        // The noise library, included in the pixel stage before every other header.
        void registerNoiseLibrary(SMaterialCompilerContext& context);
        // One "#include" line per registered header whose stages contain the context's stage.
        virtual void emitIncludes(SMaterialCompilerContext& context, CStringWriter& header);
        // The screen-space velocity into render target 4 from the current and previous clip positions;
        // zero when the previous position lies behind the camera.
        void emitVelocity(SMaterialCompilerContext& context, CStringWriter& text, const char* current, const char* previous);

        // "_orvane_instances[<instance id>].<member>".
        void emitInstanceDataAccess(SMaterialCompilerContext& context, CStringWriter& text, const char* member);

        // Atmosphere positions and directions in planet space.
        // "_orvane_objSpaceLightPos" from the view-space light (types 1 and 4 are directions).
        virtual void emitObjectSpaceLightPosition(SMaterialCompilerContext& context, CStringWriter& text,
                                                  const char* viewSpaceLight, int lightType);
        // "_orvane_atmoVirtualPos" once per shader, then the camera position.
        virtual void emitAtmosphereVirtualPosition(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitAtmosphereCameraPosition(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitAtmosphereLightDirection(SMaterialCompilerContext& context, CStringWriter& text);

        // Atmospheric scattering. Outside the subsystems that carry a term its call gives a neutral value
        // and registers nothing; calls are written inside an expression, without a line end.
        virtual void emitScatterParameters(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                           const char* position, const char* origin, bool inscattering);
        // "_orvane_extinction", at most once per pass.
        virtual void emitAtmosphereExtinction(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void writeExtinction(SMaterialCompilerContext& context, CStringWriter& text, const char* block);
        virtual void writeLightInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                            const char* lightColor);
        virtual void writeSkyInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* a1,
                                          const char* a2, const char* a3);
        virtual void writeLightSkyInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* a1,
                                               const char* lightColor);
        virtual void writeScattering(SMaterialCompilerContext& context, CStringWriter& text, const char* block);
        virtual void writeTransmittance(SMaterialCompilerContext& context, CStringWriter& text, const char* block);
        virtual void writeIrradiance(SMaterialCompilerContext& context, CStringWriter& text, const char* block);
        virtual void writeSunColor(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                   const char* lightColor);
        // Transmittance, irradiance and in-scattering of one light.
        virtual void emitLightScattering(SMaterialCompilerContext& context, CStringWriter& text, int lightType);
        virtual void emitLightScatterParameters(SMaterialCompilerContext& context, CStringWriter& text, int lightType);
        // "_orvane_volscatt_factor" from the volumetric-light texture at the screen position; every call writes it.
        virtual void emitVolumetricLight(SMaterialCompilerContext& context, CStringWriter& text);

        // Light evaluation of one light. Indexed lights read their light info by "_orvane_lightIndex".
        // The light direction, attenuation and occluders are written once per light scope.
        virtual void emitLightAttenuation(SMaterialCompilerContext& context, CStringWriter& text, bool positional, bool spot,
                                          bool indexed);
        virtual void emitLightDirection(SMaterialCompilerContext& context, CStringWriter& text, bool positional, bool indexed);
        virtual void emitInfiniteLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed);
        virtual void emitSpotLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed);
        // A point light's cube shadow map is not sampled: its factor is always 1.
        virtual void emitPointLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed);
        // "_orvane_lightocc_factor" over the scene's sphere and ring light occluders.
        virtual void emitLightOccluders(SMaterialCompilerContext& context, CStringWriter& text, const char* lightDirection);
        // "_orvane_shadow" of a light type (1 infinite with its occluders, 2 spot, 3 point); 1 when the
        // material receives no shadows.
        virtual void emitShadowFactor(SMaterialCompilerContext& context, CStringWriter& text, bool indexed, int lightType);

        CMaterialNodeCompiler* getNodeCompiler() const { return m_nodeCompiler; }
        CMaterialCompilerInstructions* getInstructions() const { return m_instructions.get(); }

    private:
        // The pixel stage's header, then the switch to the vertex stage.
        void _closePixelStage(SMaterialCompilerContext& context, CStringWriter& body, CStringWriter& header,
                              CStringWriter& declarations);
        // The vertex stage's header, the constant buffers and both finished texts.
        void _finishPass(SMaterialCompilerContext& context, CStringWriter& pixelHeader, CStringWriter& pixelDeclarations,
                         CStringWriter& vertexBody, CString& vertexText, CString& pixelText);
        // The scattering header and the planet matrix every scattering call reads.
        void _registerScatteringInputs(SMaterialCompilerContext& context);
        // What the shadow variants share: the header, the locals and "_shadowPos" in the shadow map.
        void _beginShadow(SMaterialCompilerContext& context, CStringWriter& text, bool positional, bool indexed);
        void _writeShadowMapSample(CStringWriter& text, bool indexed);
        void _register(SMaterialCompilerContext& context, const SMaterialParameter& parameter, TMaterialParameterScope scope,
                       const char* wrongScope, const char* incompatible);
        void _add(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                  std::uint32_t tracker, std::uint32_t count, std::uint32_t source, TMaterialParameterScope scope);

        CMaterialNodeCompiler* m_nodeCompiler;
        CRefPtr<CMaterialCompilerInstructions> m_instructions;
        CRefPtr<CMaterialGenericBRDF> m_brdfs[BRDFCount];
    };
} // namespace Orvane::Engine
