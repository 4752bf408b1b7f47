#pragma once
// What the parameter panel's tests share: the host object the panel asks for its size and theme,
// a recorder that turns every QML warning into a failure, and real mouse and key input on the
// panel's items. GUI thread only.

#include <dlfcn.h>

#include <QMouseEvent>
#include <QPointF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStringList>
#include <QTest>
#include <QVector>
#include <memory>

#include "zq/models/zq_data_container.h"
#include "zq/views/zq_parameter_panel.h"

namespace zq_test {

// Mesa unloads its software driver at exit, before LeakSanitizer reads the stacks of what that
// driver keeps for good: unmapped, its frames lose their names and escape the harness's
// suppressions. Held loaded, they keep them. Call it before the first OpenGL context exists.
inline void keepSoftwareGlDriverLoaded() {
  (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

// Stands in for the data view: the panel reads its width, height and theme from it.
class PanelHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(int quickWidgetWidth READ getQuickWidgetWidth NOTIFY quickWidgetWidthChanged)
  Q_PROPERTY(int quickWidgetHeight READ getQuickWidgetHeight NOTIFY quickWidgetHeightChanged)

 public:
  explicit PanelHost(int aHeight, bool aDark = true, bool aLegacy = false)
      : mHeight(aHeight), mDark(aDark), mLegacy(aLegacy) {}
  int getQuickWidgetWidth() const { return 310; }
  int getQuickWidgetHeight() const { return mHeight; }
  Q_INVOKABLE bool isDarkThemeActive() const { return mDark; }
  Q_INVOKABLE bool isQtLegacyMode() const { return mLegacy; }

 signals:
  void quickWidgetWidthChanged();
  void quickWidgetHeightChanged();

 private:
  int mHeight;
  bool mDark;
  bool mLegacy;
};

// Every warning or error that QML prints while it lives (qrc: sources, qml and js categories).
class QmlWarnings {
 public:
  QmlWarnings() {
    sRecorded().clear();
    mPrevious = qInstallMessageHandler(&QmlWarnings::record);
    // A recorder made while another lives keeps the handler from before both.
    if (mPrevious == &QmlWarnings::record) {
      mPrevious = sPrevious();
    }
    sPrevious() = mPrevious;
  }
  ~QmlWarnings() { qInstallMessageHandler(mPrevious); }
  static QStringList& sRecorded() {
    static QStringList recorded;
    return recorded;
  }
  // Console lines of QML (console.log) as well, for the messages the panel writes there.
  static QStringList& sConsole() {
    static QStringList console;
    return console;
  }

 private:
  static QtMessageHandler& sPrevious() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
  static void record(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText) {
    const QString category = QString::fromLatin1(aContext.category ? aContext.category : "");
    const bool fromQml = category == QLatin1String("qml") || category == QLatin1String("js") ||
                         aText.contains(QLatin1String("qrc:/")) ||
                         QString::fromLatin1(aContext.file ? aContext.file : "").startsWith("qrc:");
    if (fromQml && (aType == QtWarningMsg || aType == QtCriticalMsg || aType == QtFatalMsg)) {
      sRecorded().append(aText);
    } else if (fromQml) {
      sConsole().append(aText);
    }
    if (sPrevious() != nullptr) {
      sPrevious()(aType, aContext, aText);
    }
  }
  QtMessageHandler mPrevious = nullptr;
};

// The panel's items.
inline QQuickItem* rootOf(QQuickWidget& aPanel) { return aPanel.rootObject(); }

// The items below aRoot in the visual tree (repeaters and loaders do not make their items
// QObject children of what they show them in), depth first.
inline QList<QQuickItem*> itemsBelow(QQuickItem* aRoot) {
  QList<QQuickItem*> found;
  for (QQuickItem* child : aRoot->childItems()) {
    found.append(child);
    found.append(itemsBelow(child));
  }
  return found;
}

inline QList<QQuickItem*> itemsNamed(QQuickItem* aRoot, const QString& aName) {
  QList<QQuickItem*> found;
  for (QQuickItem* item : itemsBelow(aRoot)) {
    if (item->objectName() == aName) {
      found.append(item);
    }
  }
  return found;
}

// The parameter item of row aRow.
inline QQuickItem* parameterItem(QQuickWidget& aPanel, int aRow) {
  for (QQuickItem* item : itemsNamed(rootOf(aPanel), QStringLiteral("ParameterComponents"))) {
    if (item->property("parameterIndex").toInt() == aRow) {
      return item;
    }
  }
  return nullptr;
}

// The editor of row aRow (the one child of its parameter item that is no label), or null.
inline QQuickItem* editorOf(QQuickWidget& aPanel, int aRow) {
  QQuickItem* item = parameterItem(aPanel, aRow);
  if (item == nullptr) {
    return nullptr;
  }
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() != QLatin1String("label") && !child->objectName().isEmpty()) {
      return child;
    }
  }
  return nullptr;
}

inline QQuickItem* childNamed(QQuickItem* aItem, const QString& aName) {
  const QList<QQuickItem*> found = itemsNamed(aItem, aName);
  return found.isEmpty() ? nullptr : found.first();
}

// The widget point at aItem's local point aLocal (its centre when omitted).
inline QPoint pointOf(QQuickItem* aItem, QPointF aLocal = QPointF(-1, -1)) {
  if (aLocal.x() < 0) {
    aLocal = QPointF(aItem->width() / 2, aItem->height() / 2);
  }
  return aItem->mapToScene(aLocal).toPoint();
}

inline void click(QQuickWidget& aPanel, QQuickItem* aItem, QPointF aLocal = QPointF(-1, -1)) {
  QTest::mouseClick(&aPanel, Qt::LeftButton, Qt::NoModifier, pointOf(aItem, aLocal));
}

// A move with the left button held, as the window system delivers it.
inline void moveHeld(QQuickWidget& aPanel, QPoint aTo) {
  QMouseEvent move(QEvent::MouseMove, aTo, aPanel.mapToGlobal(aTo), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&aPanel, &move);
}

// Clicks tab aIndex and waits until the items stand where that tab puts them: the layout timer
// fires only after a frame laid the column out again.
inline bool showTab(QQuickWidget& aPanel, int aIndex) {
  click(aPanel, childNamed(rootOf(aPanel), QStringLiteral("tab%1").arg(aIndex)));
  QQuickItem* tabs = childNamed(rootOf(aPanel), QStringLiteral("tabBar"));
  QObject* layout = rootOf(aPanel)->findChild<QObject*>(QStringLiteral("layoutTimer"));
  return QTest::qWaitFor(
      [&] {
        return tabs->property("currentIndex").toInt() == aIndex &&
               !layout->property("running").toBool();
      },
      10000);
}

// Waits until the panel has built its items and laid out the scroll range.
inline bool waitForPanel(QQuickWidget& aPanel, int aRows) {
  int items = 0;
  double height = 0;
  const bool built = QTest::qWaitFor(
      [&] {
        QQuickItem* root = rootOf(aPanel);
        if (root == nullptr) {
          return false;
        }
        items = itemsNamed(root, QStringLiteral("ParameterComponents")).size();
        height = QQmlProperty::read(childNamed(root, QStringLiteral("scrollArea")), "contentHeight")
                     .toDouble();
        return items == aRows && height > 0;
      },
      10000);
  if (!built) {
    qWarning("waitForPanel: %d of %d items, scroll height %g", items, aRows, height);
  }
  return built;
}

}  // namespace zq_test
