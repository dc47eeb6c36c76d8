#pragma once

#include "IGUI/New/Text/IGlyphTextSource.h"
#include "IGUI/New/Text/Windows/ComBase.h"
#include "IKernel/Types/CUtf16String.h"

namespace Orvane::Engine
{
    // Presents an engine text source to the text analyser, with a locale, a reading direction and a
    // number substitution.
    class CDirectWriteTextSource
        : public ComBase<QiList<Platform::IDWriteTextAnalysisSource, QiList<Platform::IUnknown, QiListNil>>>
    {
    public:
        // The source is not counted: the caller keeps it alive. Adds a reference to the substitution.
        CDirectWriteTextSource(IGlyphTextSource& source, const char16_t* localeName,
                               Platform::IDWriteNumberSubstitution* numberSubstitution,
                               Platform::DWRITE_READING_DIRECTION readingDirection);
        ~CDirectWriteTextSource() override;

        Platform::TResult GetTextAtPosition(std::uint32_t position, const char16_t** text,
                                            std::uint32_t* length) override;
        Platform::TResult GetTextBeforePosition(std::uint32_t position, const char16_t** text,
                                                std::uint32_t* length) override;
        Platform::DWRITE_READING_DIRECTION GetParagraphReadingDirection() override;
        Platform::TResult GetLocaleName(std::uint32_t position, std::uint32_t* length,
                                        const char16_t** localeName) override;
        Platform::TResult GetNumberSubstitution(std::uint32_t position, std::uint32_t* length,
                                                Platform::IDWriteNumberSubstitution** numberSubstitution) override;

        const CUtf16String& getLocaleName() const { return m_localeName; }
        Platform::IDWriteNumberSubstitution* getNumberSubstitution() const { return m_numberSubstitution; }

    private:
        IGlyphTextSource& m_source;
        CUtf16String m_localeName;
        Platform::IDWriteNumberSubstitution* m_numberSubstitution;
        Platform::DWRITE_READING_DIRECTION m_readingDirection;
    };
} // namespace Orvane::Engine
