/*
 * Drives SetupDialog through its own calls: showDialog builds a row for each pair of key and text,
 * and getParameters reads the rows back in list order. The words in a key decide whether its row
 * gets a picker button, a switch or a plain line edit, and the tests find buttons and check boxes
 * by the key as object name. Each test makes its own dialog, so no rows carry over. File pickers
 * are modal, so their answer is arranged before the mouse press that opens them.
 */
#include "zq/views/zq_setup_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zq/demonstrator_test/zq_gui_test.h"

using namespace zq::demonstrator_test;

using Parameters = QVector<QPair<QString, QString>>;

class SetupDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void theWordsOfAKeyPickTheRowKind_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "Export folder"
                            << "picker";
    QTest::newRow("file") << "Calibration file"
                          << "picker";
    QTest::newRow("path") << "Output path"
                          << "picker";
    // Letters are matched, not whole words: "Profile" contains "file".
    QTest::newRow("'file' inside a word") << "Profile count"
                                          << "picker";
    // Both "file" and "set" occur in this key, and the picker takes precedence over the switch.
    QTest::newRow("pickers before switches") << "File settings"
                                             << "picker";
    QTest::newRow("'set' inside a word") << "Reset counter"
                                         << "switch";
    QTest::newRow("offset") << "Offset"
                            << "switch";
    QTest::newRow("network id") << "Network id (e.g. 192.168.178.)"
                                << "plain";
  }
  void theWordsOfAKeyPickTheRowKind() {
    QFETCH(QString, key);
    QFETCH(QString, kind);
    SetupDialog dialog(nullptr);
    dialog.showDialog(Parameters{{key, QStringLiteral("value")}});
    QVERIFY(dialog.isVisible());
    const bool picker = dialog.findChild<QPushButton*>(key) != nullptr;
    const bool toggle = dialog.findChild<QCheckBox*>(key) != nullptr;
    // A plain row must fail both searches, so these two comparisons cover the third kind as well.
    QCOMPARE(kind == QLatin1String("picker"), picker);
    QCOMPARE(kind == QLatin1String("switch"), toggle);
    Parameters back;
    QVERIFY(dialog.getParameters(back));
    // An untouched row returns its text as it came, even a switch, for which "value" means neither
    // on nor off.
    QCOMPARE(back, (Parameters{{key, QStringLiteral("value")}}));
  }

  void aSwitchStartsFromTheTextAndWritesLowerCase() {
    SetupDialog dialog(nullptr);
    dialog.showDialog(Parameters{{QStringLiteral("Activate A"), QStringLiteral("TRUE")},
                                 {QStringLiteral("Activate B"), QStringLiteral("untrue")},
                                 {QStringLiteral("Activate C"), QStringLiteral("yes")}});
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("Activate A"))->isChecked());
    // "untrue" counts as on because it contains "true"; case does not matter either, as "TRUE"
    // shows.
    QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("Activate B"))->isChecked());
    auto* third = dialog.findChild<QCheckBox*>(QStringLiteral("Activate C"));
    QVERIFY(!third->isChecked());
    third->setChecked(true);
    dialog.findChild<QCheckBox*>(QStringLiteral("Activate A"))->setChecked(false);
    Parameters back;
    dialog.getParameters(back);
    QCOMPARE(back.at(0).second, QStringLiteral("false"));
    // This switch was never toggled, so its odd text survives; the two toggled rows are rewritten
    // as "false" and "true".
    QCOMPARE(back.at(1).second, QStringLiteral("untrue"));
    QCOMPARE(back.at(2).second, QStringLiteral("true"));
  }

  void aFolderPickerWritesTheChosenFolderAndACancelEmptiesTheRow() {
    QTemporaryDir folder;
    SetupDialog dialog(nullptr);
    dialog.showDialog(Parameters{{QStringLiteral("Export folder"), QStringLiteral("/old")}});
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("Export folder"));
    bool answered = false;
    bool foldersOnly = false;
    answerModal<QFileDialog>(
        [&](QFileDialog* aPicker) {
          foldersOnly = aPicker->testOption(QFileDialog::ShowDirsOnly);
          // In a folder picker, OK with nothing selected takes the folder shown.
          aPicker->setDirectory(folder.path());
          // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
          QMetaObject::invokeMethod(aPicker, "accept");
        },
        10000, &answered);
    QTest::mousePress(button, Qt::LeftButton);  // the picker opens on the press
    QVERIFY(answered);
    QVERIFY(foldersOnly);
    Parameters back;
    dialog.getParameters(back);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link or be spelled differently.
    QCOMPARE(QFileInfo(back.at(0).second).canonicalFilePath(),
             QFileInfo(folder.path()).canonicalFilePath());
    QTest::mouseRelease(button, Qt::LeftButton);

    answerModal<QFileDialog>([](QFileDialog* aPicker) { aPicker->reject(); });
    QTest::mousePress(button, Qt::LeftButton);
    dialog.getParameters(back);
    // The row held the folder chosen above, so this shows that a cancel clears it and does not
    // restore the earlier text.
    QCOMPARE(back.at(0).second, QString());
    QTest::mouseRelease(button, Qt::LeftButton);
  }

  void anEmptyListKeepsTheRowsAndOkIsReported() {
    SetupDialog dialog(nullptr);
    Parameters back;
    dialog.getParameters(back);
    QVERIFY(back.isEmpty());
    dialog.showDialog(
        Parameters{{QStringLiteral("Network id (e.g. 192.168.178.)"), QStringLiteral("10.77.0.")}});
    // An empty list must not remove the row built by the call before it.
    dialog.showDialog(Parameters{});
    dialog.getParameters(back);
    QCOMPARE(back.size(), 1);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.findChild<QLineEdit*>()->setText(QStringLiteral("10.88.0."));
    dialog.accept();
    QCOMPARE(accepted.count(), 1);
    dialog.getParameters(back);
    QCOMPARE(back.at(0).second, QStringLiteral("10.88.0."));
  }
};

// The dialog has widgets, so the test needs the QApplication that QTEST_MAIN creates.
QTEST_MAIN(SetupDialogTest)
#include "zq_setup_dialog_test.moc"
