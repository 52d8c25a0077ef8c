// SPDX-License-Identifier: BSD-2-Clause
// The satellite views against the decoder: the last epoch of each sample as
// korvalin-decode --json shows it, crafted epochs that slip and drop signals,
// and a table that keeps the user's sort and selection across updates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "AllocationCounter.h"
#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "JsonValue.h"
#include "ObservationTracker.h"
#include "RecordAssembler.h"
#include "SatellitesView.h"
#include "SignalStrengthView.h"

namespace {

using namespace binex_test;
using EColumn = CObservationTableModel::EColumn;

class CNoNotes final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override {}
};

// Decodes bytes as a file is decoded, the tracker listening; returns the
// allocations made while the records were decoded.
size_t DecodeInto(CObservationTracker& oTracker, const Bytes& aby) {
    auto pDecoder = std::make_unique<CBinexDecoder>();
    pDecoder->SetShowValues(1);
    pDecoder->SetRecordListener(&oTracker);
    CNoNotes oNotes;
    auto pStream = std::make_unique<CRecordAssembler>(*pDecoder, oNotes);
    StartCountingAllocations();
    pStream->Feed(aby.data(), aby.size());
    pStream->Finish();
    return StopCountingAllocations();
}

// Records one by one, each its own chunk: a failed check reaches the tracker as it is.
void DecodeRecords(CObservationTracker& oTracker, const std::vector<Bytes>& aabyRecords) {
    auto pDecoder = std::make_unique<CBinexDecoder>();
    pDecoder->SetShowValues(1);
    pDecoder->SetRecordListener(&oTracker);
    for (const Bytes& aby : aabyRecords) {
        pDecoder->Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    }
}

std::unique_ptr<SObservationSnapshot> SnapshotOf(const CObservationTracker& oTracker) {
    auto pSnapshot = std::make_unique<SObservationSnapshot>();
    oTracker.Snapshot(*pSnapshot);
    return pSnapshot;
}

// What a table cell shows, through the sorting proxy, in the order the user sees.
QString Cell(const CSatellitesView& oView, int iRow, int iColumn) {
    const QAbstractItemModel* pModel = oView.Table()->model();
    return pModel->data(pModel->index(iRow, iColumn)).toString();
}

// The row of a satellite and signal as the user sees it, -1 when there is none.
int ShownRow(const CSatellitesView& oView, const QString& strSatellite, const QString& strSignal) {
    for (int i = 0; i < oView.Table()->model()->rowCount(); ++i) {
        if (Cell(oView, i, EColumn::Prn).startsWith(strSatellite) &&
            Cell(oView, i, EColumn::Signal) == strSignal) {
            return i;
        }
    }
    return -1;
}

Bytes ReadFile(const std::string& strPath) {
    std::ifstream oFile(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>());
}

// One signal as korvalin-decode --json gives it.
struct SJsonSignal {
    char cSystem;
    int iPrn;
    std::string strSignal;
    const SJson* pValues;
    const SJson* pSatellite;
};
using SignalKey = std::tuple<char, int, std::string>;

// The satellites and signals of the last good observation record of a decode.
std::map<SignalKey, SJsonSignal> LastEpoch(const std::string& strJsonLines,
                                           std::vector<SJson>& aoRecords) {
    static const std::map<std::string, char> kLetters = {
        {"GPS", 'G'}, {"GLONASS", 'R'}, {"Galileo", 'E'}, {"BeiDou", 'C'}, {"SBAS", 'S'}};
    // 0x7f-03 names a band and a code; the views show their RINEX code.
    static const std::map<std::string, std::string> kGpsCodes = {
        {"L1C/A", "1C"}, {"L1P", "1P"}, {"L2P", "2P"}, {"L2L2C", "2X"}};
    size_t nPos = 0;
    while (nPos < strJsonLines.size()) {
        const size_t nEnd = strJsonLines.find('\n', nPos);
        SJson oLine;
        if (ParseJson(strJsonLines.substr(nPos, nEnd - nPos), oLine)) {
            const SJson* pKind = oLine.Member("kind");
            const SJson* pVerdict = oLine.Member("verdict");
            if (pKind != nullptr && (pKind->strText == "0x7f-05" || pKind->strText == "0x7f-03") &&
                pVerdict != nullptr && pVerdict->strText == "ok") {
                aoRecords.push_back(std::move(oLine));
            }
        }
        nPos = nEnd == std::string::npos ? nEnd : nEnd + 1;
    }
    std::map<SignalKey, SJsonSignal> mapSignals;
    if (aoRecords.empty()) {
        return mapSignals;
    }
    for (const SJson& oSatellite : aoRecords.back().Member("values")->Member("satellites")->aList) {
        const char cSystem = kLetters.at(oSatellite.Member("system")->strText);
        const int iPrn = static_cast<int>(oSatellite.Member("prn")->dNumber);
        for (const SJson& oSignal : oSatellite.Member("signals")->aList) {
            std::string strSignal = oSignal.Member("code")->strText;
            if (const SJson* pBand = oSignal.Member("band")) {
                strSignal = kGpsCodes.at(std::string(pBand->strText).append(strSignal));
            }
            mapSignals[{cSystem, iPrn, strSignal}] = {cSystem, iPrn, strSignal, &oSignal,
                                                      &oSatellite};
        }
    }
    return mapSignals;
}

void ExpectValue(const std::optional<double>& dShown, const SJson* pJson, const char* pszName) {
    const SJson* pValue = pJson->Member(pszName);
    if (pValue == nullptr || pValue->eKind == SJson::EKind::Null) {
        EXPECT_FALSE(dShown) << pszName;
        return;
    }
    ASSERT_TRUE(dShown) << pszName;
    EXPECT_NEAR(*dShown, pValue->dNumber, 1e-6 * std::max(1.0, std::fabs(pValue->dNumber)))
        << pszName;
}

class SatelliteViewsTest : public ::testing::TestWithParam<const char*> {};

// The samples: every GNSS in 0x7f-05 records, and GPS L1/L2 in 0x7f-03 records.
TEST_P(SatelliteViewsTest, LastEpochOfTheSampleAsTheJsonShowsIt) {
    const std::string strSample = std::string(KORVALIN_SAMPLES "/") + GetParam();
    const SRunResult stRun =
        RunProgram({KORVALIN_DECODE_PATH, "--json", strSample}, std::chrono::seconds(60));
    ASSERT_EQ(stRun.iStatus, 0) << stRun.strErr;
    std::vector<SJson> aoRecords;
    const auto mapExpected = LastEpoch(stRun.strOut, aoRecords);
    ASSERT_FALSE(mapExpected.empty());
    const SJson& oValues = *aoRecords.back().Member("values");

    auto pTracker = std::make_unique<CObservationTracker>();
    EXPECT_EQ(DecodeInto(*pTracker, ReadFile(strSample)), 0u);
    const auto pSnapshot = SnapshotOf(*pTracker);
    ASSERT_TRUE(pSnapshot->bHasEpoch);
    EXPECT_EQ(static_cast<double>(pSnapshot->ulGpsMinutes), oValues.Member("gps_minutes")->dNumber);
    EXPECT_EQ(static_cast<double>(pSnapshot->ulMilliseconds),
              oValues.Member("milliseconds")->dNumber);

    CSatellitesView oTable;
    oTable.Update(*pSnapshot);
    const CObservationTableModel& oModel = oTable.Model();
    ASSERT_EQ(static_cast<size_t>(oModel.rowCount()), pSnapshot->nRows);
    size_t nPresent = 0;
    for (int i = 0; i < oModel.rowCount(); ++i) {
        const SObservationRow& stRow = oModel.Row(i);
        const auto itExpected = mapExpected.find({stRow.cSystem, stRow.byPrn, stRow.szSignal});
        if (stRow.bDropped) {
            // Only a signal the epoch lacks, and one the epoch before had.
            EXPECT_EQ(itExpected, mapExpected.end()) << stRow.cSystem << int{stRow.byPrn};
            continue;
        }
        ASSERT_NE(itExpected, mapExpected.end()) << stRow.cSystem << int{stRow.byPrn};
        ++nPresent;
        const SJson* pSignal = itExpected->second.pValues;
        ExpectValue(stRow.dCNoDbHz, pSignal, "cn0_dbhz");
        ExpectValue(stRow.dRangeM, pSignal, "range_m");
        ExpectValue(stRow.dPhaseCycles, pSignal, "phase_cycles");
        ExpectValue(stRow.dDopplerHz, pSignal, "doppler_hz");
        EXPECT_EQ(stRow.bSlip, pSignal->Member("slip")->bFlag);
        const SJson* pChannel = itExpected->second.pSatellite->Member("glonass_channel");
        if (pChannel != nullptr && pChannel->eKind == SJson::EKind::Number) {
            EXPECT_EQ(stRow.chChannel, pChannel->dNumber);
        } else {
            EXPECT_EQ(stRow.chChannel, SObservationRow::kNoChannel);
        }
    }
    EXPECT_EQ(nPresent, mapExpected.size());

    CSignalStrengthView oBars;
    oBars.resize(oBars.sizeHint());
    const QImage oImage = oBars.grab().toImage();
    oBars.Update(*pSnapshot);
    const QImage oPainted = oBars.grab().toImage();
    EXPECT_TRUE(oImage != oPainted);
    EXPECT_EQ(oBars.Bars().size(), pSnapshot->nRows);
}

INSTANTIATE_TEST_SUITE_P(Samples, SatelliteViewsTest,
                         ::testing::Values("station-gnss-be.bnx", "station-le.bnx"));

// GPS code indices 1C and 2W, GLONASS 1C.
constexpr uint8_t kCode1C = 1;
constexpr uint8_t kCode2W = 10;
// A type-0 flag byte with a 1-byte slip count, and a type-2 byte with channel -4.
constexpr uint8_t kSlipCountFollows = 0x08;
constexpr uint8_t kChannelMinus4 = static_cast<uint8_t>((12u << 2) | 2u);

SSignalObs Signal(uint8_t byCode, uint8_t byCNo, int64_t i64RangeMm) {
    SSignalObs stSignal;
    stSignal.byCode = byCode;
    stSignal.byCNo = byCNo;
    stSignal.i64RangeMm = i64RangeMm;
    return stSignal;
}

// An epoch at second iSecond: G05 with 1C (and 2W), R07 with 1C and a slip count.
Bytes Epoch(int iSecond, bool b2W, bool bSlip1C, uint32_t ulR07SlipCount,
            ECheck eCheck = ECheck::Right) {
    SMultiGnssEpoch stEpoch;
    stEpoch.ulMinutes = 24689401;
    stEpoch.usMilliseconds = static_cast<uint16_t>(iSecond * 1000);
    SSatelliteObs05 stG05;
    stG05.byNumber = 5;
    stG05.bySystem = 0;
    stG05.astObs.push_back(Signal(kCode1C, 110, 21000000000));
    stG05.astObs[0].bSlip = bSlip1C;
    if (b2W) {
        stG05.astObs.push_back(Signal(kCode2W, 95, 1200));
    }
    SSatelliteObs05 stR07;
    stR07.byNumber = 7;
    stR07.bySystem = 1;
    stR07.astObs.push_back(Signal(kCode1C, 100, 22000000000));
    stR07.astObs[0].abyFlags = {kSlipCountFollows, kChannelMinus4};
    stR07.astObs[0].ulSlipCount = ulR07SlipCount;
    stEpoch.astSatellites = {stG05, stR07};
    return EncodeRecord(0x7f, MultiGnssMessage(stEpoch, EOrder::Big), {EOrder::Big}, eCheck);
}

struct SShownRow {
    const char* pszSatellite;
    const char* pszSignal;
    const char* pszLock;
    const char* pszAge;
};

void ExpectShown(const CSatellitesView& oView, const std::vector<SShownRow>& astRows) {
    ASSERT_EQ(oView.Table()->model()->rowCount(), static_cast<int>(astRows.size()));
    for (size_t i = 0; i < astRows.size(); ++i) {
        const int iRow = static_cast<int>(i);
        EXPECT_EQ(Cell(oView, iRow, EColumn::Prn), astRows[i].pszSatellite) << i;
        EXPECT_EQ(Cell(oView, iRow, EColumn::Signal), astRows[i].pszSignal) << i;
        EXPECT_EQ(Cell(oView, iRow, EColumn::Lock), astRows[i].pszLock) << i;
        EXPECT_EQ(Cell(oView, iRow, EColumn::Age), astRows[i].pszAge) << i;
        // Slipped and dropped rows are coloured, the others are not.
        const QAbstractItemModel* pModel = oView.Table()->model();
        const bool bMarked = std::string(astRows[i].pszLock).find(" s") == std::string::npos;
        EXPECT_EQ(pModel->data(pModel->index(iRow, EColumn::Signal), Qt::BackgroundRole).isValid(),
                  bMarked)
            << i;
    }
}

TEST(SatelliteViews, SlipsAndDroppedSignalsAcrossEpochs) {
    auto pTracker = std::make_unique<CObservationTracker>();
    CSatellitesView oView;
    CSignalStrengthView oBars;
    oBars.resize(oBars.sizeHint());
    auto Show = [&](const std::vector<Bytes>& aabyRecords) {
        DecodeRecords(*pTracker, aabyRecords);
        const auto pSnapshot = SnapshotOf(*pTracker);
        oView.Update(*pSnapshot);
        oBars.Update(*pSnapshot);
        oBars.grab();
        EXPECT_EQ(oBars.Bars().size(), pSnapshot->nRows);
    };

    Show({Epoch(0, true, false, 3)});
    ExpectShown(oView, {{"G05", "1C", "0 s", "0 s"},
                        {"G05", "2W", "0 s", "0 s"},
                        {"R07 (k=-4)", "1C", "0 s", "0 s"}});
    // A record with a failed check is passed over: its missing 2W drops nothing.
    Show({Epoch(1, false, false, 3, ECheck::Wrong)});
    ExpectShown(oView, {{"G05", "1C", "0 s", "0 s"},
                        {"G05", "2W", "0 s", "0 s"},
                        {"R07 (k=-4)", "1C", "0 s", "0 s"}});
    Show({Epoch(1, true, false, 3)});
    ExpectShown(oView, {{"G05", "1C", "1 s", "0 s"},
                        {"G05", "2W", "1 s", "0 s"},
                        {"R07 (k=-4)", "1C", "1 s", "0 s"}});
    // 1C slips by its flag, R07 by its slip count; 2W is gone.
    Show({Epoch(2, false, true, 4)});
    ExpectShown(oView, {{"G05", "1C", "slip", "0 s"},
                        {"G05", "2W", "dropped", "1 s"},
                        {"R07 (k=-4)", "1C", "slip", "0 s"}});
    // A dropped signal is shown for one epoch; the locks count from the slips.
    Show({Epoch(4, false, false, 4)});
    ExpectShown(oView, {{"G05", "1C", "2 s", "0 s"}, {"R07 (k=-4)", "1C", "2 s", "0 s"}});
    // Back after a gap it is a new lock.
    Show({Epoch(5, true, false, 4)});
    ExpectShown(oView, {{"G05", "1C", "3 s", "0 s"},
                        {"G05", "2W", "0 s", "0 s"},
                        {"R07 (k=-4)", "1C", "3 s", "0 s"}});

    // Cleared, the next epoch has no history: nothing dropped, every lock new.
    pTracker->Reset();
    EXPECT_FALSE(SnapshotOf(*pTracker)->bHasEpoch);
    Show({Epoch(6, false, false, 4)});
    ExpectShown(oView, {{"G05", "1C", "0 s", "0 s"}, {"R07 (k=-4)", "1C", "0 s", "0 s"}});
}

TEST(SatelliteViews, UpdatesKeepTheUsersSortAndSelection) {
    auto pTracker = std::make_unique<CObservationTracker>();
    CSatellitesView oView;
    QTableView& oTable = *oView.Table();
    DecodeRecords(*pTracker, {Epoch(0, true, false, 3)});
    oView.Update(*SnapshotOf(*pTracker));

    // By C/No, strongest first: G05 1C (44 dB-Hz), R07 1C (40), G05 2W (38).
    oTable.sortByColumn(EColumn::CNo, Qt::DescendingOrder);
    ASSERT_EQ(Cell(oView, 2, EColumn::Signal), "2W");
    oTable.selectRow(ShownRow(oView, "R07", "1C"));
    // G05 2W leaves, then comes back, in the middle of the sorted table.
    for (const Bytes& abyEpoch :
         {Epoch(1, false, false, 3), Epoch(2, false, false, 3), Epoch(3, true, false, 3)}) {
        DecodeRecords(*pTracker, {abyEpoch});
        oView.Update(*SnapshotOf(*pTracker));
        EXPECT_EQ(oTable.horizontalHeader()->sortIndicatorSection(), EColumn::CNo);
        EXPECT_EQ(oTable.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        const QModelIndexList aoSelected = oTable.selectionModel()->selectedRows();
        ASSERT_EQ(aoSelected.size(), 1);
        EXPECT_EQ(aoSelected[0].row(), ShownRow(oView, "R07", "1C"));
        EXPECT_EQ(Cell(oView, 0, EColumn::Prn), "G05");
        EXPECT_EQ(Cell(oView, 0, EColumn::Signal), "1C");
    }
    EXPECT_EQ(Cell(oView, 2, EColumn::Signal), "2W");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication oApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
