#pragma once
// Serves log lines, coloured with ANSI sequences, to the TCP (telnet)
// clients connected to its port. Lines are queued per client and sent
// without blocking: a client that falls too far behind is dropped, so that a
// client that never reads cannot stall the log consumer. writeLine runs on
// the log consumer thread, accepting on a worker; the clients lock
// serialises them, each client's own lock its queue against its sends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/log/zq_log_writer.h"
#include "zq/network/tcp/zq_tcp_client.h"
#include "zq/network/tcp/zq_tcp_listener.h"
#include "zq/platform/io/zq_console.h"

namespace zq {

class CLogger;
class CTelnetWriterConfig;

class CLogTelnetWriter : public ALogWriter {
 public:
  struct SSettings {
    unsigned short mPort = 23;
    // Start-up waits without limit until the first client has connected.
    bool mWaitForFirstConnection = false;
    // Loopback unless the configuration names an address: the lines may
    // carry device data and travel in clear.
    uint32_t mBindAddress = 0x7F000001;
    unsigned mMaxClients = 8;
    // Bytes a client may lag behind before it is dropped.
    unsigned mMaxQueuedBytes = 4u << 20;
  };

  CLogTelnetWriter();
  // Deletes the clients, then the listener.
  ~CLogTelnetWriter() override;

  using ALogWriter::init;
  // Level, format, settings and the styles of the configuration's output
  // entries; StatusInvalidArgument for port 0, no clients or a bind address that is not an
  // IPv4 address, else the listener's status.
  ZQ_NODISCARD TStatus init(const CTelnetWriterConfig& config);
  // Listens with the settings: StatusInvalidArgument for port 0, else the listener's status.
  ZQ_NODISCARD TStatus init(const SSettings& settings);
  // StatusWrongState when listening already, StatusInvalidArgument for port 0.
  ZQ_NODISCARD TStatus initializeTcpListener();
  static void onConnected(CAsyncResult* result);
  ZQ_NODISCARD TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override;
  void destroyClients();

  void setDefaultStyles();
  void setStyle(ELogLevel level, const AConsole::SFontStyle& style);
  // "ESC[0" and ";code" per option bit, ";" colour code, "m".
  static void writeStyleSequence(std::ostream& out, const AConsole::SFontStyle& style);

  size_t getClientCount() const;
  unsigned getDroppedClientCount() const { return mDroppedClients.load(); }
  const SSettings& getSettings() const { return mSettings; }
  const AConsole::SFontStyle& getStyle(ELogLevel level) const { return mStyles[level.getValue()]; }
  const CIpEndPoint& getEndPoint() const {
    return mListener != nullptr ? mListener->getEndPoint() : mNoEndPoint;
  }

  static constexpr const char* sLoggerName = "Core.Log.TelnetWriter";

 private:
  struct SClient;
  enum class EQueueResult { Queued, Failed, Overflowed };

  // Logs the drops from a worker: the consumer thread must not log itself.
  class CDropReportTask : public AEventTask {
   public:
    explicit CDropReportTask(CLogTelnetWriter& owner)
        : AEventTask(nullptr, "TelnetDropReport"), mOwner(owner) {}
    ~CDropReportTask() override { stop(); }
    void onProcess() override { mOwner.reportDrops(); }

   private:
    CLogTelnetWriter& mOwner;
  };

  // Drops the clients and the listener; takes the settings and the default styles.
  void reset(const SSettings& settings);
  void stopListener();
  // Watches the client for its hang-up; marks it failed when it comes.
  ZQ_NODISCARD static TStatus startReceive(SClient& client);
  // Under mClientsLock: deletes the clients that failed or hung up.
  void reapClosedClients();
  ZQ_NODISCARD TStatus listen();
  void accept(std::unique_ptr<ASocket> socket);
  EQueueResult queueLine(SClient& client, const std::string& line);
  static void startSend(SClient& client);
  void reportDrops();

  SSettings mSettings;
  std::unique_ptr<CTcpListener> mListener;
  bool mFirstConnectionSeen = false;
  CEvent mFirstConnectionEvent;
  mutable CMutex mClientsLock;
  std::vector<std::unique_ptr<SClient>> mClients;
  std::stringstream mLineStream;
  std::string mLine;
  AConsole::SFontStyle mStyles[ELogLevel::NumberOfLevels];
  std::atomic<unsigned> mDroppedClients{0};
  std::atomic<unsigned> mReportedDrops{0};
  std::unique_ptr<CDropReportTask> mDropReportTask;
  CIpEndPoint mNoEndPoint;
};

}  // namespace zq
