// The settings file: five LF-terminated lines, read once at start and written
// once at exit.
#pragma once

#include <string>

// Bytes of each line with its terminating zero.
constexpr size_t kSettingsLineSize = 256;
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
    // A file that cannot be created is not written; nothing is reported.
    void WriteToFile(const char* pszPath) const;
};

// Copies pszValue into a line; a value that does not fit whole leaves the line
// empty, since a cut path or name would name something else.
void SetSettingsLine(char (&szLine)[kSettingsLineSize], const char* pszValue);

// Kvrln.cfg in korvalin/ of the user's configuration folder ($XDG_CONFIG_HOME,
// by default ~/.config).
std::string DefaultSettingsPath();
