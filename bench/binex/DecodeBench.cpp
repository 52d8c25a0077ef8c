// SPDX-License-Identifier: BSD-2-Clause
// Decoding speed: MB/s of input and lines/s, with the field values shown and hidden.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "TextOutput.h"

namespace {

using namespace binex_test;

class CCountingOutput final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t nLength) override {
        ++m_nLines;
        m_nBytes += nLength;
    }
    size_t m_nLines = 0;
    size_t m_nBytes = 0;
};

void Append(Bytes& aby, const Bytes& abyMore) {
    aby.insert(aby.end(), abyMore.begin(), abyMore.end());
}

SEphemeris Ephemeris(int iPrn) {
    return TypicalEphemeris(iPrn);
}

// About 1 MB of big-endian GPS ephemeris records.
Bytes EphemerisChunk() {
    Bytes aby;
    while (aby.size() < 1000000) {
        for (int iPrn = 1; iPrn <= 32; ++iPrn) {
            Append(aby, EncodeRecord(0x01, EphemerisMessage(Ephemeris(iPrn), EOrder::Big),
                                     {EOrder::Big}));
        }
    }
    return aby;
}

// About 1 MB of a station's records: epochs of 10 satellites, ephemerides, state, met data.
Bytes MixedChunk() {
    Bytes aby;
    for (int iSecond = 0; aby.size() < 1000000; ++iSecond) {
        if (iSecond % 30 == 0) {
            for (int iPrn = 1; iPrn <= 10; ++iPrn) {
                Append(aby, EncodeRecord(0x01, EphemerisMessage(Ephemeris(iPrn), EOrder::Little)));
            }
        }
        if (iSecond % 10 == 0) {
            SReceiverState st;
            st.byFlags = 0x1f;
            Append(aby, EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little)));
        }
        if (iSecond % 60 == 0) {
            SMetData m;
            m.byFlags = 0x3f;
            m.ai64Values[0] = 1013250;
            m.ai64Values[1] = -215;
            Append(aby, EncodeRecord(0x7e, MetDataMessage(m, EOrder::Little)));
        }
        SObservationEpoch ep;
        for (int iPrn = 1; iPrn <= 10; ++iPrn) {
            SSatelliteObs s;
            s.byPrnMinus1 = static_cast<uint8_t>(iPrn - 1);
            s.byObsPresent = 0x0e;
            s.ui64RangeMm = static_cast<uint64_t>(2.1e10 + 1e9 * std::sin(iPrn + iSecond));
            s.lPhaseDelta = iPrn * 100 - iSecond;
            s.lL2MinusL1 = 1500;
            s.lDoppler = iPrn * 30000;
            ep.astSatellites.push_back(s);
        }
        Append(aby, EncodeRecord(0x7f, ObservationMessage(ep, EOrder::Little)));
    }
    return aby;
}

// About 1 MB of big-endian multi-GNSS epochs (0x7f-05): 32 satellites of five
// systems, two or three signals each with doppler, and their ephemerides now and then.
Bytes MultiGnssChunk() {
    Bytes aby;
    for (int iSecond = 0; aby.size() < 1000000; ++iSecond) {
        if (iSecond % 60 == 0) {
            for (int iPrn = 1; iPrn <= 8; ++iPrn) {
                Append(aby, EncodeRecord(0x01, EphemerisMessage(Ephemeris(iPrn), EOrder::Big),
                                         {EOrder::Big}));
            }
        }
        SMultiGnssEpoch stEpoch;
        stEpoch.ulMinutes = 24187680u + static_cast<uint32_t>(iSecond / 60);
        stEpoch.usMilliseconds = static_cast<uint16_t>((iSecond % 60) * 1000);
        for (int iSatellite = 0; iSatellite < 32; ++iSatellite) {
            SSatelliteObs05 stSatellite;
            stSatellite.byNumber = static_cast<uint8_t>(1 + iSatellite / 5);
            stSatellite.bySystem = static_cast<uint8_t>(iSatellite % 5 == 2 ? 5 : iSatellite % 5);
            const int iSignals = 2 + iSatellite % 2;
            for (int iSignal = 0; iSignal < iSignals; ++iSignal) {
                SSignalObs stObs;
                stObs.byCode = static_cast<uint8_t>(1 + 3 * iSignal);
                stObs.abyFlags = {0x04};
                if (stSatellite.bySystem == 1 && iSignal == 0) {
                    stObs.abyFlags.push_back(static_cast<uint8_t>(0x02 | ((iSatellite % 14) << 2)));
                }
                stObs.byCNo = static_cast<uint8_t>(100 + iSatellite);
                stObs.i64RangeMm =
                    iSignal == 0 ? 21000000000 + 7919 * iSatellite * iSecond : 1234 + iSignal;
                stObs.lPhaseDelta = 1000 * iSatellite - iSecond;
                stObs.lDoppler = (iSatellite - 16) * 250000;
                stSatellite.astObs.push_back(stObs);
            }
            stEpoch.astSatellites.push_back(stSatellite);
        }
        Append(aby, EncodeRecord(0x7f, MultiGnssMessage(stEpoch, EOrder::Big), {EOrder::Big}));
    }
    return aby;
}

void RunDecode(benchmark::State& oState, const Bytes& aby, CLineOutput& oOutput, size_t& nLines) {
    CBinexDecoder oDecoder;
    oDecoder.SetOutputDialog(&oOutput);
    oDecoder.SetShowValues(static_cast<int>(oState.range(0)));
    const size_t nLinesBefore = nLines;
    for (auto _ : oState) {
        oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations() * aby.size()));
    oState.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(nLines - nLinesBefore), benchmark::Counter::kIsRate);
    oDecoder.SetOutputDialog(nullptr);
}

void BM_DecodeEphemerisBigEndian(benchmark::State& oState) {
    static const Bytes aby = EphemerisChunk();
    CCountingOutput oOutput;
    RunDecode(oState, aby, oOutput, oOutput.m_nLines);
}
BENCHMARK(BM_DecodeEphemerisBigEndian)->Arg(1)->Arg(0)->ArgName("values");

void BM_DecodeMixed(benchmark::State& oState) {
    static const Bytes aby = MixedChunk();
    CCountingOutput oOutput;
    RunDecode(oState, aby, oOutput, oOutput.m_nLines);
}
BENCHMARK(BM_DecodeMixed)->Arg(1)->Arg(0)->ArgName("values");

void BM_DecodeMultiGnss(benchmark::State& oState) {
    static const Bytes aby = MultiGnssChunk();
    CCountingOutput oOutput;
    RunDecode(oState, aby, oOutput, oOutput.m_nLines);
}
BENCHMARK(BM_DecodeMultiGnss)->Arg(1)->Arg(0)->ArgName("values");

// The command-line decoder's path: lines converted to UTF-8 and written to /dev/null.
class CNullFileOutput final : public CLineOutput {
public:
    CNullFileOutput()
        : m_hNull(::open("/dev/null", O_WRONLY | O_CLOEXEC)), m_oText(m_hNull, true) {}
    ~CNullFileOutput() {
        m_oText.Flush();
        ::close(m_hNull);
    }
    void AppendLine(const char* pszLine, size_t nLength) override {
        ++m_nLines;
        m_oText.AppendLine(pszLine, nLength);
    }
    int m_hNull;
    CTextOutput m_oText;
    size_t m_nLines = 0;
};

void BM_DecodeMixedToDevNull(benchmark::State& oState) {
    static const Bytes aby = MixedChunk();
    CNullFileOutput oOutput;
    RunDecode(oState, aby, oOutput, oOutput.m_nLines);
}
BENCHMARK(BM_DecodeMixedToDevNull)->Arg(1)->ArgName("values");

void BM_DecodeMultiGnssToDevNull(benchmark::State& oState) {
    static const Bytes aby = MultiGnssChunk();
    CNullFileOutput oOutput;
    RunDecode(oState, aby, oOutput, oOutput.m_nLines);
}
BENCHMARK(BM_DecodeMultiGnssToDevNull)->Arg(1)->ArgName("values");

}  // namespace
