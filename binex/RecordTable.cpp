// SPDX-License-Identifier: BSD-2-Clause
#include "RecordTable.h"

#include "RecordIds.h"

#include <charconv>
#include <cstring>

const SRecordKind g_astRecordKinds[] = {
    {0x00,
     "------------------------- record ID 0x00 (Metadata) "
     "----------------------------",
     &CBinexDecoder::DecodeMetadata},
    {0x01,
     "---------------- record ID 0x01 (GNSS Navigation Information) "
     "------------------",
     &CBinexDecoder::DecodeNavigation},
    {0x7d,
     "------------------ record ID 0x7d (Receiver Internal State) "
     "--------------------",
     &CBinexDecoder::DecodeReceiverState},
    {0x7e,
     "--------------- record ID 0x7e (Ancillary Site Data Prototyping) "
     "---------------",
     &CBinexDecoder::DecodeAncillarySiteData},
    {0x7f,
     "----------------- record ID 0x7f (GNSS Observable Prototyping) "
     "-----------------",
     &CBinexDecoder::DecodeObservables},
};

const size_t g_nRecordKinds = sizeof g_astRecordKinds / sizeof g_astRecordKinds[0];

const SRecordKind* FindRecordKind(uint32_t ulRecordID) {
    for (const SRecordKind& stKind : g_astRecordKinds) {
        if (stKind.ulRecordID == ulRecordID) {
            return &stKind;
        }
    }
    return nullptr;
}

bool IsDecodedRecordId(uint32_t ulRecordID) {
    return FindRecordKind(ulRecordID) != nullptr;
}

const SSubrecordKind g_astSubrecordKinds[] = {
    {0x00, -1, "site metadata"},
    {0x01, 0x00, "raw navigation subframes"},
    {0x01, 0x01, "GPS ephemeris"},
    {0x01, 0x02, "GLONASS ephemeris"},
    {0x01, 0x03, "SBAS ephemeris"},
    {0x01, 0x04, "Galileo F/NAV ephemeris"},
    {0x01, 0x05, "BeiDou ephemeris"},
    {0x01, 0x06, "QZSS ephemeris"},
    {0x01, 0x07, "IRNSS ephemeris"},
    {0x01, 0x14, "Galileo I/NAV ephemeris"},
    {0x7d, 0x00, "receiver state"},
    {0x7e, 0x00, "meteorological data"},
    {0x7f, 0x03, "GPS L1/L2 observables"},
    {0x7f, 0x04, "GPS observable flags"},
    {0x7f, 0x05, "multi-GNSS observables"},
};

const size_t g_nSubrecordKinds = sizeof g_astSubrecordKinds / sizeof g_astSubrecordKinds[0];

bool HasSubrecords(uint32_t ulRecordID) {
    return FindRecordKind(ulRecordID) != nullptr && ulRecordID != 0x00;
}

const char* SubrecordKindName(uint32_t ulRecordID, int iSubrecord) {
    for (const SSubrecordKind& stKind : g_astSubrecordKinds) {
        if (stKind.ulRecordID == ulRecordID && stKind.iSubrecord == iSubrecord) {
            return stKind.pszName;
        }
    }
    return nullptr;
}

size_t RecordKindLabel(uint32_t ulRecordID, int iSubrecord, char* pszOut, size_t nCapacity) {
    char sz[24] = {'0', 'x'};
    char* p = sz + 2;
    if (ulRecordID < 0x10) {
        *p++ = '0';
    }
    p = std::to_chars(p, sz + 12, ulRecordID, 16).ptr;
    if (iSubrecord >= 0) {
        *p++ = '-';
        if (iSubrecord < 0x10) {
            *p++ = '0';
        }
        p = std::to_chars(p, sz + sizeof sz, iSubrecord, 16).ptr;
    }
    size_t nLength = static_cast<size_t>(p - sz);
    if (nLength >= nCapacity) {
        nLength = nCapacity - 1;
    }
    std::memcpy(pszOut, sz, nLength);
    pszOut[nLength] = '\0';
    return nLength;
}
