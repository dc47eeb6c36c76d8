/*
 * Hands looping 3D sounds back and forth between per-actor slots and a shared list, so a loop that
 * drops out of range can be picked up again instead of created anew. A slot is first filled from
 * XML and a sound definition, then driven by updateSound, which stops and pools its sound when
 * inaudible and acquires one when audible again. Pooled entries leave the list either through
 * acquireSound or, once too old, through update, so update has to be called regularly. The mutex
 * covers the entry list alone; slot fields are touched without it.
 */
#include "Client/Audio/CClientSoundPool.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISound/C3DSound.h"

#include <chrono>
#include <cstdlib>

using namespace Orvane::Engine;

CClientSoundPool::CClientSoundPool(CClientAudioManager* audioManager) : m_audioManager(audioManager)
{
    // With a null manager the pool still works as an object, but no definition is ever found, so
    // configureSound returns false.
    if (audioManager != nullptr)
    {
        m_client = audioManager->m_owner.get();
    }
}

CClientSoundPool::~CClientSoundPool()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
}

std::int64_t CClientSoundPool::_steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts entries past their expiry too, until the next update removes them.
std::uint64_t CClientSoundPool::getEntryCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

void CClientSoundPool::update()
{
    // Read before the lock is taken, so an entry added in between can have a slightly negative
    // age; it simply stays.
    const std::int64_t now = m_clock();
    std::vector<CRefPtr<C3DSound>> expired;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto entry = m_entries.begin(); entry != m_entries.end();)
        {
            const double age = static_cast<double>(now - entry->m_releaseTime) * 1e-9;
            // An entry released at 5 s goes at 15 s, since an age of exactly 10 counts as expired;
            // at 14 s its age is 9 and it stays.
            if (static_cast<float>(age) >= C_EXPIRY_SECONDS)
            {
                expired.push_back(std::move(entry->m_sound));
                entry = m_entries.erase(entry);
            }
            else
            {
                ++entry;
            }
        }
    }
    // The last references go outside the pool's lock: a release takes the sound manager's.
    expired.clear();
}

bool CClientSoundPool::configureSound(SClientAudioSound& slot, CXMLNode* node, const CString& childName)
{
    CXMLNode* child = node->getChild(childName);
    const CString& target = child->getAttribute("Target", CString());
    const CString& fadeLength = child->getAttribute("FadeLength", CString());
    const CString& scaleText = child->getAttribute("DistRangeScale", CString());

    // Cleared first, so an unknown target leaves the slot invalid. A sound the slot still held is
    // dropped here, not pooled.
    slot.m_valid = false;
    slot.m_sound = nullptr;
    slot.m_target = target.isEmpty() ? CNameTag() : CNameTag(target);
    CClientAudioManager* audioManager = m_audioManager.get();
    const SClientSoundEffect3D* effect =
        audioManager != nullptr ? audioManager->find3DSoundDefinition(slot.m_target.getID()) : nullptr;
    if (effect != nullptr)
    {
        const float scale = scaleText.isEmpty() ? 1.0f : static_cast<float>(parseDoubleC(scaleText.getBuffer()));
        // A scale of 2 turns a range of 50 to 400 into 100 to 800. The cutoff factor multiplies
        // the scaled outer distance later, so a cutoff of 1.5 then ends the sound beyond 1200.
        slot.m_distanceRange = SVec2DF(effect->m_distanceRange.x * scale, effect->m_distanceRange.y * scale);
        // Loops of different ships do not start in phase.
        slot.m_playPosition = static_cast<float>((std::rand() & 0x7fff) / 32767.0 * 10.0);
        slot.m_volumeRange = effect->m_volumeRange;
        slot.m_pitch = effect->m_pitch;
        slot.m_cutoffRange = effect->m_cutoffRange;
        slot.m_fadeLength = fadeLength.isEmpty() ? 0.0f : static_cast<float>(parseDoubleC(fadeLength.getBuffer()));
        slot.m_valid = true;
    }
    return slot.m_valid;
}

void CClientSoundPool::updateSound(SClientAudioSound& slot, const SVec3DD& listenerPosition, const SVec3DD& position,
                                   const SVec3DD& velocity, float volume, float pitch)
{
    const double distance = position.distance(listenerPosition);
    // Both comparisons are strict: a slot exactly at the cutoff distance or at its minimum volume
    // keeps its sound.
    if (distance > slot.m_distanceRange.y * slot.m_cutoffRange || slot.m_minimumVolume > volume)
    {
        if (slot.m_sound == nullptr)
        {
            return;
        }
        C3DSound* sound = slot.m_sound.get();
        // The next sound continues where this one stopped.
        slot.m_playPosition = sound->getPlayTime();
        slot.m_pitch = sound->getPitch();
        slot.m_distanceRange = sound->getDistanceRange();
        slot.m_volumeRange = sound->getNormalizedRange();
        {
            // The state check and the stop share one hold of the sound's lock, which is released
            // before the pool's lock is taken, so the two are not nested here.
            std::lock_guard<std::recursive_mutex> guard(*sound->getLock());
            const TSoundState state = sound->getState();
            if (state != TSoundState::Stopping && state != TSoundState::Stopped)
            {
                sound->stop();
            }
        }
        const std::int64_t now = m_clock();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_entries.push_back(SClientSoundPoolEntry{std::move(slot.m_sound), now});
        }
        slot.m_sound = nullptr;
        return;
    }
    if (slot.m_sound == nullptr)
    {
        slot.m_sound = acquireSound(slot.m_target);
        // The slot keeps its saved settings, so the next audible call tries again.
        if (slot.m_sound == nullptr)
        {
            return;
        }
        // A pooled sound may come from another slot with other settings, so this slot's own are
        // put back before use.
        slot.m_sound->setPlayTime(slot.m_playPosition);
        slot.m_sound->setPitch(slot.m_pitch);
        slot.m_sound->setDistanceRange(slot.m_distanceRange);
        slot.m_sound->setNormalizedRange(slot.m_volumeRange);
        slot.m_sound->setFadeTime(slot.m_fadeLength);
    }
    C3DSound* sound = slot.m_sound.get();
    sound->setPitch(pitch);
    sound->setPosition(position);
    sound->setVelocity(velocity);
    sound->setVolumeAutoPause(volume);
}

CRefPtr<C3DSound> CClientSoundPool::acquireSound(CNameTag target)
{
    CClientAudioManager* audioManager = m_audioManager.get();
    const SClientSoundEffect3D* effect =
        audioManager != nullptr ? audioManager->find3DSoundDefinition(target.getID()) : nullptr;
    ORVANE_ASSERT_TEXT(effect != nullptr, "soundSettings != nullptr");
    // Past this check the manager is known to be non-null too, because a definition can only have
    // come from it.
    if (effect == nullptr)
    {
        return CRefPtr<C3DSound>();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
        {
            // Matching is by the definition's path tag, not its ID, so definitions with the same
            // path share sounds. Entries are appended on release, so the first match is the
            // oldest.
            if (entry->m_sound->getNameTag() == effect->m_pathTag)
            {
                CRefPtr<C3DSound> sound = std::move(entry->m_sound);
                // Erasing invalidates the iterator, hence the immediate return.
                m_entries.erase(entry);
                return sound;
            }
        }
    }
    CRefPtr<C3DSound> sound =
        audioManager->create3DSound(target.getID(), SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), false, false);
    ORVANE_ASSERT_TEXT(sound == nullptr || sound->isLooping(), "res->isLooping()");
    return sound;
}
