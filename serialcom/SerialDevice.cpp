// SPDX-License-Identifier: BSD-2-Clause
// The one file that sees the kernel's termios2: <asm/termbits.h> declares the
// same names as <termios.h>, so no other file may include it.
#include "SerialDevice.h"

#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr uint32_t kDefaultBaudrate = 9600;
// Serial links tolerate a few percent; drivers round some rates to their clock.
constexpr uint64_t kBaudrateTolerancePercent = 3;

bool GetTermios(int hPort, termios2& st) {
    return ::ioctl(hPort, TCGETS2, &st) == 0;
}

bool PutTermios(int hPort, const termios2& st) {
    return ::ioctl(hPort, TCSETS2, &st) == 0;
}

// 0 when every value can be expressed, else EINVAL.
int ApplyDcb(const SSerialDcb& dcb, termios2& st) {
    // Rate 0 would hang the line up; beyond INT32_MAX the rate cannot be read back.
    if (dcb.BaudRate == 0 || dcb.BaudRate > INT32_MAX) {
        return EINVAL;
    }
    tcflag_t ulSize = 0;
    switch (dcb.ByteSize) {
        case 5:
            ulSize = CS5;
            break;
        case 6:
            ulSize = CS6;
            break;
        case 7:
            ulSize = CS7;
            break;
        case 8:
            ulSize = CS8;
            break;
        default:
            return EINVAL;
    }
    tcflag_t ulParity = 0;
    switch (dcb.Parity) {
        case 0:
            break;
        case 1:
            ulParity = PARENB | PARODD;
            break;
        case 2:
            ulParity = PARENB;
            break;
        case 3:
            ulParity = PARENB | CMSPAR | PARODD;
            break;
        case 4:
            ulParity = PARENB | CMSPAR;
            break;
        default:
            return EINVAL;
    }
    // The second stop bit is one and a half bits long with 5 data bits, and only then.
    tcflag_t ulStop = 0;
    switch (dcb.StopBits) {
        case 0:
            break;
        case 1:
            if (dcb.ByteSize != 5) {
                return EINVAL;
            }
            ulStop = CSTOPB;
            break;
        case 2:
            if (dcb.ByteSize == 5) {
                return EINVAL;
            }
            ulStop = CSTOPB;
            break;
        default:
            return EINVAL;
    }
    // The kernel has no DSR/DTR flow control: hardware handshaking is RTS/CTS.
    const bool bHardware =
        dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDtrControl == 2 || dcb.fRtsControl == 2;
    st.c_cflag &=
        ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    st.c_cflag |=
        BOTHER | (BOTHER << IBSHIFT) | ulSize | ulParity | ulStop | (bHardware ? CRTSCTS : 0);
    st.c_ispeed = dcb.BaudRate;
    st.c_ospeed = dcb.BaudRate;
    st.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    st.c_iflag |= (dcb.fParity ? INPCK : 0) | (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0);
    // Unused in raw mode, so the event character can live there.
    st.c_cc[VEOL] = dcb.EvtChar;
    return 0;
}

void DcbFromTermios(const termios2& st, SSerialDcb& dcb) {
    dcb.BaudRate = st.c_ospeed;
    switch (st.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
    }
    if ((st.c_cflag & PARENB) == 0) {
        dcb.Parity = 0;
    } else if (st.c_cflag & CMSPAR) {
        dcb.Parity = (st.c_cflag & PARODD) ? 3 : 4;
    } else {
        dcb.Parity = (st.c_cflag & PARODD) ? 1 : 2;
    }
    if ((st.c_cflag & CSTOPB) == 0) {
        dcb.StopBits = 0;
    } else {
        dcb.StopBits = dcb.ByteSize == 5 ? 1 : 2;
    }
    dcb.EvtChar = st.c_cc[VEOL];
    dcb.fParity = (st.c_iflag & INPCK) ? 1 : 0;
    const bool bHardware = (st.c_cflag & CRTSCTS) != 0;
    dcb.fOutxCtsFlow = bHardware ? 1 : 0;
    dcb.fOutxDsrFlow = bHardware ? 1 : 0;
    dcb.fDtrControl = bHardware ? 2 : 0;
    dcb.fRtsControl = bHardware ? 2 : 0;
    dcb.fOutX = (st.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (st.c_iflag & IXOFF) ? 1 : 0;
}

// Outside handshaking, DTR and RTS are held off (0) or raised (1) as they are now.
void ReadLines(int hPort, SSerialDcb& dcb) {
    int iLines = 0;
    if (dcb.fDtrControl == 2 || ::ioctl(hPort, TIOCMGET, &iLines) != 0) {
        return;  // a device without modem lines has them off
    }
    dcb.fDtrControl = (iLines & TIOCM_DTR) ? 1 : 0;
    dcb.fRtsControl = (iLines & TIOCM_RTS) ? 1 : 0;
}

// Best effort: a device without modem lines (a pseudo-terminal) has nothing to raise.
void ApplyLine(int hPort, int iLine, uint8_t byControl, uint8_t byNow, bool bAlways) {
    if (byControl == byNow && !bAlways) {
        return;
    }
    // Under handshaking the kernel drives RTS; DTR stays raised for the peer.
    ::ioctl(hPort, byControl == 0 ? TIOCMBIC : TIOCMBIS, &iLine);
}

bool Matches(const SSerialDcb& dcbWanted, const SSerialDcb& dcbNow) {
    const uint64_t ui64Wanted = dcbWanted.BaudRate;
    const uint64_t ui64Now = dcbNow.BaudRate;
    const uint64_t ui64Diff = ui64Wanted > ui64Now ? ui64Wanted - ui64Now : ui64Now - ui64Wanted;
    const bool bHardware = dcbWanted.fOutxCtsFlow || dcbWanted.fOutxDsrFlow ||
                           dcbWanted.fDtrControl == 2 || dcbWanted.fRtsControl == 2;
    return ui64Diff * 100 <= ui64Wanted * kBaudrateTolerancePercent &&
           dcbWanted.ByteSize == dcbNow.ByteSize && dcbWanted.Parity == dcbNow.Parity &&
           dcbWanted.StopBits == dcbNow.StopBits && dcbWanted.EvtChar == dcbNow.EvtChar &&
           (dcbWanted.fParity != 0) == (dcbNow.fParity != 0) &&
           bHardware == (dcbNow.fOutxCtsFlow != 0) &&
           (dcbWanted.fOutX != 0) == (dcbNow.fOutX != 0) &&
           (dcbWanted.fInX != 0) == (dcbNow.fInX != 0);
}

// Writes dcb over stBase; the device's state before is put back when it does
// not take the settings as asked (a pseudo-terminal keeps 8 data bits, no parity).
bool PutDcb(int hPort, const termios2& stBefore, termios2 stBase, const SSerialDcb& dcb,
            bool bAllLines) {
    SSerialDcb dcbBefore;
    DcbFromTermios(stBefore, dcbBefore);
    ReadLines(hPort, dcbBefore);
    const int iError = ApplyDcb(dcb, stBase);
    if (iError != 0) {
        errno = iError;
        return false;
    }
    if (!PutTermios(hPort, stBase)) {
        return false;
    }
    termios2 stNow;
    if (!GetTermios(hPort, stNow)) {
        return false;
    }
    SSerialDcb dcbNow;
    DcbFromTermios(stNow, dcbNow);
    if (!Matches(dcb, dcbNow)) {
        PutTermios(hPort, stBefore);
        errno = EINVAL;
        return false;
    }
    ApplyLine(hPort, TIOCM_DTR, dcb.fDtrControl, dcbBefore.fDtrControl, bAllLines);
    ApplyLine(hPort, TIOCM_RTS, dcb.fRtsControl, dcbBefore.fRtsControl, bAllLines);
    return true;
}

}  // namespace

int SerialOpenDevice(const char* pszPort) {
    const int hPort = ::open(pszPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (hPort < 0) {
        return -1;
    }
    // The lock also holds against a privileged second opener, whom TIOCEXCL lets through.
    if (::flock(hPort, LOCK_EX | LOCK_NB) != 0) {
        ::close(hPort);
        errno = EBUSY;
        return -1;
    }
    ::ioctl(hPort, TIOCEXCL);  // fails only for what is no terminal; the later calls say so
    return hPort;
}

void SerialCloseDevice(int hPort) {
    ::ioctl(hPort, TIOCNXCL);
    ::close(hPort);
}

bool SerialIsCommDevice(int hPort) {
    termios2 st;
    return GetTermios(hPort, st);
}

bool SerialSetupComm(int hPort, uint32_t /*ulInQueue*/, uint32_t /*ulOutQueue*/) {
    return SerialIsCommDevice(hPort);
}

bool SerialGetCommState(int hPort, SSerialDcb& dcb) {
    termios2 st;
    if (!GetTermios(hPort, st)) {
        return false;
    }
    DcbFromTermios(st, dcb);
    ReadLines(hPort, dcb);
    return true;
}

bool SerialSetCommState(int hPort, const SSerialDcb& dcb) {
    termios2 st;
    if (!GetTermios(hPort, st)) {
        return false;
    }
    return PutDcb(hPort, st, st, dcb, false);
}

bool SerialGetDefaultCommConfig(const char* pszPort, SSerialDcb& dcb) {
    struct stat stFile;
    if (::stat(pszPort, &stFile) != 0) {
        return false;
    }
    if (!S_ISCHR(stFile.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    dcb = SSerialDcb();
    dcb.BaudRate = kDefaultBaudrate;
    dcb.ByteSize = 8;
    dcb.fDtrControl = 1;
    dcb.fRtsControl = 1;
    return true;
}

bool SerialSetCommConfig(int hPort, const SSerialDcb& dcb) {
    termios2 stBefore;
    if (!GetTermios(hPort, stBefore)) {
        return false;
    }
    termios2 st = stBefore;
    st.c_iflag = 0;
    st.c_oflag = 0;
    st.c_lflag = 0;
    st.c_cflag = CREAD | CLOCAL | HUPCL;
    const cc_t byMin = st.c_cc[VMIN];
    const cc_t byTime = st.c_cc[VTIME];
    for (cc_t& byChar : st.c_cc) {
        byChar = 0;
    }
    st.c_cc[VMIN] = byMin;
    st.c_cc[VTIME] = byTime;
    st.c_cc[VSTART] = 0x11;
    st.c_cc[VSTOP] = 0x13;
    return PutDcb(hPort, stBefore, st, dcb, true);
}

bool SerialGetCommTimeouts(int hPort, SSerialTimeouts& cto) {
    termios2 st;
    if (!GetTermios(hPort, st)) {
        return false;
    }
    // The mode is kept with the port: VMIN 0 and VTIME 0 is the immediate read.
    // The descriptor is non-blocking, so they never make the kernel wait.
    const bool bImmediate = st.c_cc[VMIN] == 0 && st.c_cc[VTIME] == 0;
    cto.ReadIntervalTimeout = bImmediate ? 0xFFFFFFFF : 0;
    cto.ReadTotalTimeoutMultiplier = 0;
    cto.ReadTotalTimeoutConstant = 0;
    return true;
}

bool SerialSetCommTimeouts(int hPort, const SSerialTimeouts& cto) {
    termios2 st;
    if (!GetTermios(hPort, st)) {
        return false;
    }
    const bool bImmediate = cto.ReadIntervalTimeout == 0xFFFFFFFF &&
                            cto.ReadTotalTimeoutMultiplier == 0 &&
                            cto.ReadTotalTimeoutConstant == 0;
    st.c_cc[VMIN] = bImmediate ? 0 : 1;
    st.c_cc[VTIME] = 0;
    return PutTermios(hPort, st);
}

bool SerialPurgeComm(int hPort) {
    return ::ioctl(hPort, TCFLSH, TCIOFLUSH) == 0;
}

bool SerialSetBreak(int hPort, bool bOn) {
    return ::ioctl(hPort, bOn ? TIOCSBRK : TIOCCBRK) == 0;
}

bool SerialGetModemStatus(int hPort, uint32_t& ulStatus) {
    int iLines = 0;
    if (::ioctl(hPort, TIOCMGET, &iLines) != 0) {
        return false;
    }
    ulStatus = ((iLines & TIOCM_CTS) ? 0x10u : 0u) | ((iLines & TIOCM_DSR) ? 0x20u : 0u) |
               ((iLines & TIOCM_RNG) ? 0x40u : 0u) | ((iLines & TIOCM_CAR) ? 0x80u : 0u);
    return true;
}

bool SerialGetErrorCounts(int hPort, SSerialCounts& stCounts) {
    serial_icounter_struct stIcount{};
    if (::ioctl(hPort, TIOCGICOUNT, &stIcount) != 0) {
        return false;
    }
    stCounts.ulBreak = static_cast<uint32_t>(stIcount.brk);
    stCounts.ulFrame = static_cast<uint32_t>(stIcount.frame);
    stCounts.ulOverrun = static_cast<uint32_t>(stIcount.overrun);
    stCounts.ulParity = static_cast<uint32_t>(stIcount.parity);
    stCounts.ulBufferOverrun = static_cast<uint32_t>(stIcount.buf_overrun);
    return true;
}
