// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode fed by korvalin-sim over loopback, both as built: the simulator
// as an NTRIP caster (both protocols, refusals, its source table, connections it
// cuts) and as a receiver that connects out to --tcp-server. What arrives is held
// against the simulator's own recording of the run, decoded from the file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DecodeRun.h"
#include "DecodedLines.h"
#include "SimRecording.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
using namespace std::chrono_literals;

constexpr auto kPatience = std::chrono::milliseconds(60000);
constexpr char kMount[] = "BNX";
constexpr char kUser[] = "korv";
// Never to be seen in any output.
constexpr char kPassword[] = "Pw-n0t-for-0utput";
constexpr char kStart[] = "2026-01-01T00:00:00";

bool Contains(const std::string& str, const std::string& strPart) {
    return str.find(strPart) != std::string::npos;
}

std::vector<std::string> SimArgs(std::vector<std::string> astrArgs) {
    astrArgs.insert(astrArgs.begin(), KORVALIN_SIM_PATH);
    return astrArgs;
}

// The port of "127.0.0.1:PORT/MOUNT" or "[::1]:PORT".
uint16_t PortIn(const std::string& strAddress) {
    const size_t nColon = strAddress.rfind(':');
    return nColon == std::string::npos
               ? 0
               : static_cast<uint16_t>(std::atoi(strAddress.c_str() + nColon + 1));
}

// Waits until the file has not grown for a second (or the patience runs out).
void WaitUntilQuiet(const std::string& strPath) {
    const auto tEnd = std::chrono::steady_clock::now() + kPatience;
    std::error_code oError;
    uintmax_t nSize = std::filesystem::file_size(strPath, oError);
    auto tChanged = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < tEnd &&
           std::chrono::steady_clock::now() - tChanged < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uintmax_t nNow = std::filesystem::file_size(strPath, oError);
        if (nNow != nSize) {
            nSize = nNow;
            tChanged = std::chrono::steady_clock::now();
        }
    }
}

// The records of a decoder's text output beside those of the reference, in order,
// every check verified.
void ExpectSameRecords(const std::string& strOut, const SShownRecords& stReference,
                       const std::string& strWhat) {
    const SShownRecords stShown = ShownRecords(strOut);
    ASSERT_EQ(stShown.astrBanners.size(), stReference.astrBanners.size()) << strWhat;
    EXPECT_EQ(stShown.astrBanners, stReference.astrBanners) << strWhat;
    EXPECT_EQ(stShown.nVerified, stReference.astrBanners.size()) << strWhat;
}

// --stats' byte line says nothing was skipped or lost.
void ExpectNothingSkipped(const std::string& strErr, const std::string& strWhat) {
    EXPECT_TRUE(Contains(strErr, " 0 skipped in 0 stretches, 0 lost")) << strWhat << "\n" << strErr;
}

// ------------------------------------------------------------------ the caster

struct SCasterCase {
    const char* pszCase;
    const char* pszVersion;
    bool bPasswordInUrl;  // else from KORVALIN_NTRIP_PASSWORD
};

TEST(SimLinks, CasterDeliversEveryRecordOfTheRunInBothProtocols) {
    const SCasterCase astCases[] = {
        {"protocol 1, password in the URL", "1", true},
        {"protocol 2, password in the URL", "2", true},
        {"protocol 1, password from the environment", "1", false},
        {"protocol 2, password from the environment", "2", false},
    };
    for (const SCasterCase& stCase : astCases) {
        SCOPED_TRACE(stCase.pszCase);
        CTempDir oDir("simlinks-caster");
        const std::string strReference = oDir.Path("sent.bnx");
        CChildProcess oSim(
            SimArgs({"--ntrip-caster", std::string("0/") + kMount, "--ntrip-user",
                     std::string(kUser) + ":" + kPassword, "--fast", "--duration", "900", "--start",
                     kStart, "--gnss", "gps,galileo", "--out", strReference}),
            SStreams{"/dev/null", "", oDir.Path("sim.err")});
        const std::string strAddress = Announced(oSim, "NTRIP caster: ");
        ASSERT_EQ(strAddress.rfind("127.0.0.1:", 0), 0U) << strAddress;
        const std::string strPort =
            std::to_string(PortIn(strAddress.substr(0, strAddress.find('/'))));
        const std::string strUser =
            stCase.bPasswordInUrl ? std::string(kUser) + ":" + kPassword : std::string(kUser);
        if (stCase.bPasswordInUrl) {
            ::unsetenv("KORVALIN_NTRIP_PASSWORD");
        } else {
            ::setenv("KORVALIN_NTRIP_PASSWORD", kPassword, 1);
        }
        CDecodeRun oRun({"--quiet", "--stats", "--ntrip-version", stCase.pszVersion, "--ntrip",
                         "ntrip://" + strUser + "@127.0.0.1:" + strPort + "/" + kMount},
                        oDir.Path("out"));
        ::unsetenv("KORVALIN_NTRIP_PASSWORD");
        // The run ends when the simulator's does: it closes the connection.
        EXPECT_EQ(oSim.Wait(kPatience), 0);
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        const SShownRecords stReference = RecordingRecords(KORVALIN_DECODE_PATH, strReference);
        ASSERT_GT(stReference.astrBanners.size(), 500U);
        ASSERT_EQ(stReference.nVerified, stReference.astrBanners.size());
        ExpectSameRecords(oRun.Out(), stReference, stCase.pszCase);
        ExpectNothingSkipped(oRun.Err(), stCase.pszCase);
        EXPECT_FALSE(Contains(oRun.Err() + oRun.Out(), kPassword));
    }
}

TEST(SimLinks, CasterRefusalsAreSaidInWordsWithStatus2AndItsTableListsTheMountpoint) {
    CTempDir oDir("simlinks-refusals");
    ::setenv("KORVALIN_SIM_NTRIP_PASSWORD", kPassword, 1);
    CChildProcess oSim(SimArgs({"--ntrip-caster", std::string("0/") + kMount, "--ntrip-user", kUser,
                                "--duration", "600", "--start", kStart}),
                       SStreams{"/dev/null", "", oDir.Path("sim.err")});
    ::unsetenv("KORVALIN_SIM_NTRIP_PASSWORD");
    const std::string strAddress = Announced(oSim, "NTRIP caster: ");
    ASSERT_EQ(strAddress.rfind("127.0.0.1:", 0), 0U) << strAddress;
    const std::string strCaster = strAddress.substr(0, strAddress.find('/'));
    struct SCase {
        std::string strUrl;
        std::string strSaid;
    };
    const SCase astCases[] = {
        {"ntrip://korv:wrong-pw@" + strCaster + "/BNX",
         "korvalin-decode: ntrip://korv@" + strCaster +
             "/BNX: unauthorized (401): the caster refused the user or password\n"},
        {"ntrip://korv@" + strCaster + "/BNX",  // no password at all
         "korvalin-decode: ntrip://korv@" + strCaster +
             "/BNX: unauthorized (401): the caster refused the user or password\n"},
        {std::string("ntrip://korv:") + kPassword + "@" + strCaster + "/NOSUCH",
         "korvalin-decode: ntrip://korv@" + strCaster +
             "/NOSUCH: mountpoint not found: the caster has no stream 'NOSUCH' (it sent its "
             "source table instead)\n"},
    };
    for (const SCase& stCase : astCases) {
        for (const char* pszVersion : {"1", "2"}) {
            SCOPED_TRACE(stCase.strUrl + " protocol " + pszVersion);
            const SRunResult stRun = RunProgram(
                {KORVALIN_DECODE_PATH, "--ntrip-version", pszVersion, "--ntrip", stCase.strUrl},
                kPatience);
            EXPECT_EQ(stRun.iStatus, 2) << stRun.strErr;
            EXPECT_TRUE(Contains(stRun.strErr, stCase.strSaid)) << stRun.strErr;
            EXPECT_EQ(stRun.strOut, "");
            EXPECT_FALSE(Contains(stRun.strErr, "wrong-pw"));
            EXPECT_FALSE(Contains(stRun.strErr, kPassword));
        }
    }
    for (const char* pszVersion : {"1", "2"}) {
        SCOPED_TRACE(std::string("table, protocol ") + pszVersion);
        const SRunResult stTable = RunProgram(
            {KORVALIN_DECODE_PATH, "--ntrip-version", pszVersion, "--ntrip-table", strCaster},
            kPatience);
        EXPECT_EQ(stTable.iStatus, 0) << stTable.strErr;
        EXPECT_EQ(stTable.strOut.rfind("MOUNTPOINT  FORMAT", 0), 0U) << stTable.strOut;
        const size_t nLine = stTable.strOut.find("\nBNX ");
        ASSERT_NE(nLine, std::string::npos) << stTable.strOut;
        const std::string strLine =
            stTable.strOut.substr(nLine + 1, stTable.strOut.find('\n', nLine + 1) - nLine - 1);
        EXPECT_TRUE(Contains(strLine, " BINEX ")) << strLine;
    }
    oSim.Signal(SIGINT);
    EXPECT_EQ(oSim.Wait(kPatience), 0);
}

// ------------------------------------------------- a caster that cuts its links

// Passes each connection from a client through to a loopback port and keeps what
// came back on it, so that a test knows what the far end sent on every connection.
class CRecordingRelay {
public:
    explicit CRecordingRelay(uint16_t usTarget) : m_usTarget(usTarget) {
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in stAddress{};
        stAddress.sin_family = AF_INET;
        stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(stAddress);
        if (::bind(m_hListen, reinterpret_cast<const sockaddr*>(&stAddress), nLength) == 0 &&
            ::listen(m_hListen, 4) == 0 &&
            ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength) == 0) {
            m_usPort = ntohs(stAddress.sin_port);
            m_oThread = std::thread([this] { Serve(); });
        }
    }
    ~CRecordingRelay() {
        m_bStop = true;
        if (m_oThread.joinable()) {
            m_oThread.join();
        }
        ::close(m_hListen);
    }
    CRecordingRelay(const CRecordingRelay&) = delete;
    CRecordingRelay& operator=(const CRecordingRelay&) = delete;

    uint16_t Port() const { return m_usPort; }
    // What the far end sent, one entry per connection, those still open included.
    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_astrReceived;
    }

private:
    void Serve() {
        while (!m_bStop) {
            pollfd stPoll{m_hListen, POLLIN, 0};
            if (::poll(&stPoll, 1, 100) <= 0) {
                continue;
            }
            const int hClient = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hClient < 0) {
                continue;
            }
            const int hFar = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in stAddress{};
            stAddress.sin_family = AF_INET;
            stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            stAddress.sin_port = htons(m_usTarget);
            if (::connect(hFar, reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress)) ==
                0) {
                size_t nIndex = 0;
                {
                    std::lock_guard<std::mutex> oLock(m_oLock);
                    nIndex = m_astrReceived.size();
                    m_astrReceived.emplace_back();
                }
                Pass(hClient, hFar, nIndex);
            }
            ::close(hFar);
            ::close(hClient);
        }
    }
    // Both ways until either side ends; the far end's close is passed on as a close.
    void Pass(int hClient, int hFar, size_t nIndex) {
        while (!m_bStop) {
            pollfd astPoll[2] = {{hClient, POLLIN, 0}, {hFar, POLLIN, 0}};
            if (::poll(astPoll, 2, 100) <= 0) {
                continue;
            }
            char ach[16384];
            for (int i = 0; i < 2; ++i) {
                if ((astPoll[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                const ssize_t n = ::recv(astPoll[i].fd, ach, sizeof(ach), 0);
                if (n <= 0) {
                    return;
                }
                if (i == 1) {
                    std::lock_guard<std::mutex> oLock(m_oLock);
                    m_astrReceived[nIndex].append(ach, static_cast<size_t>(n));
                }
                const int hTo = i == 0 ? hFar : hClient;
                for (ssize_t nSent = 0; nSent < n;) {
                    const ssize_t nNow =
                        ::send(hTo, ach + nSent, static_cast<size_t>(n - nSent), MSG_NOSIGNAL);
                    if (nNow <= 0) {
                        return;
                    }
                    nSent += nNow;
                }
            }
        }
    }

    uint16_t m_usTarget;
    uint16_t m_usPort = 0;
    int m_hListen = -1;
    std::atomic<bool> m_bStop{false};
    std::mutex m_oLock;
    std::vector<std::string> m_astrReceived;
    std::thread m_oThread;
};

// The stream bytes of one caster reply: after the header, out of their chunks for
// protocol 2. A connection cut after a whole chunk has no closing chunk.
std::string StreamOf(const std::string& strReply, bool bChunked) {
    const size_t nHeadEnd = strReply.find("\r\n\r\n");
    if (nHeadEnd == std::string::npos) {
        return "";
    }
    const std::string strBody = strReply.substr(nHeadEnd + 4);
    if (!bChunked) {
        return strBody;
    }
    std::string strData;
    for (size_t nAt = 0; nAt < strBody.size();) {
        const size_t nLineEnd = strBody.find("\r\n", nAt);
        if (nLineEnd == std::string::npos) {
            break;
        }
        const size_t nSize = std::strtoul(strBody.c_str() + nAt, nullptr, 16);
        if (nSize == 0) {
            break;
        }
        strData += strBody.substr(nLineEnd + 2, nSize);
        nAt = nLineEnd + 2 + nSize + 2;
    }
    return strData;
}

// Where the first record after the leading metadata and ephemerides (IDs 0x00 and
// 0x01) starts in a file; npos when there is none.
size_t RunningStreamStart(const std::string& strPath) {
    const SRunResult stRun = RunProgram({KORVALIN_DECODE_PATH, "--json", strPath}, kPatience);
    for (const std::string& strLine : SplitLines(stRun.strOut)) {
        const size_t nId = strLine.find("\"record_id\":");
        const size_t nOffset = strLine.find("\"offset\":");
        if (nId != std::string::npos && nOffset != std::string::npos &&
            std::atoi(strLine.c_str() + nId + 12) > 1) {
            return std::stoul(strLine.substr(nOffset + 9));
        }
    }
    return std::string::npos;
}

const char* const kMetadataBanner =
    "------------------------- record ID 0x00 (Metadata) ----------------------------";

// The simulator in real time cuts every connection after kDropAfter bytes of the
// stream, mid-record; korvalin-decode --reconnect comes back each time. Each later
// connection starts afresh: metadata and ephemerides, then the stream from where
// the run is by then (what went out while nobody was connected is not resent).
// Whatever the caster sent in whole records on any connection must come out in
// order with its check verified; the record cut at each drop may show, unverified,
// and nothing else.
TEST(SimLinks, ReconnectLosesNothingTheCasterSentWhole) {
    constexpr size_t kDropAfter = 5000;
    for (const char* pszVersion : {"1", "2"}) {
        SCOPED_TRACE(std::string("protocol ") + pszVersion);
        CTempDir oDir("simlinks-reconnect");
        const std::string strReference = oDir.Path("sent.bnx");
        CChildProcess oSim(SimArgs({"--ntrip-caster", std::string("0/") + kMount, "--drop-after",
                                    std::to_string(kDropAfter), "--duration", "18", "--start",
                                    kStart, "--gnss", "gps,galileo", "--out", strReference}),
                           SStreams{"/dev/null", "", oDir.Path("sim.err")});
        const uint16_t usCaster = PortIn(Announced(oSim, "NTRIP caster: "));
        ASSERT_NE(usCaster, 0);
        CRecordingRelay oRelay(usCaster);
        ASSERT_NE(oRelay.Port(), 0);
        const std::string strUrl =
            "ntrip://korv@127.0.0.1:" + std::to_string(oRelay.Port()) + "/" + kMount;
        CDecodeRun oRun(
            {"--quiet", "--reconnect", "--ntrip-version", pszVersion, "--ntrip", strUrl},
            oDir.Path("out"));
        EXPECT_EQ(oSim.Wait(kPatience), 0);
        // Every connection has ended once the decoder has said so for each; then the
        // run is ended as a user would.
        const std::vector<std::string> astrReplies = oRelay.Received();
        ASSERT_GE(astrReplies.size(), 3U);
        EXPECT_TRUE(oRun.WaitForErrTimes(
            "korvalin-decode: " + strUrl + " closed the connection; reconnecting in 2 s\n",
            astrReplies.size()))
            << oRun.Err();
        EXPECT_TRUE(oRun.WaitForErrTimes("korvalin-decode: reconnected to " + strUrl + "\n",
                                         astrReplies.size() - 1))
            << oRun.Err();
        oRun.Signal(SIGINT);
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();

        // What was sent whole on each connection, as the decoder shows it from a file.
        const std::string strRecording = ReadWholeFile(strReference);
        std::vector<std::string> astrExpected;
        size_t nCuts = 0;
        size_t nRecordingAt = 0;
        for (size_t i = 0; i < astrReplies.size(); ++i) {
            SCOPED_TRACE("connection " + std::to_string(i));
            const std::string strStream = StreamOf(astrReplies[i], pszVersion[0] == '2');
            ASSERT_FALSE(strStream.empty()) << astrReplies[i].substr(0, 100);
            if (i == 0) {
                // The first connection carries the recording's first bytes exactly.
                EXPECT_TRUE(strStream == strRecording.substr(0, kDropAfter));
            }
            nCuts += strStream.size() == kDropAfter;
            EXPECT_LE(strStream.size(), kDropAfter);
            const std::string strPath = oDir.Path("connection.bnx");
            std::ofstream(strPath, std::ios::binary) << strStream;
            const SRunResult stFile = RunProgram({KORVALIN_DECODE_PATH, strPath}, kPatience);
            const std::vector<SDecodedRecord> astRecords = SplitRecords(SplitLines(stFile.strOut));
            ASSERT_FALSE(astRecords.empty());
            // Later connections start with the metadata and ephemerides, then carry on
            // with the recording from where the run is, further on each time.
            EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
            if (i > 0) {
                const size_t nRunning = RunningStreamStart(strPath);
                ASSERT_LT(nRunning, strStream.size());
                const size_t nAt = strRecording.find(strStream.substr(nRunning));
                ASSERT_NE(nAt, std::string::npos);
                EXPECT_GT(nAt, nRecordingAt);
                nRecordingAt = nAt;
            }
            for (const SDecodedRecord& stRecord : astRecords) {
                if (stRecord.strVerdict == kCheckOk) {
                    astrExpected.push_back(stRecord.strBanner);
                }
            }
        }
        EXPECT_GE(nCuts, 2U);

        const Lines astrShown = SplitLines(oRun.Out());
        const std::vector<SDecodedRecord> astShown = SplitRecords(astrShown);
        std::vector<std::string> astrVerified;
        for (const SDecodedRecord& stRecord : astShown) {
            EXPECT_EQ(stRecord.strVerdict, kCheckOk) << stRecord.strBanner;
            astrVerified.push_back(stRecord.strBanner);
        }
        EXPECT_EQ(astrVerified, astrExpected);
        // The bytes of the record cut at a drop form no record: at most one skip note
        // for each cut.
        size_t nSkips = 0;
        for (const std::string& strLine : astrShown) {
            nSkips += strLine.rfind("skipped ", 0) == 0;
        }
        EXPECT_LE(nSkips, nCuts) << oRun.Out();
        EXPECT_FALSE(Contains(oRun.Out(), kPassword));
    }
}

// ------------------------------------------------ a receiver that connects out

TEST(SimLinks, TcpServerReceivesEveryRecordOfASimulatorThatConnectsOut) {
    struct SCase {
        const char* pszAddress;  // as given and as announced
        int iFamily;
    };
    for (const SCase& stCase : {SCase{"127.0.0.1", AF_INET}, SCase{"[::1]", AF_INET6}}) {
        SCOPED_TRACE(stCase.pszAddress);
        if (stCase.iFamily == AF_INET6) {
            const int hProbe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 stAddress{};
            stAddress.sin6_family = AF_INET6;
            stAddress.sin6_addr = in6addr_loopback;
            const bool bBound = ::bind(hProbe, reinterpret_cast<const sockaddr*>(&stAddress),
                                       sizeof(stAddress)) == 0;
            ::close(hProbe);
            if (!bBound) {
                std::printf("::1 cannot be bound on this machine: its case is skipped\n");
                continue;
            }
        }
        CTempDir oDir("simlinks-tcp-server");
        const std::string strReference = oDir.Path("sent.bnx");
        const std::string strAddress = stCase.pszAddress;
        CDecodeRun oRun({"--quiet", "--stats", "--tcp-server", strAddress + ":0"},
                        oDir.Path("out"));
        const uint16_t usPort = oRun.AnnouncedPort("waiting for a receiver on " + strAddress + ":");
        ASSERT_NE(usPort, 0) << oRun.Err();
        CChildProcess oSim(SimArgs({"--tcp-connect", strAddress + ":" + std::to_string(usPort),
                                    "--fast", "--duration", "900", "--start", kStart, "--gnss",
                                    "gps,galileo", "--out", strReference}),
                           SStreams{"/dev/null", oDir.Path("sim.out"), oDir.Path("sim.err")});
        EXPECT_EQ(oSim.Wait(kPatience), 0) << ReadWholeFile(oDir.Path("sim.err"));
        // The simulator closes the connection at its end; the server then waits for the
        // next receiver, and a user ends it.
        EXPECT_TRUE(oRun.WaitForErr(" closed the connection; waiting for a receiver on " +
                                    strAddress + ":" + std::to_string(usPort) + "\n"))
            << oRun.Err();
        // The user stops the server once it has shown what it received: a stop cuts a
        // backlog short, and a slow decoder (under a sanitizer) may still hold one.
        WaitUntilQuiet(oDir.Path("out"));
        oRun.Signal(SIGINT);
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        EXPECT_TRUE(Contains(oRun.Err(), "korvalin-decode: connected: " + strAddress + ":"))
            << oRun.Err();
        const SShownRecords stReference = RecordingRecords(KORVALIN_DECODE_PATH, strReference);
        ASSERT_GT(stReference.astrBanners.size(), 500U);
        ASSERT_EQ(stReference.nVerified, stReference.astrBanners.size());
        ExpectSameRecords(oRun.Out(), stReference, strAddress);
        ExpectNothingSkipped(oRun.Err(), strAddress);
    }
}

}  // namespace
