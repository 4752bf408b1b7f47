#include "zq/demonstrator_test/zq_gui_test.h"

#include <dlfcn.h>

#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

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

QString describe(const QWidget* aWidget) {
  if (aWidget == nullptr) {
    return QStringLiteral("none");
  }
  QString text = QStringLiteral("%1 \"%2\" title \"%3\"")
                     .arg(QLatin1String(aWidget->metaObject()->className()), aWidget->objectName(),
                          aWidget->windowTitle());
  if (const auto* box = qobject_cast<const QMessageBox*>(aWidget)) {
    text += QStringLiteral(" text \"%1\"").arg(box->text());
  }
  for (const QLineEdit* edit : aWidget->findChildren<QLineEdit*>()) {
    text += QStringLiteral(" edit \"%1\"").arg(edit->text());
  }
  return text;
}

// Closes a modal dialog; a plain modal widget is closed as a window.
void closeModal(QWidget* aWidget) {
  if (auto* dialog = qobject_cast<QDialog*>(aWidget)) {
    dialog->done(QDialog::Rejected);
  } else {
    aWidget->close();
  }
}

// A modal widget that stays the active one this long is closed, with what it showed, so that an
// unanswered dialog fails its test with a reason (the time-out's stack dump loses the main
// thread's frames); 90 s stays below the harness's two-minute function time-out.
constexpr int sModalWatchTicks = 90;

void startModalWatchdog() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return;
  }
  auto* timer = new QTimer(qApp);
  timer->setInterval(1000);
  auto current = std::make_shared<QPointer<QWidget>>();
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [current, ticks] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal != current->data()) {
      *current = modal;
      *ticks = 0;
      return;
    }
    if (++*ticks >= sModalWatchTicks) {
      zq::demonstrator_test::detail::describeModalState(
          QStringLiteral("modal widget open for %1 s; closing it").arg(sModalWatchTicks));
      *ticks = 0;
      closeModal(modal);
    }
  });
  timer->start();
}
Q_COREAPP_STARTUP_FUNCTION(startModalWatchdog)

}  // namespace

namespace zq::demonstrator_test {

namespace detail {

void describeModalState(const QString& aWhy) {
  qWarning().noquote() << aWhy << "| modal:" << describe(QApplication::activeModalWidget())
                       << "| popup:" << describe(QApplication::activePopupWidget())
                       << "| focus:" << describe(QApplication::focusWidget());
}

void watchAnswered(QWidget* aDialog) {
  constexpr int kDescribeAfter = 150;  // ticks of 20 ms: ~3 s, more under load
  constexpr int kCloseAfter = 1500;    // ~30 s
  // A child of the dialog: it goes with the dialog, and nothing is left pending at exit.
  auto* timer = new QTimer(aDialog);
  timer->setInterval(20);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, aDialog, [timer, aDialog, ticks] {
    if (!aDialog->isVisible()) {
      timer->deleteLater();
      return;
    }
    if (++*ticks == kDescribeAfter) {
      describeModalState(QStringLiteral("answered dialog still open: %1").arg(describe(aDialog)));
    }
    if (*ticks >= kCloseAfter) {
      describeModalState(QStringLiteral("answered dialog still open; closing it"));
      timer->deleteLater();
      closeModal(aDialog);
    }
  });
  timer->start();
}

}  // namespace detail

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

namespace {

QWidget* visibleToolBarButton(QAction* aAction) {
  for (QWidget* holder : aAction->associatedWidgets()) {
    if (auto* bar = qobject_cast<QToolBar*>(holder)) {
      QWidget* button = bar->widgetForAction(aAction);
      if (button != nullptr && button->isVisible() && button->isEnabled()) {
        return button;
      }
    }
  }
  return nullptr;
}

QMenu* menuHolding(QAction* aAction) {
  for (QWidget* holder : aAction->associatedWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(holder)) {
      return menu;
    }
  }
  return nullptr;
}

// A visible tool button that pops aMenu up (its own menu, or its action's).
QToolButton* visibleMenuButton(QMenu* aMenu) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* button = qobject_cast<QToolButton*>(widget);
    if (button != nullptr && button->isVisible() &&
        (button->menu() == aMenu ||
         (button->defaultAction() != nullptr && button->defaultAction()->menu() == aMenu))) {
      return button;
    }
  }
  return nullptr;
}

}  // namespace

bool clickAction(QAction* aAction, int aTimeoutMs) {
  if (aAction == nullptr || !aAction->isEnabled() || !aAction->isVisible()) {
    return false;
  }
  // A tool bar shows a group's buttons once its layout ran.
  QWidget* button = nullptr;
  if (waitFor([&] { return (button = visibleToolBarButton(aAction)) != nullptr; }, 1000)) {
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }
  // The entries to click, from the first menu down to aAction, and the button that opens it.
  QList<QAction*> entries{aAction};
  QToolButton* opener = nullptr;
  for (QMenu* menu = menuHolding(aAction); menu != nullptr && opener == nullptr;) {
    opener = visibleMenuButton(menu);
    if (opener == nullptr) {
      entries.prepend(menu->menuAction());
      menu = menuHolding(menu->menuAction());
    }
  }
  if (opener == nullptr) {
    return false;
  }
  // The pop-up runs a loop of its own inside the opener's click: the entries are clicked from a
  // timer, each once its menu shows, and every menu is closed when the time runs out.
  struct SWalk {
    QList<QAction*> mEntries;
    int mNext = 0;      // the entry to click next
    int mWaitedMs = 0;  // since the last click
    int mLeftMs = 0;
    bool mDone = false;
    QTimer mTimer;
  };
  auto walk = std::make_shared<SWalk>();
  walk->mEntries = entries;
  walk->mLeftMs = aTimeoutMs;
  walk->mTimer.setInterval(20);
  QObject::connect(&walk->mTimer, &QTimer::timeout, [raw = walk.get()] {
    SWalk& w = *raw;
    QMenu* menu = menuHolding(w.mEntries.at(w.mNext));
    if (menu != nullptr && menu->isVisible()) {
      QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                        menu->actionGeometry(w.mEntries.at(w.mNext)).center());
      w.mWaitedMs = 0;
      if (++w.mNext == w.mEntries.size()) {
        w.mDone = true;
        w.mTimer.stop();
        return;
      }
    } else if (w.mNext > 0 && (w.mWaitedMs += 20) >= 500) {
      // The sub-menu did not open (a click may close what the pointer's rest opened): again.
      --w.mNext;
      w.mWaitedMs = 0;
    }
    if ((w.mLeftMs -= 20) <= 0) {
      for (QAction* entry : w.mEntries) {
        if (QMenu* open = menuHolding(entry)) {
          open->close();
        }
      }
      w.mTimer.stop();
    }
  });
  walk->mTimer.start();
  QTest::mouseClick(opener, Qt::LeftButton);
  waitFor([walk] { return !walk->mTimer.isActive(); }, aTimeoutMs + 1000);
  walk->mTimer.stop();
  return walk->mDone;
}

namespace {

// The menu runs its own loop inside aOpen (a context menu) or after it, from a timer (a held
// button's): a timer of ours finds it and clicks aEntry. With aOpensLater the wait for the menu
// goes on after aOpen returned.
bool choosePopupEntry(const std::function<void()>& aOpen, const QString& aEntry, int aTimeoutMs,
                      bool aOpensLater) {
  auto chosen = std::make_shared<bool>(false);
  auto leftMs = std::make_shared<int>(aTimeoutMs);
  QTimer finder;
  finder.setInterval(20);
  QObject::connect(&finder, &QTimer::timeout, [&finder, chosen, leftMs, aEntry] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      finder.stop();
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text() == aEntry) {
          *chosen = true;
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                            menu->actionGeometry(action).center());
          return;
        }
      }
      menu->close();
      return;
    }
    if ((*leftMs -= 20) <= 0) {
      finder.stop();
    }
  });
  finder.start();
  aOpen();
  if (aOpensLater) {
    waitFor([&finder] { return !finder.isActive(); }, aTimeoutMs + 1000);
  }
  finder.stop();
  return *chosen;
}

}  // namespace

bool chooseFromContextMenu(QWidget* aWidget, const QPoint& aPoint, const QString& aEntry,
                           int aTimeoutMs) {
  return choosePopupEntry(
      [aWidget, aPoint] {
        QTest::mouseClick(aWidget, Qt::RightButton, Qt::NoModifier, aPoint);
        QContextMenuEvent event(QContextMenuEvent::Mouse, aPoint, aWidget->mapToGlobal(aPoint));
        QApplication::sendEvent(aWidget, &event);
      },
      aEntry, aTimeoutMs, false);
}

bool chooseFromHeldButton(QToolButton* aButton, const QString& aEntry, int aTimeoutMs) {
  if (aButton == nullptr || !aButton->isVisible() || !aButton->isEnabled()) {
    return false;
  }
  const bool chosen = choosePopupEntry([aButton] { QTest::mousePress(aButton, Qt::LeftButton); },
                                       aEntry, aTimeoutMs, true);
  // The menu took the release; the button, no longer down, ignores this one.
  QTest::mouseRelease(aButton, Qt::LeftButton);
  return chosen;
}

bool dropFiles(QWidget* aWidget, const QPoint& aPoint, const QStringList& aFiles) {
  QWidget* target = aWidget->childAt(aPoint);
  QPoint local = target != nullptr ? target->mapFrom(aWidget, aPoint) : aPoint;
  if (target == nullptr) {
    target = aWidget;
  }
  while (target != nullptr && !target->acceptDrops()) {
    local = target->mapToParent(local);
    target = target->parentWidget();
  }
  if (target == nullptr) {
    return false;
  }
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& file : aFiles) {
    urls << QUrl::fromLocalFile(file);
  }
  mime.setUrls(urls);
  QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) {
    return false;
  }
  QDragMoveEvent move(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  move.setAccepted(false);
  QApplication::sendEvent(target, &move);
  if (!move.isAccepted()) {
    return false;
  }
  QDropEvent drop(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

void answerFileDialog(const QString& aPath, int aTimeoutMs) {
  answerModal<QFileDialog>([aPath](QFileDialog* aDialog) { typeIntoFileDialog(aDialog, aPath); },
                           aTimeoutMs);
}

void doubleClick(QWidget* aWidget, const QPoint& aPoint) {
  QTest::mouseClick(aWidget, Qt::LeftButton, {}, aPoint);
  QMouseEvent second(QEvent::MouseButtonDblClick, aPoint, aWidget->mapToGlobal(aPoint),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(aWidget, &second);
  QTest::mouseRelease(aWidget, Qt::LeftButton, {}, aPoint);
}

void drag(QWidget* aWidget, const QPoint& aFrom, const QPoint& aTo, int aSteps) {
  QTest::mousePress(aWidget, Qt::LeftButton, Qt::NoModifier, aFrom);
  for (int step = 1; step <= aSteps; ++step) {
    const QPoint at = aFrom + (aTo - aFrom) * step / aSteps;
    QMouseEvent move(QEvent::MouseMove, at, aWidget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(aWidget, &move);
  }
  QTest::mouseRelease(aWidget, Qt::LeftButton, Qt::NoModifier, aTo);
}

void typeInto(QLineEdit* aEdit, const QString& aText) {
  aEdit->setFocus();
  QTest::keyClick(aEdit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(aEdit, Qt::Key_Delete);
  QTest::keyClicks(aEdit, aText);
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

void typeIntoFileDialog(QFileDialog* aDialog, const QString& aPath) {
  QPointer<QFileDialog> dialog(aDialog);
  auto* name = aDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name == nullptr) {
    return;
  }
  name->setCompleter(nullptr);
  for (int attempt = 0; attempt < 3 && dialog && dialog->isVisible(); ++attempt) {
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, aPath);
    QTest::keyClick(name, Qt::Key_Return);
    (void)waitFor([&dialog] { return !dialog || !dialog->isVisible(); }, 2000);
  }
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
