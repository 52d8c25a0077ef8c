// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BinexFieldReader.h"
#include "SpanChecks.h"

namespace {

// The check of a span straight from its bytes.
uint32_t Direct(const uint8_t* pby, size_t n, uint8_t ucSize) {
    const auto ul = static_cast<uint32_t>(n);
    if (ucSize == 1) {
        return CBinexFieldReader::Checksum8(pby, ul);
    }
    return ucSize == 2 ? CBinexFieldReader::Crc16(pby, ul) : CBinexFieldReader::Crc32(pby, ul);
}

// Bytes arrive in pieces of every size and the window lets go of its front now and
// then, as the record assembler uses it; every span's check must be the one its
// bytes give, whatever the pieces, drops and span ends (inside a step or on one).
TEST(SpanChecks, EverySpanMatchesItsBytesAcrossPiecesAndDrops) {
    constexpr size_t kCapacity = 20000;
    std::vector<uint8_t> aby(kCapacity);
    CSpanChecks oChecks(aby.data(), kCapacity);
    std::mt19937 oRandom(11);
    std::vector<uint8_t> abyStream(200000);
    for (auto& by : abyStream) {
        by = static_cast<uint8_t>(oRandom());
    }
    size_t nStreamAt = 0;
    for (int iRound = 0; iRound < 300; ++iRound) {
        // A piece of 1 to 2000 bytes, where there is room.
        size_t nPiece = 1 + oRandom() % 2000;
        nPiece = std::min({nPiece, kCapacity - oChecks.Covered(), abyStream.size() - nStreamAt});
        std::memcpy(aby.data() + oChecks.Covered(), abyStream.data() + nStreamAt, nPiece);
        nStreamAt += nPiece;
        oChecks.Append(nPiece);
        const size_t nCovered = oChecks.Covered();
        for (int iSpan = 0; iSpan < 20; ++iSpan) {
            size_t nStart = oRandom() % (nCovered + 1);
            size_t nEnd = oRandom() % (nCovered + 1);
            if (nStart > nEnd) {
                std::swap(nStart, nEnd);
            }
            for (const uint8_t ucSize : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
                ASSERT_EQ(oChecks.SpanCheck(nStart, nEnd, ucSize),
                          Direct(aby.data() + nStart, nEnd - nStart, ucSize))
                    << "round " << iRound << " span " << nStart << ".." << nEnd << " size "
                    << int{ucSize};
            }
        }
        if (nCovered > kCapacity / 2 || oRandom() % 5 == 0) {
            // Let go of the front, before the rest moves down.
            const size_t nDrop = oRandom() % (nCovered + 1);
            oChecks.DropFront(nDrop);
            std::memmove(aby.data(), aby.data() + nDrop, nCovered - nDrop);
        }
    }
    EXPECT_GT(nStreamAt, 100000u);
}

}  // namespace
