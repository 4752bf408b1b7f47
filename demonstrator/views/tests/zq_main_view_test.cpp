/*
 * Drives a real main window with Qt Test and checks what a user sees and what the settings keep. A
 * new window opens before a test function or data row and closes after it, while stored settings
 * carry over to the tests that follow. Widgets and actions are looked up by object name, and
 * effects that arrive late, such as layouts, slides and discovery, are polled with waitFor().
 * Where a call blocks in a modal dialog, the test hands its answer to answerModal() before making
 * that call.
 */
#include "zq/views/zq_main_view.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"

using namespace zq::demonstrator_test;

// Qt Test runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row. Since a saved theme
// or file list reaches later tests, a new test has to restore or clear what others rely on.
class MainViewTest : public QObject {
  Q_OBJECT

 private:
  // Becomes null by itself when the window is destroyed. Nothing here deletes the window, so
  // closeWindow() uses this to learn that the closed window is really gone.
  QPointer<MainView> mWindow;

  MainViewControls* controls() const { return mWindow->getControls(); }
  // Looked up on each call, because a test may close the window and open another, which would
  // leave a kept pointer dangling.
  QTabWidget* tabs() const { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }

  void openWindow() {
    mWindow = new MainView(nullptr);
    StartUp::showMainWindow(mWindow);
    // A failing QVERIFY records the failure and returns from this helper, not from its caller.
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
  }

  // Does nothing when the window is gone already, so cleanup() can follow a test that closed it.
  // The wait keeps an old window from overlapping with the next one, which would make lookups by
  // object name ambiguous.
  void closeWindow() {
    if (mWindow) {
      mWindow->close();
      QVERIFY(waitFor([this] { return mWindow.isNull(); }));
    }
  }

  // Searches depth first, so an action counts as held at any submenu depth. An entry without a
  // submenu ends its branch, and an entry that opens a submenu can itself be the match.
  static bool menuHolds(const QMenu* aMenu, const QAction* aAction) {
    for (QAction* entry : aMenu->actions()) {
      if (entry == aAction || (entry->menu() != nullptr && menuHolds(entry->menu(), aAction))) {
        return true;
      }
    }
    return false;
  }

 private slots:
  // Runs once before the first test, so the style sheet is in place when the first window is
  // built.
  void initTestCase() { StartUp::configureApplication(*qApp, Constants::sMainStylesheet); }

  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void theTerminalStartsWithTheProgramAndTheLibrary() {
    // Waits for the later of the two lines, so both are present when the text is split.
    QVERIFY(waitForTerminalText(QStringLiteral("ZQ_API: Initialized version 6.0.13.15")));
    const QStringList lines = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"))
                                  ->toPlainText()
                                  .split(QLatin1Char('\n'));
    // The anchors make the pattern cover the whole line: a time such as 09:15:02.047, a colon, two
    // spaces, then the message. value(0) yields an empty string when there is no line, so that
    // case fails the check instead of crashing.
    QVERIFY(QRegularExpression(
                QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}:  Korvane ORVO-Demonstrator "
                               "6\\.0\\.13\\.15 started$"))
                .match(lines.value(0))
                .hasMatch());
    // The leading time differs from run to run, so the end of the line is compared.
    QVERIFY(lines.value(1).endsWith(QStringLiteral(":  ZQ_API: Initialized version 6.0.13.15")));
  }

  void theMainWindowInTheDarkAndTheLightTheme() {
    // The device list holds the wrapper's default entry and the two emulated sensors from the
    // library's discovery, in two groups under "Devices".
    QVERIFY(waitFor([] {
      // Discovery fills the model step by step, so a state that is not there yet returns false and
      // is polled again. The model must have one top row with two groups below it, and the second
      // group must hold both sensors.
      const auto* tree = findWidget<QTreeView>(QStringLiteral("mDeviceTree"));
      const QAbstractItemModel* items = tree != nullptr ? tree->model() : nullptr;
      if (items == nullptr || items->rowCount() != 1 || items->rowCount(items->index(0, 0)) != 2) {
        return false;
      }
      const QModelIndex discovered = items->index(1, 0, items->index(0, 0));
      return discovered.data().toString() == QLatin1String("Discovered Sensors") &&
             items->rowCount(discovered) == 2;
    }));
    // Unfolds the groups so that the screenshots show their entries.
    if (auto* tree = findWidget<QTreeView>(QStringLiteral("mDeviceTree"))) {
      tree->expandAll();
    }
    QVERIFY(controls()->isDarkThemeActive());
    mWindow->onTerminalToggle();
    // Visibility alone could hold while the terminal is still nearly flat, so the wait also asks
    // for 200 pixels of height before the screenshot.
    QVERIFY(waitFor([] {
      const auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
      return terminal->isVisible() && terminal->height() >= 200;
    }));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(36, 36, 36));
    QVERIFY(!grabScreen(QStringLiteral("main_window_dark")).isEmpty());
    // The window's pixels follow the palette: a spot of the device page's frame is dark.
    const QImage dark = mWindow->grab().toImage();
    // The palette's 36, 36, 36 has a gray value of 36, well under the limit of 80. The light theme
    // is sampled at the same relative spot below and must exceed 150, so a window that kept its
    // old colours would fail.
    QVERIFY(qGray(dark.pixel(dark.width() / 2, dark.height() / 3)) < 80);

    QVERIFY(clickAction(findAction(QStringLiteral("mActionDarkTheme"))));
    QVERIFY(!controls()->isDarkThemeActive());
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 150);
    QVERIFY(!grabScreen(QStringLiteral("main_window_light")).isEmpty());
    const QImage light = mWindow->grab().toImage();
    QVERIFY(qGray(light.pixel(light.width() / 2, light.height() / 3)) > 150);
  }

  void ctrlTSlidesTheTerminalOpenAndShut() {
    auto* terminal = findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"));
    QVERIFY(!terminal->isVisible());
    // Qt hands a window's shortcut to the active window, so the key press would have no effect
    // before activation has arrived.
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    // The maximum height of 300 marks the terminal as fully open, so the second key press does not
    // land in the middle of the slide.
    QVERIFY(waitFor([&] { return terminal->isVisible() && terminal->maximumHeight() == 300; }));
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return !terminal->isVisible(); }));
  }

  // "rate" and "overflow" are the input, the other columns the expected box value, suffix,
  // background colour and tool tip.
  void theRateDisplaysShowHertzKilohertzAndOverflow_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("overflow");
    QTest::addColumn<double>("shown");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("tip");
    // This row and the next lie on both sides of the unit switch: 999.9 stays in Hz, while 1000 is
    // shown as 1.0 kHz. The tool tip keeps the rate in Hz in both cases.
    QTest::newRow("999.9") << "mScanRateDisplay" << 999.9 << false << 999.9 << " Hz"
                           << "green"
                           << "Scan rate: 999.9 Hz";
    QTest::newRow("1000") << "mScanRateDisplay" << 1000.0 << false << 1.0 << " kHz"
                          << "green"
                          << "Scan rate: 1000 Hz";
    QTest::newRow("overflow") << "mScanRateDisplay" << 250.0 << true << 250.0 << " Hz"
                              << "red"
                              << "Scan rate: 250 Hz\nTRIGGER OVERFLOWING!";
    // A negative rate turns the box red even without overflow. The box shows 0, while the tool tip
    // still gives the -1 that was passed in.
    QTest::newRow("-1") << "mScanRateDisplay" << -1.0 << false << 0.0 << " Hz"
                        << "red"
                        << "Scan rate: -1 Hz";
    // The overflow flag is set here and in the next row, yet green is expected: the setters for
    // these two displays take no such flag.
    QTest::newRow("max, overflow never")
        << "mMaxScanRateDisplay" << 20000.0 << true << 20.0 << " kHz"
        << "green"
        << "Max scan rate: 20000 Hz";
    QTest::newRow("transmission") << "mTransmissionRateDisplay" << 12.5 << true << 12.5 << " Hz"
                                  << "green"
                                  << "Transmission rate: 12.5 Hz";
  }
  void theRateDisplaysShowHertzKilohertzAndOverflow() {
    QFETCH(QString, display);
    QFETCH(double, rate);
    QFETCH(bool, overflow);
    QFETCH(double, shown);
    QFETCH(QString, suffix);
    QFETCH(QString, colour);
    QFETCH(QString, tip);
    if (display == QLatin1String("mScanRateDisplay")) {
      controls()->onSetFrequency(rate, overflow);
    } else if (display == QLatin1String("mMaxScanRateDisplay")) {
      controls()->onSetMaxFrequency(rate);
    } else {
      controls()->onSetTransmissionFrequency(rate);
    }
    auto* box = findWidget<QDoubleSpinBox>(display);
    QVERIFY(box != nullptr);
    QCOMPARE(box->value(), shown);
    QCOMPARE(box->suffix(), suffix);
    // Looks for the colour within the style sheet, so other rules in it do not matter.
    QVERIFY2(box->styleSheet().contains(QStringLiteral("background-color: ") + colour),
             qPrintable(box->styleSheet()));
    QCOMPARE(box->toolTip(), tip);
  }

  // Expects the ring to start at slot 0. Files 1 to 5 fill slots 0 to 4, the repeated file 3 takes
  // no slot, and file 6 wraps round to slot 0. Had the repeat used up a slot, file 6 would land in
  // slot 1 and the first comparison would fail.
  void recentFilesFillFiveSlotsAsARing() {
    QStringList paths;
    for (int n = 1; n <= 6; ++n) {
      paths << QStringLiteral("/data/file%1.png").arg(n);
    }
    for (const QString& path : paths.mid(0, 5)) {
      controls()->addRecentFile(path);
    }
    controls()->addRecentFile(paths.at(2));  // listed already: nothing moves
    controls()->addRecentFile(paths.at(5));
    const QList<QAction*>& recent = controls()->getRecentFiles();
    QCOMPARE(recent.at(0)->text(), paths.at(5));
    for (int slot = 1; slot < 5; ++slot) {
      QCOMPARE(recent.at(slot)->text(), paths.at(slot));
    }
    // The open-file button lists its own action and the five slots.
    QCOMPARE(findWidget<QToolButton>(QStringLiteral("mOpenFileButton"))->actions().size(), 6);
  }

  // Changes values through one window, closes it, checks the keys in the settings file, then opens
  // a second window and compares what it restored.
  void theSettingsKeysRoundTripThroughTheHome() {
    // The earlier tests' recent files go: this one counts slots from empty.
    closeWindow();
    {
      // The block ends before the new window opens, so the destructor has written the removals by
      // the time the slots are read. The old window is closed first so that it cannot put its own
      // entries back.
      QSettings settings(Constants::sCompanyName, Constants::sAppName);
      for (int slot = 0; slot < 5; ++slot) {
        settings.remove(QStringLiteral("RecentFiles%1").arg(slot));
      }
    }
    openWindow();
    // setChecked() gives the light theme whatever the theme was before, where a click would merely
    // toggle it.
    findAction(QStringLiteral("mActionDarkTheme"))->setChecked(false);
    controls()->setAcquisitionMode(3, true);
    controls()->setNumberOfProfilesToCapture(1234);
    controls()->addRecentFile(QStringLiteral("/data/a.png"));
    controls()->addRecentFile(QStringLiteral("/data/b.asc"));
    mWindow->resize(1100, 700);
    // Takes the size the window really has, which a minimum size could make larger than the one
    // requested.
    const QSize size = mWindow->size();
    closeWindow();

    // On Linux, QSettings keeps its native file under XDG_CONFIG_HOME as
    // organization/application.conf in INI syntax. The test therefore needs that variable to be
    // set and can open the file with IniFormat.
    const QString file =
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
            .filePath(QStringLiteral("Korvane GmbH/Korvane ORVO-Demonstrator.conf"));
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QSettings stored(file, QSettings::IniFormat);
    // Two paths were added, yet the key of the last slot must exist as well: unused slots are
    // stored too. The key's own name is the failure message, so a missing one is easy to spot.
    for (const char* key :
         {"DarkTheme", "ModeComboBox", "ProfileSpinBox", "RecentFiles0", "RecentFiles4", "Geometry",
          "Fullscreen", "Network id (e.g. 192.168.178.)"}) {
      QVERIFY2(stored.contains(QLatin1String(key)), key);
    }

    openWindow();
    QVERIFY(!controls()->isDarkThemeActive());
    QCOMPARE(controls()->getAcquisitionMode(), 3);
    // Back into the spin box it came from; the slider keeps its own range.
    QCOMPARE(findWidget<QSpinBox>(QStringLiteral("mProfileSpinBox"))->value(), 1234);
    // The paths return to the slots they had, and an unused slot has empty text.
    QCOMPARE(controls()->getRecentFiles().at(0)->text(), QStringLiteral("/data/a.png"));
    QCOMPARE(controls()->getRecentFiles().at(1)->text(), QStringLiteral("/data/b.asc"));
    QCOMPARE(controls()->getRecentFiles().at(2)->text(), QString());
    QCOMPARE(mWindow->size(), size);
    // The next new path goes to the slot after the restored ones.
    controls()->addRecentFile(QStringLiteral("/data/c.png"));
    QCOMPARE(controls()->getRecentFiles().at(2)->text(), QStringLiteral("/data/c.png"));
    // Returns to the dark theme, because the choice is saved and would otherwise carry over into
    // later tests.
    findAction(QStringLiteral("mActionDarkTheme"))->setChecked(true);
  }

  void theOptionsDialogSavesTheGlobalParameters() {
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOptions"))));
    // This dialog does not block: the click returns while it is still open, so the test works on
    // it directly instead of through answerModal().
    auto* dialog = findWidget<QDialog>(QStringLiteral("mSetupDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
    // The network id is taken to be the first of two line edits, so adding or reordering edits in
    // the dialog affects this test.
    QCOMPARE(edits.size(), 2);
    QTest::mouseDClick(edits.first(), Qt::LeftButton);
    // A double click may select just one part of a dotted text. Ctrl+A extends the selection to
    // all of it, so that typing replaces the old value instead of adding to it.
    QTest::keyClick(edits.first(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edits.first(), QStringLiteral("10.77.0."));
    QCOMPARE(edits.first()->text(), QStringLiteral("10.77.0."));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons != nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(waitFor([dialog] { return !dialog->isVisible(); }));
    // The new value must reach both the running view model and the stored settings.
    QCOMPARE(mWindow->getViewModel()->getNetworkId(), QStringLiteral("10.77.0."));
    QSettings stored(Constants::sCompanyName, Constants::sAppName);
    QCOMPARE(stored.value(MainViewModel::sNetworkIdKey).toString(), QStringLiteral("10.77.0."));
  }

  void aWrongPasswordAsksAgainAndQuitLeavesTheModeUnchanged() {
    int asked = 0;
    // Held in a named std::function because the handler has to pass itself on for the second
    // dialog. It is captured by reference, which works because clickAction() does not return until
    // both dialogs are answered.
    std::function<void(QInputDialog*)> answer = [&](QInputDialog* aDialog) {
      ++asked;
      QCOMPARE(aDialog->labelText(), QStringLiteral("Login Password:"));
      QCOMPARE(aDialog->textEchoMode(), QLineEdit::Password);
      // Round one arms the handler again before accepting, because the wrong password opens the
      // next dialog inside the same blocking call. Round two rejects, which leaves the count at 2.
      if (asked == 1) {
        answerModal<QInputDialog>(answer);  // the next round
        aDialog->setTextValue(QStringLiteral("wrong123"));
        aDialog->accept();
      } else {
        aDialog->reject();  // "Quit"
      }
    };
    answerModal<QInputDialog>(answer);
    QAction* admin = findAction(QStringLiteral("mActionAdminMode"));
    QVERIFY(clickAction(admin));
    QCOMPARE(asked, 2);
    QVERIFY(!mWindow->isAdminMode());
    // Quitting the login must also leave the window usable, not disabled.
    QVERIFY(mWindow->isEnabled());

    answerModal<QInputDialog>([](QInputDialog* aDialog) {
      aDialog->setTextValue(QStringLiteral("b7Tn2xQe"));
      aDialog->accept();
    });
    QVERIFY(clickAction(admin));
    QVERIFY(mWindow->isAdminMode());
  }

  void theDisconnectActionIsPlacedAndTheDeviceListStays() {
    QAction* disconnect = findAction(QStringLiteral("mActionDisconnect"));
    QVERIFY(disconnect != nullptr);
    QVERIFY(findWidget<QToolBar>(QStringLiteral("mToolBar"))->actions().contains(disconnect));
    QVERIFY(menuHolds(findWidget<QMenu>(QStringLiteral("mMenu")), disconnect));

    // Calling the slot directly produces a sensor tab without a real connection. Its title joins
    // the address and the port with two colons.
    mWindow->onSensorConnected(QStringLiteral("10.77.0.2"), 40);
    QCOMPARE(tabs()->count(), 2);
    // The discovery page keeps index 0, and the sensor's tab is added behind it and becomes the
    // current one.
    QCOMPARE(tabs()->widget(0)->objectName(), QStringLiteral("mDiscoveryWidget"));
    QCOMPARE(tabs()->tabText(1), QStringLiteral("10.77.0.2::40"));
    QCOMPARE(tabs()->currentIndex(), 1);
    // Searching for sensors is blocked while the sensor is connected and comes back after the
    // disconnect below.
    QVERIFY(!findAction(QStringLiteral("mActionFindSensors"))->isEnabled());
    QVERIFY(disconnect->isVisible() && disconnect->isEnabled());
    grabScreen(QStringLiteral("main_window_sensor_tab"));

    QVERIFY(clickAction(disconnect));
    QCOMPARE(tabs()->count(), 1);
    QCOMPARE(tabs()->currentWidget()->objectName(), QStringLiteral("mDiscoveryWidget"));
    QVERIFY(findAction(QStringLiteral("mActionFindSensors"))->isEnabled());
  }

  // With a sensor tab the tool bar holds the sensor group: at 1280 pixels all of it and the
  // logo lie inside the window; narrower, the buttons narrow, then the logo goes, and below
  // that the tool bar's extension button holds what does not fit.
  void theSensorToolBarFitsTheWindow_data() {
    // "logo" says whether the logo is shown, "whole" whether the tools fit without the extension
    // button. At 1100 pixels the logo alone has gone, at 900 some tools no longer fit either.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("logo");
    QTest::addColumn<bool>("whole");
    QTest::newRow("1600") << 1600 << true << true;
    QTest::newRow("1280") << 1280 << true << true;
    QTest::newRow("1100") << 1100 << false << true;
    QTest::newRow("900") << 900 << false << false;
  }
  void theSensorToolBarFitsTheWindow() {
    QFETCH(int, width);
    QFETCH(bool, logo);
    QFETCH(bool, whole);
    mWindow->onSensorConnected(QStringLiteral("10.77.0.2"), 40);
    mWindow->resize(width, 800);
    auto* bar = findWidget<QToolBar>(QStringLiteral("mToolBar"));
    QVERIFY(waitFor([&] { return mWindow->width() == width; }));
    // A visible widget can still be cut off at the bar's edge, so its rectangle is mapped to the
    // bar's coordinates and must lie completely inside.
    const auto inside = [bar](const QString& aName) {
      const auto* widget = bar->findChild<QWidget*>(aName);
      return widget != nullptr && widget->isVisible() &&
             bar->rect().contains(QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size()));
    };
    // This is the name Qt itself gives the button. The object exists even while it is hidden, so
    // the lookup works at widths where everything fits.
    auto* extension = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(extension != nullptr);
    const QStringList shown = {"mModeComboBox",           "mProfileSpinBox",  "mProfileSlider",
                               "mProfileIndexDisplay",    "mScanRateDisplay", "mMaxScanRateDisplay",
                               "mTransmissionRateDisplay"};
    // Resizes and the layout that follows them land in turns: wait for the state as a whole.
    const auto fitted = [&] {
      // The extension button must show exactly when not everything fits, so equal values mean the
      // layout is not settled. At 900 pixels "whole" is false and the button visible, so the check
      // goes on to the logo.
      if (extension->isVisible() == whole || inside(QStringLiteral("mLogoLabel")) != logo) {
        return false;
      }
      for (const QString& name : shown) {
        // The tools are checked just for widths where all must fit. Below that, the test does not
        // fix which of them are hidden.
        if (whole && !inside(name)) {
          return false;
        }
      }
      return true;
    };
    QVERIFY(waitFor(fitted));
    // The logo leaves the bar rather than hiding in the extension menu.
    QCOMPARE(findWidget<QLabel>(QStringLiteral("mLogoLabel"))->isVisible(), logo);
    grabScreen(QStringLiteral("main_window_tool_bar_%1").arg(width));
  }

  // At 900 pixels the rest of the bar sits behind the extension button: a framed button of its
  // own width with a light chevron on the dark bar, whose click shows the hidden tools.
  void theExtensionButtonIsVisibleAndOpensTheRest() {
    mWindow->onSensorConnected(QStringLiteral("10.77.0.2"), 40);
    mWindow->resize(900, 800);
    auto* bar = findWidget<QToolBar>(QStringLiteral("mToolBar"));
    auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(extension != nullptr);
    QVERIFY(waitFor([&] { return mWindow->width() == 900 && extension->isVisible(); }));
    QVERIFY2(extension->width() >= 24, qPrintable(QString::number(extension->width())));
    QVERIFY(bar->rect().contains(QRect(extension->mapTo(bar, QPoint(0, 0)), extension->size())));
    // The chevron: light pixels where Fusion drew a dark arrow on the dark bar.
    const QImage face = extension->grab().toImage();
    int light = 0;
    for (int y = 0; y < face.height(); ++y) {
      for (int x = 0; x < face.width(); ++x) {
        light += qGray(face.pixel(x, y)) > 200 ? 1 : 0;
      }
    }
    QVERIFY2(light >= 20, qPrintable(QString::number(light)));
    // Stands for the tools that do not fit at this width: hidden at first, shown by one click on
    // the extension button and hidden again by the next.
    auto* hidden = bar->findChild<QWidget*>(QStringLiteral("mTransmissionRateDisplay"));
    QVERIFY(hidden != nullptr && !hidden->isVisible());
    QTest::mouseClick(extension, Qt::LeftButton);
    QVERIFY(waitFor([&] { return hidden->isVisible(); }));
    grabScreen(QStringLiteral("main_window_tool_bar_900_extended"));
    QTest::mouseClick(extension, Qt::LeftButton);
    QVERIFY(waitFor([&] { return !hidden->isVisible(); }));
  }

  void ctrlF5OpensADataTabWithoutSensor() {
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    // The second press must open another tab instead of returning to the first, which makes three
    // with the discovery page. Their object names must differ so that a lookup by name can tell
    // them apart.
    QTest::keyClick(mWindow, Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(tabs()->count(), 3);
    QCOMPARE(tabs()->tabText(1), QStringLiteral("Data View"));
    QVERIFY(tabs()->widget(1)->objectName() != tabs()->widget(2)->objectName());
  }

  void unCheckingTheLiveAcquisitionStopsIt() {
    QSignalSpy starts(controls(), &MainViewControls::acquisitionStart);
    QSignalSpy stops(controls(), &MainViewControls::acquisitionStop);
    // The acquisition controls show on a sensor's tab.
    mWindow->onSensorConnected(QStringLiteral("10.77.0.2"), 40);
    // The argument is inverted: false makes the action available, which the click needs.
    controls()->disableAcquisitionLive(false);
    QAction* live = findAction(QStringLiteral("mActionAcquisitionLive"));
    QVERIFY(clickAction(live));
    QVERIFY(live->isChecked());
    QCOMPARE(starts.count(), 1);
    QVERIFY(clickAction(live));
    // The second click unchecks the action. The start count must stay at 1, since a start sent on
    // any toggle would make it 2, and one stop must arrive.
    QCOMPARE(starts.count(), 1);
    QCOMPARE(stops.count(), 1);
  }

  void theFilterRowOpensAndItsSlidersReport() {
    auto* filters = findWidget<QToolBar>(QStringLiteral("mFilterToolBar"));
    QVERIFY(mWindow->findChildren<QToolBar*>().contains(filters));
    // A closed filter row has a height of 0, so the test follows the height, which reaches 35 when
    // open.
    QCOMPARE(filters->height(), 0);
    QAction* show = findAction(QStringLiteral("mActionShowFilters"));
    QVERIFY(menuHolds(findWidget<QMenu>(QStringLiteral("mMenu")), show));
    mWindow->onSensorConnected(QStringLiteral("10.77.0.2"), 40);
    // Enables the action by hand, so the click works whatever state the connection left it in.
    show->setEnabled(true);
    QVERIFY(clickAction(show));
    QVERIFY(waitFor([&] { return filters->height() == 35; }));
    for (const char* name : {"mColorRangeMinSlider", "mColorRangeMaxSlider"}) {
      const int width = findWidget<QSlider>(QLatin1String(name))->width();
      QVERIFY2(width >= 100 && width <= 200, name);
    }
    // The spy is in place before the range is set. The later count of 6 therefore also shows that
    // setting the range reports nothing and that each key press reports once.
    QSignalSpy ranges(controls(), &MainViewControls::colorRangeChanged);
    controls()->setColorSlidersRange(0, 100, true);
    // Six pages of ten down from the top, by key.
    auto* maxSlider = findWidget<QSlider>(QStringLiteral("mColorRangeMaxSlider"));
    QCOMPARE(maxSlider->value(), 100);
    maxSlider->setPageStep(10);
    // Six steps of 10 take the upper slider from 100 to 40, while the lower one stays at 0.
    for (int page = 0; page < 6; ++page) {
      QTest::keyClick(maxSlider, Qt::Key_PageDown);
    }
    QCOMPARE(ranges.count(), 6);
    // -1 lies outside the range of 0 to 100, so values that were not filled in would fail the
    // comparisons.
    int low = -1;
    int high = -1;
    controls()->getColorSliderValues(low, high);
    QCOMPARE(low, 0);
    QCOMPARE(high, 40);
    QVERIFY(clickAction(show));
    QVERIFY(waitFor([&] { return filters->height() == 0; }));
  }

  // The program's icons are its own drawings: dialog buttons carry none of the style's.
  void dialogButtonsCarryNoStockIcons() {
    const auto plainButtons = [](const QWidget* aDialog) {
      const QList<QPushButton*> buttons = aDialog->findChildren<QPushButton*>();
      // A dialog without buttons counts as a failure, because the loop would otherwise pass
      // without having checked anything.
      if (buttons.isEmpty()) {
        return false;
      }
      for (const QPushButton* button : buttons) {
        if (!button->icon().isNull()) {
          return false;
        }
      }
      return true;
    };
    findAction(QStringLiteral("mActionOptions"))->trigger();
    auto* setup = findWidget<QDialog>(QStringLiteral("mSetupDialog"));
    QVERIFY(setup != nullptr && setup->isVisible());
    QVERIFY(plainButtons(setup));
    setup->reject();
    // Starts as false so that the check after the call also fails if the handler did not run.
    // QMessageBox::critical() blocks until the handler accepts the box, and the input dialog below
    // follows the same pattern.
    bool plainBox = false;
    answerModal<QMessageBox>([&](QMessageBox* aBox) {
      plainBox = plainButtons(aBox);
      grabScreen(QStringLiteral("message_box_buttons"));
      aBox->accept();
    });
    QMessageBox::critical(mWindow, QStringLiteral("Error has occurred"),
                          QStringLiteral("Device address abc is incorrect!"), QMessageBox::Ok);
    QVERIFY(plainBox);
    bool plainInput = false;
    answerModal<QInputDialog>([&](QInputDialog* aDialog) {
      plainInput = plainButtons(aDialog);
      aDialog->reject();
    });
    (void)QInputDialog::getText(mWindow, QStringLiteral("Edit connect address"),
                                QStringLiteral("Address and port:"));
    QVERIFY(plainInput);
  }

  void eachAboutOpensOneMoreDialogWithTheVersion() {
    QAction* about = findAction(QStringLiteral("mActionAbout"));
    QVERIFY(clickAction(about));
    QVERIFY(clickAction(about));
    QList<QDialog*> dialogs;
    // Both dialogs share one object name, so the test goes through the top-level widgets instead
    // of looking up a single one. Hidden dialogs are skipped.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String("mAboutDialog") && top->isVisible()) {
        dialogs << qobject_cast<QDialog*>(top);
      }
    }
    QCOMPARE(dialogs.size(), 2);
    QStringList texts;
    for (const QLabel* label : dialogs.first()->findChildren<QLabel*>()) {
      texts << label->text();
    }
    QVERIFY(texts.contains(QStringLiteral("Version: 6.0.13.15")));
    QVERIFY(texts.contains(QStringLiteral("Company: Korvane GmbH")));
    grabScreen(QStringLiteral("about_dialog"));
    // Closes both dialogs so that they do not stay open into the next test.
    for (QDialog* dialog : dialogs) {
      dialog->accept();
    }
  }
};

// prepareApplication() comes first because Qt reads some application-wide settings while
// QApplication is being built. The test object is declared after the application and so is
// destroyed before it. The result of qExec() becomes the exit code, with 0 meaning that no test
// failed.
int main(int argc, char** argv) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  MainViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_main_view_test.moc"
