// SPDX-License-Identifier: BSD-2-Clause
#include "SameFile.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Symbolic links followed for a name whose file is not made yet, as the kernel's limit.
constexpr int kMaxLinks = 40;

// Where a file not made yet would be made: its folder, resolved, and its name.
// A dangling symbolic link leads to where its target would be made.
bool PlaceOfNewFile(std::string strName, std::string& strPlace) {
    for (int i = 0; i < kMaxLinks; ++i) {
        const size_t nSlash = strName.rfind('/');
        const std::string strFolder =
            nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : strName.substr(0, nSlash));
        const std::string strLeaf =
            nSlash == std::string::npos ? strName : strName.substr(nSlash + 1);
        char szFolder[PATH_MAX];
        if (strLeaf.empty() || ::realpath(strFolder.c_str(), szFolder) == nullptr) {
            return false;
        }
        const std::string strResolved = std::string(szFolder) + "/" + strLeaf;
        char szTarget[PATH_MAX];
        const ssize_t nTarget = ::readlink(strResolved.c_str(), szTarget, sizeof szTarget - 1);
        if (nTarget < 0) {
            strPlace = strResolved;
            return true;
        }
        szTarget[nTarget] = '\0';
        strName =
            szTarget[0] == '/' ? std::string(szTarget) : std::string(szFolder) + "/" + szTarget;
    }
    return false;
}

}  // namespace

bool IsSameFile(const std::string& strFirst, const std::string& strSecond) {
    struct stat stFirst {};
    struct stat stSecond {};
    const bool bFirst = ::stat(strFirst.c_str(), &stFirst) == 0;
    const bool bSecond = ::stat(strSecond.c_str(), &stSecond) == 0;
    if (bFirst || bSecond) {
        return bFirst && bSecond && stFirst.st_dev == stSecond.st_dev &&
               stFirst.st_ino == stSecond.st_ino;
    }
    std::string strFirstPlace;
    std::string strSecondPlace;
    return PlaceOfNewFile(strFirst, strFirstPlace) && PlaceOfNewFile(strSecond, strSecondPlace) &&
           strFirstPlace == strSecondPlace;
}

bool NamesOpenFile(const std::string& strName, int hFile) {
    struct stat stOpen {};
    struct stat stNamed {};
    return ::fstat(hFile, &stOpen) == 0 && ::stat(strName.c_str(), &stNamed) == 0 &&
           stOpen.st_dev == stNamed.st_dev && stOpen.st_ino == stNamed.st_ino;
}
