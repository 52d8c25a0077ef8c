// SPDX-License-Identifier: BSD-2-Clause
// Feeds arbitrary input, in arbitrary pieces, through korvalin-decode's streaming path.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BinexDecoder.h"
#include "CheckingOutput.h"
#include "RecordAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
    static CBinexDecoder oDecoder;
    static CCheckingOutput oOutput;
    if (nSize < 2) {
        return 0;
    }
    oDecoder.SetOutputDialog(&oOutput);
    oDecoder.SetShowValues(pbyData[0] & 1);
    // The second byte sets the size of the pieces the input arrives in.
    const size_t nPiece = static_cast<size_t>(pbyData[1]) + 1;
    // One stream decoder for all inputs: Finish makes it ready for the next.
    static CRecordAssembler oStream(oDecoder, oOutput);
    for (size_t i = 2; i < nSize; i += nPiece) {
        const size_t n = nSize - i < nPiece ? nSize - i : nPiece;
        oStream.Feed(pbyData + i, n);
    }
    oStream.Finish();
    return 0;
}
