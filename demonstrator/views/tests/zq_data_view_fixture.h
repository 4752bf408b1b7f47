// The data view tests' window over the harness's two emulated sensors: connecting through the
// device list's road, the mode box and profile count typed as a person does, tool tips under
// the pointer and the planes' rows. GUI thread only.
#pragma once

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
#include "zq/views/zq_data_view.h"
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

enum EMode { ModeLive = 1, ModePil = 2, ModeZil = 3 };

}  // namespace zq_data_view_test

using namespace zq_data_view_test;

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
