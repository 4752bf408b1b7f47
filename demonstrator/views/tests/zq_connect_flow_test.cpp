// The window as a person first uses it, against the harness's two emulated sensors: the start,
// a device added by hand, two sensors connected from the device list, the acquisition modes, a
// live acquisition and a region drawn on the live image. Each flow ends with a screenshot.
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "zq/models/zq_data_container.h"
#include "zq/views/zq_pointcloud_widget.h"
#include "zq_data_view_fixture.h"
#include "zq_panel_driver.h"

namespace {

QStringList terminalLines() {
  return findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"))
      ->toPlainText()
      .split(QLatin1Char('\n'));
}

int connectionState(SensorInterface* aSensor) {
  return aSensor != nullptr && aSensor->getSensor() != nullptr
             ? aSensor->getSensor()->connectionState
             : -1;
}

ImageAquisitionType acquisitionType(SensorInterface* aSensor) {
  ImageAquisitionType type = ImageAquisitionType_Profile;
  return ZQ_API_GetImageAcquisitionType(aSensor->getSensor(), &type) == 0 ? type
                                                                          : ImageAquisitionType(-1);
}

}  // namespace

class ConnectFlowTest : public DataViewFixture {
  Q_OBJECT

 private:
  // Shows the terminal with Ctrl+T, as a person opens it.
  void openTerminal() {
    auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
    if (terminal->isVisible()) {
      return;
    }
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return terminal->isVisible() && terminal->height() >= 100; }));
  }

  // Answers the next add dialog: checks its title, types aTexts into its edits, clicks OK.
  static void answerAddDialog(const QStringList& aTexts, QString* aTitle) {
    answerModal<QDialog>([aTexts, aTitle](QDialog* aDialog) {
      *aTitle = aDialog->windowTitle();
      const QList<QLineEdit*> edits = aDialog->findChildren<QLineEdit*>();
      for (int n = 0; n < edits.size() && n < aTexts.size(); ++n) {
        typeInto(edits.at(n), aTexts.at(n));
      }
      QTest::mouseClick(aDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                        Qt::LeftButton);
    });
  }

  bool addDevice() {
    QTreeView* view =
        findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"))->getTreeView();
    const QModelIndex devices = view->model()->index(0, 0);
    return chooseFromContextMenu(view->viewport(), pointOfRow(devices),
                                 QStringLiteral("Add device"));
  }

 private slots:
  void initTestCase() { startProgram(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // The title, the terminal's first two lines, and the device list: the default entry and,
  // within 3 s, the two emulated sensors that discovery found.
  void theStartShowsTheProgramTheLibraryAndTheSensors() {
    QCOMPARE(mWindow->windowTitle(), QStringLiteral("Korvane ORVO-Demonstrator 6.0.13.15"));
    QVERIFY(waitForTerminalText(QStringLiteral("ZQ_API: Initialized version 6.0.13.15")));
    QVERIFY(
        waitFor([] { return deviceRow(sFirst).isValid() && deviceRow(sSecond).isValid(); }, 3000));
    const QModelIndex standard = deviceRow(QStringLiteral("192.168.178.200"), "Sensors");
    QCOMPARE(standard.data().toString(), QStringLiteral("Korvane Sensor"));
    QCOMPARE(standard.siblingAtColumn(3).data().toString(), QStringLiteral("40"));
    const QStringList lines = terminalLines();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}:  Korvane "
                                               "ORVO-Demonstrator 6\\.0\\.13\\.15 started$"))
                 .match(lines.value(0))
                 .hasMatch(),
             qPrintable(lines.value(0)));
    QVERIFY2(lines.value(1).endsWith(QStringLiteral(":  ZQ_API: Initialized version 6.0.13.15")),
             qPrintable(lines.value(1)));
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(tabs()->tabText(0), QStringLiteral("Devices"));
    openTerminal();
    (void)pointOfRow(deviceRow(sSecond));
    QVERIFY(!grabScreen(QStringLiteral("flow_start")).isEmpty());
  }

  // "Add device" from the list's menu: a bad address is refused with the message box and
  // nothing is listed; a good one is listed under "Sensors".
  void addDeviceRefusesABadAddress() {
    QString title;
    QString shown;
    QString boxTitle;
    answerAddDialog({QStringLiteral("Bench"), QStringLiteral("abc"), QStringLiteral("40")}, &title);
    answerModal<QMessageBox>([&](QMessageBox* aBox) {
      shown = aBox->text();
      boxTitle = aBox->windowTitle();
      grabScreen(QStringLiteral("flow_add_device_refused"));
      QTest::mouseClick(aBox->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QVERIFY(addDevice());
    QCOMPARE(title, QStringLiteral("Add device"));
    QCOMPARE(shown, QStringLiteral("Device address abc is incorrect!"));
    QCOMPARE(boxTitle, QStringLiteral("Error has occurred"));
    QVERIFY(!deviceRow(QStringLiteral("abc"), QStringLiteral("Sensors")).isValid());

    answerAddDialog({QStringLiteral("Bench"), sSecond, QStringLiteral("40")}, &title);
    QVERIFY(addDevice());
    const QModelIndex added = deviceRow(sSecond, QStringLiteral("Sensors"));
    QVERIFY(added.isValid());
    QCOMPARE(added.data().toString(), QStringLiteral("Bench"));
    QCOMPARE(added.siblingAtColumn(3).data().toString(), QStringLiteral("40"));
  }

  // A double-click on each discovered sensor: the info text while it connects, the terminal's
  // line, a tab "ip::port" with its panel, and the library holds both sensors.
  void twoSensorsFromTheListOpenATabEach() {
    QVERIFY(waitFor([] { return deviceRow(sFirst).isValid() && deviceRow(sSecond).isValid(); }));
    QStringList infos;
    connect(mWindow->getViewModel(), &MainViewModel::showInfo,
            [&infos](const QString& aText) { infos << aText; });
    DataView* first = connectFromList(sFirst);
    QVERIFY(first != nullptr);
    QVERIFY2(infos.contains(QStringLiteral("Connecting to Sensor: 10.77.0.2")),
             qPrintable(infos.join(QStringLiteral(" | "))));
    QVERIFY(waitForTerminalText(
        QStringLiteral("ZQ_API: Connected to calibrated sensor: 10.77.0.2:40")));
    QCOMPARE(tabs()->tabText(1), QStringLiteral("10.77.0.2::40"));
    QCOMPARE(tabs()->currentWidget(), first);
    QTRY_COMPARE_WITH_TIMEOUT(first->getParameterPanel() ? first->getParameterPanel()->width() : -1,
                              310, sWaitMs);

    DataView* second = connectFromList(sSecond);
    QVERIFY(second != nullptr);
    QVERIFY2(infos.indexOf(QStringLiteral("Connecting to Sensor: 10.77.0.3")) >
                 infos.indexOf(QStringLiteral("Connecting to Sensor: 10.77.0.2")),
             qPrintable(infos.join(QStringLiteral(" | "))));
    QVERIFY(waitForTerminalText(
        QStringLiteral("ZQ_API: Connected to calibrated sensor: 10.77.0.3:40")));
    QCOMPARE(tabs()->count(), 3);
    QCOMPARE(tabs()->tabText(2), QStringLiteral("10.77.0.3::40"));
    QCOMPARE(tabs()->currentWidget(), second);
    QTRY_COMPARE_WITH_TIMEOUT(
        second->getParameterPanel() ? second->getParameterPanel()->width() : -1, 310, sWaitMs);
    // Connected as the library's records say, each at its own address.
    for (DataView* view : {first, second}) {
      SensorInterface* sensor = view->getModel()->getSensorInterface();
      QCOMPARE(connectionState(sensor), 30);
      QCOMPARE(acquisitionType(sensor), ImageAquisitionType_LiveImage);
    }
    QCOMPARE(first->getModel()->getSensorInterface()->getAddress(), sFirst.toStdString());
    QCOMPARE(second->getModel()->getSensorInterface()->getAddress(), sSecond.toStdString());
    openTerminal();
    QVERIFY(!grabScreen(QStringLiteral("flow_connect_two_tabs")).isEmpty());
  }

  // Each mode by the mode box's keys: its text, the view's mode and the library's image type.
  void theModeBoxSwitchesTheSensor() {
    DataView* view = connectFromList(sFirst);
    QVERIFY(view != nullptr);
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QVERIFY(sensor->isCalibrated());
    auto* box = findWidget<QComboBox>(QStringLiteral("mModeComboBox"));
    const struct {
      int mMode;
      const char* mText;
      ImageAquisitionType mType;
    } modes[] = {{ModePil, " PIL", ImageAquisitionType_ProfileIntensityLaserLineThickness},
                 {ModeZil, " ZIL", ImageAquisitionType_ZMapIntensityLaserLineThickness},
                 {4, " PointCloud", ImageAquisitionType_PointCloud},
                 {ModeLive, " LiveImage", ImageAquisitionType_LiveImage}};
    for (const auto& mode : modes) {
      QVERIFY2(chooseMode(mode.mMode), mode.mText);
      QCOMPARE(box->currentText(), QLatin1String(mode.mText));
      QTRY_COMPARE_WITH_TIMEOUT(int(sensor->getAcquisitionMode()), mode.mMode, sWaitMs);
      QCOMPARE(int(acquisitionType(sensor)), int(mode.mType));
      if (mode.mMode == 4) {
        // The live action has no meaning for point clouds; the snap takes them.
        QVERIFY(!action("mActionAcquisitionLive")->isEnabled());
        QVERIFY(action("mActionAcquisitionSnap")->isEnabled());
        // The 3D view opens beside the panel.
        auto* cloud = view->findChild<PointCloudWidget*>();
        QVERIFY(cloud != nullptr);
        QVERIFY(waitFor([&] {
          return cloud->isVisible() && view->getParameterPanel()->isVisible() &&
                 view->getParameterPanel()->width() == 310;
        }));
        grabScreen(QStringLiteral("flow_mode_point_cloud"));
      }
    }
  }

  // A live acquisition: the frames in the scene and, in profile mode, the sensor's scan rate
  // green in Hz; the same button stops it.
  void aLiveAcquisitionShowsFramesAndItsRate() {
    DataView* view = connectFromList(sFirst);
    QVERIFY(view != nullptr);
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    QCOMPARE(int(sensor->getAcquisitionMode()), int(ModeLive));
    QAction* live = action("mActionAcquisitionLive");
    QVERIFY(clickTool("mActionAcquisitionLive"));
    // Waits by the clock: a loaded machine paints the stream slowly, and each turn of a
    // counted wait takes as long as the paint.
    QVERIFY(waitFor([&] { return sceneHasImage(view); }, sWaitMs));
    QCOMPARE(view->getModel()->getImageScene()->getImage().width(),
             sensor->getSensorProperties()->getMaxDimensionX());
    QVERIFY(!grabScreen(QStringLiteral("flow_live_image")).isEmpty());
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(waitForStop(view));

    QVERIFY(pickMode(ModePil));
    QVERIFY(waitFor([&] { return int(sensor->getAcquisitionMode()) == ModePil; }, sWaitMs));
    // Paced by the internal trigger below a kilohertz, which the display would show in kHz.
    QCOMPARE(sensor->getSensorProperties()->setParameter(EParameter::DataTriggerMode, "1"), 0);
    QCOMPARE(sensor->getSensorProperties()->setParameter(EParameter::DataTriggerInternalFrequency,
                                                         "500"),
             0);
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(live->isChecked());
    QVERIFY(waitFor([&] { return sceneHasImage(view); }, sWaitMs));

    auto* rate = findWidget<QDoubleSpinBox>(QStringLiteral("mScanRateDisplay"));
    const bool green = waitFor(
        [&] {
          return rate->value() > 0 &&
                 rate->styleSheet().contains(QStringLiteral("background-color: green"));
        },
        sWaitMs);
    QVERIFY2(green, qPrintable(QStringLiteral("%1 %2 / %3")
                                   .arg(rate->value())
                                   .arg(rate->suffix(), rate->styleSheet())));
    QCOMPARE(rate->suffix(), QStringLiteral(" Hz"));
    QVERIFY(action("mActionAcquisitionStop")->isEnabled());
    QVERIFY(!grabScreen(QStringLiteral("flow_live_profiles")).isEmpty());

    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(waitForStop(view));
    QVERIFY(!live->isChecked());
    QVERIFY(live->isEnabled());
    QVERIFY(!action("mActionAcquisitionStop")->isEnabled());
    QVERIFY(!view->getModel()->getSensorInterface()->acquisitionActive());
  }

  // A rectangle drawn with the ROI selection on the live image: the sensor's region (read back)
  // takes it clamped and aligned, and the panel's region rows show what the sensor holds.
  void aRectangleOnTheLiveImageBecomesTheSensorsRegion() {
    DataView* view = connectFromList(sFirst);
    QVERIFY(view != nullptr);
    SensorInterface* sensor = view->getModel()->getSensorInterface();
    // The selection belongs to live images (the settings keep the last test's mode).
    QVERIFY(pickMode(ModeLive));
    QVERIFY(waitFor([&] { return int(sensor->getAcquisitionMode()) == ModeLive; }, sWaitMs));
    QToolButton* roi = imageButton(view, QStringLiteral("ROISelection"));
    QVERIFY(roi != nullptr && roi->isVisible());
    QTest::mouseClick(roi, Qt::LeftButton);
    QCOMPARE(view->getModel()->getImageScene()->getMode(), CGraphicsScene::ERoiRubberBand);
    QVERIFY(clickTool("mActionAcquisitionLive"));
    QVERIFY(waitFor([&] { return sceneHasImage(view); }, sWaitMs));
    QSignalSpy drawn(view->getModel()->getImageScene(), &CGraphicsScene::rectSelectionChanged);
    dragOverImage(view, QPointF(41.5, 23.5), QPointF(297.5, 121.5));
    QVERIFY(!drawn.isEmpty());
    const QRect band = drawn.last().at(0).toRectF().toRect();
    const QRect expected = sensor->clampRoi(band.x(), band.width(), band.y(), band.height());
    QVERIFY(expected.width() > 100 && expected.height() > 30);
    QVERIFY(waitFor([&] { return sensorRoi(sensor) == expected; }, sWaitMs));
    QVERIFY(waitFor([&] { return view->getModel()->getRoiRequestsDone() > 0; }, sWaitMs));

    // The panel's rows, on the tab that holds them, as a person reads them.
    DataContainer* panel = sensor->getDataContainer();
    QQuickWidget* widget = view->getParameterPanel();
    QVERIFY(panel != nullptr && widget != nullptr);
    const auto rowText = [&](int aId) {
      return panel->getParameterValue().value(panel->getParameterIndex(aId));
    };
    QVERIFY(waitFor([&] { return rowText(EParameter::RoiX) == QString::number(expected.x()); },
                    sWaitMs));
    QCOMPARE(rowText(EParameter::RoiWidth), QString::number(expected.width()));
    QCOMPARE(rowText(EParameter::RoiY), QString::number(expected.y()));
    QCOMPARE(rowText(EParameter::RoiHeight), QString::number(expected.height()));
    QVERIFY(zq_test::showTab(
        *widget, panel->getParameterCategoryId()[panel->getParameterIndex(EParameter::RoiX)]));
    QQuickItem* editor = zq_test::editorOf(*widget, panel->getParameterIndex(EParameter::RoiWidth));
    QVERIFY(editor != nullptr);
    QQuickItem* field = zq_test::childNamed(editor, QStringLiteral("field"));
    QVERIFY(field != nullptr);
    QVERIFY(waitFor(
        [&] { return field->property("text").toString() == QString::number(expected.width()); },
        sWaitMs));
    QVERIFY(!grabScreen(QStringLiteral("flow_live_roi")).isEmpty());
    QVERIFY(clickTool("mActionAcquisitionStop"));
    QVERIFY(waitForStop(view));
  }
};

int main(int argc, char** argv) {
  zq_test::keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ConnectFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_connect_flow_test.moc"
