// Record 0x01: the decoded ephemerides of GLONASS, SBAS, Galileo, BeiDou, QZSS and IRNSS.
// Each field is shown as stored, with its unit; no scale factor is applied.
#include <cstring>
#include <string_view>

#include "BinexDecoder.h"

enum class ENavFieldType {
    Unsigned8,
    Signed8,
    Unsigned16,
    Unsigned32,
    Signed32,
    Float,
    Double,
    Hex8,
    Hex16,
    SatelliteMinus1,  // the satellite byte holds the PRN or slot minus 1
    Satellite,        // the satellite byte holds the PRN itself
    BeiDouFlags1,
    BeiDouFlags2,
    IrnssFlags,
    IrnssIodec,
};

struct SNavField {
    ENavFieldType eType;
    std::string_view svPrefix;
    std::string_view svSuffix;
};

namespace {

constexpr std::string_view kSemicircleRate = " [semicircles/second]";

// The Kepler set shared by the Galileo, BeiDou, QZSS and IRNSS ephemerides, from M0 to i dot.
constexpr SNavField g_astKepler[] = {
    {ENavFieldType::Double, "  M0, mean anomaly at reference time = ", " [radians]"},
    {ENavFieldType::Double, "  e, eccentricity = ", ""},
    {ENavFieldType::Double, "  sqrt A, square root of semi-major axis = ", " [meters^0.5]"},
    {ENavFieldType::Float, "  Cic, inclination cosine harmonic = ", " [radians]"},
    {ENavFieldType::Float, "  Crc, radius cosine harmonic = ", " [meters]"},
    {ENavFieldType::Float, "  Cis, inclination sine harmonic = ", " [radians]"},
    {ENavFieldType::Float, "  Crs, radius sine harmonic = ", " [meters]"},
    {ENavFieldType::Float, "  Cuc, latitude cosine harmonic = ", " [radians]"},
    {ENavFieldType::Float, "  Cus, latitude sine harmonic = ", " [radians]"},
    {ENavFieldType::Double, "  OMEGA0, longitude of ascending node = ", " [radians]"},
    {ENavFieldType::Double, "  omega, argument of perigee = ", " [radians]"},
    {ENavFieldType::Double, "  i0, inclination at reference time = ", " [radians]"},
    {ENavFieldType::Float, "  OMEGA dot, rate of right ascension = ", kSemicircleRate},
    {ENavFieldType::Float, "  i dot, rate of inclination = ", kSemicircleRate},
};

// Position, velocity and acceleration of GLONASS (PZ-90) and SBAS (WGS 84).
constexpr SNavField g_astStateVector[] = {
    {ENavFieldType::Double, "  x position = ", " [km]"},
    {ENavFieldType::Double, "  x velocity = ", " [km/s]"},
    {ENavFieldType::Double, "  x acceleration = ", " [km/s^2]"},
    {ENavFieldType::Double, "  y position = ", " [km]"},
    {ENavFieldType::Double, "  y velocity = ", " [km/s]"},
    {ENavFieldType::Double, "  y acceleration = ", " [km/s^2]"},
    {ENavFieldType::Double, "  z position = ", " [km]"},
    {ENavFieldType::Double, "  z velocity = ", " [km/s]"},
    {ENavFieldType::Double, "  z acceleration = ", " [km/s^2]"},
};

constexpr SNavField g_astGlonass[] = {
    {ENavFieldType::SatelliteMinus1, "  slot number = ", ""},
    {ENavFieldType::Unsigned16, "  day number = ", ""},
    {ENavFieldType::Unsigned32, "  tb, time of day (GLONASS time) = ", " [seconds]"},
    {ENavFieldType::Double, "  clock bias (-tauN) = ", " [seconds]"},
    {ENavFieldType::Double, "  gammaN, relative frequency bias = ", ""},
    {ENavFieldType::Unsigned32, "  tk, time of frame (GLONASS time) = ", " [seconds]"},
};
constexpr SNavField g_astGlonassTail[] = {
    {ENavFieldType::Hex8, "  health flags (bit 0: Bn) = 0x", ""},
    {ENavFieldType::Signed8, "  frequency channel number = ", ""},
    {ENavFieldType::Unsigned8, "  En, age of information = ", " [days]"},
    {ENavFieldType::Unsigned8, "  GPS-UTC leap seconds = ", " [seconds]"},
    {ENavFieldType::Double, "  tauGPS, GPS-GLONASS time difference = ", " [seconds]"},
    {ENavFieldType::Double, "  delta tauN, L1-L2 group delay difference = ", " [seconds]"},
};

constexpr SNavField g_astSbas[] = {
    {ENavFieldType::Satellite, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  GPS week = ", ""},
    {ENavFieldType::Unsigned32, "  t0, time of week = ", " [seconds]"},
    {ENavFieldType::Double, "  agf0, clock bias = ", " [seconds]"},
    {ENavFieldType::Float, "  agf1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Unsigned32, "  time of message = ", " [seconds]"},
};
constexpr SNavField g_astSbasTail[] = {
    {ENavFieldType::Hex8, "  SV health = 0x", ""},
    {ENavFieldType::Unsigned8, "  URA index = ", ""},
    {ENavFieldType::Unsigned8, "  IODN, issue of data navigation = ", ""},
};

constexpr SNavField g_astGalileo[] = {
    {ENavFieldType::SatelliteMinus1, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  GAL week = ", ""},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]"},
    {ENavFieldType::Float, "  BGD E5a/E1 = ", " [seconds]"},
    {ENavFieldType::Float, "  BGD E5b/E1 = ", " [seconds]"},
    {ENavFieldType::Signed32, "  IODnav, issue of data = ", ""},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate},
};
constexpr SNavField g_astGalileoTail[] = {
    {ENavFieldType::Float, "  SISA, signal in space accuracy = ", " [meters]"},
    {ENavFieldType::Hex16, "  SV health = 0x", ""},
    {ENavFieldType::Hex16, "  data sources = 0x", ""},
};

// The upgraded form adds the clock time and holds af0 in double precision; its tail is
// the same.
constexpr SNavField g_astGalileoUpgraded[] = {
    {ENavFieldType::SatelliteMinus1, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  GAL week = ", ""},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]"},
    {ENavFieldType::Float, "  BGD E5a/E1 = ", " [seconds]"},
    {ENavFieldType::Float, "  BGD E5b/E1 = ", " [seconds]"},
    {ENavFieldType::Signed32, "  IODnav, issue of data = ", ""},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Double, "  af0, clock bias = ", " [seconds]"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate},
};

constexpr SNavField g_astBeiDou[] = {
    {ENavFieldType::Satellite, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  BDT week = ", ""},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]"},
    {ENavFieldType::Float, "  a2, clock drift rate = ", " [seconds/second^2]"},
    {ENavFieldType::Float, "  a1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Float, "  a0, clock bias = ", " [seconds]"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate},
};
constexpr SNavField g_astBeiDouTail[] = {
    {ENavFieldType::BeiDouFlags1, "  flags 1 = 0x", ""},
    {ENavFieldType::BeiDouFlags2, "  flags 2 = 0x", ""},
};

constexpr SNavField g_astQzss[] = {
    {ENavFieldType::Satellite, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  GPS week = ", ""},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toc, time of clock = time of ephemeris = ", " [seconds]"},
    {ENavFieldType::Float, "  TGD, group delay = ", " [seconds]"},
    {ENavFieldType::Signed32, "  IODC, issue of data, clock = ", ""},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]"},
    {ENavFieldType::Signed32, "  IODE, issue of data, ephemeris = ", ""},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate},
};
constexpr SNavField g_astQzssTail[] = {
    {ENavFieldType::Float, "  URA, user range accuracy = ", " [decimeters]"},
    {ENavFieldType::Hex16, "  SV health = 0x", ""},
    {ENavFieldType::Hex16, "  flags (bit 0: fit interval) = 0x", ""},
};

constexpr SNavField g_astIrnss[] = {
    {ENavFieldType::Satellite, "  PRN = ", ""},
    {ENavFieldType::Unsigned16, "  IRNSS week = ", ""},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]"},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate},
};
constexpr SNavField g_astIrnssTail[] = {
    {ENavFieldType::IrnssFlags, "  flags = 0x", ""},
    {ENavFieldType::IrnssIodec, "  IODEC and TGD = 0x", ""},
};

struct SNavSpan {
    const SNavField* pstFields;
    size_t nFields;
};

template <size_t N>
constexpr SNavSpan Span(const SNavField (&astFields)[N]) {
    return {astFields, N};
}

// The fields of one sub-record in stored order: its own head, the shared middle, its own tail.
struct SNavLayout {
    uint8_t bySubrecord;
    std::string_view svSubrecord;
    std::string_view svSystem;
    SNavSpan astSpans[3];
};

constexpr SNavLayout g_astLayouts[] = {
    {0x02,
     "  subrecord 0x02",
     "  GLONASS ephemeris",
     {Span(g_astGlonass), Span(g_astStateVector), Span(g_astGlonassTail)}},
    {0x03,
     "  subrecord 0x03",
     "  SBAS ephemeris",
     {Span(g_astSbas), Span(g_astStateVector), Span(g_astSbasTail)}},
    {0x04,
     "  subrecord 0x04",
     "  Galileo ephemeris",
     {Span(g_astGalileo), Span(g_astKepler), Span(g_astGalileoTail)}},
    {0x05,
     "  subrecord 0x05",
     "  BeiDou ephemeris",
     {Span(g_astBeiDou), Span(g_astKepler), Span(g_astBeiDouTail)}},
    {0x06,
     "  subrecord 0x06",
     "  QZSS ephemeris",
     {Span(g_astQzss), Span(g_astKepler), Span(g_astQzssTail)}},
    {0x07,
     "  subrecord 0x07",
     "  IRNSS ephemeris",
     {Span(g_astIrnss), Span(g_astKepler), Span(g_astIrnssTail)}},
    {0x14,
     "  subrecord 0x14",
     "  Galileo ephemeris (upgraded)",
     {Span(g_astGalileoUpgraded), Span(g_astKepler), Span(g_astGalileoTail)}},
};

const SNavLayout* FindLayout(uint8_t bySubrecord) {
    for (const SNavLayout& stLayout : g_astLayouts) {
        if (stLayout.bySubrecord == bySubrecord) {
            return &stLayout;
        }
    }
    return nullptr;
}

// BeiDou group delays: 10 bits in 0.1 ns, bit 9 the sign, a negative value stored inverted.
double BeiDouGroupDelay(uint32_t ulBits) {
    ulBits &= 0x3ffu;
    if (ulBits & 0x200u) {
        return -1e-10 * static_cast<double>(~ulBits & 0x1ffu);
    }
    return 1e-10 * static_cast<double>(ulBits & 0x1ffu);
}

uint32_t FieldWidth(ENavFieldType eType) {
    switch (eType) {
        case ENavFieldType::Unsigned16:
        case ENavFieldType::Hex16:
        case ENavFieldType::BeiDouFlags1:
        case ENavFieldType::IrnssIodec:
            return 2;
        case ENavFieldType::Unsigned32:
        case ENavFieldType::Signed32:
        case ENavFieldType::Float:
        case ENavFieldType::BeiDouFlags2:
            return 4;
        case ENavFieldType::Double:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

bool CBinexDecoder::DecodeSystemEphemeris(uint8_t bySubrecord, SMessage& stMessage) {
    const SNavLayout* pstLayout = FindLayout(bySubrecord);
    if (pstLayout == nullptr) {
        return false;
    }
    WriteLine(Line().Text(pstLayout->svSubrecord).Get());
    if (m_bShowValues == 0) {
        return true;
    }
    WriteLine(Line().Text(pstLayout->svSystem).Get());
    for (const SNavSpan& stSpan : pstLayout->astSpans) {
        for (size_t i = 0; i < stSpan.nFields; ++i) {
            if (!DecodeEphemerisField(&stSpan.pstFields[i], stMessage)) {
                return true;
            }
        }
    }
    return true;
}

bool CBinexDecoder::DecodeEphemerisField(const SNavField* pstField, SMessage& stMessage) {
    {
        const SNavField& stField = *pstField;
        // Wide enough for every width; the readers fill the low bytes first.
        uint64_t ui64Raw = 0;
        if (!ReadField(stMessage, FieldWidth(stField.eType), &ui64Raw)) {
            return false;
        }
        const auto ulRaw = static_cast<uint32_t>(ui64Raw);
        CTextLine oLine = Line();
        switch (stField.eType) {
            case ENavFieldType::Unsigned8:
            case ENavFieldType::Unsigned16:
            case ENavFieldType::Unsigned32:
                oLine.Text(stField.svPrefix).Unsigned(ulRaw);
                break;
            case ENavFieldType::Signed8:
                oLine.Text(stField.svPrefix).Signed(static_cast<int8_t>(ulRaw));
                break;
            case ENavFieldType::Signed32:
                oLine.Text(stField.svPrefix).Signed(static_cast<int32_t>(ulRaw));
                break;
            case ENavFieldType::Float: {
                float fValue = 0.0F;
                std::memcpy(&fValue, &ui64Raw, sizeof fValue);
                oLine.Text(stField.svPrefix).Exponent(fValue);
                break;
            }
            case ENavFieldType::Double: {
                double dValue = 0.0;
                std::memcpy(&dValue, &ui64Raw, sizeof dValue);
                oLine.Text(stField.svPrefix).Exponent(dValue);
                break;
            }
            case ENavFieldType::SatelliteMinus1:
            case ENavFieldType::Satellite:
                WriteLine(Line().Text("  satellite ID = ").Signed(ulRaw).Get());
                oLine.Text(stField.svPrefix)
                    .Signed(ulRaw + (stField.eType == ENavFieldType::SatelliteMinus1 ? 1 : 0));
                break;
            default:
                oLine.Text(stField.svPrefix).Hex(ulRaw);
                break;
        }
        WriteLine(oLine.Text(stField.svSuffix).Get());

        // Packed fields: one line for each part.
        if (stField.eType == ENavFieldType::BeiDouFlags1) {
            WriteLine(Line().Text("  SatH1, health = ").Unsigned(ulRaw & 0x1u).Get());
            WriteLine(
                Line().Text("  AODC, age of data, clock = ").Unsigned((ulRaw >> 1) & 0x1fu).Get());
            WriteLine(Line()
                          .Text("  AODE, age of data, ephemeris = ")
                          .Unsigned((ulRaw >> 6) & 0x1fu)
                          .Get());
            WriteLine(Line()
                          .Text("  navigation message type (1: IGSO/MEO, 2: GEO) = ")
                          .Unsigned((ulRaw >> 11) & 0x7u)
                          .Get());
        } else if (stField.eType == ENavFieldType::BeiDouFlags2) {
            WriteLine(Line().Text("  URA index = ").Unsigned(ulRaw & 0xfu).Get());
            WriteLine(Line()
                          .Text("  TGD1, B1 group delay = ")
                          .Exponent(BeiDouGroupDelay(ulRaw >> 4))
                          .Text(" [seconds]")
                          .Get());
            WriteLine(Line()
                          .Text("  TGD2, B2 group delay = ")
                          .Exponent(BeiDouGroupDelay(ulRaw >> 14))
                          .Text(" [seconds]")
                          .Get());
            WriteLine(
                Line()
                    .Text("  message source (1: B1I, 2: B1Q, 3: B2I, 4: B2Q, 5: B3I, 6: B3Q) = ")
                    .Unsigned((ulRaw >> 25) & 0x7fu)
                    .Get());
        } else if (stField.eType == ENavFieldType::IrnssFlags) {
            WriteLine(Line().Text("  URA index = ").Unsigned(ulRaw & 0xfu).Get());
            WriteLine(Line().Text("  L5 health = ").Unsigned((ulRaw >> 4) & 0x1u).Get());
            WriteLine(Line().Text("  S health = ").Unsigned((ulRaw >> 5) & 0x1u).Get());
        } else if (stField.eType == ENavFieldType::IrnssIodec) {
            WriteLine(Line().Text("  IODEC, issue of data = ").Unsigned(ulRaw & 0xffu).Get());
            // The high byte is the group delay in units of 2^-31 s, signed.
            const auto iTgd = static_cast<int8_t>(static_cast<uint8_t>(ulRaw >> 8));
            WriteLine(Line()
                          .Text("  TGD, group delay = ")
                          .Exponent(static_cast<double>(iTgd) / 2147483648.0)
                          .Text(" [seconds]")
                          .Get());
        }
    }
    return true;
}
