// SPDX-License-Identifier: BSD-2-Clause
// Feeds arbitrary chunks to the decoder, or arbitrary messages to one record
// decoder of the record table, with the field values shown and hidden.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BinexDecoder.h"
#include "CheckingOutput.h"
#include "RecordTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbyData, size_t nSize) {
    static CBinexDecoder oDecoder;
    static CCheckingOutput oOutput;
    if (nSize < 2) {
        return 0;
    }
    oDecoder.SetOutputDialog(&oOutput);
    // Byte 0: bit 0 chooses the "Value" switch. Bit 1 hands the rest to one record
    // decoder as a message, bit 2 choosing the byte order and bits 3 to 7 the row
    // of the record table; otherwise the rest is a chunk.
    const uint8_t byMode = pbyData[0];
    oDecoder.SetShowValues(byMode & 1);
    const size_t nRest = nSize - 1;
    // A copy of exactly the rest's size, so reading past it is caught.
    auto* pbyRest = new uint8_t[nRest];
    std::memcpy(pbyRest, pbyData + 1, nRest);
    if (byMode & 0x02) {
        // An empty record of an unknown ID sets the byte order the message is read in.
        const uint8_t abyOrder[] = {static_cast<uint8_t>((byMode & 0x04) ? 0xe2 : 0xc2), 0x02, 0x00,
                                    0x02};
        oDecoder.Decode(abyOrder, sizeof abyOrder);
        const SRecordKind& stKind = g_astRecordKinds[(byMode >> 3) % g_nRecordKinds];
        (oDecoder.*stKind.pfnDecode)(pbyRest, static_cast<uint32_t>(nRest));
    } else {
        oDecoder.Decode(pbyRest, static_cast<uint32_t>(nRest));
    }
    delete[] pbyRest;
    return 0;
}
