// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode's network sources on loopback, fed one recording of the
// simulator: RTKLIB's str2str as the NTRIP caster, the TCP server and the TCP
// client; in-test casters (chunked pieces of every size, one that closes
// mid-stream); a receiver that connects to us; UDP; IPv6 on ::1. Every record of
// the recording must come out, with its check verified, as from the file itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DecodeRun.h"
#include "SimRecording.h"
#include "SocketFd.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
using namespace std::chrono_literals;

// The longest that the helpers here and the programs run to their end may take before a wait gives
// up. It is a limit, not a delay: the waits below return as soon as what they look for has come.
constexpr auto kPatience = std::chrono::milliseconds(60000);
// Never to be seen in any output; given through the environment.
constexpr char kPassword[] = "Pw-n0t-for-0utput";
// Tied to the two constants around it: kCredentials encodes kUser and kPassword together, and the
// URLs in the tests spell the user out as korv. Change one and the others must follow.
constexpr char kUser[] = "korv";
// Base64 of korv:Pw-n0t-for-0utput.
constexpr char kCredentials[] = "a26bjsnAuz1zWKGzNp4fLXY6bTR0lB==";

bool Contains(const std::string& str, const std::string& strPart) {
    return str.find(strPart) != std::string::npos;
}

// ------------------------------------------------------------------ sockets

// The loopback address of a family: 127.0.0.1 or ::1.
socklen_t Loopback(int iFamily, uint16_t usPort, sockaddr_storage& stAddress) {
    // Clears the whole storage first, so that the IPv6 flow and scope fields, which are not set
    // below, are zero. The return value is the length of the family's own structure, which bind,
    // connect and sendto need beside the address.
    stAddress = {};
    if (iFamily == AF_INET6) {
        auto* pst = reinterpret_cast<sockaddr_in6*>(&stAddress);
        pst->sin6_family = AF_INET6;
        pst->sin6_addr = in6addr_loopback;
        pst->sin6_port = htons(usPort);
        return sizeof(sockaddr_in6);
    }
    auto* pst = reinterpret_cast<sockaddr_in*>(&stAddress);
    pst->sin_family = AF_INET;
    pst->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pst->sin_port = htons(usPort);
    return sizeof(sockaddr_in);
}

// Asks the kernel for the socket's own end, which is how a port chosen at bind time becomes known.
// The storage starts zeroed, so if getsockname fails the family is 0, the IPv4 branch is taken and
// the result is port 0.
uint16_t PortOf(int hSocket) {
    sockaddr_storage stAddress{};
    socklen_t nLength = sizeof(stAddress);
    ::getsockname(hSocket, reinterpret_cast<sockaddr*>(&stAddress), &nLength);
    return ntohs(stAddress.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6*>(&stAddress)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&stAddress)->sin_port);
}

// A loopback socket of the type bound to a free port (listening for a stream);
// closed when the family cannot be bound.
CFd BoundSocket(int iFamily, int iType) {
    // Close-on-exec matters because the tests start child programs: a child that inherited a
    // listening socket would keep the port open after the test has closed it.
    CFd oSocket(::socket(iFamily, iType | SOCK_CLOEXEC, 0));
    sockaddr_storage stAddress{};
    // Port 0 lets the kernel pick a free port; callers read the number back with PortOf.
    const socklen_t nLength = Loopback(iFamily, 0, stAddress);
    if (!oSocket.IsOpen() ||
        ::bind(oSocket.Get(), reinterpret_cast<const sockaddr*>(&stAddress), nLength) != 0 ||
        (iType == SOCK_STREAM && ::listen(oSocket.Get(), 4) != 0)) {
        return CFd();
    }
    return oSocket;
}

// A port nobody listens on now, for the programs that need one given.
uint16_t FreePort() {
    // The probe socket goes away on return, which leaves the port free for the program that is
    // given the number. 0 tells that no port could be bound.
    const CFd oSocket = BoundSocket(AF_INET, SOCK_STREAM);
    return oSocket.IsOpen() ? PortOf(oSocket.Get()) : 0;
}

CFd ConnectTo(int iFamily, uint16_t usPort) {
    CFd oSocket(::socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage stAddress{};
    const socklen_t nLength = Loopback(iFamily, usPort, stAddress);
    // On loopback a port without a listener refuses at once, so WaitForListener can use this as a
    // quick probe. The caller tells failure by IsOpen() on the returned descriptor.
    if (::connect(oSocket.Get(), reinterpret_cast<const sockaddr*>(&stAddress), nLength) != 0) {
        return CFd();
    }
    // A send never waits for ever on a test that failed.
    const timeval stTimeout{30, 0};
    ::setsockopt(oSocket.Get(), SOL_SOCKET, SO_SNDTIMEO, &stTimeout, sizeof(stTimeout));
    return oSocket;
}

// Tries until a listener on the port takes a connection.
bool WaitForListener(uint16_t usPort) {
    const auto tEnd = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < tEnd) {
        // The connection is a temporary and closes again at the end of the condition. The program
        // under test therefore sees one client come and go before the real one connects.
        if (ConnectTo(AF_INET, usPort).IsOpen()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// True once a connection to the local port is established (in /proc/net/tcp).
bool WaitForEstablished(uint16_t usPort) {
    // The table writes an address as hex digits, a colon and the port in four upper-case hex
    // digits, so port 8080 is looked for as ":1F90". That is five characters and a terminator,
    // within the eight of the buffer.
    char szPort[8];
    std::snprintf(szPort, sizeof(szPort), ":%04X", usPort);
    const auto tEnd = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < tEnd) {
        // Opened anew in each round, since the table is a snapshot taken while it is read.
        std::ifstream oTable("/proc/net/tcp");
        std::string strLine;
        while (std::getline(oTable, strLine)) {
            std::istringstream oFields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            oFields >> strSlot >> strLocal >> strRemote >> strState;
            // State 01 is an established connection. The kernel lists it once the handshake is
            // done, even if the server has not accepted it yet. A probe left by WaitForListener is
            // in another state after its close and does not count. The table's heading line fails
            // the comparison too, as its second word ends in "dress".
            if (strLocal.size() > 5 && strLocal.substr(strLocal.size() - 5) == szPort &&
                strState == "01") {
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Reads until strEnd has come, the peer closes or the wait runs out.
std::string ReceiveUntil(int hSocket, const std::string& strEnd,
                         std::chrono::milliseconds oWait = kPatience) {
    std::string str;
    const auto tEnd = std::chrono::steady_clock::now() + oWait;
    // An empty strEnd means reading until the peer closes. It needs its own test because find()
    // reports an empty string as found at once. With a wait of 0 ms the loop is not entered and
    // the result is empty.
    while (std::chrono::steady_clock::now() < tEnd && (strEnd.empty() || !Contains(str, strEnd))) {
        pollfd stPoll{hSocket, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at again even when nothing
        // arrives. A timeout and an interrupted poll are treated alike.
        if (::poll(&stPoll, 1, 100) <= 0) {
            continue;
        }
        char ach[4096];
        const ssize_t n = ::recv(hSocket, ach, sizeof(ach), 0);
        // 0 is the peer's orderly close, a negative value an error such as a reset. Both end the
        // reading, and what came before is still returned.
        if (n <= 0) {
            break;
        }
        // Bytes that arrive in the same read behind strEnd are kept, so the result may hold more
        // than the text up to strEnd.
        str.append(ach, static_cast<size_t>(n));
    }
    return str;
}

// Lower-case hex without a prefix, as a chunk's size line wants it: 97 becomes "61".
std::string Hex(size_t n) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%zx", n);
    return sz;
}

// ------------------------------------------------------------ the programs

// str2str reading its standard input from a FIFO the test writes into, so that
// the recording goes out only once the client is there.
class CStr2str {
public:
    CStr2str(const std::filesystem::path& oDir, const std::string& strOutput) {
        // Counts across all objects of the process, so that two of them in one directory get their
        // own FIFO and logs: str2str-in-1 with str2str-1.out and str2str-1.err, then str2str-in-2
        // and so on.
        static int s_iCount = 0;
        m_strFifo = (oDir / ("str2str-in-" + std::to_string(++s_iCount))).string();
        ::mkfifo(m_strFifo.c_str(), 0600);
        // Held open for reading and writing, the FIFO lets str2str open it at once.
        m_oInput = CFd(::open(m_strFifo.c_str(), O_RDWR | O_CLOEXEC));
        const std::string strLog = (oDir / ("str2str-" + std::to_string(s_iCount))).string();
        m_pChild =
            std::make_unique<CChildProcess>(std::vector<std::string>{Path(), "-out", strOutput},
                                            SStreams{m_strFifo, strLog + ".out", strLog + ".err"});
    }
    // Closes the writing end, asks the child to stop and waits for it, and only then removes the
    // FIFO. In the tests the decoder's run is declared after this object and so is destroyed
    // first, while str2str is still up.
    ~CStr2str() {
        m_oInput.Close();
        if (m_pChild) {
            m_pChild->Signal(SIGINT);
            m_pChild->Wait(10000ms);
        }
        ::unlink(m_strFifo.c_str());
    }
    CStr2str(const CStr2str&) = delete;
    CStr2str& operator=(const CStr2str&) = delete;

    bool IsStarted() const { return m_oInput.IsOpen() && m_pChild->IsStarted(); }
    // In pieces, a moment apart: str2str drops a client whose socket is full for a
    // moment (its buffers are 32 KB), which a loaded machine can cause at full speed.
    bool Feed(const std::string& str) const {
        constexpr size_t kPiece = 4096;
        for (size_t nDone = 0; nDone < str.size();) {
            const size_t nTake = std::min(kPiece, str.size() - nDone);
            // A write may take fewer bytes than offered, so nDone moves on by what was taken and
            // the rest is offered again. As m_oInput is itself open for reading, the FIFO has a
            // reader even after str2str has gone, and the write raises no SIGPIPE.
            const ssize_t n = ::write(m_oInput.Get(), str.data() + nDone, nTake);
            if (n <= 0) {
                return false;
            }
            nDone += static_cast<size_t>(n);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Empty when the program is not installed; the tests that need it check this first and skip
    // themselves.
    static std::string Path() { return FindOnPath("str2str"); }

private:
    std::string m_strFifo;
    CFd m_oInput;
    std::unique_ptr<CChildProcess> m_pChild;
};

// A caster of our own on loopback: each connection's request (up to the empty
// line) goes to fnServe with the connection's number, on the caster's thread.
class CFakeCaster {
public:
    using FServe = std::function<void(int hClient, int iConnection, const std::string& strRequest)>;

    // A client that sends no request is served after oRequestWait.
    CFakeCaster(int iFamily, FServe fnServe, std::chrono::milliseconds oRequestWait = kPatience)
        : m_oListen(BoundSocket(iFamily, SOCK_STREAM)),
          m_fnServe(std::move(fnServe)),
          m_oRequestWait(oRequestWait) {
        // Started in the constructor's body, when the members that Serve() uses have all been
        // built. Without a listening socket no thread runs, and tests find that out through
        // IsListening().
        if (m_oListen.IsOpen()) {
            m_oThread = std::thread([this] { Serve(); });
        }
    }
    // Serve() looks at the flag between connections, so an idle caster ends within about 100 ms
    // and a busy one once fnServe returns. The listening socket stays open until the thread is
    // joined. Whatever fnServe captures by reference must be declared before the caster, so that
    // it outlives the thread.
    ~CFakeCaster() {
        m_bStop = true;
        if (m_oThread.joinable()) {
            m_oThread.join();
        }
    }
    CFakeCaster(const CFakeCaster&) = delete;
    CFakeCaster& operator=(const CFakeCaster&) = delete;

    bool IsListening() const { return m_oListen.IsOpen(); }
    uint16_t Port() const { return PortOf(m_oListen.Get()); }
    // Returns a copy made under the lock, because the caster's thread may still be adding requests
    // while the test looks at them.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_astrRequests;
    }

private:
    void Serve() {
        // Connections are served one after another; a further client waits in the listen queue
        // until fnServe returns. The loop header does not advance the number, as a poll that timed
        // out or a failed accept is no connection.
        for (int iConnection = 0; !m_bStop;) {
            pollfd stPoll{m_oListen.Get(), POLLIN, 0};
            if (::poll(&stPoll, 1, 100) <= 0) {
                continue;
            }
            CFd oClient(::accept4(m_oListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!oClient.IsOpen()) {
                continue;
            }
            // Bounds a send to a client that has stopped reading. Without it fnServe could block
            // for good and the join in the destructor with it.
            const timeval stTimeout{30, 0};
            ::setsockopt(oClient.Get(), SOL_SOCKET, SO_SNDTIMEO, &stTimeout, sizeof(stTimeout));
            const std::string strRequest = ReceiveUntil(oClient.Get(), "\r\n\r\n", m_oRequestWait);
            {
                // Stored before fnServe answers, so a test that has seen the answer's effect finds
                // the request in Requests(). A client that sent nothing adds an empty string. The
                // lock is released before the serving, which can take long.
                std::lock_guard<std::mutex> oLock(m_oLock);
                m_astrRequests.push_back(strRequest);
            }
            // oClient closes at the end of this round, so returning from fnServe is how a test
            // makes the caster drop the connection.
            m_fnServe(oClient.Get(), iConnection++, strRequest);
        }
    }

    CFd m_oListen;
    FServe m_fnServe;
    std::chrono::milliseconds m_oRequestWait;
    // Atomic because the destructor sets it on the test's thread while Serve() reads it on its
    // own.
    std::atomic<bool> m_bStop{false};
    std::mutex m_oLock;
    std::vector<std::string> m_astrRequests;
    std::thread m_oThread;
};

// ------------------------------------------------------------------ fixture

class NetSources : public testing::Test {
protected:
    // Makes one recording for the whole suite, since the tests only read it. The process number in
    // the directory's name keeps test programs that run at the same time apart.
    static void SetUpTestSuite() {
        s_oDir =
            std::filesystem::temp_directory_path() / ("korvalin-net-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_oDir);
        s_strRecordingPath = (s_oDir / "recording.bnx").string();
        RunProgram({KORVALIN_SIM_PATH, "--fast", "--duration", "180", "--start",
                    "2026-01-01T00:00:00", "--gnss", "gps,galileo", "--out", s_strRecordingPath},
                   kPatience);
        s_strRecording = ReadWholeFile(s_strRecordingPath);
        // The reference is what the same decoder shows for the file. The tests thus compare a
        // network source with the file, and a difference points at the way the bytes came in.
        s_stReference = RecordingRecords(KORVALIN_DECODE_PATH, s_strRecordingPath);
        ::setenv("KORVALIN_NTRIP_PASSWORD", kPassword, 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("KORVALIN_NTRIP_PASSWORD");
        std::filesystem::remove_all(s_oDir);
    }
    // Checked here and not in SetUpTestSuite so that a test whose recording failed stops before
    // its body. All records of the reference must be verified, or comparing the verified counts
    // later would prove little.
    void SetUp() override {
        ASSERT_FALSE(s_strRecording.empty());
        ASSERT_GT(s_stReference.astrBanners.size(), 100U);
        ASSERT_EQ(s_stReference.nVerified, s_stReference.astrBanners.size());
    }

    // A run that ends after the recording's last record.
    static std::vector<std::string> Whole(std::vector<std::string> astrSource) {
        // The count is what ends a run whose source stays open: several peers below hold the
        // connection until the client leaves, and UDP has no end at all.
        std::vector<std::string> astr = {"--quiet", "--count",
                                         std::to_string(s_stReference.astrBanners.size())};
        astr.insert(astr.end(), astrSource.begin(), astrSource.end());
        return astr;
    }
    // One path per test, not per run: where a test makes several runs, the output of one must be
    // read before the next starts.
    std::string OutPath() const { return m_oDir.Path("out"); }

    // Every record of the recording, in order, each check verified.
    static void ExpectEveryRecord(const std::string& strOut, const std::string& strWhat) {
        const SShownRecords stShown = ShownRecords(strOut);
        // The sizes go first and stop this helper on a mismatch, so that a lost record gives two
        // numbers and not two long lists. The stop ends only the helper; the calling test goes on.
        ASSERT_EQ(stShown.astrBanners.size(), s_stReference.astrBanners.size()) << strWhat;
        EXPECT_EQ(stShown.astrBanners, s_stReference.astrBanners) << strWhat;
        EXPECT_EQ(stShown.nVerified, s_stReference.nVerified) << strWhat;
    }
    // To be called after Finish(), which collects the rest of standard error; before that the
    // check would cover only what had been read so far.
    static void ExpectNoPassword(const CDecodeRun& oRun) {
        EXPECT_FALSE(Contains(oRun.Err(), kPassword)) << oRun.Err();
        EXPECT_FALSE(Contains(oRun.Out(), kPassword));
    }

    // Where a record starts about halfway through the recording.
    static size_t MiddleRecordOffset() {
        // Takes the decoder's JSON output of the file, one line per record, and reads the offset
        // out of the middle line. 0 stands for not found, which callers rule out before they cut
        // the recording there.
        const SRunResult stRun =
            RunProgram({KORVALIN_DECODE_PATH, "--json", s_strRecordingPath}, kPatience);
        std::istringstream oLines(stRun.strOut);
        std::string strLine;
        for (size_t i = 0; std::getline(oLines, strLine); ++i) {
            // i counts from 0, so exactly size / 2 records lie before the offset returned. With
            // 201 records it is the line with i = 100, and 100 records come before it.
            if (i == s_stReference.astrBanners.size() / 2) {
                const size_t nAt = strLine.find("\"offset\":");
                // 9 is the length of the text "offset": with its two quotes and the colon, so the
                // number starts there; stoul stops at the first character that is no digit.
                return nAt == std::string::npos ? 0 : std::stoul(strLine.substr(nAt + 9));
            }
        }
        return 0;
    }

    static std::filesystem::path s_oDir;
    static std::string s_strRecordingPath;
    static std::string s_strRecording;
    static SShownRecords s_stReference;
    CTempDir m_oDir{"net"};
};

std::filesystem::path NetSources::s_oDir;
std::string NetSources::s_strRecordingPath;
std::string NetSources::s_strRecording;
SShownRecords NetSources::s_stReference;

// ------------------------------------------------------------------ str2str

TEST_F(NetSources, Str2strCasterDeliversEveryRecordInBothProtocols) {
    if (CStr2str::Path().empty()) {
        GTEST_SKIP() << "str2str (Debian package rtklib) is not installed: its cases are skipped";
    }
    for (const char* pszVersion : {"1", "2"}) {
        const uint16_t usPort = FreePort();
        const std::string strPort = std::to_string(usPort);
        // The order counts: the caster must listen before the decoder connects, and the recording
        // is fed only after the decoder has said that it is receiving. The password stands in the
        // caster's own setting but not in the decoder's URL, so the decoder has to take it from
        // the environment.
        const CStr2str oCaster(m_oDir.Dir(), std::string("ntripc://") + kUser + ":" + kPassword +
                                                 "@:" + strPort + "/BNX");
        ASSERT_TRUE(oCaster.IsStarted());
        ASSERT_TRUE(WaitForListener(usPort));
        CDecodeRun oRun(Whole({"--ntrip-version", pszVersion, "--ntrip",
                               std::string("ntrip://") + kUser + "@127.0.0.1:" + strPort + "/BNX"}),
                        OutPath());
        ASSERT_TRUE(oRun.WaitForErr("receiving ntrip://korv@127.0.0.1:" + strPort + "/BNX\n"))
            << oRun.Err();
        ASSERT_TRUE(oCaster.Feed(s_strRecording));
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        ExpectEveryRecord(oRun.Out(), std::string("protocol ") + pszVersion);
        ExpectNoPassword(oRun);
    }
}

TEST_F(NetSources, Str2strCasterRefusalsAreSaidInWordsWithStatus2) {
    if (CStr2str::Path().empty()) {
        GTEST_SKIP() << "str2str (Debian package rtklib) is not installed: its cases are skipped";
    }
    const uint16_t usPort = FreePort();
    const std::string strCaster = "127.0.0.1:" + std::to_string(usPort);
    const CStr2str oCaster(m_oDir.Dir(), std::string("ntripc://") + kUser + ":" + kPassword +
                                             "@:" + std::to_string(usPort) + "/BNX");
    ASSERT_TRUE(oCaster.IsStarted());
    ASSERT_TRUE(WaitForListener(usPort));
    struct SCase {
        std::string strUrl;
        std::string strSaid;
    };
    // The environment holds the right password during all cases, so the first can end in 401 only
    // if the one in the URL is used instead. For the last, FreePort() runs while the caster holds
    // its own port and so yields a different one, where nobody listens.
    const SCase astCases[] = {
        {"ntrip://korv:wrong-pw@" + strCaster + "/BNX",
         "korvalin-decode: ntrip://korv@" + strCaster +
             "/BNX: unauthorized (401): the caster refused the user or password\n"},
        {"ntrip://korv@" + strCaster + "/NOSUCH",
         "korvalin-decode: ntrip://korv@" + strCaster +
             "/NOSUCH: mountpoint not found: the caster has no stream 'NOSUCH' (it sent its "
             "source table instead)\n"},
        {"ntrip://korv@127.0.0.1:" + std::to_string(FreePort()) + "/BNX", ": Connection refused\n"},
    };
    for (const SCase& stCase : astCases) {
        // Both protocol versions must end with the same words and status, though a caster answers
        // them differently on the wire.
        for (const char* pszVersion : {"1", "2"}) {
            const SRunResult stRun = RunProgram(
                {KORVALIN_DECODE_PATH, "--ntrip-version", pszVersion, "--ntrip", stCase.strUrl},
                kPatience);
            EXPECT_EQ(stRun.iStatus, 2) << stCase.strUrl << stRun.strErr;
            EXPECT_TRUE(Contains(stRun.strErr, stCase.strSaid)) << stRun.strErr;
            EXPECT_FALSE(Contains(stRun.strErr + stRun.strOut, "wrong-pw"));
            EXPECT_FALSE(Contains(stRun.strErr + stRun.strOut, kPassword));
            EXPECT_EQ(stRun.strOut, "");
        }
    }
    // Its source table, in columns.
    const SRunResult stTable =
        RunProgram({KORVALIN_DECODE_PATH, "--ntrip-table", strCaster}, kPatience);
    EXPECT_EQ(stTable.iStatus, 0) << stTable.strErr;
    // rfind with position 0 looks at the start of the text only, so a result of 0 means "begins
    // with". The other tests check requests and sentences in the same way.
    EXPECT_EQ(stTable.strOut.rfind("MOUNTPOINT  FORMAT", 0), 0U) << stTable.strOut;
    EXPECT_TRUE(Contains(stTable.strOut, "\nBNX ")) << stTable.strOut;
}

TEST_F(NetSources, Str2strTcpServerAndClientDeliverEveryRecord) {
    if (CStr2str::Path().empty()) {
        GTEST_SKIP() << "str2str (Debian package rtklib) is not installed: its cases are skipped";
    }
    {
        // str2str serves, --tcp connects.
        const uint16_t usPort = FreePort();
        const CStr2str oServer(m_oDir.Dir(), "tcpsvr://:" + std::to_string(usPort));
        ASSERT_TRUE(oServer.IsStarted());
        ASSERT_TRUE(WaitForListener(usPort));
        CDecodeRun oRun(Whole({"--tcp", "127.0.0.1:" + std::to_string(usPort)}), OutPath());
        // With --tcp the client sends nothing, so the kernel's table is used to tell that it is
        // connected.
        ASSERT_TRUE(WaitForEstablished(usPort));
        // str2str's TCP server takes a waiting connection only when it has bytes to
        // write, and those go to nobody: a few bytes of no record go first.
        ASSERT_TRUE(oServer.Feed(std::string(16, '\0')));
        // Gives str2str time to take the waiting connection, which the filler bytes set off,
        // before the first record is written.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(oServer.Feed(s_strRecording));
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        ExpectEveryRecord(oRun.Out(), "str2str tcpsvr");
    }
    {
        // --tcp-server listens, str2str connects as a receiver would.
        CDecodeRun oRun(Whole({"--tcp-server", "127.0.0.1:0"}), OutPath());
        // The decoder is given port 0, so the real port is known only from its message.
        // AnnouncedPort gives 0 if that line does not come.
        const uint16_t usPort = oRun.AnnouncedPort("waiting for a receiver on 127.0.0.1:");
        ASSERT_NE(usPort, 0) << oRun.Err();
        const CStr2str oClient(m_oDir.Dir(), "tcpcli://127.0.0.1:" + std::to_string(usPort));
        ASSERT_TRUE(oClient.IsStarted());
        ASSERT_TRUE(oRun.WaitForErr("korvalin-decode: connected: 127.0.0.1:")) << oRun.Err();
        // The message shows only that the decoder has taken the connection; str2str gets a moment
        // to notice it on its own side before bytes arrive.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(oClient.Feed(s_strRecording));
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        ExpectEveryRecord(oRun.Out(), "str2str tcpcli");
    }
}

// ------------------------------------------------------------ our casters

// Protocol 2 with the stream in chunks of every size from 1 to 97 bytes, each sent
// on its own; the mountpoint asks for a position, which must come as GGA.
TEST_F(NetSources, ChunkedStreamOfEveryPieceSizeArrivesWhole) {
    // strGga is written on the caster's thread and read on the test's, hence the lock. Both are
    // declared before the caster, so they outlive its thread.
    std::mutex oGgaLock;
    std::string strGga;
    CFakeCaster oCaster(AF_INET, [&](int hClient, int iConnection, const std::string& strRequest) {
        if (strRequest.rfind("GET / ", 0) == 0) {
            // In an STR line the field after latitude and longitude, here the 1 behind 12.88, says
            // that the mountpoint wants the client's position. This is what calls for the GGA
            // sentence awaited further down.
            const std::string strTable =
                "STR;BNX;Korvalin;BINEX;0x7f-05;2;GPS+GAL;SIM;DEU;49.14;12.88;1;0;sim;none;B;N;0;"
                "\r\nENDSOURCETABLE\r\n";
            SendAll(hClient,
                    "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: "
                    "gnss/sourcetable\r\nContent-Length: " +
                        std::to_string(strTable.size()) + "\r\n\r\n" + strTable);
            return;
        }
        // Without this the kernel may hold small sends back and join them, and the client would
        // hardly meet the split pieces that the test is about.
        const int iOn = 1;
        ::setsockopt(hClient, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof(iOn));
        SendAll(hClient,
                "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: "
                "gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n");
        {
            // No chunk goes out until the sentence has come or the wait is over. It is received
            // into a local first so that the lock is not held during the wait.
            const std::string strSentence = ReceiveUntil(hClient, "\r\n");
            std::lock_guard<std::mutex> oLock(oGgaLock);
            strGga = strSentence;
        }
        size_t nAt = 0;
        // The size runs 1, 2, up to 97 and then starts at 1 again: 96 % 97 + 1 is 97, and 97 % 97
        // + 1 is 1. One round carries 4753 bytes, and record boundaries fall at changing places
        // within the chunks.
        for (size_t nSize = 1; nAt < s_strRecording.size(); nSize = nSize % 97 + 1) {
            const std::string strPiece = s_strRecording.substr(nAt, nSize);
            nAt += strPiece.size();
            // The size is taken from the piece and not from nSize, because substr shortens the
            // last one. Size line, data and line end are sent separately, so the framing itself
            // can arrive in parts.
            if (!SendAll(hClient, Hex(strPiece.size()) + "\r\n") || !SendAll(hClient, strPiece) ||
                !SendAll(hClient, "\r\n")) {
                return;
            }
        }
        ReceiveUntil(hClient, "");  // until the client has what it wants and leaves
        (void)iConnection;
    });
    ASSERT_TRUE(oCaster.IsListening());
    CDecodeRun oRun(Whole({"--gga", "49.5,12.25,600", "--ntrip",
                           "ntrip://korv@127.0.0.1:" + std::to_string(oCaster.Port()) + "/BNX"}),
                    OutPath());
    EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
    ExpectEveryRecord(oRun.Out(), "chunked");
    ExpectNoPassword(oRun);
    const std::vector<std::string> astrRequests = oCaster.Requests();
    // The first request is for the source table, the second for the stream, which is the one
    // examined here.
    ASSERT_EQ(astrRequests.size(), 2U);
    EXPECT_EQ(astrRequests[1].rfind("GET /BNX HTTP/1.1\r\n", 0), 0U) << astrRequests[1];
    EXPECT_TRUE(Contains(astrRequests[1], "\r\nNtrip-Version: Ntrip/2.0\r\n"));
    EXPECT_TRUE(Contains(astrRequests[1],
                         std::string("\r\nAuthorization: Basic ") + kCredentials + "\r\n"));
    std::lock_guard<std::mutex> oLock(oGgaLock);
    EXPECT_EQ(strGga.rfind("$GPGGA,", 0), 0U) << strGga;
    // GGA writes degrees and minutes together: 49.5 degrees is 49 degrees and 0.5 * 60 = 30
    // minutes, so 4930.00000, and 12.25 degrees is 12 degrees and 15 minutes, so 01215.00000 with
    // three digits for the degrees.
    EXPECT_TRUE(Contains(strGga, ",4930.00000,N,01215.00000,E,1,")) << strGga;
}

// Protocol 1; the caster drops the connection between two records and takes the
// next one: with --reconnect every record comes out.
TEST_F(NetSources, ReconnectsAfterTheCasterClosesMidStream) {
    // The cut lies on a record's first byte, so neither connection carries part of a record and
    // the two halves together give the full list.
    const size_t nCut = MiddleRecordOffset();
    ASSERT_GT(nCut, 0U);
    CFakeCaster oCaster(AF_INET, [&](int hClient, int iConnection, const std::string&) {
        SendAll(hClient, "ICY 200 OK\r\n");
        if (iConnection == 0) {
            SendAll(hClient, s_strRecording.substr(0, nCut));
            return;  // closed mid-stream
        }
        // Any later connection gets the second half and is then held open, so that the run ends by
        // its count and not by another close. The count has to go on across the reconnect for
        // that.
        SendAll(hClient, s_strRecording.substr(nCut));
        ReceiveUntil(hClient, "");
    });
    ASSERT_TRUE(oCaster.IsListening());
    const std::string strUrl = "ntrip://korv@127.0.0.1:" + std::to_string(oCaster.Port()) + "/BNX";
    CDecodeRun oRun(Whole({"--reconnect", "--ntrip-version", "1", "--ntrip", strUrl}), OutPath());
    EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
    ExpectEveryRecord(oRun.Out(), "reconnect");
    EXPECT_TRUE(Contains(
        oRun.Err(), "korvalin-decode: " + strUrl + " closed the connection; reconnecting in 2 s\n"))
        << oRun.Err();
    EXPECT_TRUE(Contains(oRun.Err(), "korvalin-decode: reconnected to " + strUrl + "\n"));
    ExpectNoPassword(oRun);
    const std::vector<std::string> astrRequests = oCaster.Requests();
    ASSERT_EQ(astrRequests.size(), 2U);
    // The reconnect must ask in the same protocol version as the first request: version 1 shows as
    // HTTP/1.0 in the request line.
    for (const std::string& strRequest : astrRequests) {
        EXPECT_EQ(strRequest.rfind("GET /BNX HTTP/1.0\r\n", 0), 0U) << strRequest;
    }
}

// A caster that refuses us at a reconnect ends the run as a refusal at the start
// does, after what it sent before.
TEST_F(NetSources, ARefusalAtAReconnectEndsTheRunWithStatus2) {
    const size_t nCut = MiddleRecordOffset();
    ASSERT_GT(nCut, 0U);
    CFakeCaster oCaster(AF_INET, [&](int hClient, int iConnection, const std::string&) {
        if (iConnection == 0) {
            // Status line and records go out in one send, so the client may read them together and
            // must keep what follows the line as stream data.
            SendAll(hClient, "ICY 200 OK\r\n" + s_strRecording.substr(0, nCut));
        } else {
            SendAll(hClient, "HTTP/1.0 401 Unauthorized\r\n");
        }
    });
    ASSERT_TRUE(oCaster.IsListening());
    const std::string strUrl = "ntrip://korv@127.0.0.1:" + std::to_string(oCaster.Port()) + "/BNX";
    // No count here: the refusal itself has to end the run. No protocol version is given either,
    // and the caster answers in the manner of protocol 1.
    CDecodeRun oRun({"--quiet", "--reconnect", "--ntrip", strUrl}, OutPath());
    EXPECT_EQ(oRun.Finish(), 2) << oRun.Err();
    EXPECT_TRUE(Contains(oRun.Err(), "korvalin-decode: " + strUrl +
                                         ": unauthorized (401): the caster refused the user or "
                                         "password\n"))
        << oRun.Err();
    // MiddleRecordOffset() cuts before the record with index size / 2, so this many whole records
    // were sent before the refusal, and they must still be in the output.
    EXPECT_EQ(ShownRecords(oRun.Out()).astrBanners.size(), s_stReference.astrBanners.size() / 2);
    ExpectNoPassword(oRun);
}

// A caster's status line reaches standard error with its control bytes and bytes
// beyond ASCII escaped, as the decoder shows record text: no raw byte of the peer's.
TEST_F(NetSources, APeersBytesInAnErrorLineAreEscaped) {
    struct SReply {
        std::string strReply;
        std::string strNtrip;  // the --ntrip error after the URL
        std::string strTable;  // the --ntrip-table error after the caster
    };
    // The literals are split before "e" because a hex escape takes in all hex digits that follow:
    // \xa9 and e in one literal would be read as a single escape. The bytes c2 a0 are valid UTF-8
    // and the lone 80 is not; both must come out escaped, and the tab as \t.
    const SReply astReplies[] = {
        {"HTTP/1.1 503 Service\xc2\xa0Unavailable \x80\r\n\r\n",
         "the caster refused the stream: HTTP/1.1 503 Service\\xc2\\xa0Unavailable \\x80",
         "sent no source table: HTTP/1.1 503 Service\\xc2\\xa0Unavailable \\x80"},
        {"HTTP/1.1 404 No\xc3\xa9"
         "e\tthere\r\n\r\n",
         "mountpoint not found: the caster has no stream 'BNX' (HTTP/1.1 404 No\\xc3\\xa9"
         "e\\tthere)",
         "sent no source table: HTTP/1.1 404 No\\xc3\\xa9"
         "e\\tthere"},
    };
    for (const SReply& stReply : astReplies) {
        CFakeCaster oCaster(AF_INET, [&](int hClient, int, const std::string&) {
            SendAll(hClient, stReply.strReply);
        });
        ASSERT_TRUE(oCaster.IsListening());
        const std::string strCaster = "127.0.0.1:" + std::to_string(oCaster.Port());
        const std::string strUrl = "ntrip://" + strCaster + "/BNX";
        CDecodeRun oNtrip({"--ntrip", strUrl}, OutPath());
        EXPECT_EQ(oNtrip.Finish(), 2);
        // Compares the whole of standard error, not a part, so that a further line or a raw byte
        // anywhere in it fails the test.
        EXPECT_EQ(oNtrip.Err(), "korvalin-decode: " + strUrl + ": " + stReply.strNtrip + "\n");
        CDecodeRun oTable({"--ntrip-table", strCaster}, OutPath());
        EXPECT_EQ(oTable.Finish(), 2);
        EXPECT_EQ(oTable.Err(),
                  "korvalin-decode: the caster " + strCaster + " " + stReply.strTable + "\n");
    }
}

// A live source that delivered no record at all says so, and ends as usual.
TEST_F(NetSources, ALiveRunThatMetNoRecordSaysSo) {
    // Bytes none of which can begin a record.
    std::string strNoise;
    // 37 is odd, so the low byte goes through all 256 values before it repeats, and those from
    // 0xc0 up are left out: i = 0 gives 11, i = 1 gives 48, i = 5 gives 196 (0xc4) and is skipped.
    // The loop runs on the size reached, so the text has exactly 5000 bytes.
    for (size_t i = 0; strNoise.size() < 5000; ++i) {
        const auto by = static_cast<unsigned char>(i * 37 + 11);
        if (by < 0xc0) {
            strNoise += static_cast<char>(by);
        }
    }
    // The wait of 0 ms is for --tcp, whose client sends no request: the noise goes out at once,
    // and the return closes the connection, which ends the run.
    CFakeCaster oTcpPeer(
        AF_INET, [&](int hClient, int, const std::string&) { SendAll(hClient, strNoise); }, 0ms);
    CFakeCaster oCaster(AF_INET, [&](int hClient, int, const std::string&) {
        SendAll(hClient, "ICY 200 OK\r\n" + strNoise);
    });
    ASSERT_TRUE(oTcpPeer.IsListening());
    ASSERT_TRUE(oCaster.IsListening());
    for (const std::vector<std::string>& astrSource :
         {std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(oTcpPeer.Port())},
          std::vector<std::string>{
              "--ntrip", "ntrip://127.0.0.1:" + std::to_string(oCaster.Port()) + "/BNX"}}) {
        CDecodeRun oRun(astrSource, OutPath());
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        // The number is that of the noise alone, so the caster's status line must not be counted
        // as stream data.
        EXPECT_TRUE(Contains(oRun.Err(), "korvalin-decode: no BINEX record found in " +
                                             std::to_string(strNoise.size()) + " bytes\n"))
            << astrSource[0] << ": " << oRun.Err();
        EXPECT_TRUE(Contains(oRun.Out(), "skipped ")) << astrSource[0];
    }
}

// ---------------------------------------------------- receivers that send

TEST_F(NetSources, TcpServerTakesOneReceiverAndRefusesASecond) {
    CDecodeRun oRun(Whole({"--tcp-server", "127.0.0.1:0"}), OutPath());
    const uint16_t usPort = oRun.AnnouncedPort("waiting for a receiver on 127.0.0.1:");
    ASSERT_NE(usPort, 0) << oRun.Err();
    const CFd oFirst = ConnectTo(AF_INET, usPort);
    ASSERT_TRUE(oFirst.IsOpen());
    // The port is that of the test's end of the connection, which the decoder sees as the peer's.
    // Waiting for this line before connecting again settles which of the two connections is the
    // first.
    ASSERT_TRUE(oRun.WaitForErr(
        "korvalin-decode: connected: 127.0.0.1:" + std::to_string(PortOf(oFirst.Get())) + "\n"))
        << oRun.Err();
    const CFd oSecond = ConnectTo(AF_INET, usPort);
    ASSERT_TRUE(oSecond.IsOpen());
    // Reads up to the close, so this checks both the words and that the decoder ends the second
    // connection by itself.
    EXPECT_EQ(ReceiveUntil(oSecond.Get(), ""),
              "korvalin: another receiver is connected; this connection is refused\r\n");
    EXPECT_TRUE(oRun.WaitForErr("korvalin-decode: refused a second connection from 127.0.0.1:" +
                                std::to_string(PortOf(oSecond.Get()))))
        << oRun.Err();
    // Sent only after the refusal, to show that the first receiver's stream is not disturbed by
    // it.
    ASSERT_TRUE(SendAll(oFirst.Get(), s_strRecording));
    EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
    ExpectEveryRecord(oRun.Out(), "tcp server");
}

// Datagrams of 1000 bytes cut records anywhere; the record assembler joins them.
TEST_F(NetSources, UdpDatagramsDeliverEveryRecord) {
    CDecodeRun oRun(Whole({"--udp", "127.0.0.1:0"}), OutPath());
    const uint16_t usPort = oRun.AnnouncedPort("receiving datagrams on 127.0.0.1:");
    ASSERT_NE(usPort, 0) << oRun.Err();
    const CFd oSender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage stAddress{};
    const socklen_t nLength = Loopback(AF_INET, usPort, stAddress);
    // The last datagram carries just the remainder. A lost datagram would leave the run short of
    // its count, as nothing sends it again.
    for (size_t nAt = 0; nAt < s_strRecording.size(); nAt += 1000) {
        const std::string strDatagram = s_strRecording.substr(nAt, 1000);
        ASSERT_EQ(::sendto(oSender.Get(), strDatagram.data(), strDatagram.size(), 0,
                           reinterpret_cast<const sockaddr*>(&stAddress), nLength),
                  static_cast<ssize_t>(strDatagram.size()));
        // Loopback drops what the receiver has no room for: a moment now and then.
        if (nAt % 50000 == 0) {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
    ExpectEveryRecord(oRun.Out(), "udp");
    // The sender is not bound, so its port is picked by the kernel at the first send, and the text
    // compared stops before it.
    EXPECT_TRUE(Contains(oRun.Err(), "korvalin-decode: datagrams from 127.0.0.1:")) << oRun.Err();
}

// ---------------------------------------------------------------------- IPv6

TEST_F(NetSources, TcpAndNtripReachIpv6Loopback) {
    // Binding is tried and not only assumed, as a machine may have IPv6 turned off. The socket
    // tried is closed again at once.
    if (!BoundSocket(AF_INET6, SOCK_STREAM).IsOpen()) {
        GTEST_SKIP() << "::1 cannot be bound on this machine: the IPv6 cases are skipped";
    }
    CFakeCaster oPeer(
        AF_INET6,
        [&](int hClient, int, const std::string& strRequest) {
            // --tcp sends no request: it is served once the wait for one is over.
            if (strRequest.rfind("GET /BNX ", 0) == 0) {
                SendAll(hClient, "HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n");
            }
            SendAll(hClient, s_strRecording);
        },
        1000ms);
    ASSERT_TRUE(oPeer.IsListening());
    const std::string strPort = std::to_string(oPeer.Port());
    // The brackets keep the colons of the address apart from the one before the port. One peer
    // serves both runs, one after the other.
    for (const std::vector<std::string>& astrSource :
         {std::vector<std::string>{"--ntrip", "ntrip://korv@[::1]:" + strPort + "/BNX"},
          std::vector<std::string>{"--tcp", "[::1]:" + strPort}}) {
        CDecodeRun oRun(Whole(astrSource), OutPath());
        EXPECT_EQ(oRun.Finish(), 0) << oRun.Err();
        ExpectEveryRecord(oRun.Out(), astrSource[0]);
    }
}

}  // namespace
