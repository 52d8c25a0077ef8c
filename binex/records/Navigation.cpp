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
};

// Sub-record 0x01 after the satellite ID and the GPS week, in stored order.
constexpr SEphemerisField g_astEphemerisFields[] = {
    {EField::Int32, "  ToW (time of week/time of message) = ", " [seconds]"},
    {EField::Int32, "  ToC (time of clock = time of ephemeris) = ", " [seconds]"},
    {EField::Float, "  TGD = ", " [seconds]"},
    {EField::Int32, "  IODC (issue if data, clock) = ", ""},
    {EField::Float, "  af2, SV clock drift rate, in seconds/second^2 = ", ""},
    {EField::Float, "  af1, SV clock drift rate, in seconds/second = ", ""},
    {EField::Float, "  af0, SV clock bias, in seconds = ", ""},
    {EField::Int32, "  IODE (issue if data, ephemeris) = ", ""},
    {EField::Float, "  delta n in semicircles/second = ", " [x 3.14 to obtain radians/sec]"},
    {EField::Double, "  M0, mean anomaly at reference time, in radians = ", ""},
    {EField::Double, "  e, eccentricity = ", ""},
    {EField::Double, "  sqrt a, square root of semi-major axis, in meters^0.5 = ", ""},
    {EField::Float, "  Cic pertubation harmonic, in radians = ", ""},
    {EField::Float, "  Crc pertubation harmonic, in meterss = ", ""},
    {EField::Float, "  Cis pertubation harmonic, in radians = ", ""},
    {EField::Float, "  Crs pertubation harmonic, in meters = ", ""},
    {EField::Float, "  Cuc pertubation harmonic, in radians = ", ""},
    {EField::Float, "  Cus pertubation harmonic, in radians = ", ""},
    {EField::Double, "  OMEGA0, lon. of asc. node, in radians = ", ""},
    {EField::Double, "  omega, arg. of perigee, in radians = ", ""},
    {EField::Double, "  i0, inclination at reference time, in radians = ", ""},
    {EField::Float, "  OMEGA dot, rate of right asc., in semicirles/second = ", ""},
    {EField::Float, "  i dot, rate of inclination, in semicirles/second = ", ""},
    {EField::Float, "  nominal URA (user range accuracy) value, in decimeters = ", ""},
};

}  // namespace

void CBinexDecoder::DecodeNavigation(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage stMessage{pbyMessage, pbyMessage + ulMessageLength};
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
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord).Get());
        return;
    }
    WriteText("  subrecord 0x01");
    if (m_bShowValues == 0) {
        return;
    }

    uint8_t bySatelliteID = 0;
    if (!ReadField(stMessage, 1, &bySatelliteID)) {
        return;
    }
    WriteLine(Line().Text("  satellite ID = ").Signed(bySatelliteID).Get());
    const uint32_t ulSystem = bySatelliteID >> 5;
    if (ulSystem == 1 || ulSystem == 2) {
        WriteLine(Line()
                      .Text(ulSystem == 1 ? "  GLONASS system (" : "  SBAS system (")
                      .Hex(ulSystem)
                      .Text(")")
                      .Get());
        WriteText("  !!! not implemented !!!");
        return;
    }
    if (ulSystem != 0) {
        WriteLine(Line().Text("  error: unknown satellite system ").Hex(ulSystem).Get());
        return;
    }
    WriteLine(Line().Text("  NAVSTAR GPS system (").Hex(ulSystem).Text(")").Get());
    WriteLine(Line().Text("  satellite number = ").Signed((bySatelliteID & 0x1f) + 1).Get());

    uint16_t usGpsWeek = 0;
    if (!ReadField(stMessage, 2, &usGpsWeek)) {
        return;
    }
    WriteLine(Line().Text("  GPS week = ").Signed(usGpsWeek).Get());

    for (const SEphemerisField& stField : g_astEphemerisFields) {
        CTextLine oLine = Line();
        oLine.Text(stField.svPrefix);
        if (stField.eType == EField::Double) {
            double dValue = 0.0;
            if (!ReadField(stMessage, 8, &dValue)) {
                return;
            }
            oLine.Exponent(dValue);
        } else if (stField.eType == EField::Float) {
            float fValue = 0.0F;
            if (!ReadField(stMessage, 4, &fValue)) {
                return;
            }
            oLine.Exponent(fValue);
        } else {
            int32_t iValue = 0;
            if (!ReadField(stMessage, 4, &iValue)) {
                return;
            }
            oLine.Signed(iValue);
        }
        WriteLine(oLine.Text(stField.svSuffix).Get());
    }

    uint16_t usCodedValue = 0;
    if (!ReadField(stMessage, 2, &usCodedValue)) {
        return;
    }
    WriteLine(Line().Text("  SV health coded value = 0x").Hex(usCodedValue & 0x3fu).Get());
    WriteLine(Line().Text("  reserved bits = 0x").Hex(usCodedValue & 0xffc0u).Get());
    uint16_t usRemainingPieces = 0;
    if (!ReadField(stMessage, 2, &usRemainingPieces)) {
        return;
    }
    WriteLine(Line().Text("  three remaining pieces = 0x").Hex(usRemainingPieces).Get());
}
