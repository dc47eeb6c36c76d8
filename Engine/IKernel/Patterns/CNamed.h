#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // Base of every object known by name. A real name is registered with the name manager for the
    // object's life; a name already held by a live object is replaced by a drawn "Unknown_%x" one.
    class CNamed : public CManaged
    {
    public:
        CNamed(CNameTag name, CNameTag type);
        ~CNamed() override;

        virtual void _onNameChanged() {}
        // Reloads the object in place through its type's reload step.
        virtual void reload();

        const CNameTag& getName() const { return m_name; }
        // Takes the name away (the object becomes unnamed); false when it already was.
        bool clearName();

    private:
        CNameTag m_name;
    };
} // namespace Orvane::Engine
