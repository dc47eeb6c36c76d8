/*
 * The DirectWrite form of the glyph factory. It holds one reference to the DirectWrite factory,
 * from which its text analyzers and its font collection are obtained.
 */
#pragma once

#include "IGUI/New/Text/CGlyphFactory.h"
#include "Platform/DWrite/CComRef.h"
#include "Platform/DWrite/DWrite.h"

namespace Orvane::Engine
{
    class CDirectWriteGlyphFactory : public CGlyphFactory
    {
    public:
        // Takes the caller's reference to the factory.
        explicit CDirectWriteGlyphFactory(Platform::CComRef<Platform::IDWriteFactory> factory)
            : m_factory(std::move(factory))
        {
        }

        CRefPtr<CGlyphFormatter> createFormatter() override;
        CRefPtr<CGlyphFontCollection> getSystemFontCollection() override;

        // The caller gets no reference, so the pointer must not be used beyond this object's life.
        Platform::IDWriteFactory* getDWriteFactory() const { return m_factory.get(); }

    private:
        Platform::CComRef<Platform::IDWriteFactory> m_factory;
    };
} // namespace Orvane::Engine
