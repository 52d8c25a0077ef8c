// SPDX-License-Identifier: BSD-2-Clause
// The command line's output buffer: lines put straight into its room, lines it
// converts, and JSON lines keep their order and bytes across many flushes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TextOutput.h"

namespace {

std::string ReadAll(std::FILE* pFile) {
    std::string str;
    std::rewind(pFile);
    char ach[65536];
    size_t n = 0;
    while ((n = std::fread(ach, 1, sizeof ach, pFile)) > 0) {
        str.append(ach, n);
    }
    return str;
}

TEST(TextOutput, DirectConvertedAndAsciiLinesKeepTheirOrderAcrossFlushes) {
    for (const bool bUtf8 : {true, false}) {
        SCOPED_TRACE(bUtf8 ? "UTF-8" : "raw");
        std::FILE* pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
        std::string strExpected;
        {
            CTextOutput oOutput(fileno(pFile), bUtf8);
            // About 4 MB: the 1 MiB buffer fills and is flushed several times, at
            // every kind of line.
            for (int i = 0; i < 100000; ++i) {
                std::string strLine = "line " + std::to_string(i) + std::string(i % 53, 'x');
                // 0xe9 (e acute in Windows-1252) cannot go straight in.
                const bool bHigh = i % 7 == 0;
                if (bHigh) {
                    strLine += '\xe9';
                }
                if (i % 11 == 0) {
                    oOutput.AppendAscii(strLine.data(), strLine.size());
                    strExpected += strLine + "\n";
                    continue;
                }
                const bool bDirect =
                    i % 3 != 0 && oOutput.AppendDirect(strLine.data(), strLine.size());
                EXPECT_FALSE(bDirect && bHigh);
                if (!bDirect) {
                    oOutput.AppendLine(strLine.data(), strLine.size());
                }
                if (bHigh && bUtf8) {
                    strLine.back() = '\xc3';
                    strLine += '\xa9';
                }
                strExpected += strLine + "\n";
            }
            ASSERT_TRUE(oOutput.Flush());
        }
        const std::string strWritten = ReadAll(pFile);
        std::fclose(pFile);
        ASSERT_EQ(strWritten.size(), strExpected.size());
        EXPECT_TRUE(strWritten == strExpected);
    }
}

}  // namespace
