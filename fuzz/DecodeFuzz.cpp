// Feeds arbitrary chunks to the decoder, with the field values shown and hidden.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BinexDecoder.h"
#include "CheckingOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
    static CBinexDecoder oDecoder;
    static CCheckingOutput oOutput;
    if (nSize < 2) {
        return 0;
    }
    oDecoder.SetOutputDialog(&oOutput);
    // The first byte chooses the "Value" switch; the rest is the chunk.
    oDecoder.SetShowValues(pbyData[0] & 1);
    const size_t nChunk = nSize - 1;
    // A copy of exactly the chunk's size, so reading past it is caught.
    auto* pbyChunk = new uint8_t[nChunk];
    std::memcpy(pbyChunk, pbyData + 1, nChunk);
    oDecoder.Decode(pbyChunk, static_cast<uint32_t>(nChunk));
    delete[] pbyChunk;
    return 0;
}
