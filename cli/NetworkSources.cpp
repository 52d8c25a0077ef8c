// SPDX-License-Identifier: BSD-2-Clause
// The network sources of korvalin-decode: a TCP/IP peer, an NTRIP caster's
// mountpoint, a receiver that connects to us, and UDP datagrams.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "LiveRun.h"
#include "NetAddress.h"
#include "NetSources.h"
#include "NtripClient.h"

namespace {

// The URL with the password from the environment where it gives none; false with
// one line on standard error (never the password).
bool TakeNtripUrl(const SNtripOptions& stOptions, SNtripUrl& stUrl) {
    std::string strError;
    if (!ParseNtripUrl(stOptions.strUrl, stUrl, strError)) {
        std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
        return false;
    }
    const char* pszPassword = std::getenv(kNtripPasswordVariable);
    if (!stUrl.strUser.empty() && stUrl.strPassword.empty() && pszPassword != nullptr) {
        stUrl.strPassword = pszPassword;
    }
    return true;
}

// Whether the mountpoint asks for our position: its STR line's NMEA flag. A
// table that cannot be read leaves the question open, and the position is sent.
bool MountWantsPosition(const SNtripUrl& stUrl, int iVersion) {
    std::string strTable;
    std::string strError;
    if (!FetchSourceTable(stUrl, iVersion, &InterruptFlag(), strTable, strError)) {
        return true;
    }
    for (const SStreamEntry& stEntry : ParseSourceTable(strTable)) {
        if (stEntry.strMount == stUrl.strMount) {
            return stEntry.bNmea;
        }
    }
    return true;
}

}  // namespace

int RunTcpSource(const STcpOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                 const SRecordViews& stViews, const SRunEnd& stEnd) {
    STcpClientOptions stClient;
    stClient.strHost = stOptions.strHost;
    stClient.usPort = static_cast<uint16_t>(stOptions.uPort);
    stClient.bReconnect = stOptions.bReconnect;
    return RunLive(std::make_unique<CTcpClientSource>(stClient), oOutput, stLogs, stViews, stEnd);
}

int RunNtripSource(const SNtripOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                   const SRecordViews& stViews, const SRunEnd& stEnd) {
    STcpClientOptions stClient;
    if (!TakeNtripUrl(stOptions, stClient.stNtrip)) {
        return kExitCannot;
    }
    stClient.bNtrip = true;
    stClient.strHost = stClient.stNtrip.strHost;
    stClient.usPort = stClient.stNtrip.usPort;
    stClient.iNtripVersion = stOptions.iVersion;
    stClient.bReconnect = stOptions.bReconnect;
    if (stOptions.bGga) {
        CatchInterrupts();
        stClient.bGga = MountWantsPosition(stClient.stNtrip, stOptions.iVersion);
        // Ctrl-C while the table was fetched ends the run before it connects.
        if (InterruptFlag() != 0) {
            ReleaseInterrupts();
            return kExitOk;
        }
        stClient.dLatitude = stOptions.dLatitude;
        stClient.dLongitude = stOptions.dLongitude;
        stClient.dHeight = stOptions.dHeight;
    }
    return RunLive(std::make_unique<CTcpClientSource>(stClient), oOutput, stLogs, stViews, stEnd);
}

int RunTcpServerSource(const SListenOptions& stOptions, CTextOutput& oOutput,
                       const SLogFiles& stLogs, const SRecordViews& stViews, const SRunEnd& stEnd) {
    return RunLive(std::make_unique<CTcpServerSource>(stOptions.strHost,
                                                      static_cast<uint16_t>(stOptions.uPort)),
                   oOutput, stLogs, stViews, stEnd);
}

int RunUdpSource(const SListenOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                 const SRecordViews& stViews, const SRunEnd& stEnd) {
    return RunLive(
        std::make_unique<CUdpSource>(stOptions.strHost, static_cast<uint16_t>(stOptions.uPort)),
        oOutput, stLogs, stViews, stEnd);
}

int PrintNtripTable(const std::string& strHost, unsigned uPort, int iVersion) {
    SNtripUrl stUrl;
    stUrl.strHost = strHost;
    stUrl.usPort = static_cast<uint16_t>(uPort);
    std::string strTable;
    std::string strError;
    CatchInterrupts();
    const bool bFetched = FetchSourceTable(stUrl, iVersion, &InterruptFlag(), strTable, strError);
    ReleaseInterrupts();
    if (!bFetched) {
        std::fprintf(stderr, "korvalin-decode: %s\n", strError.c_str());
        return kExitCannot;
    }
    const std::vector<SStreamEntry> astEntries = ParseSourceTable(strTable);
    std::fputs(FormatSourceTable(astEntries).c_str(), stdout);
    if (astEntries.empty()) {
        std::fprintf(stderr, "korvalin-decode: the caster %s lists no streams\n",
                     JoinHostPort(strHost, uPort).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}
