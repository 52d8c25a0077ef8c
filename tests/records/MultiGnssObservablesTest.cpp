// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::EOrder;
using binex_test::MultiGnssMessage;
using binex_test::PrintfLine;
using binex_test::SDecoderHarness;
using binex_test::SMultiGnssEpoch;
using binex_test::SSatelliteObs05;
using binex_test::SSignalObs;
using Lines = std::vector<std::string>;

constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

// Sub-record line, time stamp lines, count and the two flag bits.
constexpr size_t kEpochLines = 7;

SMultiGnssEpoch SampleEpoch() {
    SMultiGnssEpoch ep;
    ep.ulMinutes = 2397u * 10080u + 100u;
    ep.usMilliseconds = 30000;
    ep.bClockOffset = true;
    ep.byClockReset = 2;
    ep.lClockOffsetNs = -123456;
    ep.bTimeOffsets = true;
    ep.byReferenceSystem = 0;
    ep.astTimeOffsets = {{1, -5000}, {3, 7}};

    SSatelliteObs05 gps;
    gps.byNumber = 5;
    gps.bySystem = 0;
    SSignalObs l1;
    l1.byCode = 0;
    l1.abyFlags = {0x7c};  // doppler, 2-byte slip count, 0.1 mm, extended
    l1.byCNo = 110;
    l1.iCNoRange = 1;
    l1.i64RangeMm = 21000123456;
    l1.lPhaseDelta = -12345;
    l1.lDoppler = -256000;
    l1.ulSlipCount = 300;
    SSignalObs l2;
    l2.byCode = 10;
    l2.bSlip = true;
    l2.byCNo = 90;
    l2.iCNoPhase = -1;
    l2.i64RangeMm = -2500;
    l2.lPhaseDelta = 777;
    gps.astObs = {l1, l2};

    SSatelliteObs05 glonass;
    glonass.byNumber = 7;
    glonass.bySystem = 1;
    SSignalObs g2;
    g2.byCode = 10;
    g2.abyFlags = {0x40, 0x02 | (13 << 2)};  // extended; frequency channel -3
    g2.byCNo = 100;
    g2.iCNoRange = -2;
    g2.i64RangeMm = 19100000000;
    g2.lPhaseDelta = 5000;
    glonass.astObs = {g2};

    SSatelliteObs05 irnss;
    irnss.byNumber = 3;
    irnss.bySystem = 6;
    SSignalObs s9;
    s9.byCode = 5;
    s9.byCNo = 80;
    s9.iCNoPhase = 1;
    s9.i64RangeMm = 36000000001;
    s9.lPhaseDelta = -1;
    irnss.astObs = {s9};

    SSatelliteObs05 unknown;
    unknown.byNumber = 12;
    unknown.bySystem = 9;
    unknown.bBit7 = true;
    SSignalObs any;
    any.byCode = 31;
    unknown.astObs = {any};

    ep.astSatellites = {gps, glonass, irnss, unknown};
    return ep;
}

TEST(MultiGnssObservables, WholeEpochGivesTheSameLinesInBothByteOrders) {
    const Lines astrExpected = {
        "  subrecord 0x05",
        "  timestamp (number of minutes since 6.0 Jan 1980)  = 24161860 ",
        "  (= year: 2025, +354 days)",
        "  timestamp additional number of milliseconds = 30000",
        "  count of SVs = 4",
        "  bit 6 (time system offsets follow) = 1",
        "  bit 7 (receiver clock offset follows) = 1",
        "  receiver clock reset flags = 2",
        "  receiver clock offset = -123456 [ns]",
        "  number of time system offsets = 2",
        "  reference time system = 0",
        "  time system 1 offset = -5000 [ns]",
        "  time system 3 offset = 7 [ns]",
        "",
        "  satellite 0: system = GPS (0), PRN = 5",
        "  number of observations = 2",
        "  bit 7 (not used) = 0",
        "  observation 0: signal = 1C (code index 0)",
        "    slip = 0",
        "    bit 6 (not used) = 0",
        "    bit 7 (flag bytes follow) = 1",
        "    flag byte = 0x7c (type 0)",
        "      doppler follows = 1",
        "      slip count follows = 1",
        "      slip count bytes = 2",
        "      phase resolution = 0.10mm",
        "      extended range and phase = 1",
        "    C1C range = 21000123.456000 [m]",
        "    L1C phase = 21000122.221500 [m]",
        "    L1C phase = 110356387.118303 [cycles]",
        "    S1C C/No = 44.100000 [dB-Hz]",
        "    D1C doppler = -1000.000000 [Hz]",
        "    slip count = 300",
        "  observation 1: signal = 2W (code index 10)",
        "    slip = 1",
        "    bit 6 (not used) = 0",
        "    bit 7 (flag bytes follow) = 0",
        "    C2W range = 21000120.956000 [m]",
        "    L2W phase = 21000120.971540 [m]",
        "    L2W phase = 85991984.843937 [cycles]",
        "    S2W C/No = 35.900000 [dB-Hz]",
        "",
        "  satellite 1: system = GLONASS (1), slot = 7",
        "  number of observations = 1",
        "  bit 7 (not used) = 0",
        "  observation 0: signal = 2C (code index 10)",
        "    slip = 0",
        "    bit 6 (not used) = 0",
        "    bit 7 (flag bytes follow) = 1",
        "    flag byte = 0xc0 (type 0)",
        "      doppler follows = 0",
        "      slip count follows = 0",
        "      slip count bytes = 1",
        "      phase resolution = 0.02mm",
        "      extended range and phase = 1",
        "    flag byte = 0x36 (type 2)",
        "      GLONASS frequency channel = -3",
        "    C2C range = 19100000.000000 [m]",
        "    L2C phase = 19100000.100000 [m]",
        "    L2C phase = 79299964.825895 [cycles]",
        "    S2C C/No = 39.800000 [dB-Hz]",
        "",
        "  satellite 2: system = IRNSS (6), PRN = 3",
        "  number of observations = 1",
        "  bit 7 (not used) = 0",
        "  observation 0: signal = 9X (code index 5)",
        "    slip = 0",
        "    bit 6 (not used) = 0",
        "    bit 7 (flag bytes follow) = 0",
        "    C9X range = 36000000.001000 [m]",
        "    L9X phase = 36000000.000980 [m]",
        "    L9X phase = 299250383.418392 [cycles]",
        "    S9X C/No = 32.100000 [dB-Hz]",
        "",
        "  satellite 3: system = unknown (9), number = 12",
        "  number of observations = 1",
        "  bit 7 (not used) = 1",
        "  observation 0: signal = unknown (code index 31)",
        "    slip = 0",
        "    bit 6 (not used) = 0",
        "    bit 7 (flag bytes follow) = 0",
        "    C?? range = 0.000000 [m]",
        "    L?? phase = 0.000000 [m]",
        "    L?? phase = unknown [cycles] (no carrier frequency)",
        "    S?? C/No = 0.000000 [dB-Hz]",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.RecordLines(0x7f, MultiGnssMessage(SampleEpoch(), eOrder), {eOrder}),
                  astrExpected);
    }
}

// One satellite with one extended observation of the code: its signal line and its phase
// in cycles, from a range of 20000 km and a phase 1 m longer.
Lines SignalLines(uint8_t bySystem, uint8_t byCode, const Bytes& abyMoreFlags = {}) {
    SMultiGnssEpoch ep;
    SSatelliteObs05 sat;
    sat.byNumber = 1;
    sat.bySystem = bySystem;
    SSignalObs ob;
    ob.byCode = byCode;
    ob.abyFlags = {0x60};
    ob.abyFlags.insert(ob.abyFlags.end(), abyMoreFlags.begin(), abyMoreFlags.end());
    ob.i64RangeMm = 20000000000;
    ob.lPhaseDelta = 10000;
    sat.astObs = {ob};
    ep.astSatellites = {sat};
    SDecoderHarness oHarness;
    return oHarness.RecordLines(0x7f, MultiGnssMessage(ep, EOrder::Big), {EOrder::Big});
}

TEST(MultiGnssObservables, SignalCodesAndCarrierFrequenciesOfEverySystem) {
    struct SCase {
        uint8_t bySystem;
        uint8_t byCode;
        const char* pszSignal;
        double dFrequency;  // 0: no cycles
    };
    const SCase astCases[] = {
        {0, 0, "1C", 1575.42e6},  {0, 3, "1W", 1575.42e6},   {0, 7, "1N", 1575.42e6},
        {0, 8, nullptr, 0},       {0, 11, "2C", 1227.60e6},  {0, 14, "2L", 1227.60e6},
        {0, 17, "2W", 1227.60e6}, {0, 23, "5X", 1176.45e6},  {0, 25, "5Q", 1176.45e6},
        {0, 27, nullptr, 0},      {1, 2, "1P", 0},           {1, 3, nullptr, 0},
        {1, 12, "2P", 0},         {1, 14, "3I", 1202.025e6}, {1, 17, nullptr, 0},
        {2, 1, "1C", 1575.42e6},  {2, 2, nullptr, 0},        {2, 8, "5Q", 1176.45e6},
        {3, 1, "1A", 1575.42e6},  {3, 5, "1Z", 1575.42e6},   {3, 7, "5I", 1176.45e6},
        {3, 12, "7Q", 1207.14e6}, {3, 15, "8I", 1191.795e6}, {3, 21, "6C", 1278.75e6},
        {3, 24, nullptr, 0},      {4, 1, "2I", 1561.098e6},  {4, 5, "7I", 1207.14e6},
        {4, 9, "6I", 1268.52e6},  {4, 13, "1D", 1575.42e6},  {4, 18, "5P", 1176.45e6},
        {4, 20, "7Z", 1207.14e6}, {4, 24, nullptr, 0},       {5, 2, "1S", 1575.42e6},
        {5, 5, nullptr, 0},       {5, 8, "2S", 1227.60e6},   {5, 15, "5Q", 1176.45e6},
        {5, 20, "6S", 1278.75e6}, {5, 30, "1Z", 1575.42e6},  {5, 31, nullptr, 0},
        {6, 1, "5A", 1176.45e6},  {6, 8, "9C", 2492.028e6},  {6, 10, nullptr, 0},
        {7, 0, nullptr, 0},       {15, 3, nullptr, 0},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE("system " + std::to_string(stCase.bySystem) + " code " +
                     std::to_string(stCase.byCode));
        const Lines astr = SignalLines(stCase.bySystem, stCase.byCode);
        ASSERT_EQ(astr.size(), kEpochLines + 18);
        const std::string strSignal = stCase.pszSignal ? stCase.pszSignal : "??";
        EXPECT_EQ(astr[kEpochLines + 4],
                  PrintfLine("  observation 0: signal = %s (code index %u)",
                             stCase.pszSignal ? stCase.pszSignal : "unknown", stCase.byCode));
        EXPECT_EQ(astr[kEpochLines + 14], "    C" + strSignal + " range = 20000000.000000 [m]");
        EXPECT_EQ(astr[kEpochLines + 15], "    L" + strSignal + " phase = 20000001.000000 [m]");
        if (stCase.dFrequency > 0.0) {
            EXPECT_EQ(astr[kEpochLines + 16],
                      PrintfLine("    L%s phase = %f [cycles]", strSignal.c_str(),
                                 20000001.0 * stCase.dFrequency / 299792458.0));
        } else {
            EXPECT_NE(astr[kEpochLines + 16].find("phase = unknown [cycles]"), std::string::npos);
        }
    }
}

TEST(MultiGnssObservables, GlonassCyclesNeedAFrequencyChannelOfTheSatellite) {
    struct SCase {
        int iChannel;  // 99: none given
        uint8_t byCode;
        const char* pszCycles;
    };
    const auto Type2 = [](int iChannel) {
        return Bytes{static_cast<uint8_t>(0x02 | ((iChannel & 0xf) << 2))};
    };
    const SCase astCases[] = {
        {99, 0, "    L1C phase = unknown [cycles] (no GLONASS frequency channel)"},
        {99, 10, "    L2C phase = unknown [cycles] (no GLONASS frequency channel)"},
        {-8, 0, "    L1C phase = unknown [cycles] (no GLONASS frequency channel)"},
        {7, 10, "    L2C phase = unknown [cycles] (no GLONASS frequency channel)"},
        {-7, 0, nullptr},
        {6, 10, nullptr},
        {0, 2, nullptr},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.iChannel);
        const Bytes abyFlags = stCase.iChannel == 99 ? Bytes{} : Type2(stCase.iChannel);
        const Lines astr = SignalLines(1, stCase.byCode, abyFlags);
        const size_t nCycles = kEpochLines + (abyFlags.empty() ? 16 : 18);
        ASSERT_GT(astr.size(), nCycles);
        const char* pszSignal = stCase.byCode == 10 ? "2C" : stCase.byCode == 2 ? "1P" : "1C";
        if (stCase.pszCycles) {
            EXPECT_EQ(astr[nCycles], stCase.pszCycles);
        } else {
            const double dFrequency = stCase.byCode == 10 ? 1246e6 + 0.4375e6 * stCase.iChannel
                                                          : 1602e6 + 0.5625e6 * stCase.iChannel;
            EXPECT_EQ(astr[nCycles], PrintfLine("    L%s phase = %f [cycles]", pszSignal,
                                                20000001.0 * dFrequency / 299792458.0));
        }
    }

    // A channel given with the first observation holds for the next one of the satellite.
    SMultiGnssEpoch ep;
    SSatelliteObs05 sat;
    sat.bySystem = 1;
    SSignalObs g1;
    g1.abyFlags = Type2(2);
    g1.i64RangeMm = 20000000000;
    SSignalObs g2;
    g2.byCode = 10;
    sat.astObs = {g1, g2};
    ep.astSatellites = {sat};
    SDecoderHarness oHarness;
    const Lines astr = oHarness.RecordLines(0x7f, MultiGnssMessage(ep, EOrder::Little));
    ASSERT_FALSE(astr.empty());
    EXPECT_EQ(astr[astr.size() - 2],
              PrintfLine("    L2C phase = %f [cycles]",
                         20000000.0 * (1246e6 + 0.4375e6 * 2) / 299792458.0));

    // Given with the last observation only, it holds for the earlier ones too, across
    // their Doppler, slip counts and extended groups; not for the next satellite.
    SSignalObs h1;
    h1.abyFlags = {0x1c};  // Doppler, a 2-byte slip count
    h1.i64RangeMm = 20000000000;
    h1.ulSlipCount = 300;
    SSignalObs h2;
    h2.byCode = 2;
    h2.abyFlags = {0x48};  // extended, a 1-byte slip count
    SSignalObs h3;
    h3.byCode = 10;
    h3.abyFlags = {0x04, Type2(-5)[0]};
    SSatelliteObs05 satLast;
    satLast.bySystem = 1;
    satLast.astObs = {h1, h2, h3};
    SSatelliteObs05 satNone;
    satNone.bySystem = 1;
    satNone.astObs = {g2};
    ep.astSatellites = {satLast, satNone};
    for (EOrder eOrder : kOrders) {
        const Lines astrLast = oHarness.RecordLines(0x7f, MultiGnssMessage(ep, eOrder), {eOrder});
        Lines astrCycles;
        std::copy_if(astrLast.begin(), astrLast.end(), std::back_inserter(astrCycles),
                     [](const std::string& s) { return s.find("[cycles]") != std::string::npos; });
        ASSERT_EQ(astrCycles.size(), 4u);
        EXPECT_EQ(astrCycles[0], PrintfLine("    L1C phase = %f [cycles]",
                                            20000000.0 * (1602e6 - 0.5625e6 * 5) / 299792458.0));
        EXPECT_EQ(astrCycles[1].find("unknown"), std::string::npos) << astrCycles[1];
        EXPECT_EQ(astrCycles[2].find("unknown"), std::string::npos) << astrCycles[2];
        EXPECT_EQ(astrCycles[3], "    L2C phase = unknown [cycles] (no GLONASS frequency channel)");
        // The channel line stays with the observation that gives it.
        EXPECT_EQ(
            std::count(astrLast.begin(), astrLast.end(), "      GLONASS frequency channel = -5"),
            1);
    }
}

TEST(MultiGnssObservables, RangeDifferencesPhaseDeltasAndDopplersKeepTheirSigns) {
    struct SCase {
        Bytes abyFlags;
        int64_t i64RangeDelta;
        int32_t lPhaseDelta;
        int iCNoRange;
        int iCNoPhase;
        int32_t lDoppler;
        const char* pszRange;
        const char* pszPhase;
        const char* pszCNo;
    };
    // The second observation of a satellite whose first range is 22000 km; C/No byte 100.
    const SCase astCases[] = {
        {{}, -32768, -2097152, 0, -2, 0, "21999967.232000", "21999925.288960", "39.800000"},
        {{}, 32767, 2097151, 0, 1, 0, "22000032.767000", "22000074.710020", "40.100000"},
        {{0x40}, -524288, -8388608, -2, 0, 0, "21999475.712000", "21999307.939840", "39.800000"},
        {{0x64},
         524287,
         8388607,
         1,
         0,
         -8388608,
         "22000524.287000",
         "22001363.147700",
         "40.100000"},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszRange);
        SMultiGnssEpoch ep;
        SSatelliteObs05 sat;
        SSignalObs first;
        first.i64RangeMm = 22000000000;
        SSignalObs second;
        second.byCode = 11;
        second.abyFlags = stCase.abyFlags;
        second.byCNo = 100;
        second.i64RangeMm = stCase.i64RangeDelta;
        second.lPhaseDelta = stCase.lPhaseDelta;
        second.iCNoRange = stCase.iCNoRange;
        second.iCNoPhase = stCase.iCNoPhase;
        second.lDoppler = stCase.lDoppler;
        sat.astObs = {first, second};
        ep.astSatellites = {sat};
        for (EOrder eOrder : kOrders) {
            SDecoderHarness oHarness;
            const Lines astr = oHarness.RecordLines(0x7f, MultiGnssMessage(ep, eOrder), {eOrder});
            const auto Has = [&astr](const std::string& str) {
                return std::find(astr.begin(), astr.end(), str) != astr.end();
            };
            EXPECT_TRUE(Has("    C2C range = " + std::string(stCase.pszRange) + " [m]"));
            EXPECT_TRUE(Has("    L2C phase = " + std::string(stCase.pszPhase) + " [m]"));
            EXPECT_TRUE(Has("    S2C C/No = " + std::string(stCase.pszCNo) + " [dB-Hz]"));
            if (!stCase.abyFlags.empty() && (stCase.abyFlags[0] & 0x04)) {
                EXPECT_TRUE(Has("    D2C doppler = -32768.000000 [Hz]"));
            }
        }
    }
}

TEST(MultiGnssObservables, SubrecordLineAloneWhenValuesAreOff) {
    const binex_test::SSubrecordCase astCases[] = {
        {0, 0x05, "  subrecord 0x05"},
        {0, 0x06, "  error: unknown subrecord 6"},
    };
    ExpectSubrecordLine(0x7f, MultiGnssMessage(SampleEpoch(), EOrder::Little), astCases);
}

TEST(MultiGnssObservables, MessageEndCuttingAFieldEndsTheRecord) {
    for (EOrder eOrder : kOrders) {
        const Bytes aby = MultiGnssMessage(SampleEpoch(), eOrder);
        binex_test::SCutPlan stPlan(eOrder);
        size_t nOffset = 0;
        // Each width with whether its field completes a line.
        const std::pair<size_t, bool> astFields[] = {
            {1, true},
            {4, true},
            {2, true},
            {1, true},
            {3, true},
            {1, true},
            {4, true},
            {4, true},
            // GPS: satellite, L1 header, flag, C/No, range, phase, doppler, slip count
            {2, true},
            {1, true},
            {1, true},
            {1, false},
            {5, true},
            {3, true},
            {3, true},
            {2, true},
            // L2: header, C/No, range, phase
            {1, true},
            {1, false},
            {2, true},
            {3, true},
            // GLONASS: satellite, header, two flags, C/No, range, phase
            {2, true},
            {1, true},
            {1, true},
            {1, true},
            {1, false},
            {5, true},
            {3, true},
            // IRNSS and the unknown system
            {2, true},
            {1, true},
            {1, false},
            {5, true},
            {3, true},
            {2, true},
            {1, true},
            {1, false},
            {5, true},
            {3, true}};
        for (const auto& [nWidth, bLine] : astFields) {
            stPlan.oWriter.Raw(Bytes(aby.begin() + nOffset, aby.begin() + nOffset + nWidth));
            nOffset += nWidth;
            if (bLine) {
                stPlan.LineEnd();
            }
        }
        stPlan.RecordEnd();
        ASSERT_EQ(stPlan.oWriter.Get(), aby);
        ExpectCutsShowEveryWholeField(0x7f, stPlan, {eOrder});
    }
}

}  // namespace
