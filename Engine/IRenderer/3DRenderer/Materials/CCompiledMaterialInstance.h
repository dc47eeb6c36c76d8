#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialInstanceTarget;
    class CStream;
    class CTexture;

    // What a drawn object carries: a compiled material and, per compiled target, the object's own user
    // values. The draw passes bracket their calls with the begin/end pairs for the shader model in use.
    class CCompiledMaterialInstance : public CNamed
    {
    public:
        static constexpr const char* ResourceType = "MaterialInstance";
        static constexpr std::uint32_t Magic = 0x6974616D; // "mati"
        static constexpr std::uint16_t Version = 1;

        // A null material throws.
        CCompiledMaterialInstance(CNameTag name, CCompiledMaterial* material);
        // Unnamed, with copies of the other's instance targets and their values.
        CCompiledMaterialInstance(const CCompiledMaterialInstance& other);
        CCompiledMaterialInstance& operator=(const CCompiledMaterialInstance&) = delete;
        ~CCompiledMaterialInstance() override;

        // The instance target of the highest compiled target not above the model (2..5, else a throw), or
        // null. Rebuilt first when the material's number of targets changed (a recompile).
        CCompiledMaterialInstanceTarget* getTarget(int shaderModel);
        // Makes the instance targets again from the material's compiled targets, after a recompile replaced them.
        void refresh();

        // Binds the subsystem's state blocks, then the compiled target's technique and global values.
        virtual void beginSubsystem(int shaderModel, std::uint32_t subsystem);
        virtual void endSubsystem(int shaderModel, std::uint32_t subsystem);
        virtual void beginCameraParameters(int shaderModel, std::uint32_t subsystem, const SVec3DF& cameraPosition);
        virtual void endCameraParameters(int shaderModel, std::uint32_t subsystem);
        // The begin operations with a result answer whether a target applied its values.
        virtual bool beginUserParameters(int shaderModel, std::uint32_t subsystem);
        virtual void endUserParameters(int shaderModel, std::uint32_t subsystem);
        virtual bool beginInstanceParameters(int shaderModel, std::uint32_t subsystem);
        virtual void endInstanceParameters(int shaderModel, std::uint32_t subsystem);
        virtual bool beginLightParameters(int shaderModel, std::uint32_t subsystem, int lightIndex);
        virtual void endLightParameters(int shaderModel, std::uint32_t subsystem);
        virtual void beginObjectParameters(int shaderModel, std::uint32_t subsystem);
        virtual void endObjectParameters(int shaderModel, std::uint32_t subsystem);

        // Set on every instance target (hash: CString::getHash of the parameter name); true when any had it.
        bool setFloatParameter(std::uint32_t nameHash, float value);
        bool setVectorParameter(std::uint32_t nameHash, const SVec4DF& value);
        bool setTextureParameter(std::uint32_t nameHash, CTexture* texture);

        CCompiledMaterial* getMaterial() const { return m_material.get(); }
        const CArray<CCompiledMaterialInstanceTarget*>& getTargets() const { return m_targets; }

    private:
        void _deleteTargets();

        CRefPtr<CCompiledMaterial> m_material;
        CArray<CCompiledMaterialInstanceTarget*> m_targets;
    };

    // Reads a "mati" record: empty (stream back where it was) for another format or version or a missing
    // material, empty for a record of an unknown parameter kind.
    CRefPtr<CCompiledMaterialInstance> loadMaterialInstance(CNameTag name, CStream& stream);
} // namespace Orvane::Engine
