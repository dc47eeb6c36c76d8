#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISound/CSound.h"
#include "Platform/FMOD/FmodStudio.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CFMODSoundBank;
    class CFMODSoundEvent;

    // The sound manager over the event-based audio library: it owns the studio system and its core
    // system, the loaded banks and a cache of events, and makes the FMOD listener and sounds.
    class CFMODSoundManager : public CSound
    {
    public:
        // Every library call is checked: a failure throws CInvalidOperationException.
        CFMODSoundManager(std::uint32_t maxChannels, float unitsScale, float dopplerScale, bool profile);
        // Stops the sound thread if it still runs, disposes of every object, releases events and banks,
        // then the library.
        ~CFMODSoundManager() override;

        CSoundListener* createListener() override;
        void destroySound(CSoundListener* listener) override;
        C3DSound* create3DSound(const CString& name) override;
        void destroySound(C3DSound* sound) override;
        C2DSound* create2DSound(const CString& name) override;
        void destroySound(C2DSound* sound) override;
        // The base update under the manager's lock, then the library's update outside it.
        void update(float dt) override;
        void setDopplerScale(float scale) override;
        // A bank already loaded under exactly this path counts as loaded; a missing file is logged
        // and answers false.
        bool loadBank(const CString& path) override;
        // False when no bank has exactly this path.
        bool unloadBank(const CString& path) override;
        // The cached event of exactly this path, else a new one; throws when no bank has it.
        virtual CRefPtr<CFMODSoundEvent> getEvent(const CString& path);

        Fmod::CStudioSystem* getStudioSystem() const { return m_studioSystem; }
        Fmod::CCoreSystem* getCoreSystem() const { return m_coreSystem; }
        float getUnitsScale() const { return m_unitsScale; }
        std::uint32_t getMaxChannels() const { return m_maxChannels; }
        std::uint64_t getBankCount() const { return m_banks.getSize(); }
        std::uint64_t getEventCount();

    private:
        void _releaseLibrary();

        std::uint32_t m_maxChannels;
        Fmod::CStudioSystem* m_studioSystem = nullptr;
        Fmod::CCoreSystem* m_coreSystem = nullptr;
        CArray<CRefPtr<CFMODSoundEvent>> m_events;
        CArray<CRefPtr<CFMODSoundBank>> m_banks;
        float m_unitsScale;
    };
} // namespace Orvane::Engine
