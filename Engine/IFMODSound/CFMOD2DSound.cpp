/*
 * Plays one named 2D sound through an FMOD event instance. The manager passed to setManager
 * supplies the event and the instance, and until then there is nothing to sound. State changes go
 * through setState, which passes them on to the instance, while update settles passing states,
 * pushes volume and pitch, and reacts to the instance's end. Methods hold m_lock while calling
 * others that take it again, so the lock has to be re-entrant.
 */
#include "IFMODSound/CFMOD2DSound.h"

#include "IFMODSound/CFMODSoundEvent.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/System/CCriticalSectionGuard.h"

namespace Orvane::Engine
{
    CFMOD2DSound::CFMOD2DSound(const CString& name) : C2DSound(name) {}

    CFMOD2DSound::~CFMOD2DSound()
    {
        CFMOD2DSound::_onDestroy();
    }

    void CFMOD2DSound::_releaseInstance()
    {
        FMODInstances::release(m_instance);
    }

    void CFMOD2DSound::_onDestroy()
    {
        CCriticalSectionGuard guard(&m_lock);
        _releaseInstance();
        m_event = nullptr;
    }

    // Drops the old event and instance first, so a null manager or one of another type leaves the
    // sound without either.
    void CFMOD2DSound::setManager(CManager* manager)
    {
        CCriticalSectionGuard guard(&m_lock);
        C2DSound::setManager(manager);
        m_event = nullptr;
        _releaseInstance();
        auto* fmod = dynamic_cast<CFMODSoundManager*>(manager);
        if (fmod == nullptr)
        {
            return;
        }
        m_event = fmod->getEvent(m_name);
        m_instance = m_event->createInstance(m_length);
        _applyVolume();
    }

    void CFMOD2DSound::_applyVolume()
    {
        if (m_instance == nullptr)
        {
            return;
        }
        float volume = m_volume;
        // Pausing and Stopping keep their volume; only the settled states are muted.
        if (m_state == TSoundState::Paused || m_state == TSoundState::Stopped)
        {
            volume = 0.0f;
        }
        // A volume of 1.5 is sent as 1.0, while the pitch goes out unclamped.
        ORVANE_CHECK_FMOD(m_instance->setVolume(MClamp(volume, 0.0f, 1.0f)));
        ORVANE_CHECK_FMOD(m_instance->setPitch(m_pitch));
    }

    void CFMOD2DSound::update(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        C2DSound::update(dt);
        const bool sounding =
            m_state == TSoundState::Starting || m_state == TSoundState::Playing || m_state == TSoundState::Pausing;
        // Equality counts as the end: a 2 second sound stops once its play time reads 2.0.
        if (!m_looping && sounding && m_length <= m_playTime)
        {
            stop();
        }
        // The else-if chain settles at most one passing state per update.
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
        // Comes after the state has settled, so a sound that has just become Paused is muted in
        // this same update.
        _applyVolume();
        switch (FMODInstances::checkEnd(m_instance, m_state, m_looping))
        {
        // Starts the instance directly, leaving m_state as it is.
        case FMODInstances::TEnd::Restart:
            m_playTime = 0.0f;
            ORVANE_CHECK_FMOD(m_instance->start());
            break;
        case FMODInstances::TEnd::Stop:
            m_playTime = 0.0f;
            setState(TSoundState::Stopped);
            break;
        case FMODInstances::TEnd::None:
            break;
        }
    }

    void CFMOD2DSound::setState(TSoundState state)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Read before the base class call, since the transition needs both the old and the new
        // state.
        const TSoundState from = m_state;
        C2DSound::setState(state);
        FMODInstances::applyTransition(m_instance, from, state);
    }

    void CFMOD2DSound::setPlayTime(float seconds)
    {
        // The counter and the timeline move together, because update compares m_playTime with the
        // length.
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = seconds;
        FMODInstances::setTimeline(m_instance, seconds, m_length);
    }

    void CFMOD2DSound::play()
    {
        CCriticalSectionGuard guard(&m_lock);
        _applyVolume();
        C2DSound::play();
    }

    void CFMOD2DSound::rewind()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_playTime = 0.0f;
        FMODInstances::setTimeline(m_instance, 0.0f, m_length);
    }
} // namespace Orvane::Engine
