// SPDX-License-Identifier: BSD-2-Clause
// Record 0x01: GNSS navigation information, the GPS broadcast ephemeris; the other
// systems are in NavigationSystems.cpp.
#include <string_view>

#include "BinexDecoder.h"

namespace {

enum class EField { Int32, Float, Double };

struct SEphemerisField {
    EField eType;
    std::string_view svPrefix;
    std::string_view svSuffix;
    // The names of NavigationSystems.cpp for the same parameters.
    const char* pszName;
    // ToC is the time of ephemeris too.
    const char* pszAlsoName = nullptr;
};

// Sub-record 0x01 after the satellite ID and the GPS week, in stored order.
constexpr SEphemerisField g_astEphemerisFields[] = {
    {EField::Int32, "  ToW (time of week/time of message) = ", " [seconds]", "tow_s"},
    {EField::Int32, "  ToC (time of clock = time of ephemeris) = ", " [seconds]", "toc_s", "toe_s"},
    {EField::Float, "  TGD = ", " [seconds]", "tgd_s"},
    {EField::Int32, "  IODC (issue if data, clock) = ", "", "iodc"},
    {EField::Float, "  af2, SV clock drift rate, in seconds/second^2 = ", "", "af2_s_s2"},
    {EField::Float, "  af1, SV clock drift rate, in seconds/second = ", "", "af1_s_s"},
    {EField::Float, "  af0, SV clock bias, in seconds = ", "", "af0_s"},
    {EField::Int32, "  IODE (issue if data, ephemeris) = ", "", "iode"},
    {EField::Float, "  delta n in semicircles/second = ", " [x 3.14 to obtain radians/sec]",
     "delta_n_semicircles_s"},
    {EField::Double, "  M0, mean anomaly at reference time, in radians = ", "", "m0_rad"},
    {EField::Double, "  e, eccentricity = ", "", "eccentricity"},
    {EField::Double, "  sqrt a, square root of semi-major axis, in meters^0.5 = ", "",
     "sqrt_a_m05"},
    {EField::Float, "  Cic pertubation harmonic, in radians = ", "", "cic_rad"},
    {EField::Float, "  Crc pertubation harmonic, in meterss = ", "", "crc_m"},
    {EField::Float, "  Cis pertubation harmonic, in radians = ", "", "cis_rad"},
    {EField::Float, "  Crs pertubation harmonic, in meters = ", "", "crs_m"},
    {EField::Float, "  Cuc pertubation harmonic, in radians = ", "", "cuc_rad"},
    {EField::Float, "  Cus pertubation harmonic, in radians = ", "", "cus_rad"},
    {EField::Double, "  OMEGA0, lon. of asc. node, in radians = ", "", "omega0_rad"},
    {EField::Double, "  omega, arg. of perigee, in radians = ", "", "omega_rad"},
    {EField::Double, "  i0, inclination at reference time, in radians = ", "", "i0_rad"},
    {EField::Float, "  OMEGA dot, rate of right asc., in semicirles/second = ", "",
     "omega_dot_semicircles_s"},
    {EField::Float, "  i dot, rate of inclination, in semicirles/second = ", "",
     "i_dot_semicircles_s"},
    {EField::Float, "  nominal URA (user range accuracy) value, in decimeters = ", "", "ura_dm"},
};

}  // namespace

void CBinexDecoder::DecodeNavigation(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage& stMessage = OpenMessage(pbyMessage, ulMessageLength);
    uint8_t bySubrecord = 0;
    if (!ReadField(stMessage, 1, &bySubrecord)) {
        return;
    }
    NoteSubrecord(bySubrecord);
    if (bySubrecord == 0x00) {
        WriteText("  subrecord 0x00");
        return;
    }
    if (bySubrecord != 0x01) {
        if (DecodeSystemEphemeris(bySubrecord, stMessage)) {
            return;
        }
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord));
        return;
    }
    WriteText("  subrecord 0x01");
    if (!ValuesFollow()) {
        return;
    }

    uint8_t bySatelliteID = 0;
    if (!ReadField(stMessage, 1, &bySatelliteID)) {
        return;
    }
    WriteLine(Line().Text("  satellite ID = ").Signed(bySatelliteID));
    Value("satellite_id", bySatelliteID);
    const uint32_t ulSystem = bySatelliteID >> 5;
    if (ulSystem == 1 || ulSystem == 2) {
        WriteLine(Line()
                      .Text(ulSystem == 1 ? "  GLONASS system (" : "  SBAS system (")
                      .Hex(ulSystem)
                      .Text(")"));
        const std::string_view svSystem = ulSystem == 1 ? "GLONASS" : "SBAS";
        TextValue("system", svSystem.data(), svSystem.size());
        WriteText("  !!! not implemented !!!");
        return;
    }
    if (ulSystem != 0) {
        WriteLine(Line().Text("  error: unknown satellite system ").Hex(ulSystem));
        return;
    }
    WriteLine(Line().Text("  NAVSTAR GPS system (").Hex(ulSystem).Text(")"));
    TextValue("system", "GPS", 3);
    WriteLine(Line().Text("  satellite number = ").Signed((bySatelliteID & 0x1f) + 1));
    Value("prn", (bySatelliteID & 0x1fu) + 1);

    uint16_t usGpsWeek = 0;
    if (!ReadField(stMessage, 2, &usGpsWeek)) {
        return;
    }
    WriteLine(Line().Text("  GPS week = ").Signed(usGpsWeek));
    Value("week", usGpsWeek);

    for (const SEphemerisField& stField : g_astEphemerisFields) {
        CTextLine oLine = Line();
        oLine.Text(stField.svPrefix);
        if (stField.eType == EField::Double) {
            double dValue = 0.0;
            if (!ReadField(stMessage, 8, &dValue)) {
                return;
            }
            oLine.Exponent(dValue);
            RealValue(stField.pszName, dValue);
        } else if (stField.eType == EField::Float) {
            float fValue = 0.0F;
            if (!ReadField(stMessage, 4, &fValue)) {
                return;
            }
            oLine.Exponent(fValue);
            RealValue(stField.pszName, fValue);
        } else {
            int32_t iValue = 0;
            if (!ReadField(stMessage, 4, &iValue)) {
                return;
            }
            oLine.Signed(iValue);
            SignedValue(stField.pszName, iValue);
            if (stField.pszAlsoName != nullptr) {
                SignedValue(stField.pszAlsoName, iValue);
            }
        }
        WriteLine(oLine.Text(stField.svSuffix));
    }

    uint16_t usCodedValue = 0;
    if (!ReadField(stMessage, 2, &usCodedValue)) {
        return;
    }
    WriteLine(Line().Text("  SV health coded value = 0x").Hex(usCodedValue & 0x3fu));
    Value("health", usCodedValue & 0x3fu);
    WriteLine(Line().Text("  reserved bits = 0x").Hex(usCodedValue & 0xffc0u));
    Value("health_reserved_bits", usCodedValue & 0xffc0u);
    uint16_t usRemainingPieces = 0;
    if (!ReadField(stMessage, 2, &usRemainingPieces)) {
        return;
    }
    WriteLine(Line().Text("  three remaining pieces = 0x").Hex(usRemainingPieces));
    Value("remaining_pieces", usRemainingPieces);
}
