#pragma once

#include "IGUI/Controls/CUIControl.h"

namespace Orvane::Engine
{
    // A framed container that comes to the front when clicked, can be shown modally (dimming the
    // screen and blocking input everywhere else) and is closed by a flag the manager acts on at its
    // next update. It swallows every click and wheel event that reaches it.
    class CGUIWindow : public CUIControl
    {
    public:
        // Enters the manager's window list; the user adds the window to a parent.
        explicit CGUIWindow(CGUIManager* manager);

        // Both do nothing once the window is closed.
        virtual void addContentChild(CUIObject* child);
        virtual void removeContentChild(CUIObject* child);
        virtual void close();
        virtual void showModal();

        void draw(CUIRenderContext* ctx) override;
        void onResize() override;
        bool onMouseWheel(float delta) override;
        bool onMouseButtonDown(int button, int x, int y) override;
        bool onMouseButtonUp(int button, int x, int y) override;
        SVec2DF measure() override;

        bool isClosed() const { return m_closed; }
        bool isModal() const { return m_modal; }

        CRefPtr<CUIObject> m_content;
        bool m_closed = false;
        bool m_modal = false;
    };
} // namespace Orvane::Engine
