// SPDX-License-Identifier: BSD-2-Clause
// The multi-GNSS receiver: its broadcast orbits against its true orbits, and
// Korvalin's decoder on its stream, where every value shown must be the value
// the simulated receiver sent, in every record format.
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

// Compares the multi-constellation receiver model with itself and with the decoder. The first test
// sets positions and clocks computed from broadcast data sets against the model's true state. The
// second runs a simulated stream through the decoder once per record format; a callback picks the
// check by record kind, and the check functions compare the printed lines with the block the
// record came from. CheckSignal and CheckMultiEpoch also tally what they met in SSeen, so the test
// can end by showing that its window exercised the variants. The start is 80 seconds before 14:00,
// so a run of 100 seconds ends at 14:00:20.
const int64_t kStart = GpsSecondsFromCalendar(2026, 3, 2, 13, 58, 40);

double Distance(const double* adA, const double* adB) {
    return std::sqrt((adA[0] - adB[0]) * (adA[0] - adB[0]) + (adA[1] - adB[1]) * (adA[1] - adB[1]) +
                     (adA[2] - adB[2]) * (adA[2] - adB[2]));
}

// Fields are set by name, so the rest of the configuration keeps its defaults. The two tests
// differ here by seed alone: 1 for the orbits, 11 for the decoded stream.
SSimConfig MultiConfig(uint64_t ui64Seed) {
    SSimConfig st;
    st.i64StartSeconds = kStart;
    st.ui64Seed = ui64Seed;
    st.byGnssMask = kAllGnss;
    return st;
}

// The broadcast data sets describe the true orbits as a broadcast describes the
// real ones: within metres over their whole interval, and the clock within nanoseconds.
TEST(SimMultiGnss, BroadcastOrbitsFollowTheTrueOrbitsOverTheirInterval) {
    CMultiGnssModel oModel(MultiConfig(1), kAllGnss);
    struct SCase {
        EGnss eSystem;
        int iPrn;
        // The largest offsets end one second short of a round interval, such as 1799 of 1800 s for
        // GLONASS or 7199 of 7200 s for GPS, so the last second of a set is tried as well as its
        // first.
        int64_t i64Offset;  // from the interval's start
    } const astCases[] = {
        {EGnss::Glonass, 3, 0},    {EGnss::Glonass, 3, 899},   {EGnss::Glonass, 3, 1799},
        {EGnss::Glonass, 17, 450}, {EGnss::Glonass, 24, 1700}, {EGnss::Galileo, 1, 0},
        {EGnss::Galileo, 1, 599},  {EGnss::Galileo, 36, 300},  {EGnss::Beidou, 11, 0},
        {EGnss::Beidou, 25, 3599}, {EGnss::Beidou, 39, 1800},  {EGnss::Gps, 7, 7199},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(stCase.eSystem)) + "/" +
                     std::to_string(stCase.iPrn) + " +" + std::to_string(stCase.i64Offset));
        SSatelliteState stTrue, stBroadcast;
        int64_t i64Time = 0;
        switch (stCase.eSystem) {
            case EGnss::Glonass: {
                const int64_t i64Tb = GlonassTbAt(kStart);
                // A GLONASS set is centred on its tb: offset 0 is tb - 900 s and offset 1799 is tb
                // + 899 s, so the orbit is computed both backwards and forwards from the reference
                // time.
                i64Time = i64Tb - 900 + stCase.i64Offset;
                const SGlonassEphemeris& e = oModel.GlonassEphemeris(stCase.iPrn, i64Time);
                EXPECT_EQ(e.i64Tb, i64Tb);
                EXPECT_EQ(e.ulTbOfDay % 900, 0u);  // tb on the quarter hour of Moscow time
                EXPECT_EQ(e.cChannel, GlonassChannel(stCase.iPrn));
                ComputeGlonassSatellite(e, SGpsTime{i64Time, 0.0}, stBroadcast);
                // The lunisolar term stays within the message's five bits.
                for (double dAcc : e.adAcceleration) {
                    // Five bits are a sign and four bits of magnitude, so at most 15 steps of
                    // 2^-30, about 1.4e-8. A larger term could not be sent in a real message.
                    EXPECT_LE(std::fabs(dAcc), 15 * std::ldexp(1.0, -30));
                }
                break;
            }
            case EGnss::Gps: {
                // The GPS toe lies at the end of the interval, hence the 7200 s taken off: offset
                // 7199 is one second before toe.
                i64Time = ToeAt(kStart) - 7200 + stCase.i64Offset;
                ComputeSatellite(oModel.GpsEphemeris(stCase.iPrn, i64Time), SGpsTime{i64Time, 0.0},
                                 stBroadcast);
                break;
            }
            default: {
                // Here toe is the start of the interval, unlike GPS, so the offset is added to it
                // directly.
                i64Time = KeplerToeAt(stCase.eSystem, kStart) + stCase.i64Offset;
                const SKeplerEphemeris& e =
                    oModel.KeplerEphemeris(stCase.eSystem, stCase.iPrn, i64Time);
                // The set asked for at the offset time must still be the one that was valid at
                // kStart, even at 3599 s for BeiDou; an early change of set fails here.
                EXPECT_EQ(e.stKepler.i64Toe, KeplerToeAt(stCase.eSystem, kStart));
                ComputeKeplerSatellite(e, SGpsTime{i64Time, 0.0}, stBroadcast);
                break;
            }
        }
        oModel.TrueState(stCase.eSystem, stCase.iPrn, SGpsTime{i64Time, 0.0}, stTrue);
        const double dRadius = std::sqrt(stTrue.adPosition[0] * stTrue.adPosition[0] +
                                         stTrue.adPosition[1] * stTrue.adPosition[1] +
                                         stTrue.adPosition[2] * stTrue.adPosition[2]);
        // GLONASS orbits at about 25,500 km from the earth's centre and inclined geosynchronous
        // satellites at about 42,200 km. The bounds catch gross mistakes, such as kilometres taken
        // for metres, that two equally wrong positions would hide from the distance check.
        EXPECT_GT(dRadius, 2.5e7);  // MEO and above
        EXPECT_LT(dRadius, 4.3e7);
        EXPECT_LT(Distance(stTrue.adPosition, stBroadcast.adPosition), 5.0);
        // 5 ns of clock is about 1.5 m of range, so the clock is held to the same order as the
        // orbit.
        EXPECT_NEAR(stTrue.dClockOffset, stBroadcast.dClockOffset, 5e-9);
    }
}

// ------------------------------------------------ decoded against the truth

struct SSeen {
    std::set<std::string> astrSignals;  // system letter and RINEX code
    std::set<int> aiRecords;
    // These count signals, one step per signal and epoch, not distinct satellites.
    int iSlips = 0, iExtended = 0, iShort = 0, iCoarse = 0, iFine = 0, iSlipCounts16 = 0;
    // Grows by one for each satellite in each epoch, so a satellite seen for 100 seconds counts
    // 100 times.
    int iSlipCounts8 = 0, iSatellites = 0;
};

// The text has to match the decoder's wording exactly, since CheckMultiEpoch compares whole
// heading lines. The number in brackets is the one the decoder shows, not the value of the enum.
const char* SystemName(EGnss eSystem) {
    switch (eSystem) {
        case EGnss::Gps:
            return "GPS (0), PRN";
        case EGnss::Glonass:
            return "GLONASS (1), slot";
        case EGnss::Galileo:
            return "Galileo (3), PRN";
        case EGnss::Beidou:
            return "BeiDou (4), PRN";
    }
    // Reached only by a value outside the four systems; the empty name then makes the heading
    // comparison fail.
    return "";
}

// The value after "KEY = " of the n-th line starting with KEY.
double NumberAt(const Lines& c, const std::string& strKey, int iOccurrence) {
    // iOccurrence counts from 0 and drops only when both the key and " = " match, because && stops
    // at the first false part. The " = " keeps a key from matching a longer one that begins with
    // it.
    for (const std::string& strLine : c) {
        if (strLine.compare(0, strKey.size(), strKey) == 0 &&
            strLine.compare(strKey.size(), 3, " = ") == 0 && iOccurrence-- == 0) {
            return std::strtod(strLine.c_str() + strKey.size() + 3, nullptr);
        }
    }
    // Far from any real value, so a missing line fails the caller's tolerance check instead of
    // passing as 0.
    return -1e300;
}

// Cuts a 0x7f-05 record's lines into the header and one piece per satellite.
std::vector<Lines> SplitAtSatellites(const Lines& c) {
    // Starts with one empty piece for the header, so n satellites give n + 1 pieces and satellite
    // i is at i + 1. Blank lines are dropped.
    std::vector<Lines> aastr(1);
    for (const std::string& strLine : c) {
        if (strLine.compare(0, 12, "  satellite ") == 0) {
            aastr.emplace_back();
        }
        if (!strLine.empty()) {
            aastr.back().push_back(strLine);
        }
    }
    return aastr;
}
// Splits one satellite's piece in the same way: piece 0 holds the satellite's own lines, and
// signal j is at j + 1.
std::vector<Lines> SplitAtObservations(const Lines& c) {
    std::vector<Lines> aastr(1);
    for (const std::string& strLine : c) {
        if (strLine.compare(0, 14, "  observation ") == 0) {
            aastr.emplace_back();
        }
        aastr.back().push_back(strLine);
    }
    return aastr;
}

// Each quantity is checked twice: against the rounded value that was sent, which tests the
// decoder, and against the unrounded one, which tests the simulator's rounding.
void CheckSignal(const Lines& c, const SMultiSatellite& s, const SSignalObservation& o,
                 SSeen& stSeen) {
    const std::string strCode = o.stSignal.pszRinex;
    char szHead[64];
    std::snprintf(szHead, sizeof szHead, "signal = %s (code index %u)", strCode.c_str(),
                  static_cast<unsigned>(o.stSignal.byCode));
    EXPECT_NE(c[0].find(szHead), std::string::npos) << c[0];
    EXPECT_EQ(Value(c, "    slip"), o.bLossOfLock ? "1" : "0");
    EXPECT_EQ(Value(c, "      extended range and phase"), o.bExtended ? "1" : "0");
    EXPECT_EQ(Value(c, "      phase resolution"), o.bCoarse ? "0.10mm" : "0.02mm");
    EXPECT_EQ(Value(c, "      doppler follows"), "1");
    EXPECT_EQ(Value(c, "      slip count follows"), o.bSlipCount ? "1" : "0");
    if (s.eSystem == EGnss::Glonass) {
        EXPECT_EQ(Number(c, "      GLONASS frequency channel"), s.iChannel);
    }
    // The values as sent, to the decimals shown, and the physical ones within a step.
    const double dRange = Number(c, "    C" + strCode + " range");
    EXPECT_NEAR(dRange, o.RangeSent(), 1e-6);
    // The allowance is half a millimetre, the most that rounding to whole millimetres can change
    // the range.
    EXPECT_NEAR(dRange, o.dPseudorange, 0.0005 + 1e-6);
    EXPECT_NEAR(NumberAt(c, "    L" + strCode + " phase", 0), o.PhaseSentMetres(), 1e-6);
    // The phase key appears twice, first in metres (occurrence 0) and then in cycles (occurrence
    // 1).
    const double dCycles = NumberAt(c, "    L" + strCode + " phase", 1);
    // Half a millimetre from the range and half a phase step add up, and dividing by the
    // wavelength turns them into cycles. On GPS L1 with 0.02 mm steps that is 0.00051 m / 0.1903
    // m, about 0.0027 cycles.
    EXPECT_NEAR(dCycles, o.dPhase, (0.0005 + o.PhaseStep() / 2) / o.Wavelength() + 1e-5);
    const double dCNo = Number(c, "    S" + strCode + " C/No");
    EXPECT_NEAR(dCNo, o.CNoSent(), 1e-6);
    EXPECT_NEAR(dCNo, o.dCNo, 0.05 + 1e-6);
    const double dDoppler = Number(c, "    D" + strCode + " doppler");
    EXPECT_NEAR(dDoppler, o.lDoppler / 256.0, 1e-6);
    // Doppler travels in steps of 1/256, so rounding costs at most 1/512, about 0.002.
    EXPECT_NEAR(dDoppler, o.dDoppler, 1.0 / 512 + 1e-6);
    if (o.bSlipCount) {
        EXPECT_EQ(Number(c, "    slip count"), o.usSlipCount);
        (o.bSlipCount16 ? stSeen.iSlipCounts16 : stSeen.iSlipCounts8)++;
    }
    // The enum value is an index into "GREC", so this relies on Galileo being 2 and BeiDou 3,
    // although the decoder shows them as 3 and 4.
    stSeen.astrSignals.insert("GREC"[static_cast<int>(s.eSystem)] + strCode);
    stSeen.iSlips += o.bLossOfLock;
    (o.bExtended ? stSeen.iExtended : stSeen.iShort)++;
    (o.bCoarse ? stSeen.iCoarse : stSeen.iFine)++;
}

void CheckMultiEpoch(const Lines& c, const SMultiEpoch& st, SSeen& stSeen) {
    const std::vector<Lines> aastrParts = SplitAtSatellites(c);
    // The assertion guards the indexing below, where satellite i is read from part i + 1. On
    // failure it leaves this function only; the test goes on with the next record.
    ASSERT_EQ(aastrParts.size(), static_cast<size_t>(st.iSatellites) + 1);
    const Lines& h = aastrParts[0];
    // This alone would also hold if the line were absent, so the next check confirms that it is
    // there.
    EXPECT_EQ(Value(h, "  subrecord 0x05").rfind("<missing", 0), 0u);  // no value, just the line
    EXPECT_TRUE(Has(h, "  subrecord 0x05"));
    EXPECT_EQ(Number(h, "  timestamp additional number of milliseconds"), st.usMilliseconds);
    EXPECT_EQ(Number(h, "  count of SVs"), st.iSatellites);
    EXPECT_EQ(Number(h, "  receiver clock offset"), st.lClockOffsetNs);
    EXPECT_EQ(Number(h, "  receiver clock reset flags"), st.byClockResets);
    EXPECT_NEAR(st.lClockOffsetNs * 1e-9, st.dClockOffset, 0.5e-9);
    for (int i = 0; i < st.iSatellites; ++i) {
        const SMultiSatellite& s = st.astSatellites[i];
        const Lines& p = aastrParts[static_cast<size_t>(i) + 1];
        char szHead[96];
        std::snprintf(szHead, sizeof szHead, "  satellite %d: system = %s = %u", i,
                      SystemName(s.eSystem), static_cast<unsigned>(s.byPrn));
        ASSERT_EQ(p[0], szHead);
        EXPECT_EQ(Number(p, "  number of observations"), s.iSignals);
        const std::vector<Lines> aastrSignals = SplitAtObservations(p);
        ASSERT_EQ(aastrSignals.size(), static_cast<size_t>(s.iSignals) + 1) << szHead;
        for (int j = 0; j < s.iSignals; ++j) {
            SCOPED_TRACE(std::string(szHead) + " signal " + std::to_string(j));
            CheckSignal(aastrSignals[static_cast<size_t>(j) + 1], s, s.astSignals[j], stSeen);
        }
        ++stSeen.iSatellites;
    }
}

// Seven digits are off by at most 5e-7 of the value, the worst case being a mantissa near
// 1.000000; 6e-7 leaves a little room. For 5153.6 the tolerance is about 0.003. A truth of 0 must
// be shown as exactly 0.
void ExpectShown(const Lines& c, const std::string& strKey, double dTruth) {
    // %e shows seven significant digits.
    EXPECT_LE(std::fabs(Number(c, strKey) - dTruth), 6e-7 * std::fabs(dTruth)) << strKey;
}

void CheckGlonass(const Lines& c, const SGlonassEphemeris& e) {
    EXPECT_EQ(Number(c, "  slot number"), e.bySlot);
    EXPECT_EQ(Number(c, "  day number"), e.usDayNumber);
    EXPECT_EQ(Number(c, "  tb, time of day (GLONASS time)"), e.ulTbOfDay);
    EXPECT_EQ(Number(c, "  tk, time of frame (GLONASS time)"), e.ulTkOfDay);
    // The field already holds the negated tauN, so it is compared without a change of sign.
    ExpectShown(c, "  clock bias (-tauN)", e.dMinusTauN);
    ExpectShown(c, "  gammaN, relative frequency bias", e.dGammaN);
    const char* apszAxes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        const std::string strAxis = std::string("  ") + apszAxes[i];
        ExpectShown(c, strAxis + " position", e.adPosition[i]);
        ExpectShown(c, strAxis + " velocity", e.adVelocity[i]);
        ExpectShown(c, strAxis + " acceleration", e.adAcceleration[i]);
    }
    EXPECT_EQ(Number(c, "  frequency channel number"), e.cChannel);
    EXPECT_EQ(Number(c, "  GPS-UTC leap seconds"), e.byLeapSeconds);
    ExpectShown(c, "  delta tauN, L1-L2 group delay difference", e.dDeltaTauN);
}

// Serves three layouts: BeiDou, Galileo F/NAV, and Galileo I/NAV, for which bUpgraded is true. The
// flags choose the labels to look up and the lines to expect, and the orbit terms are common to
// all three.
void CheckKepler(const Lines& c, const SKeplerEphemeris& e, bool bUpgraded) {
    const SGpsEphemeris& k = e.stKepler;
    const bool bBeidou = e.eSystem == EGnss::Beidou;
    EXPECT_EQ(Number(c, "  PRN"), k.byPrn);
    // Despite its name, usGpsWeek must hold the week number in the system's own count, as shown
    // under the BDT or GAL label.
    EXPECT_EQ(Number(c, bBeidou ? "  BDT week" : "  GAL week"), k.usGpsWeek);
    EXPECT_EQ(Number(c, "  ToW, time of week (time of message)"), k.iToW);
    // The sets use one time for both toe and toc, so iToC is the expected value of either line.
    EXPECT_EQ(Number(c, "  toe, time of ephemeris"), k.iToC);
    if (bBeidou || bUpgraded) {
        EXPECT_EQ(Number(c, "  toc, time of clock"), k.iToC);
    }
    ExpectShown(c, bBeidou ? "  a0, clock bias" : "  af0, clock bias",
                bUpgraded ? e.dAf0 : static_cast<double>(k.fAf0));
    ExpectShown(c, bBeidou ? "  a1, clock drift" : "  af1, clock drift", k.fAf1);
    ExpectShown(c, "  delta n, mean motion difference", k.fDeltaN);
    ExpectShown(c, "  M0, mean anomaly at reference time", k.dM0);
    ExpectShown(c, "  e, eccentricity", k.de);
    ExpectShown(c, "  sqrt A, square root of semi-major axis", k.dSqrtA);
    ExpectShown(c, "  Cic, inclination cosine harmonic", k.fCic);
    ExpectShown(c, "  Crc, radius cosine harmonic", k.fCrc);
    ExpectShown(c, "  Cis, inclination sine harmonic", k.fCis);
    ExpectShown(c, "  Crs, radius sine harmonic", k.fCrs);
    ExpectShown(c, "  Cuc, latitude cosine harmonic", k.fCuc);
    ExpectShown(c, "  Cus, latitude sine harmonic", k.fCus);
    ExpectShown(c, "  OMEGA0, longitude of ascending node", k.dOmega0);
    ExpectShown(c, "  omega, argument of perigee", k.dOmega);
    ExpectShown(c, "  i0, inclination at reference time", k.di0);
    ExpectShown(c, "  OMEGA dot, rate of right ascension", k.fOmegaDot);
    ExpectShown(c, "  i dot, rate of inclination", k.fIdot);
    if (bBeidou) {
        EXPECT_EQ(Number(c, "  AODC, age of data, clock"), e.iAodc);
        EXPECT_EQ(Number(c, "  AODE, age of data, ephemeris"), e.iAode);
        EXPECT_EQ(Number(c, "  URA index"), e.iUraIndex);
        ExpectShown(c, "  TGD1, B1 group delay", e.dTgd1);
        ExpectShown(c, "  TGD2, B2 group delay", e.dTgd2);
        EXPECT_EQ(Number(c, "  navigation message type (1: IGSO/MEO, 2: GEO)"), 1);
    } else {
        EXPECT_EQ(Number(c, "  IODnav, issue of data"), e.iIodNav);
        ExpectShown(c, "  BGD E5a/E1", e.fBgdE5a);
        ExpectShown(c, "  BGD E5b/E1", e.fBgdE5b);
        ExpectShown(c, "  SISA, signal in space accuracy", e.fSisa);
        EXPECT_EQ(Value(c, "  data sources"), bUpgraded ? "0x205" : "0x102");
    }
}

struct SFormatCase {
    // Also becomes the suffix of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* pszName;
    SRecordFormat stFormat;
};

class SimMultiGnssDecode : public testing::TestWithParam<SFormatCase> {};

TEST_P(SimMultiGnssDecode, EveryShownValueIsWhatTheReceiverSent) {
    const SFormatCase& stCase = GetParam();
    CSimStream oStream(MultiConfig(11), stCase.stFormat);
    SSeen stSeen;
    // Gets each decoded record together with the block it was made from; stRecord.iIndex finds the
    // matching entry in the block's arrays.
    auto fnRecord = [&stSeen](const SSimBlock& stBlock, const SDecodedRecord& d,
                              const SRecordEntry& stRecord) {
        // The decoder must recognise all that the simulator sends, so the word "unknown" in any
        // content line is a failure, also for kinds without a check of their own.
        for (const std::string& strLine : d.astrContent) {
            EXPECT_EQ(strLine.find("unknown"), std::string::npos) << strLine;
        }
        stSeen.aiRecords.insert(static_cast<int>(stRecord.eKind));
        const Lines& c = d.astrContent;
        switch (stRecord.eKind) {
            case ERecordKind::MultiObservations:
                CheckMultiEpoch(c, stBlock.stMultiEpoch, stSeen);
                break;
            case ERecordKind::GlonassEphemeris:
                EXPECT_TRUE(Has(c, "  subrecord 0x02"));
                CheckGlonass(c, stBlock.astGlonass[stRecord.iIndex]);
                break;
            case ERecordKind::GalileoInavEphemeris:
            case ERecordKind::GalileoFnavEphemeris: {
                // Both Galileo kinds take their data from astKepler; I/NAV is expected as
                // sub-record 0x14 and F/NAV as 0x04.
                const bool bUpgraded = stRecord.eKind == ERecordKind::GalileoInavEphemeris;
                EXPECT_TRUE(Has(c, bUpgraded ? "  subrecord 0x14" : "  subrecord 0x04"));
                CheckKepler(c, stBlock.astKepler[stRecord.iIndex], bUpgraded);
                break;
            }
            case ERecordKind::BeidouEphemeris:
                EXPECT_TRUE(Has(c, "  subrecord 0x05"));
                CheckKepler(c, stBlock.astKepler[stRecord.iIndex], false);
                break;
            case ERecordKind::Ephemeris:
                EXPECT_EQ(Number(c, "  satellite number"),
                          stBlock.astEphemerides[stRecord.iIndex].byPrn);
                ExpectShown(c, "  sqrt a, square root of semi-major axis, in meters^0.5",
                            stBlock.astEphemerides[stRecord.iIndex].dSqrtA);
                break;
            default:
                break;
        }
    };
    auto fnSecond = [](const SSimBlock& stBlock, int) {
        EXPECT_TRUE(stBlock.bMultiEpoch);
        EXPECT_FALSE(stBlock.bEpoch);  // no sub-record 0x03 from this receiver
    };
    // Across the 14:00 cut-overs of every system.
    DecodeSeconds(oStream, 100, stCase.pszName, fnRecord, fnSecond);
    // After a mismatch the tallies may be incomplete, and the checks below would only bury the
    // first failure under others.
    if (HasFailure()) {
        return;
    }
    // What the window exercised.
    for (ERecordKind eKind :
         {ERecordKind::Metadata, ERecordKind::Ephemeris, ERecordKind::GlonassEphemeris,
          ERecordKind::GalileoInavEphemeris, ERecordKind::GalileoFnavEphemeris,
          ERecordKind::BeidouEphemeris, ERecordKind::MultiObservations}) {
        EXPECT_EQ(stSeen.aiRecords.count(static_cast<int>(eKind)), 1u) << static_cast<int>(eKind);
    }
    for (const char* psz : {"G1C", "G2L", "G2W", "G5Q", "R1C", "R2P", "E1C", "E5Q", "E7Q", "C2I",
                            "C6I", "C7I", "C5P"}) {
        EXPECT_EQ(stSeen.astrSignals.count(psz), 1u) << psz;
    }
    // 100 seconds with more than 20 satellites on average.
    EXPECT_GT(stSeen.iSatellites, 100 * 20);
    EXPECT_GT(stSeen.iSlips, 0);
    EXPECT_GT(stSeen.iExtended, 0);
    EXPECT_GT(stSeen.iShort, 0);
    EXPECT_GT(stSeen.iFine, 0);
    EXPECT_GT(stSeen.iSlipCounts8, 0);
    EXPECT_GT(stSeen.iSlipCounts16, 0);
}

// The four pairs cover both byte orders, each with forward and reverse records; the first flag
// selects big-endian and the second reverse.
INSTANTIATE_TEST_SUITE_P(AllFormats, SimMultiGnssDecode,
                         testing::Values(SFormatCase{"little_endian", {false, false}},
                                         SFormatCase{"big_endian", {true, false}},
                                         SFormatCase{"little_endian_reverse", {false, true}},
                                         SFormatCase{"big_endian_reverse", {true, true}}),
                         [](const testing::TestParamInfo<SFormatCase>& stInfo) {
                             return std::string(stInfo.param.pszName);
                         });

}  // namespace
