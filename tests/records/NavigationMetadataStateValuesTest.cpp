// SPDX-License-Identifier: BSD-2-Clause
// What the listener hears where the recordings do not go: a value the record marks
// as not available, text that ends at a zero byte, a record that stops early.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DecoderHarness.h"

namespace {

using namespace binex_test;

// The values of one record as "name=value" words; groups as "name[", "{", ")".
class CValueWords final : public CRecordListener {
public:
    void OnRecordStart(const SRecordEvent& /*stRecord*/) override { m_strWords.clear(); }
    void OnValue(const SRecordValue& stValue) override {
        const std::string strName = stValue.pszName != nullptr ? stValue.pszName : "";
        // The epoch time comes from the helpers every timed record shares; tested with them.
        if (strName == "gps_minutes" || strName == "milliseconds" ||
            strName == "observable_flags") {
            return;
        }
        char sz[64] = {};
        switch (stValue.eType) {
            case SRecordValue::EType::Unsigned:
                std::snprintf(sz, sizeof sz, "%llu",
                              static_cast<unsigned long long>(stValue.u.ui64));
                break;
            case SRecordValue::EType::Signed:
                std::snprintf(sz, sizeof sz, "%lld", static_cast<long long>(stValue.u.i64));
                break;
            case SRecordValue::EType::Real:
                std::snprintf(sz, sizeof sz, "%.17g", stValue.u.d);
                break;
            case SRecordValue::EType::Flag:
                std::snprintf(sz, sizeof sz, "%s", stValue.u.b ? "true" : "false");
                break;
            case SRecordValue::EType::Missing:
                std::snprintf(sz, sizeof sz, "null");
                break;
            case SRecordValue::EType::Text:
                Add(strName + "=\"" + std::string(stValue.pText, stValue.nText) + "\"");
                return;
            case SRecordValue::EType::OpenObject:
                Add(strName + "{");
                return;
            case SRecordValue::EType::OpenList:
                Add(strName + "[");
                return;
            case SRecordValue::EType::Close:
                Add(")");
                return;
        }
        Add(strName + "=" + sz);
    }
    std::string m_strWords;

private:
    void Add(const std::string& strWord) {
        m_strWords += m_strWords.empty() ? strWord : " " + strWord;
    }
};

TEST(NavigationMetadataStateValues, NotAvailableZeroEndedAndCutShort) {
    SEphemeris stEph;
    stEph.bySatelliteID = 4;
    stEph.usGpsWeek = 2300;
    stEph.iToW = 3600;
    stEph.iToC = 7200;
    stEph.fTGD = -0.5F;
    stEph.iIODC = 45;
    // Sub-record, satellite, week, ToW, ToC, TGD and IODC; af2 is cut off.
    Bytes abyEphemeris = EphemerisMessage(stEph, EOrder::Little);
    abyEphemeris.resize(22);

    SMetData stMet;
    stMet.byFlags = 0x07;
    stMet.ai64Values[0] = 1013250;
    Bytes abyMet = MetDataMessage(stMet, EOrder::Little);
    // The temperature as the invalid value; the humidity after it still counts.
    abyMet.resize(abyMet.size() - 2);
    CMessageWriter oMetTail(EOrder::Little);
    oMetTail.PackedInvalid().Packed(555);
    abyMet.insert(abyMet.end(), oMetTail.Get().begin(), oMetTail.Get().end());

    const Bytes abyMetadata = MetadataMessage(
        0, 1, 2, {{0x08, std::string("AB\0CD", 5), {}}, {0x0d, "reserved", {}}}, EOrder::Little);

    struct SCase {
        uint32_t ulRecordID;
        Bytes abyMessage;
        const char* pszWords;
    };
    const SCase astCases[] = {
        {0x01, abyEphemeris,
         "satellite_id=4 system=\"GPS\" prn=5 week=2300 tow_s=3600 toc_s=7200 toe_s=7200 "
         "tgd_s=-0.5 iodc=45"},
        {0x7e, abyMet, "pressure_hpa=1013.25 temperature_degc=null humidity_percent=55.5"},
        // The text stops at its zero byte; a field of an unknown ID is read past.
        {0x00, abyMetadata,
         "quarter_seconds=1 source_id=2 fields[ { field_id=8 name=\"marker_name\" text=\"AB\" ) "
         "{ field_id=13 name=\"unknown\" ) )"},
    };
    for (const SCase& stCase : astCases) {
        SDecoderHarness oHarness;
        CValueWords oWords;
        oHarness.oDecoder.SetRecordListener(&oWords);
        oHarness.RecordLines(stCase.ulRecordID, stCase.abyMessage);
        EXPECT_EQ(oWords.m_strWords, stCase.pszWords) << "record " << stCase.ulRecordID;
        oHarness.oDecoder.SetRecordListener(nullptr);
    }
}

}  // namespace
