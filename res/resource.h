// SPDX-License-Identifier: BSD-2-Clause
// Resource numbers: dialogs, strings, images and control ids.
#pragma once

// Dialogs.
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_KORVALIN_DIALOG = 102;
constexpr unsigned IDD_COM_SETTINGS = 129;
constexpr unsigned IDD_TCPIP_SETTINGS = 130;
constexpr unsigned IDD_NTRIP_SETTINGS = 131;
constexpr unsigned IDD_TCPSERVER_SETTINGS = 133;
constexpr unsigned IDD_UDP_SETTINGS = 134;

// Strings.
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDP_SOCKETS_INIT_FAILED = 103;

// Images.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDB_SATELLITE = 132;

// The system-menu command of the about box.
constexpr unsigned IDM_ABOUTBOX = 16;

// Buttons every dialog knows.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Main dialog.
constexpr int IDC_RADIO_COM = 1000;
constexpr int IDC_RADIO_TCPIP = 1001;
constexpr int IDC_RADIO_FILE = 1002;
constexpr int IDC_COM_SETTINGS = 1003;
constexpr int IDC_TCPIP_SETTINGS = 1004;
constexpr int IDC_FILE_BROWSE = 1005;
constexpr int IDC_CHECK_HEADER = 1006;
constexpr int IDC_BINLOG_BROWSE = 1007;
constexpr int IDC_CHECK_VALUE = 1008;
constexpr int IDC_CHECK_BINLOG = 1009;
constexpr int IDC_TEXTLOG_BROWSE = 1010;
constexpr int IDC_CHECK_TEXTLOG = 1011;
constexpr int IDC_EDIT_BINLOG = 1012;
constexpr int IDC_EDIT_TEXTLOG = 1013;
constexpr int IDC_LIST_OUTPUT = 1014;
constexpr int IDC_RADIO_NONE = 1015;
constexpr int IDC_STATUS_FILE = 1016;
constexpr int IDC_STATUS_COM = 1017;
constexpr int IDC_STATUS_TCPIP = 1030;
constexpr int IDC_CLEAR_BUFFER = 1031;
// Main dialog: reading the stream and the state of the sources.
constexpr int IDC_PAUSE = 1040;
constexpr int IDC_FILTER_RECORD = 1041;
constexpr int IDC_FILTER_SUBRECORD = 1042;
constexpr int IDC_FIND_TEXT = 1043;
constexpr int IDC_FIND_PREV = 1044;
constexpr int IDC_FIND_NEXT = 1045;
constexpr int IDC_STATUS_COUNTS = 1046;
constexpr int IDC_STATE_COM = 1047;
constexpr int IDC_STATE_TCPIP = 1048;
constexpr int IDC_CHECK_RECONNECT = 1049;
constexpr int IDC_HEX_VIEW = 1050;
// Main dialog: the network sources behind the one source interface.
constexpr int IDC_RADIO_NTRIP = 1051;
constexpr int IDC_NET_SETTINGS = 1052;
constexpr int IDC_RADIO_TCPSERVER = 1053;
constexpr int IDC_RADIO_UDP = 1055;
constexpr int IDC_STATE_NET = 1057;

// COM settings dialog.
constexpr int IDC_COMBO_BAUDRATE = 1018;
constexpr int IDC_COMBO_DATABITS = 1019;
constexpr int IDC_COMBO_STOPBITS = 1022;
constexpr int IDC_COMBO_FLOWCONTROL = 1024;
constexpr int IDC_COMBO_PARITY = 1026;
constexpr int IDC_COMBO_PORT = 1027;

// TCP/IP settings dialog.
constexpr int IDC_EDIT_PORT = 1028;
constexpr int IDC_IPADDRESS = 1029;

// NTRIP, TCP server and UDP settings dialogs (the port is IDC_EDIT_PORT).
constexpr int IDC_EDIT_HOST = 1060;
constexpr int IDC_COMBO_MOUNT = 1061;
constexpr int IDC_EDIT_USER = 1062;
constexpr int IDC_EDIT_PASSWORD = 1063;
constexpr int IDC_CHECK_REMEMBER = 1064;
constexpr int IDC_COMBO_VERSION = 1065;
constexpr int IDC_CHECK_GGA = 1066;
constexpr int IDC_EDIT_POSITION = 1067;
constexpr int IDC_FETCH_TABLE = 1068;
constexpr int IDC_NTRIP_TABLE = 1069;
