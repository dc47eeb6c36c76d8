#pragma once

#include "IGUI/New/CControl.h"

namespace Orvane::Engine
{
    // A control showing one widget, its Content, as its visual child.
    class CContentControl : public CControl
    {
    public:
        static CRefPtr<CDependencyProperty<CRefPtr<CWidget>>> ContentProperty;

        // The Content change callback: the old content's visual parent is cleared (it must be this
        // object), then the new content's is set (it must have none).
        static void onContentChanged(CDependencyObject* object, const CDependencyProperty<CRefPtr<CWidget>>* property,
                                     const CRefPtr<CWidget>& oldContent, const CRefPtr<CWidget>& newContent);
    };

    // Owner "Orvane.Engine.ContentControl": Content.
    void registerContentControlProperties();
} // namespace Orvane::Engine
