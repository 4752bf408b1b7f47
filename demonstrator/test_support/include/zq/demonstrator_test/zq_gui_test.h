// Helpers of the demonstrator's QTest programs: widgets and actions by object name, answers to
// modal dialogs, bounded waits and screenshots. GUI thread only (they spin its event loop).
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>

namespace zq::demonstrator_test {

// The first widget of type T with that object name among all widgets of the application.
template <class T = QWidget>
T* findWidget(const QString& aName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* self = qobject_cast<T*>(top); self != nullptr && top->objectName() == aName) {
      return self;
    }
    if (T* found = top->findChild<T*>(aName)) {
      return found;
    }
  }
  return nullptr;
}

// The first action with that object name, wherever it lives (widgets or parentless holders).
QAction* findAction(const QString& aName);

// Triggers aAction as a person does: a mouse click on its visible tool-bar button or, failing
// that, clicks through the menus that hold it, opened from a visible tool button. Returns once
// the last menu closed; false when the action is disabled or hidden or no visible way leads
// to it.
bool clickAction(QAction* aAction, int aTimeoutMs = 10000);

// A right-click at aPoint of aWidget (the press, then the context-menu event as the window
// system sends it), then a mouse click on the entry with the text aEntry of the menu that opens.
// Returns once the menu's loop ended (with everything the entry started); false when no menu
// with that entry opened within aTimeoutMs.
bool chooseFromContextMenu(QWidget* aWidget, const QPoint& aPoint, const QString& aEntry,
                           int aTimeoutMs = 10000);

// A double-click as the window system delivers it: press, release, the second press as a
// double-click event, release.
void doubleClick(QWidget* aWidget, const QPoint& aPoint);

// A left-button drag from aFrom to aTo in aSteps pointer moves, as the window system delivers it.
void drag(QWidget* aWidget, const QPoint& aFrom, const QPoint& aTo, int aSteps = 4);

// Replaces the text of a line edit with typed keys.
void typeInto(QLineEdit* aEdit, const QString& aText);

// Presses the mouse on aButton and holds it until the button's delayed menu opens, then clicks
// the entry with the text aEntry (the release that ends the gesture). Returns once the menu
// closed; false when no menu with that entry opened within aTimeoutMs.
bool chooseFromHeldButton(QToolButton* aButton, const QString& aEntry, int aTimeoutMs = 10000);

// Drops the local files aFiles at aPoint of aWidget as the window system delivers a drag from a
// file manager: enter, move and drop go to the widget under the point or the first of its
// parents that takes drops. Returns whether all three were accepted.
bool dropFiles(QWidget* aWidget, const QPoint& aPoint, const QStringList& aFiles);

// Answers the next file dialog as a person does (typeIntoFileDialog). Call it before the line
// that opens the dialog.
void answerFileDialog(const QString& aPath, int aTimeoutMs = 10000);

// Spins the event loop until aCondition holds or aTimeoutMs passed; returns aCondition().
bool waitFor(const std::function<bool()>& aCondition, int aTimeoutMs = 10000);

// Waits until the terminal (object name "mTerminal") holds a line that contains aText.
bool waitForTerminalText(const QString& aText, int aTimeoutMs = 10000);

namespace detail {
// Says on the test's output which modal widget, popup and focus the application has now.
void describeModalState(const QString& aWhy);
// Watches a dialog that was just answered: one still open ~3 s later is described on the
// output, one still open ~30 s later is closed, so a lost answer fails its checks instead of
// waiting for the test function's time-out.
void watchAnswered(QWidget* aDialog);
}  // namespace detail

// Answers the next modal dialog of type T: polls QApplication::activeModalWidget() from the
// event loop (the dialog's own loop included) and hands it to aAnswer once, within aTimeoutMs.
// Call it before the line that opens the dialog. *aAnswered (optional) tells whether it came.
template <class T>
void answerModal(std::function<void(T*)> aAnswer, int aTimeoutMs = 10000,
                 bool* aAnswered = nullptr) {
  auto poll = std::make_shared<std::function<void(int)>>();
  *poll = [poll, aAnswer, aAnswered, aTimeoutMs](int aLeftMs) {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      // Answered from an event of its own: a dialog closed from inside the poll's timer
      // callback may leave its exec() loop running.
      QTimer::singleShot(0, dialog, [aAnswer, aAnswered, dialog] {
        if (aAnswered != nullptr) {
          *aAnswered = true;
        }
        QPointer<QWidget> held(dialog);  // an answer may end the dialog for good
        aAnswer(dialog);
        if (!held.isNull()) {
          detail::watchAnswered(held);
        }
      });
      *poll = nullptr;  // ends the cycle the lambda holds through poll
      return;
    }
    if (aLeftMs <= 0) {
      if (aTimeoutMs > 0) {
        detail::describeModalState(QStringLiteral("answerModal: no %1 came within %2 ms")
                                       .arg(QLatin1String(T::staticMetaObject.className()))
                                       .arg(aTimeoutMs));
      }
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(20, [poll, aLeftMs] {
      if (*poll) {
        (*poll)(aLeftMs - 20);
      }
    });
  };
  QTimer::singleShot(0, [poll, aTimeoutMs] { (*poll)(aTimeoutMs); });
}

// Types aPath into a file dialog's name field and presses Enter, as a person does, and once more
// while the dialog stays (its directory model, loading behind, may clear the field or let the
// key pass); the field's completer is taken away first, as its popup would take the Enter.
// Call it from an answer to the dialog (answerModal); returns once the dialog closed or after
// three tries.
void typeIntoFileDialog(QFileDialog* aDialog, const QString& aPath);

// Grabs the whole screen (the 3D view's native window included) into
// <build>/screenshots/<aName>.png (or $ZQ_SCREENSHOT_DIR/<aName>.png) for a person to look at;
// returns the path, empty on failure.
QString grabScreen(const QString& aName);

// The GUI thread's longest stall from construction on (a 10 ms timer's lateness) and the
// timer's ticks: a figure to print, and a condition (ticks go on) to wait for. GUI thread; the
// event loop must spin while it measures.
class StallProbe {
 public:
  StallProbe() {
    mTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mTimer, &QTimer::timeout, [this] {
      mStall = std::max(mStall, mTick.restart() - 10);
      ++mTicks;
    });
    mRun.start();
    mTick.start();
    mTimer.start(10);
  }
  qint64 elapsedMs() const { return mRun.elapsed(); }
  qint64 stallMs() const { return mStall; }
  int ticks() const { return mTicks; }

 private:
  QTimer mTimer;
  QElapsedTimer mRun;
  QElapsedTimer mTick;
  qint64 mStall = 0;
  int mTicks = 0;
};

}  // namespace zq::demonstrator_test
