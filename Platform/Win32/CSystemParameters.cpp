/*
 * Answers a small set of system settings queries from fixed defaults, fontconfig and optional test
 * settings. Each query first takes a copy of the test settings, and a field left unset there falls
 * back to its default. The accessibility records are separate: they live in this process, and the
 * set actions overwrite them for later get actions. One mutex guards the test settings and these
 * records.
 */
#include "Platform/Win32/CSystemParameters.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <mutex>

namespace Orvane::Platform
{
    namespace
    {
        std::mutex s_mutex;
        std::optional<CSystemParameters::STestSettings> s_testSettings;
        // Any non-null value serves: the screen context is not an object of its own here.
        int s_screenContext = 0;

        std::string defaultSansFace()
        {
            // The static initialiser runs once, even with several threads calling, so fontconfig
            // is asked a single time. A failure leaves the name empty, and that empty result is
            // kept as well.
            static const std::string face = [] {
                std::string result;
                if (FcInit() == FcFalse)
                {
                    return result;
                }
                FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
                if (pattern == nullptr)
                {
                    return result;
                }
                // Both substitutions must come before the match: they add the configured aliases
                // and the default values that FcFontMatch expects in the pattern.
                FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult matchResult = FcResultNoMatch;
                if (FcPattern* match = FcFontMatch(nullptr, pattern, &matchResult))
                {
                    FcChar8* family = nullptr;
                    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
                    {
                        // The family string belongs to the match, so it is copied before the match
                        // is destroyed.
                        result = reinterpret_cast<const char*>(family);
                    }
                    FcPatternDestroy(match);
                }
                FcPatternDestroy(pattern);
                return result;
            }();
            return face;
        }

        void fillFont(SLogFontA& font, const CSystemParameters::STestSettings& settings)
        {
            font = SLogFontA();
            // A negative height gives the character height rather than the cell height, so -12
            // means 12 pixels.
            font.lfHeight = settings.messageFontHeight.value_or(-12);
            font.lfWeight = settings.messageFontWeight.value_or(400);
            font.lfItalic = settings.messageFontItalic.value_or(false) ? 1 : 0;
            font.lfCharSet = 1;
            const std::string face = settings.messageFontFace ? *settings.messageFontFace : defaultSansFace();
            // Copies at most 31 characters. The 32nd byte is still zero from the reset above, so a
            // longer face name is cut but stays terminated.
            std::strncpy(font.lfFaceName, face.c_str(), sizeof(font.lfFaceName) - 1);
        }

        CSystemParameters::STestSettings currentSettings()
        {
            std::lock_guard lock(s_mutex);
            // Returns a copy, so callers read it without the lock and can take the mutex again
            // later, as transferRecord does.
            return s_testSettings.value_or(CSystemParameters::STestSettings());
        }
        // Available with both shortcut flags set, as a fresh system has them.
        SStickyKeys s_stickyKeys{sizeof(SStickyKeys), 0x0Eu};
        SToggleKeys s_toggleKeys{sizeof(SToggleKeys), 0x0Eu};
        SFilterKeys s_filterKeys{sizeof(SFilterKeys), 0x0Eu, 1000, 500, 500, 0};

        // Copies a whole record in or out under the lock. Null is tested before cbSize is read,
        // and a rejected call changes neither side. Since cbSize must match, a set cannot spoil
        // the size kept in the stored record.
        template <typename T> bool transferRecord(T& kept, bool set, std::uint32_t uiParam, void* data)
        {
            if (data == nullptr || uiParam != sizeof(T) || static_cast<T*>(data)->cbSize != sizeof(T))
            {
                return false;
            }
            std::lock_guard lock(s_mutex);
            if (set)
            {
                kept = *static_cast<T*>(data);
            }
            else
            {
                *static_cast<T*>(data) = kept;
            }
            return true;
        }
    } // namespace

    bool CSystemParameters::systemParametersInfoA(std::uint32_t action, std::uint32_t uiParam, void* data,
                                                  std::uint32_t)
    {
        // One snapshot serves the whole call, so a change of the test settings meanwhile cannot
        // mix two sets of answers.
        const STestSettings settings = currentSettings();
        if (settings.failSystemParameters)
        {
            return false;
        }
        switch (action)
        {
        case GetStickyKeys:
        case SetStickyKeys:
            return transferRecord(s_stickyKeys, action == SetStickyKeys, uiParam, data);
        case GetToggleKeys:
        case SetToggleKeys:
            return transferRecord(s_toggleKeys, action == SetToggleKeys, uiParam, data);
        case GetFilterKeys:
        case SetFilterKeys:
            return transferRecord(s_filterKeys, action == SetFilterKeys, uiParam, data);
        default:
            break;
        }
        if ( action != GetNonClientMetrics || data == nullptr ||
            uiParam != sizeof(SNonClientMetricsA))
        {
            return false;
        }
        auto* metrics = static_cast<SNonClientMetricsA*>(data);
        // Read only after uiParam has matched, and checked before anything is written, so a
        // refused call leaves the caller's structure as it was.
        if (metrics->cbSize != sizeof(SNonClientMetricsA))
        {
            return false;
        }
        metrics->iBorderWidth = 1;
        metrics->iScrollWidth = 17;
        metrics->iScrollHeight = 17;
        metrics->iCaptionWidth = 22;
        metrics->iCaptionHeight = 22;
        metrics->iSmCaptionWidth = 22;
        metrics->iSmCaptionHeight = 22;
        metrics->iMenuWidth = 19;
        metrics->iMenuHeight = 19;
        metrics->iPaddedBorderWidth = 0;
        fillFont(metrics->lfMessageFont, settings);
        // The other four fonts copy the message font, so a font set by a test shows up in all
        // five.
        metrics->lfCaptionFont = metrics->lfMessageFont;
        metrics->lfSmCaptionFont = metrics->lfMessageFont;
        metrics->lfMenuFont = metrics->lfMessageFont;
        metrics->lfStatusFont = metrics->lfMessageFont;
        return true;
    }

    void* CSystemParameters::getScreenDC()
    {
        return currentSettings().noScreenDC ? nullptr : &s_screenContext;
    }

    int CSystemParameters::getDeviceCaps(void* deviceContext, int index)
    {
        // The context is only checked for null; its value is not used otherwise.
        if (deviceContext == nullptr || index != LogPixelsY)
        {
            return 0;
        }
        return currentSettings().logPixelsY.value_or(96);
    }

    // Nothing to free: getScreenDC hands out the address of a static.
    void CSystemParameters::releaseDC(void*) {}

    // Replaces the whole set instead of merging, so a field left unset returns to its default even
    // if an earlier call had set it.
    void CSystemParameters::setTestSettings(std::optional<STestSettings> settings)
    {
        std::lock_guard lock(s_mutex);
        s_testSettings = std::move(settings);
    }
} // namespace Orvane::Platform
