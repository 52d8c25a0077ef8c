// SPDX-License-Identifier: BSD-2-Clause
#include "SimRecording.h"

#include <algorithm>
#include <chrono>

#include "DecodedLines.h"

namespace binex_test {

// Turns what the simulator and the decoder print into values a test can compare: the text after an
// announcement's label, and the banners of the decoded records with a count of verified checks.
std::string Announced(CChildProcess& oSim, const std::string& strLabel) {
    const std::string strOut = oSim.ReadStdoutUntil(
        [](const std::string& str) { return str.find('\n') != std::string::npos; },
        std::chrono::milliseconds(10000));
    // With a label that is not empty, an empty read fails the first test, so back() is never
    // called on it.
    if (strOut.rfind(strLabel, 0) != 0 || strOut.back() != '\n') {
        return "";
    }
    // The last 1 is the line feed: label "A: " and line "A: x\n" give 5 - 3 - 1 = 1 character,
    // "x".
    return strOut.substr(strLabel.size(), strOut.size() - strLabel.size() - 1);
}

SShownRecords ShownRecords(const std::string& strText) {
    std::string strLines = strText;
    strLines.erase(std::remove(strLines.begin(), strLines.end(), '\r'), strLines.end());
    SShownRecords st;
    for (const SDecodedRecord& stRecord : SplitRecords(SplitLines(strLines))) {
        st.astrBanners.push_back(stRecord.strBanner);
        st.nVerified += stRecord.strVerdict == kCheckOk;
    }
    return st;
}

SShownRecords RecordingRecords(const std::string& strDecodePath, const std::string& strRecording) {
    const SRunResult stRun = RunProgram({strDecodePath, strRecording}, std::chrono::seconds(60));
    return stRun.iStatus == 0 ? ShownRecords(stRun.strOut) : SShownRecords{};
}

}  // namespace binex_test
