#pragma once

#include "IGUI/New/CBrush.h"
#include "IRenderer/2DRenderer/CPathRenderingBrushTable.h"
#include "IRenderer/2DRenderer/CSvgSolidColorBrush.h"
#include "IKernel/Maths/SColorF.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A solid fill: its Color property drives the path renderer's solid brush.
    class CSolidColorBrush : public CBrush
    {
    public:
        static CRefPtr<CDependencyProperty<SColorF>> ColorProperty;

        // Made through make_dependency_object; Color must be registered.
        explicit CSolidColorBrush(const SColorF& color);
        ~CSolidColorBrush() override;

        int getKnownUIType() const override { return 5; }
        void onPropertyChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase* metadata) override;
        // Every initialised brush has a Color entry.
        void markInitialized() override;

        CSvgSolidColorBrush* getSvgBrush() const { return m_svgBrush.get(); }
        CPathRenderingBrushTable* getBrushTable() const { return m_brushTable.get(); }
        std::uint32_t getBrushFlags() const { return m_brushFlags; }

    private:
        CRefPtr<CSvgSolidColorBrush> m_svgBrush;
        // The renderer's table that holds m_svgBrush, when it has been added to one.
        CRefPtr<CPathRenderingBrushTable> m_brushTable;
        // Bit 0: the colour changed.
        std::uint32_t m_brushFlags = 0;
    };

    // Owner "Orvane.Engine.SolidColorBrush": Color.
    void registerSolidColorBrushProperties();
} // namespace Orvane::Engine
