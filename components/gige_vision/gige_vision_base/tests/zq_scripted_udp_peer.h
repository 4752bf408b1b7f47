#pragma once
// A UDP peer on 127.0.0.1 that records every datagram it receives and answers
// as its script says: not at all, with any bytes, later, twice, or from a
// second socket (another port). Thread-safe: one thread of its own serves the
// sockets; scripts run on that thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zq_test {

using TBytes = std::vector<unsigned char>;

struct SDatagram {
  TBytes mBytes;
  unsigned mAddress = 0;  // host order
  unsigned short mPort = 0;
  bool mOnOtherSocket = false;
  std::chrono::steady_clock::time_point mTime;
};

class CScriptedUdpPeer {
 public:
  struct SReply {
    TBytes mBytes;
    std::chrono::milliseconds mDelay{0};
    bool mFromOtherPort = false;
  };
  // Called for every datagram on the main socket; the replies go back to its sender.
  using TScript = std::function<std::vector<SReply>(const SDatagram&)>;

  CScriptedUdpPeer();
  ~CScriptedUdpPeer();
  CScriptedUdpPeer(const CScriptedUdpPeer&) = delete;
  CScriptedUdpPeer& operator=(const CScriptedUdpPeer&) = delete;

  bool isValid() const { return mSocket >= 0 && mOtherSocket >= 0; }
  unsigned short getPort() const { return mPort; }
  unsigned short getOtherPort() const { return mOtherPort; }
  static unsigned getAddress() { return 0x7F000001; }

  void setScript(TScript script);
  // Off: datagrams are answered but not kept (long benchmark runs).
  void setRecording(bool recording) { mRecording.store(recording); }
  // Sends at once from the main socket (or the other one).
  void sendTo(const TBytes& bytes, unsigned address, unsigned short port,
              bool fromOtherPort = false);

  std::vector<SDatagram> getReceived() const;
  size_t getReceivedCount() const;
  // True when at least count datagrams have arrived within the time-out.
  bool waitForReceived(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct SScheduled {
    std::chrono::steady_clock::time_point mDue;
    SReply mReply;
    unsigned mAddress;
    unsigned short mPort;
  };

  void run();
  void sendNow(const SReply& reply, unsigned address, unsigned short port);

  int mSocket = -1;
  int mOtherSocket = -1;
  int mWakeFd = -1;
  unsigned short mPort = 0;
  unsigned short mOtherPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mRecording{true};
  mutable std::mutex mMutex;
  mutable std::condition_variable mReceivedCondition;
  std::mutex mScriptMutex;  // guards mScript, held while it runs
  TScript mScript;
  std::vector<SDatagram> mReceived;
  std::vector<SScheduled> mScheduled;
  std::thread mThread;
};

// A non-blocking UDP socket bound to 127.0.0.1 with a free port and buffers of
// the given size (forced where the process may); -1 on failure.
int openLoopbackUdpSocket(unsigned short& port, int bufferBytes);

// GVCP acknowledge bytes: header (status, answer, length of payload, ack id) and payload.
TBytes makeGvcpAck(unsigned short status, unsigned short answer, unsigned short ackId,
                   const TBytes& payload = {});
// A GVCP acknowledge whose length field says something other than the payload size.
TBytes makeGvcpAckWithLength(unsigned short status, unsigned short answer, unsigned short length,
                             unsigned short ackId, const TBytes& payload);

// Fields of a received GVCP command (big-endian wire order decoded).
struct SGvcpCommand {
  bool mValid = false;
  unsigned char mFlags = 0;
  unsigned short mCommand = 0;
  unsigned short mLength = 0;
  unsigned short mRequestId = 0;
  TBytes mPayload;
};
SGvcpCommand parseGvcpCommand(const TBytes& bytes);

unsigned readBigEndian32(const unsigned char* p);
unsigned short readBigEndian16(const unsigned char* p);
unsigned long long readBigEndian64(const unsigned char* p);
void appendBigEndian16(TBytes& bytes, unsigned short value);
void appendBigEndian32(TBytes& bytes, unsigned value);
void appendBigEndian64(TBytes& bytes, unsigned long long value);

}  // namespace zq_test
