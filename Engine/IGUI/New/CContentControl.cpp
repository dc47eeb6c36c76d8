/*
 * Ties a control's Content value to the visual tree. A change of the Content property runs
 * onContentChanged, which first releases the old widget and then claims the new one, so that a
 * widget has at most one visual parent.
 */
#include "IGUI/New/CContentControl.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CRefPtr<CWidget>>> CContentControl::ContentProperty;

    void CContentControl::onContentChanged(CDependencyObject* object, const CDependencyProperty<CRefPtr<CWidget>>*,
                                           const CRefPtr<CWidget>& oldContent, const CRefPtr<CWidget>& newContent)
    {
        // Only widgets are visual parents; any other holder of the value stands for none.
        auto* parent = dynamic_cast<CWidget*>(object);
        if (oldContent)
        {
            // This test also covers an object that is no widget: parent is null then, and either
            // half of the condition raises, so the call through parent below is reached only with
            // a real one.
            if (oldContent->m_visualParent == nullptr || oldContent->m_visualParent != parent)
            {
                ORVANE_RAISE(CInternalErrorException, "Cannot remove a visual child who isn't a child.");
            }
            parent->removeVisualChild(oldContent.get());
        }
        if (newContent)
        {
            // A widget shown elsewhere must be released there before it can become Content here.
            if (newContent->m_visualParent != nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Cannot add a visual child who already has a parent.");
            }
            newContent->m_visualParent = parent;
        }
    }

    void registerContentControlProperties()
    {
        using Content = CRefPtr<CWidget>;
        auto metadata = CRefPtr<CPropertyMetadata<Content>>::adopt(new CPropertyMetadata<Content>(
            2, [](Content& value) { value = nullptr; }, [](Content&) {}, &CContentControl::onContentChanged));
        CContentControl::ContentProperty =
            CDependencyProperty<Content>::registerProperty("Content", "Orvane.Engine.ContentControl", metadata, 0);
    }
} // namespace Orvane::Engine
