// SPDX-License-Identifier: BSD-2-Clause
// Counts the allocations made by the global operator new between a start and a
// stop, on any thread: the decoder and its listeners must allocate nothing on
// the data path. Link AllocationCounter.cpp into the test program itself.
#pragma once

#include <cstddef>

namespace binex_test {

void StartCountingAllocations();
// The allocations since the start.
size_t StopCountingAllocations();

}  // namespace binex_test
