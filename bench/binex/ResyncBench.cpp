// SPDX-License-Identifier: BSD-2-Clause
// Work per byte of the record assembler whatever the input: valid records,
// random bytes, noise rich in sync bytes and crafted headers that each claim a
// record of almost a mebibyte. MB/s of input, through CRecordAssembler, lines
// counted, not written.
#include <benchmark/benchmark.h>

#include <cstring>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "RecordAssembler.h"

namespace {

using namespace binex_test;

class CCountingOutput final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override { ++m_nLines; }
    size_t m_nLines = 0;
};

constexpr size_t kInputSize = 4000000;

Bytes ValidRecords() {
    Bytes aby;
    for (uint32_t i = 0; aby.size() < kInputSize; ++i) {
        SObservationEpoch ep;
        ep.ulMinutes = i;
        for (int iPrn = 1; iPrn <= 10; ++iPrn) {
            SSatelliteObs s;
            s.byPrnMinus1 = static_cast<uint8_t>(iPrn - 1);
            s.byObsPresent = 0x0e;
            s.ui64RangeMm = 21000000000ull + i * 1000u + static_cast<uint64_t>(iPrn);
            ep.astSatellites.push_back(s);
        }
        const Bytes abyRecord = EncodeRecord(0x7f, ObservationMessage(ep, EOrder::Little));
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    return aby;
}

Bytes RandomBytes() {
    Bytes aby(kInputSize);
    uint32_t ulSeed = 1;
    for (auto& by : aby) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        by = static_cast<uint8_t>(ulSeed >> 24);
    }
    return aby;
}

// Noise as the noise campaign's sync-heavy kind: one byte in three a sync byte, the
// others below 16, so that short records with a valid check turn up often.
Bytes SyncHeavyBytes() {
    static const uint8_t s_abySync[] = {0xc2, 0xe2, 0xc8, 0xe8, 0xd2, 0xf2, 0xd8, 0xf8};
    Bytes aby(kInputSize);
    uint32_t ulSeed = 1;
    for (auto& by : aby) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        const uint32_t ulDraw = ulSeed >> 16;
        by =
            ulDraw % 3 == 0 ? s_abySync[(ulDraw / 3) % 8] : static_cast<uint8_t>((ulDraw / 3) % 16);
    }
    return aby;
}

// Every five bytes a header claiming a record of almost a mebibyte.
Bytes CraftedClaims() {
    Bytes aby;
    while (aby.size() < kInputSize) {
        aby.insert(aby.end(), {0xc2, 0x00, 0xff, 0xff, 0x3e});
    }
    return aby;
}

void RunAssembler(benchmark::State& oState, const Bytes& aby) {
    CBinexDecoder oDecoder;
    CCountingOutput oOutput;
    oDecoder.SetOutputDialog(&oOutput);
    oDecoder.SetShowValues(0);
    CRecordAssembler oStream(oDecoder, oOutput);
    for (auto _ : oState) {
        // Pieces as a file read or a live source delivers them.
        for (size_t i = 0; i < aby.size(); i += 65536) {
            oStream.Feed(aby.data() + i, std::min<size_t>(65536, aby.size() - i));
        }
        oStream.Finish();
    }
    oState.SetBytesProcessed(static_cast<int64_t>(oState.iterations() * aby.size()));
    oState.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(oOutput.m_nLines), benchmark::Counter::kIsRate);
    oDecoder.SetOutputDialog(nullptr);
}

void BM_ResyncValidRecords(benchmark::State& oState) {
    static const Bytes aby = ValidRecords();
    RunAssembler(oState, aby);
}
BENCHMARK(BM_ResyncValidRecords)->Unit(benchmark::kMillisecond);

void BM_ResyncRandomBytes(benchmark::State& oState) {
    static const Bytes aby = RandomBytes();
    RunAssembler(oState, aby);
}
BENCHMARK(BM_ResyncRandomBytes)->Unit(benchmark::kMillisecond);

void BM_ResyncSyncHeavyNoise(benchmark::State& oState) {
    static const Bytes aby = SyncHeavyBytes();
    RunAssembler(oState, aby);
}
BENCHMARK(BM_ResyncSyncHeavyNoise)->Unit(benchmark::kMillisecond);

void BM_ResyncCraftedLongClaims(benchmark::State& oState) {
    static const Bytes aby = CraftedClaims();
    RunAssembler(oState, aby);
}
BENCHMARK(BM_ResyncCraftedLongClaims)->Unit(benchmark::kMillisecond);

}  // namespace
