// SPDX-License-Identifier: BSD-2-Clause
#include "NtripClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "KorvalinVersion.h"
#include "NetAddress.h"

namespace {

constexpr int kTableConnectMs = 10000;
constexpr int kTableReplyMs = 20000;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// %XX escapes of a URL's user or password.
bool Unescape(const std::string& strIn, std::string& strOut) {
    strOut.clear();
    for (size_t i = 0; i < strIn.size(); ++i) {
        if (strIn[i] != '%') {
            strOut += strIn[i];
            continue;
        }
        if (i + 2 >= strIn.size() || HexValue(strIn[i + 1]) < 0 || HexValue(strIn[i + 2]) < 0) {
            return false;
        }
        strOut += static_cast<char>(HexValue(strIn[i + 1]) * 16 + HexValue(strIn[i + 2]));
        i += 2;
    }
    return true;
}

bool StartsWith(const std::string& str, const char* pszStart) {
    return str.compare(0, std::strlen(pszStart), pszStart) == 0;
}

std::string Lower(std::string str) {
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// The value of a header line in a reply's head, lower case; empty when absent.
std::string HeaderValue(const std::string& strHead, const char* pszName) {
    const std::string strLowerHead = Lower(strHead);
    const std::string strKey = std::string("\r\n") + pszName + ":";
    const size_t nAt = strLowerHead.find(strKey);
    if (nAt == std::string::npos) {
        return "";
    }
    const size_t nStart = strLowerHead.find_first_not_of(' ', nAt + strKey.size());
    const size_t nEnd = strLowerHead.find("\r\n", nAt + 2);
    if (nStart == std::string::npos || nStart >= nEnd) {
        return "";
    }
    return strLowerHead.substr(nStart, nEnd - nStart);
}

int StatusCode(const std::string& strStatusLine) {
    const size_t nSpace = strStatusLine.find(' ');
    return nSpace == std::string::npos ? 0 : std::atoi(strStatusLine.c_str() + nSpace + 1);
}

constexpr char kNotACaster[] = "answered with binary data: not an NTRIP caster";

}  // namespace

std::string ShownPeerText(const std::string& strText) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string strShown;
    for (const char c : strText) {
        const auto by = static_cast<unsigned char>(c);
        if (by >= 0x20 && by < 0x7f) {
            strShown += c;
        } else if (by == '\n' || by == '\r' || by == '\t') {
            strShown += by == '\n' ? "\\n" : by == '\r' ? "\\r" : "\\t";
        } else {
            strShown += "\\x";
            strShown += kDigits[by >> 4];
            strShown += kDigits[by & 0x0f];
        }
    }
    return strShown;
}

bool LooksBinary(const std::string& strReply) {
    if (strReply.empty()) {
        return false;
    }
    if (static_cast<unsigned char>(strReply[0]) >= 0x80) {
        return true;
    }
    for (const char c : strReply) {
        const auto by = static_cast<unsigned char>(c);
        if (by == '\n') {
            return false;
        }
        if ((by < 0x20 && by != '\r' && by != '\t') || by == 0x7f) {
            return true;
        }
    }
    return false;
}

bool ParseNtripUrl(const std::string& strUrl, SNtripUrl& stUrl, std::string& strError) {
    static constexpr char kScheme[] = "ntrip://";
    strError = "the NTRIP URL needs the form ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNT";
    if (!StartsWith(strUrl, kScheme)) {
        return false;
    }
    const std::string strRest = strUrl.substr(sizeof(kScheme) - 1);
    const size_t nAt = strRest.rfind('@');
    const std::string strHostPart = nAt == std::string::npos ? strRest : strRest.substr(nAt + 1);
    const size_t nSlash = strHostPart.find('/');
    if (nSlash == std::string::npos || nSlash + 1 >= strHostPart.size()) {
        return false;
    }
    SNtripUrl stParsed;
    stParsed.strMount = strHostPart.substr(nSlash + 1);
    if (stParsed.strMount.find_first_of("/ \t\r\n") != std::string::npos) {
        return false;
    }
    const std::string strHostPort = strHostPart.substr(0, nSlash);
    const size_t nLastColon = strHostPort.rfind(':');
    const bool bHasPort = nLastColon != std::string::npos &&
                          (strHostPort.front() != '[' || strHostPort[nLastColon - 1] == ']');
    if (bHasPort) {
        if (!ParseHostPort(strHostPort, false, stParsed.strHost, stParsed.usPort)) {
            return false;
        }
    } else {
        stParsed.strHost = strHostPort;
        if (stParsed.strHost.size() >= 2 && stParsed.strHost.front() == '[' &&
            stParsed.strHost.back() == ']') {
            stParsed.strHost = stParsed.strHost.substr(1, stParsed.strHost.size() - 2);
        }
        if (stParsed.strHost.empty() || stParsed.strHost.find_first_of("[]") != std::string::npos) {
            return false;
        }
    }
    if (nAt != std::string::npos) {
        const std::string strUserInfo = strRest.substr(0, nAt);
        const size_t nColon = strUserInfo.find(':');
        if (!Unescape(strUserInfo.substr(0, nColon), stParsed.strUser) ||
            (nColon != std::string::npos &&
             !Unescape(strUserInfo.substr(nColon + 1), stParsed.strPassword)) ||
            stParsed.strUser.empty()) {
            strError = "the user of the NTRIP URL is empty or wrongly escaped";
            return false;
        }
    }
    stUrl = stParsed;
    strError.clear();
    return true;
}

std::string ShownUrl(const SNtripUrl& stUrl) {
    std::string str = "ntrip://";
    if (!stUrl.strUser.empty()) {
        str += stUrl.strUser + "@";
    }
    return str + JoinHostPort(stUrl.strHost, stUrl.usPort) + "/" + stUrl.strMount;
}

std::string Base64(const std::string& strText) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    size_t i = 0;
    for (; i + 2 < strText.size(); i += 3) {
        const uint32_t ul = static_cast<uint32_t>(static_cast<uint8_t>(strText[i])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(strText[i + 1])) << 8 |
                            static_cast<uint8_t>(strText[i + 2]);
        strOut += kDigits[ul >> 18 & 63];
        strOut += kDigits[ul >> 12 & 63];
        strOut += kDigits[ul >> 6 & 63];
        strOut += kDigits[ul & 63];
    }
    if (i < strText.size()) {
        uint32_t ul = static_cast<uint32_t>(static_cast<uint8_t>(strText[i])) << 16;
        if (i + 1 < strText.size()) {
            ul |= static_cast<uint32_t>(static_cast<uint8_t>(strText[i + 1])) << 8;
        }
        strOut += kDigits[ul >> 18 & 63];
        strOut += kDigits[ul >> 12 & 63];
        strOut += i + 1 < strText.size() ? kDigits[ul >> 6 & 63] : '=';
        strOut += '=';
    }
    return strOut;
}

std::string NtripRequest(const SNtripUrl& stUrl, const std::string& strMount, int iVersion) {
    std::string str = "GET /" + strMount + (iVersion == 1 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    if (iVersion != 1) {
        str += "Host: " + JoinHostPort(stUrl.strHost, stUrl.usPort) + "\r\n";
        str += "Ntrip-Version: Ntrip/2.0\r\n";
    }
    str += "User-Agent: NTRIP Korvalin/" KORVALIN_VERSION "\r\n";
    if (!stUrl.strUser.empty()) {
        str += "Authorization: Basic " + Base64(stUrl.strUser + ":" + stUrl.strPassword) + "\r\n";
    }
    if (iVersion != 1) {
        str += "Connection: close\r\n";
    }
    return str + "\r\n";
}

bool CChunkedDecoder::Feed(const uint8_t* pbyIn, size_t nIn, uint8_t* pbyOut, size_t& nOut) {
    nOut = 0;
    size_t i = 0;
    while (i < nIn) {
        const char c = static_cast<char>(pbyIn[i]);
        switch (m_eState) {
            case EState::Size: {
                const int iDigit = HexValue(c);
                if (iDigit >= 0 && m_ui64Left < (uint64_t{1} << 56)) {
                    m_ui64Left = m_ui64Left * 16 + static_cast<uint64_t>(iDigit);
                    m_bSizeDigits = true;
                } else if (m_bSizeDigits && (c == ';' || c == ' ' || c == '\t')) {
                    m_eState = EState::Extension;
                } else if (m_bSizeDigits && c == '\r') {
                    m_eState = EState::SizeLf;
                } else {
                    m_eState = EState::Broken;
                }
                ++i;
                break;
            }
            case EState::Extension:
                if (c == '\r') {
                    m_eState = EState::SizeLf;
                }
                ++i;
                break;
            case EState::SizeLf:
                if (c != '\n') {
                    m_eState = EState::Broken;
                } else if (m_ui64Left == 0) {
                    m_eState = EState::Trailer;
                    m_iTrailerLineLength = 0;
                } else {
                    m_eState = EState::Data;
                }
                ++i;
                break;
            case EState::Data: {
                const size_t nTake = static_cast<size_t>(std::min<uint64_t>(m_ui64Left, nIn - i));
                std::memcpy(pbyOut + nOut, pbyIn + i, nTake);
                nOut += nTake;
                i += nTake;
                m_ui64Left -= nTake;
                if (m_ui64Left == 0) {
                    m_eState = EState::DataCr;
                }
                break;
            }
            case EState::DataCr:
                m_eState = c == '\r' ? EState::DataLf : EState::Broken;
                ++i;
                break;
            case EState::DataLf:
                m_eState = c == '\n' ? EState::Size : EState::Broken;
                m_bSizeDigits = false;
                ++i;
                break;
            case EState::Trailer:
                // Trailer lines until an empty one.
                if (c == '\n') {
                    m_eState = m_iTrailerLineLength == 0 ? EState::Done : EState::Trailer;
                    m_iTrailerLineLength = 0;
                } else if (c != '\r') {
                    ++m_iTrailerLineLength;
                }
                ++i;
                break;
            case EState::Done:
                return true;  // whatever follows the last chunk is not the stream's
            case EState::Broken:
                return false;
        }
    }
    return m_eState != EState::Broken;
}

bool CNtripReplyReader::TakeHead() {
    const size_t nLineEnd = m_strHead.find("\r\n");
    if (nLineEnd == std::string::npos) {
        return false;
    }
    m_strStatus = m_strHead.substr(0, nLineEnd);
    if (StartsWith(m_strStatus, "ICY 200")) {
        m_eReply = ENtripReply::Data;
        m_bSkipEmptyLine = true;
        m_strHead.erase(0, nLineEnd + 2);
        return true;
    }
    if (StartsWith(m_strStatus, "SOURCETABLE")) {
        m_eReply = ENtripReply::NotFound;
        return true;
    }
    // NTRIP 1.0 casters say a wrong or missing password in this line, not with 401.
    if (StartsWith(m_strStatus, "ERROR - Bad Password")) {
        m_eReply = ENtripReply::Unauthorized;
        return true;
    }
    const size_t nHeadEnd = m_strHead.find("\r\n\r\n");
    if (!StartsWith(m_strStatus, "HTTP/")) {
        m_eReply = ENtripReply::Other;
        return true;
    }
    // A refusal is known from its status line; some casters send no more.
    const int iCode = StatusCode(m_strStatus);
    if (iCode != 200) {
        m_eReply = iCode == 401   ? ENtripReply::Unauthorized
                   : iCode == 404 ? ENtripReply::NotFound
                                  : ENtripReply::Other;
        return true;
    }
    if (nHeadEnd == std::string::npos) {
        return false;
    }
    const std::string strHead = m_strHead.substr(0, nHeadEnd + 2);
    m_strHead.erase(0, nHeadEnd + 4);
    // A caster that has no such mountpoint may send its table instead.
    m_eReply = HeaderValue(strHead, "content-type") == "gnss/sourcetable" ? ENtripReply::NotFound
                                                                          : ENtripReply::Data;
    m_bChunked = HeaderValue(strHead, "transfer-encoding").find("chunked") != std::string::npos;
    return true;
}

bool CNtripReplyReader::Feed(const uint8_t* pbyIn, size_t nIn, uint8_t* pbyOut, size_t& nOut) {
    nOut = 0;
    if (m_eReply == ENtripReply::Pending) {
        m_strHead.append(reinterpret_cast<const char*>(pbyIn), nIn);
        // A plain BINEX port sends no line end for a long while: it is known at once.
        if (LooksBinary(m_strHead)) {
            m_eReply = ENtripReply::NotACaster;
            return true;
        }
        if (!TakeHead()) {
            return m_strHead.size() <= kMaxHead;
        }
        if (m_eReply != ENtripReply::Data) {
            return true;
        }
        // What came with the head is the stream's first bytes.
        const std::string strRest = m_strHead;
        m_strHead.clear();
        return Feed(reinterpret_cast<const uint8_t*>(strRest.data()), strRest.size(), pbyOut, nOut);
    }
    if (m_eReply != ENtripReply::Data) {
        return true;
    }
    // An empty line right after ICY 200 OK is the reply's, not the stream's; a CR
    // that turns out to be no such line is handed on.
    size_t nHeld = 0;
    while (m_bSkipEmptyLine && nIn > 0) {
        const char c = static_cast<char>(*pbyIn);
        if (m_nSkipped == 0 && c == '\r') {
            m_nSkipped = 1;
            ++pbyIn;
            --nIn;
            continue;
        }
        if (m_nSkipped == 1 && c == '\n') {
            ++pbyIn;
            --nIn;
        } else if (m_nSkipped == 1) {
            pbyOut[0] = '\r';
            nHeld = 1;
        }
        m_bSkipEmptyLine = false;
    }
    if (m_bChunked) {
        const bool bFine = m_oChunked.Feed(pbyIn, nIn, pbyOut + nHeld, nOut);
        nOut += nHeld;
        return bFine;
    }
    std::memcpy(pbyOut + nHeld, pbyIn, nIn);
    nOut = nIn + nHeld;
    return true;
}

std::string ReplyProblem(ENtripReply eReply, const std::string& strStatusLine,
                         const std::string& strMount) {
    switch (eReply) {
        case ENtripReply::Unauthorized:
            return "unauthorized (401): the caster refused the user or password";
        case ENtripReply::NotFound:
            return "mountpoint not found: the caster has no stream '" + strMount + "'" +
                   (StartsWith(strStatusLine, "SOURCETABLE") ||
                            !StartsWith(strStatusLine, "HTTP/") || StatusCode(strStatusLine) == 200
                        ? " (it sent its source table instead)"
                        : " (" + ShownPeerText(strStatusLine) + ")");
        case ENtripReply::Other:
            return "the caster refused the stream: " + (strStatusLine.empty()
                                                            ? std::string("no answer")
                                                            : ShownPeerText(strStatusLine));
        case ENtripReply::NotACaster:
            return kNotACaster;
        case ENtripReply::Pending:
            return "the caster gave no answer";
        case ENtripReply::Data:
            break;
    }
    return "";
}

std::vector<SStreamEntry> ParseSourceTable(const std::string& strTable) {
    std::vector<SStreamEntry> astEntries;
    size_t nStart = 0;
    while (nStart < strTable.size()) {
        size_t nEnd = strTable.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strTable.size();
        }
        std::string strLine = strTable.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        if (!StartsWith(strLine, "STR;")) {
            continue;
        }
        std::vector<std::string> astrFields;
        size_t nField = 0;
        while (true) {
            const size_t nSemicolon = strLine.find(';', nField);
            astrFields.push_back(strLine.substr(nField, nSemicolon - nField));
            if (nSemicolon == std::string::npos) {
                break;
            }
            nField = nSemicolon + 1;
        }
        astrFields.resize(std::max<size_t>(astrFields.size(), 12));
        SStreamEntry st;
        st.strMount = astrFields[1];
        st.strIdentifier = astrFields[2];
        st.strFormat = astrFields[3];
        st.strFormatDetails = astrFields[4];
        st.strCarrier = astrFields[5];
        st.strNavSystem = astrFields[6];
        st.strNetwork = astrFields[7];
        st.strCountry = astrFields[8];
        st.strLatitude = astrFields[9];
        st.strLongitude = astrFields[10];
        st.bNmea = astrFields[11] == "1";
        astEntries.push_back(st);
    }
    return astEntries;
}

std::string FormatSourceTable(const std::vector<SStreamEntry>& astEntries) {
    std::vector<std::vector<std::string>> aastrRows = {
        {"MOUNTPOINT", "FORMAT", "DETAILS", "CARRIER", "NAV-SYSTEM", "NETWORK", "COUNTRY",
         "LATITUDE", "LONGITUDE", "NMEA", "IDENTIFIER"}};
    for (const SStreamEntry& st : astEntries) {
        aastrRows.push_back({st.strMount, st.strFormat, st.strFormatDetails, st.strCarrier,
                             st.strNavSystem, st.strNetwork, st.strCountry, st.strLatitude,
                             st.strLongitude, st.bNmea ? "yes" : "no", st.strIdentifier});
    }
    std::vector<size_t> anWidths(aastrRows[0].size(), 0);
    for (const auto& astrRow : aastrRows) {
        for (size_t i = 0; i < astrRow.size(); ++i) {
            anWidths[i] = std::max(anWidths[i], astrRow[i].size());
        }
    }
    std::string strOut;
    for (const auto& astrRow : aastrRows) {
        std::string strLine;
        for (size_t i = 0; i < astrRow.size(); ++i) {
            strLine += astrRow[i];
            if (i + 1 < astrRow.size()) {
                strLine += std::string(anWidths[i] - astrRow[i].size() + 2, ' ');
            }
        }
        while (!strLine.empty() && strLine.back() == ' ') {
            strLine.pop_back();
        }
        strOut += strLine + "\n";
    }
    return strOut;
}

bool FetchSourceTable(const SNtripUrl& stUrl, int iVersion, const std::atomic<int>* pbCancel,
                      std::string& strTable, std::string& strError) {
    const std::string strWhere = JoinHostPort(stUrl.strHost, stUrl.usPort);
    int iError = 0;
    const int hSocket =
        ConnectStream(stUrl.strHost, stUrl.usPort, pbCancel, kTableConnectMs, iError, strError);
    if (hSocket < 0) {
        return false;
    }
    const std::string strRequest = NtripRequest(stUrl, "", iVersion);
    std::string strReply;
    bool bSent = ::send(hSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(strRequest.size());
    const auto tDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kTableReplyMs);
    bool bTimedOut = true;
    while (bSent && std::chrono::steady_clock::now() < tDeadline &&
           (pbCancel == nullptr || *pbCancel == 0)) {
        pollfd stPoll{hSocket, POLLIN, 0};
        if (::poll(&stPoll, 1, 100) <= 0) {
            continue;
        }
        char achBuffer[4096];
        const ssize_t nRead = ::recv(hSocket, achBuffer, sizeof(achBuffer), 0);
        if (nRead <= 0) {
            bTimedOut = false;
            break;
        }
        strReply.append(achBuffer, static_cast<size_t>(nRead));
        if (strReply.find("ENDSOURCETABLE") != std::string::npos || LooksBinary(strReply)) {
            bTimedOut = false;
            break;
        }
    }
    ::close(hSocket);
    if (!bSent) {
        strError = "cannot send the request to " + strWhere;
        return false;
    }
    if (LooksBinary(strReply)) {
        strError = strWhere + " " + kNotACaster;
        return false;
    }
    const size_t nLineEnd = strReply.find("\r\n");
    const std::string strStatus = strReply.substr(0, nLineEnd);
    if (StartsWith(strStatus, "HTTP/") && StatusCode(strStatus) == 401) {
        strError = "unauthorized (401): the caster " + strWhere + " refused the user or password";
        return false;
    }
    if (!StartsWith(strStatus, "SOURCETABLE 200") &&
        !(StartsWith(strStatus, "HTTP/") && StatusCode(strStatus) == 200)) {
        strError = "the caster " + strWhere + " sent no source table" +
                   (strStatus.empty() ? std::string(bTimedOut ? " in time" : "")
                                      : ": " + ShownPeerText(strStatus));
        return false;
    }
    const size_t nHeadEnd = strReply.find("\r\n\r\n");
    const std::string strHead =
        strReply.substr(0, nHeadEnd == std::string::npos ? 0 : nHeadEnd + 2);
    std::string strBody = nHeadEnd == std::string::npos ? strReply.substr(nLineEnd + 2)
                                                        : strReply.substr(nHeadEnd + 4);
    if (HeaderValue("\r\n" + strHead, "transfer-encoding").find("chunked") != std::string::npos) {
        CChunkedDecoder oChunked;
        std::string strPlain(strBody.size(), '\0');
        size_t nOut = 0;
        oChunked.Feed(reinterpret_cast<const uint8_t*>(strBody.data()), strBody.size(),
                      reinterpret_cast<uint8_t*>(strPlain.data()), nOut);
        strPlain.resize(nOut);
        strBody = strPlain;
    }
    strTable = strBody;
    return true;
}

std::string GgaSentence(double dLatitude, double dLongitude, double dHeight, int64_t i64Time) {
    const time_t tTime = static_cast<time_t>(i64Time);
    tm stTime{};
    gmtime_r(&tTime, &stTime);
    // Whole units of 1e-5 minutes, so that rounding never gives 60 minutes.
    auto Angle = [](double dDegrees, int iDegreeDigits) {
        const auto i64Units = static_cast<int64_t>(std::llround(std::fabs(dDegrees) * 6e6));
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%0*lld%02lld.%05lld", iDegreeDigits,
                      static_cast<long long>(i64Units / 6000000),
                      static_cast<long long>(i64Units % 6000000 / 100000),
                      static_cast<long long>(i64Units % 100000));
        return std::string(sz);
    };
    char szBody[160];
    std::snprintf(szBody, sizeof(szBody),
                  "GPGGA,%02d%02d%02d.00,%s,%c,%s,%c,1,12,1.0,%.3f,M,0.0,M,,", stTime.tm_hour,
                  stTime.tm_min, stTime.tm_sec, Angle(dLatitude, 2).c_str(),
                  dLatitude < 0 ? 'S' : 'N', Angle(dLongitude, 3).c_str(),
                  dLongitude < 0 ? 'W' : 'E', dHeight);
    uint8_t byChecksum = 0;
    for (const char* p = szBody; *p != '\0'; ++p) {
        byChecksum ^= static_cast<uint8_t>(*p);
    }
    char szSentence[200];
    std::snprintf(szSentence, sizeof(szSentence), "$%s*%02X\r\n", szBody, byChecksum);
    return szSentence;
}

bool ParsePosition(const std::string& strValue, double& dLatitude, double& dLongitude,
                   double& dHeight) {
    double adValues[3] = {};
    const char* p = strValue.c_str();
    for (int i = 0; i < 3; ++i) {
        char* pEnd = nullptr;
        errno = 0;
        adValues[i] = std::strtod(p, &pEnd);
        if (pEnd == p || errno != 0 || !std::isfinite(adValues[i]) || *p == ' ' ||
            *pEnd != (i < 2 ? ',' : '\0')) {
            return false;
        }
        p = pEnd + 1;
    }
    if (std::fabs(adValues[0]) > 90 || std::fabs(adValues[1]) > 180) {
        return false;
    }
    dLatitude = adValues[0];
    dLongitude = adValues[1];
    dHeight = adValues[2];
    return true;
}
