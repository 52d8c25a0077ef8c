// SPDX-License-Identifier: BSD-2-Clause
#include "LiveRun.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "BinexDecoder.h"
#include "DecodeWorker.h"
#include "JsonLines.h"

namespace {

std::atomic<int> g_bInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

std::atomic<int> g_bStatsRequested{0};

extern "C" void OnInterrupt(int) {
    g_bInterrupted = 1;
}

extern "C" void OnStatsRequest(int) {
    g_bStatsRequested = 1;
}

// The decode worker appends lines while the main thread flushes them now and then.
class CSharedOutput final : public CLineOutput, public CAsciiOutput {
public:
    explicit CSharedOutput(CTextOutput& oOutput) : m_oOutput(oOutput) {}
    void AppendLine(const char* pszLine, size_t nLength) override {
        std::lock_guard<std::mutex> oLock(m_oLock);
        m_oOutput.AppendLine(pszLine, nLength);
    }
    void AppendAscii(const char* pLine, size_t nLength) override {
        std::lock_guard<std::mutex> oLock(m_oLock);
        m_oOutput.AppendAscii(pLine, nLength);
    }
    bool Flush() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_oOutput.Flush();
    }
    // The same, unless the decode thread is writing right now: then it flushes
    // itself, and the caller stays free to see an interrupt.
    bool FlushIfIdle() {
        std::unique_lock<std::mutex> oLock(m_oLock, std::try_to_lock);
        return !oLock.owns_lock() || m_oOutput.Flush();
    }

private:
    CTextOutput& m_oOutput;
    std::mutex m_oLock;
};

// Whether a log's failure has been said already; only the main thread looks.
bool g_bTextLogReported = false;
bool g_bBinLogReported = false;

void ReportLogError(const char* pszWhat, const std::string& strName, int iError) {
    if (iError == CBinexDecoder::kLogInUse) {
        std::fprintf(stderr, "korvalin-decode: the %s '%s' is in use: %s\n", pszWhat,
                     strName.c_str(), CBinexDecoder::LogErrorText(iError));
    } else {
        std::fprintf(stderr, "korvalin-decode: cannot write the %s '%s': %s\n", pszWhat,
                     strName.c_str(), std::strerror(iError));
    }
}

// True when the log is fine; reports its failure once.
bool CheckLog(const char* pszWhat, const std::string& strName, int iError, bool& bReported) {
    if (strName.empty() || iError == 0) {
        return true;
    }
    if (!bReported) {
        ReportLogError(pszWhat, strName, iError);
        bReported = true;
    }
    return false;
}

}  // namespace

void CatchInterrupts() {
    g_bInterrupted = 0;
    // No SA_RESTART: a read that waits is interrupted and sees the flag.
    struct sigaction stAction {};
    stAction.sa_handler = &OnInterrupt;
    sigemptyset(&stAction.sa_mask);
    sigaction(SIGINT, &stAction, nullptr);
    sigaction(SIGTERM, &stAction, nullptr);
    g_bStatsRequested = 0;
    stAction.sa_handler = &OnStatsRequest;
    sigaction(SIGUSR1, &stAction, nullptr);
}

void ReleaseInterrupts() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
}

bool TakeStatsRequest() {
    return g_bStatsRequested.exchange(0) != 0;
}

const std::atomic<int>& InterruptFlag() {
    return g_bInterrupted;
}

CStopTimer::CStopTimer(int64_t i64UntilMs) {
    if (i64UntilMs == 0) {
        return;
    }
    // The wall clock is read again and again, so that a clock set meanwhile counts.
    m_oThread = std::thread([this, i64UntilMs] {
        while (!m_bEnd) {
            const int64_t i64NowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            if (i64NowMs >= i64UntilMs) {
                g_bInterrupted = 1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

CStopTimer::~CStopTimer() {
    m_bEnd = true;
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

int OpenLogs(const SLogFiles& stLogs) {
    g_bTextLogReported = false;
    g_bBinLogReported = false;
    if (!stLogs.strTextLog.empty()) {
        g_oDecoder.OpenTextLog(stLogs.strTextLog.c_str());
    }
    const int iTextError = g_oDecoder.TextLogError();
    // A refused text log leaves the binary log of the run that holds it alone too.
    if (!stLogs.strBinLog.empty() && iTextError != CBinexDecoder::kLogInUse) {
        g_oDecoder.OpenBinaryLog(stLogs.strBinLog.c_str());
    }
    const int iBinError = g_oDecoder.BinaryLogError();
    const bool bText = CheckLog("text log", stLogs.strTextLog, iTextError, g_bTextLogReported);
    const bool bBin = CheckLog("binary log", stLogs.strBinLog, iBinError, g_bBinLogReported);
    if (iTextError == CBinexDecoder::kLogInUse || iBinError == CBinexDecoder::kLogInUse) {
        return kExitCannot;
    }
    return bText && bBin ? kExitOk : kExitFailed;
}

bool CheckLogs(const SLogFiles& stLogs) {
    const bool bText =
        CheckLog("text log", stLogs.strTextLog, g_oDecoder.TextLogError(), g_bTextLogReported);
    const bool bBin =
        CheckLog("binary log", stLogs.strBinLog, g_oDecoder.BinaryLogError(), g_bBinLogReported);
    // The failed log goes off; the other one and the output go on.
    if (!bText && g_oDecoder.IsTextLogging()) {
        g_oDecoder.CloseTextLog();
    }
    if (!bBin && g_oDecoder.IsBinaryLogging()) {
        g_oDecoder.CloseBinaryLog();
    }
    return bText && bBin;
}

bool CloseLogs(const SLogFiles& stLogs) {
    g_oDecoder.FlushLogs();
    const bool bFine = CheckLogs(stLogs);
    g_oDecoder.CloseTextLog();
    g_oDecoder.CloseBinaryLog();
    return bFine;
}

void ReportDroppedOutput(const CTextOutput& oOutput) {
    if (const uint64_t ui64Dropped = oOutput.DroppedBytes()) {
        std::fprintf(stderr,
                     "korvalin-decode: interrupted while the output was blocked: %llu bytes of "
                     "lines are lost\n",
                     static_cast<unsigned long long>(ui64Dropped));
    }
}

void ReportNoRecord(uint64_t ui64Bytes, bool bLive) {
    if (ui64Bytes == 0) {
        std::fprintf(stderr, "korvalin-decode: no BINEX record found: %s\n",
                     bLive ? "nothing arrived" : "the input is empty");
        return;
    }
    std::fprintf(stderr, "korvalin-decode: no BINEX record found in %llu bytes\n",
                 static_cast<unsigned long long>(ui64Bytes));
}

int RunLive(std::unique_ptr<CLiveSource> pSource, CTextOutput& oOutput, const SLogFiles& stLogs,
            const SRecordViews& stViews, const SRunEnd& stEnd) {
    CatchInterrupts();
    // A connect in progress gives up at that time too.
    const CStopTimer oStopTimer(stEnd.i64UntilMs);

    // The ring buffer's storage is the process's; one ring buffer per run.
    static CRingbuffer s_oRingbuffer;
    s_oRingbuffer.ClearBuffer();
    CSharedOutput oShared(oOutput);
    CNoLineOutput oNoLines;
    std::optional<CJsonLines> oJson;
    CRecordListeners oListeners;
    CRecordSeen oSeen;
    oListeners.Add(&oSeen);
    if (stViews.bJson) {
        oListeners.Add(&oJson.emplace(oShared));
    }
    if (stViews.pStats != nullptr) {
        oListeners.Add(stViews.pStats);
    }
    g_oDecoder.SetRecordListener(oListeners.Single());
    g_oDecoder.SetSelection(stViews.pstSelection);
    CDecodeWorker oWorker;
    oWorker.SetRecordLimit(stEnd.ui64Records);
    oWorker.Start(s_oRingbuffer, stViews.bJson ? static_cast<CLineOutput*>(&oNoLines) : &oShared);
    oOutput.WatchInterrupt(&g_bInterrupted);

    std::string strError;
    int iStatus = kExitOk;
    // What the source has to say (a client connected, a reconnect ahead) goes to standard error.
    pSource->SetNoticeHandler([](const std::string& strLine) {
        std::fprintf(stderr, "korvalin-decode: %s\n", strLine.c_str());
    });
    CSourceOwner oOwner;
    if (!oOwner.Start(std::move(pSource), s_oRingbuffer, &g_bInterrupted, strError)) {
        if (g_bInterrupted == 0) {
            std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
            iStatus = kExitCannot;
        }
    } else if (const int iLogStatus = OpenLogs(stLogs); iLogStatus != kExitOk) {
        // Nothing is logged or truncated for a source that could not start, and
        // nothing runs without the logs that were asked for.
        oOwner.Stop();
        iStatus = iLogStatus;
    } else {
        CLiveSource& oSource = *oOwner.Current();
        bool bOutputFailed = false;
        while (g_bInterrupted == 0 && !oSource.HasEnded() && !oWorker.RecordLimitReached()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!CheckLogs(stLogs)) {
                iStatus = kExitFailed;
            }
            if (!oShared.FlushIfIdle()) {
                bOutputFailed = true;  // nobody reads the output any more
                break;
            }
            if (stViews.pStats != nullptr && TakeStatsRequest()) {
                stViews.pStats->Print(stderr);
            }
        }
        // The records asked for are through: the run ends as at the source's end.
        const bool bCounted = oWorker.RecordLimitReached();
        // How the source ended is known only until it is stopped.
        const bool bFailed = g_bInterrupted == 0 && !bOutputFailed && !bCounted &&
                             oSource.HasEnded() && oSource.EndedInFailure(strError);
        // Stopped, the source's backlog is decoded for a moment, then logged raw.
        const bool bStopped = g_bInterrupted != 0 && !bCounted;
        oOwner.Stop();
        // Everything the source delivered before it ended is decoded.
        oWorker.Drain(bStopped ? kStopDecodeMs : kNoStopLimit);
        if (!oSeen.Seen() && !bOutputFailed) {
            ReportNoRecord(oOwner.Current()->Status().ui64Bytes, true);
        }
        if (bFailed) {
            std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
            // A caster that refuses us at a reconnect is refused as at the start.
            iStatus = oOwner.Current()->WasRefused() ? kExitCannot : kExitFailed;
        }
        if (!oShared.Flush() || bOutputFailed) {
            std::fprintf(stderr, "korvalin-decode: cannot write the output: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            iStatus = kExitFailed;
        }
    }
    oWorker.Stop();
    g_oDecoder.SetRecordListener(nullptr);
    g_oDecoder.SetSelection(nullptr);
    if (!CloseLogs(stLogs)) {
        iStatus = kExitFailed;
    }
    ReportDroppedOutput(oOutput);
    ReleaseInterrupts();
    return iStatus;
}
