// Finds the hosts of an IPv4 network that answer ping, one child ping process per address,
// and lists the computer's own IPv4 addresses.
// Threads: the scan runs on the GUI thread, its answers arrive through its event loop; the
// thread body (started by scan()) only repeats the adapter scan when woken.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class NetworkScan : public QThread {
  Q_OBJECT

 public:
  NetworkScan() = default;
  // Ends the thread body; running ping children are ended with the object.
  ~NetworkScan() override;

  // Pings id.253 down to id.2 (a "." is appended when missing); stops at the first address
  // that is no IPv4 address.
  void pingNetworkID(const QString& aIdAddress);
  // The found host at aIndex, or an empty text.
  QString getAddress(int aIndex) const;
  QStringList getAddresses() const;
  void scan();

 signals:
  void hostFound(const QString& aAddress, int aHostAmount = 0);

 protected:
  void run() override;

 private slots:
  void scanAdapters();
  void pingAddress(const QString& aAddress);
  void pingResult(int aResult);

 private:
  QMutex mMutex;  // held by the thread body during the adapter scan and the wait
  QWaitCondition mWaitCondition;
  bool mStop = false;
  QStringList mAdapterAddresses;
  QStringList mFoundHosts;
  int mFoundCount = 0;
};
