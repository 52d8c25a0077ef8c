// SPDX-License-Identifier: BSD-2-Clause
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

// A kind as records and tools name it: a record ID, with a sub-record for the
// IDs whose message begins with one (-1: the record has none).
struct SSubrecordKind {
    uint32_t ulRecordID;
    int iSubrecord;
    const char* pszName;
};

extern const SSubrecordKind g_astSubrecordKinds[];
extern const size_t g_nSubrecordKinds;

// Whether the message of records of this ID begins with a sub-record byte.
bool HasSubrecords(uint32_t ulRecordID);
// What the kind is, e.g. "multi-GNSS observables"; nullptr for a kind not in the table.
const char* SubrecordKindName(uint32_t ulRecordID, int iSubrecord);
// "0x7f-05", or "0x00" for a record without a sub-record, into pszOut (nCapacity
// bytes, 16 are enough); returns the length, without the zero byte that ends it.
size_t RecordKindLabel(uint32_t ulRecordID, int iSubrecord, char* pszOut, size_t nCapacity);
