// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim as an NTRIP caster and as a receiver that connects out, met from the
// other end: raw NTRIP 1.0 and 2.0 requests, RTKLIB's str2str as an independent
// client, and a server socket of the test's own. Everything stays on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "SimTestSupport.h"
#include "TempDir.h"

namespace {

using namespace sim_test;
using binex_test::CTempDir;
using binex_test::ReadWholeFile;
using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2024-06-01T09:59:58";
const std::string kMount = "WTZR0";
const std::string kUser = "surveyor";
const std::string kPassword = "pw-7Xq-never-shown";
// Basic credentials of kUser:kPassword.
const std::string kGoodAuth = "Authorization: Basic c3VydmV5b3I6cHctN1hxLW5ldmVyLXNob3du\r\n";
const std::string kWrongAuth = "Authorization: Basic c3VydmV5b3I6d3Jvbmc=\r\n";  // surveyor:wrong
const std::string kVersion2 = "Ntrip-Version: Ntrip/2.0\r\n";
const char* const kMetadataBanner =
    "------------------------- record ID 0x00 (Metadata) ----------------------------";

size_t Count(const std::string& strText, const std::string& strWhat) {
    size_t nCount = 0;
    for (size_t n = strText.find(strWhat); n != std::string::npos;
         n = strText.find(strWhat, n + strWhat.size())) {
        ++nCount;
    }
    return nCount;
}

// The port of an announced "127.0.0.1:PORT/MOUNT".
unsigned CasterPort(const std::string& strAddress) {
    const size_t nColon = strAddress.find(':');
    return nColon == std::string::npos
               ? 0
               : static_cast<unsigned>(std::strtoul(strAddress.c_str() + nColon + 1, nullptr, 10));
}

// Sends the request and returns everything until the caster closes (or until
// oTimeout passes).
std::string Ask(unsigned uPort, const std::string& strRequest,
                milliseconds oTimeout = milliseconds(20000)) {
    const int hSocket = ConnectLoopback(uPort);
    if (hSocket < 0) {
        return "<no connection>";
    }
    send(hSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
    std::string strReply = ReadAll(hSocket, oTimeout);
    close(hSocket);
    return strReply;
}

std::string Get(const std::string& strPath, const std::string& strHeaders = "") {
    return "GET " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: NTRIP KorvalinTest\r\n" +
           strHeaders + "\r\n";
}

struct SReply {
    std::string strHead;  // through the empty line
    std::string strBody;
};
SReply SplitReply(const std::string& strReply) {
    const size_t nEnd = strReply.find("\r\n\r\n");
    if (nEnd == std::string::npos) {
        return {strReply, ""};
    }
    return {strReply.substr(0, nEnd + 4), strReply.substr(nEnd + 4)};
}

// The data of an HTTP chunked body; bEnded tells whether the last (empty) chunk came.
// Any framing fault fails the test.
std::string Dechunk(const std::string& strBody, bool& bEnded) {
    std::string strData;
    bEnded = false;
    size_t nAt = 0;
    while (nAt < strBody.size()) {
        const size_t nLineEnd = strBody.find("\r\n", nAt);
        if (nLineEnd == std::string::npos) {
            ADD_FAILURE() << "chunk size line without its end at " << nAt;
            return strData;
        }
        char* pszEnd = nullptr;
        const std::string strSize = strBody.substr(nAt, nLineEnd - nAt);
        const size_t nSize = std::strtoul(strSize.c_str(), &pszEnd, 16);
        if (strSize.empty() || *pszEnd != '\0') {
            ADD_FAILURE() << "bad chunk size '" << strSize << "' at " << nAt;
            return strData;
        }
        nAt = nLineEnd + 2;
        if (nSize == 0) {
            bEnded = strBody.compare(nAt, std::string::npos, "\r\n") == 0;
            EXPECT_TRUE(bEnded) << "bytes after the last chunk";
            return strData;
        }
        // A connection cut in the middle leaves a short last chunk.
        strData += strBody.substr(nAt, nSize);
        if (nAt + nSize + 2 > strBody.size()) {
            return strData;
        }
        EXPECT_EQ(strBody.substr(nAt + nSize, 2), "\r\n") << "chunk not closed at " << nAt;
        nAt += nSize + 2;
    }
    return strData;
}

std::vector<std::string> SplitFields(const std::string& strLine) {
    std::vector<std::string> astr(1);
    for (const char ch : strLine) {
        if (ch == ';') {
            astr.emplace_back();
        } else {
            astr.back() += ch;
        }
    }
    return astr;
}

// Stream bytes a reader got whole: they decode as one chunk with every check verified,
// beginning with the metadata record.
void ExpectWholeRecords(const std::string& strBytes, const char* pszReader) {
    SCOPED_TRACE(pszReader);
    int iResult = -2;
    const std::vector<SDecodedRecord> astRecords = SplitRecords(
        DecodeChunk(reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size(), &iResult));
    EXPECT_EQ(iResult, 0);
    ASSERT_GT(astRecords.size(), 3u);
    EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
    for (const SDecodedRecord& stRecord : astRecords) {
        EXPECT_EQ(stRecord.strVerdict, kCheckOk) << stRecord.strBanner;
    }
}

// True when some process's command line holds strText.
bool AnyCommandLineHolds(const std::string& strText) {
    std::error_code oError;
    for (const auto& oEntry : std::filesystem::directory_iterator("/proc", oError)) {
        const std::string strName = oEntry.path().filename().string();
        if (strName.find_first_not_of("0123456789") == std::string::npos &&
            ReadWholeFile(oEntry.path() / "cmdline").find(strText) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(SimCaster, AnswersEachRequestAsNtripClientsOfBothVersionsExpect) {
    // The password comes from the environment here; the command line form is below.
    setenv("KORVALIN_SIM_NTRIP_PASSWORD", kPassword.c_str(), 1);
    CChildProcess oSim({kSim, "--ntrip-caster", "0/" + kMount, "--ntrip-user", kUser, "--gnss",
                        "gps,galileo", "--duration", "30", "--start", kStart},
                       SStreams{"/dev/null", "", ""});
    unsetenv("KORVALIN_SIM_NTRIP_PASSWORD");
    const std::string strAddress = Announced(oSim, "NTRIP caster: ");
    ASSERT_EQ(strAddress.rfind("127.0.0.1:", 0), 0u) << strAddress;
    EXPECT_EQ(strAddress.substr(strAddress.find('/')), "/" + kMount);
    const unsigned uPort = CasterPort(strAddress);

    struct SCase {
        const char* pszCase;
        std::string strRequest;
        std::string strStatusLine;  // the reply's first line
        std::string strHeader;      // a header line it has ("" for none)
        bool bSourceTable;
    };
    const SCase astCases[] = {
        {"v1 table", "GET / HTTP/1.0\r\n\r\n", "SOURCETABLE 200 OK", "", true},
        {"v2 table", Get("/", kVersion2), "HTTP/1.1 200 OK", "Content-Type: gnss/sourcetable",
         true},
        {"v1 unknown mountpoint", "GET /NOPE HTTP/1.0\r\n" + kGoodAuth + "\r\n",
         "SOURCETABLE 200 OK", "", true},
        {"v2 unknown mountpoint", Get("/WTZR", kVersion2 + kGoodAuth), "HTTP/1.1 200 OK",
         "Content-Type: gnss/sourcetable", true},
        {"v1 no password", "GET /" + kMount + " HTTP/1.0\r\n\r\n", "ERROR - Bad Password", "",
         false},
        {"v1 wrong password", "GET /" + kMount + " HTTP/1.0\r\n" + kWrongAuth + "\r\n",
         "ERROR - Bad Password", "", false},
        {"v2 no password", Get("/" + kMount, kVersion2), "HTTP/1.1 401 Unauthorized",
         "WWW-Authenticate: Basic realm=\"/" + kMount + "\"", false},
        {"v2 wrong password", Get("/" + kMount, kVersion2 + kWrongAuth),
         "HTTP/1.1 401 Unauthorized", "Ntrip-Version: Ntrip/2.0", false},
        // Lines ended with LF alone, and a method the caster does not serve.
        {"v1 LF only", "GET / HTTP/1.0\n\n", "SOURCETABLE 200 OK", "", true},
        {"not GET", "POST /" + kMount + " HTTP/1.1\r\n" + kVersion2 + "\r\n",
         "HTTP/1.1 400 Bad Request", "", false},
    };
    for (const SCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszCase);
        const SReply stReply = SplitReply(Ask(uPort, stCase.strRequest));
        EXPECT_EQ(stReply.strHead.substr(0, stReply.strHead.find("\r\n")), stCase.strStatusLine)
            << stReply.strHead;
        if (!stCase.strHeader.empty()) {
            EXPECT_NE(stReply.strHead.find("\r\n" + stCase.strHeader + "\r\n"), std::string::npos)
                << stReply.strHead;
        }
        if (!stCase.bSourceTable) {
            continue;
        }
        // One STR line for the mountpoint and the table's end; Content-Length counts them.
        const std::vector<std::string> astrLines = SplitLines(stReply.strBody);
        ASSERT_EQ(astrLines.size(), 2u) << stReply.strBody;
        EXPECT_EQ(astrLines[1], "ENDSOURCETABLE\r");
        EXPECT_NE(stReply.strHead.find("Content-Length: " + std::to_string(stReply.strBody.size())),
                  std::string::npos)
            << stReply.strHead;
        std::string strStr = astrLines[0];
        strStr.pop_back();  // CR
        const std::vector<std::string> astrFields = SplitFields(strStr);
        ASSERT_EQ(astrFields.size(), 19u) << strStr;
        EXPECT_EQ(astrFields[0], "STR");
        EXPECT_EQ(astrFields[1], kMount);
        EXPECT_EQ(astrFields[3], "BINEX");
        EXPECT_EQ(astrFields[6], "GPS+GAL");
        EXPECT_EQ(astrFields[9], "49.14");  // Wettzell
        EXPECT_EQ(astrFields[10], "12.88");
        EXPECT_EQ(astrFields[11], "0");  // no NMEA position asked
        EXPECT_EQ(astrFields[15], "B");  // Basic authentication
    }

    // The right password opens the stream; the password never appears in what the
    // simulator writes.
    const SReply stData =
        SplitReply(Ask(uPort, Get("/" + kMount, kVersion2 + kGoodAuth), milliseconds(2500)));
    EXPECT_EQ(stData.strHead.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << stData.strHead;
    oSim.Signal(SIGINT);
    const std::string strOut = oSim.ReadStdout(milliseconds(10000));
    const std::string strErr = oSim.ReadStderr(milliseconds(10000));
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    EXPECT_EQ((strOut + strErr).find(kPassword), std::string::npos);
}

TEST(SimCaster, Version2ClientGetsTheRecordingInChunks) {
    // At full speed: the caster waits for its first client, and what that client gets,
    // de-chunked, is the recording byte for byte, ended by the last chunk.
    CTempDir oDir("caster-v2");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim({kSim, "--ntrip-caster", "0/" + kMount, "--ntrip-user",
                        kUser + ":" + kPassword, "--fast", "--duration", "600", "--start", kStart,
                        "--out", strRecording});
    const std::string strAddress = Announced(oSim, "NTRIP caster: ");
    ASSERT_FALSE(strAddress.empty());
    // A password on the command line is blanked out of the process's arguments.
    EXPECT_FALSE(AnyCommandLineHolds(kPassword));

    const SReply stReply =
        SplitReply(Ask(CasterPort(strAddress), Get("/" + kMount, kVersion2 + kGoodAuth)));
    EXPECT_EQ(oSim.Wait(milliseconds(20000)), 0);
    for (const char* pszHeader :
         {"HTTP/1.1 200 OK\r\n", "\r\nNtrip-Version: Ntrip/2.0\r\n",
          "\r\nContent-Type: gnss/data\r\n", "\r\nTransfer-Encoding: chunked\r\n"}) {
        EXPECT_NE(stReply.strHead.find(pszHeader), std::string::npos) << pszHeader;
    }
    bool bEnded = false;
    const std::string strData = Dechunk(stReply.strBody, bEnded);
    EXPECT_TRUE(bEnded);
    const std::string strRecorded = ReadWholeFile(strRecording);
    EXPECT_GT(strRecorded.size(), 100000u);
    EXPECT_TRUE(strData == strRecorded)
        << strData.size() << " bytes received, " << strRecorded.size() << " recorded";
}

TEST(SimCaster, ServesVersion1AndALateVersion2ClientAtOnce) {
    // In real time: the first client (version 1.0, no password asked) gets the recording
    // after "ICY 200 OK" and an empty line; one joining later gets the metadata and
    // ephemerides first, then the running stream.
    CTempDir oDir("caster-two");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim({kSim, "--ntrip-caster", "0/" + kMount, "--duration", "4", "--start", kStart,
                        "--out", strRecording});
    const unsigned uPort = CasterPort(Announced(oSim, "NTRIP caster: "));
    ASSERT_NE(uPort, 0u);
    std::string strFirst;
    std::thread oFirst([&] { strFirst = Ask(uPort, "GET /" + kMount + " HTTP/1.0\r\n\r\n"); });
    std::this_thread::sleep_for(milliseconds(1500));
    const SReply stLate = SplitReply(Ask(uPort, Get("/" + kMount, kVersion2)));
    oFirst.join();
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    const std::string strRecorded = ReadWholeFile(strRecording);
    ASSERT_EQ(strFirst.rfind("ICY 200 OK\r\n\r\n", 0), 0u) << strFirst.substr(0, 40);
    EXPECT_TRUE(strFirst.substr(14) == strRecorded)
        << strFirst.size() - 14 << " bytes received, " << strRecorded.size() << " recorded";
    bool bEnded = false;
    const std::string strLate = Dechunk(stLate.strBody, bEnded);
    EXPECT_TRUE(bEnded);
    ExpectWholeRecords(strLate, "the late client");
    EXPECT_LT(strLate.size(), strRecorded.size() + 4000);
}

TEST(SimCaster, DropAfterCutsEveryConnectionAndTakesTheNextOne) {
    // A caster failing mid-record: each connection ends after exactly 1000 bytes of the
    // stream (2.0 without the last chunk); a client coming back starts on whole records.
    CTempDir oDir("caster-drop");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim({kSim, "--ntrip-caster", "0/" + kMount, "--drop-after", "1000", "--duration",
                        "5", "--start", kStart, "--out", strRecording});
    const unsigned uPort = CasterPort(Announced(oSim, "NTRIP caster: "));
    ASSERT_NE(uPort, 0u);
    const std::string strFirst = Ask(uPort, "GET /" + kMount + " HTTP/1.0\r\n\r\n");
    const SReply stAgain = SplitReply(Ask(uPort, Get("/" + kMount, kVersion2)));
    EXPECT_EQ(oSim.Wait(milliseconds(20000)), 0);

    const std::string strRecorded = ReadWholeFile(strRecording);
    ASSERT_EQ(strFirst.size(), 14u + 1000u);
    EXPECT_TRUE(strFirst.substr(14) == strRecorded.substr(0, 1000));
    bool bEnded = true;
    const std::string strAgain = Dechunk(stAgain.strBody, bEnded);
    EXPECT_FALSE(bEnded);
    ASSERT_EQ(strAgain.size(), 1000u);
    const std::vector<SDecodedRecord> astRecords = SplitRecords(
        DecodeChunk(reinterpret_cast<const uint8_t*>(strAgain.data()), strAgain.size()));
    ASSERT_FALSE(astRecords.empty());
    EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
    EXPECT_EQ(astRecords[0].strVerdict, kCheckOk);
}

TEST(SimCaster, RtklibStr2strReceivesEveryRecord) {
    const std::string strStr2str = "/usr/bin/str2str";
    if (access(strStr2str.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "RTKLIB's str2str is not installed (Debian package rtklib)";
    }
    CTempDir oDir("caster-str2str");
    const std::string strRecording = oDir.Path("sent.bnx");
    const std::string strReceived = oDir.Path("received.bnx");
    CChildProcess oSim({kSim, "--ntrip-caster", "0/" + kMount, "--ntrip-user",
                        kUser + ":" + kPassword, "--fast", "--duration", "600", "--start", kStart,
                        "--out", strRecording});
    const unsigned uPort = CasterPort(Announced(oSim, "NTRIP caster: "));
    ASSERT_NE(uPort, 0u);
    CChildProcess oStr2str({strStr2str, "-in",
                            "ntrip://" + kUser + ":" + kPassword +
                                "@127.0.0.1:" + std::to_string(uPort) + "/" + kMount,
                            "-out", "file://" + strReceived},
                           SStreams{"/dev/null", "/dev/null", "/dev/null"});
    EXPECT_EQ(oSim.Wait(milliseconds(60000)), 0);
    // str2str reconnects for good: it is stopped once the file holds the whole stream.
    const std::string strRecorded = ReadWholeFile(strRecording);
    const auto tEnd = std::chrono::steady_clock::now() + milliseconds(20000);
    while (ReadWholeFile(strReceived).size() < strRecorded.size() + 2 &&
           std::chrono::steady_clock::now() < tEnd) {
        std::this_thread::sleep_for(milliseconds(100));
    }
    oStr2str.Signal(SIGINT);
    oStr2str.Wait(milliseconds(10000));

    // RTKLIB takes what follows "ICY 200 OK\r\n" as data, the empty line's CR LF too.
    const std::string strGot = ReadWholeFile(strReceived);
    ASSERT_EQ(strGot.rfind("\r\n", 0), 0u);
    EXPECT_TRUE(strGot.substr(2) == strRecorded)
        << strGot.size() << " bytes received, " << strRecorded.size() << " recorded";
    const binex_test::SShownRecords stShown = binex_test::RecordingRecords(kDecode, strReceived);
    EXPECT_GT(stShown.astrBanners.size(), 600u);
    EXPECT_EQ(stShown.nVerified, stShown.astrBanners.size());
}

TEST(SimServers, StreamToMaxClientsAndRefuseTheNextOnesClearly) {
    // Both servers at once, in real time: --max-clients clients of each get the whole
    // stream, the next plain client is closed on and the next NTRIP clients are told why.
    constexpr int kClients = 20;
    CChildProcess oSim({kSim, "--tcp-listen", "0", "--ntrip-caster", "0/" + kMount, "--max-clients",
                        std::to_string(kClients), "--duration", "5", "--start", kStart},
                       SStreams{"/dev/null", "", ""});
    const std::string strAnnounced = oSim.ReadStdoutUntil(
        [](const std::string& str) { return Count(str, "\n") == 2; }, milliseconds(10000));
    const size_t nTcp = strAnnounced.find("TCP/IP server: 127.0.0.1:");
    const size_t nCaster = strAnnounced.find("NTRIP caster: 127.0.0.1:");
    ASSERT_NE(nTcp, std::string::npos) << strAnnounced;
    ASSERT_NE(nCaster, std::string::npos) << strAnnounced;
    const unsigned uTcpPort = CasterPort(strAnnounced.substr(nTcp + 15));
    const unsigned uCasterPort = CasterPort(strAnnounced.substr(nCaster + 14));

    // Every client is in once it has its first bytes: stream bytes, or the caster's answer.
    const auto fnHas = [](const char* psz) {
        return [psz](const std::string& str) { return str.find(psz) != std::string::npos; };
    };
    std::vector<int> ahTcp, ahNtrip;
    std::vector<std::string> astrTcp, astrNtrip;
    for (int i = 0; i < kClients; ++i) {
        ahTcp.push_back(ConnectLoopback(uTcpPort));
        ASSERT_GE(ahTcp.back(), 0);
        astrTcp.push_back(ReadUntil(
            ahTcp.back(), [](const std::string& str) { return !str.empty(); },
            milliseconds(10000)));
        ASSERT_FALSE(astrTcp.back().empty()) << "TCP/IP client " << i;
        ahNtrip.push_back(ConnectLoopback(uCasterPort));
        ASSERT_GE(ahNtrip.back(), 0);
        // Both versions of the protocol count alike.
        const std::string strRequest =
            i % 2 == 0 ? Get("/" + kMount, kVersion2) : "GET /" + kMount + " HTTP/1.0\r\n\r\n";
        send(ahNtrip.back(), strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
        astrNtrip.push_back(ReadUntil(ahNtrip.back(), fnHas("\r\n\r\n"), milliseconds(10000)));
        ASSERT_NE(astrNtrip.back().find("200 OK\r\n"), std::string::npos) << astrNtrip.back();
    }

    const int hTcpBeyond = ConnectLoopback(uTcpPort);
    EXPECT_EQ(ReadAll(hTcpBeyond, milliseconds(10000)), "");
    close(hTcpBeyond);
    for (const std::string& strRequest :
         {Get("/" + kMount, kVersion2), "GET /" + kMount + " HTTP/1.0\r\n\r\n"}) {
        const SReply stReply = SplitReply(Ask(uCasterPort, strRequest, milliseconds(10000)));
        const std::string strVersion =
            strRequest.find(kVersion2) != std::string::npos ? "HTTP/1.1" : "HTTP/1.0";
        EXPECT_EQ(stReply.strHead.rfind(strVersion + " 503 Service Unavailable\r\n", 0), 0u)
            << stReply.strHead;
        EXPECT_NE(stReply.strBody.find("--max-clients"), std::string::npos) << stReply.strBody;
    }

    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        const std::string strTcp = astrTcp[static_cast<size_t>(i)] +
                                   ReadAll(ahTcp[static_cast<size_t>(i)], milliseconds(20000));
        ExpectWholeRecords(strTcp, "TCP/IP client");
        const SReply stNtrip =
            SplitReply(astrNtrip[static_cast<size_t>(i)] +
                       ReadAll(ahNtrip[static_cast<size_t>(i)], milliseconds(20000)));
        bool bEnded = true;
        ExpectWholeRecords(i % 2 == 0 ? Dechunk(stNtrip.strBody, bEnded) : stNtrip.strBody,
                           "NTRIP client");
        EXPECT_TRUE(bEnded);
        close(ahTcp[static_cast<size_t>(i)]);
        close(ahNtrip[static_cast<size_t>(i)]);
    }
    const std::string strErr = oSim.ReadStderr(milliseconds(20000));
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    EXPECT_EQ(Count(strErr, "TCP/IP client refused: 20 clients are connected"), 1u) << strErr;
    EXPECT_EQ(Count(strErr, "NTRIP client refused: 20 clients are connected"), 2u) << strErr;
}

// A listening socket on the loopback address of the family, bound first and listening
// only when Listen is called, so that a client's first attempts are refused.
class CTestServer {
public:
    explicit CTestServer(int iFamily) : m_iFamily(iFamily) {
        m_hSocket = socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage stAddress{};
        socklen_t nLength = 0;
        if (iFamily == AF_INET6) {
            auto* pstV6 = reinterpret_cast<sockaddr_in6*>(&stAddress);
            pstV6->sin6_family = AF_INET6;
            pstV6->sin6_addr = in6addr_loopback;
            nLength = sizeof *pstV6;
        } else {
            auto* pstV4 = reinterpret_cast<sockaddr_in*>(&stAddress);
            pstV4->sin_family = AF_INET;
            pstV4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            nLength = sizeof *pstV4;
        }
        if (bind(m_hSocket, reinterpret_cast<sockaddr*>(&stAddress), nLength) != 0 ||
            getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&stAddress), &nLength) != 0) {
            close(m_hSocket);
            m_hSocket = -1;
            return;
        }
        m_uPort = ntohs(iFamily == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&stAddress)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&stAddress)->sin_port);
    }
    ~CTestServer() {
        if (m_hSocket >= 0) {
            close(m_hSocket);
        }
    }
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    bool IsBound() const { return m_hSocket >= 0; }
    unsigned Port() const { return m_uPort; }
    bool Listen() const { return listen(m_hSocket, 4) == 0; }
    // The next connection's bytes until the peer closes.
    std::string AcceptAndRead() const {
        const int hClient = accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (hClient < 0) {
            return "<no connection>";
        }
        std::string str = ReadAll(hClient, milliseconds(60000));
        close(hClient);
        return str;
    }

private:
    int m_iFamily;
    int m_hSocket = -1;
    unsigned m_uPort = 0;
};

TEST(SimConnect, PushesEveryRecordToAServerOnceItListens) {
    struct SCase {
        const char* pszHost;
        int iFamily;
    };
    for (const SCase& stCase : {SCase{"127.0.0.1", AF_INET}, SCase{"[::1]", AF_INET6}}) {
        SCOPED_TRACE(stCase.pszHost);
        const CTestServer oServer(stCase.iFamily);
        if (!oServer.IsBound()) {
            ADD_FAILURE() << "no loopback address of this family";
            continue;
        }
        CTempDir oDir(stCase.iFamily == AF_INET6 ? "connect6" : "connect4");
        const std::string strRecording = oDir.Path("sent.bnx");
        const std::string strTarget =
            std::string(stCase.pszHost) + ":" + std::to_string(oServer.Port());
        CChildProcess oSim({kSim, "--tcp-connect", strTarget, "--fast", "--duration", "300",
                            "--start", kStart, "--out", strRecording},
                           SStreams{"/dev/null", "", ""});
        EXPECT_EQ(Announced(oSim, "connecting to: "), strTarget);
        // Refused for a while: the simulator keeps trying, a second apart.
        std::this_thread::sleep_for(milliseconds(1500));
        ASSERT_TRUE(oServer.Listen());
        const std::string strReceived = oServer.AcceptAndRead();
        const std::string strErr = oSim.ReadStderr(milliseconds(10000));
        EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
        EXPECT_NE(strErr.find("connected to " + strTarget), std::string::npos) << strErr;
        const std::string strRecorded = ReadWholeFile(strRecording);
        EXPECT_GT(strRecorded.size(), 50000u);
        EXPECT_TRUE(strReceived == strRecorded)
            << strReceived.size() << " bytes received, " << strRecorded.size() << " recorded";
    }
}

TEST(SimConnect, ConnectsAgainAfterTheLinkIsCut) {
    // --drop-after cuts the link mid-record; the simulator connects again and starts
    // the new connection with the metadata and ephemerides.
    const CTestServer oServer(AF_INET);
    ASSERT_TRUE(oServer.IsBound());
    ASSERT_TRUE(oServer.Listen());
    CTempDir oDir("connect-again");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim(
        {kSim, "--tcp-connect", "127.0.0.1:" + std::to_string(oServer.Port()), "--drop-after",
         "1000", "--duration", "5", "--start", kStart, "--out", strRecording},
        SStreams{"/dev/null", "/dev/null", ""});
    const std::string strFirst = oServer.AcceptAndRead();
    const std::string strSecond = oServer.AcceptAndRead();
    const std::string strErr = oSim.ReadStderr(milliseconds(20000));
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    EXPECT_NE(strErr.find("cut after --drop-after bytes"), std::string::npos) << strErr;
    const std::string strRecorded = ReadWholeFile(strRecording);
    EXPECT_TRUE(strFirst == strRecorded.substr(0, 1000)) << strFirst.size() << " bytes";
    ASSERT_EQ(strSecond.size(), 1000u);
    const std::vector<SDecodedRecord> astRecords = SplitRecords(
        DecodeChunk(reinterpret_cast<const uint8_t*>(strSecond.data()), strSecond.size()));
    ASSERT_FALSE(astRecords.empty());
    EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
    EXPECT_EQ(astRecords[0].strVerdict, kCheckOk);
}

}  // namespace
