/*
 * Gives particle behaviours their common ground: hooks that do nothing until overridden, the text
 * form of the combine mode, direction and attenuation maths, and one XML encoding per value type.
 * When saving, a derived class gets its element from _createElement, fills it through the write
 * helpers and may then add the mode through the base writeXML. Loading goes through the matching
 * read helpers on that same element, so both sides must use the same key. The base readXML
 * restores only the mode; "Name" and "Type" are written here but not read back here. The maths
 * helpers work from their arguments alone, except that coneDirection also draws random numbers and
 * so belongs in the serial hooks.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <cmath>
#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        // Indexed by the numeric value of TParticleOpMode, so the order must follow the enum. A
        // new mode needs an entry here and a higher bound in both getOpModeName and readXML, which
        // each use a literal 4.
        constexpr const char* OpModeNames[] = {"Default", "Set", "Add", "Mul"};
    } // namespace

    CParticleBehavior::CParticleBehavior(CNameTag name, TParticleOpMode opMode) : m_name(name), m_opMode(opMode)
    {
    }

    CParticleBehavior::~CParticleBehavior() = default;

    // The hooks are empty rather than pure, so a behaviour overrides just the moments it needs;
    // one that works from speed, for instance, can leave spawning alone.
    void CParticleBehavior::onSpawn(SParticle&, std::uint32_t, const SMatrix44D&, const SMatrix44D&, float)
    {
    }

    void CParticleBehavior::onDeath(SParticle&, std::uint32_t, const SMatrix44D&, const SMatrix44D&)
    {
    }

    void CParticleBehavior::update(SParticle&, std::uint32_t, float, const SMatrix44D&, const SMatrix44D&, float)
    {
    }

    void CParticleBehavior::updateEmitter(CParticleEmitterInstance&, float)
    {
    }

    const char* CParticleBehavior::getOpModeName(TParticleOpMode mode)
    {
        // The unsigned cast lets one comparison reject both ends: a mode of -1 becomes 4294967295,
        // fails the test and is named "Default".
        const auto index = static_cast<std::uint32_t>(mode);
        return index < 4 ? OpModeNames[index] : OpModeNames[0];
    }

    void CParticleBehavior::writeXML(CXMLNode& element) const
    {
        element.setAttribute("OpMode", getOpModeName(m_opMode));
    }

    void CParticleBehavior::readXML(CXMLNode& element)
    {
        // A missing attribute gives an empty text that matches no name, so the loop ends and the
        // current mode stays.
        const CString text = element.getAttribute("OpMode", CString());
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            if (equalsNoCaseAscii(text.getBuffer(), OpModeNames[i]))
            {
                m_opMode = static_cast<TParticleOpMode>(i);
                return;
            }
        }
    }

    CXMLNode* CParticleBehavior::_createElement(CXMLNode& parent, const char* typeName) const
    {
        CXMLNode* element = parent.createChild("Behavior");
        const CString& name = m_name.getString();
        if (!name.isEmpty())
        {
            element->setAttribute("Name", name);
        }
        element->setAttribute("Type", typeName);
        return element;
    }

    float CParticleBehavior::variationSign(const SParticle& particle)
    {
        // An m_random of 0 gives -1, 0.25 gives -0.5 and 1 gives 1. Nothing is drawn here, so
        // repeated calls agree as long as m_random is unchanged.
        return 2.0f * static_cast<float>(particle.m_random) - 1.0f;
    }

    SVec3DF CParticleBehavior::coneDirection(const SVec3DF& direction, const SVec3DF& right, float angle, float rx,
                                             float ry)
    {
        // u and w span the plane across the cone's axis. right must not be parallel to direction,
        // or the cross product is zero and there is no axis to normalise.
        SVec3DF u = right.cross(direction);
        u.normalize();
        SVec3DF w = direction.cross(u);
        w.normalize();
        // acos of a uniform cosine spreads the directions evenly over the cap.
        const float theta = std::acos(MRandRange(std::cos(angle), 1.0f));
        const float phi = MRandRange(0.0f, 6.2831855f);
        // direction must have unit length, as it is weighed against the unit axes u and w. With rx
        // and ry at 1 the sum already has unit length; other values stretch the sideways part,
        // which is why the result is normalised again.
        SVec3DF result = direction.scaled(std::cos(theta)) +
                         (u.scaled(rx * std::cos(phi)) + w.scaled(ry * std::sin(phi))).scaled(std::sin(theta));
        result.normalize();
        return result;
    }

    std::optional<SVec3DF> CParticleBehavior::distanceAttenuation(const SParticle& particle, const SVec3DF& target,
                                                   const SVec3DF& factors, const SVec3DF& factorsVar, float scale)
    {
        const SVec3DF delta = target - SVec3DF(particle.m_position);
        const float distance = delta.length();
        // A particle exactly on the target keeps the zero delta, which avoids 0 / 0 and yields no
        // pull.
        const SVec3DF dir = distance > 0.0f ? delta / distance : delta;
        const SVec3DF f = factors + factorsVar.scaled(variationSign(particle));
        const float q = distance / scale;
        // With scale 2, distance 10 and factors (1, 0.2, 0.04) without variation, q is 5 and k is
        // 1 + 1 + 1 = 3, so the result has length 2 / 3. A negative k is let through and points
        // the result away from the target.
        const float k = f.x + f.y * q + f.z * q * q;
        if (k == 0.0f)
        {
            return std::nullopt;
        }
        return (dir / k).scaled(scale);
    }

    void CParticleBehavior::_writeFloat(CXMLNode& element, const char* key, float value)
    {
        element.setAttribute(key, CString(value));
    }

    float CParticleBehavior::_readFloat(CXMLNode& element, const char* key, float readDefault)
    {
        return element.getAttributeFloat(key, readDefault);
    }

    void CParticleBehavior::_writeUInt(CXMLNode& element, const char* key, std::uint32_t value)
    {
        element.setAttributeUInt64(key, value);
    }

    std::uint32_t CParticleBehavior::_readUInt(CXMLNode& element, const char* key)
    {
        // strtoull returns 0 when it finds no digits, which is how a missing key becomes 0. The
        // cast then drops the high bits, so "4294967297" reads as 1.
        const CString text = element.getAttribute(key, CString());
        // Every value "%u" writes reads back; larger text keeps its low 32 bits as the C runtime's would.
        return static_cast<std::uint32_t>(std::strtoull(text.getBuffer(), nullptr, 10));
    }

    void CParticleBehavior::_writeBool(CXMLNode& element, const char* key, bool value)
    {
        element.setAttributeBool(key, value);
    }

    bool CParticleBehavior::_readBool(CXMLNode& element, const char* key)
    {
        const CString text = element.getAttribute(key, CString());
        // Empty text counts as true, so a flag is off only when the element says so explicitly.
        return text.isEmpty() ? true : text.toBool();
    }

    void CParticleBehavior::_writeVec2(CXMLNode& element, const char* key, const SVec2DF& value)
    {
        CXMLNode* child = element.createChild(key);
        child->setAttribute("X", CString(value.x));
        child->setAttribute("Y", CString(value.y));
    }

    SVec2DF CParticleBehavior::_readVec2(CXMLNode& element, const char* key, const SVec2DF& readDefault)
    {
        return element.getVec2DF(key, readDefault);
    }

    void CParticleBehavior::_writeVec3(CXMLNode& element, const char* key, const SVec3DF& value)
    {
        element.writeVec3DF(key, value);
    }

    SVec3DF CParticleBehavior::_readVec3(CXMLNode& element, const char* key, const SVec3DF& readDefault)
    {
        return element.getVec3DF(key, readDefault);
    }

    void CParticleBehavior::_writeVec3D(CXMLNode& element, const char* key, const SVec3DD& value)
    {
        element.writeVec3DD(key, value);
    }

    SVec3DD CParticleBehavior::_readVec3D(CXMLNode& element, const char* key, const SVec3DD& readDefault)
    {
        // The default is narrowed to float as well, so even a missing key can return a rounded
        // value: 16777217 comes back as 16777216.
        return SVec3DD(element.getVec3DF(key, SVec3DF(readDefault)));
    }

    void CParticleBehavior::_writeVec4(CXMLNode& element, const char* key, const SVec4DF& value)
    {
        element.writeVec4DF(key, value);
    }

    SVec4DF CParticleBehavior::_readVec4(CXMLNode& element, const char* key, const SVec4DF& readDefault)
    {
        return element.getChildVec4DF(key, readDefault);
    }

    void CParticleBehavior::_writeCurve(CXMLNode& element, const char* key, const C1DLookup& curve)
    {
        curve.toXML(&element, key);
    }

    C1DLookup CParticleBehavior::_readCurve(CXMLNode& element, const char* key)
    {
        return C1DLookup(&element, key);
    }

    void CParticleBehavior::_writeCurve(CXMLNode& element, const char* key, const CVec3DFLUT& curve)
    {
        curve.toXML(&element, key);
    }

    // The curve writers share one name because their argument types differ; the readers differ
    // only in return type, which C++ cannot overload on, so each has its own name.
    CVec3DFLUT CParticleBehavior::_readVec3Curve(CXMLNode& element, const char* key)
    {
        return CVec3DFLUT(&element, key);
    }

    void CParticleBehavior::_writeCurve(CXMLNode& element, const char* key, const CVec4DFLUT& curve)
    {
        curve.toXML(&element, key);
    }

    CVec4DFLUT CParticleBehavior::_readVec4Curve(CXMLNode& element, const char* key)
    {
        return CVec4DFLUT(&element, key);
    }
} // namespace Orvane::Engine
