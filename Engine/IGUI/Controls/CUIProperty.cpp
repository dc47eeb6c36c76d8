/*
 * Ties a property to its owner by name for as long as it lives and passes value changes on to its
 * callbacks.
 */
#include "IGUI/Controls/CUIProperty.h"

namespace Orvane::Engine
{
    CUIProperty::CUIProperty(CUIPropertyOwner* owner, const CNameTag& name) : m_owner(owner), m_name(name)
    {
        if (owner != nullptr)
        {
            // registerProperty reads m_name, so this call has to come after the initializer list
            // has set it.
            owner->registerProperty(this);
        }
    }

    CUIProperty::~CUIProperty()
    {
        if (CUIPropertyOwner* owner = m_owner.get())
        {
            owner->unregisterProperty(this);
        }
    }

    void CUIProperty::addOnChanged(Callback&& callback)
    {
        m_callbacks.add(std::move(callback));
    }

    void CUIProperty::_runCallbacks()
    {
        for (std::uint64_t i = 0; i < m_callbacks.getSize(); ++i)
        {
            // A copy: a callback that adds callbacks may move the array.
            Callback callback = m_callbacks[i];
            callback(this);
        }
    }
} // namespace Orvane::Engine
