// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode: decodes BINEX from a recorded file or standard input into
// the text lines the Korvalin window shows.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "BinexDecoder.h"
#include "CommandLine.h"
#include "DecodeWorker.h"
#include "JsonLines.h"
#include "KorvalinVersion.h"
#include "LiveRun.h"
#include "NetAddress.h"
#include "NtripClient.h"
#include "RecordAssembler.h"
#include "RecordFraming.h"
#include "RecordSelection.h"
#include "RecordStats.h"
#include "RecordTable.h"
#include "SameFile.h"
#include "TextOutput.h"

namespace {

constexpr char kProgram[] = "korvalin-decode";

constexpr int kExitUsage = cmdline::kExitUsage;
constexpr size_t kSingleChunk = kMaxRecordLength;

struct SOptions {
    bool bSingleChunk = false;
    bool bShowValues = true;
    bool bUtf8 = true;
    bool bJson = false;
    bool bStats = false;
    bool bSelect = false;
    SRecordSelection stSelection;
    std::string strTextLog;
    std::string strBinLog;
    std::string strInput = "-";
    bool bSerial = false;
    SSerialOptions stSerial;
    bool bTcp = false;
    STcpOptions stTcp;
    bool bNtrip = false;
    SNtripOptions stNtrip;
    bool bNtripVersion = false;
    bool bNtripTable = false;
    STcpOptions stNtripTable;
    bool bTcpServer = false;
    bool bUdp = false;
    SListenOptions stListen;
    bool bReconnect = false;
    ETimestamps eTimestamps = ETimestamps::Local;
    SRunEnd stEnd;
};

void PrintUsage(FILE* pFile) {
    std::fputs(
        "usage: korvalin-decode [options] [--] [FILE|-]\n"
        "       korvalin-decode [options] --serial DEVICE [--baud N] [--databits N]\n"
        "                       [--parity none|odd|even|mark|space] [--stopbits 1|1.5|2]\n"
        "                       [--flow none|hardware|software]\n"
        "       korvalin-decode [options] --tcp HOST:PORT [--reconnect]\n"
        "       korvalin-decode [options] --ntrip ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNT\n"
        "                       [--ntrip-version 1|2] [--gga LAT,LON,HEIGHT] [--reconnect]\n"
        "       korvalin-decode [options] --tcp-server [ADDR:]PORT\n"
        "       korvalin-decode [options] --udp [ADDR:]PORT\n"
        "       korvalin-decode --ntrip-table HOST:PORT [--ntrip-version 1|2]\n"
        "Decodes BINEX records from FILE (or standard input), a serial device, a TCP/IP\n"
        "peer, an NTRIP caster, a receiver that connects to us, or UDP datagrams into text\n"
        "lines. Live sources run until the peer closes or Ctrl-C; nothing they deliver is\n"
        "lost, and bytes that form no record are reported. HOST is a name, an IPv4\n"
        "address or an IPv6 address in brackets ([::1]:5017).\n"
        "  --reconnect        --tcp and --ntrip: connect again 2 s after the connection ends\n"
        "  --ntrip-version N  NTRIP protocol 1 (ICY) or 2 (HTTP/1.1, the default)\n"
        "  --gga LAT,LON,HEIGHT  a position (degrees, metres) sent as NMEA GGA to a\n"
        "                     mountpoint whose source table entry asks for one\n"
        "  The NTRIP password may come from KORVALIN_NTRIP_PASSWORD instead of the URL.\n"
        "  --single-chunk     decode the first 1048576 bytes as one chunk, with no\n"
        "                     reassembly (the window's File source of earlier versions)\n"
        "  --json             write JSON Lines, one object per record or skipped stretch\n"
        "  --select KINDS     show only these record kinds, e.g. 0x7f-05,0x01: IDs in\n"
        "                     hex with 0x, decimal (127) or hex with a letter (7f), a\n"
        "                     sub-record in hex after '-'; --count counts only these\n"
        "  --stats            at the end (and on SIGUSR1) a summary on standard error:\n"
        "                     records per kind, check failures, bytes, epochs and gaps\n"
        "  --no-values        show record headers and checks, not the field values\n"
        "  --cp1252           write the lines' Windows-1252 bytes unchanged (default: UTF-8)\n"
        "  --text-log FILE    also write the lines to FILE, each ended by CR LF\n"
        "  --bin-log FILE     also write the decoded raw chunks to FILE\n"
        "  --timestamps FORM  the line before each chunk: local (9:5:7.042, the default),\n"
        "                     utc (9:5:7.042 UTC) or iso (2026-12-15T09:05:07.042Z)\n"
        "  --quiet            no timestamp lines\n"
        "  --count N          end after N records shown, damaged ones included\n"
        "  --until TIME       stop a live run at TIME, as Ctrl-C does: HH:MM[:SS] (local,\n"
        "                     the next such time) or YYYY-MM-DDTHH:MM:SS[Z] (Z: UTC)\n"
        "  -V, --version      show the version\n"
        "  -h, --help         show this text\n"
        "  --                 ends the options; a file named -x may be given as ./-x\n"
        "A value follows its option or is joined to it by '=' (--text-log=FILE); an option\n"
        "with a value may be given once.\n"
        "Serial defaults: 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control;\n"
        "the line settings go with --serial only, --single-chunk with a file only.\n"
        "Exit status: 0 when the input was decoded to its end, the peer closed the\n"
        "connection, or --count, --until, Ctrl-C or SIGTERM ended the run; 1 when a write\n"
        "failed, a log could not be opened, the connection was reset or failed, or the\n"
        "serial device went away; 2 for bad usage, an input that cannot be read, a device\n"
        "that cannot be opened, a connection that cannot be made, an NTRIP request the\n"
        "caster refused (unauthorized, mountpoint not found), a peer that is no NTRIP\n"
        "caster, or a log that another run is writing. Input in which no record was\n"
        "found at all is said so on standard error; the status stays as it is.\n",
        pFile);
}

using cmdline::ParseNumber;

bool OneOf(const std::string& strValue, std::initializer_list<const char*> apszChoices) {
    for (const char* pszChoice : apszChoices) {
        if (strValue == pszChoice) {
            return true;
        }
    }
    return false;
}

// HOST:PORT or [IPV6]:PORT, the port in decimal digits alone.
bool ParseHostPort(const std::string& strValue, STcpOptions& stTcp) {
    uint16_t usPort = 0;
    if (!::ParseHostPort(strValue, false, stTcp.strHost, usPort)) {
        return false;
    }
    stTcp.uPort = usPort;
    return true;
}

// [ADDR:]PORT to listen on; port 0 takes any free port.
bool ParseListen(const std::string& strValue, SListenOptions& stListen) {
    uint16_t usPort = 0;
    if (!::ParseHostPort(strValue, true, stListen.strHost, usPort)) {
        return false;
    }
    stListen.uPort = usPort;
    return true;
}

// The hex digits of a number, after its 0x if it has one (bPrefixed): 1 to nMaxDigits.
bool NumberDigits(const std::string& strText, size_t nMaxDigits, std::string& strDigits,
                  bool& bPrefixed) {
    bPrefixed = strText.size() > 2 && strText[0] == '0' && (strText[1] | 0x20) == 'x';
    strDigits = bPrefixed ? strText.substr(2) : strText;
    return !strDigits.empty() && strDigits.size() <= nMaxDigits &&
           strDigits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A record ID of --select: 0x7f (hex), 127 (decimal, digits alone) or 7f (hex
// without 0x: a form with a letter a-f cannot be decimal, and earlier versions
// read it so). Record IDs are at most 29 bits wide.
bool ParseRecordId(const std::string& strText, uint32_t& ulRecordID) {
    std::string strDigits;
    bool bPrefixed = false;
    if (!NumberDigits(strText, 9, strDigits, bPrefixed)) {
        return false;
    }
    const bool bDecimal =
        !bPrefixed && strDigits.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long ulValue = std::strtoul(strDigits.c_str(), nullptr, bDecimal ? 10 : 16);
    if (ulValue >= (1UL << 29)) {
        return false;
    }
    ulRecordID = static_cast<uint32_t>(ulValue);
    return true;
}

// A sub-record after '-': always hex, as the kinds are named (0x7f-05), 0x allowed.
bool ParseSubrecord(const std::string& strText, int& iSubrecord) {
    std::string strDigits;
    bool bPrefixed = false;
    if (!NumberDigits(strText, 2, strDigits, bPrefixed)) {
        return false;
    }
    iSubrecord = static_cast<int>(std::strtoul(strDigits.c_str(), nullptr, 16));
    return true;
}

// Whether a decoder reads the kind: an ID of the record table, or one of its sub-records.
bool IsKnownKind(uint32_t ulRecordID, int iSubrecord) {
    if (iSubrecord == SRecordSelection::kAnySubrecord) {
        return FindRecordKind(ulRecordID) != nullptr;
    }
    return HasSubrecords(ulRecordID) && SubrecordKindName(ulRecordID, iSubrecord) != nullptr;
}

// The kinds --select knows, for its message: "0x00, 0x01, 0x01-00, ...".
std::string KnownKinds() {
    std::string strKinds;
    char szLabel[16];
    for (size_t i = 0; i < g_nRecordKinds; ++i) {
        const uint32_t ulRecordID = g_astRecordKinds[i].ulRecordID;
        RecordKindLabel(ulRecordID, -1, szLabel, sizeof szLabel);
        strKinds += (strKinds.empty() ? "" : ", ") + std::string(szLabel);
        for (size_t j = 0; j < g_nSubrecordKinds; ++j) {
            const SSubrecordKind& stKind = g_astSubrecordKinds[j];
            if (stKind.ulRecordID == ulRecordID && stKind.iSubrecord >= 0) {
                RecordKindLabel(ulRecordID, stKind.iSubrecord, szLabel, sizeof szLabel);
                strKinds += ", " + std::string(szLabel);
            }
        }
    }
    return strKinds;
}

// --select KINDS, comma-separated; a usage error's status (with its line said) or -1.
int ParseSelection(const std::string& strValue, SRecordSelection& stSelection) {
    SRecordSelection stParsed;
    size_t nStart = 0;
    while (true) {
        const size_t nComma = strValue.find(',', nStart);
        const std::string strItem = strValue.substr(nStart, nComma - nStart);
        const size_t nDash = strItem.find('-');
        SRecordSelection::SKind stKind{0, SRecordSelection::kAnySubrecord};
        if (stParsed.nKinds == SRecordSelection::kMaxKinds ||
            !ParseRecordId(strItem.substr(0, nDash), stKind.ulRecordID) ||
            (nDash != std::string::npos &&
             !ParseSubrecord(strItem.substr(nDash + 1), stKind.iSubrecord))) {
            return cmdline::UsageError(kProgram,
                                       "--select needs record kinds such as 0x7f-05,0x01 or "
                                       "127-05,1 (IDs in hex with 0x or in decimal)");
        }
        if (!IsKnownKind(stKind.ulRecordID, stKind.iSubrecord)) {
            return cmdline::UsageError(kProgram, "--select: no decoder reads the record kind '" +
                                                     strItem + "'; the kinds are " + KnownKinds());
        }
        stParsed.astKinds[stParsed.nKinds++] = stKind;
        if (nComma == std::string::npos) {
            break;
        }
        nStart = nComma + 1;
    }
    stSelection = stParsed;
    return -1;
}

// Two digits from strValue[nAt] on, at most iMax.
bool TwoDigits(const std::string& strValue, size_t nAt, int iMax, int& iValue) {
    long lValue = 0;
    if (nAt + 2 > strValue.size() || !ParseNumber(strValue.substr(nAt, 2), 0, iMax, lValue)) {
        return false;
    }
    iValue = static_cast<int>(lValue);
    return true;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// HH:MM[:SS], local, the next such time; or YYYY-MM-DDTHH:MM:SS[Z], local or UTC,
// still ahead. The wall-clock time in ms since 1970.
bool ParseUntil(const std::string& strValue, int64_t& i64Ms) {
    const time_t tNow = std::time(nullptr);
    tm stTime{};
    const bool bIso = strValue.size() >= 19 && strValue[10] == 'T';
    const size_t nClock = bIso ? 11 : 0;
    const size_t nEnd = strValue.size();
    const bool bUtc = bIso && nEnd == 20 && strValue[19] == 'Z';
    if (bIso) {
        long lYear = 0;
        if ((nEnd != 19 && !bUtc) || !ParseNumber(strValue.substr(0, 4), 1970, 9999, lYear) ||
            strValue[4] != '-' || !TwoDigits(strValue, 5, 12, stTime.tm_mon) ||
            strValue[7] != '-' || !TwoDigits(strValue, 8, 31, stTime.tm_mday) ||
            stTime.tm_mon == 0 || stTime.tm_mday == 0 || strValue[nClock + 5] != ':') {
            return false;
        }
        stTime.tm_year = static_cast<int>(lYear) - 1900;
        stTime.tm_mon -= 1;
    } else {
        if (nEnd != 5 && (nEnd != 8 || strValue[5] != ':')) {
            return false;
        }
        localtime_r(&tNow, &stTime);
        stTime.tm_sec = 0;
    }
    if (!TwoDigits(strValue, nClock, 23, stTime.tm_hour) || strValue[nClock + 2] != ':' ||
        !TwoDigits(strValue, nClock + 3, 59, stTime.tm_min) ||
        (nEnd > nClock + 5 && !TwoDigits(strValue, nClock + 6, 59, stTime.tm_sec))) {
        return false;
    }
    const int iDay = stTime.tm_mday;
    stTime.tm_isdst = -1;
    time_t tUntil = bUtc ? timegm(&stTime) : mktime(&stTime);
    if (tUntil == -1 || (bIso && stTime.tm_mday != iDay)) {
        return false;  // no such day (a 31 April)
    }
    if (!bIso && tUntil <= tNow) {
        // Past today: tomorrow.
        localtime_r(&tUntil, &stTime);
        stTime.tm_mday += 1;
        stTime.tm_isdst = -1;
        tUntil = mktime(&stTime);
    }
    i64Ms = static_cast<int64_t>(tUntil) * 1000;
    return i64Ms > NowMs();
}

// Says, before anything is opened, that a log would write into the other log or
// into the serial device. The input file is checked once it is open.
int CheckLogs(const SOptions& stOptions) {
    if (!stOptions.strTextLog.empty() && !stOptions.strBinLog.empty() &&
        IsSameFile(stOptions.strTextLog, stOptions.strBinLog)) {
        std::fprintf(stderr, "%s: the text log '%s' and the binary log '%s' are the same file\n",
                     kProgram, stOptions.strTextLog.c_str(), stOptions.strBinLog.c_str());
        return kExitUsage;
    }
    for (const std::string* pstrLog : {&stOptions.strTextLog, &stOptions.strBinLog}) {
        if (stOptions.bSerial && !pstrLog->empty() &&
            IsSameFile(*pstrLog, stOptions.stSerial.strDevice)) {
            std::fprintf(stderr, "%s: the log '%s' is the input itself\n", kProgram,
                         pstrLog->c_str());
            return kExitUsage;
        }
    }
    return -1;
}

// Returns -1 when the options are fine, else the exit status.
int ParseOptions(int argc, char** argv, SOptions& stOptions) {
    bool bHaveInput = false;
    std::string strLineSetting;  // the first serial line setting given
    cmdline::COptionWalker oArgs(argc, argv, kProgram, KORVALIN_VERSION, &PrintUsage);
    while (oArgs.Next()) {
        const std::string& strArg = oArgs.Arg();
        if (strLineSetting.empty() && !oArgs.IsOperand() &&
            OneOf(strArg, {"--baud", "--databits", "--parity", "--stopbits", "--flow"})) {
            strLineSetting = strArg;
        }
        if (oArgs.IsOperand()) {
            if (bHaveInput) {
                return cmdline::UsageError(kProgram, "only one input may be given");
            }
            stOptions.strInput = strArg;
            bHaveInput = true;
        } else if (strArg == "--single-chunk") {
            stOptions.bSingleChunk = true;
        } else if (strArg == "--json") {
            stOptions.bJson = true;
        } else if (strArg == "--stats") {
            stOptions.bStats = true;
        } else if (strArg == "--select") {
            std::string strValue;
            if (!oArgs.Value(strValue)) {
                return cmdline::UsageError(kProgram,
                                           "--select needs record kinds such as 0x7f-05,0x01 or "
                                           "127-05,1 (IDs in hex with 0x or in decimal)");
            }
            if (const int iStatus = ParseSelection(strValue, stOptions.stSelection); iStatus >= 0) {
                return iStatus;
            }
            stOptions.bSelect = true;
        } else if (strArg == "--no-values") {
            stOptions.bShowValues = false;
        } else if (strArg == "--cp1252") {
            stOptions.bUtf8 = false;
        } else if (strArg == "--text-log") {
            if (!oArgs.NameValue(stOptions.strTextLog)) {
                return cmdline::UsageError(kProgram,
                                           "--text-log needs a file name (./-x for one named -x)");
            }
        } else if (strArg == "--bin-log") {
            if (!oArgs.NameValue(stOptions.strBinLog)) {
                return cmdline::UsageError(kProgram,
                                           "--bin-log needs a file name (./-x for one named -x)");
            }
        } else if (strArg == "--serial") {
            if (!oArgs.NameValue(stOptions.stSerial.strDevice)) {
                return cmdline::UsageError(kProgram, "--serial needs a device");
            }
            stOptions.bSerial = true;
        } else if (strArg == "--baud") {
            std::string strValue;
            if (!oArgs.Value(strValue) ||
                !ParseNumber(strValue, 1, 4000000, stOptions.stSerial.lBaudrate)) {
                return cmdline::UsageError(kProgram, "--baud needs a rate in bits per second");
            }
        } else if (strArg == "--databits") {
            std::string strValue;
            long lBits = 0;
            if (!oArgs.Value(strValue) || !ParseNumber(strValue, 5, 8, lBits)) {
                return cmdline::UsageError(kProgram, "--databits needs 5, 6, 7 or 8");
            }
            stOptions.stSerial.iDatabits = static_cast<int>(lBits);
        } else if (strArg == "--parity") {
            if (!oArgs.Value(stOptions.stSerial.strParity) ||
                !OneOf(stOptions.stSerial.strParity, {"none", "odd", "even", "mark", "space"})) {
                return cmdline::UsageError(kProgram,
                                           "--parity needs none, odd, even, mark or space");
            }
        } else if (strArg == "--stopbits") {
            if (!oArgs.Value(stOptions.stSerial.strStopbits) ||
                !OneOf(stOptions.stSerial.strStopbits, {"1", "1.5", "2"})) {
                return cmdline::UsageError(kProgram, "--stopbits needs 1, 1.5 or 2");
            }
        } else if (strArg == "--flow") {
            if (!oArgs.Value(stOptions.stSerial.strFlow) ||
                !OneOf(stOptions.stSerial.strFlow, {"none", "hardware", "software"})) {
                return cmdline::UsageError(kProgram, "--flow needs none, hardware or software");
            }
        } else if (strArg == "--timestamps") {
            std::string strValue;
            if (!oArgs.Value(strValue) || !OneOf(strValue, {"local", "utc", "iso"})) {
                return cmdline::UsageError(kProgram, "--timestamps needs local, utc or iso");
            }
            stOptions.eTimestamps = strValue == "local" ? ETimestamps::Local
                                    : strValue == "utc" ? ETimestamps::Utc
                                                        : ETimestamps::Iso;
        } else if (strArg == "--quiet") {
            stOptions.eTimestamps = ETimestamps::None;
        } else if (strArg == "--count") {
            std::string strValue;
            long lRecords = 0;
            if (!oArgs.Value(strValue) || !ParseNumber(strValue, 1, LONG_MAX, lRecords)) {
                return cmdline::UsageError(kProgram, "--count needs a number of records from 1");
            }
            stOptions.stEnd.ui64Records = static_cast<uint64_t>(lRecords);
        } else if (strArg == "--until") {
            std::string strValue;
            if (!oArgs.Value(strValue) || !ParseUntil(strValue, stOptions.stEnd.i64UntilMs)) {
                return cmdline::UsageError(
                    kProgram, "--until needs a time ahead: HH:MM[:SS] or YYYY-MM-DDTHH:MM:SS[Z]");
            }
        } else if (strArg == "--tcp") {
            std::string strValue;
            if (!oArgs.NameValue(strValue) || !ParseHostPort(strValue, stOptions.stTcp)) {
                return cmdline::UsageError(kProgram,
                                           "--tcp needs HOST:PORT with a port from 1 to 65535");
            }
            stOptions.bTcp = true;
        } else if (strArg == "--ntrip") {
            std::string strError;
            SNtripUrl stUrl;
            if (!oArgs.NameValue(stOptions.stNtrip.strUrl) ||
                !ParseNtripUrl(stOptions.stNtrip.strUrl, stUrl, strError)) {
                return cmdline::UsageError(
                    kProgram, "--ntrip needs ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNT");
            }
            stOptions.bNtrip = true;
        } else if (strArg == "--ntrip-version") {
            std::string strValue;
            if (!oArgs.Value(strValue) || !OneOf(strValue, {"1", "2"})) {
                return cmdline::UsageError(kProgram, "--ntrip-version needs 1 or 2");
            }
            stOptions.stNtrip.iVersion = strValue == "1" ? 1 : 2;
            stOptions.bNtripVersion = true;
        } else if (strArg == "--ntrip-table") {
            std::string strValue;
            if (!oArgs.NameValue(strValue) || !ParseHostPort(strValue, stOptions.stNtripTable)) {
                return cmdline::UsageError(
                    kProgram, "--ntrip-table needs HOST:PORT with a port from 1 to 65535");
            }
            stOptions.bNtripTable = true;
        } else if (strArg == "--gga") {
            std::string strValue;
            if (!oArgs.Value(strValue) ||
                !ParsePosition(strValue, stOptions.stNtrip.dLatitude, stOptions.stNtrip.dLongitude,
                               stOptions.stNtrip.dHeight)) {
                return cmdline::UsageError(kProgram,
                                           "--gga needs LAT,LON,HEIGHT in degrees and metres");
            }
            stOptions.stNtrip.bGga = true;
        } else if (strArg == "--tcp-server" || strArg == "--udp") {
            const bool bServer = strArg == "--tcp-server";
            std::string strValue;
            if (stOptions.bTcpServer || stOptions.bUdp) {
                return cmdline::UsageError(kProgram, "give one of --tcp-server and --udp");
            }
            if (!oArgs.NameValue(strValue) || !ParseListen(strValue, stOptions.stListen)) {
                return cmdline::UsageError(
                    kProgram, strArg + " needs [ADDR:]PORT with a port from 0 to 65535");
            }
            (bServer ? stOptions.bTcpServer : stOptions.bUdp) = true;
        } else if (strArg == "--reconnect") {
            stOptions.bReconnect = true;
        } else {
            return oArgs.Unknown();
        }
    }
    if (oArgs.ExitStatus() >= 0) {
        return oArgs.ExitStatus();
    }
    const bool bNetwork =
        stOptions.bTcp || stOptions.bNtrip || stOptions.bTcpServer || stOptions.bUdp;
    if (stOptions.bSerial + stOptions.bTcp + stOptions.bNtrip + stOptions.bNtripTable +
            stOptions.bTcpServer + stOptions.bUdp + bHaveInput >
        1) {
        return cmdline::UsageError(kProgram,
                                   "give one source: a file, --serial, --tcp, --ntrip, "
                                   "--ntrip-table, --tcp-server or --udp");
    }
    if (stOptions.bSingleChunk && (stOptions.bSerial || bNetwork)) {
        return cmdline::UsageError(kProgram, "--single-chunk is for files");
    }
    if (stOptions.bReconnect && !stOptions.bTcp && !stOptions.bNtrip) {
        return cmdline::UsageError(kProgram, "--reconnect goes with --tcp or --ntrip");
    }
    if (stOptions.bNtripVersion && !stOptions.bNtrip && !stOptions.bNtripTable) {
        return cmdline::UsageError(kProgram, "--ntrip-version goes with --ntrip or --ntrip-table");
    }
    if (stOptions.stNtrip.bGga && !stOptions.bNtrip) {
        return cmdline::UsageError(kProgram, "--gga goes with --ntrip");
    }
    stOptions.stTcp.bReconnect = stOptions.bReconnect;
    stOptions.stNtrip.bReconnect = stOptions.bReconnect;
    if (!strLineSetting.empty() && !stOptions.bSerial) {
        return cmdline::UsageError(kProgram, strLineSetting + " goes with --serial");
    }
    if (stOptions.bSingleChunk &&
        (stOptions.stEnd.ui64Records != 0 || stOptions.stEnd.i64UntilMs != 0)) {
        return cmdline::UsageError(kProgram,
                                   "--count and --until need whole records, "
                                   "not --single-chunk");
    }
    return CheckLogs(stOptions);
}

// Reads into pbyBuffer, retrying after signals; -1 on error with errno set.
ssize_t ReadSome(int hFile, uint8_t* pbyBuffer, size_t nSize) {
    while (true) {
        const ssize_t nRead = ::read(hFile, pbyBuffer, nSize);
        if (nRead >= 0 || errno != EINTR) {
            return nRead;
        }
    }
}

int ReadError(const SOptions& stOptions) {
    std::fprintf(stderr, "korvalin-decode: cannot read '%s': %s\n", stOptions.strInput.c_str(),
                 std::strerror(errno));
    return kExitUsage;
}

// A log must never replace the input it is made from.
bool LogNamesInput(const std::string& strLog, int hInput) {
    return !strLog.empty() && NamesOpenFile(strLog, hInput);
}

// Waits for input on a pipe or terminal; false when nothing came within iMs.
bool InputArrives(int hInput, int iMs) {
    pollfd stPoll{hInput, POLLIN, 0};
    const int iReady = ::poll(&stPoll, 1, iMs);
    // An error is left for the read to report; an interrupt is seen by the caller.
    return iReady > 0 || (iReady < 0 && errno != EINTR);
}

// The first 1048576 bytes, as one chunk, the way the File source hands a file over.
int DecodeSingleChunk(int hInput, const SOptions& stOptions, CBinexDecoder& oDecoder) {
    const std::atomic<int>& bInterrupted = InterruptFlag();
    std::unique_ptr<uint8_t[]> pbyChunk(new uint8_t[kSingleChunk]);
    size_t nHeld = 0;
    while (nHeld < kSingleChunk && bInterrupted == 0) {
        const ssize_t nRead = ReadSome(hInput, pbyChunk.get() + nHeld, kSingleChunk - nHeld);
        if (nRead < 0) {
            return ReadError(stOptions);
        }
        if (nRead == 0) {
            break;
        }
        nHeld += static_cast<size_t>(nRead);
    }
    if (nHeld > 0) {
        oDecoder.Decode(pbyChunk.get(), static_cast<uint32_t>(nHeld));
    }
    return 0;
}

// Record by record through the record assembler, to the end of the input or an interrupt.
int DecodeStream(int hInput, bool bWaitsForInput, const SOptions& stOptions,
                 CBinexDecoder& oDecoder, CTextOutput& oOutput, CLineOutput& oNotes,
                 const CRecordStats* pStats) {
    const std::atomic<int>& bInterrupted = InterruptFlag();
    int iStatus = 0;
    CRecordAssembler oStream(oDecoder, oNotes);
    oStream.SetRecordLimit(stOptions.stEnd.ui64Records);
    const SLogFiles stLogs{stOptions.strTextLog, stOptions.strBinLog};
    auto tLastFlush = std::chrono::steady_clock::now();
    while (bInterrupted == 0 && !oStream.RecordLimitReached()) {
        // From a pipe, what has been decided is shown within a moment.
        const auto tNow = std::chrono::steady_clock::now();
        if (bWaitsForInput && tNow - tLastFlush >= std::chrono::milliseconds(kSettleQuietMs)) {
            oStream.Flush();
            tLastFlush = tNow;
        }
        size_t nSpace = 0;
        uint8_t* pbySpace = oStream.InputSpace(nSpace);
        // Lines already decoded are shown before the input may block.
        if (!oOutput.Flush()) {
            break;
        }
        // A log that fails is said at once; the run goes on without it.
        CheckLogs(stLogs);
        if (pStats != nullptr && TakeStatsRequest()) {
            pStats->Print(stderr);
        }
        // A pipe that pauses has its last record shown without waiting for the next.
        if (bWaitsForInput && !InputArrives(hInput, static_cast<int>(kSettleQuietMs))) {
            oStream.Settle();
            continue;
        }
        const ssize_t nRead = ReadSome(hInput, pbySpace, nSpace);
        if (nRead < 0) {
            iStatus = ReadError(stOptions);
            break;
        }
        if (nRead == 0) {
            break;
        }
        oStream.CommitInput(static_cast<size_t>(nRead));
    }
    oStream.Finish();
    if (iStatus == 0 && oStream.DecodedChunks() == 0) {
        ReportNoRecord(oStream.InputBytes(), false);
    }
    return iStatus;
}

}  // namespace

int main(int argc, char** argv) {
    SOptions stOptions;
    if (const int iUsageStatus = ParseOptions(argc, argv, stOptions); iUsageStatus >= 0) {
        return iUsageStatus;
    }
    const SLogFiles stLogs{stOptions.strTextLog, stOptions.strBinLog};

    g_oDecoder.SetTimestamps(stOptions.eTimestamps);
    CRecordStats oStats;
    SRecordViews stViews;
    stViews.bJson = stOptions.bJson;
    stViews.pstSelection = stOptions.bSelect ? &stOptions.stSelection : nullptr;
    stViews.pStats = stOptions.bStats ? &oStats : nullptr;
    if (stOptions.bNtripTable) {
        return PrintNtripTable(stOptions.stNtripTable.strHost, stOptions.stNtripTable.uPort,
                               stOptions.stNtrip.iVersion);
    }
    if (stOptions.bSerial || stOptions.bTcp || stOptions.bNtrip || stOptions.bTcpServer ||
        stOptions.bUdp) {
        CTextOutput oOutput(STDOUT_FILENO, stOptions.bUtf8);
        g_oDecoder.SetShowValues(stOptions.bShowValues ? 1 : 0);
        const SRunEnd& stEnd = stOptions.stEnd;
        int iStatus = kExitOk;
        if (stOptions.bSerial) {
            iStatus = RunSerialSource(stOptions.stSerial, oOutput, stLogs, stViews, stEnd);
        } else if (stOptions.bTcp) {
            iStatus = RunTcpSource(stOptions.stTcp, oOutput, stLogs, stViews, stEnd);
        } else if (stOptions.bNtrip) {
            iStatus = RunNtripSource(stOptions.stNtrip, oOutput, stLogs, stViews, stEnd);
        } else if (stOptions.bTcpServer) {
            iStatus = RunTcpServerSource(stOptions.stListen, oOutput, stLogs, stViews, stEnd);
        } else {
            iStatus = RunUdpSource(stOptions.stListen, oOutput, stLogs, stViews, stEnd);
        }
        if (stOptions.bStats) {
            oStats.Print(stderr);
        }
        return iStatus;
    }

    int hInput = STDIN_FILENO;
    if (stOptions.strInput != "-") {
        hInput = ::open(stOptions.strInput.c_str(), O_RDONLY | O_CLOEXEC);
        if (hInput < 0) {
            return ReadError(stOptions);
        }
    }
    for (const std::string* pstrLog : {&stLogs.strTextLog, &stLogs.strBinLog}) {
        if (LogNamesInput(*pstrLog, hInput)) {
            std::fprintf(stderr, "korvalin-decode: the log '%s' is the input itself\n",
                         pstrLog->c_str());
            return kExitUsage;
        }
    }
    struct stat stInput {};
    const bool bWaitsForInput = ::fstat(hInput, &stInput) == 0 && !S_ISREG(stInput.st_mode);
    if (stOptions.stEnd.i64UntilMs != 0 && !bWaitsForInput) {
        std::fprintf(stderr,
                     "korvalin-decode: --until is for input that arrives: a file has no "
                     "arrival time\n");
        if (hInput != STDIN_FILENO) {
            ::close(hInput);
        }
        return kExitUsage;
    }

    CTextOutput oOutput(STDOUT_FILENO, stOptions.bUtf8);
    CBinexDecoder& oDecoder = g_oDecoder;
    // JSON Lines stand in for the text: the skip notes are JSON objects too.
    CNoLineOutput oNoLines;
    std::optional<CJsonLines> oJson;
    CRecordListeners oListeners;
    if (stOptions.bJson) {
        oListeners.Add(&oJson.emplace(oOutput));
    } else {
        oDecoder.SetOutputDialog(&oOutput);
    }
    if (stOptions.bStats) {
        oListeners.Add(&oStats);
    }
    oDecoder.SetRecordListener(oListeners.Single());
    oDecoder.SetSelection(stViews.pstSelection);
    CLineOutput& oNotes = stOptions.bJson ? static_cast<CLineOutput&>(oNoLines) : oOutput;
    oDecoder.SetShowValues(stOptions.bShowValues ? 1 : 0);
    if (const int iLogStatus = OpenLogs(stLogs); iLogStatus != kExitOk) {
        CloseLogs(SLogFiles{});
        return iLogStatus;
    }
    CatchInterrupts();
    oOutput.WatchInterrupt(&InterruptFlag());
    // From a pipe, --until stops the run as Ctrl-C does.
    const CStopTimer oStopTimer(stOptions.stEnd.i64UntilMs);

    const int iStatus = stOptions.bSingleChunk
                            ? DecodeSingleChunk(hInput, stOptions, oDecoder)
                            : DecodeStream(hInput, bWaitsForInput, stOptions, oDecoder, oOutput,
                                           oNotes, stViews.pStats);

    int iResult = iStatus;
    if (!CloseLogs(stLogs) && iResult == 0) {
        iResult = kExitFailed;
    }
    oDecoder.SetOutputDialog(nullptr);
    oDecoder.SetRecordListener(nullptr);
    oDecoder.SetSelection(nullptr);
    if (stOptions.bStats) {
        oStats.Print(stderr);
    }
    if (hInput != STDIN_FILENO) {
        ::close(hInput);
    }
    if (!oOutput.Flush() && iResult == 0) {
        std::fprintf(stderr, "korvalin-decode: cannot write the output: %s\n",
                     std::strerror(errno));
        iResult = kExitFailed;
    }
    // Until the output is written, an interrupt still ends a blocked write.
    ReportDroppedOutput(oOutput);
    ReleaseInterrupts();
    return iResult;
}
