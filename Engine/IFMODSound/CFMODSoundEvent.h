#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "Platform/FMOD/FmodStudio.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CFMODSoundManager;

    // An event description of a loaded bank, with its parameters by name (without regard to case).
    class CFMODSoundEvent : public CManaged
    {
    public:
        // Throws when no loaded bank has the event.
        CFMODSoundEvent(CFMODSoundManager* manager, const CString& path);

        // A new instance; length gets the event's length in seconds.
        Fmod::CEventInstance* createInstance(float& length) const;
        // -1 when the event has no such parameter.
        std::int32_t getParameterIndex(CNameTag name) const;

        const CString& getPath() const { return m_path; }
        Fmod::CEventDescription* getDescription() const { return m_eventDescr; }
        CFMODSoundManager* getSoundManager() const { return m_manager.get(); }

    private:
        CWeakPtr<CFMODSoundManager> m_manager;
        CString m_path;
        Fmod::CEventDescription* m_eventDescr = nullptr;
        std::unordered_map<std::uint32_t, std::int32_t> m_parameters;
    };
} // namespace Orvane::Engine
