/*
 * Builds playable 2D and 3D sounds from named definitions in an XML file and sets the muffling of
 * the live 3D ones. Loading fills one map per kind, keyed by the hash of the name, and has the
 * sound manager make the events of each definition as it goes. Creating a sound looks up its
 * definition, picks one of its numbered variants at random and copies the settings onto the new
 * sound. The update then goes over the sound manager's own list, so it also reaches 3D sounds that
 * were not created here.
 */
#include "Client/Audio/CClientAudioManager.h"

#include "Client/Audio/CClientSoundPool.h"
#include "Client/CClient.h"
#include "Client/ClientCamera.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/CSound.h"
#include "ISound/CSoundListener.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // A present element that is not a number reads as 0; an absent or empty one keeps the default.
    float childFloat(CXMLNode* node, const char* name, float defaultValue)
    {
        // The result of getChild is used unchecked here and in the other helpers, so they rely on
        // an absent element coming back as an empty node, not as null.
        return node->getChild(name)->getFloatValue(defaultValue);
    }

    // A negative count is no count.
    std::uint32_t childVariations(CXMLNode* node)
    {
        const int count = node->getChild("Variations")->getIntValue(0);
        // Cast directly, a count of -1 would become 4294967295 and createEachVariant would try to
        // make that many events.
        return count > 0 ? static_cast<std::uint32_t>(count) : 0u;
    }

    // Each axis falls back on its own: an element with only Y="50" and a default of (0.1, 20)
    // gives (0.1, 50).
    SVec2DF childRange(CXMLNode* node, const char* name, const SVec2DF& defaultValue)
    {
        CXMLNode* child = node->getChild(name);
        return SVec2DF(child->getAttributeFloat("X", defaultValue.x), child->getAttributeFloat("Y", defaultValue.y));
    }

    CString variantPath(const CString& path, std::uint32_t index)
    {
        CString variant;
        // The index is padded to at least two digits: 3 gives "_03" and 100 gives "_100". The
        // event names in the banks must follow the same pattern.
        variant.format("%s_%02u", path.getBuffer(), index);
        return variant;
    }

    // Two draws of rand() make the uniform index below n.
    CString pickPath(const CString& path, std::uint32_t variations)
    {
        if (variations == 0)
        {
            return path;
        }
        const std::uint32_t r0 = static_cast<std::uint32_t>(std::rand());
        const std::uint32_t r1 = static_cast<std::uint32_t>(std::rand());
        // r0 fills bits 0 to 14 and r1 bits 16 to 30, so the value is never negative as an int.
        // With r0 = 5 and r1 = 1 it is 65541, and for 4 variations 65541 % 4 = 1 picks "_01".
        const std::uint32_t value = ((r1 << 16) & 0x7fffffffu) | (r0 & 0x7fffu);
        return variantPath(path, value % variations);
    }

    CString nameOf(std::uint32_t nameHash)
    {
        return CNameTag::fromID(nameHash).getString();
    }

    // Every event path of a definition: its variants, or the path itself.
    template <typename TCreate> void createEachVariant(const CString& path, std::uint32_t variations, TCreate create)
    {
        if (variations == 0)
        {
            create(path);
            return;
        }
        // Covers 0 to variations - 1, the same indices pickPath can return, so a path picked later
        // has already been tried at load time.
        for (std::uint32_t i = 0; i < variations; ++i)
        {
            create(variantPath(path, i));
        }
    }

    // The children both kinds share; false (with the warning) for a definition without a name.
    template <typename TEffect> bool readCommon(CXMLNode* node, TEffect& effect)
    {
        effect.m_name = node->getChild("Name")->getValue();
        if (effect.m_name.isEmpty())
        {
            logPrint("Warning: invalid sound name\n");
            return false;
        }
        effect.m_path = node->getChild("Path")->getValue();
        // An empty path gets a default tag and is not hashed.
        effect.m_pathTag = effect.m_path.isEmpty() ? CNameTag() : CNameTag(effect.m_path);
        effect.m_volume = childFloat(node, "Volume", 1.0f);
        effect.m_looping = node->getChild("Looping")->getBool(false);
        return true;
    }

    // A duplicate name ends the loading; an event the sound manager cannot make leaves only this definition out.
    template <typename TEffect, typename TCreate>
    void insertDefinition(std::unordered_map<std::uint32_t, TEffect>& definitions, TEffect&& effect, const char* kind,
                          TCreate create)
    {
        // Lookups go by this hash alone, so two different names with the same hash would also
        // count as duplicates.
        const std::uint32_t key = CNameTag::computeHash(effect.m_name);
        if (definitions.count(key) != 0)
        {
            // Raised outside the try block, so it leaves load() instead of being logged below.
            // Definitions inserted before it stay in the map.
            ORVANE_RAISE(CInvalidOperationException, CString("Failed to load audio manager: ") + kind +
                                                         " sound effect '" + effect.m_name + "' already exists\n");
        }
        try
        {
            // The events come first: if one variant throws, the definition is never inserted and
            // its name stays unknown to the lookups. Variants made before the failure are not
            // undone here.
            createEachVariant(effect.m_path, effect.m_variations, create);
            definitions.emplace(key, std::move(effect));
        }
        catch (const CException& exception)
        {
            logPrint("Exception when loading %s sound '%s'\n", kind, exception.getMessage().getBuffer());
        }
    }
} // namespace

CClientAudioManager::CClientAudioManager(CClient* owner) : m_owner(owner)
{
    // Checked before anything else is set up, because the rest of the class uses m_soundManager
    // without testing it.
    CApplication* application = owner != nullptr ? owner->m_application.get() : nullptr;
    if (application == nullptr || application->m_soundManager == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException, "Audio manager needs the application's sound manager\n");
    }
    m_soundManager = application->m_soundManager;
    // Only a starting value: a SoundSpeed element in the definitions file replaces it in load().
    m_soundManager->setSoundSpeed(C_SOUND_SPEED);
    m_soundManager->setListenerRelative(true);
    m_sounds2D.max_load_factor(1.0f);
    m_sounds2D.rehash(8);
    m_sounds3D.max_load_factor(1.0f);
    m_sounds3D.rehash(8);
    // The pool receives this manager while it is still being constructed. The sound manager is
    // already set by then, but m_muffleTag is not.
    m_soundPool = CRefPtr<CClientSoundPool>::adopt(new CClientSoundPool(this));
    m_muffleTag = CNameTag("Muffle");
}

CClientAudioManager::~CClientAudioManager()
{
    // The pool is let go while the sound manager is still referenced, so a pool destroyed here can
    // still reach it through its owner.
    m_soundPool = nullptr;
    m_soundManager = nullptr;
}

bool CClientAudioManager::load(const CString& path)
{
    CXML document(path);
    CXMLNode* root = document.getRoot();
    CXMLNode* speed = root->getChild("SoundSpeed");
    if (!speed->isEmpty())
    {
        m_soundManager->setSoundSpeed(speed->getFloatValue(m_soundManager->getSoundSpeed()));
    }
    // Banks are loaded ahead of the definitions because insertDefinition creates the events at
    // once.
    CArray<CXMLNode*> assets = root->getChildren("Asset");
    for (std::uint64_t i = 0; i < assets.getSize(); ++i)
    {
        if (!assets[i]->getValue().isEmpty())
        {
            m_soundManager->loadBank(assets[i]->getValue());
        }
    }
    CArray<CXMLNode*> sounds2D = root->getChildren("SoundEffect2D");
    for (std::uint64_t i = 0; i < sounds2D.getSize(); ++i)
    {
        _load2D(sounds2D[i]);
    }
    // The two kinds live in separate maps, so a 2D and a 3D sound may share a name.
    CArray<CXMLNode*> sounds3D = root->getChildren("SoundEffect3D");
    for (std::uint64_t i = 0; i < sounds3D.getSize(); ++i)
    {
        _load3D(sounds3D[i]);
    }
    return true;
}

void CClientAudioManager::_load2D(CXMLNode* node)
{
    SClientSoundEffect2D effect;
    if (readCommon(node, effect))
    {
        // Must be read before insertDefinition, which uses the count to decide which events to
        // make.
        effect.m_variations = childVariations(node);
        insertDefinition(m_sounds2D, std::move(effect), "2D",
                         [this](const CString& path) { m_soundManager->add2DSound(path, false); });
    }
}

void CClientAudioManager::_load3D(CXMLNode* node)
{
    SClientSoundEffect3D effect;
    if (!readCommon(node, effect))
    {
        return;
    }
    const SVec2DF range = childRange(node, "DistRange", SVec2DF(0.1f, 20.0f));
    // Halved after the defaults are applied, so both are affected: a file range of (1, 40) becomes
    // (0.5, 20), and the default (0.1, 20) becomes (0.05, 10).
    effect.m_distanceRange = SVec2DF(range.x / 2.0f, range.y / 2.0f);
    effect.m_volumeRange = childRange(node, "VolumeRange", SVec2DF(0.0f, 1.0f));
    effect.m_pitch = childFloat(node, "Pitch", 1.0f);
    effect.m_randomOffset = childFloat(node, "RandomOffset", 0.0f);
    effect.m_variations = childVariations(node);
    effect.m_fadeLength = childFloat(node, "FadeLength", 0.0f);
    effect.m_cutoffRange = childFloat(node, "CutoffRange", 0.75f);
    effect.m_dopplerLimit = childFloat(node, "DopplerLimit", 10000.0f);
    insertDefinition(m_sounds3D, std::move(effect), "3D",
                     [this](const CString& path) { m_soundManager->add3DSound(path, false); });
}

const SClientSoundEffect2D* CClientAudioManager::find2DSoundDefinition(std::uint32_t nameHash) const
{
    // The returned pointer refers into the map. Later insertions do not move the elements of an
    // unordered_map, so it stays valid as long as the entry exists.
    const auto found = m_sounds2D.find(nameHash);
    return found != m_sounds2D.end() ? &found->second : nullptr;
}

const SClientSoundEffect3D* CClientAudioManager::find3DSoundDefinition(std::uint32_t nameHash) const
{
    const auto found = m_sounds3D.find(nameHash);
    return found != m_sounds3D.end() ? &found->second : nullptr;
}

CRefPtr<C2DSound> CClientAudioManager::create2DSound(std::uint32_t nameHash, bool play, bool autoRelease)
{
    // Hash 0 means that no sound is wanted and gives an empty reference, while an unknown hash is
    // treated as an error.
    if (nameHash == 0)
    {
        return CRefPtr<C2DSound>();
    }
    const SClientSoundEffect2D* effect = find2DSoundDefinition(nameHash);
    if (effect == nullptr)
    {
        ORVANE_RAISE(CInvalidDataException,
                     CString("Failed to create 2D sound '") + nameOf(nameHash) + "': cannot be found\n");
    }
    CRefPtr<C2DSound> sound = m_soundManager->add2DSound(pickPath(effect->m_path, effect->m_variations), autoRelease);
    sound->setLooping(effect->m_looping);
    sound->setVolume(effect->m_volume);
    if (play)
    {
        sound->play();
    }
    else
    {
        // An unplayed 2D sound is stopped explicitly; create3DSound leaves an unplayed sound as it
        // is.
        sound->stop();
    }
    return sound;
}

CRefPtr<C3DSound> CClientAudioManager::create3DSound(std::uint32_t nameHash, const SVec3DD& position,
                                                     const SVec3DD& velocity, bool play, bool autoRelease)
{
    if (nameHash == 0)
    {
        return CRefPtr<C3DSound>();
    }
    const SClientSoundEffect3D* effect = find3DSoundDefinition(nameHash);
    if (effect == nullptr)
    {
        ORVANE_RAISE(CInvalidDataException,
                     CString("Failed to create 3D sound '") + nameOf(nameHash) + "': cannot be found\n");
    }
    CRefPtr<C3DSound> sound = m_soundManager->add3DSound(pickPath(effect->m_path, effect->m_variations), autoRelease);
    ORVANE_ASSERT_TEXT(sound != nullptr, "sound3D != nullptr");
    // Each setter takes the sound's own lock.
    sound->setLooping(effect->m_looping);
    sound->setNormalizedRange(effect->m_volumeRange);
    sound->setVolume(effect->m_volume);
    sound->setDistanceRange(effect->m_distanceRange);
    sound->setPosition(position);
    sound->setVelocity(velocity);
    sound->setPitch(effect->m_pitch);
    // Random fractions use 15 bits of rand(), whatever the C library's range.
    sound->setPlayTime(effect->m_randomOffset * static_cast<float>((std::rand() & 0x7fff) / 32767.0));
    sound->setFadeTime(effect->m_fadeLength);
    sound->setDopplerLimit(effect->m_dopplerLimit);
    SVec3DD camera;
    // Without a camera the distance counts as 0, which gives a muffle of 0. It is set before
    // play() so that the sound does not start with a stale value; an open menu is only taken into
    // account at the next update().
    const double distance = _cameraPosition(camera) ? camera.distance(position) : 0.0;
    sound->setParameter(m_muffleTag, computeMuffle(distance, _atmosphereDensity()));
    if (play)
    {
        sound->play();
    }
    return sound;
}

void CClientAudioManager::attach3DSound(std::uint32_t nameHash, CTransformNode* node, bool autoRelease)
{
    // Created unplayed, because the origin is only a placeholder position. An unknown name still
    // throws from here; the null test below covers hash 0.
    CRefPtr<C3DSound> sound =
        create3DSound(nameHash, SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), false, autoRelease);
    if (sound == nullptr || node == nullptr)
    {
        return;
    }
    CRefPtr<C3DSoundComponent> component =
        CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping()));
    node->addComponent(component.get());
    // Started only once the component hangs on the node.
    sound->play();
}

bool CClientAudioManager::isAudible(CNameTag name, const SVec3DD& position, double scale)
{
    if (name.getID() == 0)
    {
        return false;
    }
    const SClientSoundEffect3D* effect = find3DSoundDefinition(name.getID());
    // Unlike the create methods, an unknown name is only logged here and counts as not audible.
    if (effect == nullptr)
    {
        logPrint("Sound '%s' cannot be found\n", name.getString().getBuffer());
        return false;
    }
    // The origin stands in for the listener when the application has none.
    SVec3DD listener(0.0, 0.0, 0.0);
    CClient* owner = m_owner.get();
    CApplication* application = owner != nullptr ? owner->m_application.get() : nullptr;
    if (application != nullptr && application->m_soundListener != nullptr)
    {
        listener = application->m_soundListener->getCurrent().position;
    }
    // With a file maximum of 40, stored as 20, a cut-off of 0.75 and a scale of 1, the limit is
    // 15; a sound at exactly 15 still counts as audible.
    return listener.distance(position) <= effect->m_distanceRange.y * effect->m_cutoffRange * scale;
}

void CClientAudioManager::update()
{
    // Gathered before the sound manager's lock is taken, so that the game lock inside
    // _cameraPosition is not acquired while holding it.
    SVec3DD camera;
    const bool hasCamera = _cameraPosition(camera);
    const double density = _atmosphereDensity();
    const bool menuOpen = _isMenuOpen();
    m_soundPool->update();

    // Held for the whole walk, since the slots are read by index and the raw pointers are used
    // straight away.
    std::lock_guard<std::recursive_mutex> guard(*m_soundManager->getLock());
    const CPool<C3DSound*>& sounds = m_soundManager->get3DSounds();
    for (std::uint64_t i = 0; i < sounds.getSize(); ++i)
    {
        // Freed slots hold null.
        C3DSound* sound = sounds[static_cast<unsigned int>(i)];
        if (sound == nullptr)
        {
            continue;
        }
        // With a menu open every live 3D sound gets full muffling, whatever its distance.
        float value = 1.0f;
        if (!menuOpen)
        {
            value = computeMuffle(hasCamera ? camera.distance(sound->getPosition()) : 0.0, density);
        }
        sound->setParameter(m_muffleTag, value);
    }
}

float CClientAudioManager::computeMuffle(double distance, double atmosphereDensity)
{
    // At density 0 a distance of 2 gives 1 - exp(-1), about 0.63; at density 4 the divisor is 2
    // and the same distance gives about 0.39. Distance 0 gives 0, and the value approaches 1 far
    // away.
    return static_cast<float>(1.0 - std::exp(-0.5 * distance / (0.25 * atmosphereDensity + 1.0)));
}

// On false the position is left untouched, so callers must test the result before using it.
bool CClientAudioManager::_cameraPosition(SVec3DD& position) const
{
    CClient* owner = m_owner.get();
    if (owner == nullptr)
    {
        return false;
    }
    // Sounds are made on pool jobs too, while the main thread moves the camera under the game lock.
    std::lock_guard<std::recursive_mutex> guard(owner->m_gameLock);
    CCamera* camera = refreshedCamera(owner->m_application.get());
    if (camera == nullptr)
    {
        return false;
    }
    position = camera->getWorldPosition();
    return true;
}

double CClientAudioManager::_atmosphereDensity() const
{
    return 0.0;
}

bool CClientAudioManager::_isMenuOpen() const
{
    const CClient* owner = m_owner.get();
    // A vanished owner counts as a closed menu.
    return owner != nullptr && owner->isMenuOpen();
}
