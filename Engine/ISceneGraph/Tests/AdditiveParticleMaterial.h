#pragma once
// The particle material the drawing tests use: additive, facing the camera, emissive in the particle's colour
// with its alpha; a lit one adds grey diffuse for the lights.

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"

namespace Orvane::Engine::Testing
{
    // Null when it does not compile.
    inline CRefPtr<CCompiledMaterial> compileAdditiveParticleMaterial(bool lit)
    {
        CMaterialManager* manager = CMaterialManager::getCurrent();
        CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(CNameTag());
        material->m_settings.m_alignmentMode = 0;
        material->m_settings.m_blendMode = 1;
        material->m_settings.m_cullMode = 0;
        CMaterialTarget* target = material->getOrCreateTarget(5).get();
        target->setInput(4, makeParticleColorNode().get(), TMaterialValueType::Float4);
        target->setInput(8, makeSwizzleNode(makeParticleColorNode().get(), "w").get(), TMaterialValueType::Float);
        target->setInput(9, makeConstantFloatNode(0.0f).get(), TMaterialValueType::Float);
        if (lit)
        {
            target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
        }
        return createParticleMaterialCompiler(manager)->compile(*material, 5);
    }
} // namespace Orvane::Engine::Testing
