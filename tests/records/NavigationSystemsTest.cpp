// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::EOrder;
using binex_test::NavigationFieldsMessage;
using binex_test::NavigationLayout;
using binex_test::PrintfLine;
using binex_test::SDecoderHarness;
using binex_test::TypicalNavigationValues;
using Lines = std::vector<std::string>;

constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};
constexpr uint8_t kSubrecords[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x14};

TEST(NavigationSystems, GlonassEphemerisGivesTheSameLinesInBothByteOrders) {
    const std::vector<double> adValues = {6,
                                          1234,
                                          45000,
                                          -1.5e-5,
                                          9.094947017729282e-13,
                                          44100,
                                          12345.6789,
                                          -1.234567,
                                          1.8626451492309570e-09,
                                          -9876.54321,
                                          2.5,
                                          -9.313225746154785e-10,
                                          20000.125,
                                          0.0,
                                          0.0,
                                          5,
                                          -7,
                                          3,
                                          18,
                                          -1.862645149230957e-09,
                                          2.7939677238464355e-09};
    const Lines astrExpected = {
        "  subrecord 0x02",
        "  GLONASS ephemeris",
        "  satellite ID = 6",
        "  slot number = 7",
        "  day number = 1234",
        "  tb, time of day (GLONASS time) = 45000 [seconds]",
        "  clock bias (-tauN) = -1.500000e-05 [seconds]",
        "  gammaN, relative frequency bias = 9.094947e-13",
        "  tk, time of frame (GLONASS time) = 44100 [seconds]",
        "  x position = 1.234568e+04 [km]",
        "  x velocity = -1.234567e+00 [km/s]",
        "  x acceleration = 1.862645e-09 [km/s^2]",
        "  y position = -9.876543e+03 [km]",
        "  y velocity = 2.500000e+00 [km/s]",
        "  y acceleration = -9.313226e-10 [km/s^2]",
        "  z position = 2.000012e+04 [km]",
        "  z velocity = 0.000000e+00 [km/s]",
        "  z acceleration = 0.000000e+00 [km/s^2]",
        "  health flags (bit 0: Bn) = 0x5",
        "  frequency channel number = -7",
        "  En, age of information = 3 [days]",
        "  GPS-UTC leap seconds = 18 [seconds]",
        "  tauGPS, GPS-GLONASS time difference = -1.862645e-09 [seconds]",
        "  delta tauN, L1-L2 group delay difference = 2.793968e-09 [seconds]",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Bytes aby = NavigationFieldsMessage(0x02, adValues, eOrder);
        ASSERT_EQ(aby.size(), 120u);
        EXPECT_EQ(oHarness.RecordLines(0x01, aby, {eOrder}), astrExpected);
    }
}

// Every sub-record: its length, system line, satellite lines and each field's line at
// its place, in both byte orders.
TEST(NavigationSystems, EverySubrecordShowsEachFieldInItsPlace) {
    struct SCase {
        uint8_t bySubrecord;
        size_t nLength;
        const char* pszSystem;
        const char* pszNumber;
        int iNumberOffset;
        // Line index and expected text of fields that the layout alone does not explain.
        std::vector<std::pair<size_t, std::string>> astChecks;
    };
    const SCase astCases[] = {
        {0x03,
         99,
         "  SBAS ephemeris",
         "  PRN = ",
         0,
         {{5, "  t0, time of week = 347400 [seconds]"},
          {6, "  agf0, clock bias = -1.549500e+00 [seconds]"},
          {7, "  agf1, clock drift = 1.292500e-07 [seconds/second]"},
          {8, "  time of message = 350100 [seconds]"},
          {9, "  x position = -1.554000e+00 [km]"},
          {17, "  z acceleration = 1.566000e+00 [km/s^2]"},
          {18, "  SV health = 0x30"},
          {19, "  URA index = 51"},
          {20, "  IODN, issue of data navigation = 54"}}},
        {0x04,
         128,
         "  Galileo ephemeris",
         "  PRN = ",
         1,
         {{4, "  GAL week = 2404"},
          {6, "  toe, time of ephemeris = 348300 [seconds]"},
          {9, "  IODnav, issue of data = 351000"},
          {13, "  delta n, mean motion difference = 1.300000e-07 [semicircles/second]"},
          {16, "  sqrt A, square root of semi-major axis = 1.564500e+00 [meters^0.5]"},
          {28, "  SISA, signal in space accuracy = -1.318750e-07 [meters]"},
          {29, "  SV health = 0xa13"},
          {30, "  data sources = 0xa1a"}}},
        {0x06,
         128,
         "  QZSS ephemeris",
         "  PRN = ",
         0,
         {{6, "  toc, time of clock = time of ephemeris = 348300 [seconds]"},
          {8, "  IODC, issue of data, clock = 350100"},
          {12, "  IODE, issue of data, ephemeris = 353700"},
          {28, "  URA, user range accuracy = -1.318750e-07 [decimeters]"},
          {30, "  flags (bit 0: fit interval) = 0xa1a"}}},
        {0x14,
         136,
         "  Galileo ephemeris (upgraded)",
         "  PRN = ",
         1,
         {{6, "  toc, time of clock = 348300 [seconds]"},
          {7, "  toe, time of ephemeris = 349200 [seconds]"},
          {13, "  af0, clock bias = 1.560000e+00 [seconds]"},
          {14, "  delta n, mean motion difference = -1.301250e-07 [semicircles/second]"},
          {31, "  data sources = 0xa21"}}},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszSystem);
        for (EOrder eOrder : kOrders) {
            const Bytes aby = NavigationFieldsMessage(
                stCase.bySubrecord, TypicalNavigationValues(stCase.bySubrecord, 3), eOrder);
            ASSERT_EQ(aby.size(), stCase.nLength);
            SDecoderHarness oHarness;
            const Lines astr = oHarness.RecordLines(0x01, aby, {eOrder});
            ASSERT_EQ(astr.size(), NavigationLayout(stCase.bySubrecord).size() + 3);
            EXPECT_EQ(astr[0], PrintfLine("  subrecord 0x%02x", stCase.bySubrecord));
            EXPECT_EQ(astr[1], stCase.pszSystem);
            EXPECT_EQ(astr[2], "  satellite ID = 3");
            EXPECT_EQ(astr[3], stCase.pszNumber + std::to_string(3 + stCase.iNumberOffset));
            for (const auto& [nLine, strText] : stCase.astChecks) {
                EXPECT_EQ(astr[nLine], strText);
            }
        }
    }
}

TEST(NavigationSystems, BeiDouAndIrnssPackedFieldsAreSplit) {
    std::vector<double> adBeiDou = TypicalNavigationValues(0x05, 11);
    adBeiDou[adBeiDou.size() - 2] = 0x17a3;     // health 1, AODC 17, AODE 30, type 2
    adBeiDou[adBeiDou.size() - 1] = 0x71effa7;  // URA 7, TGD1 -0.5 ns, TGD2 12.3 ns, source 3
    std::vector<double> adIrnss = TypicalNavigationValues(0x07, 4);
    adIrnss[adIrnss.size() - 2] = 0x29;    // URA 9, L5 health 0, S health 1
    adIrnss[adIrnss.size() - 1] = 0xfd8c;  // IODEC 140, TGD -3 x 2^-31 s
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        Lines astr =
            oHarness.RecordLines(0x01, NavigationFieldsMessage(0x05, adBeiDou, eOrder), {eOrder});
        ASSERT_EQ(astr.size(), 36u);
        EXPECT_EQ(astr[1], "  BeiDou ephemeris");
        EXPECT_EQ(astr[3], "  PRN = 11");
        EXPECT_EQ(astr[4], "  BDT week = 2404");
        EXPECT_EQ(
            Lines(astr.end() - 10, astr.end()),
            (Lines{"  flags 1 = 0x17a3", "  SatH1, health = 1", "  AODC, age of data, clock = 17",
                   "  AODE, age of data, ephemeris = 30",
                   "  navigation message type (1: IGSO/MEO, 2: GEO) = 2", "  flags 2 = 0x71effa7",
                   "  URA index = 7", "  TGD1, B1 group delay = -5.000000e-10 [seconds]",
                   "  TGD2, B2 group delay = 1.230000e-08 [seconds]",
                   "  message source (1: B1I, 2: B1Q, 3: B2I, 4: B2Q, 5: B3I, 6: B3Q) = 3"}));

        astr = oHarness.RecordLines(0x01, NavigationFieldsMessage(0x07, adIrnss, eOrder), {eOrder});
        ASSERT_EQ(astr.size(), 33u);
        EXPECT_EQ(astr[1], "  IRNSS ephemeris");
        EXPECT_EQ(astr[3], "  PRN = 4");
        EXPECT_EQ(Lines(astr.end() - 7, astr.end()),
                  (Lines{"  flags = 0x29", "  URA index = 9", "  L5 health = 0", "  S health = 1",
                         "  IODEC and TGD = 0xfd8c", "  IODEC, issue of data = 140",
                         "  TGD, group delay = -1.396984e-09 [seconds]"}));
    }
}

TEST(NavigationSystems, SubrecordLineAloneWhenValuesAreOff) {
    for (uint8_t bySubrecord : kSubrecords) {
        SDecoderHarness oHarness;
        oHarness.oDecoder.SetShowValues(0);
        const Bytes aby = NavigationFieldsMessage(
            bySubrecord, TypicalNavigationValues(bySubrecord, 1), EOrder::Little);
        EXPECT_EQ(oHarness.RecordLines(0x01, aby),
                  Lines{PrintfLine("  subrecord 0x%02x", bySubrecord)});
    }
    for (const uint8_t bySubrecord : {uint8_t{0x08}, uint8_t{0x13}, uint8_t{0x15}}) {
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.RecordLines(0x01, Bytes{bySubrecord, 1, 2, 3}),
                  Lines{PrintfLine("  error: unknown subrecord %x", bySubrecord)});
    }
}

TEST(NavigationSystems, MessageEndCuttingAFieldEndsTheRecord) {
    for (uint8_t bySubrecord : kSubrecords) {
        SCOPED_TRACE(static_cast<int>(bySubrecord));
        for (EOrder eOrder : kOrders) {
            const Bytes aby = NavigationFieldsMessage(
                bySubrecord, TypicalNavigationValues(bySubrecord, 2), eOrder);
            binex_test::SCutPlan stPlan(eOrder);
            stPlan.oWriter.U8(aby[0]);
            stPlan.LineEnd();
            size_t nOffset = 1;
            for (char cType : NavigationLayout(bySubrecord)) {
                const size_t nWidth = cType == 'h'                                   ? 2
                                      : cType == 'u' || cType == 'i' || cType == 'f' ? 4
                                      : cType == 'd'                                 ? 8
                                                                                     : 1;
                stPlan.oWriter.Raw(Bytes(aby.begin() + nOffset, aby.begin() + nOffset + nWidth));
                nOffset += nWidth;
                stPlan.LineEnd();
            }
            stPlan.RecordEnd();
            ASSERT_EQ(stPlan.oWriter.Get(), aby);
            ExpectCutsShowEveryWholeField(0x01, stPlan, {eOrder});
        }
    }
}

}  // namespace
