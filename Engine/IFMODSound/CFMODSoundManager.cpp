/*
 * Runs the FMOD Studio system for the engine: it sets the library up, makes listeners and sounds,
 * loads banks and hands out events. A bank has to be loaded before a sound using its events joins
 * the manager, since joining calls getEvent(), which looks the event up in the library. Events are
 * cached by path and shared between sounds; unloading a bank clears the dead ones from the cache.
 * Teardown runs the other way round, with the library released last.
 */
#include "IFMODSound/CFMODSoundManager.h"

#include "IFMODSound/CFMOD2DSound.h"
#include "IFMODSound/CFMOD3DSound.h"
#include "IFMODSound/CFMODSoundBank.h"
#include "IFMODSound/CFMODSoundEvent.h"
#include "IFMODSound/CFMODSoundListener.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CFileUtils.h"

namespace Orvane::Engine
{
    CFMODSoundManager::CFMODSoundManager(std::uint32_t maxChannels, float unitsScale, float dopplerScale, bool profile)
        : m_maxChannels(maxChannels), m_unitsScale(unitsScale)
    {
        // Set directly, because setDopplerScale() would call the core system, which does not exist
        // yet.
        m_dopplerScale = dopplerScale;
        logPrint("FMOD Initializing..\n");
        try
        {
            ORVANE_CHECK_FMOD(Fmod::CStudioSystem::create(&m_studioSystem, Fmod::STUDIO_VERSION));
            // The core system belongs to the studio system and is never released on its own.
            ORVANE_CHECK_FMOD(m_studioSystem->getCoreSystem(&m_coreSystem));
            // The speaker format and the advanced settings only take effect before initialize(),
            // so they stay ahead of it.
            ORVANE_CHECK_FMOD(m_coreSystem->setSoftwareFormat(0, Fmod::TSpeakerMode::FivePointOne, 0));
            Fmod::SAdvancedSettings settings;
            settings.cbSize = 120;
            // Reads the current settings first, so that writing them back changes just the one
            // field. cbSize must be filled in before the call, since the library checks it.
            ORVANE_CHECK_FMOD(m_coreSystem->getAdvancedSettings(&settings));
            // Works together with INIT_VOL0_BECOMES_VIRTUAL below: voices quieter than this become
            // virtual and cost no mixing.
            settings.vol0VirtualVolume = 0.001f;
            ORVANE_CHECK_FMOD(m_coreSystem->setAdvancedSettings(&settings));
            Fmod::TOutputType output = Fmod::TOutputType::Auto;
            ORVANE_CHECK_FMOD(m_coreSystem->getOutput(&output));
            ORVANE_CHECK_FMOD(m_coreSystem->set3DSettings(dopplerScale, unitsScale, 1.0f));
            std::uint32_t bufferLength = 0;
            int bufferCount = 0;
            ORVANE_CHECK_FMOD(m_coreSystem->getDSPBufferSize(&bufferLength, &bufferCount));
            std::uint32_t coreFlags = Fmod::INIT_VOL0_BECOMES_VIRTUAL;
            if (profile)
            {
                coreFlags |= Fmod::INIT_PROFILE_ENABLE;
            }
            ORVANE_CHECK_FMOD(m_studioSystem->initialize(static_cast<int>(m_maxChannels), Fmod::STUDIO_INIT_NORMAL,
                                                         coreFlags, nullptr));
            ORVANE_ASSERT(output < Fmod::TOutputType::Count);
            logPrint("FMOD Initialized: output type %d (%s) - units scale: %.3f ; doppler scale: %.3f\n",
                     static_cast<int>(output), Fmod::outputTypeName(output), static_cast<double>(unitsScale),
                     static_cast<double>(dopplerScale));
        }
        catch (...)
        {
            // A half-made system would outlive the manager that the caller never gets.
            _releaseLibrary();
            // Passed on to the caller. The destructor does not run for a constructor that throws,
            // so the cleanup has to happen in this handler.
            throw;
        }
    }

    CFMODSoundManager::~CFMODSoundManager()
    {
        // The order matters: the thread stops before its objects go, sounds release their
        // instances while the library lives, and a bank's destructor calls unload(), which needs
        // the studio system.
        stop();
        disposeAll();
        m_events.clear();
        m_banks.clear();
        logPrint("FMOD Uninitialized\n");
        _releaseLibrary();
    }

    void CFMODSoundManager::_releaseLibrary()
    {
        // Null when creating the system failed, or after an earlier call.
        if (m_studioSystem != nullptr)
        {
            m_studioSystem->release();
            m_studioSystem = nullptr;
            m_coreSystem = nullptr;
        }
    }

    CSoundListener* CFMODSoundManager::createListener()
    {
        CCriticalSectionGuard guard(&m_lock);
        return new CFMODSoundListener();
    }

    void CFMODSoundManager::destroySound(CSoundListener* listener)
    {
        CCriticalSectionGuard guard(&m_lock);
        delete listener;
    }

    C3DSound* CFMODSoundManager::create3DSound(const CString& name)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The name doubles as the event path: setManager() passes it to getEvent(). Until then the
        // sound has no instance.
        return new CFMOD3DSound(name);
    }

    void CFMODSoundManager::destroySound(C3DSound* sound)
    {
        CCriticalSectionGuard guard(&m_lock);
        delete sound;
    }

    C2DSound* CFMODSoundManager::create2DSound(const CString& name)
    {
        CCriticalSectionGuard guard(&m_lock);
        return new CFMOD2DSound(name);
    }

    void CFMODSoundManager::destroySound(C2DSound* sound)
    {
        CCriticalSectionGuard guard(&m_lock);
        delete sound;
    }

    void CFMODSoundManager::update(float dt)
    {
        {
            // The inner scope drops the lock before the library's update, so other threads can
            // create sounds or fetch events while that runs.
            CCriticalSectionGuard guard(&m_lock);
            CSound::update(dt);
        }
        ORVANE_CHECK_FMOD(m_studioSystem->update());
    }

    void CFMODSoundManager::setDopplerScale(float scale)
    {
        CSound::setDopplerScale(scale);
        // The call sets all three factors at once, so the units scale is sent again unchanged.
        ORVANE_CHECK_FMOD(m_coreSystem->set3DSettings(scale, m_unitsScale, 1.0f));
    }

    bool CFMODSoundManager::loadBank(const CString& path)
    {
        for (std::uint64_t i = 0; i < m_banks.getSize(); ++i)
        {
            if (m_banks[i]->getPath() == path)
            {
                return true;
            }
        }
        if (!CFileUtils::exists(path))
        {
            logPrint("FMOD Manager: cannot load asset '%s', does not exist\n", path.getBuffer());
            return false;
        }
        // If the library refuses the file, the constructor throws before add(), and no half-loaded
        // bank enters the list.
        m_banks.add(CRefPtr<CFMODSoundBank>::adopt(new CFMODSoundBank(this, path)));
        return true;
    }

    bool CFMODSoundManager::unloadBank(const CString& path)
    {
        for (std::uint64_t i = 0; i < m_banks.getSize(); ++i)
        {
            if (m_banks[i]->getPath() == path)
            {
                // Drops the list's reference; the bank unloads here only if nobody else holds one.
                m_banks.removeAt(i);
                // Events of the unloaded bank are gone from the library: a reload makes them anew.
                CCriticalSectionGuard guard(&m_lock);
                // Counts down so that a removal does not shift entries still to be visited: with
                // three events it visits 2, 1, 0, and with none it does not run.
                for (std::uint64_t e = m_events.getSize(); e-- > 0;)
                {
                    int length = 0;
                    // Used as a probe for a dead description. The result is compared instead of
                    // checked, because a failure is expected here and must not throw.
                    if (m_events[e]->getDescription()->getLength(&length) != Fmod::RESULT_OK)
                    {
                        m_events.removeAt(e);
                    }
                }
                return true;
            }
        }
        return false;
    }

    CRefPtr<CFMODSoundEvent> CFMODSoundManager::getEvent(const CString& path)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            if (m_events[i]->getPath() == path)
            {
                return m_events[i];
            }
        }
        // Throws for an unknown event before anything is cached, so the same path can succeed
        // later, once its bank is loaded.
        CRefPtr<CFMODSoundEvent> event = CRefPtr<CFMODSoundEvent>::adopt(new CFMODSoundEvent(this, path));
        m_events.add(event);
        return event;
    }

    std::uint64_t CFMODSoundManager::getEventCount()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_events.getSize();
    }
} // namespace Orvane::Engine
