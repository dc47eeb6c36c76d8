#pragma once

#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CParticleSystem;
    class CParticleSystemInstance;
    class CXMLNode;
} // namespace Orvane::Engine

class CClientEffectManager;

// One effect of the effects list: a particle system, a fading flash of light, a 3D sound with its duplicate
// limiter, a camera vibration and battle smog, each optional. Effects that other code feeds particle by
// particle keep one persistent instance under the scene root. Not changed after loading.
class CClientEffect : public Orvane::Engine::CReferenced
{
public:
    static constexpr const char* C_DEFAULT_SOUND = "GenericAction";

    CClientEffect(CClientEffectManager* owner, std::uint32_t id, const Orvane::Engine::CString& name);
    // The persistent instance leaves its parent first.
    ~CClientEffect() override;
    CClientEffect(const CClientEffect&) = delete;
    CClientEffect& operator=(const CClientEffect&) = delete;

    // Fills the definition from one "Effect" element; false when its particle system is not registered.
    virtual bool readXML(Orvane::Engine::CXMLNode* element);

    Orvane::Engine::CWeakPtr<CClientEffectManager> m_owner;
    std::uint32_t m_id;
    Orvane::Engine::CString m_name;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystem> m_particleSystem;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> m_instance;
    float m_distanceSortOffset = 0.0f;
    float m_scale = 1.0f;
    float m_lightPower = 0.0f;
    Orvane::Engine::CRGBSpectrum m_lightColor{0.0f, 0.0f, 0.0f};
    float m_lightCutoff = 0.0f;
    float m_lightMinQuantity = 2048.0f;
    float m_lightDuration = 0.5f;
    double m_lightOffset = 0.0;
    std::uint32_t m_lightShadows = 0;
    // Name tag of the sound; 0 for none.
    std::uint32_t m_soundName = 0;
    std::int32_t m_soundPostfixCount = -1;
    float m_duplicateRange = 0.0f;
    float m_duplicateLength = 1000.0f;
    float m_distRangeScale = 1.0f;
    float m_gain = 1.0f;
    std::uint32_t m_maxDuplicates = 1;
    float m_vibrationAmplitude = 0.0f;
    float m_vibrationSize = 0.25f;
    float m_vibrationDuration = 1.0f;
    float m_vibrationLacunarity = 2.0f;
    float m_vibrationRoughness = 1.0f;
    float m_vibrationFrequency = 15.0f;
    bool m_smog = false;

private:
    void _createInstance(const Orvane::Engine::CString& systemName);
};
