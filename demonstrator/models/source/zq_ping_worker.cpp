#include "zq/models/zq_ping_worker.h"

#include <QProcess>

namespace {
constexpr int sReapMs = 5000;  // a killed child ends at once; the bound guards a stuck kernel
}

PingWorker::PingWorker(const QString& aProgram) : mProgram(aProgram) {}

PingWorker::~PingWorker() {
  mWaiting.clear();
  for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Ending the scan is no answer: nothing is reported and nothing new starts.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      if (!process->waitForFinished(sReapMs)) {
        qWarning("PingWorker: ping %lld did not end", static_cast<long long>(process->processId()));
      }
    }
  }
}

void PingWorker::ping(const QStringList& aAddresses) {
  mWaiting += aAddresses;
  startWaiting();
}

void PingWorker::startWaiting() {
  // A child that fails inside start() finishes from within this loop, which goes on by itself.
  if (mStarting) {
    return;
  }
  mStarting = true;
  while (mRunning < sMaxRunning && !mWaiting.isEmpty()) {
    auto* process = new QProcess(this);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int aExitCode, QProcess::ExitStatus aStatus) {
              finish(process, aStatus == QProcess::NormalExit ? aExitCode : -1);
            });
    // A child that never started never finishes: it ends here instead.
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError aError) {
              if (aError == QProcess::FailedToStart) {
                finish(process, -1);
              }
            });
    ++mRunning;
    process->start(mProgram, {mWaiting.takeFirst(), QStringLiteral("-c"), QStringLiteral("3")},
                   QIODevice::ReadWrite);
  }
  mStarting = false;
}

void PingWorker::finish(QProcess* aProcess, int aResult) {
  aProcess->disconnect(this);
  // A scan of 252 hosts would otherwise keep 252 finished children until the scan ends.
  aProcess->deleteLater();
  --mRunning;
  emit pingFinished(aProcess->arguments().value(0), aResult,
                    aResult == 0 ? aProcess->readAllStandardOutput() : QByteArray());
  startWaiting();
}
