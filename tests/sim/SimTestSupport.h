// Helpers of the simulator tests: decoding bytes into the decoder's lines and
// reading values back out of them, and running the two programs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BinexDecoder.h"
#include "ChildProcess.h"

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

using binex_test::CChildProcess;
using binex_test::ReadAll;
using binex_test::ReadUntil;
using binex_test::RunProgram;
using binex_test::SRunResult;
using binex_test::SStreams;

// The line korvalin-sim announces an output with, e.g. "TCP/IP server: 127.0.0.1:4711",
// without its label; empty when another line came.
inline std::string Announced(CChildProcess& oSim, const std::string& strLabel) {
    const std::string strOut = oSim.ReadStdoutUntil(
        [](const std::string& str) { return str.find('\n') != std::string::npos; },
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
