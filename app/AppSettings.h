// SPDX-License-Identifier: BSD-2-Clause
// The settings file: five LF-terminated lines, read once at start and written
// once at exit.
#pragma once

#include <cstdint>
#include <string>

// Bytes of each line with its terminating zero.
constexpr size_t kSettingsLineSize = 256;
// The most of a settings file that is read: far more than its lines need.
constexpr size_t kSettingsFileLimit = 65536;
// What an empty line is written as.
constexpr const char* kNoValue = "NoValue";

struct AppSettings {
    char szComSelections[kSettingsLineSize];  // "%d,%d,%d,%d,%d,%d"
    char szTcpIpAddress[kSettingsLineSize];   // "%d,%d,%d,%d,%d"
    char szSourceFile[kSettingsLineSize];
    char szBinLogFile[kSettingsLineSize];
    char szTextLogFile[kSettingsLineSize];

    AppSettings() { Clear(); }
    void Clear();
    // A file that cannot be opened leaves the lines as they are.
    void ReadFromFile(const char* pszPath);
    // As WriteSettingsText writes it.
    int WriteToFile(const char* pszPath) const;
};

// WriteSettingsText's answer when something other than a regular file has the name.
constexpr int kNotRegularFile = -1;
// Replaces the settings file at pszPath with strText whole, by a new file in the same
// folder renamed into place. Only a regular file is replaced (a link to one is written
// through); a FIFO, device or folder is left untouched. 0, kNotRegularFile or the errno.
int WriteSettingsText(const char* pszPath, const std::string& strText);

// Copies pszValue into a line; a value that does not fit whole leaves the line
// empty, since a cut path or name would name something else.
void SetSettingsLine(char (&szLine)[kSettingsLineSize], const char* pszValue);
// The start of a settings file, only from a regular file and at most
// kSettingsFileLimit bytes; false when there is none, and the defaults hold.
bool ReadSettingsText(const char* pszPath, std::string& strText);

// Kvrln.cfg in korvalin/ of the user's configuration folder ($XDG_CONFIG_HOME,
// by default ~/.config).
std::string DefaultSettingsPath();

// What the window keeps beside the five-line file: a file of its own next to
// it, one "key=value" per line, so that the five-line file stays as earlier
// versions write and read it. A key that is missing keeps its default.
struct SWindowSettings {
    std::string strPort;  // the COM port's name, picked or typed
    // A typed port no scan finds (a pseudo-terminal) that opened: the Port box lists it.
    std::string strOpenedPort;
    int iWidth = 0;  // the window's size; 0 for the template's
    int iHeight = 0;
    uint32_t ulScrollback = 0;  // 0 for the default
    bool bReconnect = true;
    // The views beside the list: the list's and the views' widths (0 and 0 for
    // the default split; a view width of 0 keeps them folded away) and the view shown.
    int iListWidth = 0;
    int iViewsWidth = 0;
    std::string strView;
    // The views open in windows of their own, e.g. "sky,streams".
    std::string strFloating;
    // The network sources; the NTRIP password is kept apart (NtripPasswordPath).
    std::string strNtripHost;
    int iNtripPort = 2101;
    std::string strNtripMount;
    std::string strNtripUser;
    int iNtripVersion = 2;
    bool bNtripGga = false;
    std::string strNtripPosition;  // LAT,LON,HEIGHT
    std::string strServerHost;
    int iServerPort = 0;
    std::string strUdpHost;
    int iUdpPort = 0;

    void ReadFromFile(const char* pszPath);
    // As WriteSettingsText writes it.
    int WriteToFile(const char* pszPath) const;
};

// window.cfg in the folder of the five-line file.
std::string WindowSettingsPath(const std::string& strSettingsPath);

// ntrip-password beside window.cfg: the NTRIP password, there only while the user
// has asked to remember it.
std::string NtripPasswordPath(const std::string& strSettingsPath);
// Replaces the file at pszPath with strPassword, readable and writable by the user
// alone (mode 0600) from the moment it exists; 0 or the errno.
int WritePasswordFile(const char* pszPath, const std::string& strPassword);
// False when there is no such file.
bool ReadPasswordFile(const char* pszPath, std::string& strPassword);
