// SPDX-License-Identifier: BSD-2-Clause
// Runs a live source the way the window does: the source writes chunks into
// the ring buffer, the decode worker decodes them, and the lines reach standard
// output until the source ends or the user interrupts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "RecordEvents.h"
#include "RecordSelection.h"
#include "RecordStats.h"
#include "Ringbuffer.h"
#include "Source.h"
#include "TextOutput.h"

// Exit statuses of korvalin-decode.
constexpr int kExitOk = 0;      // the input ended, the peer closed, or an interrupt
constexpr int kExitFailed = 1;  // a write failed, a log could not be opened, the source failed
constexpr int kExitCannot = 2;  // bad usage, or the input or source could not be opened

// The sources korvalin-decode runs are the window's (acquisition/Source.h).
using CLiveSource = CSource;

// The logs of a run; each is opened only once the source has started.
struct SLogFiles {
    std::string strTextLog;
    std::string strBinLog;
};

// What a run shows besides (or instead of) the text lines.
struct SRecordViews {
    // JSON Lines instead of the text lines on standard output.
    bool bJson = false;
    // Only these kinds are shown (nullptr: all).
    const SRecordSelection* pstSelection = nullptr;
    // Counts every record; printed on request (SIGUSR1) and by the caller at the end.
    CRecordStats* pStats = nullptr;
};

// Where a run ends before its source does.
struct SRunEnd {
    uint64_t ui64Records = 0;  // after this many records (0: no limit)
    int64_t i64UntilMs = 0;    // at this wall-clock time, ms since 1970 UTC (0: none)
};

// Ctrl-C and SIGTERM set a flag instead of ending the process, so that what has
// arrived is decoded and written first.
void CatchInterrupts();
void ReleaseInterrupts();
const std::atomic<int>& InterruptFlag();
// SIGUSR1 asks for the statistics so far; true once per request.
bool TakeStatsRequest();

// Sets the interrupt flag at a wall-clock time, so that the run stops as Ctrl-C
// stops it. Start it after CatchInterrupts.
class CStopTimer {
public:
    // 0: never.
    explicit CStopTimer(int64_t i64UntilMs);
    ~CStopTimer();
    CStopTimer(const CStopTimer&) = delete;
    CStopTimer& operator=(const CStopTimer&) = delete;

private:
    std::atomic<bool> m_bEnd{false};
    std::thread m_oThread;
};

// Returns the exit status. Ctrl-C, SIGTERM and the time of stEnd stop the run; what
// the source delivered before it ended is decoded in any case. After the records
// of stEnd the run ends as at the source's end, with nothing after them.
int RunLive(std::unique_ptr<CLiveSource> pSource, CTextOutput& oOutput, const SLogFiles& stLogs,
            const SRecordViews& stViews, const SRunEnd& stEnd);

// Opens the logs of stLogs in the global decoder. kExitFailed with a line on
// standard error when one cannot be opened, kExitCannot when another run writes
// one (it is left as it is); else kExitOk.
int OpenLogs(const SLogFiles& stLogs);
// A log whose write failed is said so on standard error at once and closed;
// decoding goes on. False once a write to one has failed.
bool CheckLogs(const SLogFiles& stLogs);
// Closes them; false when a write to one failed (said on standard error once).
bool CloseLogs(const SLogFiles& stLogs);
// After an interrupt: the lines a blocked output could not take, in one line on standard error.
void ReportDroppedOutput(const CTextOutput& oOutput);
// A run that met no BINEX record among ui64Bytes bytes says so in one line on
// standard error, so that a wrong input is not taken for a quiet one.
void ReportNoRecord(uint64_t ui64Bytes, bool bLive);

// Notes whether the decoder met a record at all, of whatever kind.
class CRecordSeen final : public CRecordListener {
public:
    void OnRecordStart(const SRecordEvent& /*stRecord*/) override {
        m_bSeen.store(true, std::memory_order_relaxed);
    }
    bool Seen() const { return m_bSeen.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_bSeen{false};
};

struct SSerialOptions {
    std::string strDevice;
    long lBaudrate = 115200;
    int iDatabits = 8;
    std::string strParity = "none";
    std::string strStopbits = "1";
    std::string strFlow = "none";
};

struct STcpOptions {
    std::string strHost;  // a name or an address, IPv6 without brackets
    unsigned uPort = 0;
    bool bReconnect = false;
};

struct SNtripOptions {
    std::string strUrl;  // ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNT
    int iVersion = 2;
    bool bReconnect = false;
    bool bGga = false;  // send this position to a mountpoint that asks for it
    double dLatitude = 0;
    double dLongitude = 0;
    double dHeight = 0;
};

// Where --tcp-server and --udp listen; an empty host is every address.
struct SListenOptions {
    std::string strHost;
    unsigned uPort = 0;
};

// The live sources of korvalin-decode; each returns the exit status. The
// decoder (g_oDecoder) is set up before they are called.
int RunSerialSource(const SSerialOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                    const SRecordViews& stViews, const SRunEnd& stEnd);
int RunTcpSource(const STcpOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                 const SRecordViews& stViews, const SRunEnd& stEnd);
int RunNtripSource(const SNtripOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                   const SRecordViews& stViews, const SRunEnd& stEnd);
int RunTcpServerSource(const SListenOptions& stOptions, CTextOutput& oOutput,
                       const SLogFiles& stLogs, const SRecordViews& stViews, const SRunEnd& stEnd);
int RunUdpSource(const SListenOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                 const SRecordViews& stViews, const SRunEnd& stEnd);
// Prints a caster's source table (HOST:PORT, protocol 1 or 2) in columns.
int PrintNtripTable(const std::string& strHost, unsigned uPort, int iVersion);

// The password of an NTRIP URL that gives a user but none.
constexpr char kNtripPasswordVariable[] = "KORVALIN_NTRIP_PASSWORD";
