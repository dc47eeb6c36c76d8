#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "ISound/TSoundState.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CSound;

    // A positioned sound: one instance of an audio event, with the play-state machine, fades and
    // timers. The main thread's setters write the main block under the sound's lock; the sound thread
    // reads only the published block, which commit copies over.
    class C3DSound : public CManaged
    {
    public:
        explicit C3DSound(const CString& name);
        ~C3DSound() override = default;
        C3DSound(const C3DSound&) = delete;
        C3DSound& operator=(const C3DSound&) = delete;

        // Advances the play and fade timers.
        virtual void update(float dt);
        // Publishes position, velocity, volume and pitch (after extrapolating the position).
        virtual void commit(float dt);
        // Stores the state; the back end reacts to the transition. Callers hold the lock.
        virtual void setState(TSoundState state);
        // 0 to 1; anything else throws CInvalidArgumentException.
        virtual void setVolume(float volume);
        virtual float getVolume();
        virtual void setLooping(bool looping);
        virtual bool isLooping();
        // Distances at which attenuation starts and ends.
        virtual void setDistanceRange(const SVec2DF& range);
        virtual SVec2DF getDistanceRange();
        // The range, within 0 to 1, that the volume is mapped into for the audio library.
        virtual void setNormalizedRange(const SVec2DF& range);
        virtual SVec2DF getNormalizedRange();
        // Strictly positive.
        virtual void setPitch(float pitch);
        virtual void setPlayTime(float seconds);
        virtual void play();
        virtual void stop();
        virtual void pause();
        virtual void rewind();
        virtual void resume();
        virtual std::uint32_t queryBackEnd() = 0;
        // Hands a reference to the manager, which releases the sound once it has stopped.
        virtual void setAutoRelease(bool autoRelease);
        // Sets the volume, pausing a playing sound at 0 and resuming a silent one above it.
        virtual void setVolumeAutoPause(float volume);
        // -1 when the event has no such parameter.
        virtual std::int32_t getParameterIndex(CNameTag name);
        virtual void setParameter(CNameTag name, float value);
        virtual void setParameterByIndex(std::int32_t index, float value);
        virtual float getParameter(CNameTag name);
        virtual float getParameterByIndex(std::int32_t index);

        void setPosition(const SVec3DD& position);
        void setVelocity(const SVec3DD& velocity);
        // Length of fades in seconds.
        void setFadeTime(float seconds);
        float getPlayTime();
        void setExtrapolate(bool extrapolate);
        // Limit factor on the relative speed given to the audio library for Doppler.
        void setDopplerLimit(float limit) { m_dopplerLimit.store(limit, std::memory_order_relaxed); }
        float getDopplerLimit() const { return m_dopplerLimit.load(std::memory_order_relaxed); }

        const CString& getName() const { return m_name; }
        CNameTag getNameTag() const { return m_nameTag; }
        TSoundState getState();
        SVec3DD getPosition();
        SVec3DD getVelocity();
        float getPitch();
        bool isAutoRelease();
        float getFadeDuration();
        float getFadeTime();
        SVec3DD getPublishedPosition();
        SVec3DD getPublishedVelocity();
        float getPublishedVolume();
        float getPublishedPitch();
        std::recursive_mutex* getLock() { return &m_lock; }

        // True (under the lock) when the sound is marked for automatic release and has stopped.
        bool _isReleasable();

    protected:
        CSound* _getSoundManager() const;

        CString m_name;
        CNameTag m_nameTag;
        SVec3DD m_publishedPosition;
        SVec3DD m_publishedVelocity;
        float m_publishedVolume = 1.0f;
        float m_publishedPitch = 1.0f;
        SVec3DD m_position;
        SVec3DD m_velocity;
        float m_volume = 1.0f;
        float m_pitch = 1.0f;
        bool m_looping = false;
        SVec2DF m_distanceRange{1.0f, 100.0f};
        SVec2DF m_normalizedRange{0.0f, 1.0f};
        TSoundState m_state = TSoundState::Initial;
        bool m_autoRelease = false;
        std::int32_t m_autoReleaseIndex = -1;
        float m_playTime = 0.0f;
        float m_fadeDuration = 0.0f;
        float m_fadeTime = 0.0f;
        std::recursive_mutex m_lock;
        bool m_extrapolate = false;
        std::atomic<float> m_dopplerLimit{1000000.0f};
    };
} // namespace Orvane::Engine
