// SPDX-License-Identifier: BSD-2-Clause
// Whether two names lead to one file: a log must never be written into a
// source it is made from, nor into the other log.
#pragma once

#include <string>

// True when both names reach the same file. Files that exist are compared by
// device and inode, so hard and symbolic links count; names of files not made
// yet are compared by the resolved folder they would be made in and their name
// there ("F" and "./F" are one).
bool IsSameFile(const std::string& strFirst, const std::string& strSecond);

// True when the name reaches the file open as hFile.
bool NamesOpenFile(const std::string& strName, int hFile);
