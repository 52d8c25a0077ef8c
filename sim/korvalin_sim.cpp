// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim: plays a GPS receiver at a real station and writes its BINEX
// stream to a file, standard output, TCP/IP clients or a pseudo-terminal.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "GpsTime.h"
#include "KorvalinVersion.h"
#include "LiveOutputs.h"
#include "SimStream.h"
#include "Station.h"

namespace {

constexpr char kProgram[] = "korvalin-sim";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = cmdline::kExitUsage;
constexpr int64_t kNsPerSecond = 1000000000;
constexpr char kPasswordVariable[] = "KORVALIN_SIM_NTRIP_PASSWORD";

volatile sig_atomic_t g_bStop = 0;

extern "C" void OnStopSignal(int) {
    g_bStop = 1;
}

struct SOptions {
    bool bOut = false;
    std::string strOut;
    bool bTcp = false;
    unsigned uPort = 0;
    std::string strBind = "127.0.0.1";
    bool bBind = false;
    bool bCaster = false;
    unsigned uCasterPort = 0;
    std::string strMount;
    bool bCasterUser = false;
    std::string strCasterUser;
    std::string strCasterPassword;
    bool bConnect = false;
    std::string strConnect;
    uint64_t ui64DropAfter = 0;
    bool bMaxClients = false;
    long lMaxClients = CTcpServer::kDefaultMaxClients;
    bool bPty = false;
    bool bBaud = false;
    long lBaudrate = 115200;
    bool bFast = false;
    long lDuration = -1;
    bool bStart = false;
    int64_t i64Start = 0;
    SRecordFormat stFormat;
    uint64_t ui64Seed = 1;
    uint8_t byGnssMask = 0;
};

// "gps,glonass,galileo,beidou" (any of them, or "all") to a mask of EGnss bits; 0 when
// malformed.
uint8_t ParseGnssList(const std::string& strList) {
    static const char* const apszNames[kGnssCount] = {"gps", "glonass", "galileo", "beidou"};
    if (strList == "all") {
        return kAllGnss;
    }
    uint8_t byMask = 0;
    size_t nStart = 0;
    while (nStart <= strList.size()) {
        const size_t nEnd = std::min(strList.find(',', nStart), strList.size());
        const std::string strName = strList.substr(nStart, nEnd - nStart);
        bool bKnown = false;
        for (int i = 0; i < kGnssCount; ++i) {
            if (strName == apszNames[i]) {
                byMask = static_cast<uint8_t>(byMask | (1u << i));
                bKnown = true;
            }
        }
        if (!bKnown) {
            return 0;
        }
        nStart = nEnd + 1;
    }
    return byMask;
}

void PrintUsage(FILE* pFile) {
    std::fputs(
        "usage: korvalin-sim [--out FILE|-] [--tcp-listen PORT] [--tcp-connect HOST:PORT]\n"
        "                    [--ntrip-caster PORT/MOUNT [--ntrip-user USER[:PASSWORD]]]\n"
        "                    [--bind ADDRESS] [--drop-after BYTES] [--max-clients N]\n"
        "                    [--pty [--baud N]] [--fast] [--duration S] [--start TIME]\n"
        "                    [--big-endian|--little-endian] [--reverse-readable]\n"
        "                    [--enhanced-crc] [--seed N] [--gnss LIST] [--]\n"
        "Plays a GPS receiver at the IGS station Wettzell (WTZR) and writes its BINEX\n"
        "stream: site metadata, broadcast ephemerides, L1/L2 observations at 1 Hz,\n"
        "receiver state every 10 s and weather every 60 s.\n"
        "Outputs (any combination; standard output when none is given):\n"
        "  --out FILE           write the records to FILE (-: standard output)\n"
        "  --tcp-listen PORT    serve TCP/IP clients on PORT (0: a free port); each new\n"
        "                       client first gets the metadata and current ephemerides\n"
        "  --tcp-connect HOST:PORT  connect to a server as a receiver that pushes its\n"
        "                       stream, trying every second until it accepts (HOST: a\n"
        "                       name, an IPv4 address or an IPv6 address in brackets)\n"
        "  --ntrip-caster PORT/MOUNT  serve NTRIP 1.0 and 2.0 clients on PORT (0: a free\n"
        "                       port) with the mountpoint MOUNT and its source table\n"
        "  --ntrip-user USER[:PASSWORD]  the caster asks for this user and password\n"
        "                       (without :PASSWORD, from KORVALIN_SIM_NTRIP_PASSWORD)\n"
        "  --bind ADDRESS       IPv4 address the servers listen on (default 127.0.0.1)\n"
        "  --drop-after BYTES   cut every TCP/IP or NTRIP connection after BYTES bytes of\n"
        "                       the stream, for trying a reader's reconnection\n"
        "  --max-clients N      clients each server streams to at once (default 256);\n"
        "                       a TCP/IP client beyond them is closed on, an NTRIP\n"
        "                       client answered 503 Service Unavailable\n"
        "  --pty                create a pseudo-terminal standing for a serial port\n"
        "  --baud N             its line rate in bit/s (default 115200)\n"
        "The servers' addresses and the serial device are printed on standard output (on\n"
        "standard error when the records go there).\n"
        "Stream:\n"
        "  --fast               as fast as the outputs take it, not one epoch a second\n"
        "  --duration S         stop after S seconds of data (default: until Ctrl-C)\n"
        "  --start TIME         first epoch, GPS time YYYY-MM-DDTHH:MM:SS (default: now)\n"
        "  --big-endian         big-endian records (default: --little-endian)\n"
        "  --reverse-readable   reverse-readable records, each closed by its length\n"
        "                       written backwards and a closing sync byte (default:\n"
        "                       forward-readable)\n"
        "  --enhanced-crc       enhanced-CRC records: the length again, bit-flipped, and\n"
        "                       a stronger check (default: regular)\n"
        "  --seed N             seed of the noise, losses of lock and ambiguities (default 1)\n"
        "  --gnss LIST          a multi-GNSS receiver instead: the systems of LIST (gps,\n"
        "                       glonass, galileo, beidou, comma-separated, or all), their\n"
        "                       ephemerides and observation sub-record 0x05 epochs\n"
        "  -V, --version        show the version\n"
        "  -h, --help           show this text\n"
        "A value follows its option or is joined to it by '=' (--out=FILE); an option\n"
        "with a value may be given once. --bind and --max-clients go with --tcp-listen or\n"
        "--ntrip-caster, --ntrip-user with --ntrip-caster, --baud with --pty;\n"
        "--fast into a file, a pipe or a socket needs --duration.\n",
        pFile);
}

bool ParseLong(const std::string& strValue, long lMin, long lMax, long& lResult) {
    return cmdline::ParseNumber(strValue, lMin, lMax, lResult);
}

// Returns -1 when the options are fine, else the exit status.
int ParseOptions(int argc, char** argv, SOptions& stOptions) {
    cmdline::COptionWalker oArgs(argc, argv, kProgram, KORVALIN_VERSION, &PrintUsage);
    while (oArgs.Next()) {
        const std::string& strArg = oArgs.Arg();
        std::string strValue;
        long lValue = 0;
        if (oArgs.IsOperand()) {
            return cmdline::UsageError(kProgram, "unexpected argument '" + strArg + "'");
        }
        if (strArg == "--out") {
            if (!oArgs.Value(stOptions.strOut) || stOptions.strOut.empty()) {
                return cmdline::UsageError(kProgram, "--out needs a file name or -");
            }
            stOptions.bOut = true;
        } else if (strArg == "--tcp-listen") {
            if (!oArgs.Value(strValue) || !ParseLong(strValue, 0, 65535, lValue)) {
                return cmdline::UsageError(kProgram, "--tcp-listen needs a port from 0 to 65535");
            }
            stOptions.bTcp = true;
            stOptions.uPort = static_cast<unsigned>(lValue);
        } else if (strArg == "--bind") {
            if (!oArgs.Value(stOptions.strBind)) {
                return cmdline::UsageError(kProgram, "--bind needs an IPv4 address");
            }
            stOptions.bBind = true;
        } else if (strArg == "--ntrip-caster") {
            if (!oArgs.Value(strValue) ||
                !ParseCasterAddress(strValue, stOptions.uCasterPort, stOptions.strMount)) {
                return cmdline::UsageError(
                    kProgram,
                    "--ntrip-caster needs PORT/MOUNT: a port from 0 to 65535 and a mountpoint "
                    "of letters, digits, '-', '_' and '.'");
            }
            stOptions.bCaster = true;
        } else if (strArg == "--ntrip-user") {
            // Never echoed back: the value may hold the password.
            if (!oArgs.Value(strValue) || strValue.empty() || strValue[0] == ':') {
                return cmdline::UsageError(kProgram, "--ntrip-user needs USER or USER:PASSWORD");
            }
            const size_t nColon = strValue.find(':');
            stOptions.strCasterUser = strValue.substr(0, nColon);
            if (nColon != std::string::npos) {
                stOptions.strCasterPassword = strValue.substr(nColon + 1);
            } else if (const char* pszPassword = std::getenv(kPasswordVariable)) {
                stOptions.strCasterPassword = pszPassword;
            } else {
                return cmdline::UsageError(kProgram, std::string("--ntrip-user without :PASSWORD "
                                                                 "needs the password in ") +
                                                         kPasswordVariable);
            }
            stOptions.bCasterUser = true;
        } else if (strArg == "--tcp-connect") {
            if (!oArgs.Value(stOptions.strConnect) || stOptions.strConnect.empty()) {
                return cmdline::UsageError(kProgram, "--tcp-connect needs HOST:PORT");
            }
            stOptions.bConnect = true;
        } else if (strArg == "--drop-after") {
            if (!oArgs.Value(strValue) || !ParseLong(strValue, 1, 2000000000, lValue)) {
                return cmdline::UsageError(kProgram,
                                           "--drop-after needs a number of bytes, at least 1");
            }
            stOptions.ui64DropAfter = static_cast<uint64_t>(lValue);
        } else if (strArg == "--max-clients") {
            if (!oArgs.Value(strValue) ||
                !ParseLong(strValue, 1, CTcpServer::kLargestMaxClients, stOptions.lMaxClients)) {
                return cmdline::UsageError(kProgram,
                                           "--max-clients needs a number from 1 to " +
                                               std::to_string(CTcpServer::kLargestMaxClients));
            }
            stOptions.bMaxClients = true;
        } else if (strArg == "--pty") {
            stOptions.bPty = true;
        } else if (strArg == "--baud") {
            if (!oArgs.Value(strValue) || !ParseLong(strValue, 300, 4000000, stOptions.lBaudrate)) {
                return cmdline::UsageError(kProgram,
                                           "--baud needs a rate from 300 to 4000000 bit/s");
            }
            stOptions.bBaud = true;
        } else if (strArg == "--fast") {
            stOptions.bFast = true;
        } else if (strArg == "--duration") {
            if (!oArgs.Value(strValue) || !ParseLong(strValue, 1, 100000000, stOptions.lDuration)) {
                return cmdline::UsageError(
                    kProgram, "--duration needs a whole number of seconds, at least 1");
            }
        } else if (strArg == "--start") {
            if (!oArgs.Value(strValue) || !ParseGpsTime(strValue.c_str(), stOptions.i64Start)) {
                return cmdline::UsageError(
                    kProgram, "--start needs a GPS time YYYY-MM-DDTHH:MM:SS from 1980-01-06");
            }
            stOptions.bStart = true;
        } else if (strArg == "--big-endian") {
            stOptions.stFormat.bBigEndian = true;
        } else if (strArg == "--little-endian") {
            stOptions.stFormat.bBigEndian = false;
        } else if (strArg == "--reverse-readable") {
            stOptions.stFormat.bReverseReadable = true;
        } else if (strArg == "--enhanced-crc") {
            stOptions.stFormat.bEnhanced = true;
        } else if (strArg == "--gnss") {
            if (!oArgs.Value(strValue) || (stOptions.byGnssMask = ParseGnssList(strValue)) == 0) {
                return cmdline::UsageError(
                    kProgram,
                    "--gnss needs a list of gps, glonass, galileo, beidou (comma-separated) or "
                    "all");
            }
        } else if (strArg == "--seed") {
            char* pszEnd = nullptr;
            errno = 0;
            if (!oArgs.Value(strValue) || strValue.empty() || strValue[0] == '-') {
                return cmdline::UsageError(kProgram, "--seed needs a whole number");
            }
            stOptions.ui64Seed = std::strtoull(strValue.c_str(), &pszEnd, 10);
            if (*pszEnd != '\0' || errno != 0) {
                return cmdline::UsageError(kProgram, "--seed needs a whole number");
            }
        } else {
            return oArgs.Unknown();
        }
    }
    if (oArgs.ExitStatus() >= 0) {
        return oArgs.ExitStatus();
    }
    if (stOptions.bBind && !stOptions.bTcp && !stOptions.bCaster) {
        return cmdline::UsageError(kProgram, "--bind goes with --tcp-listen or --ntrip-caster");
    }
    if (stOptions.bMaxClients && !stOptions.bTcp && !stOptions.bCaster) {
        return cmdline::UsageError(kProgram,
                                   "--max-clients goes with --tcp-listen or --ntrip-caster");
    }
    if (stOptions.bCasterUser && !stOptions.bCaster) {
        return cmdline::UsageError(kProgram, "--ntrip-user goes with --ntrip-caster");
    }
    if (stOptions.ui64DropAfter > 0 && !stOptions.bTcp && !stOptions.bCaster &&
        !stOptions.bConnect) {
        return cmdline::UsageError(
            kProgram, "--drop-after goes with --tcp-listen, --ntrip-caster or --tcp-connect");
    }
    if (stOptions.bCaster && stOptions.bTcp && stOptions.uCasterPort != 0 &&
        stOptions.uCasterPort == stOptions.uPort) {
        return cmdline::UsageError(kProgram, "--tcp-listen and --ntrip-caster need two ports");
    }
    if (stOptions.bBaud && !stOptions.bPty) {
        return cmdline::UsageError(kProgram, "--baud goes with --pty");
    }
    if (!stOptions.bOut && !stOptions.bTcp && !stOptions.bPty && !stOptions.bCaster &&
        !stOptions.bConnect) {
        stOptions.bOut = true;
        stOptions.strOut = "-";
    }
    if (stOptions.bOut && stOptions.strOut == "-" && isatty(STDOUT_FILENO)) {
        return cmdline::UsageError(
            kProgram,
            "standard output is a terminal; give --out FILE, --tcp-listen PORT or --pty, or "
            "pipe it into korvalin-decode -");
    }
    if (stOptions.bFast && stOptions.bOut && stOptions.lDuration < 0) {
        if (stOptions.strOut != "-") {
            return cmdline::UsageError(kProgram, "--fast into a file needs --duration");
        }
        // An endless fast run would fill a disk or keep a pipe's reader busy for good.
        struct stat stStdout {};
        if (::fstat(STDOUT_FILENO, &stStdout) == 0 &&
            (S_ISREG(stStdout.st_mode) || S_ISFIFO(stStdout.st_mode) ||
             S_ISSOCK(stStdout.st_mode))) {
            return cmdline::UsageError(kProgram, "--fast into standard output needs --duration");
        }
    }
    return -1;
}

// The simulator's outputs and the waiting between epochs.
class CRun {
public:
    explicit CRun(const SOptions& stOptions) : m_stOptions(stOptions) {}

    // The stream whose records go out; a client joining it later is greeted from it.
    void SetStream(CSimStream& oStream) { m_pStream = &oStream; }

    bool Open(std::string& strError) {
        if (m_stOptions.bOut && !m_oFile.Open(m_stOptions.strOut, strError)) {
            return false;
        }
        if ((m_stOptions.bTcp || m_stOptions.bCaster) && !RaiseDescriptorLimit(strError)) {
            return false;
        }
        if (m_stOptions.bTcp) {
            m_pTcp = std::make_unique<CTcpServer>();
            m_pTcp->DropAfter(m_stOptions.ui64DropAfter);
            m_pTcp->MaxClients(static_cast<int>(m_stOptions.lMaxClients));
            if (!m_pTcp->Listen(m_stOptions.strBind, m_stOptions.uPort, strError)) {
                return false;
            }
        }
        if (m_stOptions.bCaster) {
            m_pCaster = std::make_unique<CTcpServer>();
            m_pCaster->ServeNtrip(CasterSetup());
            m_pCaster->DropAfter(m_stOptions.ui64DropAfter);
            m_pCaster->MaxClients(static_cast<int>(m_stOptions.lMaxClients));
            if (!m_pCaster->Listen(m_stOptions.strBind, m_stOptions.uCasterPort, strError)) {
                return false;
            }
        }
        if (m_stOptions.bConnect) {
            m_pConnector = std::make_unique<CTcpConnector>();
            m_pConnector->DropAfter(m_stOptions.ui64DropAfter);
            if (!m_pConnector->Open(m_stOptions.strConnect, strError)) {
                return false;
            }
        }
        if (m_stOptions.bPty) {
            m_pPty = std::make_unique<CPtyPort>();
            m_pPty->WaitForReader(m_stOptions.bFast);
            if (!m_pPty->Open(m_stOptions.lBaudrate, strError)) {
                return false;
            }
        }
        m_pScratch = std::make_unique<SSimBlock>();
        // The poll array is sized once for every descriptor the outputs may add.
        m_iPollFds = (m_pTcp ? m_pTcp->MaxPollFds() : 0) +
                     (m_pCaster ? m_pCaster->MaxPollFds() : 0) + (m_pConnector ? 1 : 0) +
                     (m_pPty ? 1 : 0);
        m_pastPollFds = std::make_unique<pollfd[]>(static_cast<size_t>(std::max(m_iPollFds, 1)));
        return true;
    }

    void Announce() const {
        FILE* pFile = m_oFile.IsOpen() && m_oFile.IsStandardOutput() ? stderr : stdout;
        if (m_pTcp) {
            std::fprintf(pFile, "TCP/IP server: %s:%u\n", m_stOptions.strBind.c_str(),
                         m_pTcp->Port());
        }
        if (m_pCaster) {
            std::fprintf(pFile, "NTRIP caster: %s:%u/%s\n", m_stOptions.strBind.c_str(),
                         m_pCaster->Port(), m_stOptions.strMount.c_str());
        }
        if (m_pConnector) {
            std::fprintf(pFile, "connecting to: %s\n", m_pConnector->Target().c_str());
        }
        if (m_pPty) {
            std::fprintf(pFile, "serial device: %s\n", m_pPty->DeviceName());
        }
        std::fflush(pFile);
    }

    // Serves the live outputs until the monotonic time i64DeadlineNs (at least one pass).
    void Serve(int64_t i64DeadlineNs) {
        do {
            int iTimeout = static_cast<int>(
                std::max<int64_t>(0, (i64DeadlineNs - MonotonicNs() + 999999) / 1000000));
            if (m_pPty) {
                const int iPump = m_pPty->Pump();
                if (iPump >= 0) {
                    iTimeout = std::min(iTimeout, iPump);
                }
            }
            if (m_pConnector) {
                const int iWait = m_pConnector->Service();
                if (iWait >= 0) {
                    iTimeout = std::min(iTimeout, iWait);
                }
            }
            pollfd* const astFds = m_pastPollFds.get();
            int iCount = 0;
            if (m_pTcp) {
                iCount += m_pTcp->AddPollFds(astFds + iCount, m_iPollFds - iCount);
            }
            if (m_pCaster) {
                iCount += m_pCaster->AddPollFds(astFds + iCount, m_iPollFds - iCount);
            }
            if (m_pConnector) {
                iCount += m_pConnector->AddPollFds(astFds + iCount, m_iPollFds - iCount);
            }
            if (m_pPty) {
                iCount += m_pPty->AddPollFds(astFds + iCount, m_iPollFds - iCount);
            }
            const int iReady = ::poll(astFds, static_cast<nfds_t>(iCount), iTimeout);
            if (iReady > 0) {
                CSimStream* pRunning = m_bStarted ? m_pStream : nullptr;
                if (m_pTcp) {
                    m_pTcp->HandlePoll(astFds, iCount, pRunning, m_pScratch.get());
                }
                if (m_pCaster) {
                    m_pCaster->HandlePoll(astFds, iCount, pRunning, m_pScratch.get());
                }
                if (m_pConnector) {
                    m_pConnector->HandlePoll(astFds, iCount, pRunning, m_pScratch.get());
                }
                if (m_pPty) {
                    m_pPty->HandlePoll(astFds, iCount);
                }
            }
        } while (g_bStop == 0 && MonotonicNs() < i64DeadlineNs);
    }

    // Sends one block's records to every output; false on a write error.
    bool Deliver(const SSimBlock& stBlock, std::string& strError) {
        m_bStarted = true;
        for (int i = 0; i < stBlock.iRecords; ++i) {
            const SRecordEntry& stRecord = stBlock.astRecords[i];
            const uint8_t* pbyRecord = stBlock.abyBytes + stRecord.ulOffset;
            if (m_oFile.IsOpen() && !m_oFile.Write(pbyRecord, stRecord.ulLength, strError)) {
                return false;
            }
            if (m_pTcp) {
                m_pTcp->Broadcast(pbyRecord, stRecord.ulLength);
            }
            if (m_pCaster) {
                m_pCaster->Broadcast(pbyRecord, stRecord.ulLength);
            }
            if (m_pConnector) {
                m_pConnector->Queue(pbyRecord, stRecord.ulLength);
            }
            if (m_pPty) {
                m_pPty->Queue(pbyRecord, stRecord.ulLength);
            }
        }
        if (m_pTcp) {
            m_pTcp->Flush();
        }
        if (m_pCaster) {
            m_pCaster->Flush();
        }
        if (m_pConnector) {
            m_pConnector->Flush();
        }
        return true;
    }

    // In fast mode: waits until the slowest live output has room for more.
    void WaitForRoom() {
        while (g_bStop == 0 && (LargestNetworkQueue() > CTcpServer::kClientQueue / 2 ||
                                (m_pPty && m_pPty->Queued() > m_pPty->Capacity() / 2))) {
            Serve(MonotonicNs() + 20'000'000);
        }
    }

    // Until every network output has someone to send to.
    void WaitForFirstClients() {
        while (g_bStop == 0 && ((m_pTcp && m_pTcp->ClientCount() == 0) ||
                                (m_pCaster && m_pCaster->ClientCount() == 0) ||
                                (m_pConnector && !m_pConnector->IsConnected()))) {
            Serve(MonotonicNs() + 100'000'000);
        }
    }

    // Lets the live outputs send what they hold, then ends them: the serial line
    // at its rate, TCP/IP clients within a few seconds.
    void Finish() {
        const int64_t i64Now = MonotonicNs();
        const int64_t i64Give = i64Now + 5 * kNsPerSecond +
                                (m_pPty ? static_cast<int64_t>(m_pPty->SecondsQueued() * 1e9) : 0);
        while (g_bStop == 0 && MonotonicNs() < i64Give &&
               (LargestNetworkQueue() > 0 || (m_pPty && m_pPty->Queued() > 0))) {
            Serve(MonotonicNs() + 10'000'000);
        }
        if (m_pPty) {
            // Give a reader the chance to take the last bytes before the line goes away:
            // a hang-up discards what it has not read. Bytes just written may still be on
            // their way to the terminal's input, where they are not counted yet, so the
            // input must stay empty for a moment.
            constexpr int64_t kEmptyFor = kNsPerSecond / 5;
            int iUnread = m_pPty->Unread();
            int64_t i64Progress = MonotonicNs();
            int64_t i64EmptySince = iUnread > 0 ? 0 : i64Progress;
            while (g_bStop == 0 && MonotonicNs() < i64Give &&
                   MonotonicNs() - i64Progress < kNsPerSecond &&
                   (iUnread > 0 || MonotonicNs() - i64EmptySince < kEmptyFor)) {
                Serve(MonotonicNs() + 10'000'000);
                const int iNow = m_pPty->Unread();
                if (iNow < iUnread) {
                    i64Progress = MonotonicNs();
                }
                if (iNow > 0) {
                    i64EmptySince = 0;
                } else if (i64EmptySince == 0) {
                    i64EmptySince = MonotonicNs();
                }
                iUnread = iNow;
            }
            if (m_pPty->DroppedRecords() > 0 || m_pPty->LostBytes() > 0) {
                std::fprintf(stderr,
                             "korvalin-sim: serial line: %" PRIu64
                             " records did not fit the "
                             "line rate, %" PRIu64 " bytes found no reader\n",
                             m_pPty->DroppedRecords(), m_pPty->LostBytes());
            }
            m_pPty->Close();
        }
        if (m_pTcp) {
            if (m_pTcp->DroppedRecords() > 0) {
                std::fprintf(stderr,
                             "korvalin-sim: %" PRIu64
                             " records left out for TCP/IP clients "
                             "that fell behind\n",
                             m_pTcp->DroppedRecords());
            }
            m_pTcp->Shutdown();
        }
        if (m_pCaster) {
            if (m_pCaster->DroppedRecords() > 0) {
                std::fprintf(stderr,
                             "korvalin-sim: %" PRIu64
                             " records left out for NTRIP clients that fell behind\n",
                             m_pCaster->DroppedRecords());
            }
            m_pCaster->Shutdown();
        }
        if (m_pConnector) {
            if (m_pConnector->DroppedRecords() > 0) {
                std::fprintf(stderr,
                             "korvalin-sim: %" PRIu64
                             " records left out for %s while it was behind\n",
                             m_pConnector->DroppedRecords(), m_pConnector->Target().c_str());
            }
            m_pConnector->Shutdown();
        }
        m_oFile.Close();
    }

    bool HasLiveOutputs() const { return m_pTcp || m_pCaster || m_pConnector || m_pPty; }
    bool HasNetworkOutputs() const { return m_pTcp || m_pCaster || m_pConnector; }
    bool FileClosedByReader() const { return m_stOptions.bOut && !m_oFile.IsOpen(); }

private:
    // Every client slot needs a descriptor: the soft limit goes up to what they need
    // (as far as the hard limit allows), so that accept never fails for want of one.
    bool RaiseDescriptorLimit(std::string& strError) const {
        const rlim_t nNeeded =
            static_cast<rlim_t>((m_stOptions.bTcp ? 1 : 0) + (m_stOptions.bCaster ? 1 : 0)) *
                static_cast<rlim_t>(m_stOptions.lMaxClients + CTcpServer::kRefusalSlots + 1) +
            32;
        rlimit stLimit{};
        if (getrlimit(RLIMIT_NOFILE, &stLimit) != 0 || stLimit.rlim_cur >= nNeeded) {
            return true;
        }
        if (stLimit.rlim_max != RLIM_INFINITY && stLimit.rlim_max < nNeeded) {
            strError = "--max-clients " + std::to_string(m_stOptions.lMaxClients) + " needs " +
                       std::to_string(nNeeded) + " file descriptors; the hard limit is " +
                       std::to_string(stLimit.rlim_max) + " (ulimit -Hn)";
            return false;
        }
        stLimit.rlim_cur = nNeeded;
        if (setrlimit(RLIMIT_NOFILE, &stLimit) != 0) {
            strError =
                std::string("cannot raise the file descriptor limit: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    size_t LargestNetworkQueue() const {
        return std::max({m_pTcp ? m_pTcp->LargestQueue() : 0,
                         m_pCaster ? m_pCaster->LargestQueue() : 0,
                         m_pConnector ? m_pConnector->Queued() : 0});
    }

    SCasterSetup CasterSetup() const {
        SCasterSetup stSetup;
        stSetup.strMount = m_stOptions.strMount;
        stSetup.strServer = std::string("korvalin-sim/") + KORVALIN_VERSION;
        if (m_stOptions.bCasterUser) {
            stSetup.strCredentials =
                Base64(m_stOptions.strCasterUser + ":" + m_stOptions.strCasterPassword);
        }
        const SGeodetic stSite = GeodeticFromEcef(g_stSimStation.adMarker);
        constexpr double kDegPerRad = 57.29577951308232;
        stSetup.strSourceTable =
            SourceTableEntry(m_stOptions.strMount, m_stOptions.byGnssMask, m_stOptions.bCasterUser,
                             stSite.dLatitude * kDegPerRad, stSite.dLongitude * kDegPerRad);
        return stSetup;
    }

    const SOptions& m_stOptions;
    CSimStream* m_pStream = nullptr;
    CFileOutput m_oFile;
    std::unique_ptr<CTcpServer> m_pTcp;
    std::unique_ptr<CTcpServer> m_pCaster;
    std::unique_ptr<CTcpConnector> m_pConnector;
    std::unique_ptr<CPtyPort> m_pPty;
    std::unique_ptr<SSimBlock> m_pScratch;
    std::unique_ptr<pollfd[]> m_pastPollFds;
    int m_iPollFds = 0;
    bool m_bStarted = false;
};

// Blanks a password given with --ntrip-user so that ps and /proc do not show it.
void HidePassword(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* pszValue = nullptr;
        if (std::strcmp(argv[i], "--") == 0) {
            return;
        }
        if (std::strcmp(argv[i], "--ntrip-user") == 0 && i + 1 < argc) {
            pszValue = argv[++i];
        } else if (std::strncmp(argv[i], "--ntrip-user=", 13) == 0) {
            pszValue = argv[i] + 13;
        }
        char* pszColon = pszValue != nullptr ? std::strchr(pszValue, ':') : nullptr;
        if (pszColon != nullptr) {
            std::memset(pszColon + 1, 'x', std::strlen(pszColon + 1));
        }
    }
}

void InstallSignals() {
    // Writes to a reader that has gone away fail with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stAction {};
    stAction.sa_handler = &OnStopSignal;
    sigemptyset(&stAction.sa_mask);
    sigaction(SIGINT, &stAction, nullptr);
    sigaction(SIGTERM, &stAction, nullptr);
    sigaction(SIGHUP, &stAction, nullptr);
}

// Monotonic time of the first epoch: a run in the present starts on the GPS
// second it stamps; a run in the past starts at once.
int64_t FirstDeadline(const SOptions& stOptions, int64_t i64Start) {
    const int64_t i64Now = MonotonicNs();
    if (stOptions.bStart || stOptions.bFast) {
        return i64Now;
    }
    timespec stReal{};
    clock_gettime(CLOCK_REALTIME, &stReal);
    const int64_t i64GpsOriginUnix = -GpsSecondsFromCalendar(1970, 1, 1, 0, 0, 0);
    const int64_t i64StartUnixNs =
        (i64Start - kGpsMinusUtcSeconds + i64GpsOriginUnix) * kNsPerSecond;
    const int64_t i64RealNs = static_cast<int64_t>(stReal.tv_sec) * kNsPerSecond + stReal.tv_nsec;
    return i64Now + std::max<int64_t>(0, i64StartUnixNs - i64RealNs);
}

}  // namespace

int main(int argc, char** argv) {
    SOptions stOptions;
    const int iParsed = ParseOptions(argc, argv, stOptions);
    if (iParsed >= 0) {
        return iParsed;
    }
    HidePassword(argc, argv);
    InstallSignals();

    CRun oRun(stOptions);
    std::string strError;
    if (!oRun.Open(strError)) {
        std::fprintf(stderr, "korvalin-sim: %s\n", strError.c_str());
        return kExitUsage;
    }
    oRun.Announce();
    if (oRun.HasNetworkOutputs() && !stOptions.bPty && (stOptions.bFast || stOptions.bOut)) {
        // A fast run with nobody listening would be lost to the network, and a recording
        // beside it holds what the first client gets: both start with that client (with
        // the server, for --tcp-connect).
        oRun.WaitForFirstClients();
    }

    SSimConfig stConfig;
    // Stamped from the moment the stream starts, after any wait for a client.
    stConfig.i64StartSeconds = stOptions.bStart ? stOptions.i64Start : NextGpsSecondNow();
    stConfig.ui64Seed = stOptions.ui64Seed;
    stConfig.byGnssMask = stOptions.byGnssMask;
    // The model and its blocks are made once; the loop below allocates nothing.
    auto pStream = std::make_unique<CSimStream>(stConfig, stOptions.stFormat);
    auto pBlock = std::make_unique<SSimBlock>();
    oRun.SetStream(*pStream);

    int iStatus = 0;
    const int64_t i64First = FirstDeadline(stOptions, stConfig.i64StartSeconds);
    for (long lEpoch = 0; g_bStop == 0 && (stOptions.lDuration < 0 || lEpoch < stOptions.lDuration);
         ++lEpoch) {
        if (stOptions.bFast) {
            oRun.Serve(MonotonicNs());
        } else {
            oRun.Serve(i64First + lEpoch * kNsPerSecond);
        }
        if (g_bStop != 0) {
            break;
        }
        pStream->NextSecond(*pBlock);
        if (!oRun.Deliver(*pBlock, strError)) {
            std::fprintf(stderr, "korvalin-sim: %s\n", strError.c_str());
            iStatus = kExitFailure;
            break;
        }
        if (oRun.FileClosedByReader() && !oRun.HasLiveOutputs()) {
            break;  // standard output's reader has gone
        }
        if (stOptions.bFast) {
            oRun.WaitForRoom();
        }
    }
    oRun.Finish();
    return iStatus;
}
