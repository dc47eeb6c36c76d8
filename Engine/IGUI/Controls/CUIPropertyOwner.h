#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CUIProperty;

    // An object whose settings are named UI properties. The properties are members of the object and
    // enter themselves here under their name id; the map does not own them.
    class CUIPropertyOwner : public CReferenced
    {
    public:
        CUIPropertyOwner() = default;
        CUIPropertyOwner(const CUIPropertyOwner&) = delete;
        CUIPropertyOwner& operator=(const CUIPropertyOwner&) = delete;

        // A name already present keeps its first property.
        void registerProperty(CUIProperty* prop);
        // Removes the entry of the property's name, whichever property it holds.
        void unregisterProperty(CUIProperty* prop);

        std::unordered_map<std::uint32_t, CUIProperty*> m_properties;
    };
} // namespace Orvane::Engine
