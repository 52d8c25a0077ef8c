// Helpers of the simulator tests: decoding bytes into the decoder's lines and
// reading values back out of them, and running the two programs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BinexDecoder.h"

namespace sim_test {

using Lines = std::vector<std::string>;

class CCapture final : public CLineOutput {
public:
    void AppendLine(const char* pszLine) override { m_astrLines.emplace_back(pszLine); }
    Lines m_astrLines;
};

// Decodes one chunk with a decoder of its own and returns every line.
inline Lines DecodeChunk(const uint8_t* pbyChunk, size_t nLength, int* piResult = nullptr) {
    CBinexDecoder oDecoder;
    CCapture oCapture;
    oDecoder.SetOutputDialog(&oCapture);
    const int iResult = oDecoder.Decode(pbyChunk, static_cast<uint32_t>(nLength));
    if (piResult != nullptr) {
        *piResult = iResult;
    }
    oDecoder.SetOutputDialog(nullptr);
    return oCapture.m_astrLines;
}

constexpr const char* kHeaderLine =
    "------------------------------------ Header ------------------------------------";
constexpr const char* kCheckingLine = "checking crc/checksum ... ";
constexpr const char* kCheckOk = "crc/checkum ok";

// The record decoder's lines of each record in a chunk's output: from the banner
// (exclusive) to the checking line (exclusive); with the verdict line of each.
struct SDecodedRecord {
    std::string strSync;    // the synchronization byte line's value
    std::string strBanner;  // the banner line
    Lines astrContent;
    std::string strVerdict;
};

inline std::vector<SDecodedRecord> SplitRecords(const Lines& astrLines) {
    std::vector<SDecodedRecord> astRecords;
    size_t i = 0;
    while (i < astrLines.size()) {
        // Header, sync byte, order, direction, ID, length, empty line, banner.
        if (astrLines[i] != kHeaderLine || i + 7 >= astrLines.size()) {
            ++i;
            continue;
        }
        SDecodedRecord stRecord;
        stRecord.strSync = astrLines[i + 1];
        stRecord.strBanner = astrLines[i + 7];
        size_t j = i + 8;
        // A record cut short has no checking line: the next header ends it.
        for (; j < astrLines.size() && astrLines[j] != kCheckingLine && astrLines[j] != kHeaderLine;
             ++j) {
            stRecord.astrContent.push_back(astrLines[j]);
        }
        if (j + 1 < astrLines.size() && astrLines[j] == kCheckingLine) {
            stRecord.strVerdict = astrLines[j + 1];
        }
        astRecords.push_back(stRecord);
        i = j;
    }
    return astRecords;
}

// Splits text at its line ends.
inline Lines SplitLines(const std::string& strText) {
    Lines astrLines;
    size_t nStart = 0;
    for (size_t nEnd = strText.find('\n'); nEnd != std::string::npos;
         nEnd = strText.find('\n', nStart)) {
        astrLines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return astrLines;
}

// The text after "KEY = " of the first line that starts with KEY, or "<missing KEY>".
inline std::string Value(const Lines& astrLines, const std::string& strKey) {
    for (const std::string& strLine : astrLines) {
        if (strLine.compare(0, strKey.size(), strKey) == 0 &&
            strLine.compare(strKey.size(), 3, " = ") == 0) {
            return strLine.substr(strKey.size() + 3);
        }
    }
    return "<missing " + strKey + ">";
}
inline double Number(const Lines& astrLines, const std::string& strKey) {
    const std::string strValue = Value(astrLines, strKey);
    char* pszEnd = nullptr;
    const double d = std::strtod(strValue.c_str(), &pszEnd);
    return pszEnd == strValue.c_str() ? -1e300 : d;
}
inline bool Has(const Lines& astrLines, const std::string& strLine) {
    for (const std::string& str : astrLines) {
        if (str == strLine) {
            return true;
        }
    }
    return false;
}

// Splits a sub-record 0x03's content at its empty lines: the epoch header first,
// then one piece per satellite.
inline std::vector<Lines> SplitSatellites(const Lines& astrContent) {
    std::vector<Lines> aastr(1);
    for (const std::string& strLine : astrContent) {
        if (strLine.empty()) {
            aastr.emplace_back();
        } else {
            aastr.back().push_back(strLine);
        }
    }
    return aastr;
}

// ------------------------------------------------------------- processes

// A started program; one that a failed test leaves running is killed and reaped.
struct SChild {
    pid_t pid = -1;
    int hStdout = -1;  // read end of the child's standard output, if piped
    int hStderr = -1;

    SChild() = default;
    SChild(const SChild&) = delete;
    SChild& operator=(const SChild&) = delete;
    SChild(SChild&& stOther) noexcept
        : pid(stOther.pid), hStdout(stOther.hStdout), hStderr(stOther.hStderr) {
        stOther.pid = -1;
        stOther.hStdout = stOther.hStderr = -1;
    }
    ~SChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int h : {hStdout, hStderr}) {
            if (h >= 0) {
                close(h);
            }
        }
    }
};

// Starts a program; its standard output and error go to pipes (or to the files given).
inline SChild Spawn(const std::vector<std::string>& astrArgs, const std::string& strStdoutFile = "",
                    const std::string& strStdin = "/dev/null") {
    SChild stChild;
    int aiOut[2] = {-1, -1}, aiErr[2] = {-1, -1};
    posix_spawn_file_actions_t stActions;
    posix_spawn_file_actions_init(&stActions);
    posix_spawn_file_actions_addopen(&stActions, STDIN_FILENO, strStdin.c_str(), O_RDONLY, 0);
    if (strStdoutFile.empty()) {
        if (pipe2(aiOut, O_CLOEXEC) != 0) {
            return stChild;
        }
        posix_spawn_file_actions_adddup2(&stActions, aiOut[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&stActions, STDOUT_FILENO, strStdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (pipe2(aiErr, O_CLOEXEC) != 0) {
        return stChild;
    }
    posix_spawn_file_actions_adddup2(&stActions, aiErr[1], STDERR_FILENO);
    std::vector<char*> apszArgv;
    apszArgv.reserve(astrArgs.size() + 1);
    for (const std::string& str : astrArgs) {
        apszArgv.push_back(const_cast<char*>(str.c_str()));
    }
    apszArgv.push_back(nullptr);
    if (posix_spawn(&stChild.pid, apszArgv[0], &stActions, nullptr, apszArgv.data(), environ) !=
        0) {
        stChild.pid = -1;
    }
    posix_spawn_file_actions_destroy(&stActions);
    if (aiOut[1] >= 0) {
        close(aiOut[1]);
    }
    close(aiErr[1]);
    stChild.hStdout = aiOut[0];
    stChild.hStderr = aiErr[0];
    return stChild;
}

// Reads from a descriptor until pfnDone says so, the writer closes it or the
// timeout passes; returns everything read.
template <typename Done>
std::string ReadUntil(int hFile, Done pfnDone, std::chrono::milliseconds oTimeout) {
    std::string str;
    const auto oEnd = std::chrono::steady_clock::now() + oTimeout;
    while (!pfnDone(str)) {
        const auto oLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            oEnd - std::chrono::steady_clock::now());
        if (oLeft.count() <= 0) {
            break;
        }
        pollfd stFd{hFile, POLLIN, 0};
        if (poll(&stFd, 1, static_cast<int>(oLeft.count())) <= 0) {
            continue;
        }
        char ach[65536];
        const ssize_t n = read(hFile, ach, sizeof ach);
        if (n <= 0) {
            break;
        }
        str.append(ach, static_cast<size_t>(n));
    }
    return str;
}

inline std::string ReadAll(int hFile, std::chrono::milliseconds oTimeout) {
    return ReadUntil(
        hFile, [](const std::string&) { return false; }, oTimeout);
}

// Waits for the child's end; its exit status, 128 + signal when killed, -1 on timeout
// (the child is then killed).
inline int WaitFor(SChild& stChild, std::chrono::milliseconds oTimeout) {
    const auto oEnd = std::chrono::steady_clock::now() + oTimeout;
    int iStatus = 0;
    while (true) {
        const pid_t pid = waitpid(stChild.pid, &iStatus, WNOHANG);
        if (pid == stChild.pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > oEnd) {
            kill(stChild.pid, SIGKILL);
            waitpid(stChild.pid, &iStatus, 0);
            stChild.pid = -1;
            return -1;
        }
        usleep(5000);
    }
    stChild.pid = -1;
    if (stChild.hStdout >= 0) {
        close(stChild.hStdout);
        stChild.hStdout = -1;
    }
    if (stChild.hStderr >= 0) {
        close(stChild.hStderr);
        stChild.hStderr = -1;
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

// The line korvalin-sim announces an output with, e.g. "TCP/IP server: 127.0.0.1:4711",
// without its label; empty when another line came.
inline std::string Announced(SChild& stSim, const std::string& strLabel) {
    const std::string strOut = ReadUntil(
        stSim.hStdout, [](const std::string& str) { return str.find('\n') != std::string::npos; },
        std::chrono::milliseconds(10000));
    if (strOut.rfind(strLabel, 0) != 0 || strOut.back() != '\n') {
        return "";
    }
    return strOut.substr(strLabel.size(), strOut.size() - strLabel.size() - 1);
}

// A connected socket to the port on 127.0.0.1; -1 when none.
inline int ConnectLoopback(unsigned uPort) {
    const int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    stAddress.sin_port = htons(static_cast<uint16_t>(uPort));
    stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress) != 0) {
        close(hSocket);
        return -1;
    }
    return hSocket;
}

}  // namespace sim_test
