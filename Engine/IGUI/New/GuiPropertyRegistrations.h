#pragma once

namespace Orvane::Engine
{
    // Registers the dependency properties of the GUI's eighteen owner types, once per process, in the
    // order later owners need (they add themselves to earlier owners' properties): UITransformTranslate,
    // UITransformScale, SolidColorBrush, LinearGradientBrush, RadialGradientBrush, Typography, Widget,
    // UIElement, TextElement, Block, TextBlock, Panel, Border, Control, ContentControl, StackPanel,
    // Canvas, UIWindow. A second run fails at the first property with "Attempted to create a duplicate
    // dependency property.\n".
    void registerGuiProperties();
} // namespace Orvane::Engine
