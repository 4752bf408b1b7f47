// The view model of one data tab (placeholder until the data path lands): names the sensor
// object the tab belongs to. GUI thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QSettings>

class SensorInterface;

class DataViewModel : public QObject {
  Q_OBJECT

 public:
  explicit DataViewModel(SensorInterface* aSensor) : mSensor(aSensor) {}

  SensorInterface* getSensor() const { return mSensor; }
  void loadSettings(const QSettings*) {}
  void saveSettings(QSettings*) {}
  void modelActivated() {}
  void modelDeactivated() {}
  int getAcquisitionMode() const { return 1; }
  void onPixelSelectionChanged(const QPointF&) {}
  void getProfileIndexRange(int&, int&) {}
  void onProfileViewChanged(const QString&) {}

 signals:
  void printTerminal(const QString& aText);

 private:
  SensorInterface* mSensor;
};
