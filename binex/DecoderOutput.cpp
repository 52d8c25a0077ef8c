#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "BinexDecoder.h"

void CBinexDecoder::WriteLine(const char* pszLine) {
    if (CLineOutput* pOutputDlg = m_pOutputDlg.load(std::memory_order_acquire)) {
        pOutputDlg->AppendLine(pszLine);
    }
    if (m_bTextLogging != 1) {
        return;
    }
    // Line and CR LF go out in one write.
    char szLogLine[sizeof m_szLine + 2];
    const size_t nLength = strnlen(pszLine, sizeof m_szLine - 1);
    std::memcpy(szLogLine, pszLine, nLength);
    szLogLine[nLength] = '\r';
    szLogLine[nLength + 1] = '\n';
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    if (m_bTextLogging == 1 && m_hTextLog >= 0) {
        [[maybe_unused]] const auto dwWritten = ::write(m_hTextLog, szLogLine, nLength + 2);
    }
}

void CBinexDecoder::OpenLog(int& hLog, std::atomic<int>& bLogging, const char* pszFileName) {
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    if (hLog < 0 && pszFileName != nullptr) {
        // An existing file is replaced by an empty one; others may read it meanwhile.
        hLog = ::open(pszFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    // Logging counts as on even when the file could not be made: writes then fail silently.
    bLogging = 1;
}

void CBinexDecoder::CloseLog(int& hLog, std::atomic<int>& bLogging) {
    bLogging = 0;
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    if (hLog >= 0) {
        ::close(hLog);
    }
    hLog = -1;
}

void CBinexDecoder::OpenBinaryLog(const char* pszFileName) {
    OpenLog(m_hBinLog, m_bBinLogging, pszFileName);
}

void CBinexDecoder::CloseBinaryLog() {
    CloseLog(m_hBinLog, m_bBinLogging);
}

void CBinexDecoder::OpenTextLog(const char* pszFileName) {
    OpenLog(m_hTextLog, m_bTextLogging, pszFileName);
}

void CBinexDecoder::CloseTextLog() {
    CloseLog(m_hTextLog, m_bTextLogging);
}
