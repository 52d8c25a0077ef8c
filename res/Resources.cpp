// SPDX-License-Identifier: BSD-2-Clause
// The program's dialogs, strings and images.
#include "DialogTemplate.h"
#include "KorvalinVersion.h"
#include "resource.h"

namespace {

using K = EControlKind;

constexpr const char* kDialogFont = "MS Shell Dlg";
constexpr int kDialogFontPoints = 8;

constexpr SDialogControl kAboutControls[] = {
    {kNoControlId, K::Icon, "", 11, 17, 20, 20, kStyleNone, IDR_MAINFRAME},
    {kNoControlId, K::Static, "Korvalin Version " KORVALIN_VERSION, 42, 12, 119, 8, kStyleNoPrefix,
     0},
    {IDOK, K::DefPushButton, "OK", 174, 12, 50, 16, kStyleNone, 0},
};

constexpr uint32_t kGrow = kStyleGrowRight | kStyleGrowDown;

constexpr SDialogControl kMainControls[] = {
    {kNoControlId, K::GroupBox, "Source", 12, 12, 132, 255, kStyleGrowDown, 0},
    {kNoControlId, K::GroupBox, "Content", 150, 12, 300, 255, kGrow, 0},
    {IDC_RADIO_COM, K::RadioButton, "COM", 24, 29, 31, 12, kStyleNone, 0},
    {IDC_RADIO_TCPIP, K::RadioButton, "TCP/IP", 24, 83, 38, 12, kStyleNone, 0},
    {IDC_RADIO_FILE, K::RadioButton, "File", 24, 137, 27, 12, kStyleNone, 0},
    {IDC_RADIO_NONE, K::RadioButton, "None", 24, 185, 33, 11, kStyleNone, 0},
    {IDC_COM_SETTINGS, K::PushButton, "...", 78, 28, 19, 14, kStyleNone, 0},
    {IDC_TCPIP_SETTINGS, K::PushButton, "...", 78, 82, 19, 14, kStyleNone, 0},
    {IDC_FILE_BROWSE, K::PushButton, "...", 78, 136, 19, 14, kStyleNone, 0},
    {IDC_CHECK_VALUE, K::CheckBox, "Value", 162, 48, 33, 10, kStyleNone, 0},
    {IDC_CHECK_BINLOG, K::CheckBox, "binary logging", 204, 30, 61, 10, kStyleNone, 0},
    {IDC_CHECK_TEXTLOG, K::CheckBox, "text logging", 204, 48, 54, 10, kStyleNone, 0},
    {IDC_EDIT_BINLOG, K::Edit, "", 270, 28, 96, 14, kStyleNone, 0},
    {IDC_EDIT_TEXTLOG, K::Edit, "", 270, 46, 96, 14, kStyleNone, 0},
    {IDC_BINLOG_BROWSE, K::PushButton, "...", 370, 28, 19, 14, kStyleNone, 0},
    {IDC_TEXTLOG_BROWSE, K::PushButton, "...", 370, 46, 19, 14, kStyleNone, 0},
    {IDC_LIST_OUTPUT, K::LineView, "", 162, 82, 276, 178, kGrow, 0},
    {IDC_STATUS_COM, K::Static, "", 24, 62, 114, 18, kStyleNone, 0},
    {IDC_STATUS_FILE, K::Static, "", 24, 152, 114, 30, kStyleNone, 0},
    {IDC_STATUS_TCPIP, K::Static, "", 24, 116, 114, 18, kStyleNone, 0},
    {IDC_CLEAR_BUFFER, K::PushButton, "abort decoding and clear buffer", 24, 251, 114, 14,
     kStyleMoveDown, 0},
    {IDC_CHECK_HEADER, K::CheckBox, "Header", 162, 30, 39, 10, kStyleDisabled, 0},
    {kNoControlId, K::Picture, "", 396, 26, 41, 32, kStyleMoveRight, IDB_SATELLITE},
    // Under each source's button: what became of the source, in up to two lines.
    {IDC_STATE_COM, K::Static, "", 24, 44, 114, 17, kStyleNone, 0},
    {IDC_STATE_TCPIP, K::Static, "", 24, 98, 114, 17, kStyleNone, 0},
    {IDC_CHECK_RECONNECT, K::CheckBox, "reconnect TCP/IP", 24, 223, 108, 10, kStyleNone, 0},
    {IDC_HEX_VIEW, K::PushButton, "hex view of the record", 24, 235, 114, 14, kStyleNone, 0},
    // The sources behind the one source interface, in one row, with one state line
    // and one "..." for the settings of the one chosen.
    {IDC_RADIO_NTRIP, K::RadioButton, "NTRIP", 24, 197, 34, 11, kStyleNone, 0},
    {IDC_RADIO_TCPSERVER, K::RadioButton, "TCP server", 58, 197, 53, 11, kStyleNone, 0},
    {IDC_RADIO_UDP, K::RadioButton, "UDP", 112, 197, 29, 11, kStyleNone, 0},
    {IDC_STATE_NET, K::Static, "", 24, 210, 92, 11, kStyleCenterVertically | kStyleNoPrefix, 0},
    {IDC_NET_SETTINGS, K::PushButton, "...", 119, 209, 19, 12, kStyleNone, 0},
    // Reading the stream: pause, filter by record and sub-record, find.
    {IDC_PAUSE, K::PushButton, "Pause", 162, 66, 34, 12, kStyleNone, 0},
    {kNoControlId, K::Static, "Filter:", 199, 66, 24, 12, kStyleCenterVertically, 0},
    {IDC_FILTER_RECORD, K::ComboBox, "", 224, 66, 54, 90, kStyleNone, 0},
    {IDC_FILTER_SUBRECORD, K::ComboBox, "", 280, 66, 64, 80, kStyleNone, 0},
    {IDC_FIND_TEXT, K::Edit, "", 348, 66, 58, 12, kStyleMoveRight, 0},
    {IDC_FIND_PREV, K::PushButton, "<", 408, 66, 14, 12, kStyleMoveRight, 0},
    {IDC_FIND_NEXT, K::PushButton, ">", 424, 66, 14, 12, kStyleMoveRight, 0},
    // The counters since the last clear: the totals, then the notes and the counts per kind.
    {IDC_STATUS_COUNTS, K::Static, "", 12, 270, 438, 18,
     kStyleCenterVertically | kStyleNoPrefix | kStyleMoveDown | kStyleGrowRight, 0},
};

constexpr SDialogControl kComSettingsControls[] = {
    {IDOK, K::DefPushButton, "OK", 24, 180, 54, 14, kStyleNone, 0},
    {IDCANCEL, K::PushButton, "Cancel", 120, 180, 54, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Port:", 24, 24, 33, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_PORT, K::ComboBox, "", 90, 24, 84, 126, kStyleSort, 0},
    {kNoControlId, K::Static, "Baudrate:", 24, 48, 33, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_BAUDRATE, K::ComboBox, "", 90, 48, 84, 126, kStyleSort, 0},
    {kNoControlId, K::Static, "Databits:", 24, 72, 30, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_DATABITS, K::ComboBox, "", 90, 72, 84, 42, kStyleSort, 0},
    {kNoControlId, K::Static, "Parity:", 24, 96, 22, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_PARITY, K::ComboBox, "", 90, 96, 84, 36, kStyleSort, 0},
    {kNoControlId, K::Static, "Stopbits:", 24, 120, 30, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_STOPBITS, K::ComboBox, "", 90, 120, 84, 42, kStyleSort, 0},
    {kNoControlId, K::Static, "Flowcontrol:", 24, 144, 40, 12, kStyleCenterVertically, 0},
    {IDC_COMBO_FLOWCONTROL, K::ComboBox, "", 90, 144, 84, 48, kStyleSort, 0},
};

constexpr SDialogControl kTcpIpSettingsControls[] = {
    {IDOK, K::DefPushButton, "OK", 42, 90, 50, 14, kStyleNone, 0},
    {IDCANCEL, K::PushButton, "Cancel", 102, 90, 50, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "IP address:", 18, 24, 54, 12, kStyleCenterVertically, 0},
    {kNoControlId, K::Static, "Internet Port:", 18, 48, 54, 12, kStyleCenterVertically, 0},
    {IDC_IPADDRESS, K::IpAddress, "", 72, 24, 100, 15, kStyleNone, 0},
    {IDC_EDIT_PORT, K::Edit, "", 72, 48, 42, 14, kStyleNone, 0},
};

constexpr SDialogControl kNtripSettingsControls[] = {
    {IDOK, K::DefPushButton, "OK", 84, 206, 54, 14, kStyleNone, 0},
    {IDCANCEL, K::PushButton, "Cancel", 162, 206, 54, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Caster host:", 12, 12, 52, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_HOST, K::Edit, "", 66, 12, 120, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Port:", 194, 12, 20, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_PORT, K::Edit, "", 216, 12, 40, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Mountpoint:", 12, 32, 52, 14, kStyleCenterVertically, 0},
    {IDC_COMBO_MOUNT, K::ComboBox, "", 66, 32, 120, 90, kStyleNone, 0},
    {IDC_FETCH_TABLE, K::PushButton, "Get source table", 194, 32, 94, 14, kStyleNone, 0},
    // The caster's source table: mountpoint, format and location.
    {IDC_NTRIP_TABLE, K::Static, "", 12, 52, 276, 78, kStyleNone, 0},
    {kNoControlId, K::Static, "User:", 12, 136, 52, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_USER, K::Edit, "", 66, 136, 80, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Password:", 152, 136, 40, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_PASSWORD, K::Edit, "", 194, 136, 94, 14, kStylePassword, 0},
    {kNoControlId, K::Static, "Protocol:", 12, 154, 52, 14, kStyleCenterVertically, 0},
    {IDC_COMBO_VERSION, K::ComboBox, "", 66, 154, 80, 40, kStyleNone, 0},
    {IDC_CHECK_REMEMBER, K::CheckBox, "Remember password", 194, 156, 94, 10, kStyleNone, 0},
    {IDC_CHECK_GGA, K::CheckBox, "Send position (GGA):", 12, 176, 88, 10, kStyleNone, 0},
    {IDC_EDIT_POSITION, K::Edit, "", 104, 174, 184, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "latitude,longitude,height in degrees and metres", 104, 190, 184, 10,
     kStyleNoPrefix, 0},
};

// A TCP server or UDP source: where it listens.
constexpr SDialogControl kListenSettingsControls[] = {
    {IDOK, K::DefPushButton, "OK", 42, 74, 50, 14, kStyleNone, 0},
    {IDCANCEL, K::PushButton, "Cancel", 102, 74, 50, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "Address:", 18, 18, 54, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_HOST, K::Edit, "", 72, 18, 100, 14, kStyleNone, 0},
    {kNoControlId, K::Static, "empty: every address", 72, 34, 100, 10, kStyleNone, 0},
    {kNoControlId, K::Static, "Port:", 18, 50, 54, 14, kStyleCenterVertically, 0},
    {IDC_EDIT_PORT, K::Edit, "", 72, 50, 42, 14, kStyleNone, 0},
};

template <size_t N>
constexpr SDialogTemplate Dialog(uint32_t ulId, const char* pszCaption, int16_t cx, int16_t cy,
                                 uint32_t ulStyle, const SDialogControl (&astControls)[N]) {
    return {ulId, pszCaption, cx, cy, kDialogFont, kDialogFontPoints, ulStyle, astControls, N};
}

constexpr SDialogTemplate kDialogs[] = {
    Dialog(IDD_ABOUTBOX, "Info über Korvalin", 235, 60, kDialogSystemMenu, kAboutControls),
    Dialog(IDD_KORVALIN_DIALOG, "Korvalin", 460, 289,
           kDialogSystemMenu | kDialogAppWindow | kDialogResizable, kMainControls),
    Dialog(IDD_COM_SETTINGS, "COM settings", 196, 204, kDialogSystemMenu, kComSettingsControls),
    Dialog(IDD_TCPIP_SETTINGS, "TCP/IP settings", 190, 121, kDialogSystemMenu,
           kTcpIpSettingsControls),
    Dialog(IDD_NTRIP_SETTINGS, "NTRIP settings", 300, 228, kDialogSystemMenu,
           kNtripSettingsControls),
    Dialog(IDD_TCPSERVER_SETTINGS, "TCP server settings", 190, 100, kDialogSystemMenu,
           kListenSettingsControls),
    Dialog(IDD_UDP_SETTINGS, "UDP settings", 190, 100, kDialogSystemMenu, kListenSettingsControls),
};

struct SStringEntry {
    uint32_t ulId;
    const char* pszText;
};

constexpr SStringEntry kStrings[] = {
    {IDS_ABOUTBOX, "&Info über Korvalin..."},
    {IDP_SOCKETS_INIT_FAILED, "Fehler beim Initialisieren der Windows-Sockets."},
};

constexpr SStringEntry kImages[] = {
    {IDR_MAINFRAME, ":/res/korvalin-256.png"},
    {IDB_SATELLITE, ":/res/satellite.png"},
};

}  // namespace

const SDialogTemplate* FindDialogTemplate(uint32_t ulId) {
    for (const SDialogTemplate& stDialog : kDialogs) {
        if (stDialog.ulId == ulId) {
            return &stDialog;
        }
    }
    return nullptr;
}

const char* FindStringResource(uint32_t ulId) {
    for (const SStringEntry& stString : kStrings) {
        if (stString.ulId == ulId) {
            return stString.pszText;
        }
    }
    return nullptr;
}

const char* FindImageResource(uint32_t ulId) {
    for (const SStringEntry& stImage : kImages) {
        if (stImage.ulId == ulId) {
            return stImage.pszText;
        }
    }
    return nullptr;
}
