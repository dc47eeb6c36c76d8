/*
 * Declares a 2D sound that overrides the base sound's life cycle, state and timeline calls, and
 * keeps the event reference, the playing instance and the length together.
 */
#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISound/C2DSound.h"
#include "Platform/FMOD/FmodStudio.h"

namespace Orvane::Engine
{
    class CFMODSoundEvent;
    class CFMODSoundManager;

    // A 2D sound played by one event instance, made when the sound joins the manager.
    class CFMOD2DSound : public C2DSound
    {
    public:
        explicit CFMOD2DSound(const CString& name);
        ~CFMOD2DSound() override;

        void _onDestroy() override;
        void setManager(CManager* manager) override;
        void update(float dt) override;
        void setState(TSoundState state) override;
        void setPlayTime(float seconds) override;
        void play() override;
        void rewind() override;

        Fmod::CEventInstance* getInstance() const { return m_instance; }
        float getLength() const { return m_length; }

    private:
        void _releaseInstance();
        void _applyVolume();

        CRefPtr<CFMODSoundEvent> m_event;
        // A raw pointer, so nothing releases it automatically. It starts null, so getInstance()
        // can answer null.
        Fmod::CEventInstance* m_instance = nullptr;
        float m_length = 0.0f;
    };
} // namespace Orvane::Engine
