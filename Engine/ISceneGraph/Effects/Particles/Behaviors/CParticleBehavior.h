#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/Curves/C1DLookup.h"
#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Maths/Curves/CVec4DFLUT.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <optional>

namespace Orvane::Engine
{
    class CParticleEmitterInstance;
    class CXMLNode;
    struct SParticle;

    // How a size behaviour combines its result with the particle's current size.
    enum class TParticleOpMode : std::int32_t
    {
        Default = 0,
        Set = 1,
        Add = 2,
        Mul = 3,
    };

    // Base of the behaviours that shape an emitter's particles. A behaviour holds parameters only and acts
    // on one particle at a time through its hooks; all per-particle state lives in the record. The emitter
    // instance calls, per step: updateEmitter, then for each new particle onSpawn and update (with the
    // part of the step it was alive), then after ageing updateEmitter again and update for every particle,
    // each time in list order, so a hook sees what the behaviours before it wrote.
    //
    // Threads: the instances of one system share these objects until an instance asks for private copies,
    // and instance updates run on thread-pool workers beside each other; a large emitter also runs update
    // for different particles on several workers at once. Hooks therefore write only the particle they are
    // given, and update hooks draw no random numbers (spawn hooks and updateEmitter run serially for their
    // instance). Parameters are read at every call, so changing them while other instances update races:
    // change them on an instance's private copy from an entity ordered before that instance, or on the main
    // thread outside the entity update.
    class CParticleBehavior : public CManaged
    {
    public:
        CParticleBehavior(CNameTag name, TParticleOpMode opMode = TParticleOpMode::Default);
        ~CParticleBehavior() override;

        // world and inverseWorld are the instance node's matrices for a "World" emitter, the identity for a
        // "Local" one; scale is the instance's effect scale.
        virtual void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world,
                             const SMatrix44D& inverseWorld, float scale);
        // Never called: no behaviour acts on death.
        virtual void onDeath(SParticle& particle, std::uint32_t index, const SMatrix44D& world,
                             const SMatrix44D& inverseWorld);
        virtual void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                            const SMatrix44D& inverseWorld, float scale);
        // Before the spawns and again before the live update of each step.
        virtual void updateEmitter(CParticleEmitterInstance& emitter, float dt);
        // The same class, name and parameters; the mode is the class's initial one, not this one's.
        virtual CRefPtr<CParticleBehavior> clone() const = 0;
        // Writes "OpMode" on the element; a class appends its "Behavior" element to the emitter's element
        // (_createElement), writes its keys and then, when it uses the mode, calls this on that element.
        virtual void writeXML(CXMLNode& element) const;
        // Reads "OpMode": "Default", "Set", "Add" or "Mul" in any case; anything else keeps the mode.
        virtual void readXML(CXMLNode& element);

        static const char* getOpModeName(TParticleOpMode mode);

        // The particle's fixed offset in [-1, 1]: 2 * m_random - 1 in float.
        static float variationSign(const SParticle& particle);
        // A unit direction uniform over the cap of half-angle angle around direction, its cross-section
        // stretched by rx along (right x direction) and ry across; two draws of the engine's rand.
        static SVec3DF coneDirection(const SVec3DF& direction, const SVec3DF& right, float angle, float rx, float ry);
        // Acceleration towards target, falling off with distance as factors (constant, linear, quadratic
        // terms, spread by factorsVar and the particle's variation) over distances divided by scale. None
        // when the fall-off term is 0 (an element without "Factors"): dividing by it gave infinities that
        // spread into positions and bounds.
        static std::optional<SVec3DF> distanceAttenuation(const SParticle& particle, const SVec3DF& target, const SVec3DF& factors,
                                           const SVec3DF& factorsVar, float scale);

        CNameTag m_name;
        TParticleOpMode m_opMode;

    protected:
        // A new "Behavior" child of the emitter's element with "Name" (none for an empty name) and "Type".
        CXMLNode* _createElement(CXMLNode& parent, const char* typeName) const;

        // The key encodings shared by every class. Scalars are attributes, vectors child elements with
        // "X", "Y", "Z" and "W", curves child elements in the curve format. A missing key reads as the given
        // default (floats, vectors), 0 (unsigned), true (bool) or an empty curve.
        static void _writeFloat(CXMLNode& element, const char* key, float value);
        static float _readFloat(CXMLNode& element, const char* key, float readDefault);
        static void _writeUInt(CXMLNode& element, const char* key, std::uint32_t value);
        static std::uint32_t _readUInt(CXMLNode& element, const char* key);
        static void _writeBool(CXMLNode& element, const char* key, bool value);
        static bool _readBool(CXMLNode& element, const char* key);
        static void _writeVec2(CXMLNode& element, const char* key, const SVec2DF& value);
        static SVec2DF _readVec2(CXMLNode& element, const char* key, const SVec2DF& readDefault);
        static void _writeVec3(CXMLNode& element, const char* key, const SVec3DF& value);
        static SVec3DF _readVec3(CXMLNode& element, const char* key, const SVec3DF& readDefault);
        // Written in double precision, read as floats and widened.
        static void _writeVec3D(CXMLNode& element, const char* key, const SVec3DD& value);
        static SVec3DD _readVec3D(CXMLNode& element, const char* key, const SVec3DD& readDefault);
        static void _writeVec4(CXMLNode& element, const char* key, const SVec4DF& value);
        static SVec4DF _readVec4(CXMLNode& element, const char* key, const SVec4DF& readDefault);
        static void _writeCurve(CXMLNode& element, const char* key, const C1DLookup& curve);
        static C1DLookup _readCurve(CXMLNode& element, const char* key);
        static void _writeCurve(CXMLNode& element, const char* key, const CVec3DFLUT& curve);
        static CVec3DFLUT _readVec3Curve(CXMLNode& element, const char* key);
        static void _writeCurve(CXMLNode& element, const char* key, const CVec4DFLUT& curve);
        static CVec4DFLUT _readVec4Curve(CXMLNode& element, const char* key);
    };
} // namespace Orvane::Engine
