// Acquisitions in the data tab from the tool bar: a snap of profiles in two tabs at once, a
// height map of the emulated scene, and the export bundle after an acquisition.
#include "zq_data_view_fixture.h"

class DataViewAcquisitionTest : public DataViewFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { startProgram(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // Two sensors of the same seed: one snap of 20 PIL profiles from the tool bar runs in both
  // tabs; the planes hold 20 rows each and equal each other sample for sample, the controls'
  // index ends at 20, and the tool tip names the pixel under the pointer.
  void aSnapOfProfilesFillsThePlanesOfBothTabs() {
    DataView* first = connectSensor(sFirst);
    QVERIFY(first != nullptr);
    DataView* second = connectSensor(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY(chooseMode(ModePil));
    QTRY_COMPARE_WITH_TIMEOUT(int(first->getModel()->getSensorInterface()->getAcquisitionMode()),
                              int(ModePil), sWaitMs);
    QCOMPARE(int(second->getModel()->getSensorInterface()->getAcquisitionMode()), int(ModePil));
    typeProfileCount(20);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(first));
    QVERIFY(waitForStop(second));
    const QSize size = planeSize(first, ProfileSeries::EProfile);
    QCOMPARE(size.height(), 20);
    QVERIFY(size.width() >= 64);
    QCOMPARE(planeSize(second, ProfileSeries::EProfile), size);
    for (auto plane : {ProfileSeries::EProfile, ProfileSeries::EIntensity, ProfileSeries::ELlt}) {
      QCOMPARE(first->getModel()->getProfileSeries()->getSourceData(plane),
               second->getModel()->getProfileSeries()->getSourceData(plane));
    }
    // The line lies on the imager: most columns hold a sample.
    const std::vector<uint16_t> top = row(first, ProfileSeries::EProfile, 0);
    QVERIFY(std::count(top.begin(), top.end(), uint16_t(0)) < size.width() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(second, size), sWaitMs);
    QCOMPARE(findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"))->value(), 20.0);
    grabScreen(QStringLiteral("data_view_profile_plane"));

    const int value = row(second, ProfileSeries::EProfile, 4)[11];
    QCOMPARE(toolTipAt(second, 11, 4), QStringLiteral("x:12 y:5 v:%1").arg(value));
    second->onPixelPosChanged(QPoint(11, 4), 873);
    QCOMPARE(QToolTip::text(), QStringLiteral("x:12 y:5 v:873"));

    // The intensity plane by its button.
    QToolButton* intensity = imageButton(second, QStringLiteral("Intensity"));
    QVERIFY(intensity != nullptr && intensity->isVisible());
    const QImage profileImage = second->getModel()->getImageScene()->getImage();
    QTest::mouseClick(intensity, Qt::LeftButton);
    QCOMPARE(second->getModel()->getProfileMode(), int(ProfileSeries::EIntensity));
    QTRY_VERIFY_WITH_TIMEOUT(second->getModel()->getImageScene()->getImage() != profileImage,
                             sWaitMs);
    grabScreen(QStringLiteral("data_view_intensity_plane"));
  }

  // A height map of the default emulated sensor: inside the box the tool tip's height lies
  // 18 mm above the conveyor's plane beside it (within two steps of the table's resolution).
  void aHeightMapShowsTheSceneHeights() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    snapHeightMap(view, 500);
    if (QTest::currentTestFailed()) {
      return;
    }
    grabScreen(QStringLiteral("data_view_height_map"));

    const SZmapGeometry geometry = zmapGeometry(view);
    QVERIFY(geometry.mColumnMm > 0 && geometry.mSampleMm > 0);
    auto heightAt = [&](int aColumn, int aRow) {
      const QString tip = toolTipAt(view, aColumn, aRow);
      return geometry.heightOf(tip.section(QStringLiteral("v:"), 1).toInt());
    };
    // Profile 300 crosses the box (y -35 to -10 mm), y +20 mm lies on the plane.
    const double box = heightAt(geometry.columnAt(-22.5), 300);
    const double plane = heightAt(geometry.columnAt(20.0), 300);
    QVERIFY2(std::abs((box - plane) - 18.0) <= 2 * geometry.mSampleMm + 0.2,
             qPrintable(QStringLiteral("box %1 plane %2").arg(box).arg(plane)));
  }

  // The bundle after an acquisition with the profile export on: one time-stamped profile.png
  // with the two texts, and the notice says so.
  void theExportBundleFollowsAnAcquisition() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QVERIFY(chooseMode(ModePil));
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    const QString folder = mFolder.filePath(QStringLiteral("export"));
    QCOMPARE(
        sensor->getSensorProperties()->setParameter(EParameter::ExportPath, folder.toStdString()),
        0);
    QCOMPARE(sensor->getSensorProperties()->setParameter(EParameter::ExportProfile, "1"), 0);
    typeProfileCount(50);
    NoticeWatch notices;
    QSignalSpy finished(view->getModel(), &DataViewModel::exportFinished);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(view));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(notices.mSeen,
             QStringList({"Please wait, data is being processed!", "Data export successful."}));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d{4}_\\d\\d_\\d\\d_\\d\\d-\\d\\d-\\d\\d_profile\\.png$"))
                 .match(files.at(0))
                 .hasMatch(),
             qPrintable(files.at(0)));
    const QHash<QString, QString> texts = readPngTexts(folder + QLatin1Char('/') + files.at(0));
    QCOMPARE(texts.value(QStringLiteral("Company")), QStringLiteral("Korvane GmbH"));
    QCOMPARE(texts.value(QStringLiteral("SensorModel")),
             QString::fromStdString(sensor->getSensorInfo().mModelName));
    QVERIFY(!texts.value(QStringLiteral("SensorModel")).isEmpty());
  }
};

QTEST_MAIN(DataViewAcquisitionTest)
#include "zq_data_view_acquisition_test.moc"
