// SPDX-License-Identifier: BSD-2-Clause
#include "AppSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

void SetSettingsLine(char (&szLine)[kSettingsLineSize], const char* pszValue) {
    const size_t nLength = pszValue != nullptr ? std::strlen(pszValue) : 0;
    if (nLength >= kSettingsLineSize) {
        szLine[0] = '\0';
        return;
    }
    std::memcpy(szLine, pszValue != nullptr ? pszValue : "", nLength);
    szLine[nLength] = '\0';
}

void AppSettings::Clear() {
    szComSelections[0] = '\0';
    szTcpIpAddress[0] = '\0';
    szSourceFile[0] = '\0';
    szBinLogFile[0] = '\0';
    szTextLogFile[0] = '\0';
}

bool ReadSettingsText(const char* pszPath, std::string& strText) {
    strText.clear();
    // Not blocking on a FIFO, and a device or a link to one is no settings file.
    const int hFile = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (hFile < 0) {
        return false;
    }
    struct stat stFile {};
    if (::fstat(hFile, &stFile) != 0 || !S_ISREG(stFile.st_mode)) {
        ::close(hFile);
        return false;
    }
    char abyBlock[4096];
    while (strText.size() < kSettingsFileLimit) {
        const ssize_t nRead = ::read(hFile, abyBlock, sizeof abyBlock);
        if (nRead <= 0) {
            break;
        }
        strText.append(abyBlock, static_cast<size_t>(nRead));
    }
    ::close(hFile);
    if (strText.size() > kSettingsFileLimit) {
        strText.resize(kSettingsFileLimit);
    }
    return true;
}

void AppSettings::ReadFromFile(const char* pszPath) {
    std::string strText;
    if (!ReadSettingsText(pszPath, strText)) {
        return;
    }

    // LF is the only separator: runs of LF count as one, no token is empty.
    char(*apszLines[5])[kSettingsLineSize] = {&szComSelections, &szTcpIpAddress, &szSourceFile,
                                              &szBinLogFile, &szTextLogFile};
    size_t nPos = 0;
    for (int iLine = 0; iLine < 5; ++iLine) {
        nPos = strText.find_first_not_of('\n', nPos);
        if (nPos == std::string::npos) {
            break;
        }
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        const std::string strToken = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd;
        // A token with a zero byte in it ends there, as the text does.
        SetSettingsLine(*apszLines[iLine], strToken == kNoValue ? "" : strToken.c_str());
    }
}

int WriteSettingsText(const char* pszPath, const std::string& strText) {
    // A settings file kept elsewhere behind a link stays linked: the link's target is
    // replaced, not the link.
    std::string strTarget = pszPath;
    struct stat stLink {};
    if (::lstat(pszPath, &stLink) == 0 && S_ISLNK(stLink.st_mode)) {
        char* pszReal = ::realpath(pszPath, nullptr);
        if (pszReal == nullptr) {
            return errno;
        }
        strTarget = pszReal;
        std::free(pszReal);
    }
    // stat, not open: opening a FIFO for writing waits for a reader, and opening a
    // device can act on it.
    struct stat stFile {};
    bool bExists = false;
    if (::stat(strTarget.c_str(), &stFile) == 0) {
        if (!S_ISREG(stFile.st_mode)) {
            return kNotRegularFile;
        }
        bExists = true;
    } else if (errno != ENOENT) {
        return errno;
    }
    // A new file renamed over the old one: a full disk or a crash leaves the old file
    // whole, never a cut one.
    const std::string strTemp = strTarget + ".new" + std::to_string(::getpid());
    ::unlink(strTemp.c_str());
    const int hFile =
        ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (hFile < 0) {
        return errno;
    }
    int iError = 0;
    size_t nDone = 0;
    while (nDone < strText.size() && iError == 0) {
        const ssize_t nWritten = ::write(hFile, strText.data() + nDone, strText.size() - nDone);
        if (nWritten > 0) {
            nDone += static_cast<size_t>(nWritten);
        } else if (nWritten == 0) {
            iError = ENOSPC;
        } else if (errno != EINTR) {
            iError = errno;
        }
    }
    // An existing file keeps its permissions, as it did when it was overwritten in place.
    if (iError == 0 && bExists && ::fchmod(hFile, stFile.st_mode & 07777) != 0) {
        iError = errno;
    }
    if (iError == 0 && ::fsync(hFile) != 0) {
        iError = errno;
    }
    if (::close(hFile) != 0 && iError == 0) {
        iError = errno;
    }
    if (iError == 0 && ::rename(strTemp.c_str(), strTarget.c_str()) != 0) {
        iError = errno;
    }
    if (iError != 0) {
        ::unlink(strTemp.c_str());
    }
    return iError;
}

int AppSettings::WriteToFile(const char* pszPath) const {
    std::string strText;
    for (const char* pszLine :
         {szComSelections, szTcpIpAddress, szSourceFile, szBinLogFile, szTextLogFile}) {
        strText += pszLine[0] != '\0' ? pszLine : kNoValue;
        strText += '\n';
    }
    return WriteSettingsText(pszPath, strText);
}

std::string DefaultSettingsPath() {
    std::string strConfig;
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute folder counts; the base directory rules ignore a relative one.
    if (pszConfig != nullptr && pszConfig[0] == '/') {
        strConfig = pszConfig;
    } else {
        const char* pszHome = std::getenv("HOME");
        if (pszHome == nullptr || pszHome[0] == '\0') {
            const passwd* pstUser = ::getpwuid(::getuid());
            pszHome = pstUser != nullptr ? pstUser->pw_dir : "";
        }
        strConfig = std::string(pszHome) + "/.config";
    }
    return strConfig + "/korvalin/Kvrln.cfg";
}

std::string WindowSettingsPath(const std::string& strSettingsPath) {
    const size_t nSlash = strSettingsPath.rfind('/');
    return (nSlash == std::string::npos ? std::string() : strSettingsPath.substr(0, nSlash + 1)) +
           "window.cfg";
}

std::string NtripPasswordPath(const std::string& strSettingsPath) {
    const size_t nSlash = strSettingsPath.rfind('/');
    return (nSlash == std::string::npos ? std::string() : strSettingsPath.substr(0, nSlash + 1)) +
           "ntrip-password";
}

int WritePasswordFile(const char* pszPath, const std::string& strPassword) {
    const std::string strTemp = std::string(pszPath) + ".new" + std::to_string(::getpid());
    ::unlink(strTemp.c_str());
    const int hFile =
        ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (hFile < 0) {
        return errno;
    }
    int iError = ::fchmod(hFile, 0600) != 0 ? errno : 0;
    size_t nDone = 0;
    while (nDone < strPassword.size() && iError == 0) {
        const ssize_t nWritten =
            ::write(hFile, strPassword.data() + nDone, strPassword.size() - nDone);
        if (nWritten > 0) {
            nDone += static_cast<size_t>(nWritten);
        } else if (nWritten == 0) {
            iError = ENOSPC;
        } else if (errno != EINTR) {
            iError = errno;
        }
    }
    if (iError == 0 && ::fsync(hFile) != 0) {
        iError = errno;
    }
    if (::close(hFile) != 0 && iError == 0) {
        iError = errno;
    }
    if (iError == 0 && ::rename(strTemp.c_str(), pszPath) != 0) {
        iError = errno;
    }
    if (iError != 0) {
        ::unlink(strTemp.c_str());
    }
    return iError;
}

bool ReadPasswordFile(const char* pszPath, std::string& strPassword) {
    std::string strText;
    if (!ReadSettingsText(pszPath, strText)) {
        return false;
    }
    strPassword = strText;
    return true;
}

namespace {

// A width or height beyond int is none; the window bounds the rest to its screen.
int SizeValue(long lValue) {
    return lValue > 0 && lValue <= std::numeric_limits<int>::max() ? static_cast<int>(lValue) : 0;
}

}  // namespace

void SWindowSettings::ReadFromFile(const char* pszPath) {
    std::string strText;
    if (!ReadSettingsText(pszPath, strText)) {
        return;
    }
    size_t nPos = 0;
    while (nPos < strText.size()) {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        std::string strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        while (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        const size_t nEquals = strLine.find('=');
        if (nEquals == std::string::npos) {
            continue;
        }
        const std::string strKey = strLine.substr(0, nEquals);
        const std::string strValue = strLine.substr(nEquals + 1);
        const long lValue = std::strtol(strValue.c_str(), nullptr, 10);
        if (strKey == "port") {
            strPort = strValue;
        } else if (strKey == "openedport") {
            strOpenedPort = strValue;
        } else if (strKey == "width") {
            iWidth = SizeValue(lValue);
        } else if (strKey == "height") {
            iHeight = SizeValue(lValue);
        } else if (strKey == "scrollback" && lValue > 0) {
            ulScrollback = static_cast<uint32_t>(lValue);
        } else if (strKey == "reconnect") {
            bReconnect = lValue != 0;
        } else if (strKey == "split") {
            // "LIST,VIEWS" in pixels.
            const size_t nComma = strValue.find(',');
            if (nComma != std::string::npos) {
                iListWidth = SizeValue(lValue);
                iViewsWidth = SizeValue(std::strtol(strValue.c_str() + nComma + 1, nullptr, 10));
            }
        } else if (strKey == "view") {
            strView = strValue;
        } else if (strKey == "floating") {
            strFloating = strValue;
        } else if (strKey == "ntriphost") {
            strNtripHost = strValue;
        } else if (strKey == "ntripport" && lValue >= 0 && lValue <= 65535) {
            iNtripPort = static_cast<int>(lValue);
        } else if (strKey == "ntripmount") {
            strNtripMount = strValue;
        } else if (strKey == "ntripuser") {
            strNtripUser = strValue;
        } else if (strKey == "ntripversion") {
            iNtripVersion = lValue == 1 ? 1 : 2;
        } else if (strKey == "ntripgga") {
            bNtripGga = lValue != 0;
        } else if (strKey == "ntripposition") {
            strNtripPosition = strValue;
        } else if (strKey == "serverhost") {
            strServerHost = strValue;
        } else if (strKey == "serverport" && lValue >= 0 && lValue <= 65535) {
            iServerPort = static_cast<int>(lValue);
        } else if (strKey == "udphost") {
            strUdpHost = strValue;
        } else if (strKey == "udpport" && lValue >= 0 && lValue <= 65535) {
            iUdpPort = static_cast<int>(lValue);
        }
    }
}

int SWindowSettings::WriteToFile(const char* pszPath) const {
    const std::string strText =
        "port=" + strPort + "\nopenedport=" + strOpenedPort + "\nwidth=" + std::to_string(iWidth) +
        "\nheight=" + std::to_string(iHeight) + "\nscrollback=" + std::to_string(ulScrollback) +
        "\nreconnect=" + (bReconnect ? "1" : "0") + "\nsplit=" + std::to_string(iListWidth) + "," +
        std::to_string(iViewsWidth) + "\nview=" + strView + "\nfloating=" + strFloating +
        "\nntriphost=" + strNtripHost + "\nntripport=" + std::to_string(iNtripPort) +
        "\nntripmount=" + strNtripMount + "\nntripuser=" + strNtripUser +
        "\nntripversion=" + std::to_string(iNtripVersion) +
        "\nntripgga=" + (bNtripGga ? "1" : "0") + "\nntripposition=" + strNtripPosition +
        "\nserverhost=" + strServerHost + "\nserverport=" + std::to_string(iServerPort) +
        "\nudphost=" + strUdpHost + "\nudpport=" + std::to_string(iUdpPort) + "\n";
    return WriteSettingsText(pszPath, strText);
}
