// SPDX-License-Identifier: BSD-2-Clause
// A pseudo-terminal for the serial tests: the test writes to the master what a
// receiver would send, and the port under test opens the slave by its name.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class CPtyPair {
public:
    CPtyPair() {
        m_hMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char szName[128];
        if (m_hMaster < 0 || ::grantpt(m_hMaster) != 0 || ::unlockpt(m_hMaster) != 0 ||
            ::ptsname_r(m_hMaster, szName, sizeof szName) != 0) {
            return;
        }
        m_strSlave = szName;
        // Our own slave end keeps the input queue countable, and makes the terminal
        // raw from the start, so that bytes written before the port opens stay unchanged.
        m_hSlave = ::open(szName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios st{};
        if (m_hSlave >= 0 && ::tcgetattr(m_hSlave, &st) == 0) {
            ::cfmakeraw(&st);
            ::tcsetattr(m_hSlave, TCSANOW, &st);
        }
    }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;
    ~CPtyPair() {
        CloseMaster();
        if (m_hSlave >= 0) {
            ::close(m_hSlave);
        }
    }

    bool IsOpen() const { return m_hMaster >= 0 && m_hSlave >= 0; }
    const char* Slave() const { return m_strSlave.c_str(); }

    bool Write(const std::vector<uint8_t>& aby) const {
        size_t nDone = 0;
        while (nDone < aby.size()) {
            const ssize_t n = ::write(m_hMaster, aby.data() + nDone, aby.size() - nDone);
            if (n <= 0) {
                return false;
            }
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

    // Bytes that wait in the slave's input queue.
    int Waiting() const {
        int iCount = -1;
        ::ioctl(m_hSlave, TIOCINQ, &iCount);
        return iCount;
    }

    // The pseudo-terminal hands written bytes on a moment later.
    bool WaitUntilWaiting(int iCount) const {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Waiting() != iCount) {
            if (std::chrono::steady_clock::now() > tEnd) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // What the port under test wrote.
    std::vector<uint8_t> ReadMaster(size_t nCount) const {
        std::vector<uint8_t> aby(nCount);
        size_t nDone = 0;
        while (nDone < nCount) {
            const ssize_t n = ::read(m_hMaster, aby.data() + nDone, nCount - nDone);
            if (n <= 0) {
                break;
            }
            nDone += static_cast<size_t>(n);
        }
        aby.resize(nDone);
        return aby;
    }

    termios SlaveSettings() const {
        termios st{};
        ::tcgetattr(m_hSlave, &st);
        return st;
    }
    void SetSlaveSettings(const termios& st) const { ::tcsetattr(m_hSlave, TCSANOW, &st); }

    // The receiver goes away: the slave hangs up.
    void CloseMaster() {
        if (m_hMaster >= 0) {
            ::close(m_hMaster);
            m_hMaster = -1;
        }
    }

private:
    int m_hMaster = -1;
    int m_hSlave = -1;
    std::string m_strSlave;
};
