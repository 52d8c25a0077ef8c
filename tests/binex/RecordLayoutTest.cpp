// SPDX-License-Identifier: BSD-2-Clause
// Records in every layout BINEX defines: both byte orders, forward and
// reverse-readable, regular and enhanced check, built by the tests' encoder
// from the public layout, through the decoder and the record assembler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DecoderHarness.h"
#include "RecordAssembler.h"
#include "RecordFraming.h"
#include "RecordScanner.h"

namespace {

using namespace binex_test;
using Lines = std::vector<std::string>;

const std::string kCheckOk = "crc/checkum ok";
const std::string kCheckFailed = "error - invalid crc/checksum";

size_t Count(const Lines& a, const std::string& s) {
    return static_cast<size_t>(std::count(a.begin(), a.end(), s));
}

size_t CountPrefix(const Lines& a, const std::string& s) {
    return static_cast<size_t>(std::count_if(
        a.begin(), a.end(), [&](const std::string& x) { return x.rfind(s, 0) == 0; }));
}

Bytes Concat(std::initializer_list<Bytes> aParts) {
    Bytes aby;
    for (const Bytes& abyPart : aParts) {
        aby.insert(aby.end(), abyPart.begin(), abyPart.end());
    }
    return aby;
}

struct SLayout {
    SFormat stFormat;
    const char* pszSync;
    const char* pszTail;  // nullptr: no trailer
};

// Every sync byte BINEX defines, with the closing sync byte of the reverse-readable ones.
const SLayout kLayouts[] = {
    {{EOrder::Little, EDirection::Forward, ECrc::Regular}, "c2", nullptr},
    {{EOrder::Big, EDirection::Forward, ECrc::Regular}, "e2", nullptr},
    {{EOrder::Little, EDirection::Forward, ECrc::Enhanced}, "c8", nullptr},
    {{EOrder::Big, EDirection::Forward, ECrc::Enhanced}, "e8", nullptr},
    {{EOrder::Little, EDirection::Reverse, ECrc::Regular}, "d2", "b4"},
    {{EOrder::Big, EDirection::Reverse, ECrc::Regular}, "f2", "b0"},
    {{EOrder::Little, EDirection::Reverse, ECrc::Enhanced}, "d8", "e4"},
    {{EOrder::Big, EDirection::Reverse, ECrc::Enhanced}, "f8", "e0"},
};

// Messages whose spans call for every check size of both models: 1, 2, 4 bytes
// regular; 2, 4, 16 bytes enhanced; and a 3-byte backward length (2^14 and more).
const size_t kMessageSizes[] = {3, 124, 125, 200, 4092, 5000, 17000};

Bytes Message(size_t n, uint8_t bySeed) {
    Bytes aby(n);
    for (size_t i = 0; i < n; ++i) {
        aby[i] = static_cast<uint8_t>(i * 41 + bySeed);
    }
    return aby;
}

Bytes Noise(size_t nCount, uint32_t ulSeed) {
    Bytes aby(nCount);
    for (auto& by : aby) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        by = static_cast<uint8_t>(ulSeed >> 24);
    }
    return aby;
}

Bytes SiteRecord(const SFormat& stFormat) {
    return EncodeRecord(
        0x00,
        MetadataMessage(24165360, 0, 1, {{0x04, "Graz", {}}, {0x0f, "GRAZ", {}}}, stFormat.eOrder),
        stFormat);
}

// One GLONASS satellite with two signals: a 7f-05 record with a CRC.
Bytes ObservationRecord(const SFormat& stFormat, int iSecond) {
    SMultiGnssEpoch ep;
    ep.ulMinutes = 24165360;
    ep.usMilliseconds = static_cast<uint16_t>(1000 * iSecond);
    for (uint8_t byNumber = 1; byNumber <= 12; ++byNumber) {
        SSatelliteObs05 sat;
        sat.bySystem = 1;
        sat.byNumber = byNumber;
        for (uint8_t byCode : {uint8_t{0}, uint8_t{10}}) {
            SSignalObs ob;
            ob.byCode = byCode;
            ob.abyFlags = {0x64, 0x0a};
            ob.byCNo = 110;
            ob.i64RangeMm = byCode == 0 ? 21000000000 + 1000 * byNumber : 1234;
            ob.lDoppler = -4000;
            sat.astObs.push_back(ob);
        }
        ep.astSatellites.push_back(sat);
    }
    return EncodeRecord(0x7f, MultiGnssMessage(ep, stFormat.eOrder), stFormat);
}

// The backward length of a reverse-readable record: the bytes up to its check.
size_t BytesUpToCheck(const Bytes& abyRecord) {
    for (size_t nTrailer = 2; nTrailer <= 5; ++nTrailer) {
        const size_t nUpToCheck = abyRecord.size() - nTrailer;
        if (UbnxiSize(static_cast<uint32_t>(nUpToCheck)) + 1 == nTrailer) {
            return nUpToCheck;
        }
    }
    return 0;
}

std::string LayoutName(const SLayout& st, size_t nMessage) {
    return std::string(st.pszSync) + ", " + std::to_string(nMessage) + " bytes";
}

TEST(RecordLayout, EveryLayoutIsFramedWithItsPartsAndVerified) {
    for (const SLayout& st : kLayouts) {
        for (size_t nMessage : kMessageSizes) {
            const Bytes aby = EncodeRecord(0x02, Message(nMessage, 7), st.stFormat);
            SDecoderHarness oHarness;
            ASSERT_EQ(oHarness.Decode(aby), 0) << LayoutName(st, nMessage);
            const Lines& a = oHarness.oCapture.m_astrLines;
            EXPECT_EQ(Count(a, kCheckOk), 1u) << LayoutName(st, nMessage);
            EXPECT_EQ(CountPrefix(a, "error"), 0u) << LayoutName(st, nMessage);
            EXPECT_EQ(CountPrefix(a, "note"), 0u) << LayoutName(st, nMessage);
            const bool bEnhanced = st.stFormat.eCrc == ECrc::Enhanced;
            EXPECT_EQ(Count(a, "crc: enhanced"), bEnhanced ? 1u : 0u);
            EXPECT_EQ(Count(a, "record message length, bit-flipped: " + std::to_string(nMessage)),
                      bEnhanced ? 1u : 0u)
                << LayoutName(st, nMessage);
            if (st.pszTail != nullptr) {
                // The backward length counts the bytes up to the check: the trailer is
                // that length's UBNXI and the closing sync byte.
                EXPECT_EQ(
                    Count(a, "record length, backwards: " + std::to_string(BytesUpToCheck(aby))),
                    1u)
                    << LayoutName(st, nMessage);
                EXPECT_EQ(Count(a, std::string("closing synchronization byte: ") + st.pszTail), 1u);
            } else {
                EXPECT_EQ(CountPrefix(a, "closing"), 0u);
            }
            // The scanner frames the whole record, trailer included.
            size_t nLength = 0;
            EXPECT_EQ(ExamineCandidate(aby.data(), aby.size(), true, nLength), ECandidate::Verified)
                << LayoutName(st, nMessage);
            EXPECT_EQ(nLength, aby.size());
        }
    }
}

TEST(RecordLayout, CheckSizesOfBothModels) {
    struct SCase {
        size_t nSpan;
        uint8_t ucRegular;
        uint8_t ucEnhanced;
    };
    const SCase astCases[] = {{1, 1, 2},    {127, 1, 2},   {128, 2, 4},
                              {4095, 2, 4}, {4096, 4, 16}, {1048575, 4, 16}};
    for (const SCase& st : astCases) {
        EXPECT_EQ(CheckSizeFor(st.nSpan, false), st.ucRegular) << st.nSpan;
        EXPECT_EQ(CheckSizeFor(st.nSpan, true), st.ucEnhanced) << st.nSpan;
    }
    // Closing sync bytes: the head's bits reversed and negated.
    EXPECT_EQ(TailSyncByte(0xd2), 0xb4);
    EXPECT_EQ(TailSyncByte(0xf2), 0xb0);
    EXPECT_EQ(TailSyncByte(0xd8), 0xe4);
    EXPECT_EQ(TailSyncByte(0xf8), 0xe0);
    // The 16-byte check is MD5 (the test vectors of RFC 1321), over any number of blocks.
    const std::pair<std::string, const char*> aDigests[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto& [strText, pszHex] : aDigests) {
        uint8_t abyDigest[16];
        DigestValue(reinterpret_cast<const uint8_t*>(strText.data()), strText.size(), abyDigest);
        char szHex[33];
        for (int i = 0; i < 16; ++i) {
            std::snprintf(szHex + 2 * i, 3, "%02x", abyDigest[i]);
        }
        EXPECT_STREQ(szHex, pszHex) << strText;
    }
}

TEST(RecordLayout, EveryLayoutCutAtEveryByteAmongNoiseIsReassembledWithoutASkip) {
    for (const SLayout& st : kLayouts) {
        // A short and a long record of unknown kinds, a metadata record (1-byte check
        // regular, 2-byte enhanced), and observations with a CRC.
        std::vector<Bytes> aRecords;
        for (int i = 0; i < 3; ++i) {
            aRecords.push_back(
                EncodeRecord(0x02, Message(5, static_cast<uint8_t>(i)), st.stFormat));
            aRecords.push_back(
                EncodeRecord(0x03, Message(300, static_cast<uint8_t>(i)), st.stFormat));
            aRecords.push_back(SiteRecord(st.stFormat));
            aRecords.push_back(ObservationRecord(st.stFormat, i));
        }
        Bytes aby;
        for (const Bytes& abyRecord : aRecords) {
            aby = Concat({aby, abyRecord});
        }
        const size_t nRecords = aRecords.size();
        // The file path: the stream in two pieces, cut at every byte.
        SDecoderHarness oHarness;
        CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
        for (size_t nCut = 1; nCut < aby.size(); ++nCut) {
            oHarness.oCapture.m_astrLines.clear();
            oStream.Feed(aby.data(), nCut);
            oStream.Feed(aby.data() + nCut, aby.size() - nCut);
            oStream.Finish();
            const Lines& a = oHarness.oCapture.m_astrLines;
            ASSERT_EQ(Count(a, kCheckOk), nRecords) << st.pszSync << " cut at " << nCut;
            ASSERT_EQ(CountPrefix(a, "skipped"), 0u) << st.pszSync << " cut at " << nCut;
        }
        // The live path: noise around the records, byte by byte, settling after each record.
        const Bytes abyNoisy = Concat({Noise(30, 5), aby, Noise(30, 6)});
        oHarness.oCapture.m_astrLines.clear();
        for (size_t i = 0; i < abyNoisy.size(); ++i) {
            oStream.Feed(abyNoisy.data() + i, 1);
            if (i % 97 == 0) {
                oStream.Settle();
            }
        }
        oStream.Finish();
        const Lines& a = oHarness.oCapture.m_astrLines;
        EXPECT_EQ(Count(a, kCheckOk), nRecords) << st.pszSync;
        EXPECT_EQ(CountPrefix(a, "error - "), 0u) << st.pszSync;
        // Only the noise is skipped, before the first record and after the last.
        EXPECT_EQ(oStream.SkippedBytes(), 60u) << st.pszSync;
    }
}

TEST(RecordLayout, ADamagedTrailerOrFlippedLengthIsReportedLikeAFailedCheck) {
    struct SCase {
        SFormat stFormat;
        ECheck eDamage;
        const char* pszError;
    };
    const SCase astCases[] = {
        {{EOrder::Little, EDirection::Reverse},
         ECheck::WrongBackwardLength,
         "error - trailer does not match the record"},
        {{EOrder::Big, EDirection::Reverse, ECrc::Enhanced},
         ECheck::WrongClosingSync,
         "error - trailer does not match the record"},
        {{EOrder::Big, EDirection::Forward, ECrc::Enhanced},
         ECheck::WrongFlippedLength,
         "error - bit-flipped record message length does not match"},
        {{EOrder::Little, EDirection::Reverse, ECrc::Enhanced},
         ECheck::WrongFlippedLength,
         "error - bit-flipped record message length does not match"},
    };
    for (const SCase& st : astCases) {
        for (size_t nMessage : {size_t{4}, size_t{300}}) {
            const Bytes abyDamaged =
                EncodeRecord(0x02, Message(nMessage, 1), st.stFormat, st.eDamage);
            // The check itself verifies; only the trailer or the flipped length is wrong.
            SDecoderHarness oHarness;
            ASSERT_EQ(oHarness.Decode(abyDamaged), 0);
            const Lines& a = oHarness.oCapture.m_astrLines;
            EXPECT_EQ(Count(a, st.pszError), 1u) << st.pszError << " " << nMessage;
            size_t nLength = 0;
            EXPECT_EQ(ExamineCandidate(abyDamaged.data(), abyDamaged.size(), true, nLength),
                      ECandidate::WrongCheck)
                << st.pszError;
            // Between good records the assembler shows it with its verdict, skipping nothing.
            const Bytes abyGood = ObservationRecord(st.stFormat, 1);
            SDecoderHarness oStreamHarness;
            CRecordAssembler oStream(oStreamHarness.oDecoder, oStreamHarness.oCapture);
            oStream.Feed(Concat({abyGood, abyDamaged, abyGood}).data(),
                         abyGood.size() * 2 + abyDamaged.size());
            oStream.Finish();
            const Lines& b = oStreamHarness.oCapture.m_astrLines;
            EXPECT_EQ(Count(b, kCheckOk), 3u) << st.pszError << " " << nMessage;
            EXPECT_EQ(Count(b, st.pszError), 1u) << st.pszError << " " << nMessage;
            EXPECT_EQ(CountPrefix(b, "skipped"), 0u) << st.pszError << " " << nMessage;
        }
    }
}

TEST(RecordLayout, ReverseReadableChecksInForwardOrderAreShownWithANote) {
    const std::string kNote = "note: crc/checksum bytes in forward order, not reversed";
    for (const SLayout& st : kLayouts) {
        if (st.pszTail == nullptr) {
            continue;
        }
        for (size_t nMessage : {size_t{3}, size_t{200}, size_t{5000}}) {
            const Bytes aby =
                EncodeRecord(0x02, Message(nMessage, 9), st.stFormat, ECheck::RightForwardOrder);
            SDecoderHarness oHarness;
            ASSERT_EQ(oHarness.Decode(aby), 0);
            const Lines& a = oHarness.oCapture.m_astrLines;
            EXPECT_EQ(Count(a, kCheckOk), 1u) << LayoutName(st, nMessage);
            // A checksum byte has no order.
            const bool bOneByte = nMessage == 3 && st.stFormat.eCrc == ECrc::Regular;
            EXPECT_EQ(Count(a, kNote), bOneByte ? 0u : 1u) << LayoutName(st, nMessage);
            size_t nLength = 0;
            EXPECT_EQ(ExamineCandidate(aby.data(), aby.size(), true, nLength),
                      ECandidate::Verified);
        }
    }
    // A wrong check is wrong in either order.
    SDecoderHarness oHarness;
    const Bytes aby =
        EncodeRecord(0x02, Message(200, 9), {EOrder::Big, EDirection::Reverse}, ECheck::Wrong);
    ASSERT_EQ(oHarness.Decode(aby), 0);
    EXPECT_EQ(Count(oHarness.oCapture.m_astrLines, kCheckFailed), 1u);
    EXPECT_EQ(CountPrefix(oHarness.oCapture.m_astrLines, "note"), 0u);
}

TEST(RecordLayout, CraftedDigestClaimsCostLittleAndHideNoRecord) {
    // Each eight bytes an enhanced head, its flipped length right, claiming a record of
    // 60000 bytes with an MD5 check: hashing every claim would take minutes.
    const SFormat stEnhanced{EOrder::Little, EDirection::Forward, ECrc::Enhanced};
    const Bytes abyLength = EncodeUbnxi(60000, EOrder::Little);
    Bytes abyUnit = {0xc8, 0x02};
    abyUnit.insert(abyUnit.end(), abyLength.begin(), abyLength.end());
    for (uint8_t by : abyLength) {
        abyUnit.push_back(static_cast<uint8_t>(~by));
    }
    Bytes aby;
    for (int i = 0; i < 300000; ++i) {
        aby.insert(aby.end(), abyUnit.begin(), abyUnit.end());
    }
    const Bytes abyLong = EncodeRecord(0x03, Message(5000, 1), stEnhanced);
    aby = Concat({aby, ObservationRecord(stEnhanced, 1), abyLong, abyLong});
    SDecoderHarness oHarness;
    CRecordAssembler oStream(oHarness.oDecoder, oHarness.oCapture);
    oStream.Feed(aby.data(), aby.size());
    oStream.Finish();
    const Lines& a = oHarness.oCapture.m_astrLines;
    EXPECT_EQ(Count(a, kCheckOk), 3u);
    EXPECT_EQ(oStream.SkippedBytes(), 2400000u);
}

TEST(RecordLayout, ARecordCutInItsTrailerOrFlippedLengthIsIncomplete) {
    for (const SLayout& st : kLayouts) {
        const Bytes aby = EncodeRecord(0x02, Message(200, 3), st.stFormat);
        for (size_t nCut = 1; nCut < aby.size(); ++nCut) {
            SDecoderHarness oHarness;
            EXPECT_EQ(oHarness.Decode(Bytes(aby.begin(), aby.begin() + static_cast<long>(nCut))),
                      -1)
                << st.pszSync << " " << nCut;
            size_t nLength = 0;
            EXPECT_EQ(ExamineCandidate(aby.data(), nCut, false, nLength), ECandidate::NeedMore);
        }
    }
}

}  // namespace
