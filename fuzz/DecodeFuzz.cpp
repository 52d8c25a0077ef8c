// Feeds arbitrary chunks to the decoder, with the field values shown and hidden.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BinexDecoder.h"

namespace {

// Touches every byte of every line, so a line that is not terminated inside its
// buffer shows up as an out-of-bounds read.
class CCheckingOutput final : public CLineOutput {
public:
    void AppendLine(const char* pszLine) override { m_nTotal += std::strlen(pszLine); }
    size_t m_nTotal = 0;
};

}  // namespace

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
