/*
 * Registers the GUI properties once per test program, with a fixed message font in place while the
 * defaults are read. A static initializer hands googletest an environment whose SetUp does this
 * before the first test, and direct calls go through the same one-time guard.
 */
#include "GuiRegistrationEnvironment.h"

#include "IGUI/New/GuiPropertyRegistrations.h"

#include "Platform/Win32/CSystemParameters.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Tests
{
    void ensureGuiRegistrations()
    {
        static const bool s_done = [] {
            // The text defaults are taken from this message font.
            using Orvane::Platform::CSystemParameters;
            CSystemParameters::STestSettings font;
            font.messageFontHeight = -12;
            font.messageFontWeight = 700;
            font.messageFontItalic = true;
            font.messageFontFace = "Test Sans";
            font.logPixelsY = 120;
            CSystemParameters::setTestSettings(font);
            registerGuiProperties();
            // The override can go only after registration, which is when the font is read.
            CSystemParameters::setTestSettings(std::nullopt);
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

        // googletest takes ownership and deletes the environment, so nothing here frees it.
        [[maybe_unused]] ::testing::Environment* const s_environment =
            ::testing::AddGlobalTestEnvironment(new CEnvironment);
    } // namespace GuiRegistrationEnvironment
} // namespace Orvane::Engine::Tests
