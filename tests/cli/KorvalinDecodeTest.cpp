#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& strPath) {
    return ReadWholeFile(strPath);
}

void WriteFile(const fs::path& oPath, const Bytes& aby) {
    std::ofstream oFile(oPath, std::ios::binary);
    oFile.write(reinterpret_cast<const char*>(aby.data()),
                static_cast<std::streamsize>(aby.size()));
}

class KorvalinDecode : public testing::Test {
protected:
    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    // Runs korvalin-decode with the arguments, standard input from the file strStdin.
    static SRunResult Run(std::vector<std::string> astrArgs,
                          const std::string& strStdin = "/dev/null") {
        astrArgs.insert(astrArgs.begin(), KORVALIN_DECODE_PATH);
        return RunProgram(astrArgs, std::chrono::seconds(60), strStdin);
    }

    CTempDir m_oDir{"cli"};
};

Bytes StateRecord() {
    SReceiverState st;
    st.byFlags = 0x01;
    st.byTemperature = 35;
    return EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
}

TEST_F(KorvalinDecode, BadUsageAndUnreadableInputsExitWithTwo) {
    const std::vector<std::string> aastrArgs[] = {{"--frobnicate"},
                                                  {"--text-log"},
                                                  {Path("missing.bnx")},
                                                  {m_oDir.Dir().string()},
                                                  {"a.bnx", "b.bnx"}};
    for (const std::vector<std::string>& astrArgs : aastrArgs) {
        const SRunResult stRun = Run(astrArgs);
        EXPECT_EQ(stRun.iStatus, 2) << astrArgs[0];
        EXPECT_TRUE(stRun.strOut.empty()) << astrArgs[0];
        EXPECT_EQ(std::count(stRun.strErr.begin(), stRun.strErr.end(), '\n'), 1) << astrArgs[0];
        EXPECT_EQ(stRun.strErr.rfind("korvalin-decode: ", 0), 0u) << stRun.strErr;
    }
    EXPECT_EQ(Run({"--help"}).iStatus, 0);
}

TEST_F(KorvalinDecode, ReadsAFileOrStandardInputAsUtf8OrRawBytes) {
    WriteFile(Path("in.bnx"), StateRecord());
    const SRunResult stFile = Run({Path("in.bnx")});
    EXPECT_EQ(stFile.iStatus, 0);
    EXPECT_NE(stFile.strOut.find("\n  receiver internal temperature \xc2\xb0"
                                 "C = 35\n"),
              std::string::npos);
    const SRunResult stStdin = Run({"-"}, Path("in.bnx"));
    EXPECT_EQ(stStdin.iStatus, 0);
    EXPECT_EQ(stStdin.strOut.size(), stFile.strOut.size());
    const SRunResult stRaw = Run({"--cp1252", Path("in.bnx")});
    EXPECT_NE(stRaw.strOut.find("\n  receiver internal temperature \xb0"
                                "C = 35\n"),
              std::string::npos);
    EXPECT_EQ(stRaw.strOut.size() + 1, stFile.strOut.size());
}

TEST_F(KorvalinDecode, NoValuesHidesTheContent) {
    WriteFile(Path("in.bnx"), StateRecord());
    const SRunResult stRun = Run({"--no-values", Path("in.bnx")});
    EXPECT_NE(stRun.strOut.find("  subrecord 0x00\nchecking crc/checksum ... \n"),
              std::string::npos);
}

TEST_F(KorvalinDecode, SingleChunkHandsTheFirstMebibyteOverAsOneChunk) {
    Bytes aby;
    const Bytes abyRecord = EncodeRecord(0x02, Bytes(100000, 7));
    for (int i = 0; i < 11; ++i) {
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    WriteFile(Path("in.bnx"), aby);  // 11 records, the 11th crosses the 1048576th byte
    const SRunResult stRun = Run({"--single-chunk", Path("in.bnx")});
    EXPECT_EQ(stRun.iStatus, 0);
    const std::string& s = stRun.strOut;
    size_t nTimestamps = 0;
    for (size_t i = s.find("Timestamp"); i != std::string::npos; i = s.find("Timestamp", i + 1)) {
        ++nTimestamps;
    }
    EXPECT_EQ(nTimestamps, 1u);
    EXPECT_NE(s.find("error - unexcepted end of data buffer, buffer will be cleared!\n\n"),
              std::string::npos);
    // An empty file decodes to nothing.
    WriteFile(Path("empty.bnx"), {});
    const SRunResult stEmpty = Run({"--single-chunk", Path("empty.bnx")});
    EXPECT_EQ(stEmpty.iStatus, 0);
    EXPECT_TRUE(stEmpty.strOut.empty());
}

TEST_F(KorvalinDecode, LogsAreByteExact) {
    const Bytes abyRecord = StateRecord();
    Bytes aby = {0x99, 0x98};  // noise: reported, not logged as a chunk
    aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    WriteFile(Path("in.bnx"), aby);
    const SRunResult stRun =
        Run({"--cp1252", "--text-log", Path("t.txt"), "--bin-log", Path("b.bin"), Path("in.bnx")});
    EXPECT_EQ(stRun.iStatus, 0);
    // The text log: every decoder line with CR LF; the skip note is the tool's own.
    std::string strExpected;
    std::string strOut = stRun.strOut;
    const size_t nFirst = strOut.find('\n');
    EXPECT_EQ(strOut.substr(0, 8), "skipped ");
    for (size_t i = nFirst + 1; i < strOut.size();) {
        const size_t nEnd = strOut.find('\n', i);
        strExpected += strOut.substr(i, nEnd - i) + "\r\n";
        i = nEnd + 1;
    }
    EXPECT_EQ(ReadFile(Path("t.txt")), strExpected);
    EXPECT_EQ(ReadFile(Path("b.bin")), std::string(abyRecord.begin(), abyRecord.end()));
}

TEST_F(KorvalinDecode, LogFailuresAreReportedAndNeverCostTheInput) {
    const Bytes abyInput = StateRecord();
    WriteFile(Path("in.bnx"), abyInput);
    fs::create_directories(Path("folder"));
    const struct {
        std::string strOption;
        std::string strLog;
        int iStatus;
        std::string strMessage;
    } astCases[] = {
        {"--text-log", Path("no-such-folder") + "/t.txt", 1,
         "cannot write the text log '" + Path("no-such-folder") + "/t.txt': No such file"},
        {"--bin-log", Path("folder"), 1,
         "cannot write the binary log '" + Path("folder") + "': Is a directory"},
        {"--text-log", "/dev/full", 1, "cannot write the text log '/dev/full': No space left"},
        {"--bin-log", Path("in.bnx"), 2, "the log '" + Path("in.bnx") + "' is the input itself"},
        {"--text-log", Path("in.bnx"), 2, "the log '" + Path("in.bnx") + "' is the input itself"},
    };
    for (const auto& stCase : astCases) {
        const SRunResult stRun = Run({stCase.strOption, stCase.strLog, Path("in.bnx")});
        EXPECT_EQ(stRun.iStatus, stCase.iStatus) << stCase.strOption << " " << stCase.strLog;
        EXPECT_EQ(stRun.strErr.rfind("korvalin-decode: " + stCase.strMessage, 0), 0u)
            << stRun.strErr;
        // The input is untouched whatever the logs did.
        EXPECT_EQ(ReadFile(Path("in.bnx")), std::string(abyInput.begin(), abyInput.end()));
    }
}

// Forged record text reaches neither standard output nor the text log as lines of its
// own or as terminal controls, in UTF-8 and in Windows-1252 alike.
TEST_F(KorvalinDecode, RecordTextCannotForgeLinesOrSteerTheTerminal) {
    const Bytes abyRecord = ForgingMetadataRecord();
    Bytes aby = abyRecord;
    aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    WriteFile(Path("in.bnx"), aby);
    for (const bool bCp1252 : {false, true}) {
        SCOPED_TRACE(bCp1252 ? "Windows-1252" : "UTF-8");
        std::vector<std::string> astrArgs = {"--text-log", Path("t.txt"), Path("in.bnx")};
        if (bCp1252) {
            astrArgs.insert(astrArgs.begin(), "--cp1252");
        }
        const SRunResult stRun = Run(astrArgs);
        EXPECT_EQ(stRun.iStatus, 0);
        for (const std::string& strText : {stRun.strOut, ReadFile(Path("t.txt"))}) {
            const std::string strLineEnd = strText == stRun.strOut ? "\n" : "\r\n";
            const std::string strEnd =
                "--------------------------------- end of record --------------------------------";
            size_t nEnds = 0;
            size_t nTimestamps = 0;
            for (size_t i = 0; i < strText.size();) {
                size_t nEnd = strText.find(strLineEnd, i);
                ASSERT_NE(nEnd, std::string::npos);
                const std::string strLine = strText.substr(i, nEnd - i);
                nEnds += strLine == strEnd ? 1 : 0;
                nTimestamps += strLine.rfind("Timestamp ", 0) == 0 ? 1 : 0;
                for (size_t j = 0; j < strLine.size(); ++j) {
                    const auto by = static_cast<unsigned char>(strLine[j]);
                    // C1 controls: raw, or as UTF-8 (C2 80 to C2 9F).
                    const bool bC1 =
                        (by == 0x81 || by == 0x8d || by == 0x8f || by == 0x90 || by == 0x9d) ||
                        (by == 0xc2 && j + 1 < strLine.size() &&
                         static_cast<unsigned char>(strLine[j + 1]) < 0xa0);
                    ASSERT_FALSE(by < 0x20 || by == 0x7f || bC1) << strLine;
                }
                i = nEnd + strLineEnd.size();
            }
            EXPECT_EQ(nEnds, 2u);
            EXPECT_EQ(nTimestamps, 1u);
        }
    }
}

}  // namespace
