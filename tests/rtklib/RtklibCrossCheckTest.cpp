// SPDX-License-Identifier: BSD-2-Clause
// Korvalin against an independent BINEX reader: RTKLIB's convbin turns a
// big-endian multi-GNSS recording of the simulator into RINEX observations and
// navigation data, and every value it writes must be the value korvalin-decode
// shows for the same record. convbin deletes and recreates its output files, so
// it works in a folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "GpsTime.h"
#include "TempDir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr double kSemicircle = 3.1415926535898;  // RTKLIB's semicircle in radians
constexpr int64_t kMoscowMinusUtc = 10800;

// ------------------------------------------------------------- the programs

std::string FindOnPath(const char* pszProgram) {
    const char* pszPath = std::getenv("PATH");
    std::stringstream oPath(pszPath != nullptr ? pszPath : "/usr/bin:/bin");
    std::string strDir;
    while (std::getline(oPath, strDir, ':')) {
        std::string strCandidate = (strDir.empty() ? "." : strDir) + "/" + pszProgram;
        if (access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
    }
    return "";
}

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

// --------------------------------------------------------- korvalin's lines

struct SObsValues {
    double dRange = NAN, dPhase = NAN, dCNo = NAN, dDoppler = NAN;
    int iSlip = -1;
};
// Epoch (GPS seconds), system letter, satellite number, RINEX signal code.
using ObsKey = std::tuple<int64_t, char, int, std::string>;
using Fields = std::map<std::string, double>;

struct SNavRecord {
    char cSystem = 0;
    int iSubrecord = 0;
    int iPrn = 0;
    Fields mFields;  // the text before " = " to the leading number after it
};

std::string Trim(const std::string& str) {
    const size_t nStart = str.find_first_not_of(' ');
    const size_t nEnd = str.find_last_not_of(' ');
    return nStart == std::string::npos ? "" : str.substr(nStart, nEnd - nStart + 1);
}

bool SplitField(const std::string& strLine, std::string& strKey, double& dValue) {
    // The last " = ": some names hold one ("ToC (time of clock = time of ephemeris)").
    const size_t nEq = strLine.rfind(" = ");
    if (nEq == std::string::npos) {
        return false;
    }
    strKey = Trim(strLine.substr(0, nEq));
    const std::string strValue = strLine.substr(nEq + 3);
    char* pszEnd = nullptr;
    dValue = std::strtod(strValue.c_str(), &pszEnd);
    if (pszEnd == strValue.c_str()) {
        return false;
    }
    // Hexadecimal values keep their text form readable as numbers too.
    if (strValue.compare(0, 2, "0x") == 0) {
        dValue = static_cast<double>(std::strtoul(strValue.c_str(), nullptr, 16));
    }
    return true;
}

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

struct SDecoded {
    std::map<ObsKey, SObsValues> mObs;
    std::vector<SNavRecord> astNav;
    int iUnknownLines = 0;
    int iBadChecks = 0;
};

SDecoded ParseKorvalin(const Lines& astrLines) {
    SDecoded st;
    enum class EIn { Other, Observations, Navigation } eIn = EIn::Other;
    int64_t i64Minutes = 0, i64Epoch = 0;
    char cSystem = '?';
    int iPrn = 0;
    std::string strSignal;
    for (const std::string& strLine : astrLines) {
        if (strLine.find("unknown") != std::string::npos) {
            ++st.iUnknownLines;
        }
        if (strLine == "error - invalid crc/checksum") {
            ++st.iBadChecks;
        }
        if (strLine.compare(0, 4, "----") == 0) {
            eIn = strLine.find("record ID 0x7f") != std::string::npos   ? EIn::Observations
                  : strLine.find("record ID 0x01") != std::string::npos ? EIn::Navigation
                                                                        : EIn::Other;
            continue;
        }
        std::string strKey;
        double dValue = 0;
        if (eIn == EIn::Navigation) {
            if (strLine.compare(0, 14, "  subrecord 0x") == 0) {
                SNavRecord stNav;
                stNav.iSubrecord = static_cast<int>(std::strtol(strLine.c_str() + 14, nullptr, 16));
                stNav.cSystem = stNav.iSubrecord == 0x01   ? 'G'
                                : stNav.iSubrecord == 0x02 ? 'R'
                                : stNav.iSubrecord == 0x05 ? 'C'
                                                           : 'E';
                st.astNav.push_back(stNav);
            } else if (!st.astNav.empty() && SplitField(strLine, strKey, dValue)) {
                SNavRecord& stNav = st.astNav.back();
                stNav.mFields.emplace(strKey, dValue);
                if (strKey == "satellite number" || strKey == "slot number" || strKey == "PRN") {
                    stNav.iPrn = static_cast<int>(dValue);
                }
            }
            continue;
        }
        if (eIn != EIn::Observations) {
            continue;
        }
        if (strLine.compare(0, 52, "  timestamp (number of minutes since 6.0 Jan 1980)  ") == 0) {
            i64Minutes = std::strtoll(strLine.c_str() + strLine.find('=') + 1, nullptr, 10);
        } else if (strLine.compare(0, 47, "  timestamp additional number of milliseconds =") == 0) {
            i64Epoch = i64Minutes * 60 + std::strtoll(strLine.c_str() + 47, nullptr, 10) / 1000;
        } else if (strLine.compare(0, 12, "  satellite ") == 0) {
            const size_t nSystem = strLine.find("system = ");
            const size_t nBlank = strLine.find(' ', nSystem + 9);
            cSystem = SystemLetter(strLine.substr(nSystem + 9, nBlank - nSystem - 9));
            iPrn = std::atoi(strLine.c_str() + strLine.rfind('=') + 1);
        } else if (strLine.compare(0, 14, "  observation ") == 0) {
            const size_t nSignal = strLine.find("signal = ");
            strSignal = strLine.substr(nSignal + 9, 2);
        } else if (strLine.compare(0, 11, "    slip = ") == 0) {
            st.mObs[ObsKey{i64Epoch, cSystem, iPrn, strSignal}].iSlip =
                std::atoi(strLine.c_str() + 11);
        } else if (strLine.size() > 8 && strLine.compare(0, 4, "    ") == 0 &&
                   strLine.compare(5, 2, strSignal) == 0 && SplitField(strLine, strKey, dValue)) {
            SObsValues& o = st.mObs[ObsKey{i64Epoch, cSystem, iPrn, strSignal}];
            const std::string strWhat = strKey.substr(4);
            const char cType = strLine[4];
            if (cType == 'C' && strWhat == "range") {
                o.dRange = dValue;
            } else if (cType == 'L' && strWhat == "phase" &&
                       strLine.find("[cycles]") != std::string::npos) {
                o.dPhase = dValue;
            } else if (cType == 'S') {
                o.dCNo = dValue;
            } else if (cType == 'D') {
                o.dDoppler = dValue;
            }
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

// %e in korvalin's lines shows seven significant digits.
void ExpectShown(double dRtklib, const Fields& m, const std::string& strKey, double dScale,
                 const std::string& strWhere) {
    const auto it = m.find(strKey);
    ASSERT_NE(it, m.end()) << strWhere << ": no line '" << strKey << "'";
    const double dKorvalin = it->second * dScale;
    EXPECT_LE(std::fabs(dRtklib - dKorvalin), 6e-7 * std::fabs(dKorvalin) + 1e-300)
        << strWhere << ": " << strKey << " RTKLIB " << dRtklib << " korvalin " << dKorvalin;
}

void ExpectExact(double dRtklib, const Fields& m, const std::string& strKey,
                 const std::string& strWhere) {
    const auto it = m.find(strKey);
    ASSERT_NE(it, m.end()) << strWhere << ": no line '" << strKey << "'";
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

// A RINEX navigation value and the korvalin line that shows it: with %e (seven
// significant digits), times dScale, or exactly when dScale is kExact.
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
    {0, "clock bias (-tauN)", 1.0}, {1, "gammaN, relative frequency bias", 1.0},
    {3, "x position", 1.0},         {4, "x velocity", 1.0},
    {5, "x acceleration", 1.0},     {6, "health flags (bit 0: Bn)", kExact},
    {7, "y position", 1.0},         {8, "y velocity", 1.0},
    {9, "y acceleration", 1.0},     {10, "frequency channel number", kExact},
    {11, "z position", 1.0},        {12, "z velocity", 1.0},
    {13, "z acceleration", 1.0},    {14, "En, age of information", kExact},
};

const std::initializer_list<SNavField> kGpsFields = {
    {0, "af0, SV clock bias, in seconds", 1.0},
    {1, "af1, SV clock drift rate, in seconds/second", 1.0},
    {2, "af2, SV clock drift rate, in seconds/second^2", 1.0},
    {3, "IODE (issue if data, ephemeris)", kExact},
    {4, "Crs pertubation harmonic, in meters", 1.0},
    {5, "delta n in semicircles/second", kSemicircle},
    {6, "M0, mean anomaly at reference time, in radians", 1.0},
    {7, "Cuc pertubation harmonic, in radians", 1.0},
    {8, "e, eccentricity", 1.0},
    {9, "Cus pertubation harmonic, in radians", 1.0},
    {10, "sqrt a, square root of semi-major axis, in meters^0.5", 1.0},
    {12, "Cic pertubation harmonic, in radians", 1.0},
    {13, "OMEGA0, lon. of asc. node, in radians", 1.0},
    {14, "Cis pertubation harmonic, in radians", 1.0},
    {15, "i0, inclination at reference time, in radians", 1.0},
    {16, "Crc pertubation harmonic, in meterss", 1.0},
    {17, "omega, arg. of perigee, in radians", 1.0},
    {18, "OMEGA dot, rate of right asc., in semicirles/second", kSemicircle},
    {19, "i dot, rate of inclination, in semicirles/second", kSemicircle},
    {21, "GPS week", kExact},
    {24, "SV health coded value", kExact},
    {25, "TGD", 1.0},
    {26, "IODC (issue if data, clock)", kExact},
    {27, "ToW (time of week/time of message)", kExact},
};

// The orbit lines Galileo and BeiDou share.
const std::initializer_list<SNavField> kGalileoBeidouOrbitFields = {
    {4, "Crs, radius sine harmonic", 1.0},
    {5, "delta n, mean motion difference", kSemicircle},
    {6, "M0, mean anomaly at reference time", 1.0},
    {7, "Cuc, latitude cosine harmonic", 1.0},
    {8, "e, eccentricity", 1.0},
    {9, "Cus, latitude sine harmonic", 1.0},
    {10, "sqrt A, square root of semi-major axis", 1.0},
    {12, "Cic, inclination cosine harmonic", 1.0},
    {13, "OMEGA0, longitude of ascending node", 1.0},
    {14, "Cis, inclination sine harmonic", 1.0},
    {15, "i0, inclination at reference time", 1.0},
    {16, "Crc, radius cosine harmonic", 1.0},
    {17, "omega, argument of perigee", 1.0},
    {18, "OMEGA dot, rate of right ascension", kSemicircle},
    {19, "i dot, rate of inclination", kSemicircle},
    {27, "ToW, time of week (time of message)", kExact},
};

const std::initializer_list<SNavField> kGalileoFields = {
    {0, "af0, clock bias", 1.0},       {1, "af1, clock drift", 1.0},
    {2, "af2, clock drift rate", 1.0}, {3, "IODnav, issue of data", kExact},
    {21, "GAL week", kExact},          {24, "SV health", kExact},
    {25, "BGD E5a/E1", 1.0},           {26, "BGD E5b/E1", 1.0},
};

const std::initializer_list<SNavField> kBeidouFields = {
    {0, "a0, clock bias", 1.0},
    {1, "a1, clock drift", 1.0},
    {2, "a2, clock drift rate", 1.0},
    {3, "AODE, age of data, ephemeris", kExact},
    {21, "BDT week", kExact},
    {24, "SatH1, health", kExact},
    {25, "TGD1, B1 group delay", 1.0},
    {26, "TGD2, B2 group delay", 1.0},
    {28, "AODC, age of data, clock", kExact},
};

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
        ASSERT_EQ(RunToFile({KORVALIN_DECODE_PATH, strIn}, m_oDir.Path("decoded.txt")), 0);
        m_stDecoded = ParseKorvalin(ReadLines(m_oDir.Path("decoded.txt")));
    }

    std::string m_strConvbin;
    binex_test::CTempDir m_oDir{"rtklib"};
    SDecoded m_stDecoded;
};

TEST_F(RtklibCrossCheck, EveryObservationRtklibWritesIsTheOneKorvalinShows) {
    EXPECT_EQ(m_stDecoded.iUnknownLines, 0);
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
        ASSERT_NE(it, m_stDecoded.mObs.end()) << strWhere << " is not in korvalin's lines";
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
                    ((static_cast<int64_t>(Get(k.mFields, "tb, time of day (GLONASS time)")) -
                      kMoscowMinusUtc) %
                         kSecondsPerDay +
                     kSecondsPerDay) %
                    kSecondsPerDay;
                bSame = i64UtcOfDay == r.aiEpoch[3] * 3600 + r.aiEpoch[4] * 60 + r.aiEpoch[5];
            } else {
                ASSERT_GE(v.size(), 27u) << strWhere;
                const char* pszToe = r.cSystem == 'G' ? "ToC (time of clock = time of ephemeris)"
                                                      : "toe, time of ephemeris";
                bSame = Get(k.mFields, pszToe) == v[11];
                if (r.cSystem == 'E') {
                    bSame = bSame && Get(k.mFields, "data sources") == v[20];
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
            const int64_t i64Tk = static_cast<int64_t>(Get(m, "tk, time of frame (GLONASS time)"));
            EXPECT_EQ(
                (static_cast<int64_t>(v[2]) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay,
                ((i64Tk - kMoscowMinusUtc) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay)
                << strWhere;
        } else if (r.cSystem == 'G') {
            ExpectFields(v, m, kGpsFields, strWhere);
            EXPECT_EQ(v[23],
                      UraNominalValue(
                          Get(m, "nominal URA (user range accuracy) value, in decimeters") * 0.1))
                << strWhere;
        } else {
            ExpectFields(v, m, kGalileoBeidouOrbitFields, strWhere);
            ExpectFields(v, m, r.cSystem == 'E' ? kGalileoFields : kBeidouFields, strWhere);
            if (r.cSystem == 'E') {
                // RTKLIB keeps SISA as the index of its 0.16 m class (cutting the float it
                // read) and writes the class's lower bound back.
                const double dSisa = Get(m, "SISA, signal in space accuracy");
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
