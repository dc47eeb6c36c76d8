/*
 * Feeds the listener's published position, velocity and orientation to FMOD and manages one
 * optional 3D reverb. apply() follows the manager's placement mode, which the 3D sounds read as
 * well, so both sides use the same frame of reference. setReverbDecay() creates the reverb on the
 * first decay above the threshold, reuses it for later values and releases it when the decay falls
 * to the threshold or below.
 */
#include "IFMODSound/CFMODSoundListener.h"

#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISound/SoundChecks.h"

namespace Orvane::Engine
{
    namespace FMODListenerAttributes
    {
        Fmod::SVector toVector(double x, double y, double z)
        {
            return Fmod::SVector{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        }
    }

    CFMODSoundListener::~CFMODSoundListener()
    {
        if (m_reverb != nullptr)
        {
            // Logged rather than checked, because a throw from a destructor would end the program.
            ORVANE_LOG_FMOD(m_reverb->release());
        }
    }

    void CFMODSoundListener::apply(float)
    {
        CCriticalSectionGuard guard(&m_lock);
        auto* manager = dynamic_cast<CFMODSoundManager*>(getManager());
        if (manager == nullptr)
        {
            return;
        }
        Fmod::S3DAttributes attributes;
        // When sounds are placed relative to the listener, position and velocity keep their
        // defaults: the sounds have already subtracted the listener's.
        if (!manager->isListenerRelative())
        {
            attributes.position = FMODListenerAttributes::toVector(m_published.position.x, m_published.position.y,
                                                                   m_published.position.z);
            attributes.velocity = FMODListenerAttributes::toVector(m_published.velocity.x, m_published.velocity.y,
                                                                   m_published.velocity.z);
        }
        const SMatrix44F& orientation = m_published.orientation;
        // Row 2 of the orientation is the forward axis and row 1 the up axis. The library expects
        // both at unit length and at right angles, so the matrix must carry no scale.
        attributes.forward = FMODListenerAttributes::toVector(orientation(2, 0), orientation(2, 1), orientation(2, 2));
        attributes.up = FMODListenerAttributes::toVector(orientation(1, 0), orientation(1, 1), orientation(1, 2));
        ORVANE_CHECK_FMOD(manager->getStudioSystem()->setListenerAttributes(0, &attributes));
    }

    void CFMODSoundListener::setReverbDecay(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        CSoundListener::setReverbDecay(seconds);
        // Tests the value the base class stored, not the argument.
        if (m_reverbDecay <= SoundChecks::Epsilon)
        {
            if (m_reverb != nullptr)
            {
                Fmod::CReverb3D* reverb = m_reverb;
                // Cleared before the checked release, so a throw leaves no stale pointer for the
                // destructor to release again.
                m_reverb = nullptr;
                ORVANE_CHECK_FMOD(reverb->release());
            }
            return;
        }
        auto* manager = dynamic_cast<CFMODSoundManager*>(getManager());
        // Without a manager the decay is only stored; no reverb appears until this is called again
        // with one.
        if (manager == nullptr)
        {
            return;
        }
        if (m_reverb == nullptr)
        {
            ORVANE_CHECK_FMOD(manager->getCoreSystem()->createReverb3D(&m_reverb));
        }
        bool active = false;
        ORVANE_CHECK_FMOD(m_reverb->getActive(&active));
        if (!active)
        {
            ORVANE_CHECK_FMOD(m_reverb->setActive(true));
        }
        // The generic room, with the decay asked for.
        Fmod::SReverbProperties properties;
        // Seconds to milliseconds: 1.5 becomes 1500, and 30 is cut to 20000.
        properties.decayTime = MClamp(m_reverbDecay, 0.0f, 20.0f) * 1000.0f;
        properties.earlyDelay = 7.0f;
        properties.lateDelay = 11.0f;
        properties.hfReference = 5000.0f;
        properties.hfDecayRatio = 83.0f;
        properties.diffusion = 100.0f;
        properties.density = 100.0f;
        properties.lowShelfFrequency = 250.0f;
        properties.lowShelfGain = 0.0f;
        properties.highCut = 14500.0f;
        properties.earlyLateMix = 96.0f;
        properties.wetLevel = -8.0f;
        ORVANE_CHECK_FMOD(m_reverb->setProperties(&properties));
    }
} // namespace Orvane::Engine
