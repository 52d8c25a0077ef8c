// SPDX-License-Identifier: BSD-2-Clause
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
    // The value's name for the listener; the same parameter has the same name in every system.
    const char* pszName;
    // A second name where the record gives one value for two (toc = toe).
    const char* pszAlsoName = nullptr;
};

namespace {

constexpr std::string_view kSemicircleRate = " [semicircles/second]";

// The Kepler set shared by the Galileo, BeiDou, QZSS and IRNSS ephemerides, from M0 to i dot.
constexpr SNavField g_astKepler[] = {
    {ENavFieldType::Double, "  M0, mean anomaly at reference time = ", " [radians]", "m0_rad"},
    {ENavFieldType::Double, "  e, eccentricity = ", "", "eccentricity"},
    {ENavFieldType::Double, "  sqrt A, square root of semi-major axis = ", " [meters^0.5]",
     "sqrt_a_m05"},
    {ENavFieldType::Float, "  Cic, inclination cosine harmonic = ", " [radians]", "cic_rad"},
    {ENavFieldType::Float, "  Crc, radius cosine harmonic = ", " [meters]", "crc_m"},
    {ENavFieldType::Float, "  Cis, inclination sine harmonic = ", " [radians]", "cis_rad"},
    {ENavFieldType::Float, "  Crs, radius sine harmonic = ", " [meters]", "crs_m"},
    {ENavFieldType::Float, "  Cuc, latitude cosine harmonic = ", " [radians]", "cuc_rad"},
    {ENavFieldType::Float, "  Cus, latitude sine harmonic = ", " [radians]", "cus_rad"},
    {ENavFieldType::Double, "  OMEGA0, longitude of ascending node = ", " [radians]", "omega0_rad"},
    {ENavFieldType::Double, "  omega, argument of perigee = ", " [radians]", "omega_rad"},
    {ENavFieldType::Double, "  i0, inclination at reference time = ", " [radians]", "i0_rad"},
    {ENavFieldType::Float, "  OMEGA dot, rate of right ascension = ", kSemicircleRate,
     "omega_dot_semicircles_s"},
    {ENavFieldType::Float, "  i dot, rate of inclination = ", kSemicircleRate,
     "i_dot_semicircles_s"},
};

// Position, velocity and acceleration of GLONASS (PZ-90) and SBAS (WGS 84).
constexpr SNavField g_astStateVector[] = {
    {ENavFieldType::Double, "  x position = ", " [km]", "x_km"},
    {ENavFieldType::Double, "  x velocity = ", " [km/s]", "vx_km_s"},
    {ENavFieldType::Double, "  x acceleration = ", " [km/s^2]", "ax_km_s2"},
    {ENavFieldType::Double, "  y position = ", " [km]", "y_km"},
    {ENavFieldType::Double, "  y velocity = ", " [km/s]", "vy_km_s"},
    {ENavFieldType::Double, "  y acceleration = ", " [km/s^2]", "ay_km_s2"},
    {ENavFieldType::Double, "  z position = ", " [km]", "z_km"},
    {ENavFieldType::Double, "  z velocity = ", " [km/s]", "vz_km_s"},
    {ENavFieldType::Double, "  z acceleration = ", " [km/s^2]", "az_km_s2"},
};

constexpr SNavField g_astGlonass[] = {
    {ENavFieldType::SatelliteMinus1, "  slot number = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  day number = ", "", "day_number"},
    {ENavFieldType::Unsigned32, "  tb, time of day (GLONASS time) = ", " [seconds]", "tb_s"},
    {ENavFieldType::Double, "  clock bias (-tauN) = ", " [seconds]", "minus_tau_n_s"},
    {ENavFieldType::Double, "  gammaN, relative frequency bias = ", "", "gamma_n"},
    {ENavFieldType::Unsigned32, "  tk, time of frame (GLONASS time) = ", " [seconds]", "tk_s"},
};
constexpr SNavField g_astGlonassTail[] = {
    {ENavFieldType::Hex8, "  health flags (bit 0: Bn) = 0x", "", "health_flags"},
    {ENavFieldType::Signed8, "  frequency channel number = ", "", "frequency_channel"},
    {ENavFieldType::Unsigned8, "  En, age of information = ", " [days]", "age_days"},
    {ENavFieldType::Unsigned8, "  GPS-UTC leap seconds = ", " [seconds]", "leap_seconds"},
    {ENavFieldType::Double, "  tauGPS, GPS-GLONASS time difference = ", " [seconds]", "tau_gps_s"},
    {ENavFieldType::Double, "  delta tauN, L1-L2 group delay difference = ", " [seconds]",
     "delta_tau_n_s"},
};

constexpr SNavField g_astSbas[] = {
    {ENavFieldType::Satellite, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  GPS week = ", "", "week"},
    {ENavFieldType::Unsigned32, "  t0, time of week = ", " [seconds]", "t0_s"},
    {ENavFieldType::Double, "  agf0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Float, "  agf1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Unsigned32, "  time of message = ", " [seconds]", "tow_s"},
};
constexpr SNavField g_astSbasTail[] = {
    {ENavFieldType::Hex8, "  SV health = 0x", "", "health"},
    {ENavFieldType::Unsigned8, "  URA index = ", "", "ura_index"},
    {ENavFieldType::Unsigned8, "  IODN, issue of data navigation = ", "", "iodn"},
};

constexpr SNavField g_astGalileo[] = {
    {ENavFieldType::SatelliteMinus1, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  GAL week = ", "", "week"},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]", "tow_s"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]", "toe_s"},
    {ENavFieldType::Float, "  BGD E5a/E1 = ", " [seconds]", "bgd_e5a_e1_s"},
    {ENavFieldType::Float, "  BGD E5b/E1 = ", " [seconds]", "bgd_e5b_e1_s"},
    {ENavFieldType::Signed32, "  IODnav, issue of data = ", "", "iodnav"},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]", "af2_s_s2"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate,
     "delta_n_semicircles_s"},
};
constexpr SNavField g_astGalileoTail[] = {
    {ENavFieldType::Float, "  SISA, signal in space accuracy = ", " [meters]", "sisa_m"},
    {ENavFieldType::Hex16, "  SV health = 0x", "", "health"},
    {ENavFieldType::Hex16, "  data sources = 0x", "", "data_sources"},
};

// The upgraded form adds the clock time and holds af0 in double precision; its tail is
// the same.
constexpr SNavField g_astGalileoUpgraded[] = {
    {ENavFieldType::SatelliteMinus1, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  GAL week = ", "", "week"},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]", "tow_s"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]", "toc_s"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]", "toe_s"},
    {ENavFieldType::Float, "  BGD E5a/E1 = ", " [seconds]", "bgd_e5a_e1_s"},
    {ENavFieldType::Float, "  BGD E5b/E1 = ", " [seconds]", "bgd_e5b_e1_s"},
    {ENavFieldType::Signed32, "  IODnav, issue of data = ", "", "iodnav"},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]", "af2_s_s2"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Double, "  af0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate,
     "delta_n_semicircles_s"},
};

constexpr SNavField g_astBeiDou[] = {
    {ENavFieldType::Satellite, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  BDT week = ", "", "week"},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]", "tow_s"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]", "toc_s"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]", "toe_s"},
    {ENavFieldType::Float, "  a2, clock drift rate = ", " [seconds/second^2]", "af2_s_s2"},
    {ENavFieldType::Float, "  a1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Float, "  a0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate,
     "delta_n_semicircles_s"},
};
constexpr SNavField g_astBeiDouTail[] = {
    {ENavFieldType::BeiDouFlags1, "  flags 1 = 0x", "", "flags_1"},
    {ENavFieldType::BeiDouFlags2, "  flags 2 = 0x", "", "flags_2"},
};

constexpr SNavField g_astQzss[] = {
    {ENavFieldType::Satellite, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  GPS week = ", "", "week"},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]", "tow_s"},
    {ENavFieldType::Signed32, "  toc, time of clock = time of ephemeris = ", " [seconds]", "toc_s",
     "toe_s"},
    {ENavFieldType::Float, "  TGD, group delay = ", " [seconds]", "tgd_s"},
    {ENavFieldType::Signed32, "  IODC, issue of data, clock = ", "", "iodc"},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]", "af2_s_s2"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Signed32, "  IODE, issue of data, ephemeris = ", "", "iode"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate,
     "delta_n_semicircles_s"},
};
constexpr SNavField g_astQzssTail[] = {
    {ENavFieldType::Float, "  URA, user range accuracy = ", " [decimeters]", "ura_dm"},
    {ENavFieldType::Hex16, "  SV health = 0x", "", "health"},
    {ENavFieldType::Hex16, "  flags (bit 0: fit interval) = 0x", "", "flags"},
};

constexpr SNavField g_astIrnss[] = {
    {ENavFieldType::Satellite, "  PRN = ", "", "prn"},
    {ENavFieldType::Unsigned16, "  IRNSS week = ", "", "week"},
    {ENavFieldType::Signed32, "  ToW, time of week (time of message) = ", " [seconds]", "tow_s"},
    {ENavFieldType::Signed32, "  toc, time of clock = ", " [seconds]", "toc_s"},
    {ENavFieldType::Signed32, "  toe, time of ephemeris = ", " [seconds]", "toe_s"},
    {ENavFieldType::Float, "  af2, clock drift rate = ", " [seconds/second^2]", "af2_s_s2"},
    {ENavFieldType::Float, "  af1, clock drift = ", " [seconds/second]", "af1_s_s"},
    {ENavFieldType::Float, "  af0, clock bias = ", " [seconds]", "af0_s"},
    {ENavFieldType::Float, "  delta n, mean motion difference = ", kSemicircleRate,
     "delta_n_semicircles_s"},
};
constexpr SNavField g_astIrnssTail[] = {
    {ENavFieldType::IrnssFlags, "  flags = 0x", "", "flags"},
    {ENavFieldType::IrnssIodec, "  IODEC and TGD = 0x", "", "iodec_and_tgd"},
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
    // The system as the listener hears it.
    std::string_view svSystemName;
    SNavSpan astSpans[3];
};

constexpr SNavLayout g_astLayouts[] = {
    {0x02,
     "  subrecord 0x02",
     "  GLONASS ephemeris",
     "GLONASS",
     {Span(g_astGlonass), Span(g_astStateVector), Span(g_astGlonassTail)}},
    {0x03,
     "  subrecord 0x03",
     "  SBAS ephemeris",
     "SBAS",
     {Span(g_astSbas), Span(g_astStateVector), Span(g_astSbasTail)}},
    {0x04,
     "  subrecord 0x04",
     "  Galileo ephemeris",
     "Galileo",
     {Span(g_astGalileo), Span(g_astKepler), Span(g_astGalileoTail)}},
    {0x05,
     "  subrecord 0x05",
     "  BeiDou ephemeris",
     "BeiDou",
     {Span(g_astBeiDou), Span(g_astKepler), Span(g_astBeiDouTail)}},
    {0x06,
     "  subrecord 0x06",
     "  QZSS ephemeris",
     "QZSS",
     {Span(g_astQzss), Span(g_astKepler), Span(g_astQzssTail)}},
    {0x07,
     "  subrecord 0x07",
     "  IRNSS ephemeris",
     "IRNSS",
     {Span(g_astIrnss), Span(g_astKepler), Span(g_astIrnssTail)}},
    {0x14,
     "  subrecord 0x14",
     "  Galileo ephemeris (upgraded)",
     "Galileo",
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
    WriteLine(Line().Text(pstLayout->svSubrecord));
    if (!ValuesFollow()) {
        return true;
    }
    WriteLine(Line().Text(pstLayout->svSystem));
    TextValue("system", pstLayout->svSystemName.data(), pstLayout->svSystemName.size());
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
                Value(stField.pszName, ulRaw);
                break;
            case ENavFieldType::Signed8:
                oLine.Text(stField.svPrefix).Signed(static_cast<int8_t>(ulRaw));
                SignedValue(stField.pszName, static_cast<int8_t>(ulRaw));
                break;
            case ENavFieldType::Signed32:
                oLine.Text(stField.svPrefix).Signed(static_cast<int32_t>(ulRaw));
                SignedValue(stField.pszName, static_cast<int32_t>(ulRaw));
                if (stField.pszAlsoName != nullptr) {
                    SignedValue(stField.pszAlsoName, static_cast<int32_t>(ulRaw));
                }
                break;
            case ENavFieldType::Float: {
                float fValue = 0.0F;
                std::memcpy(&fValue, &ui64Raw, sizeof fValue);
                oLine.Text(stField.svPrefix).Exponent(fValue);
                RealValue(stField.pszName, fValue);
                break;
            }
            case ENavFieldType::Double: {
                double dValue = 0.0;
                std::memcpy(&dValue, &ui64Raw, sizeof dValue);
                oLine.Text(stField.svPrefix).Exponent(dValue);
                RealValue(stField.pszName, dValue);
                break;
            }
            case ENavFieldType::SatelliteMinus1:
            case ENavFieldType::Satellite: {
                WriteLine(Line().Text("  satellite ID = ").Signed(ulRaw));
                Value("satellite_id", ulRaw);
                const uint32_t ulPrn =
                    ulRaw + (stField.eType == ENavFieldType::SatelliteMinus1 ? 1 : 0);
                oLine.Text(stField.svPrefix).Signed(ulPrn);
                Value(stField.pszName, ulPrn);
                break;
            }
            default:
                oLine.Text(stField.svPrefix).Hex(ulRaw);
                Value(stField.pszName, ulRaw);
                break;
        }
        WriteLine(oLine.Text(stField.svSuffix));

        // Packed fields: one line for each part.
        if (stField.eType == ENavFieldType::BeiDouFlags1) {
            WriteLine(Line().Text("  SatH1, health = ").Unsigned(ulRaw & 0x1u));
            Value("health", ulRaw & 0x1u);
            WriteLine(Line().Text("  AODC, age of data, clock = ").Unsigned((ulRaw >> 1) & 0x1fu));
            Value("aodc", (ulRaw >> 1) & 0x1fu);
            WriteLine(
                Line().Text("  AODE, age of data, ephemeris = ").Unsigned((ulRaw >> 6) & 0x1fu));
            Value("aode", (ulRaw >> 6) & 0x1fu);
            WriteLine(Line()
                          .Text("  navigation message type (1: IGSO/MEO, 2: GEO) = ")
                          .Unsigned((ulRaw >> 11) & 0x7u));
            Value("message_type", (ulRaw >> 11) & 0x7u);
        } else if (stField.eType == ENavFieldType::BeiDouFlags2) {
            WriteLine(Line().Text("  URA index = ").Unsigned(ulRaw & 0xfu));
            Value("ura_index", ulRaw & 0xfu);
            const double dTgd1 = BeiDouGroupDelay(ulRaw >> 4);
            WriteLine(Line().Text("  TGD1, B1 group delay = ").Exponent(dTgd1).Text(" [seconds]"));
            RealValue("tgd1_s", dTgd1);
            const double dTgd2 = BeiDouGroupDelay(ulRaw >> 14);
            WriteLine(Line().Text("  TGD2, B2 group delay = ").Exponent(dTgd2).Text(" [seconds]"));
            RealValue("tgd2_s", dTgd2);
            WriteLine(
                Line()
                    .Text("  message source (1: B1I, 2: B1Q, 3: B2I, 4: B2Q, 5: B3I, 6: B3Q) = ")
                    .Unsigned((ulRaw >> 25) & 0x7fu));
            Value("message_source", (ulRaw >> 25) & 0x7fu);
        } else if (stField.eType == ENavFieldType::IrnssFlags) {
            WriteLine(Line().Text("  URA index = ").Unsigned(ulRaw & 0xfu));
            Value("ura_index", ulRaw & 0xfu);
            WriteLine(Line().Text("  L5 health = ").Unsigned((ulRaw >> 4) & 0x1u));
            Value("l5_health", (ulRaw >> 4) & 0x1u);
            WriteLine(Line().Text("  S health = ").Unsigned((ulRaw >> 5) & 0x1u));
            Value("s_health", (ulRaw >> 5) & 0x1u);
        } else if (stField.eType == ENavFieldType::IrnssIodec) {
            WriteLine(Line().Text("  IODEC, issue of data = ").Unsigned(ulRaw & 0xffu));
            Value("iodec", ulRaw & 0xffu);
            // The high byte is the group delay in units of 2^-31 s, signed.
            const auto iTgd = static_cast<int8_t>(static_cast<uint8_t>(ulRaw >> 8));
            const double dTgd = static_cast<double>(iTgd) / 2147483648.0;
            WriteLine(Line().Text("  TGD, group delay = ").Exponent(dTgd).Text(" [seconds]"));
            RealValue("tgd_s", dTgd);
        }
    }
    return true;
}
