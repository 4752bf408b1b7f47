// scripts/demo without a display: starts the demonstrator's window as orvo-demonstrator does,
// walks the main flows available so far and leaves a screenshot of each step in
// $ZQ_SCREENSHOT_DIR. Exits with the event loop's code (non-zero when a step failed).
#include <QApplication>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"

using namespace zq::demonstrator_test;

namespace {
int sFailures = 0;

void step(const char* aName, bool aDone) {
  const QString shot = grabScreen(QString::fromLatin1(aName));
  std::printf("%-28s %s  %s\n", aName, aDone ? "ok    " : "FAILED", qPrintable(shot));
  std::fflush(stdout);
  sFailures += aDone ? 0 : 1;
}

void walk(MainView* aWindow) {
  step("01-started", QTest::qWaitForWindowExposed(aWindow) &&
                         waitForTerminalText(QStringLiteral("ZQ_API: Initialized version")));
  aWindow->onTerminalToggle();
  step("02-terminal", waitFor([] {
         auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
         return terminal != nullptr && terminal->height() >= 250;
       }));
  const bool dark = aWindow->getControls()->isDarkThemeActive();
  step(dark ? "03-dark-theme" : "03-light-theme", true);
  findAction(QStringLiteral("mActionDarkTheme"))->trigger();
  step(dark ? "04-light-theme" : "04-dark-theme", true);
  findAction(QStringLiteral("mActionDarkTheme"))->trigger();
  findAction(QStringLiteral("mActionOptions"))->trigger();
  QWidget* options = findWidget<QWidget>(QStringLiteral("mSetupDialog"));
  step("05-options", options != nullptr && waitFor([options] { return options->isVisible(); }));
  if (options != nullptr) {
    options->close();
  }
  findAction(QStringLiteral("mActionAbout"))->trigger();
  QWidget* about = findWidget<QWidget>(QStringLiteral("mAboutDialog"));
  step("06-about", about != nullptr && waitFor([about] { return about->isVisible(); }));
  if (about != nullptr) {
    about->close();
  }
  bool asked = false;
  answerModal<QInputDialog>(
      [](QInputDialog* aDialog) {
        grabScreen(QStringLiteral("07-admin-login"));
        aDialog->reject();
      },
      10000, &asked);
  aWindow->onAdminMode();
  std::printf("%-28s %s\n", "07-admin-login", asked ? "ok" : "FAILED");
  sFailures += asked ? 0 : 1;
  aWindow->showDataTab();
  step("08-data-tab", aWindow->findChild<QTabWidget*>(QStringLiteral("mTabWidget"))->count() == 2);
  findAction(QStringLiteral("mActionShowFilters"))->trigger();
  step("09-filter-row", waitFor([] {
         auto* filters = findWidget<QWidget>(QStringLiteral("mFilterToolBar"));
         return filters != nullptr && filters->height() == 35;
       }));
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
