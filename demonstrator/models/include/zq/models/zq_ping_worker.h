// Runs the ping children of a network scan away from the GUI thread: at most sMaxRunning at a
// time, the rest started in the order given as earlier ones end, each end reported by a signal.
// Threads: thread-bound to the ping thread that NetworkScan owns (moved there after
// construction); ping (reached queued from the GUI thread), the output notifiers and the
// destructor (the thread's last deferred deletion) run on it. No lock: mWaiting and mChildren
// belong to the ping thread alone. Waits: waitpid for a child whose output
// ended (it is exiting), and in the destructor for each running child after SIGKILL; nothing
// here waits for the GUI thread. Children are started with posix_spawn and reaped by pid.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QSocketNotifier;

class PingWorker : public QObject {
  Q_OBJECT

 public:
  // A bound on children and open pipes (four descriptors each), not on the scan's length: two
  // rounds of a 252-host scan, each as long as one unanswered ping.
  static constexpr int sMaxRunning = 128;

  explicit PingWorker(const QString& aProgram);
  // Kills and reaps every child still running; pings not yet started are dropped.
  ~PingWorker() override;

  int running() const { return int(mChildren.size()); }
  int waiting() const { return mWaiting.size(); }

 public slots:
  // Queues ping aAddress -c 3 for every address and starts as many as the bound allows.
  void ping(const QStringList& aAddresses);

 signals:
  // One child ended: aResult is its exit code, -1 when it crashed or never started; aOutput its
  // whole standard output.
  void pingFinished(const QString& aAddress, int aResult, const QByteArray& aOutput);

 private:
  struct SChild {
    pid_t pid = -1;
    QString address;
    QByteArray output;
    std::unique_ptr<QSocketNotifier> notifier;  // on the read end of its output pipe
  };

  void startWaiting();
  void readOutput(int aOutput);

  QString mProgram;
  QStringList mWaiting;             // oldest first
  std::map<int, SChild> mChildren;  // running children by the read end of their output
};
