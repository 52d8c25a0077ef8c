// SPDX-License-Identifier: BSD-2-Clause
#include "RecordScanner.h"

#include <cstring>

#include "BinexFieldReader.h"
#include "RecordTable.h"

namespace {

void SetByteOrder(CBinexFieldReader& oReader, uint8_t bySync) {
    oReader.SetLittleEndian((bySync & 0x20) ? 0 : 1);
    oReader.SetReverseReadable((bySync & 0x10) ? 1 : 0);
}

}  // namespace

bool IsBinexSyncByte(uint8_t bySync) {
    // Both byte orders, both directions, regular or enhanced check.
    const uint8_t byLow = bySync & 0x0f;
    return (bySync & 0xc0) == 0xc0 && (byLow == 0x02 || byLow == 0x08);
}

bool IsDecodedRecordId(uint32_t ulRecordID) {
    return FindRecordKind(ulRecordID) != nullptr;
}

ECandidate FrameCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                          SCandidateFrame& stFrame) {
    const ECandidate eShort = bEndOfInput ? ECandidate::NotARecord : ECandidate::NeedMore;
    if (nAvailable == 0) {
        return eShort;
    }
    const uint8_t bySync = pbyData[0];
    if (!IsBinexSyncByte(bySync)) {
        return ECandidate::NotARecord;
    }
    CBinexFieldReader oReader;
    SetByteOrder(oReader, bySync);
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
        stFrame.nRecordLength = nTotal;
        return eShort;
    }
    stFrame.ulRecordID = ulRecordID;
    stFrame.nSpanLength = nSpan;
    stFrame.ucCheckSize = ucCheckSize;
    stFrame.nRecordLength = nTotal;
    return ECandidate::WrongCheck;
}

bool StoredCheckEquals(const uint8_t* pbyRecord, const SCandidateFrame& stFrame,
                       uint32_t ulComputed) {
    CBinexFieldReader oReader;
    SetByteOrder(oReader, pbyRecord[0]);
    uint8_t abyStored[16] = {};
    uint8_t abyComputed[16] = {};
    const uint8_t* const pbyCheck = pbyRecord + 1 + stFrame.nSpanLength;
    if (stFrame.ucCheckSize == 2) {
        oReader.ReadBytes2(pbyCheck, abyStored);
    } else if (stFrame.ucCheckSize == 4) {
        oReader.ReadBytes4(pbyCheck, abyStored);
    } else {
        oReader.ReadBytes1(pbyCheck, abyStored);
    }
    oReader.CheckBytes(ulComputed, stFrame.ucCheckSize, abyComputed);
    return std::memcmp(abyStored, abyComputed, stFrame.ucCheckSize) == 0;
}

ECandidate ExamineCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                            size_t& nRecordLength) {
    SCandidateFrame stFrame;
    const ECandidate eFrame = FrameCandidate(pbyData, nAvailable, bEndOfInput, stFrame);
    if (eFrame != ECandidate::WrongCheck) {
        return eFrame;
    }
    const uint8_t* const pbySpan = pbyData + 1;
    const auto ulSpan = static_cast<uint32_t>(stFrame.nSpanLength);
    uint32_t ulComputed = 0;
    if (stFrame.ucCheckSize == 1) {
        ulComputed = CBinexFieldReader::Checksum8(pbySpan, ulSpan);
    } else if (stFrame.ucCheckSize == 2) {
        ulComputed = CBinexFieldReader::Crc16(pbySpan, ulSpan);
    } else {
        ulComputed = CBinexFieldReader::Crc32(pbySpan, ulSpan);
    }
    nRecordLength = stFrame.nRecordLength;
    return StoredCheckEquals(pbyData, stFrame, ulComputed) ? ECandidate::Verified
                                                           : ECandidate::WrongCheck;
}
