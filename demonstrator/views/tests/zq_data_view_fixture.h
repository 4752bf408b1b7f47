// The data view tests' window over the harness's two emulated sensors: connecting through the
// device list's road, the mode box and profile count typed as a person does, tool tips under
// the pointer and the planes' rows. GUI thread only.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include "../../models/tests/zq_emulated_sensor.h"
#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/demonstrator_test/zq_png_text.h"
#include "zq/models/zq_constants.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/viewmodels/zq_discovery_model.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_data_view.h"
#include "zq/views/zq_discovery_widget.h"
#include "zq/views/zq_graphics_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"
#include "zq_api.h"

using namespace zq::demonstrator_test;

namespace zq_data_view_test {

inline const QString sFirst = QStringLiteral("10.77.0.2");
inline const QString sSecond = QStringLiteral("10.77.0.3");
constexpr int sStreamMs = 5000;  // the product's soak streams for 60 s
// A bound for what the GUI shows after a gesture, generous for a loaded machine.
constexpr int sWaitMs = 20000;

enum EMode { ModeLive = 1, ModePil = 2, ModeZil = 3, ModePointCloud = 4 };

}  // namespace zq_data_view_test

using namespace zq_data_view_test;

// Figures of a streaming run from its start: per tab the profiles the library delivered, those
// the profile plane took and the blocks dropped at the queue's cap, and the GUI thread's longest
// stall (a 10 ms timer's lateness). GUI thread; the event loop must spin while it measures.
class RoadProbe {
 public:
  explicit RoadProbe(const QVector<DataView*>& aViews) : mViews(aViews) {
    for (DataView* view : mViews) {
      SensorInterface* sensor = view->getModel()->getSensorInterface();
      mStart.append({sensor->getReceivedCount(), view->getModel()->getProfilesAppended(),
                     sensor->getDroppedCount()});
    }
    mGuiCpuStartNs = guiCpuNs();
  }
  qint64 elapsedMs() const { return mStall.elapsedMs(); }
  qint64 stallMs() const { return mStall.stallMs(); }
  // Delivered minus taken (the plane's capacity reached, or blocks lost on the way).
  int64_t notTaken(int aTab) const {
    return received(aTab) - (mViews[aTab]->getModel()->getProfilesAppended() - mStart[aTab].taken);
  }
  int64_t dropped(int aTab) const {
    return mViews[aTab]->getModel()->getSensorInterface()->getDroppedCount() - mStart[aTab].dropped;
  }
  void report(const QString& aRun) const {
    const double s = mStall.elapsedMs() / 1000.0;
    for (int tab = 0; tab < mViews.size(); ++tab) {
      const int64_t taken = mViews[tab]->getModel()->getProfilesAppended() - mStart[tab].taken;
      qInfo().noquote() << QStringLiteral(
                               "%1, tab %2: %3 s, delivered %4/s, into the profile image %5/s, "
                               "blocks dropped %6")
                               .arg(aRun)
                               .arg(tab + 1)
                               .arg(s, 0, 'f', 1)
                               .arg(received(tab) / s, 0, 'f', 0)
                               .arg(taken / s, 0, 'f', 0)
                               .arg(dropped(tab));
    }
    // The probe lives on the GUI thread, so the thread's CPU clock is the GUI thread's.
    const double cpu =
        (guiCpuNs() - mGuiCpuStartNs) / 1e6 / std::max<qint64>(1, mStall.elapsedMs());
    qInfo().noquote() << QStringLiteral("%1: longest GUI stall %2 ms, GUI thread CPU %3 %")
                             .arg(aRun)
                             .arg(mStall.stallMs())
                             .arg(cpu * 100, 0, 'f', 0);
  }

 private:
  struct SStart {
    int64_t received;
    int64_t taken;
    int64_t dropped;
  };
  int64_t received(int aTab) const {
    return mViews[aTab]->getModel()->getSensorInterface()->getReceivedCount() -
           mStart[aTab].received;
  }

  static int64_t guiCpuNs() {
    timespec now{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  QVector<DataView*> mViews;
  QVector<SStart> mStart;
  int64_t mGuiCpuStartNs = 0;
  StallProbe mStall;
};

// The texts of the notices the data tab shows around an export, in the order they came: they
// run their own event loop, so a timer looks for them from inside it while this lives.
class NoticeWatch {
 public:
  QStringList mSeen;

  NoticeWatch() {
    QObject::connect(&mLook, &QTimer::timeout, [this] {
      for (const char* text : {"Please wait, data is being processed!", "Data export successful.",
                               "Data export failed!"}) {
        const QString notice = QString::fromLatin1(text);
        if (!mSeen.contains(notice) && shown(notice)) {
          mSeen << notice;
        }
      }
    });
    mLook.start(20);
  }

  static bool shown(const QString& aText) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible() && box->text() == aText) {
        return true;
      }
    }
    return false;
  }

 private:
  QTimer mLook;
};

// No meta-object of its own: the test classes deriving from it carry their slots.
class DataViewFixture : public QObject {
 protected:
  QPointer<MainView> mWindow;
  QTemporaryDir mFolder;

  MainViewControls* controls() const { return mWindow->getControls(); }
  QTabWidget* tabs() const { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }

  // The debug log of the test's own emulated sensor aName, in the test's folder.
  QString emulatorLogPath(const QString& aName) const { return mFolder.filePath(aName + ".log"); }

  QString emulatorLog(const QString& aName) const {
    QFile file(emulatorLogPath(aName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // An emulated sensor of the test's own on aAddress (port 40), logging every request into
  // emulatorLog(aLog); null when it did not come up.
  std::unique_ptr<zq_test::CEmulatedSensor> startEmulatedSensor(const QString& aAddress,
                                                                const QStringList& aArguments,
                                                                const QString& aLog) {
    auto sensor = std::make_unique<zq_test::CEmulatedSensor>();
    if (!sensor->start(qEnvironmentVariable("ZQ_ORVO_EMULATOR"), aAddress, 40,
                       QStringList{"--log-level", "debug"} << aArguments, emulatorLogPath(aLog))) {
      return nullptr;
    }
    return sensor;
  }

  // Lists the sensor under "Sensors" as the add dialog does (discovery leaves loopback out).
  static void listSensor(const QString& aAddress) {
    SSensorInfo info;
    info.mGroup = "Sensors";
    info.mModelName = "Bench " + aAddress.toStdString();
    info.mIpAddress = aAddress.toStdString();
    info.mPort = "40";
    findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"))->addSensor(info);
  }

  // A sensor of the test's own, listed by hand, connected from the list; its new tab.
  DataView* connectListed(const QString& aAddress) {
    listSensor(aAddress);
    return connectFromList(aAddress, QStringLiteral("Sensors"));
  }

  // The terminal shown (for the screenshots), once it slid open.
  void openTerminal() {
    auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
    if (!terminal->isVisible()) {
      mWindow->onTerminalToggle();
    }
    QVERIFY(waitFor([&] { return terminal->isVisible() && terminal->height() >= 100; }));
  }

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

  // The device list's row of aAddress in group aGroup ("Discovered Sensors", "Sensors", ...).
  static QModelIndex deviceRow(const QString& aAddress,
                               const QString& aGroup = QStringLiteral("Discovered Sensors")) {
    auto* page = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
    const QStandardItemModel* tree = page->getModel()->getItemModel();
    const QModelIndex devices = tree->index(0, 0);
    for (int group = 0; group < tree->rowCount(devices); ++group) {
      const QModelIndex groupRow = tree->index(group, 0, devices);
      if (groupRow.data().toString() != aGroup) {
        continue;
      }
      for (int n = 0; n < tree->rowCount(groupRow); ++n) {
        if (tree->index(n, 2, groupRow).data().toString() == aAddress) {
          return tree->index(n, 0, groupRow);
        }
      }
    }
    return QModelIndex();
  }

  static QPoint pointOfRow(const QModelIndex& aRow) {
    QTreeView* view =
        findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"))->getTreeView();
    view->expandAll();
    view->scrollTo(aRow);
    return view->visualRect(aRow).center();
  }

  // Connects as a person does: the device list in front, a double-click on the sensor's row;
  // answers the new tab (in front).
  DataView* connectFromList(const QString& aAddress,
                            const QString& aGroup = QStringLiteral("Discovered Sensors")) {
    QTabBar* bar = tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    if (!waitFor([this] { return tabs()->currentIndex() == 0; })) {
      return nullptr;
    }
    QModelIndex row;
    if (!waitFor([&] { return (row = deviceRow(aAddress, aGroup)).isValid(); })) {
      return nullptr;
    }
    const int before = tabs()->count();
    QTreeView* view =
        findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"))->getTreeView();
    doubleClick(view->viewport(), pointOfRow(row));
    if (!waitFor([&] { return tabs()->count() == before + 1; }, 30000)) {
      return nullptr;
    }
    return qobject_cast<DataView*>(tabs()->widget(before));
  }

  // A drag with the left button over the image from scene point aFrom to aTo, moves between.
  static void dragOverImage(DataView* aView, const QPointF& aFrom, const QPointF& aTo) {
    GraphicsWidget* image = aView->getImageView();
    const QPoint from = image->mapFromScene(aFrom);
    const QPoint to = image->mapFromScene(aTo);
    drag(image->viewport(), from, to);
  }

  // The region the library holds for the sensor; empty when it answers none.
  static QRect sensorRoi(SensorInterface* aSensor) {
    int x = -1;
    int width = -1;
    int y = -1;
    int height = -1;
    return ZQ_API_GetROI(aSensor->getSensor(), &x, &width, &y, &height) == 0
               ? QRect(x, y, width, height)
               : QRect();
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

  // The mode box's list opened (F4), the arrow keys to the entry, Enter: only that entry is
  // chosen, none on the way to it. True once the list closed on it (the view may show another
  // mode than the one chosen: an uncalibrated sensor's).
  static bool pickMode(int aMode) {
    auto* box = findWidget<QComboBox>(QStringLiteral("mModeComboBox"));
    if (box == nullptr || !box->isEnabled()) {
      qWarning("pickMode: the mode box is %s", box == nullptr ? "missing" : "disabled");
      return false;
    }
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView* list = box->view();
    if (!waitFor([list] { return list->isVisible(); })) {
      qWarning("pickMode: the list did not open");
      return false;
    }
    for (int step = 0; step < 8 && list->currentIndex().row() != aMode; ++step) {
      QTest::keyClick(list, list->currentIndex().row() < aMode ? Qt::Key_Down : Qt::Key_Up);
    }
    QTest::keyClick(list, Qt::Key_Return);
    return list->currentIndex().row() == aMode && waitFor([list] { return !list->isVisible(); });
  }

  // Clicks the tool-bar action once its button shows (the bar lays a group out in turns).
  static bool clickTool(const char* aName) {
    QAction* tool = action(aName);
    const bool shown = waitFor([tool] {
      for (QWidget* holder : tool->associatedWidgets()) {
        auto* bar = qobject_cast<QToolBar*>(holder);
        QWidget* button = bar != nullptr ? bar->widgetForAction(tool) : nullptr;
        if (button != nullptr && button->isVisible() && button->isEnabled()) {
          return true;
        }
      }
      return false;
    });
    return shown && clickAction(tool);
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

  // Answers the next file dialog as a person does: aPath typed into its name field, then Enter.
  // *aFilters (optional) receives the filters it offered. Call it before the gesture.
  static void answerFileDialog(const QString& aPath, QStringList* aFilters = nullptr) {
    answerModal<QFileDialog>([aPath, aFilters](QFileDialog* aDialog) {
      if (aFilters != nullptr) {
        *aFilters = aDialog->nameFilters();
      }
      typeIntoFileDialog(aDialog, aPath);
    });
  }

  // Ctrl+S on the window, made active first: the notices that close leave no window active
  // where no window manager hands the focus back.
  void pressSave() {
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    QTest::keyClick(mWindow, Qt::Key_S, Qt::ControlModifier);
  }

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

  // The image view zoomed by aZoom around scene point aAt, as a person zooms in to point at
  // something small; answers aAt in the viewport. The next image the scene shows re-fits the view
  // (auto scaling): gestures on the answer follow without spinning the event loop.
  static QPoint zoomTo(DataView* aView, QPointF aAt, double aZoom) {
    GraphicsWidget* view = aView->getImageView();
    view->setZoomFactor(aZoom);
    view->centerOn(aAt);
    return view->mapFromScene(aAt);
  }

  // Moves the pointer over scene pixel (x, y) and answers the tool tip it brings.
  static QString toolTipAt(DataView* aView, int aX, int aY) {
    GraphicsWidget* view = aView->getImageView();
    // Enlarged, so that a pointer position names one pixel.
    const QPoint at = zoomTo(aView, QPointF(aX + 0.5, aY + 0.5), 30);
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

  // A snap of aProfiles height-map profiles from the tool bar, the whole map in the view.
  // Callers look at QTest::currentTestFailed() after it.
  static void snapHeightMap(DataView* aView, int aProfiles) {
    QVERIFY(chooseMode(ModeZil));
    QTRY_COMPARE_WITH_TIMEOUT(int(aView->getModel()->getSensorInterface()->getAcquisitionMode()),
                              int(ModeZil), sWaitMs);
    typeProfileCount(aProfiles);
    QVERIFY(clickAction(action("mActionAcquisitionSnap")));
    QVERIFY(waitForStop(aView, 30000));
    const QSize size = planeSize(aView, ProfileSeries::EProfile);
    QCOMPARE(size.height(), aProfiles);
    QTRY_VERIFY_WITH_TIMEOUT(sceneHasImage(aView, size), sWaitMs);
    aView->getImageView()->resetZoom(true);
  }

  // Where the height map puts a lateral position and what a sample means in mm.
  struct SZmapGeometry {
    double mColumnMm = 0;  // lateral mm per column
    double mSampleMm = 0;  // height mm per sample step
    float mFirstY = 0;     // y of column 0
    float mZOffset = 0;    // mm subtracted from a sample's height
    int columnAt(double aY) const { return int(std::lround((aY - mFirstY) / mColumnMm)); }
    double heightOf(int aSample) const { return aSample * mSampleMm - mZOffset; }
  };
  static SZmapGeometry zmapGeometry(DataView* aView) {
    SZmapGeometry geometry;
    const std::pair<double, double> resolution = aView->getModel()->getResolutionZmap();
    geometry.mColumnMm = resolution.first;
    geometry.mSampleMm = resolution.second;
    unsigned columns = 0;
    float lastY = 0;
    aView->getModel()->getSensorInterface()->getZmapDimensions(columns, geometry.mZOffset,
                                                               geometry.mFirstY, lastY);
    return geometry;
  }

  // Where the shown image differs by more than two grey levels from the plane's samples mapped
  // as a whole (the window mean ± 2 standard deviations of the samples 1 … 65000 onto 0 … 255,
  // the others as 0): a column or rows left unfilled, a stride or a shift by one show here.
  // Empty when they agree. Rows rendered before the window settled differ by a level at most.
  static QString shownImageMismatch(DataView* aView, ProfileSeries::EProfileMode aPlane) {
    const QImage shown =
        aView->getModel()->getImageScene()->getImage().convertToFormat(QImage::Format_Grayscale8);
    const QSize size = planeSize(aView, aPlane);
    if (shown.size() != size) {
      return QStringLiteral("shown %1 x %2, plane %3 x %4")
          .arg(shown.width())
          .arg(shown.height())
          .arg(size.width())
          .arg(size.height());
    }
    const std::vector<uint16_t>& samples =
        aView->getModel()->getProfileSeries()->getSourceData(aPlane);
    double count = 0;
    double sum = 0;
    double squares = 0;
    for (const uint16_t v : samples) {
      if (v > 0 && v <= 65000) {
        count += 1;
        sum += v;
        squares += double(v) * v;
      }
    }
    const double mean = count > 0 ? sum / count : 0;
    const double deviation =
        count > 0 ? std::sqrt(std::max(squares / count - mean * mean, 0.0)) : 0;
    double low = mean - 2 * deviation;
    double high = mean + 2 * deviation;
    if (!(high > low)) {
      low = mean - 0.5;
      high = mean + 0.5;
    }
    const int width = size.width();
    for (int y = 0; y < size.height(); ++y) {
      const uchar* line = shown.constScanLine(y);
      for (int x = 0; x < width; ++x) {
        const uint16_t v = samples[size_t(y) * size_t(width) + size_t(x)];
        const double level = (v > 65000 ? 0.0 : double(v)) - low;
        const int expected = int(std::clamp(std::lround(level * 255.0 / (high - low)), 0L, 255L));
        if (std::abs(int(line[x]) - expected) > 2) {
          return QStringLiteral("x %1, y %2: shown %3, sample %4 maps to %5")
              .arg(x)
              .arg(y)
              .arg(line[x])
              .arg(v)
              .arg(expected);
        }
      }
    }
    return QString();
  }

  // Row y of a plane's samples.
  static std::vector<uint16_t> row(DataView* aView, ProfileSeries::EProfileMode aPlane, int aY) {
    const QSize size = planeSize(aView, aPlane);
    const std::vector<uint16_t>& all = aView->getModel()->getProfileSeries()->getSourceData(aPlane);
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(aY) * size.width();
    return std::vector<uint16_t>(first, first + size.width());
  }

  void startProgram() {
    QVERIFY(mFolder.isValid());
    StartUp::configureApplication(*qApp, Constants::sMainStylesheet);
  }

  void openWindow() {
    mWindow = new MainView(nullptr);
    StartUp::showMainWindow(mWindow);
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
  }

  void closeWindow() {
    if (mWindow) {
      mWindow->close();
      QVERIFY(waitFor([this] { return mWindow.isNull(); }, 30000));
    }
  }
};
