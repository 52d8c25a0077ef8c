// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode --json against its own text lines: every line of the JSON
// rendering parses, and the values of the observation records equal the numbers
// their lines show, on the golden recordings and the samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "JsonValue.h"
#include "TextLine.h"

namespace {

using binex_test::ParseJson;
using binex_test::RunProgram;
using binex_test::SJson;
using binex_test::SRunResult;

// The values at a path like "satellites[].signals[].range_m", in document order.
void Collect(const SJson& o, const std::string& strPath, std::vector<const SJson*>& apOut) {
    const size_t nDot = strPath.find('.');
    std::string strHead = strPath.substr(0, nDot);
    const bool bEach = strHead.size() > 2 && strHead.compare(strHead.size() - 2, 2, "[]") == 0;
    if (bEach) {
        strHead.resize(strHead.size() - 2);
    }
    const SJson* pMember = o.Member(strHead);
    if (pMember == nullptr) {
        return;
    }
    if (!bEach) {
        if (nDot == std::string::npos) {
            apOut.push_back(pMember);
        } else {
            Collect(*pMember, strPath.substr(nDot + 1), apOut);
        }
        return;
    }
    for (const SJson& oItem : pMember->aList) {
        if (nDot == std::string::npos) {
            apOut.push_back(&oItem);
        } else {
            Collect(oItem, strPath.substr(nDot + 1), apOut);
        }
    }
}

// A number the text shows, the JSON value at a path, and how the text writes it:
// the value times dScale with iDecimals decimals. "unknown" on the line is null.
struct SValueCase {
    const char* pszKinds;  // regular expression on the record's "kind"
    const char* pszLine;   // regular expression, the number in its one group
    const char* pszPath;
    double dScale;
    int iDecimals;
    // The record leaves the line out where it marks the value as not available.
    bool bNullHasNoLine;
};

const SValueCase g_astCases[] = {
    {"0x7[def].*", R"(^ *timestamp \(number of minutes since 6\.0 Jan 1980\)  = (\d+) $)",
     "gps_minutes", 1, 0, false},
    {"0x7[def].*", R"(^ *timestamp additional number of milliseconds = (\d+)$)", "milliseconds", 1,
     0, false},
    {"0x7[de]-00", R"(^  first byte \(observable types\) = (\d+)$)", "observable_flags", 1, 0,
     false},
    {"0x7f-0[35]", R"(^  count of SVs = (\d+)$)", "satellite_count", 1, 0, false},
    {"0x7f-04", R"(^  Bitflags, byte = (\d+)$)", "flag_bytes[]", 1, 0, false},
    // GPS L1/L2
    {"0x7f-03", R"(^  RxClkOff, Byte \d = (\d+)$)", "receiver_clock_offset_bytes[]", 1, 0, false},
    {"0x7f-03", R"(^  SatelliteID \d+ = (\d+)$)", "satellites[].prn", 1, 0, false},
    {"0x7f-03", R"(^  Channel Nr = (\d+)$)", "satellites[].receiver_channel", 1, 0, false},
    {"0x7f-03", R"(^  SV info, Bit 7, SV unhealthy = ([01]) )", "satellites[].unhealthy", 1, 0,
     false},
    {"0x7f-03", R"(^  Obs[12]: L[12]-CNo = (\d+)$)", "satellites[].signals[].cn0_dbhz", 1, 0,
     false},
    {"0x7f-03", R"(^  Obs[12]: L[12] Range \[mm\] = (\d+)$)", "satellites[].signals[].range_m",
     1000, 0, false},
    {"0x7f-03", R"(^  Obs[12]: (?:no )?[lL]oss of [lL]ock, Bit \d+ = ([01])$)",
     "satellites[].signals[].slip", 1, 0, false},
    {"0x7f-03", R"(^  Obs[12]: L[12] Phase \[m\] = (\S+)$)", "satellites[].signals[].phase_m", 1, 6,
     false},
    {"0x7f-03", R"(^  Obs[12]: L[12] Phase = (-?\d+\.\d+)$)", "satellites[].signals[].phase_cycles",
     1, 6, false},
    {"0x7f-03", R"(^  Obs3: L1 doppler = -?\d+ 1/256Hz \((\S+) Hz\)$)",
     "satellites[].signals[].doppler_hz", 1, 6, true},
    // Multi-GNSS
    {"0x7f-05", R"(^  receiver clock offset = (-?\d+) \[ns\]$)", "receiver_clock_offset_s", 1e9, 0,
     false},
    {"0x7f-05", R"(^  satellite \d+: system = (\w+) )", "satellites[].system", 1, 0, false},
    {"0x7f-05", R"(^  satellite \d+: system = .* = (\d+)$)", "satellites[].prn", 1, 0, false},
    {"0x7f-05", R"(^  observation \d+: signal = (\w+) )", "satellites[].signals[].code", 1, 0,
     false},
    {"0x7f-05", R"(^    slip = ([01])$)", "satellites[].signals[].slip", 1, 0, false},
    {"0x7f-05", R"(^    C.. range = (\S+) \[m\]$)", "satellites[].signals[].range_m", 1, 6, false},
    {"0x7f-05", R"(^    L.. phase = (\S+) \[m\]$)", "satellites[].signals[].phase_m", 1, 6, false},
    {"0x7f-05", R"(^    L.. phase = (\S+) \[cycles\])", "satellites[].signals[].phase_cycles", 1, 6,
     false},
    {"0x7f-05", R"(^    S.. C/No = (\S+) \[dB-Hz\]$)", "satellites[].signals[].cn0_dbhz", 1, 6,
     false},
    {"0x7f-05", R"(^    D.. doppler = (\S+) \[Hz\]$)", "satellites[].signals[].doppler_hz", 1, 6,
     true},
    {"0x7f-05", R"(^    slip count = (\d+)$)", "satellites[].signals[].slip_count", 1, 0, true},
};

// What a JSON value reads as on its line.
std::string AsLineShows(const SJson& o, const SValueCase& stCase) {
    switch (o.eKind) {
        case SJson::EKind::Null:
            return "unknown";
        case SJson::EKind::Flag:
            return o.bFlag ? "1" : "0";
        case SJson::EKind::Text:
            return o.strText;
        case SJson::EKind::Number: {
            char sz[340];
            const size_t n =
                CTextLine::FormatFixed(o.dNumber * stCase.dScale, stCase.iDecimals, sz, sizeof sz);
            return std::string(sz, n);
        }
        default:
            return "?";
    }
}

std::vector<std::string> SplitLines(const std::string& str) {
    std::vector<std::string> astr;
    std::istringstream oIn(str);
    for (std::string strLine; std::getline(oIn, strLine);) {
        astr.push_back(strLine);
    }
    return astr;
}

const char* const g_apszRecordings[] = {
    KORVALIN_GOLDEN "/all-types-le.bnx", KORVALIN_GOLDEN "/all-types-be-reverse.bnx",
    KORVALIN_GOLDEN "/damaged.bnx",      KORVALIN_SAMPLES "/station-le.bnx",
    KORVALIN_SAMPLES "/station-be.bnx",  KORVALIN_SAMPLES "/station-gnss-be.bnx",
};

TEST(ObservationValues, JsonParsesAndEqualsTheTextLines) {
    constexpr std::chrono::seconds kTimeout(60);
    std::vector<size_t> anMatched(std::size(g_astCases), 0);
    std::vector<std::regex> aoKinds;
    std::vector<std::regex> aoLines;
    for (const SValueCase& stCase : g_astCases) {
        aoKinds.emplace_back(stCase.pszKinds);
        aoLines.emplace_back(stCase.pszLine);
    }
    for (const char* pszFile : g_apszRecordings) {
        SCOPED_TRACE(pszFile);
        const SRunResult stText = RunProgram({KORVALIN_DECODE_PATH, pszFile}, kTimeout);
        const SRunResult stJson = RunProgram({KORVALIN_DECODE_PATH, "--json", pszFile}, kTimeout);
        ASSERT_EQ(stText.iStatus, 0);
        ASSERT_EQ(stJson.iStatus, 0);

        std::vector<SJson> aRecords;
        for (const std::string& strLine : SplitLines(stJson.strOut)) {
            SJson o;
            ASSERT_TRUE(ParseJson(strLine, o)) << strLine;
            const SJson* pType = o.Member("type");
            if (pType != nullptr && pType->strText == "record") {
                aRecords.push_back(std::move(o));
            }
        }
        // The text lines of each record, header to end.
        std::vector<std::vector<std::string>> aastrRecords;
        for (const std::string& strLine : SplitLines(stText.strOut)) {
            if (strLine.find("---- Header ----") != std::string::npos) {
                aastrRecords.emplace_back();
            } else if (!aastrRecords.empty()) {
                aastrRecords.back().push_back(strLine);
            }
        }
        ASSERT_EQ(aRecords.size(), aastrRecords.size());

        for (size_t iRecord = 0; iRecord < aRecords.size(); ++iRecord) {
            const SJson& oRecord = aRecords[iRecord];
            const std::vector<std::string>& astrLines = aastrRecords[iRecord];
            const SJson* pKind = oRecord.Member("kind");
            const SJson* pValues = oRecord.Member("values");
            ASSERT_NE(pValues, nullptr);
            // A record that stops early keeps only part of its values.
            bool bStopped = false;
            for (const std::string& strLine : astrLines) {
                bStopped = bStopped || strLine.find("error") != std::string::npos;
            }
            if (pKind == nullptr || bStopped) {
                continue;
            }
            for (size_t iCase = 0; iCase < std::size(g_astCases); ++iCase) {
                const SValueCase& stCase = g_astCases[iCase];
                if (!std::regex_match(pKind->strText, aoKinds[iCase])) {
                    continue;
                }
                SCOPED_TRACE(std::string(stCase.pszPath) + " in record " + std::to_string(iRecord) +
                             " " + pKind->strText);
                std::vector<std::string> astrShown;
                for (const std::string& strLine : astrLines) {
                    std::smatch oMatch;
                    if (std::regex_search(strLine, oMatch, aoLines[iCase])) {
                        astrShown.push_back(oMatch[1]);
                    }
                }
                std::vector<const SJson*> apValues;
                Collect(*pValues, stCase.pszPath, apValues);
                std::vector<std::string> astrJson;
                for (const SJson* p : apValues) {
                    if (!(stCase.bNullHasNoLine && p->eKind == SJson::EKind::Null)) {
                        astrJson.push_back(AsLineShows(*p, stCase));
                    }
                }
                ASSERT_EQ(astrJson, astrShown);
                anMatched[iCase] += astrShown.size();
            }
        }
    }
    // A case that never meets its line checks nothing.
    for (size_t iCase = 0; iCase < std::size(g_astCases); ++iCase) {
        EXPECT_GT(anMatched[iCase], 0U) << g_astCases[iCase].pszPath;
    }
}

}  // namespace
