/*
 * Builds GUI controls for menus: buttons, icon buttons, text blocks, info panels and dialogs, each
 * fully sized and coloured before it is handed back. Callers give sizes in reference pixels, and
 * each create function multiplies them by the scale it reads when it runs, so a control already
 * made does not follow a later scale or palette change. Captions and labels go through
 * fittingFontSize, which measures the text and picks the font size, and setFont then puts the face
 * on a text block. The larger pieces reuse the smaller ones: info panels and dialogs take their
 * text from _textBlock, and dialogs their buttons from createButton.
 */
#include "Client/Events/CClientMenuBuilder.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIShapeElement.h"
#include "IGUI/Text/CUIFont.h"
#include "IGUI/Text/CUIFontManager.h"
#include "IKernel/Resources/CStringTable.h"
#include "ISound/C2DSound.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Font sizes below this, zero and negative ones included, mean that the caller gave none;
    // _textBlock then derives the size from the height.
    constexpr float C_FONT_SIZE_EPSILON = 1.0f / 8388608.0f;
    const CNameTag g_menuBleep("MenuBleep");

    SVec2DF scaled(float width, float height, float s)
    {
        return SVec2DF(width * s, height * s);
    }
} // namespace

// The client and the GUI manager are taken from the menu manager once, here; a manager that gets
// another one later does not pass it on. A null menu manager leaves all three pointers null, which
// scale, text and the font methods check for.
CClientMenuBuilder::CClientMenuBuilder(CClientMenuManager* menuManager)
    : m_menuManager(menuManager), m_client(menuManager != nullptr ? menuManager->m_client.get() : nullptr),
      m_guiManager(menuManager != nullptr ? menuManager->m_guiManager.get() : nullptr)
{
}

CClientMenuBuilder::~CClientMenuBuilder() = default;

float CClientMenuBuilder::scale() const
{
    const CClientMenuManager* manager = m_menuManager.get();
    return manager != nullptr ? manager->m_uiScale : 1.0f;
}

void CClientMenuBuilder::addVerticalScrollbar(CUIPanel& panel) const
{
    // The thickness is fixed at the scale of this moment: 24 at scale 1, 12 at scale 0.5.
    panel.ScrollbarThickness.setValue(C_SCROLLBAR_THICKNESS * scale());
    panel.HasVerticalScrollbar.setValue(true);
}

CString CClientMenuBuilder::text(std::uint32_t id) const
{
    if (!isValidID(id))
    {
        return CString();
    }
    const CClient* client = m_client.get();
    const CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    // The application's own table wins; the default table serves when there is no client, no
    // application or no table in it.
    const CStringTable* table = application != nullptr && application->m_stringTable != nullptr
                                    ? application->m_stringTable.get()
                                    : CStringTable::getDefault();
    return table != nullptr ? table->lookup(id) : CString();
}

CRefPtr<CUIBrush> CClientMenuBuilder::brush(const SColorF& color, float k, float alphaFactor)
{
    // Nothing is clamped, so a factor above 1 can push a channel past 1: the text colour's blue of
    // 1.0 at k 1.5 becomes 1.5. Alpha has its own factor and does not follow k.
    return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(color.r * k, color.g * k, color.b * k, color.a * alphaFactor)));
}

void CClientMenuBuilder::setFont(CUITextBlock& block, float size) const
{
    CGUIManager* gui = m_guiManager.get();
    // Without a GUI manager or font manager the block keeps the font it has.
    if (gui != nullptr && gui->getFontManager() != nullptr)
    {
        block.Font.setValue(gui->getFontManager()->getDefaultFont(static_cast<int>(size), false, false, 0.0f));
    }
}

// Works in real pixels, so size and width must already carry the UI scale. Example: size 36 and
// width 150 with a text measuring 200 gives floor(36 * 150 / 200) = 27, which is measured in turn.
// The result is not a promise that the text fits: the lower bound, and the last guess after eight
// tries, are returned unmeasured. The early return hands the size back unrounded.
float CClientMenuBuilder::fittingFontSize(const CString& content, float size, float width) const
{
    CGUIManager* gui = m_guiManager.get();
    CUIFontManager* fonts = gui != nullptr ? gui->getFontManager() : nullptr;
    // A text with an argument still to fill in (the credits' count) is measured when it is filled, not here.
    if (fonts == nullptr || content.isEmpty() || content.findNoCase(CString("$(")) >= 0 || !(width > 0.0f) || !(size >= 2.0f))
    {
        return size;
    }
    // The size is at least 2 here, so the lower bound is at least 1 and the search cannot reach a
    // font of size 0.
    const float least = std::floor(size * 0.5f);
    float fitted = std::floor(size);
    // Widths grow about in proportion to the size: one guess from the measure, then a step at a time.
    for (int tries = 0; tries < 8 && fitted > least; ++tries)
    {
        CRefPtr<CUIFont> font = fonts->getDefaultFont(static_cast<int>(fitted), false, false, 0.0f);
        // A missing font measures as 0, which ends the search at the current size.
        const float measured = font != nullptr ? font->measureText(content) : 0.0f;
        if (measured <= width)
        {
            break;
        }
        // The text is wider than a positive width here, so the division is sound. The guess should
        // already be smaller than the current size; the minimum with one step less guarantees
        // progress when float rounding brings it back up, and the maximum stops it at the lower
        // bound.
        fitted = std::max(least, std::min(fitted - 1.0f, std::floor(fitted * width / measured)));
    }
    return fitted;
}

// Reads the block's current size and padding, so both must be set before the call. They are real
// pixels already, hence no scale here: a block 200 by 40 with 5 of padding left and right asks for
// size 30 within a width of 190.
void CClientMenuBuilder::setFittedText(CUITextBlock& block, const CString& content) const
{
    block.Text.setValue(content);
    const SVec2DF& size = block.Size.getValue();
    const SVec4DF& padding = block.Padding.getValue();
    setFont(block, fittingFontSize(content, 0.75f * size.y, size.x - padding.x - padding.z));
}

void CClientMenuBuilder::_addHoverSound(CUIControl& control)
{
    // The callback holds only a weak pointer to the client and nothing of the builder, so a
    // control may outlive both.
    CWeakPtr<CClient> weakClient(m_client.get());
    control.setOnHover(
        [weakClient](CUIControl* hovered)
        {
            CClient* client = weakClient.get();
            // The callback plays only while the control's hover flag is set; a call with the flag
            // clear stays silent.
            if (hovered == nullptr || !hovered->m_hover || client == nullptr || client->m_audioManager == nullptr)
            {
                return;
            }
            CRefPtr<C2DSound> sound = client->m_audioManager->create2DSound(g_menuBleep.getID(), true, true);
            if (sound != nullptr)
            {
                sound->setVolume(C_BLEEP_VOLUME);
            }
        });
}

// The three states differ by brightness: the background takes 5, 10 and 20 percent of the primary
// colour, with alpha unchanged. The clicked text also changes hue, to the highlight colour at
// double strength.
void CClientMenuBuilder::_styleButton(CUIButton& button)
{
    button.NormalBackgroundBrush.setValue(brush(m_primaryColor, 0.05f));
    button.HoverBackgroundBrush.setValue(brush(m_primaryColor, 0.1f));
    button.ClickedBackgroundBrush.setValue(brush(m_primaryColor, 0.2f));
    button.NormalForegroundBrush.setValue(brush(m_textColor, 1.0f));
    button.HoverForegroundBrush.setValue(brush(m_textColor, 1.5f));
    button.ClickedForegroundBrush.setValue(brush(m_highlightColor, 2.0f));
}

CRefPtr<CUIButton> CClientMenuBuilder::createButton(float width, float height, std::uint32_t textID,
                                                    std::uint32_t toolTipID)
{
    const float s = scale();
    auto button = CRefPtr<CUIButton>::adopt(new CUIButton(m_guiManager.get()));
    button->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
    button->Size.setValue(scaled(width, height, s));
    // An id that stands for none leaves the button without a caption.
    if (isValidID(textID))
    {
        // Inside the frame the button draws around it.
        const CString caption = text(textID);
        // For a 192 by 48 button at scale 1 this asks for size 40.8 within a width of 188, so
        // sizes from 40 down to 20 can result.
        button->setText(caption, fittingFontSize(caption, height * 0.85f * s, (width - 4.0f) * s));
    }
    _addHoverSound(*button);
    if (isValidID(toolTipID))
    {
        button->createToolTip(text(toolTipID), C_TOOL_TIP_FONT_SIZE);
    }
    _styleButton(*button);
    return button;
}

CRefPtr<CUIButton> CClientMenuBuilder::createIconButton(float width, float height, const CString& svgPath)
{
    const float s = scale();
    auto button = CRefPtr<CUIButton>::adopt(new CUIButton(m_guiManager.get()));
    button->Padding.setValue(SVec4DF(2.0f * s, 2.0f * s, 2.0f * s, 2.0f * s));
    button->Size.setValue(scaled(width, height, s));
    _addHoverSound(*button);
    _styleButton(*button);
    auto shape = CRefPtr<CUIShapeElement>::adopt(new CUIShapeElement(m_guiManager.get()));
    shape->AutoScale.setValue(true);
    shape->setSvg(svgPath, C_SVG_QUALITY);
    button->setContent(shape.get());
    shape->Position.setValue(SVec2DF(0.0f, 0.0f));
    shape->Size.setValue(scaled(width - 2.0f, height - 2.0f, s));
    return button;
}

// Common base of the labels, the info panel's text and the dialog's texts. Width, height and font
// size come unscaled and are scaled here.
CRefPtr<CUITextBlock> CClientMenuBuilder::_textBlock(float width, float height, const CString& content,
                                                     TUITextAlignmentHorizontal horizontal,
                                                     TUITextAlignmentVertical vertical, float fontSize)
{
    const float s = scale();
    auto block = CRefPtr<CUITextBlock>::adopt(new CUITextBlock(m_guiManager.get()));
    block->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
    block->Size.setValue(scaled(width, height, s));
    block->Text.setValue(content);
    block->HorizontalAlignment.setValue(horizontal);
    block->VerticalAlignment.setValue(vertical);
    // A given size is scaled by itself; a derived one follows the height, so 48 without a font
    // size gives 36 at scale 1.
    const float size = fontSize < C_FONT_SIZE_EPSILON ? 0.75f * height * s : fontSize * s;
    // A block of one line (a label) keeps its text on that line; taller ones wrap it.
    const bool oneLine = height * s < 2.0f * size;
    // One line means less than two font sizes of height: 48 high at size 36 is fitted to the
    // width, while 200 high at size 24 keeps its 24. A derived size always counts as one line for
    // a positive height. A zero width turns the fitting off, which createDialog relies on.
    setFont(*block, oneLine ? fittingFontSize(content, size, width * s) : size);
    block->ForegroundBrush.setValue(brush(m_textColor, 1.0f));
    block->Outline.setValue(C_OUTLINE);
    return block;
}

CRefPtr<CUITextBlock> CClientMenuBuilder::createLabel(float width, float height, std::uint32_t textID,
                                                      TUITextAlignmentHorizontal alignment, float fontSize)
{
    return _textBlock(width, height, text(textID), alignment, TUITextAlignmentVertical::Center, fontSize);
}

CRefPtr<CUITextBlock> CClientMenuBuilder::createTextLabel(float width, float height, const CString& content,
                                                          TUITextAlignmentHorizontal horizontal,
                                                          TUITextAlignmentVertical vertical, float fontSize)
{
    return _textBlock(width, height, content, horizontal, vertical, fontSize);
}

CRefPtr<CUIPanel> CClientMenuBuilder::createInfoPanel(float width, float height, const CString& svgPath,
                                                      std::uint32_t textID, std::uint32_t toolTipID,
                                                      CRefPtr<CUITextBlock>* textOut)
{
    const float s = scale();
    CGUIManager* gui = m_guiManager.get();
    auto panel = CRefPtr<CUIPanel>::adopt(new CUIPanel(gui));
    panel->Padding.setValue(SVec4DF(2.0f * s, 2.0f * s, 2.0f * s, 2.0f * s));
    panel->Size.setValue(scaled(width, height, s));
    // The 0.9 goes into the colour as well as the alpha: the primary colour's blue of 1.0 ends as
    // 0.045 with alpha 0.9.
    panel->BackgroundBrush.setValue(brush(m_primaryColor, 0.05f * 0.9f, 0.9f));
    panel->ForegroundBrush.setValue(brush(m_textColor, 1.0f));
    if (isValidID(toolTipID))
    {
        panel->createToolTip(text(toolTipID), 0.0f);
    }

    const float inner = 1.5f * s;
    auto icon = CRefPtr<CUIShapeElement>::adopt(new CUIShapeElement(gui));
    icon->Padding.setValue(SVec4DF(inner, inner, inner, inner));
    icon->Position.setValue(SVec2DF(0.0f, 0.0f));
    // A square as high as the panel less its 2 pixels of padding above and below: 44 for a height
    // of 48.
    icon->Size.setValue(scaled(height - 4.0f, height - 4.0f, s));
    icon->setSvg(svgPath, C_SVG_QUALITY);
    icon->ForegroundBrush.setValue(brush(m_textColor, 1.0f));
    icon->AutoScale.setValue(true);
    panel->addContent(icon.get());

    // The text takes what the icon's square and a 4-pixel gap leave: in a 300 by 48 panel it
    // starts at 52 and is 248 wide. The font size of 0 selects three quarters of the height, or
    // smaller if the text is too wide.
    CRefPtr<CUITextBlock> label = _textBlock(width - height - 4.0f, height, text(textID), TUITextAlignmentHorizontal::Left,
                                             TUITextAlignmentVertical::Center, 0.0f);
    label->Padding.setValue(SVec4DF(inner, inner, inner, inner));
    label->Position.setValue(SVec2DF((height + 4.0f) * s, 0.0f));
    panel->addContent(label.get());
    // The caller shares the very block inside the panel, so it can change the text later without
    // searching the panel for it.
    if (textOut != nullptr)
    {
        *textOut = label;
    }
    return panel;
}

// Stacks title, description and button row from top to bottom, each placed from the one above. The
// given width sets the text width and the buttons' centre line; the given height is only a
// starting size, since the window is fitted to its content at the end.
CRefPtr<CGUIWindow> CClientMenuBuilder::createDialog(float width, float height, std::uint32_t titleID,
                                                     std::uint32_t descriptionID, std::uint32_t firstButtonID,
                                                     std::uint32_t secondButtonID, CRefPtr<CUIButton>* firstButton,
                                                     CRefPtr<CUIButton>* secondButton)
{
    const float s = scale();
    CGUIManager* gui = m_guiManager.get();
    auto window = CRefPtr<CGUIWindow>::adopt(new CGUIWindow(gui));
    const float padding = 15.0f * s;
    window->Padding.setValue(SVec4DF(padding, padding, padding, padding));
    window->Size.setValue(scaled(width, height, s));
    window->BackgroundBrush.setValue(brush(m_primaryColor, 0.05f));
    window->ForegroundBrush.setValue(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.1f, 0.35f, 1.0f, 0.9f))));
    // Without a GUI manager the window is still built and returned, but it has no parent.
    if (gui != nullptr)
    {
        gui->getRootPanel()->addContent(window.get());
    }
    // The inner width: the window's less its left and right padding.
    const float innerWidth = width * s - 2.0f * padding;

    // Made with zero width and height so that the font stays at 38 times the scale instead of
    // being shrunk to a box; the real size is set below.
    CRefPtr<CUITextBlock> title = _textBlock(0.0f, 0.0f, text(titleID), TUITextAlignmentHorizontal::Center,
                                             TUITextAlignmentVertical::Center, 38.0f);
    title->Position.setValue(SVec2DF(0.0f, 0.0f));
    title->Size.setValue(SVec2DF(innerWidth, 48.0f * s));
    window->addContentChild(title.get());

    CRefPtr<CUITextBlock> description = _textBlock(0.0f, 0.0f, text(descriptionID), TUITextAlignmentHorizontal::Center,
                                                   TUITextAlignmentVertical::Center, 30.0f);
    // It shows the window's foreground.
    description->ForegroundBrush.setValue(CRefPtr<CUIBrush>());
    // The title's 48 pixels and a gap of 16: 64 at scale 1.
    const float descriptionY = 48.0f * s + 16.0f * s;
    description->Position.setValue(SVec2DF(0.0f, descriptionY));
    // A provisional height, the room under the title; the fit that follows replaces it with the
    // height the text needs.
    description->Size.setValue(SVec2DF(innerWidth, (height - 48.0f) * s - 2.0f * padding));
    description->fit(false, true);
    window->addContentChild(description.get());

    // Must be read after the description's fit, or the row would sit below the provisional height.
    // A description fitted to 60 at scale 1 puts the row at 64 + 60 + 16 = 140.
    const float rowY = descriptionY + description->Size.getValue().y + 16.0f * s;
    const auto addButton = [&](std::uint32_t id, bool first, CRefPtr<CUIButton>* out)
    {
        // A button without an id is left out and its out pointer is not touched, so it keeps
        // whatever the caller had in it.
        if (!isValidID(id))
        {
            return;
        }
        CRefPtr<CUIButton> button = createButton(192.0f, 48.0f, id, C_NO_TEXT);
        const float inner = 4.0f * s;
        button->Padding.setValue(SVec4DF(inner, inner, inner, inner));
        // Each button stands 16 pixels off the centre line. With a width of 600 at scale 1 the
        // inner width is 570, so the first starts at 77 and ends at 269, and the second starts at
        // 301. A lone button keeps its side and is not centred.
        const float x = first ? innerWidth * 0.5f - button->Size.getValue().x - 16.0f * s : innerWidth * 0.5f + 16.0f * s;
        button->Position.setValue(SVec2DF(x, rowY));
        window->addContentChild(button.get());
        if (out != nullptr)
        {
            *out = button;
        }
    };
    addButton(firstButtonID, true, firstButton);
    addButton(secondButtonID, false, secondButton);

    // The fit comes before the centring, because the centred position depends on the final size.
    window->fit(true, true);
    window->centerInParent(gui != nullptr ? gui->getRootPanel() : nullptr);
    return window;
}
