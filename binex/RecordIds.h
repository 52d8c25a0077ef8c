// SPDX-License-Identifier: BSD-2-Clause
// The record IDs the decoder reads, for those that only need to know (the
// record scanner and assembler) without the decoder itself.
#pragma once

#include <cstdint>

// The record IDs the decoder has a record decoder for (the rows of RecordTable.cpp).
bool IsDecodedRecordId(uint32_t ulRecordID);
