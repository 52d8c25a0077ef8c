#include "LiveRun.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "BinexDecoder.h"
#include "DecodeWorker.h"

namespace {

std::atomic<int> g_bInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void OnInterrupt(int) {
    g_bInterrupted = 1;
}

// The decode worker appends lines while the main thread flushes them now and then.
class CSharedOutput final : public CLineOutput {
public:
    explicit CSharedOutput(CTextOutput& oOutput) : m_oOutput(oOutput) {}
    void AppendLine(const char* pszLine) override {
        std::lock_guard<std::mutex> oLock(m_oLock);
        m_oOutput.AppendLine(pszLine);
    }
    bool Flush() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_oOutput.Flush();
    }

private:
    CTextOutput& m_oOutput;
    std::mutex m_oLock;
};

bool ReportLogError(const char* pszWhat, const std::string& strName, int iError) {
    if (iError == 0) {
        return true;
    }
    std::fprintf(stderr, "korvalin-decode: cannot write the %s '%s': %s\n", pszWhat,
                 strName.c_str(), std::strerror(iError));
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
}

void ReleaseInterrupts() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

const std::atomic<int>& InterruptFlag() {
    return g_bInterrupted;
}

bool OpenLogs(const SLogFiles& stLogs) {
    if (!stLogs.strTextLog.empty()) {
        g_oDecoder.OpenTextLog(stLogs.strTextLog.c_str());
    }
    if (!stLogs.strBinLog.empty()) {
        g_oDecoder.OpenBinaryLog(stLogs.strBinLog.c_str());
    }
    const bool bText = ReportLogError("text log", stLogs.strTextLog, g_oDecoder.TextLogError());
    const bool bBin = ReportLogError("binary log", stLogs.strBinLog, g_oDecoder.BinaryLogError());
    return bText && bBin;
}

bool CloseLogs(const SLogFiles& stLogs) {
    const int iTextError = g_oDecoder.TextLogError();
    const int iBinError = g_oDecoder.BinaryLogError();
    g_oDecoder.CloseTextLog();
    g_oDecoder.CloseBinaryLog();
    const bool bText =
        stLogs.strTextLog.empty() || ReportLogError("text log", stLogs.strTextLog, iTextError);
    const bool bBin =
        stLogs.strBinLog.empty() || ReportLogError("binary log", stLogs.strBinLog, iBinError);
    return bText && bBin;
}

int RunLive(CLiveSource& oSource, CTextOutput& oOutput, const SLogFiles& stLogs) {
    CatchInterrupts();

    // The ring buffer's storage is the process's; one ring buffer per run.
    static CRingbuffer s_oRingbuffer;
    s_oRingbuffer.ClearBuffer();
    CSharedOutput oShared(oOutput);
    CDecodeWorker oWorker;
    oWorker.Start(s_oRingbuffer, &oShared);

    std::string strError;
    int iStatus = kExitOk;
    if (!oSource.Start(s_oRingbuffer, &g_bInterrupted, strError)) {
        if (g_bInterrupted == 0) {
            std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
            iStatus = kExitCannot;
        }
    } else if (!OpenLogs(stLogs)) {
        // Nothing is logged or truncated for a source that could not start, and
        // nothing runs without the logs that were asked for.
        oSource.Stop();
        iStatus = kExitFailed;
    } else {
        bool bOutputFailed = false;
        while (g_bInterrupted == 0 && !oSource.HasEnded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!oShared.Flush()) {
                bOutputFailed = true;  // nobody reads the output any more
                break;
            }
        }
        // How the source ended is known only until it is stopped.
        const bool bFailed = g_bInterrupted == 0 && !bOutputFailed && oSource.HasEnded() &&
                             oSource.EndedInFailure(strError);
        oSource.Stop();
        // Everything the source delivered before it ended is decoded.
        oWorker.Drain();
        if (bFailed) {
            std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
            iStatus = kExitFailed;
        }
        if (!oShared.Flush() || bOutputFailed) {
            std::fprintf(stderr, "korvalin-decode: cannot write the output: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            iStatus = kExitFailed;
        }
    }
    oWorker.Stop();
    if (!CloseLogs(stLogs)) {
        iStatus = kExitFailed;
    }
    ReleaseInterrupts();
    return iStatus;
}
