// SPDX-License-Identifier: BSD-2-Clause
// Record 0x7f sub-record 0x05: one epoch of observations of every GNSS, each signal with
// its range, phase, C/No, doppler and slip count. The packed groups are read most
// significant bit first in both byte orders; the slip count follows the record order.
#include <string_view>

#include "BinexDecoder.h"

namespace {

constexpr double kSpeedOfLight = 299792458.0;
constexpr double kNanosecondsPerSecond = 1e9;
constexpr std::string_view g_svUnknown = "unknown";

struct SSystem {
    std::string_view svName;
    std::string_view svNumber;  // what the satellite byte counts
    // The RINEX band and attribute of each code index, two characters each; "--" for none.
    std::string_view svSignals;
};

// Indexed by the 4-bit system number of the satellite.
constexpr SSystem g_astSystems[] = {
    {"GPS", "PRN", "1C1C1P1W1Y1M1X1N----2W2C2D2S2L2X2P2W2Y2M2N----5X5I5Q5X"},
    {"GLONASS", "slot", "1C1C1P--------------2C2C2P3X3I3Q3X"},
    {"SBAS", "PRN", "1C1C--------5X5I5Q5X"},
    {"Galileo", "PRN", "1C1A1B1C1X1Z5X5I5Q5X7X7I7Q7X8X8I8Q8X6X6A6B6C6X6Z"},
    {"BeiDou", "PRN", "2X2I2Q2X7X7I7Q7X6X6I6Q6X1X1D1P1X5X5D5P5X7Z7D7P7Z"},
    {"QZSS", "PRN", "1C1C1S1L1X----2X2S2L2X----5X5I5Q5X----6X6S6L6X--------------1Z"},
    {"IRNSS", "PRN", "5X5A5B5C5X9X9A9B9C9X"},
};
constexpr uint32_t kSystemCount = sizeof g_astSystems / sizeof g_astSystems[0];

// The RINEX code of a signal, or an empty view when the format names none.
std::string_view SignalCode(uint32_t ulSystem, uint32_t ulCode) {
    if (ulSystem >= kSystemCount) {
        return {};
    }
    const std::string_view svSignals = g_astSystems[ulSystem].svSignals;
    const size_t nOffset = size_t{2} * ulCode;
    if (nOffset + 2 > svSignals.size() || svSignals[nOffset] == '-') {
        return {};
    }
    return svSignals.substr(nOffset, 2);
}

// Carrier frequency in Hz of a band; 0 when unknown. GLONASS FDMA bands need the channel.
double CarrierFrequency(uint32_t ulSystem, char cBand, int iChannel) {
    const bool bGlonassFdma = ulSystem == 1 && (cBand == '1' || cBand == '2');
    if (bGlonassFdma) {
        if (iChannel < -7 || iChannel > 6) {
            return 0.0;
        }
        return cBand == '1' ? 1.602e9 + 0.5625e6 * iChannel : 1.246e9 + 0.4375e6 * iChannel;
    }
    switch (cBand) {
        case '1':
            return 1.57542e9;
        case '2':
            return ulSystem == 4 ? 1.561098e9 : 1.2276e9;
        case '3':
            return 1.202025e9;
        case '5':
            return 1.17645e9;
        case '6':
            return ulSystem == 4 ? 1.26852e9 : 1.27875e9;
        case '7':
            return 1.20714e9;
        case '8':
            return 1.191795e9;
        case '9':
            return 2.492028e9;
        default:
            return 0.0;
    }
}

// Bits from iHigh down to iLow of a value, as an unsigned or a two's complement number.
uint64_t Bits(uint64_t ui64Value, int iHigh, int iLow) {
    return (ui64Value >> iLow) & ((uint64_t{1} << (iHigh - iLow + 1)) - 1);
}
int64_t SignedBits(uint64_t ui64Value, int iHigh, int iLow) {
    const int iWidth = iHigh - iLow + 1;
    const uint64_t ui64Field = Bits(ui64Value, iHigh, iLow);
    const uint64_t ui64Sign = uint64_t{1} << (iWidth - 1);
    return static_cast<int64_t>(ui64Field ^ ui64Sign) - static_cast<int64_t>(ui64Sign);
}

// The GLONASS frequency channel the first channel flag among a satellite's
// signals gives, found ahead of their lines so that signals before it have it
// too; iNone when no flag gives one or the signals run past pbyEnd.
int ChannelAhead(const uint8_t* pby, const uint8_t* pbyEnd, uint32_t ulObservations, int iNone) {
    for (uint32_t ulObservation = 0; ulObservation < ulObservations; ++ulObservation) {
        if (pby >= pbyEnd) {
            return iNone;
        }
        const uint8_t byHeader = *pby++;
        uint8_t byFlags0 = 0;
        bool bMore = (byHeader & 0x80) != 0;
        for (int iFlag = 0; bMore && iFlag < 4; ++iFlag) {
            if (pby >= pbyEnd) {
                return iNone;
            }
            const uint8_t byFlag = *pby++;
            bMore = (byFlag & 0x80) != 0;
            if ((byFlag & 0x03) == 2) {
                return static_cast<int>(SignedBits(byFlag, 5, 2));
            }
            if ((byFlag & 0x03) == 0) {
                byFlags0 = static_cast<uint8_t>(byFlag & 0x7f);
            }
        }
        // C/No, range (whole in the first signal), phase, Doppler, slip count.
        const size_t nRange = ulObservation == 0 ? 5 : (byFlags0 & 0x40) != 0 ? 3 : 2;
        const size_t nDoppler = (byFlags0 & 0x04) != 0 ? 3 : 0;
        const size_t nSlips = (byFlags0 & 0x08) == 0 ? 0 : (byFlags0 & 0x10) != 0 ? 2 : 1;
        const size_t nRest = 1 + nRange + 3 + nDoppler + nSlips;
        if (nRest > static_cast<size_t>(pbyEnd - pby)) {
            return iNone;
        }
        pby += nRest;
    }
    return iNone;
}

}  // namespace

bool CBinexDecoder::ReadBitGroup(SMessage& stMessage, uint32_t ulWidth, uint64_t& ui64Value) {
    if (!Need(stMessage, ulWidth)) {
        return false;
    }
    ui64Value = 0;
    for (uint32_t i = 0; i < ulWidth; ++i) {
        ui64Value = (ui64Value << 8) | stMessage.pbyPosition[i];
    }
    stMessage.pbyPosition += ulWidth;
    return true;
}

void CBinexDecoder::DecodeMultiGnssEpoch(SMessage& stMessage) {
    uint64_t ui64Flags = 0;
    if (!ReadBitGroup(stMessage, 1, ui64Flags)) {
        return;
    }
    const uint32_t ulCount = static_cast<uint32_t>(Bits(ui64Flags, 5, 0)) + 1;
    WriteLine(Line().Text("  count of SVs = ").Unsigned(ulCount));
    Value("satellite_count", ulCount);
    const bool bTimeOffsets = (ui64Flags & 0x40) != 0;
    const bool bClockOffset = (ui64Flags & 0x80) != 0;
    WriteText(bTimeOffsets ? "  bit 6 (time system offsets follow) = 1"
                           : "  bit 6 (time system offsets follow) = 0");
    FlagValue("time_offsets_follow", bTimeOffsets);
    WriteText(bClockOffset ? "  bit 7 (receiver clock offset follows) = 1"
                           : "  bit 7 (receiver clock offset follows) = 0");
    FlagValue("clock_offset_follows", bClockOffset);
    if (bClockOffset) {
        uint64_t ui64Clock = 0;
        if (!ReadBitGroup(stMessage, 3, ui64Clock)) {
            return;
        }
        WriteLine(Line().Text("  receiver clock reset flags = ").Unsigned(Bits(ui64Clock, 23, 22)));
        Value("receiver_clock_reset_flags", Bits(ui64Clock, 23, 22));
        const int64_t i64ClockNs = SignedBits(ui64Clock, 21, 0);
        WriteLine(Line().Text("  receiver clock offset = ").Signed(i64ClockNs).Text(" [ns]"));
        RealValue("receiver_clock_offset_s",
                  static_cast<double>(i64ClockNs) / kNanosecondsPerSecond);
    }
    if (bTimeOffsets) {
        uint64_t ui64Header = 0;
        if (!ReadBitGroup(stMessage, 1, ui64Header)) {
            return;
        }
        const auto ulOffsets = static_cast<uint32_t>(Bits(ui64Header, 7, 4));
        WriteLine(Line().Text("  number of time system offsets = ").Unsigned(ulOffsets));
        WriteLine(Line().Text("  reference time system = ").Unsigned(Bits(ui64Header, 3, 0)));
        Value("reference_time_system", Bits(ui64Header, 3, 0));
        OpenList("time_offsets");
        for (uint32_t i = 0; i < ulOffsets; ++i) {
            uint64_t ui64Offset = 0;
            if (!ReadBitGroup(stMessage, 4, ui64Offset)) {
                return;
            }
            const int64_t i64OffsetNs = SignedBits(ui64Offset, 31, 8);
            WriteLine(Line()
                          .Text("  time system ")
                          .Unsigned(Bits(ui64Offset, 3, 0))
                          .Text(" offset = ")
                          .Signed(i64OffsetNs)
                          .Text(" [ns]"));
            OpenObject(nullptr);
            Value("time_system", Bits(ui64Offset, 3, 0));
            RealValue("offset_s", static_cast<double>(i64OffsetNs) / kNanosecondsPerSecond);
            CloseGroup();
        }
        CloseGroup();
    }
    OpenList("satellites");
    for (uint32_t i = 0; i < ulCount; ++i) {
        if (!DecodeMultiGnssSatellite(stMessage, i)) {
            return;
        }
    }
    CloseGroup();
}

bool CBinexDecoder::DecodeMultiGnssSatellite(SMessage& stMessage, uint32_t ulIndex) {
    WriteText("");
    uint64_t ui64Satellite = 0;
    if (!ReadBitGroup(stMessage, 2, ui64Satellite)) {
        return false;
    }
    const auto ulNumber = static_cast<uint32_t>(Bits(ui64Satellite, 15, 8));
    const auto ulObservations = static_cast<uint32_t>(Bits(ui64Satellite, 6, 4));
    const auto ulSystem = static_cast<uint32_t>(Bits(ui64Satellite, 3, 0));
    CTextLine oSatellite = Line();
    oSatellite.Text("  satellite ").Unsigned(ulIndex).Text(": system = ");
    OpenObject(nullptr);
    if (ulSystem < kSystemCount) {
        const SSystem& stSystem = g_astSystems[ulSystem];
        oSatellite.Text(stSystem.svName).Text(" (").Unsigned(ulSystem).Text("), ");
        oSatellite.Text(stSystem.svNumber);
        TextValue("system", stSystem.svName.data(), stSystem.svName.size());
    } else {
        oSatellite.Text("unknown (").Unsigned(ulSystem).Text("), number");
        TextValue("system", g_svUnknown.data(), g_svUnknown.size());
        Value("system_id", ulSystem);
    }
    WriteLine(oSatellite.Text(" = ").Unsigned(ulNumber));
    // The GLONASS slot number too.
    Value("prn", ulNumber);
    WriteLine(Line().Text("  number of observations = ").Unsigned(ulObservations));
    WriteText(ui64Satellite & 0x80 ? "  bit 7 (not used) = 1" : "  bit 7 (not used) = 0");

    SGnssCarry stCarry;
    stCarry.ulSystem = ulSystem;
    // The channel holds for every signal of the satellite, wherever it is given.
    if (ulSystem == 1) {
        stCarry.iChannel = ChannelAhead(stMessage.pbyPosition, stMessage.pbyEnd, ulObservations,
                                        SGnssCarry::kNoChannel);
    }
    OpenList("signals");
    for (uint32_t ulObservation = 0; ulObservation < ulObservations; ++ulObservation) {
        if (!DecodeMultiGnssSignal(stMessage, ulObservation, stCarry)) {
            return false;
        }
    }
    CloseGroup();
    // Any signal's flags may carry the channel, so it is known only after the last.
    if (ulSystem == 1) {
        if (stCarry.iChannel != SGnssCarry::kNoChannel) {
            SignedValue("glonass_channel", stCarry.iChannel);
        } else {
            MissingValue("glonass_channel");
        }
    }
    CloseGroup();
    return true;
}

bool CBinexDecoder::DecodeMultiGnssSignal(SMessage& stMessage, uint32_t ulObservation,
                                          SGnssCarry& stCarry) {
    uint64_t ui64Header = 0;
    if (!ReadBitGroup(stMessage, 1, ui64Header)) {
        return false;
    }
    const auto ulCode = static_cast<uint32_t>(Bits(ui64Header, 4, 0));
    const std::string_view svSignal = SignalCode(stCarry.ulSystem, ulCode);
    CTextLine oSignal = Line();
    oSignal.Text("  observation ").Unsigned(ulObservation).Text(": signal = ");
    if (svSignal.empty()) {
        oSignal.Text("unknown");
    } else {
        oSignal.Text(svSignal);
    }
    WriteLine(oSignal.Text(" (code index ").Unsigned(ulCode).Text(")"));
    OpenObject(nullptr);
    if (svSignal.empty()) {
        TextValue("code", g_svUnknown.data(), g_svUnknown.size());
        Value("code_index", ulCode);
    } else {
        TextValue("code", svSignal.data(), svSignal.size());
    }
    WriteText(ui64Header & 0x20 ? "    slip = 1" : "    slip = 0");
    FlagValue("slip", (ui64Header & 0x20) != 0);
    WriteText(ui64Header & 0x40 ? "    bit 6 (not used) = 1" : "    bit 6 (not used) = 0");
    WriteText(ui64Header & 0x80 ? "    bit 7 (flag bytes follow) = 1"
                                : "    bit 7 (flag bytes follow) = 0");

    uint8_t abyFlags[4] = {0, 0, 0, 0};
    if ((ui64Header & 0x80) != 0 && !ReadSignalFlags(stMessage, abyFlags, stCarry.iChannel)) {
        return false;
    }
    const bool bExtended = (abyFlags[0] & 0x40) != 0;
    const double dResolution = (abyFlags[0] & 0x20) ? 0.0001 : 0.00002;

    // C/No in 0.4 dB-Hz, refined by 0.1 dB-Hz steps in the range and phase groups.
    uint64_t ui64CNo = 0;
    if (!ReadBitGroup(stMessage, 1, ui64CNo)) {
        return false;
    }
    double dCNo = static_cast<double>(ui64CNo) * 0.4;

    const char cBand = svSignal.empty() ? '?' : svSignal[0];
    const char cAttribute = svSignal.empty() ? '?' : svSignal[1];
    auto Name = [&](char cType, std::string_view svQuantity) {
        CTextLine oLine = Line();
        const char szName[] = {' ', ' ', ' ', ' ', cType, cBand, cAttribute, ' ', '\0'};
        oLine.Text(std::string_view(szName, sizeof szName - 1)).Text(svQuantity);
        return oLine;
    };

    int64_t i64RangeMm = 0;
    if (!ReadSignalRange(stMessage, ulObservation, bExtended, stCarry, dCNo, i64RangeMm)) {
        return false;
    }
    const double dRange = static_cast<double>(i64RangeMm) / 1000.0;
    WriteLine(Name('C', "range = ").Fixed(dRange).Text(" [m]"));
    RealValue("range_m", dRange);

    uint64_t ui64Phase = 0;
    if (!ReadBitGroup(stMessage, 3, ui64Phase)) {
        return false;
    }
    int64_t i64PhaseDelta = 0;
    if (bExtended) {
        i64PhaseDelta = SignedBits(ui64Phase, 23, 0);
    } else {
        dCNo += static_cast<double>(SignedBits(ui64Phase, 23, 22)) * 0.1;
        i64PhaseDelta = SignedBits(ui64Phase, 21, 0);
    }
    const double dPhase = dRange + static_cast<double>(i64PhaseDelta) * dResolution;
    WriteLine(Name('L', "phase = ").Fixed(dPhase).Text(" [m]"));
    RealValue("phase_m", dPhase);
    const double dFrequency = CarrierFrequency(stCarry.ulSystem, cBand, stCarry.iChannel);
    if (stCarry.ulSystem == 1 && dFrequency == 0.0 && (cBand == '1' || cBand == '2')) {
        WriteLine(Name('L', "phase = unknown [cycles] (no GLONASS frequency channel)"));
        MissingValue("phase_cycles");
    } else if (dFrequency == 0.0) {
        WriteLine(Name('L', "phase = unknown [cycles] (no carrier frequency)"));
        MissingValue("phase_cycles");
    } else {
        WriteLine(
            Name('L', "phase = ").Fixed(dPhase * dFrequency / kSpeedOfLight).Text(" [cycles]"));
        RealValue("phase_cycles", dPhase * dFrequency / kSpeedOfLight);
    }
    WriteLine(Name('S', "C/No = ").Fixed(dCNo).Text(" [dB-Hz]"));
    RealValue("cn0_dbhz", dCNo);

    if (abyFlags[0] & 0x04) {
        uint64_t ui64Doppler = 0;
        if (!ReadBitGroup(stMessage, 3, ui64Doppler)) {
            return false;
        }
        const double dDoppler = static_cast<double>(SignedBits(ui64Doppler, 23, 0)) / 256.0;
        WriteLine(Name('D', "doppler = ").Fixed(dDoppler).Text(" [Hz]"));
        RealValue("doppler_hz", dDoppler);
    } else {
        MissingValue("doppler_hz");
    }
    if (abyFlags[0] & 0x08) {
        uint32_t ulSlipCount = 0;
        if (!ReadField(stMessage, (abyFlags[0] & 0x10) ? 2 : 1, &ulSlipCount)) {
            return false;
        }
        WriteLine(Line().Text("    slip count = ").Unsigned(ulSlipCount));
        Value("slip_count", ulSlipCount);
    } else {
        MissingValue("slip_count");
    }
    CloseGroup();
    return true;
}

// Up to four flag bytes, each holding its type in bits 0-1.
bool CBinexDecoder::ReadSignalFlags(SMessage& stMessage, uint8_t (&abyFlags)[4], int& iChannel) {
    bool bMore = true;
    for (int i = 0; bMore && i < 4; ++i) {
        uint64_t ui64Flag = 0;
        if (!ReadBitGroup(stMessage, 1, ui64Flag)) {
            return false;
        }
        const auto byFlag = static_cast<uint8_t>(ui64Flag);
        bMore = (byFlag & 0x80) != 0;
        const uint32_t ulType = byFlag & 0x03u;
        abyFlags[ulType] = static_cast<uint8_t>(byFlag & 0x7f);
        WriteLine(Line()
                      .Text("    flag byte = 0x")
                      .Hex(byFlag)
                      .Text(" (type ")
                      .Unsigned(ulType)
                      .Text(")"));
        if (ulType == 0) {
            WriteText(byFlag & 0x04 ? "      doppler follows = 1" : "      doppler follows = 0");
            WriteText(byFlag & 0x08 ? "      slip count follows = 1"
                                    : "      slip count follows = 0");
            WriteText(byFlag & 0x10 ? "      slip count bytes = 2" : "      slip count bytes = 1");
            WriteText(byFlag & 0x20 ? "      phase resolution = 0.10mm"
                                    : "      phase resolution = 0.02mm");
            WriteText(byFlag & 0x40 ? "      extended range and phase = 1"
                                    : "      extended range and phase = 0");
        } else if (ulType == 2) {
            iChannel = static_cast<int>(SignedBits(byFlag, 5, 2));
            WriteLine(Line().Text("      GLONASS frequency channel = ").Signed(iChannel));
        }
    }
    return true;
}

// The first observation carries the whole range, the others a difference to it.
bool CBinexDecoder::ReadSignalRange(SMessage& stMessage, uint32_t ulObservation, bool bExtended,
                                    SGnssCarry& stCarry, double& dCNo, int64_t& i64RangeMm) {
    uint64_t ui64Range = 0;
    if (ulObservation == 0) {
        if (!ReadBitGroup(stMessage, 5, ui64Range)) {
            return false;
        }
        dCNo += static_cast<double>(SignedBits(ui64Range, 39, 38)) * 0.1;
        stCarry.i64FirstRangeMm = static_cast<int64_t>(Bits(ui64Range, 37, 0));
        i64RangeMm = stCarry.i64FirstRangeMm;
    } else if (bExtended) {
        if (!ReadBitGroup(stMessage, 3, ui64Range)) {
            return false;
        }
        dCNo += static_cast<double>(SignedBits(ui64Range, 23, 22)) * 0.1;
        i64RangeMm = stCarry.i64FirstRangeMm + SignedBits(ui64Range, 19, 0);
    } else {
        if (!ReadBitGroup(stMessage, 2, ui64Range)) {
            return false;
        }
        i64RangeMm = stCarry.i64FirstRangeMm + SignedBits(ui64Range, 15, 0);
    }
    return true;
}
