#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/CRadixSorter.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CLight;
    class CParticleEmitter;
    class CParticleEmitterInstance;
    class CParticleSystemInstance;
    class CSceneNode;
    class CVolume;

    // Draws the particle-system instances the camera sees: the offscreen pass gathers and orders them by
    // distance, the on-screen pass draws them far to near, each particle one instance of an instanced
    // draw of its emitter's mesh, lit by at most five lights chosen per system instance. Blend, depth and
    // raster states are the emitters' materials'. Particle records are read without locks: the entity
    // update that simulates them has finished before the render step. Main thread only.
    class CParticlePipe : public CLightPipeInterface
    {
    public:
        static constexpr std::uint32_t InstanceQueryMask = 0x2000000;
        static constexpr std::uint32_t LightQueryMask = 0x1C00;
        static constexpr std::uint32_t MaxLights = 5;
        static constexpr std::uint32_t MaxUserParams = 16;
        // Sort keys: distance + this + the instance's offset keeps ordinary keys positive.
        static constexpr float DistanceBias = 1000.0f;
        // Material subsystems of particles: plain, and inside a scattering atmosphere.
        static constexpr std::uint32_t ParticleSubsystem = 2;
        static constexpr std::uint32_t AtmosphereSubsystem = 3;

        CParticlePipe(CScene* scene, const CNameTag& name);
        ~CParticlePipe() override;

        // Draws the instances the offscreen pass sorted, farthest first.
        virtual void renderParticles(CCamera* camera);
        // Gathers from this octree (or bounded node) instead of the scene's; null returns to the scene's.
        void setOctree(CSceneNode* octree);
        CSceneNode* getOctree() const { return m_octree.get(); }

        // The sort key of an instance at the distance with the offset, gathered at the index.
        static std::uint64_t sortKey(double distance, float offset, std::uint32_t index);
        // Ranks the candidates (lights at or above the threshold, infinite lights counting their intensity
        // times 1,000,000) strongest first into the list: at most five, earlier lights first among equals.
        static void rankLights(CArray<CLight*>& lights, float threshold);

        const CArray<CParticleSystemInstance*>& getVisibleInstances() const { return m_visible; }
        const CArray<std::uint64_t>& getSortedKeys() const { return m_sortedKeys; }
        const CArray<CLight*>& getLights() const { return m_lights; }

        // The HDR pipe's light buffer, kept for the standard pipeline.
        CRefPtr<CRenderTargetView> m_lightBuffer;
        // Multiplies the colour of every light on particles, channel by channel: what a game's atmosphere
        // leaves of the sunlight.
        SVec4DF m_lightTint{1.0f, 1.0f, 1.0f, 1.0f};
        // When set, only the particles it accepts (instance, particle index) are drawn, in their order.
        std::function<bool(CParticleSystemInstance&, std::uint32_t)> m_particleFilter;

    protected:
        void _renderOnScreen(CCamera* camera) override { renderParticles(camera); }
        void _renderOffscreen(CCamera* camera) override;

        static void _collectInstance(CSceneNode* node, const CVolume* volume, void* userData);
        void _selectLights(CParticleSystemInstance* instance);
        void _resetLightOccluders(CShaderTechnique* technique);
        void _drawEmitter(CParticleEmitterInstance* emitter, CAtmosphereObject* atmosphere, std::uint32_t subsystem);

    private:
        // Writes the light constants of the lights chosen; false (logged) when the technique lacks some.
        bool _writeLights(CShaderTechnique* technique, CCompiledMaterialTarget* target, const CParticleEmitter& emitter,
                          const char* materialName);

        enum TParticleConstant : std::uint32_t
        {
            PositionID = 0,
            UVsID = 1,
            SizeID = 2,
            UserParamID = 3,
            ColorID = UserParamID + MaxUserParams,
            AlignDirID,
            ParticleConstantCount,
        };
        std::uint32_t m_particleIDs[ParticleConstantCount];
        CArray<CLight*> m_lights;
        CRefPtr<CSceneNode> m_octree;
        CArray<CParticleSystemInstance*> m_visible;
        CArray<std::uint64_t> m_keys;
        CArray<std::uint64_t> m_sortedKeys;
        CArray<std::uint32_t> m_filtered;
        CRadixSorter m_sorter;
    };
} // namespace Orvane::Engine
