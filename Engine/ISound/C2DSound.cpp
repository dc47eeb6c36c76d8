/*
 * Keeps the playback state, play time and settings of a sound that has no position, all guarded by
 * m_lock. Play, pause and stop mostly request a change by entering Starting, Pausing or Stopping;
 * the step on to Playing, or out of a stop or pause under way, comes from a caller of setState.
 * Update only advances the play time. The lock must be re-entrant, because several methods call
 * others that take it again.
 */
#include "ISound/C2DSound.h"

#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISound/CSound.h"
#include "ISound/SoundChecks.h"

namespace Orvane::Engine
{
    C2DSound::C2DSound(const CString& name) : m_name(name), m_nameTag(name) {}

    // Gives null both when there is no manager and when the manager is not a CSound, so callers
    // have to check.
    CSound* C2DSound::_getSoundManager() const
    {
        return dynamic_cast<CSound*>(getManager());
    }

    void C2DSound::update(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        switch (m_state)
        {
        case TSoundState::Starting:
        case TSoundState::Playing:
        case TSoundState::Pausing:
        case TSoundState::Stopping:
            // Time also runs while a start, pause or stop is under way; in the Initial, Paused and
            // Stopped states it stands still.
            m_playTime += dt;
            break;
        default:
            break;
        }
    }

    void C2DSound::setState(TSoundState state)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_state = state;
    }

    void C2DSound::setVolume(float volume)
    {
        // The check needs only the argument, so it runs before the lock is taken.
        SoundChecks::checkVolume(volume);
        CCriticalSectionGuard guard(&m_lock);
        m_volume = volume;
    }

    float C2DSound::getVolume()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_volume;
    }

    void C2DSound::setLooping(bool looping)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_looping = looping;
    }

    bool C2DSound::isLooping()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_looping;
    }

    void C2DSound::setPitch(float pitch)
    {
        SoundChecks::checkPitch(pitch);
        CCriticalSectionGuard guard(&m_lock);
        m_pitch = pitch;
    }

    void C2DSound::setPlayTime(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = seconds;
    }

    void C2DSound::play()
    {
        CCriticalSectionGuard guard(&m_lock);
        // A sound that is pausing or stopping is sent back to Starting. The play time is kept, so
        // playback is not rewound here.
        if (m_state != TSoundState::Playing)
        {
            setState(TSoundState::Starting);
        }
    }

    void C2DSound::resume()
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_state != TSoundState::Starting && m_state != TSoundState::Playing)
        {
            setState(TSoundState::Starting);
        }
    }

    void C2DSound::stop()
    {
        CCriticalSectionGuard guard(&m_lock);
        // A sound that is not running goes straight to Stopped and is rewound. Any other passes
        // through Stopping and keeps its play time for now.
        switch (m_state)
        {
        case TSoundState::Initial:
        case TSoundState::Paused:
            setState(TSoundState::Stopped);
            m_playTime = 0.0f;
            break;
        case TSoundState::Stopped:
            break;
        default:
            setState(TSoundState::Stopping);
            break;
        }
    }

    void C2DSound::pause()
    {
        CCriticalSectionGuard guard(&m_lock);
        // Even a stopped sound becomes Paused, and one that is stopping turns to Pausing. The play
        // time is left alone.
        switch (m_state)
        {
        case TSoundState::Initial:
        case TSoundState::Stopped:
            setState(TSoundState::Paused);
            break;
        case TSoundState::Paused:
            break;
        default:
            setState(TSoundState::Pausing);
            break;
        }
    }

    void C2DSound::rewind()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = 0.0f;
    }

    void C2DSound::setAutoRelease(bool autoRelease)
    {
        CCriticalSectionGuard guard(&m_lock);
        CSound* manager = _getSoundManager();
        // The old entry is removed before a new one is added, so switching on twice does not leave
        // two entries with the manager.
        if (m_autoRelease && manager != nullptr)
        {
            manager->removeAutoRelease2D(static_cast<std::uint32_t>(m_autoReleaseIndex));
            m_autoReleaseIndex = -1;
        }
        // The flag is stored even without a manager; only the registration is left out.
        m_autoRelease = autoRelease;
        if (autoRelease && manager != nullptr)
        {
            m_autoReleaseIndex = static_cast<std::int32_t>(manager->addAutoRelease2D(this));
        }
    }

    void C2DSound::setPlaying(bool playing)
    {
        CCriticalSectionGuard guard(&m_lock);
        // False acts only on a sound in the Playing state; one still Starting carries on.
        if (m_state == TSoundState::Playing)
        {
            if (!playing)
            {
                pause();
            }
        }
        else if (playing)
        {
            play();
        }
    }

    void C2DSound::setVolumeAutoPause(float volume)
    {
        CCriticalSectionGuard guard(&m_lock);
        setVolume(volume);
        // Volume 0 pauses a playing sound, and a later 0.5 starts it again, from whatever state it
        // is in by then. A volume equal to Epsilon changes no state.
        if (m_state == TSoundState::Playing)
        {
            if (volume < SoundChecks::Epsilon)
            {
                pause();
            }
        }
        else if (volume > SoundChecks::Epsilon)
        {
            play();
        }
    }

    TSoundState C2DSound::getState()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_state;
    }

    float C2DSound::getPitch()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_pitch;
    }

    float C2DSound::getPlayTime()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_playTime;
    }

    bool C2DSound::isAutoRelease()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_autoRelease;
    }

    bool C2DSound::_isReleasable()
    {
        CCriticalSectionGuard guard(&m_lock);
        // Stopping is not enough: the sound must have reached Stopped. Both values are read under
        // one lock, so they belong together.
        return m_autoRelease && m_state == TSoundState::Stopped;
    }
} // namespace Orvane::Engine
