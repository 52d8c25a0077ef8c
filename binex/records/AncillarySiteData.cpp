// Record 0x7e: ancillary site data, meteorological values in mQRVT packing.
#include "BinexDecoder.h"

namespace {

constexpr const char* g_apszBitSet[7] = {
    "  bit 0 = 1: atmospheric pressure",
    "  bit 1 = 1: atmospheric temperature",
    "  bit 2 = 1: atmospheric relative humidity",
    "  bit 3 = 1: atmospheric integrated zenith dry delay",
    "  bit 4 = 1: atmospheric integrated zenith wet (water) delay",
    "  bit 5 = 1: atmospheric integrated zenith total delay",
    "  bit 6 = 1: (reserved)",
};
constexpr const char* g_apszBitClear[7] = {
    "  bit 0 = 0: no atmospheric pressure",
    "  bit 1 = 0: no atmospheric temperature",
    "  bit 2 = 0: atmospheric relative humidity",
    "  bit 3 = 0: no atmospheric integrated zenith dry delay",
    "  bit 4 = 0: no atmospheric integrated zenith wet (water) delay",
    "  bit 5 = 0: atmospheric integrated zenith total delay",
    "  bit 6 = 0: (reserved)",
};

struct SQuantityText {
    const char* pszValidPrefix;
    const char* pszValidSuffix;
    const char* pszInvalidPrefix;
    const char* pszInvalidSuffix;
};

constexpr SQuantityText g_astQuantities[6] = {
    {"  atmospheric pressure = ", " [/ 1000 = mbar] (mQRVT)",
     "  Error, no valid atmospheric pressure = ", " [/ 1000 = mbar](mQRVT)"},
    {"  atmospheric temperature = ",
     " [/ 100 = \xb0"
     "C] (mQRVT)",
     "  Error, no valid atmospheric temperature = ",
     " [/ 100 = \xb0"
     "C] (mQRVT)"},
    {"  atmospheric relative humidity = ", " [/ 10 = %] (mQRVT)",
     "  Error, no valid atmospheric relative humidity = ", " [/ 10 = %](mQRVT)"},
    {"  atmospheric integrated zenith dry delay = ", " [/ 10 = mm] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith dry delay = ", " [/ 10 = mm] (mQRVT)"},
    {"  atmospheric integrated zenith wet (water) delay = ", " [/ 10 = mm] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith wet (water) delay = ",
     " [/ 10 = mm] (mQRVT)"},
    {"  atmospheric integrated zenith total delay = ", " [/ 10 = %] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith total delay = ", " [/ 10 = %](mQRVT)"},
};

}  // namespace

void CBinexDecoder::DecodeAncillarySiteData(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    const uint8_t* const pbyEnd = pbyMessage + ulMessageLength;
    const uint8_t* pbyPosition = pbyMessage;
    auto Fits = [&](uint32_t ulWidth) {
        return ulWidth <= static_cast<uint32_t>(pbyEnd - pbyPosition);
    };

    if (!Fits(1)) {
        WriteMessageOverrun();
        return;
    }
    uint8_t bySubrecord = 0;
    m_oFieldReader.ReadBytes1(pbyPosition, &bySubrecord);
    pbyPosition += 1;
    if (bySubrecord != 0x00) {
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord).Get());
        return;
    }
    WriteText("  subrecord 0x00");
    if (m_bShowValues == 0) {
        return;
    }

    if (!Fits(4)) {
        WriteMessageOverrun();
        return;
    }
    uint32_t t = 0;
    m_oFieldReader.ReadBytes4(pbyPosition, &t);
    pbyPosition += 4;
    WriteGpsMinutes(t, false);
    if (!Fits(2)) {
        WriteMessageOverrun();
        return;
    }
    uint16_t usMilliseconds = 0;
    m_oFieldReader.ReadBytes2(pbyPosition, &usMilliseconds);
    pbyPosition += 2;
    WriteLine(Line()
                  .Text("timestamp additional number of milliseconds = ")
                  .Unsigned(usMilliseconds)
                  .Get());

    if (!Fits(1)) {
        WriteMessageOverrun();
        return;
    }
    uint8_t byFlags = 0;
    m_oFieldReader.ReadBytes1(pbyPosition, &byFlags);
    pbyPosition += 1;
    WriteLine(Line().Text("  first byte (observable types) = ").Signed(byFlags).Get());
    for (int iBit = 0; iBit < 7; ++iBit) {
        WriteLine(Line()
                      .Bytes((byFlags >> iBit) & 1 ? g_apszBitSet[iBit] : g_apszBitClear[iBit], 255)
                      .Get());
    }

    uint8_t byLastFlags = byFlags;
    while (byLastFlags & 0x80) {
        if (!Fits(1)) {
            WriteMessageOverrun();
            return;
        }
        m_oFieldReader.ReadBytes1(pbyPosition, &byLastFlags);
        pbyPosition += 1;
    }

    for (int iBit = 0; iBit < 6; ++iBit) {
        if (((byFlags >> iBit) & 1) == 0) {
            continue;
        }
        if (!Fits(1) || !Fits(CBinexFieldReader::PackedValueLength(
                            *pbyPosition, m_oFieldReader.IsLittleEndian()))) {
            WriteMessageOverrun();
            return;
        }
        uint32_t ulIndex = 0;
        int bValid = 1;
        const double dValue = m_oFieldReader.ReadPackedValue(pbyPosition, ulIndex, bValid);
        pbyPosition += ulIndex;
        const SQuantityText& stText = g_astQuantities[iBit];
        CTextLine oLine = Line();
        if (bValid) {
            oLine.Bytes(stText.pszValidPrefix, 255)
                .Fixed(dValue, 1)
                .Bytes(stText.pszValidSuffix, 255);
        } else {
            oLine.Bytes(stText.pszInvalidPrefix, 255)
                .Fixed(dValue, 1)
                .Bytes(stText.pszInvalidSuffix, 255);
        }
        WriteLine(oLine.Get());
    }
}
