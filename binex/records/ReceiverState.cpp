// SPDX-License-Identifier: BSD-2-Clause
// Record 0x7d: receiver internal state, temperature and supply voltages.
#include <string_view>

#include "BinexDecoder.h"

namespace {

struct SStateBit {
    std::string_view svSet;
    std::string_view svClear;
    std::string_view svValue;
    const char* pszName;
};

constexpr SStateBit g_astStateBits[5] = {
    {"  bit 0 = 1: receiver internal temperature", "  bit 0 = 0: no receiver internal temperature",
     "  receiver internal temperature \xb0"
     "C = ",
     "temperature_degc"},
    {"  bit 1 = 1: receiver primary external power supply voltage ",
     "  bit 1 = 0: no receiver primary external power supply voltage ",
     "  primary external power voltage in millivolts = ", "primary_external_supply_mv"},
    {"  bit 2 = 1: receiver secondary external power supply voltage",
     "  bit 2 = 0: no receiver secondary external power supply voltage ",
     "  secondary external power voltage in millivolts = ", "secondary_external_supply_mv"},
    {"  bit 3 = 1: receiver primary internal battery power supply voltage ",
     "  bit 3 = 0: no receiver primary internal battery power supply voltage ",
     "  primary internal battery power voltage in millivolts = ", "primary_battery_mv"},
    {"  bit 4 = 1: receiver secondary internal battery power supply voltage",
     "  bit 4 = 0: no receiver secondary internal battery power supply voltage",
     "  secondary internal battery power voltage in millivolts = ", "secondary_battery_mv"},
};

}  // namespace

void CBinexDecoder::DecodeReceiverState(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage& stMessage = OpenMessage(pbyMessage, ulMessageLength);
    uint8_t byFlags = 0;
    if (!ReadSubrecordZero(stMessage) || !ReadEpochTime(stMessage, false) ||
        !ReadObservableTypes(stMessage, byFlags)) {
        return;
    }
    for (int iBit = 0; iBit < 5; ++iBit) {
        const SStateBit& stBit = g_astStateBits[iBit];
        WriteLine(Line().Text((byFlags >> iBit) & 1 ? stBit.svSet : stBit.svClear));
    }
    if (!SkipFlagChain(stMessage, byFlags)) {
        return;
    }

    for (int iBit = 0; iBit < 5; ++iBit) {
        if (((byFlags >> iBit) & 1) == 0) {
            continue;
        }
        // The temperature is one byte, the voltages two.
        uint32_t ulValue = 0;
        if (iBit == 0) {
            uint8_t byTemperature = 0;
            if (!ReadField(stMessage, 1, &byTemperature)) {
                return;
            }
            ulValue = byTemperature;
        } else {
            uint16_t usVoltage = 0;
            if (!ReadField(stMessage, 2, &usVoltage)) {
                return;
            }
            ulValue = usVoltage;
        }
        WriteLine(Line().Text(g_astStateBits[iBit].svValue).Unsigned(ulValue));
        Value(g_astStateBits[iBit].pszName, ulValue);
    }
}
