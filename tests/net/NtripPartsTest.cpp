// SPDX-License-Identifier: BSD-2-Clause
// The NTRIP client's pieces: chunked bodies cut anywhere, the replies casters
// give, URLs, the source table, the GGA sentence and the addresses we take.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "NetAddress.h"
#include "NtripClient.h"

namespace {

const uint8_t* Bytes(const std::string& str) {
    return reinterpret_cast<const uint8_t*>(str.data());
}

// Feeds strIn in pieces of nPiece bytes; what came out, and whether every feed was fine.
template <typename TReader>
std::string FeedInPieces(TReader& oReader, const std::string& strIn, size_t nPiece, bool& bFine) {
    std::string strOut;
    bFine = true;
    for (size_t i = 0; i < strIn.size(); i += nPiece) {
        const std::string strPiece = strIn.substr(i, nPiece);
        std::vector<uint8_t> abyOut(strPiece.size() + 16384);
        size_t nOut = 0;
        bFine = oReader.Feed(Bytes(strPiece), strPiece.size(), abyOut.data(), nOut) && bFine;
        strOut.append(reinterpret_cast<const char*>(abyOut.data()), nOut);
    }
    return strOut;
}

// Bytes of every value, CR and LF among them, as a BINEX stream has them.
std::string BinaryData(size_t nLength) {
    std::string str;
    for (size_t i = 0; i < nLength; ++i) {
        str += static_cast<char>((i * 37 + 13) & 0xff);
    }
    return str;
}

std::string Hex(size_t n) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%zx", n);
    return sz;
}

TEST(ChunkedDecoder, GivesTheDataWhereverThePiecesAreCut) {
    const std::string strData = BinaryData(700);
    // Upper and lower case sizes, an extension, a trailer.
    const std::string strBody = "1A;name=value\r\n" + strData.substr(0, 26) + "\r\n" + Hex(256) +
                                "\r\n" + strData.substr(26, 256) + "\r\n" + Hex(700 - 282) +
                                "\r\n" + strData.substr(282) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
    for (size_t nPiece = 1; nPiece <= strBody.size(); ++nPiece) {
        CChunkedDecoder oDecoder;
        bool bFine = false;
        EXPECT_EQ(FeedInPieces(oDecoder, strBody, nPiece, bFine), strData) << nPiece;
        EXPECT_TRUE(bFine) << nPiece;
        EXPECT_TRUE(oDecoder.IsFinished()) << nPiece;
    }
}

TEST(ChunkedDecoder, RefusesBrokenFraming) {
    for (const char* psz :
         {"zz\r\nab\r\n", "2\r\nabc\r\n", "\r\n", "2\nab\r\n", "2\r\nab\n0\r\n"}) {
        CChunkedDecoder oDecoder;
        bool bFine = true;
        FeedInPieces(oDecoder, psz, 100, bFine);
        EXPECT_FALSE(bFine) << psz;
    }
}

TEST(NtripReplyReader, TellsEveryReplyAndPassesOnOnlyTheStream) {
    const std::string strData = BinaryData(300);
    struct SCase {
        std::string strReply;
        ENtripReply eReply;
        std::string strStream;
    };
    const std::vector<SCase> astCases = {
        {"ICY 200 OK\r\n" + strData, ENtripReply::Data, strData},
        {"ICY 200 OK\r\n\r\n" + strData, ENtripReply::Data, strData},
        {"HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             Hex(100) + "\r\n" + strData.substr(0, 100) + "\r\n" + Hex(200) + "\r\n" +
             strData.substr(100) + "\r\n",
         ENtripReply::Data, strData},
        {"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n" + strData, ENtripReply::Data,
         strData},
        {"HTTP/1.0 401 Unauthorized\r\n", ENtripReply::Unauthorized, ""},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
         ENtripReply::Unauthorized, ""},
        {"HTTP/1.1 404 Not Found\r\n\r\n", ENtripReply::NotFound, ""},
        {"SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\nSTR;A;\r\nENDSOURCETABLE\r\n",
         ENtripReply::NotFound, ""},
        {"HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;A;\r\n",
         ENtripReply::NotFound, ""},
        {"ERROR - Bad Password\r\n", ENtripReply::Unauthorized, ""},
        {"ERROR - Mount Point Taken\r\n", ENtripReply::Other, ""},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", ENtripReply::Other, ""},
        // Bytes beyond ASCII in the reason are the caster's words.
        {"HTTP/1.1 503 Service\xc2\xa0Unavailable\r\n\r\n", ENtripReply::Other, ""},
        // A plain BINEX port: a synchronization byte first, or a control byte in the line.
        {"\xc2" + strData, ENtripReply::NotACaster, ""},
        {std::string("ICY 200\0 OK\r\n", 13) + strData, ENtripReply::NotACaster, ""},
    };
    for (const SCase& stCase : astCases) {
        for (const size_t nPiece : {size_t{1}, size_t{7}, stCase.strReply.size()}) {
            CNtripReplyReader oReader;
            bool bFine = false;
            const std::string strOut = FeedInPieces(oReader, stCase.strReply, nPiece, bFine);
            const std::string strWhat =
                stCase.strReply.substr(0, 30) + " / " + std::to_string(nPiece);
            EXPECT_TRUE(bFine) << strWhat;
            EXPECT_EQ(oReader.Reply(), stCase.eReply) << strWhat;
            EXPECT_EQ(strOut, stCase.strStream) << strWhat;
        }
    }
}

TEST(NtripReplyReader, ShowsAPeersBytesSoThatTheyCannotSteerATerminal) {
    EXPECT_EQ(ShownPeerText("HTTP/1.1 404 Not Found"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(ShownPeerText(std::string("a\r\n\t\x1b[2J\x7f\xc2\xa0\0z", 13)),
              "a\\r\\n\\t\\x1b[2J\\x7f\\xc2\\xa0\\x00z");
    EXPECT_EQ(ReplyProblem(ENtripReply::Other, "ERROR \xff", "M"),
              "the caster refused the stream: ERROR \\xff");
}

TEST(NtripReplyReader, GivesUpOnAnEndlessHead) {
    CNtripReplyReader oReader;
    bool bFine = true;
    FeedInPieces(oReader, "HTTP/1.1 200 OK\r\n" + std::string(20000, 'x'), 5000, bFine);
    EXPECT_FALSE(bFine);
    EXPECT_EQ(oReader.Reply(), ENtripReply::Pending);
}

TEST(NtripUrl, ReadsItsPartsAndShowsItWithoutThePassword) {
    struct SCase {
        const char* pszUrl;
        const char* pszUser;
        const char* pszPassword;
        const char* pszHost;
        uint16_t usPort;
        const char* pszMount;
        const char* pszShown;
    };
    const SCase astCases[] = {
        {"ntrip://me:s3cret@caster.example:2102/WTZR0", "me", "s3cret", "caster.example", 2102,
         "WTZR0", "ntrip://me@caster.example:2102/WTZR0"},
        {"ntrip://127.0.0.1/BNX", "", "", "127.0.0.1", 2101, "BNX", "ntrip://127.0.0.1:2101/BNX"},
        {"ntrip://a%40b:p%3Aw@[::1]:5000/M", "a@b", "p:w", "::1", 5000, "M",
         "ntrip://a@b@[::1]:5000/M"},
        {"ntrip://u@[::1]/M", "u", "", "::1", 2101, "M", "ntrip://u@[::1]:2101/M"},
        {"ntrip://u:p@w@host:1/M", "u", "p@w", "host", 1, "M", "ntrip://u@host:1/M"},
    };
    for (const SCase& stCase : astCases) {
        SNtripUrl stUrl;
        std::string strError;
        ASSERT_TRUE(ParseNtripUrl(stCase.pszUrl, stUrl, strError)) << stCase.pszUrl;
        EXPECT_EQ(stUrl.strUser, stCase.pszUser);
        EXPECT_EQ(stUrl.strPassword, stCase.pszPassword);
        EXPECT_EQ(stUrl.strHost, stCase.pszHost);
        EXPECT_EQ(stUrl.usPort, stCase.usPort);
        EXPECT_EQ(stUrl.strMount, stCase.pszMount);
        EXPECT_EQ(ShownUrl(stUrl), stCase.pszShown);
    }
    for (const char* pszUrl : {"http://host/M", "ntrip://host", "ntrip://host/", "ntrip://host:0/M",
                               "ntrip://host:70000/M", "ntrip://:2101/M", "ntrip://:pw@host/M",
                               "ntrip://u:%zz@h/M", "ntrip://host/a/b", "ntrip://[::1/M"}) {
        SNtripUrl stUrl;
        std::string strError;
        EXPECT_FALSE(ParseNtripUrl(pszUrl, stUrl, strError)) << pszUrl;
        EXPECT_FALSE(strError.empty()) << pszUrl;
        EXPECT_EQ(strError.find("pw"), std::string::npos) << pszUrl;
    }
}

TEST(NtripRequest, AsksInTheProtocolGiven) {
    SNtripUrl stUrl;
    stUrl.strUser = "Aladdin";
    stUrl.strPassword = "open sesame";
    stUrl.strHost = "::1";
    stUrl.usPort = 2101;
    const std::string strV2 = NtripRequest(stUrl, "M1", 2);
    EXPECT_EQ(strV2.rfind("GET /M1 HTTP/1.1\r\n", 0), 0U) << strV2;
    EXPECT_NE(strV2.find("\r\nHost: [::1]:2101\r\n"), std::string::npos) << strV2;
    EXPECT_NE(strV2.find("\r\nNtrip-Version: Ntrip/2.0\r\n"), std::string::npos) << strV2;
    // RFC 7617's own example.
    EXPECT_NE(strV2.find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
              std::string::npos);
    const std::string strV1 = NtripRequest(stUrl, "M1", 1);
    EXPECT_EQ(strV1.rfind("GET /M1 HTTP/1.0\r\n", 0), 0U) << strV1;
    EXPECT_EQ(strV1.find("Ntrip-Version"), std::string::npos);
    EXPECT_NE(strV1.find("\r\nUser-Agent: NTRIP "), std::string::npos);
    for (const std::string& str : {strV1, strV2}) {
        EXPECT_EQ(str.substr(str.size() - 4), "\r\n\r\n");
    }
    stUrl.strUser.clear();
    EXPECT_EQ(NtripRequest(stUrl, "", 2).find("Authorization"), std::string::npos);
}

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<const char*, const char*> astCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [pszIn, pszOut] : astCases) {
        EXPECT_EQ(Base64(pszIn), pszOut) << pszIn;
    }
}

TEST(SourceTable, ReadsTheStreamLinesAndShowsThemInColumns) {
    const std::string strTable =
        "CAS;caster.example;2101;Example;BKG;0;DEU;50.09;8.66;0.0.0.0;0;http://x\r\n"
        "NET;EX;BKG;B;N;http://x;none;x;none\r\n"
        "STR;WTZR0;Wettzell;BINEX;0x7f-05(1);2;GPS+GLO+GAL;EUREF;DEU;49.14;12.88;0;0;"
        "sNTRIP;none;B;N;9600;\r\n"
        "STR;VRS1;Virtual;RTCM 3.3;1004(1);2;GPS;NET;DEU;48.00;11.00;1;1;x;none;B;N;0;\r\n"
        "STR;BNX;\r\n"
        "ENDSOURCETABLE\r\n";
    const std::vector<SStreamEntry> astEntries = ParseSourceTable(strTable);
    ASSERT_EQ(astEntries.size(), 3U);
    EXPECT_EQ(astEntries[0].strMount, "WTZR0");
    EXPECT_EQ(astEntries[0].strIdentifier, "Wettzell");
    EXPECT_EQ(astEntries[0].strFormat, "BINEX");
    EXPECT_EQ(astEntries[0].strFormatDetails, "0x7f-05(1)");
    EXPECT_EQ(astEntries[0].strCarrier, "2");
    EXPECT_EQ(astEntries[0].strNavSystem, "GPS+GLO+GAL");
    EXPECT_EQ(astEntries[0].strNetwork, "EUREF");
    EXPECT_EQ(astEntries[0].strCountry, "DEU");
    EXPECT_EQ(astEntries[0].strLatitude, "49.14");
    EXPECT_EQ(astEntries[0].strLongitude, "12.88");
    EXPECT_FALSE(astEntries[0].bNmea);
    EXPECT_TRUE(astEntries[1].bNmea);
    EXPECT_EQ(astEntries[2].strMount, "BNX");  // a bare line, as str2str writes it
    const std::string strShown = FormatSourceTable(astEntries);
    EXPECT_EQ(strShown.substr(0, strShown.find('\n')),
              "MOUNTPOINT  FORMAT    DETAILS     CARRIER  NAV-SYSTEM   NETWORK  COUNTRY  "
              "LATITUDE  LONGITUDE  NMEA  IDENTIFIER");
    EXPECT_NE(strShown.find("\nWTZR0       BINEX     0x7f-05(1)  2        GPS+GLO+GAL  EUREF    "
                            "DEU      49.14     12.88      no    Wettzell\n"),
              std::string::npos)
        << strShown;
}

// The sentence's fields, and a checksum that is the XOR of everything between $ and *.
TEST(GgaSentence, WritesThePositionWithItsChecksum) {
    tm stTime{};
    stTime.tm_year = 126;
    stTime.tm_mday = 1;
    stTime.tm_hour = 12;
    stTime.tm_min = 34;
    stTime.tm_sec = 56;
    const int64_t i64Time = timegm(&stTime);
    struct SCase {
        double dLatitude, dLongitude, dHeight;
        const char* pszFields;
    };
    const SCase astCases[] = {
        {49.5, 12.25, 666.025, "$GPGGA,123456.00,4930.00000,N,01215.00000,E,1,12,1.0,666.025,M"},
        {-33.75, -70.5, -12.5, "$GPGGA,123456.00,3345.00000,S,07030.00000,W,1,12,1.0,-12.500,M"},
        // Minutes that round up to 60 carry into the degrees.
        {10.9999999999, 179.9999999999, 0, "$GPGGA,123456.00,1100.00000,N,18000.00000,E,"},
    };
    for (const SCase& stCase : astCases) {
        const std::string strGga =
            GgaSentence(stCase.dLatitude, stCase.dLongitude, stCase.dHeight, i64Time);
        EXPECT_EQ(strGga.rfind(stCase.pszFields, 0), 0U) << strGga;
        ASSERT_GE(strGga.size(), 6U);
        EXPECT_EQ(strGga.substr(strGga.size() - 2), "\r\n");
        const size_t nStar = strGga.find('*');
        ASSERT_EQ(nStar, strGga.size() - 5) << strGga;
        uint8_t byChecksum = 0;
        for (size_t i = 1; i < nStar; ++i) {
            byChecksum ^= static_cast<uint8_t>(strGga[i]);
        }
        char szChecksum[3];
        std::snprintf(szChecksum, sizeof(szChecksum), "%02X", byChecksum);
        EXPECT_EQ(strGga.substr(nStar + 1, 2), szChecksum) << strGga;
    }
}

TEST(GgaSentence, TakesAPositionOnlyInItsForm) {
    double dLatitude = 0;
    double dLongitude = 0;
    double dHeight = 0;
    ASSERT_TRUE(ParsePosition("49.144,-12.879,666.0", dLatitude, dLongitude, dHeight));
    EXPECT_DOUBLE_EQ(dLatitude, 49.144);
    EXPECT_DOUBLE_EQ(dLongitude, -12.879);
    EXPECT_DOUBLE_EQ(dHeight, 666.0);
    for (const char* psz :
         {"", "49,12", "49,12,1,", "91,0,0", "0,181,0", "a,b,c", "49, 12,0", "49,12,nan"}) {
        EXPECT_FALSE(ParsePosition(psz, dLatitude, dLongitude, dHeight)) << psz;
    }
}

TEST(HostPort, TakesNamesIpv4AndBracketedIpv6) {
    struct SCase {
        const char* pszValue;
        bool bListen;
        bool bFine;
        const char* pszHost;
        uint16_t usPort;
    };
    const SCase astCases[] = {
        {"127.0.0.1:5017", false, true, "127.0.0.1", 5017},
        {"localhost:1", false, true, "localhost", 1},
        {"[::1]:5017", false, true, "::1", 5017},
        {"[fe80::1%lo]:80", false, true, "fe80::1%lo", 80},
        {"5018", true, true, "", 5018},
        {"0", true, true, "", 0},
        {"[::]:0", true, true, "::", 0},
        {"5018", false, false, "", 0},
        {":80", false, false, "", 0},
        {":80", true, false, "", 0},
        {"host:0", false, false, "", 0},
        {"host:65536", false, false, "", 0},
        {"host:+80", false, false, "", 0},
        {"[::1:80", false, false, "", 0},
        {"[]:80", false, false, "", 0},
    };
    for (const SCase& stCase : astCases) {
        std::string strHost = "unchanged";
        uint16_t usPort = 7;
        EXPECT_EQ(ParseHostPort(stCase.pszValue, stCase.bListen, strHost, usPort), stCase.bFine)
            << stCase.pszValue;
        if (stCase.bFine) {
            EXPECT_EQ(strHost, stCase.pszHost) << stCase.pszValue;
            EXPECT_EQ(usPort, stCase.usPort) << stCase.pszValue;
        }
    }
}

}  // namespace
