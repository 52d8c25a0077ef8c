// SPDX-License-Identifier: BSD-2-Clause
#include "NoiseCampaign.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "BinexDecoder.h"
#include "LineOutput.h"
#include "RecordAssembler.h"
#include "RecordScanner.h"

namespace binex_test {

namespace {

struct SSpan {
    size_t nOffset;
    size_t nLength;
};

class CRandom {
public:
    explicit CRandom(uint32_t ulSeed) : m_ui64State(0x9e3779b97f4a7c15ull ^ ulSeed) {}
    uint32_t Next() {
        // xorshift64*
        m_ui64State ^= m_ui64State >> 12;
        m_ui64State ^= m_ui64State << 25;
        m_ui64State ^= m_ui64State >> 27;
        return static_cast<uint32_t>((m_ui64State * 0x2545f4914f6cdd1dull) >> 32);
    }
    uint32_t Below(uint32_t ulBound) { return Next() % ulBound; }

private:
    uint64_t m_ui64State;
};

// Matches the accepted records, in order, against the originals fed. Chunks
// and skip notes come in input order, so together they give each record's
// input offset.
class CRecordMatcher final : public CLineOutput {
public:
    CRecordMatcher(const Bytes& abyRecording, const std::vector<SSpan>& aRecords,
                   const Bytes* pabyStream, const std::vector<uint64_t>* paui64Offsets)
        : m_abyRecording(abyRecording),
          m_aRecords(aRecords),
          m_pabyStream(pabyStream),
          m_paui64Offsets(paui64Offsets) {}

    void AppendLine(const char* pszLine, size_t /*nLength*/) override {
        unsigned long long ullSkipped = 0;
        if (std::sscanf(pszLine, "skipped %llu byte", &ullSkipped) == 1) {
            m_ui64At += ullSkipped;
        }
    }
    void OnChunk(const uint8_t* pbyChunk, uint32_t ulLength) override {
        size_t nAt = 0;
        while (nAt < ulLength) {
            size_t nLength = 0;
            const ECandidate eKind =
                ExamineCandidate(pbyChunk + nAt, ulLength - nAt, true, nLength);
            if (eKind != ECandidate::Verified && eKind != ECandidate::WrongCheck) {
                ++m_ui64Phantoms;  // a chunk that does not end at a record: never expected
                return;
            }
            Match(pbyChunk + nAt, nLength, eKind == ECandidate::Verified);
            m_ui64At += nLength;
            nAt += nLength;
        }
    }
    // Originals fed so far; each one fed is expected in order.
    void Expect(uint64_t ui64Count) { m_ui64Fed = ui64Count; }
    uint64_t Lost() const { return m_ui64Lost + (m_ui64Fed - m_ui64Next); }
    uint64_t Phantoms() const { return m_ui64Phantoms; }
    uint64_t Damaged() const { return m_ui64Damaged; }

private:
    bool IsOriginal(uint64_t ui64Index, const uint8_t* pbyRecord, size_t nLength) const {
        const SSpan& st = m_aRecords[ui64Index % m_aRecords.size()];
        return st.nLength == nLength &&
               std::memcmp(m_abyRecording.data() + st.nOffset, pbyRecord, nLength) == 0;
    }
    void Match(const uint8_t* pbyRecord, size_t nLength, bool bVerified) {
        // A few originals may have been lost before this one.
        for (uint64_t k = 0; k < 64 && m_ui64Next + k < m_ui64Fed; ++k) {
            if (IsOriginal(m_ui64Next + k, pbyRecord, nLength)) {
                for (uint64_t j = 0; j < k; ++j) {
                    ShowLost(m_ui64Next + j);
                }
                m_ui64Lost += k;
                m_ui64Next += k + 1;
                return;
            }
        }
        // A record whose check fails is how damage is shown, not a record made up.
        ++(bVerified ? m_ui64Phantoms : m_ui64Damaged);
        if (m_pabyStream != nullptr) {
            std::fprintf(stderr, "%s len %zu at %llu:", bVerified ? "phantom" : "damaged", nLength,
                         static_cast<unsigned long long>(m_ui64At));
            Dump(m_ui64At, std::min<size_t>(nLength, 24));
            std::fprintf(stderr, " | next:");
            Dump(m_ui64At + nLength, 12);
            std::fprintf(stderr, "\n");
        }
    }
    void ShowLost(uint64_t ui64Index) const {
        if (m_pabyStream == nullptr) {
            return;
        }
        const uint64_t ui64Offset = (*m_paui64Offsets)[ui64Index];
        const SSpan& st = m_aRecords[ui64Index % m_aRecords.size()];
        std::fprintf(stderr, "lost len %zu at %llu (accepted up to %llu)\n  before:", st.nLength,
                     static_cast<unsigned long long>(ui64Offset),
                     static_cast<unsigned long long>(m_ui64At));
        const uint64_t ui64From = ui64Offset > 320 ? ui64Offset - 320 : 0;
        Dump(ui64From, static_cast<size_t>(ui64Offset - ui64From));
        std::fprintf(stderr, "\n  record:");
        Dump(ui64Offset, st.nLength);
        std::fprintf(stderr, "\n  after:");
        Dump(ui64Offset + st.nLength, 320);
        std::fprintf(stderr, "\n");
        if (const char* pszDir = std::getenv("NOISE_CAMPAIGN_DUMP")) {
            // The stream around it, for replaying the case alone.
            const uint64_t ui64Start = ui64Offset > 4000 ? ui64Offset - 4000 : 0;
            const std::string strPath = std::string(pszDir) + "/lost-" +
                                        std::to_string(ui64Offset - ui64Start) + "-" +
                                        std::to_string(ui64Offset) + ".bin";
            if (FILE* pFile = std::fopen(strPath.c_str(), "wb")) {
                const auto nCount = static_cast<size_t>(
                    std::min<uint64_t>(m_pabyStream->size() - ui64Start, 12000));
                std::fwrite(m_pabyStream->data() + ui64Start, 1, nCount, pFile);
                std::fclose(pFile);
            }
        }
    }
    void Dump(uint64_t ui64From, size_t nCount) const {
        for (uint64_t i = ui64From; i < ui64From + nCount && i < m_pabyStream->size(); ++i) {
            std::fprintf(stderr, " %02x", (*m_pabyStream)[i]);
        }
    }

    const Bytes& m_abyRecording;
    const std::vector<SSpan>& m_aRecords;
    const Bytes* m_pabyStream;                     // the whole stream, when shown
    const std::vector<uint64_t>* m_paui64Offsets;  // each original's offset in it
    uint64_t m_ui64At = 0;
    uint64_t m_ui64Fed = 0;
    uint64_t m_ui64Next = 0;
    uint64_t m_ui64Lost = 0;
    uint64_t m_ui64Phantoms = 0;
    uint64_t m_ui64Damaged = 0;
};

uint8_t NoiseByte(ENoise eNoise, CRandom& oRandom) {
    if (eNoise == ENoise::Uniform) {
        return static_cast<uint8_t>(oRandom.Next() >> 24);
    }
    static const uint8_t s_abySync[] = {0xc2, 0xe2, 0xc8, 0xe8, 0xd2, 0xf2, 0xd8, 0xf8};
    const uint32_t ul = oRandom.Below(3);
    return ul == 0 ? s_abySync[oRandom.Below(8)] : static_cast<uint8_t>(oRandom.Below(16));
}

}  // namespace

Bytes ReadRecording(const std::string& strPath) {
    std::ifstream oFile(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

SCampaignResult RunNoiseCampaign(const Bytes& abyRecording, ENoise eNoise, uint64_t ui64Bursts,
                                 uint32_t ulSeed) {
    SCampaignResult stResult;
    std::vector<SSpan> aRecords;
    for (size_t nAt = 0; nAt < abyRecording.size();) {
        size_t nLength = 0;
        if (ExamineCandidate(abyRecording.data() + nAt, abyRecording.size() - nAt, true, nLength) !=
            ECandidate::Verified) {
            ++nAt;  // a recording holds only good records; anything else is left out
            continue;
        }
        aRecords.push_back({nAt, nLength});
        nAt += nLength;
    }
    if (aRecords.empty()) {
        return stResult;
    }
    const bool bShow = std::getenv("NOISE_CAMPAIGN_SHOW") != nullptr;
    Bytes abyStream;
    std::vector<uint64_t> aui64Offsets;
    CBinexDecoder oDecoder;
    CRecordMatcher oMatcher(abyRecording, aRecords, bShow ? &abyStream : nullptr, &aui64Offsets);
    oDecoder.SetOutputDialog(&oMatcher);
    CLineOutput& oNotes = oMatcher;
    CRecordAssembler oAssembler(oDecoder, oNotes);
    CRandom oRandom(ulSeed);
    Bytes abyPending;
    const auto FeedPending = [&](bool bAll) {
        size_t nAt = 0;
        while (abyPending.size() - nAt >= (bAll ? 1 : 4096)) {
            const size_t nPiece =
                std::min<size_t>(abyPending.size() - nAt, 1 + oRandom.Below(4096));
            oAssembler.Feed(abyPending.data() + nAt, nPiece);
            nAt += nPiece;
        }
        const auto itFed = abyPending.begin() + static_cast<ptrdiff_t>(nAt);
        if (bShow) {
            abyStream.insert(abyStream.end(), abyPending.begin(), itFed);
        }
        abyPending.erase(abyPending.begin(), itFed);
    };
    for (uint64_t i = 0; stResult.ui64Bursts < ui64Bursts; ++i) {
        const SSpan& st = aRecords[i % aRecords.size()];
        if (bShow) {
            aui64Offsets.push_back(abyStream.size() + abyPending.size());
        }
        abyPending.insert(abyPending.end(),
                          abyRecording.begin() + static_cast<ptrdiff_t>(st.nOffset),
                          abyRecording.begin() + static_cast<ptrdiff_t>(st.nOffset + st.nLength));
        ++stResult.ui64Records;
        oMatcher.Expect(stResult.ui64Records);
        if (oRandom.Below(10) < 3) {
            const uint32_t ulBurst = 1 + oRandom.Below(300);
            for (uint32_t k = 0; k < ulBurst; ++k) {
                abyPending.push_back(NoiseByte(eNoise, oRandom));
            }
            ++stResult.ui64Bursts;
            stResult.ui64NoiseBytes += ulBurst;
        }
        if (abyPending.size() >= 65536) {
            FeedPending(false);
        }
    }
    FeedPending(true);
    oAssembler.Finish();
    oDecoder.SetOutputDialog(nullptr);
    stResult.ui64Lost = oMatcher.Lost();
    stResult.ui64Phantoms = oMatcher.Phantoms();
    stResult.ui64Damaged = oMatcher.Damaged();
    return stResult;
}

}  // namespace binex_test
