// A data tab without a sensor (Ctrl+F5), its view model over a plane opened from a file: row
// picks become line selections and chart points, the plane buttons' texts pick the plane, and
// the export bundle carries its texts. The sensor roads are driven in zq_data_view_test.
#include <QDateTime>
#include <QDir>
#include <QGraphicsLineItem>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/imgcodecs.hpp>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/demonstrator_test/zq_png_text.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/views/zq_data_view.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_start_up.h"

namespace {

// Sample (x, y) of the test plane: every row differs, no sample is 0.
uint16_t sample(int aX, int aY) { return static_cast<uint16_t>(100 * aY + aX % 37 + 1); }

QString writePlane(const QString& aFolder, int aWidth, int aRows) {
  cv::Mat plane(aRows, aWidth, CV_16UC1);
  for (int y = 0; y < aRows; ++y) {
    for (int x = 0; x < aWidth; ++x) {
      plane.at<uint16_t>(y, x) = sample(x, y);
    }
  }
  const QString path = aFolder + QStringLiteral("/plane.png");
  return cv::imwrite(path.toStdString(), plane) ? path : QString();
}

}  // namespace

class DataViewFileTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  QPointer<MainView> mWindow;
  DataViewModel* mModel = nullptr;

 private slots:
  void initTestCase() { StartUp::configureApplication(*qApp, Constants::sMainStylesheet); }

  void init() {
    mWindow = new MainView(nullptr);
    StartUp::showMainWindow(mWindow);
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    QTest::ignoreMessage(QtWarningMsg, "DataViewModel no sensor connected!");
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    auto* tabs = zq::demonstrator_test::findWidget<QTabWidget>(QStringLiteral("mTabWidget"));
    QVERIFY(tabs != nullptr);
    auto* view = qobject_cast<DataView*>(tabs->currentWidget());
    QVERIFY(view != nullptr);
    mModel = view->getModel();
    QVERIFY(mModel->getSensorInterface() == nullptr);
  }

  void cleanup() {
    mModel = nullptr;
    if (mWindow) {
      mWindow->close();
      QVERIFY(zq::demonstrator_test::waitFor([this] { return mWindow.isNull(); }, 30000));
    }
  }

  void aTabWithoutSensorStartsNothingButOpensFiles() {
    QVERIFY(!mModel->startAcquisition(0));
    QVERIFY(!mModel->isAcquisitionActive());
    QVERIFY(mModel->openProfileImage(writePlane(mFolder.path(), 64, 3)));
    QCOMPARE(mModel->getProfileSeries()->getImageSize(ProfileSeries::EProfile), QSize(64, 3));
    int first = -1;
    int last = -1;
    mModel->getProfileIndexRange(first, last);
    QCOMPARE(first, 0);
    QCOMPARE(last, 2);
  }

  // A pick at (3.7, 5.6) selects row 5 from column 1 to the last, shows row 5's samples in the
  // chart and reports the 1-based index 6; the same pick again changes nothing.
  void aPickedPixelSelectsItsRowForTheChart() {
    QVERIFY(mModel->openProfileImage(writePlane(mFolder.path(), 1280, 12)));
    QSignalSpy index(mModel, &DataViewModel::profileIndexChanged);
    QSignalSpy shown(mModel, &DataViewModel::showChart);
    mModel->onPixelSelectionChanged(QPointF(3.7, 5.6));
    const QGraphicsLineItem* line = mModel->getImageScene()->lineSelectionItem();
    QVERIFY(line != nullptr);
    // The scene draws the row across the whole image.
    QCOMPARE(line->line(), QLineF(0, 5, 1280, 5));
    QCOMPARE(mModel->getLineSelection(), QLineF(1, 5, 1279, 5));
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.at(0).at(0).toInt(), 6);
    QCOMPARE(shown.count(), 1);
    uint16_t low = 65535;
    uint16_t high = 0;
    for (int x = 1; x <= 1279; ++x) {
      low = std::min(low, sample(x, 5));
      high = std::max(high, sample(x, 5));
    }
    ChartObject* chart = mModel->getChartObject();
    QVERIFY(!chart->isUpdated());
    QCOMPARE(chart->getChartMinX(), 1.0);
    QCOMPARE(chart->getChartMaxX(), 1279.0);
    const double span = high - low;
    QCOMPARE(chart->getChartMinY(), low - span * 0.25);
    QCOMPARE(chart->getChartMaxY(), high + span * 0.25);

    mModel->onPixelSelectionChanged(QPointF(3.7, 5.6));
    QCOMPARE(index.count(), 1);
    // A row past the plane is refused, one inside re-selects.
    QVERIFY(!mModel->onProfileIndexChanged(12));
    QVERIFY(mModel->onProfileIndexChanged(11));
    QCOMPARE(mModel->getLineSelection(), QLineF(1, 11, 1279, 11));
  }

  void theButtonTextPicksThePlane_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("plane");
    QTest::newRow("LLT") << "LLT" << 2;
    QTest::newRow("LLT Data View") << "LLT Data View" << 2;
    QTest::newRow("Intensity") << "Intensity" << 1;
    QTest::newRow("lower case") << "intensity" << 0;
    QTest::newRow("inside") << "The LLT" << 0;
    QTest::newRow("Profile") << "Profile" << 0;
  }
  void theButtonTextPicksThePlane() {
    QFETCH(QString, text);
    QFETCH(int, plane);
    mModel->onProfileViewChanged(QStringLiteral("LLT"));
    mModel->onProfileViewChanged(text);
    QCOMPARE(mModel->getProfileMode(), plane);
  }

  // The bundle names its files by the time and carries the company and the sensor model; a
  // tab without a sensor keeps the height-map mode it starts in, so its profile is a zmap.
  void theExportBundleCarriesItsTexts() {
    QVERIFY(mModel->openProfileImage(writePlane(mFolder.path(), 32, 4)));
    const QString folder = mFolder.filePath(QStringLiteral("bundle"));
    mModel->setExportTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    QVERIFY(!mModel->exportData(QString(), true, false, false, false));
    QVERIFY(!mModel->exportData(folder, false, false, false, false));
    QVERIFY(mModel->exportData(folder, true, false, false, false));
    const QString file = folder + QStringLiteral("/2026_01_02_03-04-05_zmap.png");
    const QHash<QString, QString> texts = zq::demonstrator_test::readPngTexts(file);
    QCOMPARE(texts.value(QStringLiteral("Company")), QStringLiteral("Korvane GmbH"));
    QCOMPARE(texts.value(QStringLiteral("SensorModel")), QStringLiteral("Unknown-Sensor"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"2026_01_02_03-04-05_zmap.png"});
    // The samples come back as written.
    const cv::Mat back = cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED);
    QCOMPARE(back.type(), CV_16UC1);
    QCOMPARE(back.at<uint16_t>(3, 31), sample(31, 3));
  }
};

QTEST_MAIN(DataViewFileTest)
#include "zq_data_view_file_test.moc"
