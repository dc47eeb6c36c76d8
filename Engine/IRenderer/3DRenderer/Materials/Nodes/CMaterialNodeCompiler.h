#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Materials/TMaterialValueType.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CMaterialCompiler;
    class CMaterialCompilerInstructions;
    class CMaterialManager;
    class CMaterialNode;
    class CMaterialNodeLink;
    class CStringWriter;
    struct SMaterialCompilerContext;

    // Writes the expression of one material node, and of everything behind its inputs, in the
    // shading language of the owning compiler's back end. Expressions go to one writer, the
    // statements they depend on to another that the caller places before them.
    class CMaterialNodeCompiler : public C3DRenderResource
    {
    public:
        explicit CMaterialNodeCompiler(CMaterialCompiler* compiler);
        CMaterialNodeCompiler(const CMaterialNodeCompiler&) = delete;
        CMaterialNodeCompiler& operator=(const CMaterialNodeCompiler&) = delete;

        // Keys 0 to 6 name the noise functions (fbm, noise, multifractal, ridged multifractal, cell,
        // crater, ridged fbm); the name is not copied.
        void setNoiseFunctionName(std::uint32_t key, const char* name);
        const char* getNoiseFunctionName(std::uint32_t key) const;

        // The entry for compiling any node: a node read by several links is computed once per context
        // into a "_reuseTemp" temporary. Returns the node's output type, None on failure.
        TMaterialValueType emitNodeValue(SMaterialCompilerContext& context, CStringWriter& expression,
                                         CStringWriter& statements, CMaterialNode* node, TMaterialValueType requested);
        // "(" the node's expression by its operation ")"; returns the node's output type.
        TMaterialValueType compileNode(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                       CMaterialNode* node, TMaterialValueType requested);
        // The value of one input for the type the input expects. A swizzle count of -1 writes the
        // natural channel selector, 0 to 4 that many of "xyzw".
        void compileInput(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                          CMaterialNode* node, std::uint32_t index, int swizzleCount);
        // The link's source for the link's type, with the type's channel selector when asked.
        void compileInputLink(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                              CMaterialNodeLink* link, bool withSelector);
        // The link widened or cut to a float4, float3 or float2.
        void compileLinkAsVector(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                                 CMaterialNodeLink* link, TMaterialValueType type);

        void writeChannelSelector(CStringWriter& text, TMaterialValueType type, CMaterialNode* source);
        void writeSwizzle(CStringWriter& text, int count);
        void writeScalarAsType(CStringWriter& text, const char* scalar, TMaterialValueType type);

        // Declarations of target inputs and locals ("<type> <name> = <value>;\n"), converting the link's value.
        void declareFloat4Local(SMaterialCompilerContext& context, CStringWriter& declarations, CStringWriter& statements,
                                CMaterialNodeLink* link, const char* name);
        void declareFloat3Local(SMaterialCompilerContext& context, CStringWriter& declarations, CStringWriter& statements,
                                CMaterialNodeLink* link, const char* name);
        void declareFloat2Local(SMaterialCompilerContext& context, CStringWriter& declarations, CStringWriter& statements,
                                CMaterialNodeLink* link, const char* name);
        // Only the scalar value; the caller writes the declaration around it.
        void writeFloatValue(SMaterialCompilerContext& context, CStringWriter& declarations, CStringWriter& statements,
                             CMaterialNodeLink* link);

        // The parameter node's component mask (".x" ... ".xyzw") after its name.
        void writeParameterMask(CStringWriter& text, CMaterialNode* node);
        // Locals holding the screen-space derivatives of a texture-coordinate set, taken once outside
        // every branch so that samples inside branches can use them.
        void declareDefaultTexCoordDerivatives(SMaterialCompilerContext& context, CMaterialNode* node, CString& ddxName,
                                               CString& ddyName, TMaterialValueType type, std::uint32_t set, int constantType);

        std::uint32_t getTemporaryCounter() const { return m_temporaryCounter; }

    private:
        void _error(SMaterialCompilerContext& context, CMaterialNode* node, const char* message);
        // The prefix followed by the temporary counter, which then moves on.
        CString _nextTemporary(const char* prefix);
        bool _hasSource(CMaterialNode* node, std::uint32_t index) const;
        void _declareLocal(SMaterialCompilerContext& context, CStringWriter& declarations, CStringWriter& statements,
                           CMaterialNodeLink* link, const char* name, std::uint32_t size);

        void _compileConstant(CStringWriter& expression, CMaterialNode* node, TMaterialValueType requested);
        void _compileUnary(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                           CMaterialNode* node);
        int _operandWidth(CMaterialNode* node) const;
        void _compileBinary(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                            CMaterialNode* node);
        void _compileCrossDot(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                              CMaterialNode* node);
        void _compileInterpolate(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                 CMaterialNode* node);
        void _compileDerivative(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                CMaterialNode* node);
        void _compileBlend(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                           CMaterialNode* node);
        void _compileVector(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                            CMaterialNode* node);
        void _compileSwizzle(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                             CMaterialNode* node, TMaterialValueType requested);
        void _compileIfElse(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                            CMaterialNode* node, TMaterialValueType requested);
        void _compileSelect(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                            CMaterialNode* node);

        CMaterialManager* _managerOf(CMaterialNode* node) const;
        // A link of a local's own from the source, listed with the source's consumers.
        CRefPtr<CMaterialNodeLink> _makeLocalLink(CMaterialNode* source, TMaterialValueType type, CMaterialNode* owner);
        void _defineDerivative(SMaterialCompilerContext& context, CMaterialNode* owner, const CString& name, CMaterialNode* operand,
                               TMaterialValueType type, int constantType, bool alongX);
        void _compileTexCoord(SMaterialCompilerContext& context, CStringWriter& expression, CMaterialNode* node,
                              TMaterialValueType requested);
        void _compileSample(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                            CMaterialNode* node);
        void _compileNoisePosition(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                                   CMaterialNode* node);
        void _compileFractalNoise(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                  CMaterialNode* node, TMaterialValueType requested);
        void _compileCellOrCraterNoise(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                       CMaterialNode* node);
        void _compileFunctionCall(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                  CMaterialNode* node, TMaterialValueType requested);
        void _compileParameter(SMaterialCompilerContext& context, CStringWriter& expression, CMaterialNode* node);
        void _compileVertexInput(SMaterialCompilerContext& context, CStringWriter& expression, CMaterialNode* node);
        void _compileParticleInput(SMaterialCompilerContext& context, CStringWriter& expression, CMaterialNode* node,
                                   TMaterialValueType requested);
        void _compileCameraDistance(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                    CMaterialNode* node);
        void _compileTime(SMaterialCompilerContext& context, CStringWriter& expression, CMaterialNode* node);
        void _compileCameraPosition(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                    CMaterialNode* node);
        void _compileTriPlanar(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                               CMaterialNode* node);
        void _compileNormalUnpacking(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                     CMaterialNode* node);
        void _compileScreenCoordinates(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements);
        // Nodes that read textures, noise, parameters and values the engine supplies.
        void _compileExternal(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                              CMaterialNode* node, TMaterialValueType requested);

        CMaterialCompiler* m_compiler;
        CMaterialCompilerInstructions* m_instructions;
        std::uint32_t m_temporaryCounter = 1;
        // Names the result local of every if/else node compiled, so that no two share one.
        std::uint32_t m_ifResultCounter = 0;
        std::unordered_map<std::uint32_t, const char*> m_noiseFunctions;
    };
} // namespace Orvane::Engine
