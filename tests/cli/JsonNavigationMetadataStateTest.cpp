// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode --json against its own text lines on the golden and sample
// recordings: every line is JSON, and the values of the ephemerides, metadata,
// receiver state and weather records are the ones the text shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "JsonValue.h"
#include "TextLine.h"

namespace {

using namespace binex_test;

std::vector<std::string> SplitLines(const std::string& str) {
    std::vector<std::string> astrLines;
    std::istringstream oStream(str);
    for (std::string strLine; std::getline(oStream, strLine);) {
        astrLines.push_back(strLine);
    }
    return astrLines;
}

std::string Decode(const std::vector<std::string>& astrArgs) {
    std::vector<std::string> astrRun = {KORVALIN_DECODE_PATH};
    astrRun.insert(astrRun.end(), astrArgs.begin(), astrArgs.end());
    const SRunResult stRun = RunProgram(astrRun, std::chrono::seconds(120));
    EXPECT_EQ(stRun.iStatus, 0) << astrArgs.back() << ": " << stRun.strErr;
    return stRun.strOut;
}

// The JSON of every record line, and the text lines of every record in the same order.
struct SDecoded {
    std::vector<SJson> astRecords;
    std::vector<std::vector<std::string>> aastrBlocks;
};

SDecoded DecodeBoth(const std::string& strPath) {
    SDecoded stDecoded;
    for (const std::string& strLine : SplitLines(Decode({"--json", strPath}))) {
        SJson stLine;
        if (!ParseJson(strLine, stLine)) {
            ADD_FAILURE() << strPath << ": not JSON: " << strLine.substr(0, 300);
            continue;
        }
        const SJson* pstType = stLine.Member("type");
        if (pstType != nullptr && pstType->strText == "record") {
            stDecoded.astRecords.push_back(std::move(stLine));
        }
    }
    for (const std::string& strLine : SplitLines(Decode({strPath}))) {
        if (strLine.find("------ Header ------") != std::string::npos) {
            stDecoded.aastrBlocks.emplace_back();
        } else if (!stDecoded.aastrBlocks.empty()) {
            stDecoded.aastrBlocks.back().push_back(strLine);
        }
    }
    return stDecoded;
}

// How the text shows a value.
enum class EShown { Integer, Hex, Exponent, Fixed, Fixed1, Text };

struct SValueCase {
    uint32_t ulRecordID;
    int iSubrecord;  // -1: the record has none
    // The text line up to the value.
    const char* pszLabel;
    // Names from "values" down; "fields/NAME/member" is a member of the metadata field NAME.
    const char* pszPath;
    EShown eShown;
    // The text shows the JSON value times this.
    double dScale = 1.0;
};

const SJson* FindValue(const SJson& stValues, const std::string& strPath) {
    const size_t nSlash = strPath.find('/');
    if (nSlash == std::string::npos) {
        return stValues.Member(strPath);
    }
    const SJson* pstFields = stValues.Member(strPath.substr(0, nSlash));
    if (pstFields == nullptr) {
        return nullptr;
    }
    const size_t nSecond = strPath.find('/', nSlash + 1);
    const std::string strField = strPath.substr(nSlash + 1, nSecond - nSlash - 1);
    for (const SJson& stField : pstFields->aList) {
        const SJson* pstName = stField.Member("name");
        if (pstName != nullptr && pstName->strText == strField) {
            return stField.Member(strPath.substr(nSecond + 1));
        }
    }
    return nullptr;
}

// The JSON value as the text would show it; empty when its kind cannot be shown that way.
std::string AsShown(const SJson& stValue, const SValueCase& stCase) {
    if (stCase.eShown == EShown::Text) {
        return stValue.eKind == SJson::EKind::Text ? stValue.strText : std::string();
    }
    if (stValue.eKind != SJson::EKind::Number) {
        return {};
    }
    const double d = stValue.dNumber * stCase.dScale;
    char sz[400] = {};
    switch (stCase.eShown) {
        case EShown::Integer:
            return std::to_string(static_cast<long long>(d));
        case EShown::Hex:
            std::snprintf(sz, sizeof sz, "%llx", static_cast<unsigned long long>(d));
            break;
        case EShown::Exponent:
            return std::string(sz, CTextLine::FormatExponent(d, sz));
        case EShown::Fixed:
            return std::string(sz, CTextLine::FormatFixed(d, 6, sz, sizeof sz));
        default:
            return std::string(sz, CTextLine::FormatFixed(d, 1, sz, sizeof sz));
    }
    return sz;
}

// A representative of every way a value is shown, every system and every scaled unit.
const SValueCase g_astCases[] = {
    {0x00, -1, "timestamp additional 0.25 seconds: ", "quarter_seconds", EShown::Integer},
    {0x00, -1, "source id: ", "source_id", EShown::Integer},
    {0x00, -1, "  comment = ", "fields/comment/text", EShown::Text},
    {0x00, -1, "  site name/description = ", "fields/site_name/text", EShown::Text},
    {0x00, -1, "  4-character ID = ", "fields/four_character_id/text", EShown::Text},
    {0x00, -1, "  antenna type = ", "fields/antenna_type/text", EShown::Text},
    {0x00, -1, "  antenna radome number = ", "fields/antenna_radome_number/text", EShown::Text},
    {0x00, -1, "  ellipsoid model desription = ", "fields/antenna_xyz_position/ellipsoid_model",
     EShown::Text},
    {0x00, -1, "  x position = ", "fields/antenna_xyz_position/x_m", EShown::Fixed},
    {0x00, -1, "  z position = ", "fields/antenna_xyz_position/z_m", EShown::Fixed},
    {0x00, -1, "  latitude = ", "fields/antenna_geographic_position/latitude_deg", EShown::Fixed},
    {0x00, -1, "  ellipsoidal height = ", "fields/antenna_geographic_position/ellipsoidal_height_m",
     EShown::Fixed},
    {0x00, -1, "  North-South direction = ", "fields/antenna_offset/north_m", EShown::Fixed},
    {0x01, 0x01, "  satellite ID = ", "satellite_id", EShown::Integer},
    {0x01, 0x01, "  satellite number = ", "prn", EShown::Integer},
    {0x01, 0x01, "  GPS week = ", "week", EShown::Integer},
    {0x01, 0x01, "  ToC (time of clock = time of ephemeris) = ", "toc_s", EShown::Integer},
    {0x01, 0x01, "  ToC (time of clock = time of ephemeris) = ", "toe_s", EShown::Integer},
    {0x01, 0x01, "  TGD = ", "tgd_s", EShown::Exponent},
    {0x01, 0x01, "  delta n in semicircles/second = ", "delta_n_semicircles_s", EShown::Exponent},
    {0x01, 0x01, "  sqrt a, square root of semi-major axis, in meters^0.5 = ", "sqrt_a_m05",
     EShown::Exponent},
    {0x01, 0x01, "  OMEGA dot, rate of right asc., in semicirles/second = ",
     "omega_dot_semicircles_s", EShown::Exponent},
    {0x01, 0x01, "  nominal URA (user range accuracy) value, in decimeters = ", "ura_dm",
     EShown::Exponent},
    {0x01, 0x01, "  SV health coded value = 0x", "health", EShown::Hex},
    {0x01, 0x01, "  three remaining pieces = 0x", "remaining_pieces", EShown::Hex},
    {0x01, 0x02, "  slot number = ", "prn", EShown::Integer},
    {0x01, 0x02, "  tb, time of day (GLONASS time) = ", "tb_s", EShown::Integer},
    {0x01, 0x02, "  z acceleration = ", "az_km_s2", EShown::Exponent},
    {0x01, 0x02, "  health flags (bit 0: Bn) = 0x", "health_flags", EShown::Hex},
    {0x01, 0x02, "  frequency channel number = ", "frequency_channel", EShown::Integer},
    {0x01, 0x02, "  tauGPS, GPS-GLONASS time difference = ", "tau_gps_s", EShown::Exponent},
    {0x01, 0x03, "  PRN = ", "prn", EShown::Integer},
    {0x01, 0x03, "  agf0, clock bias = ", "af0_s", EShown::Exponent},
    {0x01, 0x03, "  time of message = ", "tow_s", EShown::Integer},
    {0x01, 0x03, "  IODN, issue of data navigation = ", "iodn", EShown::Integer},
    {0x01, 0x04, "  toe, time of ephemeris = ", "toe_s", EShown::Integer},
    {0x01, 0x04, "  BGD E5b/E1 = ", "bgd_e5b_e1_s", EShown::Exponent},
    {0x01, 0x04, "  e, eccentricity = ", "eccentricity", EShown::Exponent},
    {0x01, 0x04, "  data sources = 0x", "data_sources", EShown::Hex},
    {0x01, 0x14, "  toc, time of clock = ", "toc_s", EShown::Integer},
    {0x01, 0x14, "  af0, clock bias = ", "af0_s", EShown::Exponent},
    {0x01, 0x14, "  SISA, signal in space accuracy = ", "sisa_m", EShown::Exponent},
    {0x01, 0x05, "  BDT week = ", "week", EShown::Integer},
    {0x01, 0x05, "  a0, clock bias = ", "af0_s", EShown::Exponent},
    {0x01, 0x05, "  AODE, age of data, ephemeris = ", "aode", EShown::Integer},
    {0x01, 0x05, "  flags 2 = 0x", "flags_2", EShown::Hex},
    {0x01, 0x05, "  TGD2, B2 group delay = ", "tgd2_s", EShown::Exponent},
    {0x01, 0x05, "  i dot, rate of inclination = ", "i_dot_semicircles_s", EShown::Exponent},
    {0x01, 0x06, "  toc, time of clock = time of ephemeris = ", "toe_s", EShown::Integer},
    {0x01, 0x06, "  IODE, issue of data, ephemeris = ", "iode", EShown::Integer},
    {0x01, 0x06, "  URA, user range accuracy = ", "ura_dm", EShown::Exponent},
    {0x01, 0x07, "  Crs, radius sine harmonic = ", "crs_m", EShown::Exponent},
    {0x01, 0x07, "  L5 health = ", "l5_health", EShown::Integer},
    {0x01, 0x07, "  IODEC, issue of data = ", "iodec", EShown::Integer},
    {0x01, 0x07, "  TGD, group delay = ", "tgd_s", EShown::Exponent},
    {0x7d, 0x00,
     "  receiver internal temperature \xc2\xb0"
     "C = ",
     "temperature_degc", EShown::Integer},
    {0x7d, 0x00, "  secondary internal battery power voltage in millivolts = ",
     "secondary_battery_mv", EShown::Integer},
    {0x7e, 0x00, "  atmospheric pressure = ", "pressure_hpa", EShown::Fixed1, 1000.0},
    {0x7e, 0x00, "  atmospheric temperature = ", "temperature_degc", EShown::Fixed1, 100.0},
    {0x7e, 0x00, "  atmospheric relative humidity = ", "humidity_percent", EShown::Fixed1, 10.0},
    {0x7e, 0x00, "  atmospheric integrated zenith total delay = ", "zenith_total_delay_m",
     EShown::Fixed1, 10000.0},
};

TEST(JsonValues, EphemeridesMetadataStateAndWeatherMatchTheirLines) {
    const std::string strGolden = KORVALIN_GOLDEN;
    const std::string strSamples = KORVALIN_SAMPLES;
    // The damaged recording is read for its JSON only: its records stop early.
    DecodeBoth(strGolden + "/damaged.bnx");
    const std::string astrRecordings[] = {
        strGolden + "/all-types-le.bnx",         strGolden + "/all-types-be.bnx",
        strGolden + "/all-types-le-reverse.bnx", strGolden + "/all-types-be-reverse.bnx",
        strSamples + "/station-le.bnx",          strSamples + "/station-be.bnx",
        strSamples + "/station-gnss-be.bnx",
    };
    std::vector<size_t> anChecked(std::size(g_astCases), 0);
    for (const std::string& strPath : astrRecordings) {
        const SDecoded stDecoded = DecodeBoth(strPath);
        ASSERT_EQ(stDecoded.astRecords.size(), stDecoded.aastrBlocks.size()) << strPath;
        for (size_t iRecord = 0; iRecord < stDecoded.astRecords.size(); ++iRecord) {
            const SJson& stRecord = stDecoded.astRecords[iRecord];
            const SJson* pstID = stRecord.Member("record_id");
            const SJson* pstSub = stRecord.Member("subrecord");
            const SJson* pstValues = stRecord.Member("values");
            ASSERT_TRUE(pstID != nullptr && pstSub != nullptr && pstValues != nullptr);
            const int iSubrecord =
                pstSub->eKind == SJson::EKind::Number ? static_cast<int>(pstSub->dNumber) : -1;
            for (size_t iCase = 0; iCase < std::size(g_astCases); ++iCase) {
                const SValueCase& stCase = g_astCases[iCase];
                if (static_cast<double>(stCase.ulRecordID) != pstID->dNumber ||
                    (stCase.iSubrecord >= 0 && stCase.iSubrecord != iSubrecord)) {
                    continue;
                }
                const std::string strLabel = stCase.pszLabel;
                const SJson* pstValue = FindValue(*pstValues, stCase.pszPath);
                bool bLine = false;
                for (const std::string& strLine : stDecoded.aastrBlocks[iRecord]) {
                    if (strLine.compare(0, strLabel.size(), strLabel) != 0) {
                        continue;
                    }
                    bLine = true;
                    ASSERT_NE(pstValue, nullptr)
                        << strPath << " record " << iRecord << ": " << stCase.pszPath << " missing";
                    std::string strShown = strLine.substr(strLabel.size());
                    if (stCase.eShown != EShown::Text) {
                        strShown = strShown.substr(0, strShown.find(' '));
                    }
                    EXPECT_EQ(AsShown(*pstValue, stCase), strShown)
                        << strPath << " record " << iRecord << ": " << stCase.pszPath;
                    ++anChecked[iCase];
                    break;
                }
                EXPECT_TRUE(bLine || pstValue == nullptr)
                    << strPath << " record " << iRecord << ": " << stCase.pszPath << " has no line";
            }
        }
    }
    for (size_t iCase = 0; iCase < std::size(g_astCases); ++iCase) {
        EXPECT_GT(anChecked[iCase], 0u) << g_astCases[iCase].pszPath << " never met";
    }
}

}  // namespace
