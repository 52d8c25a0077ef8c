// SPDX-License-Identifier: BSD-2-Clause
// The programs the tests start (korvalin-decode, korvalin-sim, convbin): where
// their standard streams go, reading their pipes, signals, and a wait with a time
// limit that yields the exit status. A child that a failed test leaves running is
// killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace binex_test {

// Where a child's standard streams go: a path, or an empty text for a pipe the test
// reads. Standard input always comes from a path.
struct SStreams {
    std::string strStdin = "/dev/null";
    std::string strStdout;
    std::string strStderr;
};

class CChildProcess {
public:
    // Wait's result when the child did not end in time (it is then killed).
    static constexpr int kTimedOut = -1;

    // Starts astrArgs[0] (a path) with the arguments that follow, in this process's
    // environment.
    explicit CChildProcess(const std::vector<std::string>& astrArgs,
                           const SStreams& stStreams = {});
    ~CChildProcess();
    CChildProcess(CChildProcess&& oOther) noexcept;
    CChildProcess& operator=(CChildProcess&&) = delete;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool IsStarted() const { return m_bStarted; }
    // True once the child has ended (and has been reaped).
    bool HasEnded();
    bool Signal(int iSignal) const;

    // Everything the piped stream carries until its writer closes it or the timeout
    // passes.
    std::string ReadStdout(std::chrono::milliseconds oTimeout) const;
    std::string ReadStderr(std::chrono::milliseconds oTimeout) const;
    // Standard output until fnDone says so with what has come so far.
    std::string ReadStdoutUntil(const std::function<bool(const std::string&)>& fnDone,
                                std::chrono::milliseconds oTimeout) const;
    // The read ends of the piped streams; -1 where a stream goes to a path.
    int StdoutFd() const { return m_hStdout; }
    int StderrFd() const { return m_hStderr; }
    // A reader that stops reading: the child's next write finds no reader.
    void CloseStdout();

    // The exit status; 128 + the signal's number when a signal ended it; kTimedOut.
    int Wait(std::chrono::milliseconds oTimeout);

private:
    pid_t m_iPid = -1;
    bool m_bStarted = false;
    int m_hStdout = -1;  // read ends of the pipes, if any
    int m_hStderr = -1;
};

// Reads a descriptor until fnDone says so, the writer closes it or the timeout
// passes; everything read.
std::string ReadUntil(int hFile, const std::function<bool(const std::string&)>& fnDone,
                      std::chrono::milliseconds oTimeout);
std::string ReadAll(int hFile, std::chrono::milliseconds oTimeout);

// A program run to its end, with its standard output and error read from pipes.
struct SRunResult {
    int iStatus = CChildProcess::kTimedOut;
    std::string strOut;
    std::string strErr;
};
SRunResult RunProgram(const std::vector<std::string>& astrArgs, std::chrono::milliseconds oTimeout,
                      const std::string& strStdin = "/dev/null");

// The path of an executable program found on PATH, or "" when there is none.
std::string FindOnPath(const char* pszProgram);

}  // namespace binex_test
