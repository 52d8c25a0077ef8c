// SPDX-License-Identifier: BSD-2-Clause
// Writes the golden recordings of the tests and the fuzz targets' seed corpus, made
// with the tests' record encoder, and large recordings for throughput measurements.
// scripts/update-fixtures.sh runs it; the fixture test checks that the committed
// files are what it writes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BinexEncoder.h"
#include "RecordTable.h"

namespace {

using namespace binex_test;

void Append(Bytes& aby, const Bytes& abyMore) {
    aby.insert(aby.end(), abyMore.begin(), abyMore.end());
}

bool WriteFile(const std::string& strPath, const Bytes& aby) {
    std::ofstream oFile(strPath, std::ios::binary | std::ios::trunc);
    oFile.write(reinterpret_cast<const char*>(aby.data()),
                static_cast<std::streamsize>(aby.size()));
    if (!oFile) {
        std::fprintf(stderr, "make_recordings: cannot write %s\n", strPath.c_str());
        return false;
    }
    return true;
}

// GPS minutes of 2026-12-15 12:00 (GPS week 2397): a fixed epoch keeps the files stable.
constexpr uint32_t kMinutes = 2397u * 10080u + 2u * 1440u + 12u * 60u;

Bytes Metadata(EOrder eOrder) {
    return MetadataMessage(kMinutes, 2, 1,
                           {{0x04, "Graz Lustbuehel, Austria", {}},
                            {0x0f, "GRAZ", {}},
                            {0x10, "Korvalin test recording", {}},
                            {0x14, "Station operator", {}},
                            {0x15, "Space Research Institute", {}},
                            {0x17, "KVA-GEO-100     NONE", {}},
                            {0x18, "A-0042", {}},
                            {0x19, "KORVALIN SIM-RX", {}},
                            {0x1a, "R-0007", {}},
                            {0x1b, "1.0.0", {}},
                            {0x1d, "WGS 84", {4194424.1007, 1162702.4793, 4647245.2268}},
                            {0x1f, "", {0.0, 0.0, 0.0}}},
                           eOrder);
}

SEphemeris Ephemeris(int iPrn) {
    return TypicalEphemeris(iPrn);
}

SObservationEpoch Epoch(int iSecond, const std::vector<int>& aiPrns) {
    SObservationEpoch ep;
    ep.ulMinutes = kMinutes + static_cast<uint32_t>(iSecond / 60);
    ep.usMilliseconds = static_cast<uint16_t>((iSecond % 60) * 1000);
    for (size_t i = 0; i < aiPrns.size(); ++i) {
        const int iPrn = aiPrns[i];
        SSatelliteObs s;
        s.byPrnMinus1 = static_cast<uint8_t>(iPrn - 1);
        // Most satellites carry L1 with the short L2 group and doppler; every fifth has L2 alone.
        s.byObsPresent = (iPrn % 5 == 0) ? 0x04 : 0x0e;
        s.bySvInfo = static_cast<uint8_t>((i & 0x1f) | (iPrn % 2 ? 0x40 : 0x00));
        const double dRange =
            20.2e6 + 1.3e6 * std::sin(iPrn + iSecond * 1e-4) + iSecond * 55.0 * (iPrn % 3 - 1);
        s.ui64RangeMm = static_cast<uint64_t>(dRange * 1000.0);
        s.byCNo = static_cast<uint8_t>(38 + iPrn % 12);
        s.byCNoRest = static_cast<uint8_t>(iSecond % 4);
        s.bLossOfLock = (iSecond % 97) == iPrn;
        s.lPhaseDelta = static_cast<int32_t>((iPrn * 7919 + iSecond * 31) % 20001) - 10000;
        s.byL2CNo = static_cast<uint8_t>(30 + iPrn % 10);
        s.lL2MinusL1 = 1200 + iPrn * 37 - iSecond % 50;
        s.bL2PCode = iPrn % 2 == 0;
        s.lL2Phase = -(iPrn * 1000 + iSecond);
        s.lDoppler = static_cast<int32_t>((iPrn % 2 ? 1 : -1) * (iPrn * 40000 + iSecond * 13));
        ep.astSatellites.push_back(s);
    }
    return ep;
}

SReceiverState State(int iSecond) {
    SReceiverState s;
    s.ulMinutes = kMinutes + static_cast<uint32_t>(iSecond / 60);
    s.usMilliseconds = static_cast<uint16_t>((iSecond % 60) * 1000);
    s.byFlags = 0x1f;
    s.byTemperature = static_cast<uint8_t>(41 + iSecond / 60);
    s.ausVoltages[0] = 12150;
    s.ausVoltages[1] = 0;
    s.ausVoltages[2] = 8312;
    s.ausVoltages[3] = 3005;
    return s;
}

SMetData Met(int iSecond) {
    SMetData m;
    m.ulMinutes = kMinutes + static_cast<uint32_t>(iSecond / 60);
    m.usMilliseconds = 0;
    m.byFlags = 0x3f;
    m.ai64Values[0] = 1013250 - iSecond;    // 1/1000 mbar
    m.ai64Values[1] = -215 + iSecond / 10;  // 1/100 degC
    m.ai64Values[2] = 734;                  // 1/10 %
    m.ai64Values[3] = 22981;                // 1/10 mm
    m.ai64Values[4] = 1507;
    m.ai64Values[5] = 24488;
    return m;
}

const std::vector<int> kVisible = {2, 5, 10, 12, 15, 18, 20, 23, 25, 29};

// The metadata fields beyond the site, antenna and receiver descriptions.
Bytes FurtherMetadata(EOrder eOrder) {
    return MetadataMessage(kMinutes, 0, 0,
                           {{0x00, "BINEX Stream Restarted!", {}},
                            {0x01, "korvalin-sim 1.0", {}},
                            {0x02, "Station operator", {}},
                            {0x05, "11001M002", {}},
                            {0x06, "GRAZ pillar", {}},
                            {0x07, "M-1", {}},
                            {0x08, "GRAZ", {}},
                            {0x09, "11001M002", {}},
                            {0x0a, "ARP", {}},
                            {0x0b, "1", {}},
                            {0x0c, "1992-05-01", {}},
                            {0x11, "Principal investigator", {}},
                            {0x12, "Space Research Institute", {}},
                            {0x13, "pi@example.org", {}},
                            {0x16, "operator@example.org", {}},
                            {0x1c, "forced centering", {}},
                            {0x1e, "GRS 80", {47.0671, 15.4935, 538.3}},
                            {0x20, "NONE", {}},
                            {0x21, "", {}},
                            {0x22, "u2edk", {}},
                            {0x7f, "test recording", {}}},
                           eOrder);
}

// One multi-GNSS epoch: a satellite of each system with one to three signals.
SMultiGnssEpoch MultiGnssEpoch(int iSecond) {
    struct SSatellite {
        uint8_t bySystem;
        uint8_t byNumber;
        std::vector<uint8_t> abyCodes;
        int iChannel;  // GLONASS frequency channel
    };
    const SSatellite astSatellites[] = {
        {0, 5, {0, 17, 24}, 0}, {1, 7, {0, 10}, -3},     {2, 120, {0}, 0},  {3, 11, {1, 7, 12}, 0},
        {4, 6, {1, 5, 9}, 0},   {5, 193, {0, 8, 14}, 0}, {6, 3, {1, 6}, 0},
    };
    SMultiGnssEpoch ep;
    ep.ulMinutes = kMinutes + static_cast<uint32_t>(iSecond / 60);
    ep.usMilliseconds = static_cast<uint16_t>((iSecond % 60) * 1000);
    ep.bClockOffset = true;
    ep.lClockOffsetNs = -1250 + iSecond;
    for (const SSatellite& stSat : astSatellites) {
        SSatelliteObs05 sat;
        sat.bySystem = stSat.bySystem;
        sat.byNumber = stSat.byNumber;
        for (size_t i = 0; i < stSat.abyCodes.size(); ++i) {
            SSignalObs ob;
            ob.byCode = stSat.abyCodes[i];
            // Doppler, 0.10 mm phase, extended groups; GLONASS adds its frequency channel.
            ob.abyFlags = {0x64};
            if (stSat.bySystem == 1) {
                ob.abyFlags.push_back(static_cast<uint8_t>(0x02 | ((stSat.iChannel & 0xf) << 2)));
            }
            ob.byCNo = static_cast<uint8_t>(100 + 5 * stSat.bySystem - 8 * static_cast<int>(i));
            ob.iCNoRange = static_cast<int>(i % 3) - 1;
            ob.i64RangeMm =
                i == 0 ? 20000000000 + int64_t{1000003} * stSat.byNumber + int64_t{77} * iSecond
                       : 1200 + 37 * static_cast<int64_t>(i) - iSecond % 50;
            ob.lPhaseDelta = (stSat.byNumber * 7919 + iSecond * 31) % 20001 - 10000;
            ob.lDoppler = (stSat.byNumber % 2 ? 1 : -1) * (stSat.byNumber * 4000 + iSecond * 13);
            ob.bSlip = (iSecond + stSat.byNumber) % 97 == 0;
            sat.astObs.push_back(ob);
        }
        ep.astSatellites.push_back(sat);
    }
    return ep;
}

// One record of every kind the decoder knows, plus the framing's own cases.
Bytes AllTypes(SFormat stFormat) {
    const EOrder eOrder = stFormat.eOrder;
    Bytes aby;
    Append(aby, EncodeRecord(0x00, Metadata(eOrder), stFormat));
    Append(aby, EncodeRecord(0x01, EphemerisMessage(Ephemeris(5), eOrder), stFormat));
    Append(aby, EncodeRecord(0x01, Bytes{0x00}, stFormat));
    Append(aby, EncodeRecord(0x7d, ReceiverStateMessage(State(0), eOrder), stFormat));
    if (stFormat.eDirection == EDirection::Forward) {
        Append(aby, EncodeRecord(0x7e, MetDataMessage(Met(0), eOrder), stFormat));
    } else {
        // Packed values of reverse-readable records, as raw bytes.
        CMessageWriter o(eOrder);
        o.U8(0).U32(kMinutes).U16(0).U8(0x07).Raw({0x05, 0x10, 0x00, 0x2f, 0x65, 0xf5});
        Append(aby, EncodeRecord(0x7e, o.Get(), stFormat));
    }
    SObservationEpoch ep = Epoch(1, kVisible);
    ep.byFlagBits = 0xc0;
    ep.abyFlagChain = {0x81, 0x02};
    ep.abyClockOffset[0] = 1;
    ep.abyClockOffset[1] = 2;
    ep.abyClockOffset[2] = 250;
    ep.astSatellites[1].byObsPresent = 0x1e;
    ep.astSatellites[1].abyObs4[0] = 0xab;
    ep.astSatellites[1].abyObs4[1] = 0xcd;
    Append(aby, EncodeRecord(0x7f, ObservationMessage(ep, eOrder), stFormat));
    CMessageWriter oSub4(eOrder);
    oSub4.U8(0x04).U32(kMinutes).U16(500).Raw({0x83, 0x01});
    Append(aby, EncodeRecord(0x7f, oSub4.Get(), stFormat));
    // What current receivers send: further metadata, the ephemerides of the other systems,
    // a multi-GNSS epoch.
    Append(aby, EncodeRecord(0x00, FurtherMetadata(eOrder), stFormat));
    constexpr uint8_t kSubrecords[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x14};
    for (const uint8_t bySubrecord : kSubrecords) {
        const int iSatellite = bySubrecord == 0x03 ? 120 : bySubrecord == 0x06 ? 193 : 6;
        Append(aby, EncodeRecord(
                        0x01,
                        NavigationFieldsMessage(
                            bySubrecord, TypicalNavigationValues(bySubrecord, iSatellite), eOrder),
                        stFormat));
    }
    Append(aby, EncodeRecord(0x7f, MultiGnssMessage(MultiGnssEpoch(1), eOrder), stFormat));
    Append(aby, EncodeRecord(0x02, Bytes(5000, 0xee), stFormat));  // unknown, 32-bit CRC
    Append(aby,
           EncodeRecord(0x7d, ReceiverStateMessage(State(60), eOrder), stFormat, ECheck::Wrong));
    return aby;
}

// A stream as it arrives over a poor link: noise, a damaged check, a cut record.
Bytes Damaged() {
    Bytes aby;
    Append(aby, Bytes{0x00, 0x13, 0xc2});  // noise before the first record
    Append(aby, EncodeRecord(0x7d, ReceiverStateMessage(State(0), EOrder::Little)));
    Append(aby, EncodeRecord(0x7f, ObservationMessage(Epoch(1, {2, 5}), EOrder::Little)));
    Append(aby,
           Bytes{0xe2, 0xff, 0xff, 0x7f, 0x12, 0x34, 0x56});  // a burst that looks like a header
    Append(aby, EncodeRecord(0x7f, ObservationMessage(Epoch(2, {2, 5}), EOrder::Little)));
    Bytes abyFlipped = EncodeRecord(0x7f, ObservationMessage(Epoch(3, {2, 5}), EOrder::Little));
    abyFlipped[20] ^= 0x04;  // one bit flipped in the message
    Append(aby, abyFlipped);
    Append(aby, EncodeRecord(0x7f, ObservationMessage(Epoch(4, {2, 5}), EOrder::Little)));
    const Bytes abyLast = EncodeRecord(0x7f, ObservationMessage(Epoch(5, {2, 5}), EOrder::Little));
    Append(aby, Bytes(abyLast.begin(), abyLast.begin() + 30));  // the recording ends here
    return aby;
}

// A few minutes of a station at 1 Hz: metadata and ephemerides at the start, ephemerides
// every 30 s, receiver state every 10 s, met data every 60 s, an epoch every second.
Bytes Session(SFormat stFormat, int iSeconds) {
    const EOrder eOrder = stFormat.eOrder;
    Bytes aby;
    Append(aby, EncodeRecord(0x00, Metadata(eOrder), stFormat));
    for (int iSecond = 0; iSecond < iSeconds; ++iSecond) {
        if (iSecond % 30 == 0) {
            for (int iPrn : kVisible) {
                Append(aby,
                       EncodeRecord(0x01, EphemerisMessage(Ephemeris(iPrn), eOrder), stFormat));
            }
        }
        if (iSecond % 10 == 0) {
            Append(aby, EncodeRecord(0x7d, ReceiverStateMessage(State(iSecond), eOrder), stFormat));
        }
        if (iSecond % 60 == 0 && stFormat.eDirection == EDirection::Forward) {
            Append(aby, EncodeRecord(0x7e, MetDataMessage(Met(iSecond), eOrder), stFormat));
        }
        Append(aby,
               EncodeRecord(0x7f, ObservationMessage(Epoch(iSecond, kVisible), eOrder), stFormat));
    }
    return aby;
}

// Large recordings for throughput measurements: big-endian GPS ephemerides, or the
// station session repeated.
int WriteBulk(const std::string& strKind, const std::string& strPath, long lMegabytes) {
    Bytes abyUnit;
    if (strKind == "ephemeris") {
        for (int iPrn = 1; iPrn <= 32; ++iPrn) {
            Append(abyUnit, EncodeRecord(0x01, EphemerisMessage(Ephemeris(iPrn), EOrder::Big),
                                         {EOrder::Big}));
        }
    } else if (strKind == "mix") {
        abyUnit = Session({EOrder::Little, EDirection::Forward}, 120);
    } else {
        std::fprintf(stderr, "make_recordings: unknown bulk kind '%s'\n", strKind.c_str());
        return 2;
    }
    std::ofstream oFile(strPath, std::ios::binary | std::ios::trunc);
    const auto nTarget = static_cast<size_t>(lMegabytes) * 1000000u;
    for (size_t n = 0; n < nTarget && oFile; n += abyUnit.size()) {
        oFile.write(reinterpret_cast<const char*>(abyUnit.data()),
                    static_cast<std::streamsize>(abyUnit.size()));
    }
    return oFile ? 0 : 1;
}

struct SNamedFormat {
    const char* pszName;
    SFormat stFormat;
};

constexpr SNamedFormat kFormats[] = {
    {"all-types-le", {EOrder::Little, EDirection::Forward}},
    {"all-types-be", {EOrder::Big, EDirection::Forward}},
    {"all-types-le-reverse", {EOrder::Little, EDirection::Reverse}},
    {"all-types-be-reverse", {EOrder::Big, EDirection::Reverse}},
    {"all-types-le-enhanced", {EOrder::Little, EDirection::Forward, ECrc::Enhanced}},
    {"all-types-be-reverse-enhanced", {EOrder::Big, EDirection::Reverse, ECrc::Enhanced}},
};

bool WriteGolden(const std::string& strDir) {
    for (const SNamedFormat& stFormat : kFormats) {
        if (!WriteFile(strDir + "/" + stFormat.pszName + ".bnx", AllTypes(stFormat.stFormat))) {
            return false;
        }
    }
    return WriteFile(strDir + "/damaged.bnx", Damaged());
}

Bytes Prefixed(const Bytes& abyPrefix, const Bytes& aby) {
    Bytes abyOut = abyPrefix;
    Append(abyOut, aby);
    return abyOut;
}

// decode_fuzz: byte 0 bit 0 is the "Value" switch, bit 1 asks for one record decoder
// with bit 2 choosing the byte order and bits 3 to 7 the row of the record table.
uint8_t MessageSeedByte(uint32_t ulRecordID, EOrder eOrder) {
    const SRecordKind* pstKind = FindRecordKind(ulRecordID);
    const auto nRow = static_cast<size_t>(pstKind - g_astRecordKinds);
    return static_cast<uint8_t>(0x03 | (eOrder == EOrder::Big ? 0x04 : 0x00) | (nRow << 3));
}

bool WriteDecodeSeeds(const std::string& strDir) {
    std::vector<std::pair<std::string, Bytes>> aSeeds;
    for (const SNamedFormat& stFormat : kFormats) {
        const Bytes aby = AllTypes(stFormat.stFormat);
        aSeeds.emplace_back(std::string(stFormat.pszName) + "-values", Prefixed({0x01}, aby));
        aSeeds.emplace_back(std::string(stFormat.pszName) + "-novalues", Prefixed({0x00}, aby));
    }
    aSeeds.emplace_back("damaged-values", Prefixed({0x01}, Damaged()));
    aSeeds.emplace_back("damaged-novalues", Prefixed({0x00}, Damaged()));
    aSeeds.emplace_back(
        "multi-gnss-epoch-values",
        Prefixed({0x01}, EncodeRecord(0x7f, MultiGnssMessage(MultiGnssEpoch(1), EOrder::Big),
                                      {EOrder::Big})));
    // One message of every record kind, as its record decoder alone sees it.
    for (const EOrder eOrder : {EOrder::Little, EOrder::Big}) {
        const char* const pszOrder = eOrder == EOrder::Big ? "be" : "le";
        const std::pair<uint32_t, Bytes> aMessages[] = {
            {0x00, Metadata(eOrder)},
            {0x01, EphemerisMessage(Ephemeris(5), eOrder)},
            {0x7d, ReceiverStateMessage(State(0), eOrder)},
            {0x7e, MetDataMessage(Met(0), eOrder)},
            {0x7f, MultiGnssMessage(MultiGnssEpoch(1), eOrder)},
        };
        for (const auto& [ulRecordID, abyMessage] : aMessages) {
            char szName[32];
            std::snprintf(szName, sizeof szName, "message-%02x-%s", ulRecordID, pszOrder);
            aSeeds.emplace_back(szName,
                                Prefixed({MessageSeedByte(ulRecordID, eOrder)}, abyMessage));
        }
    }
    for (const auto& [strName, aby] : aSeeds) {
        if (!WriteFile(strDir + "/" + strName, aby)) {
            return false;
        }
    }
    return true;
}

// stream_fuzz: byte 0 is the "Value" switch, byte 1 the piece size less one.
// long_fuzz: byte 0 is the "Value" switch, byte 1 the stream length as a power of
// two, byte 2 the piece size, byte 3 how often a quiet moment or a flush comes.
bool WriteStreamSeeds(const std::string& strStream, const std::string& strLong) {
    for (const SNamedFormat& stFormat : kFormats) {
        if (!WriteFile(strStream + "/" + stFormat.pszName,
                       Prefixed({0x01, 0x3f}, AllTypes(stFormat.stFormat)))) {
            return false;
        }
    }
    return WriteFile(strStream + "/damaged", Prefixed({0x01, 0x3f}, Damaged())) &&
           WriteFile(strLong + "/records",
                     Prefixed({0x01, 0x0a, 0x07, 0x02}, AllTypes(kFormats[0].stFormat))) &&
           WriteFile(strLong + "/damaged", Prefixed({0x01, 0x0a, 0x07, 0x02}, Damaged())) &&
           // A 2-byte CRC record that claims 65,535 bytes, again and again.
           WriteFile(strLong + "/crafted-claims",
                     Bytes{0x01, 0x0c, 0x10, 0x03, 0xc2, 0x00, 0xff, 0xff, 0x3e}) &&
           // Headers whose claimed length calls for a 4-byte CRC.
           WriteFile(strLong + "/crc32-claims",
                     Bytes{0x00, 0x0b, 0x00, 0x05, 0xe2, 0x80, 0x20, 0x55}) &&
           // Claims that wait for their bytes while quiet moments come often: each
           // wait must be looked at again only once its bytes have arrived.
           WriteFile(strLong + "/settled-claims",
                     Bytes{0x01, 0x0c, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xff, 0x3e}) &&
           WriteFile(strLong + "/settled-crc32-claims",
                     Bytes{0x00, 0x0b, 0x00, 0x05, 0xe2, 0x80, 0x20, 0xc2, 0x55});
}

bool WriteCorpus(const std::string& strDir) {
    std::error_code oError;
    for (const char* pszTarget : {"/decode", "/stream", "/long"}) {
        std::filesystem::create_directories(strDir + pszTarget, oError);
    }
    return WriteDecodeSeeds(strDir + "/decode") &&
           WriteStreamSeeds(strDir + "/stream", strDir + "/long");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--bulk") {
        return WriteBulk(argv[2], argv[3], std::atol(argv[4]));
    }
    if (argc == 3 && std::string(argv[1]) == "--fuzz-corpus") {
        return WriteCorpus(argv[2]) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make_recordings GOLDEN_DIR\n"
                     "       make_recordings --fuzz-corpus CORPUS_DIR\n"
                     "       make_recordings --bulk ephemeris|mix FILE MEGABYTES\n");
        return 2;
    }
    return WriteGolden(argv[1]) ? 0 : 1;
}
