// SPDX-License-Identifier: BSD-2-Clause
// Record 0x7f: GNSS observables, GPS L1/L2 epochs; the multi-GNSS epochs are in
// MultiGnssObservables.cpp.
#include <string_view>

#include "BinexDecoder.h"

const double g_dWavelengthL1 = 299792458.0 / 1575420000.0;
const double g_dWavelengthL2 = 299792458.0 / 1227600000.0;

// The lines of a 9-byte range group: L1 as Obs1, or L2 as Obs2 when it comes without L1.
struct SRangeGroup {
    const char* pszCNo;
    const char* pszRange;
    const char* apszCode[2];
    std::string_view asvCodeName[2];
    const char* apszLossOfLock[2];
    const char* pszCNoRest;
    const char* pszPhaseDelta;
    const char* pszPhaseMetres;
    const char* pszPhaseCycles;
    double dWavelength;
};

namespace {

constexpr double kMillimetresPerMetre = 1000.0;

constexpr std::string_view g_svGps = "GPS";
constexpr std::string_view g_svL1 = "L1";
constexpr std::string_view g_svL2 = "L2";

// The Doppler as its line shows it, in single precision.
double DopplerHz(int32_t lValue) {
    return static_cast<double>(static_cast<float>(lValue) / 256.0F);
}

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

const SRangeGroup g_stL1Group = {
    "  Obs1: L1-CNo = ",
    "  Obs1: L1 Range [mm] = ",
    {"  Obs1: C/A = TRUE, P Bit 36 = 0", "  Obs1: P = TRUE, P Bit 36 = 1"},
    {"C/A", "P"},
    {"  Obs1: no loss of lock, Bit 37 = 0", "  Obs1: loss of lock, Bit 37 = 1"},
    "  Obs1: CNoRest, Bit 38,39 = ",
    "  Obs1: L1 Phase [m] - L1 Range = ",
    "  Obs1: L1 Phase [m] = ",
    "  Obs1: L1 Phase = ",
    g_dWavelengthL1,
};

const SRangeGroup g_stL2Group = {
    "  Obs2: L2-CNo = ",
    "  Obs2: L2 Range [mm] = ",
    {"  Obs2: C/A = TRUE, P Bit 36 = 0", "  Obs2: P = TRUE, P Bit 36 = 1"},
    {"C/A", "P"},
    {"  Obs2: no loss of lock, Bit 37 = 0", "  Obs2: loss of lock, Bit 37 = 1"},
    "  CNoRest, Bit 38,39 = ",
    "  Obs2: L2 Phase - L2 Range = ",
    "  Obs2: L2 Phase [m] = ",
    "  Obs2: L2 Phase = ",
    g_dWavelengthL2,
};

}  // namespace

void CBinexDecoder::DecodeObservables(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    SMessage& stMessage = OpenMessage(pbyMessage, ulMessageLength);
    uint8_t bySubrecord = 0;
    if (!ReadField(stMessage, 1, &bySubrecord)) {
        return;
    }
    NoteSubrecord(bySubrecord);
    if (bySubrecord == 0x03) {
        WriteText("  subrecord 0x03");
    } else if (bySubrecord == 0x04) {
        WriteText("  subrecord 0x04");
    } else if (bySubrecord == 0x05) {
        WriteText("  subrecord 0x05");
        if (ValuesFollow() && ReadEpochTime(stMessage, true)) {
            DecodeMultiGnssEpoch(stMessage);
        }
        return;
    } else {
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord));
        return;
    }
    if (!ValuesFollow()) {
        return;
    }

    const bool bEpoch = bySubrecord == 0x03;
    if (!ReadEpochTime(stMessage, bEpoch)) {
        return;
    }
    if (!bEpoch) {
        // Sub-record 0x04: a chain of flag bytes and nothing after it.
        uint8_t byFlags = 0;
        OpenList("flag_bytes");
        do {
            if (!ReadField(stMessage, 1, &byFlags)) {
                return;
            }
            WriteLine(Line().Text("  Bitflags, byte = ").Signed(byFlags));
            Value(nullptr, byFlags);
        } while (byFlags & 0x80);
        CloseGroup();
        return;
    }

    uint32_t ulCount = 0;
    uint8_t abySatelliteID[kGpsEpochSatellites] = {};
    if (!ReadGpsEpochHeader(stMessage, ulCount, abySatelliteID)) {
        return;
    }
    // The L1 range and the phase resolution carry over from one satellite to the next.
    SGpsCarry stCarry;
    OpenList("satellites");
    for (uint32_t ulSatellite = 0; ulSatellite < ulCount; ++ulSatellite) {
        if (!DecodeGpsSatellite(stMessage, stCarry, abySatelliteID[ulSatellite] + 1u)) {
            return;
        }
    }
    CloseGroup();
}

bool CBinexDecoder::ReadGpsEpochHeader(SMessage& stMessage, uint32_t& ulCount,
                                       uint8_t (&abySatelliteID)[kGpsEpochSatellites]) {
    uint8_t bySVsAndFlags = 0;
    if (!ReadField(stMessage, 1, &bySVsAndFlags)) {
        return false;
    }
    ulCount = (bySVsAndFlags & 0x1fu) + 1;
    WriteLine(Line().Text("  count of SVs = ").Unsigned(ulCount));
    Value("satellite_count", ulCount);
    WriteText(bySVsAndFlags & 0x20 ? "  bit 5 (not used) = 1" : "  bit 5 (not used) = 0");
    const bool bClockOffset = (bySVsAndFlags & 0x40) != 0;
    WriteText(bClockOffset ? "  bit 6 (RxClkOff) = 1" : "  bit 6 (RxClkOff) = 0");
    FlagValue("clock_offset_follows", bClockOffset);
    FlagValue("flag_bytes_follow", (bySVsAndFlags & 0x80) != 0);
    if (bySVsAndFlags & 0x80) {
        WriteText("  bit 7 (bit flags to follow) = 1");
        uint8_t byFlags = 0;
        do {
            if (!ReadField(stMessage, 1, &byFlags)) {
                return false;
            }
            WriteText("  byte with bitflags ...");
        } while (byFlags & 0x80);
    } else {
        WriteText("  bit 7 (bit flags to follow) = 0");
    }
    if (bClockOffset) {
        OpenList("receiver_clock_offset_bytes");
        for (int n = 1; n <= 3; ++n) {
            uint8_t byOffset = 0;
            if (!ReadField(stMessage, 1, &byOffset)) {
                return false;
            }
            WriteLine(Line().Text("  RxClkOff, Byte ").Signed(n).Text(" = ").Signed(byOffset));
            Value(nullptr, byOffset);
        }
        CloseGroup();
    }
    // The numbers reach the listener with each satellite's observations.
    for (uint32_t i = 0; i < ulCount; ++i) {
        uint8_t bySatellite = 0;
        if (!ReadField(stMessage, 1, &bySatellite)) {
            return false;
        }
        WriteLine(Line().Text("  SatelliteID ").Unsigned(i).Text(" = ").Signed(bySatellite + 1));
        abySatelliteID[i] = bySatellite;
    }
    return true;
}

bool CBinexDecoder::DecodeGpsSatellite(SMessage& stMessage, SGpsCarry& stCarry, uint32_t ulPrn) {
    WriteText("");
    OpenObject(nullptr);
    TextValue("system", g_svGps.data(), g_svGps.size());
    Value("prn", ulPrn);
    uint8_t byObsPresetFlags = 0;
    if (!ReadField(stMessage, 1, &byObsPresetFlags)) {
        return false;
    }
    for (int iBit = 0; iBit < 7; ++iBit) {
        WriteText(g_apszObsPresent[iBit][(byObsPresetFlags >> iBit) & 1]);
    }
    Value("obs_present_flags", byObsPresetFlags);
    if (byObsPresetFlags & 0x80) {
        WriteText("  ObsPresent, Bit 7, more ObsPresent = 1");
        WriteText("  - ABORT !!! -");
        return false;
    }
    WriteText("  ObsPresent, Bit 7, more ObsPresent = 0");

    if (byObsPresetFlags != 0) {
        uint8_t byMoreObsPresentFlags = 0;
        if (!ReadField(stMessage, 1, &byMoreObsPresentFlags)) {
            return false;
        }
        WriteLine(Line().Text("  Channel Nr = ").Signed(byMoreObsPresentFlags & 0x1f));
        Value("receiver_channel", byMoreObsPresentFlags & 0x1fu);
        WriteText(byMoreObsPresentFlags & 0x20 ? "  SV info, Bit 5, A/S = 1"
                                               : "  SV info, Bit 5, A/S = 0");
        FlagValue("anti_spoofing", (byMoreObsPresentFlags & 0x20) != 0);
        stCarry.bScalePhasDelta = (byMoreObsPresentFlags & 0x40) ? 1 : 0;
        WriteText(stCarry.bScalePhasDelta
                      ? "  SV info, Bit 6, ScalePhaseDelta = 1 (resolution = 0.10mm)"
                      : "  SV info, Bit 6, ScalePhaseDelta = 0 (resolution = 0.02mm)");
        FlagValue("scale_phase_delta", stCarry.bScalePhasDelta != 0);
        WriteText(byMoreObsPresentFlags & 0x80 ? "  SV info, Bit 7, SV unhealthy = 1 (unhealthy)"
                                               : "  SV info, Bit 7, SV unhealthy = 0 (healthy)");
        FlagValue("unhealthy", (byMoreObsPresentFlags & 0x80) != 0);
    }

    const bool bObs1 = (byObsPresetFlags & 0x02) != 0;
    const bool bObs2 = (byObsPresetFlags & 0x04) != 0;
    const bool bDoppler = (byObsPresetFlags & 0x08) != 0;
    OpenList("signals");
    if (bObs1) {
        OpenObject(nullptr);
        TextValue("band", g_svL1.data(), g_svL1.size());
        if (!DecodeRangeGroup(stMessage, g_stL1Group, stCarry.ui64L1Range,
                              stCarry.bScalePhasDelta)) {
            return false;
        }
        if (Listening()) {
            // The L1 Doppler comes after the L2 group but belongs to L1's signal.
            const uint32_t ulAhead = bObs2 ? 7 : 0;
            if (!bDoppler) {
                MissingValue("doppler_hz");
            } else if (stMessage.Fits(ulAhead + 3)) {
                int32_t lValue = 0;
                CBinexFieldReader::ReadSignMagnitude24(stMessage.pbyPosition + ulAhead, &lValue);
                RealValue("doppler_hz", DopplerHz(lValue));
            }
        }
        CloseGroup();
    }
    if (bObs2) {
        OpenObject(nullptr);
        TextValue("band", g_svL2.data(), g_svL2.size());
        if (bObs1) {
            if (!DecodeL2DifferenceGroup(stMessage, stCarry.ui64L1Range)) {
                return false;
            }
        } else {
            uint64_t ui64L2Range = 0;
            if (!DecodeRangeGroup(stMessage, g_stL2Group, ui64L2Range, stCarry.bScalePhasDelta)) {
                return false;
            }
        }
        CloseGroup();
    }
    if (bDoppler) {
        if (!Need(stMessage, 3)) {
            return false;
        }
        int32_t lValue = 0;
        CBinexFieldReader::ReadSignMagnitude24(stMessage.pbyPosition, &lValue);
        stMessage.pbyPosition += 3;
        const double dHz = DopplerHz(lValue);
        WriteLine(Line()
                      .Text("  Obs3: L1 doppler = ")
                      .Signed(lValue)
                      .Text(" 1/256Hz (")
                      .Fixed(dHz)
                      .Text(" Hz)"));
        if (!bObs1) {
            // A Doppler without L1's range group is a signal of its own.
            OpenObject(nullptr);
            TextValue("band", g_svL1.data(), g_svL1.size());
            RealValue("doppler_hz", dHz);
            CloseGroup();
        }
    }
    CloseGroup();
    if (byObsPresetFlags & 0x10) {
        uint8_t byObs4 = 0;
        OpenList("obs4_bytes");
        if (!ReadField(stMessage, 1, &byObs4)) {
            return false;
        }
        WriteLine(Line().Text("  Obs4: Byte 1 = 0x").Hex(byObs4));
        Value(nullptr, byObs4);
        if (bObs2) {
            if (!ReadField(stMessage, 1, &byObs4)) {
                return false;
            }
            WriteLine(Line().Text("  Obs4: Byte 2 = 0x").Hex(byObs4).Text(" "));
            Value(nullptr, byObs4);
        }
        CloseGroup();
    }
    CloseGroup();
    return true;
}

// The group is read most significant byte first in both byte orders.
bool CBinexDecoder::DecodeRangeGroup(SMessage& stMessage, const SRangeGroup& stGroup,
                                     uint64_t& ui64Range, int bScalePhasDelta) {
    if (!Need(stMessage, 9)) {
        return false;
    }
    const uint8_t* pbyGroup = stMessage.pbyPosition;
    stMessage.pbyPosition += 9;
    WriteLine(Line().Text(stGroup.pszCNo).Signed(pbyGroup[0]));
    Value("cn0_dbhz", pbyGroup[0]);
    CBinexFieldReader::ReadUnsigned36(pbyGroup + 1, &ui64Range);
    WriteLine(Line().Text(stGroup.pszRange).Unsigned(ui64Range));
    RealValue("range_m", static_cast<double>(ui64Range) / kMillimetresPerMetre);
    const uint8_t byFlags = pbyGroup[1];
    WriteText(stGroup.apszCode[(byFlags >> 4) & 1]);
    const std::string_view svCode = stGroup.asvCodeName[(byFlags >> 4) & 1];
    TextValue("code", svCode.data(), svCode.size());
    WriteText(stGroup.apszLossOfLock[(byFlags >> 5) & 1]);
    FlagValue("slip", (byFlags & 0x20) != 0);
    WriteLine(Line().Text(stGroup.pszCNoRest).Signed(byFlags >> 6));
    Value("cn0_rest", byFlags >> 6u);
    int32_t lValue = 0;
    CBinexFieldReader::ReadSignMagnitude24(pbyGroup + 6, &lValue);
    WriteLine(Line().Text(stGroup.pszPhaseDelta).Signed(lValue).Text(" [1/ScalePhaseDelta]"));
    SignedValue("phase_delta", lValue);
    const double dPhase = lValue * PhaseResolution(bScalePhasDelta) +
                          static_cast<double>(ui64Range) / kMillimetresPerMetre;
    WriteLine(Line().Text(stGroup.pszPhaseMetres).Fixed(dPhase));
    RealValue("phase_m", dPhase);
    WriteLine(Line().Text(stGroup.pszPhaseCycles).Fixed(dPhase / stGroup.dWavelength));
    RealValue("phase_cycles", dPhase / stGroup.dWavelength);
    return true;
}

// L2 beside L1: 7 bytes, its range as a difference to L1's.
bool CBinexDecoder::DecodeL2DifferenceGroup(SMessage& stMessage, uint64_t ui64L1Range) {
    if (!Need(stMessage, 7)) {
        return false;
    }
    const uint8_t* pbyGroup = stMessage.pbyPosition;
    stMessage.pbyPosition += 7;
    WriteLine(Line().Text("  Obs2: L2-CNo = ").Signed(pbyGroup[0]));
    Value("cn0_dbhz", pbyGroup[0]);
    int32_t lValue = 0;
    CBinexFieldReader::ReadSignMagnitude20(pbyGroup + 1, &lValue);
    WriteLine(Line().Text("  Obs2: L2 Range - L1 Range = ").Signed(lValue));
    const double dL2Range = static_cast<double>(ui64L1Range) + lValue;
    WriteLine(Line().Text("  Obs2: L2 Range [mm] = ").Fixed(dL2Range, 0));
    RealValue("range_m", dL2Range / kMillimetresPerMetre);
    const uint8_t byFlags = pbyGroup[1];
    WriteText(byFlags & 0x10 ? "  Obs2: P = TRUE, P Bit 20 = 1"
                             : "  Obs2: L2C = TRUE, P Bit 20 = 0");
    const std::string_view svCode = byFlags & 0x10 ? "P" : "L2C";
    TextValue("code", svCode.data(), svCode.size());
    WriteText(byFlags & 0x20 ? "  Obs2: Loss of Lock, Bit 21 = 1"
                             : "  Obs2: Loss of Lock, Bit 21 = 0");
    FlagValue("slip", (byFlags & 0x20) != 0);
    WriteLine(Line().Text("  Obs2: CNoRest, Bit 22,23 = ").Signed(byFlags >> 6));
    Value("cn0_rest", byFlags >> 6u);
    CBinexFieldReader::ReadSignMagnitude24(pbyGroup + 4, &lValue);
    WriteLine(Line().Text("  Obs2: L2 Phase = ").Signed(lValue));
    // The line shows the phase as read, without a scale: so does the value.
    SignedValue("phase_delta", lValue);
    return true;
}
