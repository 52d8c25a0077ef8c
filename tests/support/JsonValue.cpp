// SPDX-License-Identifier: BSD-2-Clause
#include "JsonValue.h"

#include <cstdlib>
#include <cstring>

namespace binex_test {

namespace {

class CJsonParser {
public:
    explicit CJsonParser(const std::string& str) : m_str(str) {}

    bool Parse(SJson& stValue) { return Value(stValue) && m_n == m_str.size(); }

private:
    bool Literal(const char* psz) {
        const size_t n = std::strlen(psz);
        if (m_str.compare(m_n, n, psz) != 0) {
            return false;
        }
        m_n += n;
        return true;
    }
    bool Value(SJson& stValue) {
        if (m_n >= m_str.size()) {
            return false;
        }
        const char c = m_str[m_n];
        if (c == '{') {
            stValue.eKind = SJson::EKind::Object;
            ++m_n;
            if (Literal("}")) {
                return true;
            }
            do {
                std::pair<std::string, SJson> stMember;
                if (!Text(stMember.first) || !Literal(":") || !Value(stMember.second) ||
                    stValue.Member(stMember.first) != nullptr) {
                    return false;
                }
                stValue.aMembers.push_back(std::move(stMember));
            } while (Literal(","));
            return Literal("}");
        }
        if (c == '[') {
            stValue.eKind = SJson::EKind::List;
            ++m_n;
            if (Literal("]")) {
                return true;
            }
            do {
                stValue.aList.emplace_back();
                if (!Value(stValue.aList.back())) {
                    return false;
                }
            } while (Literal(","));
            return Literal("]");
        }
        if (c == '"') {
            stValue.eKind = SJson::EKind::Text;
            return Text(stValue.strText);
        }
        if (Literal("null")) {
            return true;
        }
        if (Literal("true") || Literal("false")) {
            stValue.eKind = SJson::EKind::Flag;
            stValue.bFlag = m_str[m_n - 2] == 'u';
            return true;
        }
        return Number(stValue);
    }
    bool Number(SJson& stValue) {
        const size_t nStart = m_n;
        auto Digits = [&] {
            const size_t nFirst = m_n;
            while (m_n < m_str.size() && m_str[m_n] >= '0' && m_str[m_n] <= '9') {
                ++m_n;
            }
            return m_n > nFirst;
        };
        Literal("-");
        // No leading zeros.
        if (Literal("0") ? Digits() : !Digits()) {
            return false;
        }
        if (Literal(".") && !Digits()) {
            return false;
        }
        if (Literal("e") || Literal("E")) {
            if (!Literal("-")) {
                Literal("+");
            }
            if (!Digits()) {
                return false;
            }
        }
        stValue.eKind = SJson::EKind::Number;
        stValue.dNumber = std::strtod(m_str.substr(nStart, m_n - nStart).c_str(), nullptr);
        return true;
    }
    // The recordings' texts are ASCII; an escape below 0x80 is enough to read them.
    bool Text(std::string& strText) {
        if (!Literal("\"")) {
            return false;
        }
        while (m_n < m_str.size()) {
            const char c = m_str[m_n++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                strText += c;
                continue;
            }
            if (Literal("u") && m_n + 4 <= m_str.size()) {
                const unsigned long ulCode =
                    std::strtoul(m_str.substr(m_n, 4).c_str(), nullptr, 16);
                strText += ulCode < 0x80 ? static_cast<char>(ulCode) : '?';
                m_n += 4;
            } else if (Literal("\\") || Literal("\"")) {
                strText += m_str[m_n - 1];
            } else {
                return false;
            }
        }
        return false;
    }

    const std::string& m_str;
    size_t m_n = 0;
};

}  // namespace

bool ParseJson(const std::string& strLine, SJson& stValue) {
    return CJsonParser(strLine).Parse(stValue);
}

}  // namespace binex_test
