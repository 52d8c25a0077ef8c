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
using binex_test::SObservationEpoch;
using binex_test::SSatelliteObs;
using binex_test::SSubrecordCase;
using Lines = std::vector<std::string>;

// Builds observation messages, decodes them as record 0x7f and compares the resulting text with
// expected lines. FullSatellite supplies the satellite values for the epoch tests, and the line
// constants below it hold the text those values must give, so the two have to change together.
// Expected output is joined with operator+ in decoding order: epoch header, satellite list, then
// per satellite the ObsPresent block, the SV info and the selected groups. The tests for packed
// values and for subrecord 0x04 write their bytes directly through CMessageWriter. Where a test
// loops over both byte orders, the message changes with the order but the expected text does not.
constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

// Joins line blocks and byte groups.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& aMore) {
    // The left operand is taken by value, so a sum that starts with a shared constant such as
    // kSvInfo extends a copy and leaves the constant intact for the next test.
    a.insert(a.end(), aMore.begin(), aMore.end());
    return a;
}

// One satellite with every group filled; its lines follow.
SSatelliteObs FullSatellite(uint8_t byPrnMinus1, uint8_t byObsPresent) {
    SSatelliteObs st;
    st.byPrnMinus1 = byPrnMinus1;
    st.byObsPresent = byObsPresent;
    // 0x65 is 0110 0101 in binary: the low five bits give channel 5, bits 5 and 6 are set and bit
    // 7 is clear. Bit 6 selects the 0.10 mm phase step, on which the phase values in kL1 and
    // kLongL2 depend.
    st.bySvInfo = 0x65;
    st.byCNo = 45;
    st.ui64RangeMm = 20000000000;
    st.bPCode = true;
    st.byCNoRest = 2;
    st.lPhaseDelta = -5;
    // The L2 members show up only through the short L2 group, which is expected when ObsPresent
    // has both Obs1 and Obs2. With Obs2 alone, the range, C/No and phase delta set above appear as
    // a full L2 group instead.
    st.byL2CNo = 40;
    st.lL2MinusL1 = -1234;
    st.bL2LossOfLock = true;
    st.byL2CNoRest = 3;
    st.lL2Phase = 777;
    st.lDoppler = -512;
    st.abyObs4[0] = 0xab;
    st.abyObs4[1] = 0x0c;
    return st;
}
// Text for SV info 0x65. It is expected once for a satellite with a nonzero ObsPresent, ahead of
// its groups, and not at all when ObsPresent is 0x00.
const Lines kSvInfo = {"  Channel Nr = 5", "  SV info, Bit 5, A/S = 1",
                       "  SV info, Bit 6, ScalePhaseDelta = 1 (resolution = 0.10mm)",
                       "  SV info, Bit 7, SV unhealthy = 0 (healthy)"};
const Lines kL1 = {"  Obs1: L1-CNo = 45",
                   "  Obs1: L1 Range [mm] = 20000000000",
                   "  Obs1: P = TRUE, P Bit 36 = 1",
                   "  Obs1: no loss of lock, Bit 37 = 0",
                   "  Obs1: CNoRest, Bit 38,39 = 2",
                   "  Obs1: L1 Phase [m] - L1 Range = -5 [1/ScalePhaseDelta]",
                   "  Obs1: L1 Phase [m] = 19999999.999500",
                   "  Obs1: L1 Phase = 105100709.368787"};
// The short group carries its range as a difference from the L1 range, so it needs an L1 group
// before it: 20000000000 - 1234 = 19999998766 mm.
const Lines kShortL2 = {"  Obs2: L2-CNo = 40",
                        "  Obs2: L2 Range - L1 Range = -1234",
                        "  Obs2: L2 Range [mm] = 19999998766",
                        "  Obs2: L2C = TRUE, P Bit 20 = 0",
                        "  Obs2: Loss of Lock, Bit 21 = 1",
                        "  Obs2: CNoRest, Bit 22,23 = 3",
                        "  Obs2: L2 Phase = 777"};
// The same members as in kL1, read as L2 because Obs1 is absent. The phase in metres is equal, but
// the longer L2 wavelength gives fewer cycles. The CNoRest line has no Obs2 prefix here, and the
// comparison is exact.
const Lines kLongL2 = {"  Obs2: L2-CNo = 45",
                       "  Obs2: L2 Range [mm] = 20000000000",
                       "  Obs2: P = TRUE, P Bit 36 = 1",
                       "  Obs2: no loss of lock, Bit 37 = 0",
                       "  CNoRest, Bit 38,39 = 2",
                       "  Obs2: L2 Phase - L2 Range = -5 [1/ScalePhaseDelta]",
                       "  Obs2: L2 Phase [m] = 19999999.999500",
                       "  Obs2: L2 Phase = 81896656.651003"};
// The raw value counts 1/256 Hz, so -512 / 256 = -2 Hz.
const Lines kDoppler = {"  Obs3: L1 doppler = -512 1/256Hz (-2.000000 Hz)"};
// Obs4 is a single byte as long as Obs2 is absent, whether or not Obs1 is there; see the cases
// 0x10 and 0x12.
const Lines kObs4One = {"  Obs4: Byte 1 = 0xab"};
// With Obs2 present, Obs4 has a second byte. It prints without a leading zero, so 0x0c becomes
// 0xc, and the blank at the end is part of the expected text.
const Lines kObs4Two = {"  Obs4: Byte 1 = 0xab", "  Obs4: Byte 2 = 0xc "};

// The empty line and the eight ObsPresent lines that open a satellite block.
Lines ObsPresentLines(uint8_t by) {
    // The index in this table is the bit number, counted from the lowest bit, so the entries must
    // stay in this order.
    static const char* const apszBits[8] = {
        "  ObsPresent, Bit 0 = ",           "  ObsPresent, Bit 1, Obs1 = ",
        "  ObsPresent, Bit 2, Obs2 = ",     "  ObsPresent, Bit 3, Obs3 = ",
        "  ObsPresent, Bit 4, Obs4 = ",     "  ObsPresent, Bit 5, reserved = ",
        "  ObsPresent, Bit 6, reserved = ", "  ObsPresent, Bit 7, more ObsPresent = "};
    Lines astr = {""};
    for (int iBit = 0; iBit < 8; ++iBit) {
        // The shift promotes the byte to int, so to_string yields the digit 0 or 1. For 0x04 only
        // the entry at index 2 ends in 1.
        astr.push_back(apszBits[iBit] + std::to_string((by >> iBit) & 1));
    }
    return astr;
}

// Covers one epoch with the optional header parts and three kinds of satellite: Obs1 to Obs4
// together, a long L2 group alone, and an empty ObsPresent. Comparing the complete output also
// pins the order of the parts.
TEST(Observables, WholeEpochGivesTheSameLinesInBothByteOrders) {
    SObservationEpoch st;
    st.ulMinutes = 1000000;
    st.usMilliseconds = 250;
    // Bits 6 and 7 announce the clock offset and the flag chain. The low five bits hold the
    // satellite count minus one, which is why three satellites still print as a count of 3 with
    // these flags.
    st.byFlagBits = 0xc0;
    // Bit 7 of a chain byte says that another one follows: 0x81 continues, 0x02 ends the chain.
    // Two bytes therefore give two bitflags lines before the clock offset.
    st.abyFlagChain = {0x81, 0x02};
    st.abyClockOffset[0] = 1;
    st.abyClockOffset[1] = 2;
    st.abyClockOffset[2] = 255;
    // ObsPresent 0x04 has Obs2 without Obs1, so the members changed below come out as the long L2
    // group.
    SSatelliteObs stLongL2 = FullSatellite(31, 0x04);
    // 0x93 is 1001 0011 in binary: channel 19, bits 5 and 6 clear, bit 7 set. With bit 6 clear the
    // phase step is 0.02 mm, so the delta of 100 adds 2 mm to 21000000.123 m and gives
    // 21000000.125 m.
    stLongL2.bySvInfo = 0x93;
    stLongL2.byCNo = 33;
    stLongL2.ui64RangeMm = 21000000123;
    stLongL2.bPCode = false;
    stLongL2.bLossOfLock = true;
    stLongL2.byCNoRest = 1;
    stLongL2.lPhaseDelta = 100;
    // The first and last PRN bytes are the ends of the range: the printed ID is the byte plus one,
    // so 0 shows as 1 and 255 as 256 without wrapping. The last satellite has an empty ObsPresent
    // and ends after its eight bit lines.
    st.astSatellites = {FullSatellite(0, 0x1e), stLongL2, FullSatellite(255, 0x00)};
    const Lines astrExpected =
        Lines{"  subrecord 0x03",
              "  timestamp (number of minutes since 6.0 Jan 1980)  = 1000000 ",
              "  (= year: 1981, +329 days)",
              "  timestamp additional number of milliseconds = 250",
              "  count of SVs = 3",
              "  bit 5 (not used) = 0",
              "  bit 6 (RxClkOff) = 1",
              "  bit 7 (bit flags to follow) = 1",
              "  byte with bitflags ...",
              "  byte with bitflags ...",
              "  RxClkOff, Byte 1 = 1",
              "  RxClkOff, Byte 2 = 2",
              "  RxClkOff, Byte 3 = 255",
              "  SatelliteID 0 = 1",
              "  SatelliteID 1 = 32",
              "  SatelliteID 2 = 256",
              "",
              "  ObsPresent, Bit 0 = 0",
              "  ObsPresent, Bit 1, Obs1 = 1",
              "  ObsPresent, Bit 2, Obs2 = 1",
              "  ObsPresent, Bit 3, Obs3 = 1",
              "  ObsPresent, Bit 4, Obs4 = 1",
              "  ObsPresent, Bit 5, reserved = 0",
              "  ObsPresent, Bit 6, reserved = 0",
              "  ObsPresent, Bit 7, more ObsPresent = 0"} +
        kSvInfo + kL1 + kShortL2 + kDoppler + kObs4Two + ObsPresentLines(0x04) +
        Lines{"  Channel Nr = 19",
              "  SV info, Bit 5, A/S = 0",
              "  SV info, Bit 6, ScalePhaseDelta = 0 (resolution = 0.02mm)",
              "  SV info, Bit 7, SV unhealthy = 1 (unhealthy)",
              "  Obs2: L2-CNo = 33",
              "  Obs2: L2 Range [mm] = 21000000123",
              "  Obs2: C/A = TRUE, P Bit 36 = 0",
              "  Obs2: loss of lock, Bit 37 = 1",
              "  CNoRest, Bit 38,39 = 1",
              "  Obs2: L2 Phase - L2 Range = 100 [1/ScalePhaseDelta]",
              "  Obs2: L2 Phase [m] = 21000000.125000",
              "  Obs2: L2 Phase = 85991489.997557"} +
        ObsPresentLines(0x00);
    // The message is encoded and decoded in the same order, so a multi-byte field handled in a
    // fixed order would differ in one of the two passes.
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.RecordLines(0x7f, ObservationMessage(st, eOrder), {eOrder}),
                  astrExpected);
    }
}

// Checks the header alone, using satellites without observations, so that what follows the
// satellite list is just one ObsPresent block for each of them.
TEST(Observables, CountByteChainAndClockBytesComeInOrder) {
    struct SCase {
        size_t nSatellites;
        uint8_t byFlagBits;
        Bytes abyChain;
        Lines astrLines;  // from the count line up to the satellite list
    };
    // The counts 1 and 32 are the limits of a five-bit field that stores the count minus one. Bit
    // 5 changes only its own line. In the last case 0x80 and 0xff continue the flag chain and 0x01
    // ends it, giving three bitflags lines ahead of the three clock bytes.
    const SCase astCases[] = {
        {1,
         0x00,
         {},
         {"  count of SVs = 1", "  bit 5 (not used) = 0", "  bit 6 (RxClkOff) = 0",
          "  bit 7 (bit flags to follow) = 0"}},
        {32,
         0x00,
         {},
         {"  count of SVs = 32", "  bit 5 (not used) = 0", "  bit 6 (RxClkOff) = 0",
          "  bit 7 (bit flags to follow) = 0"}},
        {2,
         0x20,
         {},
         {"  count of SVs = 2", "  bit 5 (not used) = 1", "  bit 6 (RxClkOff) = 0",
          "  bit 7 (bit flags to follow) = 0"}},
        {32,
         0xe0,
         {0x80, 0xff, 0x01},
         {"  count of SVs = 32", "  bit 5 (not used) = 1", "  bit 6 (RxClkOff) = 1",
          "  bit 7 (bit flags to follow) = 1", "  byte with bitflags ...",
          "  byte with bitflags ...", "  byte with bitflags ...", "  RxClkOff, Byte 1 = 9",
          "  RxClkOff, Byte 2 = 0", "  RxClkOff, Byte 3 = 200"}},
    };
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SCOPED_TRACE(stCase.astrLines.front());
            SObservationEpoch st;
            st.byFlagBits = stCase.byFlagBits;
            st.abyFlagChain = stCase.abyChain;
            // These bytes are set for all cases but are expected in the output only when bit 6 of
            // the flags is set. Their values differ, so a swapped order would show.
            st.abyClockOffset[0] = 9;
            st.abyClockOffset[1] = 0;
            st.abyClockOffset[2] = 200;
            Lines astrExpected = Lines{"  subrecord 0x03",
                                       "  timestamp (number of minutes since 6.0 Jan 1980)  = 0 ",
                                       "  (= year: 1980, +0 days)",
                                       "  timestamp additional number of milliseconds = 0"} +
                                 stCase.astrLines;
            // The complete satellite list comes before the first ObsPresent block, hence two loops
            // rather than one.
            for (size_t i = 0; i < stCase.nSatellites; ++i) {
                st.astSatellites.push_back(FullSatellite(static_cast<uint8_t>(i), 0x00));
                astrExpected.push_back("  SatelliteID " + std::to_string(i) + " = " +
                                       std::to_string(i + 1));
            }
            for (size_t i = 0; i < stCase.nSatellites; ++i) {
                astrExpected = astrExpected + ObsPresentLines(0x00);
            }
            SDecoderHarness oHarness;
            EXPECT_EQ(oHarness.MessageLines(0x7f, ObservationMessage(st, eOrder), {eOrder}),
                      astrExpected);
        }
    }
}

// Varies ObsPresent while the satellite's values stay the same, so a difference in the output
// comes from the choice of groups.
TEST(Observables, ObsPresentDecidesWhichGroupsAreRead) {
    struct SCase {
        uint8_t byObsPresent;
        Lines astrLines;  // after the ObsPresent lines
    };
    // Bits 5 and 6 add nothing, as 0x61 gives the same text as 0x01. Obs2 is short after Obs1
    // (0x06) and long without it (0x04), and its presence also decides whether Obs4 has one byte
    // or two (0x12 against 0x14).
    const SCase astCases[] = {
        {0x00, {}},
        {0x01, kSvInfo},
        {0x61, kSvInfo},
        {0x02, kSvInfo + kL1},
        {0x06, kSvInfo + kL1 + kShortL2},
        {0x04, kSvInfo + kLongL2},
        {0x08, kSvInfo + kDoppler},
        {0x10, kSvInfo + kObs4One},
        {0x12, kSvInfo + kL1 + kObs4One},
        {0x14, kSvInfo + kLongL2 + kObs4Two},
        {0x1e, kSvInfo + kL1 + kShortL2 + kDoppler + kObs4Two},
    };
    // A second satellite after the one under test shows that it used exactly its bytes.
    SSatelliteObs stNext = FullSatellite(9, 0x01);
    // 0x1f fills just the channel bits, giving channel 31 with the other bits clear. If the
    // satellite before it used one byte too many or too few, this text would come out wrong.
    stNext.bySvInfo = 0x1f;
    const Lines astrNext =
        ObsPresentLines(0x01) + Lines{"  Channel Nr = 31", "  SV info, Bit 5, A/S = 0",
                                      "  SV info, Bit 6, ScalePhaseDelta = 0 (resolution = 0.02mm)",
                                      "  SV info, Bit 7, SV unhealthy = 0 (healthy)"};
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SCOPED_TRACE(stCase.byObsPresent);
            SObservationEpoch st;
            st.astSatellites = {FullSatellite(4, stCase.byObsPresent), stNext};
            SDecoderHarness oHarness;
            const Lines astr =
                oHarness.MessageLines(0x7f, ObservationMessage(st, eOrder), {eOrder});
            // Sub-record, time stamp, milliseconds, count and flag bits, two list lines.
            constexpr size_t kEpochLines = 10;
            // Stops the test before the iterator below could be moved past the end of a shorter
            // result.
            ASSERT_GE(astr.size(), kEpochLines);
            EXPECT_EQ(Lines(astr.begin() + kEpochLines, astr.end()),
                      ObsPresentLines(stCase.byObsPresent) + stCase.astrLines + astrNext);
        }
    }
}

TEST(Observables, MoreObsPresentAbortsTheRecord) {
    SObservationEpoch st;
    // 0x86 has bit 7 set along with Obs1 and Obs2. The first satellite must still come out whole,
    // while the second stops after its bit lines and the third does not appear.
    st.astSatellites = {FullSatellite(0, 0x02), FullSatellite(1, 0x86), FullSatellite(2, 0x02)};
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Lines astr = oHarness.RecordLines(0x7f, ObservationMessage(st, eOrder), {eOrder});
        Lines astrTail = ObsPresentLines(0x02) + kSvInfo + kL1 + ObsPresentLines(0x86);
        astrTail.back() = "  ObsPresent, Bit 7, more ObsPresent = 1";
        astrTail.push_back("  - ABORT !!! -");
        // Eight lines for the epoch header and three for the satellite list.
        constexpr size_t kEpochLines = 11;
        ASSERT_GE(astr.size(), kEpochLines);
        EXPECT_EQ(Lines(astr.begin() + kEpochLines, astr.end()), astrTail);
    }
}

// Feeds hand-packed groups at the limits of their bit fields: sign with zero magnitude, largest
// magnitudes, and flags next to all-zero or all-one values.
TEST(Observables, PackedGroupValues) {
    // Nine bytes: C/No, then 40 bits with the range in bits 0-35 and the flags in bits 36-39, then
    // a 24-bit phase delta with its sign in bit 23. The packed fields are big-endian whatever the
    // order of the message, so the same bytes serve both passes.
    auto Group9 = [](uint8_t byCNo, uint64_t ui64Bits40, uint32_t ulPhase24) {
        CMessageWriter o(EOrder::Little);
        o.U8(byCNo).BigEndian(ui64Bits40, 5).BigEndian(ulPhase24, 3);
        return o.Get();
    };
    // Seven bytes: C/No, 24 bits with the range difference and the flags, and a 24-bit phase.
    auto Group7 = [](uint8_t byCNo, uint32_t ulBits24, uint32_t ulPhase24) {
        CMessageWriter o(EOrder::Little);
        o.U8(byCNo).BigEndian(ulBits24, 3).BigEndian(ulPhase24, 3);
        return o.Get();
    };
    // The doppler is a 24-bit sign-magnitude number: 0x800200 is the sign bit plus 0x200, so -512.
    auto Group3 = [](uint32_t ulBits24) {
        CMessageWriter o(EOrder::Little);
        o.BigEndian(ulBits24, 3);
        return o.Get();
    };
    // The phase at the 0.02 mm resolution of SV info 0x00.
    auto PhaseLines = [](int32_t lDelta, uint64_t ui64RangeMm) {
        // The delta counts 0.02 mm steps and the range is in millimetres, so both are brought to
        // metres first. Dividing by the speed of light over 1575.42 MHz then gives cycles. For
        // example, a delta of 8388607 adds 167.77214 m.
        const double dMetres = lDelta * 0.00002 + static_cast<double>(ui64RangeMm) / 1000.0;
        return Lines{PrintfLine("  Obs1: L1 Phase [m] = %f", dMetres),
                     PrintfLine("  Obs1: L1 Phase = %f", dMetres / (299792458.0 / 1575420000.0))};
    };
    struct SCase {
        uint8_t byObsPresent;
        Bytes abyGroups;
        Lines astrLines;  // after the SV info lines
    };
    // In the range, 0xff00000000 leaves 15 * 2^32 = 64424509440 below the flags, and 0x0fffffffff
    // is the maximum 2^36 - 1. In the short group, 0x0fffff is sign bit 19 with magnitude 524287,
    // so the L2 range is 20000000000 - 524287 = 19999475713.
    const SCase astCases[] = {
        // A first range byte of 0xff: P, loss of lock, C/No rest 3 and range bits 32-35;
        // a set sign with zero magnitude is 0.
        {0x02, Group9(0, 0xff00000000, 0x800000),
         Lines{"  Obs1: L1-CNo = 0", "  Obs1: L1 Range [mm] = 64424509440",
               "  Obs1: P = TRUE, P Bit 36 = 1", "  Obs1: loss of lock, Bit 37 = 1",
               "  Obs1: CNoRest, Bit 38,39 = 3",
               "  Obs1: L1 Phase [m] - L1 Range = 0 [1/ScalePhaseDelta]"} +
             PhaseLines(0, 64424509440)},
        {0x02, Group9(255, 0x0fffffffff, 0x7fffff),
         Lines{"  Obs1: L1-CNo = 255", "  Obs1: L1 Range [mm] = 68719476735",
               "  Obs1: C/A = TRUE, P Bit 36 = 0", "  Obs1: no loss of lock, Bit 37 = 0",
               "  Obs1: CNoRest, Bit 38,39 = 0",
               "  Obs1: L1 Phase [m] - L1 Range = 8388607 [1/ScalePhaseDelta]"} +
             PhaseLines(8388607, 68719476735)},
        {0x02, Group9(1, 0x4000000000, 0xffffff),
         Lines{"  Obs1: L1-CNo = 1", "  Obs1: L1 Range [mm] = 0",
               "  Obs1: C/A = TRUE, P Bit 36 = 0", "  Obs1: no loss of lock, Bit 37 = 0",
               "  Obs1: CNoRest, Bit 38,39 = 1",
               "  Obs1: L1 Phase [m] - L1 Range = -8388607 [1/ScalePhaseDelta]"} +
             PhaseLines(-8388607, 0)},
        // The short L2 group: 20-bit sign-magnitude difference, flags in bits 20-23.
        {0x06, Group9(0, 20000000000, 0) + Group7(32, 0xf80000, 0x800000),
         Lines{"  Obs1: L1-CNo = 0", "  Obs1: L1 Range [mm] = 20000000000",
               "  Obs1: C/A = TRUE, P Bit 36 = 0", "  Obs1: no loss of lock, Bit 37 = 0",
               "  Obs1: CNoRest, Bit 38,39 = 0",
               "  Obs1: L1 Phase [m] - L1 Range = 0 [1/ScalePhaseDelta]"} +
             PhaseLines(0, 20000000000) +
             Lines{"  Obs2: L2-CNo = 32", "  Obs2: L2 Range - L1 Range = 0",
                   "  Obs2: L2 Range [mm] = 20000000000", "  Obs2: P = TRUE, P Bit 20 = 1",
                   "  Obs2: Loss of Lock, Bit 21 = 1", "  Obs2: CNoRest, Bit 22,23 = 3",
                   "  Obs2: L2 Phase = 0"}},
        {0x06, Group9(0, 20000000000, 0) + Group7(32, 0x0fffff, 0x7fffff),
         Lines{"  Obs1: L1-CNo = 0", "  Obs1: L1 Range [mm] = 20000000000",
               "  Obs1: C/A = TRUE, P Bit 36 = 0", "  Obs1: no loss of lock, Bit 37 = 0",
               "  Obs1: CNoRest, Bit 38,39 = 0",
               "  Obs1: L1 Phase [m] - L1 Range = 0 [1/ScalePhaseDelta]"} +
             PhaseLines(0, 20000000000) +
             Lines{"  Obs2: L2-CNo = 32", "  Obs2: L2 Range - L1 Range = -524287",
                   "  Obs2: L2 Range [mm] = 19999475713", "  Obs2: L2C = TRUE, P Bit 20 = 0",
                   "  Obs2: Loss of Lock, Bit 21 = 0", "  Obs2: CNoRest, Bit 22,23 = 0",
                   "  Obs2: L2 Phase = 8388607"}},
        {0x08, Group3(0x800200), {"  Obs3: L1 doppler = -512 1/256Hz (-2.000000 Hz)"}},
        {0x08, Group3(0x800000), {"  Obs3: L1 doppler = 0 1/256Hz (0.000000 Hz)"}},
        {0x08, Group3(0x000001), {"  Obs3: L1 doppler = 1 1/256Hz (0.003906 Hz)"}},
        {0x08, Group3(0x7fffff), {"  Obs3: L1 doppler = 8388607 1/256Hz (32767.996094 Hz)"}},
        {0x08, Group3(0xffffff), {"  Obs3: L1 doppler = -8388607 1/256Hz (-32767.996094 Hz)"}},
    };
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SCOPED_TRACE(stCase.astrLines.back());
            CMessageWriter o(eOrder);
            // Subrecord, minutes, milliseconds, the count byte and one satellite byte. A count
            // byte of 0x00 means one satellite without chain or clock offset.
            o.U8(0x03).U32(0).U16(0).U8(0x00).U8(0x00);
            // SV info 0x00 selects the 0.02 mm step that PhaseLines assumes, so changing it means
            // changing the expected phases too.
            o.U8(stCase.byObsPresent).U8(0x00).Raw(stCase.abyGroups);
            SDecoderHarness oHarness;
            const Lines astr = oHarness.MessageLines(0x7f, o.Get(), {eOrder});
            // The epoch, the satellite list and the ObsPresent and SV info lines.
            constexpr size_t kLinesBefore = 22;
            ASSERT_GE(astr.size(), kLinesBefore);
            EXPECT_EQ(Lines(astr.begin() + kLinesBefore, astr.end()), stCase.astrLines);
        }
    }
}

TEST(Observables, Subrecord04ShowsItsFlagChain) {
    for (EOrder eOrder : kOrders) {
        CMessageWriter o(eOrder);
        // The chain runs while bit 7 is set, so 0x81 and 0x80 continue and 0x05 is the last byte
        // shown. The 0x07 after it must give no line. The milliseconds take the largest 16-bit
        // value to show that they print unsigned.
        o.U8(0x04).U32(1440).U16(65535).U8(0x81).U8(0x80).U8(0x05).U8(0x07);
        const Lines astrExpected = {
            "  subrecord 0x04",        "timestamp (number of minutes since 6.0 Jan 1980)  = 1440 ",
            "(= year: 1980, +1 days)", "timestamp additional number of milliseconds = 65535",
            "  Bitflags, byte = 129",  "  Bitflags, byte = 128",
            "  Bitflags, byte = 5"};
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.RecordLines(0x7f, o.Get(), {eOrder}), astrExpected);
    }
}

TEST(Observables, SubrecordLineAloneWhenValuesAreOffAndUnknownSubrecordsAlways) {
    // The two known subrecords are listed with 0 as first member and must give just their heading.
    // Unknown ones are tried with 0 and with 1 and give the error line both times, with the number
    // in hexadecimal and no padding.
    const SSubrecordCase astCases[] = {
        {0, 0x03, "  subrecord 0x03"},
        {0, 0x04, "  subrecord 0x04"},
        {0, 0x00, "  error: unknown subrecord 0"},
        {1, 0x06, "  error: unknown subrecord 6"},
        {1, 0x7f, "  error: unknown subrecord 7f"},
    };
    SObservationEpoch st;
    st.astSatellites = {FullSatellite(0, 0x1e)};
    ExpectSubrecordLine(0x7f, ObservationMessage(st, EOrder::Little), astCases);
}

TEST(Observables, MessageEndCuttingAFieldEndsTheRecord) {
    for (EOrder eOrder : kOrders) {
        binex_test::SCutPlan stEpoch(eOrder);
        CMessageWriter& o = stEpoch.oWriter;
        // Copies one field of the finished message into the plan and marks that its output is
        // complete there. One mark is enough for a field that prints several lines, such as the
        // count byte.
        auto Field = [&](const Bytes& aby) {
            o.Raw(aby);
            stEpoch.LineEnd();
        };
        // Two satellites, the flag chain and the clock offset.
        const Bytes aby = ObservationMessage(
            [] {
                SObservationEpoch st;
                st.byFlagBits = 0xc0;
                st.abyFlagChain = {0x81, 0x02};
                st.astSatellites = {FullSatellite(0, 0x1e), FullSatellite(1, 0x04)};
                return st;
            }(),
            eOrder);
        size_t nOffset = 0;
        // Field widths in message order: subrecord, minutes, milliseconds, count, two chain bytes,
        // three clock bytes, two satellite IDs; then ObsPresent, SV info, L1 (9), short L2 (7),
        // doppler (3) and two Obs4 bytes; then ObsPresent, SV info and long L2 (9). A change to
        // the epoch above needs a matching change here.
        for (size_t nWidth : {1, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 7, 3, 1, 1, 1, 1, 9}) {
            Field(Bytes(aby.begin() + nOffset, aby.begin() + nOffset + nWidth));
            nOffset += nWidth;
        }
        stEpoch.RecordEnd();
        // The widths must add up to the whole message. If they fell short, the cuts would be tried
        // on a truncated record.
        ASSERT_EQ(o.Get(), aby);
        ExpectCutsShowEveryWholeField(0x7f, stEpoch, {eOrder});

        // The same check for subrecord 0x04, whose chain bytes print one line each, so each one
        // gets its own mark.
        binex_test::SCutPlan stFlags(eOrder);
        stFlags.oWriter.U8(0x04);
        stFlags.LineEnd();
        stFlags.oWriter.U32(7);
        stFlags.LineEnd();
        stFlags.oWriter.U16(8);
        stFlags.LineEnd();
        for (uint32_t ulFlags : {0x81u, 0x80u, 0x05u}) {
            stFlags.oWriter.U8(ulFlags);
            stFlags.LineEnd();
        }
        stFlags.RecordEnd();
        ExpectCutsShowEveryWholeField(0x7f, stFlags, {eOrder});
    }
}

}  // namespace
