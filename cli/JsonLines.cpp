// SPDX-License-Identifier: BSD-2-Clause
#include "JsonLines.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "RecordTable.h"

namespace {

const char* CheckName(ECheckKind eCheck) {
    switch (eCheck) {
        case ECheckKind::Checksum:
            return "checksum";
        case ECheckKind::Crc16:
            return "crc16";
        case ECheckKind::Crc32:
            return "crc32";
        case ECheckKind::Digest:
            return "md5";
        case ECheckKind::None:
            break;
    }
    return "none";
}

const char* VerdictName(ECheckVerdict eVerdict) {
    switch (eVerdict) {
        case ECheckVerdict::Ok:
            return "ok";
        case ECheckVerdict::Failed:
            return "failed";
        case ECheckVerdict::Incomplete:
            break;
    }
    return "incomplete";
}

const char* GapName(SGapEvent::EKind eKind) {
    switch (eKind) {
        case SGapEvent::EKind::Lost:
            return "lost";
        case SGapEvent::EKind::NotDecoded:
            return "not_decoded";
        case SGapEvent::EKind::Skipped:
            break;
    }
    return "skipped";
}

// Appends the decimal digits of ui64Value at p; returns the new end.
char* PutUnsigned(char* p, uint64_t ui64Value) {
    return std::to_chars(p, p + 24, ui64Value).ptr;
}

// Copies the text without its zero byte: the line goes on after it.
char* PutLiteral(char* p, const char* psz) {
    while (*psz != '\0') {
        *p++ = *psz++;
    }
    return p;
}

}  // namespace

CJsonLines::CJsonLines(CAsciiOutput& oOutput) : m_oOutput(oOutput), m_pLine(new char[kLine + 1]) {}

int64_t CJsonLines::ReadClock() {
    timespec stNow{};
    clock_gettime(CLOCK_REALTIME, &stNow);
    return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_nsec / 1000000;
}

void CJsonLines::OnChunk(uint64_t /*ui64Offset*/, uint32_t /*ulLength*/) {
    const int64_t i64Ms = m_pfnClock();
    const time_t tSeconds = static_cast<time_t>(i64Ms / 1000);
    tm stUtc{};
    gmtime_r(&tSeconds, &stUtc);
    char szTime[24];
    std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%S", &stUtc);
    const int iMs = static_cast<int>(i64Ms % 1000);
    char* p = PutLiteral(m_szArrival, szTime);
    *p++ = '.';
    *p++ = static_cast<char>('0' + iMs / 100);
    *p++ = static_cast<char>('0' + iMs / 10 % 10);
    *p++ = static_cast<char>('0' + iMs % 10);
    *p++ = 'Z';
    *p = '\0';
}

void CJsonLines::OnRecordStart(const SRecordEvent& /*stRecord*/) {
    m_nUsed = kHead;
    m_bOverflow = false;
    m_iDepth = 0;
    m_abHasMember[0] = false;
    Put(",\"values\":{");
}

void CJsonLines::Put(const char* p, size_t n) {
    if (n > kLine - m_nUsed) {
        m_bOverflow = true;
        return;
    }
    std::memcpy(m_pLine.get() + m_nUsed, p, n);
    m_nUsed += n;
}

void CJsonLines::PutName(const char* pszName) {
    if (m_abHasMember[m_iDepth]) {
        Put(",");
    }
    m_abHasMember[m_iDepth] = true;
    if (pszName != nullptr) {
        Put("\"");
        Put(pszName, std::strlen(pszName));
        Put("\":");
    }
}

void CJsonLines::PutText(const char* pText, size_t nText) {
    Put("\"");
    for (size_t i = 0; i < nText; ++i) {
        const auto byChar = static_cast<unsigned char>(pText[i]);
        if (byChar >= 0x20 && byChar < 0x7f && byChar != '"' && byChar != '\\') {
            Put(&pText[i], 1);
            continue;
        }
        char szEscape[8] = {'\\', 'u', '0', '0', '0', '0'};
        const unsigned uCode = Cp1252CodePoint(byChar);
        constexpr char kDigits[] = "0123456789abcdef";
        szEscape[2] = kDigits[(uCode >> 12) & 0xf];
        szEscape[3] = kDigits[(uCode >> 8) & 0xf];
        szEscape[4] = kDigits[(uCode >> 4) & 0xf];
        szEscape[5] = kDigits[uCode & 0xf];
        Put(szEscape, 6);
    }
    Put("\"");
}

void CJsonLines::PutReal(double dValue) {
    if (!std::isfinite(dValue)) {
        Put("null");
        return;
    }
    char sz[32];
    const auto stResult = std::to_chars(sz, sz + sizeof sz, dValue);
    Put(sz, static_cast<size_t>(stResult.ptr - sz));
}

void CJsonLines::OnValue(const SRecordValue& stValue) {
    char sz[32];
    switch (stValue.eType) {
        case SRecordValue::EType::Unsigned:
            PutName(stValue.pszName);
            Put(sz, static_cast<size_t>(PutUnsigned(sz, stValue.u.ui64) - sz));
            break;
        case SRecordValue::EType::Signed: {
            PutName(stValue.pszName);
            const auto stResult = std::to_chars(sz, sz + sizeof sz, stValue.u.i64);
            Put(sz, static_cast<size_t>(stResult.ptr - sz));
            break;
        }
        case SRecordValue::EType::Real:
            PutName(stValue.pszName);
            PutReal(stValue.u.d);
            break;
        case SRecordValue::EType::Text:
            PutName(stValue.pszName);
            PutText(stValue.pText, stValue.nText);
            break;
        case SRecordValue::EType::Missing:
            PutName(stValue.pszName);
            Put("null");
            break;
        case SRecordValue::EType::Flag:
            PutName(stValue.pszName);
            if (stValue.u.b) {
                Put("true");
            } else {
                Put("false");
            }
            break;
        case SRecordValue::EType::OpenObject:
        case SRecordValue::EType::OpenList:
            PutName(stValue.pszName);
            if (stValue.eType == SRecordValue::EType::OpenObject) {
                Put("{");
            } else {
                Put("[");
            }
            if (m_iDepth < kMaxDepth) {
                ++m_iDepth;
                m_abHasMember[m_iDepth] = false;
                m_abIsList[m_iDepth] = stValue.eType == SRecordValue::EType::OpenList;
            }
            break;
        case SRecordValue::EType::Close:
            if (m_iDepth > 0) {
                if (m_abIsList[m_iDepth]) {
                    Put("]");
                } else {
                    Put("}");
                }
                --m_iDepth;
            }
            break;
    }
}

void CJsonLines::OnRecordEnd(const SRecordEvent& stRecord) {
    // Records of kinds the user did not choose are left out; gaps never are.
    if (!stRecord.bSelected) {
        return;
    }
    // Groups a decoder left open where its record ended early are closed.
    while (m_iDepth > 0) {
        OnValue(SRecordValue{SRecordValue::EType::Close});
    }
    Put("}}");
    if (m_bOverflow) {
        // Never a cut object: the values give way to a note that they were too many.
        m_nUsed = kHead;
        Put(",\"values\":null,\"values_too_long\":true}");
    }
    char szHead[kHead];
    char* p = szHead;
    p = PutLiteral(p, "{\"type\":\"record\",\"schema\":");
    p = PutUnsigned(p, kSchemaVersion);
    p = PutLiteral(p, ",\"arrival\":\"");
    p = PutLiteral(p, m_szArrival);
    p = PutLiteral(p, "\",\"offset\":");
    p = PutUnsigned(p, stRecord.ui64Offset);
    p = PutLiteral(p, ",\"length\":");
    p = PutUnsigned(p, stRecord.ulLength);
    p = PutLiteral(p, ",\"sync\":");
    p = PutUnsigned(p, stRecord.bySync);
    p = PutLiteral(p,
                   stRecord.bBigEndian ? ",\"byte_order\":\"big\"" : ",\"byte_order\":\"little\"");
    p = PutLiteral(
        p, stRecord.bReverseReadable ? ",\"readable\":\"reverse\"" : ",\"readable\":\"forward\"");
    p = PutLiteral(p, ",\"record_id\":");
    p = PutUnsigned(p, stRecord.ulRecordID);
    p = PutLiteral(p, ",\"subrecord\":");
    if (stRecord.iSubrecord >= 0) {
        p = PutUnsigned(p, static_cast<uint64_t>(stRecord.iSubrecord));
    } else {
        p = PutLiteral(p, "null");
    }
    p = PutLiteral(p, ",\"kind\":\"");
    p += RecordKindLabel(stRecord.ulRecordID, stRecord.iSubrecord, p, 64);
    p = PutLiteral(p, "\",\"decoded\":");
    p = PutLiteral(p, stRecord.bKnownKind ? "true" : "false");
    p = PutLiteral(p, ",\"message_offset\":");
    p = PutUnsigned(p, stRecord.ulMessageStart);
    p = PutLiteral(p, ",\"message_length\":");
    p = PutUnsigned(p, stRecord.ulMessageLength);
    p = PutLiteral(p, ",\"check\":\"");
    p = PutLiteral(p, CheckName(stRecord.eCheck));
    p = PutLiteral(p, "\",\"verdict\":\"");
    p = PutLiteral(p, VerdictName(stRecord.eVerdict));
    *p++ = '"';
    const auto nHead = static_cast<size_t>(p - szHead);
    char* const pszLine = m_pLine.get() + kHead - nHead;
    std::memcpy(pszLine, szHead, nHead);
    m_oOutput.AppendAscii(pszLine, m_nUsed - (kHead - nHead));
}

void CJsonLines::OnGap(const SGapEvent& stGap) {
    char szLine[256];
    char* p = szLine;
    p = PutLiteral(p, "{\"type\":\"");
    p = PutLiteral(p, GapName(stGap.eKind));
    p = PutLiteral(p, "\",\"schema\":");
    p = PutUnsigned(p, kSchemaVersion);
    p = PutLiteral(p, ",\"offset\":");
    p = PutUnsigned(p, stGap.ui64Offset);
    p = PutLiteral(p, ",\"bytes\":");
    p = PutUnsigned(p, stGap.ui64Bytes);
    if (stGap.eKind == SGapEvent::EKind::Skipped) {
        p = PutLiteral(p, stGap.bValidCheckPassedOver ? ",\"valid_check_passed_over\":true"
                                                      : ",\"valid_check_passed_over\":false");
    }
    *p++ = '}';
    m_oOutput.AppendAscii(szLine, static_cast<size_t>(p - szLine));
}
