/*
 * Runs the property registrations of the GUI types one after another in a fixed order, keeping no
 * state of its own.
 */
#include "IGUI/New/GuiPropertyRegistrations.h"

#include "IGUI/New/CBlock.h"
#include "IGUI/New/CContentControl.h"
#include "IGUI/New/CControl.h"
#include "IGUI/New/CLinearGradientBrush.h"
#include "IGUI/New/CPanel.h"
#include "IGUI/New/CRadialGradientBrush.h"
#include "IGUI/New/CSolidColorBrush.h"
#include "IGUI/New/CTextBlock.h"
#include "IGUI/New/CTextElement.h"
#include "IGUI/New/CTypography.h"
#include "IGUI/New/CUIElement.h"
#include "IGUI/New/CUITransform.h"
#include "IGUI/New/CUIWindow.h"
#include "IGUI/New/CWidget.h"

namespace Orvane::Engine
{
    // Nothing here guards against a second run; the registrations themselves reject it. An
    // exception from one call leaves the later ones undone. The call for a new type belongs after
    // those of the owners whose properties it adds itself to.
    void registerGuiProperties()
    {
        registerUITransformTranslateProperties();
        registerUITransformScaleProperties();
        registerSolidColorBrushProperties();
        registerLinearGradientBrushProperties();
        registerRadialGradientBrushProperties();
        registerTypographyProperties();
        registerWidgetProperties();
        registerUIElementProperties();
        registerTextElementProperties();
        registerBlockProperties();
        registerTextBlockProperties();
        registerPanelProperties();
        registerBorderProperties();
        registerControlProperties();
        registerContentControlProperties();
        registerStackPanelProperties();
        registerCanvasProperties();
        registerUIWindowProperties();
    }
} // namespace Orvane::Engine
