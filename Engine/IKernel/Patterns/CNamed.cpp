/*
 * Ties an object's lifetime to its registration with the name manager. The constructor settles the
 * name before registering the object under it, and the destructor unregisters it.
 */
#include "IKernel/Patterns/CNamed.h"

#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"

#include <cstdio>

namespace Orvane::Engine
{
    CNamed::CNamed(CNameTag name, CNameTag type)
    {
        if (!name.isEmptyOrUnnamed() && CNameManager::hasLiveObject(name))
        {
            do
            {
                const unsigned int a = static_cast<unsigned int>(Orvane::Engine::rand());
                const unsigned int b = static_cast<unsigned int>(Orvane::Engine::rand());
                // Two 15-bit draws are joined, b above bit 15 and a below it. With a = 1 and b = 2
                // the result is 0x20001, so the name becomes "Unknown_20001"; a name that already
                // has an entry is drawn again.
                const unsigned int drawn = (((b & 0x7FFFu) << 16) + (a & 0x7FFFu)) % 0x40000001u;
                char text[256];
                std::snprintf(text, sizeof(text), "Unknown_%x", drawn);
                name = CNameTag(text);
            } while (CNameManager::hasEntry(name));
        }
        m_name = name;
        CNameManager::_addNamed(this, type);
    }

    CNamed::~CNamed()
    {
        CNameManager::_removeNamed(this);
    }

    void CNamed::reload()
    {
        CNameManager::_reload(this);
    }

    bool CNamed::clearName()
    {
        if (m_name.getID() == CNameTag::UnnamedID)
        {
            return false;
        }
        // An empty name skips the manager. Any other must be given up there first, and a refusal
        // leaves m_name unchanged and the hook uncalled.
        if (m_name.getID() != CNameTag::EmptyID && !CNameManager::_clearName(this))
        {
            return false;
        }
        m_name = CNameTag::fromID(CNameTag::UnnamedID);
        _onNameChanged();
        return true;
    }
} // namespace Orvane::Engine
