#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialParameter;
    class CCompiledMaterialTarget;
    class CStream;
    class CTexture;
    struct SCompiledMaterialParameterValue;

    // A material instance's view of one compiled target: its own copies of the target's user parameters,
    // applied with the target's per-object and per-instance lists. When the material's target for the
    // shader model is replaced (a recompile), the copies are rebuilt on the next use.
    class CCompiledMaterialInstanceTarget
    {
    public:
        CCompiledMaterialInstanceTarget(CCompiledMaterial* material, CCompiledMaterialTarget* target);
        // Carries the other's values; the copies' parents stay the compiled target's parameters.
        CCompiledMaterialInstanceTarget(const CCompiledMaterialInstanceTarget& other);
        CCompiledMaterialInstanceTarget& operator=(const CCompiledMaterialInstanceTarget&) = delete;
        virtual ~CCompiledMaterialInstanceTarget();

        // Follows the material's current target of this shader model; keeps the old one when the
        // material has none any more.
        void _syncParameters();

        // False when no copy has the hash (CString::getHash of the name); a copy of another kind or value
        // type throws.
        bool setFloatParameter(std::uint32_t nameHash, float value);
        bool setVectorParameter(std::uint32_t nameHash, const SVec4DF& value);
        // A hash without a copy goes to the compiled target (and so to every instance).
        bool setTextureParameter(std::uint32_t nameHash, CTexture* texture);

        void beginObjectParameters(std::uint32_t subsystem);
        void endObjectParameters(std::uint32_t subsystem);
        void beginUserParameters(std::uint32_t subsystem);
        void endUserParameters(std::uint32_t subsystem);
        void beginInstanceParameters(std::uint32_t subsystem);
        void endInstanceParameters(std::uint32_t subsystem);

        // A stored value of a material instance file for the copy of that hash; nothing without one.
        void applyParameterValue(const SCompiledMaterialParameterValue& record, std::uint32_t nameHash);

        CCompiledMaterial* getMaterial() const { return m_material.get(); }
        CCompiledMaterialTarget* getTarget() const { return m_target.get(); }
        // The copy under a hash, null when none.
        CCompiledMaterialParameter* findParameter(std::uint32_t nameHash) const;
        std::size_t getParameterCount() const { return m_userParameters.size(); }

    private:
        void _copyParameters();

        CRefPtr<CCompiledMaterial> m_material;
        CRefPtr<CCompiledMaterialTarget> m_target;
        std::unordered_map<std::uint32_t, std::unique_ptr<CCompiledMaterialParameter>> m_userParameters;
    };
} // namespace Orvane::Engine
