// SPDX-License-Identifier: BSD-2-Clause
// A decoder with a fixed clock whose lines are captured, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "RecordTable.h"

namespace binex_test {

class CCaptureOutput final : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        m_astrLines.emplace_back(pszLine, nLength);
    }
    std::vector<std::string> m_astrLines;
};

// 9:05:07.042, so the timestamp line reads "9:5:7.042".
inline void FixedLocalTime(SLocalTime& stTime) {
    stTime = SLocalTime{9, 5, 7, 42};
}

struct SDecoderHarness {
    SDecoderHarness() {
        oDecoder.SetOutputDialog(&oCapture);
        oDecoder.SetLocalTimeSource(&FixedLocalTime);
    }
    ~SDecoderHarness() { oDecoder.SetOutputDialog(nullptr); }

    int Decode(const Bytes& abyChunk) {
        oCapture.m_astrLines.clear();
        return oDecoder.Decode(abyChunk.data(), static_cast<uint32_t>(abyChunk.size()));
    }
    // The lines a record decoder wrote for one message, without the framing around them.
    std::vector<std::string> RecordLines(uint32_t ulRecordID, const Bytes& abyMessage,
                                         SFormat stFormat = {}) {
        Decode(EncodeRecord(ulRecordID, abyMessage, stFormat));
        const auto& a = oCapture.m_astrLines;
        // Timestamp, header, sync lines, ID, length(s), empty, banner come first;
        // checking, verdict, the trailer's lines, end of record... come last.
        const auto itEmpty = std::find(a.begin() + 1, a.end(), std::string());
        const auto itCheck =
            std::find(a.begin(), a.end(), std::string("checking crc/checksum ... "));
        if (itEmpty == a.end() || itCheck == a.end() || itCheck - itEmpty < 2) {
            return {};
        }
        return std::vector<std::string>(itEmpty + 2, itCheck);
    }

    // The lines one record decoder writes for a message held in a buffer of exactly its
    // length, so that a read past the message is caught by the address sanitizer (in a
    // whole record the check bytes would follow it). A record of an unknown ID ahead of it
    // sets the byte order, which the reader keeps until the next synchronization byte.
    std::vector<std::string> MessageLines(uint32_t ulRecordID, const Bytes& abyMessage,
                                          SFormat stFormat = {}) {
        Decode(EncodeRecord(0x02, {}, stFormat));
        oCapture.m_astrLines.clear();
        const auto ulLength = static_cast<uint32_t>(abyMessage.size());
        const std::unique_ptr<uint8_t[]> pbyMessage(new uint8_t[abyMessage.size()]);
        std::copy(abyMessage.begin(), abyMessage.end(), pbyMessage.get());
        if (const SRecordKind* pstKind = FindRecordKind(ulRecordID)) {
            (oDecoder.*pstKind->pfnDecode)(pbyMessage.get(), ulLength);
        }
        return oCapture.m_astrLines;
    }

    CBinexDecoder oDecoder;
    CCaptureOutput oCapture;
};

// The line a record decoder ends with when its next field would cross the end of the message.
struct SSubrecordCase {
    int bShowValues;
    uint8_t bySubrecord;
    const char* pszLine;
};

// Decodes abyMessage with its first byte replaced by each case's sub-record ID:
// the record decoder writes only that case's one line.
template <size_t N>
void ExpectSubrecordLine(uint32_t ulRecordID, const Bytes& abyMessage,
                         const SSubrecordCase (&astCases)[N]) {
    for (const SSubrecordCase& stCase : astCases) {
        SDecoderHarness oHarness;
        oHarness.oDecoder.SetShowValues(stCase.bShowValues);
        Bytes aby = abyMessage;
        aby[0] = stCase.bySubrecord;
        EXPECT_EQ(oHarness.RecordLines(ulRecordID, aby), std::vector<std::string>{stCase.pszLine});
    }
}

inline const char kMessageOverrunLine[] =
    "  error: field reaches beyond the end of the message, rest of record not decoded";

// What printf writes into the decoder's 256-byte line buffer, cut as the line is.
inline std::string PrintfLine(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
inline std::string PrintfLine(const char* pszFormat, ...) {
    char szLine[256];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    return szLine;
}

}  // namespace binex_test
