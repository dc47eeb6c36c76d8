/*
 * Keeps a brush's Color property and the renderer's solid brush in step: the constructor gives
 * both the same colour, and onPropertyChanged copies later values of Color to the renderer's
 * brush. Both also set bit 0 of m_brushFlags, which nothing in this class clears.
 */
#include "IGUI/New/CSolidColorBrush.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<SColorF>> CSolidColorBrush::ColorProperty;

    CSolidColorBrush::CSolidColorBrush(const SColorF& color)
        : m_svgBrush(CRefPtr<CSvgSolidColorBrush>::adopt(new CSvgSolidColorBrush(color)))
    {
        // Quiet: the object is not initialised yet.
        setValue<SColorF>(ColorProperty.get(), color, 1);
        m_brushFlags |= 1u;
    }

    CSolidColorBrush::~CSolidColorBrush()
    {
        if (m_brushTable)
        {
            // Must run before m_svgBrush is released below, because the table is given that
            // pointer to know which brush to drop.
            m_brushTable->removeBrush(m_svgBrush.get());
            m_brushTable = nullptr;
        }
        m_svgBrush = nullptr;
    }

    void CSolidColorBrush::onPropertyChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase*)
    {
        if (property != ColorProperty.get())
        {
            return;
        }
        m_svgBrush->setColor(getValue<SColorF>(ColorProperty.get()));
        m_brushFlags |= 1u;
    }

    void CSolidColorBrush::markInitialized()
    {
        if (_findValue(ColorProperty->m_id) == nullptr)
        {
            addValue(ColorProperty.get());
        }
        // The base step comes last, so the Color entry already exists when it runs.
        CBrush::markInitialized();
    }

    void registerSolidColorBrushProperties()
    {
        // Flags 8 leave bit 0 clear, so Color is not inherited; the default is opaque black.
        auto metadata = CRefPtr<CPropertyMetadata<SColorF>>::adopt(new CPropertyMetadata<SColorF>(
            8, [](SColorF& value) { value = SColorF(0.0f, 0.0f, 0.0f, 1.0f); }, [](SColorF&) {}, nullptr));
        CSolidColorBrush::ColorProperty =
            CDependencyProperty<SColorF>::registerProperty("Color", "Orvane.Engine.SolidColorBrush", metadata, 0);
    }
} // namespace Orvane::Engine
