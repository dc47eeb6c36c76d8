/*
 * Files properties under their name id and takes them out again; both steps demand a real name.
 */
#include "IGUI/Controls/CUIPropertyOwner.h"

#include "IGUI/Controls/CUIProperty.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void CUIPropertyOwner::registerProperty(CUIProperty* prop)
    {
        ORVANE_ASSERT(!prop->m_name.isEmptyOrUnnamed());
        // emplace leaves an existing entry alone, where operator[] would replace it.
        m_properties.emplace(prop->m_name.getID(), prop);
    }

    void CUIPropertyOwner::unregisterProperty(CUIProperty* prop)
    {
        ORVANE_ASSERT(!prop->m_name.isEmptyOrUnnamed());
        m_properties.erase(prop->m_name.getID());
    }
} // namespace Orvane::Engine
