#pragma once
// The dialog layer's records and numbers: messages, notifications and styles carry the values a dialog
// procedure compares (WM_INITDIALOG, BN_CLICKED, ES_PASSWORD, ...); the layer itself is our own.

#include "Platform/Window/WindowTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Platform
{
    namespace DialogMessages
    {
        // wParam: the window that takes the focus first; lParam: the creation parameter.
        inline constexpr std::uint32_t InitDialog = 0x0110;
        // wParam: notification code << 16 | control id; lParam: the control's handle.
        inline constexpr std::uint32_t Command = 0x0111;
        // wParam: control id; lParam: points at an SNotifyItem.
        inline constexpr std::uint32_t Notify = 0x004E;
    } // namespace DialogMessages

    // End codes and command ids of the standard buttons.
    namespace DialogIds
    {
        inline constexpr int Ok = 1;
        inline constexpr int Cancel = 2;
        // A label nobody addresses.
        inline constexpr int Static = -1;
    } // namespace DialogIds

    // Notification codes in the high word of a command's wParam, or in SNotifyItem::code.
    namespace Notifications
    {
        inline constexpr std::uint32_t ButtonClicked = 0;
        inline constexpr std::uint32_t ComboSelectionChange = 1;
        inline constexpr std::uint32_t EditChange = 0x0300;
        inline constexpr std::uint32_t DoubleClick = static_cast<std::uint32_t>(-3);
    } // namespace Notifications

    // Control style bits the layer keeps and the hosts honour.
    namespace ControlStyles
    {
        inline constexpr std::uint32_t EditPassword = 0x0020;
        inline constexpr std::uint32_t EditAutoHScroll = 0x0080;
        inline constexpr std::uint32_t EditReadOnly = 0x0800;
        inline constexpr std::uint32_t StaticRight = 0x0002;
        inline constexpr std::uint32_t TrackBarAutoTicks = 0x0001;
        inline constexpr std::uint32_t ListReport = 0x0001;
        inline constexpr std::uint32_t ListSingleSelection = 0x0004;
        inline constexpr std::uint32_t ListShowSelectionAlways = 0x0008;
        inline constexpr std::uint32_t ListNoSortHeader = 0x8000;
        // List view extended style.
        inline constexpr std::uint32_t ListFullRowSelect = 0x0020;
    } // namespace ControlStyles

    // Dialog style bits.
    namespace DialogStyles
    {
        inline constexpr std::uint32_t ModalFrame = 0x0080;
        inline constexpr std::uint32_t Centered = 0x0800;
        // Window style word: a disabled window takes no input.
        inline constexpr std::uint32_t Disabled = 0x08000000;
    } // namespace DialogStyles

    enum class TControlKind : std::uint32_t
    {
        Static,
        Edit,
        PushButton,
        DefaultPushButton,
        CheckBox,
        // A drop-down list without an edit part.
        DropDownList,
        TrackBar,
        ListView,
        GroupBox,
        Bitmap,
    };

    // One control of a dialog as its template describes it; positions in dialog units (pixels for controls
    // made in a plain window). The label is the static text beside the control, if any.
    struct SDialogControl
    {
        int id = DialogIds::Static;
        TControlKind kind = TControlKind::Static;
        std::string text;
        std::uint32_t style = 0;
        SRect rect;
        std::string label;
        SRect labelRect;
    };

    // A rectangle as a dialog resource gives it: x, y, width and height.
    inline SRect dialogRect(int x, int y, int width, int height)
    {
        return SRect{x, y, x + width, y + height};
    }

    inline SDialogControl dialogControl(int id, TControlKind kind, std::string text, std::uint32_t style, SRect rect,
                                        std::string label = std::string(), SRect labelRect = SRect())
    {
        SDialogControl control;
        control.id = id;
        control.kind = kind;
        control.text = std::move(text);
        control.style = style;
        control.rect = rect;
        control.label = std::move(label);
        control.labelRect = labelRect;
        return control;
    }

    // A dialog described in code: what a dialog resource holds.
    struct SDialogTemplate
    {
        int resourceId = 0;
        std::string caption;
        std::string fontName;
        int fontSize = 8;
        int width = 0;
        int height = 0;
        std::uint32_t style = 0;
        std::vector<SDialogControl> controls;
    };

    using DialogProc = std::intptr_t (*)(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam);

    // A control: 0 is none.
    using ControlHandle = std::uintptr_t;

    // The record a list view's notification points at.
    struct SNotifyItem
    {
        ControlHandle from = 0;
        std::uintptr_t fromId = 0;
        std::uint32_t code = 0;
        int item = -1;
        int subItem = -1;
    };

    struct SListColumn
    {
        std::string text;
        int width = 0;
    };

    struct SListGroup
    {
        int groupId = 0;
        std::string header;
    };

    struct SListRow
    {
        int groupId = -1;
        std::vector<std::string> cells;
    };

    // The state of one control, read by the hosts and by tests; changed only through CDialogs.
    struct SControlState
    {
        ControlHandle handle = 0;
        WindowHandle parent = 0;
        SDialogControl description;
        bool enabled = true;
        bool visible = true;
        std::string text;
        bool checked = false;
        // Drop-down list.
        std::vector<std::string> items;
        int selection = -1;
        // Track bar.
        int rangeMin = 0;
        int rangeMax = 100;
        int position = 0;
        int ticFrequency = 1;
        int pageSize = 10;
        int lineSize = 1;
        // List view.
        std::vector<SListColumn> columns;
        std::vector<SListGroup> groups;
        std::vector<SListRow> rows;
        bool groupView = false;
        std::uint32_t extendedStyle = 0;
        int selectedRow = -1;
        int focusedRow = -1;
        int originX = 0;
        int originY = 0;

        bool isPassword() const
        {
            return description.kind == TControlKind::Edit && (description.style & ControlStyles::EditPassword) != 0;
        }
    };

    // A change to a control, by the program or by the host; a password edit's value arrives masked.
    struct SControlChange
    {
        WindowHandle parent = 0;
        std::string caption;
        int controlId = 0;
        // "text", "check", "selection", "position", "enabled", "item", "cell", "rows", ...
        std::string what;
        std::string value;
        bool password = false;
    };
} // namespace Orvane::Platform
