// SPDX-License-Identifier: BSD-2-Clause
// Grows each input into a stream of up to 4 MiB, so that records claiming lengths
// close to a chunk, long stretches of noise and the decisions of a live source
// (a quiet moment, a flush) are reached from inputs of a few bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BinexDecoder.h"
#include "CheckingOutput.h"
#include "RecordAssembler.h"

namespace {

constexpr size_t kMaxStream = 4 * 1048576;
uint8_t g_abyStream[kMaxStream];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
    static CBinexDecoder oDecoder;
    static CCheckingOutput oOutput;
    static CRecordAssembler oStream(oDecoder, oOutput);
    if (nSize < 5) {
        return 0;
    }
    oDecoder.SetOutputDialog(&oOutput);
    oDecoder.SetShowValues(pbyData[0] & 1);
    // Byte 1: the stream's length as a power of two; byte 2: the piece size; byte 3:
    // how often a piece is followed by a quiet moment or a flush.
    const size_t nLength = std::min<size_t>(kMaxStream, size_t{1} << (10 + pbyData[1] % 13));
    const size_t nPiece = (static_cast<size_t>(pbyData[2]) + 1) * 257;
    const unsigned uEvery = pbyData[3];
    const uint8_t* const pbyPattern = pbyData + 4;
    const size_t nPattern = nSize - 4;
    for (size_t i = 0; i < nLength; i += nPattern) {
        std::memcpy(g_abyStream + i, pbyPattern, std::min(nPattern, nLength - i));
    }
    unsigned uPieces = 0;
    for (size_t i = 0; i < nLength; i += nPiece) {
        oStream.Feed(g_abyStream + i, std::min(nPiece, nLength - i));
        if (uEvery != 0 && ++uPieces % uEvery == 0) {
            if (uEvery & 1) {
                oStream.Settle();
            } else {
                oStream.Flush();
            }
        }
    }
    oStream.Finish();
    return 0;
}
