#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CShaderStageUVMapper.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CStack.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace Orvane::Engine
{
    class CMaterialTarget;

    // Constant buffer scopes of shader parameters; 0 marks a variable parameter.
    enum class TMaterialParameterScope : std::uint32_t
    {
        Variable = 0,
        Global = 1,
        PerObject = 2,
        User = 4,
        PerCamera = 8,
        PerInstance = 16,
        LightInfo = 32,
    };

    // One registered shader parameter.
    struct SMaterialParameter
    {
        CString m_name;
        // TShaderConstantType of the value.
        std::uint32_t m_type = 0;
        // Renderer-tracked value that feeds the constant; 0 for none.
        std::uint32_t m_tracker = 0;
        // Stage bits that read the parameter.
        std::uint32_t m_stageMask = 0;
        // 0 ordinary, 2 time, 8 scene.
        std::uint32_t m_source = 0;
        TMaterialParameterScope m_scope = TMaterialParameterScope::Variable;
        std::uint32_t m_count = 1;
        // Default value of a user parameter, settings of a time parameter; zero otherwise.
        std::uint8_t m_data[64] = {};
    };

    // One texture variable of a pass.
    struct SMaterialTextureParam
    {
        CString m_name;
        // Array slice to the number of sampling nodes that use it.
        std::unordered_map<int, int> m_sliceUses;
        // UV channel to the number of sampling nodes that use it.
        std::unordered_map<int, int> m_uvUses;
        CNameTag m_texture;
        int m_type = 0;
        int m_unit = -1;
        int m_scope = 0;
        int m_stageMask = 0;
        int m_source = 0;
        int m_count = 1;
        // Numbers the locals derived from samples inside branches.
        std::uint32_t m_derivedNameCounter = 0;
    };

    // A compile error: the message with "\n" appended, the node's managed id (0xFFFFFFFF for none)
    // and the target input being compiled.
    struct SMaterialCompilerError
    {
        CString m_message;
        std::uint32_t m_nodeId = 0xFFFFFFFFu;
        int m_inputId = 0;
    };

    // A shader local, initialised from a node value (link), from text, or not at all.
    struct SMaterialLocalVariable
    {
        CRefPtr<CMaterialNodeLink> m_link;
        CString m_initialValue;
        CString m_name;
        std::uint32_t m_nameHash = 0;
        // Shader constant type: 2 float4, 5 float3, 6 float2, 7 float.
        int m_type = 0;
        // The linked graph was built for this local alone: clearing the locals takes it apart.
        bool m_ownsGraph = false;
    };

    // A shader-library header to include and the stages that need it.
    struct SMaterialCompilerLibrary
    {
        CString m_path;
        std::uint32_t m_stageMask = 0;
    };

    // The state of one compile, shared by every pass of the material compiler and the node compiler.
    struct SMaterialCompilerContext
    {
        static constexpr int SpaceCount = 5;

        SMaterialCompilerContext();
        ~SMaterialCompilerContext();
        SMaterialCompilerContext(const SMaterialCompilerContext&) = delete;
        SMaterialCompilerContext& operator=(const SMaterialCompilerContext&) = delete;

        // Before each subsystem's shader pair.
        void reset();
        // Between the pixel and the vertex shader of one pair: what the pixel shader recorded stays.
        void clear();
        // Drops the locals; graphs a local owns are taken apart.
        void _clearNodeValues();
        // Frees the texture-coordinate slots and clears the input and interpolant flags.
        void _resetTextureUnits();

        // Adds a shader-library header for the stages (backslashes become slashes), or extends the
        // stages of the same path.
        void registerInclude(const CString& path, std::uint32_t stageMask);
        // As registerInclude for the pixel stage, but a new header goes to the front of the list.
        void registerIncludeFirst(const CString& path);

        // The local of that name, null when there is none.
        SMaterialLocalVariable* findLocal(const CString& name);

        const SMaterialSettings* m_settings = nullptr;
        CMaterialTarget* m_target = nullptr;
        // Keyed by the hash of the texture variable name.
        std::map<std::uint32_t, SMaterialTextureParam> m_textures;
        CArray<SMaterialCompilerError> m_errors;
        std::map<std::uint32_t, SMaterialParameter> m_variableParameters;
        std::map<std::uint32_t, SMaterialParameter> m_parameters;
        CArray<SMaterialLocalVariable> m_locals;
        CStack<CNameTag> m_materialStack;
        // 0 vertex, 1 pixel.
        int m_stage = 0;
        // The stage bit: 1 vertex, 2 pixel, 4 a third stage.
        int m_stageMask = 0;
        int m_inputId = 0;
        int m_runtime = 1;
        int m_subsystem = -1;
        int m_shaderModel = 2;
        // The texture coordinates read by each stage.
        CShaderStageUVMapper m_uvMapper;

        // Set from the target's linked inputs before a pass.
        bool m_hasDiffuse = false;
        bool m_hasNormal = false;
        bool m_hasSpecular = false;
        bool m_hasSpecPower = false;
        bool m_hasEmissive = false;
        bool m_isUnlit = false;
        bool m_hasIndexOfRefraction = false;
        bool m_hasAbsorption = false;
        bool m_hasAmbientOcclusion = false;
        bool m_hasTransparency = false;
        bool m_hasDisplacement = false;

        // Per coordinate space (object, world, tangent, view, projection).
        bool m_needsPosition[SpaceCount] = {};
        bool m_needsNormal[SpaceCount] = {};
        bool m_needsVertexNormal = false;
        bool m_needsViewDirection = false;
        bool m_usesScalarTemp = false;
        bool m_usesNoise = false;
        bool m_needsVertexColor = false;
        bool m_usesTargetNormal = true;
        bool m_needsDepth = false;
        bool m_needsPreviousPosition = false;
        bool m_writesDepth = false;
        bool m_needsCameraDirection = false;

        // Value of m_scopeCounter at which each shared lighting term was last written; -1 none.
        int m_attenuationScope = -1;
        int m_lightDirectionScope = -1;
        int m_halfVecScope = -1;
        int m_reflectVecScope = -1;
        int m_eDotHScope = -1;
        int m_nDotEScope = -1;
        int m_nDotHScope = -1;
        int m_eDotLScope = -1;
        int m_nDotLScope = -1;
        int m_lDotRScope = -1;
        int m_fresnelScope = -1;
        int m_lightOccluderScope = -1;

        // Set while the locals are written out.
        bool m_declaringLocals = false;
        // Nesting depth of if/else branches around the node being compiled.
        int m_branchDepth = 0;
        bool m_needsTangentFrame = false;
        bool m_needsObjectToTangent = false;
        bool m_extinctionEmitted = false;
        bool m_atmospherePositionEmitted = false;
        int m_scopeCounter = 0;
        // Parameter scopes in use, six bits per stage (vertex, pixel, third stage).
        std::uint32_t m_parameterFlags = 0;
        int m_shadowScope = -1;
        // Per stage (vertex, pixel) and transform matrix.
        bool m_matricesDeclared[2][6] = {};
        CArray<SMaterialCompilerLibrary> m_includes;
        std::uint32_t m_instanceDataFlags = 0;
        int m_instanceDataSize = 0;
        int m_maxInstances = 0;
        int m_renderTargetCount = 1;
        // Managed ids of the nodes whose value is held in a "_reuseTemp" temporary.
        CArray<std::uint32_t> m_functionIds;
    };
} // namespace Orvane::Engine
