#pragma once

#include "IRenderer/2DRenderer/CSvgBrush.h"
#include "IKernel/Maths/SColorF.h"

namespace Orvane::Engine
{
    class CSvgSolidColorBrush : public CSvgBrush
    {
    public:
        explicit CSvgSolidColorBrush(const SColorF& color) : m_color(color) {}

        TSvgBrushType getBrushType() const override { return TSvgBrushType::SolidColor; }

        const SColorF& getColor() const { return m_color; }
        // The owning dependency-property brush writes its Color here whenever it changes.
        void setColor(const SColorF& color) { m_color = color; }

    private:
        SColorF m_color;
    };
} // namespace Orvane::Engine
