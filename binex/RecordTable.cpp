#include "RecordTable.h"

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
