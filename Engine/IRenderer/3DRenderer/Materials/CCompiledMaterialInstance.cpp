/*
 * Ties a drawn object to a compiled material, owns one instance target per compiled target, and
 * reads such an instance from a stream. The pass calls go through getTarget, which picks the
 * instance target for a shader model and first rebuilds the array when the material's target count
 * differs. User, instance and object parameters are handed to the instance target, while
 * technique, camera and light work goes to its compiled target once _syncParameters has brought
 * that up to date. Loading builds the instance from its material first and then offers the stored
 * records to its targets.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"

namespace Orvane::Engine
{
    namespace CompiledMaterialInstanceFile
    {
        constexpr const char* NoMaterial = "A material instance must be created from a valid material!\n";

        // A name stored as a signed length and its bytes; 0 or less is an empty name.
        CString readName(CStream& stream)
        {
            const std::int32_t length = stream.readInt32();
            if (length <= 0)
            {
                return CString();
            }
            // The length comes from the stream, so it is checked before a string of that size is
            // allocated.
            CCompiledMaterialParameter::_requireBytes(stream, static_cast<std::uint64_t>(length));
            std::string bytes(static_cast<std::size_t>(length), '\0');
            // Cut to what was really read, so a short read leaves no zero padding.
            bytes.resize(static_cast<std::size_t>(stream.readBytes(bytes.data(), bytes.size())));
            // Going through c_str() ends the name at its first zero byte, and the hash used for
            // the lookup is later taken from that shortened name.
            return CString(bytes.c_str());
        }
    } // namespace CompiledMaterialInstanceFile

    CCompiledMaterialInstance::CCompiledMaterialInstance(CNameTag name, CCompiledMaterial* material)
        : CNamed(name, CNameTag(ResourceType)), m_material(material)
    {
        if (material == nullptr)
        {
            // Raised before any instance target exists, so nothing is left to delete even though
            // the destructor does not run after a failed constructor.
            ORVANE_RAISE(CInvalidArgumentException, CompiledMaterialInstanceFile::NoMaterial);
        }
        material->createInstanceTargets(m_targets);
    }

    // The instance targets are copied one by one, so user values set on one instance's copies do
    // not show in the other. The material and its compiled targets stay shared.
    CCompiledMaterialInstance::CCompiledMaterialInstance(const CCompiledMaterialInstance& other)
        : CNamed(CNameTag::fromID(CNameTag::UnnamedID), CNameTag(ResourceType)), m_material(other.m_material)
    {
        for (std::uint64_t i = 0; i < other.m_targets.getSize(); ++i)
        {
            m_targets.add(new CCompiledMaterialInstanceTarget(*other.m_targets[i]));
        }
    }

    CCompiledMaterialInstance::~CCompiledMaterialInstance()
    {
        // The instance targets refer to the material, so they go while this object still holds it.
        _deleteTargets();
        m_material = nullptr;
    }

    // m_targets owns its raw pointers. Clearing it after the deletes gives createInstanceTargets
    // the empty array it expects and keeps a second call from deleting the same pointers again.
    void CCompiledMaterialInstance::_deleteTargets()
    {
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            delete m_targets[i];
        }
        m_targets.clear();
    }

    // The instance keeps ownership of the result, which dies at the next rebuild or refresh, so
    // the methods here fetch it anew on each call instead of storing it.
    CCompiledMaterialInstanceTarget* CCompiledMaterialInstance::getTarget(int shaderModel)
    {
        if (shaderModel < 2 || shaderModel > 5)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model requested!\n");
        }
        if (!m_material)
        {
            ORVANE_RAISE(CInvalidArgumentException, CompiledMaterialInstanceFile::NoMaterial);
        }
        // Only the count is compared, so a target replaced by another of the same model is left to
        // _syncParameters. A rebuild starts again from the compiled targets' parameters, and
        // values set on this instance are lost.
        if (m_targets.getSize() != m_material->getTargets().getSize())
        {
            _deleteTargets();
            m_material->createInstanceTargets(m_targets);
        }
        // Walking from the end relies on the targets lying in ascending model order. With models
        // 2, 3 and 5 and a request for 4, the 5 is passed over and 3 is returned.
        for (std::uint64_t i = m_targets.getSize(); i > 0; --i)
        {
            CCompiledMaterialInstanceTarget* target = m_targets[i - 1];
            if (target->getTarget() != nullptr && target->getTarget()->getShaderModel() <= shaderModel)
            {
                return target;
            }
        }
        return nullptr;
    }

    // Keeps none of the instance's own values, since the old instance targets are deleted before
    // the new ones are made.
    void CCompiledMaterialInstance::refresh()
    {
        _deleteTargets();
        if (m_material)
        {
            m_material->createInstanceTargets(m_targets);
        }
    }

    // The state blocks are set even when no target fits the shader model. The sync can replace the
    // compiled target, so that target is fetched only afterwards; a pointer taken earlier would
    // begin the old technique.
    void CCompiledMaterialInstance::beginSubsystem(int shaderModel, std::uint32_t subsystem)
    {
        m_material->applyStateBlocks(subsystem);
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->_syncParameters();
            target->getTarget()->beginSubsystem(subsystem);
        }
    }

    // Does not sync, so a compiled target replaced by one of the same model since the begin call
    // is not switched to halfway through the pair.
    void CCompiledMaterialInstance::endSubsystem(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->getTarget()->endSubsystem(subsystem);
        }
    }

    void CCompiledMaterialInstance::beginCameraParameters(int shaderModel, std::uint32_t subsystem, const SVec3DF& cameraPosition)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->_syncParameters();
            target->getTarget()->beginCameraParameters(subsystem, cameraPosition);
        }
    }

    void CCompiledMaterialInstance::endCameraParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->getTarget()->endCameraParameters(subsystem);
        }
    }

    // The sync is left to the instance target's own beginUserParameters. The result only says that
    // a target was found, so a target without user parameters also gives true.
    bool CCompiledMaterialInstance::beginUserParameters(int shaderModel, std::uint32_t subsystem)
    {
        CCompiledMaterialInstanceTarget* target = getTarget(shaderModel);
        if (target != nullptr)
        {
            target->beginUserParameters(subsystem);
        }
        return target != nullptr;
    }

    void CCompiledMaterialInstance::endUserParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->endUserParameters(subsystem);
        }
    }

    bool CCompiledMaterialInstance::beginInstanceParameters(int shaderModel, std::uint32_t subsystem)
    {
        CCompiledMaterialInstanceTarget* target = getTarget(shaderModel);
        if (target != nullptr)
        {
            target->beginInstanceParameters(subsystem);
        }
        return target != nullptr;
    }

    void CCompiledMaterialInstance::endInstanceParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->endInstanceParameters(subsystem);
        }
    }

    // Light parameters are begun on the compiled target directly, bypassing the instance target's
    // begin methods that sync by themselves, so the sync has to be called here.
    bool CCompiledMaterialInstance::beginLightParameters(int shaderModel, std::uint32_t subsystem, int lightIndex)
    {
        CCompiledMaterialInstanceTarget* target = getTarget(shaderModel);
        if (target != nullptr)
        {
            target->_syncParameters();
            target->getTarget()->beginLightParameters(subsystem, lightIndex);
        }
        return target != nullptr;
    }

    void CCompiledMaterialInstance::endLightParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->getTarget()->endLightParameters(subsystem);
        }
    }

    // When no target fits, nothing is begun and, unlike in the user, instance and light versions,
    // the caller is not told.
    void CCompiledMaterialInstance::beginObjectParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->beginObjectParameters(subsystem);
        }
    }

    void CCompiledMaterialInstance::endObjectParameters(int shaderModel, std::uint32_t subsystem)
    {
        if (CCompiledMaterialInstanceTarget* target = getTarget(shaderModel))
        {
            target->endObjectParameters(subsystem);
        }
    }

    // Goes to every instance target, not just the one in use, so the value holds for whichever
    // shader model is drawn next. A target that has the name under another kind or value type
    // throws instead of answering false.
    bool CCompiledMaterialInstance::setFloatParameter(std::uint32_t nameHash, float value)
    {
        bool any = false;
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            // The call stands to the left of ||, because on the right the first true would
            // short-circuit it and leave the later targets unset.
            any = m_targets[i]->setFloatParameter(nameHash, value) || any;
        }
        return any;
    }

    bool CCompiledMaterialInstance::setVectorParameter(std::uint32_t nameHash, const SVec4DF& value)
    {
        bool any = false;
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            any = m_targets[i]->setVectorParameter(nameHash, value) || any;
        }
        return any;
    }

    // A target without a copy of that name passes the texture on to its compiled target, so true
    // can also mean that the shared compiled target took it.
    bool CCompiledMaterialInstance::setTextureParameter(std::uint32_t nameHash, CTexture* texture)
    {
        bool any = false;
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            any = m_targets[i]->setTextureParameter(nameHash, texture) || any;
        }
        return any;
    }

    CRefPtr<CCompiledMaterialInstance> loadMaterialInstance(CNameTag name, CStream& stream)
    {
        // Remembered so that the exits before the first record can put the stream back where the
        // caller had it.
        const std::uint64_t start = stream.getPosition();
        const char* text = name.getString().getBuffer();
        if (stream.readUInt32() != CCompiledMaterialInstance::Magic)
        {
            logPrintLevel(1, "WARNING: Failed to deserialize compiled material instance '%s' due to invalid file format!\n", text);
            stream.setPosition(start);
            return CRefPtr<CCompiledMaterialInstance>();
        }
        if (stream.readUInt16() != CCompiledMaterialInstance::Version)
        {
            logPrintLevel(1, "WARNING: Failed to deserialize compiled material instance '%s' due to invalid file version!\n", text);
            stream.setPosition(start);
            return CRefPtr<CCompiledMaterialInstance>();
        }
        const CNameTag materialName = CNameTag::fromID(stream.readUInt32());
        const std::uint32_t count = stream.readUInt16();
        CRefPtr<CCompiledMaterial> material = CMaterialManager::findCompiledMaterial(materialName);
        // Tested here because the instance constructor throws on a null material, while a missing
        // dependency should only cost a warning and an empty result.
        if (!material)
        {
            logPrintLevel(1,
                          "WARNING: Failed to deserialize compiled material instance '%s' due to being unable to its material "
                          "dependency '%s'!\n",
                          text, materialName.getString().getBuffer());
            stream.setPosition(start);
            return CRefPtr<CCompiledMaterialInstance>();
        }
        // Each record holds at least its name length, kind, value type and count.
        CCompiledMaterialParameter::_requireBytes(stream, static_cast<std::uint64_t>(count) * 9);

        // The new instance starts with the parameters of the material's compiled targets. The
        // records then override just the parameters they name, and the others keep the material's
        // values.
        CRefPtr<CCompiledMaterialInstance> instance =
            CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(name, material.get()));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            SCompiledMaterialParameterValue record;
            record.m_name = CompiledMaterialInstanceFile::readName(stream);
            record.m_kind = stream.readUInt8();
            record.m_valueType = stream.readUInt16();
            record.m_count = stream.readUInt16();
            if (record.m_kind == 2)
            {
                SCompiledMaterialParameterValue::readData(stream, record);
            }
            else if (record.m_kind == 3)
            {
                // For this kind the count is in units of four bytes, so a count of 3 reads 12
                // bytes and a count of 0 leaves the data empty.
                const std::uint64_t size = static_cast<std::uint64_t>(record.m_count) * 4;
                CCompiledMaterialParameter::_requireBytes(stream, size);
                record.m_data.resize(size, 0);
                if (size != 0)
                {
                    stream.readBytes(record.m_data.getData(), size);
                }
            }
            else
            {
                // The length of an unknown kind's data cannot be told, so the records behind it
                // cannot be found either. The partly filled instance is given up, and the stream
                // stays where reading stopped.
                logPrintLevel(1, "Could not deserialize material instance '%s' due to invalid parameter type!\n", text);
                return CRefPtr<CCompiledMaterialInstance>();
            }
            // A target that lacks this name ignores the record, so a stored parameter the material
            // no longer has is read past and dropped.
            const std::uint32_t hash = record.m_name.getHash();
            for (std::uint64_t t = 0; t < instance->getTargets().getSize(); ++t)
            {
                instance->getTargets()[t]->applyParameterValue(record, hash);
            }
        }
        return instance;
    }
} // namespace Orvane::Engine
