/*
 * Keeps the registries of listeners, 3D sounds and 2D sounds and drives them in two separate
 * passes. The loop in run calls update, which applies the listeners, advances the sounds and lets
 * go of stopped automatic ones; updateListeners refreshes the listeners and commits the 3D sounds.
 * The registries hold plain pointers, while the automatic-release pools hold counted references
 * that keep a sound alive after its creator has dropped it. The manager's lock is taken first, a
 * sound's lock inside it, and the pool and listener locks innermost.
 */
#include "ISound/CSound.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CTimer.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/CSoundListener.h"
#include "ISound/SoundChecks.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

namespace Orvane::Engine
{
    namespace SoundManagerPools
    {
        template <typename T> std::uint32_t addTo(CPool<T*>& pool, T* object)
        {
            return pool.add(object);
        }

        // Clears the object's slot; false when the slot does not hold it.
        template <typename T> bool removeFrom(CPool<T*>& pool, T* object, std::uint32_t id)
        {
            // The bound is tested first because the pool may have shrunk below an old id. The
            // comparison keeps a stale id from freeing a slot that now belongs to another object.
            if (id >= pool.getSize() || pool[id] != object)
            {
                return false;
            }
            // Cleared before it is freed, since the walks over the pool recognise an unused slot
            // by its null pointer and the slot may be gone after the call.
            pool[id] = nullptr;
            pool.free(id);
            return true;
        }

        template <typename T> std::uint32_t addReference(CPool<CRefPtr<T>>& pool, T* object)
        {
            // The temporary counted pointer gives the pool a reference of its own, independent of
            // the caller's.
            return pool.add(CRefPtr<T>(object));
        }

        // Takes the reference out of the pool; the caller drops it after leaving the pool's lock, since
        // dropping the last one reaches the manager's lock.
        template <typename T> CRefPtr<T> takeReference(CPool<CRefPtr<T>>& pool, std::uint32_t index)
        {
            if (index >= pool.getSize())
            {
                pool.free(index);
            }
            // Moving empties the slot, so freeing it on the next line does not drop the reference
            // there.
            CRefPtr<T> held = std::move(pool[index]);
            pool.free(index);
            return held;
        }

        // Runs the object's destroy hook with a reference held.
        template <typename T> void dispose(T* object)
        {
            // Empty pool slots are passed in as they are, so null is an ordinary case.
            if (object == nullptr)
            {
                return;
            }
            // The hook may drop other references to the object; this one keeps it alive until the
            // hook has returned.
            CRefPtr<T> held(object);
            object->_onDestroy();
        }
    }

    CSound::CSound() = default;

    CSound::~CSound()
    {
        // The destroy hooks run while all the objects still exist; the deletions come only after
        // that.
        CSound::disposeAll();
        // The objects are deleted directly below, so the pools' references are dropped unreleased.
        for (std::uint32_t i = 0; i < m_autoRelease3D.getSize(); ++i)
        {
            m_autoRelease3D[i].detach();
        }
        for (std::uint32_t i = 0; i < m_autoRelease2D.getSize(); ++i)
        {
            m_autoRelease2D[i].detach();
        }
        {
            std::lock_guard<std::mutex> listenerGuard(m_listenerLock);
            // The active listener is also in m_listeners and is deleted below, so its reference is
            // given up here without a release that would later touch a deleted object.
            m_listener.detach();
        }
        for (std::uint32_t i = 0; i < m_listeners.getSize(); ++i)
        {
            // Slots can be empty; deleting a null pointer does nothing.
            delete m_listeners[i];
        }
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            delete m_sounds3D[i];
        }
        for (std::uint32_t i = 0; i < m_sounds2D.getSize(); ++i)
        {
            delete m_sounds2D[i];
        }
    }

    // Files the object in the registry for its type and returns its slot number. Null matches none
    // of the casts and ends in the exception, which is raised after the inner block has given the
    // lock back.
    std::uint32_t CSound::add(CManaged* object)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            if (auto* listener = dynamic_cast<CSoundListener*>(object))
            {
                return SoundManagerPools::addTo(m_listeners, listener);
            }
            if (auto* sound = dynamic_cast<C3DSound*>(object))
            {
                return SoundManagerPools::addTo(m_sounds3D, sound);
            }
            if (auto* sound = dynamic_cast<C2DSound*>(object))
            {
                return SoundManagerPools::addTo(m_sounds2D, sound);
            }
        }
        ORVANE_RAISE(CInvalidArgumentException, "The managed type cannot be recognized by the sound manager");
    }

    // Must run while the object is still whole: once destruction has reached the CManaged part,
    // the casts no longer recognise the type. Unlike add, it needs a non-null object, because the
    // id is read first.
    void CSound::remove(CManaged* object)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            const std::uint32_t id = object->getManagedID();
            if (auto* listener = dynamic_cast<CSoundListener*>(object))
            {
                // The result is ignored, so removing an object whose slot no longer holds it
                // changes nothing.
                SoundManagerPools::removeFrom(m_listeners, listener, id);
                return;
            }
            if (auto* sound = dynamic_cast<C3DSound*>(object))
            {
                SoundManagerPools::removeFrom(m_sounds3D, sound, id);
                return;
            }
            if (auto* sound = dynamic_cast<C2DSound*>(object))
            {
                SoundManagerPools::removeFrom(m_sounds2D, sound, id);
                return;
            }
        }
        ORVANE_RAISE(CInvalidArgumentException, "The managed type cannot be recognized by the sound manager");
    }

    // Picks the destroySound overload by the object's real type. An object of another type is
    // passed over without an exception, unlike in add and remove.
    void CSound::destroyObject(CManaged* object)
    {
        if (auto* listener = dynamic_cast<CSoundListener*>(object))
        {
            destroySound(listener);
        }
        else if (auto* sound = dynamic_cast<C3DSound*>(object))
        {
            destroySound(sound);
        }
        else if (auto* sound = dynamic_cast<C2DSound*>(object))
        {
            destroySound(sound);
        }
    }

    void CSound::disposeAll()
    {
        CCriticalSectionGuard guard(&m_lock);
        // Copies of the pool's references are gathered first, so the hooks run outside the pool
        // lock and can change the pool without disturbing the walk. The copies also keep the
        // sounds alive until all hooks have run.
        CArray<CRefPtr<C3DSound>> pending3D;
        CArray<CRefPtr<C2DSound>> pending2D;
        {
            CCriticalSectionGuard pools(&m_poolLock);
            for (std::uint32_t i = 0; i < m_autoRelease3D.getSize(); ++i)
            {
                pending3D.add(m_autoRelease3D[i]);
            }
            for (std::uint32_t i = 0; i < m_autoRelease2D.getSize(); ++i)
            {
                pending2D.add(m_autoRelease2D[i]);
            }
        }
        for (std::uint64_t i = 0; i < pending3D.getSize(); ++i)
        {
            SoundManagerPools::dispose(pending3D[i].get());
        }
        for (std::uint64_t i = 0; i < pending2D.getSize(); ++i)
        {
            SoundManagerPools::dispose(pending2D[i].get());
        }
        // A sound from the release pool can be registered here as well, so its _onDestroy has to
        // bear a second call. The size is read anew on each turn because a hook may change the
        // pool.
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            SoundManagerPools::dispose(m_sounds3D[i]);
        }
        for (std::uint32_t i = 0; i < m_sounds2D.getSize(); ++i)
        {
            SoundManagerPools::dispose(m_sounds2D[i]);
        }
        for (std::uint32_t i = 0; i < m_listeners.getSize(); ++i)
        {
            SoundManagerPools::dispose(m_listeners[i]);
        }
    }

    // Takes the pool lock and not the manager's, since setAutoRelease calls this with the sound's
    // lock held and the manager's lock belongs outside that one.
    std::uint32_t CSound::addAutoRelease3D(C3DSound* sound)
    {
        CCriticalSectionGuard guard(&m_poolLock);
        return SoundManagerPools::addReference(m_autoRelease3D, sound);
    }

    std::uint32_t CSound::addAutoRelease2D(C2DSound* sound)
    {
        CCriticalSectionGuard guard(&m_poolLock);
        return SoundManagerPools::addReference(m_autoRelease2D, sound);
    }

    void CSound::removeAutoRelease3D(std::uint32_t index)
    {
        // Declared outside the block so that it is destroyed after the guard has let go of the
        // pool lock.
        CRefPtr<C3DSound> held;
        {
            CCriticalSectionGuard guard(&m_poolLock);
            held = SoundManagerPools::takeReference(m_autoRelease3D, index);
        }
    }

    void CSound::removeAutoRelease2D(std::uint32_t index)
    {
        CRefPtr<C2DSound> held;
        {
            CCriticalSectionGuard guard(&m_poolLock);
            held = SoundManagerPools::takeReference(m_autoRelease2D, index);
        }
    }

    void CSound::update(float dt)
    {
        // Held for the whole pass: adding a sound or changing the sound speed from another thread
        // waits until it ends.
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint32_t i = 0; i < m_listeners.getSize(); ++i)
        {
            if (CSoundListener* listener = m_listeners[i])
            {
                listener->apply(dt);
            }
        }
        // Sums the time of the passes that got this far; a listener that throws above leaves that
        // pass out.
        m_time += dt;
        // A released sound leaves its slot (and may shrink the pool) during the walk.
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            C3DSound* sound = m_sounds3D[i];
            if (sound == nullptr)
            {
                continue;
            }
            if (sound->_isReleasable())
            {
                // Keeps the sound valid while setAutoRelease(false) removes the pool's reference.
                // If the pool's was the only one, the count goes from 1 to 2 here, back to 1 after
                // that call and to 0 on release. If someone else still holds the sound it
                // survives, and later passes update it like any other.
                CRefPtr<C3DSound> held(sound);
                sound->setAutoRelease(false);
                held.release();
            }
            else
            {
                sound->update(dt);
            }
        }
        for (std::uint32_t i = 0; i < m_sounds2D.getSize(); ++i)
        {
            C2DSound* sound = m_sounds2D[i];
            if (sound == nullptr)
            {
                continue;
            }
            if (sound->_isReleasable())
            {
                // The same sequence as for 3D sounds: without this reference the sound could be
                // destroyed inside its own setAutoRelease.
                CRefPtr<C2DSound> held(sound);
                sound->setAutoRelease(false);
                held.release();
            }
            else
            {
                sound->update(dt);
            }
        }
    }

    // The new listener is only registered; it becomes the active one through setListener.
    CRefPtr<CSoundListener> CSound::addListener()
    {
        CCriticalSectionGuard guard(&m_lock);
        // adopt takes over the reference the new object starts with; counting another would keep
        // the listener alive for good.
        CRefPtr<CSoundListener> listener = CRefPtr<CSoundListener>::adopt(createListener());
        listener->setManager(this);
        return listener;
    }

    CRefPtr<C3DSound> CSound::add3DSound(const CString& name, bool autoRelease)
    {
        // The manager's lock comes first: attaching takes the sound's lock, then the manager's again.
        CCriticalSectionGuard guard(&m_lock);
        CRefPtr<C3DSound> sound = CRefPtr<C3DSound>::adopt(create3DSound(name));
        sound->setManager(this);
        // Has to follow setManager, because the sound finds the release pool through its manager;
        // without one only the flag would be set. A new sound is Initial, not Stopped, so the next
        // update does not release it before it has played.
        sound->setAutoRelease(autoRelease);
        return sound;
    }

    CRefPtr<C2DSound> CSound::add2DSound(const CString& name, bool autoRelease)
    {
        CCriticalSectionGuard guard(&m_lock);
        CRefPtr<C2DSound> sound = CRefPtr<C2DSound>::adopt(create2DSound(name));
        // Attached before automatic release is set, for the same reason as in add3DSound.
        sound->setManager(this);
        sound->setAutoRelease(autoRelease);
        return sound;
    }

    // Returns the first match in slot order, which need not be the nearest one, while count
    // receives the number of all matches. With no match the result is null and the count 0.
    CRefPtr<C3DSound> CSound::findSounds(const SVec3DD& position, float maxDistance, float minVolume,
                                         const SVec2DF& playTimeRange, const CString& name, std::uint32_t stateMask,
                                         std::uint32_t* count)
    {
        CCriticalSectionGuard guard(&m_lock);
        CRefPtr<C3DSound> first;
        std::uint32_t found = 0;
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            C3DSound* sound = m_sounds3D[i];
            if (sound == nullptr)
            {
                continue;
            }
            // Held across all the reads so that they describe one moment; the getters lock it
            // again, which the recursive lock permits.
            CCriticalSectionGuard soundGuard(sound->getLock());
            const float playTime = sound->getPlayTime();
            const SVec3DD offset = sound->getPosition() - position;
            // Squares are compared, which saves the root: an offset of (3, 4, 0) gives 25 and just
            // passes a maxDistance of 5.
            const float distanceSquared =
                static_cast<float>(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
            // Each state has the bit of its number, so a mask can accept several states at once
            // and a mask of 0 accepts none.
            const std::uint32_t stateBit = 1u << static_cast<std::uint32_t>(sound->getState());
            // The play time range includes both ends. The name may occur anywhere in the sound's
            // name, in any case, and an empty name leaves that test out.
            if (sound->getVolume() >= minVolume && playTime >= playTimeRange.x && playTime <= playTimeRange.y &&
                distanceSquared <= maxDistance * maxDistance &&
                (name.isEmpty() || sound->getName().findNoCase(name) >= 0) && (stateMask & stateBit) != 0)
            {
                if (found++ == 0)
                {
                    first = sound;
                }
            }
        }
        if (count != nullptr)
        {
            *count = found;
        }
        return first;
    }

    // Stops the given sound, not the other one, when a registered sound matches it closely enough;
    // true tells the caller that it was stopped.
    bool CSound::stopDuplicate(C3DSound* sound, float maxDistance)
    {
        CCriticalSectionGuard guard(&m_lock);
        bool autoRelease = false;
        float volume = 0.0f;
        bool looping = false;
        float playTime = 0.0f;
        SVec2DF distanceRange;
        SVec2DF normalizedRange;
        SVec3DD position;
        {
            // The values are copied under one hold of the lock, so the loop compares every other
            // sound with the same snapshot.
            CCriticalSectionGuard soundGuard(sound->getLock());
            autoRelease = sound->isAutoRelease();
            volume = sound->getVolume();
            looping = sound->isLooping();
            playTime = sound->getPlayTime();
            distanceRange = sound->getDistanceRange();
            normalizedRange = sound->getNormalizedRange();
            position = sound->getPosition();
        }
        const auto near = [](const SVec2DF& a, const SVec2DF& b) {
            return std::abs(a.x - b.x) <= SoundChecks::Epsilon && std::abs(a.y - b.y) <= SoundChecks::Epsilon;
        };
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            C3DSound* other = m_sounds3D[i];
            if (other == nullptr || other == sound)
            {
                continue;
            }
            CCriticalSectionGuard otherGuard(other->getLock());
            const SVec3DD offset = other->getPosition() - position;
            // The sound counts as a duplicate only if it is not noticeably louder than the other:
            // 0.5 next to 0.8 can be stopped, 0.8 next to 0.5 stays. The play times may differ by
            // a quarter of a second at most, and the names must be equal.
            if (other->isAutoRelease() == autoRelease && other->getName() == sound->getName() &&
                volume < other->getVolume() + SoundChecks::Epsilon && other->isLooping() == looping &&
                std::abs(other->getPlayTime() - playTime) <= 0.25f && near(other->getDistanceRange(), distanceRange) &&
                near(other->getNormalizedRange(), normalizedRange) &&
                offset.x * offset.x + offset.y * offset.y + offset.z * offset.z <=
                    static_cast<double>(maxDistance) * maxDistance)
            {
                // A sound that is already playing begins its fade-out here; one that has not
                // started goes straight to Stopped.
                sound->stop();
                return true;
            }
        }
        return false;
    }

    void CSound::setListener(CSoundListener* listener)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Starts out holding the new listener and leaves the swap with the old one, so no
        // reference is dropped inside the inner lock. Null is accepted and leaves no active
        // listener.
        CRefPtr<CSoundListener> previous(listener);
        {
            std::lock_guard<std::mutex> listenerGuard(m_listenerLock);
            std::swap(previous, m_listener);
        }
        // Dropping the old one may destroy it, which reaches the manager's lock: not under the inner one.
        previous = nullptr;
    }

    void CSound::setSoundSpeed(float speed)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_soundSpeed = speed;
    }

    void CSound::setDopplerScale(float scale)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_dopplerScale = scale;
    }

    void CSound::setDopplerLimit(float limit)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_dopplerLimit = limit;
    }

    void CSound::setAuxValue(float value)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_auxValue = value;
    }

    // Besides the listeners, this commits every 3D sound, with dt as the extrapolation step.
    // Without regular calls the published values change only when a sound is played or resumed.
    void CSound::updateListeners(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint32_t i = 0; i < m_listeners.getSize(); ++i)
        {
            if (CSoundListener* listener = m_listeners[i])
            {
                listener->update();
            }
        }
        for (std::uint32_t i = 0; i < m_sounds3D.getSize(); ++i)
        {
            if (C3DSound* sound = m_sounds3D[i])
            {
                sound->commit(dt);
            }
        }
    }

    // The base class has no banks, so loading and unloading both report false.
    bool CSound::loadBank(const CString&)
    {
        return false;
    }

    bool CSound::unloadBank(const CString&)
    {
        return false;
    }

    void CSound::run()
    {
        CTimer timer;
        timer.start();
        while (!isStopRequested())
        {
            // Measured from pass to pass, so the sleep at the end of the loop is part of the next
            // dt.
            const float dt = timer.lap();
            // An error of the audio library must not end the process: the pass is dropped and the
            // next one runs as usual.
            try
            {
                // A throw unwinds the guard inside update, so the manager's lock is free again
                // before the message is logged.
                update(dt);
            }
            catch (const CException& exception)
            {
                logPrint("Sound thread: update failed: %s\n", exception.getMessage().getBuffer());
            }
            catch (const std::exception& exception)
            {
                logPrint("Sound thread: update failed: %s\n", exception.what());
            }
            // Leaves the manager's lock free for other threads between passes and limits the loop
            // to about 100 passes a second. A stop request is noticed after the sleep at the
            // latest, once the running pass has ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void CSound::setListenerRelative(bool relative)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_listenerRelative = relative;
    }

    bool CSound::isListenerRelative()
    {
        return m_listenerRelative.load();
    }

    // The counted pointer is copied under the listener lock, so a setListener on another thread
    // cannot destroy the listener before the caller has its reference. The two locks are taken in
    // the same order as there.
    CRefPtr<CSoundListener> CSound::getListener()
    {
        CCriticalSectionGuard guard(&m_lock);
        std::lock_guard<std::mutex> listenerGuard(m_listenerLock);
        return m_listener;
    }

    // Takes only the listener lock, so it does not wait for a running update pass. On false the
    // caller's state is left untouched.
    bool CSound::getActiveListenerState(SSoundListenerState& state)
    {
        std::lock_guard<std::mutex> listenerGuard(m_listenerLock);
        if (!m_listener)
        {
            return false;
        }
        state = m_listener->getPublished();
        return true;
    }

    float CSound::getSoundSpeed()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_soundSpeed;
    }

    // Read atomically without the manager's lock, so a caller does not have to wait for a whole
    // update pass.
    float CSound::getDopplerScale()
    {
        return m_dopplerScale.load();
    }

    float CSound::getDopplerLimit()
    {
        return m_dopplerLimit.load();
    }

    float CSound::getAuxValue()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_auxValue;
    }

    float CSound::getTime()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_time;
    }

    // Counts the filled slots, since the pool's size can include freed ones: three slots with one
    // emptied give 2.
    std::uint32_t CSound::getAutoReleaseCount()
    {
        CCriticalSectionGuard guard(&m_poolLock);
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < m_autoRelease3D.getSize(); ++i)
        {
            count += m_autoRelease3D[i] ? 1 : 0;
        }
        for (std::uint32_t i = 0; i < m_autoRelease2D.getSize(); ++i)
        {
            count += m_autoRelease2D[i] ? 1 : 0;
        }
        return count;
    }
} // namespace Orvane::Engine
