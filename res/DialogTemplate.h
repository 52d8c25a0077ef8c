// SPDX-License-Identifier: BSD-2-Clause
// The format of the program's resources: dialogs as data (every control with
// its id, kind, text and place in dialog units), the string table and images.
#pragma once

#include <cstddef>
#include <cstdint>

// The id of a control that nothing looks up (frames, labels, pictures).
constexpr int kNoControlId = -1;

enum class EControlKind : uint8_t {
    GroupBox,
    RadioButton,  // checks itself when clicked; the dialog's radio buttons form one group
    CheckBox,     // toggles itself when clicked
    PushButton,
    DefPushButton,  // what Enter presses when the focus is on no other push button
    Edit,           // one line, scrolls horizontally
    ListBox,        // unsorted, vertical scroll bar
    ComboBox,       // drop-down list with an edit field
    Static,         // text; wraps unless centred vertically
    Picture,        // a bitmap resource at its own size
    Icon,           // an icon resource at the system's icon size
    IpAddress,      // four octet fields
    LineView,       // a list over the program's own model: many rows, extended selection
};

// Style bits beyond what the kind implies.
enum EControlStyle : uint32_t {
    kStyleNone = 0,
    kStyleDisabled = 1u << 0,
    kStyleCenterVertically = 1u << 1,  // static text on one line, centred in its height
    kStyleNoPrefix = 1u << 2,          // static text: '&' is shown, not taken as a mnemonic
    kStyleSort = 1u << 3,              // combo box: entries added without a position are sorted
    // When a resizable dialog grows, the control moves with its right or bottom
    // edge, or stretches with it.
    kStyleMoveRight = 1u << 4,
    kStyleMoveDown = 1u << 5,
    kStyleGrowRight = 1u << 6,
    kStyleGrowDown = 1u << 7,
    kStylePassword = 1u << 8,  // edit: shows dots for what is typed
};

// Dialog style bits.
enum EDialogStyle : uint32_t {
    kDialogNone = 0,
    kDialogSystemMenu = 1u << 0,
    kDialogAppWindow = 1u << 1,  // has a taskbar entry of its own
    kDialogResizable =
        1u << 2,  // the template's size is the smallest; controls follow their anchors
};

struct SDialogControl {
    int iId;
    EControlKind eKind;
    const char* pszText;  // UTF-8
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    uint32_t ulStyle;
    uint32_t ulImageId;  // Picture and Icon: the image resource
};

struct SDialogTemplate {
    uint32_t ulId;
    const char* pszCaption;  // UTF-8
    int16_t cx;
    int16_t cy;
    const char* pszFontName;
    int iFontPoints;
    uint32_t ulStyle;
    const SDialogControl* pControls;
    size_t nControls;
};

// Null when there is no resource of that id.
const SDialogTemplate* FindDialogTemplate(uint32_t ulId);
// The string's UTF-8 text; null when there is none.
const char* FindStringResource(uint32_t ulId);
// The image's path in the program's built-in files; null when there is none.
const char* FindImageResource(uint32_t ulId);
