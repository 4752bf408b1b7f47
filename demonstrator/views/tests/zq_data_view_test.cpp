// The data tab of the main window against the harness's two emulated sensors: connecting opens
// the tab, the tool bar's gestures acquire live images, profiles and height maps into the scene,
// a rectangle drawn in live mode becomes the sensor's region, the export bundle is written after
// an acquisition, and two tabs stream at once until one is closed while streaming.
#include "zq/views/zq_data_view.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <cmath>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/demonstrator_test/zq_png_text.h"
#include "zq/models/zq_constants.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_graphics_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"
#include "zq_api.h"

using namespace zq::demonstrator_test;

namespace {

const QString sFirst = QStringLiteral("10.77.0.2");
const QString sSecond = QStringLiteral("10.77.0.3");
constexpr int sStreamMs = 5000;  // the product's soak streams for 60 s

enum EMode { ModeLive = 1, ModePil = 2, ModeZil = 3 };

}  // namespace

class DataViewTest : public QObject {
  Q_OBJECT

 private:
  QPointer<MainView> mWindow;
  QTemporaryDir mFolder;

  MainViewControls* controls() const { return mWindow->getControls(); }
  QTabWidget* tabs() const { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }

  // Connects through the device list's road and answers the new tab (in front).
  DataView* connectSensor(const QString& aAddress) {
    const int before = tabs()->count();
    mWindow->getViewModel()->onConnectSensor(aAddress, QStringLiteral("40"), QString(), QString(),
                                             QString(), QString());
    if (!waitFor([&] { return tabs()->count() == before + 1; }, 30000)) {
      return nullptr;
    }
    return qobject_cast<DataView*>(tabs()->widget(before));
  }

  // The mode box as a person uses it: focused, arrow keys until the mode shows.
  static bool chooseMode(int aMode) {
    auto* box = findWidget<QComboBox>(QStringLiteral("mModeComboBox"));
    if (box == nullptr || !box->isEnabled()) {
      return false;
    }
    box->setFocus(Qt::OtherFocusReason);
    for (int step = 0; step < 8 && box->currentIndex() != aMode; ++step) {
      QTest::keyClick(box, box->currentIndex() < aMode ? Qt::Key_Down : Qt::Key_Up);
    }
    return box->currentIndex() == aMode;
  }

  static void typeProfileCount(int aCount) {
    auto* box = findWidget<QSpinBox>(QStringLiteral("mProfileSpinBox"));
    QVERIFY(box != nullptr && box->isEnabled());
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::number(aCount));
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(box->value(), aCount);
  }

  static QAction* action(const char* aName) { return findAction(QString::fromLatin1(aName)); }

  static bool sceneHasImage(DataView* aView, const QSize& aSize = QSize()) {
    const QImage image = aView->getModel()->getImageScene()->getImage();
    return !image.isNull() && (aSize.isEmpty() || image.size() == aSize);
  }

  static QSize planeSize(DataView* aView, ProfileSeries::EProfileMode aPlane) {
    return aView->getModel()->getProfileSeries()->getImageSize(aPlane);
  }

  static QToolButton* imageButton(DataView* aView, const QString& aName) {
    return aView->getImageView()->findChild<QToolButton*>(aName);
  }

  // Moves the pointer over scene pixel (x, y) and answers the tool tip it brings.
  static QString toolTipAt(DataView* aView, int aX, int aY) {
    GraphicsWidget* view = aView->getImageView();
    // Enlarged, so that a pointer position names one pixel.
    view->setZoomFactor(30);
    view->centerOn(QPointF(aX + 0.5, aY + 0.5));
    const QPoint at = view->mapFromScene(QPointF(aX + 0.5, aY + 0.5));
    // Away first: the model reports a pixel only when it changes.
    QTest::mouseMove(view->viewport(), at + QPoint(40, 40));
    QTest::mouseMove(view->viewport(), at);
    const QString prefix = QStringLiteral("x:%1 y:%2 v:").arg(aX + 1).arg(aY + 1);
    (void)waitFor([&] { return QToolTip::text().startsWith(prefix); }, 3000);
    return QToolTip::text();
  }

  static bool waitForStop(DataView* aView, int aTimeoutMs = 20000) {
    return waitFor(
        [aView] { return !aView->isAcquiring() && !aView->getModel()->isAcquisitionActive(); },
        aTimeoutMs);
  }

  static QMessageBox* noticeWith(const QString& aText) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible() && box->text() == aText) {
        return box;
      }
    }
    return nullptr;
  }

  // Row y of a plane's samples.
  static std::vector<uint16_t> row(DataView* aView, ProfileSeries::EProfileMode aPlane, int aY) {
    const QSize size = planeSize(aView, aPlane);
    const std::vector<uint16_t>& all = aView->getModel()->getProfileSeries()->getSourceData(aPlane);
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(aY) * size.width();
    return std::vector<uint16_t>(first, first + size.width());
  }

 private slots:
  void initTestCase() {
    QVERIFY(mFolder.isValid());
    StartUp::configureApplication(*qApp, Constants::sMainStylesheet);
  }

  void init() {
    mWindow = new MainView(nullptr);
    StartUp::showMainWindow(mWindow);
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
  }

  void cleanup() {
    if (mWindow) {
      mWindow->close();
      QVERIFY(waitFor([this] { return mWindow.isNull(); }, 30000));
    }
  }

  // The tab: "ip::port", the laser icon, the parameter panel slid open to 310 px, the device
  // list still the first page; a live acquisition fills the scene, and a rectangle drawn in
  // live mode ends on the sensor clamped and aligned.
  void aConnectedSensorOpensItsTabAndShowsLiveImages() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QCOMPARE(tabs()->tabText(1), QStringLiteral("10.77.0.2::40"));
    QCOMPARE(tabs()->widget(0)->objectName(), QStringLiteral("mDiscoveryWidget"));
    QCOMPARE(tabs()->currentWidget(), view);
    const QImage icon = tabs()->tabIcon(1).pixmap(Styles::sIconSizeToolBar).toImage();
    const QImage devices = tabs()->tabIcon(0).pixmap(Styles::sIconSizeToolBar).toImage();
    QVERIFY(!icon.isNull());
    QVERIFY(icon != devices);
    QTRY_COMPARE(view->getParameterPanel() ? view->getParameterPanel()->width() : -1, 310);
    QVERIFY(controls()->isSensorParamsActive());
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QVERIFY(sensor != nullptr);
    QCOMPARE(int(sensor->getAcquisitionMode()), int(ModeLive));

    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(view), 15000);
    grabScreen(QStringLiteral("data_view_live_image"));

    // ROI selection: the button, then a drag over the live image.
    QToolButton* roi = imageButton(view, QStringLiteral("ROISelection"));
    QVERIFY(roi != nullptr);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
    QVERIFY(roi->isVisible());
    QTest::mouseClick(roi, Qt::LeftButton);
    QCOMPARE(view->getModel()->getImageScene()->getMode(), CGraphicsScene::ERoiRubberBand);
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(view->getModel()->isAcquisitionActive(), 10000);
    GraphicsWidget* image = view->getImageView();
    const QPoint from = image->mapFromScene(QPointF(37.5, 21.5));
    const QPoint to = image->mapFromScene(QPointF(301.5, 117.5));
    QSignalSpy drawn(view->getModel()->getImageScene(), &CGraphicsScene::rectSelectionChanged);
    QTest::mousePress(image->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) {
      const QPoint at = from + (to - from) * i / 4;
      QMouseEvent move(QEvent::MouseMove, at, image->viewport()->mapToGlobal(at), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(image->viewport(), &move);
    }
    QTest::mouseRelease(image->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(!drawn.isEmpty());
    const QRect band = drawn.last().at(0).toRectF().toRect();
    QVERIFY(band.width() > 100 && band.height() > 30);
    const QRect last = sensor->clampRoi(band.x(), band.width(), band.y(), band.height());
    int x = -1;
    int width = -1;
    int y = -1;
    int height = -1;
    QTRY_VERIFY_WITH_TIMEOUT(ZQ_API_GetROI(sensor->getSensor(), &x, &width, &y, &height) == 0 &&
                                 QRect(x, y, width, height) == last,
                             15000);
    QTRY_VERIFY(view->getModel()->getRoiRequestsDone() > 0);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
  }

  // Two sensors of the same seed: one snap of 20 PIL profiles from the tool bar runs in both
  // tabs; the planes hold 20 rows each and equal each other sample for sample, the controls'
  // index ends at 20, and the tool tip names the pixel under the pointer.
  void aSnapOfProfilesFillsThePlanesOfBothTabs() {
    DataView* first = connectSensor(sFirst);
    QVERIFY(first != nullptr);
    DataView* second = connectSensor(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY(chooseMode(ModePil));
    QTRY_COMPARE(int(first->getModel()->getSensorInterface()->getAcquisitionMode()), int(ModePil));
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
    QTRY_VERIFY(sceneHasImage(second, size));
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
    QTRY_VERIFY(second->getModel()->getImageScene()->getImage() != profileImage);
    grabScreen(QStringLiteral("data_view_intensity_plane"));
  }

  // A height map of the default emulated sensor: inside the box the tool tip's height lies
  // 18 mm above the conveyor's plane beside it (within two steps of the table's resolution).
  void aHeightMapShowsTheSceneHeights() {
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QVERIFY(chooseMode(ModeZil));
    QTRY_COMPARE(int(view->getModel()->getSensorInterface()->getAcquisitionMode()), int(ModeZil));
    typeProfileCount(500);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(view, 30000));
    const QSize size = planeSize(view, ProfileSeries::EProfile);
    QCOMPARE(size.height(), 500);
    QTRY_VERIFY(sceneHasImage(view, size));
    view->getImageView()->resetZoom(true);
    grabScreen(QStringLiteral("data_view_height_map"));

    const std::pair<double, double> resolution = view->getModel()->getResolutionZmap();
    unsigned columns = 0;
    float zOffset = 0;
    float firstX = 0;
    float lastX = 0;
    view->getModel()->getSensorInterface()->getZmapDimensions(columns, zOffset, firstX, lastX);
    QVERIFY(resolution.first > 0 && resolution.second > 0);
    auto columnAt = [&](double aX) { return int(std::lround((aX - firstX) / resolution.first)); };
    auto heightAt = [&](int aColumn, int aRow) {
      const QString tip = toolTipAt(view, aColumn, aRow);
      const int v = tip.section(QStringLiteral("v:"), 1).toInt();
      return v * resolution.second - zOffset;
    };
    // Profile 300 crosses the box (y -35 to -10 mm), y +20 mm lies on the plane.
    const double box = heightAt(columnAt(-22.5), 300);
    const double plane = heightAt(columnAt(20.0), 300);
    QVERIFY2(std::abs((box - plane) - 18.0) <= 2 * resolution.second + 0.2,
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
    // The notices run their own event loop: a timer looks for them from inside it.
    QStringList notices;
    QTimer look;
    connect(&look, &QTimer::timeout, [&notices] {
      for (const char* text :
           {"Please wait, data is being processed!", "Data export successful."}) {
        if (noticeWith(QString::fromLatin1(text)) != nullptr && !notices.contains(text)) {
          notices << QString::fromLatin1(text);
        }
      }
    });
    look.start(20);
    QSignalSpy finished(view->getModel(), &DataViewModel::exportFinished);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(view));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(notices,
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

  // Two tabs stream side by side; closing the front one while it streams leaves the other
  // streaming, and nothing of the closed tab's sensor arrives afterwards.
  void twoTabsStreamAndOneClosesWhileStreaming() {
    DataView* first = connectSensor(sFirst);
    QVERIFY(first != nullptr);
    DataView* second = connectSensor(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY(chooseMode(ModePil));
    // A rate the sanitizer build keeps up with on a shared machine (the measured run goes to
    // the maximum).
    for (DataView* view : {first, second}) {
      QCOMPARE(view->getModel()->getSensorInterface()->getSensorProperties()->setParameter(
                   EParameter::DataTriggerInternalFrequency, "1000"),
               0);
      // A narrow band of the imager: the planes grow by 256 samples a profile.
      QCOMPARE(view->getModel()->getSensorInterface()->setRoi(0, 256, 0, 256), 0);
    }
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(
        first->getModel()->isAcquisitionActive() && second->getModel()->isAcquisitionActive(),
        10000);
    mWindow->showSplitscreen();
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(first) && sceneHasImage(second), 15000);
    // Both keep receiving for the whole stream.
    QElapsedTimer streaming;
    streaming.start();
    int firstCount = 0;
    int secondCount = 0;
    while (streaming.elapsed() < sStreamMs) {
      QTest::qWait(100);
      firstCount = first->getModel()->getSensorInterface()->getReceivedCount();
      secondCount = second->getModel()->getSensorInterface()->getReceivedCount();
    }
    QVERIFY(firstCount > 0 && secondCount > 0);
    grabScreen(QStringLiteral("data_view_two_tabs_split"));

    QPointer<DataView> closing = qobject_cast<DataView*>(tabs()->currentWidget());
    QVERIFY(closing != nullptr);
    DataView* staying = closing == first ? second : first;
    QVERIFY(clickAction(action("mActionDisconnect")));
    QTRY_VERIFY(closing.isNull());
    QVERIFY(staying->getModel()->getSensorInterface() != nullptr);
    const int before = staying->getModel()->getSensorInterface()->getReceivedCount();
    const bool received = waitFor(
        [&] { return staying->getModel()->getSensorInterface()->getReceivedCount() > before; },
        15000);
    QVERIFY2(received,
             qPrintable(QStringLiteral("active %1, view acquiring %2, received %3, dropped %4")
                            .arg(staying->getModel()->isAcquisitionActive())
                            .arg(staying->isAcquiring())
                            .arg(staying->getModel()->getSensorInterface()->getReceivedCount())
                            .arg(staying->getModel()->getSensorInterface()->getDroppedCount())));
    // The staying tab sits in the split beside the tab widget, whose page in front is the
    // device list now: the tool bar shows the device controls, so its own slot stops it.
    staying->onAcquisitionStop();
    QVERIFY(waitForStop(staying));
  }

  // A measured run, not a check (ZQ_MEASURE_DATA_ROAD=seconds): one tab streaming PIL at the
  // sensor's maximum scan rate, full width; prints the profiles the library delivered and those
  // that reached the profile image per second, the blocks dropped at the queue's cap and the
  // GUI thread's longest stall (a 10 ms timer's lateness).
  void measureTheDataRoad() {
    const int seconds = qEnvironmentVariableIntValue("ZQ_MEASURE_DATA_ROAD");
    if (seconds <= 0) {
      QSKIP("a measured run: ZQ_MEASURE_DATA_ROAD=<seconds>");
    }
    DataView* view = connectSensor(sFirst);
    QVERIFY(view != nullptr);
    QVERIFY(chooseMode(ModePil));
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    // The exposure bounds the rate: the shortest one first, then the highest rate it allows.
    (void)sensor->setExposureTime(10);
    const int maximum = sensor->getMaxFrequency();
    const int status = sensor->getSensorProperties()->setParameter(
        EParameter::DataTriggerInternalFrequency, std::to_string(maximum));
    qInfo() << "measureTheDataRoad"
            << "rate" << maximum << "status" << status;
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QTRY_VERIFY_WITH_TIMEOUT(sensor->getReceivedCount() > 0, 10000);
    qint64 stall = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, [&] { stall = std::max(stall, tick.restart() - 10); });
    const int delivered0 = sensor->getReceivedCount();
    const int64_t shown0 = view->getModel()->getProfilesAppended();
    const int dropped0 = sensor->getDroppedCount();
    QElapsedTimer run;
    run.start();
    tick.start();
    timer.start(10);
    while (run.elapsed() < seconds * 1000) {
      QTest::qWait(50);
    }
    timer.stop();
    const double s = run.elapsed() / 1000.0;
    const double delivered = (sensor->getReceivedCount() - delivered0) / s;
    const double shown = double(view->getModel()->getProfilesAppended() - shown0) / s;
    qInfo().noquote() << QStringLiteral(
                             "data road: width %1, max scan rate %2/s: delivered %3/s, into the "
                             "profile image %4/s, blocks dropped %5, longest GUI stall %6 ms")
                             .arg(planeSize(view, ProfileSeries::EProfile).width())
                             .arg(maximum)
                             .arg(delivered, 0, 'f', 0)
                             .arg(shown, 0, 'f', 0)
                             .arg(sensor->getDroppedCount() - dropped0)
                             .arg(stall);
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(view));
  }
};

QTEST_MAIN(DataViewTest)
#include "zq_data_view_test.moc"
