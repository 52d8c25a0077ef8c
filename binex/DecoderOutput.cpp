// SPDX-License-Identifier: BSD-2-Clause
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BinexDecoder.h"

void CBinexDecoder::WriteLine(const char* pszLine, size_t nLength) {
    // The common case (one output that takes lines alone, no text log, nothing muted)
    // goes straight on, in a function that needs no frame of its own.
    CLineOutput* const pOutputDlg = m_pOutputDlg.load(std::memory_order_acquire);
    if (pOutputDlg != nullptr && nLength < sizeof m_szLine && !pOutputDlg->TakesLineBytes() &&
        m_stTextLog.bLogging != 1 && !m_bMuted.load(std::memory_order_relaxed)) {
        if (!pOutputDlg->AppendDirect(pszLine, nLength)) {
            pOutputDlg->AppendLine(pszLine, nLength);
        }
        return;
    }
    WriteLineEverywhere(pszLine, nLength);
}

void CBinexDecoder::WriteLineEverywhere(const char* pszLine, size_t nLength) {
    // Only the decoding thread's lines belong to the record it decodes.
    if (m_bMuted.load(std::memory_order_relaxed) && IsDecodingThread()) {
        return;
    }
    if (nLength > sizeof m_szLine - 1) {
        nLength = sizeof m_szLine - 1;
    }
    if (CLineOutput* pOutputDlg = m_pOutputDlg.load(std::memory_order_acquire)) {
        // An empty line tells of no bytes.
        // The record's pointers belong to the decoding thread: asked only there.
        if (pOutputDlg->TakesLineBytes() && nLength != 0 && IsDecodingThread() &&
            m_pbyLineRecord != nullptr) {
            pOutputDlg->AppendRecordLine(pszLine, nLength, LineBytes());
        } else {
            pOutputDlg->AppendLine(pszLine, nLength);
        }
    }
    if (m_stTextLog.bLogging == 1) {
        WriteTextLogLine(pszLine, nLength);
    }
}

void CBinexDecoder::WriteTextLogLine(const char* pszLine, size_t nLength) {
    char szLogLine[sizeof m_szLine + 2];
    std::memcpy(szLogLine, pszLine, nLength);
    szLogLine[nLength] = '\r';
    szLogLine[nLength + 1] = '\n';
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    if (m_stTextLog.bLogging == 1 && m_stTextLog.hFile >= 0) {
        AppendToLog(m_stTextLog, szLogLine, nLength + 2);
        if (m_bInChunk == 0) {
            FlushLog(m_stTextLog);
        }
    }
}

SLineBytes CBinexDecoder::LineBytes() {
    if (m_bInMessage && m_stMessage.pbyPosition > m_pbyLineMark) {
        SetLineBytes(m_pbyLineMark, m_stMessage.pbyPosition);
        m_pbyLineMark = m_stMessage.pbyPosition;
    }
    SLineBytes stBytes;
    stBytes.ulFirst = static_cast<uint32_t>(m_pbyLineFirst - m_pbyLineRecord);
    stBytes.ulEnd = static_cast<uint32_t>(m_pbyLineEnd - m_pbyLineRecord);
    return stBytes;
}

void CBinexDecoder::WriteBinaryLog(const uint8_t* pbyData, uint32_t ulLength) {
    if (m_stBinLog.bLogging != 1) {
        return;
    }
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    if (m_stBinLog.bLogging == 1 && m_stBinLog.hFile >= 0) {
        AppendToLog(m_stBinLog, pbyData, ulLength);
    }
}

void CBinexDecoder::FlushLogs() {
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    FlushLog(m_stBinLog);
    FlushLog(m_stTextLog);
}

void CBinexDecoder::AppendToLog(SLog& stLog, const void* pData, size_t nLength) {
    if (kLogBuffer - stLog.nUsed < nLength) {
        FlushLog(stLog);
    }
    if (nLength >= kLogBuffer) {
        // A chunk larger than the buffer goes out as it is.
        WriteAll(stLog, pData, nLength);
        return;
    }
    std::memcpy(stLog.abyBuffer + stLog.nUsed, pData, nLength);
    stLog.nUsed += nLength;
}

void CBinexDecoder::FlushLog(SLog& stLog) {
    if (stLog.nUsed > 0) {
        WriteAll(stLog, stLog.abyBuffer, stLog.nUsed);
        stLog.nUsed = 0;
    }
}

void CBinexDecoder::WriteAll(SLog& stLog, const void* pData, size_t nLength) {
    if (stLog.hFile < 0) {
        return;
    }
    const auto* pby = static_cast<const uint8_t*>(pData);
    while (nLength > 0) {
        const ssize_t nWritten = ::write(stLog.hFile, pby, nLength);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            // Decoding goes on after a failed write; what it held is lost and the
            // failure is kept for the owner. Nothing written means the disk is full.
            stLog.iError = nWritten < 0 ? errno : ENOSPC;
            return;
        }
        pby += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
}

const char* CBinexDecoder::LogErrorText(int iError) {
    if (iError == kLogInUse) {
        return "another run is writing it";
    }
    return std::strerror(iError);
}

void CBinexDecoder::OpenLog(SLog& stLog, const char* pszFileName, bool bAppend) {
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    stLog.iError = 0;
    if (stLog.hFile < 0 && pszFileName != nullptr) {
        // Not truncated before the lock is held: a log another run writes stays intact.
        int hFile =
            ::open(pszFileName, O_WRONLY | O_CREAT | O_CLOEXEC | (bAppend ? O_APPEND : 0), 0644);
        struct stat stFile {};
        if (hFile < 0) {
            stLog.iError = errno;
        } else if (::fstat(hFile, &stFile) == 0 && S_ISREG(stFile.st_mode)) {
            // Only files are locked: /dev/null may serve any number of runs.
            if (::flock(hFile, LOCK_EX | LOCK_NB) != 0) {
                stLog.iError = errno == EWOULDBLOCK ? kLogInUse : errno;
            } else if (!bAppend && ::ftruncate(hFile, 0) != 0) {
                stLog.iError = errno;
            }
            if (stLog.iError != 0) {
                ::close(hFile);
                hFile = -1;
            }
        }
        stLog.hFile = hFile;
        stLog.nUsed = 0;
    }
    // Logging counts as on even when the file could not be made: writes then fail silently.
    stLog.bLogging = 1;
}

void CBinexDecoder::CloseLog(SLog& stLog) {
    stLog.bLogging = 0;
    std::lock_guard<std::mutex> oLock(m_oLogLock);
    FlushLog(stLog);
    if (stLog.hFile >= 0) {
        ::close(stLog.hFile);
    }
    stLog.hFile = -1;
    stLog.nUsed = 0;
}

void CBinexDecoder::OpenBinaryLog(const char* pszFileName, bool bAppend) {
    OpenLog(m_stBinLog, pszFileName, bAppend);
}

void CBinexDecoder::CloseBinaryLog() {
    CloseLog(m_stBinLog);
}

void CBinexDecoder::OpenTextLog(const char* pszFileName, bool bAppend) {
    OpenLog(m_stTextLog, pszFileName, bAppend);
}

void CBinexDecoder::CloseTextLog() {
    CloseLog(m_stTextLog);
}
