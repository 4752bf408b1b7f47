// TextFieldDoubleValidator: the decimal validator of the parameter panel's slider fields; a value
// must also be a whole multiple of the step. Not thread-safe: used by the QML engine on the GUI
// thread.
#pragma once

#include <QDoubleValidator>
#include <QVariant>

class TextFieldDoubleValidator : public QDoubleValidator {
  Q_OBJECT
  Q_PROPERTY(QVariant stepSize READ getStepSize WRITE setStepSize NOTIFY stepSizeChanged)

 public:
  explicit TextFieldDoubleValidator(QObject* aParent = nullptr) : QDoubleValidator(aParent) {}

  // Never changes the text or the cursor position.
  State validate(QString& aInput, int& aPosition) const override;

  QVariant getStepSize() const { return mStep; }
  // A variant that does not convert to a double leaves the step as it was.
  void setStepSize(const QVariant& aStep);

 signals:
  void stepSizeChanged();

 private:
  double mStep = 1.0;
};
