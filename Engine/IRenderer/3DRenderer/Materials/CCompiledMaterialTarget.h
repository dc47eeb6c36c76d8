#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Orvane::Engine
{
    class CShader;
    class CCompiledMaterialParameterTexture;
    class CTexture;
    class CShaderTechnique;
    class CStream;

    // The compiled form of a material for one shader model: a technique per material subsystem and the
    // parameters feeding them, reachable by name and sorted into six scope lists.
    class CCompiledMaterialTarget : public C3DRenderResourceNameless
    {
    public:
        static constexpr std::uint32_t SubsystemCount = CCompiledMaterialParameter::SubsystemCount;
        static constexpr std::uint32_t ListCount = 6;

        // The lists, each applied by its own operation.
        enum class TList : std::uint32_t
        {
            Global = 0,
            User = 1,
            PerObject = 2,
            Camera = 3,
            PerInstance = 4,
            Light = 5,
        };

        static constexpr std::uint32_t Magic = 0x67746D63; // "cmtg"
        static constexpr std::uint16_t Version = 2;

        CCompiledMaterialTarget(C3DRenderer* renderer, int shaderModel);
        ~CCompiledMaterialTarget() override;
        CCompiledMaterialTarget(const CCompiledMaterialTarget&) = delete;
        CCompiledMaterialTarget& operator=(const CCompiledMaterialTarget&) = delete;

        // The list of a parameter scope bit (1 global, 4 user, 2 per-object, 8 camera, 16 per-instance,
        // 32 light); ListCount for any other value.
        static std::uint32_t listOfScope(std::uint32_t scope);

        // Global parameters, then the technique; nothing for a subsystem without technique.
        void beginSubsystem(std::uint32_t subsystem);
        void endSubsystem(std::uint32_t subsystem);
        void beginCameraParameters(std::uint32_t subsystem, const SVec3DF& cameraPosition);
        void endCameraParameters(std::uint32_t subsystem);
        void beginLightParameters(std::uint32_t subsystem, int lightIndex);
        void endLightParameters(std::uint32_t subsystem);

        // Sets the texture of the texture parameter under the hash of its name: false when no parameter
        // has the hash; a parameter of another kind throws.
        bool setTextureParameter(std::uint32_t nameHash, CTexture* texture);
        bool setTextureArrayParameter(std::uint32_t nameHash, const CRefPtr<CTexture> (&textures)[5]);

        // The "cmtg" record: techniques by name with their shaders named or embedded, then the six lists.
        virtual void write(CStream& stream, bool embedShaders) const;
        // Empty, with the stream back where it was, for a record of another version, shader model range
        // or subsystem count. Techniques and shaders already registered are shared, not made again.
        static CRefPtr<CCompiledMaterialTarget> read(CStream& stream, C3DRenderer* renderer);

        CShaderTechnique* getTechnique(std::uint32_t subsystem) const;
        void setTechnique(std::uint32_t subsystem, CShaderTechnique* technique);
        std::uint32_t getInstanceDataFlags(std::uint32_t subsystem) const { return m_instanceDataFlags[subsystem]; }
        void setInstanceDataFlags(std::uint32_t subsystem, std::uint32_t flags) { m_instanceDataFlags[subsystem] = flags; }

        // The parameter registered under the hash of a name, null when none.
        CCompiledMaterialParameter* findParameter(std::uint32_t nameHash) const;
        const CArray<CCompiledMaterialParameter*>& getParameterList(TList list) const
        {
            return m_parameterLists[static_cast<std::uint32_t>(list)];
        }
        // Takes the parameter into the map under its name's hash and appends it to a list. A name already
        // taken keeps its parameter: the newcomer is dropped and null returned.
        CCompiledMaterialParameter* _addParameter(std::unique_ptr<CCompiledMaterialParameter> parameter, TList list);

        int getShaderModel() const { return m_shaderModel; }
        const SVec3DF& getCameraPosition() const { return m_cameraPosition; }
        int getLightIndex() const { return m_lightIndex; }

    private:
        // The texture parameter of a hash; null when none, a throw for another kind.
        CCompiledMaterialParameterTexture* _findTextureParameter(std::uint32_t nameHash) const;
        // One embedded shader entry: the registered shader of its id, else one made from its blob.
        CRefPtr<CShader> _readShader(CStream& stream) const;
        void _readParameterList(CStream& stream, TList list);

        void _begin(TList list, std::uint32_t subsystem);
        void _end(TList list, std::uint32_t subsystem);

        CRefPtr<CShaderTechnique> m_techniques[SubsystemCount];
        std::uint32_t m_instanceDataFlags[SubsystemCount] = {};
        std::unordered_map<std::uint32_t, std::unique_ptr<CCompiledMaterialParameter>> m_parameterMap;
        CArray<CCompiledMaterialParameter*> m_parameterLists[ListCount];
        int m_shaderModel;
        SVec3DF m_cameraPosition{0.0f, 0.0f, 0.0f};
        int m_lightIndex = 0;
    };
} // namespace Orvane::Engine
