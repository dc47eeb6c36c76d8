#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCompiledMaterial;
    class CParticleBehaviorFactory;
    class CParticleEmitter;
    class CParticleSystemInstance;
    class CRenderMesh;
    class CScene;
    class CStream;
    class CXMLNode;

    // The shared description of one effect: its emitters, its own behaviour factory, what its particles
    // are drawn with, the step and bounds policies of its instances, gravity, per-particle user parameters
    // and the end-of-life switch. Holds no particles; instances read it every frame, so it is changed only
    // on the main thread (loads, reloads, systems built in code writing the fields directly). The
    // constructor's values and the values a file without the key gives differ in places, on purpose.
    class CParticleSystem : public CNamed
    {
    public:
        static constexpr const char* TypeName = "ParticleSystem";
        // The render mesh every system shares: a unit quad in the xy plane facing -z.
        static constexpr const char* BillboardQuadName = "_orvane_defaultBillboardQuad";
        // More user parameters than this is taken for a damaged count, not an effect.
        static constexpr std::uint32_t MaxUserParams = 1024;

        // With the scene's renderer, the mesh is the shared billboard quad.
        CParticleSystem(CScene* scene, CNameTag name, std::uint32_t userParamCount);
        ~CParticleSystem() override;

        // Drops the material, the mesh and every emitter.
        void _onDestroy() override;

        // Fills the system from an element (a file's root element), replacing the emitters. Failures leave
        // what was read so far.
        void readXML(CXMLNode& element);
        // The XML file's failures pass through.
        void loadFile(const CString& path);
        // A text that does not parse logs "Error trying to load XML file: '%s'\n" and throws
        // CInvalidOperationException "Loading XML failed\n".
        void loadStream(CStream& stream);

        // A new emitter of this system in its scene, registered with the scene's resources, drawn with a
        // new instance of the system's material and an instance of its mesh, appended to the emitters.
        CRefPtr<CParticleEmitter> createEmitter(CNameTag name);
        // A new instance of this system in its scene, registered with the scene's resources. A parent emitter
        // name that names no emitter throws the instance's CInvalidDataException.
        CRefPtr<CParticleSystemInstance> createInstance(CNameTag name);
        // The first emitter whose emitter name is the name, or null.
        CRefPtr<CParticleEmitter> findEmitter(CNameTag name) const;
        std::uint32_t getNbUserParams() const { return m_userParamCount; }

        // The name text of an instance of a system: the name's own text, followed by "_Instance(auto)" for
        // the empty and the unnamed name.
        static CString _instanceNameText(CNameTag name);

        CScene* getScene() const { return m_scene; }
        C3DRenderer* getRenderer() const { return m_renderer; }

        CRefPtr<CParticleBehaviorFactory> m_factory;
        CArray<CRefPtr<CParticleEmitter>> m_emitters;
        CRefPtr<CCompiledMaterial> m_material;
        CRefPtr<CRenderMesh> m_mesh;
        // 1: instances recompute their bounds from the live particles at most every m_boundsRate seconds;
        // otherwise bounds only grow.
        std::int32_t m_boundsMode = 1;
        float m_boundsRate = 0.1f;
        bool m_tracksAtmosphere = true;
        // One per user parameter; new particles start with them.
        CArray<SVec4DF> m_userParamDefaults;
        // An instance whose emitters have finished and whose particles are gone leaves its parent.
        bool m_detachWhenDone = false;
        // 0: one step a frame, capped at m_uprateMax; 1: fixed steps of m_uprateStep from an accumulator
        // capped at m_uprateMax; anything else: emitters are not stepped.
        std::int32_t m_uprateMode = 0;
        float m_uprateStep = 1.0f / 60.0f;
        float m_uprateMax = 0.1f;
        // Copied into each instance when it is made.
        SVec3DF m_gravity{0.0f, -0.01f, 0.0f};
        // Kept as read; instances have their own sort offset.
        float m_distanceOffsetSort = 0.0f;

    private:
        void _releaseEmitters();
        void _readUserParams(CXMLNode& element);
        void _readEmitters(CXMLNode& element);

        CScene* m_scene;
        C3DRenderer* m_renderer;
        std::uint32_t m_userParamCount;
    };
} // namespace Orvane::Engine
