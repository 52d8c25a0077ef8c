// SPDX-License-Identifier: BSD-2-Clause
// One chunk in and out of the ring buffer, against the two plain copies it makes,
// for the chunk sizes of the three sources.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Ringbuffer.h"

namespace {

void BM_WriteChunkReadChunk(benchmark::State& state) {
    const auto ulLength = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> abySource(ulLength, 0x5a);
    std::vector<uint8_t> abyDest(kRingbufferCapacity);
    CRingbuffer oRing;
    for (auto _ : state) {
        oRing.WriteChunk(abySource.data(), ulLength);
        uint32_t ulRead = 0;
        oRing.ReadChunk(abyDest.data(), ulRead);
        benchmark::DoNotOptimize(ulRead);
        benchmark::ClobberMemory();
        if (ulRead != ulLength) {
            state.SkipWithError("chunk dropped");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ulLength);
}

// The same two copies through a block of the storage's size, at the same moving position.
void BM_PlainMemcpy(benchmark::State& state) {
    const auto ulLength = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> abySource(ulLength, 0x5a);
    std::vector<uint8_t> abyStorage(kRingbufferCapacity);
    std::vector<uint8_t> abyDest(kRingbufferCapacity);
    uint32_t ulPos = 0;
    for (auto _ : state) {
        if (kRingbufferCapacity - ulPos < ulLength) {
            ulPos = 0;
        }
        std::memcpy(abyStorage.data() + ulPos, abySource.data(), ulLength);
        benchmark::ClobberMemory();
        std::memcpy(abyDest.data(), abyStorage.data() + ulPos, ulLength);
        benchmark::ClobberMemory();
        ulPos = (ulPos + ulLength) % kRingbufferCapacity;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ulLength);
}

BENCHMARK(BM_WriteChunkReadChunk)->Arg(404)->Arg(5000)->Arg(kRingbufferCapacity);
BENCHMARK(BM_PlainMemcpy)->Arg(404)->Arg(5000)->Arg(kRingbufferCapacity);

}  // namespace
