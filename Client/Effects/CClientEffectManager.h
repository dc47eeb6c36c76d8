#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Orvane::Engine
{
    class C3DSound;
    class CApplication;
    class CParticleSystemInstance;
    class CPointLight;
    class CTransformNode;
    class CParticleEmitterInstance;
    struct SMatrix44F;
    struct SParticle;
    struct SVec3DF;
} // namespace Orvane::Engine

class CClient;
class CClientCameraVibrator;
class CClientEffect;

// One request for an effect, held by value while its delay runs.
struct SClientEffectInstance
{
    std::uint32_t m_effectID = 0;
    // In the attach node's space when there is one, else world.
    Orvane::Engine::SVec3DD m_position;
    // Its Y axis is the light's up axis.
    Orvane::Engine::SQuaternionF m_orientation;
    Orvane::Engine::SVec3DD m_velocity;
    float m_scale = 1.0f;
    // 0: no sound.
    float m_soundGain = 1.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTransformNode> m_node;
    // The effect may be skipped when its light would be too small on screen.
    bool m_cull = false;
    float m_delay = 0.0f;

    // A request carrying generateEffect's arguments.
    static SClientEffectInstance make(std::uint32_t effectID, const Orvane::Engine::SVec3DD& position,
                                      const Orvane::Engine::SQuaternionF& orientation,
                                      const Orvane::Engine::SVec3DD& velocity, float scale,
                                      Orvane::Engine::CTransformNode* node, bool cull, float delay, float soundGain)
    {
        SClientEffectInstance request;
        request.m_effectID = effectID;
        request.m_position = position;
        request.m_orientation = orientation;
        request.m_velocity = velocity;
        request.m_scale = scale;
        request.m_soundGain = soundGain;
        request.m_node = node;
        request.m_cull = cull;
        request.m_delay = delay;
        return request;
    }
};

// What one created occurrence hands back; each null when that part was not made.
struct SClientEffectHandles
{
    SClientEffectHandles() = default;
    ~SClientEffectHandles() { clear(); }
    SClientEffectHandles(const SClientEffectHandles&) = delete;
    SClientEffectHandles& operator=(const SClientEffectHandles&) = delete;

    // The sound first, then the light, then the instance.
    void clear();

    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> m_instance;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPointLight> m_light;
    Orvane::Engine::CRefPtr<Orvane::Engine::C3DSound> m_sound;
};

// The shrapnel particle index that bumped the player's ship, kept a while so it bumps once.
struct SClientShrapnelBump
{
    std::uint32_t m_particle = 0;
    float m_time = 1.0f;
};

// Raises the effects of the effects list: now or after a delay, with particles, a fading light, a sound and
// a camera vibration, skipping what would not be seen or heard. Owns the camera vibrator.
// Requests come from the main thread and from entity-system jobs; createEffect takes the client lock while it
// builds, and callers on jobs that ask for delayed effects hold the client lock around generateEffect.
class CClientEffectManager : public Orvane::Engine::CReferenced
{
public:
    explicit CClientEffectManager(CClient* owner);
    ~CClientEffectManager() override;
    CClientEffectManager(const CClientEffectManager&) = delete;
    CClientEffectManager& operator=(const CClientEffectManager&) = delete;

    // The effects list; false only when the file does not exist.
    virtual bool load(const Orvane::Engine::CString& path);

    virtual void generateEffect(std::uint32_t effectID, const Orvane::Engine::SVec3DD& position,
                        const Orvane::Engine::SQuaternionF& orientation, const Orvane::Engine::SVec3DD& velocity,
                        float scale, Orvane::Engine::CTransformNode* node, bool cull, float delay, float soundGain);
    // Now, without velocity; the handles are filled.
    bool generateEffectNow(std::uint32_t effectID, const Orvane::Engine::SVec3DD& position,
                           const Orvane::Engine::SQuaternionF& orientation, float scale,
                           Orvane::Engine::CTransformNode* node, bool cull, float soundGain,
                           SClientEffectHandles& handles);
    // True when the occurrence was created (also with nothing to show), false when it was skipped.
    bool createEffect(const SClientEffectInstance& request, SClientEffectHandles& handles);
    Orvane::Engine::CRefPtr<CClientEffect> findEffect(std::uint32_t effectID) const;
    // Main thread, once a frame.
    void update(float dt);

    // A shrapnel particle within the player's ship's reach: a jolt and a clink, once per particle a while.
    // Called from the particle update, possibly on several workers at once.
    void onShrapnelBump(std::uint32_t particleIndex, const Orvane::Engine::SParticle& particle);

    // The class's core explosion, its explosions spread over the box and over "DeathDuration", and their
    // shrapnel. The box is the actor's own, in its frame. Callers on jobs hold the client lock.
    void generateDeathEffects(std::uint32_t classIndex, const Orvane::Engine::SVec3DD& position,
                              const Orvane::Engine::SMatrix44F& orientation, const Orvane::Engine::SVec3DD& velocity,
                              const Orvane::Engine::SVec3DF& boxMin, const Orvane::Engine::SVec3DF& boxMax);
    // An impact attached to the actor whose sparks leave between the surface normal and the reflected
    // direction (blend 0: along the normal, 1: the reflection), on the instance's own copy of their cone.
    virtual void generateImpactEffect(const Orvane::Engine::SVec3DF& direction, std::uint32_t actorID,
                              const Orvane::Engine::SVec3DD& hitPosition, const Orvane::Engine::SVec3DF& normal,
                              std::uint32_t effectID, float scale, float blend);
    // One particle fed into a persistent instance, coloured by the sunlight at the camera, living as long as
    // the graphics quality allows; the user value goes to the particle's first data stream.
    void addContrail(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity,
                     const float color[4], float userValue);
    void addDamageSmoke(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity,
                        const float color[4], float userValue);
    void addWeaponDamageSmoke(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity,
                              const float color[4], float userValue);
    // A slow, long-lived smog particle near the position, unless one already lies within 0.3 of it.
    virtual void addBattleSmog(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity);
    // Now and then a burst of smog halfway between a new ship and each nearby ship of another team.
    void addBattleSmogNearEnemies(std::uint32_t actorID);

    CClientCameraVibrator* getVibrator() const { return m_vibrator.get(); }
    // Null when the client or its application is gone.
    Orvane::Engine::CApplication* getApplication() const;
    CClient* getClient() const { return m_owner.get(); }
    const Orvane::Engine::CArray<SClientEffectInstance>& getPendingRequests() const { return m_pending; }
    const std::unordered_map<std::uint32_t, Orvane::Engine::CRefPtr<CClientEffect>>& getEffects() const
    {
        return m_effects;
    }
    const Orvane::Engine::CArray<SClientShrapnelBump>& getShrapnelBumps() const { return m_bumps; }

    Orvane::Engine::CWeakPtr<CClient> m_owner;

private:
    // The camera repulsor of a shrapnel effect calls onShrapnelBump.
    void _hookShrapnel(const char* effectName);
    // Whether at least MaxDupedCount sounds like the effect's play near the position.
    bool _tooManyDuplicates(const CClientEffect& effect, const Orvane::Engine::SVec3DD& position) const;
    void _createLight(const CClientEffect& effect, const SClientEffectInstance& request, double range,
                      SClientEffectHandles& handles);
    void _createParticles(const CClientEffect& effect, const SClientEffectInstance& request,
                          const Orvane::Engine::SVec3DD& worldPosition, SClientEffectHandles& handles);
    void _createSound(const CClientEffect& effect, const SClientEffectInstance& request,
                      const Orvane::Engine::SVec3DD& worldPosition, SClientEffectHandles& handles);
    // Adds the node under the attach node, or under the scene root drifting with the velocity.
    void _attach(Orvane::Engine::CTransformNode* node, const SClientEffectInstance& request);
    // While F5 is held: instances and live particles per particle system.
    void _logParticleUsage();
    // The first emitter instance of a fed effect's persistent instance; null (the missing effect asserted
    // once) when there is none.
    Orvane::Engine::CParticleEmitterInstance* _fedEmitter(const char* effectName, const char* condition);
    // Lifetimes by quality: the table value, or the factor times the spawn's own lifetime.
    void _feedSmoke(const char* effectName, const float (&table)[4], bool lifetimeFactor,
                    const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity,
                    const float color[4], float userValue);
    void _lightBattleSmog();
    void _steerShrapnel(const char* effectName);

    Orvane::Engine::CRefPtr<CClientCameraVibrator> m_vibrator;
    std::unordered_map<std::uint32_t, Orvane::Engine::CRefPtr<CClientEffect>> m_effects;
    Orvane::Engine::CArray<SClientEffectInstance> m_pending;
    Orvane::Engine::CArray<SClientShrapnelBump> m_bumps;
    // The bumps come from the particle update's workers.
    std::mutex m_bumpsLock;
    // Effects the manager needs that are missing are asserted once each.
    std::mutex m_reportLock;
    std::unordered_map<std::string, bool> m_reportedMissing;
};
