#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    // The solid colour (red, green, blue, alpha, each 0 to 1) the classic GUI draws with.
    class CUIBrush : public CReferenced
    {
    public:
        explicit CUIBrush(const SVec4DF& color) : m_color(color) {}

        virtual CRefPtr<CUIBrush> clone() const { return CRefPtr<CUIBrush>::adopt(new CUIBrush(m_color)); }

        void setColor(const SVec4DF& color) { m_color = color; }
        const SVec4DF& getColor() const { return m_color; }

        SVec4DF m_color;
    };
} // namespace Orvane::Engine
