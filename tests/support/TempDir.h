// SPDX-License-Identifier: BSD-2-Clause
// A private folder for one test, removed afterwards, and whole-file reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace binex_test {

// Reads files whole as raw bytes, giving an empty string for one that cannot be opened, and ties a
// test's folder to the lifetime of one object.
inline std::string ReadWholeFile(const std::filesystem::path& oPath) {
    std::ifstream oFile(oPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>()};
}

class CTempDir {
public:
    // Needs a running test, since current_test_info() is null outside one; a fixture member
    // qualifies.
    explicit CTempDir(const std::string& strTag)
        : m_oDir(std::filesystem::temp_directory_path() /
                 ("korvalin-" + strTag + "-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(m_oDir);
        std::filesystem::create_directories(m_oDir);
    }
    ~CTempDir() { std::filesystem::remove_all(m_oDir); }
    // A copy would remove the folder while the other object still uses it.
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    std::string Path(const char* pszName) const { return (m_oDir / pszName).string(); }
    const std::filesystem::path& Dir() const { return m_oDir; }

private:
    std::filesystem::path m_oDir;
};

}  // namespace binex_test
