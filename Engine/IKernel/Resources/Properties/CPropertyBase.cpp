/*
 * Ties a property's lifetime to its owner's registry: construction hashes the name, registers the
 * object and settles its authority flag, and destruction unregisters it.
 */
#include "IKernel/Resources/Properties/CPropertyBase.h"

#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/PropertyAssert.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    CPropertyBase::CPropertyBase(CPropertyOwner* parent, const CString& name, std::uint32_t size,
                                 std::uint32_t flags)
        : m_parent(parent)
        , m_nameHash(CNameTag(name).getID())
        , m_size(size)
        , m_flags(flags)
        , m_name(name)
    {
        ORVANE_PROPERTY_ASSERT(parent != nullptr, "parent != nullptr");
        // The derived part is not built yet, so the owner can keep this pointer but must not call
        // the pure virtuals through it here.
        m_parent->_addProperty(this);
        if ((m_flags & C_FLAG_REPLICATED) != 0)
        {
            CPropertyManager* manager = _getManager();
            if (manager != nullptr && manager->isAuthority())
            {
                m_flags |= C_FLAG_AUTHORITY;
            }
            else
            {
                // Overrides what the caller passed: with no manager, flags 0x6 become 0x4.
                // Properties without C_FLAG_REPLICATED keep their authority bit as given.
                m_flags &= ~C_FLAG_AUTHORITY;
            }
        }
    }

    CPropertyBase::~CPropertyBase()
    {
        if (m_parent != nullptr)
        {
            m_parent->_removeProperty(this);
        }
    }

    CPropertyManager* CPropertyBase::_getManager() const
    {
        return m_parent != nullptr ? m_parent->getPropertyManager() : nullptr;
    }
}
