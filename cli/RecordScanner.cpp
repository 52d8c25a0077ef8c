#include "RecordScanner.h"

#include <cstring>

#include "BinexFieldReader.h"

bool IsBinexSyncByte(uint8_t bySync) {
    // Both byte orders, both directions, regular or enhanced check.
    const uint8_t byLow = bySync & 0x0f;
    return (bySync & 0xc0) == 0xc0 && (byLow == 0x02 || byLow == 0x08);
}

ECandidate ExamineCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                            size_t& nRecordLength) {
    const ECandidate eShort = bEndOfInput ? ECandidate::NotARecord : ECandidate::NeedMore;
    if (nAvailable == 0) {
        return eShort;
    }
    const uint8_t bySync = pbyData[0];
    if (!IsBinexSyncByte(bySync)) {
        return ECandidate::NotARecord;
    }
    CBinexFieldReader oReader;
    oReader.SetLittleEndian((bySync & 0x20) ? 0 : 1);
    oReader.SetReverseReadable((bySync & 0x10) ? 1 : 0);

    const uint8_t* const pbyEnd = pbyData + nAvailable;
    const uint8_t* pbyPosition = pbyData + 1;
    uint32_t ulRecordID = 0;
    uint32_t ulMessageLength = 0;
    if (!oReader.ReadUbnxi(pbyPosition, pbyEnd, ulRecordID) ||
        !oReader.ReadUbnxi(pbyPosition, pbyEnd, ulMessageLength)) {
        return eShort;
    }
    const size_t nHeader = static_cast<size_t>(pbyPosition - pbyData);
    const size_t nSpan = nHeader - 1 + ulMessageLength;
    if (nSpan >= kMaxRecordLength) {
        return ECandidate::NotARecord;
    }
    const uint8_t ucCheckSize = CBinexFieldReader::CheckSize(static_cast<uint32_t>(nSpan));
    const size_t nTotal = 1 + nSpan + ucCheckSize;
    if (nTotal > kMaxRecordLength) {
        return ECandidate::NotARecord;
    }
    if (nTotal > nAvailable) {
        return eShort;
    }

    uint8_t abyStored[16] = {};
    uint8_t abyComputed[16] = {};
    uint8_t ucComputedSize = 0;
    const uint8_t* const pbyCheck = pbyData + 1 + nSpan;
    if (ucCheckSize == 2) {
        oReader.ReadBytes2(pbyCheck, abyStored);
    } else if (ucCheckSize == 4) {
        oReader.ReadBytes4(pbyCheck, abyStored);
    } else {
        oReader.ReadBytes1(pbyCheck, abyStored);
    }
    oReader.ComputeCheck(pbyData + 1, static_cast<uint32_t>(nSpan), abyComputed, ucComputedSize);
    nRecordLength = nTotal;
    return std::memcmp(abyStored, abyComputed, ucCheckSize) == 0 ? ECandidate::Verified
                                                                 : ECandidate::WrongCheck;
}
