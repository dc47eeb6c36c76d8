/*
 * Brackets a draw with a material's parameters and technique, and saves or loads the whole record.
 * The map owns the parameters, while the six lists hold plain pointers to the same objects, so
 * _addParameter fills both together. Callers pair each begin call with its end call for the same
 * subsystem; camera and light calls first store their context in the target, where parameters can
 * fetch it through the getters. The functions write and read walk the same fields in the same
 * order, so a change to one needs the matching change in the other and a new Version.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/ShaderTypes.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"

namespace Orvane::Engine
{
    namespace CompiledMaterialTargetFile
    {
        // Finds out by fetching the code and handing it straight back: a non-null pointer must go
        // through releaseCode, while null leaves nothing to release.
        bool hasCode(CShader& shader)
        {
            std::uint32_t size = 0;
            std::uint8_t* code = shader.getCode(size);
            if (code == nullptr)
            {
                return false;
            }
            shader.releaseCode(code);
            return true;
        }
    } // namespace CompiledMaterialTargetFile

    CCompiledMaterialTarget::CCompiledMaterialTarget(C3DRenderer* renderer, int shaderModel)
        : C3DRenderResourceNameless(renderer), m_shaderModel(shaderModel)
    {
    }

    CCompiledMaterialTarget::~CCompiledMaterialTarget()
    {
        // Parameters go first: their entries hold the techniques.
        for (CArray<CCompiledMaterialParameter*>& list : m_parameterLists)
        {
            // The lists only borrow their pointers, so they are emptied before the map below
            // destroys the parameters they point to.
            list.clear();
        }
        m_parameterMap.clear();
    }

    std::uint32_t CCompiledMaterialTarget::listOfScope(std::uint32_t scope)
    {
        // Scopes are single bits and lists are indexes, in a different order: scope 4 gives list
        // 1, scope 2 gives list 2, scope 16 gives list 4. A combination such as 3 matches no case
        // and gives 6, one past the last list, so the result must be compared with ListCount
        // before it is used as an index.
        switch (scope)
        {
        case 1:
            return static_cast<std::uint32_t>(TList::Global);
        case 4:
            return static_cast<std::uint32_t>(TList::User);
        case 2:
            return static_cast<std::uint32_t>(TList::PerObject);
        case 8:
            return static_cast<std::uint32_t>(TList::Camera);
        case 16:
            return static_cast<std::uint32_t>(TList::PerInstance);
        case 32:
            return static_cast<std::uint32_t>(TList::Light);
        default:
            return ListCount;
        }
    }

    // An index out of range counts as a subsystem without technique. The pointer is borrowed: the
    // reference held in m_techniques keeps the object alive.
    CShaderTechnique* CCompiledMaterialTarget::getTechnique(std::uint32_t subsystem) const
    {
        return subsystem < SubsystemCount ? m_techniques[subsystem].get() : nullptr;
    }

    void CCompiledMaterialTarget::setTechnique(std::uint32_t subsystem, CShaderTechnique* technique)
    {
        // An index out of range is ignored. Passing null empties the slot, which turns
        // beginSubsystem and endSubsystem into no-ops for it.
        if (subsystem < SubsystemCount)
        {
            m_techniques[subsystem] = technique;
        }
    }

    // Parameters run in the order _addParameter appended them, and _end visits them in that same
    // order, not reversed.
    void CCompiledMaterialTarget::_begin(TList list, std::uint32_t subsystem)
    {
        const CArray<CCompiledMaterialParameter*>& parameters = m_parameterLists[static_cast<std::uint32_t>(list)];
        for (std::uint64_t i = 0; i < parameters.getSize(); ++i)
        {
            parameters[i]->begin(subsystem);
        }
    }

    void CCompiledMaterialTarget::_end(TList list, std::uint32_t subsystem)
    {
        const CArray<CCompiledMaterialParameter*>& parameters = m_parameterLists[static_cast<std::uint32_t>(list)];
        for (std::uint64_t i = 0; i < parameters.getSize(); ++i)
        {
            parameters[i]->end(subsystem);
        }
    }

    void CCompiledMaterialTarget::beginSubsystem(std::uint32_t subsystem)
    {
        // Without a technique the global list is skipped as well. endSubsystem makes the same
        // test, so the pair stays balanced only if the slot is neither filled nor emptied between
        // the two calls.
        CShaderTechnique* technique = getTechnique(subsystem);
        if (technique == nullptr)
        {
            return;
        }
        _begin(TList::Global, subsystem);
        m_renderer->attachTechnique(technique);
    }

    void CCompiledMaterialTarget::endSubsystem(std::uint32_t subsystem)
    {
        if (getTechnique(subsystem) == nullptr)
        {
            return;
        }
        // Undoes beginSubsystem in reverse: the technique is detached while the global parameters
        // are still applied, and only then do they end.
        m_renderer->detachTechnique();
        _end(TList::Global, subsystem);
    }

    void CCompiledMaterialTarget::beginCameraParameters(std::uint32_t subsystem, const SVec3DF& cameraPosition)
    {
        // Stored before the list runs, so that a parameter asking for getCameraPosition during its
        // begin gets this camera and not the previous one. The value stays in place after
        // endCameraParameters.
        m_cameraPosition = cameraPosition;
        _begin(TList::Camera, subsystem);
    }

    void CCompiledMaterialTarget::endCameraParameters(std::uint32_t subsystem)
    {
        _end(TList::Camera, subsystem);
    }

    void CCompiledMaterialTarget::beginLightParameters(std::uint32_t subsystem, int lightIndex)
    {
        // As with the camera, the index has to be set before the light parameters begin, since
        // getLightIndex is how they can learn which light is meant.
        m_lightIndex = lightIndex;
        _begin(TList::Light, subsystem);
    }

    void CCompiledMaterialTarget::endLightParameters(std::uint32_t subsystem)
    {
        _end(TList::Light, subsystem);
    }

    // The map keeps ownership, so callers must not delete the result; it stays valid as long as
    // the target does.
    CCompiledMaterialParameter* CCompiledMaterialTarget::findParameter(std::uint32_t nameHash) const
    {
        const auto found = m_parameterMap.find(nameHash);
        return found != m_parameterMap.end() ? found->second.get() : nullptr;
    }

    CCompiledMaterialParameter* CCompiledMaterialTarget::_addParameter(std::unique_ptr<CCompiledMaterialParameter> parameter,
                                                                       TList list)
    {
        // The hash alone identifies a parameter here and in findParameter, so two names with equal
        // hashes count as the same name.
        const std::uint32_t key = parameter->getName().getHash();
        if (m_parameterMap.find(key) != m_parameterMap.end())
        {
            return nullptr;
        }
        // The plain pointer is taken before the move, because the unique_ptr is null afterwards
        // and the list still needs the address.
        CCompiledMaterialParameter* added = parameter.get();
        m_parameterMap.emplace(key, std::move(parameter));
        m_parameterLists[static_cast<std::uint32_t>(list)].add(added);
        return added;
    }

    CCompiledMaterialParameterTexture* CCompiledMaterialTarget::_findTextureParameter(std::uint32_t nameHash) const
    {
        CCompiledMaterialParameter* parameter = findParameter(nameHash);
        if (parameter == nullptr)
        {
            return nullptr;
        }
        // This test is what makes the static_cast below valid. A user parameter, for example,
        // reports kind 2 and ends in the exception.
        if (parameter->getKind() != 3)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid parameter type!\n");
        }
        return static_cast<CCompiledMaterialParameterTexture*>(parameter);
    }

    bool CCompiledMaterialTarget::setTextureParameter(std::uint32_t nameHash, CTexture* texture)
    {
        CCompiledMaterialParameterTexture* parameter = _findTextureParameter(nameHash);
        if (parameter != nullptr)
        {
            // The result of the call tells only whether the parameter exists; a null texture is
            // passed on like any other.
            parameter->setTexture(texture);
        }
        return parameter != nullptr;
    }

    bool CCompiledMaterialTarget::setTextureArrayParameter(std::uint32_t nameHash, const CRefPtr<CTexture> (&textures)[5])
    {
        CCompiledMaterialParameterTexture* parameter = _findTextureParameter(nameHash);
        if (parameter != nullptr)
        {
            parameter->setTextureArray(textures);
        }
        return parameter != nullptr;
    }

    // The fixed header takes 10 bytes: 4 for the magic, 2 for the version, 1 each for shader model
    // and embed flag, 2 for the subsystem count. One 32-bit flags value per subsystem follows,
    // then techniques and parameter lists.
    void CCompiledMaterialTarget::write(CStream& stream, bool embedShaders) const
    {
        stream.writeUInt32(Magic);
        stream.writeUInt16(Version);
        stream.writeUInt8(static_cast<std::uint8_t>(m_shaderModel));
        stream.writeUInt8(embedShaders ? 1 : 0);
        stream.writeUInt16(static_cast<std::uint16_t>(SubsystemCount));
        for (const std::uint32_t flags : m_instanceDataFlags)
        {
            stream.writeUInt32(flags);
        }
        for (const CRefPtr<CShaderTechnique>& technique : m_techniques)
        {
            // An empty slot is a lone zero id with no shader entries behind it, which is why read
            // moves on to the next subsystem as soon as it meets a zero.
            if (!technique)
            {
                stream.writeUInt32(0);
                continue;
            }
            stream.writeUInt32(technique->getName().getID());
            // The order vertex, pixel, geometry is part of the format: read tells the stages apart
            // by position.
            CShader* shaders[3] = {technique->getVertexShader(), technique->getPixelShader(), technique->getGeometryShader()};
            for (CShader* shader : shaders)
            {
                // A shader without code has no blob to embed, and an id without its blob would make the
                // rest of the record unreadable: it is written as absent.
                if (shader != nullptr && embedShaders && !CompiledMaterialTargetFile::hasCode(*shader))
                {
                    logPrint("Warning: Shader '%s' has no code to embed in a compiled material target!\n",
                             shader->getName().getString().getBuffer());
                    shader = nullptr;
                }
                // Zero marks an absent shader and has no blob after it. Without embedding the id
                // stands alone, and the loading side has to find the shader by name.
                stream.writeUInt32(shader != nullptr ? shader->getName().getID() : 0);
                if (embedShaders && shader != nullptr)
                {
                    shader->writeBlob(&stream);
                }
            }
        }
        for (const CArray<CCompiledMaterialParameter*>& list : m_parameterLists)
        {
            stream.writeUInt16(static_cast<std::uint16_t>(list.getSize()));
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                list[i]->write(stream);
            }
        }
    }

    CRefPtr<CShader> CCompiledMaterialTarget::_readShader(CStream& stream) const
    {
        const std::uint32_t id = stream.readUInt32();
        if (id == 0)
        {
            return nullptr;
        }
        // The blob is read before the name lookup, even when the shader turns out to be
        // registered, because its bytes must be consumed for the next entry to start at the right
        // place.
        SShaderBlob* blob = readShaderBlob(&stream);
        if (blob == nullptr)
        {
            return nullptr;
        }
        const CNameTag name = CNameTag::fromID(id);
        CRefPtr<CShader> shader;
        if (CRefPtr<CNamed> known = CNameManager::findLoaded(name))
        {
            // If the name belongs to an object that is not a shader, the cast gives null and the
            // entry stays empty; no second object is created under that name.
            shader = dynamic_cast<CShader*>(known.get());
        }
        else if (m_renderer != nullptr && m_renderer->getShaderManager() != nullptr)
        {
            const CRefPtr<CResourceLocation> location = CRefPtr<CResourceLocation>::adopt(new CUnknownResourceLocation());
            shader = m_renderer->getShaderManager()->createShaderFromBlob(name, location.get(), *blob);
        }
        freeShaderBlob(blob);
        return shader;
    }

    void CCompiledMaterialTarget::_readParameterList(CStream& stream, TList list)
    {
        // A count of 100 demands at least 1300 remaining bytes before the first record is parsed,
        // so a damaged count is caught early.
        const std::uint32_t count = stream.readUInt16();
        // The shortest record (kind, type, empty name, tracker, source, flags, mask) takes 13 bytes.
        CCompiledMaterialParameter::_requireBytes(stream, static_cast<std::uint64_t>(count) * 13);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::unique_ptr<CCompiledMaterialParameter> parameter = CCompiledMaterialParameter::read(stream, this);
            // A record that yields no parameter is passed over, and _addParameter drops a name
            // already taken, so the list can end up shorter than count.
            if (parameter)
            {
                _addParameter(std::move(parameter), list);
            }
        }
    }

    CRefPtr<CCompiledMaterialTarget> CCompiledMaterialTarget::read(CStream& stream, C3DRenderer* renderer)
    {
        // Remembered so that each header check below can rewind the stream before giving up. Once
        // the header is accepted there is no rewinding: a shader or technique that cannot be
        // resolved just leaves its slot empty.
        const std::uint64_t start = stream.getPosition();
        const std::uint32_t magic = stream.readUInt32();
        const std::uint16_t version = stream.readUInt16();
        if (magic != Magic || version != Version)
        {
            stream.setPosition(start);
            logPrint("Warning: invalid shader file version for compiled material target. Version mismatch (recooked assets!)\n");
            return nullptr;
        }
        const int shaderModel = stream.readUInt8();
        if (shaderModel < 1 || shaderModel > 5)
        {
            logPrint("Warning: Invalid shader model for material target!\n");
            stream.setPosition(start);
            return nullptr;
        }
        const bool embedded = stream.readUInt8() != 0;
        if (stream.readUInt16() != SubsystemCount)
        {
            logPrint("Warning: Invalid material subsystem count for material target!\n");
            stream.setPosition(start);
            return nullptr;
        }
        CRefPtr<CCompiledMaterialTarget> target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(renderer, shaderModel));
        for (std::uint32_t& flags : target->m_instanceDataFlags)
        {
            flags = stream.readUInt32();
        }
        for (std::uint32_t subsystem = 0; subsystem < SubsystemCount; ++subsystem)
        {
            const std::uint32_t id = stream.readUInt32();
            if (id == 0)
            {
                continue;
            }
            CRefPtr<CShaderTechnique> technique;
            // The unnamed id does not single out one technique, so no lookup is made and the
            // technique is built from its shaders.
            if (id != CNameTag::UnnamedID)
            {
                CRefPtr<CNamed> known = CNameManager::findLoaded(CNameTag::fromID(id));
                technique = dynamic_cast<CShaderTechnique*>(known.get());
            }
            CRefPtr<CShader> shaders[3];
            // All three entries are read even when the technique is already known, since they are
            // in the stream either way. With plain ids, the name lookup is skipped in that case.
            for (CRefPtr<CShader>& shader : shaders)
            {
                if (embedded)
                {
                    shader = target->_readShader(stream);
                }
                else
                {
                    const std::uint32_t shaderID = stream.readUInt32();
                    if (shaderID != 0 && !technique)
                    {
                        CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag::fromID(shaderID));
                        shader = dynamic_cast<CShader*>(named.get());
                    }
                }
            }
            if (!technique)
            {
                // Vertex and pixel shaders are required and the geometry shader is optional, but
                // each one present must be of its own stage, because the static_casts below rely
                // on it. A pixel shader in the geometry position, for instance, means no technique
                // is created.
                const bool stages = shaders[0] && shaders[0]->getType() == TShaderType::Vertex && shaders[1] &&
                                    shaders[1]->getType() == TShaderType::Pixel &&
                                    (!shaders[2] || shaders[2]->getType() == TShaderType::Geometry);
                if (stages && renderer != nullptr && renderer->getShaderManager() != nullptr)
                {
                    technique = renderer->getShaderManager()->createTechnique(
                        CNameTag::fromID(id), static_cast<CVertexShader*>(shaders[0].get()),
                        static_cast<CPixelShader*>(shaders[1].get()), static_cast<CGeometryShader*>(shaders[2].get()));
                }
            }
            // May be null, in which case beginSubsystem does nothing for this subsystem.
            target->m_techniques[subsystem] = technique;
        }
        // Comes after the techniques because each parameter record is read with the target at
        // hand, and its technique slots are filled by then.
        for (std::uint32_t list = 0; list < ListCount; ++list)
        {
            target->_readParameterList(stream, static_cast<TList>(list));
        }
        return target;
    }
} // namespace Orvane::Engine
