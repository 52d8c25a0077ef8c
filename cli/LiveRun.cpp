#include "LiveRun.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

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

}  // namespace

int RunLive(CLiveSource& oSource, CTextOutput& oOutput) {
    struct sigaction stAction {};
    stAction.sa_handler = &OnInterrupt;
    sigemptyset(&stAction.sa_mask);
    sigaction(SIGINT, &stAction, nullptr);
    sigaction(SIGTERM, &stAction, nullptr);

    // The ring buffer's storage is the process's; one ring buffer per run.
    static CRingbuffer s_oRingbuffer;
    s_oRingbuffer.ClearBuffer();
    CSharedOutput oShared(oOutput);
    CDecodeWorker oWorker;
    oWorker.Start(s_oRingbuffer, &oShared);

    std::string strError;
    int iStatus = 0;
    if (!oSource.Start(s_oRingbuffer, strError)) {
        std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
        iStatus = 2;
    } else {
        while (g_bInterrupted == 0 && !oSource.HasEnded()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!oShared.Flush()) {
                break;  // nobody reads the output any more
            }
        }
        oSource.Stop();
        // What the source delivered before it ended is still decoded.
        for (int i = 0; i < 100; ++i) {
            SRingbufferPositions stPositions{};
            if (s_oRingbuffer.GetPositions(stPositions) && stPositions.ulChunkCount == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    oWorker.Stop();
    oShared.Flush();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return iStatus;
}
