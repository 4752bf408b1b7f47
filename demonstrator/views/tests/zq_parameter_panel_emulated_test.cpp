// The QML parameter panel over the DataContainer of a connected emulated sensor: edits made with
// the mouse reach the sensor once, read back through the C interface, and undo puts the old value
// back on the sensor.

#include <QFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq/views/zq_parameter_panel.h"
#include "zq/views/zq_start_up.h"
#include "zq_api.h"
#include "zq_panel_driver.h"

using namespace zq_test;
using zq::demonstrator_test::grabScreen;

namespace {

int onStatus(ZQSensor*, MessageType, SubMessageType, int, char*) { return 0; }

}  // namespace

class ParameterPanelEmulatedTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  std::unique_ptr<QmlWarnings> mWarnings;
  std::unique_ptr<SensorInterface> mSensor;
  DataContainer* mModel = nullptr;
  std::unique_ptr<PanelHost> mHost;
  std::unique_ptr<ParameterPanel> mPanel;

  int rowOf(int aId) { return mModel->getParameterIndex(aId); }
  QQuickItem* editor(int aId) { return editorOf(*mPanel, rowOf(aId)); }
  int sensorGain() {
    bool enabled = false;
    int gain = -1;
    return ZQ_API_GetGain(mSensor->getSensor(), &enabled, &gain) == 0 ? gain : -1;
  }
  int sensorLaserPower() {
    bool on = false;
    return ZQ_API_GetLaserPower(mSensor->getSensor(), &on) == 0 ? int(on) : -1;
  }

 private slots:
  void initTestCase() {
    QVERIFY(mFolder.isValid());
    mWarnings = std::make_unique<QmlWarnings>();
    QCOMPARE(ZQ_API_Initalize(&onStatus), 0);
    mSensor = std::make_unique<SensorInterface>("6.0.13.15", mFolder.path());
    // As the main window does: a container made for the panel, handed over with the connect.
    mModel = new DataContainer();
    QCOMPARE(
        mSensor->connectSensor(0, "10.77.0.2", 40, SensorInterface::AcquisitionModePIL, mModel, 20),
        0);
    QCOMPARE(mSensor->getDataContainer(), mModel);
    connect(mModel, &DataContainer::parameterValueChanged, mSensor.get(),
            &SensorInterface::onParameterValueChanged);
    mHost = std::make_unique<PanelHost>(900);
    mPanel = std::make_unique<ParameterPanel>(mHost.get(), mModel);
    mPanel->resize(310, 900);
    mPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
    // Keys reach the QML items only through the focused widget of an active window.
    mPanel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mPanel.get()));
    QVERIFY(waitForPanel(*mPanel, mModel->getParameterAmount()));
  }

  void cleanupTestCase() {
    mPanel.reset();
    mHost.reset();
    mSensor.reset();
    (void)ZQ_API_Exit();
    const QStringList warnings = QmlWarnings::sRecorded();
    mWarnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  // One tab per category of the sensor's panel.
  void showsOneTabPerCategory() {
    const QStringList categories = mModel->getParameterCategory();
    QVERIFY(categories.size() >= 2);
    for (int i = 0; i < categories.size(); ++i) {
      QQuickItem* tab = childNamed(rootOf(*mPanel), QStringLiteral("tab%1").arg(i));
      QVERIFY(tab != nullptr);
      QCOMPARE(tab->property("text").toString(), categories[i]);
    }
    QVERIFY(childNamed(rootOf(*mPanel), QStringLiteral("tab%1").arg(categories.size())) == nullptr);
    grabScreen(QStringLiteral("parameter_panel_sensor_general"));
  }

  // The gain's "+" and the laser switch: each edit is one change of the container, reaches the
  // sensor, and undo, key by key, puts the old values back on the sensor.
  void mouseEditsReachTheSensorAndUndoRestoresThem() {
    const int gain = sensorGain();
    QVERIFY(gain >= 0 && gain < 7);
    QCOMPARE(valueOfRow(EParameter::Gain), QString::number(gain));
    QSignalSpy edits(mModel, &DataContainer::parameterValueChanged);
    click(*mPanel, childNamed(editor(EParameter::Gain), QStringLiteral("plus")));
    QTRY_COMPARE(edits.count(), 1);
    QCOMPARE(sensorGain(), gain + 1);
    QCOMPARE(mModel->getParameterValueLast()[rowOf(EParameter::Gain)], QString::number(gain + 1));

    // The laser switch lives on another tab.
    const int category = mModel->getParameterCategoryId()[rowOf(EParameter::LaserPower)];
    QVERIFY(showTab(*mPanel, category));
    QVERIFY(editor(EParameter::LaserPower)->isVisible());
    const int laser = sensorLaserPower();
    QVERIFY(laser >= 0);
    click(*mPanel, editor(EParameter::LaserPower));
    QCOMPARE(edits.count(), 2);
    QCOMPARE(sensorLaserPower(), 1 - laser);
    grabScreen(QStringLiteral("parameter_panel_sensor_expert"));

    QTest::keySequence(mPanel.get(), QKeySequence::Undo);
    QCOMPARE(sensorLaserPower(), laser);
    QCOMPARE(editor(EParameter::LaserPower)->property("checked").toBool(), laser == 1);
    QTest::keySequence(mPanel.get(), QKeySequence::Undo);
    QCOMPARE(sensorGain(), gain);
    QCOMPARE(
        childNamed(editor(EParameter::Gain), QStringLiteral("field"))->property("text").toString(),
        QString::number(gain));
    QTest::keySequence(mPanel.get(), QKeySequence::Redo);
    QCOMPARE(sensorGain(), gain + 1);
  }

  // The exposure's field at the panel's default width shows its whole number, five decimals
  // at the sensor's value and at the largest one typed in, in a size still read by eye.
  void theExposureFieldShowsTheWholeNumber() {
    const int row = rowOf(EParameter::ExposureDurationValue);
    QVERIFY(showTab(*mPanel, mModel->getParameterCategoryId()[row]));
    QQuickItem* field =
        childNamed(editor(EParameter::ExposureDurationValue), QStringLiteral("field"));
    QVERIFY(field != nullptr && field->isVisible());
    const auto room = [field] {
      return field->width() - field->property("leftPadding").toDouble() -
             field->property("rightPadding").toDouble();
    };
    const auto pixelSize = [field] { return field->property("font").value<QFont>().pixelSize(); };
    const auto shown = [&] {
      return QStringLiteral("'%1' %2 of %3 px at %4 px")
          .arg(field->property("text").toString())
          .arg(field->property("contentWidth").toDouble())
          .arg(room())
          .arg(pixelSize());
    };
    const auto fits = [&] {
      return field->property("contentWidth").toDouble() <= room() && pixelSize() >= 8;
    };
    QVERIFY2(fits(), qPrintable(shown()));

    const double largest = mModel->getParameterValueMax()[row];
    QVERIFY(largest >= 1000);
    QSignalSpy edits(mModel, &DataContainer::parameterValueChanged);
    click(*mPanel, field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(mPanel.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(mPanel.get(), QString::number(largest, 'f', 0));
    QTest::keyClick(mPanel.get(), Qt::Key_Return);
    QTRY_COMPARE(edits.count(), 1);
    QCOMPARE(field->property("text").toString(), QString::number(largest, 'f', 5));
    QVERIFY2(fits(), qPrintable(shown()));
    grabScreen(QStringLiteral("parameter_panel_sensor_exposure"));
    // Out of the field, whose own undo would take the key.
    QTest::keyClick(mPanel.get(), Qt::Key_Escape);
    QTRY_VERIFY(!field->hasActiveFocus());
    QTest::keySequence(mPanel.get(), QKeySequence::Undo);
    QTRY_VERIFY(field->property("text").toString() != QString::number(largest, 'f', 5));
  }

 private:
  QString valueOfRow(int aId) { return mModel->getParameterValue().value(rowOf(aId)); }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ParameterPanelEmulatedTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_parameter_panel_emulated_test.moc"
