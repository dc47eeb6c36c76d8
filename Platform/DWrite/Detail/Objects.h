/*
 * Declares a font face that reaches its font's data through a shared CFontEntry, a number
 * substitution that only carries the three values it was built with, and the maker of the text
 * analyser.
 */
#pragma once
// The stand-in's object classes that the factory and the analyser share.

#include "Platform/DWrite/Detail/CDWriteObject.h"
#include "Platform/DWrite/Detail/FontDatabase.h"

namespace Orvane::Platform::DWriteDetail
{
    class CFontFace final : public CDWriteObject<IDWriteFontFace>
    {
    public:
        explicit CFontFace(std::shared_ptr<CFontEntry> entry) : m_entry(std::move(entry)) {}
        void GetMetrics(DWRITE_FONT_METRICS* metrics) override;
        std::uint16_t GetGlyphCount() override;
        // The entry comes back non-const even from a const face, because getMetrics,
        // getShapingFont and getGlyphCount are non-const. The reference is good only while a
        // shared owner, such as this face, keeps the entry alive.
        CFontEntry& getEntry() const { return *m_entry; }

    private:
        std::shared_ptr<CFontEntry> m_entry;
    };

    class CNumberSubstitution final : public CDWriteObject<IDWriteNumberSubstitution>
    {
    public:
        CNumberSubstitution(DWRITE_NUMBER_SUBSTITUTION_METHOD method, std::u16string locale, bool ignoreUserOverride)
            : m_method(method), m_locale(std::move(locale)), m_ignoreUserOverride(ignoreUserOverride)
        {
        }
        DWRITE_NUMBER_SUBSTITUTION_METHOD getMethod() const { return m_method; }
        const std::u16string& getLocale() const { return m_locale; }
        bool ignoresUserOverride() const { return m_ignoreUserOverride; }

    private:
        DWRITE_NUMBER_SUBSTITUTION_METHOD m_method;
        std::u16string m_locale;
        bool m_ignoreUserOverride;
    };

    // Makes a new text analyser with one reference.
    IDWriteTextAnalyzer* createTextAnalyzer();
} // namespace Orvane::Platform::DWriteDetail
