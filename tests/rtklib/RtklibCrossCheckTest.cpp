// SPDX-License-Identifier: BSD-2-Clause
// Korvalin against an independent BINEX reader: RTKLIB's convbin turns a
// big-endian multi-GNSS recording of the simulator into RINEX observations and
// navigation data, and every value it writes must be the value korvalin-decode
// --json gives for the same record. convbin deletes and recreates its output
// files, so it works in a folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "GpsTime.h"
#include "JsonValue.h"
#include "TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using binex_test::FindOnPath;
using binex_test::SJson;

constexpr double kSemicircle = 3.1415926535898;  // RTKLIB's semicircle in radians
constexpr int64_t kMoscowMinusUtc = 10800;

// ------------------------------------------------------------- the programs

// Runs a program with its standard output into a file and its standard error beside
// it; its exit status.
int RunToFile(const std::vector<std::string>& astrArgs, const std::string& strStdout) {
    binex_test::CChildProcess oChild(
        astrArgs, binex_test::SStreams{"/dev/null", strStdout, strStdout + ".err"});
    return oChild.Wait(std::chrono::minutes(10));
}

Lines ReadLines(const std::string& strFile) {
    std::ifstream oFile(strFile);
    Lines astr;
    std::string str;
    while (std::getline(oFile, str)) {
        if (!str.empty() && str.back() == '\r') {
            str.pop_back();
        }
        astr.push_back(str);
    }
    return astr;
}

// ------------------------------------------------------ korvalin's records

struct SObsValues {
    double dRange = NAN, dPhase = NAN, dCNo = NAN, dDoppler = NAN;
    int iSlip = -1;
};
// Epoch (GPS seconds), system letter, satellite number, RINEX signal code.
using ObsKey = std::tuple<int64_t, char, int, std::string>;
using Fields = std::map<std::string, double>;

struct SNavRecord {
    char cSystem = 0;
    int iPrn = 0;
    Fields mFields;  // the numbers of the record's values, by name
};

char SystemLetter(const std::string& strName) {
    if (strName == "GPS") {
        return 'G';
    }
    if (strName == "GLONASS") {
        return 'R';
    }
    if (strName == "Galileo") {
        return 'E';
    }
    if (strName == "BeiDou") {
        return 'C';
    }
    return '?';
}

// A number, or NaN where the member is missing or null (not available).
double Number(const SJson& st, const char* pszName) {
    const SJson* p = st.Member(pszName);
    return p != nullptr && p->eKind == SJson::EKind::Number ? p->dNumber : NAN;
}

std::string Text(const SJson& st, const char* pszName) {
    const SJson* p = st.Member(pszName);
    return p != nullptr && p->eKind == SJson::EKind::Text ? p->strText : "";
}

bool Flag(const SJson& st, const char* pszName) {
    const SJson* p = st.Member(pszName);
    return p != nullptr && p->eKind == SJson::EKind::Flag && p->bFlag;
}

struct SDecoded {
    std::map<ObsKey, SObsValues> mObs;
    std::vector<SNavRecord> astNav;
    int iNotUnderstood = 0;
    int iBadChecks = 0;
};

void AddEpoch(const SJson& stValues, std::map<ObsKey, SObsValues>& mObs) {
    const SJson* pSatellites = stValues.Member("satellites");
    if (pSatellites == nullptr) {
        return;
    }
    const int64_t i64Epoch = static_cast<int64_t>(Number(stValues, "gps_minutes")) * 60 +
                             static_cast<int64_t>(Number(stValues, "milliseconds")) / 1000;
    for (const SJson& stSatellite : pSatellites->aList) {
        const char cSystem = SystemLetter(Text(stSatellite, "system"));
        const int iPrn = static_cast<int>(Number(stSatellite, "prn"));
        const SJson* pSignals = stSatellite.Member("signals");
        if (pSignals == nullptr) {
            continue;
        }
        for (const SJson& stSignal : pSignals->aList) {
            SObsValues& o = mObs[ObsKey{i64Epoch, cSystem, iPrn, Text(stSignal, "code")}];
            o.dRange = Number(stSignal, "range_m");
            o.dPhase = Number(stSignal, "phase_cycles");
            o.dDoppler = Number(stSignal, "doppler_hz");
            o.dCNo = Number(stSignal, "cn0_dbhz");
            o.iSlip = Flag(stSignal, "slip") ? 1 : 0;
        }
    }
}

// The JSON Lines of korvalin-decode --json.
SDecoded ParseKorvalin(const Lines& astrLines) {
    SDecoded st;
    for (const std::string& strLine : astrLines) {
        SJson stLine;
        // What the text would show as unknown: no record, an ID korvalin does not read,
        // a system or signal it does not know.
        if (!binex_test::ParseJson(strLine, stLine) || Text(stLine, "type") != "record" ||
            !Flag(stLine, "decoded") || strLine.find("\"unknown\"") != std::string::npos) {
            ++st.iNotUnderstood;
            continue;
        }
        if (Text(stLine, "verdict") != "ok") {
            ++st.iBadChecks;
            continue;
        }
        const SJson* pValues = stLine.Member("values");
        const std::string strKind = Text(stLine, "kind");
        if (pValues == nullptr || pValues->eKind != SJson::EKind::Object) {
            ++st.iNotUnderstood;
        } else if (strKind.compare(0, 4, "0x7f") == 0) {
            AddEpoch(*pValues, st.mObs);
        } else if (strKind.compare(0, 4, "0x01") == 0) {
            SNavRecord stNav;
            stNav.cSystem = SystemLetter(Text(*pValues, "system"));
            stNav.iPrn = static_cast<int>(Number(*pValues, "prn"));
            for (const auto& [strName, stValue] : pValues->aMembers) {
                if (stValue.eKind == SJson::EKind::Number) {
                    stNav.mFields.emplace(strName, stValue.dNumber);
                }
            }
            st.astNav.push_back(stNav);
        }
    }
    return st;
}

// ------------------------------------------------------------------ RINEX 3

struct SRinexObs {
    std::map<char, std::vector<std::string>> mTypes;  // per system: C1C, L1C, D1C, S1C, ...
    std::map<ObsKey, SObsValues> mObs;
};

double Field(const std::string& strLine, size_t nStart, size_t nWidth) {
    if (strLine.size() <= nStart) {
        return NAN;
    }
    std::string str = strLine.substr(nStart, nWidth);
    for (char& c : str) {
        c = (c == 'D' || c == 'd') ? 'E' : c;
    }
    char* pszEnd = nullptr;
    const double d = std::strtod(str.c_str(), &pszEnd);
    return pszEnd == str.c_str() ? NAN : d;
}

int64_t GpsSecondsOf(int iYear, int iMonth, int iDay, int iHour, int iMinute, double dSecond) {
    return GpsSecondsFromCalendar(iYear, iMonth, iDay, iHour, iMinute, 0) + std::llround(dSecond);
}

SRinexObs ParseRinexObs(const Lines& astrLines) {
    SRinexObs st;
    size_t i = 0;
    char cContinued = 0;
    for (; i < astrLines.size(); ++i) {
        const std::string& strLine = astrLines[i];
        if (strLine.find("END OF HEADER") != std::string::npos) {
            ++i;
            break;
        }
        if (strLine.size() > 60 && strLine.compare(60, 19, "SYS / # / OBS TYPES") == 0) {
            const char cSystem = strLine[0] != ' ' ? strLine[0] : cContinued;
            cContinued = cSystem;
            std::stringstream oTypes(strLine.substr(7, 53));
            std::string strType;
            while (oTypes >> strType) {
                st.mTypes[cSystem].push_back(strType);
            }
        }
    }
    int64_t i64Epoch = 0;
    for (; i < astrLines.size(); ++i) {
        const std::string& strLine = astrLines[i];
        if (strLine.empty()) {
            continue;
        }
        if (strLine[0] == '>') {
            int iYear = 0, iMonth = 0, iDay = 0, iHour = 0, iMinute = 0;
            double dSecond = 0;
            std::sscanf(strLine.c_str(), "> %d %d %d %d %d %lf", &iYear, &iMonth, &iDay, &iHour,
                        &iMinute, &dSecond);
            i64Epoch = GpsSecondsOf(iYear, iMonth, iDay, iHour, iMinute, dSecond);
            continue;
        }
        const char cSystem = strLine[0];
        const int iPrn = std::atoi(strLine.substr(1, 2).c_str());
        const std::vector<std::string>& astrTypes = st.mTypes[cSystem];
        for (size_t k = 0; k < astrTypes.size(); ++k) {
            const size_t nStart = 3 + 16 * k;
            const double dValue = Field(strLine, nStart, 14);
            if (std::isnan(dValue)) {
                continue;
            }
            const std::string& strType = astrTypes[k];
            SObsValues& o = st.mObs[ObsKey{i64Epoch, cSystem, iPrn, strType.substr(1)}];
            switch (strType[0]) {
                case 'C':
                    o.dRange = dValue;
                    break;
                case 'L':
                    o.dPhase = dValue;
                    o.iSlip = strLine.size() > nStart + 14 && strLine[nStart + 14] != ' '
                                  ? (strLine[nStart + 14] - '0') & 1
                                  : 0;
                    break;
                case 'D':
                    o.dDoppler = dValue;
                    break;
                case 'S':
                    o.dCNo = dValue;
                    break;
                default:
                    break;
            }
        }
    }
    return st;
}

struct SRinexNav {
    char cSystem = 0;
    int iPrn = 0;
    int aiEpoch[6] = {0, 0, 0, 0, 0, 0};
    std::vector<double> adValues;  // the three of the first line, then four a line
};

std::vector<SRinexNav> ParseRinexNav(const Lines& astrLines) {
    std::vector<SRinexNav> ast;
    bool bBody = false;
    for (const std::string& strLine : astrLines) {
        if (!bBody) {
            bBody = strLine.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (strLine.empty()) {
            continue;
        }
        if (strLine[0] != ' ') {
            SRinexNav st;
            st.cSystem = strLine[0];
            st.iPrn = std::atoi(strLine.substr(1, 2).c_str());
            std::sscanf(strLine.c_str() + 4, "%d %d %d %d %d %d", &st.aiEpoch[0], &st.aiEpoch[1],
                        &st.aiEpoch[2], &st.aiEpoch[3], &st.aiEpoch[4], &st.aiEpoch[5]);
            for (int k = 0; k < 3; ++k) {
                st.adValues.push_back(Field(strLine, 23 + 19 * static_cast<size_t>(k), 19));
            }
            ast.push_back(st);
        } else if (!ast.empty()) {
            for (int k = 0; k < 4; ++k) {
                ast.back().adValues.push_back(Field(strLine, 4 + 19 * static_cast<size_t>(k), 19));
            }
        }
    }
    return ast;
}

// ------------------------------------------------------------- comparisons

// To seven significant digits, what korvalin's text lines show (%e).
void ExpectShown(double dRtklib, const Fields& m, const std::string& strKey, double dScale,
                 const std::string& strWhere) {
    const auto it = m.find(strKey);
    ASSERT_NE(it, m.end()) << strWhere << ": no value '" << strKey << "'";
    const double dKorvalin = it->second * dScale;
    EXPECT_LE(std::fabs(dRtklib - dKorvalin), 6e-7 * std::fabs(dKorvalin) + 1e-300)
        << strWhere << ": " << strKey << " RTKLIB " << dRtklib << " korvalin " << dKorvalin;
}

void ExpectExact(double dRtklib, const Fields& m, const std::string& strKey,
                 const std::string& strWhere) {
    const auto it = m.find(strKey);
    ASSERT_NE(it, m.end()) << strWhere << ": no value '" << strKey << "'";
    EXPECT_EQ(dRtklib, it->second) << strWhere << ": " << strKey;
}

double Get(const Fields& m, const std::string& strKey) {
    const auto it = m.find(strKey);
    return it == m.end() ? NAN : it->second;
}

// RTKLIB keeps the user range accuracy as the index of the first class whose upper
// bound holds it, and writes that class's nominal value back.
double UraNominalValue(double dMetres) {
    static const double adUpper[] = {2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                     96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
    static const double adNominal[] = {2.0,  2.8,   4.0,   5.7,   8.0,    11.3,   16.0,  32.0,
                                       64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0};
    for (size_t i = 0; i < sizeof adUpper / sizeof adUpper[0]; ++i) {
        if (adUpper[i] >= dMetres) {
            return adNominal[i];
        }
    }
    return 8192.0;
}

// A RINEX navigation value and korvalin's value of that name: to seven significant
// digits times dScale, or exactly when dScale is kExact.
constexpr double kExact = 0.0;
struct SNavField {
    size_t nIndex;  // in SRinexNav::adValues
    const char* pszKey;
    double dScale;
};

void ExpectFields(const std::vector<double>& v, const Fields& m,
                  std::initializer_list<SNavField> astFields, const std::string& strWhere) {
    for (const SNavField& stField : astFields) {
        ASSERT_LT(stField.nIndex, v.size()) << strWhere << ": " << stField.pszKey;
        if (stField.dScale == kExact) {
            ExpectExact(v[stField.nIndex], m, stField.pszKey, strWhere);
        } else {
            ExpectShown(v[stField.nIndex], m, stField.pszKey, stField.dScale, strWhere);
        }
    }
}

const std::initializer_list<SNavField> kGlonassFields = {
    {0, "minus_tau_n_s", 1.0}, {1, "gamma_n", 1.0},
    {3, "x_km", 1.0},          {4, "vx_km_s", 1.0},
    {5, "ax_km_s2", 1.0},      {6, "health_flags", kExact},
    {7, "y_km", 1.0},          {8, "vy_km_s", 1.0},
    {9, "ay_km_s2", 1.0},      {10, "frequency_channel", kExact},
    {11, "z_km", 1.0},         {12, "vz_km_s", 1.0},
    {13, "az_km_s2", 1.0},     {14, "age_days", kExact},
};

// What GPS, Galileo and BeiDou share; korvalin gives the rates in semicircles, RINEX
// in radians.
const std::initializer_list<SNavField> kKeplerFields = {
    {0, "af0_s", 1.0},
    {1, "af1_s_s", 1.0},
    {2, "af2_s_s2", 1.0},
    {4, "crs_m", 1.0},
    {5, "delta_n_semicircles_s", kSemicircle},
    {6, "m0_rad", 1.0},
    {7, "cuc_rad", 1.0},
    {8, "eccentricity", 1.0},
    {9, "cus_rad", 1.0},
    {10, "sqrt_a_m05", 1.0},
    {12, "cic_rad", 1.0},
    {13, "omega0_rad", 1.0},
    {14, "cis_rad", 1.0},
    {15, "i0_rad", 1.0},
    {16, "crc_m", 1.0},
    {17, "omega_rad", 1.0},
    {18, "omega_dot_semicircles_s", kSemicircle},
    {19, "i_dot_semicircles_s", kSemicircle},
    {21, "week", kExact},
    {24, "health", kExact},
    {27, "tow_s", kExact},
};

const std::initializer_list<SNavField> kGpsFields = {
    {3, "iode", kExact}, {25, "tgd_s", 1.0}, {26, "iodc", kExact}};
const std::initializer_list<SNavField> kGalileoFields = {
    {3, "iodnav", kExact}, {25, "bgd_e5a_e1_s", 1.0}, {26, "bgd_e5b_e1_s", 1.0}};
const std::initializer_list<SNavField> kBeidouFields = {
    {3, "aode", kExact}, {25, "tgd1_s", 1.0}, {26, "tgd2_s", 1.0}, {28, "aodc", kExact}};

class RtklibCrossCheck : public testing::Test {
protected:
    void SetUp() override {
        m_strConvbin = FindOnPath("convbin");
        if (m_strConvbin.empty()) {
            GTEST_SKIP() << "convbin (Debian package rtklib) is not installed";
        }
        const std::string strIn = m_oDir.Path("in.bnx");
        // Four minutes across a GPS and a GLONASS cut-over and several Galileo ones.
        ASSERT_EQ(RunToFile({KORVALIN_SIM_PATH, "--fast", "--duration", "240", "--start",
                             "2026-12-15T09:58:00", "--seed", "3", "--big-endian", "--gnss", "all",
                             "--out", strIn},
                            m_oDir.Path("sim.txt")),
                  0);
        ASSERT_EQ(RunToFile({m_strConvbin, "-r", "binex", "-od", "-os", "-o",
                             m_oDir.Path("out.obs"), "-n", m_oDir.Path("out.nav"), strIn},
                            m_oDir.Path("convbin.txt")),
                  0);
        ASSERT_EQ(RunToFile({KORVALIN_DECODE_PATH, "--json", strIn}, m_oDir.Path("decoded.jsonl")),
                  0);
        m_stDecoded = ParseKorvalin(ReadLines(m_oDir.Path("decoded.jsonl")));
    }

    std::string m_strConvbin;
    binex_test::CTempDir m_oDir{"rtklib"};
    SDecoded m_stDecoded;
};

TEST_F(RtklibCrossCheck, EveryObservationRtklibWritesIsTheOneKorvalinShows) {
    EXPECT_EQ(m_stDecoded.iNotUnderstood, 0);
    EXPECT_EQ(m_stDecoded.iBadChecks, 0);
    const SRinexObs stRinex = ParseRinexObs(ReadLines(m_oDir.Path("out.obs")));
    ASSERT_GT(stRinex.mObs.size(), 1000u);
    std::set<char> acSystems;
    std::set<std::string> astrSignals;
    int iSlips = 0;
    for (const auto& [stKey, r] : stRinex.mObs) {
        const auto& [i64Epoch, cSystem, iPrn, strSignal] = stKey;
        const std::string strWhere =
            std::to_string(i64Epoch) + " " + cSystem + std::to_string(iPrn) + " " + strSignal;
        const auto it = m_stDecoded.mObs.find(stKey);
        ASSERT_NE(it, m_stDecoded.mObs.end()) << strWhere << " is not in korvalin's records";
        const SObsValues& k = it->second;
        // RINEX carries three decimals.
        EXPECT_NEAR(r.dRange, k.dRange, 0.0006) << strWhere;
        EXPECT_NEAR(r.dPhase, k.dPhase, 0.0006) << strWhere;
        EXPECT_NEAR(r.dDoppler, k.dDoppler, 0.0006) << strWhere;
        EXPECT_NEAR(r.dCNo, k.dCNo, 0.0006) << strWhere;
        EXPECT_EQ(r.iSlip, k.iSlip) << strWhere;
        acSystems.insert(cSystem);
        astrSignals.insert(std::string(1, cSystem) + strSignal);
        iSlips += r.iSlip;
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    // And nothing korvalin shows of a signal RTKLIB writes is missing from RINEX.
    for (const auto& [stKey, k] : m_stDecoded.mObs) {
        const std::string strSignal = std::string(1, std::get<1>(stKey)) + std::get<3>(stKey);
        if (astrSignals.count(strSignal) != 0) {
            EXPECT_EQ(stRinex.mObs.count(stKey), 1u) << strSignal << " at " << std::get<0>(stKey);
        }
    }
    EXPECT_EQ(acSystems, (std::set<char>{'C', 'E', 'G', 'R'}));
    EXPECT_GE(astrSignals.size(), 12u);
    EXPECT_GT(iSlips, 0);
}

TEST_F(RtklibCrossCheck, EveryEphemerisFieldRtklibWritesIsTheOneKorvalinShows) {
    const std::vector<SRinexNav> astRinex = ParseRinexNav(ReadLines(m_oDir.Path("out.nav")));
    ASSERT_GT(astRinex.size(), 20u);
    std::map<char, int> mCompared;
    for (const SRinexNav& r : astRinex) {
        const std::string strWhere = std::string(1, r.cSystem) + std::to_string(r.iPrn) + " " +
                                     std::to_string(r.aiEpoch[3]) + ":" +
                                     std::to_string(r.aiEpoch[4]);
        const std::vector<double>& v = r.adValues;
        // The korvalin record of the same satellite and data set.
        const SNavRecord* pMatch = nullptr;
        for (const SNavRecord& k : m_stDecoded.astNav) {
            if (k.cSystem != r.cSystem || k.iPrn != r.iPrn) {
                continue;
            }
            bool bSame = false;
            if (r.cSystem == 'R') {
                ASSERT_GE(v.size(), 15u) << strWhere;
                const int64_t i64UtcOfDay =
                    ((static_cast<int64_t>(Get(k.mFields, "tb_s")) - kMoscowMinusUtc) %
                         kSecondsPerDay +
                     kSecondsPerDay) %
                    kSecondsPerDay;
                bSame = i64UtcOfDay == r.aiEpoch[3] * 3600 + r.aiEpoch[4] * 60 + r.aiEpoch[5];
            } else {
                ASSERT_GE(v.size(), 27u) << strWhere;
                bSame = Get(k.mFields, "toe_s") == v[11];
                if (r.cSystem == 'E') {
                    bSame = bSame && Get(k.mFields, "data_sources") == v[20];
                }
            }
            if (bSame) {
                pMatch = &k;
            }
        }
        ASSERT_NE(pMatch, nullptr) << strWhere << ": no korvalin record of this data set";
        const Fields& m = pMatch->mFields;
        ++mCompared[r.cSystem];
        if (r.cSystem == 'R') {
            ExpectFields(v, m, kGlonassFields, strWhere);
            // Frame time: seconds of the UTC week in RINEX, of the Moscow day in the record.
            const int64_t i64Tk = static_cast<int64_t>(Get(m, "tk_s"));
            EXPECT_EQ(
                (static_cast<int64_t>(v[2]) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay,
                ((i64Tk - kMoscowMinusUtc) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay)
                << strWhere;
        } else {
            ExpectFields(v, m, kKeplerFields, strWhere);
            ExpectFields(v, m,
                         r.cSystem == 'G'   ? kGpsFields
                         : r.cSystem == 'E' ? kGalileoFields
                                            : kBeidouFields,
                         strWhere);
            if (r.cSystem == 'G') {
                // Decimetres in the record, metres in RINEX.
                EXPECT_EQ(v[23], UraNominalValue(Get(m, "ura_dm") * 0.1)) << strWhere;
            } else if (r.cSystem == 'E') {
                // RTKLIB keeps SISA as the index of its 0.16 m class (cutting the float it
                // read) and writes the class's lower bound back.
                const double dSisa = Get(m, "sisa_m");
                EXPECT_LE(v[23], dSisa + 1e-6) << strWhere;
                EXPECT_GT(v[23], dSisa - 0.16 - 1e-6) << strWhere;
            }
        }
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    for (char c : {'G', 'R', 'E', 'C'}) {
        EXPECT_GT(mCompared[c], 3) << c;
    }
}

}  // namespace
