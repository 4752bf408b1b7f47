#include "zq/demonstrator_test/zq_gui_test.h"

#include <dlfcn.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

namespace {

// Mesa unloads its software rasteriser when the display closes, before LeakSanitizer looks: the
// caches it keeps until then would show as leaks of an unknown module, out of reach of the
// suppressions by library name. Held here, they keep the name the suppressions know.
[[maybe_unused]] const bool sSoftwareGlHeld = [] {
  for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"}) {
    if (dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr) {
      return true;
    }
  }
  return false;
}();

}  // namespace

namespace zq::demonstrator_test {

QAction* findAction(const QString& aName) {
  for (QWidget* top : QApplication::allWidgets()) {
    if (QAction* found = top->findChild<QAction*>(aName)) {
      return found;
    }
    for (QAction* action : top->actions()) {
      if (action->objectName() == aName) {
        return action;
      }
    }
  }
  return nullptr;
}

bool waitFor(const std::function<bool()>& aCondition, int aTimeoutMs) {
  QDeadlineTimer deadline(aTimeoutMs);
  while (!aCondition()) {
    if (deadline.hasExpired()) {
      return aCondition();
    }
    QTest::qWait(10);
  }
  return true;
}

bool waitForTerminalText(const QString& aText, int aTimeoutMs) {
  return waitFor(
      [&aText] {
        const auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
        return terminal != nullptr && terminal->toPlainText().contains(aText);
      },
      aTimeoutMs);
}

QString grabScreen(const QString& aName) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QString folder = qEnvironmentVariableIsEmpty("ZQ_SCREENSHOT_DIR")
                             ? QStringLiteral(ZQ_SCREENSHOT_DIR)
                             : qEnvironmentVariable("ZQ_SCREENSHOT_DIR");
  if (screen == nullptr || !QDir().mkpath(folder)) {
    return QString();
  }
  // Let pending paints land first.
  QTest::qWait(50);
  const QString path = folder + QStringLiteral("/") + aName + QStringLiteral(".png");
  return screen->grabWindow(0).save(path) ? path : QString();
}

}  // namespace zq::demonstrator_test
