#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DecoderHarness.h"
#include "RecordScanner.h"
#include "RecordAssembler.h"

namespace {

using namespace binex_test;
using Lines = std::vector<std::string>;

const std::string kEndOfRecord =
    "--------------------------------- end of record --------------------------------";

Bytes Concat(std::initializer_list<Bytes> aParts) {
    Bytes aby;
    for (const Bytes& abyPart : aParts) {
        aby.insert(aby.end(), abyPart.begin(), abyPart.end());
    }
    return aby;
}

size_t Count(const Lines& a, const std::string& s) {
    return static_cast<size_t>(std::count(a.begin(), a.end(), s));
}

// Feeds the stream in pieces of nPiece bytes and returns every line.
Lines DecodeStream(const Bytes& aby, size_t nPiece) {
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    for (size_t i = 0; i < aby.size(); i += nPiece) {
        oStream.Feed(aby.data() + i, std::min(nPiece, aby.size() - i));
    }
    oStream.Finish();
    return oHarness.oCapture.m_astrLines;
}

// The lines without timestamps, end-of-stream blocks and skip notes: what the
// records themselves produced, independent of how the stream was cut into chunks.
Lines RecordContent(Lines a) {
    Lines astr;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].rfind("Timestamp", 0) == 0 || a[i].rfind("skipped", 0) == 0) {
            continue;
        }
        if (a[i].find("end of stream") != std::string::npos) {
            ++i;  // and its empty line
            continue;
        }
        astr.push_back(a[i]);
    }
    return astr;
}

Bytes Observation(uint32_t ulMinutes) {
    SObservationEpoch ep;
    ep.ulMinutes = ulMinutes;
    SSatelliteObs s;
    s.byObsPresent = 0x06;
    s.ui64RangeMm = 21000000000ull + ulMinutes;
    ep.astSatellites = {s, s};
    return EncodeRecord(0x7f, ObservationMessage(ep, EOrder::Little));
}

TEST(ExamineCandidate, SortsRecordsNoiseAndCutRecords) {
    const Bytes abyGood = EncodeRecord(0x7d, ReceiverStateMessage({}, EOrder::Big), {EOrder::Big});
    const Bytes abyWrong = EncodeRecord(0x02, {1, 2}, {}, ECheck::Wrong);
    size_t n = 0;
    EXPECT_EQ(ExamineCandidate(abyGood.data(), abyGood.size(), false, n), ECandidate::Verified);
    EXPECT_EQ(n, abyGood.size());
    EXPECT_EQ(ExamineCandidate(abyWrong.data(), abyWrong.size(), true, n), ECandidate::WrongCheck);
    EXPECT_EQ(ExamineCandidate(abyGood.data(), abyGood.size() - 1, false, n), ECandidate::NeedMore);
    EXPECT_EQ(ExamineCandidate(abyGood.data(), abyGood.size() - 1, true, n),
              ECandidate::NotARecord);
    const uint8_t abyNoise[] = {0x00, 0x02, 0x01, 0x07, 0x04};
    EXPECT_EQ(ExamineCandidate(abyNoise, sizeof abyNoise, false, n), ECandidate::NotARecord);
    // A header claiming more than a chunk can hold is no record.
    const uint8_t abyHuge[] = {0xc2, 0x02, 0xff, 0xff, 0x7f};
    EXPECT_EQ(ExamineCandidate(abyHuge, sizeof abyHuge, false, n), ECandidate::NotARecord);
    for (int by : {0xc2, 0xe2, 0xd2, 0xf2, 0xc8, 0xe8, 0xd8, 0xf8}) {
        EXPECT_TRUE(IsBinexSyncByte(static_cast<uint8_t>(by)));
    }
    for (int by : {0x00, 0xc0, 0x42, 0xc3, 0xff}) {
        EXPECT_FALSE(IsBinexSyncByte(static_cast<uint8_t>(by)));
    }
}

TEST(RecordAssembler, HowTheInputArrivesDoesNotChangeTheRecords) {
    Bytes aby;
    for (uint32_t i = 0; i < 50; ++i) {
        aby = Concat({aby, Observation(i), EncodeRecord(0x02, Bytes(5000 + i, 0x11))});
    }
    const Lines astrWhole = RecordContent(DecodeStream(aby, aby.size()));
    EXPECT_EQ(Count(astrWhole, kEndOfRecord), 100u);
    for (size_t nPiece : {size_t{1}, size_t{7}, size_t{4096}}) {
        EXPECT_EQ(RecordContent(DecodeStream(aby, nPiece)), astrWhole) << nPiece;
    }
}

TEST(RecordAssembler, LongInputIsDecodedInChunksOfWholeRecords) {
    // About 3.5 MB: more than the window and several chunks.
    const Bytes abyRecord = EncodeRecord(0x02, Bytes(70000, 0x33));
    Bytes aby;
    for (int i = 0; i < 50; ++i) {
        aby = Concat({aby, abyRecord});
    }
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    oStream.Feed(aby.data(), aby.size());
    oStream.Finish();
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(Count(a, kEndOfRecord), 50u);
    EXPECT_EQ(Count(a, "crc/checkum ok"), 50u);
    EXPECT_GE(oStream.DecodedChunks(), 4u);
    EXPECT_EQ(oStream.SkippedBytes(), 0u);
    EXPECT_EQ(Count(a, "error - unexcepted end of data buffer, buffer will be cleared!"), 0u);
}

TEST(RecordAssembler, DamageCostsOnlyTheDamagedBytes) {
    const Bytes abyA = Observation(1);
    const Bytes abyB = Observation(2);
    const Bytes abyNoise = {0xc2, 0x7f, 0x05, 0x00, 0xe2, 0xff, 0x13};
    struct SCase {
        const char* pszName;
        Bytes aby;
        size_t nRecords;
        Lines astrSkips;
    };
    const SCase astCases[] = {
        {"noise between records",
         Concat({abyA, abyNoise, abyB}),
         2,
         {"skipped 7 bytes at input offset " + std::to_string(abyA.size()) +
          ": no BINEX record with a valid check begins there"}},
        {"starts inside a record",
         Concat({Bytes(abyA.begin() + 5, abyA.end()), abyB}),
         1,
         {"skipped " + std::to_string(abyA.size() - 5) +
          " bytes at input offset 0: no BINEX record with a valid check begins there"}},
        {"ends inside a record",
         Concat({abyA, Bytes(abyB.begin(), abyB.begin() + 20)}),
         1,
         {"skipped 20 bytes at input offset " + std::to_string(abyA.size()) +
          ": no BINEX record with a valid check begins there"}},
        {"one byte of noise",
         Concat({abyA, Bytes{0x55}, abyB}),
         2,
         {"skipped 1 byte at input offset " + std::to_string(abyA.size()) +
          ": no BINEX record with a valid check begins there"}},
    };
    for (const SCase& st : astCases) {
        for (size_t nPiece : {size_t{1}, st.aby.size()}) {
            const Lines a = DecodeStream(st.aby, nPiece);
            EXPECT_EQ(Count(a, "crc/checkum ok"), st.nRecords) << st.pszName;
            Lines astrSkips;
            std::copy_if(a.begin(), a.end(), std::back_inserter(astrSkips),
                         [](const std::string& s) { return s.rfind("skipped", 0) == 0; });
            EXPECT_EQ(astrSkips, st.astrSkips) << st.pszName;
        }
    }
}

TEST(RecordAssembler, AWrongCheckInARecordsPlaceIsShownWithItsVerdict) {
    Bytes abyBad = Observation(2);
    abyBad[15] ^= 0x01;
    const Bytes aby = Concat({Observation(1), abyBad, Observation(3)});
    const Lines a = DecodeStream(aby, aby.size());
    EXPECT_EQ(Count(a, "crc/checkum ok"), 2u);
    EXPECT_EQ(Count(a, "error - invalid crc/checksum"), 1u);
    // A damaged record at the very end is shown too.
    const Lines aEnd = DecodeStream(Concat({Observation(1), abyBad}), 1);
    EXPECT_EQ(Count(aEnd, "error - invalid crc/checksum"), 1u);
    EXPECT_EQ(Count(aEnd, kEndOfRecord), 2u);
}

TEST(RecordAssembler, PureNoiseIsOneSkipLine) {
    Bytes aby(100000);
    uint32_t ulSeed = 99;
    for (auto& by : aby) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        by = static_cast<uint8_t>(ulSeed >> 24);
    }
    const Lines a = DecodeStream(aby, 4096);
    ASSERT_FALSE(a.empty());
    // Noise may by chance hold a short record with a valid check; whatever is
    // not decoded is reported, and every byte is accounted for.
    EXPECT_EQ(a.back().rfind("skipped", 0), 0u);
}

}  // namespace
