// ParameterPanel: the QQuickWidget that shows one sensor's DataContainer in the QML parameter
// panel (context objects "mainWindow" and "dataContainer"). GUI thread only: the QML engine and
// the container's signals live there.
#pragma once

#include <QObject>
#include <QQuickWidget>

class DataContainer;

class ParameterPanel : public QQuickWidget {
  Q_OBJECT

 public:
  // aMainWindow answers what the panel asks of its host: the properties quickWidgetWidth and
  // quickWidgetHeight, the calls isDarkThemeActive() and isQtLegacyMode(). Both objects are
  // borrowed and must outlive the panel.
  ParameterPanel(QObject* aMainWindow, DataContainer* aContainer, QWidget* aParent = nullptr);
  ~ParameterPanel() override;

  // The panel's numeric fields' validators as QML types ("TextFieldIntValidator 1.0",
  // "TextFieldDoubleValidator 1.0"); repeating it is harmless.
  static void registerValidators();
  // The compiled-in QML files (collection "zq_qml"); repeating it is harmless.
  static void registerResources();
};
