// SPDX-License-Identifier: BSD-2-Clause
// Renders the decoder's record events as JSON Lines: one object per record and
// one per stretch of input that formed no record. Every line is ASCII (text
// beyond it is \u-escaped), so it passes any output unchanged. The layout is
// described by docs/korvalin-record.schema.json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecordEvents.h"
#include "TextOutput.h"

class CJsonLines final : public CRecordListener {
public:
    // The "schema" member of every line; it grows when a member changes meaning.
    static constexpr int kSchemaVersion = 1;
    // Reads the arrival time of a chunk: milliseconds since 1970 in UTC; tests fix it.
    using ClockSource = int64_t (*)();

    explicit CJsonLines(CAsciiOutput& oOutput);
    CJsonLines(const CJsonLines&) = delete;
    CJsonLines& operator=(const CJsonLines&) = delete;

    void SetClockSource(ClockSource pfnClock) { m_pfnClock = pfnClock; }

    void OnChunk(uint64_t ui64Offset, uint32_t ulLength) override;
    void OnRecordStart(const SRecordEvent& stRecord) override;
    void OnValue(const SRecordValue& stValue) override;
    void OnRecordEnd(const SRecordEvent& stRecord) override;
    void OnGap(const SGapEvent& stGap) override;

    static int64_t ReadClock();

private:
    // Room for the members that come before the values, written once the record ends.
    static constexpr size_t kHead = 512;
    // The values of the largest record (a mebibyte of message) fit several times over.
    static constexpr size_t kLine = kHead + (8u << 20);
    static constexpr int kMaxDepth = 16;

    void Put(const char* p, size_t n);
    template <size_t N>
    void Put(const char (&sz)[N]) {
        Put(sz, N - 1);
    }
    void PutName(const char* pszName);
    void PutText(const char* pText, size_t nText);
    void PutReal(double dValue);

    CAsciiOutput& m_oOutput;
    ClockSource m_pfnClock = &CJsonLines::ReadClock;
    std::unique_ptr<char[]> m_pLine;
    size_t m_nUsed = kHead;
    bool m_bOverflow = false;
    // Whether the group at each depth holds a member yet.
    bool m_abHasMember[kMaxDepth + 1] = {};
    bool m_abIsList[kMaxDepth + 1] = {};
    int m_iDepth = 0;
    char m_szArrival[32] = {};
};
