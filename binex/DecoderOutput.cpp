#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
        const auto dwWritten = ::write(m_hTextLog, szLogLine, nLength + 2);
        NoteLogWrite(m_iTextLogError, dwWritten, nLength + 2);
    }
}

void CBinexDecoder::NoteLogWrite(std::atomic<int>& iError, ssize_t nWritten, size_t nWanted) {
    if (nWritten < 0) {
        iError = errno;
    } else if (static_cast<size_t>(nWritten) != nWanted) {
        // A short write of a regular file means the disk is full.
        iError = ENOSPC;
    }
}

void CBinexDecoder::OpenLog(int& hLog, std::atomic<int>& bLogging, std::atomic<int>& iError,
                            const char* pszFileName, bool bAppend) {
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    iError = 0;
    if (hLog < 0 && pszFileName != nullptr) {
        // An existing file is replaced by an empty one, unless appended to; others may
        // read it meanwhile.
        hLog = ::open(pszFileName, O_WRONLY | O_CREAT | O_CLOEXEC | (bAppend ? O_APPEND : O_TRUNC),
                      0644);
        if (hLog < 0) {
            iError = errno;
        }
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

void CBinexDecoder::OpenBinaryLog(const char* pszFileName, bool bAppend) {
    OpenLog(m_hBinLog, m_bBinLogging, m_iBinLogError, pszFileName, bAppend);
}

void CBinexDecoder::CloseBinaryLog() {
    CloseLog(m_hBinLog, m_bBinLogging);
}

void CBinexDecoder::OpenTextLog(const char* pszFileName, bool bAppend) {
    OpenLog(m_hTextLog, m_bTextLogging, m_iTextLogError, pszFileName, bAppend);
}

void CBinexDecoder::CloseTextLog() {
    CloseLog(m_hTextLog, m_bTextLogging);
}
