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
    class CShaderTechnique;
    struct SMaterialCodeBlock;
    class CMaterialGenericBRDF;
    class CStringWriter;
    class CBlendStateBlock;
    class CRasterStateBlock;
    class CDepthStencilStateBlock;
    struct SBlendStateDesc;
    struct SRasterStateDesc;
    struct SDepthStencilStateDesc;

    // The input flags of a compile's targets, ORed together.
    struct SMaterialInputFlags
    {
        bool m_diffuse = false;
        bool m_normal = false;
        bool m_specular = false;
        bool m_specPower = false;
        bool m_emissive = false;
        bool m_unlit = false;
        bool m_indexOfRefraction = false;
        bool m_absorption = false;
        bool m_ambientOcclusion = false;
        bool m_transparency = false;
        // Diffuse, Specular, IndexOfRefraction or Absorption linked somewhere.
        bool m_lit = false;

        void merge(const SMaterialCompilerContext& context);
    };

    // Turns render materials into shaders. This part holds what the node compiler relies on: error
    // reporting, shader locals, parameter registration, texture coordinates and instance data.
    class CMaterialCompiler : public C3DRenderResource
    {
    public:
        // The instructions are the shading-language back end the generated text is written for; without
        // them the renderer's are used.
        CMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);
        ~CMaterialCompiler() override;
        CMaterialCompiler(const CMaterialCompiler&) = delete;
        CMaterialCompiler& operator=(const CMaterialCompiler&) = delete;

        // The light parameters the renderer's lighting passes fill for every draw of the context's runtime
        // and subsystem: the light list and shadow maps of the forward light passes, the light of the
        // shadow-map passes. Kinds with parameters of their own extend it.
        virtual void registerBuiltinParameters(SMaterialCompilerContext& context);

        // Records an error ("\n" appended) and logs it; the compile goes on.
        virtual void addError(SMaterialCompilerContext& context, int inputId, std::uint32_t nodeId, const CString& message);

        // Writes a noise node's position or offset input; kinds with their own noise precision replace it.
        virtual void compileNoiseInput(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                                       CMaterialNode* node, std::uint32_t index, int swizzleCount);
        // A noise's position moved by its offset.
        virtual void combineNoiseOffset(SMaterialCompilerContext& context, CStringWriter& text, const char* position,
                                        const char* offset);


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

        // The combined transform matrices by the index emitMatrix takes, and the locals they are declared as.
        enum TCombinedMatrix : std::uint32_t
        {
            WorldViewProjectionMatrix = 0,
            WorldViewMatrix = 1,
            InverseWorldViewMatrix = 2,
            WorldMatrix = 3,
            InverseWorldMatrix = 4,
            PreviousWorldViewProjectionMatrix = 5,
            CombinedMatrixCount = 6,
        };
        static constexpr const char* CombinedMatrixNames[CombinedMatrixCount] = {
            "_orvane_mmg_wvp", "_orvane_mmg_wv", "_orvane_mmg_invwv", "_orvane_mmg_world", "_orvane_mmg_invworld", "_orvane_mmg_prevwvp"};
        // Declares, once per stage, the float4x4 local of a combined transform matrix: 0 world-view-projection
        // "_orvane_mmg_wvp", 1 world-view, 2 inverse world-view, 3 world, 4 inverse world, 5 previous
        // world-view-projection; the matrices they come from are registered as parameters.
        virtual void emitMatrix(SMaterialCompilerContext& context, CStringWriter& statements, std::uint32_t matrix);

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
        // Target index 0 compiles every shader model, 2..5 that one; empty when no target compiled. Without
        // instructions (a renderer that writes no shading language) it throws CInvalidOperationException.
        virtual CRefPtr<CCompiledMaterial> compile(CRenderMaterial& material, int targetIndex);
        // Compiles again and moves the new targets, states and settings into the compiled material.
        virtual bool recompile(CCompiledMaterial* compiled, CRenderMaterial* material, int targetIndex);
        virtual void compileTargetTexts(CMaterialTarget* target, CString& vertexText, CString& pixelText, int runtime,
                                        std::uint32_t subsystem);
        // One node, without a material, into a forward subsystem-0 target whose pixel shader writes the node's
        // value to render target 0 (opaque black for a null node or one without a usable output type); empty
        // when a shader or the technique is not created.
        CRefPtr<CCompiledMaterialTarget> compileNodeTarget(CMaterialNode* node, int shaderModel);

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

        // Parameters of a pass, their constant buffers and their hand-over to the compiled target.
        // Logs the pass's texture records.
        virtual void dumpTextures(SMaterialCompilerContext& context);
        // Instances per draw from the registers of one per-instance element: 4096 / size, at most 64; 1
        // without per-instance data.
        virtual void computeMaxInstances(SMaterialCompilerContext& context);
        // Gives the target a compiled parameter per parameter name and texture of the pass (shared with
        // the target's other subsystems) and binds them and the technique to the subsystem.
        virtual void bindPassParameters(SMaterialCompilerContext& context, CCompiledMaterialTarget* target,
                                        std::uint32_t subsystem, CShaderTechnique* technique);

        // One parameter's declaration in a constant buffer or the per-instance structure.
        virtual void declareParameter(SMaterialCompilerContext& context, CStringWriter& text, const SMaterialParameter& parameter);
        // The pass's constant buffers, one per scope at its register (b0 global, b1 per-object, b2 user, b3
        // camera, b4 per-instance, b5 light), in every stage that reads the scope, declarations in the
        // ascending order of their names' hashes.
        virtual void emitConstantBuffers(SMaterialCompilerContext& context, SMaterialCodeBlock& block);

        // Transform matrices. Registers the parameter a renderer-tracked matrix or value comes from.
        virtual void trackMatrix(SMaterialCompilerContext& context, std::uint32_t stageMask, std::uint32_t tracker);
        // Kinds with alignment modes write the whole declaration of "_orvane_mmg_world" and
        // "_orvane_mmg_invworld"; this compiler has none.
        virtual void generateWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix);
        virtual void generateInverseWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix);

        // The vertex body of a forward pass: clip position with the material's depth scale and bias (and
        // the shadow passes' slope bias), the interpolants the pixel stage asked for, the lighting
        // interpolants of the lit subsystems, texture coordinates and the instance id.
        virtual void emitVertexBody(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text);
        // The same for the deferred runtime, with the surface frame and previous position of the G-buffer pass.
        virtual void emitDeferredVertexBody(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void emitDeferredVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text);
        // "_orvane_lclTBN": the interpolated tangent-to-view frame with the shading normal as its third column.
        virtual void emitLocalTangentFrame(SMaterialCompilerContext& context, CStringWriter& text);

        // Texture units. The pass's textures take units in the order they are registered, arrays one per
        // element; past the renderer's units a texture is refused with an error.
        virtual void addTexture(SMaterialCompilerContext& context, const char* texture, const char* name, int type, int scope,
                                int stageMask, int count, int slice, int uvChannel);
        // Registers a prepared record unless its name is known (then nothing changes).
        virtual void addTextureRecord(SMaterialCompilerContext& context, const SMaterialTextureParam& record);
        // The textures of the graph behind a link (null or sourceless links have none).
        virtual void collectLinkTextures(CMaterialNodeLink* link, SMaterialCompilerContext& context);
        virtual void _collectNodeTextures(CMaterialNode* node, SMaterialCompilerContext& context);
        // A sampling or texture-parameter node's texture, with the UV channel and array slice it reads.
        virtual void _collectSampleTexture(CMaterialNode* node, SMaterialCompilerContext& context);
        virtual void _collectFunctionCallTextures(CMaterialNode* node, SMaterialCompilerContext& context);
        // What the target of the material a material-call node calls needs, its textures included.
        virtual void gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context) = 0;
        // The variable of a texture sampled without a variable name: "_orvane_tex2d_", "_orvane_texCube_"
        // or "_orvane_texArray2d_" (types 1, 3, 6) and the texture's name id in hexadecimal; empty for
        // other types.
        static CString generatedTextureName(int type, CNameTag texture);

        // The vertex stage.
        // A target input into a typed local: from its link, else from the default text (channel type 1
        // float4, 2 float3, 8 float); flags bit 0 pre-multiplies the alpha.
        virtual void compileInput(SMaterialCompilerContext& context, CStringWriter& text, int nodeId, CMaterialNodeLink* link,
                                  const char* variable, int channelType, int flags, const char* defaultValue);
        // After every compileInput; kinds may add code.
        virtual void onInputCompiled(SMaterialCompilerContext& context, CStringWriter& text, int nodeId,
                                     CMaterialNodeLink* link, const char* variable, int channelType, int flags,
                                     const char* defaultValue);
        // "_orvane_vertexDispObj", the object-space position moved by the Displacement input; null
        // without displacement.
        virtual const char* emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text);
        // Registers the texture-coordinate set for the current stage (count 0: none) and writes its stage input.
        virtual void emitTexCoord(SMaterialCompilerContext& context, CStringWriter& text, int index, int componentCount);

        // Vector temporaries, declared as locals once and shared by every emitter of the pass.
        virtual const char* tempVec4(SMaterialCompilerContext& context, CMaterialNode* owner);
        virtual const char* tempVec3(SMaterialCompilerContext& context, CMaterialNode* owner);
        virtual const char* tempVec2(SMaterialCompilerContext& context, CMaterialNode* owner);
        // The defaults of the first per-instance record: identity world matrix, full particle UVs, white
        // particle colour, unit particle size (members the record lacks are skipped).
        virtual void initInstanceDefaults(CShaderTechnique* technique);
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

        // Light loop of the forward passes. The whole loop into render target 0; kinds may replace it.
        virtual void emitLighting(SMaterialCompilerContext& context, CStringWriter& text);
        // 0 for the light lists of subsystems 2 and 3 (several types), 4 light probe in 4 and 5, 1 directional
        // in 7; throws elsewhere.
        virtual int lightTypeForSubsystem(const SMaterialCompilerContext& context) const;
        // The BRDF's surface preparation and, unless the pass evaluates a single light probe, the loop head.
        virtual void beginLightLoop(SMaterialCompilerContext& context, CStringWriter& text);
        virtual void endLightLoop(SMaterialCompilerContext& context, CStringWriter& text);
        // The switch over the light types of subsystems 2 and 3, or the setup of the subsystem's one type.
        virtual void emitLightTypeSwitch(SMaterialCompilerContext& context, CStringWriter& text);
        // Parameters and attenuation of a light type (1 directional, 2 spot, 3 point, 4 light probe).
        virtual void emitLightSetup(SMaterialCompilerContext& context, CStringWriter& text, int lightType);
        // One light, or the sampled light probe, added to the result.
        virtual void addLightContribution(SMaterialCompilerContext& context, CStringWriter& text, const char* result,
                                          int lightType);
        // One light's BRDF-weighted value into the result; subsystem 3 with a BRDF without diffuse term
        // averages it with the sky seen along the normal and the reflected view direction.
        virtual void evaluateLight(SMaterialCompilerContext& context, CStringWriter& text, const char* result, int lightType,
                                   const char* lightProperties);
        // "<result>.xyz = (terms) * light ..."; without light properties the atmosphere factors are left out.
        virtual void emitLightTerm(SMaterialCompilerContext& context, CStringWriter& text, const char* result,
                                   const char* lightProperties);
        virtual void emitDiffuseLightTerm(SMaterialCompilerContext& context, CStringWriter& text, CMaterialGenericBRDF* brdf,
                                          bool atmosphere, bool inScattering);
        virtual void emitSpecularLightTerm(SMaterialCompilerContext& context, CStringWriter& text, CMaterialGenericBRDF* brdf,
                                           bool atmosphere, bool inScattering);
        // Atmosphere: subsystems 1, 3, 5 and 6; in-scattering: 3 and 5.
        virtual void getAtmosphereFlags(const SMaterialCompilerContext& context, bool& inScattering, bool& atmosphere) const;
        // The alpha-test threshold expression of the blend mode; dithering writes its matrix lookup first.
        virtual CString emitAlphaThreshold(SMaterialCompilerContext& context, CStringWriter& text);
        // Premultiplies a blended render target by the transparency.
        virtual void emitTransparencyBlend(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t renderTarget);
        // The point-light shadow distance, or the logarithmic depth of the colour passes.
        virtual void emitDepthOutput(SMaterialCompilerContext& context, CStringWriter& text);
        // After each evaluated light; nothing here.
        virtual void onLightEvaluated(SMaterialCompilerContext& context, CStringWriter& text, int lightType);
        // The BRDF emitter of the context's lighting model.
        CMaterialGenericBRDF* getContextBRDF(const SMaterialCompilerContext& context) const;

        // Image-based lighting, surface inputs and render states.
        // The light probe sampled by importance sampling of the BRDF, added to the result.
        virtual void emitImageBasedLighting(SMaterialCompilerContext& context, CStringWriter& text, const char* result);
        virtual void registerLightProbe(SMaterialCompilerContext& context, CStringWriter& text);
        // The Emissive input scaled by the light compression; a null name is "_orvane_emissive".
        virtual void emitEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name, CMaterialNodeLink* link);
        virtual void emitSoftDepthParameter(SMaterialCompilerContext& context, CStringWriter& text);
        // The Transparency input, faded against the scene depth on soft blended materials.
        virtual void emitTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                      CMaterialNodeLink* link);
        virtual void emitBlendType(SMaterialCompilerContext& context, CStringWriter& text, const char* name, CMaterialNodeLink* link);
        // The view-space shading normal from the Normal input (or the interpolated one), optionally blended
        // with another normal and turned toward the viewer on two-sided materials.
        virtual void emitSurfaceNormal(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                       CMaterialNodeLink* link, const char* blendNormal);
        // The blend, raster and depth-stencil blocks of a subsystem; a previous block in an out reference is released.
        virtual void createForwardRenderStates(int runtime, const SMaterialSettings& settings, const SMaterialInputFlags& flags,
                                               std::uint32_t subsystem, CRefPtr<CBlendStateBlock>& blend,
                                               CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depthStencil);
        virtual void createDeferredRenderStates(int runtime, const SMaterialSettings& settings, const SMaterialInputFlags& flags,
                                                std::uint32_t subsystem, CRefPtr<CBlendStateBlock>& blend,
                                                CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depthStencil);

        // Standard inputs and material calls.
        // The standard target's inputs the lighting model reads, with their defaults, and "_orvane_normal"
        // (from the Normal input, from normalSource, or from the interpolated normal).
        virtual void compileStandardInputs(SMaterialCompilerContext& context, CStringWriter& text, const char* normalSource);
        // The Displacement input, when the target has it linked.
        virtual void compileDisplacementInput(SMaterialCompilerContext& context, CStringWriter& text);
        // One input of a node through the node compiler; kinds with nodes of their own replace it.
        virtual void compileNode(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                 CMaterialNode* node, std::uint32_t index, int flag);
        // Inlines the target of the material a material-call node names and appends its value to the
        // expression: its lit colour in subsystems 2 to 7, its emissive value in the others. A material
        // already being written records a cycle error and writes nothing.
        virtual void compileMaterialCall(SMaterialCompilerContext& context, CStringWriter& expression,
                                         CStringWriter& declarations, CMaterialNode* node);

        CMaterialNodeCompiler* getNodeCompiler() const { return m_nodeCompiler; }
        CMaterialCompilerInstructions* getInstructions() const { return m_instructions.get(); }

    protected:
        // "<clip>.z = <clip>.z * scale + bias;" unless the settings keep depth as it is.
        void _writeDepthScaleBias(SMaterialCompilerContext& context, CStringWriter& text, const char* clip);
        // Steps both vertex bodies share: clip position, depth statements and the requested interpolants;
        // answers the object-space position the interpolants start from.
        void _emitVertexCommon(SMaterialCompilerContext& context, CStringWriter& text, bool depthStatement, CString& position);
        // The view-space position: the interpolant when requested, else a temporary.
        CString _emitViewPosition(SMaterialCompilerContext& context, CStringWriter& text, const CString& position);
        // The view-space normal (without a normal input) and the tangent-to-view frame (with one).
        void _emitSurfaceFrame(SMaterialCompilerContext& context, CStringWriter& text);
        // Texture coordinates a later stage reads, and the instance id.
        void _emitPassThrough(SMaterialCompilerContext& context, CStringWriter& text);
        // Gives a new record the next unit and reserves the further units of an array; false (with
        // an error) when the units run out or an element's name is taken.
        bool _insertTextureRecord(SMaterialCompilerContext& context, SMaterialTextureParam record);
        // Whether the pass has a texture of the name or a unit left for one.
        bool _hasTextureOrUnit(const SMaterialCompilerContext& context, const char* name) const;

        // The pixel stage's header, then the switch to the vertex stage.
        void _closePixelStage(SMaterialCompilerContext& context, CStringWriter& body, CStringWriter& header,
                              CStringWriter& declarations);
        // The vertex stage's header, the constant buffers and both finished texts.
        void _finishPass(SMaterialCompilerContext& context, CStringWriter& pixelHeader, CStringWriter& pixelDeclarations,
                         CStringWriter& vertexBody, CString& vertexText, CString& pixelText);
        // The scattering header and the planet matrix every scattering call reads.
        void _registerScatteringInputs(SMaterialCompilerContext& context);
        // Forward pixel bodies of the atmosphere subsystems: 6 the extinction of what lies behind, 7 the
        // in-scattering of every light.
        void _emitExtinctionBody(SMaterialCompilerContext& context, CStringWriter& body);
        void _emitInscatteringBody(SMaterialCompilerContext& context, CStringWriter& body);
        // The render states of a subsystem from the runtime's state factory into the compiled material;
        // false, with nothing set, for a runtime other than 1 or 2.
        bool _setSubsystemStates(CCompiledMaterial& compiled, int runtime, const SMaterialSettings& settings,
                                 const SMaterialInputFlags& inputs, std::uint32_t subsystem);
        // The head of the loop over the light list (nothing in the light-probe passes), without the BRDF's
        // surface preparation.
        void _openLightList(SMaterialCompilerContext& context, CStringWriter& text);

    private:
        // The Transparency input and the alpha test against the blend mode's threshold.
        void _emitAlphaTest(SMaterialCompilerContext& context, CStringWriter& body);
        // What the shadow variants share: the header, the locals and "_shadowPos" in the shadow map.
        void _beginShadow(SMaterialCompilerContext& context, CStringWriter& text, bool positional, bool indexed);
        void _writeShadowMapSample(CStringWriter& text, bool indexed);
        void _register(SMaterialCompilerContext& context, const SMaterialParameter& parameter, TMaterialParameterScope scope,
                       const char* wrongScope, const char* incompatible);
        // Hands the three descriptions to the renderer's state-block manager.
        void _createStateBlocks(const SBlendStateDesc& blendDesc, const SRasterStateDesc& rasterDesc,
                                const SDepthStencilStateDesc& depthDesc, CRefPtr<CBlendStateBlock>& blend,
                                CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depthStencil);
        // One sample of the sky along a direction, weighted by the BRDF, into "_orvane_brdfResult".
        void _emitSkySample(SMaterialCompilerContext& context, CStringWriter& text, CMaterialGenericBRDF* brdf,
                            const char* direction, const char* result, const char* lightProperties);
        void _add(SMaterialCompilerContext& context, const char* name, std::uint32_t type, std::uint32_t stageMask,
                  std::uint32_t tracker, std::uint32_t count, std::uint32_t source, TMaterialParameterScope scope);

        CMaterialNodeCompiler* m_nodeCompiler;
        CRefPtr<CMaterialCompilerInstructions> m_instructions;
        // The instructions came from the renderer, which takes them back.
        bool m_rendererInstructions = false;
        CRefPtr<CMaterialGenericBRDF> m_brdfs[BRDFCount];
    };
} // namespace Orvane::Engine
