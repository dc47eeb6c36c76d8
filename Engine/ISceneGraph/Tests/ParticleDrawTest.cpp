// Particle materials on the Direct3D 11 renderer of the stand-in: every generated shader goes through the
// stand-in's compiler, and the particle pipe's draws are read back as pixels of a float target.

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "SharedDeviceSuite.h"

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace ParticleDrawTestDetail
{
    // What a particle material is made of: emissive alone is unlit, diffuse lights it.
    struct SParticleLook
    {
        std::uint32_t m_mode = 0;
        bool m_lit = false;
        bool m_spin = false;
        bool m_softDepth = false;
        // Emissive from the particle's colour, else a constant white.
        bool m_particleColor = true;
        // 0: added; 1: blended by its alpha.
        float m_blendType = 0.0f;
    };

    class ParticleDrawTest : public Testing::CSharedDeviceSuiteTest
    {
    protected:
        // A particle material of the look, compiled for shader model 5 by a new particle compiler; empty
        // when a shader failed.
        static CRefPtr<CCompiledMaterial> compileLook(const SParticleLook& look)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(CNameTag());
            material->m_settings.m_alignmentMode = look.m_mode;
            material->m_settings.m_blendMode = 1;
            material->m_settings.m_cullMode = 0;
            material->m_settings.m_softDepthScale = look.m_softDepth ? 4.0f : 0.0f;
            CMaterialTarget* target = material->getOrCreateTarget(5).get();
            if (look.m_particleColor)
            {
                target->setInput(4, makeParticleColorNode().get(), TMaterialValueType::Float4);
            }
            else
            {
                target->setInput(4, makeConstantVectorNode(1.0f, 1.0f, 1.0f, 1.0f).get(), TMaterialValueType::Float4);
            }
            target->setInput(8, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
            target->setInput(9, makeConstantFloatNode(look.m_blendType).get(), TMaterialValueType::Float);
            if (look.m_lit)
            {
                target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
            }
            if (look.m_spin)
            {
                target->setInput(12, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
            }
            CRefPtr<CParticleMaterialCompiler> compiler = createParticleMaterialCompiler(manager);
            return compiler->compile(*material, 5);
        }

    };
} // namespace ParticleDrawTestDetail

using namespace ParticleDrawTestDetail;

// Every alignment mode, lit and unlit, with spin, soft depth or neither: both particle subsystems
// compile through the stand-in's compiler, and no other subsystem is made.
TEST_F(ParticleDrawTest, EveryAlignmentModeCompilesBothParticleSubsystems)
{
    for (std::uint32_t mode = 0; mode <= 8; ++mode)
    {
        for (bool lit : {false, true})
        {
            SParticleLook look;
            look.m_mode = mode;
            look.m_lit = lit;
            look.m_spin = mode % 2 == 0;
            look.m_softDepth = lit;
            CRefPtr<CCompiledMaterial> compiled = compileLook(look);
            ASSERT_TRUE(compiled) << "mode " << mode << (lit ? " lit" : " unlit") << testLog();
            CCompiledMaterialTarget* target = compiled->getTarget(5).get();
            ASSERT_NE(target, nullptr);
            for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
            {
                EXPECT_EQ(target->getTechnique(subsystem) != nullptr, subsystem == 2 || subsystem == 3)
                    << "mode " << mode << " subsystem " << subsystem;
            }
            EXPECT_EQ((compiled->getFlags() & 0x2) != 0, !lit) << mode;
        }
    }
}
