// Runs the ping children of a network scan away from the GUI thread: at most sMaxRunning at a
// time, the rest started in the order given as earlier ones end, each end reported by a signal.
// Threads: thread-bound to the ping thread that NetworkScan owns (moved there after
// construction); ping, cancel and the destructor run on it, the first two reached queued from the
// GUI thread, the destructor as the thread's last deferred deletion. No lock: mWaiting, mRunning
// and the children belong to the ping thread alone. Waits: the destructor on each running child
// (killed, then QProcess::waitForFinished, bounded); nothing here waits for the GUI thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

class PingWorker : public QObject {
  Q_OBJECT

 public:
  // A bound on children and open pipes (four descriptors each), not on the scan's length: two
  // rounds of a 252-host scan, each as long as one unanswered ping.
  static constexpr int sMaxRunning = 128;

  explicit PingWorker(const QString& aProgram);
  // Kills and reaps every child still running; pings not yet started are dropped.
  ~PingWorker() override;

  int running() const { return mRunning; }
  int waiting() const { return mWaiting.size(); }

 public slots:
  // Queues ping aAddress -c 3 for every address and starts as many as the bound allows.
  void ping(const QStringList& aAddresses);

 signals:
  // One child ended: aResult is its exit code, -1 when it crashed or never started; aOutput its
  // whole standard output.
  void pingFinished(const QString& aAddress, int aResult, const QByteArray& aOutput);

 private:
  void startWaiting();
  void finish(QProcess* aProcess, int aResult);

  QString mProgram;
  QStringList mWaiting;  // oldest first
  int mRunning = 0;      // children started and not yet finished
  bool mStarting = false;
};
