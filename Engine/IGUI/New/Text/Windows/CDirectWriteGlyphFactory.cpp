/*
 * Sets up DirectWrite and wraps its COM objects in the engine's reference-counted classes.
 * createGlyphFactory makes the factory, which then makes formatters, each with a text analyzer of
 * its own, and wrappers of the system font collection. A failed COM call ends in an empty
 * reference and not in an exception, so callers must test what they get.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFactory.h"

#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontCollection.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFormatter.h"
#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    CRefPtr<CGlyphFactory> createGlyphFactory()
    {
        Platform::IUnknown* factory = nullptr;
        // The shared type lets DirectWrite reuse its cached font data across the factories of the
        // process.
        const Platform::TResult result = Platform::DWriteCreateFactory(
            Platform::DWRITE_FACTORY_TYPE_SHARED, Platform::IDWriteFactory::s_iid, &factory);
        if (Platform::failed(result))
        {
            logPrint("Error: Failed to create Direct Write glyph factory due to error 0x%x.\n",
                     static_cast<unsigned>(result));
            return {};
        }
        // The cast holds because the interface asked for above was IDWriteFactory. The reference
        // from that call passes to the CComRef, so it is not released here.
        return CRefPtr<CGlyphFactory>::adopt(new CDirectWriteGlyphFactory(
            Platform::CComRef<Platform::IDWriteFactory>(static_cast<Platform::IDWriteFactory*>(factory))));
    }

    CRefPtr<CGlyphFormatter> CDirectWriteGlyphFactory::createFormatter()
    {
        Platform::IDWriteTextAnalyzer* analyzer = nullptr;
        const Platform::TResult result = m_factory->CreateTextAnalyzer(&analyzer);
        if (Platform::failed(result))
        {
            logPrint("Error: Failed to create Direct Write glyph analyzer due to error 0x%x.\n",
                     static_cast<unsigned>(result));
            return {};
        }
        return CRefPtr<CGlyphFormatter>::adopt(
            new CDirectWriteGlyphFormatter(this, Platform::CComRef<Platform::IDWriteTextAnalyzer>(analyzer)));
    }

    CRefPtr<CGlyphFontCollection> CDirectWriteGlyphFactory::getSystemFontCollection()
    {
        Platform::IDWriteFontCollection* collection = nullptr;
        // False skips the check for fonts installed or removed since the collection was last
        // built.
        if (Platform::failed(m_factory->GetSystemFontCollection(&collection, false)))
        {
            // Unlike the other two failures, this one is not logged.
            return {};
        }
        return CRefPtr<CGlyphFontCollection>::adopt(new CDirectWriteGlyphFontCollection(
            Platform::CComRef<Platform::IDWriteFontCollection>(collection)));
    }
} // namespace Orvane::Engine
