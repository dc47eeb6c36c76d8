#pragma once

#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CThrusterComponentModel.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as a particle system file in a scene without renderer: read, instanced and run for a few
    // frames. Engine exceptions are orderly refusals; anything else (a crash, a sanitizer report) is a finding.
    inline void runParticleSystemInput(CScene& scene, const std::uint8_t* data, std::size_t size)
    {
        try
        {
            CXML document(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
            auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(&scene, CNameTag(), 0));
            system->readXML(*document.getRoot());
            CRefPtr<CParticleSystemInstance> instance = system->createInstance(CNameTag());
            for (int frame = 0; frame < 4; ++frame)
            {
                instance->update(0.25f);
            }
        }
        catch (const CException&)
        {
        }
    }

    // Runs bytes as a thruster model file, read for a scene without renderer.
    inline void runThrusterModelInput(CScene& scene, const std::uint8_t* data, std::size_t size)
    {
        try
        {
            CXML document(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
            CRefPtr<CTransformNode> meshNode =
                scene.getResourceManager()->createTransformNode(CNameTag::fromID(CNameTag::UnnamedID));
            auto model = CRefPtr<CThrusterComponentModel>::adopt(new CThrusterComponentModel(&scene, meshNode.get()));
            model->readXML(*document.getRoot());
        }
        catch (const CException&)
        {
        }
    }
} // namespace Orvane::Engine::Fuzzing
