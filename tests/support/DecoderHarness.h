// A decoder with a fixed clock whose lines are captured, for the tests.
#pragma once

#include <string>
#include <vector>

#include "BinexDecoder.h"
#include "BinexEncoder.h"

namespace binex_test {

class CCaptureOutput final : public CLineOutput {
public:
    void AppendLine(const char* pszLine) override { m_astrLines.emplace_back(pszLine); }
    std::vector<std::string> m_astrLines;
};

// 9:05:07.042, so the timestamp line reads "9:5:7.042".
inline void FixedLocalTime(SLocalTime& stTime) {
    stTime = SLocalTime{9, 5, 7, 42};
}

struct SDecoderHarness {
    SDecoderHarness() {
        oDecoder.SetOutputDialog(&oCapture);
        oDecoder.SetLocalTimeSource(&FixedLocalTime);
    }
    ~SDecoderHarness() { oDecoder.SetOutputDialog(nullptr); }

    int Decode(const Bytes& abyChunk) {
        oCapture.m_astrLines.clear();
        return oDecoder.Decode(abyChunk.data(), static_cast<uint32_t>(abyChunk.size()));
    }
    // The lines a record decoder wrote for one message, without the framing around them.
    std::vector<std::string> RecordLines(uint32_t ulRecordID, const Bytes& abyMessage,
                                         SFormat stFormat = {}) {
        Decode(EncodeRecord(ulRecordID, abyMessage, stFormat));
        const auto& a = oCapture.m_astrLines;
        // Timestamp, header, 3 sync lines, ID, length, empty, banner come first;
        // checking, verdict, end of record, empty, end of stream, empty come last.
        if (a.size() < 15) {
            return {};
        }
        return std::vector<std::string>(a.begin() + 9, a.end() - 6);
    }

    CBinexDecoder oDecoder;
    CCaptureOutput oCapture;
};

}  // namespace binex_test
