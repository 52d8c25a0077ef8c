// The record kinds the decoder reads. One row ties a record ID to its banner
// line and its record decoder; the decoder's dispatch, the record scanner's
// sense of a known kind, the tests and the fuzz targets all read this table.
// A new record type is one row here and one decoder file in records/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BinexDecoder.h"

struct SRecordKind {
    uint32_t ulRecordID;
    // The line written after the header fields, before the record's own lines.
    const char* pszBanner;
    void (CBinexDecoder::*pfnDecode)(const uint8_t* pbyMessage, uint32_t ulMessageLength);
};

extern const SRecordKind g_astRecordKinds[];
extern const size_t g_nRecordKinds;

// The row of ulRecordID, or nullptr when the decoder has no record decoder for it.
const SRecordKind* FindRecordKind(uint32_t ulRecordID);
