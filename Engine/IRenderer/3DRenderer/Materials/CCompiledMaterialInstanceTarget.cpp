/*
 * Holds one instance's own copies of a compiled target's user parameters, keyed by name hash,
 * together with the target they belong to. The setters and begin calls first run _syncParameters,
 * which moves to a recompiled target of the same shader model and carries over the copies that
 * still fit. User parameters are then applied from the copies, while per-object and per-instance
 * parameters come from the compiled target's own lists. The end calls do not sync, so they work on
 * what the last sync left in place.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <vector>

namespace Orvane::Engine
{
    namespace CompiledMaterialInstanceTargetFile
    {
        // These are also the kind numbers in stored records: loadMaterialInstance branches on the
        // same 2 and 3, so the two places must agree.
        constexpr int UserKind = 2;
        constexpr int TextureKind = 3;

        // A copy keeps its value across a recompile only when the new parameter stores the same kind of
        // value in the same shape.
        bool survives(const CCompiledMaterialParameter& copy, const CCompiledMaterialParameter& replacement)
        {
            if (copy.getKind() != replacement.getKind() || copy.getValueType() != replacement.getValueType())
            {
                return false;
            }
            // For a texture, equal kind and value type are enough; a count is compared for user
            // values alone.
            if (copy.getKind() == TextureKind)
            {
                return true;
            }
            if (copy.getKind() != UserKind)
            {
                return false;
            }
            // A user value with count 4 whose replacement has count 8 does not survive and starts
            // again from the new target's value.
            return static_cast<const CCompiledMaterialParameterUser&>(copy).getCount() ==
                   static_cast<const CCompiledMaterialParameterUser&>(replacement).getCount();
        }

        // The kind check is what makes the downcast valid. The value type must match exactly, with
        // no conversion: setting a float on a Float4 parameter throws.
        CCompiledMaterialParameterUser& userCopy(CCompiledMaterialParameter& copy, int valueType)
        {
            if (copy.getKind() != UserKind)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid parameter type!\n");
            }
            if (copy.getValueType() != valueType)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid parameter value!\n");
            }
            return static_cast<CCompiledMaterialParameterUser&>(copy);
        }

        void beginAll(const CArray<CCompiledMaterialParameter*>& parameters, std::uint32_t subsystem)
        {
            for (std::uint64_t i = 0; i < parameters.getSize(); ++i)
            {
                parameters[i]->begin(subsystem);
            }
        }

        void endAll(const CArray<CCompiledMaterialParameter*>& parameters, std::uint32_t subsystem)
        {
            for (std::uint64_t i = 0; i < parameters.getSize(); ++i)
            {
                parameters[i]->end(subsystem);
            }
        }
    } // namespace CompiledMaterialInstanceTargetFile

    using CompiledMaterialInstanceTargetFile::beginAll;
    using CompiledMaterialInstanceTargetFile::endAll;

    CCompiledMaterialInstanceTarget::CCompiledMaterialInstanceTarget(CCompiledMaterial* material, CCompiledMaterialTarget* target)
        : m_material(material), m_target(target)
    {
        _copyParameters();
    }

    CCompiledMaterialInstanceTarget::CCompiledMaterialInstanceTarget(const CCompiledMaterialInstanceTarget& other)
        : m_material(other.m_material), m_target(other.m_target)
    {
        for (const auto& [hash, copy] : other.m_userParameters)
        {
            std::unique_ptr<CCompiledMaterialParameter> clone = copy->clone();
            // Gives the clone the same parent as the copy it was made from, so it refers to the
            // compiled parameter and does not depend on how long the other instance's copy lives.
            clone->setParent(copy->getParent());
            m_userParameters[hash] = std::move(clone);
        }
    }

    CCompiledMaterialInstanceTarget::~CCompiledMaterialInstanceTarget()
    {
        // The copies go before the target, since their parents are parameters of the compiled
        // target.
        m_userParameters.clear();
        m_target = nullptr;
        m_material = nullptr;
    }

    void CCompiledMaterialInstanceTarget::_copyParameters()
    {
        if (!m_target)
        {
            return;
        }
        const CArray<CCompiledMaterialParameter*>& users = m_target->getParameterList(CCompiledMaterialTarget::TList::User);
        for (std::uint64_t i = 0; i < users.getSize(); ++i)
        {
            const std::uint32_t hash = users[i]->getName().getHash();
            // Skipping hashes already present lets this serve both a new instance and a sync,
            // where surviving copies must keep their values. When two user parameters share a
            // hash, the first one is kept.
            if (m_userParameters.find(hash) == m_userParameters.end())
            {
                m_userParameters.emplace(hash, users[i]->clone());
            }
        }
    }

    // Cheap when nothing changed, as it returns once the material's target is the one already
    // held. It can erase and add copies, so callers run it before looking up or walking
    // m_userParameters.
    void CCompiledMaterialInstanceTarget::_syncParameters()
    {
        if (!m_material || !m_target)
        {
            return;
        }
        // The lookup is exact because getTarget may answer with a lower model: after model 3 is
        // removed it could give model 2, and the copies would be matched against the wrong target.
        // With an empty result the old target stays in use.
        const CRefPtr<CCompiledMaterialTarget>& current = m_material->getTargetExact(m_target->getShaderModel());
        if (!current || current == m_target)
        {
            return;
        }
        m_target = current;
        // Erasing inside the range loop would invalidate its iterator, so the hashes are gathered
        // first and erased afterwards.
        std::vector<std::uint32_t> dropped;
        for (const auto& [hash, copy] : m_userParameters)
        {
            CCompiledMaterialParameter* replacement = m_target->findParameter(hash);
            if (replacement == nullptr || !CompiledMaterialInstanceTargetFile::survives(*copy, *replacement))
            {
                dropped.push_back(hash);
            }
            else
            {
                // The copy keeps its value and only its parent moves, so that it no longer refers
                // to a parameter of the replaced target.
                copy->setParent(replacement);
            }
        }
        for (const std::uint32_t hash : dropped)
        {
            m_userParameters.erase(hash);
        }
        // Gives dropped and newly added parameters fresh clones from the new target. It has to
        // follow the erase, or a dropped hash would still be found and skipped.
        _copyParameters();
    }

    // The map keeps ownership. A later sync can erase the copy, so the pointer must not be held
    // across one.
    CCompiledMaterialParameter* CCompiledMaterialInstanceTarget::findParameter(std::uint32_t nameHash) const
    {
        const auto found = m_userParameters.find(nameHash);
        return found != m_userParameters.end() ? found->second.get() : nullptr;
    }

    bool CCompiledMaterialInstanceTarget::setFloatParameter(std::uint32_t nameHash, float value)
    {
        // Syncing first puts the value into a copy that matches the current target and avoids a
        // lookup whose result the sync might delete.
        _syncParameters();
        CCompiledMaterialParameter* copy = findParameter(nameHash);
        if (copy == nullptr)
        {
            return false;
        }
        CompiledMaterialInstanceTargetFile::userCopy(*copy, static_cast<int>(TShaderConstantType::Float)).setFloat(0, value);
        return true;
    }

    bool CCompiledMaterialInstanceTarget::setVectorParameter(std::uint32_t nameHash, const SVec4DF& value)
    {
        _syncParameters();
        CCompiledMaterialParameter* copy = findParameter(nameHash);
        if (copy == nullptr)
        {
            return false;
        }
        CompiledMaterialInstanceTargetFile::userCopy(*copy, static_cast<int>(TShaderConstantType::Float4)).setVector4(0, value);
        return true;
    }

    bool CCompiledMaterialInstanceTarget::setTextureParameter(std::uint32_t nameHash, CTexture* texture)
    {
        _syncParameters();
        CCompiledMaterialParameter* copy = findParameter(nameHash);
        if (copy == nullptr)
        {
            // Without a copy here the texture is set on the compiled target, which other instances
            // of the material share, rather than for this instance alone.
            return m_target ? m_target->setTextureParameter(nameHash, texture) : false;
        }
        if (copy->getKind() != CompiledMaterialInstanceTargetFile::TextureKind)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid parameter type!\n");
        }
        static_cast<CCompiledMaterialParameterTexture*>(copy)->setTexture(texture);
        return true;
    }

    void CCompiledMaterialInstanceTarget::beginObjectParameters(std::uint32_t subsystem)
    {
        _syncParameters();
        if (m_target)
        {
            beginAll(m_target->getParameterList(CCompiledMaterialTarget::TList::PerObject), subsystem);
        }
    }

    // A sync here could switch to another target and end parameters that were never begun, so the
    // list of the target used by begin is walked again.
    void CCompiledMaterialInstanceTarget::endObjectParameters(std::uint32_t subsystem)
    {
        if (m_target)
        {
            endAll(m_target->getParameterList(CCompiledMaterialTarget::TList::PerObject), subsystem);
        }
    }

    // Walks the instance's copies and not the compiled target's User list, which is how two
    // instances of one material can draw with different values.
    void CCompiledMaterialInstanceTarget::beginUserParameters(std::uint32_t subsystem)
    {
        _syncParameters();
        for (const auto& entry : m_userParameters)
        {
            entry.second->begin(subsystem);
        }
    }

    void CCompiledMaterialInstanceTarget::endUserParameters(std::uint32_t subsystem)
    {
        for (const auto& entry : m_userParameters)
        {
            entry.second->end(subsystem);
        }
    }

    // These parameters have no copies per instance; the sync only decides which compiled target's
    // list is walked.
    void CCompiledMaterialInstanceTarget::beginInstanceParameters(std::uint32_t subsystem)
    {
        _syncParameters();
        if (m_target)
        {
            beginAll(m_target->getParameterList(CCompiledMaterialTarget::TList::PerInstance), subsystem);
        }
    }

    void CCompiledMaterialInstanceTarget::endInstanceParameters(std::uint32_t subsystem)
    {
        if (m_target)
        {
            endAll(m_target->getParameterList(CCompiledMaterialTarget::TList::PerInstance), subsystem);
        }
    }

    // Does not sync, unlike the setters; the loader calls it right after building the instance.
    // The hash is passed in so that it is ready for the lookup, and the check keeps a record from
    // landing in a parameter of another name.
    void CCompiledMaterialInstanceTarget::applyParameterValue(const SCompiledMaterialParameterValue& record, std::uint32_t nameHash)
    {
        if (record.m_name.getHash() != nameHash)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Parameter name mismatch!\n");
        }
        CCompiledMaterialParameter* copy = findParameter(nameHash);
        if (copy == nullptr)
        {
            return;
        }
        // The cast depends on both kinds being equal, since the record's kind alone says nothing
        // about the class of the copy.
        if (record.m_kind == CompiledMaterialInstanceTargetFile::UserKind && copy->getKind() == record.m_kind)
        {
            static_cast<CCompiledMaterialParameterUser*>(copy)->applyValue(record);
        }
        else if (record.m_kind == CompiledMaterialInstanceTargetFile::TextureKind && copy->getKind() == record.m_kind)
        {
            static_cast<CCompiledMaterialParameterTexture*>(copy)->applyValue(record);
        }
        else if (record.m_kind == CompiledMaterialInstanceTargetFile::UserKind ||
                 record.m_kind == CompiledMaterialInstanceTargetFile::TextureKind)
        {
            // Reached when both kinds are known but differ, such as a texture record (3) for a
            // parameter that is now a user value (2). The copy keeps its value and loading goes
            // on.
            logPrintLevel(1, "Could not load parameter value info for parameter '%s' due to value type mismatch!\n",
                          record.m_name.getBuffer());
        }
        else
        {
            // Needs a kind other than 2 or 3 together with an existing copy; the loader turns such
            // records away before calling this.
            ORVANE_RAISE(CInvalidOperationException, "Unsupported user parameter type!\n");
        }
    }
} // namespace Orvane::Engine
