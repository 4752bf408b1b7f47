// The program's main window for the whole-window tests, opened as main() opens it and closed by
// its own close(): shown, exposed and active, the library initialised. GUI thread only.
#pragma once

#include <QPointer>
#include <QTest>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_start_up.h"

namespace zq::demonstrator_test {

// False when the window did not show or the library did not report itself within the bounds.
inline bool openMainWindow(QPointer<MainView>& aWindow) {
  aWindow = new MainView(nullptr);
  StartUp::showMainWindow(aWindow);
  if (!QTest::qWaitForWindowExposed(aWindow) ||
      !waitForTerminalText(QStringLiteral("ZQ_API: Initialized"))) {
    return false;
  }
  aWindow->activateWindow();
  return QTest::qWaitForWindowActive(aWindow);
}

// Closes the window (it deletes itself); false when it is still there after aTimeoutMs.
inline bool closeMainWindow(QPointer<MainView>& aWindow, int aTimeoutMs = 30000) {
  if (aWindow) {
    aWindow->close();
  }
  return waitFor([&aWindow] { return aWindow.isNull(); }, aTimeoutMs);
}

}  // namespace zq::demonstrator_test
