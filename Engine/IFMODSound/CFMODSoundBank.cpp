#include "IFMODSound/CFMODSoundBank.h"

#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"

namespace Orvane::Engine
{
    CFMODSoundBank::CFMODSoundBank(CFMODSoundManager* manager, const CString& path) : m_manager(manager), m_path(path)
    {
        const CString systemPath = CFileUtils::_toSystemPath(CFileName(path).getPath());
        ORVANE_CHECK_FMOD(
            manager->getStudioSystem()->loadBankFile(systemPath.getBuffer(), Fmod::LOAD_BANK_NORMAL, &m_bank));
    }

    CFMODSoundBank::~CFMODSoundBank()
    {
        // The manager releases its banks before the audio system; a bank held past it has nothing to unload.
        if (m_bank != nullptr && m_manager.isAlive())
        {
            ORVANE_LOG_FMOD(m_bank->unload());
        }
    }
} // namespace Orvane::Engine
