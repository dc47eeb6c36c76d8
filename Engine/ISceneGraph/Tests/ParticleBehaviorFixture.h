#pragma once

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    // One system with one endless emitter (no spawning of its own, a long lifetime) and one instance of
    // it, for behaviours that reach the emitter instance, the system instance or the emitter's "Position".
    // The engine's rand starts at seed 1.
    class ParticleBehaviorFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Orvane::Engine::srand(1);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("BehaviorScene"), nullptr, &m_entities));
            m_system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
            m_emitter = m_system->createEmitter(CNameTag("BehaviorEmitter"));
            m_emitter->m_emitterName = CNameTag("BehaviorEmitter");
            m_emitter->m_spawnRate = constantCurve(0.0f);
            m_emitter->m_lifeTime = constantCurve(100.0f);
            m_emitter->m_lifeTimeVar = constantCurve(0.0f);
            m_emitter->m_duration = 1.0f;
            m_emitter->m_cycles = 0;
        }

        void TearDown() override
        {
            m_instance = nullptr;
            m_emitter = nullptr;
            m_system = nullptr;
            m_scene = nullptr;
        }

        static C1DLookup constantCurve(float value)
        {
            C1DLookup curve;
            curve.setDefault(value);
            return curve;
        }

        // The instance, made on first use (after the emitter is set up).
        CParticleSystemInstance& instance()
        {
            if (!m_instance)
            {
                m_instance = m_system->createInstance(CNameTag("BehaviorEffect"));
            }
            return *m_instance;
        }

        CParticleEmitterInstance& emitterInstance() { return *instance().getEmitterInstanceAt(0); }

        // A new record of the emitter instance at the origin, at rest, not in the pool.
        SParticle newParticle(double random = 0.5)
        {
            return SParticle::makeNew(&emitterInstance(), SVec3DD(), random, SVec3DF(), SVec4DF(1.0f), SVec3DF());
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CParticleSystem> m_system;
        CRefPtr<CParticleEmitter> m_emitter;
        CRefPtr<CParticleSystemInstance> m_instance;
        CRefPtr<CParticleBehaviorFactory> m_factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    };

    // 90 degrees about z: x goes to y.
    inline SMatrix44D quarterTurnZ()
    {
        SMatrix44D m;
        m(0, 0) = 0.0;
        m(0, 1) = 1.0;
        m(1, 0) = -1.0;
        m(1, 1) = 0.0;
        return m;
    }

    // The element's name, attributes and children, depth first, in the order they were written.
    inline std::string xmlText(CXMLNode& node)
    {
        std::string text = "<" + std::string(node.getName().getBuffer());
        const CArray<SXMLAttribute>& attributes = node.getAttributes();
        for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
        {
            const SXMLAttribute& attribute = attributes[i];
            text += " " + std::string(attribute.name.getBuffer()) + "=\"" + attribute.value.getBuffer() + "\"";
        }
        text += ">";
        const CArray<CXMLNode*>& children = node.getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            text += xmlText(*children[i]);
        }
        return text + "</>";
    }

    // What the behaviour writes as its "Behavior" element.
    inline std::string writtenText(const CParticleBehavior& behavior)
    {
        CXML document;
        CXMLNode* emitter = document.getRoot()->createChild("Emitter");
        behavior.writeXML(*emitter);
        return xmlText(*emitter->getChild("Behavior"));
    }
} // namespace Orvane::Engine::Testing
