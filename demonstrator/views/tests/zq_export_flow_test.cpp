// A person exports what a connected sensor delivered: the export switches set in the panel, a
// snap whose bundle is written after the stop with the notices around it, and the planes saved
// by Ctrl+S, each file holding the samples the tab shows.
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>

#include "zq_sensor_flow_fixture.h"

using namespace zq_test;

namespace {

constexpr int sProfiles = 30;

// The samples of a 16-bit single-plane image file, row by row; empty when it is none.
std::vector<uint16_t> samplesOf(const QString& aPath, QSize* aSize = nullptr) {
  const cv::Mat image = cv::imread(aPath.toStdString(), cv::IMREAD_UNCHANGED);
  if (image.empty() || image.type() != CV_16UC1 || !image.isContinuous()) {
    return {};
  }
  if (aSize != nullptr) {
    *aSize = QSize(image.cols, image.rows);
  }
  const auto* first = image.ptr<uint16_t>(0);
  return std::vector<uint16_t>(first, first + image.total());
}

}  // namespace

class ExportFlowTest : public SensorFlowFixture {
  Q_OBJECT

 private:
  const std::vector<uint16_t>& plane(ProfileSeries::EProfileMode aPlane) const {
    return mView->getModel()->getProfileSeries()->getSourceData(aPlane);
  }

  // Flips the panel's switch of aId with a click on the tab that holds it.
  void clickSwitch(int aId) {
    const int row = mParameters->getParameterIndex(aId);
    QVERIFY(showTab(*mPanel, mParameters->getParameterCategoryId()[row]));
    QQuickItem* editor = editorOf(aId);
    QVERIFY(editor != nullptr && editor->isVisible());
    QVERIFY(scrollTo(editor));
    const QString before = mParameters->getParameterValue().value(row);
    click(*mPanel, editor);
    QTRY_VERIFY_WITH_TIMEOUT(mParameters->getParameterValue().value(row) != before, sWaitMs);
  }

 private slots:
  void initTestCase() { startProgram(); }

  void init() { openWithSensor(sFirst); }
  void cleanup() { closeWithSensor(); }

  // The profile and intensity switches on: the snap's stop writes both planes, time-stamped
  // alike, into the sensor's export folder, between "Please wait" and "Data export successful.".
  void theBundleAfterASnapHoldsTheChosenPlanes() {
    QVERIFY(chooseMode(ModePil));
    QTRY_COMPARE_WITH_TIMEOUT(int(sensor()->getAcquisitionMode()), int(ModePil), sWaitMs);
    clickSwitch(EParameter::ExportProfile);
    clickSwitch(EParameter::ExportIntensity);
    if (QTest::currentTestFailed()) {
      return;
    }
    bool profile = false;
    bool intensity = false;
    bool llt = true;
    bool cloud = true;
    const QString folder =
        sensor()->getSensorProperties()->getExportStates(profile, intensity, llt, cloud);
    QVERIFY(profile && intensity && !llt && !cloud);
    QVERIFY(!folder.isEmpty());
    const QStringList before = QDir(folder).entryList(QDir::Files);

    typeProfileCount(sProfiles);
    NoticeWatch notices;
    QSignalSpy finished(mView->getModel(), &DataViewModel::exportFinished);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(mView));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, sWaitMs);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(notices.mSeen,
             QStringList({"Please wait, data is being processed!", "Data export successful."}));

    QStringList written = QDir(folder).entryList(QDir::Files);
    for (const QString& old : before) {
      written.removeAll(old);
    }
    QCOMPARE(written.size(), 2);
    written.sort();
    const QString stamp = written.at(0).left(20);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}_\\d\\d_\\d\\d_\\d\\d-\\d\\d-\\d\\d_$"))
                 .match(stamp)
                 .hasMatch(),
             qPrintable(written.join(", ")));
    QCOMPARE(written, (QStringList{stamp + "intensity.png", stamp + "profile.png"}));
    QSize size;
    QCOMPARE(samplesOf(folder + "/" + stamp + "profile.png", &size),
             plane(ProfileSeries::EProfile));
    QCOMPARE(size.height(), sProfiles);
    QCOMPARE(samplesOf(folder + "/" + stamp + "intensity.png"), plane(ProfileSeries::EIntensity));
    QVERIFY(!plane(ProfileSeries::EIntensity).empty());
    grabScreen(QStringLiteral("export_flow_bundle"));
  }

  // Ctrl+S offers the four kinds; a ".png" name saves the plane in front, the intensity plane
  // once its button brought it to the front.
  void ctrlSSavesThePlaneInFront() {
    QVERIFY(chooseMode(ModePil));
    QTRY_COMPARE_WITH_TIMEOUT(int(sensor()->getAcquisitionMode()), int(ModePil), sWaitMs);
    typeProfileCount(sProfiles);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(mView));
    QCOMPARE(planeSize(mView, ProfileSeries::EProfile).height(), sProfiles);

    const QString profile = mFolder.filePath(QStringLiteral("saved_profile.png"));
    QStringList filters;
    answerFileDialog(profile, &filters);
    pressSave();
    QCOMPARE(filters, (QStringList{"Profile Image (*.png)", "Point Cloud Data (*.asc)",
                                   "Point Cloud Image (*.jpg)", "Sensor Parameters (*.json)"}));
    QCOMPARE(samplesOf(profile), plane(ProfileSeries::EProfile));

    QToolButton* button = imageButton(mView, QStringLiteral("Intensity"));
    QVERIFY(button != nullptr && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    const QString intensity = mFolder.filePath(QStringLiteral("saved_intensity.png"));
    answerFileDialog(intensity);
    pressSave();
    QCOMPARE(samplesOf(intensity), plane(ProfileSeries::EIntensity));
    QVERIFY(plane(ProfileSeries::EIntensity) != plane(ProfileSeries::EProfile));

    // A ".json" name from the same dialog saves the sensor's parameters instead.
    const QString parameters = mFolder.filePath(QStringLiteral("saved.json"));
    answerFileDialog(parameters);
    pressSave();
    QVERIFY(QFileInfo(parameters).size() > 0);
    grabScreen(QStringLiteral("export_flow_saved"));
  }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ExportFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_export_flow_test.moc"
