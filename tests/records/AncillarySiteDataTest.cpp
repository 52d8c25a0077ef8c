// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::CMessageWriter;
using binex_test::EOrder;
using binex_test::ExpectSubrecordLine;
using binex_test::PrintfLine;
using binex_test::SDecoderHarness;
using binex_test::SMetData;
using binex_test::SSubrecordCase;
using Lines = std::vector<std::string>;

constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

// Sub-record, time stamp, milliseconds, the flag byte line and the seven bit lines.
constexpr size_t kLinesBeforeValues = 12;

const char kPressureFormat[] = "  atmospheric pressure = %.1f [/ 1000 = mbar] (mQRVT)";
const char kTemperatureSeven[] = "  atmospheric temperature = 7.0 [/ 100 = \260C] (mQRVT)";

TEST(AncillarySiteData, WholeRecordGivesTheSameLinesInBothByteOrders) {
    SMetData st;
    st.ulMinutes = 0;
    st.usMilliseconds = 500;
    st.byFlags = 0x7f;
    const int64_t ai64Values[6] = {1013250, -1234, 555, 23000, 1500, 24500};
    std::copy(ai64Values, ai64Values + 6, st.ai64Values);
    const Lines astrExpected = {
        "  subrecord 0x00",
        "timestamp (number of minutes since 6.0 Jan 1980)  = 0 ",
        "(= year: 1980, +0 days)",
        "timestamp additional number of milliseconds = 500",
        "  first byte (observable types) = 127",
        "  bit 0 = 1: atmospheric pressure",
        "  bit 1 = 1: atmospheric temperature",
        "  bit 2 = 1: atmospheric relative humidity",
        "  bit 3 = 1: atmospheric integrated zenith dry delay",
        "  bit 4 = 1: atmospheric integrated zenith wet (water) delay",
        "  bit 5 = 1: atmospheric integrated zenith total delay",
        "  bit 6 = 1: (reserved)",
        "  atmospheric pressure = 1013250.0 [/ 1000 = mbar] (mQRVT)",
        "  atmospheric temperature = -1234.0 [/ 100 = \260C] (mQRVT)",
        "  atmospheric relative humidity = 555.0 [/ 10 = %] (mQRVT)",
        "  atmospheric integrated zenith dry delay = 23000.0 [/ 10 = mm] (mQRVT)",
        "  atmospheric integrated zenith wet (water) delay = 1500.0 [/ 10 = mm] (mQRVT)",
        "  atmospheric integrated zenith total delay = 24500.0 [/ 10 = %] (mQRVT)",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.RecordLines(0x7e, MetDataMessage(st, eOrder), {eOrder}), astrExpected);
    }
}

TEST(AncillarySiteData, FlagBytesAndInvalidValues) {
    struct SCase {
        uint8_t byFlags;
        Bytes abyAfterFlags;  // further flag bytes and values, as stored
        Lines astrLines;      // from the flag byte line on
    };
    const SCase astCases[] = {
        {0x00,
         {},
         {"  first byte (observable types) = 0", "  bit 0 = 0: no atmospheric pressure",
          "  bit 1 = 0: no atmospheric temperature", "  bit 2 = 0: atmospheric relative humidity",
          "  bit 3 = 0: no atmospheric integrated zenith dry delay",
          "  bit 4 = 0: no atmospheric integrated zenith wet (water) delay",
          "  bit 5 = 0: atmospheric integrated zenith total delay", "  bit 6 = 0: (reserved)"}},
        // The further flag byte is consumed, the pressure follows it; its bits add nothing.
        {0x81,
         {0x01, 0x05},
         {"  first byte (observable types) = 129", "  bit 0 = 1: atmospheric pressure",
          "  bit 1 = 0: no atmospheric temperature", "  bit 2 = 0: atmospheric relative humidity",
          "  bit 3 = 0: no atmospheric integrated zenith dry delay",
          "  bit 4 = 0: no atmospheric integrated zenith wet (water) delay",
          "  bit 5 = 0: atmospheric integrated zenith total delay", "  bit 6 = 0: (reserved)",
          "  atmospheric pressure = 5.0 [/ 1000 = mbar] (mQRVT)"}},
        // Every quantity invalid: each is consumed and decoding goes on.
        {0xbf,
         {0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
         {"  first byte (observable types) = 191", "  bit 0 = 1: atmospheric pressure",
          "  bit 1 = 1: atmospheric temperature", "  bit 2 = 1: atmospheric relative humidity",
          "  bit 3 = 1: atmospheric integrated zenith dry delay",
          "  bit 4 = 1: atmospheric integrated zenith wet (water) delay",
          "  bit 5 = 1: atmospheric integrated zenith total delay", "  bit 6 = 0: (reserved)",
          "  Error, no valid atmospheric pressure = 0.0 [/ 1000 = mbar](mQRVT)",
          "  Error, no valid atmospheric temperature = 0.0 [/ 100 = \260C] (mQRVT)",
          "  Error, no valid atmospheric relative humidity = 0.0 [/ 10 = %](mQRVT)",
          "  Error, no valid atmospheric integrated zenith dry delay = 0.0 [/ 10 = mm] (mQRVT)",
          "  Error, no valid atmospheric integrated zenith wet (water) delay = 0.0 [/ 10 = mm] "
          "(mQRVT)",
          "  Error, no valid atmospheric integrated zenith total delay = 0.0 [/ 10 = %](mQRVT)"}},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.byFlags);
        CMessageWriter o(EOrder::Big);
        o.U8(0x00).U32(1).U16(2).U8(stCase.byFlags).Raw(stCase.abyAfterFlags);
        SDecoderHarness oHarness;
        const Lines astr = oHarness.MessageLines(0x7e, o.Get(), {EOrder::Big});
        ASSERT_EQ(astr.size(), 4 + stCase.astrLines.size());
        EXPECT_EQ(Lines(astr.begin() + 4, astr.end()), stCase.astrLines);
    }
}

// A pressure followed by a temperature of 7: the temperature shows that the pressure
// used exactly its own bytes, the message end that nothing more was read.
Lines PressureThenSeven(const Bytes& abyPressure, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U8(0x00).U32(0).U16(0).U8(0x03).Raw(abyPressure).Packed(7);
    SDecoderHarness oHarness;
    const Lines astr = oHarness.MessageLines(0x7e, o.Get(), {eOrder});
    if (astr.size() != kLinesBeforeValues + 2 || astr.back() != kTemperatureSeven) {
        ADD_FAILURE() << "the pressure did not use exactly its own bytes";
        return {};
    }
    return Lines(astr.begin() + kLinesBeforeValues, astr.end() - 1);
}

TEST(AncillarySiteData, PackedValuesOfForwardReadableRecords) {
    struct SCase {
        EOrder eOrder;
        Bytes abyValue;
        const char* pszLine;
    };
    const char* const pszInvalid =
        "  Error, no valid atmospheric pressure = 0.0 [/ 1000 = mbar](mQRVT)";
    const SCase astCases[] = {
        {EOrder::Big, {0x05}, "  atmospheric pressure = 5.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big, {0x85}, "  atmospheric pressure = -5.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big, {0x80}, pszInvalid},
        {EOrder::Big, {0x00}, "  atmospheric pressure = 0.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big, {0x10, 0x00}, "  atmospheric pressure = 14.0 [/ 1000 = mbar] (mQRVT)"},
        // Code 9 with magnitude 0 is a valid -14.
        {EOrder::Big, {0x90, 0x00}, "  atmospheric pressure = -14.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big, {0x9f, 0xff}, "  atmospheric pressure = -4109.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big,
         {0x2f, 0x65, 0xf5},
         "  atmospheric pressure = 1013250.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big,
         {0x60, 0, 0, 0, 0, 0, 0x01},
         "  atmospheric pressure = 17661175009290.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Big,
         {0xf0, 0, 0, 0, 0, 0, 0, 0x01},
         "  atmospheric pressure = -4521260802379785.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little, {0x50}, "  atmospheric pressure = 5.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little, {0x58}, "  atmospheric pressure = -5.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little, {0x08}, pszInvalid},
        {EOrder::Little, {0x01, 0x00}, "  atmospheric pressure = 14.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little,
         {0x52, 0x5f, 0xf6},
         "  atmospheric pressure = 1013250.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little,
         {0x16, 0, 0, 0, 0, 0, 0},
         "  atmospheric pressure = 17661175009290.0 [/ 1000 = mbar] (mQRVT)"},
        {EOrder::Little,
         {0x1f, 0, 0, 0, 0, 0, 0, 0},
         "  atmospheric pressure = -4521260802379785.0 [/ 1000 = mbar] (mQRVT)"},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszLine);
        EXPECT_EQ(PressureThenSeven(stCase.abyValue, stCase.eOrder), Lines{stCase.pszLine});
    }
}

TEST(AncillarySiteData, EncoderPackedValuesRoundTripInEveryLengthClass) {
    constexpr int64_t aiOffset[8] = {0,         14,          4109,           1052684,
                                     269488139, 68988964874, 17661175009289, 4521260802379784};
    for (EOrder eOrder : kOrders) {
        for (int k = 0; k < 8; ++k) {
            // The first value that needs this class and the last one it holds (for the
            // 8-byte class one whose double is exact).
            const int64_t iFirst = k == 0 ? 0 : aiOffset[k - 1] + (int64_t{1} << (8 * k - 4));
            const int64_t iLast =
                aiOffset[k] + (k == 7 ? (int64_t{1} << 52) : (int64_t{1} << (8 * k + 4)) - 1);
            for (int64_t iValue : {iFirst, iLast, -iLast, k == 0 ? 1 : -iFirst}) {
                SCOPED_TRACE(iValue);
                CMessageWriter o(eOrder);
                o.Packed(iValue);
                ASSERT_EQ(o.Get().size(), static_cast<size_t>(k + 1));
                EXPECT_EQ(PressureThenSeven(o.Get(), eOrder),
                          Lines{PrintfLine(kPressureFormat, static_cast<double>(iValue))});
            }
        }
    }
}

TEST(AncillarySiteData, SubrecordLineAloneWhenValuesAreOffAndUnknownSubrecordsAlways) {
    const SSubrecordCase astCases[] = {
        {0, 0x00, "  subrecord 0x00"},
        {0, 0x01, "  error: unknown subrecord 1"},
        {1, 0x7e, "  error: unknown subrecord 7e"},
    };
    SMetData st;
    st.byFlags = 0x3f;
    ExpectSubrecordLine(0x7e, MetDataMessage(st, EOrder::Little), astCases);
}

TEST(AncillarySiteData, MessageEndCuttingAFieldEndsTheRecord) {
    for (EOrder eOrder : kOrders) {
        binex_test::SCutPlan stPlan(eOrder);
        CMessageWriter& o = stPlan.oWriter;
        o.U8(0x00);
        stPlan.LineEnd();
        o.U32(525599);
        stPlan.LineEnd();
        o.U16(65535);
        stPlan.LineEnd();
        o.U8(0xbf);
        stPlan.LineEnd();
        o.U8(0x80).U8(0x00);
        // 3, 1, 2, 8, 7 and 1 bytes.
        for (int64_t iValue : {int64_t{1013250}, int64_t{-7}, int64_t{555},
                               int64_t{4521260802379784 + 5}, int64_t{-17661175009289 - 3}}) {
            o.Packed(iValue);
            stPlan.LineEnd();
        }
        o.PackedInvalid();
        stPlan.LineEnd();
        stPlan.RecordEnd();
        ExpectCutsShowEveryWholeField(0x7e, stPlan, {eOrder});
    }
}

}  // namespace
