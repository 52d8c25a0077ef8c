// SPDX-License-Identifier: BSD-2-Clause
// Reading the decoder's text lines back: split into lines and into records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace binex_test {

using Lines = std::vector<std::string>;

constexpr const char* kHeaderLine =
    "------------------------------------ Header ------------------------------------";
constexpr const char* kCheckingLine = "checking crc/checksum ... ";
constexpr const char* kCheckOk = "crc/checkum ok";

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

}  // namespace binex_test
