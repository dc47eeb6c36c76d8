#pragma once

#include "IGUI/Controls/CUITextBlock.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGUIManager;
    class CGUIWindow;
    class CUIBrush;
    class CUIButton;
    class CUIControl;
    class CUIPanel;
} // namespace Orvane::Engine

class CClient;
class CClientMenuManager;

// Makes the in-game menus' widgets in one style: the palette, outlined text, the hover bleep and sizes in the
// 1920 x 1080 reference frame times the menu manager's current UI scale. The caller places what it gets and owns
// it, except dialogs, which are placed here. Main thread only.
class CClientMenuBuilder : public Orvane::Engine::CReferenced
{
public:
    // Text and tool-tip ids that stand for none.
    static constexpr std::uint32_t C_NO_TEXT = 0xFFFFFFFFu;
    static constexpr float C_TOOL_TIP_FONT_SIZE = 24.0f;
    static constexpr float C_BLEEP_VOLUME = 0.25f;
    static constexpr float C_OUTLINE = 0.05f;
    static constexpr float C_SVG_QUALITY = 0.999f;
    // The GUI's scrollbar width at the reference frame's size.
    static constexpr float C_SCROLLBAR_THICKNESS = 24.0f;

    explicit CClientMenuBuilder(CClientMenuManager* menuManager);
    ~CClientMenuBuilder() override;
    CClientMenuBuilder(const CClientMenuBuilder&) = delete;
    CClientMenuBuilder& operator=(const CClientMenuBuilder&) = delete;

    Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> createButton(float width, float height, std::uint32_t textID,
                                                                    std::uint32_t toolTipID);
    // A button whose one child is the SVG image stretched inside a 2-pixel padding.
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> createIconButton(float width, float height,
                                                                        const Orvane::Engine::CString& svgPath);
    // Vertically centred; a font size below 2^-23 takes three quarters of the height.
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock>
    createLabel(float width, float height, std::uint32_t textID, Orvane::Engine::TUITextAlignmentHorizontal alignment,
                float fontSize);
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock>
    createTextLabel(float width, float height, const Orvane::Engine::CString& text,
                    Orvane::Engine::TUITextAlignmentHorizontal horizontal,
                    Orvane::Engine::TUITextAlignmentVertical vertical, float fontSize);
    // An icon and a text in a framed box; the text block is also handed out when asked for.
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel>
    createInfoPanel(float width, float height, const Orvane::Engine::CString& svgPath, std::uint32_t textID,
                    std::uint32_t toolTipID, Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock>* text = nullptr);
    // A window with a title, a description fitted to its text and up to two buttons either side of its centre
    // line, fitted to its content and centred in the GUI root. Not shown; the buttons have no click callback.
    Orvane::Engine::CRefPtr<Orvane::Engine::CGUIWindow>
    createDialog(float width, float height, std::uint32_t titleID, std::uint32_t descriptionID,
                 std::uint32_t firstButtonID, std::uint32_t secondButtonID,
                 Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton>* firstButton = nullptr,
                 Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton>* secondButton = nullptr);

    // The localised text of an id; empty for the two ids that stand for none.
    Orvane::Engine::CString text(std::uint32_t id) const;
    // A new brush of the colour with red, green and blue scaled by k and alpha by alphaFactor.
    static Orvane::Engine::CRefPtr<Orvane::Engine::CUIBrush> brush(const Orvane::Engine::SColorF& color, float k,
                                                                   float alphaFactor = 1.0f);
    // The GUI's default face at the size truncated to whole pixels.
    void setFont(Orvane::Engine::CUITextBlock& block, float size) const;
    // The size, up to the one asked and down to half of it, at which the text fits the width on one line: a
    // label longer than its box is set smaller instead of running over its neighbours or out of its panel.
    float fittingFontSize(const Orvane::Engine::CString& text, float size, float width) const;
    // A one-line block's new text, at three quarters of its height or smaller where it would not fit its width
    // (a text filled in after the block was made, such as a cost).
    void setFittedText(Orvane::Engine::CUITextBlock& block, const Orvane::Engine::CString& text) const;
    // The menu manager's UI scale (1 without one).
    float scale() const;
    // Gives the panel its vertical scrollbar, as thick as the menus' other sizes scale: at the GUI's fixed width a
    // smaller window's bar covered the right of a list's rows (the missions' odds).
    void addVerticalScrollbar(Orvane::Engine::CUIPanel& panel) const;
    static bool isValidID(std::uint32_t id) { return id != 0 && id != C_NO_TEXT; }

    Orvane::Engine::CWeakPtr<CClientMenuManager> m_menuManager;
    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<Orvane::Engine::CGUIManager> m_guiManager;
    Orvane::Engine::SColorF m_primaryColor{0.0f, 0.2f, 1.0f, 1.0f};
    Orvane::Engine::SColorF m_textColor{0.2f, 0.5f, 1.0f, 1.0f};
    Orvane::Engine::SColorF m_highlightColor{0.1f, 1.0f, 0.35f, 1.0f};
    Orvane::Engine::SColorF m_warningColor{1.0f, 0.35f, 0.1f, 1.0f};

private:
    void _addHoverSound(Orvane::Engine::CUIControl& control);
    void _styleButton(Orvane::Engine::CUIButton& button);
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock> _textBlock(float width, float height,
                                                                     const Orvane::Engine::CString& text,
                                                                     Orvane::Engine::TUITextAlignmentHorizontal horizontal,
                                                                     Orvane::Engine::TUITextAlignmentVertical vertical,
                                                                     float fontSize);
};
