/*
 * Answers the text analyser's questions about text, locale, reading direction and digits. Text
 * requests go through to the engine source, while the other answers come from values fixed at
 * construction and hold for the whole text. Every callback reports success; the end of the text is
 * shown by a null pointer or a zero length instead.
 */
#include "IGUI/New/Text/Windows/CDirectWriteTextSource.h"

namespace Orvane::Engine
{
    CDirectWriteTextSource::CDirectWriteTextSource(IGlyphTextSource& source, const char16_t* localeName,
                                                   Platform::IDWriteNumberSubstitution* numberSubstitution,
                                                   Platform::DWRITE_READING_DIRECTION readingDirection)
        : m_source(source), m_localeName(localeName != nullptr ? localeName : u""),
          m_numberSubstitution(numberSubstitution), m_readingDirection(readingDirection)
    {
        // The substitution is kept as a raw pointer, so this reference and the Release in the
        // destructor must stay paired.
        if (m_numberSubstitution != nullptr)
        {
            m_numberSubstitution->AddRef();
        }
    }

    CDirectWriteTextSource::~CDirectWriteTextSource()
    {
        if (m_numberSubstitution != nullptr)
        {
            m_numberSubstitution->Release();
        }
    }

    Platform::TResult CDirectWriteTextSource::GetTextAtPosition(std::uint32_t position, const char16_t** text,
                                                                std::uint32_t* length)
    {
        // A position without text is no error to the analyser: null with length 0 tells it that
        // there is nothing more in this direction.
        if (!m_source.getTextAtPosition(position, *text, *length))
        {
            *text = nullptr;
            *length = 0;
        }
        return Platform::TResult::Ok;
    }

    Platform::TResult CDirectWriteTextSource::GetTextBeforePosition(std::uint32_t position, const char16_t** text,
                                                                    std::uint32_t* length)
    {
        if (!m_source.getTextBeforePosition(position, *text, *length))
        {
            *text = nullptr;
            *length = 0;
        }
        return Platform::TResult::Ok;
    }

    Platform::DWRITE_READING_DIRECTION CDirectWriteTextSource::GetParagraphReadingDirection()
    {
        return m_readingDirection;
    }

    Platform::TResult CDirectWriteTextSource::GetLocaleName(std::uint32_t position, std::uint32_t* length,
                                                            const char16_t** localeName)
    {
        // One locale covers everything, so the stretch runs to the end of the text. With 10
        // characters, position 4 gives 6; the test stops position 12 from wrapping to a huge
        // unsigned length.
        const std::uint32_t total = m_source.getLength();
        *length = position < total ? total - position : 0;
        *localeName = m_localeName.getData() != nullptr ? m_localeName.getData() : u"";
        return Platform::TResult::Ok;
    }

    Platform::TResult CDirectWriteTextSource::GetNumberSubstitution(
        std::uint32_t position, std::uint32_t* length, Platform::IDWriteNumberSubstitution** numberSubstitution)
    {
        const std::uint32_t total = m_source.getLength();
        *length = position < total ? total - position : 0;
        if (m_numberSubstitution != nullptr)
        {
            // The out pointer carries a reference of its own, which the receiver releases.
            m_numberSubstitution->AddRef();
        }
        *numberSubstitution = m_numberSubstitution;
        return Platform::TResult::Ok;
    }
} // namespace Orvane::Engine
