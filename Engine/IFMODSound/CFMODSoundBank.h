#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CString.h"
#include "Platform/FMOD/FmodStudio.h"

namespace Orvane::Engine
{
    class CFMODSoundManager;

    // A loaded bank; releasing its last reference unloads it.
    class CFMODSoundBank : public CManaged
    {
    public:
        // Loads the file (aliases resolved); throws when the audio library refuses it.
        CFMODSoundBank(CFMODSoundManager* manager, const CString& path);
        ~CFMODSoundBank() override;
        CFMODSoundBank(const CFMODSoundBank&) = delete;
        CFMODSoundBank& operator=(const CFMODSoundBank&) = delete;

        // The asset path as asked.
        const CString& getPath() const { return m_path; }
        Fmod::CBank* getBank() const { return m_bank; }

    private:
        CWeakPtr<CFMODSoundManager> m_manager;
        CString m_path;
        Fmod::CBank* m_bank = nullptr;
    };
} // namespace Orvane::Engine
