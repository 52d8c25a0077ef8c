// Writes decoded lines to a file descriptor, one per line with LF, either as
// UTF-8 (from the lines' Windows-1252) or byte for byte.
#pragma once

#include <cstddef>
#include <memory>

#include "LineOutput.h"

class CTextOutput final : public CLineOutput {
public:
    CTextOutput(int hFile, bool bUtf8);
    ~CTextOutput();
    CTextOutput(const CTextOutput&) = delete;
    CTextOutput& operator=(const CTextOutput&) = delete;

    void AppendLine(const char* pszLine) override;
    // Writes what is buffered; false once a write has failed.
    bool Flush();

private:
    static constexpr size_t kBuffer = 1 << 20;
    int m_hFile;
    bool m_bUtf8;
    bool m_bFailed = false;
    std::unique_ptr<char[]> m_pBuffer;
    size_t m_nUsed = 0;
};

// Appends the UTF-8 form of one Windows-1252 byte at pszOut; returns the bytes written (1 to 3).
size_t Cp1252ToUtf8(unsigned char byChar, char* pszOut);
