// Record 0x7d: receiver internal state, temperature and supply voltages.
#include "BinexDecoder.h"

namespace {

struct SStateBit {
    const char* pszSet;
    const char* pszClear;
    const char* pszValue;
};

constexpr SStateBit g_astStateBits[5] = {
    {"  bit 0 = 1: receiver internal temperature", "  bit 0 = 0: no receiver internal temperature",
     "  receiver internal temperature \xb0"
     "C = "},
    {"  bit 1 = 1: receiver primary external power supply voltage ",
     "  bit 1 = 0: no receiver primary external power supply voltage ",
     "  primary external power voltage in millivolts = "},
    {"  bit 2 = 1: receiver secondary external power supply voltage",
     "  bit 2 = 0: no receiver secondary external power supply voltage ",
     "  secondary external power voltage in millivolts = "},
    {"  bit 3 = 1: receiver primary internal battery power supply voltage ",
     "  bit 3 = 0: no receiver primary internal battery power supply voltage ",
     "  primary internal battery power voltage in millivolts = "},
    {"  bit 4 = 1: receiver secondary internal battery power supply voltage",
     "  bit 4 = 0: no receiver secondary internal battery power supply voltage",
     "  secondary internal battery power voltage in millivolts = "},
};

}  // namespace

void CBinexDecoder::DecodeReceiverState(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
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
    for (int iBit = 0; iBit < 5; ++iBit) {
        const SStateBit& stBit = g_astStateBits[iBit];
        WriteLine(Line().Bytes((byFlags >> iBit) & 1 ? stBit.pszSet : stBit.pszClear, 255).Get());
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

    for (int iBit = 0; iBit < 5; ++iBit) {
        if (((byFlags >> iBit) & 1) == 0) {
            continue;
        }
        uint32_t ulValue = 0;
        const uint32_t ulWidth = iBit == 0 ? 1 : 2;
        if (!Fits(ulWidth)) {
            WriteMessageOverrun();
            return;
        }
        if (iBit == 0) {
            uint8_t byTemperature = 0;
            m_oFieldReader.ReadBytes1(pbyPosition, &byTemperature);
            ulValue = byTemperature;
        } else {
            uint16_t usVoltage = 0;
            m_oFieldReader.ReadBytes2(pbyPosition, &usVoltage);
            ulValue = usVoltage;
        }
        pbyPosition += ulWidth;
        WriteLine(Line().Bytes(g_astStateBits[iBit].pszValue, 255).Unsigned(ulValue).Get());
    }
}
