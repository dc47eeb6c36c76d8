#pragma once

#include "ISound/CSoundListener.h"
#include "Platform/FMOD/FmodStudio.h"

namespace Orvane::Engine
{
    // The listener as listener 0 of the audio library, with a reverb while its decay is above zero.
    class CFMODSoundListener : public CSoundListener
    {
    public:
        CFMODSoundListener() = default;
        ~CFMODSoundListener() override;

        // Sends the published block (at the origin when the manager places sounds relative to it).
        void apply(float dt) override;
        // The generic reverb with the decay (clamped to 20 s); none at zero.
        void setReverbDecay(float seconds) override;

        Fmod::CReverb3D* getReverb() const { return m_reverb; }

    private:
        Fmod::CReverb3D* m_reverb = nullptr;
    };
} // namespace Orvane::Engine
