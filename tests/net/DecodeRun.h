// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode run as a child with its output in a file and its standard error
// read as it comes, for the tests of its network sources.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace binex_test {

class CDecodeRun {
public:
    static constexpr std::chrono::milliseconds kPatience{60000};

    CDecodeRun(std::vector<std::string> astrArgs, const std::string& strOut)
        : m_strOut(strOut),
          m_oChild(Args(std::move(astrArgs)), SStreams{"/dev/null", strOut, ""}) {}

    // Reads standard error until it holds strPart.
    bool WaitForErr(const std::string& strPart) {
        return WaitForErrLike(
            [&](const std::string& str) { return str.find(strPart) != std::string::npos; });
    }
    // Reads standard error until strPart has come nTimes.
    bool WaitForErrTimes(const std::string& strPart, size_t nTimes) {
        return WaitForErrLike([&](const std::string& str) {
            size_t nSeen = 0;
            for (size_t nAt = str.find(strPart); nAt != std::string::npos;
                 nAt = str.find(strPart, nAt + 1)) {
                ++nSeen;
            }
            return nSeen >= nTimes;
        });
    }
    // The port at the end of the line that holds strPart ("... on 127.0.0.1:PORT").
    uint16_t AnnouncedPort(const std::string& strPart) {
        const auto fnLineDone = [&](const std::string& str) {
            const size_t nAt = str.find(strPart);
            return nAt != std::string::npos && str.find('\n', nAt) != std::string::npos;
        };
        if (!WaitForErrLike(fnLineDone)) {
            return 0;
        }
        const size_t nAt = m_strErr.find(strPart);
        const size_t nColon = m_strErr.rfind(':', m_strErr.find('\n', nAt));
        return static_cast<uint16_t>(std::atoi(m_strErr.c_str() + nColon + 1));
    }
    bool Signal(int iSignal) const { return m_oChild.Signal(iSignal); }
    int Finish() {
        const int iStatus = m_oChild.Wait(kPatience);
        m_strErr += ReadAll(m_oChild.StderrFd(), std::chrono::milliseconds(2000));
        return iStatus;
    }
    const std::string& Err() const { return m_strErr; }
    std::string Out() const { return ReadWholeFile(m_strOut); }

private:
    bool WaitForErrLike(const std::function<bool(const std::string&)>& fnDone) {
        if (!fnDone(m_strErr)) {
            m_strErr += ReadUntil(
                m_oChild.StderrFd(), [&](const std::string& str) { return fnDone(m_strErr + str); },
                kPatience);
        }
        return fnDone(m_strErr);
    }
    static std::vector<std::string> Args(std::vector<std::string> astrArgs) {
        astrArgs.insert(astrArgs.begin(), KORVALIN_DECODE_PATH);
        return astrArgs;
    }

    std::string m_strOut;
    CChildProcess m_oChild;
    std::string m_strErr;
};

}  // namespace binex_test
