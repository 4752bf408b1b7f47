// TextFieldIntValidator: the integer validator of the parameter panel's slider fields; a value
// must also be a multiple of the step. Not thread-safe: used by the QML engine on the GUI thread.
#pragma once

#include <QIntValidator>
#include <QVariant>
#include <cstdint>

class TextFieldIntValidator : public QIntValidator {
  Q_OBJECT
  Q_PROPERTY(QVariant stepSize READ getStepSize WRITE setStepSize NOTIFY stepSizeChanged)

 public:
  explicit TextFieldIntValidator(QObject* aParent = nullptr) : QIntValidator(aParent) {}

  // Never changes the text or the cursor position.
  State validate(QString& aInput, int& aPosition) const override;

  QVariant getStepSize() const { return mStep; }
  // A variant that does not convert to an integer leaves the step as it was.
  void setStepSize(const QVariant& aStep);

 signals:
  void stepSizeChanged();

 private:
  int32_t mStep = 1;
};
