/*
 * Fills one effect definition from XML and owns the optional persistent particle instance that
 * goes with it. readXML resolves the particle system first and stops there on failure, before the
 * light, sound and vibration fields are read, so an object that returned false is only partly
 * filled and has to be dropped. The destructor undoes what _createInstance did to the scene tree.
 */
#include "Client/Effects/CClientEffect.h"

#include "Client/ClientNamedObjects.h"
#include "Client/Effects/CClientEffectManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

using namespace Orvane::Engine;

CClientEffect::CClientEffect(CClientEffectManager* owner, std::uint32_t id, const CString& name)
    : m_owner(owner), m_id(id), m_name(name)
{
}

CClientEffect::~CClientEffect()
{
    if (m_instance)
    {
        // m_instance keeps the object alive during removeChild. Releasing the reference alone
        // would not take the node out of its parent.
        if (CSceneNode* parent = m_instance->getParent())
        {
            parent->removeChild(m_instance.get());
        }
        m_instance = nullptr;
    }
    m_particleSystem = nullptr;
}

bool CClientEffect::readXML(CXMLNode* element)
{
    const CString systemName = element->getChild("ParticleSystem")->getValue();
    m_scale = element->getChild("Scale")->getFloatValue(1.0f);
    m_distanceSortOffset = element->getChild("DistOffsetSort")->getFloatValue(0.0f);

    m_particleSystem = nullptr;
    if (!systemName.isEmpty())
    {
        // The lookup is by name among objects that already exist, so the particle systems must be
        // registered before the effects are read.
        m_particleSystem = findNamedAs<CParticleSystem>(systemName);
        if (!m_particleSystem)
        {
            logPrint("Cannot find particle system '%s' for effect '%s'\n", systemName.getBuffer(), m_name.getBuffer());
            return false;
        }
        if (element->getChild("Instance")->getBool(false))
        {
            _createInstance(systemName);
        }
    }

    const SVec3DF color = element->getVec3DF("LightColor", SVec3DF(1.0f, 1.0f, 1.0f));
    m_lightColor = CRGBSpectrum(color.x, color.y, color.z);
    m_lightPower = element->getChild("LightIntensity")->getFloatValue(0.0f);
    m_lightCutoff = element->getChild("LightCutoff")->getFloatValue(0.0f);
    m_lightMinQuantity = element->getChild("LightMLQ")->getFloatValue(2048.0f);
    m_lightDuration = element->getChild("LightDuration")->getFloatValue(0.5f);
    m_lightOffset = element->getChild("LightOffset")->getDoubleValue(0.0);
    m_lightShadows = static_cast<std::uint32_t>(element->getChild("LightShadows")->getIntValue(0));

    CXMLNode* sound = element->getChild("Sound");
    CString soundName = sound->getChild("Name")->getValue();
    if (soundName.isEmpty())
    {
        // A definition without a sound name gets the default sound, not tag 0.
        soundName = C_DEFAULT_SOUND;
    }
    m_soundName = CNameTag(soundName).getID();
    // -1 plays the name as it stands; other values make the manager append a random number to it.
    m_soundPostfixCount = sound->getChild("PostFixRandomCount")->getIntValue(-1);
    m_duplicateRange = sound->getChild("DuplicateRange")->getFloatValue(0.0f);
    m_duplicateLength = sound->getChild("DuplicateLength")->getFloatValue(1000.0f);
    m_distRangeScale = sound->getChild("DistRangeScale")->getFloatValue(1.0f);
    m_gain = sound->getChild("Gain")->getFloatValue(1.0f);
    m_maxDuplicates = static_cast<std::uint32_t>(sound->getChild("MaxDupedCount")->getIntValue(1));

    CXMLNode* vibrations = element->getChild("Vibrations");
    m_vibrationAmplitude = vibrations->getChild("Amplitude")->getFloatValue(0.0f);
    // A factor on the flash's visible radius, not a length of its own.
    m_vibrationSize = vibrations->getChild("Size")->getFloatValue(0.25f);
    // A factor on m_lightDuration: the defaults give 1.0 * 0.5 = 0.5.
    m_vibrationDuration = vibrations->getChild("Duration")->getFloatValue(1.0f);
    m_vibrationLacunarity = vibrations->getChild("Lacunarity")->getFloatValue(2.0f);
    m_vibrationRoughness = vibrations->getChild("Rough")->getFloatValue(1.0f);
    m_vibrationFrequency = vibrations->getChild("Freq")->getFloatValue(15.0f);

    m_smog = element->getChild("Smog")->getBool(false);
    return true;
}

// Needs m_particleSystem to be set. A system "Debris" gets an instance named "Debris_Instance".
void CClientEffect::_createInstance(const CString& systemName)
{
    m_instance = m_particleSystem->createInstance(CNameTag(systemName + "_Instance"));
    m_instance->m_gravity = SVec3DF(0.0f, 0.0f, 0.0f);
    CClientEffectManager* owner = m_owner.get();
    CApplication* application = owner != nullptr ? owner->getApplication() : nullptr;
    // Without an application or scene root the instance still exists, but has no parent.
    if (application != nullptr && application->m_sceneRoot)
    {
        application->m_sceneRoot->addChild(m_instance.get());
    }
}
