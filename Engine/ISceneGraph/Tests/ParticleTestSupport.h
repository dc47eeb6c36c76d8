/*
 * Gives particle tests behaviours whose effects can be observed from outside. One behaviour
 * carries differently typed values through XML and counts its reads; the factory builds it by
 * class name, hands other names to the base factory and notes what was requested. The other
 * behaviour reports its hook calls to a log that several instances may share across threads, so
 * the log guards its own methods with a lock.
 */
#pragma once

#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A behaviour with one key of every encoding, so the shared XML rules can be checked on a class that
    // uses them all. Mode "Add" is its initial mode, as a size behaviour's would be.
    class CAllKeysBehavior : public CParticleBehavior
    {
    public:
        // Serves both as the element name in writeXML and as the name CTestBehaviorFactory
        // matches, so a written element's name leads back to this class.
        static constexpr const char* TypeName = "CAllKeysBehavior";

        explicit CAllKeysBehavior(CNameTag name) : CParticleBehavior(name, TParticleOpMode::Add) {}

        CRefPtr<CParticleBehavior> clone() const override
        {
            // m_reads is not copied, so a clone counts its own reads from 0. A value member added
            // to the class needs a line here too, or clones silently keep its initial value.
            auto copy = CRefPtr<CAllKeysBehavior>::adopt(new CAllKeysBehavior(m_name));
            copy->m_float = m_float;
            copy->m_count = m_count;
            copy->m_flag = m_flag;
            copy->m_vec2 = m_vec2;
            copy->m_vec3 = m_vec3;
            copy->m_vec3D = m_vec3D;
            copy->m_vec4 = m_vec4;
            copy->m_curve = m_curve;
            copy->m_vec3Curve = m_vec3Curve;
            copy->m_vec4Curve = m_vec4Curve;
            return copy;
        }

        void writeXML(CXMLNode& parent) const override
        {
            // Adds an element of its own under the parent, whereas readXML is handed that element
            // directly. The base class then writes into the same element.
            CXMLNode* element = _createElement(parent, TypeName);
            _writeFloat(*element, "Float", m_float);
            _writeUInt(*element, "Count", m_count);
            _writeBool(*element, "Flag", m_flag);
            _writeVec2(*element, "Vec2", m_vec2);
            _writeVec3(*element, "Vec3", m_vec3);
            _writeVec3D(*element, "Vec3D", m_vec3D);
            _writeVec4(*element, "Vec4", m_vec4);
            _writeCurve(*element, "Curve", m_curve);
            _writeCurve(*element, "Vec3Curve", m_vec3Curve);
            _writeCurve(*element, "Vec4Curve", m_vec4Curve);
            CParticleBehavior::writeXML(*element);
        }

        void readXML(CXMLNode& element) override
        {
            // The fallback 0.5 differs from the member's initial 0.0, so a test can tell a missing
            // key that was read from a member never touched. The vector fallbacks differ per
            // component, which also exposes swapped components.
            m_float = _readFloat(element, "Float", 0.5f);
            m_count = _readUInt(element, "Count");
            m_flag = _readBool(element, "Flag");
            m_vec2 = _readVec2(element, "Vec2", SVec2DF(-1.0f, -2.0f));
            m_vec3 = _readVec3(element, "Vec3", SVec3DF(-1.0f, -2.0f, -3.0f));
            m_vec3D = _readVec3D(element, "Vec3D", SVec3DD(-1.0, -2.0, -3.0));
            m_vec4 = _readVec4(element, "Vec4", SVec4DF(-1.0f, -2.0f, -3.0f, -4.0f));
            m_curve = _readCurve(element, "Curve");
            m_vec3Curve = _readVec3Curve(element, "Vec3Curve");
            m_vec4Curve = _readVec4Curve(element, "Vec4Curve");
            CParticleBehavior::readXML(element);
            ++m_reads;
        }

        float m_float = 0.0f;
        std::uint32_t m_count = 0;
        bool m_flag = false;
        SVec2DF m_vec2;
        SVec3DF m_vec3;
        SVec3DD m_vec3D;
        SVec4DF m_vec4;
        C1DLookup m_curve;
        CVec3DFLUT m_vec3Curve;
        CVec4DFLUT m_vec4Curve;
        int m_reads = 0;
    };

    // A factory that knows the test behaviour and remembers what it was asked for, in order.
    class CTestBehaviorFactory : public CParticleBehaviorFactory
    {
    public:
        CRefPtr<CParticleBehavior> create(CNameTag name, const char* className) override
        {
            // Recorded before the name is judged, so names this factory does not know are kept
            // too. Null becomes the text "(null)", since a std::string cannot be built from a null
            // pointer.
            m_asked.push_back(className != nullptr ? className : "(null)");
            if (className != nullptr && std::strcmp(className, CAllKeysBehavior::TypeName) == 0)
            {
                return CRefPtr<CParticleBehavior>::adopt(new CAllKeysBehavior(name));
            }
            return CParticleBehaviorFactory::create(name, className);
        }

        std::vector<std::string> m_asked;
    };

    // What the hooks of recording behaviours saw, in call order across threads.
    struct SHookLog
    {
        struct SCall
        {
            char hook; // 's' spawn, 'u' update, 'e' updateEmitter, 'd' death
            int behavior;
            std::uint32_t index;
            float dt;
        };

        void add(char hook, int behavior, std::uint32_t index, float dt)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back(SCall{hook, behavior, index, dt});
        }
        // A negative behavior matches any id, so ids must be zero or more to be counted apart.
        // With update calls logged from ids 1, 1 and 2, count('u') is 3 and count('u', 1) is 2.
        std::size_t count(char hook, int behavior = -1)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::size_t n = 0;
            for (const SCall& call : m_calls)
            {
                n += call.hook == hook && (behavior < 0 || call.behavior == behavior) ? 1 : 0;
            }
            return n;
        }
        void clear()
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.clear();
        }

        std::mutex m_lock;
        std::vector<SCall> m_calls;
    };

    // Logs its hooks (when given a log) and moves particles by m_drift per second in its update hook, as
    // a velocity behaviour would; its parameters are shared by every instance that has no private copy.
    class CRecordingBehavior : public CParticleBehavior
    {
    public:
        CRecordingBehavior(CNameTag name, std::shared_ptr<SHookLog> log, int id)
            : CParticleBehavior(name), m_log(std::move(log)), m_id(id)
        {
        }

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D&, const SMatrix44D&, float) override
        {
            particle.m_position += m_spawnOffset;
            if (m_log)
            {
                m_log->add('s', m_id, index, 0.0f);
            }
        }
        void onDeath(SParticle&, std::uint32_t index, const SMatrix44D&, const SMatrix44D&) override
        {
            if (m_log)
            {
                m_log->add('d', m_id, index, 0.0f);
            }
        }
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D&, const SMatrix44D&,
                    float) override
        {
            // Scaled in float, then widened for the double position: a drift of 2 along x with dt
            // 0.5 adds 1 to x.
            particle.m_position += SVec3DD(m_drift.scaled(dt));
            if (m_log)
            {
                m_log->add('u', m_id, index, dt);
            }
        }
        void updateEmitter(CParticleEmitterInstance&, float dt) override
        {
            if (m_log)
            {
                // No particle belongs to this call, so the index is a fixed 0 and must not be read
                // as particle 0.
                m_log->add('e', m_id, 0, dt);
            }
        }
        CRefPtr<CParticleBehavior> clone() const override
        {
            // The clone shares the log and the id, so its calls are counted together with the
            // original's. Drift and offset are copied, so changing them later on one side leaves
            // the other alone.
            auto copy = CRefPtr<CRecordingBehavior>::adopt(new CRecordingBehavior(m_name, m_log, m_id));
            copy->m_drift = m_drift;
            copy->m_spawnOffset = m_spawnOffset;
            return copy;
        }

        // May be null: the hooks then still move particles but record nothing.
        std::shared_ptr<SHookLog> m_log;
        int m_id;
        SVec3DF m_drift;
        SVec3DD m_spawnOffset;
    };
} // namespace Orvane::Engine::Testing
