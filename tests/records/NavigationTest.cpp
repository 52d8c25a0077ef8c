// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::EOrder;
using binex_test::PrintfLine;
using binex_test::SDecoderHarness;
using binex_test::SEphemeris;
using Lines = std::vector<std::string>;

constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

SEphemeris SampleEphemeris() {
    SEphemeris st;
    st.bySatelliteID = 0x07;
    st.usGpsWeek = 2345;
    st.iToW = -1;
    st.iToC = 352800;
    st.fTGD = -7.450580596923828e-09F;
    st.iIODC = 1023;
    st.fAf2 = 0.0F;
    st.fAf1 = -9.094947017729282e-13F;
    st.fAf0 = 2.44140625e-04F;
    st.iIODE = -2147483647 - 1;
    st.fDeltaN = 4.5e-09F;
    st.dM0 = 1.25;
    st.de = 0.0125;
    st.dSqrtA = 5153.6;
    st.fCic = 1.2e-06F;
    st.fCrc = 250.5F;
    st.fCis = -3.5e-07F;
    st.fCrs = -100.25F;
    st.fCuc = 7.8e-06F;
    st.fCus = 1.1e-05F;
    st.dOmega0 = -2.5;
    st.dOmega = 0.75;
    st.di0 = 0.97;
    st.fOmegaDot = -8.1e-09F;
    st.fIdot = 3.0e-10F;
    st.fURA = 2.0F;
    st.usCodedValue = 0x0041;
    st.usRemainingPieces = 0xbeef;
    return st;
}

TEST(Navigation, WholeEphemerisGivesTheSameLinesInBothByteOrders) {
    const Lines astrExpected = {
        "  subrecord 0x01",
        "  satellite ID = 7",
        "  NAVSTAR GPS system (0)",
        "  satellite number = 8",
        "  GPS week = 2345",
        "  ToW (time of week/time of message) = -1 [seconds]",
        "  ToC (time of clock = time of ephemeris) = 352800 [seconds]",
        "  TGD = -7.450581e-09 [seconds]",
        "  IODC (issue if data, clock) = 1023",
        "  af2, SV clock drift rate, in seconds/second^2 = 0.000000e+00",
        "  af1, SV clock drift rate, in seconds/second = -9.094947e-13",
        "  af0, SV clock bias, in seconds = 2.441406e-04",
        "  IODE (issue if data, ephemeris) = -2147483648",
        "  delta n in semicircles/second = 4.500000e-09 [x 3.14 to obtain radians/sec]",
        "  M0, mean anomaly at reference time, in radians = 1.250000e+00",
        "  e, eccentricity = 1.250000e-02",
        "  sqrt a, square root of semi-major axis, in meters^0.5 = 5.153600e+03",
        "  Cic pertubation harmonic, in radians = 1.200000e-06",
        "  Crc pertubation harmonic, in meterss = 2.505000e+02",
        "  Cis pertubation harmonic, in radians = -3.500000e-07",
        "  Crs pertubation harmonic, in meters = -1.002500e+02",
        "  Cuc pertubation harmonic, in radians = 7.800000e-06",
        "  Cus pertubation harmonic, in radians = 1.100000e-05",
        "  OMEGA0, lon. of asc. node, in radians = -2.500000e+00",
        "  omega, arg. of perigee, in radians = 7.500000e-01",
        "  i0, inclination at reference time, in radians = 9.700000e-01",
        "  OMEGA dot, rate of right asc., in semicirles/second = -8.100000e-09",
        "  i dot, rate of inclination, in semicirles/second = 3.000000e-10",
        "  nominal URA (user range accuracy) value, in decimeters = 2.000000e+00",
        "  SV health coded value = 0x1",
        "  reserved bits = 0x40",
        "  three remaining pieces = 0xbeef",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Bytes aby = EphemerisMessage(SampleEphemeris(), eOrder);
        ASSERT_EQ(aby.size(), 128u);
        EXPECT_EQ(oHarness.RecordLines(0x01, aby, {eOrder}), astrExpected);
    }
}

TEST(Navigation, SubrecordAndSatelliteSystemDecideHowFarItGoes) {
    struct SCase {
        int bShowValues;
        uint8_t bySubrecord;
        uint8_t bySatelliteID;
        Lines astrLines;
        bool bEphemerisFollows;
    };
    const SCase astCases[] = {
        {1, 0x00, 0x07, {"  subrecord 0x00"}, false},
        {0, 0x00, 0x07, {"  subrecord 0x00"}, false},
        {0, 0x01, 0x07, {"  subrecord 0x01"}, false},
        {1, 0x08, 0x07, {"  error: unknown subrecord 8"}, false},
        {0, 0xab, 0x07, {"  error: unknown subrecord ab"}, false},
        {1,
         0x01,
         0x00,
         {"  subrecord 0x01", "  satellite ID = 0", "  NAVSTAR GPS system (0)",
          "  satellite number = 1"},
         true},
        {1,
         0x01,
         0x1f,
         {"  subrecord 0x01", "  satellite ID = 31", "  NAVSTAR GPS system (0)",
          "  satellite number = 32"},
         true},
        {1,
         0x01,
         0x25,
         {"  subrecord 0x01", "  satellite ID = 37", "  GLONASS system (1)",
          "  !!! not implemented !!!"},
         false},
        {1,
         0x01,
         0x41,
         {"  subrecord 0x01", "  satellite ID = 65", "  SBAS system (2)",
          "  !!! not implemented !!!"},
         false},
        {1,
         0x01,
         0x60,
         {"  subrecord 0x01", "  satellite ID = 96", "  error: unknown satellite system 3"},
         false},
        {1,
         0x01,
         0xe0,
         {"  subrecord 0x01", "  satellite ID = 224", "  error: unknown satellite system 7"},
         false},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.astrLines.back());
        SEphemeris st = SampleEphemeris();
        st.bySatelliteID = stCase.bySatelliteID;
        Bytes aby = EphemerisMessage(st, EOrder::Little);
        aby[0] = stCase.bySubrecord;
        SDecoderHarness oHarness;
        oHarness.oDecoder.SetShowValues(stCase.bShowValues);
        const Lines astr = oHarness.RecordLines(0x01, aby);
        const size_t nEphemeris = stCase.bEphemerisFollows ? 28 : 0;
        ASSERT_EQ(astr.size(), stCase.astrLines.size() + nEphemeris);
        EXPECT_EQ(Lines(astr.begin(), astr.begin() + stCase.astrLines.size()), stCase.astrLines);
    }
}

TEST(Navigation, HealthWordAndIntegersAreShownAsStored) {
    struct SCase {
        uint16_t usCodedValue;
        const char* pszHealth;
        const char* pszReserved;
    };
    const SCase astCases[] = {
        {0xffff, "  SV health coded value = 0x3f", "  reserved bits = 0xffc0"},
        {0x0040, "  SV health coded value = 0x0", "  reserved bits = 0x40"},
        {0x003f, "  SV health coded value = 0x3f", "  reserved bits = 0x0"},
        {0x1234, "  SV health coded value = 0x34", "  reserved bits = 0x1200"},
    };
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SEphemeris st = SampleEphemeris();
            st.usCodedValue = stCase.usCodedValue;
            st.usGpsWeek = 65535;
            st.iToC = 2147483647;
            st.usRemainingPieces = 0x000a;
            SDecoderHarness oHarness;
            const Lines astr = oHarness.RecordLines(0x01, EphemerisMessage(st, eOrder), {eOrder});
            ASSERT_EQ(astr.size(), 32u);
            EXPECT_EQ(astr[4], "  GPS week = 65535");
            EXPECT_EQ(astr[6], "  ToC (time of clock = time of ephemeris) = 2147483647 [seconds]");
            EXPECT_EQ(astr[29], stCase.pszHealth);
            EXPECT_EQ(astr[30], stCase.pszReserved);
            EXPECT_EQ(astr[31], "  three remaining pieces = 0xa");
        }
    }
}

TEST(Navigation, FloatsAndDoublesAreShownAsPrintfShowsThem) {
    constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kFloatInf = std::numeric_limits<float>::infinity();
    const float afValues[] = {0.0F,
                              -0.0F,
                              1.0F,
                              -123.456F,
                              0.1F,
                              9.9999997e-07F,
                              1e-40F,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              kFloatNaN,
                              -kFloatNaN,
                              kFloatInf,
                              -kFloatInf};
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double adValues[] = {0.0,
                               -0.0,
                               1.0,
                               -123.456,
                               0.1,
                               1.5e-06,
                               9.9999995e-07,
                               1e100,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               kNaN,
                               -kNaN,
                               kInf,
                               -kInf};
    // One record carries a float and a double value; the float list is the shorter one.
    for (size_t i = 0; i < std::size(adValues); ++i) {
        const float fValue = afValues[i % std::size(afValues)];
        const double dValue = adValues[i];
        SEphemeris st = SampleEphemeris();
        st.fTGD = fValue;
        st.fDeltaN = fValue;
        st.dM0 = dValue;
        for (EOrder eOrder : kOrders) {
            SDecoderHarness oHarness;
            const Lines astr = oHarness.RecordLines(0x01, EphemerisMessage(st, eOrder), {eOrder});
            ASSERT_EQ(astr.size(), 32u);
            EXPECT_EQ(astr[7], PrintfLine("  TGD = %e [seconds]", static_cast<double>(fValue)));
            EXPECT_EQ(astr[13], PrintfLine("  delta n in semicircles/second = %e [x 3.14 to obtain "
                                           "radians/sec]",
                                           static_cast<double>(fValue)));
            EXPECT_EQ(astr[14],
                      PrintfLine("  M0, mean anomaly at reference time, in radians = %e", dValue));
        }
    }
}

TEST(Navigation, MessageEndCuttingAFieldEndsTheRecord) {
    // Widths after the sub-record byte, in stored order.
    const int aiWidths[] = {1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8,
                            4, 4, 4, 4, 4, 4, 8, 8, 8, 4, 4, 4, 2, 2};
    for (EOrder eOrder : kOrders) {
        binex_test::SCutPlan stPlan(eOrder);
        const Bytes aby = EphemerisMessage(SampleEphemeris(), eOrder);
        stPlan.oWriter.U8(aby[0]);
        stPlan.LineEnd();
        size_t nOffset = 1;
        for (int iWidth : aiWidths) {
            stPlan.oWriter.Raw(Bytes(aby.begin() + nOffset, aby.begin() + nOffset + iWidth));
            nOffset += iWidth;
            stPlan.LineEnd();
        }
        stPlan.RecordEnd();
        ASSERT_EQ(stPlan.oWriter.Get(), aby);
        ExpectCutsShowEveryWholeField(0x01, stPlan, {eOrder});
    }
}

}  // namespace
