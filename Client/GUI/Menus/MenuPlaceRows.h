#pragma once

#include "IGUI/Controls/CUITextBlock.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <initializer_list>

namespace Orvane::Engine
{
    class CUIButton;
    class CUIPanel;
} // namespace Orvane::Engine

class CClient;
class CClientMenuBuilder;

// Where the star map and missions pages measure distances from and whose side they colour by: the actor the
// local player controls (the origin when none) and the player's team byte.
struct SMenuViewer
{
    Orvane::Engine::SVec3DD m_position{0.0, 0.0, 0.0};
    std::uint8_t m_teamID = 255;
};
SMenuViewer menuViewer(CClient* client);

// One text of a place row, in reference pixels.
struct SMenuRowCell
{
    float m_x;
    float m_width;
    Orvane::Engine::CString m_text;
    Orvane::Engine::TUITextAlignmentHorizontal m_alignment = Orvane::Engine::TUITextAlignmentHorizontal::Left;
};

// A row of a place list at reference height y: a button (width x 40) holding, in the row colour, the work-in-
// progress icon and the cells. The caller installs the click.
Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> addPlaceRow(CClientMenuBuilder& builder,
                                                               Orvane::Engine::CUIPanel& list, float y, float width,
                                                               const Orvane::Engine::SColorF& color,
                                                               std::initializer_list<SMenuRowCell> cells);

// A panel of the pages' style: padding 5, background the primary colour by k x 0.9 with alpha 0.9, foreground
// the text colour; position and size in window pixels.
Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> createMenuPanel(const CClientMenuBuilder& builder, float k,
                                                                  float x, float y, float width, float height);
