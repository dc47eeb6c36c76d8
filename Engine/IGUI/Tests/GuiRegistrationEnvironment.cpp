#include "GuiRegistrationEnvironment.h"

#include "IGUI/New/CBlock.h"
#include "IGUI/New/CRadialGradientBrush.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CTextElement.h"
#include "IGUI/New/CTypography.h"
#include "IGUI/New/CUIElement.h"

#include "Platform/Win32/CSystemParameters.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Tests
{
    void ensureGuiRegistrations()
    {
        static const bool s_done = [] {
            registerSolidColorBrushProperties();
            registerRadialGradientBrushProperties();
            registerTypographyProperties();
            registerUIElementProperties();
            {
                // The text defaults are taken from this message font.
                using Orvane::Platform::CSystemParameters;
                CSystemParameters::STestSettings font;
                font.messageFontHeight = -12;
                font.messageFontWeight = 700;
                font.messageFontItalic = true;
                font.messageFontFace = "Test Sans";
                font.logPixelsY = 120;
                CSystemParameters::setTestSettings(font);
                registerTextElementProperties();
                CSystemParameters::setTestSettings(std::nullopt);
            }
            registerBlockProperties();
            return true;
        }();
        (void)s_done;
    }

    namespace GuiRegistrationEnvironment
    {
        class CEnvironment : public ::testing::Environment
        {
        public:
            void SetUp() override { ensureGuiRegistrations(); }
        };

        [[maybe_unused]] ::testing::Environment* const s_environment =
            ::testing::AddGlobalTestEnvironment(new CEnvironment);
    } // namespace GuiRegistrationEnvironment
} // namespace Orvane::Engine::Tests
