// SPDX-License-Identifier: BSD-2-Clause
// The decoding path allocates nothing per record or per line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AllocationCounter.h"
#include "DecoderHarness.h"
#include "RecordAssembler.h"
#include "TextOutput.h"

namespace {

using namespace binex_test;

TEST(NoAllocation, DecodingEveryRecordTypeAllocatesNothing) {
    Bytes aby;
    auto Add = [&aby](const Bytes& abyRecord) {
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    };
    for (auto eOrder : {EOrder::Little, EOrder::Big}) {
        const SFormat stFormat{eOrder, EDirection::Forward};
        Add(EncodeRecord(
            0x00, MetadataMessage(1, 2, 3, {{0x04, "SITE", {}}, {0x1f, "", {1, 2, 3}}}, eOrder),
            stFormat));
        Add(EncodeRecord(0x01, EphemerisMessage(TypicalEphemeris(7), eOrder), stFormat));
        SReceiverState stState;
        stState.byFlags = 0x1f;
        Add(EncodeRecord(0x7d, ReceiverStateMessage(stState, eOrder), stFormat));
        SMetData stMet;
        stMet.byFlags = 0x3f;
        stMet.ai64Values[0] = 1013250;
        Add(EncodeRecord(0x7e, MetDataMessage(stMet, eOrder), stFormat));
        SObservationEpoch stEpoch;
        SSatelliteObs stSatellite;
        stSatellite.byObsPresent = 0x1e;
        stSatellite.ui64RangeMm = 21000000000ull;
        stEpoch.astSatellites = {stSatellite, stSatellite};
        Add(EncodeRecord(0x7f, ObservationMessage(stEpoch, eOrder), stFormat));
        Add(EncodeRecord(0x02, Bytes(5000, 1), stFormat));
    }

    const int hNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(hNull, 0);
    {
        CTextOutput oOutput(hNull, true);
        CBinexDecoder oDecoder;
        oDecoder.SetOutputDialog(&oOutput);
        CRecordAssembler oStream(oDecoder, oOutput);
        StartCountingAllocations();
        for (int bShow : {1, 0}) {
            oDecoder.SetShowValues(bShow);
            for (ETimestamps eForm :
                 {ETimestamps::Local, ETimestamps::Utc, ETimestamps::Iso, ETimestamps::None}) {
                oDecoder.SetTimestamps(eForm);
                oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
            }
            oStream.Feed(aby.data(), aby.size());
            oStream.Finish();
        }
        // A record limit drops the rest without a note.
        oStream.SetRecordLimit(3);
        oStream.Feed(aby.data(), aby.size());
        oStream.Finish();
        EXPECT_EQ(StopCountingAllocations(), 0u);
        oDecoder.SetOutputDialog(nullptr);
    }
    ::close(hNull);
}

}  // namespace
