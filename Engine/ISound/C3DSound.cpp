/*
 * Keeps one positioned sound's state, timers and parameters behind a recursive lock, so the
 * methods here can call each other while holding it. Setters write working fields, and commit
 * copies position, velocity, volume and pitch into a second set that the published getters return.
 * play, stop and pause move the state machine and prepare the fade timer, which update then
 * advances. update itself never changes the state, so a transitional state such as Starting is
 * left only through setState.
 */
#include "ISound/C3DSound.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISound/CSound.h"
#include "ISound/SoundChecks.h"

namespace Orvane::Engine
{
    C3DSound::C3DSound(const CString& name) : m_name(name), m_nameTag(name) {}

    // Null when the sound has no manager or one of another type; setAutoRelease tests for that
    // before it uses the pointer.
    CSound* C3DSound::_getSoundManager() const
    {
        return dynamic_cast<CSound*>(getManager());
    }

    void C3DSound::update(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        switch (m_state)
        {
        // A sound that is fading out is still being heard, so its play time runs on together with
        // the fade timer. In the resting states neither timer moves.
        case TSoundState::Starting:
        case TSoundState::Pausing:
        case TSoundState::Stopping:
            m_fadeTime += dt;
            m_playTime += dt;
            break;
        case TSoundState::Playing:
            m_playTime += dt;
            break;
        default:
            break;
        }
    }

    // dt is only the extrapolation step. play and resume pass 0, which publishes the present
    // values without moving the sound.
    void C3DSound::commit(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_extrapolate)
        {
            // The step is added to the working position itself, so steps add up until setPosition
            // replaces the result. With a velocity of 10 along x and a dt of 0.02, each commit
            // moves the sound by 0.2.
            m_position += static_cast<double>(dt) * m_velocity;
        }
        m_publishedPosition = m_position;
        m_publishedVelocity = m_velocity;
        m_publishedVolume = m_volume;
        m_publishedPitch = m_pitch;
    }

    void C3DSound::setState(TSoundState state)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_state = state;
    }

    void C3DSound::setVolume(float volume)
    {
        // Checked before anything is written, so a refused volume leaves the old one in place. An
        // accepted one reaches getPublishedVolume only with the next commit.
        SoundChecks::checkVolume(volume);
        CCriticalSectionGuard guard(&m_lock);
        m_volume = volume;
    }

    float C3DSound::getVolume()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_volume;
    }

    void C3DSound::setLooping(bool looping)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_looping = looping;
    }

    bool C3DSound::isLooping()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_looping;
    }

    void C3DSound::setDistanceRange(const SVec2DF& range)
    {
        // The comparison is negated so that NaN is refused too, since every ordered comparison
        // with NaN is false. Equal ends are accepted, for instance 5 to 5.
        if (!(range.x <= range.y))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid range");
        }
        if (!(range.x >= 0.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Min range cannot be negative");
        }
        CCriticalSectionGuard guard(&m_lock);
        m_distanceRange = range;
    }

    SVec2DF C3DSound::getDistanceRange()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_distanceRange;
    }

    // The three checks together enforce 0 <= x <= y <= 1. A range of 0.5 to 1.2 passes the first
    // and is refused by the second; NaN in either end already fails the first.
    void C3DSound::setNormalizedRange(const SVec2DF& range)
    {
        if (!(range.y >= range.x))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid range");
        }
        if (!(range.y <= 1.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Max range cannot exceed 1.0");
        }
        if (!(range.x >= 0.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Min range cannot be negative");
        }
        CCriticalSectionGuard guard(&m_lock);
        m_normalizedRange = range;
    }

    SVec2DF C3DSound::getNormalizedRange()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_normalizedRange;
    }

    void C3DSound::setPitch(float pitch)
    {
        SoundChecks::checkPitch(pitch);
        CCriticalSectionGuard guard(&m_lock);
        m_pitch = pitch;
    }

    void C3DSound::setPlayTime(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = seconds;
    }

    void C3DSound::play()
    {
        CCriticalSectionGuard guard(&m_lock);
        switch (m_state)
        {
        case TSoundState::Initial:
        case TSoundState::Paused:
        case TSoundState::Stopped:
            // From rest the fade-in begins at its start; the play time is kept, so a paused sound
            // goes on from where it was.
            m_fadeTime = 0.0f;
            setState(TSoundState::Starting);
            break;
        case TSoundState::Pausing:
        case TSoundState::Stopping:
            // The fade turns round at the same loudness.
            m_fadeTime = m_fadeDuration - m_fadeTime;
            setState(TSoundState::Starting);
            break;
        // The state is set again without touching the fade timer: an override of setState is told
        // once more while the running fade-in continues.
        case TSoundState::Starting:
            setState(TSoundState::Starting);
            break;
        case TSoundState::Playing:
            break;
        }
        // Publishes at once, so that a position or volume set just before play is not held back
        // until the next regular commit.
        commit(0.0f);
    }

    void C3DSound::resume()
    {
        CCriticalSectionGuard guard(&m_lock);
        // play would set Starting a second time on a sound that is already fading in, so such a
        // sound, like a playing one, is only published.
        if (m_state != TSoundState::Starting && m_state != TSoundState::Playing)
        {
            play();
            return;
        }
        commit(0.0f);
    }

    void C3DSound::stop()
    {
        CCriticalSectionGuard guard(&m_lock);
        switch (m_state)
        {
        // These states have no fade to run, so the sound goes straight to Stopped and its play
        // time is cleared here.
        case TSoundState::Initial:
        case TSoundState::Paused:
            setState(TSoundState::Stopped);
            m_playTime = 0.0f;
            break;
        case TSoundState::Playing:
            m_fadeTime = 0.0f;
            setState(TSoundState::Stopping);
            break;
        case TSoundState::Starting:
            // Turns the fade-in into a fade-out of equal progress. With a fade of 2 s interrupted
            // after 0.5 s, the timer becomes 1.5, which leaves 0.5 s of fade-out.
            m_fadeTime = m_fadeDuration - m_fadeTime;
            setState(TSoundState::Stopping);
            break;
        // Both states already fade out, so only the goal changes and the timer keeps its value.
        case TSoundState::Pausing:
        case TSoundState::Stopping:
            setState(TSoundState::Stopping);
            break;
        case TSoundState::Stopped:
            break;
        }
    }

    void C3DSound::pause()
    {
        CCriticalSectionGuard guard(&m_lock);
        switch (m_state)
        {
        case TSoundState::Initial:
        case TSoundState::Stopped:
            setState(TSoundState::Paused);
            break;
        case TSoundState::Starting:
            m_fadeTime = m_fadeDuration - m_fadeTime;
            setState(TSoundState::Pausing);
            break;
        case TSoundState::Playing:
            m_fadeTime = 0.0f;
            setState(TSoundState::Pausing);
            break;
        // A stop that is still fading can be turned into a pause; the fade carries on from where
        // it is.
        case TSoundState::Pausing:
        case TSoundState::Stopping:
            setState(TSoundState::Pausing);
            break;
        case TSoundState::Paused:
            break;
        }
    }

    void C3DSound::rewind()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = 0.0f;
    }

    // The caller needs a reference of its own during this call: the one taken out of the manager's
    // pool may be the last, and the guard still has to unlock m_lock afterwards.
    void C3DSound::setAutoRelease(bool autoRelease)
    {
        CCriticalSectionGuard guard(&m_lock);
        CSound* manager = _getSoundManager();
        // The old entry goes before a new one is made, so calling this twice with true leaves one
        // pool entry, not two.
        if (m_autoRelease && manager != nullptr)
        {
            manager->removeAutoRelease3D(static_cast<std::uint32_t>(m_autoReleaseIndex));
            m_autoReleaseIndex = -1;
        }
        m_autoRelease = autoRelease;
        if (autoRelease && manager != nullptr)
        {
            m_autoReleaseIndex = static_cast<std::int32_t>(manager->addAutoRelease3D(this));
        }
    }

    void C3DSound::setVolumeAutoPause(float volume)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Comes first because a refused volume throws, and then the state must not change either.
        setVolume(volume);
        if (m_state == TSoundState::Playing)
        {
            if (volume < SoundChecks::Epsilon)
            {
                pause();
            }
        }
        else if (volume > SoundChecks::Epsilon)
        {
            // Any state other than Playing gets here, so a volume above the threshold also starts
            // a sound that is still Initial or already Stopped.
            resume();
        }
    }

    // The base class knows no event parameters: each lookup gives -1, the setters ignore their
    // values and the getters return 0.
    std::int32_t C3DSound::getParameterIndex(CNameTag)
    {
        return -1;
    }

    void C3DSound::setParameter(CNameTag, float) {}

    void C3DSound::setParameterByIndex(std::int32_t, float) {}

    float C3DSound::getParameter(CNameTag)
    {
        return 0.0f;
    }

    float C3DSound::getParameterByIndex(std::int32_t)
    {
        return 0.0f;
    }

    void C3DSound::setPosition(const SVec3DD& position)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_position = position;
    }

    void C3DSound::setVelocity(const SVec3DD& velocity)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_velocity = velocity;
    }

    // Sets the length of a fade, which getFadeDuration returns. getFadeTime returns the time
    // elapsed in the current fade instead.
    void C3DSound::setFadeTime(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_fadeDuration = seconds;
    }

    float C3DSound::getPlayTime()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_playTime;
    }

    void C3DSound::setExtrapolate(bool extrapolate)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_extrapolate = extrapolate;
    }

    TSoundState C3DSound::getState()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_state;
    }

    SVec3DD C3DSound::getPosition()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_position;
    }

    SVec3DD C3DSound::getVelocity()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_velocity;
    }

    float C3DSound::getPitch()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_pitch;
    }

    bool C3DSound::isAutoRelease()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_autoRelease;
    }

    float C3DSound::getFadeDuration()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_fadeDuration;
    }

    float C3DSound::getFadeTime()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_fadeTime;
    }

    // The lock keeps a commit from changing the vector halfway through the copy. Position and
    // velocity read by two calls can still come from different commits unless the caller holds
    // getLock across both.
    SVec3DD C3DSound::getPublishedPosition()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_publishedPosition;
    }

    SVec3DD C3DSound::getPublishedVelocity()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_publishedVelocity;
    }

    float C3DSound::getPublishedVolume()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_publishedVolume;
    }

    float C3DSound::getPublishedPitch()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_publishedPitch;
    }

    // A sound in Stopping does not qualify yet, so its fade-out can finish before the manager lets
    // it go.
    bool C3DSound::_isReleasable()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_autoRelease && m_state == TSoundState::Stopped;
    }
} // namespace Orvane::Engine
