// The slider fields' validators: what a typed text is while the user types it.

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "zq/views/zq_text_field_double_validator.h"
#include "zq/views/zq_text_field_int_validator.h"

// Lets the enum travel in a QVariant, as the "state" columns and QFETCH require.
Q_DECLARE_METATYPE(QValidator::State)

namespace {

// The state of aInput; validating never changes the text or the cursor.
void expectState(const QValidator& aValidator, const QString& aInput, QValidator::State aState) {
  // validate takes both arguments by non-const reference and could edit them, so copies go in and
  // are compared with the input afterwards.
  QString text = aInput;
  int position = text.size();
  // A failed QCOMPARE returns from this helper only, not from the calling slot; both callers
  // therefore make it their last statement.
  QCOMPARE(aValidator.validate(text, position), aState);
  QCOMPARE(text, aInput);
  QCOMPARE(position, aInput.size());
}

}  // namespace

class TextFieldValidatorsTest : public QObject {
  Q_OBJECT

 private slots:
  // Fixes the decimal point as "." before the validators are created; under a locale with a
  // decimal comma, "1.5" would not read as one and a half.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }

  void anIntegerMustLieInTheRangeAndDivideByTheStep_data() {
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::addColumn<QVariant>("step");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");
    const auto add = [](const char* aName, int aBottom, int aTop, QVariant aStep, QString aInput,
                        QValidator::State aState) {
      QTest::newRow(aName) << aBottom << aTop << aStep << aInput << aState;
    };
    add("empty", 10, 100, 5, "", QValidator::Intermediate);
    add("a lone minus", 10, 100, 5, "-", QValidator::Intermediate);
    // Too small is only unfinished, since 7 can still grow into 70 or 75.
    add("below the bottom", 10, 100, 5, "7", QValidator::Intermediate);
    add("not a multiple of the step", 10, 100, 5, "12", QValidator::Intermediate);
    add("a multiple", 10, 100, 5, "15", QValidator::Acceptable);
    add("the top", 10, 100, 5, "100", QValidator::Acceptable);
    // Multiples are counted from zero, not from the bottom: 12 leaves 2 when divided by 5, so the
    // first acceptable value in this range is 15.
    add("the bottom, itself no multiple", 12, 100, 5, "12", QValidator::Intermediate);
    // 105 is a multiple of 5, so it is the range that refuses it; no further digit could bring it
    // back.
    add("above the top", 10, 100, 5, "105", QValidator::Invalid);
    add("letters", 10, 100, 5, "abc", QValidator::Invalid);
    add("a fraction", 10, 100, 5, "1.5", QValidator::Invalid);
    add("negative multiple", -100, 100, 5, "-15", QValidator::Acceptable);
    add("negative, no multiple", -100, 100, 5, "-12", QValidator::Intermediate);
    // A step of 0 switches the multiple check off, so the range alone decides in these three rows.
    add("step 0, bottom", 10, 100, 0, "10", QValidator::Acceptable);
    add("step 0, any value", 10, 100, 0, "37", QValidator::Acceptable);
    add("step 0, top", 10, 100, 0, "100", QValidator::Acceptable);
    // The text "4" converts to the number 4, and 16 is a multiple of it.
    add("step as text", 10, 100, "4", "16", QValidator::Acceptable);
    add("a step that does not convert keeps 1", 10, 100, "many", "13", QValidator::Acceptable);
  }
  void anIntegerMustLieInTheRangeAndDivideByTheStep() {
    QFETCH(int, bottom);
    QFETCH(int, top);
    QFETCH(QVariant, step);
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);
    // A new validator for each row: a step that does not convert then leaves the default 1 in
    // force, not the step of the row before.
    TextFieldIntValidator validator;
    validator.setRange(bottom, top);
    validator.setStepSize(step);
    expectState(validator, input, state);
  }

  void aDecimalMustKeepItsDecimalsAndBeAWholeMultipleOfTheStep_data() {
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QVariant>("step");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");
    // The parameter types turn literals such as -10 into double; QTest checks the type of each
    // streamed value against its column, and an int would not match.
    const auto add = [](const char* aName, double aBottom, double aTop, int aDecimals,
                        QVariant aStep, QString aInput, QValidator::State aState) {
      QTest::newRow(aName) << aBottom << aTop << aDecimals << aStep << aInput << aState;
    };
    add("empty", -10, 10, 2, 0.5, "", QValidator::Intermediate);
    add("a lone minus", -10, 10, 2, 0.5, "-", QValidator::Intermediate);
    add("a multiple of 0.5", -10, 10, 2, 0.5, "1.5", QValidator::Acceptable);
    add("a negative multiple of 0.5", -10, 10, 2, 0.5, "-1.5", QValidator::Acceptable);
    // 1.25 / 0.5 is 2.5, not a whole number, while 1.5 / 0.5 above gives 3.
    add("between multiples", -10, 10, 2, 0.5, "1.25", QValidator::Intermediate);
    add("negative, between multiples", -10, 10, 2, 0.5, "-1.25", QValidator::Intermediate);
    // 0.3 / 0.1 is 2.9999999999999996: only a quotient a little above a whole number passes
    // the tolerance of 10^-decimals, one a little below it does not.
    add("0.3 in steps of 0.1", -10, 10, 5, 0.1, "0.3", QValidator::Intermediate);
    add("0.2 in steps of 0.1", -10, 10, 5, 0.1, "0.2", QValidator::Acceptable);
    add("too many decimals, in range", -10, 10, 5, 0, "1.123456", QValidator::Invalid);
    // Being below the bottom alone would give Intermediate, as the "4" further down does; the
    // sixth decimal makes it Invalid, so the excess decimals take precedence over the range.
    add("too many decimals, out of range", 5, 10, 5, 0, "1.123456", QValidator::Invalid);
    add("all the decimals, step 0", -10, 10, 5, 0, "1.12345", QValidator::Acceptable);
    add("above the top", -10, 10, 2, 0, "10.5", QValidator::Invalid);
    add("below the bottom", 5, 10, 2, 0, "4", QValidator::Intermediate);
    add("letters", -10, 10, 2, 0, "x1", QValidator::Invalid);
    // With the step still at 1, 1.5 lies between two multiples.
    add("a step that does not convert keeps 1", -10, 10, 2, "half", "1.5",
        QValidator::Intermediate);
  }
  void aDecimalMustKeepItsDecimalsAndBeAWholeMultipleOfTheStep() {
    QFETCH(double, bottom);
    QFETCH(double, top);
    QFETCH(int, decimals);
    QFETCH(QVariant, step);
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);
    TextFieldDoubleValidator validator;
    // QDoubleValidator starts in scientific notation, which would also admit exponents.
    validator.setNotation(QDoubleValidator::StandardNotation);
    validator.setRange(bottom, top, decimals);
    validator.setStepSize(step);
    expectState(validator, input, state);
  }

  // The fields bind the step: every write that converts is announced, an equal one too.
  void aConvertibleStepIsStoredAndAnnouncedEvenWhenEqual() {
    TextFieldIntValidator integer;
    TextFieldDoubleValidator decimal;
    QSignalSpy integerChanges(&integer, &TextFieldIntValidator::stepSizeChanged);
    QSignalSpy decimalChanges(&decimal, &TextFieldDoubleValidator::stepSizeChanged);
    // Both steps start at 1, one held as an int and the other as a double.
    QCOMPARE(integer.getStepSize(), QVariant(1));
    QCOMPARE(decimal.getStepSize(), QVariant(1.0));
    integer.setStepSize(1);
    decimal.setStepSize(1.0);
    QCOMPARE(integerChanges.count(), 1);
    QCOMPARE(decimalChanges.count(), 1);
    // Neither an empty QVariant nor "x" converts to a number, so the write is dropped without a
    // signal and the counts stay at 1.
    integer.setStepSize(QVariant());
    decimal.setStepSize(QStringLiteral("x"));
    QCOMPARE(integerChanges.count(), 1);
    QCOMPARE(decimalChanges.count(), 1);
    integer.setStepSize(2.0);
    decimal.setStepSize(QStringLiteral("0.25"));
    // The step was written as the double 2.0; the type is checked separately because toInt would
    // give 2 for a stored double too.
    QCOMPARE(integer.getStepSize().type(), QVariant::Int);
    QCOMPARE(integer.getStepSize().toInt(), 2);
    QCOMPARE(decimal.getStepSize().toDouble(), 0.25);
  }
};

// Validators are no widgets, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TextFieldValidatorsTest)

#include "zq_text_field_validators_test.moc"
