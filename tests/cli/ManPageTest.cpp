// SPDX-License-Identifier: BSD-2-Clause
// The manual pages and the programs' --help list the same options, the pages
// and --version carry the project's version, and man formats every page at 80
// columns without a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ChildProcess.h"

namespace {

using binex_test::FindOnPath;
using binex_test::RunProgram;
using binex_test::SRunResult;

constexpr std::chrono::seconds kPatience(30);

struct SProgram {
    const char* pszName;
    const char* pszPath;
};

const SProgram kPrograms[] = {
    {"korvalin-decode", KORVALIN_DECODE_PATH},
    {"korvalin-sim", KORVALIN_SIM_PATH},
#ifdef KORVALIN_PATH
    {"korvalin", KORVALIN_PATH},
#endif
};

std::string ManPage(const std::string& strName) {
    std::ifstream oFile(std::string(KORVALIN_MAN_DIR) + "/" + strName + ".1");
    std::ostringstream oText;
    oText << oFile.rdbuf();
    return oText.str();
}

std::set<std::string> LongOptions(const std::string& strText) {
    static const std::regex oOption("--[a-z0-9][a-z0-9-]*");
    std::set<std::string> setOptions;
    for (std::sregex_iterator it(strText.begin(), strText.end(), oOption), end; it != end; ++it) {
        setOptions.insert(it->str());
    }
    return setOptions;
}

// The options the page describes: the tags of the tagged paragraphs in its OPTIONS section.
std::set<std::string> DescribedOptions(const std::string& strPage) {
    std::istringstream oLines(strPage);
    std::string strLine;
    std::string strTags;
    bool bInOptions = false;
    bool bTagNext = false;
    while (std::getline(oLines, strLine)) {
        if (strLine.rfind(".SH", 0) == 0) {
            bInOptions = strLine == ".SH OPTIONS";
        } else if (bInOptions && bTagNext) {
            strTags += std::regex_replace(strLine, std::regex(R"(\\-)"), "-") + "\n";
        }
        bTagNext = bInOptions && strLine == ".TP";
    }
    return LongOptions(strTags);
}

std::string Joined(const std::set<std::string>& setItems) {
    std::string strJoined;
    for (const std::string& str : setItems) {
        strJoined += str + " ";
    }
    return strJoined;
}

TEST(ManPage, DescribesExactlyTheOptionsOfHelp) {
    for (const SProgram& stProgram : kPrograms) {
        const SRunResult stHelp = RunProgram({stProgram.pszPath, "--help"}, kPatience);
        ASSERT_EQ(stHelp.iStatus, 0) << stProgram.pszName;
        const std::set<std::string> setHelp = LongOptions(stHelp.strOut);
        const std::set<std::string> setPage = DescribedOptions(ManPage(stProgram.pszName));
        EXPECT_GE(setHelp.size(), 2u) << stProgram.pszName;
        EXPECT_EQ(Joined(setPage), Joined(setHelp))
            << stProgram.pszName << ": the manual page's OPTIONS (first) and --help (second)";
    }
}

TEST(ManPage, VersionOfProgramsAndPagesIsTheProjectVersion) {
    for (const SProgram& stProgram : kPrograms) {
        const SRunResult stVersion = RunProgram({stProgram.pszPath, "--version"}, kPatience);
        EXPECT_EQ(stVersion.iStatus, 0) << stProgram.pszName;
        EXPECT_EQ(stVersion.strOut,
                  std::string(stProgram.pszName) + " " + KORVALIN_PROJECT_VERSION + "\n");
    }
    for (const char* pszPage : {"korvalin", "korvalin-decode", "korvalin-sim"}) {
        const std::string strPage = ManPage(pszPage);
        EXPECT_EQ(strPage.rfind(".TH ", 0), 0u) << pszPage;
        EXPECT_NE(strPage.find("\"Korvalin " KORVALIN_PROJECT_VERSION "\""), std::string::npos)
            << pszPage;
    }
}

// A line troff cannot break, a macro it does not know: each is a warning, and a
// flaw in what the reader sees.
TEST(ManPage, EveryPageFormatsWithoutAWarningAt80Columns) {
    const std::string strMan = FindOnPath("man");
    ASSERT_FALSE(strMan.empty()) << "man (Debian package man-db) is not installed";
    ::setenv("MANWIDTH", "80", 1);
    for (const char* pszPage : {"korvalin", "korvalin-decode", "korvalin-sim"}) {
        const std::string strPath = std::string(KORVALIN_MAN_DIR) + "/" + pszPage + ".1";
        const SRunResult stRun = RunProgram({strMan, "--warnings", "-l", strPath}, kPatience);
        EXPECT_EQ(stRun.iStatus, 0) << pszPage << ": " << stRun.strErr;
        EXPECT_EQ(stRun.strErr, "") << pszPage;
        EXPECT_NE(stRun.strOut.find("SYNOPSIS"), std::string::npos) << pszPage;
    }
    ::unsetenv("MANWIDTH");
}

}  // namespace
