#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"

#include <cstdint>
#include <mutex>

class CClientEffectManager;

// One vibration: three points that walk through fractal noise along its time line, weighted by its
// intensity and, for a timed one, by its envelope.
class CClientVibrationEffect : public Orvane::Engine::CReferenced
{
public:
    Orvane::Engine::SVec3DF m_offsetA;
    Orvane::Engine::SVec3DF m_offsetB;
    Orvane::Engine::SVec3DF m_offsetC;
    float m_time = 0.0f;
    float m_lacunarity = 2.0f;
    float m_H = 0.5f;
    float m_frequency = 1.0f;
    float m_amplitude = 0.0f;
    float m_targetIntensity = 0.0f;
    float m_currentIntensity = 0.0f;
    // Fraction per second by which the current intensity approaches the target.
    float m_response = 0.0f;
    float m_fadeInFraction = 0.0f;
    // 0 for a persistent vibration.
    float m_duration = 0.0f;
    float m_fadeOutExponent = 0.0f;

    // The noise at the three offsets moved by frequency x time.
    Orvane::Engine::SVec3DF sample() const;
};

// The camera shake of one frame from four persistent slots (targets set every frame by their owners) and
// timed vibrations added by events. The summed weight is limited, so a crowd of vibrations never shakes
// harder than one strong one. Every operation takes the vibrator's lock: slots are set from entity-system
// jobs while the main thread updates.
class CClientCameraVibrator : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_PERSISTENT_SLOTS = 4;
    static constexpr float C_MAX_TOTAL_WEIGHT = 0.2f;

    explicit CClientCameraVibrator(CClientEffectManager* owner);
    ~CClientCameraVibrator() override;
    CClientCameraVibrator(const CClientCameraVibrator&) = delete;
    CClientCameraVibrator& operator=(const CClientCameraVibrator&) = delete;

    // The pool index of the new timed vibration; a duration not above 2^-23 is asserted, the vibration
    // then goes at the next update.
    std::uint32_t addVibration(float lacunarity, float H, float frequency, float amplitude, float duration,
                               float fadeOutExponent, float fadeInFraction);
    // Weakened by exp(-distance to the camera / falloff); -1 and nothing added when that is 0.01 or less.
    std::int32_t addVibrationAt(const Orvane::Engine::SVec3DD& position, double falloffDistance, float lacunarity,
                                float H, float frequency, float amplitude, float duration, float fadeOutExponent,
                                float fadeInFraction);
    // Clamped to [0, 1]; other slot numbers are ignored.
    void setVibrationIntensity(std::uint32_t slot, float intensity);
    void update(float dt);
    // Every timed vibration goes; output and every slot's intensities back to 0.
    void reset();

    // The output of the last update, copied under the lock.
    Orvane::Engine::SVec3DD getVibration();
    std::recursive_mutex& getLock() { return m_lock; }

    // Read under the lock.
    const Orvane::Engine::CPool<Orvane::Engine::CRefPtr<CClientVibrationEffect>>& getTimedVibrations() const
    {
        return m_timed;
    }
    CClientVibrationEffect* getPersistent(std::uint32_t slot) const { return m_persistent[slot].get(); }

    Orvane::Engine::CWeakPtr<CClientEffectManager> m_owner;

    // R(v) of the seeded offset sequence: a value in [-10, 10).
    static float seededOffset(std::uint32_t v);

private:
    // A vibration with the next block of seeded offsets.
    Orvane::Engine::CRefPtr<CClientVibrationEffect> _make(float lacunarity, float H, float frequency, float amplitude);
    // The camera's world position, its transform refreshed when dirty; false without one.
    bool _cameraPosition(Orvane::Engine::SVec3DD& position) const;

    Orvane::Engine::CPool<Orvane::Engine::CRefPtr<CClientVibrationEffect>> m_timed;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CClientVibrationEffect>> m_persistent;
    Orvane::Engine::SVec3DD m_vibration{0.0, 0.0, 0.0};
    std::recursive_mutex m_lock;
    float m_maxTotalWeight = C_MAX_TOTAL_WEIGHT;
    std::uint32_t m_seed = 0;
};
