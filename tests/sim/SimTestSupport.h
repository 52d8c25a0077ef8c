// SPDX-License-Identifier: BSD-2-Clause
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
#include "DecodedLines.h"
#include "SimRecording.h"

namespace sim_test {

using Lines = std::vector<std::string>;

class CCapture final : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        m_astrLines.emplace_back(pszLine, nLength);
    }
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

using binex_test::kCheckOk;
using binex_test::kHeaderLine;
using binex_test::SDecodedRecord;
using binex_test::SplitLines;
using binex_test::SplitRecords;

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

using binex_test::Announced;
using binex_test::CChildProcess;
using binex_test::ReadAll;
using binex_test::ReadUntil;
using binex_test::SStreams;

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
