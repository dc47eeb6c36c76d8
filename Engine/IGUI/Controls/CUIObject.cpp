/*
 * Implements the widget tree: ownership of children, lazy layout, drawing, per-frame updates and
 * the routing of mouse input. A parent holds strong references to its children, while a child
 * refers to its parent and the manager weakly. Property changes only set dirty bits; layout,
 * called by render, update and the mouse traversals, turns them into absolute positions and
 * onResize calls. Children are drawn first to last but offered mouse input last to first, so the
 * topmost is asked first. Traversals hold a reference to the child they call, since its callbacks
 * may change the list.
 */
#include "IGUI/Controls/CUIObject.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IKernel/Debugging/CException.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // Tree misuse is reported like a failed assertion and the operation goes on.
        void reportUIObjectMisuse(const char* condition, const char* sourceFile, int line)
        {
            logCurrentCallStack();
            logAssertFailure(condition, sourceFile, line);
            breakIntoAttachedDebugger();
        }
    }

    CUIObject::CUIObject(CGUIManager* manager)
        : m_manager(manager), Position(this, CNameTag("CUIObject.Position"), SVec2DF(0.0f, 0.0f)),
          Size(this, CNameTag("CUIObject.Size"), SVec2DF(512.0f, 512.0f)),
          Visible(this, CNameTag("CUIObject.Visible"), true), Active(this, CNameTag("CUIObject.Active"), true)
    {
        // Only a bit is set, so several changes between two layouts are settled in a single pass.
        Position.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtyPosition; });
        Size.addOnChanged([this](CUIProperty*) { m_dirtyFlags |= DirtySize; });
    }

    CUIObject::~CUIObject()
    {
        // Children outliving this object must not keep a link to it.
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            // A link that already names another parent is left as it is.
            if (m_children[i]->m_parent.get() == this)
            {
                m_children[i]->m_parent.reset();
            }
        }
    }

    CGUIManager* CUIObject::getManager() const
    {
        return m_manager.get();
    }

    bool CUIObject::_isInputAllowed() const
    {
        const CGUIManager* manager = m_manager.get();
        // Without a manager nothing can block input, so the object counts as allowed.
        return manager == nullptr || manager->isInputAllowed(this);
    }

    void CUIObject::_replaceContent(CRefPtr<CUIObject>& slot, CUIObject* content)
    {
        if (slot)
        {
            // Keeps the previous content alive until removeChild has finished with it.
            CRefPtr<CUIObject> old = std::move(slot);
            removeChild(old.get());
        }
        slot = content;
        if (content != nullptr)
        {
            addChild(content);
        }
    }

    SVec2DF CUIObject::getChildrenExtent()
    {
        // Starting at (0, 0) keeps children at negative positions from giving a negative extent.
        // Children at (10, 10) sized (50, 20) and at (0, 40) sized (30, 30) end at (60, 30) and
        // (30, 70), so the result is (60, 70).
        SVec2DF extent(0.0f, 0.0f);
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CRefPtr<CUIObject> child = m_children[i];
            // A child's onResize may change its own Size, so it runs before the corner is read.
            child->layout();
            const SVec2DF end = child->Position.getValue() + child->Size.getValue();
            extent = SVec2DF(std::max(extent.x, end.x), std::max(extent.y, end.y));
        }
        return extent;
    }

    void CUIObject::draw(CUIRenderContext* ctx)
    {
        if (m_onRender)
        {
            m_onRender(this, ctx);
        }
    }

    void CUIObject::onUpdate(float dt)
    {
        if (m_onUpdate)
        {
            m_onUpdate(this, dt);
        }
    }

    void CUIObject::layout()
    {
        // Copied and cleared up front, so bits set by onResize further down survive for the next
        // pass. This also ends recursion: a child laid out from onResize may call back into this
        // method, which then finds nothing to do.
        const std::uint32_t flags = m_dirtyFlags;
        m_dirtyFlags = 0;
        CUIObject* parent = m_parent.get();
        if ((flags & DirtyPosition) != 0)
        {
            if (parent != nullptr)
            {
                // The parent must be current first, because this position is built on its own. The
                // climb stops at the first ancestor whose position is not dirty. A parent at (100,
                // 50) and a Position of (10, 5) give (110, 55).
                parent->layout();
                m_absolutePosition = parent->m_absolutePosition + Position.getValue();
                parent->m_dirtyFlags |= DirtyDescendant;
            }
            else
            {
                m_absolutePosition = Position.getValue();
            }
            for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
            {
                // Children are only marked here; each one recomputes its position when its own
                // layout runs, and then marks its children in turn.
                m_children[i]->m_dirtyFlags |= DirtyPosition;
            }
        }
        // The bit climbs one level with each object laid out, so a change deep in the tree can
        // take several passes to reach a distant ancestor.
        if ((flags & DirtyDescendant) != 0 && parent != nullptr)
        {
            parent->m_dirtyFlags |= DirtyDescendant;
        }
        if ((flags & DirtySize) != 0)
        {
            onResize();
            // Fetched again because onResize may have changed the parent.
            if (CUIObject* current = m_parent.get())
            {
                current->m_dirtyFlags |= DirtyDescendant;
            }
        }
    }

    // The child must not be null. It is appended, so it is drawn above its siblings and offered
    // mouse input before them.
    void CUIObject::addChild(CUIObject* child)
    {
        // Held: leaving an earlier parent may drop the last other reference.
        CRefPtr<CUIObject> held(child);
        if (CUIObject* previous = child->m_parent.get())
        {
            reportUIObjectMisuse("child->m_parent == nullptr", ORVANE_SOURCE_FILE, __LINE__);
            // In two child lists it would be drawn and offered input twice.
            previous->removeChild(child);
        }
        m_children.add(held);
        if (child->m_parent.get() != this)
        {
            child->m_parent = this;
        }
        // The absolute position still belongs to the former place in the tree. The bit makes the
        // next layout recompute it and also tell the new parent that its children changed.
        child->m_dirtyFlags |= DirtyPosition;
    }

    void CUIObject::removeChild(CUIObject* child)
    {
        if (child->m_parent.get() != this)
        {
            reportUIObjectMisuse("child->m_parent == this", ORVANE_SOURCE_FILE, __LINE__);
        }
        // The list may own the last reference; without this one, removeAt could destroy the child
        // before its parent link is reset below.
        CRefPtr<CUIObject> held(child);
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i].get() == child)
            {
                m_children.removeAt(i);
                break;
            }
        }
        child->m_parent.reset();
        child->m_dirtyFlags |= DirtyPosition;
    }

    void CUIObject::removeFromParent()
    {
        if (CUIObject* parent = m_parent.get())
        {
            parent->removeChild(this);
        }
    }

    void CUIObject::bringChildToFront(CUIObject* child)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i].get() == child)
            {
                // The last child is already on top. Otherwise A, B, C with A brought forward
                // becomes B, C, A. Order does not affect positions, so no dirty bit is needed.
                if (i + 1 < m_children.getSize())
                {
                    CRefPtr<CUIObject> held(child);
                    m_children.removeAt(i);
                    m_children.add(held);
                }
                return;
            }
        }
    }

    void CUIObject::sendChildToBack(CUIObject* child)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i].get() == child)
            {
                // A, B, C with C sent back becomes C, A, B. A child that is not in the list is
                // ignored.
                if (i > 0)
                {
                    CRefPtr<CUIObject> held(child);
                    m_children.removeAt(i);
                    m_children.insertAt(0, held);
                }
                return;
            }
        }
    }

    void CUIObject::onResize() {}

    void CUIObject::setHover(bool hover, bool recursive)
    {
        m_hover = hover;
        if (recursive)
        {
            for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
            {
                CRefPtr<CUIObject> child = m_children[i];
                child->setHover(hover, true);
            }
        }
    }

    void CUIObject::render(CUIRenderContext* ctx)
    {
        // Children are drawn only from here, so an invisible object hides its whole subtree.
        if (!Visible.getValue())
        {
            return;
        }
        layout();
        const SVec2DF& size = Size.getValue();
        if (!ctx->m_clipRects.isEmpty())
        {
            const SVec4DF clip = ctx->getCurrentClipRect();
            const SVec2DF& abs = m_absolutePosition;
            // The clip holds left, top, right and bottom in the same space as m_absolutePosition.
            // With a left edge of 0, an object at x = -50 that is 40 wide ends at -10 and is
            // skipped along with its children; one that merely touches an edge is still drawn.
            if (abs.x + size.x < clip.x || abs.y + size.y < clip.y || abs.x > clip.z || abs.y > clip.w)
            {
                return;
            }
        }
        const SVec2DF& position = Position.getValue();
        // Translations nest, so only the offset from the parent is added; draw and the children
        // then see this object's corner as (0, 0).
        ctx->pushTranslation(position.x, position.y);
        ctx->pushClipRect(-0.001f, -0.001f, size.x, size.y);
        draw(ctx);
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CRefPtr<CUIObject> child = m_children[i];
            child->render(ctx);
        }
        // Both pops must match the pushes above. The early returns come before any push, so the
        // context stays balanced.
        ctx->popClipRect();
        ctx->popMatrix();
    }

    void CUIObject::_updateChildren(float dt)
    {
        // The size is read on each round, so a child appended by an update is still updated in
        // this frame.
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CRefPtr<CUIObject> child = m_children[i];
            child->update(dt);
        }
    }

    void CUIObject::update(float dt)
    {
        // Layout runs first so the hook sees current positions, and the hook runs before the
        // children so their own update picks up what it changed.
        layout();
        onUpdate(dt);
        _updateChildren(dt);
    }

    bool CUIObject::onChar(std::uint32_t)
    {
        return false;
    }

    bool CUIObject::onKeyDown(std::uint32_t)
    {
        return false;
    }

    bool CUIObject::onKeyUp(std::uint32_t)
    {
        return false;
    }

    bool CUIObject::containsPoint(int x, int y) const
    {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const SVec2DF& size = Size.getValue();
        // An object at x = 100 that is 50 wide contains both 100 and 150, but not 151.
        return m_absolutePosition.x <= fx && fx <= m_absolutePosition.x + size.x && m_absolutePosition.y <= fy &&
               fy <= m_absolutePosition.y + size.y;
    }

    bool CUIObject::onMouseWheel(float delta)
    {
        if (!Visible.getValue())
        {
            return false;
        }
        for (std::uint64_t i = m_children.getSize(); i-- > 0;)
        {
            // A handler may have removed several children, leaving the index past the end; such
            // indexes are skipped until the loop is back inside the list.
            if (i >= m_children.getSize())
            {
                continue;
            }
            CRefPtr<CUIObject> child = m_children[i];
            child->layout();
            // The wheel event carries no cursor position, so visible children are asked wherever
            // they lie until one consumes it.
            if (child->Visible.getValue() && child->onMouseWheel(delta))
            {
                return true;
            }
        }
        return false;
    }

    bool CUIObject::onMouseButtonDown(int button, int x, int y)
    {
        if (!Visible.getValue())
        {
            return false;
        }
        for (std::uint64_t i = m_children.getSize(); i-- > 0;)
        {
            if (i >= m_children.getSize())
            {
                continue;
            }
            CRefPtr<CUIObject> child = m_children[i];
            // containsPoint reads the absolute position, so pending moves must be settled before
            // the test.
            child->layout();
            if (child->Visible.getValue() && child->containsPoint(x, y) && child->onMouseButtonDown(button, x, y))
            {
                return true;
            }
        }
        return false;
    }

    bool CUIObject::onMouseButtonUp(int button, int x, int y)
    {
        if (!Visible.getValue())
        {
            return false;
        }
        for (std::uint64_t i = m_children.getSize(); i-- > 0;)
        {
            if (i >= m_children.getSize())
            {
                continue;
            }
            CRefPtr<CUIObject> child = m_children[i];
            child->layout();
            // The release goes to whatever lies under the cursor now, not to the child that took
            // the press, so a widget can see one without the other.
            if (child->Visible.getValue() && child->containsPoint(x, y) && child->onMouseButtonUp(button, x, y))
            {
                return true;
            }
        }
        return false;
    }

    bool CUIObject::onMouseMove(int x, int y)
    {
        if (!Visible.getValue())
        {
            return false;
        }
        // A blocked or inactive object is still traversed, but false is handed to it and its
        // children as their hover state.
        const bool hover = _isInputAllowed() && Active.getValue();
        setHover(hover, false);
        for (std::uint64_t i = m_children.getSize(); i-- > 0;)
        {
            if (i >= m_children.getSize())
            {
                continue;
            }
            CRefPtr<CUIObject> child = m_children[i];
            child->layout();
            if (child->Visible.getValue() && child->Active.getValue() && child->containsPoint(x, y))
            {
                child->setHover(hover, false);
                if (child->onMouseMove(x, y))
                {
                    return true;
                }
            }
            else
            {
                // Recursive because the move is not forwarded into this child, and its descendants
                // would otherwise keep an outdated hover state.
                child->setHover(false, true);
            }
        }
        return false;
    }

    SVec2DF CUIObject::measure()
    {
        return Size.getValue();
    }

    void CUIObject::centerInParent(const CUIObject* relativeTo)
    {
        const CUIObject* reference = relativeTo != nullptr ? relativeTo : getParent();
        if (reference == nullptr)
        {
            return;
        }
        const SVec2DF& outer = reference->Size.getValue();
        const SVec2DF& own = Size.getValue();
        // Only the sizes count, so the result ignores where the reference itself lies: 800 wide
        // outside and 200 wide inside gives x = 300.
        Position.setValue(SVec2DF(outer.x * 0.5f - own.x * 0.5f, outer.y * 0.5f - own.y * 0.5f));
    }

    void CUIObject::fit(bool width, bool height)
    {
        SVec2DF size = Size.getValue();
        // The base measure returns Size, so fit changes something only where a derived class
        // measures its content. With Size (512, 512) and a natural size of (120, 30), fitting the
        // width alone gives (120, 512).
        const SVec2DF natural = measure();
        if (width)
        {
            size.x = natural.x;
        }
        if (height)
        {
            size.y = natural.y;
        }
        Size.setValue(size);
    }
} // namespace Orvane::Engine
