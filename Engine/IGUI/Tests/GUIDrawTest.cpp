// The classic GUI drawn through the Direct3D 11 back end as a GUI pass draws it: the built-in immediate-mode
// technique attached, a pixel projection, no culling, scissor on; a panel's filled rectangle, a line and a
// text block read back at their pixels.

#include "GUIPassTestSupport.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Text/CUIFontManager.h"
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include "ShapeRaster.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class GUIDrawTest : public CDX11RendererDrawTest
        {
        protected:
            static constexpr std::uint32_t Width = 160;
            static constexpr std::uint32_t Height = 100;

            void SetUp() override
            {
                static const std::string fonts = Orvane::Platform::Tests::useTestFonts();
                CDX11RendererDrawTest::SetUp();
                if (HasFatalFailure())
                {
                    return;
                }
                m_manager = CRefPtr<CGUIManager>::adopt(new CGUIManager(m_renderer.get(), "DejaVu Sans"));
            }

            void TearDown() override
            {
                m_manager = nullptr;
                CDX11RendererDrawTest::TearDown();
            }

            template <typename T> CRefPtr<T> place(SVec2DF position, SVec2DF size)
            {
                auto widget = CRefPtr<T>::adopt(new T(m_manager.get()));
                widget->Position.setValue(position);
                widget->Size.setValue(size);
                m_manager->getRootPanel()->addContent(widget.get());
                return widget;
            }

            static CRefPtr<CUIBrush> brush(float r, float g, float b)
            {
                return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(r, g, b, 1.0f)));
            }

            // The GUI pass: screen pixels to clip space, the immediate-mode technique, the root panel, finish.
            std::vector<std::uint8_t> drawFrame()
            {
                const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                bindTarget(Width, Height, clear);
                m_renderer->beginFrame();
                EXPECT_TRUE(drawGUIPass(m_renderer.get(), m_manager.get()));
                m_renderer->endFrame();
                return readTarget();
            }

            CRefPtr<CGUIManager> m_manager;
        };
    } // namespace

    TEST_F(GUIDrawTest, RectanglesLinesAndTextReachThePixels)
    {
        // A red panel over [20, 60) x [10, 40).
        auto panel = place<CUIPanel>(SVec2DF(20, 10), SVec2DF(40, 30));
        panel->BackgroundBrush.setValue(brush(1.0f, 0.0f, 0.0f));
        // A green line along row 50, drawn by a panel of its own from x 5.5 to 150.5.
        auto lineHolder = place<CUIPanel>(SVec2DF(0, 45), SVec2DF(160, 10));
        lineHolder->m_onRender = [](CUIObject*, CUIRenderContext* context)
        {
            context->setBrush(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.0f, 1.0f, 0.0f, 1.0f))).get());
            context->drawLine(5.5f, 5.5f, 150.5f, 5.5f);
        };
        // White text from the left edge of a block at (70, 60), its pen one line height down.
        CRefPtr<CUIFont> font = m_manager->getFontManager()->getDefaultFont(20, false, false, 0.0f);
        ASSERT_TRUE(font);
        auto text = place<CUITextBlock>(SVec2DF(70, 60), SVec2DF(90, 40));
        text->Font.setValue(font);
        text->Text.setValue("GUI");
        text->HorizontalAlignment.setValue(TUITextAlignmentHorizontal::Left);
        text->VerticalAlignment.setValue(TUITextAlignmentVertical::Top);
        text->ForegroundBrush.setValue(brush(1.0f, 1.0f, 1.0f));

        const std::vector<std::uint8_t> pixels = drawFrame();
        ASSERT_EQ(pixels.size(), std::size_t{Width} * Height * 4);
        const std::string failures = log();
        EXPECT_EQ(failures.find("Failed to create input layout"), std::string::npos) << failures;

        // The rectangle: exactly its pixels.
        int wrong = 0;
        for (std::uint32_t y = 0; y < 44; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                const bool inside = x >= 20 && x < 60 && y >= 10 && y < 40;
                const auto seen = pixelAt(pixels, x, y);
                wrong += seen[0] != (inside ? 255 : 0) || seen[1] != 0 || seen[2] != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "filled rectangle";

        // The line: row 50 green between its ends, the rows beside it dark.
        for (std::uint32_t x : {10u, 80u, 145u})
        {
            EXPECT_EQ(pixelAt(pixels, x, 50)[1], 255) << x;
            EXPECT_EQ(pixelAt(pixels, x, 48)[1], 0) << x;
            EXPECT_EQ(pixelAt(pixels, x, 52)[1], 0) << x;
        }

        // The text: the glyph outlines at the pen positions the font gives, rasterised on the CPU.
        Tests::CCoverageMask expected(static_cast<int>(Width), static_cast<int>(Height));
        font->forEachGlyph(
            70.0f, 60.0f + text->getLineHeight(), CString("GUI"),
            [&](float x, float y, int, SUIFontGlyph& glyph, float)
            { expected.addShape(*glyph.m_shape, 1.0, -static_cast<double>(x), -static_cast<double>(y)); },
            1.0f);
        Tests::CCoverageMask drawn(static_cast<int>(Width), static_cast<int>(Height));
        std::size_t covered = 0;
        for (std::uint32_t y = 56; y < Height; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                const auto seen = pixelAt(pixels, x, y);
                drawn[std::size_t{y} * Width + x] = seen[0] == 255 && seen[1] == 255 && seen[2] == 255 ? 1 : 0;
                covered += expected.at(static_cast<int>(x), static_cast<int>(y)) ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 50u);
        EXPECT_GE(Tests::CCoverageMask::iou(drawn, expected), 0.95) << "text";
    }
} // namespace Orvane::Engine::Testing
