// Record 0x7f: GNSS observables, GPS L1/L2 epochs; the multi-GNSS epochs are in
// MultiGnssObservables.cpp.
#include "BinexDecoder.h"

const double g_dWavelengthL1 = 299792458.0 / 1575420000.0;
const double g_dWavelengthL2 = 299792458.0 / 1227600000.0;

namespace {

constexpr double kMillimetresPerMetre = 1000.0;

double PhaseResolution(int bScalePhasDelta) {
    return bScalePhasDelta ? 0.0001 : 0.00002;
}

constexpr const char* g_apszObsPresent[7][2] = {
    {"  ObsPresent, Bit 0 = 0", "  ObsPresent, Bit 0 = 1"},
    {"  ObsPresent, Bit 1, Obs1 = 0", "  ObsPresent, Bit 1, Obs1 = 1"},
    {"  ObsPresent, Bit 2, Obs2 = 0", "  ObsPresent, Bit 2, Obs2 = 1"},
    {"  ObsPresent, Bit 3, Obs3 = 0", "  ObsPresent, Bit 3, Obs3 = 1"},
    {"  ObsPresent, Bit 4, Obs4 = 0", "  ObsPresent, Bit 4, Obs4 = 1"},
    {"  ObsPresent, Bit 5, reserved = 0", "  ObsPresent, Bit 5, reserved = 1"},
    {"  ObsPresent, Bit 6, reserved = 0", "  ObsPresent, Bit 6, reserved = 1"},
};

}  // namespace

void CBinexDecoder::DecodeObservables(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage stMessage{pbyMessage, pbyMessage + ulMessageLength};
    uint8_t bySubrecord = 0;
    if (!ReadField(stMessage, 1, &bySubrecord)) {
        return;
    }
    if (bySubrecord == 0x03) {
        WriteText("  subrecord 0x03");
    } else if (bySubrecord == 0x04) {
        WriteText("  subrecord 0x04");
    } else if (bySubrecord == 0x05) {
        WriteText("  subrecord 0x05");
        if (m_bShowValues != 0 && ReadEpochTime(stMessage, true)) {
            DecodeMultiGnssEpoch(stMessage);
        }
        return;
    } else {
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord).Get());
        return;
    }
    if (m_bShowValues == 0) {
        return;
    }

    const bool bEpoch = bySubrecord == 0x03;
    if (!ReadEpochTime(stMessage, bEpoch)) {
        return;
    }
    if (!bEpoch) {
        // Sub-record 0x04: a chain of flag bytes and nothing after it.
        uint8_t byFlags = 0;
        do {
            if (!ReadField(stMessage, 1, &byFlags)) {
                return;
            }
            WriteLine(Line().Text("  Bitflags, byte = ").Signed(byFlags).Get());
        } while (byFlags & 0x80);
        return;
    }

    uint8_t bySVsAndFlags = 0;
    if (!ReadField(stMessage, 1, &bySVsAndFlags)) {
        return;
    }
    const uint32_t ulCount = (bySVsAndFlags & 0x1fu) + 1;
    WriteLine(Line().Text("  count of SVs = ").Unsigned(ulCount).Get());
    WriteText(bySVsAndFlags & 0x20 ? "  bit 5 (not used) = 1" : "  bit 5 (not used) = 0");
    const bool bClockOffset = (bySVsAndFlags & 0x40) != 0;
    WriteText(bClockOffset ? "  bit 6 (RxClkOff) = 1" : "  bit 6 (RxClkOff) = 0");
    if (bySVsAndFlags & 0x80) {
        WriteText("  bit 7 (bit flags to follow) = 1");
        uint8_t byFlags = 0;
        do {
            if (!ReadField(stMessage, 1, &byFlags)) {
                return;
            }
            WriteText("  byte with bitflags ...");
        } while (byFlags & 0x80);
    } else {
        WriteText("  bit 7 (bit flags to follow) = 0");
    }
    if (bClockOffset) {
        for (int n = 1; n <= 3; ++n) {
            uint8_t byOffset = 0;
            if (!ReadField(stMessage, 1, &byOffset)) {
                return;
            }
            WriteLine(
                Line().Text("  RxClkOff, Byte ").Signed(n).Text(" = ").Signed(byOffset).Get());
        }
    }
    for (uint32_t i = 0; i < ulCount; ++i) {
        uint8_t bySatellite = 0;
        if (!ReadField(stMessage, 1, &bySatellite)) {
            return;
        }
        WriteLine(
            Line().Text("  SatelliteID ").Unsigned(i).Text(" = ").Signed(bySatellite + 1).Get());
    }

    // The L1 range and the phase resolution carry over from one satellite to the next.
    uint64_t ui64_L1range = 0;
    uint64_t ui64_L2range = 0;
    int32_t lValue = 0;
    int bScalePhasDelta = 0;
    for (uint32_t ulSatellite = 0; ulSatellite < ulCount; ++ulSatellite) {
        WriteText("");
        uint8_t byObsPresetFlags = 0;
        if (!ReadField(stMessage, 1, &byObsPresetFlags)) {
            return;
        }
        for (int iBit = 0; iBit < 7; ++iBit) {
            WriteText(g_apszObsPresent[iBit][(byObsPresetFlags >> iBit) & 1]);
        }
        if (byObsPresetFlags & 0x80) {
            WriteText("  ObsPresent, Bit 7, more ObsPresent = 1");
            WriteText("  - ABORT !!! -");
            return;
        }
        WriteText("  ObsPresent, Bit 7, more ObsPresent = 0");

        if (byObsPresetFlags != 0) {
            uint8_t byMoreObsPresentFlags = 0;
            if (!ReadField(stMessage, 1, &byMoreObsPresentFlags)) {
                return;
            }
            WriteLine(Line().Text("  Channel Nr = ").Signed(byMoreObsPresentFlags & 0x1f).Get());
            WriteText(byMoreObsPresentFlags & 0x20 ? "  SV info, Bit 5, A/S = 1"
                                                   : "  SV info, Bit 5, A/S = 0");
            bScalePhasDelta = (byMoreObsPresentFlags & 0x40) ? 1 : 0;
            WriteText(bScalePhasDelta
                          ? "  SV info, Bit 6, ScalePhaseDelta = 1 (resolution = 0.10mm)"
                          : "  SV info, Bit 6, ScalePhaseDelta = 0 (resolution = 0.02mm)");
            WriteText(byMoreObsPresentFlags & 0x80
                          ? "  SV info, Bit 7, SV unhealthy = 1 (unhealthy)"
                          : "  SV info, Bit 7, SV unhealthy = 0 (healthy)");
        }

        // The observation groups are read most significant byte first in both byte orders.
        const bool bObs1 = (byObsPresetFlags & 0x02) != 0;
        const bool bObs2 = (byObsPresetFlags & 0x04) != 0;
        if (bObs1) {
            if (!Need(stMessage, 9)) {
                return;
            }
            const uint8_t* pbyGroup = stMessage.pbyPosition;
            stMessage.pbyPosition += 9;
            WriteLine(Line().Text("  Obs1: L1-CNo = ").Signed(pbyGroup[0]).Get());
            CBinexFieldReader::ReadUnsigned36(pbyGroup + 1, &ui64_L1range);
            WriteLine(Line().Text("  Obs1: L1 Range [mm] = ").Unsigned(ui64_L1range).Get());
            const uint8_t byFlags = pbyGroup[1];
            WriteText(byFlags & 0x10 ? "  Obs1: P = TRUE, P Bit 36 = 1"
                                     : "  Obs1: C/A = TRUE, P Bit 36 = 0");
            WriteText(byFlags & 0x20 ? "  Obs1: loss of lock, Bit 37 = 1"
                                     : "  Obs1: no loss of lock, Bit 37 = 0");
            WriteLine(Line().Text("  Obs1: CNoRest, Bit 38,39 = ").Signed(byFlags >> 6).Get());
            CBinexFieldReader::ReadSignMagnitude24(pbyGroup + 6, &lValue);
            WriteLine(Line()
                          .Text("  Obs1: L1 Phase [m] - L1 Range = ")
                          .Signed(lValue)
                          .Text(" [1/ScalePhaseDelta]")
                          .Get());
            const double dPhase = lValue * PhaseResolution(bScalePhasDelta) +
                                  static_cast<double>(ui64_L1range) / kMillimetresPerMetre;
            WriteLine(Line().Text("  Obs1: L1 Phase [m] = ").Fixed(dPhase).Get());
            WriteLine(Line().Text("  Obs1: L1 Phase = ").Fixed(dPhase / g_dWavelengthL1).Get());
        }
        if (bObs2 && bObs1) {
            if (!Need(stMessage, 7)) {
                return;
            }
            const uint8_t* pbyGroup = stMessage.pbyPosition;
            stMessage.pbyPosition += 7;
            WriteLine(Line().Text("  Obs2: L2-CNo = ").Signed(pbyGroup[0]).Get());
            CBinexFieldReader::ReadSignMagnitude20(pbyGroup + 1, &lValue);
            WriteLine(Line().Text("  Obs2: L2 Range - L1 Range = ").Signed(lValue).Get());
            const double dL2Range = static_cast<double>(ui64_L1range) + lValue;
            WriteLine(Line().Text("  Obs2: L2 Range [mm] = ").Fixed(dL2Range, 0).Get());
            const uint8_t byFlags = pbyGroup[1];
            WriteText(byFlags & 0x10 ? "  Obs2: P = TRUE, P Bit 20 = 1"
                                     : "  Obs2: L2C = TRUE, P Bit 20 = 0");
            WriteText(byFlags & 0x20 ? "  Obs2: Loss of Lock, Bit 21 = 1"
                                     : "  Obs2: Loss of Lock, Bit 21 = 0");
            WriteLine(Line().Text("  Obs2: CNoRest, Bit 22,23 = ").Signed(byFlags >> 6).Get());
            CBinexFieldReader::ReadSignMagnitude24(pbyGroup + 4, &lValue);
            WriteLine(Line().Text("  Obs2: L2 Phase = ").Signed(lValue).Get());
        } else if (bObs2) {
            if (!Need(stMessage, 9)) {
                return;
            }
            const uint8_t* pbyGroup = stMessage.pbyPosition;
            stMessage.pbyPosition += 9;
            WriteLine(Line().Text("  Obs2: L2-CNo = ").Signed(pbyGroup[0]).Get());
            ui64_L2range = 0;
            CBinexFieldReader::ReadUnsigned36(pbyGroup + 1, &ui64_L2range);
            WriteLine(Line().Text("  Obs2: L2 Range [mm] = ").Unsigned(ui64_L2range).Get());
            const uint8_t byFlags = pbyGroup[1];
            WriteText(byFlags & 0x10 ? "  Obs2: P = TRUE, P Bit 36 = 1"
                                     : "  Obs2: C/A = TRUE, P Bit 36 = 0");
            WriteText(byFlags & 0x20 ? "  Obs2: loss of lock, Bit 37 = 1"
                                     : "  Obs2: no loss of lock, Bit 37 = 0");
            WriteLine(Line().Text("  CNoRest, Bit 38,39 = ").Signed(byFlags >> 6).Get());
            CBinexFieldReader::ReadSignMagnitude24(pbyGroup + 6, &lValue);
            WriteLine(Line()
                          .Text("  Obs2: L2 Phase - L2 Range = ")
                          .Signed(lValue)
                          .Text(" [1/ScalePhaseDelta]")
                          .Get());
            const double dPhase = lValue * PhaseResolution(bScalePhasDelta) +
                                  static_cast<double>(ui64_L2range) / kMillimetresPerMetre;
            WriteLine(Line().Text("  Obs2: L2 Phase [m] = ").Fixed(dPhase).Get());
            WriteLine(Line().Text("  Obs2: L2 Phase = ").Fixed(dPhase / g_dWavelengthL2).Get());
        }
        if (byObsPresetFlags & 0x08) {
            if (!Need(stMessage, 3)) {
                return;
            }
            CBinexFieldReader::ReadSignMagnitude24(stMessage.pbyPosition, &lValue);
            stMessage.pbyPosition += 3;
            const float fHz = static_cast<float>(lValue) / 256.0F;
            WriteLine(Line()
                          .Text("  Obs3: L1 doppler = ")
                          .Signed(lValue)
                          .Text(" 1/256Hz (")
                          .Fixed(fHz)
                          .Text(" Hz)")
                          .Get());
        }
        if (byObsPresetFlags & 0x10) {
            uint8_t byObs4 = 0;
            if (!ReadField(stMessage, 1, &byObs4)) {
                return;
            }
            WriteLine(Line().Text("  Obs4: Byte 1 = 0x").Hex(byObs4).Get());
            if (bObs2) {
                if (!ReadField(stMessage, 1, &byObs4)) {
                    return;
                }
                WriteLine(Line().Text("  Obs4: Byte 2 = 0x").Hex(byObs4).Text(" ").Get());
            }
        }
    }
}
