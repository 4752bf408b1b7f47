// The device list's service actions in the whole window against an emulated ORVO 340 of this
// test's own: a hardware address change that the sensor took moves every entry of that sensor
// (a refused one moves none), and a firmware image reaches the sensor whole behind the wait box,
// one of another series only when the user agrees.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "../../models/tests/zq_emulated_sensor.h"
#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_constants.h"
#include "zq/views/zq_discovery_widget.h"
#include "zq/views/zq_main_view.h"
#include "zq/views/zq_start_up.h"

using namespace zq::demonstrator_test;

namespace {

// The emulated sensor of this test: on loopback, which the library's discovery leaves out, so
// it is listed only through the entries the test adds.
const QString sAddress = QStringLiteral("127.0.0.2");

// Answers every modal dialog the window opens while it lives, as a person would: a file or
// text dialog with mText typed in, the series question with mAgree, every other message box (the
// results) with Enter; the notice shown while the window works stays unanswered, its text kept.
// mResultShot names a screenshot of the first result box before it is answered.
class CDialogAnswers {
 public:
  QString mText;
  bool mAgree = false;
  QString mResultShot;
  QStringList mQuestions;
  QStringList mResults;
  QStringList mWaits;

  CDialogAnswers() {
    mPoll.setInterval(20);
    QObject::connect(&mPoll, &QTimer::timeout, [this] { answer(); });
    mPoll.start();
  }

 private:
  QTimer mPoll;
  QPointer<QWidget> mAnswered;

  void answer() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible() &&
          box->text().startsWith(QStringLiteral("Please wait")) && !mWaits.contains(box->text())) {
        mWaits << box->text();
      }
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == mAnswered) {
      return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      mAnswered = files;
      QTimer::singleShot(0, files, [files, text = mText] { typeIntoFileDialog(files, text); });
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->text().startsWith(QStringLiteral("Please wait"))) {
        return;
      }
      mAnswered = box;
      if (box->button(QMessageBox::No) != nullptr) {
        mQuestions << box->text();
        if (mQuestions.size() == 1 && !mAgree) {
          grabScreen(QStringLiteral("discovery_firmware_series_question"));
        }
        QAbstractButton* button = box->button(mAgree ? QMessageBox::Yes : QMessageBox::No);
        QTimer::singleShot(0, box, [button] { QTest::mouseClick(button, Qt::LeftButton); });
      } else {
        mResults << box->text();
        if (mResults.size() == 1 && !mResultShot.isEmpty()) {
          grabScreen(mResultShot);
        }
        QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
      }
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      mAnswered = input;
      auto* edit = input->findChild<QLineEdit*>();
      QTimer::singleShot(0, input, [edit, text = mText] {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
      });
    }
  }
};

SSensorInfo entry(const std::string& aGroup, const std::string& aLabel) {
  SSensorInfo info;
  info.mGroup = aGroup;
  info.mModelName = aLabel;
  info.mIpAddress = sAddress.toStdString();
  info.mPort = "40";
  return info;
}

}  // namespace

class DiscoveryWidgetEmulatedTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir mFolder;
  zq_test::CEmulatedSensor mEmulator;
  QPointer<MainView> mWindow;
  DiscoveryWidget* mPage = nullptr;

  QString emulatorLog() const {
    QFile log(mFolder.filePath(QStringLiteral("emulator.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

  // What follows aPrefix on each line of the emulator's log that holds it, oldest first.
  QStringList loggedAfter(const QString& aPrefix) const {
    QStringList values;
    for (const QString& line : emulatorLog().split(QLatin1Char('\n'))) {
      const int at = line.indexOf(aPrefix);
      if (at >= 0) {
        values << line.mid(at + aPrefix.size()).trimmed();
      }
    }
    return values;
  }

  // The values the sensor was written for aFeature.
  QStringList writesOf(const QString& aFeature) const {
    return loggedAfter(QStringLiteral("write ") + aFeature + QStringLiteral(" = "));
  }

  // The sensor's account of each firmware file it received: "<n> bytes, fnv1a <hash>".
  QStringList receivedFirmware() const {
    return loggedAfter(QStringLiteral("firmware file received: "));
  }

  // The first row labelled aLabel, column aColumn.
  QModelIndex rowOf(const QString& aLabel, int aColumn = 0) const {
    const QStandardItemModel* items = mPage->getModel()->getItemModel();
    const QModelIndexList found = items->match(items->index(0, 0), Qt::DisplayRole, aLabel, 1,
                                               Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first().siblingAtColumn(aColumn);
  }

  bool choose(const QString& aLabel, const QString& aEntry) {
    QTreeView* view = mPage->getTreeView();
    const QModelIndex row = rowOf(aLabel);
    view->scrollTo(row);
    return row.isValid() &&
           chooseFromContextMenu(view->viewport(), view->visualRect(row).center(), aEntry);
  }

  QString writeImage(const QString& aName, int aSize) {
    const QString path = mFolder.filePath(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      return QString();
    }
    QByteArray bytes(aSize, '\0');
    for (int i = 0; i < aSize; ++i) {
      bytes[i] = char(i * 13 + 5);
    }
    file.write(bytes);
    return path;
  }

 private slots:
  void initTestCase() {
    // As the program starts: its style sheet and fonts.
    StartUp::configureApplication(*qApp, Constants::sMainStylesheet);
    QVERIFY(mFolder.isValid());
    QFile model(mFolder.filePath(QStringLiteral("model.json")));
    QVERIFY(model.open(QIODevice::WriteOnly));
    model.write(R"({"modelName": "ORVO 340.020", "serial": "E-71", "lutHeight": 64,
                    "restartAfterFirmware": false})");
    model.close();
    QVERIFY(mEmulator.start(qEnvironmentVariable("ZQ_ORVO_EMULATOR"), sAddress, 40,
                            {"--model", model.fileName(), "--log-level", "debug"},
                            mFolder.filePath(QStringLiteral("emulator.log"))));
  }

  void init() {
    mWindow = new MainView(nullptr);
    StartUp::showMainWindow(mWindow);
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
    mPage = findWidget<DiscoveryWidget>(QStringLiteral("mDiscoveryWidget"));
    QVERIFY(mPage != nullptr);
    QVERIFY(waitForTerminalText(QStringLiteral("ZQ_API: Initialized")));
  }

  void cleanup() {
    if (mWindow) {
      mWindow->close();
    }
    QVERIFY(waitFor([this] { return mWindow.isNull(); }));
  }

  // Both entries of the sensor take the new address once the sensor took it; another entry
  // stays where it was.
  void anAddressChangeMovesEveryEntryOfTheSensor() {
    mPage->addSensor(entry("Sensors", "Bench 340"));
    mPage->addSensor(entry("Configured Sensors", "[Index 1] - Bench"));
    QVERIFY(waitFor([this] { return rowOf(QStringLiteral("Korvane Sensor")).isValid(); }));
    CDialogAnswers answers;
    answers.mText = QStringLiteral("127.0.0.9:41");
    QVERIFY(choose(QStringLiteral("Bench 340"), QStringLiteral("Modify hardware address")));
    QVERIFY(waitFor([&] { return !answers.mResults.isEmpty(); }, 60000));
    QVERIFY2(answers.mResults.last().contains(QStringLiteral("has been modified")),
             qPrintable(answers.mResults.last()));
    // 127.0.0.9 as the register holds it, and the port.
    QVERIFY2(
        writesOf(QStringLiteral("GevPersistentIPAddress")).contains(QStringLiteral("2130706441")),
        qPrintable(writesOf(QStringLiteral("GevPersistentIPAddress")).join(", ")));
    QCOMPARE(writesOf(QStringLiteral("GVCPPort")).value(0), QStringLiteral("41"));
    // The harness's own sensors come and go in "Discovered Sensors"; they are not looked at.
    QStringList listed;
    for (const DiscoveryModel::SItemInfo& item : mPage->getModel()->getItemList()) {
      if (item.group != QLatin1String("Discovered Sensors")) {
        listed << item.label + QStringLiteral("@") + item.address + QStringLiteral(":") + item.port;
      }
    }
    QCOMPARE(listed, (QStringList{"Korvane Sensor@192.168.178.200:40", "Bench 340@127.0.0.9:41",
                                  "[Index 1] - Bench@127.0.0.9:41"}));
    for (const QString& label :
         {QStringLiteral("Bench 340"), QStringLiteral("[Index 1] - Bench")}) {
      QCOMPARE(rowOf(label, 2).data().toString(), QStringLiteral("127.0.0.9"));
      QCOMPARE(rowOf(label, 3).data().toString(), QStringLiteral("41"));
    }
    QCOMPARE(rowOf(QStringLiteral("Korvane Sensor"), 2).data().toString(),
             QStringLiteral("192.168.178.200"));
    grabScreen(QStringLiteral("discovery_list_address_changed"));
  }

  // An address the library refuses (all ones) reaches neither the sensor nor the list (after the
  // change above, whose entries stay where they moved).
  void aRefusedAddressChangeMovesNoEntry() {
    mPage->addSensor(entry("Sensors", "Refused 340"));
    const int writesBefore = writesOf(QStringLiteral("GevPersistentIPAddress")).size();
    CDialogAnswers answers;
    answers.mText = QStringLiteral("255.255.255.255:41");
    QVERIFY(choose(QStringLiteral("Refused 340"), QStringLiteral("Modify hardware address")));
    QVERIFY(waitFor([&] { return !answers.mResults.isEmpty(); }, 60000));
    QCOMPARE(answers.mWaits, QStringList{"Please wait, the sensor address is being changed."});
    QCOMPARE(answers.mResults.last(),
             QStringLiteral("An error has occurred! \nThe sensor address has not been modified."));
    QCOMPARE(writesOf(QStringLiteral("GevPersistentIPAddress")).size(), writesBefore);
    QCOMPARE(rowOf(QStringLiteral("Refused 340"), 2).data().toString(), sAddress);
    QCOMPARE(rowOf(QStringLiteral("Refused 340"), 3).data().toString(), QStringLiteral("40"));
  }

  // An image named for the sensor's series goes without a question; one named for the 340+ asks
  // first: "No" sends nothing, "Yes" sends it. What is sent reaches the sensor byte for byte.
  void anImageIsSentWholeAndAnotherSeriesOnlyWhenTheUserAgrees_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<QString>("shot");
    QTest::newRow("its series") << "update_orvo340.swu" << false << "discovery_firmware_updated";
    QTest::newRow("another series, no") << "update_orvo340_plus.swu" << false << "";
    QTest::newRow("another series, yes") << "update_orvo340_plus.swu" << true << "";
  }

  void anImageIsSentWholeAndAnotherSeriesOnlyWhenTheUserAgrees() {
    QFETCH(QString, file);
    QFETCH(bool, agree);
    QFETCH(QString, shot);
    const bool asked = file.contains(QStringLiteral("plus"));
    const int size = 200 * 1024 + 3;
    const QString image = writeImage(file, size);
    QVERIFY(!image.isEmpty());
    const int receivedBefore = receivedFirmware().size();
    // An entry of its own: the list of the address change (kept in the settings) has moved.
    mPage->addSensor(entry("Sensors", "Firmware 340"));
    CDialogAnswers answers;
    answers.mText = image;
    answers.mAgree = agree;
    answers.mResultShot = shot;
    QVERIFY(choose(QStringLiteral("Firmware 340"), QStringLiteral("Update firmware")));
    QVERIFY(waitFor([&] { return !answers.mResults.isEmpty(); }, 60000));
    QCOMPARE(answers.mWaits, QStringList{"Please wait, the sensor firmware is being updated. "
                                         "\n\nCaution: Do not power-off the sensor or close the "
                                         "application!"});
    QCOMPARE(answers.mQuestions.size(), asked ? 1 : 0);
    if (asked) {
      QVERIFY2(answers.mQuestions.first().contains(file) &&
                   answers.mQuestions.first().contains(QStringLiteral("ORVO340")),
               qPrintable(answers.mQuestions.first()));
    }
    if (asked && !agree) {
      QCOMPARE(answers.mResults.last(),
               QStringLiteral("The sensor firmware has not been updated."));
      QCOMPARE(receivedFirmware().size(), receivedBefore);
      return;
    }
    QCOMPARE(
        answers.mResults.last(),
        QStringLiteral("The sensor firmware has been updated. \n\nThe sensor will reboot now!"));
    // The sensor's account of the file it closed: the image's length and hash.
    QVERIFY(waitFor([&] { return receivedFirmware().size() == receivedBefore + 1; }));
    QFile sent(image);
    QVERIFY(sent.open(QIODevice::ReadOnly));
    uint32_t hash = 2166136261u;  // FNV-1a, as the emulator reports it
    for (const char byte : sent.readAll()) {
      hash = (hash ^ uint8_t(byte)) * 16777619u;
    }
    QCOMPARE(receivedFirmware().last(), QStringLiteral("%1 bytes, fnv1a %2").arg(size).arg(hash));
  }
};

int main(int argc, char** argv) {
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  DiscoveryWidgetEmulatedTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "zq_discovery_widget_emulated_test.moc"
