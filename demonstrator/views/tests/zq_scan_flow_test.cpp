// The device list filled as a person fills it, in the whole window: a network scan over a
// network id typed into the options dialog (the harness's fake ping answers two hosts, each an
// emulated sensor of this test on loopback), and sensor-list files opened from the tool bar and
// dropped on the list, whose entries connect like any other.

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "../../models/tests/zq_emulated_sensor.h"
#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/models/zq_network_scan.h"
#include "zq/models/zq_ping_worker.h"
#include "zq/viewmodels/zq_main_viewmodel.h"
#include "zq/views/zq_discovery_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_main_view_controls.h"
#include "zq/views/zq_start_up.h"
#include "zq_main_window_fixture.h"

using namespace zq::demonstrator_test;

namespace {

// On loopback, which the library's own discovery leaves out: the scan alone lists them.
const QString sFirst = QStringLiteral("127.0.0.2");
const QString sSecond = QStringLiteral("127.0.0.3");
constexpr int sWaitMs = 30000;  // a connection or a scan's answers on a loaded machine
// 252 children forked from a sanitized process on a loaded machine: up to a few 100 ms each.
constexpr int sPingsWaitMs = 120000;

// The form field of the setup dialog's row whose label begins with aLabel.
QLineEdit* setupField(QDialog* aDialog, const QString& aLabel) {
  auto* form = qobject_cast<QFormLayout*>(aDialog->layout());
  for (int row = 0; form != nullptr && row < form->rowCount(); ++row) {
    QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
    QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
    auto* text = label != nullptr ? qobject_cast<QLabel*>(label->widget()) : nullptr;
    if (text != nullptr && field != nullptr && field->widget() != nullptr &&
        text->text().startsWith(aLabel)) {
      return field->widget()->findChild<QLineEdit*>();
    }
  }
  return nullptr;
}

}  // namespace

class ScanFlowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  zq_test::CEmulatedSensor mFirstSensor;
  zq_test::CEmulatedSensor mSecondSensor;
  QPointer<MainView> mWindow;
  DiscoveryWidget* mPage = nullptr;

  QTabWidget* tabs() const { return findWidget<QTabWidget>(QStringLiteral("mTabWidget")); }
  QString terminalText() const {
    return findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"))->toPlainText();
  }

  // "label@address:port serial" of every entry of aGroup, as the device list holds them.
  QStringList entries(const QString& aGroup) const {
    QStringList listed;
    for (const DiscoveryModel::SItemInfo& entry : mPage->getModel()->getItemList()) {
      if (entry.group == aGroup) {
        listed << QStringLiteral("%1@%2:%3 %4")
                      .arg(entry.label, entry.address, entry.port, entry.serial)
                      .trimmed();
      }
    }
    return listed;
  }

  // The tree rows under aGroup's row, as the view shows them (first column).
  QStringList shownRows(const QString& aGroup) const {
    const QStandardItemModel* items = mPage->getModel()->getItemModel();
    const QModelIndexList found = items->match(items->index(0, 0), Qt::DisplayRole, aGroup, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    QStringList rows;
    if (!found.isEmpty()) {
      for (int n = 0; n < items->rowCount(found.first()); ++n) {
        rows << items->index(n, 0, found.first()).data().toString();
      }
    }
    return rows;
  }

  // While this file exists the fake pings wait: the scan stays in progress.
  QString holdFile() const { return mFolder.filePath(QStringLiteral("hold")); }

  QString writeFile(const QString& aName, const QByteArray& aText) {
    const QString path = mFolder.filePath(aName);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(aText) == aText.size()
               ? path
               : QString();
  }

 private slots:
  void initTestCase() {
    StartUp::configureApplication(*qApp, Constants::sMainStylesheet);
    QVERIFY(mFolder.isValid());
    QVERIFY2(QStandardPaths::findExecutable("ping").contains("fake-bin"),
             "the fake ping must come first on PATH (run through zq_gui_test_run)");
    const QString emulator = qEnvironmentVariable("ZQ_ORVO_EMULATOR");
    QVERIFY(mFirstSensor.start(emulator, sFirst, 40, {"--serial", "31000001"}));
    QVERIFY(mSecondSensor.start(emulator, sSecond, 40, {"--serial", "32000001"}));
    qputenv("ZQ_FAKE_PING_HOSTS", (sFirst + QLatin1Char(' ') + sSecond).toLatin1());
    qputenv("ZQ_FAKE_PING_LOG", mFolder.filePath(QStringLiteral("ping.log")).toLocal8Bit());
    // Set before any scan: the pings start on the scan's own thread, reading the environment.
    qputenv("ZQ_FAKE_PING_HOLD", holdFile().toLocal8Bit());
  }

  void init() {
    QVERIFY(openMainWindow(mWindow));
    mPage = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
    QVERIFY(mPage != nullptr);
  }

  void cleanup() {
    QFile::remove(holdFile());
    mPage = nullptr;
    QVERIFY(closeMainWindow(mWindow));
  }

  // The network id typed into the options dialog, then "Find Sensors": the list is emptied,
  // every host of the network is pinged from the top down, the two that answer are announced in
  // the terminal in the order of their answers, and each one's sensor, probed on port 40, comes
  // into the list with what it told about itself.
  void aNetworkScanListsTheSensorsThatAnswer() {
    // The library's discovery lists the harness's sensors first; the scan replaces them.
    QVERIFY(waitFor([this] { return entries(QStringLiteral("Discovered Sensors")).size() == 2; },
                    sWaitMs));

    QVERIFY(clickAction(findAction(QStringLiteral("mActionOptions"))));
    auto* dialog = findWidget<QDialog>(QStringLiteral("mSetupDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QLineEdit* networkId = setupField(dialog, QStringLiteral("Network id"));
    QVERIFY(networkId != nullptr);
    QTest::mouseClick(networkId, Qt::LeftButton);
    QTest::keyClick(networkId, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(networkId, QStringLiteral("127.0.0."));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QVERIFY(waitFor([dialog] { return !dialog->isVisible(); }));

    QFile::remove(qEnvironmentVariable("ZQ_FAKE_PING_LOG"));
    const auto pinged = [] {
      QFile log(qEnvironmentVariable("ZQ_FAKE_PING_LOG"));
      return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    };
    QFile hold(holdFile());
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();
    const StallProbe probe;
    QVERIFY(clickAction(findAction(QStringLiteral("mActionFindSensors"))));
    QVERIFY(terminalText().contains(QStringLiteral(":  Network scan started")));
    QCOMPARE(findWidget<QLabel>(QStringLiteral("mInfoLabel"))->text(),
             QStringLiteral("Netscan: Searching for devices..."));

    // The first pings held, the rest waiting for them: the window takes input meanwhile (the
    // options dialog opens at a click and closes at Escape) and its timers keep running.
    NetworkScan* scan = mWindow->getViewModel()->getNetworkScan();
    QVERIFY(waitFor([&] { return pinged().count(QLatin1Char('\n')) == PingWorker::sMaxRunning; },
                    sPingsWaitMs));
    QCOMPARE(scan->pingCounts().waiting, 252 - PingWorker::sMaxRunning);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOptions"))));
    QVERIFY(waitFor([dialog] { return dialog->isVisible(); }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(waitFor([dialog] { return !dialog->isVisible(); }));
    const int ticks = probe.ticks();
    QVERIFY(waitFor([&] { return probe.ticks() > ticks + 10; }));
    QCOMPARE(scan->pingCounts().waiting, 252 - PingWorker::sMaxRunning);
    QVERIFY(!terminalText().contains(QStringLiteral("Network host-")));

    QVERIFY(QFile::remove(holdFile()));
    QVERIFY(waitForTerminalText(QStringLiteral("Network host-2 discovered: "), sPingsWaitMs));
    QStringList announced;
    for (const QString& line : terminalText().split(QLatin1Char('\n'))) {
      const int at = line.indexOf(QStringLiteral("Network host-"));
      if (at >= 0) {
        announced << line.mid(at);
      }
    }
    QCOMPARE(announced.size(), 2);
    QVERIFY2(announced.at(0).startsWith(QStringLiteral("Network host-1 discovered: ")) &&
                 announced.at(1).startsWith(QStringLiteral("Network host-2 discovered: ")),
             qPrintable(announced.join(QStringLiteral(" | "))));
    QStringList hosts{announced.at(0).section(QLatin1Char(' '), -1),
                      announced.at(1).section(QLatin1Char(' '), -1)};
    hosts.sort();
    QCOMPARE(hosts, (QStringList{sFirst, sSecond}));

    // Probed: each entry carries the serial number its sensor gave; nothing else of the scanned
    // network is listed. The library's own discovery may list the harness's sensors again
    // while a long scan runs: those are not the scan's.
    const QStringList expected{sFirst + QStringLiteral(":40 31000001"),
                               sSecond + QStringLiteral(":40 32000001")};
    const auto probed = [this] {
      QStringList found;
      for (const QString& entry : entries(QStringLiteral("Discovered Sensors"))) {
        if (entry.section(QLatin1Char('@'), 1).startsWith(QStringLiteral("127.0.0."))) {
          found << entry.section(QLatin1Char('@'), 1);
        }
      }
      found.sort();
      return found;
    };
    QVERIFY2(waitFor([&] { return probed() == expected; }, sWaitMs),
             qPrintable(entries(QStringLiteral("Discovered Sensors")).join(QStringLiteral(", "))));
    QCOMPARE(shownRows(QStringLiteral("Discovered Sensors")).size(),
             mPage->getModel()->getItemListSize());
    QVERIFY(shownRows(QStringLiteral("Sensors")).isEmpty());
    // A probe opens no tab.
    QCOMPARE(tabs()->count(), 1);

    // Every host of the network once, .2 to .253 (started from the top, answering in any order).
    QVERIFY(waitFor([&] { return pinged().count(QLatin1Char('\n')) == 252; }, sPingsWaitMs));
    QVERIFY(waitFor(
        [scan] {
          const NetworkScan::SPingCounts counts = scan->pingCounts();
          return counts.running == 0 && counts.waiting == 0;
        },
        sPingsWaitMs));
    qInfo().noquote() << QStringLiteral("network scan: longest GUI stall %1 ms over %2 ms")
                             .arg(probe.stallMs())
                             .arg(probe.elapsedMs());
    QStringList everyHost;
    for (int host = 2; host <= 253; ++host) {
      everyHost << QStringLiteral("127.0.0.%1").arg(host);
    }
    QStringList logged = pinged().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    logged.sort();
    everyHost.sort();
    QCOMPARE(logged, everyHost);

    mPage->getTreeView()->expandAll();
    QTest::keyClick(mWindow, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(waitFor(
        [] { return findWidget<QPlainTextEdit>(QStringLiteral("mTerminal"))->height() >= 200; }));
    grabScreen(QStringLiteral("scan_flow_network_scan"));
  }

  // A sensor-list file chosen with "Open File" lists its sensors under "[Index n] - name" up to
  // its first line without an address; a second file, dropped on the list, numbers on; an
  // imported entry connects to its sensor.
  void sensorListFilesListIndexedEntriesThatConnect() {
    const QString first = writeFile(QStringLiteral("bench.cfg"),
                                    "Name: Bench A; IP-Adresse: " + sFirst.toLatin1() +
                                        "; Port: 40\n"
                                        "IP-Adresse: " +
                                        sSecond.toLatin1() +
                                        "; Port: 40\n"
                                        "# spare sensors below\n"
                                        "Name: Spare; IP-Adresse: 127.0.0.9; Port: 40\n");
    const QString second =
        writeFile(QStringLiteral("hall.CFG"), "Port: 40, Name: Hall B, IP-Adresse: 127.0.0.4\n");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    answerFileDialog(first);
    QVERIFY(clickAction(findAction(QStringLiteral("mActionOpenFile"))));
    const QString configured = QStringLiteral("Configured Sensors");
    QVERIFY(waitFor([&] { return entries(configured).size() == 2; }));
    QCOMPARE(entries(configured),
             (QStringList{"[Index 1] - Bench A@127.0.0.2:40", "[Index 2] - @127.0.0.3:40"}));
    QCOMPARE(shownRows(configured), (QStringList{"[Index 1] - Bench A", "[Index 2] - "}));
    QCOMPARE(mWindow->getControls()->getRecentFiles().at(0)->text(), first);

    QTreeView* view = mPage->getTreeView();
    QVERIFY(dropFiles(view->viewport(), view->viewport()->rect().center(), {second}));
    QVERIFY(waitFor([&] { return entries(configured).size() == 3; }));
    QCOMPARE(entries(configured).at(2), QStringLiteral("[Index 3] - Hall B@127.0.0.4:40"));
    QCOMPARE(mWindow->getControls()->getRecentFiles().at(1)->text(), second);
    view->expandAll();
    grabScreen(QStringLiteral("scan_flow_sensor_lists"));

    const QStandardItemModel* items = mPage->getModel()->getItemModel();
    const QModelIndexList row =
        items->match(items->index(0, 0), Qt::DisplayRole, QStringLiteral("[Index 1] - Bench A"), 1,
                     Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(row.size(), 1);
    view->scrollTo(row.first());
    QVERIFY(chooseFromContextMenu(view->viewport(), view->visualRect(row.first()).center(),
                                  QStringLiteral("Connect")));
    QVERIFY(waitFor([this] { return tabs()->count() == 2; }, sWaitMs));
    QCOMPARE(tabs()->tabText(1), sFirst + QStringLiteral("::40"));
    QVERIFY(waitForTerminalText(QStringLiteral("calibrated sensor: ") + sFirst +
                                QStringLiteral(":40")));
  }
};

int main(int argc, char** argv) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  ScanFlowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_scan_flow_test.moc"
