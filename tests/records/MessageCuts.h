// SPDX-License-Identifier: BSD-2-Clause
// Cuts a message short at every length: the record decoder must show each field that
// still lies wholly inside, then the overrun line, and read nothing beyond the cut.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DecoderHarness.h"

namespace binex_test {

// Builds a message and notes where its fields end.
struct SCutPlan {
    explicit SCutPlan(EOrder eOrder) : oWriter(eOrder) {}
    // The field just written writes at least one line.
    void LineEnd() { anLineEnds.push_back(oWriter.Get().size()); }
    // The message may end here without an overrun (the metadata field list).
    void RecordEnd() { anRecordEnds.push_back(oWriter.Get().size()); }

    CMessageWriter oWriter;
    std::vector<size_t> anLineEnds;
    std::vector<size_t> anRecordEnds;
};

inline bool Contains(const std::vector<size_t>& an, size_t n) {
    return std::find(an.begin(), an.end(), n) != an.end();
}

inline void ExpectCutsShowEveryWholeField(uint32_t ulRecordID, const SCutPlan& stPlan,
                                          SFormat stFormat) {
    const Bytes& aby = stPlan.oWriter.Get();
    ASSERT_TRUE(Contains(stPlan.anRecordEnds, aby.size()));
    SDecoderHarness oHarness;
    const std::vector<std::string> astrWhole = oHarness.MessageLines(ulRecordID, aby, stFormat);
    ASSERT_FALSE(astrWhole.empty());
    ASSERT_NE(astrWhole.back(), kMessageOverrunLine);

    size_t nShownBefore = 0;
    for (size_t nCut = 0; nCut <= aby.size(); ++nCut) {
        SCOPED_TRACE("message cut to " + std::to_string(nCut) + " bytes");
        std::vector<std::string> astr =
            oHarness.MessageLines(ulRecordID, Bytes(aby.begin(), aby.begin() + nCut), stFormat);
        if (Contains(stPlan.anRecordEnds, nCut)) {
            ASSERT_TRUE(astr.empty() || astr.back() != kMessageOverrunLine);
        } else {
            ASSERT_FALSE(astr.empty());
            EXPECT_EQ(astr.back(), kMessageOverrunLine);
            astr.pop_back();
        }
        ASSERT_LE(astr.size(), astrWhole.size());
        EXPECT_TRUE(std::equal(astr.begin(), astr.end(), astrWhole.begin()));
        EXPECT_EQ(astr.size() > nShownBefore, Contains(stPlan.anLineEnds, nCut));
        nShownBefore = astr.size();
    }
    EXPECT_EQ(nShownBefore, astrWhole.size());
}

}  // namespace binex_test
