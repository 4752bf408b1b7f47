// The flow tests' window: active, one emulated sensor connected through the device list's road,
// its tab in front and its parameter panel built and driven by real mouse events. GUI thread only.
#pragma once

#include <algorithm>

#include "zq/models/zq_data_container.h"
#include "zq_data_view_fixture.h"
#include "zq_panel_driver.h"

// No meta-object of its own: the test classes deriving from it carry their slots.
class SensorFlowFixture : public DataViewFixture {
 protected:
  DataView* mView = nullptr;
  QQuickWidget* mPanel = nullptr;
  DataContainer* mParameters = nullptr;

  SensorInterface* sensor() const { return mView->getModel()->getSensorInterface(); }

  // The window opened and active (keys reach the panel's items only then), aAddress connected.
  void openWithSensor(const QString& aAddress) {
    openWindow();
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    useView(connectSensor(aAddress));
  }

  // aView's tab from now on, its panel built.
  void useView(DataView* aView) {
    mView = aView;
    QVERIFY(mView != nullptr);
    mPanel = mView->getParameterPanel();
    mParameters = sensor()->getDataContainer();
    QVERIFY(mPanel != nullptr && mParameters != nullptr);
    QVERIFY(zq_test::waitForPanel(*mPanel, mParameters->getParameterAmount()));
  }

  void closeWithSensor() {
    mView = nullptr;
    mPanel = nullptr;
    mParameters = nullptr;
    closeWindow();
  }

  // Drags the panel's scroll bar until aItem stands inside the panel, as a person brings a row
  // below the fold into view; false when it never comes.
  bool scrollTo(QQuickItem* aItem) {
    QQuickItem* root = zq_test::rootOf(*mPanel);
    QQuickItem* area = zq_test::childNamed(root, QStringLiteral("scrollArea"));
    QQuickItem* bar = zq_test::childNamed(root, QStringLiteral("scrollBar"));
    const QRect inside = mPanel->rect().adjusted(0, 60, 0, -20);
    const auto shown = [&] { return inside.contains(zq_test::pointOf(aItem)); };
    for (int drag = 0; drag < 5 && !shown(); ++drag) {
      const double content = area->property("contentHeight").toDouble();
      const double position = bar->property("position").toDouble();
      const double size = bar->property("size").toDouble();
      const QPoint grip =
          zq_test::pointOf(bar, QPointF(bar->width() / 2, (position + size / 2) * bar->height()));
      const int rows = zq_test::pointOf(aItem).y() - mPanel->height() / 2;
      const QPoint to = grip + QPoint(0, int(rows * bar->height() / std::max(content, 1.0)));
      QTest::mousePress(mPanel, Qt::LeftButton, Qt::NoModifier, grip);
      zq_test::moveHeld(*mPanel, (grip + to) / 2);
      zq_test::moveHeld(*mPanel, to);
      QTest::mouseRelease(mPanel, Qt::LeftButton, Qt::NoModifier, to);
      (void)waitFor(shown, 2000);
    }
    if (!shown()) {
      const QPoint at = zq_test::pointOf(aItem);
      qWarning("scrollTo: item at %d,%d, panel %dx%d, contentY %g of %g", at.x(), at.y(),
               mPanel->width(), mPanel->height(), area->property("contentY").toDouble(),
               area->property("contentHeight").toDouble());
      return false;
    }
    return true;
  }

  // The editor of parameter aId in the panel.
  QQuickItem* editorOf(int aId) const {
    return zq_test::editorOf(*mPanel, mParameters->getParameterIndex(aId));
  }
};
