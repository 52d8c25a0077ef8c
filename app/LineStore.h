// SPDX-License-Identifier: BSD-2-Clause
// The lines the window keeps: the newest lines up to a count, their text packed
// into one byte ring, each tagged with the record it belongs to, and the raw
// bytes of the newest records for the hex view. Window's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A line that belongs to no record (time stamps, end of stream, the window's own).
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
// A record whose decoder wrote no sub-record line.
constexpr int kNoSubrecord = -1;
// The text ring holds this many bytes per line of the scrollback; decoded lines
// average about 40, so the count is what limits the store.
constexpr size_t kTextBytesPerLine = 96;
// The raw bytes kept for the hex view, newest records first to stay.
constexpr size_t kRawBytes = 4u << 20;
// Scrollback limits: the default is the list's classic 1000 lines.
constexpr uint32_t kDefaultScrollback = 1000;
constexpr uint32_t kMaxScrollback = 1000000;

enum ELineFlags : uint8_t {
    kLineCheckFailed = 1u << 0,  // the check line of a record whose check failed
    kLineState = 1u << 1,        // a line of the window's own about a source
};

struct SLineTag {
    uint32_t ulRecordId = kNoRecord;
    int16_t iSubrecord = kNoSubrecord;
    uint8_t byFlags = 0;
    // Counts records since the start; 0 for lines outside records.
    uint64_t ui64Record = 0;
    // The bytes of its record the line tells of, [first, end); none when equal.
    uint32_t ulBytesFirst = 0;
    uint32_t ulBytesEnd = 0;
};

// Follows the decoder's line sequence and says which record each line belongs
// to; the record's kind comes from the decoder's events.
class CLineTagger {
public:
    // Tags one line; bRecordEnded is set on the line that closes a record.
    SLineTag Tag(const char* pszLine, bool& bRecordEnded);
    // The record of the last line tagged is of this kind; its tag from now on.
    SLineTag SetKind(uint32_t ulRecordId, int iSubrecord);
    void Reset();
    uint64_t LastRecord() const { return m_ui64Record; }

private:
    bool m_bInRecord = false;
    bool m_bJustEnded = false;
    SLineTag m_stCurrent;
    uint64_t m_ui64Record = 0;
};

// Raw bytes of one record as the hex view shows them.
struct SRawRecord {
    uint64_t ui64Record = 0;
    const uint8_t* pbyBytes = nullptr;
    uint32_t ulLength = 0;
    // Offsets of the parts: header [0, ulMessageStart), message up to
    // ulCheckStart, check bytes to ulLength.
    uint32_t ulMessageStart = 0;
    uint32_t ulCheckStart = 0;
};

class CLineStore {
public:
    explicit CLineStore(uint32_t ulCapacity = kDefaultScrollback);

    // Drops every line and sizes the store for ulCapacity lines.
    void SetCapacity(uint32_t ulCapacity);
    uint32_t Capacity() const { return m_ulCapacity; }
    void Clear();

    // The line's absolute number; the oldest lines go when the count or the text ring is full.
    uint64_t Append(const char* pszLine, const SLineTag& stTag);
    // True when Append(pszLine) would keep every line held now.
    bool HasRoomFor(const char* pszLine) const;
    // Absolute numbers of the lines held: [First(), End()).
    uint64_t First() const { return m_ui64First; }
    uint64_t End() const { return m_ui64End; }
    uint32_t Count() const { return static_cast<uint32_t>(m_ui64End - m_ui64First); }
    bool Holds(uint64_t ui64Line) const { return ui64Line >= m_ui64First && ui64Line < m_ui64End; }
    // Zero-terminated; valid until the next Append. Empty for a line no longer held.
    const char* Text(uint64_t ui64Line) const;
    SLineTag Tag(uint64_t ui64Line) const;
    // Adds flags to the line when it is held and belongs to the record.
    void AddFlags(uint64_t ui64Line, uint64_t ui64Record, uint8_t byFlags);
    // Gives the record's lines held so far its ID and sub-record.
    void RetagRecord(uint64_t ui64Record, uint32_t ulRecordId, int iSubrecord);

    // Raw records: the window frames each chunk and keeps its records in order
    // of their numbers (those of the tagger).
    void AppendRawRecord(uint64_t ui64Record, const uint8_t* pbyBytes, uint32_t ulLength,
                         uint32_t ulMessageStart, uint32_t ulCheckStart);
    // False when the record's bytes are no longer (or never were) kept.
    bool RawRecord(uint64_t ui64Record, SRawRecord& stRecord) const;

    size_t MemoryBytes() const;

private:
    struct SEntry {
        uint64_t ui64Text;  // absolute offset in the text ring
        SLineTag stTag;
    };
    struct SRawEntry {
        uint64_t ui64Record;
        uint64_t ui64Bytes;  // absolute offset in the raw ring
        uint32_t ulLength;
        uint32_t ulMessageStart;
        uint32_t ulCheckStart;
    };
    void DropOldest();

    uint32_t m_ulCapacity = 0;
    std::vector<SEntry> m_vEntries;
    std::vector<char> m_vText;
    uint64_t m_ui64First = 0;
    uint64_t m_ui64End = 0;
    uint64_t m_ui64TextEnd = 0;

    std::vector<uint8_t> m_vRaw;
    std::vector<SRawEntry> m_vRawEntries;  // a ring of kRawEntries
    uint64_t m_ui64RawFirst = 0;           // entry numbers held: [first, end)
    uint64_t m_ui64RawEnd = 0;
    uint64_t m_ui64RawBytesEnd = 0;
};
