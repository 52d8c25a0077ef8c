// SPDX-License-Identifier: BSD-2-Clause
// Writes decoded lines to a file descriptor, one per line with LF, either as
// UTF-8 (from the lines' Windows-1252) or byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "LineOutput.h"

// Where whole lines of ASCII of any length go (JSON Lines).
class CAsciiOutput {
public:
    // The line without its LF, which is added.
    virtual void AppendAscii(const char* pLine, size_t nLength) = 0;

protected:
    ~CAsciiOutput() = default;
};

class CTextOutput final : public CLineOutput, public CAsciiOutput {
public:
    CTextOutput(int hFile, bool bUtf8);
    ~CTextOutput();
    CTextOutput(const CTextOutput&) = delete;
    CTextOutput& operator=(const CTextOutput&) = delete;

    void AppendLine(const char* pszLine, size_t nLength) override;
    // A line of ASCII of any length, written as it is, with its LF.
    void AppendAscii(const char* pLine, size_t nLength) override;
    // Writes what is buffered; false once a write has failed.
    bool Flush();
    // From now on an output that stays blocked (a pipe nobody reads) for a moment
    // once *pbInterrupted is set is given up: the lines are dropped and counted.
    void WatchInterrupt(const std::atomic<int>* pbInterrupted);
    // Bytes of lines dropped that way.
    uint64_t DroppedBytes() const { return m_ui64Dropped; }

private:
    static constexpr size_t kBuffer = 1 << 20;
    // How long a blocked output may hold up an interrupted run.
    static constexpr int kInterruptGraceMs = 300;
    void WaitWritable();

    int m_hFile;
    bool m_bUtf8;
    bool m_bFailed = false;
    // A pipe's own non-blocking descriptor, so that a write never waits unseen.
    int m_hOwnFile = -1;
    const std::atomic<int>* m_pbInterrupted = nullptr;
    int m_iBlockedMs = 0;
    bool m_bGaveUp = false;
    uint64_t m_ui64Dropped = 0;
    std::unique_ptr<char[]> m_pBuffer;
    // What the buffer holds: up to where the room offered for plain lines begins.
    size_t Used() const { return static_cast<size_t>(DirectNext() - m_pBuffer.get()); }
    void SetUsed(size_t nUsed);
};

// The Unicode code point of one Windows-1252 byte.
unsigned Cp1252CodePoint(unsigned char byChar);
// Appends the UTF-8 form of one Windows-1252 byte at pszOut; returns the bytes written (1 to 3).
size_t Cp1252ToUtf8(unsigned char byChar, char* pszOut);
