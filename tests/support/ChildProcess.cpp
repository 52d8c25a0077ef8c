// SPDX-License-Identifier: BSD-2-Clause
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace binex_test {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& hFile) {
    if (hFile >= 0) {
        ::close(hFile);
        hFile = -1;
    }
}

std::chrono::milliseconds Left(Clock::time_point tEnd) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now());
}

// Sends the stream to the path, or into a new pipe whose read end goes to hRead.
bool Direct(posix_spawn_file_actions_t& stActions, int hTarget, const std::string& strPath,
            int& hRead, int& hWrite) {
    if (!strPath.empty()) {
        posix_spawn_file_actions_addopen(&stActions, hTarget, strPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return true;
    }
    int aiPipe[2] = {-1, -1};
    if (::pipe2(aiPipe, O_CLOEXEC) != 0) {
        return false;
    }
    hRead = aiPipe[0];
    hWrite = aiPipe[1];
    posix_spawn_file_actions_adddup2(&stActions, hWrite, hTarget);
    return true;
}

}  // namespace

CChildProcess::CChildProcess(const std::vector<std::string>& astrArgs, const SStreams& stStreams) {
    posix_spawn_file_actions_t stActions;
    posix_spawn_file_actions_init(&stActions);
    posix_spawn_file_actions_addopen(&stActions, STDIN_FILENO, stStreams.strStdin.c_str(), O_RDONLY,
                                     0);
    int hOutWrite = -1;
    int hErrWrite = -1;
    const bool bDirected =
        Direct(stActions, STDOUT_FILENO, stStreams.strStdout, m_hStdout, hOutWrite) &&
        Direct(stActions, STDERR_FILENO, stStreams.strStderr, m_hStderr, hErrWrite);
    std::vector<char*> apszArgv;
    apszArgv.reserve(astrArgs.size() + 1);
    for (const std::string& str : astrArgs) {
        apszArgv.push_back(const_cast<char*>(str.c_str()));
    }
    apszArgv.push_back(nullptr);
    m_bStarted =
        bDirected && !astrArgs.empty() &&
        ::posix_spawn(&m_iPid, apszArgv[0], &stActions, nullptr, apszArgv.data(), environ) == 0;
    if (!m_bStarted) {
        m_iPid = -1;
    }
    posix_spawn_file_actions_destroy(&stActions);
    CloseFd(hOutWrite);
    CloseFd(hErrWrite);
}

CChildProcess::~CChildProcess() {
    if (m_iPid > 0) {
        ::kill(m_iPid, SIGKILL);
        ::waitpid(m_iPid, nullptr, 0);
    }
    CloseFd(m_hStdout);
    CloseFd(m_hStderr);
}

CChildProcess::CChildProcess(CChildProcess&& oOther) noexcept
    : m_iPid(oOther.m_iPid),
      m_bStarted(oOther.m_bStarted),
      m_hStdout(oOther.m_hStdout),
      m_hStderr(oOther.m_hStderr) {
    oOther.m_iPid = -1;
    oOther.m_hStdout = oOther.m_hStderr = -1;
}

bool CChildProcess::HasEnded() {
    if (m_iPid > 0 && ::waitpid(m_iPid, nullptr, WNOHANG) == m_iPid) {
        m_iPid = -1;
    }
    return m_bStarted && m_iPid < 0;
}

bool CChildProcess::Signal(int iSignal) const {
    return m_iPid > 0 && ::kill(m_iPid, iSignal) == 0;
}

std::string CChildProcess::ReadStdout(std::chrono::milliseconds oTimeout) const {
    return ReadAll(m_hStdout, oTimeout);
}

std::string CChildProcess::ReadStderr(std::chrono::milliseconds oTimeout) const {
    return ReadAll(m_hStderr, oTimeout);
}

std::string CChildProcess::ReadStdoutUntil(const std::function<bool(const std::string&)>& fnDone,
                                           std::chrono::milliseconds oTimeout) const {
    return ReadUntil(m_hStdout, fnDone, oTimeout);
}

void CChildProcess::CloseStdout() {
    CloseFd(m_hStdout);
}

int CChildProcess::Wait(std::chrono::milliseconds oTimeout) {
    if (m_iPid <= 0) {
        return kTimedOut;
    }
    const Clock::time_point tEnd = Clock::now() + oTimeout;
    int iStatus = 0;
    while (::waitpid(m_iPid, &iStatus, WNOHANG) != m_iPid) {
        if (Clock::now() > tEnd) {
            ::kill(m_iPid, SIGKILL);
            ::waitpid(m_iPid, nullptr, 0);
            m_iPid = -1;
            return kTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_iPid = -1;
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

std::string ReadUntil(int hFile, const std::function<bool(const std::string&)>& fnDone,
                      std::chrono::milliseconds oTimeout) {
    std::string str;
    const Clock::time_point tEnd = Clock::now() + oTimeout;
    while (hFile >= 0 && !fnDone(str)) {
        const std::chrono::milliseconds oLeft = Left(tEnd);
        if (oLeft.count() <= 0) {
            break;
        }
        pollfd stFd{hFile, POLLIN, 0};
        if (::poll(&stFd, 1, static_cast<int>(oLeft.count())) <= 0) {
            continue;
        }
        char ach[65536];
        const ssize_t n = ::read(hFile, ach, sizeof ach);
        if (n <= 0) {
            break;
        }
        str.append(ach, static_cast<size_t>(n));
    }
    return str;
}

std::string ReadAll(int hFile, std::chrono::milliseconds oTimeout) {
    return ReadUntil(
        hFile, [](const std::string&) { return false; }, oTimeout);
}

SRunResult RunProgram(const std::vector<std::string>& astrArgs, std::chrono::milliseconds oTimeout,
                      const std::string& strStdin) {
    SStreams stStreams;
    stStreams.strStdin = strStdin;
    CChildProcess oChild(astrArgs, stStreams);
    SRunResult stResult;
    if (!oChild.IsStarted()) {
        return stResult;
    }
    // Both pipes at once: a child that fills one while the test waits on the other
    // would never end.
    const Clock::time_point tEnd = Clock::now() + oTimeout;
    pollfd astFds[2] = {{oChild.StdoutFd(), POLLIN, 0}, {oChild.StderrFd(), POLLIN, 0}};
    std::string* apstr[2] = {&stResult.strOut, &stResult.strErr};
    while ((astFds[0].fd >= 0 || astFds[1].fd >= 0) && Left(tEnd).count() > 0) {
        if (::poll(astFds, 2, static_cast<int>(Left(tEnd).count())) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (astFds[i].fd < 0 || astFds[i].revents == 0) {
                continue;
            }
            char ach[65536];
            const ssize_t n = ::read(astFds[i].fd, ach, sizeof ach);
            if (n <= 0) {
                astFds[i].fd = -1;  // poll passes over negative descriptors
            } else {
                apstr[i]->append(ach, static_cast<size_t>(n));
            }
        }
    }
    stResult.iStatus = oChild.Wait(std::max(Left(tEnd), std::chrono::milliseconds(1000)));
    return stResult;
}

std::string FindOnPath(const char* pszProgram) {
    const char* pszPath = std::getenv("PATH");
    std::stringstream oPath(pszPath != nullptr ? pszPath : "/usr/bin:/bin");
    std::string strDir;
    while (std::getline(oPath, strDir, ':')) {
        const std::string strCandidate = (strDir.empty() ? "." : strDir) + "/" + pszProgram;
        if (::access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
    }
    return "";
}

}  // namespace binex_test
