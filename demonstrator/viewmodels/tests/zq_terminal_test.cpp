/*
 * Checks what a Terminal shows after print and write, when it empties itself, and how it slides
 * open and shut. Each test builds its own Terminal, so their order does not matter. The slide is
 * animated, so its test polls through waitFor.
 */
#include "zq/viewmodels/zq_terminal.h"

#include <QRegularExpression>
#include <QTest>

#include "zq/demonstrator_test/zq_gui_test.h"

using zq::demonstrator_test::waitFor;

class TerminalTest : public QObject {
  Q_OBJECT

 private slots:
  void aLineIsTheLocalTimeTwoBlanksAndTheText() {
    Terminal terminal;
    terminal.print(QStringLiteral("hello"), true);
    const QString text = terminal.toPlainText();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:  hello$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY(terminal.isReadOnly());
  }

  // The limit is tested before printing: the 201st line finds 200 and stays, the next text finds
  // 201 and clears them.
  void aPanelAbove200LinesIsEmptiedBeforeTheNextText() {
    Terminal terminal;
    for (int line = 1; line <= 201; ++line) {
      terminal.print(QString::number(line), false);
    }
    QCOMPARE(terminal.blockCount(), 201);
    terminal.print(QStringLiteral("fresh"), false);
    QCOMPARE(terminal.blockCount(), 1);
    QVERIFY(terminal.toPlainText().endsWith(QStringLiteral(":  fresh")));
  }

  void writeStopsAtTheFirstZeroByte() {
    Terminal terminal;
    // The explicit length 7 keeps the bytes behind the zero in the array.
    terminal.write(QByteArray("abc\0def", 7), false);
    QVERIFY(terminal.toPlainText().endsWith(QStringLiteral(":  abc")));
  }

  void theSlideOpensToItsHeightAndTwoTogglesEndHidden() {
    Terminal terminal;
    terminal.resize(400, 300);
    terminal.hide();
    terminal.onWidgetToggle(40);
    QVERIFY(waitFor([&] { return terminal.isVisible() && terminal.maximumHeight() == 300; }));
    // From open, three toggles mean shut, open, shut.
    terminal.onWidgetToggle(40);
    terminal.onWidgetToggle(40);
    terminal.onWidgetToggle(40);
    QVERIFY(waitFor([&] { return !terminal.isVisible() && terminal.maximumHeight() == 0; }));
    QVERIFY(!terminal.isExpanded());
    terminal.onWidgetHeightChange(QVariant());
    QVERIFY(!terminal.isVisible());
  }
};

QTEST_MAIN(TerminalTest)
#include "zq_terminal_test.moc"
