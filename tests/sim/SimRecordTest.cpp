// SPDX-License-Identifier: BSD-2-Clause
// The simulator's record writer against the decoder's readers and the tests'
// independent encoder.
#include <gtest/gtest.h>

#include <cstring>

#include "BinexEncoder.h"
#include "BinexFieldReader.h"
#include "RecordWriter.h"
#include "SimTestSupport.h"

namespace {

struct SFormatCase {
    const char* pszName;
    SRecordFormat stFormat;
};
const SFormatCase kFormats[] = {{"little-endian", {false, false}},
                                {"big-endian", {true, false}},
                                {"little-endian reverse-readable", {false, true}},
                                {"big-endian reverse-readable", {true, true}},
                                {"little-endian enhanced", {false, false, true}},
                                {"big-endian reverse-readable enhanced", {true, true, true}}};

double ReadBack(const SRecordFormat& stFormat, const uint8_t* pby, uint32_t& ulIndex, int& bValid) {
    CBinexFieldReader oReader;
    oReader.SetLittleEndian(stFormat.bBigEndian ? 0 : 1);
    oReader.SetReverseReadable(stFormat.bReverseReadable ? 1 : 0);
    ulIndex = 0;
    return oReader.ReadPackedValue(pby, ulIndex, bValid);
}

TEST(SimRecords, PackedValuesReadBackExactlyInEveryRecordFormat) {
    std::vector<int64_t> ai64Values;
    for (int64_t i = -20000; i <= 20000; ++i) {
        ai64Values.push_back(i);
    }
    // Class boundaries, the weather's magnitudes and the long classes.
    for (int64_t i64 :
         {int64_t{1052683}, int64_t{1052684}, int64_t{939760}, int64_t{1013250}, int64_t{269488138},
          int64_t{269488139}, int64_t{68988964874}, int64_t{17661175009289},
          int64_t{4521260802379784}, int64_t{9007199254740991}}) {
        ai64Values.push_back(i64);
        ai64Values.push_back(-i64);
        ai64Values.push_back(i64 - 12345);
    }
    for (const SFormatCase& stCase : kFormats) {
        size_t nWritten = 0;
        for (int64_t i64Value : ai64Values) {
            uint8_t aby[8] = {};
            const int iLength = EncodePackedValue(i64Value, stCase.stFormat, aby);
            if (!stCase.stFormat.bReverseReadable) {
                ASSERT_GT(iLength, 0) << stCase.pszName << " " << i64Value;
            }
            if (iLength == 0) {
                continue;
            }
            ++nWritten;
            uint32_t ulIndex = 0;
            int bValid = 0;
            const double dRead = ReadBack(stCase.stFormat, aby, ulIndex, bValid);
            ASSERT_EQ(dRead, static_cast<double>(i64Value)) << stCase.pszName;
            ASSERT_EQ(static_cast<int>(ulIndex), iLength) << stCase.pszName << " " << i64Value;
            ASSERT_EQ(bValid, 1);
        }
        // Reverse-readable records have forms for some values only (see EncodePackedValue).
        EXPECT_GT(nWritten, 500u) << stCase.pszName;
    }
}

TEST(SimRecords, PackedValuesUseTheShortestForwardForm) {
    struct {
        bool bBigEndian;
        int64_t i64Value;
        std::vector<uint8_t> abyExpected;
    } const astCases[] = {
        {true, 5, {0x05}},
        {true, -5, {0x85}},
        {true, -4109, {0x9f, 0xff}},
        {true, 1013250, {0x2f, 0x65, 0xf5}},
        {false, 5, {0x50}},
        {false, -5, {0x58}},
        {false, 16, {0x21, 0x00}},
        {true, 0, {0x00}},
        {true, 4110, {0x20, 0x00, 0x01}},
    };
    for (const auto& stCase : astCases) {
        uint8_t aby[8] = {};
        const int iLength =
            EncodePackedValue(stCase.i64Value, SRecordFormat{stCase.bBigEndian, false}, aby);
        EXPECT_EQ(std::vector<uint8_t>(aby, aby + iLength), stCase.abyExpected) << stCase.i64Value;
    }
}

TEST(SimRecords, RecordsMatchTheIndependentEncoderAndVerify) {
    // Spans of each check size: checksum, 16-bit CRC, 32-bit CRC (enhanced: 16-bit
    // CRC, 32-bit CRC, MD5).
    for (size_t nMessage : {size_t{20}, size_t{300}, size_t{5000}}) {
        for (const SFormatCase& stCase : kFormats) {
            CRecordWriter oWriter(stCase.stFormat);
            oWriter.BeginMessage();
            binex_test::Bytes abyMessage;
            for (size_t i = 0; i < nMessage; ++i) {
                abyMessage.push_back(static_cast<uint8_t>(i * 37 + 11));
            }
            oWriter.Bytes(abyMessage.data(), abyMessage.size());
            uint8_t aby[6000];
            size_t nLength = 0;
            ASSERT_TRUE(oWriter.Finish(0x1234, aby, sizeof aby, nLength));

            const binex_test::SFormat stFormat{
                stCase.stFormat.bBigEndian ? binex_test::EOrder::Big : binex_test::EOrder::Little,
                stCase.stFormat.bReverseReadable ? binex_test::EDirection::Reverse
                                                 : binex_test::EDirection::Forward,
                stCase.stFormat.bEnhanced ? binex_test::ECrc::Enhanced : binex_test::ECrc::Regular};
            EXPECT_EQ(binex_test::Bytes(aby, aby + nLength),
                      binex_test::EncodeRecord(0x1234, abyMessage, stFormat))
                << stCase.pszName << ", " << nMessage << " bytes";
            const sim_test::Lines astrLines = sim_test::DecodeChunk(aby, nLength);
            EXPECT_TRUE(sim_test::Has(astrLines, sim_test::kCheckOk)) << stCase.pszName;
            EXPECT_TRUE(sim_test::Has(astrLines, "record ID: 1234"));
            // A record that does not fit is refused whole.
            EXPECT_FALSE(oWriter.Finish(0x1234, aby, nLength - 1, nLength));
        }
    }
}

}  // namespace
