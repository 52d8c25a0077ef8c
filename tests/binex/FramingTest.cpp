// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DecoderHarness.h"

namespace {

using namespace binex_test;
using Lines = std::vector<std::string>;

const std::string kHeader =
    "------------------------------------ Header ------------------------------------";
const std::string kEndOfRecord =
    "--------------------------------- end of record --------------------------------";
const std::string kEndOfStream =
    "--------------------------------- end of stream --------------------------------";
const std::string kShortChunk = "error - unexcepted end of data buffer, buffer will be cleared!";
const std::string kUnknown2 =
    "------------------------ error: unknown record ID 2 ---------------------------";

Bytes Concat(std::initializer_list<Bytes> aParts) {
    Bytes aby;
    for (const Bytes& abyPart : aParts) {
        aby.insert(aby.end(), abyPart.begin(), abyPart.end());
    }
    return aby;
}

TEST(Framing, OneUnknownRecordGivesTheWholeBlock) {
    SDecoderHarness oHarness;
    EXPECT_EQ(oHarness.Decode(EncodeRecord(0x02, {1, 2, 3})), 0);
    const Lines astrExpected = {"Timestamp (added by Korvalin): 9:5:7.042",
                                kHeader,
                                "synchronization byte: c2",
                                "format: little endian",
                                "readable: forward",
                                "record ID: 2",
                                "record message length: 3",
                                "",
                                kUnknown2,
                                "checking crc/checksum ... ",
                                "crc/checkum ok",
                                kEndOfRecord,
                                "",
                                kEndOfStream,
                                ""};
    EXPECT_EQ(oHarness.oCapture.m_astrLines, astrExpected);
    EXPECT_EQ(oHarness.oDecoder.IsDecoding(), 0);
}

TEST(Framing, BannersOfTheKnownRecords) {
    struct SCase {
        uint32_t ulID;
        const char* pszIDLine;
        const char* pszBanner;
    };
    const SCase astCases[] = {
        {0x00, "record ID: 0",
         "------------------------- record ID 0x00 (Metadata) ----------------------------"},
        {0x01, "record ID: 1",
         "---------------- record ID 0x01 (GNSS Navigation Information) ------------------"},
        {0x7d, "record ID: 7d",
         "------------------ record ID 0x7d (Receiver Internal State) --------------------"},
        {0x7e, "record ID: 7e",
         "--------------- record ID 0x7e (Ancillary Site Data Prototyping) ---------------"},
        {0x7f, "record ID: 7f",
         "----------------- record ID 0x7f (GNSS Observable Prototyping) -----------------"},
        {0x80, "record ID: 80",
         "------------------------ error: unknown record ID 80 ---------------------------"},
    };
    for (const SCase& st : astCases) {
        SDecoderHarness oHarness;
        oHarness.oDecoder.SetShowValues(0);
        EXPECT_EQ(oHarness.Decode(EncodeRecord(st.ulID, {0x00, 0x00})), 0);
        const Lines& a = oHarness.oCapture.m_astrLines;
        ASSERT_GT(a.size(), 9u);
        EXPECT_EQ(a[5], st.pszIDLine);
        EXPECT_EQ(a[8], st.pszBanner);
        EXPECT_EQ(a[a.size() - 6], "checking crc/checksum ... ");
        EXPECT_EQ(a[a.size() - 5], "crc/checkum ok");
    }
}

TEST(Framing, SyncByteBitsChooseOrderAndDirection) {
    struct SCase {
        SFormat stFormat;
        const char* pszSync;
        const char* pszFormat;
        const char* pszReadable;
    };
    const SCase astCases[] = {
        {{EOrder::Little, EDirection::Forward}, "c2", "format: little endian", "readable: forward"},
        {{EOrder::Big, EDirection::Forward}, "e2", "format: big endian", "readable: forward"},
        {{EOrder::Little, EDirection::Reverse}, "d2", "format: little endian", "readable: reverse"},
        {{EOrder::Big, EDirection::Reverse}, "f2", "format: big endian", "readable: reverse"},
    };
    for (const SCase& st : astCases) {
        // 200 bytes of message: the 16-bit CRC, whose byte order depends on both bits.
        for (size_t nMessage : {size_t{3}, size_t{200}, size_t{5000}}) {
            SDecoderHarness oHarness;
            EXPECT_EQ(oHarness.Decode(EncodeRecord(0x02, Bytes(nMessage, 0x5a), st.stFormat)), 0);
            const Lines& a = oHarness.oCapture.m_astrLines;
            EXPECT_EQ(a[2], std::string("synchronization byte: ") + st.pszSync);
            EXPECT_EQ(a[3], st.pszFormat);
            EXPECT_EQ(a[4], st.pszReadable);
            EXPECT_EQ(a[10], "crc/checkum ok") << st.pszSync << " " << nMessage;
        }
    }
}

TEST(Framing, WrongChecksAreReportedAndTheWalkGoesOn) {
    for (size_t nMessage : {size_t{3}, size_t{200}, size_t{5000}}) {
        for (auto eOrder : {EOrder::Little, EOrder::Big}) {
            SDecoderHarness oHarness;
            const Bytes aby =
                Concat({EncodeRecord(0x02, Bytes(nMessage, 1), {eOrder}, ECheck::Wrong),
                        EncodeRecord(0x02, {7}, {eOrder})});
            EXPECT_EQ(oHarness.Decode(aby), 0);
            const Lines& a = oHarness.oCapture.m_astrLines;
            EXPECT_EQ(a[10], "error - invalid crc/checksum");
            EXPECT_EQ(a[22], "crc/checkum ok");
            EXPECT_EQ(a[25], kEndOfStream);
        }
    }
}

TEST(Framing, CheckSizeFollowsTheCoveredSpan) {
    // ID 1 byte and a 2-byte length from 128 on: spans of 127, 128, 4095 and 4096 bytes.
    const std::pair<size_t, size_t> aCases[] = {{125, 1}, {126, 2}, {4092, 2}, {4093, 4}};
    for (const auto& [nMessage, nCheck] : aCases) {
        const Bytes aby = EncodeRecord(0x02, Bytes(nMessage, 3));
        const size_t nHeader = nMessage < 128 ? 3 : 4;
        EXPECT_EQ(aby.size(), nHeader + nMessage + nCheck) << nMessage;
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.Decode(aby), 0);
        EXPECT_EQ(oHarness.oCapture.m_astrLines[10], "crc/checkum ok") << nMessage;
        // One byte short of the check: the check is tested before it is read.
        EXPECT_EQ(oHarness.Decode(Bytes(aby.begin(), aby.end() - 1)), -1);
    }
}

TEST(Framing, TwoRecordsInOneChunk) {
    SDecoderHarness oHarness;
    EXPECT_EQ(oHarness.Decode(Concat({EncodeRecord(0x02, {1}), EncodeRecord(0x03, {2})})), 0);
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(std::count(a.begin(), a.end(), kHeader), 2);
    EXPECT_EQ(std::count(a.begin(), a.end(), kEndOfStream), 1);
    EXPECT_EQ(std::count_if(a.begin(), a.end(),
                            [](const std::string& s) { return s.rfind("Timestamp", 0) == 0; }),
              1);
    EXPECT_EQ(a[12], "");
    EXPECT_EQ(a[13], kHeader);
    EXPECT_EQ(a[a.size() - 2], kEndOfStream);
}

TEST(Framing, ChunksEndingInsideARecord) {
    const Bytes abyRecord = EncodeRecord(0x02, {1, 2, 3, 4});  // c2 02 04 01 02 03 04 check
    struct SCase {
        size_t nLength;
        Lines astrTail;  // the lines after the timestamp
    };
    const Lines astrSync = {kHeader, "synchronization byte: c2", "format: little endian",
                            "readable: forward"};
    auto With = [&](Lines a) {
        Lines astr = astrSync;
        astr.insert(astr.end(), a.begin(), a.end());
        astr.push_back(kShortChunk);
        astr.push_back("");
        return astr;
    };
    const SCase astCases[] = {
        {1, With({})},
        {2, With({"record ID: 2"})},
        {5, With({"record ID: 2", "record message length: 4", "", kUnknown2})},
        {7, With({"record ID: 2", "record message length: 4", "", kUnknown2,
                  "checking crc/checksum ... "})},
    };
    for (const SCase& st : astCases) {
        SDecoderHarness oHarness;
        EXPECT_EQ(oHarness.Decode(Bytes(abyRecord.begin(), abyRecord.begin() + st.nLength)), -1);
        Lines a = oHarness.oCapture.m_astrLines;
        a.erase(a.begin());
        EXPECT_EQ(a, st.astrTail) << st.nLength;
    }
}

TEST(Framing, ShortMessageCallsNoRecordDecoder) {
    SDecoderHarness oHarness;
    const Bytes aby = EncodeRecord(0x7d, ReceiverStateMessage({}, EOrder::Little));
    EXPECT_EQ(oHarness.Decode(Bytes(aby.begin(), aby.end() - 3)), -1);
    for (const std::string& s : oHarness.oCapture.m_astrLines) {
        EXPECT_EQ(s.find("subrecord"), std::string::npos);
    }
}

TEST(Framing, MessageLengthZeroStillCallsTheRecordDecoder) {
    SDecoderHarness oHarness;
    EXPECT_EQ(oHarness.Decode(EncodeRecord(0x7f, {})), 0);
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(a[6], "record message length: 0");
    EXPECT_EQ(a[9],
              "  error: field reaches beyond the end of the message, rest of record not decoded");
    EXPECT_EQ(a[11], "crc/checkum ok");
}

TEST(Framing, NoValuesKeepsEveryFramingLine) {
    SDecoderHarness oHarness;
    SReceiverState stState;
    stState.byFlags = 0x1f;
    const Bytes aby = EncodeRecord(0x7d, ReceiverStateMessage(stState, EOrder::Big), {EOrder::Big});
    oHarness.Decode(aby);
    const size_t nWithValues = oHarness.oCapture.m_astrLines.size();
    oHarness.oDecoder.SetShowValues(0);
    oHarness.Decode(aby);
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a[9], "  subrecord 0x00");
    EXPECT_GT(nWithValues, a.size());
}

// Aborts from a second thread when the decoder reaches the second record.
class CAbortingOutput final : public CLineOutput {
public:
    explicit CAbortingOutput(CBinexDecoder& oDecoder) : m_oDecoder(oDecoder) {}
    void AppendLine(const char* pszLine, size_t nLength) override {
        m_astrLines.emplace_back(pszLine, nLength);
        if (m_astrLines.back() == "record ID: 3") {
            std::thread([this] { m_oDecoder.AbortDecoding(); }).join();
        }
    }
    CBinexDecoder& m_oDecoder;
    Lines m_astrLines;
};

TEST(Framing, AbortEndsTheChunkAfterTheRecordInProgress) {
    CBinexDecoder oDecoder;
    oDecoder.SetLocalTimeSource(&FixedLocalTime);
    CAbortingOutput oOutput(oDecoder);
    oDecoder.SetOutputDialog(&oOutput);
    const Bytes aby =
        Concat({EncodeRecord(0x02, {1}), EncodeRecord(0x03, {2}), EncodeRecord(0x04, {3})});
    EXPECT_EQ(oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size())), 0);
    const Lines& a = oOutput.m_astrLines;
    EXPECT_EQ(std::count(a.begin(), a.end(), kHeader), 2);
    EXPECT_EQ(a.back(), "");
    EXPECT_EQ(a[a.size() - 2], kEndOfRecord);
    EXPECT_EQ(std::count(a.begin(), a.end(), kEndOfStream), 0);

    // Aborted while the cut record is read: no error line, and 0.
    oOutput.m_astrLines.clear();
    const Bytes abyCut = Concat({EncodeRecord(0x02, {1}), Bytes{0xc2, 0x03, 0x05, 0x01}});
    EXPECT_EQ(oDecoder.Decode(abyCut.data(), static_cast<uint32_t>(abyCut.size())), 0);
    EXPECT_EQ(std::count(a.begin(), a.end(), kShortChunk), 0);
    oDecoder.SetOutputDialog(nullptr);
}

TEST(Framing, AnyFirstByteIsTakenAsTheSyncByte) {
    SDecoderHarness oHarness;
    EXPECT_EQ(oHarness.Decode({0x00, 0x02, 0x01, 0x07, 0x04}), 0);
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(a[2], "synchronization byte: 0");
    EXPECT_EQ(a[10], "crc/checkum ok");  // 0x02 ^ 0x01 ^ 0x07
}

timespec g_stWallClock{};

TEST(Framing, TimestampLineForms) {
    // The local form comes from the local clock (9:5:7.042), the others from the wall clock.
    struct SInstant {
        timespec stNow;
        const char* pszUtc;
        const char* pszIso;
    };
    const SInstant astInstants[] = {
        {{1797325507, 42000000}, "9:5:7.042 UTC", "2026-12-15T09:05:07.042Z"},
        {{1798761600, 0}, "0:0:0.000 UTC", "2027-01-01T00:00:00.000Z"},
        {{1709251199, 999999999}, "23:59:59.999 UTC", "2024-02-29T23:59:59.999Z"},
    };
    const std::string kPrefix = "Timestamp (added by Korvalin): ";
    for (const SInstant& stInstant : astInstants) {
        g_stWallClock = stInstant.stNow;
        const struct {
            ETimestamps eForm;
            std::string strFirstLine;
        } astForms[] = {
            {ETimestamps::Local, kPrefix + "9:5:7.042"},
            {ETimestamps::Utc, kPrefix + stInstant.pszUtc},
            {ETimestamps::Iso, kPrefix + stInstant.pszIso},
            {ETimestamps::None, kHeader},
        };
        Lines astrQuiet;
        for (const auto& stForm : astForms) {
            SDecoderHarness oHarness;
            oHarness.oDecoder.SetWallClockSource([](timespec& st) { st = g_stWallClock; });
            oHarness.oDecoder.SetTimestamps(stForm.eForm);
            oHarness.Decode(Concat({EncodeRecord(0x02, {1}), EncodeRecord(0x03, {2})}));
            Lines a = oHarness.oCapture.m_astrLines;
            ASSERT_FALSE(a.empty());
            EXPECT_EQ(a[0], stForm.strFirstLine);
            // One line before the chunk, or none: the rest is the same in every form.
            if (stForm.eForm == ETimestamps::None) {
                EXPECT_EQ(a, astrQuiet);
            } else {
                a.erase(a.begin());
                astrQuiet = a;
            }
        }
    }
}

TEST(Framing, TimestampLineFormat) {
    CBinexDecoder oDecoder;
    CCaptureOutput oCapture;
    oDecoder.SetOutputDialog(&oCapture);
    oDecoder.SetLocalTimeSource([](SLocalTime& st) { st = SLocalTime{23, 59, 0, 7}; });
    const Bytes aby = EncodeRecord(0x02, {});
    oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    EXPECT_EQ(oCapture.m_astrLines[0], "Timestamp (added by Korvalin): 23:59:0.007");
    oDecoder.SetOutputDialog(nullptr);
}

}  // namespace
