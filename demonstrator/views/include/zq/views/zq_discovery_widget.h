// The device list page (placeholder until the device list lands): lists the sensor records
// it is given and asks for a connection on a double click. GUI thread only.
#pragma once

#include <QPair>
#include <QSettings>
#include <QString>
#include <QTreeWidget>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "zq/models/zq_sensor_info.h"

class DiscoveryWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DiscoveryWidget(QWidget* aParent = nullptr);

  void onAdminMode(bool) {}
  void setSensorMode(bool) {}
  void load(const QSettings*) {}
  void save(QVector<QPair<QString, QVariant>>&) {}
  int sensorCount() const;

 public slots:
  void clearDeviceList();
  void addSensor(SSensorInfo aSensor);

 signals:
  void deviceSetAddressSignal(QString aAddress, int aPort, QString aNewAddress, int aNewPort);
  void deviceConnectSignal(const QString& aAddress, const QString& aPort, const QString& aName,
                           const QString& aUser, const QString& aPassword,
                           const QString& aFilename);
  void updateFirmwareSignal(QString aAddress, QString aPort);

 private:
  QTreeWidget* mTree;
};
