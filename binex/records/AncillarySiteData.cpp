// SPDX-License-Identifier: BSD-2-Clause
// Record 0x7e: ancillary site data, meteorological values in mQRVT packing.
#include <string_view>

#include "BinexDecoder.h"

namespace {

constexpr std::string_view g_asvBitSet[7] = {
    "  bit 0 = 1: atmospheric pressure",
    "  bit 1 = 1: atmospheric temperature",
    "  bit 2 = 1: atmospheric relative humidity",
    "  bit 3 = 1: atmospheric integrated zenith dry delay",
    "  bit 4 = 1: atmospheric integrated zenith wet (water) delay",
    "  bit 5 = 1: atmospheric integrated zenith total delay",
    "  bit 6 = 1: (reserved)",
};
constexpr std::string_view g_asvBitClear[7] = {
    "  bit 0 = 0: no atmospheric pressure",
    "  bit 1 = 0: no atmospheric temperature",
    "  bit 2 = 0: atmospheric relative humidity",
    "  bit 3 = 0: no atmospheric integrated zenith dry delay",
    "  bit 4 = 0: no atmospheric integrated zenith wet (water) delay",
    "  bit 5 = 0: atmospheric integrated zenith total delay",
    "  bit 6 = 0: (reserved)",
};

struct SQuantityText {
    std::string_view svValidPrefix;
    std::string_view svValidSuffix;
    std::string_view svInvalidPrefix;
    std::string_view svInvalidSuffix;
    // The listener hears the value in the unit its name ends in: the shown value / dDivisor.
    const char* pszName;
    double dDivisor;
};

constexpr SQuantityText g_astQuantities[6] = {
    {"  atmospheric pressure = ", " [/ 1000 = mbar] (mQRVT)",
     "  Error, no valid atmospheric pressure = ", " [/ 1000 = mbar](mQRVT)", "pressure_hpa",
     1000.0},
    {"  atmospheric temperature = ",
     " [/ 100 = \xb0"
     "C] (mQRVT)",
     "  Error, no valid atmospheric temperature = ",
     " [/ 100 = \xb0"
     "C] (mQRVT)",
     "temperature_degc", 100.0},
    {"  atmospheric relative humidity = ", " [/ 10 = %] (mQRVT)",
     "  Error, no valid atmospheric relative humidity = ", " [/ 10 = %](mQRVT)", "humidity_percent",
     10.0},
    {"  atmospheric integrated zenith dry delay = ", " [/ 10 = mm] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith dry delay = ", " [/ 10 = mm] (mQRVT)",
     "zenith_dry_delay_m", 10000.0},
    {"  atmospheric integrated zenith wet (water) delay = ", " [/ 10 = mm] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith wet (water) delay = ", " [/ 10 = mm] (mQRVT)",
     "zenith_wet_delay_m", 10000.0},
    {"  atmospheric integrated zenith total delay = ", " [/ 10 = %] (mQRVT)",
     "  Error, no valid atmospheric integrated zenith total delay = ", " [/ 10 = %](mQRVT)",
     "zenith_total_delay_m", 10000.0},
};

}  // namespace

void CBinexDecoder::DecodeAncillarySiteData(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage& stMessage = OpenMessage(pbyMessage, ulMessageLength);
    uint8_t byFlags = 0;
    if (!ReadSubrecordZero(stMessage) || !ReadEpochTime(stMessage, false) ||
        !ReadObservableTypes(stMessage, byFlags)) {
        return;
    }
    for (int iBit = 0; iBit < 7; ++iBit) {
        WriteLine(Line().Text((byFlags >> iBit) & 1 ? g_asvBitSet[iBit] : g_asvBitClear[iBit]));
    }
    if (!SkipFlagChain(stMessage, byFlags)) {
        return;
    }

    for (int iBit = 0; iBit < 6; ++iBit) {
        if (((byFlags >> iBit) & 1) == 0) {
            continue;
        }
        // The code nibble of the first byte tells the value's length.
        if (!Need(stMessage, 1) ||
            !Need(stMessage, CBinexFieldReader::PackedValueLength(
                                 *stMessage.pbyPosition, m_oFieldReader.IsLittleEndian()))) {
            return;
        }
        uint32_t ulIndex = 0;
        int bValid = 1;
        const double dValue =
            m_oFieldReader.ReadPackedValue(stMessage.pbyPosition, ulIndex, bValid);
        stMessage.pbyPosition += ulIndex;
        const SQuantityText& stText = g_astQuantities[iBit];
        WriteLine(Line()
                      .Text(bValid ? stText.svValidPrefix : stText.svInvalidPrefix)
                      .Fixed(dValue, 1)
                      .Text(bValid ? stText.svValidSuffix : stText.svInvalidSuffix));
        if (bValid) {
            RealValue(stText.pszName, dValue / stText.dDivisor);
        } else {
            MissingValue(stText.pszName);
        }
    }
}
