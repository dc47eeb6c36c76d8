#include "GuiRegistrationEnvironment.h"

#include "IGUI/New/CBlock.h"
#include "IGUI/New/CRadialGradientBrush.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CUIElement.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Tests
{
    void ensureGuiRegistrations()
    {
        static const bool s_done = [] {
            registerSolidColorBrushProperties();
            registerRadialGradientBrushProperties();
            registerUIElementProperties();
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
