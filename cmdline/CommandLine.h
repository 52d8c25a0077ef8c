// SPDX-License-Identifier: BSD-2-Clause
// What the command-line programs share in reading their options.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// One line on standard error; returns kExitUsage.
inline int UsageError(const char* pszProgram, const std::string& strMessage) {
    std::fprintf(stderr, "%s: %s (see --help)\n", pszProgram, strMessage.c_str());
    return kExitUsage;
}

// Walks a program's arguments one by one. An option takes its value after '='
// (--out=FILE) or from the next argument (--out FILE); one that takes no value
// refuses "--flag=x". -h/--help and -V/--version are answered here, alike in
// every program, and end the walk. An option that took a value may not come
// again. "--" ends the options: every argument after it is an operand.
class COptionWalker {
public:
    COptionWalker(int argc, char** argv, const char* pszProgram, const char* pszVersion,
                  void (*pfnPrintUsage)(FILE*))
        : m_argc(argc),
          m_argv(argv),
          m_pszProgram(pszProgram),
          m_pszVersion(pszVersion),
          m_pfnPrintUsage(pfnPrintUsage) {}
    // Moves to the next argument; false after the last, once help or the version
    // was shown, or once a misused option was refused (ExitStatus says which).
    bool Next() {
        if (m_iStatus >= 0) {
            return false;
        }
        if (m_bAttached && !m_bAttachedTaken) {
            return Refuse(m_strArg + " takes no value");
        }
        m_bAttached = false;
        m_bAttachedTaken = false;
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
        const size_t nEquals = m_strArg.find('=');
        if (m_strArg.compare(0, 2, "--") == 0 && nEquals != std::string::npos && nEquals > 2) {
            m_strAttached = m_strArg.substr(nEquals + 1);
            m_strArg.resize(nEquals);
            m_bAttached = true;
        }
        if (m_strArg == "--help" || m_strArg == "-h" || m_strArg == "--version" ||
            m_strArg == "-V") {
            if (m_bAttached) {
                return Refuse(m_strArg + " takes no value");
            }
            if (m_strArg == "--version" || m_strArg == "-V") {
                std::printf("%s %s\n", m_pszProgram, m_pszVersion);
            } else {
                m_pfnPrintUsage(stdout);
            }
            m_iStatus = 0;
            return false;
        }
        if (!IsOperand() && Seen(m_strArg)) {
            return Refuse(m_strArg + " may be given only once");
        }
        return true;
    }
    // Help or the version was shown: the program ends with status 0.
    bool Answered() const { return m_iStatus == 0; }
    // 0 when help or the version was shown, kExitUsage when the walker refused an
    // argument (it has said why), -1 while the walk goes on or ended normally.
    int ExitStatus() const { return m_iStatus; }
    // The current argument; of "--name=value" only "--name".
    const std::string& Arg() const { return m_strArg; }
    // The current argument is an operand: it follows "--" or is no option ("-" is one).
    bool IsOperand() const { return m_bOptionsEnded || m_strArg.size() < 2 || m_strArg[0] != '-'; }
    // The current option's value: after '=' or the next argument.
    bool Value(std::string& strValue) {
        if (m_bAttached) {
            strValue = m_strAttached;
            m_bAttachedTaken = true;
        } else if (m_i + 1 < m_argc) {
            strValue = m_argv[++m_i];
        } else {
            return false;
        }
        m_astrTookValue.push_back(m_strArg);
        return true;
    }
    // The value names a file, host or device. A next argument that looks like an
    // option is not swallowed as one: a file so named is given as ./-name or
    // --option=-name. An empty name is none.
    bool NameValue(std::string& strValue) {
        if (m_bAttached
                ? m_strAttached.empty()
                : m_i + 1 >= m_argc || (m_argv[m_i + 1][0] == '-' && m_argv[m_i + 1][1] != '\0')) {
            return false;
        }
        return Value(strValue);
    }
    // Refuses the current argument as unknown, in the words every program uses.
    int Unknown() const {
        const std::string strWhole = m_bAttached ? m_strArg + "=" + m_strAttached : m_strArg;
        return UsageError(m_pszProgram, "unknown option '" + strWhole + "'");
    }

private:
    bool Seen(const std::string& strOption) const {
        for (const std::string& strTook : m_astrTookValue) {
            if (strTook == strOption) {
                return true;
            }
        }
        return false;
    }
    bool Refuse(const std::string& strMessage) {
        m_iStatus = UsageError(m_pszProgram, strMessage);
        return false;
    }

    int m_argc;
    char** m_argv;
    const char* m_pszProgram;
    const char* m_pszVersion;
    void (*m_pfnPrintUsage)(FILE*);
    int m_i = 0;
    std::string m_strArg;
    std::string m_strAttached;  // the value after '=', if any
    bool m_bAttached = false;
    bool m_bAttachedTaken = false;
    std::vector<std::string> m_astrTookValue;  // options that took a value, which may not repeat
    int m_iStatus = -1;
    bool m_bOptionsEnded = false;
};

}  // namespace cmdline
