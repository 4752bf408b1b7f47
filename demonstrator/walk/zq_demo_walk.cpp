// scripts/demo without a display: starts the demonstrator's window as orvo-demonstrator does,
// walks the main flows as a person would — the start, connecting both emulated sensors, a live
// image, a snap of profiles, a point cloud, then the window's own tools — and leaves a
// screenshot of each step in $ZQ_SCREENSHOT_DIR. Exits non-zero when a step failed.
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QScatter3DSeries>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <cstdio>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/viewmodels/zq_data_viewmodel.h"
#include "zq/viewmodels/zq_discovery_model.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/viewmodels/zq_profile_series.h"
#include "zq/viewmodels/zq_scatter_series.h"
#include "zq/views/zq_data_view.h"
#include "zq/views/zq_discovery_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_pointcloud_widget.h"
#include "zq/views/zq_start_up.h"

using namespace zq::demonstrator_test;

namespace {
int sFailures = 0;
// Bounds for a loaded machine; a step that is done returns at once.
constexpr int sWaitMs = 30000;
enum EMode { ModeLive = 1, ModePil = 2, ModePointCloud = 4 };

bool step(const char* aName, bool aDone) {
  const QString shot = grabScreen(QString::fromLatin1(aName));
  std::printf("%-28s %s  %s\n", aName, aDone ? "ok    " : "FAILED", qPrintable(shot));
  std::fflush(stdout);
  sFailures += aDone ? 0 : 1;
  return aDone;
}

QTabWidget* tabs() { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }

// Every 3D view on the screen fills its place and has drawn there: no more than a tenth of it is
// still the bare black of a window not drawn yet. Counts the views in *aShown.
bool graphsFillTheirPlaces(MainView* aWindow, int* aShown) {
  *aShown = 0;
  for (DataView* view : aWindow->findChildren<DataView*>()) {
    PointCloudWidget* cloud = view->getPointCloudView();
    auto* container =
        cloud == nullptr ? nullptr : cloud->findChild<QWidget*>(QStringLiteral("mGraphContainer"));
    if (container == nullptr || !container->isVisible()) {
      continue;
    }
    ++*aShown;
    // Laid out: the tab page fills its place (the tab widget's page area, or its half of the
    // split), the 3D pane the width of its side column, the container the pane's height, the
    // graph's window the container.
    const QWindow* graph = view->getModel()->getScatterSeries()->getGraph();
    auto* split = qobject_cast<QSplitter*>(view->parentWidget());
    const QSize place = split == nullptr
                            ? view->parentWidget()->size()
                            : QSize(split->sizes().value(split->indexOf(view)), split->height());
    if (view->size() != place || cloud->width() + 4 < cloud->parentWidget()->width() ||
        container->height() != cloud->height() || graph->size() != container->size()) {
      return false;
    }
    // Drawn now, not at the next frame: the picture below is what the screen shows.
    aWindow->repaint();
    QEvent frame(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(view->getModel()->getScatterSeries()->getGraph(), &frame);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect area(container->mapToGlobal(QPoint(0, 0)), container->size());
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
      for (int x = area.left(); x <= area.right(); x += 2) {
        const QColor colour = screen.pixelColor(x, y);
        black += screen.valid(x, y) && colour.red() < 8 && colour.green() < 8 && colour.blue() < 8;
      }
    }
    if (black * 4 * 10 > area.width() * area.height()) {
      return false;
    }
  }
  return true;
}

QStringList discoveredSensors(DiscoveryWidget* aList) {
  QStringList listed;
  for (const DiscoveryModel::SItemInfo& entry : aList->getModel()->getItemList()) {
    if (entry.group == QLatin1String("Discovered Sensors") && !entry.serial.isEmpty()) {
      listed << entry.address;
    }
  }
  listed.sort();
  return listed;
}

// A double-click on the list's row of a sensor.
bool doubleClickSensor(DiscoveryWidget* aList, const QString& aAddress) {
  QTreeView* view = aList->getTreeView();
  const QStandardItemModel* tree = aList->getModel()->getItemModel();
  const QModelIndex devices = tree->index(0, 0);
  for (int group = 0; group < tree->rowCount(devices); ++group) {
    const QModelIndex groupRow = tree->index(group, 0, devices);
    for (int n = 0; n < tree->rowCount(groupRow); ++n) {
      if (tree->index(n, 2, groupRow).data().toString() != aAddress) {
        continue;
      }
      const QModelIndex row = tree->index(n, 0, groupRow);
      view->scrollTo(row);
      doubleClick(view->viewport(), view->visualRect(row).center());
      return true;
    }
  }
  return false;
}

DataView* tabLabelled(const QString& aLabel) {
  for (int n = 0; n < tabs()->count(); ++n) {
    if (tabs()->tabText(n) == aLabel) {
      return qobject_cast<DataView*>(tabs()->widget(n));
    }
  }
  return nullptr;
}

// The mode box as a person uses it: focused, arrow keys until the mode shows.
bool chooseMode(DataView* aView, int aMode) {
  auto* box = findWidget<QComboBox>(QStringLiteral("mModeComboBox"));
  if (box == nullptr || !box->isEnabled()) {
    return false;
  }
  box->setFocus(Qt::OtherFocusReason);
  for (int n = 0; n < 8 && box->currentIndex() != aMode; ++n) {
    QTest::keyClick(box, box->currentIndex() < aMode ? Qt::Key_Down : Qt::Key_Up);
  }
  return box->currentIndex() == aMode && waitFor([aView, aMode] {
           return int(aView->getModel()->getSensorInterface()->getAcquisitionMode()) == aMode;
         });
}

void typeProfileCount(int aCount) {
  auto* box = findWidget<QSpinBox>(QStringLiteral("mProfileSpinBox"));
  box->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, QString::number(aCount));
  QTest::keyClick(box, Qt::Key_Enter);
}

bool stopped(DataView* aView) {
  return waitFor(
      [aView] { return !aView->isAcquiring() && !aView->getModel()->isAcquisitionActive(); },
      sWaitMs);
}

QAction* action(const char* aName) { return findAction(QString::fromLatin1(aName)); }

bool walkSensors(MainView* aWindow) {
  auto* list = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
  const QStringList expected{QStringLiteral("10.77.0.2"), QStringLiteral("10.77.0.3")};
  if (!step("02-sensors-discovered",
            list != nullptr && waitFor([&] { return discoveredSensors(list) == expected; }))) {
    return false;
  }
  for (const QString& address : expected) {
    const QString label = address + QStringLiteral("::40");
    if (!doubleClickSensor(list, address) ||
        !waitFor([&] { return tabLabelled(label) != nullptr; }, 60000)) {
      step(address == expected.first() ? "03-connected" : "04-second-tab", false);
      return false;
    }
  }
  DataView* first = tabLabelled(QStringLiteral("10.77.0.2::40"));
  DataView* second = tabLabelled(QStringLiteral("10.77.0.3::40"));
  step("04-two-tabs", first != nullptr && second != nullptr);
  tabs()->setCurrentWidget(first);
  auto* panel = first->findChild<QWidget*>(QStringLiteral("mParameterPanel"));
  step("05-parameter-panel",
       panel != nullptr && waitFor([panel] { return panel->width() >= 300; }));

  // A live image; while it runs the stop button is the one to press.
  const bool live =
      chooseMode(first, ModeLive) && clickAction(action("mActionAcquisitionLive")) &&
      waitFor([first] {
        return first->isAcquiring() && !first->getModel()->getImageScene()->getImage().isNull();
      });
  step("06-live-image", live);
  step("07-live-stopped", clickAction(action("mActionAcquisitionStop")) && stopped(first));

  // A snap of 200 profiles: the profile plane holds them, the index ends at the count.
  const bool pil = chooseMode(first, ModePil);
  typeProfileCount(200);
  const bool snapped =
      pil && clickAction(action("mActionAcquisitionSnap")) && stopped(first) && waitFor([first] {
        return first->getModel()
                   ->getProfileSeries()
                   ->getImageSize(ProfileSeries::EProfile)
                   .height() == 200;
      });
  // The chart panel draws what a few of its polls pushed.
  QSignalSpy polls(first->getModel()->getChartObject(), &ChartObject::aboutToPoll);
  (void)waitFor([&polls] { return polls.count() >= 3; });
  auto* index = findWidget<QDoubleSpinBox>(QStringLiteral("mProfileIndexDisplay"));
  step("08-snap-profiles", snapped && index != nullptr && index->value() == 200.0);

  // A point cloud of the scene in the 3D view beside the image.
  const bool cloud =
      chooseMode(first, ModePointCloud) && clickAction(action("mActionAcquisitionSnap")) &&
      stopped(first) && waitFor([first] {
        const auto series = first->getModel()->getScatterSeries()->getGraph()->seriesList();
        return !series.isEmpty() && series.first()->dataProxy()->itemCount() > 1000 &&
               !first->getModel()->getScatterSeries()->isBusy();
      });
  step("09-point-cloud", cloud && first->getPointCloudView()->isVisible());
  (void)aWindow;
  return true;
}

void walkWindow(MainView* aWindow) {
  aWindow->onTerminalToggle();
  step("10-terminal", waitFor([] {
         auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
         return terminal != nullptr && terminal->height() >= 250;
       }));
  aWindow->onTerminalToggle();
  // Shut before the next pictures: a sliding terminal moves everything above it.
  (void)waitFor([] {
    auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
    return terminal == nullptr || !terminal->isVisible();
  });
  const bool dark = aWindow->getControls()->isDarkThemeActive();
  findAction(QStringLiteral("mActionDarkTheme"))->trigger();
  step(dark ? "11-light-theme" : "11-dark-theme",
       aWindow->getControls()->isDarkThemeActive() != dark);
  findAction(QStringLiteral("mActionDarkTheme"))->trigger();
  findAction(QStringLiteral("mActionShowSplitscreen"))->trigger();
  // Both halves show a point-cloud tab: each 3D view fills its half once the split is laid out.
  int graphs = 0;
  // Held for ten looks in a row: a look just after a move may still see the old picture there.
  int held = 0;
  const bool filled = waitFor(
      [&] {
        held = graphsFillTheirPlaces(aWindow, &graphs) && graphs == 2 ? held + 1 : 0;
        return held == 10;
      },
      sWaitMs);
  step("12-split-screen", filled);
  findAction(QStringLiteral("mActionShowSplitscreen"))->trigger();
  findAction(QStringLiteral("mActionOptions"))->trigger();
  QWidget* options = findWidget<QWidget>(QStringLiteral("mSetupDialog"));
  step("13-options", options != nullptr && waitFor([options] { return options->isVisible(); }));
  if (options != nullptr) {
    options->close();
  }
  findAction(QStringLiteral("mActionAbout"))->trigger();
  QWidget* about = findWidget<QWidget>(QStringLiteral("mAboutDialog"));
  step("14-about", about != nullptr && waitFor([about] { return about->isVisible(); }));
  if (about != nullptr) {
    about->close();
  }
  bool asked = false;
  answerModal<QInputDialog>(
      [](QInputDialog* aDialog) {
        grabScreen(QStringLiteral("15-admin-login"));
        aDialog->reject();
      },
      10000, &asked);
  aWindow->onAdminMode();
  std::printf("%-28s %s\n", "15-admin-login", asked ? "ok" : "FAILED");
  sFailures += asked ? 0 : 1;
}

void walk(MainView* aWindow) {
  step("01-started", QTest::qWaitForWindowExposed(aWindow) &&
                         waitForTerminalText(QStringLiteral("ZQ_API: Initialized version")));
  walkSensors(aWindow);
  walkWindow(aWindow);
  aWindow->close();
}
}  // namespace

int main(int argc, char* argv[]) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  StartUp::configureApplication(application, Constants::sMainStylesheet);
  auto* window = new MainView(nullptr);
  StartUp::showMainWindow(window);
  QTimer::singleShot(0, window, [window] { walk(window); });
  const int code = application.exec();
  return code != 0 ? code : (sFailures == 0 ? 0 : 1);
}
