/*
 * Plays a positioned sound through one FMOD event instance. setManager() makes the instance;
 * update() then advances the base timers, turns finished fades into state changes, places the
 * instance against the listener and reacts when the event ends by itself. State changes pass
 * through setState(), which moves the base state first and then drives the instance by the old and
 * new state. The overrides here take m_lock and call one another while holding it, so the lock
 * must be re-entrant.
 */
#include "IFMODSound/CFMOD3DSound.h"

#include "IFMODSound/CFMODSoundEvent.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISound/CSoundListener.h"
#include "ISound/SoundChecks.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace FMOD3DSoundPlacement
    {
        Fmod::SVector toVector(const SVec3DD& vector)
        {
            return Fmod::SVector{static_cast<float>(vector.x), static_cast<float>(vector.y),
                                 static_cast<float>(vector.z)};
        }
    }

    CFMOD3DSound::CFMOD3DSound(const CString& name) : C3DSound(name) {}

    CFMOD3DSound::~CFMOD3DSound()
    {
        // Named with its class because virtual dispatch no longer reaches further down in a
        // destructor. An earlier _onDestroy() does no harm: the instance pointer is null by then
        // and the release does nothing.
        CFMOD3DSound::_onDestroy();
    }

    CFMODSoundManager* CFMOD3DSound::_getFMODManager() const
    {
        return dynamic_cast<CFMODSoundManager*>(getManager());
    }

    void CFMOD3DSound::_releaseInstance()
    {
        FMODInstances::release(m_instance);
    }

    void CFMOD3DSound::_onDestroy()
    {
        CCriticalSectionGuard guard(&m_lock);
        _releaseInstance();
        m_event = nullptr;
    }

    void CFMOD3DSound::setManager(CManager* manager)
    {
        CCriticalSectionGuard guard(&m_lock);
        C3DSound::setManager(manager);
        // The old event and instance go before the manager is looked at, so a null manager, or one
        // of another type, leaves the sound with neither. The other methods treat a null instance
        // as nothing to do.
        m_event = nullptr;
        _releaseInstance();
        CFMODSoundManager* fmod = _getFMODManager();
        if (fmod == nullptr)
        {
            return;
        }
        m_event = fmod->getEvent(m_name);
        m_instance = m_event->createInstance(m_length);
        // Sent at once, so the new instance does not keep the library's default volume and pitch
        // until the first placement.
        _applyVolume();
        _setDistanceProperties();
        bool is3D = false;
        ORVANE_CHECK_FMOD(m_event->getDescription()->is3D(&is3D));
        ORVANE_ASSERT(is3D);
    }

    void CFMOD3DSound::_setDistanceProperties()
    {
        if (m_instance == nullptr)
        {
            return;
        }
        ORVANE_CHECK_FMOD(m_instance->setProperty(Fmod::TEventProperty::MinimumDistance, m_distanceRange.x));
        ORVANE_CHECK_FMOD(m_instance->setProperty(Fmod::TEventProperty::MaximumDistance, m_distanceRange.y));
    }

    void CFMOD3DSound::_applyVolume()
    {
        if (m_instance == nullptr)
        {
            return;
        }
        float volume = m_publishedVolume;
        // Also keeps the division below away from a zero or tiny duration; the volume is then used
        // unfaded.
        if (m_fadeDuration > SoundChecks::Epsilon)
        {
            // At 0.5 s into a 2 s fade this is 0.25: a starting sound plays at 0.25 of its volume,
            // a pausing or stopping one at 0.75.
            const float fade = MClamp(m_fadeTime / m_fadeDuration, 0.0f, 1.0f);
            if (m_state == TSoundState::Starting)
            {
                volume *= fade;
            }
            else if (m_state == TSoundState::Pausing || m_state == TSoundState::Stopping)
            {
                volume *= 1.0f - fade;
            }
        }
        if (m_state == TSoundState::Paused || m_state == TSoundState::Stopped)
        {
            volume = 0.0f;
        }
        volume = MClamp(volume, 0.0f, 1.0f);
        // The volume is a position within the normalized range: 0.25 in a range of 0.2 to 0.8
        // gives 0.75 * 0.2 + 0.25 * 0.8 = 0.35. A volume of 0 gives the range's x.
        volume = (1.0f - volume) * m_normalizedRange.x + volume * m_normalizedRange.y;
        ORVANE_CHECK_FMOD(m_instance->setVolume(volume));
        ORVANE_CHECK_FMOD(m_instance->setPitch(m_publishedPitch));
    }

    void CFMOD3DSound::_place()
    {
        CFMODSoundManager* manager = _getFMODManager();
        if (m_instance == nullptr || manager == nullptr)
        {
            return;
        }
        SSoundListenerState listener;
        // Zeroed first, so that if the call leaves the state untouched, the sound is placed as
        // heard from a resting listener at the origin.
        listener.position = SVec3DD(0.0, 0.0, 0.0);
        listener.velocity = SVec3DD(0.0, 0.0, 0.0);
        manager->getActiveListenerState(listener);
        const SVec3DD relative = m_publishedPosition - listener.position;
        SVec3DD velocity = m_publishedVelocity - listener.velocity;
        const double speed = velocity.length();
        // At zero speed there is no direction to normalize, and dividing would give NaN.
        if (speed > 0.0)
        {
            velocity /= speed;
        }
        // The library's Doppler goes wild near the speed of sound: the relative speed is limited.
        const float limit = std::min(manager->getDopplerLimit(), getDopplerLimit()) * (0.33f / manager->getDopplerScale());
        // Restores the length, cut to the limit, with the direction kept. With limits of 100 and
        // 80 and a Doppler scale of 0.5 the limit is 80 * 0.66 = 52.8: a relative speed of 70
        // becomes 52.8, one of 30 stays 30.
        velocity *= std::min(static_cast<double>(limit), speed);

        Fmod::S3DAttributes attributes;
        // Must match CFMODSoundListener::apply(), which sends no position or velocity in this
        // mode. In the other mode the listener's velocity is added back, so the difference between
        // the two is still the limited one.
        if (manager->isListenerRelative())
        {
            attributes.position = FMOD3DSoundPlacement::toVector(relative);
            attributes.velocity = FMOD3DSoundPlacement::toVector(velocity);
        }
        else
        {
            attributes.position = FMOD3DSoundPlacement::toVector(m_publishedPosition);
            attributes.velocity = FMOD3DSoundPlacement::toVector(listener.velocity + velocity);
        }
        ORVANE_CHECK_FMOD(m_instance->set3DAttributes(&attributes));
        _applyVolume();
    }

    void CFMOD3DSound::update(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        C3DSound::update(dt);
        // Stopping is left out, so stop() is not called again on each update of the fade-out.
        const bool sounding =
            m_state == TSoundState::Starting || m_state == TSoundState::Playing || m_state == TSoundState::Pausing;
        // Ends early by the fade, so that the fade-out ends with the event.
        if (!m_looping && sounding && m_length - m_fadeDuration <= m_playTime)
        {
            // A 10 s event with a 2 s fade gets here from 8 s on.
            stop();
        }
        if (m_fadeDuration <= m_fadeTime)
        {
            if (m_state == TSoundState::Starting)
            {
                setState(TSoundState::Playing);
            }
            else if (m_state == TSoundState::Pausing)
            {
                setState(TSoundState::Paused);
            }
            else if (m_state == TSoundState::Stopping)
            {
                setState(TSoundState::Stopped);
            }
        }
        // After the state changes, so the volume sent belongs to the new state.
        _place();
        switch (FMODInstances::checkEnd(m_instance, m_state, m_looping))
        {
        case FMODInstances::TEnd::Restart:
            m_playTime = 0.0f;
            // Restart is answered only for a non-null instance, so no check is needed here.
            ORVANE_CHECK_FMOD(m_instance->start());
            break;
        case FMODInstances::TEnd::Stop:
            m_playTime = 0.0f;
            // From Starting, Playing or Pausing this sends nothing to the instance, which has
            // already stopped; only the sound's state has to catch up.
            setState(TSoundState::Stopped);
            break;
        case FMODInstances::TEnd::None:
            break;
        }
    }

    void CFMOD3DSound::setState(TSoundState state)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Read before the base call overwrites it: the transition depends on both states.
        const TSoundState from = m_state;
        C3DSound::setState(state);
        FMODInstances::applyTransition(m_instance, from, state);
    }

    void CFMOD3DSound::setDistanceRange(const SVec2DF& range)
    {
        CCriticalSectionGuard guard(&m_lock);
        C3DSound::setDistanceRange(range);
        _setDistanceProperties();
    }

    void CFMOD3DSound::setPlayTime(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = seconds;
        FMODInstances::setTimeline(m_instance, seconds, m_length);
    }

    void CFMOD3DSound::play()
    {
        CCriticalSectionGuard guard(&m_lock);
        // Distances, position and volume are set before the base play(), so the sound does not
        // begin at a stale place.
        _setDistanceProperties();
        _place();
        C3DSound::play();
    }

    void CFMOD3DSound::rewind()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = 0.0f;
        FMODInstances::setTimeline(m_instance, 0.0f, m_length);
    }

    std::int32_t CFMOD3DSound::getParameterIndex(CNameTag name)
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_event ? m_event->getParameterIndex(name) : -1;
    }

    void CFMOD3DSound::setParameter(CNameTag name, float value)
    {
        CCriticalSectionGuard guard(&m_lock);
        // An unknown name, or a sound without an event, gives -1 and the value is dropped without
        // an error.
        const std::int32_t index = getParameterIndex(name);
        if (index >= 0)
        {
            setParameterByIndex(index, value);
        }
    }

    void CFMOD3DSound::setParameterByIndex(std::int32_t index, float value)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_instance != nullptr)
        {
            ORVANE_CHECK_FMOD(m_instance->setParameterByIndex(index, value));
        }
    }

    float CFMOD3DSound::getParameter(CNameTag name)
    {
        CCriticalSectionGuard guard(&m_lock);
        const std::int32_t index = getParameterIndex(name);
        // 0 is also the answer for an unknown parameter or a missing instance, so it does not
        // prove that the parameter exists.
        return index >= 0 ? getParameterByIndex(index) : 0.0f;
    }

    float CFMOD3DSound::getParameterByIndex(std::int32_t index)
    {
        CCriticalSectionGuard guard(&m_lock);
        float value = 0.0f;
        if (m_instance != nullptr)
        {
            ORVANE_CHECK_FMOD(m_instance->getParameterByIndex(index, &value));
        }
        return value;
    }
} // namespace Orvane::Engine
