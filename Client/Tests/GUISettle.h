#pragma once
// The GUI as frames leave it: updated, then laid out until no change is pending (a change reaches the parents'
// extents one layout later).

#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIPanel.h"

namespace Orvane::Engine::Testing
{
    // Lays the object and its children out; whether anything was still to lay out.
    inline bool layoutTree(CUIObject* object)
    {
        bool pending = object->m_dirtyFlags != 0;
        object->layout();
        for (std::uint64_t i = 0; i < object->getChildren().getSize(); ++i)
        {
            pending = layoutTree(object->getChildren()[i].get()) || pending;
        }
        return pending;
    }

    inline void settleGUI(CGUIManager& gui)
    {
        gui.update(0.0f);
        for (int pass = 0; pass < 16 && layoutTree(gui.getRootPanel()); ++pass)
        {
        }
    }
} // namespace Orvane::Engine::Testing
