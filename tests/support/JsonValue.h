// SPDX-License-Identifier: BSD-2-Clause
// A small strict JSON reader for the tests of korvalin-decode --json: as much of
// JSON as the writer can produce, failing on what a writer fault leaves (a cut
// line, a missing comma, a bare word, a name given twice in one object).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace binex_test {

// A JSON value, as much of JSON as the writer can produce.
struct SJson {
    enum class EKind { Null, Flag, Number, Text, List, Object };
    EKind eKind = EKind::Null;
    bool bFlag = false;
    double dNumber = 0.0;
    std::string strText;
    std::vector<SJson> aList;
    std::vector<std::pair<std::string, SJson>> aMembers;

    const SJson* Member(const std::string& strName) const {
        for (const auto& stMember : aMembers) {
            if (stMember.first == strName) {
                return &stMember.second;
            }
        }
        return nullptr;
    }
};

// True when strLine is exactly one JSON value.
bool ParseJson(const std::string& strLine, SJson& stValue);

}  // namespace binex_test
