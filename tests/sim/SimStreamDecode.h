// SPDX-License-Identifier: BSD-2-Clause
// The simulator's stream through the decoder second by second: each second's
// bytes decode as one chunk, record for record, with verified checks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimStream.h"
#include "SimTestSupport.h"

namespace sim_test {

// Makes iSeconds seconds of the stream and hands every decoded record with its entry
// to fnRecord(block, record, entry) under a trace naming the case, the second and the
// banner, then the whole second to fnSecond(block, second). Stops after the first
// second with a failure: one failing second tells the story.
template <typename RecordCheck, typename SecondCheck>
void DecodeSeconds(CSimStream& oStream, int iSeconds, const std::string& strCase,
                   RecordCheck fnRecord, SecondCheck fnSecond) {
    auto pBlock = std::make_unique<SSimBlock>();
    for (int iSecond = 0; iSecond < iSeconds; ++iSecond) {
        oStream.NextSecond(*pBlock);
        int iResult = -2;
        const Lines astrLines = DecodeChunk(pBlock->abyBytes, pBlock->nLength, &iResult);
        ASSERT_EQ(iResult, 0);
        const std::vector<SDecodedRecord> astRecords = SplitRecords(astrLines);
        ASSERT_EQ(astRecords.size(), static_cast<size_t>(pBlock->iRecords));
        for (size_t r = 0; r < astRecords.size(); ++r) {
            SCOPED_TRACE(strCase + ", second " + std::to_string(iSecond) + ", " +
                         astRecords[r].strBanner);
            EXPECT_EQ(astRecords[r].strVerdict, kCheckOk);
            fnRecord(*pBlock, astRecords[r], pBlock->astRecords[r]);
        }
        fnSecond(*pBlock, iSecond);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

}  // namespace sim_test
