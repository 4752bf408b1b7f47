// Finds the hosts of an IPv4 network that answer ping, one child ping process per address,
// and lists the computer's own IPv4 addresses.
// Threads:
// - GUI thread: every public call, the slots and the destructor; mFoundHosts, mFoundCount and
//   mAdapterAddresses are read and written there only (pingResult arrives queued), so they need
//   no lock.
// - Ping thread ("networkScanPing", mPingThread, started by the first ping): the PingWorker and
//   its ping children, which are started there so that starting 252 children never holds up the
//   GUI thread. Addresses reach it queued, results come back queued; the ping thread never waits
//   for the GUI thread.
// - Thread body (run(), started by scan()): only repeats the adapter scan when woken.
// Locks and waits: mMutex with mWaitCondition serve the thread body alone. pingCounts waits on
//   the ping thread (blocking queued call, short: the worker never blocks on the GUI thread). The
//   destructor waits on the thread body (QThread::wait), then ends the ping thread: the worker,
//   deleted there, sends SIGKILL to each running child and reaps it, and the GUI thread waits for
//   the ping thread to end (bounded, then unbounded with a warning: it may not outlive us).
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class PingWorker;

class NetworkScan : public QThread {
  Q_OBJECT

 public:
  struct SPingCounts {
    int running = 0;
    int waiting = 0;
  };

  NetworkScan() = default;
  // Ends the thread body and the ping thread; running ping children are killed and reaped.
  ~NetworkScan() override;

  // Pings id.253 down to id.2 (a "." is appended when missing); stops at the first address
  // that is no IPv4 address. Returns at once: the pings run on the ping thread.
  void pingNetworkID(const QString& aIdAddress);
  // The found host at aIndex, or an empty text.
  QString getAddress(int aIndex) const;
  QStringList getAddresses() const;
  void scan();
  // The ping children running now and the addresses waiting for one (asks the ping thread).
  SPingCounts pingCounts() const;

 signals:
  void hostFound(const QString& aAddress, int aHostAmount = 0);

 protected:
  void run() override;

 private slots:
  void scanAdapters();
  void pingAddress(const QString& aAddress);
  void pingResult(const QString& aAddress, int aResult, const QByteArray& aOutput);

 private:
  // Hands the addresses to the ping thread, starting it first when needed.
  void pingAddresses(const QStringList& aAddresses);

  QMutex mMutex;  // held by the thread body during the adapter scan and the wait
  QWaitCondition mWaitCondition;
  bool mStop = false;
  QStringList mAdapterAddresses;
  QStringList mFoundHosts;
  int mFoundCount = 0;
  QThread mPingThread;
  PingWorker* mPingWorker = nullptr;  // lives on mPingThread, deleted there when it ends
};
