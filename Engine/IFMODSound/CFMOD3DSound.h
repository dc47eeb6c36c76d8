#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISound/C3DSound.h"
#include "Platform/FMOD/FmodStudio.h"

namespace Orvane::Engine
{
    class CFMODSoundEvent;
    class CFMODSoundManager;

    // A 3D sound played by one event instance, made when the sound joins the manager.
    class CFMOD3DSound : public C3DSound
    {
    public:
        explicit CFMOD3DSound(const CString& name);
        ~CFMOD3DSound() override;

        // Stops and releases the instance.
        void _onDestroy() override;
        // Joins the manager, then makes a new instance of the manager's event of this name.
        void setManager(CManager* manager) override;
        // Sound thread: timers, the end of the event, fades, placement and the instance's own end.
        void update(float dt) override;
        void setState(TSoundState state) override;
        void setDistanceRange(const SVec2DF& range) override;
        // The timeline goes to at most 99% of the event's length.
        void setPlayTime(float seconds) override;
        void play() override;
        void rewind() override;
        std::uint32_t queryBackEnd() override { return 0; }
        std::int32_t getParameterIndex(CNameTag name) override;
        void setParameter(CNameTag name, float value) override;
        void setParameterByIndex(std::int32_t index, float value) override;
        float getParameter(CNameTag name) override;
        float getParameterByIndex(std::int32_t index) override;

        Fmod::CEventInstance* getInstance() const { return m_instance; }
        // Seconds.
        float getLength() const { return m_length; }

    private:
        CFMODSoundManager* _getFMODManager() const;
        void _releaseInstance();
        void _setDistanceProperties();
        // Position and velocity from the published block and the active listener, then volume and pitch.
        void _place();
        void _applyVolume();

        CRefPtr<CFMODSoundEvent> m_event;
        Fmod::CEventInstance* m_instance = nullptr;
        float m_length = 0.0f;
    };
} // namespace Orvane::Engine
