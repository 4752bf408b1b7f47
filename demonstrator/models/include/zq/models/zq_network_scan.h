// Probes the hosts of a network with ping (placeholder until the network scan lands).
// Thread-bound: created and used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

class NetworkScan : public QObject {
  Q_OBJECT

 public:
  NetworkScan() = default;

  void pingNetworkID(const QString& aIdAddress);

 signals:
  void hostFound(const QString& aHostAddress, int aHostAmount);
};
