#include "zq/views/zq_text_field_int_validator.h"

QValidator::State TextFieldIntValidator::validate(QString& aInput, int&) const {
  if (aInput.isEmpty() || aInput == QLatin1String("-")) {
    return Intermediate;
  }
  bool ok = false;
  const int value = locale().toInt(aInput, &ok);
  if (!ok || value > top()) {
    return Invalid;
  }
  if (value < bottom()) {
    return Intermediate;
  }
  // The value itself must be a multiple of the step, not its distance from the bottom.
  return mStep == 0 || value % mStep == 0 ? Acceptable : Intermediate;
}

void TextFieldIntValidator::setStepSize(const QVariant& aStep) {
  bool ok = false;
  const int step = aStep.toInt(&ok);
  if (!ok) {
    return;
  }
  mStep = step;
  emit stepSizeChanged();
}
