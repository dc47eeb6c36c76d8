/*
 * Looks up an event's description once and makes playable instances from it. The constructor also
 * maps each parameter's name ID to its index, so later lookups by name need no library call.
 */
#include "IFMODSound/CFMODSoundEvent.h"

#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CFMODSoundEvent::CFMODSoundEvent(CFMODSoundManager* manager, const CString& path)
        : m_manager(manager), m_path(path)
    {
        ORVANE_CHECK_FMOD(manager->getStudioSystem()->getEvent(path.getBuffer(), &m_eventDescr));
        ORVANE_ASSERT(m_eventDescr != nullptr);
        int count = 0;
        ORVANE_CHECK_FMOD(m_eventDescr->getParameterDescriptionCount(&count));
        for (int index = 0; index < count; ++index)
        {
            Fmod::SParameterDescription parameter;
            ORVANE_CHECK_FMOD(m_eventDescr->getParameterDescriptionByIndex(index, &parameter));
            // The index is the library's own, so it can go straight to the instance's by-index
            // calls.
            m_parameters[CNameTag(parameter.name).getID()] = index;
        }
    }

    Fmod::CEventInstance* CFMODSoundEvent::createInstance(float& length) const
    {
        int milliseconds = 0;
        ORVANE_CHECK_FMOD(m_eventDescr->getLength(&milliseconds));
        Fmod::CEventInstance* instance = nullptr;
        ORVANE_CHECK_FMOD(m_eventDescr->createInstance(&instance));
        // Milliseconds to seconds: 2500 becomes 2.5. Written only after both checked calls, so a
        // throw leaves the caller's value as it was.
        length = static_cast<float>(milliseconds) * 0.001f;
        return instance;
    }

    std::int32_t CFMODSoundEvent::getParameterIndex(CNameTag name) const
    {
        const auto found = m_parameters.find(name.getID());
        return found != m_parameters.end() ? found->second : -1;
    }
} // namespace Orvane::Engine
