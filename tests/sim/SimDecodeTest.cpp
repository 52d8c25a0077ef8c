// SPDX-License-Identifier: BSD-2-Clause
// Korvalin's decoder on the simulator's stream: every value the decoder shows
// must be the value the simulated receiver measured, in every record format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "SimStream.h"
#include "SimStreamDecode.h"
#include "SimTestSupport.h"

namespace {

using namespace sim_test;

// Decodes a simulated stream second by second and compares the decoder's printed text with the
// values the simulator holds for the same block. A parameterised test repeats this for four record
// formats, and one callback picks the check function by record kind while another checks which
// records were due that second. The check functions look values up by their printed labels, so the
// strings must match the decoder's output exactly, leading spaces included. An SSeen tally passes
// through them, and at the end it proves that the window held the cases worth testing.
const int64_t kStart = GpsSecondsFromCalendar(2024, 6, 1, 9, 59, 20);
// From 09:59:20 the 240 seconds run past 10:00:00 to 10:03:20.
constexpr int kSeconds = 240;

// One parameter of the test: pszName labels it in messages and in the test's name, and pszSync is
// the expected sync byte as lower-case hex without a prefix.
struct SFormatCase {
    const char* pszName;
    SRecordFormat stFormat;
    const char* pszSync;
};

// GoogleTest uses this operator to print the parameter; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& oStream, const SFormatCase& stCase) {
    return oStream << stCase.pszName;
}

// Tallies of what the stream exercised.
struct SSeen {
    // Indexed by ERecordKind cast to int, with ERecordKind::Count giving the size, so Count has to
    // stay behind the real kinds.
    int iRecords[static_cast<int>(ERecordKind::Count)] = {};
    int iLongL2 = 0, iShortL2 = 0, iCoarse = 0, iFine = 0, iL1Slips = 0, iL2Slips = 0;
    std::set<int> aiMetLengths;
    int iMetQuantities = 0;
};

// For unsigned values only: a negative argument would wrap to a huge number. Signed fields are
// therefore compared through Number instead.
std::string Dec(uint64_t ui64) {
    return std::to_string(ui64);
}

// Rounding to seven digits is off by at most 5e-7 of the value, so 1e-6 leaves room for it. The
// tolerance scales with the truth, which means a true value of 0 must be shown as exactly 0.
void ExpectRelative(double dShown, double dTruth, const std::string& strWhat) {
    // %e shows seven significant digits.
    EXPECT_LE(std::fabs(dShown - dTruth), 1e-6 * std::fabs(dTruth)) << strWhat;
}

// pszIndent is put before both labels: observation epochs print their time indented by two spaces,
// the other records that use this check print it flush left. The blank after the minutes is part
// of the printed text and so of the expected value.
void CheckTime(const Lines& c, uint32_t ulMinutes, uint16_t usMilliseconds, const char* pszIndent) {
    const std::string strIndent = pszIndent;
    EXPECT_EQ(Value(c, strIndent + "timestamp (number of minutes since 6.0 Jan 1980) "),
              Dec(ulMinutes) + " ");
    EXPECT_EQ(Value(c, strIndent + "timestamp additional number of milliseconds"),
              Dec(usMilliseconds));
}

void CheckMetadata(const Lines& c, int64_t i64Seconds) {
    const SStationInfo& s = g_stSimStation;
    EXPECT_EQ(Value(c, "timestamp (number of minutes since 6.0 Jan 1980) "),
              Dec(static_cast<uint64_t>(i64Seconds / 60)) + " ");
    // The seconds within the minute are counted in quarters. The operators group from the left, so
    // 80 seconds give 80 % 60 = 20, then 20 * 4 = 80 quarters, beside a minute count of 1.
    EXPECT_TRUE(Has(c, "timestamp additional 0.25 seconds: " +
                           Dec(static_cast<uint64_t>(i64Seconds % 60 * 4))));
    EXPECT_EQ(Value(c, "  site name/description"), s.pszSiteName);
    EXPECT_EQ(Value(c, "  4-character ID"), s.pszFourCharId);
    EXPECT_EQ(Value(c, "  antenna type"), s.pszAntennaType);
    EXPECT_EQ(Value(c, "  antenna number"), s.pszAntennaNumber);
    EXPECT_EQ(Value(c, "  receiver type"), s.pszReceiverType);
    EXPECT_EQ(Value(c, "  receiver number"), s.pszReceiverNumber);
    EXPECT_EQ(Value(c, "  receiver firmware version"), s.pszFirmware);
    // Labels follow the decoder's spelling letter by letter; a change of wording there has to be
    // made here as well.
    EXPECT_EQ(Value(c, "  ellipsoid model desription"), s.pszEllipsoid);
    EXPECT_NEAR(Number(c, "  x position"), s.adMarker[0], 1e-6);
    EXPECT_NEAR(Number(c, "  y position"), s.adMarker[1], 1e-6);
    EXPECT_NEAR(Number(c, "  z position"), s.adMarker[2], 1e-6);
    EXPECT_NEAR(Number(c, "  height"), s.dAntennaHeight, 1e-6);
    EXPECT_NEAR(Number(c, "  East-West direction"), s.dAntennaEast, 1e-6);
    EXPECT_NEAR(Number(c, "  North-South direction"), s.dAntennaNorth, 1e-6);
    EXPECT_FALSE(Has(c, "aborted!"));
}

void CheckEphemeris(const Lines& c, const SGpsEphemeris& e) {
    EXPECT_EQ(Value(c, "  satellite number"), Dec(e.byPrn));
    EXPECT_TRUE(Has(c, "  NAVSTAR GPS system (0)"));
    // Whole numbers survive printing unchanged, so these compare exactly; the floating-point
    // fields below go through ExpectRelative.
    EXPECT_EQ(Number(c, "  GPS week"), e.usGpsWeek);
    EXPECT_EQ(Number(c, "  ToW (time of week/time of message)"), e.iToW);
    EXPECT_EQ(Number(c, "  ToC (time of clock = time of ephemeris)"), e.iToC);
    EXPECT_EQ(Number(c, "  IODC (issue if data, clock)"), e.iIODC);
    EXPECT_EQ(Number(c, "  IODE (issue if data, ephemeris)"), e.iIODE);
    const struct {
        const char* pszKey;
        double dTruth;
    } astFields[] = {
        {"  TGD", e.fTGD},
        {"  af2, SV clock drift rate, in seconds/second^2", e.fAf2},
        {"  af1, SV clock drift rate, in seconds/second", e.fAf1},
        {"  af0, SV clock bias, in seconds", e.fAf0},
        {"  delta n in semicircles/second", e.fDeltaN},
        {"  M0, mean anomaly at reference time, in radians", e.dM0},
        {"  e, eccentricity", e.de},
        {"  sqrt a, square root of semi-major axis, in meters^0.5", e.dSqrtA},
        {"  Cic pertubation harmonic, in radians", e.fCic},
        {"  Crc pertubation harmonic, in meterss", e.fCrc},
        {"  Cis pertubation harmonic, in radians", e.fCis},
        {"  Crs pertubation harmonic, in meters", e.fCrs},
        {"  Cuc pertubation harmonic, in radians", e.fCuc},
        {"  Cus pertubation harmonic, in radians", e.fCus},
        {"  OMEGA0, lon. of asc. node, in radians", e.dOmega0},
        {"  omega, arg. of perigee, in radians", e.dOmega},
        {"  i0, inclination at reference time, in radians", e.di0},
        {"  OMEGA dot, rate of right asc., in semicirles/second", e.fOmegaDot},
        {"  i dot, rate of inclination, in semicirles/second", e.fIdot},
        {"  nominal URA (user range accuracy) value, in decimeters", e.fURA},
    };
    // The label doubles as the failure message, so a mismatch names its field.
    for (const auto& stField : astFields) {
        ExpectRelative(Number(c, stField.pszKey), stField.dTruth, stField.pszKey);
    }
    char szHealth[16];
    // Only the low six bits are shown as health: a coded value of 0x45 gives 0x45 & 0x3f = 5,
    // printed as "0x5".
    std::snprintf(szHealth, sizeof szHealth, "0x%x", e.usCodedValue & 0x3fu);
    EXPECT_EQ(Value(c, "  SV health coded value"), szHealth);
}

void CheckReceiverState(const Lines& c, const SReceiverStateValues& st) {
    CheckTime(c, st.ulMinutes, st.usMilliseconds, "");
    EXPECT_EQ(Value(c, "  first byte (observable types)"), Dec(st.byFlags));
    // The literal is split because a hex escape takes in every hex digit that follows. Written in
    // one piece, the C would join \xb0 and form a different, too large character code.
    EXPECT_EQ(Value(c,
                    "  receiver internal temperature \xb0"
                    "C"),
              Dec(st.byTemperature));
    // The array order is primary and secondary external supply, then primary and secondary
    // battery.
    EXPECT_EQ(Value(c, "  primary external power voltage in millivolts"), Dec(st.ausVoltages[0]));
    EXPECT_EQ(Value(c, "  secondary external power voltage in millivolts"), Dec(st.ausVoltages[1]));
    EXPECT_EQ(Value(c, "  primary internal battery power voltage in millivolts"),
              Dec(st.ausVoltages[2]));
    EXPECT_EQ(Value(c, "  secondary internal battery power voltage in millivolts"),
              Dec(st.ausVoltages[3]));
}

void CheckMetData(const Lines& c, const SMetRecord& st, const SRecordFormat& stFormat,
                  SSeen& stSeen) {
    CheckTime(c, st.stValues.ulMinutes, st.stValues.usMilliseconds, "");
    EXPECT_EQ(Value(c, "  first byte (observable types)"), Dec(st.byFlags));
    // All six quantities, in the stream's byte order; forward-readable unless all have
    // a reverse-readable form.
    EXPECT_EQ(st.byFlags, 0x3f);
    EXPECT_EQ(st.stFormat.bBigEndian, stFormat.bBigEndian);
    // An implication written as a disjunction: a reverse-readable weather record may occur only in
    // a reverse-readable stream, while a forward-readable one may occur in either.
    EXPECT_TRUE(!st.stFormat.bReverseReadable || stFormat.bReverseReadable);
    // Label i, flag bit i, ai64Values[i] and aiLengths[i] all describe the same quantity. The
    // order must stay in step, and a larger kMetQuantities would leave null pointers at the end of
    // this array.
    const char* apszKeys[kMetQuantities] = {"  atmospheric pressure",
                                            "  atmospheric temperature",
                                            "  atmospheric relative humidity",
                                            "  atmospheric integrated zenith dry delay",
                                            "  atmospheric integrated zenith wet (water) delay",
                                            "  atmospheric integrated zenith total delay"};
    for (int i = 0; i < kMetQuantities; ++i) {
        if ((st.byFlags >> i) & 1) {
            EXPECT_EQ(Number(c, apszKeys[i]), static_cast<double>(st.stValues.ai64Values[i]))
                << apszKeys[i];
            // A set keeps distinct lengths only, so its size later tells how many different
            // encodings occurred.
            stSeen.aiMetLengths.insert(st.aiLengths[i]);
            ++stSeen.iMetQuantities;
        } else {
            EXPECT_EQ(Value(c, apszKeys[i]).rfind("<missing", 0), 0u) << apszKeys[i];
        }
    }
    EXPECT_FALSE(Has(c, "  Error, no valid atmospheric pressure"));
}

// Compares one satellite's section with its simulated observation. L1 fields are checked only when
// L1 is present; L2 fields are looked up under different labels depending on whether L1 is there
// too. Tolerances are half of the encoding step plus a little for printed digits.
void CheckSatellite(const Lines& c, const SSatelliteObservation& o, SSeen& stSeen) {
    const std::string strPrn = "PRN " + Dec(o.byPrn);
    EXPECT_TRUE(Has(c, std::string("  ObsPresent, Bit 1, Obs1 = ") + (o.bL1 ? "1" : "0")))
        << strPrn;
    EXPECT_TRUE(Has(c, std::string("  ObsPresent, Bit 2, Obs2 = ") + (o.bL2 ? "1" : "0")))
        << strPrn;
    EXPECT_TRUE(Has(c, std::string("  ObsPresent, Bit 3, Obs3 = ") + (o.bDoppler ? "1" : "0")));
    EXPECT_EQ(Value(c, "  Channel Nr"), Dec(o.byChannel));
    EXPECT_TRUE(Has(c, "  SV info, Bit 5, A/S = 1"));
    EXPECT_TRUE(Has(c, o.bUnhealthy ? "  SV info, Bit 7, SV unhealthy = 1 (unhealthy)"
                                    : "  SV info, Bit 7, SV unhealthy = 0 (healthy)"));
    EXPECT_TRUE(Has(c, o.bCoarseResolution
                           ? "  SV info, Bit 6, ScalePhaseDelta = 1 (resolution = 0.10mm)"
                           : "  SV info, Bit 6, ScalePhaseDelta = 0 (resolution = 0.02mm)"));
    (o.bCoarseResolution ? stSeen.iCoarse : stSeen.iFine)++;
    // In metres per phase count, as the sums below show. It belongs to the satellite, so both its
    // L1 and L2 phases use it.
    const double dResolution = o.PhaseResolution();

    if (o.bL1) {
        // C/No in whole dB-Hz and quarters.
        EXPECT_NEAR(Number(c, "  Obs1: L1-CNo") + Number(c, "  Obs1: CNoRest, Bit 38,39") / 4.0,
                    o.dL1CNo, 0.126)
            << strPrn;
        EXPECT_EQ(Value(c, "  Obs1: L1 Range [mm]"), Dec(o.ui64L1RangeMm)) << strPrn;
        // Rounding to whole millimetres costs at most half a millimetre, 0.0005 m.
        EXPECT_NEAR(Number(c, "  Obs1: L1 Range [mm]") / 1000.0, o.dL1Pseudorange, 0.0005);
        EXPECT_TRUE(Has(c, "  Obs1: C/A = TRUE, P Bit 36 = 0"));
        EXPECT_TRUE(Has(c, o.bL1LossOfLock ? "  Obs1: loss of lock, Bit 37 = 1"
                                           : "  Obs1: no loss of lock, Bit 37 = 0"))
            << strPrn;
        // The flag adds 0 or 1, so this counts satellite epochs with a loss of lock.
        stSeen.iL1Slips += o.bL1LossOfLock;
        EXPECT_EQ(Number(c, "  Obs1: L1 Phase [m] - L1 Range"), o.lL1PhaseDelta);
        // The truth is in cycles, and multiplying by the wavelength gives metres. With a step of
        // 0.02 mm the rounding allowance is 0.00001 m, and 2e-6 covers the printed digits.
        EXPECT_NEAR(Number(c, "  Obs1: L1 Phase [m]"), o.dL1Phase * kWavelengthL1,
                    dResolution / 2 + 2e-6)
            << strPrn;
        // The same check in cycles, so the half step is divided by the wavelength.
        EXPECT_NEAR(Number(c, "  Obs1: L1 Phase"), o.dL1Phase,
                    dResolution / 2 / kWavelengthL1 + 2e-6)
            << strPrn;
    }
    // With L1 present the L2 group is the short one, which gives the L2 range as a difference from
    // the L1 range. Without L1 the long group in the next branch stands on its own.
    if (o.bL2 && o.bL1) {
        ++stSeen.iShortL2;
        EXPECT_NEAR(Number(c, "  Obs2: L2-CNo") + Number(c, "  Obs2: CNoRest, Bit 22,23") / 4.0,
                    o.dL2CNo, 0.126);
        EXPECT_EQ(Number(c, "  Obs2: L2 Range - L1 Range"), o.lL2MinusL1Mm);
        EXPECT_EQ(Value(c, "  Obs2: L2 Range [mm]"), Dec(o.ui64L2RangeMm)) << strPrn;
        EXPECT_NEAR(Number(c, "  Obs2: L2 Range [mm]") / 1000.0, o.dL2Pseudorange, 0.0005);
        // A signal without P code is labelled L2C here but C/A in the long group, and the P flag
        // sits at bit 20 here and at bit 36 there.
        EXPECT_TRUE(Has(
            c, o.bL2PCode ? "  Obs2: P = TRUE, P Bit 20 = 1" : "  Obs2: L2C = TRUE, P Bit 20 = 0"));
        EXPECT_TRUE(
            Has(c, std::string("  Obs2: Loss of Lock, Bit 21 = ") + (o.bL2LossOfLock ? "1" : "0")));
        // Carrier minus code of L2, in the satellite's phase steps.
        const double dDelta = Number(c, "  Obs2: L2 Phase");
        EXPECT_EQ(dDelta, o.lL2PhaseDelta);
        // The short group shows the phase only as a count, so the carrier is rebuilt here: a count
        // of 150 at 0.02 mm adds 0.003 m to the L2 range, and the sum must match the true phase in
        // metres.
        EXPECT_NEAR(dDelta * dResolution + static_cast<double>(o.ui64L2RangeMm) / 1000.0,
                    o.dL2Phase * kWavelengthL2, dResolution / 2 + 1e-6)
            << strPrn;
    } else if (o.bL2) {
        ++stSeen.iLongL2;
        // In the long group the quarter bits are printed without the "Obs2:" prefix, so the label
        // differs from its neighbours.
        EXPECT_NEAR(Number(c, "  Obs2: L2-CNo") + Number(c, "  CNoRest, Bit 38,39") / 4.0, o.dL2CNo,
                    0.126);
        EXPECT_EQ(Value(c, "  Obs2: L2 Range [mm]"), Dec(o.ui64L2RangeMm)) << strPrn;
        EXPECT_NEAR(Number(c, "  Obs2: L2 Range [mm]") / 1000.0, o.dL2Pseudorange, 0.0005);
        EXPECT_TRUE(Has(
            c, o.bL2PCode ? "  Obs2: P = TRUE, P Bit 36 = 1" : "  Obs2: C/A = TRUE, P Bit 36 = 0"));
        EXPECT_TRUE(Has(c, o.bL2LossOfLock ? "  Obs2: loss of lock, Bit 37 = 1"
                                           : "  Obs2: no loss of lock, Bit 37 = 0"));
        EXPECT_EQ(Number(c, "  Obs2: L2 Phase - L2 Range"), o.lL2PhaseDelta);
        EXPECT_NEAR(Number(c, "  Obs2: L2 Phase [m]"), o.dL2Phase * kWavelengthL2,
                    dResolution / 2 + 2e-6);
        EXPECT_NEAR(Number(c, "  Obs2: L2 Phase"), o.dL2Phase,
                    dResolution / 2 / kWavelengthL2 + 2e-6);
    }
    // Counted once here for both groups; testing bL2 first leaves out a flag on an absent signal.
    stSeen.iL2Slips += o.bL2 && o.bL2LossOfLock;
    if (o.bDoppler) {
        int iCounts = 0;
        double dHz = 0;
        // Both numbers must be read before either is used. A failed ASSERT leaves only this
        // function, and the test goes on with the next satellite.
        ASSERT_EQ(std::sscanf(Value(c, "  Obs3: L1 doppler").c_str(), "%d 1/256Hz (%lf Hz)",
                              &iCounts, &dHz),
                  2);
        EXPECT_EQ(iCounts, o.lDoppler);
        // One count is 1/256 Hz, so -512 counts mean -2 Hz, and rounding to a whole count is off
        // by at most 1/512 Hz.
        EXPECT_NEAR(dHz, o.dDoppler, 1.0 / 512 + 1e-6) << strPrn;
    }
}

void CheckEpoch(const Lines& c, const SObservationEpoch& st, SSeen& stSeen) {
    const std::vector<Lines> aastrParts = SplitSatellites(c);
    // The first part is the epoch header and each satellite adds one more. The count must hold
    // before the loop below indexes the parts, so this one is an ASSERT.
    ASSERT_EQ(aastrParts.size(), static_cast<size_t>(st.iSatellites) + 1);
    const Lines& astrHeader = aastrParts[0];
    CheckTime(astrHeader, st.ulMinutes, st.usMilliseconds, "  ");
    EXPECT_EQ(Value(astrHeader, "  count of SVs"), Dec(static_cast<uint64_t>(st.iSatellites)));
    // Bit 6 announces the three clock offset bytes that are read next.
    EXPECT_EQ(Value(astrHeader, "  bit 6 (RxClkOff)"), "1");
    // The receiver clock offset: nanoseconds, 24-bit sign-magnitude, most significant first.
    const long lRaw = std::lround(Number(astrHeader, "  RxClkOff, Byte 1")) << 16 |
                      std::lround(Number(astrHeader, "  RxClkOff, Byte 2")) << 8 |
                      std::lround(Number(astrHeader, "  RxClkOff, Byte 3"));
    // Bit 23 is the sign and the other 23 bits are the size, so this is not two's complement.
    // Bytes 128, 1 and 44 form 0x80012c, which means -300 ns.
    const long lNs = (lRaw & 0x800000) ? -(lRaw & 0x7fffff) : lRaw;
    EXPECT_NEAR(static_cast<double>(lNs) * 1e-9, st.dClockOffset, 0.5e-9);
    for (int i = 0; i < st.iSatellites; ++i) {
        // The header's satellite list and the sections after it share one order, so index i in the
        // header goes with part i + 1.
        EXPECT_EQ(Value(astrHeader, "  SatelliteID " + std::to_string(i)),
                  Dec(st.astSatellites[i].byPrn));
        CheckSatellite(aastrParts[static_cast<size_t>(i) + 1], st.astSatellites[i], stSeen);
    }
}

class SimDecode : public testing::TestWithParam<SFormatCase> {};

TEST_P(SimDecode, EveryShownValueIsTheSimulatedTruth) {
    const SFormatCase& stCase = GetParam();
    CSimStream oStream(SSimConfig{kStart, 5}, stCase.stFormat);
    SSeen stSeen;
    // Captures by reference: stSeen collects over the whole window, and stCase supplies the format
    // expected of the stream.
    auto fnRecord = [&](const SSimBlock& stBlock, const SDecodedRecord& stDecoded,
                        const SRecordEntry& stRecord) {
        char szSync[8];
        // A weather record may use another format than the stream, so its sync byte is derived
        // from its own format. For the other kinds the text is also held against the literal in
        // the case, which keeps SyncByteOf from being its own only witness.
        std::snprintf(szSync, sizeof szSync, "%x",
                      SyncByteOf(stRecord.eKind == ERecordKind::MetData ? stBlock.stMet.stFormat
                                                                        : stCase.stFormat));
        EXPECT_EQ(stDecoded.strSync, std::string("synchronization byte: ") + szSync);
        if (stRecord.eKind != ERecordKind::MetData) {
            EXPECT_STREQ(szSync, stCase.pszSync);
        }
        ++stSeen.iRecords[static_cast<int>(stRecord.eKind)];
        switch (stRecord.eKind) {
            case ERecordKind::Metadata:
                CheckMetadata(stDecoded.astrContent, stBlock.i64Seconds);
                break;
            case ERecordKind::Ephemeris:
                // A block can hold several ephemerides, and iIndex tells which one this record
                // carries.
                CheckEphemeris(stDecoded.astrContent, stBlock.astEphemerides[stRecord.iIndex]);
                break;
            case ERecordKind::ReceiverState:
                CheckReceiverState(stDecoded.astrContent, stBlock.stState);
                break;
            case ERecordKind::MetData:
                CheckMetData(stDecoded.astrContent, stBlock.stMet, stCase.stFormat, stSeen);
                break;
            case ERecordKind::Observations:
                CheckEpoch(stDecoded.astrContent, stBlock.stEpoch, stSeen);
                break;
            default:
                ADD_FAILURE() << "a record of the multi-GNSS receiver";
                break;
        }
    };
    // The schedule: metadata once; ephemerides of the satellites in view at the start
    // and every 30 s; state every 10 s; weather every minute; an epoch every second.
    auto fnSecond = [](const SSimBlock& stBlock, int iSecond) {
        // The first second sends everything whatever the clock reads. Later ones follow multiples
        // of t, so at a multiple of 60 the weather, the state and the ephemerides all fall due
        // together.
        const bool bFirst = iSecond == 0;
        const int64_t t = stBlock.i64Seconds;
        EXPECT_EQ(stBlock.bMetadata, bFirst);
        // Together with the next check this leaves two outcomes: more than four ephemerides when
        // they are due and none otherwise. A count from one to four fails in either case.
        EXPECT_EQ(stBlock.iEphemerides > 4, bFirst || t % 30 == 0) << t;
        EXPECT_EQ(stBlock.iEphemerides == 0, !bFirst && t % 30 != 0) << t;
        EXPECT_EQ(stBlock.bState, bFirst || t % 10 == 0);
        EXPECT_EQ(stBlock.bMet, bFirst || t % 60 == 0);
        EXPECT_TRUE(stBlock.bEpoch);
    };
    DecodeSeconds(oStream, kSeconds, stCase.pszName, fnRecord, fnSecond);
    // After a failure the tallies may be incomplete, and checking them would only add misleading
    // follow-on errors.
    if (HasFailure()) {
        return;
    }
    // Exactly one epoch for each second, so 240; a dropped or doubled epoch shows up here.
    EXPECT_EQ(stSeen.iRecords[static_cast<int>(ERecordKind::Observations)], kSeconds);
    // What the window exercised: both L2 groups, both phase steps, losses of lock.
    EXPECT_GT(stSeen.iLongL2, 0);
    EXPECT_GT(stSeen.iShortL2, 0);
    EXPECT_GT(stSeen.iCoarse, 0);
    EXPECT_GT(stSeen.iFine, 0);
    // Without these minimums the loss-of-lock checks could pass having seen only unset flags.
    EXPECT_GT(stSeen.iL1Slips, 0);
    EXPECT_GT(stSeen.iL2Slips, 0);
    EXPECT_GE(stSeen.aiMetLengths.size(), 2u);  // several mQRVT lengths
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, SimDecode,
    testing::Values(SFormatCase{"little-endian", {false, false}, "c2"},
                    SFormatCase{"big-endian", {true, false}, "e2"},
                    SFormatCase{"little-endian reverse-readable", {false, true}, "d2"},
                    SFormatCase{"big-endian reverse-readable", {true, true}, "f2"}),
    [](const testing::TestParamInfo<SFormatCase>& stInfo) {
        std::string str = stInfo.param.pszName;
        // GoogleTest accepts only letters, digits and underscores in these names, so "big-endian
        // reverse-readable" becomes "big_endian_reverse_readable". The results must also stay
        // distinct from each other.
        for (char& c : str) {
            c = (c == ' ' || c == '-') ? '_' : c;
        }
        return str;
    });

}  // namespace
