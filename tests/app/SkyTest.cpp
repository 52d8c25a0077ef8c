// SPDX-License-Identifier: BSD-2-Clause
// The sky tracker fed through the decoder (station, ephemerides, failed checks,
// an entered station) and the sky view painting a snapshot. Directions against
// RTKLIB: tests/rtklib/RtklibSkyTest.cpp.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "AppTestSupport.h"
#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "SkyView.h"

using binex_test::Bytes;
using binex_test::ECheck;
using binex_test::EOrder;

namespace {

class CNoLines final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override {}
};

Bytes Metadata(uint32_t ulFieldID, double d0, double d1, double d2) {
    return binex_test::MetadataMessage(0, 0, 0, {{ulFieldID, "WGS 84", {d0, d1, d2}}},
                                       EOrder::Little);
}

Bytes Ephemeris(int iPrn) {
    return binex_test::EphemerisMessage(binex_test::TypicalEphemeris(iPrn), EOrder::Little);
}

struct SFeed {
    SFeed() {
        oDecoder.SetOutputDialog(&oNoLines);
        oDecoder.SetRecordListener(&oTracker);
    }
    ~SFeed() { oDecoder.SetRecordListener(nullptr); }
    void Record(uint32_t ulID, const Bytes& abyMessage, ECheck eCheck = ECheck::Right) {
        const Bytes aby = binex_test::EncodeRecord(ulID, abyMessage, {}, eCheck);
        oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    SSkySnapshot Snapshot() const {
        SSkySnapshot st;
        oTracker.Snapshot(st);
        return st;
    }
    CNoLines oNoLines;
    CBinexDecoder oDecoder;
    CSkyTracker oTracker;
};

QPushButton* StationButton(const CSkyView& oView) {
    return oView.findChild<QPushButton*>();
}

}  // namespace

class CSkyTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { app_test::CheckAllAnswered(); }

    void trackerTakesStationAndEphemeridesOfVerifiedRecords() {
        SFeed f;
        QCOMPARE(f.Snapshot().eStation, EStationSource::None);
        f.Record(0x01, Ephemeris(5));
        f.Record(0x01, Ephemeris(9));
        f.Record(0x01, Ephemeris(12), ECheck::Wrong);
        SSkySnapshot st = f.Snapshot();
        // The ephemerides give the time, but without a station there are no directions.
        QVERIFY(st.bHaveTime && !st.bTimeFromObservations);
        QCOMPARE(st.stTime.i64Seconds, int64_t{2397} * 604800 + 216000);
        QVERIFY(st.vSatellites.empty());

        // Geographic, then XYZ; the newest verified one counts, a failed one not.
        f.Record(0x00, Metadata(0x1e, 49.144, 12.879, 666.0));
        st = f.Snapshot();
        QCOMPARE(st.eStation, EStationSource::Record);
        QCOMPARE(st.dLatitudeDeg, 49.144);
        QCOMPARE(st.vSatellites.size(), size_t{2});
        QCOMPARE(st.vSatellites[0].cSystem, 'G');
        QCOMPARE(st.vSatellites[0].iPrn, 5);
        QCOMPARE(st.vSatellites[1].iPrn, 9);
        f.Record(0x00, Metadata(0x1d, 1113859.41, -4843936.92, 3983721.16));  // 38.9 N, 77.05 W
        f.Record(0x00, Metadata(0x1e, -33.9, 151.2, 40.0), ECheck::Wrong);
        f.Record(0x00, Metadata(0x1e, 91.0, 0.0, 0.0));  // no such place
        st = f.Snapshot();
        QVERIFY(std::fabs(st.dLatitudeDeg - 38.9) < 0.01);
        QVERIFY(std::fabs(st.dLongitudeDeg + 77.05) < 0.01);
        const SSkySatellite stFromUs = st.vSatellites[0];

        // An entered station wins until it is cleared.
        f.oTracker.SetStation(-33.9, 151.2, 40.0);
        st = f.Snapshot();
        QCOMPARE(st.eStation, EStationSource::Entered);
        QCOMPARE(st.dLongitudeDeg, 151.2);
        QVERIFY(std::fabs(st.vSatellites[0].dAzimuthDeg - stFromUs.dAzimuthDeg) > 1.0);
        f.oTracker.ClearStation();
        st = f.Snapshot();
        QCOMPARE(st.eStation, EStationSource::Record);
        QCOMPARE(st.vSatellites[0].dAzimuthDeg, stFromUs.dAzimuthDeg);

        f.oTracker.Reset();
        st = f.Snapshot();
        QCOMPARE(st.eStation, EStationSource::None);
        QVERIFY(!st.bHaveTime);
    }

    void viewPaintsSatellitesAboveTheHorizon() {
        CSkyTracker oTracker;
        CSkyView oView(oTracker);
        oView.resize(400, 300);
        oView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oView));
        QCOMPARE(oView.Caption(), QStringLiteral("no station position: enter one"));

        SSkySnapshot st;
        st.eStation = EStationSource::Record;
        st.dLatitudeDeg = 49.144;
        st.dLongitudeDeg = -12.879;
        st.dHeightM = 666.0;
        st.vSatellites = {{'G', 5, 0.0, 90.0},
                          {'R', 12, 90.0, 10.0},
                          {'E', 30, 200.0, 45.0},
                          {'C', 21, 300.0, -3.0}};
        oView.Update(st, {{'G', 5}});
        QCOMPARE(oView.Caption(),
                 QString::fromUtf8("station from record 0x00: 49.14400° N, 12.87900° W, 666 m"));
        QCOMPARE(oView.findChild<QLabel*>()->text(), oView.Caption());
        // Tracked: a filled dot of its system's colour at the zenith, the plot's centre.
        const QImage oTracked = oView.grab().toImage();
        QCOMPARE(oView.DrawnLabels(), (QStringList{"G05", "R12", "E30"}));
        const QRect stArea =
            oView.rect().adjusted(4, StationButton(oView)->geometry().bottom() + 4, -4, -4);
        const QPoint stCentre = stArea.center() + QPoint(1, 1);
        const QColor stFilled = oTracked.pixelColor(stCentre);
        QVERIFY(stFilled.green() > 2 * stFilled.red());
        // Untracked: hollow, the background shows through.
        oView.Update(st, {});
        const QImage oUntracked = oView.grab().toImage();
        QVERIFY(oUntracked.pixelColor(stCentre) != stFilled);
        QVERIFY(oView.minimumSizeHint().width() <= 400 && oView.minimumSizeHint().height() <= 300);
    }

    void stationButtonSetsTheTrackersStation() {
        CSkyTracker oTracker;
        CSkyView oView(oTracker);
        oView.show();
        app_test::WhenShown([](QWidget* pDialog) {
            const QList<QDoubleSpinBox*> apBoxes = pDialog->findChildren<QDoubleSpinBox*>();
            QCOMPARE(apBoxes.size(), 3);
            apBoxes[0]->setValue(-33.9);
            apBoxes[1]->setValue(151.2);
            apBoxes[2]->setValue(40.0);
            qobject_cast<QDialog*>(pDialog)->accept();
        });
        StationButton(oView)->click();
        SSkySnapshot st;
        oTracker.Snapshot(st);
        QCOMPARE(st.eStation, EStationSource::Entered);
        QCOMPARE(st.dLatitudeDeg, -33.9);
        QVERIFY(oView.Caption().startsWith(QStringLiteral("station entered: 33.90000° S")));
    }
};

QTEST_MAIN(CSkyTest)
#include "SkyTest.moc"
