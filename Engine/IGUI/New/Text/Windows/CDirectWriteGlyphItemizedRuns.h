/*
 * Holds the result of cutting a text into runs of uniform format, script and direction, together
 * with its line breakpoints and character flags. Code that itemizes the text writes through the
 * mutable accessors straight into the arrays, and later readers use the const ones or the base
 * class view. Runs refer to each other by array index, so the links survive growth of the array.
 * The locale and the number substitution are kept beside the runs and can be replaced without
 * touching them.
 */
#pragma once

#include "IGUI/New/Text/CGlyphItemizedRuns.h"
#include "IKernel/Types/CArray.h"
#include "Platform/DWrite/CComRef.h"
#include "Platform/DWrite/DWrite.h"

namespace Orvane::Engine
{
    // One run of itemized text: a span's format refined by the analyses.
    struct SDirectWriteGlyphItemizedRun
    {
        // Ends the chain: a run whose next has this value is the last in text order.
        static constexpr std::uint32_t NoRun = 0xFFFFFFFF;

        // The next run in text order; during itemisation the array is in order of creation.
        std::uint32_t next = NoRun;
        SGlyphRunProperties properties;
        Platform::DWRITE_SCRIPT_ANALYSIS scriptAnalysis{};
        // Bidirectional embedding levels; an odd resolved level reads right to left.
        std::uint8_t explicitLevel = 0;
        std::uint8_t resolvedLevel = 0;
        bool hasNumberSubstitution = false;
    };

    // Character flag bits used to find trimming positions.
    enum class TGlyphCharacterFlag : std::uint8_t
    {
        // The values are single bits, so one byte can carry both: 3 marks a position that suits
        // either kind of trimming.
        WordTrim = 1,
        CharacterTrim = 2,
    };

    class CDirectWriteGlyphItemizedRuns : public CGlyphItemizedRuns
    {
    public:
        CDirectWriteGlyphItemizedRuns(const CUtf16String& localeName,
                                      Platform::CComRef<Platform::IDWriteNumberSubstitution> numberSubstitution)
            : m_localeName(localeName), m_numberSubstitution(std::move(numberSubstitution))
        {
        }

        std::uint32_t getRunCount() const override { return static_cast<std::uint32_t>(m_runs.getSize()); }
        // The index is a place in the array, not a number of steps along next.
        const SGlyphRunProperties& getRun(std::uint32_t index) const override { return m_runs[index].properties; }
        const CUtf16String& getLocaleName() const override { return m_localeName; }

        CArray<SDirectWriteGlyphItemizedRun>& getDWriteRuns() { return m_runs; }
        const CArray<SDirectWriteGlyphItemizedRun>& getDWriteRuns() const { return m_runs; }
        CArray<Platform::DWRITE_LINE_BREAKPOINT>& getBreakpoints() { return m_breakpoints; }
        const CArray<Platform::DWRITE_LINE_BREAKPOINT>& getBreakpoints() const { return m_breakpoints; }
        CArray<std::uint8_t>& getCharacterFlags() { return m_characterFlags; }
        const CArray<std::uint8_t>& getCharacterFlags() const { return m_characterFlags; }
        Platform::IDWriteNumberSubstitution* getNumberSubstitution() const { return m_numberSubstitution.get(); }
        // Runs, breakpoints and flags keep their contents, so results already stored still reflect
        // the earlier locale.
        void setLocale(const CUtf16String& localeName, Platform::CComRef<Platform::IDWriteNumberSubstitution> substitution)
        {
            m_localeName = localeName;
            m_numberSubstitution = std::move(substitution);
        }

    private:
        CArray<SDirectWriteGlyphItemizedRun> m_runs;
        CArray<Platform::DWRITE_LINE_BREAKPOINT> m_breakpoints;
        CArray<std::uint8_t> m_characterFlags;
        CUtf16String m_localeName;
        Platform::CComRef<Platform::IDWriteNumberSubstitution> m_numberSubstitution;
    };
} // namespace Orvane::Engine
