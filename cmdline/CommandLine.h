// What the command-line programs share in reading their options.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cmdline {

// Exit status of bad usage and of an input that cannot be read.
constexpr int kExitUsage = 2;

// A whole decimal number from lMin to lMax, nothing else in the text: no sign
// (but the minus of a range that allows one), no blanks.
inline bool ParseNumber(const std::string& strValue, long lMin, long lMax, long& lResult) {
    const size_t nFirstDigit = lMin < 0 && !strValue.empty() && strValue[0] == '-' ? 1 : 0;
    if (strValue.size() <= nFirstDigit) {
        return false;
    }
    for (size_t i = nFirstDigit; i < strValue.size(); ++i) {
        if (strValue[i] < '0' || strValue[i] > '9') {
            return false;
        }
    }
    char* pszEnd = nullptr;
    errno = 0;
    const long lValue = std::strtol(strValue.c_str(), &pszEnd, 10);
    if (*pszEnd != '\0' || errno != 0 || lValue < lMin || lValue > lMax) {
        return false;
    }
    lResult = lValue;
    return true;
}

// Walks a program's arguments one by one; an option takes its value from the
// next. --help (-h) and --version are answered here, alike in every program,
// and end the walk. "--" ends the options: every argument after it is an operand.
class COptionWalker {
public:
    COptionWalker(int argc, char** argv, const char* pszProgram, const char* pszVersion,
                  void (*pfnPrintUsage)(FILE*))
        : m_argc(argc),
          m_argv(argv),
          m_pszProgram(pszProgram),
          m_pszVersion(pszVersion),
          m_pfnPrintUsage(pfnPrintUsage) {}
    // Moves to the next argument; false after the last or once help or the version was shown.
    bool Next() {
        if (++m_i >= m_argc) {
            return false;
        }
        m_strArg = m_argv[m_i];
        if (m_bOptionsEnded) {
            return true;
        }
        if (m_strArg == "--") {
            m_bOptionsEnded = true;
            return Next();
        }
        if (m_strArg == "--help" || m_strArg == "-h") {
            m_pfnPrintUsage(stdout);
            m_bAnswered = true;
        } else if (m_strArg == "--version") {
            std::printf("%s %s\n", m_pszProgram, m_pszVersion);
            m_bAnswered = true;
        }
        return !m_bAnswered;
    }
    // Help or the version was shown: the program ends with status 0.
    bool Answered() const { return m_bAnswered; }
    const std::string& Arg() const { return m_strArg; }
    // The current argument is an operand: it follows "--" or is no option ("-" is one).
    bool IsOperand() const { return m_bOptionsEnded || m_strArg.size() < 2 || m_strArg[0] != '-'; }
    // Takes the argument after the current one as its value.
    bool Value(std::string& strValue) {
        if (m_i + 1 >= m_argc) {
            return false;
        }
        strValue = m_argv[++m_i];
        return true;
    }
    // Takes the next argument as the name of a file, host or device. What looks
    // like an option is not swallowed as one: a file so named is given as ./-name.
    bool NameValue(std::string& strValue) {
        if (m_i + 1 >= m_argc || (m_argv[m_i + 1][0] == '-' && m_argv[m_i + 1][1] != '\0')) {
            return false;
        }
        return Value(strValue);
    }

private:
    int m_argc;
    char** m_argv;
    const char* m_pszProgram;
    const char* m_pszVersion;
    void (*m_pfnPrintUsage)(FILE*);
    int m_i = 0;
    std::string m_strArg;
    bool m_bAnswered = false;
    bool m_bOptionsEnded = false;
};

// One line on standard error; returns kExitUsage.
inline int UsageError(const char* pszProgram, const std::string& strMessage) {
    std::fprintf(stderr, "%s: %s (see --help)\n", pszProgram, strMessage.c_str());
    return kExitUsage;
}

}  // namespace cmdline
