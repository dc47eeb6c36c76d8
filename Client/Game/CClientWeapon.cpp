/*
 * Reads a weapon's visual and sound settings from its XML element and prepares what is needed to
 * draw it and its shots. load runs the base class first, then fills the mesh sets, effects, lights
 * and impact records, and finally creates the shot instance into which the weapon's projectiles
 * spawn their particles. Meshes and particle systems are found by name, so they must be registered
 * before load. A load that fails midway keeps the fields it has already set. createMeshObject
 * turns a filled mesh set into a scene object.
 */
#include "Client/Game/CClientWeapon.h"

#include "Client/ClientNamedObjects.h"
#include "Client/Game/ClientWeaponAccess.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"

using namespace Orvane::Engine;

namespace
{
    // The result can be null and callers allow for it: the LOD scale falls back to 1, no mesh
    // object is made, and the shot instance stays outside the scene.
    CApplication* weaponApplication(const CGameWeapon& weapon)
    {
        return applicationOfWeaponManager(weapon.m_manager.get());
    }

    CRGBSpectrum readWeaponLightColor(CXMLNode* node)
    {
        const SVec3DF rgb = node->getVec3DF("LightColor", SVec3DF(1.0f, 1.0f, 1.0f));
        return CRGBSpectrum(rgb.x, rgb.y, rgb.z);
    }

    CNameTag readWeaponTag(CXMLNode* node, const char* key)
    {
        const CString& text = node->getChild(key)->getValue();
        // A missing or empty key yields the default tag, so assigning the result replaces what the
        // field held before, unlike the numeric reads that pass the current value as their
        // fallback.
        return text.isEmpty() ? CNameTag() : CNameTag(text);
    }
}

CClientWeapon::CClientWeapon(CGameWeaponManager* manager, std::int32_t weaponID) : CGameWeapon(manager, weaponID) {}

CClientWeapon::~CClientWeapon()
{
    if (m_shotInstance)
    {
        // There is no parent when the application had no scene root at load time.
        if (CSceneNode* parent = m_shotInstance->getParent())
        {
            parent->removeChild(m_shotInstance.get());
        }
        m_shotInstance = nullptr;
    }
    // The effects are released after the instance that was created from m_shotEffect.
    m_muzzleEffect = nullptr;
    m_shotEffect = nullptr;
    m_attachMeshSet = SWeaponMeshSet();
    m_baseMeshSet = SWeaponMeshSet();
    m_barrelMeshSet = SWeaponMeshSet();
}

// Level 0 comes from the element's own "Mesh" attribute and further levels from its "LOD"
// children. A false return can leave the set partly filled.
bool CClientWeapon::loadMeshSet(CClientWeapon* weapon, CXMLNode* element, SWeaponMeshSet& set)
{
    const CString weaponName = weapon->m_name.getString();
    const CString meshName = element->getAttribute("Mesh", CString());
    CRefPtr<CStaticMesh> mesh = findNamedAs<CStaticMesh>(meshName);
    if (!mesh)
    {
        logPrint("Warning: Cannot find weapon mesh '%s' for weapon '%s'\n", meshName.getBuffer(), weaponName.getBuffer());
        return false;
    }
    // A set that already has levels keeps its size; only the levels named by this element are
    // replaced.
    if (set.m_levels.getSize() == 0)
    {
        set.m_levels.resize(1, CRefPtr<CStaticMeshInstance>());
    }
    set.m_levels[0] = mesh->createInstance();
    CApplication* application = weaponApplication(*weapon);
    const float lodScale = application != nullptr ? application->m_lodFactor : 1.0f;
    // The application's LOD factor scales the power: the default 6 with a factor of 1.5 gives 9.
    set.m_lodPower = element->getChild("LODPower")->getFloatValue(6.0f) * lodScale;

    const CArray<CXMLNode*> lods = element->getChildren("LOD");
    for (std::uint64_t i = 0; i < lods.getSize(); ++i)
    {
        CXMLNode* lod = lods[i];
        // A "LOD" element without a "Level" counts as level 0 and so replaces the base mesh
        // instance set above.
        const int level = parseIntC(lod->getAttribute("Level", CString("0")).getBuffer());
        const CString lodName = lod->getAttribute("Mesh", CString());
        if (lodName.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid LOD mesh name");
        }
        CRefPtr<CStaticMesh> lodMesh = findNamedAs<CStaticMesh>(lodName);
        if (!lodMesh)
        {
            logPrint("Warning: Cannot find LOD weapon mesh '%s' for weapon '%s'\n", lodName.getBuffer(),
                     weaponName.getBuffer());
            return false;
        }
        // A negative level would index before the set: no mesh takes it.
        if (level < 0 || static_cast<std::uint32_t>(level) > CObject::MaxLodLevel)
        {
            logPrint("Warning: Invalid LOD level %d of weapon mesh '%s' for weapon '%s'\n", level, lodName.getBuffer(),
                     weaponName.getBuffer());
            return false;
        }
        const auto index = static_cast<std::uint64_t>(level);
        // Levels may come in any order and with gaps. Level 3 straight after the base grows the
        // set from 1 to 4 entries, leaving 1 and 2 null, and createMeshObject skips those.
        if (set.m_levels.getSize() <= index)
        {
            set.m_levels.resize(index + 1, CRefPtr<CStaticMeshInstance>());
        }
        set.m_levels[index] = lodMesh->createInstance();
    }
    return true;
}

CRefPtr<CObject> CClientWeapon::createMeshObject(const SWeaponMeshSet& set)
{
    ORVANE_ASSERT_TEXT(set.m_levels.getSize() > 0 && set.m_levels[0], "meshSet.getSize() > 0");
    CApplication* application = weaponApplication(*this);
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    // A scene is required as well, because its resource manager creates the object.
    if (set.m_levels.getSize() == 0 || !set.m_levels[0] || scene == nullptr)
    {
        return CRefPtr<CObject>();
    }
    CRefPtr<CObject> object =
        scene->getResourceManager()->createObject(set.m_levels[0].get(), CNameTag::fromID(CNameTag::UnnamedID));
    object->setPosition(SVec3DD(0.0, 0.0, 0.0));
    object->setOrientation(SQuaternionF());
    // Starts at 1, since level 0 was already given to createObject.
    for (std::uint64_t level = 1; level < set.m_levels.getSize(); ++level)
    {
        if (set.m_levels[level])
        {
            object->setLodMesh(static_cast<std::uint32_t>(level), set.m_levels[level].get());
        }
    }
    object->m_lodPower = set.m_lodPower;
    return object;
}

bool CClientWeapon::load(CXMLNode* node)
{
    // m_name, m_shotType and m_shotName belong to the base class and are used below, so its load
    // has to succeed first.
    if (!CGameWeapon::load(node))
    {
        return false;
    }
    const CString weaponName = m_name.getString();

    CXMLNode* mesh = node->getChild("Mesh");
    const std::pair<const char*, SWeaponMeshSet*> sets[] = {
        {"Attach", &m_attachMeshSet}, {"Base", &m_baseMeshSet}, {"Barrel", &m_barrelMeshSet}};
    for (const auto& [key, set] : sets)
    {
        CXMLNode* element = mesh->getChild(key);
        // A part whose element is empty is skipped and its set left as it is; only an element that
        // is present can make the load fail.
        if (!element->isEmpty() && !loadMeshSet(this, element, *set))
        {
            return false;
        }
    }

    m_icon = readWeaponTag(node, "Icon");
    m_showReticle = node->getChild("ShowReticle")->getBool(true);

    CXMLNode* sound = node->getChild("Sound");
    const CString& soundName = sound->getChild("Name")->getValue();
    // An empty name keeps the tag m_sound already has, where an empty icon would reset m_icon.
    if (!soundName.isEmpty())
    {
        m_sound = CNameTag(soundName);
    }
    // Passing the current value as the fallback keeps the member's initial value when the key is
    // absent; many reads below do the same.
    m_soundVariantCount = sound->getChild("PostFixRandomCount")->getIntValue(m_soundVariantCount);
    m_soundDistanceScale = sound->getChild("DistRangeScale")->getFloatValue(m_soundDistanceScale);

    CXMLNode* muzzle = node->getChild("Muzzle");
    const CString muzzleName = muzzle->getChild("Effect")->getValue();
    m_muzzleScale = muzzle->getChild("Scale")->getFloatValue(m_muzzleScale);
    m_muzzleOffset = muzzle->getChild("Offset")->getFloatValue(m_muzzleOffset);
    // A weapon may go without a muzzle effect, but one that is named has to exist.
    if (!muzzleName.isEmpty())
    {
        m_muzzleEffect = findNamedAs<CParticleSystem>(muzzleName);
        if (!m_muzzleEffect)
        {
            logPrint("Cannot find muzzle effect '%s' for weapon '%s'\n", muzzleName.getBuffer(), weaponName.getBuffer());
            return false;
        }
    }
    m_muzzleLightColor = readWeaponLightColor(muzzle);
    m_muzzleLightCutoff = muzzle->getChild("LightCutoff")->getFloatValue(m_muzzleLightCutoff);
    // The default depends on the cut-off, which must therefore be read first: a cut-off of 50
    // gives 2048 * 50 * 50 = 5120000, and one of 10 gives 204800.
    m_muzzleLightIntensity = muzzle->getChild("LightIntensity")
                                 ->getFloatValue(C_DEFAULT_LIGHT_FACTOR * m_muzzleLightCutoff * m_muzzleLightCutoff);
    m_muzzleLightDuration = muzzle->getChild("LightDuration")->getFloatValue(m_muzzleLightDuration);

    CXMLNode* shot = node->getChild("Shot");
    m_shotScale = shot->getVec3DF("Scale", m_shotScale);
    m_shotOffset = shot->getChild("Offset")->getFloatValue(m_shotOffset);
    // Other shot types do not look up an effect here, so m_shotEffect stays null and no shot
    // instance is created at the end.
    if (m_shotType == TShotType::Projectile)
    {
        m_shotEffect = findNamedAs<CParticleSystem>(m_shotName);
        if (!m_shotEffect)
        {
            logPrint("Cannot find shot effect '%s' for weapon '%s'\n", m_shotName.getBuffer(), weaponName.getBuffer());
            return false;
        }
    }
    m_shotLightQuality = shot->getChild("LightQuality")->getIntValue(m_shotLightQuality);
    m_shotLightColor = readWeaponLightColor(shot);
    m_shotLightCutoff = shot->getChild("LightCutoff")->getFloatValue(m_shotLightCutoff);
    // An explicit LightIntensity of 0 turns the shot light off, as attachShotVisuals then creates
    // none.
    m_shotLightIntensity =
        shot->getChild("LightIntensity")->getFloatValue(C_DEFAULT_LIGHT_FACTOR * m_shotLightCutoff * m_shotLightCutoff);

    CXMLNode* impact = node->getChild("Impact");
    CXMLNode* metal = impact->getChild(C_IMPACT_MATERIAL_NAMES[0]);
    for (std::uint32_t material = 0; material < C_IMPACT_MATERIAL_COUNT; ++material)
    {
        CXMLNode* source = impact->getChild(C_IMPACT_MATERIAL_NAMES[material]);
        // The fallback to Metal covers the whole element, not single keys. If Metal has Scale 3
        // and Rock gives only an Effect, Rock keeps its initial scale of 1; without any Rock
        // element it gets 3. When Metal is empty too, the numbers keep their initial values.
        if (source->isEmpty())
        {
            source = metal;
        }
        SWeaponImpact& record = m_impacts[material];
        record.m_effect = readWeaponTag(source, "Effect");
        record.m_offset = source->getChild("Offset")->getFloatValue(record.m_offset);
        record.m_scale = source->getChild("Scale")->getFloatValue(record.m_scale);
        record.m_selfEffect = readWeaponTag(source, "EffectSelf");
        record.m_selfScale = source->getChild("ScaleSelf")->getFloatValue(record.m_selfScale);
        record.m_bounce = source->getChild("Bounce")->getFloatValue(record.m_bounce);
        record.m_bounceEffect = readWeaponTag(source, "BounceEffect");
        record.m_bounceEffectScale = source->getChild("BounceEffectScale")->getFloatValue(record.m_bounceEffectScale);
    }
    // Without the key this becomes 0, not the member's initial 1.
    m_smokeDamageScale = impact->getChild("SmokeDamageScale")->getFloatValue(0.0f);

    // Done last, so a load that returns false above has not put an instance into the scene.
    if (m_shotEffect)
    {
        _createShotInstance();
    }
    return true;
}

void CClientWeapon::_createShotInstance()
{
    CApplication* application = weaponApplication(*this);
    m_shotInstance = m_shotEffect->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
    CParticleEmitterInstance* first =
        m_shotInstance->getEmitterInstanceCount() > 0 ? m_shotInstance->getEmitterInstanceAt(0) : nullptr;
    if (first != nullptr)
    {
        // Particles are to come from attachShotVisuals alone, one for each projectile, so the
        // emitter must not start with a burst of its own.
        first->m_startCount = 0;
    }
    // Between shots the emitter may have no particles at all, and the instance must not leave the
    // scene then, because later shots spawn into the same one.
    m_shotInstance->m_detachWhenDone = false;
    // Effect instances of the client share this group.
    m_shotInstance->m_groupMask = 2;
    m_shotInstance->restart();
    if (first != nullptr)
    {
        // Restarting takes the start burst from the shared emitter again.
        first->m_pendingStartCount = 0;
    }
    // Without a scene root the instance still exists, so shots can spawn particles in it, but it
    // has no parent.
    if (application != nullptr && application->m_sceneRoot)
    {
        application->m_sceneRoot->addChild(m_shotInstance.get());
    }
}
