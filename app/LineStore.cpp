// SPDX-License-Identifier: BSD-2-Clause
#include "LineStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Lines the decoder writes around every record.
constexpr const char* kHeaderLine =
    "------------------------------------ Header ------------------------------------";
constexpr const char* kEndOfRecordLine =
    "--------------------------------- end of record --------------------------------";
constexpr const char* kShortChunkLine =
    "error - unexcepted end of data buffer, buffer will be cleared!";
// Records whose raw bytes can be looked up.
constexpr size_t kRawEntries = 1u << 16;
// The longest line with its terminator.
constexpr size_t kMaxLineBytes = 256;

}  // namespace

// Tagger.

void CLineTagger::Reset() {
    m_bInRecord = false;
    m_bJustEnded = false;
    m_stCurrent = SLineTag();
}

SLineTag CLineTagger::Tag(const char* pszLine, bool& bRecordEnded) {
    bRecordEnded = false;
    if (std::strcmp(pszLine, kHeaderLine) == 0) {
        m_bInRecord = true;
        m_bJustEnded = false;
        m_stCurrent = SLineTag();
        m_stCurrent.ui64Record = ++m_ui64Record;
        return m_stCurrent;
    }
    if (!m_bInRecord) {
        // The empty line after a record's end separates it from the next: it goes with it.
        const bool bSeparator = m_bJustEnded && pszLine[0] == '\0';
        m_bJustEnded = false;
        return bSeparator ? m_stCurrent : SLineTag();
    }
    const SLineTag stTag = m_stCurrent;
    if (std::strcmp(pszLine, kEndOfRecordLine) == 0) {
        m_bInRecord = false;
        m_bJustEnded = true;
        bRecordEnded = true;
    } else if (std::strcmp(pszLine, kShortChunkLine) == 0) {
        // The record was cut short: it is not counted.
        m_bInRecord = false;
    }
    return stTag;
}

SLineTag CLineTagger::SetKind(uint32_t ulRecordId, int iSubrecord) {
    m_stCurrent.ulRecordId = ulRecordId;
    m_stCurrent.iSubrecord = static_cast<int16_t>(iSubrecord);
    return m_stCurrent;
}

// Store.

CLineStore::CLineStore(uint32_t ulCapacity) {
    SetCapacity(ulCapacity);
    m_vRaw.resize(kRawBytes);
    m_vRawEntries.resize(kRawEntries);
}

void CLineStore::SetCapacity(uint32_t ulCapacity) {
    m_ulCapacity = std::clamp<uint32_t>(ulCapacity, 1, kMaxScrollback);
    m_vEntries.assign(m_ulCapacity, SEntry{});
    m_vEntries.shrink_to_fit();
    m_vText.assign(std::max<size_t>(m_ulCapacity * kTextBytesPerLine, 4 * kMaxLineBytes), '\0');
    m_vText.shrink_to_fit();
    Clear();
}

void CLineStore::Clear() {
    // Numbers go on, so that the window's rows never meet a line number twice.
    m_ui64First = m_ui64End;
    m_ui64TextEnd = 0;
}

void CLineStore::DropOldest() {
    if (m_ui64First < m_ui64End) {
        ++m_ui64First;
    }
}

uint64_t CLineStore::Append(const char* pszLine, const SLineTag& stTag) {
    const char* pszText = pszLine != nullptr ? pszLine : "";
    const size_t nLength = strnlen(pszText, kMaxLineBytes - 1);
    const size_t nBytes = nLength + 1;
    const size_t nRing = m_vText.size();
    uint64_t ui64Text = m_ui64TextEnd;
    if (ui64Text % nRing + nBytes > nRing) {
        // Lines never wrap: the next one starts at the ring's beginning.
        ui64Text += nRing - ui64Text % nRing;
    }
    while (Count() >= m_ulCapacity) {
        DropOldest();
    }
    while (m_ui64First < m_ui64End &&
           ui64Text + nBytes - m_vEntries[m_ui64First % m_ulCapacity].ui64Text > nRing) {
        DropOldest();
    }
    char* pszSlot = m_vText.data() + ui64Text % nRing;
    std::memcpy(pszSlot, pszText, nLength);
    pszSlot[nLength] = '\0';
    m_vEntries[m_ui64End % m_ulCapacity] = {ui64Text, stTag};
    m_ui64TextEnd = ui64Text + nBytes;
    return m_ui64End++;
}

bool CLineStore::HasRoomFor(const char* pszLine) const {
    if (Count() >= m_ulCapacity) {
        return false;
    }
    if (m_ui64First == m_ui64End) {
        return true;
    }
    // As Append places the line.
    const size_t nBytes = strnlen(pszLine != nullptr ? pszLine : "", kMaxLineBytes - 1) + 1;
    const size_t nRing = m_vText.size();
    uint64_t ui64Text = m_ui64TextEnd;
    if (ui64Text % nRing + nBytes > nRing) {
        ui64Text += nRing - ui64Text % nRing;
    }
    return ui64Text + nBytes - m_vEntries[m_ui64First % m_ulCapacity].ui64Text <= nRing;
}

const char* CLineStore::Text(uint64_t ui64Line) const {
    if (!Holds(ui64Line)) {
        return "";
    }
    return m_vText.data() + m_vEntries[ui64Line % m_ulCapacity].ui64Text % m_vText.size();
}

SLineTag CLineStore::Tag(uint64_t ui64Line) const {
    return Holds(ui64Line) ? m_vEntries[ui64Line % m_ulCapacity].stTag : SLineTag();
}

void CLineStore::AddFlags(uint64_t ui64Line, uint64_t ui64Record, uint8_t byFlags) {
    if (Holds(ui64Line) && m_vEntries[ui64Line % m_ulCapacity].stTag.ui64Record == ui64Record) {
        m_vEntries[ui64Line % m_ulCapacity].stTag.byFlags |= byFlags;
    }
}

void CLineStore::RetagRecord(uint64_t ui64Record, uint32_t ulRecordId, int iSubrecord) {
    for (uint64_t ui64Line = m_ui64End; ui64Line > m_ui64First; --ui64Line) {
        SLineTag& stTag = m_vEntries[(ui64Line - 1) % m_ulCapacity].stTag;
        if (stTag.ui64Record != ui64Record) {
            break;
        }
        stTag.ulRecordId = ulRecordId;
        stTag.iSubrecord = static_cast<int16_t>(iSubrecord);
    }
}

void CLineStore::AppendRawRecord(uint64_t ui64Record, const uint8_t* pbyBytes, uint32_t ulLength,
                                 uint32_t ulMessageStart, uint32_t ulCheckStart) {
    const size_t nRing = m_vRaw.size();
    if (ulLength == 0 || ulLength > nRing) {
        return;
    }
    uint64_t ui64Bytes = m_ui64RawBytesEnd;
    if (ui64Bytes % nRing + ulLength > nRing) {
        ui64Bytes += nRing - ui64Bytes % nRing;
    }
    while (m_ui64RawFirst < m_ui64RawEnd &&
           (m_ui64RawEnd - m_ui64RawFirst >= kRawEntries ||
            ui64Bytes + ulLength - m_vRawEntries[m_ui64RawFirst % kRawEntries].ui64Bytes > nRing)) {
        ++m_ui64RawFirst;
    }
    std::memcpy(m_vRaw.data() + ui64Bytes % nRing, pbyBytes, ulLength);
    m_vRawEntries[m_ui64RawEnd % kRawEntries] = {ui64Record, ui64Bytes, ulLength, ulMessageStart,
                                                 ulCheckStart};
    ++m_ui64RawEnd;
    m_ui64RawBytesEnd = ui64Bytes + ulLength;
}

bool CLineStore::RawRecord(uint64_t ui64Record, SRawRecord& stRecord) const {
    // Entries are in record order: a binary search over the ring.
    uint64_t ui64Low = m_ui64RawFirst;
    uint64_t ui64High = m_ui64RawEnd;
    while (ui64Low < ui64High) {
        const uint64_t ui64Mid = ui64Low + (ui64High - ui64Low) / 2;
        if (m_vRawEntries[ui64Mid % kRawEntries].ui64Record < ui64Record) {
            ui64Low = ui64Mid + 1;
        } else {
            ui64High = ui64Mid;
        }
    }
    if (ui64Low >= m_ui64RawEnd || m_vRawEntries[ui64Low % kRawEntries].ui64Record != ui64Record) {
        return false;
    }
    const SRawEntry& stEntry = m_vRawEntries[ui64Low % kRawEntries];
    stRecord.ui64Record = ui64Record;
    stRecord.pbyBytes = m_vRaw.data() + stEntry.ui64Bytes % m_vRaw.size();
    stRecord.ulLength = stEntry.ulLength;
    stRecord.ulMessageStart = stEntry.ulMessageStart;
    stRecord.ulCheckStart = stEntry.ulCheckStart;
    return true;
}

size_t CLineStore::MemoryBytes() const {
    return m_vEntries.capacity() * sizeof(SEntry) + m_vText.capacity() + m_vRaw.capacity() +
           m_vRawEntries.capacity() * sizeof(SRawEntry);
}
