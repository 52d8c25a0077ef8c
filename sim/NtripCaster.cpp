// SPDX-License-Identifier: BSD-2-Clause
#include "NtripCaster.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool EqualsNoCase(std::string_view svA, std::string_view svB) {
    if (svA.size() != svB.size()) {
        return false;
    }
    for (size_t i = 0; i < svA.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(svA[i])) !=
            std::tolower(static_cast<unsigned char>(svB[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view sv) {
    while (!sv.empty() && (sv.front() == ' ' || sv.front() == '\t')) {
        sv.remove_prefix(1);
    }
    while (!sv.empty() && (sv.back() == ' ' || sv.back() == '\t' || sv.back() == '\r')) {
        sv.remove_suffix(1);
    }
    return sv;
}

std::string HttpReply(const char* pszStatus, const SCasterSetup& stSetup, const char* pszType,
                      const std::string& strBody, const std::string& strMore = {}) {
    return std::string("HTTP/1.1 ") + pszStatus +
           "\r\nNtrip-Version: Ntrip/2.0\r\nServer: " + stSetup.strServer + "\r\n" + strMore +
           "Content-Type: " + pszType + "\r\nContent-Length: " + std::to_string(strBody.size()) +
           "\r\nConnection: close\r\n\r\n" + strBody;
}

}  // namespace

std::string CasterFullReply(bool bVersion2, const SCasterSetup& stSetup, int iMaxClients) {
    const std::string strBody = "korvalin-sim serves " + std::to_string(iMaxClients) +
                                " clients at most (--max-clients), and that many are "
                                "connected\r\n";
    if (bVersion2) {
        return HttpReply("503 Service Unavailable", stSetup, "text/plain", strBody);
    }
    return "HTTP/1.0 503 Service Unavailable\r\nServer: " + stSetup.strServer +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(strBody.size()) +
           "\r\n\r\n" + strBody;
}

std::string Base64(std::string_view svText) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    for (size_t i = 0; i < svText.size(); i += 3) {
        uint32_t ulBits = static_cast<uint32_t>(static_cast<unsigned char>(svText[i])) << 16;
        if (i + 1 < svText.size()) {
            ulBits |= static_cast<uint32_t>(static_cast<unsigned char>(svText[i + 1])) << 8;
        }
        if (i + 2 < svText.size()) {
            ulBits |= static_cast<unsigned char>(svText[i + 2]);
        }
        strOut += kAlphabet[(ulBits >> 18) & 63];
        strOut += kAlphabet[(ulBits >> 12) & 63];
        strOut += i + 1 < svText.size() ? kAlphabet[(ulBits >> 6) & 63] : '=';
        strOut += i + 2 < svText.size() ? kAlphabet[ulBits & 63] : '=';
    }
    return strOut;
}

std::string SourceTableEntry(const std::string& strMount, uint8_t byGnssMask, bool bPassword,
                             double dLatitudeDeg, double dLongitudeDeg) {
    static const char* const apszSystems[] = {"GPS", "GLO", "GAL", "BDS"};
    std::string strSystems;
    int iSystems = 0;
    for (int i = 0; i < 4; ++i) {
        if (byGnssMask == 0 ? i == 0 : ((byGnssMask >> i) & 1) != 0) {
            strSystems += (strSystems.empty() ? "" : "+") + std::string(apszSystems[i]);
            ++iSystems;
        }
    }
    // Bit rates measured from the simulator's streams, rounded up.
    const int iBitrate = byGnssMask == 0 ? 1700 : 2400 * iSystems;
    char szPosition[64];
    std::snprintf(szPosition, sizeof szPosition, "%.2f;%.2f", dLatitudeDeg, dLongitudeDeg);
    return "STR;" + strMount + ";Wettzell;BINEX;0x00,0x01,0x7d,0x7e,0x7f;2;" + strSystems +
           ";korvalin-sim;DEU;" + szPosition + ";0;0;korvalin-sim;none;" + (bPassword ? "B" : "N") +
           ";N;" + std::to_string(iBitrate) + ";simulated receiver\r\n";
}

bool ParseCasterAddress(const std::string& strValue, unsigned& uPort, std::string& strMount) {
    const size_t nSlash = strValue.find('/');
    if (nSlash == 0 || nSlash == std::string::npos || nSlash > 5 || nSlash + 1 >= strValue.size() ||
        strValue.size() - nSlash - 1 > 100) {
        return false;
    }
    unsigned long ulPort = 0;
    for (size_t i = 0; i < nSlash; ++i) {
        if (strValue[i] < '0' || strValue[i] > '9') {
            return false;
        }
        ulPort = ulPort * 10 + static_cast<unsigned long>(strValue[i] - '0');
    }
    if (ulPort > 65535) {
        return false;
    }
    // Mountpoints are plain names: they stand in a request line and in the source table.
    for (size_t i = nSlash + 1; i < strValue.size(); ++i) {
        const char ch = strValue[i];
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '-' || ch == '_' || ch == '.')) {
            return false;
        }
    }
    uPort = static_cast<unsigned>(ulPort);
    strMount = strValue.substr(nSlash + 1);
    return true;
}

ENtripAnswer AnswerNtripRequest(std::string_view svRequest, const SCasterSetup& stSetup,
                                std::string& strReply, bool& bChunked) {
    size_t nEnd = svRequest.find("\r\n\r\n");
    if (nEnd == std::string_view::npos) {
        nEnd = svRequest.find("\n\n");  // a client that ends its lines with LF alone
        if (nEnd == std::string_view::npos) {
            return ENtripAnswer::kIncomplete;
        }
    }
    std::string_view svHead = svRequest.substr(0, nEnd);
    const size_t nLineEnd = std::min(svHead.find('\n'), svHead.size());
    const std::string_view svRequestLine = Trim(svHead.substr(0, nLineEnd));
    svHead.remove_prefix(std::min(nLineEnd + 1, svHead.size()));

    bool bVersion2 = false;
    std::string_view svAuthorization;
    while (!svHead.empty()) {
        const size_t nNext = std::min(svHead.find('\n'), svHead.size());
        const std::string_view svLine = svHead.substr(0, nNext);
        svHead.remove_prefix(std::min(nNext + 1, svHead.size()));
        const size_t nColon = svLine.find(':');
        if (nColon == std::string_view::npos) {
            continue;
        }
        const std::string_view svName = Trim(svLine.substr(0, nColon));
        const std::string_view svValue = Trim(svLine.substr(nColon + 1));
        if (EqualsNoCase(svName, "Ntrip-Version")) {
            bVersion2 = svValue.find("Ntrip/2") != std::string_view::npos;
        } else if (EqualsNoCase(svName, "Authorization")) {
            svAuthorization = svValue;
        }
    }

    bChunked = false;
    // "GET /MOUNT HTTP/1.x"
    const size_t nSpace = svRequestLine.find(' ');
    const size_t nSecond =
        svRequestLine.find(' ', nSpace == std::string_view::npos ? 0 : nSpace + 1);
    if (nSpace == std::string_view::npos || nSecond == std::string_view::npos ||
        svRequestLine.substr(0, nSpace) != "GET" || svRequestLine[nSpace + 1] != '/') {
        strReply = bVersion2 ? HttpReply("400 Bad Request", stSetup, "text/plain",
                                         "korvalin-sim serves GET requests only\r\n")
                             : "HTTP/1.0 400 Bad Request\r\n\r\n";
        return ENtripAnswer::kClose;
    }
    const std::string_view svMount = svRequestLine.substr(nSpace + 2, nSecond - nSpace - 2);

    if (svMount != stSetup.strMount) {
        // The source table answers "/" and every mountpoint the caster does not have.
        if (bVersion2) {
            strReply = HttpReply("200 OK", stSetup, "gnss/sourcetable",
                                 stSetup.strSourceTable + "ENDSOURCETABLE\r\n");
        } else {
            const std::string strBody = stSetup.strSourceTable + "ENDSOURCETABLE\r\n";
            strReply = "SOURCETABLE 200 OK\r\nServer: " + stSetup.strServer +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " +
                       std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
        }
        return ENtripAnswer::kClose;
    }

    if (!stSetup.strCredentials.empty()) {
        const size_t nScheme = svAuthorization.find(' ');
        const bool bGood = nScheme != std::string_view::npos &&
                           EqualsNoCase(svAuthorization.substr(0, nScheme), "Basic") &&
                           Trim(svAuthorization.substr(nScheme + 1)) == stSetup.strCredentials;
        if (!bGood) {
            // A version 1.0 client gets the short line casters of that time sent.
            strReply =
                bVersion2
                    ? HttpReply("401 Unauthorized", stSetup, "text/plain",
                                "wrong or missing user name or password\r\n",
                                "WWW-Authenticate: Basic realm=\"/" + stSetup.strMount + "\"\r\n")
                    : "ERROR - Bad Password\r\n";
            return ENtripAnswer::kClose;
        }
    }

    if (bVersion2) {
        strReply = "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nServer: " + stSetup.strServer +
                   "\r\nCache-Control: no-store, no-cache, max-age=0\r\nPragma: no-cache\r\n"
                   "Connection: close\r\nContent-Type: gnss/data\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n";
        bChunked = true;
    } else {
        strReply = "ICY 200 OK\r\n\r\n";
    }
    return ENtripAnswer::kStream;
}
