// SPDX-License-Identifier: BSD-2-Clause
// The sky tracker against RTKLIB's broadcast-ephemeris orbits: a multi-GNSS
// recording of the simulator, with sets of the systems it does not play (QZSS,
// IRNSS, SBAS and a BeiDou GEO satellite) added as records, goes through the
// decoder into CSkyTracker; RTKLIB gets each satellite's newest set filled from
// the same decoded values and the same station, and its satpos/satazel
// directions at the tracker's time must agree to 0.01 degree.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "LineOutput.h"
#include "RecordAssembler.h"
#include "SkyTracker.h"
#include "TempDir.h"

// The parts of RTKLIB 2.4.3 (librtklib-dev ships no header) this test calls. The
// structures end with room to spare: only the fields before it are read.
extern "C" {
struct gtime_t {
    time_t time;
    double sec;
};
struct SRtkEph {
    int sat, iode, iodc, sva, svh, week, code, flag;
    gtime_t toe, toc, ttr;
    double A, e, i0, OMG0, omg, M0, deln, OMGd, idot;
    double crc, crs, cuc, cus, cic, cis;
    double toes, fit, f0, f1, f2;
    double adSpare[32];
};
struct SRtkGeph {
    int sat, iode, frq, svh, sva, age;
    gtime_t toe, tof;
    double pos[3], vel[3], acc[3];
    double taun, gamn, dtaun;
    double adSpare[32];
};
struct SRtkSeph {
    int sat;
    gtime_t t0, tof;
    int sva, svh;
    double pos[3], vel[3], acc[3];
    double af0, af1;
    double adSpare[32];
};
void eph2pos(gtime_t time, const SRtkEph* eph, double* rs, double* dts, double* var);
void geph2pos(gtime_t time, const SRtkGeph* geph, double* rs, double* dts, double* var);
void seph2pos(gtime_t time, const SRtkSeph* seph, double* rs, double* dts, double* var);
double satazel(const double* pos, const double* e, double* azel);
void ecef2pos(const double* r, double* pos);
int satno(int sys, int prn);
gtime_t gpst2time(int week, double sec);
gtime_t bdt2time(int week, double sec);
gtime_t bdt2gpst(gtime_t t);
gtime_t gpst2utc(gtime_t t);
gtime_t utc2gpst(gtime_t t);
gtime_t timeadd(gtime_t t, double sec);
double timediff(gtime_t t1, gtime_t t2);
void time2epoch(gtime_t t, double* ep);
gtime_t epoch2time(const double* ep);

// The library calls back into its program for progress messages.
int showmsg(const char* /*format*/, ...) {
    return 0;
}
void settspan(gtime_t /*ts*/, gtime_t /*te*/) {}
void settime(gtime_t /*time*/) {}
}

namespace {

using binex_test::CMessageWriter;
using binex_test::EOrder;
using Values = std::map<std::string, double>;

constexpr double kPi = 3.1415926535898;  // RTKLIB's semicircle in radians
constexpr double kR2D = 180.0 / 3.1415926535897932;

class CNoLines final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override {}
};

// The values of every verified 0x01 record, the newest per satellite; the station of
// 0x00 field 0x1d; the newest epoch of 0x7f.
class CValueCollector final : public CRecordListener {
public:
    void OnRecordStart(const SRecordEvent& /*stRecord*/) override {
        m_oValues.clear();
        m_iDepth = 0;
    }
    void OnValue(const SRecordValue& st) override {
        using E = SRecordValue::EType;
        if (st.eType == E::OpenObject || st.eType == E::OpenList) {
            ++m_iDepth;
        } else if (st.eType == E::Close) {
            --m_iDepth;
        } else if (st.pszName != nullptr && (m_iDepth == 0 || m_iDepth == 2)) {
            const double d = st.eType == E::Unsigned ? static_cast<double>(st.u.ui64)
                             : st.eType == E::Signed ? static_cast<double>(st.u.i64)
                             : st.eType == E::Real   ? st.u.d
                                                     : NAN;
            const std::string strName = st.pszName;
            const bool bXyz = strName == "x_m" || strName == "y_m" || strName == "z_m";
            if (!std::isnan(d) && (m_iDepth == 0 || bXyz)) {
                m_oValues[st.pszName] = d;
            }
        }
    }
    void OnRecordEnd(const SRecordEvent& st) override {
        if (st.eVerdict != ECheckVerdict::Ok) {
            return;
        }
        if (st.ulRecordID == 0x01) {
            const char cSystem =
                std::string("?GRSECJI").at(st.iSubrecord == 0x14 ? 4 : st.iSubrecord);
            m_oEphemerides[{cSystem, static_cast<int>(m_oValues.at("prn"))}] = m_oValues;
        } else if (st.ulRecordID == 0x00 && m_oValues.count("x_m") != 0) {
            for (int i = 0; i < 3; ++i) {
                m_adStation[i] = m_oValues.at(std::string(1, static_cast<char>('x' + i)) + "_m");
            }
        } else if (st.ulRecordID == 0x7f && m_oValues.count("gps_minutes") != 0) {
            m_dNewestEpoch = std::max(m_dNewestEpoch, m_oValues.at("gps_minutes") * 60.0 +
                                                          m_oValues.at("milliseconds") / 1000.0);
        }
    }

    std::map<std::pair<char, int>, Values> m_oEphemerides;
    double m_adStation[3] = {0, 0, 0};
    double m_dNewestEpoch = 0.0;

private:
    Values m_oValues;
    int m_iDepth = 0;
};

// ---------------------------------------------------- sets the simulator does not play

struct SKepler {
    double dM0, de, dSqrtA, dCic, dCrc, dCis, dCrs, dCuc, dCus, dOmega0, dOmega, di0;
    float fOmegaDot, fIdot;  // semicircles/s
};

void WriteKepler(CMessageWriter& w, const SKepler& k) {
    w.F64(k.dM0).F64(k.de).F64(k.dSqrtA);
    w.F32(static_cast<float>(k.dCic)).F32(static_cast<float>(k.dCrc));
    w.F32(static_cast<float>(k.dCis)).F32(static_cast<float>(k.dCrs));
    w.F32(static_cast<float>(k.dCuc)).F32(static_cast<float>(k.dCus));
    w.F64(k.dOmega0).F64(k.dOmega).F64(k.di0).F32(k.fOmegaDot).F32(k.fIdot);
}

// QZSS (IGSO), IRNSS (IGSO), BeiDou GEO and SBAS sets about ten minutes before the
// GPS time dEpoch.
binex_test::Bytes ExtraRecords(double dEpoch) {
    const auto i64Toe = static_cast<int64_t>(dEpoch) / 16 * 16 - 592;
    const auto ulWeek = static_cast<uint32_t>(i64Toe / 604800);
    const auto iToe = static_cast<int32_t>(i64Toe % 604800);
    binex_test::Bytes aby;
    auto Add = [&aby](const CMessageWriter& w) {
        const binex_test::Bytes abyRecord = binex_test::EncodeRecord(0x01, w.Get());
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    };
    {
        CMessageWriter w(EOrder::Little);
        w.U8(0x06).U8(194).U16(ulWeek).I32(iToe - 30).I32(iToe).F32(-5e-9F).I32(77);
        w.F32(0.0F).F32(2e-12F).F32(-3.2e-5F).I32(77).F32(static_cast<float>(1.4e-9 / kPi));
        WriteKepler(w, {0.5, 0.075, 6493.4, 1e-7, 120.0, -1e-7, -60.0, 1e-6, 2e-6, 2.0, -1.57, 0.72,
                        -8.7e-10F, 1e-11F});
        w.F32(20.0F).U16(0).U16(0);
        Add(w);
    }
    {
        CMessageWriter w(EOrder::Little);
        w.U8(0x07).U8(5).U16(ulWeek - 1024).I32(iToe - 30).I32(iToe).I32(iToe);
        w.F32(0.0F).F32(-1e-12F).F32(4.1e-4F).F32(static_cast<float>(0.9e-9 / kPi));
        WriteKepler(w, {-2.1, 0.002, 6493.5, -2e-7, 200.0, 3e-7, 30.0, -2e-6, 1e-6, 1.3, 2.6, 0.5,
                        -9e-10F, -2e-11F});
        w.U8(0).U16(12);
        Add(w);
    }
    {
        // BeiDou time: 14 s behind, weeks from GPS week 1356.
        const int64_t i64Bdt = i64Toe - 14;
        CMessageWriter w(EOrder::Little);
        w.U8(0x05).U8(3).U16(static_cast<uint32_t>(i64Bdt / 604800 - 1356));
        w.I32(static_cast<int32_t>(i64Bdt % 604800) - 6)
            .I32(static_cast<int32_t>(i64Bdt % 604800))
            .I32(static_cast<int32_t>(i64Bdt % 604800));
        w.F32(0.0F).F32(1e-11F).F32(-2.5e-4F).F32(static_cast<float>(0.2e-9 / kPi));
        WriteKepler(w, {1.0, 0.0003, 6493.49, 5e-8, -300.0, -4e-8, 150.0, 3e-6, 9e-6, -2.9, 0.7,
                        0.085, 1.2e-10F, 3e-11F});
        w.U16(1u << 12).U32(0x2u << 25);
        Add(w);
    }
    {
        // Over 5 degrees east, drifting and accelerating a little.
        const double dRadius = 42164.17;
        CMessageWriter w(EOrder::Little);
        w.U8(0x03).U8(136).U16(ulWeek).U32(static_cast<uint32_t>(iToe)).F64(1.5e-7).F32(2e-12F);
        w.U32(static_cast<uint32_t>(iToe));
        const double adState[9] = {dRadius * std::cos(5.0 / kR2D),
                                   1.2e-3,
                                   2e-10,
                                   dRadius * std::sin(5.0 / kR2D),
                                   -0.6e-3,
                                   -1e-10,
                                   35.0,
                                   2.1e-3,
                                   3e-10};
        for (double d : adState) {
            w.F64(d);
        }
        w.U8(0).U8(2).U8(40);
        Add(w);
    }
    return aby;
}

// ------------------------------------------------------- RTKLIB's view of one set

constexpr int kSysGps = 0x01, kSysSbs = 0x02, kSysGlo = 0x04, kSysGal = 0x08, kSysQzs = 0x10,
              kSysCmp = 0x20, kSysIrn = 0x40;

int RtklibSystem(char cSystem) {
    switch (cSystem) {
        case 'R':
            return kSysGlo;
        case 'S':
            return kSysSbs;
        case 'E':
            return kSysGal;
        case 'C':
            return kSysCmp;
        case 'J':
            return kSysQzs;
        case 'I':
            return kSysIrn;
        default:
            return kSysGps;
    }
}

// The GPS time of a GLONASS tb (Moscow time of day) nearest stNear.
gtime_t GlonassToe(double dTb, gtime_t stNear) {
    const gtime_t stMoscow = timeadd(gpst2utc(stNear), 10800.0);
    double adEpoch[6];
    time2epoch(stMoscow, adEpoch);
    adEpoch[3] = adEpoch[4] = adEpoch[5] = 0.0;
    gtime_t stTb = timeadd(epoch2time(adEpoch), dTb);
    const double dOff = timediff(stTb, stMoscow);
    if (dOff > 43200.0) {
        stTb = timeadd(stTb, -86400.0);
    } else if (dOff < -43200.0) {
        stTb = timeadd(stTb, 86400.0);
    }
    return utc2gpst(timeadd(stTb, -10800.0));
}

// RTKLIB's satellite position (ECEF, m) at stTime; false where RTKLIB lacks the system.
bool RtklibPosition(char cSystem, const Values& v, gtime_t stTime, double* adPosition) {
    const int iSat = satno(RtklibSystem(cSystem), static_cast<int>(v.at("prn")));
    if (iSat == 0) {
        return false;
    }
    double dClock = 0.0, dVariance = 0.0;
    if (cSystem == 'R' || cSystem == 'S') {
        const double adState[9] = {v.at("x_km"),     v.at("y_km"),     v.at("z_km"),
                                   v.at("vx_km_s"),  v.at("vy_km_s"),  v.at("vz_km_s"),
                                   v.at("ax_km_s2"), v.at("ay_km_s2"), v.at("az_km_s2")};
        double adPos[3], adVel[3], adAcc[3];
        for (int i = 0; i < 3; ++i) {
            adPos[i] = adState[i] * 1e3;
            adVel[i] = adState[3 + i] * 1e3;
            adAcc[i] = adState[6 + i] * 1e3;
        }
        if (cSystem == 'R') {
            SRtkGeph g{};
            g.sat = iSat;
            g.toe = g.tof = GlonassToe(v.at("tb_s"), stTime);
            std::copy(adPos, adPos + 3, g.pos);
            std::copy(adVel, adVel + 3, g.vel);
            std::copy(adAcc, adAcc + 3, g.acc);
            g.taun = -v.at("minus_tau_n_s");
            g.gamn = v.at("gamma_n");
            geph2pos(stTime, &g, adPosition, &dClock, &dVariance);
        } else {
            SRtkSeph s{};
            s.sat = iSat;
            s.t0 = s.tof = gpst2time(static_cast<int>(v.at("week")), v.at("t0_s"));
            std::copy(adPos, adPos + 3, s.pos);
            std::copy(adVel, adVel + 3, s.vel);
            std::copy(adAcc, adAcc + 3, s.acc);
            s.af0 = v.at("af0_s");
            s.af1 = v.at("af1_s_s");
            seph2pos(stTime, &s, adPosition, &dClock, &dVariance);
        }
        return true;
    }
    SRtkEph e{};
    e.sat = iSat;
    const int iWeek = static_cast<int>(v.at("week"));
    e.toes = v.at("toe_s");
    const double dToc = v.count("toc_s") != 0 ? v.at("toc_s") : e.toes;
    if (cSystem == 'C') {
        e.toe = bdt2gpst(bdt2time(iWeek, e.toes));
        e.toc = bdt2gpst(bdt2time(iWeek, dToc));
    } else {
        // The recording's Galileo sets count GPS weeks; IRNSS weeks start 1024 later.
        const int iGpsWeek = cSystem == 'I' ? iWeek + 1024 : iWeek;
        e.toe = gpst2time(iGpsWeek, e.toes);
        e.toc = gpst2time(iGpsWeek, dToc);
    }
    e.week = iWeek;
    e.A = v.at("sqrt_a_m05") * v.at("sqrt_a_m05");
    e.e = v.at("eccentricity");
    e.i0 = v.at("i0_rad");
    e.OMG0 = v.at("omega0_rad");
    e.omg = v.at("omega_rad");
    e.M0 = v.at("m0_rad");
    e.deln = v.at("delta_n_semicircles_s") * kPi;
    e.OMGd = v.at("omega_dot_semicircles_s") * kPi;
    e.idot = v.at("i_dot_semicircles_s") * kPi;
    e.crc = v.at("crc_m");
    e.crs = v.at("crs_m");
    e.cuc = v.at("cuc_rad");
    e.cus = v.at("cus_rad");
    e.cic = v.at("cic_rad");
    e.cis = v.at("cis_rad");
    e.f0 = v.at("af0_s");
    e.f1 = v.at("af1_s_s");
    e.f2 = v.at("af2_s_s2");
    eph2pos(stTime, &e, adPosition, &dClock, &dVariance);
    return true;
}

TEST(RtklibSky, EverySystemPointsWhereRtklibPoints) {
    binex_test::CTempDir oDir("rtklib-sky");
    const std::string strRecording = oDir.Path("multi.bnx");
    {
        binex_test::CChildProcess oSim(
            {KORVALIN_SIM_PATH, "--fast", "--duration", "1800", "--start", "2026-03-01T10:00:00",
             "--gnss", "all", "--out", strRecording},
            binex_test::SStreams{"/dev/null", oDir.Path("sim.out"), oDir.Path("sim.err")});
        ASSERT_EQ(oSim.Wait(std::chrono::minutes(5)), 0);
    }
    const std::string strBytes = binex_test::ReadWholeFile(strRecording);
    ASSERT_FALSE(strBytes.empty());

    CSkyTracker oTracker;
    CValueCollector oCollector;
    CRecordListeners oListeners;
    oListeners.Add(&oTracker);
    oListeners.Add(&oCollector);
    CNoLines oNoLines;
    CBinexDecoder oDecoder;
    oDecoder.SetOutputDialog(&oNoLines);
    oDecoder.SetRecordListener(&oListeners);
    {
        CRecordAssembler oAssembler(oDecoder, oNoLines);
        oAssembler.Feed(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
        oAssembler.Flush();
        const binex_test::Bytes abyExtra = ExtraRecords(oCollector.m_dNewestEpoch);
        oAssembler.Feed(abyExtra.data(), abyExtra.size());
        oAssembler.Finish();
    }
    oDecoder.SetRecordListener(nullptr);

    SSkySnapshot stSky;
    oTracker.Snapshot(stSky);
    ASSERT_EQ(stSky.eStation, EStationSource::Record);
    ASSERT_TRUE(stSky.bTimeFromObservations);
    EXPECT_DOUBLE_EQ(static_cast<double>(stSky.stTime.i64Seconds) + stSky.stTime.dFraction,
                     oCollector.m_dNewestEpoch);
    double adStationPos[3];
    ecef2pos(oCollector.m_adStation, adStationPos);
    EXPECT_NEAR(stSky.dLatitudeDeg, adStationPos[0] * kR2D, 1e-7);
    EXPECT_NEAR(stSky.dLongitudeDeg, adStationPos[1] * kR2D, 1e-7);
    EXPECT_NEAR(stSky.dHeightM, adStationPos[2], 1e-3);

    const auto i64Seconds = stSky.stTime.i64Seconds;
    const gtime_t stTime =
        gpst2time(static_cast<int>(i64Seconds / 604800),
                  static_cast<double>(i64Seconds % 604800) + stSky.stTime.dFraction);
    std::set<char> oSystems;
    std::set<std::pair<char, int>> oSeen;
    for (const SSkySatellite& st : stSky.vSatellites) {
        const std::string strName = st.cSystem + std::to_string(st.iPrn);
        SCOPED_TRACE(strName);
        const auto it = oCollector.m_oEphemerides.find({st.cSystem, st.iPrn});
        ASSERT_NE(it, oCollector.m_oEphemerides.end());
        double adSatellite[3];
        ASSERT_TRUE(RtklibPosition(st.cSystem, it->second, stTime, adSatellite))
            << "RTKLIB lacks the system";
        double adLine[3];
        double dRange = 0.0;
        for (int i = 0; i < 3; ++i) {
            adLine[i] = adSatellite[i] - oCollector.m_adStation[i];
            dRange += adLine[i] * adLine[i];
        }
        dRange = std::sqrt(dRange);
        for (double& d : adLine) {
            d /= dRange;
        }
        double adAzEl[2];
        satazel(adStationPos, adLine, adAzEl);
        EXPECT_NEAR(std::remainder(st.dAzimuthDeg - adAzEl[0] * kR2D, 360.0), 0.0, 0.01);
        EXPECT_NEAR(st.dElevationDeg, adAzEl[1] * kR2D, 0.01);
        oSystems.insert(st.cSystem);
        oSeen.insert({st.cSystem, st.iPrn});
    }
    EXPECT_EQ(oSystems, (std::set<char>{'G', 'R', 'S', 'E', 'C', 'J', 'I'}));
    // Every satellite with a set is in the snapshot, below the horizon or not.
    for (const auto& [stKey, v] : oCollector.m_oEphemerides) {
        EXPECT_EQ(oSeen.count(stKey), 1U) << stKey.first << stKey.second;
    }
    EXPECT_EQ(oSeen.count({'C', 3}), 1U);
}

}  // namespace
