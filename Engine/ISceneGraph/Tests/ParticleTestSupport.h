#pragma once

#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include <cstring>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A behaviour with one key of every encoding, so the shared XML rules can be checked on a class that
    // uses them all. Mode "Add" is its initial mode, as a size behaviour's would be.
    class CAllKeysBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CAllKeysBehavior";

        explicit CAllKeysBehavior(CNameTag name) : CParticleBehavior(name, TParticleOpMode::Add) {}

        CRefPtr<CParticleBehavior> clone() const override
        {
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
            m_asked.push_back(className != nullptr ? className : "(null)");
            if (className != nullptr && std::strcmp(className, CAllKeysBehavior::TypeName) == 0)
            {
                return CRefPtr<CParticleBehavior>::adopt(new CAllKeysBehavior(name));
            }
            return CParticleBehaviorFactory::create(name, className);
        }

        std::vector<std::string> m_asked;
    };
} // namespace Orvane::Engine::Testing
