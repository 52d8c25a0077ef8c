// SPDX-License-Identifier: BSD-2-Clause
// What the decoder meets, as data: one event per record with its framing and
// check, its values in typed form as they are read, and the stretches of input
// that formed no record. The text lines are one rendering of the same decode;
// a listener (the JSON writer, the window's counters, a statistics pass) is
// another. Every pointer in an event is valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ECheckKind : uint8_t {
    None,      // the record ended before its check
    Checksum,  // 1-byte XOR
    Crc16,
    Crc32,
    Digest,  // 16-byte MD5
};

enum class ECheckVerdict : uint8_t {
    Ok,
    Failed,
    // The record runs past the end of its chunk; only a whole chunk handed over
    // as it came (no record assembler) can end inside a record.
    Incomplete,
};

struct SRecordEvent {
    // Input offset of the synchronization byte; counted from the stream's start
    // when a record assembler feeds the decoder, else from the chunk's.
    uint64_t ui64Offset = 0;
    // Synchronization byte to the last check byte, or to the closing sync byte of a
    // reverse-readable record (to the chunk's end when incomplete).
    uint32_t ulLength = 0;
    uint8_t bySync = 0;
    bool bBigEndian = false;
    bool bReverseReadable = false;
    uint32_t ulRecordID = 0;
    // -1 until the record's decoder has read one.
    int iSubrecord = -1;
    // The message: where it starts, counted from the synchronization byte, and its length.
    uint32_t ulMessageStart = 0;
    uint32_t ulMessageLength = 0;
    ECheckKind eCheck = ECheckKind::None;
    ECheckVerdict eVerdict = ECheckVerdict::Incomplete;
    // The decoder reads records of this ID.
    bool bKnownKind = false;
    // Of a kind the user chose to see (every record when nothing was chosen).
    bool bSelected = true;
    // The record's bytes from the synchronization byte, ulLength of them.
    const uint8_t* pbyRecord = nullptr;
};

// One value of a record. Groups nest: an object opens with a name (inside an
// object) or without (as an element of a list), a list opens with a name.
struct SRecordValue {
    enum class EType : uint8_t {
        Unsigned,
        Signed,
        Real,
        Text,
        // A value the record marks as not available (JSON null).
        Missing,
        Flag,
        OpenObject,
        OpenList,
        Close,
    };
    EType eType = EType::Unsigned;
    // snake_case, with the unit last where one applies (range_m, cn0_dbhz);
    // nullptr for an element of a list.
    const char* pszName = nullptr;
    union {
        uint64_t ui64;
        int64_t i64;
        double d;
        bool b;
    } u{};
    // Text: Windows-1252 bytes, nText of them, zero bytes included.
    const char* pText = nullptr;
    size_t nText = 0;

    // The value as a number: false for text, flags, missing values and groups.
    bool AsNumber(double& dValue) const {
        switch (eType) {
            case EType::Unsigned:
                dValue = static_cast<double>(u.ui64);
                return true;
            case EType::Signed:
                dValue = static_cast<double>(u.i64);
                return true;
            case EType::Real:
                dValue = u.d;
                return true;
            default:
                return false;
        }
    }

    static SRecordValue Of(EType eType, const char* pszName) {
        SRecordValue stValue;
        stValue.eType = eType;
        stValue.pszName = pszName;
        return stValue;
    }
};

// Input that formed no record.
struct SGapEvent {
    enum class EKind : uint8_t {
        // Skipped while looking for the next record.
        Skipped,
        // Lost before the decoder: the source could not hand it on.
        Lost,
        // Received, but the run was stopped before it was decoded.
        NotDecoded,
    };
    EKind eKind = EKind::Skipped;
    uint64_t ui64Offset = 0;
    uint64_t ui64Bytes = 0;
    // Skipped: a candidate with a valid check began there but was not confirmed.
    bool bValidCheckPassedOver = false;
};

class CRecordListener {
public:
    // A chunk of whole records arrived; its records follow.
    virtual void OnChunk(uint64_t /*ui64Offset*/, uint32_t /*ulLength*/) {}
    // The header is read: offset, framing, ID and message length are known.
    virtual void OnRecordStart(const SRecordEvent& /*stRecord*/) {}
    virtual void OnValue(const SRecordValue& /*stValue*/) {}
    // The check is read: the event is complete, the sub-record included.
    virtual void OnRecordEnd(const SRecordEvent& /*stRecord*/) {}
    virtual void OnGap(const SGapEvent& /*stGap*/) {}
    // The record's values even while the text shows none ("Value" off): the
    // decoder then reads on with the values' lines left out.
    virtual bool WantsValues() const { return false; }

protected:
    ~CRecordListener() = default;
};

// Hands every event on to several listeners, in the order they were added.
class CRecordListeners final : public CRecordListener {
public:
    static constexpr size_t kMaxListeners = 8;
    // False when there is no room for another.
    bool Add(CRecordListener* pListener) {
        if (m_nListeners == kMaxListeners) {
            return false;
        }
        m_apListeners[m_nListeners++] = pListener;
        return true;
    }
    size_t Count() const { return m_nListeners; }
    // The only listener, or this when there are several, or nullptr when there is none.
    CRecordListener* Single() {
        return m_nListeners == 0 ? nullptr : m_nListeners == 1 ? m_apListeners[0] : this;
    }
    void OnChunk(uint64_t ui64Offset, uint32_t ulLength) override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            m_apListeners[i]->OnChunk(ui64Offset, ulLength);
        }
    }
    void OnRecordStart(const SRecordEvent& stRecord) override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            m_apListeners[i]->OnRecordStart(stRecord);
        }
    }
    void OnValue(const SRecordValue& stValue) override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            m_apListeners[i]->OnValue(stValue);
        }
    }
    void OnRecordEnd(const SRecordEvent& stRecord) override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            m_apListeners[i]->OnRecordEnd(stRecord);
        }
    }
    void OnGap(const SGapEvent& stGap) override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            m_apListeners[i]->OnGap(stGap);
        }
    }
    bool WantsValues() const override {
        for (size_t i = 0; i < m_nListeners; ++i) {
            if (m_apListeners[i]->WantsValues()) {
                return true;
            }
        }
        return false;
    }

private:
    CRecordListener* m_apListeners[kMaxListeners] = {};
    size_t m_nListeners = 0;
};
