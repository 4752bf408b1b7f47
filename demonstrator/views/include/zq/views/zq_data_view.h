// One data tab (placeholder until the data view lands): owns the tab's view model and closes
// the tab when the disconnect command reaches the current tab. GUI thread only.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

class DataViewModel;
class MainViewControls;

class DataView : public QWidget {
  Q_OBJECT

 public:
  enum ESaveFileType {
    SaveFileDefault = 0,
    SaveFileImage = 1,
    SaveFilePointCloud = 2,
    SaveFileParameters = 3
  };

  DataView(DataViewModel* aModel, MainViewControls* aControls, QWidget* aParent);
  ~DataView() override;

  DataViewModel* getModel() const { return mModel; }
  void loadSettings(const QSettings*) {}
  void saveSettings(QVector<QPair<QString, QVariant>>&) {}
  void setDarkTheme(bool) {}
  void setAutoScaling(bool) {}
  bool openFile(const QString& aFilename, bool aAddRecent);
  void onSaveFile(const DataView::ESaveFileType&) {}
  void onSensorConnected(QString aAddress, int aPort);

 public slots:
  void onResetZoom() {}
  void onDisconnect();

 signals:
  void disconnected();
  void terminalPrint(const QString& aText);

 private:
  DataViewModel* mModel;
  MainViewControls* mControls;
};
