// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::CMessageWriter;
using binex_test::EOrder;
using binex_test::PrintfLine;
using binex_test::SDecoderHarness;
using binex_test::SMetadataField;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

// The time stamp, quarter-second and source id lines.
constexpr size_t kHeaderLines = 4;

std::string Repeat(const std::string& str, size_t nTimes) {
    std::string strAll;
    for (size_t i = 0; i < nTimes; ++i) {
        strAll += str;
    }
    return strAll;
}

// Text that shows where a cut falls.
std::string Alphabet(size_t nLength) {
    std::string str;
    for (size_t i = 0; i < nLength; ++i) {
        str += static_cast<char>('a' + i % 26);
    }
    return str;
}

TEST(Metadata, WholeRecordGivesTheSameLinesInBothByteOrders) {
    const std::vector<SMetadataField> astFields = {
        {0x04, "Site A", {}},
        {0x10, "Proj", {}},
        {0x14, "Op", {}},
        {0x15, "Agency", {}},
        {0x17, "ANT", {}},
        {0x18, "123", {}},
        {0x19, "RX", {}},
        {0x1a, "9876", {}},
        {0x1b, "1.2.3", {}},
        {0x0f, "AB\0\0"s, {}},
        {0x1d, "WGS84", {4075580.123, 931853.5, -4801568.25}},
        {0x1f, "", {0.0765, -0.5, 1e-7}},
    };
    const Lines astrExpected = {
        "timestamp (number of minutes since 6.0 Jan 1980)  = 525599 ",
        "(= year: 1980, +364 days)",
        "timestamp additional 0.25 seconds: 3",
        "source id: 7",
        "field ID: 0x04 (site name/description): ",
        "  fieldlength = 6, ",
        "  site name/description = Site A",
        "field ID: 0x10 (project name/description): ",
        "  fieldlength = 4, ",
        "  project name/description = Proj",
        "field ID: 0x14 (site operator): ",
        "  fieldlength = 2, ",
        "  site operator = Op",
        "field ID: 0x15 (site operator's agency): ",
        "  fieldlength = 6, ",
        "  site operator's agency = Agency",
        "field ID: 0x17 (antenna type): ",
        "  fieldlength = 3, ",
        "  antenna type = ANT",
        "field ID: 0x18 (antenna number): ",
        "  fieldlength = 3, ",
        "  antenna number = 123",
        "field ID: 0x19 (receiver type): ",
        "  fieldlength = 2, ",
        "  receiver type = RX",
        "field ID: 0x1a (receiver number): ",
        "  fieldlength = 4, ",
        "  receiver number = 9876",
        "field ID: 0x1b (receiver firmware version): ",
        "  fieldlength = 5, ",
        "  receiver firmware version = 1.2.3",
        "field ID: 0x0f (4-character ID): ",
        "  fieldlength = 4, ",
        "  4-character ID = AB",
        "  stringlength of 4-character ID is only 2!",
        "field ID: 0x1d (antenna xyz position): ",
        "  number of bytes in ellipsoid model description = 5, ",
        "  ellipsoid model desription = WGS84",
        "  x position = 4075580.123000",
        "  y position = 931853.500000",
        "  z position = -4801568.250000",
        "field ID: 0x1f (antenna offset from reference point): ",
        "  height = 0.076500",
        "  East-West direction = -0.500000",
        "  North-South direction = 0.000000",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Bytes aby = MetadataMessage(525599, 3, 7, astFields, eOrder);
        EXPECT_EQ(oHarness.RecordLines(0x00, aby, {eOrder}), astrExpected);

        // Without values the record shows nothing between its banner and the check.
        oHarness.oDecoder.SetShowValues(0);
        oHarness.Decode(binex_test::EncodeRecord(0x00, aby, {eOrder}));
        const Lines& astr = oHarness.oCapture.m_astrLines;
        ASSERT_EQ(astr.size(), 15u);
        EXPECT_EQ(astr[9], "checking crc/checksum ... ");
        EXPECT_EQ(astr[10], "crc/checkum ok");
    }
}

TEST(Metadata, TimeStampQuarterSecondsAndSourceOfASixByteBody) {
    struct SCase {
        uint32_t ulMinutes;
        const char* pszYear;
    };
    const SCase astCases[] = {
        {0, "(= year: 1980, +0 days)"},
        {525600, "(= year: 1981, +0 days)"},
        {525599, "(= year: 1980, +364 days)"},
        {1440, "(= year: 1980, +1 days)"},
        {0xffffffff, "(= year: 10151, +201 days)"},
    };
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SDecoderHarness oHarness;
            const Lines astr = oHarness.MessageLines(
                0x00, MetadataMessage(stCase.ulMinutes, 255, 128, {}, eOrder), {eOrder});
            const Lines astrExpected = {"timestamp (number of minutes since 6.0 Jan 1980)  = " +
                                            std::to_string(stCase.ulMinutes) + " ",
                                        stCase.pszYear, "timestamp additional 0.25 seconds: 255",
                                        "source id: 128"};
            EXPECT_EQ(astr, astrExpected);
        }
    }
}

TEST(Metadata, TextFieldsAreCutToFitAndTheNextFieldStillFollows) {
    struct SCase {
        const char* pszName;
        Bytes abyField;  // ID, length and content as stored
        Lines astrLines;
    };
    auto Field = [](uint32_t ulFieldID, const std::string& strText) {
        CMessageWriter o(EOrder::Little);
        o.Ubnxi(ulFieldID).Ubnxi(static_cast<uint32_t>(strText.size())).Text(strText);
        return o.Get();
    };
    const std::string kIndent(sizeof "  comment = " - 1, ' ');
    const std::string str300 = Alphabet(300);
    const std::string str255 = Alphabet(255);
    const std::string str400 = Alphabet(400);
    Bytes abyLongEllipsoid = Field(0x1d, str400);
    CMessageWriter oDoubles(EOrder::Little);
    oDoubles.F64(1.0).F64(2.0).F64(3.0);
    abyLongEllipsoid.insert(abyLongEllipsoid.end(), oDoubles.Get().begin(), oDoubles.Get().end());
    const SCase astCases[] = {
        {"empty text",
         Field(0x04, ""),
         {"field ID: 0x04 (site name/description): ", "  fieldlength = 0, ",
          "  site name/description = "}},
        // The text ends at its first zero byte.
        {"zero byte inside",
         Field(0x14, "Ab\0cd"s),
         {"field ID: 0x14 (site operator): ", "  fieldlength = 5, ", "  site operator = Ab"}},
        {"zero bytes at the end",
         Field(0x14, "Ab\0\0"s),
         {"field ID: 0x14 (site operator): ", "  fieldlength = 4, ", "  site operator = Ab"}},
        // Controls cannot end the line or reach a terminal; the bytes Windows-1252
        // defines and backslashes stay as they are.
        {"control bytes",
         Field(0x00, "a\nb\r\t\x1b[31m\x07\x7f\x01"),
         {"field ID: 0x00 (comment): ", "  fieldlength = 13, ",
          "  comment = a\\nb\\r\\t\\x1b[31m\\x07\\x7f\\x01"}},
        {"unassigned Windows-1252 bytes",
         Field(0x00, "\x81\x8d\x8f\x90\x9d"),
         {"field ID: 0x00 (comment): ", "  fieldlength = 5, ",
          "  comment = \\x81\\x8d\\x8f\\x90\\x9d"}},
        {"printable Windows-1252 bytes and backslashes",
         Field(0x00, "\x80\x9b\xa0\xff C:\\x1b\\n"),
         {"field ID: 0x00 (comment): ", "  fieldlength = 13, ",
          "  comment = \x80\x9b\xa0\xff C:\\x1b\\n"}},
        // As many bytes as plain text would show (255 less the label), carried on
        // under the text; no escape is split at a line end.
        {"escapes past the line end",
         Field(0x00, "a" + std::string(300, '\x1b')),
         {"field ID: 0x00 (comment): ", "  fieldlength = 301, ",
          "  comment = a" + Repeat("\\x1b", 60), kIndent + Repeat("\\x1b", 60),
          kIndent + Repeat("\\x1b", 60), kIndent + Repeat("\\x1b", 60),
          kIndent + Repeat("\\x1b", 2)}},
        {"300 bytes",
         Field(0x10, str300),
         {"field ID: 0x10 (project name/description): ", "  fieldlength = 300, ",
          ("  project name/description = " + str300).substr(0, 255)}},
        {"255 bytes",
         Field(0x1b, str255),
         {"field ID: 0x1b (receiver firmware version): ", "  fieldlength = 255, ",
          ("  receiver firmware version = " + str255).substr(0, 255)}},
        {"400-byte ellipsoid",
         abyLongEllipsoid,
         {"field ID: 0x1d (antenna xyz position): ",
          "  number of bytes in ellipsoid model description = 400, ",
          ("  ellipsoid model desription = " + str400).substr(0, 255), "  x position = 1.000000",
          "  y position = 2.000000", "  z position = 3.000000"}},
        {"four characters",
         Field(0x0f, "ABCD"),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 4, ", "  4-character ID = ABCD"}},
        {"four zero bytes",
         Field(0x0f, "\0\0\0\0"s),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 4, ",
          "  4-character ID = ", "  stringlength of 4-character ID is only 0!"}},
        {"one character",
         Field(0x0f, "A\0CD"s),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 4, ", "  4-character ID = A",
          "  stringlength of 4-character ID is only 1!"}},
        // The 4-character ID and the site location are as long as their length says.
        {"4-character ID of 6",
         Field(0x0f, "WXYZ00"),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 6, ", "  4-character ID = WXYZ00"}},
        {"4-character ID of 0",
         Field(0x0f, ""),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 0, ",
          "  4-character ID = ", "  stringlength of 4-character ID is only 0!"}},
        {"4-character ID of 200",
         Field(0x0f, Alphabet(200)),
         {"field ID: 0x0f (4-character ID): ", "  fieldlength = 200, ",
          "  4-character ID = " + Alphabet(200)}},
        {"site location of 0",
         Field(0x03, ""),
         {"field ID: 0x03 (site location): ", "  fieldlength = 0, ", "  site location = "}},
        {"site location of 4",
         Field(0x03, "Graz"),
         {"field ID: 0x03 (site location): ", "  fieldlength = 4, ", "  site location = Graz"}},
        {"site location of 6",
         Field(0x03, "Austri"),
         {"field ID: 0x03 (site location): ", "  fieldlength = 6, ", "  site location = Austri"}},
        {"site location of 200",
         Field(0x03, Alphabet(200)),
         {"field ID: 0x03 (site location): ", "  fieldlength = 200, ",
          "  site location = " + Alphabet(200)}},
        // A field of an unknown ID: its stated bytes, sixteen to a line.
        {"unknown field of 3",
         Field(0x23, "\x01\x02\xab"s),
         {"unknown field ID: 35", "  fieldlength = 3, ", "  bytes = 01 02 ab"}},
        {"unknown field of 17",
         Field(0x7e, Alphabet(17)),
         {"unknown field ID: 126", "  fieldlength = 17, ",
          "  bytes = 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70", "          71"}},
        {"unknown field of 0",
         Field(70000, ""),
         {"unknown field ID: 70000", "  fieldlength = 0, "}},
    };
    const Lines astrNext = {"field ID: 0x18 (antenna number): ", "  fieldlength = 2, ",
                            "  antenna number = N1"};
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszName);
        CMessageWriter o(EOrder::Little);
        o.U32(0).U8(0).U8(0).Raw(stCase.abyField).Raw(Field(0x18, "N1"));
        SDecoderHarness oHarness;
        const Lines astr = oHarness.MessageLines(0x00, o.Get());
        Lines astrExpected = stCase.astrLines;
        astrExpected.insert(astrExpected.end(), astrNext.begin(), astrNext.end());
        ASSERT_GE(astr.size(), kHeaderLines);
        EXPECT_EQ(Lines(astr.begin() + kHeaderLines, astr.end()), astrExpected);
    }
}

// Record text cannot fake lines or reach the terminal: two forging records give two
// records' lines, each field on its own line, and no line holds a control byte.
TEST(Metadata, ForgingTextStaysInsideItsLines) {
    const Bytes abyRecord = binex_test::ForgingMetadataRecord();
    Bytes aby = abyRecord;
    aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    SDecoderHarness oHarness;
    oHarness.Decode(aby);
    const Lines& astr = oHarness.oCapture.m_astrLines;
    auto Count = [&astr](const std::string& strPrefix) {
        return std::count_if(astr.begin(), astr.end(),
                             [&](const std::string& str) { return str.rfind(strPrefix, 0) == 0; });
    };
    EXPECT_EQ(Count("--------------------------------- end of record -------"), 2);
    EXPECT_EQ(Count("Timestamp "), 1);  // one per chunk
    EXPECT_EQ(Count("crc/checkum ok"), 2);
    EXPECT_EQ(Count("  comment = x\\r\\n------"), 2);
    EXPECT_EQ(Count("  4-character ID = \\n\\x1b"), 2);
    for (const std::string& str : astr) {
        for (const char c : str) {
            const auto by = static_cast<unsigned char>(c);
            const bool bControl = by < 0x20 || by == 0x7f || by == 0x81 || by == 0x8d ||
                                  by == 0x8f || by == 0x90 || by == 0x9d;
            ASSERT_FALSE(bControl) << str;
        }
    }
}

TEST(Metadata, EveryFurtherFieldOfTheFormatIsShown) {
    const std::vector<SMetadataField> astFields = {
        {0x00, "BINEX Stream Restarted!", {}},
        {0x01, "rx firmware", {}},
        {0x02, "ops", {}},
        {0x05, "12345M001", {}},
        {0x06, "pillar", {}},
        {0x07, "M7", {}},
        {0x08, "GRAZ", {}},
        {0x09, "11001M002", {}},
        {0x0a, "ARP", {}},
        {0x0b, "R1", {}},
        {0x0c, "1992-05-01", {}},
        {0x11, "Dr. P", {}},
        {0x12, "Inst", {}},
        {0x13, "p@example.org", {}},
        {0x16, "+43 1", {}},
        {0x1c, "tribrach", {}},
        {0x1e, "GRS80", {47.067, 15.493, 538.3}},
        {0x20, "NONE", {}},
        {0x21, "", {}},
        {0x22, "u2ed", {}},
        {0x7f, "note", {}},
    };
    const Lines astrExpected = {
        "field ID: 0x00 (comment): ",
        "  fieldlength = 23, ",
        "  comment = BINEX Stream Restarted!",
        "field ID: 0x01 (program or software package): ",
        "  fieldlength = 11, ",
        "  program or software package = rx firmware",
        "field ID: 0x02 (program operator): ",
        "  fieldlength = 3, ",
        "  program operator = ops",
        "field ID: 0x05 (site number): ",
        "  fieldlength = 9, ",
        "  site number = 12345M001",
        "field ID: 0x06 (monument name): ",
        "  fieldlength = 6, ",
        "  monument name = pillar",
        "field ID: 0x07 (monument number): ",
        "  fieldlength = 2, ",
        "  monument number = M7",
        "field ID: 0x08 (marker name): ",
        "  fieldlength = 4, ",
        "  marker name = GRAZ",
        "field ID: 0x09 (marker number): ",
        "  fieldlength = 9, ",
        "  marker number = 11001M002",
        "field ID: 0x0a (reference point name): ",
        "  fieldlength = 3, ",
        "  reference point name = ARP",
        "field ID: 0x0b (reference point number): ",
        "  fieldlength = 2, ",
        "  reference point number = R1",
        "field ID: 0x0c (date established): ",
        "  fieldlength = 10, ",
        "  date established = 1992-05-01",
        "field ID: 0x11 (principal investigator): ",
        "  fieldlength = 5, ",
        "  principal investigator = Dr. P",
        "field ID: 0x12 (principal investigator's agency): ",
        "  fieldlength = 4, ",
        "  principal investigator's agency = Inst",
        "field ID: 0x13 (principal investigator's contact information): ",
        "  fieldlength = 13, ",
        "  principal investigator's contact information = p@example.org",
        "field ID: 0x16 (site operator's contact information): ",
        "  fieldlength = 5, ",
        "  site operator's contact information = +43 1",
        "field ID: 0x1c (antenna mount description): ",
        "  fieldlength = 8, ",
        "  antenna mount description = tribrach",
        "field ID: 0x1e (antenna geographic position): ",
        "  number of bytes in ellipsoid model description = 5, ",
        "  ellipsoid model description = GRS80",
        "  latitude = 47.067000 [degrees]",
        "  longitude = 15.493000 [degrees]",
        "  ellipsoidal height = 538.300000 [meters]",
        "field ID: 0x20 (antenna radome type): ",
        "  fieldlength = 4, ",
        "  antenna radome type = NONE",
        "field ID: 0x21 (antenna radome number): ",
        "  fieldlength = 0, ",
        "  antenna radome number = ",
        "field ID: 0x22 (geocode): ",
        "  fieldlength = 4, ",
        "  geocode = u2ed",
        "field ID: 0x7f (notes/additional information): ",
        "  fieldlength = 4, ",
        "  notes/additional information = note",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Lines astr = oHarness.RecordLines(
            0x00, binex_test::MetadataMessage(100, 0, 0, astFields, eOrder), {eOrder});
        ASSERT_GE(astr.size(), kHeaderLines);
        EXPECT_EQ(Lines(astr.begin() + kHeaderLines, astr.end()), astrExpected);
    }
}

// Unless the length of a field of an unknown ID and its bytes fit the message.
TEST(Metadata, UnlistedFieldIDEndsTheFieldList) {
    for (uint32_t ulFieldID : {0x0du, 0x0eu, 0x23u, 0x24u, 0x7eu, 0x80u, 200u, 70000u}) {
        for (EOrder eOrder : kOrders) {
            CMessageWriter o(eOrder);
            o.U32(0).U8(0).U8(0).Ubnxi(0x04).Ubnxi(1).Text("x").Ubnxi(ulFieldID).Ubnxi(0x04);
            o.Ubnxi(1).Text("y");
            SDecoderHarness oHarness;
            const Lines astr = oHarness.RecordLines(0x00, o.Get(), {eOrder});
            const Lines astrExpected = {
                "field ID: 0x04 (site name/description): ", "  fieldlength = 1, ",
                "  site name/description = x", "unknown field ID: " + std::to_string(ulFieldID),
                "aborted!"};
            ASSERT_GE(astr.size(), kHeaderLines);
            EXPECT_EQ(Lines(astr.begin() + kHeaderLines, astr.end()), astrExpected);
        }
    }
}

TEST(Metadata, DoublesAreShownAsPrintfShowsThem) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double dValue : {0.0, -0.0, 1.5, -1234.5678, 0.0000005, 0.0000015, 2.5e-7, 1e15, 1e300,
                          std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min(), kNaN, -kNaN, kInf, -kInf}) {
        for (EOrder eOrder : kOrders) {
            SDecoderHarness oHarness;
            const Bytes aby =
                MetadataMessage(0, 0, 0, {{0x1f, "", {dValue, -dValue, dValue * 3}}}, eOrder);
            const Lines astr = oHarness.RecordLines(0x00, aby, {eOrder});
            const Lines astrExpected = {
                "field ID: 0x1f (antenna offset from reference point): ",
                PrintfLine("  height = %f", dValue),
                PrintfLine("  East-West direction = %f", -dValue),
                PrintfLine("  North-South direction = %f", dValue * 3),
            };
            ASSERT_GE(astr.size(), kHeaderLines);
            EXPECT_EQ(Lines(astr.begin() + kHeaderLines, astr.end()), astrExpected);
        }
    }
}

TEST(Metadata, MessageEndCuttingAFieldEndsTheRecord) {
    for (EOrder eOrder : kOrders) {
        binex_test::SCutPlan stPlan(eOrder);
        CMessageWriter& o = stPlan.oWriter;
        o.U32(525600);
        stPlan.LineEnd();
        o.U8(1);
        stPlan.LineEnd();
        o.U8(2);
        stPlan.LineEnd();
        stPlan.RecordEnd();
        // A two-byte length.
        o.Ubnxi(0x04);
        stPlan.LineEnd();
        o.Ubnxi(130);
        stPlan.LineEnd();
        o.Text(Alphabet(130));
        stPlan.LineEnd();
        stPlan.RecordEnd();
        o.Ubnxi(0x0f);
        stPlan.LineEnd();
        o.Ubnxi(4);
        stPlan.LineEnd();
        o.Text("ABCD");
        stPlan.LineEnd();
        stPlan.RecordEnd();
        o.Ubnxi(0x1d);
        stPlan.LineEnd();
        o.Ubnxi(3);
        stPlan.LineEnd();
        o.Text("WGS");
        stPlan.LineEnd();
        for (double d : {1.0, 2.0, 3.0}) {
            o.F64(d);
            stPlan.LineEnd();
        }
        stPlan.RecordEnd();
        o.Ubnxi(0x1e);
        stPlan.LineEnd();
        o.Ubnxi(5);
        stPlan.LineEnd();
        o.Text("GRS80");
        stPlan.LineEnd();
        for (double d : {47.0, 15.5, 538.25}) {
            o.F64(d);
            stPlan.LineEnd();
        }
        stPlan.RecordEnd();
        o.Ubnxi(0x00);
        stPlan.LineEnd();
        o.Ubnxi(7);
        stPlan.LineEnd();
        o.Text("comment");
        stPlan.LineEnd();
        stPlan.RecordEnd();
        o.Ubnxi(0x1f);
        stPlan.LineEnd();
        for (double d : {4.0, 5.0, 6.0}) {
            o.F64(d);
            stPlan.LineEnd();
        }
        stPlan.RecordEnd();
        // A two-byte field ID that is not listed.
        o.Ubnxi(300);
        stPlan.LineEnd();
        stPlan.RecordEnd();
        ExpectCutsShowEveryWholeField(0x00, stPlan, {eOrder});
    }
}

}  // namespace
