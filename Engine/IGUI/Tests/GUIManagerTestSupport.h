#pragma once

#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIToolTip.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include "OrvaneTestPaths.h"
#include "UIRenderTestSupport.h"

#include <string>

namespace Orvane::Engine::Testing
{
    // A GUI manager over the recording renderer, with the fixture chevrons under $UI and the DejaVu
    // fonts as the only ones fontconfig knows. m_context is the manager's render context.
    class GUIManagerFixture : public UIRenderFixture
    {
    protected:
        void SetUp() override
        {
            static const std::string fonts = Orvane::Platform::Tests::useTestFonts();
            UIRenderFixture::SetUp();
            CFileUtils::setAlias("UI", ORVANE_TEST_DIR "/Data/UI");
            m_manager = CRefPtr<CGUIManager>::adopt(new CGUIManager(m_renderer, "DejaVu Sans"));
            m_context = m_manager->getRenderContext();
        }
        void _releaseUI() override
        {
            m_manager = nullptr;
            CFileUtils::removeAlias("UI");
        }

        CUIPanel* root() const { return m_manager->getRootPanel(); }
        // A new widget of type T for the manager, placed and added to the root panel's content.
        template <typename T, typename... A> CRefPtr<T> place(SVec2DF position, SVec2DF size, A&&... arguments)
        {
            auto widget = CRefPtr<T>::adopt(new T(m_manager.get(), std::forward<A>(arguments)...));
            widget->Position.setValue(position);
            widget->Size.setValue(size);
            root()->addContent(widget.get());
            return widget;
        }
        // What the client's GUI pass does.
        void renderFrame()
        {
            root()->render(m_context.get());
            if (CUIToolTip* toolTip = m_manager->getToolTip())
            {
                toolTip->render(m_context.get());
            }
            m_context->finish();
        }

        CAliasScope m_aliases;
        CRefPtr<CGUIManager> m_manager;
    };
} // namespace Orvane::Engine::Testing
