#include "zq/log_writers/zq_log_telnet_writer.h"

#include "zq/base/zq_string_helper.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/log_writers/zq_log_console_writer.h"

namespace zq {

struct CLogTelnetWriter::SClient {
  CMutex mMutex;
  std::string mQueued;    // lines not yet handed to the connection
  std::string mInFlight;  // the bytes of the send under way
  bool mSending = false;
  bool mFailed = false;
  // Read only to see the hang-up; whatever the client types is dropped.
  unsigned char mReceived[64] = {};
  // Declared last, destroyed first: its send task may still complete into the members above.
  std::unique_ptr<CTcpClient> mConnection;
};

CLogTelnetWriter::CLogTelnetWriter() { setDefaultStyles(); }

CLogTelnetWriter::~CLogTelnetWriter() {
  stopListener();
  destroyClients();
  mDropReportTask.reset();
}

void CLogTelnetWriter::stopListener() {
  // Stopped before it is released: its accept callback re-arms through mListener, and stop
  // waits for a callback in progress.
  if (mListener != nullptr) (void)mListener->stop();  // never fails
  mListener.reset();
}

void CLogTelnetWriter::setDefaultStyles() {
  // The console writer's defaults, so that both show a level alike.
  const CLogConsoleWriter console(nullptr);
  for (int level = ELogLevel::Trace; level < ELogLevel::NumberOfLevels; ++level) {
    mStyles[level] = console.getStyle(static_cast<ELogLevel::EValue>(level));
  }
}

void CLogTelnetWriter::setStyle(ELogLevel level, const AConsole::SFontStyle& style) {
  const int value = level.getValue();
  if (value < ELogLevel::Trace || value >= ELogLevel::NumberOfLevels) return;
  mStyles[value] = style;
}

void CLogTelnetWriter::writeStyleSequence(std::ostream& out, const AConsole::SFontStyle& style) {
  out << '\x1b' << '[';
  AConsole::printOptionBitAnsiCodes(out, style.mOptions);
  out << ';' << AConsole::sColorCodes[style.mColor.getValue()] << 'm';
}

void CLogTelnetWriter::reset(const SSettings& settings) {
  stopListener();
  destroyClients();
  mSettings = settings;
  setDefaultStyles();
}

TStatus CLogTelnetWriter::listen() {
  if (mSettings.mPort == 0 || mSettings.mMaxClients == 0) return StatusInvalidArgument;
  return initializeTcpListener();
}

TStatus CLogTelnetWriter::init(const SSettings& settings) {
  reset(settings);
  return listen();
}

TStatus CLogTelnetWriter::init(const CTelnetWriterConfig& config) {
  const TStatus status = ALogWriter::init(config);
  if (ZQ_FAILED(status)) return status;
  SSettings settings;
  settings.mPort = config.mPort;
  settings.mWaitForFirstConnection = config.mWaitForFirstConnection;
  settings.mMaxClients = config.mMaxClients;
  if (!config.mBindAddress.empty()) {
    CIpEndPoint bind;
    if (ZQ_FAILED(bind.setIpAddress(config.mBindAddress.c_str()))) return StatusInvalidArgument;
    settings.mBindAddress = bind.mIpAddress;
  }
  reset(settings);
  STerminalLogLevelConfig::applyStyles(config.mOutput, *this);
  return listen();
}

TStatus CLogTelnetWriter::initializeTcpListener() {
  if (mListener != nullptr) return StatusWrongState;
  if (mSettings.mPort == 0) return StatusInvalidArgument;
  if (mDropReportTask == nullptr) mDropReportTask = std::make_unique<CDropReportTask>(*this);
  mListener = std::make_unique<CTcpListener>();
  const TStatus started =
      mListener->start(CIpEndPoint(mSettings.mBindAddress, mSettings.mPort), 16);
  if (ZQ_FAILED(started)) return started;
  const TStatus armed = mListener->beginAccept(&CLogTelnetWriter::onConnected, this);
  if (ZQ_SUCCEEDED(armed) && mSettings.mWaitForFirstConnection) mFirstConnectionEvent.wait();
  return armed;
}

void CLogTelnetWriter::onConnected(CAsyncResult* result) {
  auto* writer = static_cast<CLogTelnetWriter*>(result->getUserData());
  std::unique_ptr<ASocket> socket;
  const TStatus status = CTcpListener::endAccept(result, socket);
  if (ZQ_SUCCEEDED(status)) writer->accept(std::move(socket));
  // Whatever became of this connection, the next one is accepted.
  // A refusal (no socket after a stop, or the selector refusing) ends the accepting; a log
  // writer has no log to tell it to.
  (void)writer->mListener->beginAccept(&CLogTelnetWriter::onConnected, writer);
}

void CLogTelnetWriter::accept(std::unique_ptr<ASocket> socket) {
  {
    CMutexGuard<CMutex> guard(mClientsLock);
    if (!mFirstConnectionSeen) {
      mFirstConnectionSeen = true;
      mFirstConnectionEvent.fire();
    }
  }
  if (socket == nullptr) return;
  auto client = std::make_unique<SClient>();
  client->mConnection = std::make_unique<CTcpClient>(std::move(socket));
  if (ZQ_FAILED(client->mConnection->initialize())) return;
  CMutexGuard<CMutex> guard(mClientsLock);
  reapClosedClients();
  // Beyond the limit the connection is closed at once.
  if (mClients.size() >= mSettings.mMaxClients) return;
  if (ZQ_FAILED(startReceive(*client))) return;
  mClients.push_back(std::move(client));
}

TStatus CLogTelnetWriter::startReceive(SClient& client) {
  return client.mConnection->beginReceive(
      client.mReceived, sizeof(client.mReceived),
      [&client](CAsyncResult* result) {
        TStatus status = StatusUnknownError;
        unsigned received = 0;
        // The outcome is in status, left failed for an unusable result.
        (void)CTcpClient::endReceive(result, status, received);
        // Zero bytes: the client hung up. Its slot is freed by the next accept or line.
        if (ZQ_SUCCEEDED(status) && received != 0 && ZQ_SUCCEEDED(startReceive(client))) return;
        CMutexGuard<CMutex> guard(client.mMutex);
        client.mFailed = true;
      },
      nullptr);
}

void CLogTelnetWriter::reapClosedClients() {
  for (auto it = mClients.begin(); it != mClients.end();) {
    bool failed = false;
    {
      CMutexGuard<CMutex> guard((*it)->mMutex);
      failed = (*it)->mFailed;
    }
    it = failed ? mClients.erase(it) : it + 1;
  }
}

size_t CLogTelnetWriter::getClientCount() const {
  CMutexGuard<CMutex> guard(mClientsLock);
  size_t live = 0;
  for (const auto& client : mClients) {
    CMutexGuard<CMutex> clientGuard(client->mMutex);
    if (!client->mFailed) ++live;
  }
  return live;
}

void CLogTelnetWriter::destroyClients() {
  CMutexGuard<CMutex> guard(mClientsLock);
  mClients.clear();
}

CLogTelnetWriter::EQueueResult CLogTelnetWriter::queueLine(SClient& client,
                                                           const std::string& line) {
  {
    CMutexGuard<CMutex> guard(client.mMutex);
    if (client.mFailed) return EQueueResult::Failed;
    if (client.mQueued.size() + line.size() > mSettings.mMaxQueuedBytes) {
      client.mFailed = true;
      return EQueueResult::Overflowed;
    }
    client.mQueued += line;
    if (client.mSending) return EQueueResult::Queued;
    client.mInFlight.swap(client.mQueued);
    client.mQueued.clear();
    client.mSending = true;
  }
  startSend(client);
  return EQueueResult::Queued;
}

void CLogTelnetWriter::startSend(SClient& client) {
  // mInFlight is owned by the send from here until its completion.
  const TStatus begun = client.mConnection->beginSend(
      client.mInFlight.data(), static_cast<unsigned>(client.mInFlight.size()),
      [&client](CAsyncResult* result) {
        TStatus status = StatusUnknownError;
        unsigned sent = 0;
        // The outcome is in status, left failed for an unusable result.
        (void)CTcpClient::endSend(result, status, sent);
        {
          CMutexGuard<CMutex> guard(client.mMutex);
          if (ZQ_FAILED(status)) {
            client.mFailed = true;
            client.mSending = false;
            return;
          }
          client.mInFlight.clear();
          if (client.mQueued.empty()) {
            client.mSending = false;
            return;
          }
          client.mInFlight.swap(client.mQueued);
        }
        startSend(client);
      },
      nullptr);
  if (ZQ_FAILED(begun)) {
    CMutexGuard<CMutex> guard(client.mMutex);
    client.mFailed = true;
    client.mSending = false;
  }
}

TStatus CLogTelnetWriter::writeLine(const SLogRecordHeader& header, std::stringstream& data) {
  CMutexGuard<CMutex> guard(mClientsLock);
  if (mClients.empty()) return StatusOk;

  CStringHelper::clearStream(mLineStream);
  const int level = header.mLevel.getValue();
  if (level >= ELogLevel::Trace && level < ELogLevel::NumberOfLevels) {
    writeStyleSequence(mLineStream, mStyles[level]);
  }
  const std::string_view style = CStringHelper::getView(mLineStream);
  const size_t styleLength = style.size();
  mFormatter.recordToStream(mLineStream, header, data);
  mLine.assign(CStringHelper::getView(mLineStream));
  // Logged texts may come from devices: they must not drive the remote terminal.
  std::string text = mLine.substr(styleLength);
  CLogConsoleWriter::replaceControlCharacters(text);
  mLine.replace(styleLength, std::string::npos, text);
  mLine += "\r\n";

  bool dropped = false;
  for (auto it = mClients.begin(); it != mClients.end();) {
    const EQueueResult result = queueLine(**it, mLine);
    if (result == EQueueResult::Queued) {
      ++it;
      continue;
    }
    if (result == EQueueResult::Overflowed) {
      mDroppedClients.fetch_add(1);
      dropped = true;
    }
    it = mClients.erase(it);
  }
  if (dropped && mDropReportTask != nullptr) mDropReportTask->fire();
  return StatusOk;
}

void CLogTelnetWriter::reportDrops() {
  const unsigned dropped = mDroppedClients.load();
  const unsigned reported = mReportedDrops.exchange(dropped);
  if (dropped == reported) return;
  ZQ_LOG_WARNING(getLogger(sLoggerName))
      << "Dropped " << (dropped - reported)
      << " telnet log client(s) that stopped reading; dropped so far: " << dropped;
}

}  // namespace zq
