// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BinexEncoder.h"
#include "BinexFieldReader.h"

namespace {

using binex_test::Bytes;

struct SUbnxiCase {
    int bLittleEndian;
    Bytes aby;
    uint32_t ulValue;
    int iUsed;
};

TEST(ReadUbnxi, ReadsEveryLengthInBothOrders) {
    const SUbnxiCase astCases[] = {
        {1, {0x05}, 5, 1},
        {1, {0x85, 0x01}, 133, 2},
        {0, {0x81, 0x05}, 133, 2},
        {1, {0xff, 0xff, 0xff, 0xff}, 536870911, 4},
        {0, {0xff, 0xff, 0xff, 0xff}, 536870911, 4},
        {0, {0x80, 0x80, 0x81, 0x00}, 256, 4},
        {0, {0x80, 0x01}, 1, 2},
        {1, {0x80, 0x80, 0x01}, 16384, 3},
        {0, {0x81, 0x80, 0x00}, 16384, 3},
        {1, {0x80, 0x80, 0x80, 0x01}, 2097152, 4},
    };
    for (const SUbnxiCase& st : astCases) {
        CBinexFieldReader oReader;
        oReader.SetLittleEndian(st.bLittleEndian);
        const uint8_t* p = st.aby.data();
        uint32_t ulValue = 0;
        ASSERT_TRUE(oReader.ReadUbnxi(p, st.aby.data() + st.aby.size(), ulValue));
        EXPECT_EQ(ulValue, st.ulValue);
        EXPECT_EQ(p - st.aby.data(), st.iUsed);
    }
}

TEST(ReadUbnxi, AgreesWithTheEncoderOverTheWholeRange) {
    for (auto eOrder : {binex_test::EOrder::Little, binex_test::EOrder::Big}) {
        CBinexFieldReader oReader;
        oReader.SetLittleEndian(eOrder == binex_test::EOrder::Little ? 1 : 0);
        for (uint32_t ul :
             {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 123456789u, 536870911u}) {
            const Bytes aby = binex_test::EncodeUbnxi(ul, eOrder);
            const uint8_t* p = aby.data();
            uint32_t ulValue = 0;
            ASSERT_TRUE(oReader.ReadUbnxi(p, aby.data() + aby.size(), ulValue));
            EXPECT_EQ(ulValue, ul);
            EXPECT_EQ(p, aby.data() + aby.size());
        }
    }
}

TEST(ReadUbnxi, NeverTouchesTheLimit) {
    const uint8_t aby[] = {0x80, 0x81, 0x82, 0x03};
    CBinexFieldReader oReader;
    for (int bLittle : {0, 1}) {
        oReader.SetLittleEndian(bLittle);
        for (size_t nLimit = 0; nLimit < 4; ++nLimit) {
            const uint8_t* p = aby;
            uint32_t ulValue = 77;
            EXPECT_FALSE(oReader.ReadUbnxi(p, aby + nLimit, ulValue));
            EXPECT_EQ(p, aby);
            EXPECT_EQ(ulValue, 77u);
        }
    }
}

TEST(FixedWidthReaders, CopyLittleAndReverseBigEndian) {
    const uint8_t abySource[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CBinexFieldReader oReader;
    uint8_t aby[16];
    oReader.SetLittleEndian(1);
    oReader.ReadBytes4(abySource, aby);
    EXPECT_EQ(0, std::memcmp(aby, "\x01\x02\x03\x04", 4));
    oReader.SetLittleEndian(0);
    oReader.ReadBytes4(abySource, aby);
    EXPECT_EQ(0, std::memcmp(aby, "\x04\x03\x02\x01", 4));
    oReader.ReadBytes1(abySource, aby);
    EXPECT_EQ(aby[0], 1);
    oReader.ReadBytes8(abySource, aby);
    EXPECT_EQ(aby[0], 8);
    EXPECT_EQ(aby[7], 1);
    oReader.ReadBytes16(abySource, aby);
    EXPECT_EQ(aby[0], 16);
    EXPECT_EQ(aby[15], 1);
}

TEST(ReverseBytes, HandlesItsSizesAndReportsOthers) {
    uint8_t aby[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBinexFieldReader::Reverse_bytes(aby, 6);
    EXPECT_EQ(0, std::memcmp(aby, "\x06\x05\x04\x03\x02\x01\x07\x08", 8));
    CBinexFieldReader::Reverse_bytes(aby, 3);
    EXPECT_EQ(0, std::memcmp(aby, "\x04\x05\x06\x03\x02\x01\x07\x08", 8));

    // The size counts as a signed byte: 0x82 is -126.
    const std::pair<int, int> aCases[] = {{7, 7}, {0, 0}, {1, 1}, {9, 9}, {-2, -2}, {0x82, -126}};
    for (const auto& [iSize, iShown] : aCases) {
        uint8_t abyCopy[8];
        std::memcpy(abyCopy, aby, 8);
        testing::internal::CaptureStdout();
        CBinexFieldReader::Reverse_bytes(abyCopy, iSize);
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0, std::memcmp(abyCopy, aby, 8)) << iSize;
        EXPECT_EQ(strOut,
                  "error: Reverse_bytes(): uncoded case of " + std::to_string(iShown) + " bytes");
    }
}

TEST(Checks, KnownValues) {
    const auto* pbyDigits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(CBinexFieldReader::Crc16(pbyDigits, 9), 0x31C3);
    // cksum prints 930766865 for the nine digits.
    EXPECT_EQ(CBinexFieldReader::Crc32(pbyDigits, 9), 930766865u);
    EXPECT_EQ(CBinexFieldReader::Crc32(pbyDigits, 0), 0xFFFFFFFFu);
    const uint8_t aby[] = {1, 2, 3};
    EXPECT_EQ(CBinexFieldReader::Checksum8(aby, 3), 0);
    const uint8_t by7f = 0x7f;
    EXPECT_EQ(CBinexFieldReader::Checksum8(&by7f, 1), 0x7f);
}

TEST(Checks, TablesAgreeWithBitwiseComputationAtEveryLengthClass) {
    Bytes aby(70000);
    uint32_t ulSeed = 12345;
    for (auto& by : aby) {
        ulSeed = ulSeed * 1103515245u + 12345u;
        by = static_cast<uint8_t>(ulSeed >> 16);
    }
    for (size_t n : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{4096}, size_t{65535},
                     size_t{65536}, size_t{70000}}) {
        EXPECT_EQ(CBinexFieldReader::Crc16(aby.data(), static_cast<uint32_t>(n)),
                  binex_test::Crc16Bitwise(aby.data(), n));
        EXPECT_EQ(CBinexFieldReader::Crc32(aby.data(), static_cast<uint32_t>(n)),
                  binex_test::Crc32CksumBitwise(aby.data(), n));
    }
}

TEST(ComputeCheck, SizeFollowsTheSpan) {
    const std::pair<uint32_t, int> aCases[] = {{1, 1},    {127, 1},     {128, 2},     {4095, 2},
                                               {4096, 4}, {1048575, 4}, {1048576, 16}};
    static uint8_t abySpan[1048576];
    for (const auto& [ulLength, iSize] : aCases) {
        CBinexFieldReader oReader;
        uint8_t abyCheck[16];
        std::memset(abyCheck, 0xaa, sizeof abyCheck);
        uint8_t ucSize = 0;
        oReader.ComputeCheck(abySpan, ulLength, abyCheck, ucSize);
        EXPECT_EQ(ucSize, iSize) << ulLength;
        if (iSize == 16) {
            EXPECT_EQ(abyCheck[0], 0xaa);  // the digest slot is left as it was
        }
    }
}

TEST(ComputeCheck, DirectionOrdersTheCrcBytesNotTheByteOrder) {
    // 128 bytes: the nine digits followed by zeros choose the 16-bit CRC.
    Bytes aby(4096, 0);
    std::memcpy(aby.data(), "123456789", 9);
    const uint16_t usCrc16 = CBinexFieldReader::Crc16(aby.data(), 128);
    const uint32_t ulCrc32 = CBinexFieldReader::Crc32(aby.data(), 4096);
    for (int bLittle : {0, 1}) {
        CBinexFieldReader oReader;
        oReader.SetLittleEndian(bLittle);
        uint8_t abyCheck[16];
        uint8_t ucSize = 0;
        oReader.SetReverseReadable(0);
        oReader.ComputeCheck(aby.data(), 128, abyCheck, ucSize);
        EXPECT_EQ(abyCheck[0], usCrc16 & 0xff);
        EXPECT_EQ(abyCheck[1], usCrc16 >> 8);
        oReader.SetReverseReadable(1);
        oReader.ComputeCheck(aby.data(), 128, abyCheck, ucSize);
        EXPECT_EQ(abyCheck[0], usCrc16 >> 8);
        oReader.ComputeCheck(aby.data(), 4096, abyCheck, ucSize);
        EXPECT_EQ(ucSize, 4);
        EXPECT_EQ(abyCheck[0], ulCrc32 >> 24);
        EXPECT_EQ(abyCheck[3], ulCrc32 & 0xff);
    }
}

}  // namespace
