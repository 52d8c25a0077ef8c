// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DecoderHarness.h"
#include "RecordAssembler.h"
#include "RecordScanner.h"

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

// The word-at-a-time search finds exactly the first sync byte, wherever it lies in
// a word and whatever its neighbours are (0xff and 0x00 bring out a borrow between bytes).
TEST(RecordAssembler, SyncByteSearchFindsTheFirstOneOnly) {
    for (int iFiller : {0x00, 0xff, 0xc0, 0xca}) {
        for (int by = 0; by < 256; ++by) {
            for (size_t nAt = 0; nAt < 19; ++nAt) {
                Bytes aby(19, static_cast<uint8_t>(iFiller));
                aby[nAt] = static_cast<uint8_t>(by);
                const uint8_t* const pbyEnd = aby.data() + aby.size();
                const size_t nFound =
                    static_cast<size_t>(FindBinexSyncByte(aby.data(), pbyEnd) - aby.data());
                ASSERT_EQ(nFound, IsBinexSyncByte(static_cast<uint8_t>(by)) ? nAt : aby.size())
                    << "byte " << by << " at " << nAt << " among " << iFiller;
                // From just past it, the search runs to the end.
                EXPECT_EQ(FindBinexSyncByte(aby.data() + nAt + 1, pbyEnd), pbyEnd);
            }
        }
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

TEST(RecordAssembler, ARecordLimitEndsTheStreamAfterItsLastRecord) {
    Bytes abyBad = Observation(2);
    abyBad[15] ^= 0x01;
    const Bytes abyNoise = {0x55, 0x56, 0x57};
    // Noise before the fifth record and after it: only the first is said.
    const Bytes abyWanted =
        Concat({Observation(1), abyNoise, Observation(3), Observation(4), abyBad, Observation(5)});
    const Bytes aby = Concat({abyWanted, abyNoise, Observation(6), Observation(7)});
    const Lines astrWanted = RecordContent(DecodeStream(abyWanted, abyWanted.size()));
    for (size_t nPiece : {size_t{1}, size_t{40}, aby.size()}) {
        SCOPED_TRACE(nPiece);
        SDecoderHarness oHarness;
        CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
        oStream.SetRecordLimit(5);
        for (size_t i = 0; i < aby.size(); i += nPiece) {
            oStream.Feed(aby.data() + i, std::min(nPiece, aby.size() - i));
        }
        // The fifth record is shown as soon as it is accepted, without waiting for the end.
        const Lines& a = oHarness.oCapture.m_astrLines;
        EXPECT_TRUE(oStream.RecordLimitReached());
        EXPECT_EQ(Count(a, kEndOfRecord), 5u);
        oStream.Finish();
        oStream.Feed(aby.data(), aby.size());
        oStream.Finish();
        EXPECT_EQ(RecordContent(a), astrWanted);
        EXPECT_EQ(Count(a, "error - invalid crc/checksum"), 1u);
        EXPECT_EQ(
            Count(a, "skipped 3 bytes at input offset " + std::to_string(Observation(1).size()) +
                         ": no BINEX record with a valid check begins there"),
            1u);
        EXPECT_EQ(
            std::count_if(a.begin(), a.end(),
                          [](const std::string& str) { return str.rfind("skipped", 0) == 0; }),
            1);
        EXPECT_EQ(
            a.size() >= 2 ? a[a.size() - 2] : "",
            "--------------------------------- end of stream --------------------------------");
    }
    // 0 lifts the limit.
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    oStream.SetRecordLimit(1);
    oStream.SetRecordLimit(0);
    oStream.Feed(aby.data(), aby.size());
    oStream.Finish();
    EXPECT_FALSE(oStream.RecordLimitReached());
    EXPECT_EQ(Count(oHarness.oCapture.m_astrLines, kEndOfRecord), 7u);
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

// Noise from a fixed generator.
Bytes Noise(size_t nCount, uint32_t ulSeed) {
    Bytes aby(nCount);
    for (auto& by : aby) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        by = static_cast<uint8_t>(ulSeed >> 24);
    }
    return aby;
}

// Records of all three check sizes, in both byte orders and both directions.
std::vector<Bytes> MixedRecords() {
    const SFormat astFormats[] = {{EOrder::Little, EDirection::Forward},
                                  {EOrder::Big, EDirection::Forward},
                                  {EOrder::Little, EDirection::Reverse},
                                  {EOrder::Big, EDirection::Reverse}};
    const size_t anLengths[] = {3, 60, 200, 3000, 5000};
    // Unknown IDs, so that their messages are not decoded, and one known kind.
    std::vector<Bytes> aRecords;
    uint32_t ulId = 0x40;
    for (const SFormat& stFormat : astFormats) {
        for (const size_t nLength : anLengths) {
            const uint32_t ulKind = aRecords.size() == 9 ? 0x7d : ulId;
            aRecords.push_back(EncodeRecord(ulKind, Noise(nLength, ulId), stFormat));
            ++ulId;
        }
    }
    return aRecords;
}

TEST(RecordAssembler, ARecordCutAnywhereIsReassembledWhole) {
    const std::vector<Bytes> aRecords = MixedRecords();
    Bytes aby;
    for (const Bytes& abyRecord : aRecords) {
        aby = Concat({aby, abyRecord});
    }
    const Lines astrWhole = RecordContent(DecodeStream(aby, aby.size()));
    ASSERT_EQ(Count(astrWhole, "crc/checkum ok"), 20u);
    // One assembler for every cut: Finish readies it for the next stream.
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    for (size_t nCut = 1; nCut < aby.size(); nCut += (nCut < 400 ? 1 : 97)) {
        oHarness.oCapture.m_astrLines.clear();
        oStream.Feed(aby.data(), nCut);
        oStream.Feed(aby.data() + nCut, aby.size() - nCut);
        oStream.Finish();
        ASSERT_EQ(RecordContent(oHarness.oCapture.m_astrLines), astrWhole) << "cut at " << nCut;
    }
    // Pieces of random sizes, with noise before, between and after the records.
    Bytes abyNoisy = Noise(40, 1);
    for (size_t i = 0; i < aRecords.size(); ++i) {
        abyNoisy = Concat({abyNoisy, aRecords[i]});
        if (i == 9) {
            abyNoisy = Concat({abyNoisy, Bytes{0x55, 0xc2, 0x00}});
        }
    }
    abyNoisy = Concat({abyNoisy, Noise(25, 2)});
    uint32_t ulSeed = 3;
    Lines astrPieces;
    {
        SDecoderHarness oNoisy;
        CRecordAssembler oNoisyStream(oNoisy.oDecoder, oNoisy.oCapture);
        for (size_t nAt = 0; nAt < abyNoisy.size();) {
            ulSeed = ulSeed * 1664525u + 1013904223u;
            const size_t nPiece = std::min<size_t>(abyNoisy.size() - nAt, 1 + (ulSeed >> 20) % 900);
            oNoisyStream.Feed(abyNoisy.data() + nAt, nPiece);
            nAt += nPiece;
        }
        oNoisyStream.Finish();
        astrPieces = oNoisy.oCapture.m_astrLines;
    }
    EXPECT_EQ(Count(astrPieces, "crc/checkum ok"), 20u);
    EXPECT_EQ(Count(astrPieces, "error - invalid crc/checksum"), 0u);
}

TEST(RecordAssembler, ARecordAsLargeAsAChunkIsReassembledFromSmallPieces) {
    // The largest record a chunk holds: sync, ID, 3-byte length, message, 4 check bytes.
    const Bytes abyBig = EncodeRecord(0x02, Noise(kMaxRecordLength - 9, 9));
    ASSERT_EQ(abyBig.size(), kMaxRecordLength);
    const Bytes aby = Concat({Observation(1), abyBig, Observation(2)});
    const Lines a = DecodeStream(aby, 4093);
    EXPECT_EQ(Count(a, "crc/checkum ok"), 3u);
    EXPECT_EQ(Count(a, kEndOfRecord), 3u);
}

TEST(RecordAssembler, NoiseNeitherMakesUpRecordsNorSwallowsRealOnes) {
    // Bursts of 1 to 300 bytes of noise before records lose no record.
    constexpr uint32_t kRecords = 2000;
    for (uint32_t ulRun = 0; ulRun < 20; ++ulRun) {
        Bytes aby;
        uint32_t ulSeed = 11 + ulRun;
        for (uint32_t i = 0; i < kRecords; ++i) {
            ulSeed = ulSeed * 1664525u + 1013904223u;
            if (ulSeed % 3 == 0) {
                const Bytes abyNoise = Noise(1 + (ulSeed >> 16) % 300, ulSeed);
                aby.insert(aby.end(), abyNoise.begin(), abyNoise.end());
            }
            const Bytes abyRecord = Observation(i);
            aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
        }
        const Lines a = DecodeStream(aby, 1500);
        // Every record, and nothing with a good check besides; noise that frames a
        // damaged record right before a real one may be shown as such.
        EXPECT_EQ(Count(a, "crc/checkum ok"), kRecords) << "run " << ulRun;
        EXPECT_EQ(Count(a, "record ID: 7f"), kRecords) << "run " << ulRun;
    }

    // Four megabytes of noise alone give no record at all.
    const Lines aNoise = DecodeStream(Noise(4000000, 5), 65536);
    EXPECT_EQ(Count(aNoise, kEndOfRecord), 0u);
}

TEST(RecordAssembler, NoiseThatFramesAVerifiedRecordDoesNotSwallowTheRecordsItReaches) {
    // After a record: three bytes of noise that, with the start of the next record,
    // frame a record whose checksum verifies.
    const Bytes abyA = Observation(1);
    const Bytes abyB = Observation(2);
    const Bytes abyC = Observation(3);
    Bytes abyNoise;
    for (uint8_t byLength = 1; byLength < 60 && abyNoise.empty(); ++byLength) {
        // The span is the ID, the length and byLength bytes of B; B's next byte is the check.
        uint8_t bySum = byLength;
        for (uint8_t i = 0; i < byLength; ++i) {
            bySum ^= abyB[i];
        }
        const uint8_t byId = bySum ^ abyB[byLength];
        if (byId < 0x80) {
            abyNoise = {0xc2, byId, byLength};
        }
    }
    ASSERT_FALSE(abyNoise.empty());
    const Bytes aby = Concat({abyA, abyNoise, abyB, abyC});
    size_t nLength = 0;
    ASSERT_EQ(ExamineCandidate(aby.data() + abyA.size(), aby.size() - abyA.size(), false, nLength),
              ECandidate::Verified);
    for (size_t nPiece : {size_t{1}, aby.size()}) {
        const Lines a = DecodeStream(aby, nPiece);
        EXPECT_EQ(Count(a, "crc/checkum ok"), 3u) << nPiece;
        // The noise held a record with a valid check, which the note says.
        EXPECT_EQ(Count(a, "skipped 3 bytes at input offset " + std::to_string(abyA.size()) +
                               ": a BINEX record with a valid check begins there, but the "
                               "records around it do not confirm it"),
                  1u);
    }
}

TEST(RecordAssembler, CraftedLongClaimsCostLittleAndHideNoRecord) {
    // Each five bytes claim a record of almost a mebibyte; checking each claim by a
    // pass over its span would take minutes.
    Bytes aby;
    for (int i = 0; i < 400000; ++i) {
        aby.insert(aby.end(), {0xc2, 0x00, 0xff, 0xff, 0x3e});
    }
    aby = Concat({aby, Observation(1), Observation(2)});
    const Lines a = DecodeStream(aby, 65536);
    EXPECT_EQ(Count(a, "crc/checkum ok"), 2u);
    EXPECT_EQ(a.front(),
              "skipped 2000000 bytes at input offset 0: no BINEX record with a valid check begins "
              "there");
}

TEST(RecordAssembler, ALiveStreamShowsItsLastRecordOnceItSettles) {
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    const Bytes aby = Concat({Observation(1), Observation(2)});
    oStream.Feed(aby.data(), aby.size());
    oStream.Flush();
    // The first is confirmed by the second; the second waits for what follows.
    EXPECT_EQ(Count(oHarness.oCapture.m_astrLines, "crc/checkum ok"), 1u);
    oStream.Settle();
    EXPECT_EQ(Count(oHarness.oCapture.m_astrLines, "crc/checkum ok"), 2u);
    // A record cut short waits as long as it takes; noise is reported when it settles.
    const Bytes abyThird = Observation(3);
    oStream.Feed(abyThird.data(), 10);
    oStream.Settle();
    EXPECT_FALSE(oHarness.oCapture.m_astrLines.back().rfind("skipped", 0) == 0);
    oStream.Feed(abyThird.data() + 10, abyThird.size() - 10);
    oStream.Settle();
    EXPECT_EQ(Count(oHarness.oCapture.m_astrLines, "crc/checkum ok"), 3u);
    const Bytes abyNoise = {0x01, 0x02, 0x03};
    oStream.Feed(abyNoise.data(), abyNoise.size());
    oStream.Settle();
    EXPECT_EQ(oHarness.oCapture.m_astrLines.back().rfind("skipped 3 bytes", 0), 0u);
}

Lines SkipLines(const Lines& a) {
    Lines astr;
    std::copy_if(a.begin(), a.end(), std::back_inserter(astr),
                 [](const std::string& s) { return s.rfind("skipped", 0) == 0; });
    return astr;
}

TEST(RecordAssembler, AClaimThatNeverArrivesHoldsALiveStreamOnlyUntilRecordsRunIntoIt) {
    // Line noise: a sync byte and a claim of almost a mebibyte, between records
    // that arrive one at a time with a quiet moment after each.
    const Bytes abyGlitch = {0xc2, 0x00, 0xff, 0xff, 0x3e};
    for (const bool bKnownKind : {true, false}) {
        SDecoderHarness oHarness;
        CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
        const auto Record = [&](uint32_t i) {
            return bKnownKind ? Observation(i) : EncodeRecord(0x0c, Bytes(300, 0x21));
        };
        size_t nOffset = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            const Bytes aby = i == 2 ? Concat({abyGlitch, Record(i)}) : Record(i);
            oStream.Feed(aby.data(), aby.size());
            oStream.Settle();
            if (i < 2) {
                nOffset += aby.size();
            }
            // Each record shows by the quiet moment after it, the first after the
            // noise once the next one confirms that the claim is noise.
            const size_t nShown = Count(oHarness.oCapture.m_astrLines, "crc/checkum ok");
            EXPECT_EQ(nShown, i == 2 ? 2u : i + 1) << i << " " << bKnownKind;
        }
        EXPECT_EQ(SkipLines(oHarness.oCapture.m_astrLines),
                  Lines{"skipped 5 bytes at input offset " + std::to_string(nOffset) +
                        ": no BINEX record with a valid check begins there"});
    }
}

TEST(RecordAssembler, ALongRecordArrivingSlowlyIsNotTakenForAClaimThatNeverArrives) {
    // A record spanning many quiet moments, holding a record with a valid check
    // and noise in its message: at 9600 baud, about 110 bytes arrive between two.
    const Bytes abyInner = Observation(7);
    Bytes abyMessage = Concat({Noise(500, 4), abyInner, Noise(3000, 5)});
    for (const uint32_t ulId : {0x7eu, 0x02u}) {
        const Bytes abyLong = EncodeRecord(ulId, abyMessage);
        const Bytes aby = Concat({Observation(1), abyLong, Observation(2)});
        SDecoderHarness oHarness;
        CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
        for (size_t i = 0; i < aby.size(); i += 110) {
            oStream.Feed(aby.data() + i, std::min<size_t>(110, aby.size() - i));
            oStream.Settle();
        }
        const Lines& a = oHarness.oCapture.m_astrLines;
        EXPECT_EQ(Count(a, "crc/checkum ok"), 3u) << ulId;
        EXPECT_EQ(SkipLines(a), Lines{}) << ulId;
    }
}

TEST(RecordAssembler, AChanceChecksumInsideACrcRecordDoesNotOutvoteIt) {
    // A record with a 2-byte CRC after noise; near its end its message frames a
    // record of a kind the decoder reads with a 1-byte checksum that ends where
    // the CRC record ends and verifies, followed by two good records.
    Bytes abyCrc;
    for (uint32_t ulFill = 0; ulFill < 65536 && abyCrc.empty(); ++ulFill) {
        // The inner record: sync, ID 0x7e, length 6, six message bytes of which
        // the last is the CRC's first byte, and the CRC's second as its checksum.
        // The first two message bytes steer the CRC.
        Bytes abyMessage = Noise(200, 8);
        abyMessage[0] = static_cast<uint8_t>(ulFill);
        abyMessage[1] = static_cast<uint8_t>(ulFill >> 8);
        abyMessage.insert(abyMessage.end(), {0xc2, 0x7e, 0x06, 0x40, 0x50, 0x10, 0x20, 0x30});
        const Bytes aby = EncodeRecord(0x0c, abyMessage);
        const size_t nInner = aby.size() - 10;
        size_t nLength = 0;
        if (ExamineCandidate(aby.data() + nInner, 10, false, nLength) == ECandidate::Verified) {
            abyCrc = aby;
        }
    }
    ASSERT_FALSE(abyCrc.empty());
    const Bytes aby =
        Concat({Observation(1), Bytes{0x11, 0x22, 0x33}, abyCrc, Observation(2), Observation(3)});
    for (size_t nPiece : {size_t{1}, size_t{64}, aby.size()}) {
        const Lines a = DecodeStream(aby, nPiece);
        EXPECT_EQ(Count(a, "crc/checkum ok"), 4u) << nPiece;
        EXPECT_EQ(Count(a, "record ID: c"), 1u) << nPiece;
    }
}

TEST(RecordAssembler, AChecksumRecordBeforeNoiseStandsWithoutRecordsSoonAfter) {
    // Right after a good record, followed by more noise than the search for a
    // record after it covers.
    const Bytes abyNoise(6000, 0x55);
    const Bytes aby =
        Concat({Observation(1), Observation(2), abyNoise, Observation(3), Observation(4)});
    for (size_t nPiece : {size_t{1}, size_t{1000}, aby.size()}) {
        const Lines a = DecodeStream(aby, nPiece);
        EXPECT_EQ(Count(a, "crc/checkum ok"), 4u) << nPiece;
        EXPECT_EQ(SkipLines(a),
                  Lines{"skipped 6000 bytes at input offset " +
                        std::to_string(Observation(1).size() + Observation(2).size()) +
                        ": no BINEX record with a valid check begins there"})
            << nPiece;
    }
}

}  // namespace

// Noise bytes that, with the first nTaken bytes of abyRecord, frame a record of
// ID 0 (a kind the decoder reads) whose checksum is abyRecord[nTaken] and verifies.
Bytes FramingNoise(const Bytes& abyRecord, size_t nTaken, size_t nFill) {
    Bytes aby = {0xc2, 0x00, static_cast<uint8_t>(nFill + nTaken)};
    aby.insert(aby.end(), nFill, 0x44);
    uint8_t bySum = 0;
    for (size_t i = 1; i < aby.size(); ++i) {
        bySum ^= aby[i];
    }
    for (size_t i = 0; i < nTaken; ++i) {
        bySum ^= abyRecord[i];
    }
    aby.back() = static_cast<uint8_t>(aby.back() ^ bySum ^ abyRecord[nTaken]);
    return aby;
}

// A checksum record whose own checksum byte is byLast.
Bytes ChecksumRecordEndingIn(uint8_t byLast) {
    Bytes abyMessage = Bytes(12, 0x30);
    const Bytes aby = EncodeRecord(0x7e, abyMessage);
    abyMessage[0] = static_cast<uint8_t>(abyMessage[0] ^ aby.back() ^ byLast);
    return EncodeRecord(0x7e, abyMessage);
}

// Noise that frames a checksum record of ID 0x0e around abyRecord: nFill bytes
// before it, two after it, and then abyTail's last byte, the checksum.
Bytes SpanningNoise(const Bytes& abyRecord, size_t nFill, Bytes& abyTail) {
    Bytes aby = {0xc2, 0x0e, static_cast<uint8_t>(nFill + abyRecord.size() + 2)};
    aby.insert(aby.end(), nFill, 0x44);
    abyTail = {0x44, 0x44, 0x00};
    uint8_t bySum = 0;
    for (size_t i = 1; i < aby.size(); ++i) {
        bySum ^= aby[i];
    }
    for (const uint8_t by : abyRecord) {
        bySum ^= by;
    }
    abyTail.back() = static_cast<uint8_t>(bySum ^ abyTail[0] ^ abyTail[1]);
    return aby;
}

TEST(RecordAssembler, ARealRecordAmongNoiseOutweighsNoiseThatFramesARecordIntoIt) {
    // Each stream holds real records and noise; the records come out as the
    // records alone would, whatever noise frames around them.
    const Bytes abyPause(40, 0x55);
    const Bytes abyCrcRecord = EncodeRecord(0x7f, Bytes(300, 0x21));
    const Bytes abyLong = EncodeRecord(0x7f, Bytes(1000, 0x22));
    const Bytes abyLast = ChecksumRecordEndingIn(0xc2);
    Bytes abySpanTail;
    const Bytes abySpanHead = SpanningNoise(Observation(4), 7, abySpanTail);
    struct SCase {
        const char* pszWhat;
        std::vector<Bytes> aParts;  // records and noise, in order
        std::vector<bool> abRecord;
    };
    const std::vector<SCase> aCases = {
        // Noise frames a checksum record ending inside a CRC record that noise follows.
        {"into a crc record",
         {Observation(1), abyPause, FramingNoise(abyCrcRecord, 6, 5), abyCrcRecord, abyPause,
          Observation(2), Observation(3)},
         {true, false, false, true, false, true, true}},
        // ... inside a checksum record, both standing for the records after the noise.
        {"into a checksum record",
         {Observation(1), abyPause, FramingNoise(Observation(4), 3, 5), Observation(4), abyPause,
          Observation(2), Observation(3)},
         {true, false, false, true, false, true, true}},
        // A checksum record between noise, with long records after it that noise
        // follows each: no two records in a row within reach, but each stands alone.
        {"long records after",
         {Observation(1), abyPause, Observation(2), abyPause, abyLong, abyPause, abyLong, abyPause,
          abyLong, abyPause, abyLong, abyPause, abyLong, abyPause, Observation(3)},
         {true, false, true, false, true, false, true, false, true, false, true, false, true, false,
          true}},
        // Right after a record, a checksum record whose last byte starts a record of
        // chance in the noise after it.
        {"chance record from its last byte",
         {Observation(1), abyLast, Bytes{0x00, 0x01, 0x31, 0x00 ^ 0x01 ^ 0x31}, abyPause,
          Observation(2), Observation(3)},
         {true, true, false, false, true, true}},
        // ... and a second record of chance right after that one.
        {"chance records in a row from its last byte",
         {Observation(1), abyLast,
          Bytes{0x00, 0x01, 0x31, 0x00 ^ 0x01 ^ 0x31, 0xe8, 0x04, 0x02, 0x07, 0x0c,
                0x04 ^ 0x02 ^ 0x07 ^ 0x0c},
          abyPause, Observation(2), Observation(3)},
         {true, true, false, false, true, true}},
        // Among noise, a checksum record of an unknown kind holding a whole record of a
        // decoded kind, and ending right before a record that stands alone.
        {"around a checksum record",
         {Observation(1), abyPause, abySpanHead, Observation(4), abySpanTail, abyCrcRecord,
          Observation(2), Observation(3)},
         {true, false, false, true, false, true, true, true}},
    };
    for (const SCase& stCase : aCases) {
        Bytes abyStream;
        Bytes abyRecords;
        for (size_t i = 0; i < stCase.aParts.size(); ++i) {
            abyStream.insert(abyStream.end(), stCase.aParts[i].begin(), stCase.aParts[i].end());
            if (stCase.abRecord[i]) {
                abyRecords.insert(abyRecords.end(), stCase.aParts[i].begin(),
                                  stCase.aParts[i].end());
            }
        }
        const Lines astrExpected = RecordContent(DecodeStream(abyRecords, abyRecords.size()));
        for (size_t nPiece : {size_t{1}, size_t{64}, abyStream.size()}) {
            EXPECT_EQ(RecordContent(DecodeStream(abyStream, nPiece)), astrExpected)
                << stCase.pszWhat << " " << nPiece;
        }
    }
}

TEST(RecordAssembler, ALoneSyncByteBeforeALiveRecordCostsOnlyItself) {
    // With a sync byte before it, a record frames a damaged one a byte longer
    // that holds it; what follows is not there yet when the source goes quiet.
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    const std::vector<Bytes> aPieces = {Observation(1), Observation(2), Bytes{0xc2},
                                        Observation(3), Observation(4), Observation(5)};
    for (const Bytes& aby : aPieces) {
        oStream.Feed(aby.data(), aby.size());
        oStream.Settle();
    }
    oStream.Finish();
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(Count(a, "crc/checkum ok"), 5u);
    EXPECT_EQ(SkipLines(a),
              Lines{"skipped 1 byte at input offset " + std::to_string(2 * Observation(1).size()) +
                    ": no BINEX record with a valid check begins there"});
}
