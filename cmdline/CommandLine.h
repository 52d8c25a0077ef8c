// What the command-line programs share in reading their options.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cmdline {

// Exit status of bad usage and of an input that cannot be read.
constexpr int kExitUsage = 2;

// A whole decimal number from lMin to lMax, nothing else in the text.
inline bool ParseNumber(const std::string& strValue, long lMin, long lMax, long& lResult) {
    char* pszEnd = nullptr;
    errno = 0;
    const long lValue = std::strtol(strValue.c_str(), &pszEnd, 10);
    if (strValue.empty() || *pszEnd != '\0' || errno != 0 || lValue < lMin || lValue > lMax) {
        return false;
    }
    lResult = lValue;
    return true;
}

// One line on standard error; returns kExitUsage.
inline int UsageError(const char* pszProgram, const std::string& strMessage) {
    std::fprintf(stderr, "%s: %s (see --help)\n", pszProgram, strMessage.c_str());
    return kExitUsage;
}

}  // namespace cmdline
