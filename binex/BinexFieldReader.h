// SPDX-License-Identifier: BSD-2-Clause
// Reads BINEX fields in the byte order of the record being decoded and
// computes the record checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CrcTables.h"

class CBinexFieldReader {
public:
    CBinexFieldReader() = default;

    void SetLittleEndian(int bLittleEndian) { m_bLittleEndian = bLittleEndian; }
    void SetReverseReadable(int bReverseReadable) { m_bReverseReadable = bReverseReadable; }
    int IsLittleEndian() const { return m_bLittleEndian; }

    // Reads the UBNXI at pbyCursor without touching pbyLimit or anything after it.
    // On failure the cursor and the value stay unchanged.
    bool ReadUbnxi(const uint8_t*& pbyCursor, const uint8_t* pbyLimit, uint32_t& ulValue) const;

    // Fixed-width readers: the destination receives the field least significant byte first.
    void ReadBytes1(const uint8_t* pbySource, void* pDestination) const;
    void ReadBytes2(const uint8_t* pbySource, void* pDestination) const;
    void ReadBytes3(const uint8_t* pbySource, void* pDestination) const;
    void ReadBytes4(const uint8_t* pbySource, void* pDestination) const;
    void ReadBytes8(const uint8_t* pbySource, void* pDestination) const;
    void ReadBytes16(const uint8_t* pbySource, void* pDestination) const;

    static void Reverse_bytes(void* pArea, int iSize);

    // Check of a covered span: its size (1, 2, 4 or 16) and, except for 16, its bytes.
    void ComputeCheck(const uint8_t* pbySpan, uint32_t ulLength, uint8_t* pbyCheck,
                      uint8_t& ucCheckLength) const;
    static uint8_t Checksum8(const uint8_t* pbyData, uint32_t ulLength);
    static uint16_t Crc16(const uint8_t* pbyData, uint32_t ulLength);
    static uint32_t Crc32(const uint8_t* pbyData, uint32_t ulLength);
    // A register that has taken some bytes, after nLength more (eight at a time).
    static uint16_t Crc16Update(uint16_t usRegister, const uint8_t* pbyData, size_t nLength);
    static uint32_t Crc32Update(uint32_t ulRegister, const uint8_t* pbyData, size_t nLength);
    static uint8_t CheckSize(uint32_t ulSpanLength);
    // One byte into a CRC register that starts at 0, most significant bit first.
    static uint16_t Crc16Step(uint16_t usRegister, uint8_t byData) {
        return static_cast<uint16_t>((usRegister << 8) ^
                                     g_aausCrc16Tables[0][((usRegister >> 8) ^ byData) & 0xff]);
    }
    static uint32_t Crc32Step(uint32_t ulRegister, uint8_t byData) {
        return (ulRegister << 8) ^ g_aaulCrc32Tables[0][((ulRegister >> 24) ^ byData) & 0xff];
    }
    // The 32-bit CRC of a span from its register after the span's bytes: the length follows.
    static uint32_t Crc32Finish(uint32_t ulRegister, uint32_t ulLength);
    // Places a check value of 1, 2 or 4 bytes the way the record stores it.
    void CheckBytes(uint32_t ulValue, uint8_t ucCheckLength, uint8_t* pbyCheck) const;

    // mQRVT packed values of the ancillary site data record.
    double ReadPackedValue(const uint8_t* pbyBase, uint32_t& ulIndex, int& bValid) const;
    static uint32_t PackedValueLength(uint8_t byFirst, int bLittleEndian);
    void ReadIndexed1(const uint8_t* pbyBase, uint32_t& ulIndex, uint32_t& ulValue) const;
    void ReadIndexed2(const uint8_t* pbyBase, uint32_t& ulIndex, uint32_t& ulValue) const;
    void ReadIndexed3(const uint8_t* pbyBase, uint32_t& ulIndex, uint32_t& ulValue) const;
    void ReadIndexed4(const uint8_t* pbyBase, uint32_t& ulIndex, uint32_t& ulValue) const;

    // Packed observation groups of the observables record, always most significant byte first.
    static void ReadUnsigned36(const uint8_t* pbySource, uint64_t* pui64Value);
    static void ReadSignMagnitude24(const uint8_t* pbySource, int32_t* plValue);
    static void ReadSignMagnitude20(const uint8_t* pbySource, int32_t* plValue);

private:
    static void SwapBytes(uint8_t* pbyFirst, uint8_t* pbySecond);
    void ReadReversible(const uint8_t* pbySource, void* pDestination, int iWidth) const;
    bool PartsReversed() const { return m_bReverseReadable == 1 || m_bLittleEndian != 1; }

    int m_bLittleEndian = 0;
    int m_bReverseReadable = 0;
};
