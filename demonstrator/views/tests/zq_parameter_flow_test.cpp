// A person edits a connected sensor's parameters in the whole window: an edit in the panel, its
// terminal line and the value the sensor holds, undo and redo by key, an edit while the sensor
// streams (and its restart refused by the sensor), and parameter sets saved from and loaded into
// the sensor.
#include <QFile>
#include <QMenu>

#include "zq_sensor_flow_fixture.h"

using namespace zq_test;

class ParameterFlowTest : public SensorFlowFixture {
  Q_OBJECT

 private:
  // Lives past the window that holds it, so that closing that window sees no sensor loss.
  std::unique_ptr<zq_test::CEmulatedSensor> mOneStart;

  // The gain as the sensor holds it, read back through the C interface.
  int sensorGain() const {
    bool enabled = false;
    int gain = -1;
    return ZQ_API_GetGain(sensor()->getSensor(), &enabled, &gain) == 0 ? gain : -1;
  }

  QQuickItem* gainButton(const char* aName) const {
    QQuickItem* editor = editorOf(EParameter::Gain);
    return editor != nullptr ? childNamed(editor, QString::fromLatin1(aName)) : nullptr;
  }

  // One click on the gain's "+" or "-", and the terminal line that reports the sensor's answer.
  bool stepGain(const char* aButton, int aExpected) {
    QQuickItem* button = gainButton(aButton);
    if (button == nullptr || !button->isVisible()) {
      return false;
    }
    click(*mPanel, button);
    return waitForTerminalText(
        QStringLiteral("Parameter 'Gain' set to: %1 - (Status: 0)").arg(aExpected), sWaitMs);
  }

  // Holds the open button down until its menu of recent files shows, then clicks the entry
  // aPath; false when no such entry came.
  static bool chooseRecentFile(const QString& aPath) {
    auto* button = findWidget<QToolButton>(QStringLiteral("mOpenFileButton"));
    if (button == nullptr || !button->isVisible()) {
      return false;
    }
    bool chosen = false;
    // The menu runs its own loop: a timer looks for it from inside.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      for (QAction* entry : menu != nullptr ? menu->actions() : QList<QAction*>()) {
        if (entry->text() == aPath && !chosen) {
          chosen = true;
          look.stop();
          QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                            menu->actionGeometry(entry).center());
          return;
        }
      }
    });
    look.start(20);
    QTest::mousePress(button, Qt::LeftButton);
    (void)waitFor([&] { return chosen; }, 5000);
    QTest::mouseRelease(button, Qt::LeftButton);
    return chosen;
  }

  // Sends an undo or redo key to the panel and waits until the sensor holds aExpected.
  bool gainKey(QKeySequence::StandardKey aKey, int aExpected) {
    QTest::keySequence(mPanel, aKey);
    return waitFor([&] { return sensorGain() == aExpected; }, sWaitMs);
  }

 private slots:
  void initTestCase() { startProgram(); }

  void init() { openWithSensor(sFirst); }
  void cleanup() { closeWithSensor(); }

  // "+" then the keys: each step is a terminal line and the value the sensor holds.
  void anEditReachesTheSensorAndTheKeysUndoAndRedoIt() {
    const int gain = sensorGain();
    QVERIFY(gain >= 0 && gain < 6);
    QVERIFY(stepGain("plus", gain + 1));
    QCOMPARE(sensorGain(), gain + 1);
    QVERIFY(stepGain("plus", gain + 2));
    QVERIFY(gainKey(QKeySequence::Undo, gain + 1));
    QVERIFY(gainKey(QKeySequence::Undo, gain));
    QVERIFY(gainKey(QKeySequence::Redo, gain + 1));
    QCOMPARE(childNamed(editorOf(EParameter::Gain), QStringLiteral("field"))
                 ->property("text")
                 .toString(),
             QString::number(gain + 1));
    grabScreen(QStringLiteral("parameter_flow_edited"));
  }

  // An edit while live images stream stops the acquisition for the change and starts it again
  // without a word: the tool bar still shows it running and images keep coming.
  void anEditWhileStreamingRestartsTheAcquisitionSilently() {
    QVERIFY(chooseMode(ModeLive));
    QTRY_COMPARE_WITH_TIMEOUT(int(sensor()->getAcquisitionMode()), int(ModeLive), sWaitMs);
    QVERIFY(clickAction(action("mActionAcquisitionLive")));
    QVERIFY(waitFor([&] { return mView->getModel()->isAcquisitionActive(); }, sWaitMs));
    QSignalSpy images(sensor(), &SensorInterface::liveImageReady);
    QVERIFY(images.wait(sWaitMs));
    // The sensor keeps what the cases before set: a step that stays inside the range.
    const int gain = sensorGain();
    QVERIFY(gain >= 0);
    const int next = gain < 3 ? gain + 1 : gain - 1;
    QVERIFY(stepGain(next > gain ? "plus" : "minus", next));
    QCOMPARE(sensorGain(), next);
    images.clear();
    QVERIFY(waitFor([&] { return images.count() >= 3; }, sWaitMs));
    QVERIFY(mView->isAcquiring());
    QVERIFY(sensor()->acquisitionActive());
    QVERIFY(!waitForTerminalText(QStringLiteral("restart after parameter change failed"), 0));
    grabScreen(QStringLiteral("parameter_flow_edit_while_streaming"));
    QVERIFY(clickAction(action("mActionAcquisitionStop")));
    QVERIFY(waitForStop(mView));
  }

  // The same edit on a sensor that takes one start and refuses every later one: the silent
  // restart fails, and the window shows the acquisition stopped (the terminal says why, the live
  // button is up, the rate gone) while the sensor, asked by its log, streams no more; a second
  // edit then is a plain edit, with no restart tried.
  void aFailedRestartAfterAnEditShowsTheAcquisitionStopped() {
    const QString address = QStringLiteral("127.0.0.8");
    const QString name = QStringLiteral("one_start");
    mOneStart = startEmulatedSensor(address, {"--fault", "fail-start-after=1"}, name);
    QVERIFY(mOneStart != nullptr);
    useView(connectListed(address));
    if (QTest::currentTestFailed()) {
      return;
    }
    QVERIFY(pickMode(ModePil));
    QVERIFY(waitFor([&] { return int(sensor()->getAcquisitionMode()) == ModePil; }, sWaitMs));
    // Paced below a kilohertz, so that a rate shows while it streams.
    QCOMPARE(sensor()->getSensorProperties()->setParameter(EParameter::DataTriggerMode, "1"), 0);
    QCOMPARE(sensor()->getSensorProperties()->setParameter(EParameter::DataTriggerInternalFrequency,
                                                           "500"),
             0);
    QAction* live = action("mActionAcquisitionLive");
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(live->isChecked());
    auto* rate = findWidget<QDoubleSpinBox>(QStringLiteral("mScanRateDisplay"));
    QVERIFY(
        waitFor([&] { return sensor()->getReceivedCount() > 0 && rate->value() > 0; }, sWaitMs));
    QVERIFY(waitFor([&] { return emulatorLog(name).contains("write AcquisitionStart = 1"); }));

    const int gain = sensorGain();
    QVERIFY(gain >= 0 && gain < 6);
    QVERIFY(stepGain("plus", gain + 1));
    QVERIFY(waitForTerminalText(QStringLiteral(
        "Acquisition stopped: restart after parameter change failed! - (Error: -5)")));
    QVERIFY(waitForStop(mView));
    QVERIFY(!live->isChecked());
    QVERIFY(live->isEnabled());
    QVERIFY(!action("mActionAcquisitionStop")->isEnabled());
    QVERIFY(!sensor()->acquisitionActive());
    QVERIFY(waitFor([&] { return rate->value() == 0.0; }));
    QCOMPARE(sensorGain(), gain + 1);

    // On the sensor: the one start, stopped for the edit; the restart refused and rolled back.
    const auto lines = [&] {
      return emulatorLog(name)
          .split(QLatin1Char('\n'))
          .filter(QRegularExpression(
              QStringLiteral("write Acquisition(Start|Stop|Abort) = 1|refused acquisition start")));
    };
    const QRegularExpression trail(
        QStringLiteral("write AcquisitionStart = 1\n.*write Acquisition(Stop|Abort) = 1\n"
                       ".*refused acquisition start 2\n.*write AcquisitionAbort = 1"));
    QVERIFY2(waitFor([&] { return trail.match(lines().join(QLatin1Char('\n'))).hasMatch(); }),
             qPrintable(lines().join(QStringLiteral(" | "))));

    // A second edit changes the value and starts nothing: no frame comes, nothing is refused.
    const int received = sensor()->getReceivedCount();
    const auto failedRestarts = [] {
      return findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"))
          ->toPlainText()
          .count(QStringLiteral("restart after parameter change failed"));
    };
    const int failed = failedRestarts();
    QVERIFY(stepGain("plus", gain + 2));
    QCOMPARE(sensorGain(), gain + 2);
    QCOMPARE(sensor()->getReceivedCount(), received);
    QVERIFY(!mView->isAcquiring());
    QCOMPARE(failedRestarts(), failed);
    const QStringList seen = lines();
    QCOMPARE(seen.filter(QStringLiteral("write AcquisitionStart")).size(), 1);
    QCOMPARE(seen.filter(QStringLiteral("refused acquisition start")).size(), 1);
    QVERIFY2(seen.last().contains(QStringLiteral("write AcquisitionAbort = 1")),
             qPrintable(seen.last()));
    openTerminal();
    grabScreen(QStringLiteral("parameter_flow_failed_restart"));
  }

  // A set saved through the save dialog puts the sensor back where it was when loaded again,
  // and once the file is gone its entry among the recent files names it in the terminal; a set
  // in the older fixed-size ".par" layout (a zero image with the gain byte set) sets its gain.
  void aParameterSetLoadsIntoTheSensor_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("json") << "json";
    QTest::newRow("par") << "par";
  }

  void aParameterSetLoadsIntoTheSensor() {
    QFETCH(QString, suffix);
    const int gain = sensorGain();
    QVERIFY(gain >= 0 && gain < 6);
    const QString set = mFolder.filePath(QStringLiteral("set.") + suffix);
    QFile::remove(set);
    int expected = gain;
    if (suffix == QLatin1String("json")) {
      answerFileDialog(set);
      pressSave();
      QVERIFY(QFile::exists(set));
    } else {
      expected = gain == 4 ? 3 : 4;
      QFile file(set);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QByteArray image(309968, '\0');
      image[277122] = char(expected);
      file.write(image);
    }
    QVERIFY(stepGain("plus", gain + 1));
    answerFileDialog(set);
    QVERIFY(clickAction(action("mActionOpenFile")));
    QVERIFY(waitFor([&] { return sensorGain() == expected; }, sWaitMs));
    if (suffix == QLatin1String("par")) {
      // The zero image's other settings are refused (the terminal names the file); its gain
      // is taken all the same.
      return;
    }
    QVERIFY(!waitForTerminalText(QStringLiteral("Can not open sensor parameters file"), 0));
    // The panel follows the sensor.
    QTRY_COMPARE_WITH_TIMEOUT(
        mParameters->getParameterValue().value(mParameters->getParameterIndex(EParameter::Gain)),
        QString::number(expected), sWaitMs);

    // The file gone, its entry among the recent files names it.
    QVERIFY(QFile::remove(set));
    QVERIFY(chooseRecentFile(set));
    QVERIFY(waitForTerminalText(QStringLiteral("Can not open sensor parameters file %1!").arg(set),
                                sWaitMs));
    QCOMPARE(sensorGain(), expected);
    grabScreen(QStringLiteral("parameter_flow_missing_set"));
  }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ParameterFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_parameter_flow_test.moc"
