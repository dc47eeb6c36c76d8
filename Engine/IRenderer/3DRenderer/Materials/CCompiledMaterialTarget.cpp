#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"

namespace Orvane::Engine
{
    CCompiledMaterialTarget::CCompiledMaterialTarget(C3DRenderer* renderer, int shaderModel)
        : C3DRenderResourceNameless(renderer), m_shaderModel(shaderModel)
    {
    }

    CCompiledMaterialTarget::~CCompiledMaterialTarget()
    {
        // Parameters go first: their entries hold the techniques.
        for (CArray<CCompiledMaterialParameter*>& list : m_parameterLists)
        {
            list.clear();
        }
        m_parameterMap.clear();
    }

    std::uint32_t CCompiledMaterialTarget::listOfScope(std::uint32_t scope)
    {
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

    CShaderTechnique* CCompiledMaterialTarget::getTechnique(std::uint32_t subsystem) const
    {
        return subsystem < SubsystemCount ? m_techniques[subsystem].get() : nullptr;
    }

    void CCompiledMaterialTarget::setTechnique(std::uint32_t subsystem, CShaderTechnique* technique)
    {
        if (subsystem < SubsystemCount)
        {
            m_techniques[subsystem] = technique;
        }
    }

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
        m_renderer->detachTechnique();
        _end(TList::Global, subsystem);
    }

    void CCompiledMaterialTarget::beginCameraParameters(std::uint32_t subsystem, const SVec3DF& cameraPosition)
    {
        m_cameraPosition = cameraPosition;
        _begin(TList::Camera, subsystem);
    }

    void CCompiledMaterialTarget::endCameraParameters(std::uint32_t subsystem)
    {
        _end(TList::Camera, subsystem);
    }

    void CCompiledMaterialTarget::beginLightParameters(std::uint32_t subsystem, int lightIndex)
    {
        m_lightIndex = lightIndex;
        _begin(TList::Light, subsystem);
    }

    void CCompiledMaterialTarget::endLightParameters(std::uint32_t subsystem)
    {
        _end(TList::Light, subsystem);
    }

    CCompiledMaterialParameter* CCompiledMaterialTarget::findParameter(std::uint32_t nameHash) const
    {
        const auto found = m_parameterMap.find(nameHash);
        return found != m_parameterMap.end() ? found->second.get() : nullptr;
    }

    CCompiledMaterialParameter* CCompiledMaterialTarget::_addParameter(std::unique_ptr<CCompiledMaterialParameter> parameter,
                                                                       TList list)
    {
        const std::uint32_t key = parameter->getName().getHash();
        if (m_parameterMap.find(key) != m_parameterMap.end())
        {
            return nullptr;
        }
        CCompiledMaterialParameter* added = parameter.get();
        m_parameterMap.emplace(key, std::move(parameter));
        m_parameterLists[static_cast<std::uint32_t>(list)].add(added);
        return added;
    }
} // namespace Orvane::Engine
