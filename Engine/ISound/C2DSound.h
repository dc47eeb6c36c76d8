#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "ISound/TSoundState.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CSound;

    // A sound without a place: one instance of an audio event, with the play states but no fades.
    // The sound thread reads its volume and pitch under its lock.
    class C2DSound : public CManaged
    {
    public:
        explicit C2DSound(const CString& name);
        ~C2DSound() override = default;
        C2DSound(const C2DSound&) = delete;
        C2DSound& operator=(const C2DSound&) = delete;

        // Advances the play timer.
        virtual void update(float dt);
        // Stores the state; the back end reacts to the transition. Callers hold the lock.
        virtual void setState(TSoundState state);
        // 0 to 1; anything else throws CInvalidArgumentException.
        virtual void setVolume(float volume);
        virtual float getVolume();
        virtual void setLooping(bool looping);
        virtual bool isLooping();
        // Strictly positive.
        virtual void setPitch(float pitch);
        virtual void setPlayTime(float seconds);
        virtual void play();
        virtual void stop();
        virtual void pause();
        virtual void rewind();
        virtual void resume();
        // Hands a reference to the manager, which releases the sound once it has stopped.
        virtual void setAutoRelease(bool autoRelease);
        // false pauses a playing sound; true plays any other.
        virtual void setPlaying(bool playing);
        // Sets the volume, pausing a playing sound at 0 and playing a silent one above it.
        virtual void setVolumeAutoPause(float volume);

        const CString& getName() const { return m_name; }
        CNameTag getNameTag() const { return m_nameTag; }
        TSoundState getState();
        float getPitch();
        float getPlayTime();
        bool isAutoRelease();
        std::recursive_mutex* getLock() { return &m_lock; }

        // True (under the lock) when the sound is marked for automatic release and has stopped.
        bool _isReleasable();

    protected:
        CSound* _getSoundManager() const;

        CString m_name;
        CNameTag m_nameTag;
        bool m_autoRelease = false;
        std::int32_t m_autoReleaseIndex = -1;
        float m_volume = 1.0f;
        float m_pitch = 1.0f;
        bool m_looping = false;
        TSoundState m_state = TSoundState::Initial;
        float m_playTime = 0.0f;
        std::recursive_mutex m_lock;
    };
} // namespace Orvane::Engine
