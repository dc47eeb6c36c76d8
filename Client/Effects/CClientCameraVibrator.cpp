/*
 * Sums fractal noise into one camera offset per frame. Owners set target intensities for the
 * persistent slots and events add timed vibrations to a pool; update() advances both kinds,
 * weights their noise samples, limits the sum and stores it for getVibration(). Both kinds are the
 * same effect type, built by _make() with its own seeded offsets so that no two walk the same
 * noise path. The recursive lock guards the pool, the slots and the stored result.
 */
#include "Client/Effects/CClientCameraVibrator.h"

#include "Client/ClientCamera.h"
#include "Client/Effects/CClientEffectManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_VIBRATION_EPSILON = 1.1920929e-7f;
    constexpr std::uint32_t C_OCTAVES = 8;
    constexpr std::uint32_t C_MAX_OCTAVES = 64;
    // Below this share of its amplitude a distant vibration is not worth adding.
    constexpr double C_MIN_ATTENUATION = 0.01;

    // One row of the table below. A row's place in the table is the slot number that
    // setVibrationIntensity() takes, so rows must not be reordered without their callers.
    struct SPersistentSlot
    {
        float lacunarity;
        float H;
        float frequency;
        float amplitude;
        float response;
    };
    // Turbo, unused, air speed, warp speed.
    constexpr SPersistentSlot C_SLOTS[CClientCameraVibrator::C_PERSISTENT_SLOTS] = {
        {2.0f, 0.1f, 1.0f, 0.01f, 0.9f},
        {2.0f, 0.1f, 1.0f, 0.2f, 0.9f},
        {2.0f, 0.5f, 0.025f, 0.2f, 0.9f},
        {2.0f, 0.5f, 0.5f, 0.03f, 0.99f},
    };

    // Unsigned arithmetic wraps modulo 2^32 here by intent of the formula; with signed integers
    // the same products would overflow, which is undefined.
    std::uint32_t scramble(std::uint32_t v)
    {
        return (((v * 1761491497u + 2u) >> 24) + 1u) * ((1u - v * 23028835u) ^ ((1u - v * 1197700971u) >> 16));
    }

    SVec3DF shifted(const SVec3DF& offset, float u)
    {
        return SVec3DF(offset.x + u, offset.y + u, offset.z + u);
    }
} // namespace

// Each axis reads the noise at its own offset, and all three points move by the same u along the
// diagonal. With frequency 0.025 a point needs 40 seconds to move by one unit, with frequency 1 a
// single second.
SVec3DF CClientVibrationEffect::sample() const
{
    const CFractalNoise noise(TNoiseType::Improved, C_OCTAVES, m_lacunarity, m_H, C_MAX_OCTAVES);
    const float u = m_frequency * m_time;
    return SVec3DF(noise.getValue(shifted(m_offsetA, u)), noise.getValue(shifted(m_offsetB, u)),
                   noise.getValue(shifted(m_offsetC, u)));
}

float CClientCameraVibrator::seededOffset(std::uint32_t v)
{
    // The low 29 bits are scaled by 2^-29 to a share of 1 and then spread over a width of 20: bits
    // of 0 give -10, bits of 2^28 give 0.
    const std::uint32_t bits = scramble(scramble(v)) & 0x1fffffffu;
    return static_cast<float>(bits) * (1.0f / 536870912.0f) * 20.0f - 10.0f;
}

CClientCameraVibrator::CClientCameraVibrator(CClientEffectManager* owner) : m_owner(owner)
{
    for (const SPersistentSlot& slot : C_SLOTS)
    {
        CRefPtr<CClientVibrationEffect> effect = _make(slot.lacunarity, slot.H, slot.frequency, slot.amplitude);
        effect->m_response = slot.response;
        m_persistent.add(effect);
    }
}

CClientCameraVibrator::~CClientCameraVibrator() = default;

CRefPtr<CClientVibrationEffect> CClientCameraVibrator::_make(float lacunarity, float H, float frequency,
                                                             float amplitude)
{
    // Seeds advance in blocks of ten, of which nine are used: the first effect takes 10 to 18, the
    // next 20 to 28. The four persistent slots use the first four blocks, so the first timed
    // vibration starts at 50. Callers other than the constructor must hold the lock, as m_seed is
    // shared.
    const std::uint32_t s = m_seed;
    m_seed = s + 10u;
    auto effect = CRefPtr<CClientVibrationEffect>::adopt(new CClientVibrationEffect());
    effect->m_offsetA = SVec3DF(seededOffset(s + 10u), seededOffset(s + 11u), seededOffset(s + 12u));
    effect->m_offsetB = SVec3DF(seededOffset(s + 13u), seededOffset(s + 14u), seededOffset(s + 15u));
    effect->m_offsetC = SVec3DF(seededOffset(s + 16u), seededOffset(s + 17u), seededOffset(s + 18u));
    effect->m_lacunarity = lacunarity;
    effect->m_H = H;
    effect->m_frequency = frequency;
    effect->m_amplitude = amplitude;
    return effect;
}

std::uint32_t CClientCameraVibrator::addVibration(float lacunarity, float H, float frequency, float amplitude,
                                                  float duration, float fadeOutExponent, float fadeInFraction)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ORVANE_ASSERT_TEXT(duration > C_VIBRATION_EPSILON, "duration > C_EPSILON");
    CRefPtr<CClientVibrationEffect> effect = _make(lacunarity, H, frequency, amplitude);
    // A timed vibration starts at full intensity and update() never smooths it; its rise and fall
    // come from the envelope alone.
    effect->m_currentIntensity = 1.0f;
    effect->m_duration = duration;
    effect->m_fadeOutExponent = fadeOutExponent;
    effect->m_fadeInFraction = fadeInFraction;
    return m_timed.add(effect);
}

bool CClientCameraVibrator::_cameraPosition(SVec3DD& position) const
{
    CClientEffectManager* owner = m_owner.get();
    CCamera* camera = refreshedCamera(owner != nullptr ? owner->getApplication() : nullptr);
    if (camera == nullptr)
    {
        return false;
    }
    position = camera->getWorldPosition();
    return true;
}

std::int32_t CClientCameraVibrator::addVibrationAt(const SVec3DD& position, double falloffDistance, float lacunarity,
                                                   float H, float frequency, float amplitude, float duration,
                                                   float fadeOutExponent, float fadeInFraction)
{
    SVec3DD camera(0.0, 0.0, 0.0);
    if (!_cameraPosition(camera))
    {
        return -1;
    }
    // The distance counts at the moment of the call; later camera movement does not change the
    // weight. At one falloff distance the share is about 0.37, and beyond about 4.6 of them it
    // drops under 0.01 and nothing is added.
    const double attenuation = std::exp(-camera.distance(position) / falloffDistance);
    // Written as a negated comparison so that a NaN, as from zero distance over zero falloff, is
    // turned away too.
    if (!(attenuation > C_MIN_ATTENUATION))
    {
        return -1;
    }
    const float weight = amplitude * static_cast<float>(std::clamp(attenuation, 0.0, 1.0));
    return static_cast<std::int32_t>(
        addVibration(lacunarity, H, frequency, weight, duration, fadeOutExponent, fadeInFraction));
}

void CClientCameraVibrator::setVibrationIntensity(std::uint32_t slot, float intensity)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (slot < m_persistent.getSize())
    {
        // A NaN would stay in the slot's smoothing for good and reach the camera and the HUD's viewport.
        m_persistent[slot]->m_targetIntensity = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 1.0f);
    }
}

void CClientCameraVibrator::update(float dt)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SVec3DD vibration(0.0, 0.0, 0.0);
    float total = 0.0f;
    auto add = [&vibration](const SVec3DF& sample, float weight)
    {
        vibration.x += static_cast<double>(sample.x * weight);
        vibration.y += static_cast<double>(sample.y * weight);
        vibration.z += static_cast<double>(sample.z * weight);
    };
    for (std::uint64_t i = 0; i < m_persistent.getSize(); ++i)
    {
        CClientVibrationEffect& effect = *m_persistent[i];
        // A slot at rest with no target costs no noise, and its time stands still until a target
        // is set again.
        if (effect.m_currentIntensity < C_VIBRATION_EPSILON && effect.m_targetIntensity < C_VIBRATION_EPSILON)
        {
            continue;
        }
        effect.m_time += dt;
        // The power makes the smoothing independent of the frame rate. With response 0.9, k is 0.1
        // after one second, so 90% of the gap to the target is closed, whether in one step or in
        // sixty; one step of 1/60 s closes about 3.8%.
        const float k = std::pow(1.0f - effect.m_response, dt);
        effect.m_currentIntensity = k * effect.m_currentIntensity + (1.0f - k) * effect.m_targetIntensity;
        const float weight = effect.m_currentIntensity * effect.m_amplitude;
        total += weight;
        add(effect.sample(), weight);
    }
    for (unsigned int i = 0; i < m_timed.getSize(); ++i)
    {
        CClientVibrationEffect* effect = m_timed[i].get();
        if (effect == nullptr || effect->m_currentIntensity < C_VIBRATION_EPSILON)
        {
            continue;
        }
        effect->m_time += dt;
        if (effect->m_time >= effect->m_duration)
        {
            // The reference is dropped before the index is given back, so the effect is released
            // here and the null check above skips the entry.
            m_timed[i] = nullptr;
            m_timed.free(i);
            continue;
        }
        // Smooth fade-in over the first part of the duration. With duration 2, fraction 0.25 and
        // time 0.25, g is 0.5 and the factor (3 - 1) * 0.25 = 0.5. A fraction of 0 gives an
        // infinite quotient once time has moved, clamped to 1: no fade-in.
        const float g = std::clamp(effect->m_time / (effect->m_duration * effect->m_fadeInFraction), 0.0f, 1.0f);
        float weight = (3.0f - 2.0f * g) * g * g * effect->m_amplitude * effect->m_currentIntensity;
        if (effect->m_duration > C_VIBRATION_EPSILON)
        {
            // Fade-out over the whole duration: halfway through, exponent 1 leaves 0.5, exponent 2
            // leaves 0.25, and exponent 0 switches the fade off.
            weight *=
                std::pow(1.0f - std::clamp(effect->m_time / effect->m_duration, 0.0f, 1.0f), effect->m_fadeOutExponent);
        }
        // The total takes the full weight without the envelope, so the limit below does not shift
        // as a single vibration fades in or out.
        total += effect->m_amplitude * effect->m_currentIntensity;
        add(effect->sample(), weight);
    }
    // Scales the sum down and never up: a total of 0.4 against a limit of 0.2 halves the
    // vibration.
    if (total > m_maxTotalWeight)
    {
        const double scale = static_cast<double>(m_maxTotalWeight / total);
        vibration.x *= scale;
        vibration.y *= scale;
        vibration.z *= scale;
    }
    m_vibration = vibration;
}

void CClientCameraVibrator::reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A new pool voids the indices handed out by addVibration() before. The persistent effects are
    // kept, since slots are addressed by their place, and m_seed runs on.
    m_timed = CPool<CRefPtr<CClientVibrationEffect>>();
    m_vibration = SVec3DD(0.0, 0.0, 0.0);
    for (std::uint64_t i = 0; i < m_persistent.getSize(); ++i)
    {
        m_persistent[i]->m_targetIntensity = 0.0f;
        m_persistent[i]->m_currentIntensity = 0.0f;
    }
}

SVec3DD CClientCameraVibrator::getVibration()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_vibration;
}
