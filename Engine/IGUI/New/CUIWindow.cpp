/*
 * Registers the window properties and ties some of them to the static callbacks of CUIWindow,
 * which pass a changed value on to the native window. Most are new properties made through one
 * helper, Top and Left are borrowed from CCanvas, and IsActive is read-only. The statics are null
 * until registerUIWindowProperties has run.
 */
#include "IGUI/New/CUIWindow.h"

#include "IGUI/New/CPanel.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CString>> CUIWindow::TitleProperty;
    CRefPtr<CDependencyProperty<bool>> CUIWindow::AllowsTransparencyProperty;
    CRefPtr<CDependencyProperty<bool>> CUIWindow::ShowInTaskbarProperty;
    CRefPtr<CDependencyProperty<bool>> CUIWindow::ShowActivatedProperty;
    CRefPtr<CDependencyProperty<bool>> CUIWindow::TopmostProperty;
    CRefPtr<CDependencyProperty<TUIWindowStyle>> CUIWindow::WindowStyleProperty;
    CRefPtr<CDependencyProperty<TUIWindowState>> CUIWindow::WindowStateProperty;
    CRefPtr<CDependencyProperty<TUIWindowResizeMode>> CUIWindow::ResizeModeProperty;
    CRefPtr<CDependencyProperty<float>> CUIWindow::TopProperty;
    CRefPtr<CDependencyProperty<float>> CUIWindow::LeftProperty;
    CRefPtr<CDependencyPropertyKey<bool>> CUIWindow::IsActivePropertyKey;

    namespace UIWindowRegistration
    {
        constexpr const char* C_OWNER = "Orvane.Engine.UIWindow";

        // The changed callback may be null, in which case a new value is stored without a reaction
        // from this class. Callback and default are taken by value and moved on into the metadata.
        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, std::int32_t flags, T defaultValue,
                                            typename CPropertyMetadata<T>::ChangedCallback changed)
        {
            return CDependencyProperty<T>::registerProperty(
                name, C_OWNER, make_property_metadata<T>(flags, std::move(changed), std::move(defaultValue)), 0);
        }
    } // namespace UIWindowRegistration

    void registerUIWindowProperties()
    {
        using UIWindowRegistration::add;
        using UIWindowRegistration::C_OWNER;
        CUIWindow::TitleProperty = add<CString>("Title", 0, CString(), &CUIWindow::onTitleChanged);
        CUIWindow::AllowsTransparencyProperty = add<bool>("AllowsTransparency", 0, false, nullptr);
        CUIWindow::ShowInTaskbarProperty = add<bool>("ShowInTaskbar", 0, true, &CUIWindow::onShowInTaskbarChanged);
        // No callback is needed: onWindowStateChanged reads the current value when it has to
        // decide whether to activate the window.
        CUIWindow::ShowActivatedProperty = add<bool>("ShowActivated", 0, true, nullptr);
        CUIWindow::TopmostProperty = add<bool>("Topmost", 0, false, &CUIWindow::onTopmostChanged);
        CUIWindow::WindowStyleProperty =
            add<TUIWindowStyle>("WindowStyle", 0, TUIWindowStyle::SingleBorder, &CUIWindow::onWindowStyleChanged);
        CUIWindow::WindowStateProperty =
            add<TUIWindowState>("WindowState", 0, TUIWindowState::Normal, &CUIWindow::onWindowStateChanged);
        CUIWindow::ResizeModeProperty = add<TUIWindowResizeMode>("ResizeMode", 2, TUIWindowResizeMode::NoResize, nullptr);
        // The call goes through the CCanvas pointer, which would still be null if the canvas had
        // not registered yet. The metadata given here is for the window as owner, with a default
        // of 0.
        CUIWindow::TopProperty = CCanvas::TopProperty->addOwner(C_OWNER, make_property_metadata<float>(0, nullptr, 0.0f));
        CUIWindow::LeftProperty = CCanvas::LeftProperty->addOwner(C_OWNER, make_property_metadata<float>(0, nullptr, 0.0f));
        // Registering as read-only yields a key in place of a plain property. Code holding the key
        // can set the value; the state callback also reads it through the key.
        CUIWindow::IsActivePropertyKey =
            CDependencyProperty<bool>::registerReadOnly("IsActive", C_OWNER, make_property_metadata<bool>(0, nullptr, false));
    }
} // namespace Orvane::Engine
