#pragma once

#include "IGUI/New/CDependencyObject.h"
#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    // What a control's template makes: the content a control takes as its child.
    class CUIElementTemplate : public CReferenced
    {
    public:
        // The content for the control, or null.
        virtual CRefPtr<CDependencyObject> instantiate(CDependencyObject* owner) = 0;
    };
} // namespace Orvane::Engine
