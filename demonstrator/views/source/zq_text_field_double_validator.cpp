/*
 * Judges text while it is typed: Invalid refuses the edit, Intermediate lets typing go on, and
 * Acceptable needs a value within the range and on the step.
 */
#include "zq/views/zq_text_field_double_validator.h"

#include <cmath>

QValidator::State TextFieldDoubleValidator::validate(QString& aInput, int&) const {
  if (aInput.isEmpty() || aInput == QLatin1String("-")) {
    return Intermediate;
  }
  const int point = aInput.indexOf(locale().decimalPoint());
  // For "1.25", 4 - 1 - 1 gives two digits after the point.
  if (point >= 0 && aInput.size() - point - 1 > decimals()) {
    return Invalid;
  }
  bool ok = false;
  const double value = locale().toDouble(aInput, &ok);
  if (!ok || value > top()) {
    return Invalid;
  }
  // Not refused, as more digits may follow: with a bottom of 10, "1" can still become "12".
  if (value < bottom()) {
    return Intermediate;
  }
  if (mStep == 0.0) {
    return Acceptable;
  }
  // Only a quotient just above a whole number passes: one just below it (0.3 / 0.1 gives
  // 2.9999999999999996) stays Intermediate.
  const double quotient = value / mStep;
  return quotient - std::floor(quotient) < std::pow(10.0, -decimals()) ? Acceptable : Intermediate;
}

void TextFieldDoubleValidator::setStepSize(const QVariant& aStep) {
  bool ok = false;
  const double step = aStep.toDouble(&ok);
  if (!ok) {
    return;
  }
  mStep = step;
  emit stepSizeChanged();
}
