#pragma once

#include "IGUI/Controls/CUIProperty.h"
#include "IGUI/Controls/CUIPropertyOwner.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CGUIManager;
    class CUIRenderContext;

    // The base of every classic widget: a rectangle relative to its parent with children drawn in
    // list order (the last on top, and offered input first). Layout is lazy: property changes and
    // tree operations set dirty bits that the next traversal consumes.
    class CUIObject : public CUIPropertyOwner
    {
    public:
        // Dirty bits.
        static constexpr std::uint32_t DirtyPosition = 1;
        static constexpr std::uint32_t DirtySize = 2;
        static constexpr std::uint32_t DirtyDescendant = 4;

        explicit CUIObject(CGUIManager* manager);
        ~CUIObject() override;

        // Draws the object itself; the base runs only the render hook.
        virtual void draw(CUIRenderContext* ctx);
        // Per-frame hook of the object itself.
        virtual void onUpdate(float dt);
        // Brings the absolute position up to date and runs onResize after size changes.
        virtual void layout();
        virtual void addChild(CUIObject* child);
        virtual void removeChild(CUIObject* child);
        virtual void removeFromParent();
        virtual void bringChildToFront(CUIObject* child);
        virtual void sendChildToBack(CUIObject* child);
        virtual void onResize();
        virtual void setHover(bool hover, bool recursive);
        // Drawing traversal: culled against the clip, clipped to the object's rectangle.
        virtual void render(CUIRenderContext* ctx);
        // Per-frame traversal, invisible objects included.
        virtual void update(float dt);
        virtual bool onChar(std::uint32_t code);
        virtual bool onKeyDown(std::uint32_t code);
        virtual bool onKeyUp(std::uint32_t code);
        virtual bool onMouseWheel(float delta);
        virtual bool onMouseButtonDown(int button, int x, int y);
        virtual bool onMouseButtonUp(int button, int x, int y);
        virtual bool onMouseMove(int x, int y);
        // The natural size; the base answers Size.
        virtual SVec2DF measure();
        // Centres the object in relativeTo, or in its parent when that is null.
        virtual void centerInParent(const CUIObject* relativeTo);
        virtual void fit(bool width, bool height);

        // Null when there is none or it has been destroyed.
        CUIObject* getParent() const { return m_parent.get(); }
        CGUIManager* getManager() const;
        const CArray<CRefPtr<CUIObject>>& getChildren() const { return m_children; }
        // All four edges count as inside; the absolute position must be up to date.
        bool containsPoint(int x, int y) const;

        CWeakPtr<CGUIManager> m_manager;
        CWeakPtr<CUIObject> m_parent;
        CArray<CRefPtr<CUIObject>> m_children;
        CUIPropertyValue<SVec2DF> Position;
        CUIPropertyValue<SVec2DF> Size;
        CUIPropertyValue<bool> Visible;
        CUIPropertyValue<bool> Active;
        std::function<void(CUIObject*, CUIRenderContext*)> m_onRender;
        std::function<void(CUIObject*, float)> m_onUpdate;
        SVec2DF m_absolutePosition;
        bool m_hover = false;
        std::uint32_t m_dirtyFlags = 0;

        // The far corner (Position + Size) of the children, each laid out first; (0, 0) without any.
        SVec2DF getChildrenExtent();

    protected:
        // The children's part of update.
        void _updateChildren(float dt);
        // Whether the manager lets this object take hover and clicks now (a modal window may block it).
        bool _isInputAllowed() const;
        // Swaps the single content child held in slot for another (or none).
        void _replaceContent(CRefPtr<CUIObject>& slot, CUIObject* content);
    };
} // namespace Orvane::Engine
