// SPDX-License-Identifier: BSD-2-Clause
#include "TextOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Unicode code points of 0x80 to 0x9f; the five unassigned bytes keep their C1 code points.
constexpr unsigned short g_ausCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

unsigned Cp1252CodePoint(unsigned char byChar) {
    return byChar >= 0x80 && byChar < 0xa0 ? g_ausCp1252High[byChar - 0x80] : byChar;
}

size_t Cp1252ToUtf8(unsigned char byChar, char* pszOut) {
    if (byChar < 0x80) {
        pszOut[0] = static_cast<char>(byChar);
        return 1;
    }
    const unsigned uCode = Cp1252CodePoint(byChar);
    if (uCode < 0x800) {
        pszOut[0] = static_cast<char>(0xc0 | (uCode >> 6));
        pszOut[1] = static_cast<char>(0x80 | (uCode & 0x3f));
        return 2;
    }
    pszOut[0] = static_cast<char>(0xe0 | (uCode >> 12));
    pszOut[1] = static_cast<char>(0x80 | ((uCode >> 6) & 0x3f));
    pszOut[2] = static_cast<char>(0x80 | (uCode & 0x3f));
    return 3;
}

CTextOutput::CTextOutput(int hFile, bool bUtf8)
    : m_hFile(hFile), m_bUtf8(bUtf8), m_pBuffer(new char[kBuffer]) {
    SetUsed(0);
}

void CTextOutput::SetUsed(size_t nUsed) {
    // The decoder puts plain lines straight into the room left.
    OfferDirect(m_pBuffer.get() + nUsed, m_pBuffer.get() + kBuffer);
}

CTextOutput::~CTextOutput() {
    Flush();
    if (m_hOwnFile >= 0) {
        ::close(m_hOwnFile);
    }
}

void CTextOutput::WatchInterrupt(const std::atomic<int>* pbInterrupted) {
    m_pbInterrupted = pbInterrupted;
    struct stat stFile {};
    if (m_hOwnFile >= 0 || ::fstat(m_hFile, &stFile) != 0 || !S_ISFIFO(stFile.st_mode)) {
        return;
    }
    // Opened anew, the pipe gets a description of its own: non-blocking here
    // leaves whoever shares the old one as it was.
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/self/fd/%d", m_hFile);
    const int hFile = ::open(szPath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (hFile >= 0) {
        m_hOwnFile = hFile;
        m_hFile = hFile;
    }
}

void CTextOutput::WaitWritable() {
    constexpr int kPollMs = 100;
    pollfd stPoll{m_hFile, POLLOUT, 0};
    if (::poll(&stPoll, 1, kPollMs) > 0) {
        return;
    }
    if (m_pbInterrupted != nullptr && *m_pbInterrupted != 0) {
        m_iBlockedMs += kPollMs;
        m_bGaveUp = m_iBlockedMs >= kInterruptGraceMs;
    }
}

void CTextOutput::AppendLine(const char* pszLine, size_t nLength) {
    // A line is at most 255 bytes, 765 as UTF-8, plus its LF.
    if (kBuffer - Used() < 3 * 256 + 1) {
        Flush();
    }
    char* pszOut = DirectNext();
    if (nLength > 255) {
        nLength = 255;
    }
    if (CopyLineWithHighBits(pszOut, pszLine, nLength) == 0 || !m_bUtf8) {
        pszOut += nLength;
    } else {
        const auto* pbyLine = reinterpret_cast<const unsigned char*>(pszLine);
        for (size_t i = 0; i < nLength; ++i) {
            pszOut += Cp1252ToUtf8(pbyLine[i], pszOut);
        }
    }
    *pszOut++ = '\n';
    SetUsed(static_cast<size_t>(pszOut - m_pBuffer.get()));
}

void CTextOutput::AppendAscii(const char* pLine, size_t nLength) {
    while (nLength + 1 > kBuffer - Used()) {
        const size_t nPart = kBuffer - Used();
        std::memcpy(DirectNext(), pLine, nPart);
        SetUsed(kBuffer);
        pLine += nPart;
        nLength -= nPart;
        if (!Flush() || m_bGaveUp) {
            m_ui64Dropped += nLength + 1;
            return;
        }
    }
    char* pOut = DirectNext();
    std::memcpy(pOut, pLine, nLength);
    pOut[nLength] = '\n';
    SetUsed(Used() + nLength + 1);
}

bool CTextOutput::Flush() {
    const char* p = m_pBuffer.get();
    size_t nLeft = Used();
    while (nLeft > 0 && !m_bFailed) {
        if (m_bGaveUp) {
            m_ui64Dropped += nLeft;
            break;
        }
        const ssize_t nWritten = ::write(m_hFile, p, nLeft);
        if (nWritten < 0) {
            if (errno == EINTR) {
                // A blocking output held up by nobody reading it gives way to an interrupt.
                m_bGaveUp = m_pbInterrupted != nullptr && *m_pbInterrupted != 0;
                continue;
            }
            if (errno == EAGAIN) {
                WaitWritable();
                continue;
            }
            m_bFailed = true;
            break;
        }
        p += nWritten;
        nLeft -= static_cast<size_t>(nWritten);
    }
    SetUsed(0);
    return !m_bFailed;
}
