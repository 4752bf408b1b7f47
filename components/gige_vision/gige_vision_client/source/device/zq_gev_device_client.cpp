/*
 * Client side of one GigE Vision device: it carries register and memory accesses over a control
 * channel, and a connection thread sets the device up, keeps it alive and tears it down. The
 * caller's connect and disconnect change the desired state and wait; the thread moves the actual
 * state towards it through establishConnection and dropConnection. Set-up runs in a fixed order:
 * control privilege, capabilities, heartbeat time-out, camera description, message channel, stream
 * channels. Transactions are gated by isAttemptOver, which reads the loss flag and the attempt's
 * deadline, so a lost device or a passed time-out ends a long set-up early. Stream receivers live
 * from set-up to drop and call back into this class for resends and features.
 */
#include "zq/gev/client/zq_gev_device_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <iomanip>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/base/zq_math_i.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"

namespace zq {

namespace {

constexpr unsigned sPrivilegeExclusive = 1;
// Result of an attempt that may go better next time. The connection thread tries again after it,
// while sSetUpRefused also ends the wait of the caller in connect.
constexpr int sConnectionStepFailed = -4104;

// Stream channel n's registers: port (SCPn), destination address (SCDAn),
// source port (SCSPn).
constexpr unsigned sStreamChannelStride = 0x40;
constexpr unsigned sScpBase = 0x0D00;
constexpr unsigned sScdaOffset = 0x18;
constexpr unsigned sScspOffset = 0x1C;
// Top bit of the port register's value; the host port itself sits in the low 16 bits, which is why
// openStreamChannel masks the two separately.
constexpr unsigned sScpDirectionReceiver = 0x80000000u;

// Attempt deadlines are compared on the steady clock, so setting the system time cannot shorten or
// stretch them. Heartbeats are timed by mClock instead; the two must not be mixed.
int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A deadline value that has long passed. Zero cannot serve, since isAttemptOver and
// updateDisconnectedState read zero as no deadline at all; 1 ns is not zero and lies behind the
// steady clock's present value.
constexpr int64_t sAttemptGivenUp = 1;

// Channel registers repeat every 0x40 bytes. The destination address of channel 2 is 0x0D00 + 2 *
// 0x40 + 0x18 = 0x0D98.
unsigned streamChannelRegister(unsigned index, unsigned offset) {
  return sScpBase + sStreamChannelStride * index + offset;
}

// A plain change of type that keeps the number, so it relies on both enumerations using the same
// numeric codes. The read and write entry points cast the other way on the same ground.
EGigEVisionStatus toGev(EGenICamStatus status) { return static_cast<EGigEVisionStatus>(status); }

// Decides between the two kinds of transaction: four bytes at a multiple of four go as one
// register access, the rest as memory pieces. Address 0x0D04 with length 4 is a register; 0x0D06
// with length 4, or 0x0D04 with length 8, is memory.
bool isAlignedRegister(unsigned address, unsigned length) {
  return length == 4 && (address & 3u) == 0;
}

uint16_t code(EGigEVisionStatus status) { return static_cast<uint16_t>(status); }

// Hexadecimal as the first URL writes it: leading blanks, an optional 0x,
// digits up to the first other character. False without a digit or when the
// value passes 32 bits.
bool parseHex(const char* begin, const char* end, unsigned& value) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  // The length test comes first so that a one-character text is not read past its end. A prefix
  // with no digit after it leaves the result at zero and any at false, so the text is refused.
  if (end - begin >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) begin += 2;
  uint64_t result = 0;
  bool any = false;
  for (; begin < end && std::isxdigit(static_cast<unsigned char>(*begin)); ++begin) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*begin)));
    result = result * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    // Tested after each digit, so the 64-bit result cannot wrap: it is at most 0xFFFFFFFF before
    // the next step, and sixteen times that plus 15 still fits. Nine digits such as 100000000 are
    // refused at the ninth, while 00000001F passes as 31.
    if (result > 0xFFFFFFFFull) return false;
    any = true;
  }
  value = static_cast<unsigned>(result);
  return any;
}

// The control channel's task on a worker of its own unless the owner names
// a queue: the heartbeat waits for that task whenever requests are queued,
// and a shared pool's workers may all be busy with stream receivers and
// graph nodes for longer than the device's heartbeat time-out.
std::unique_ptr<CWorkQueue> makeControlQueue(const SGEVChannelEnvironment& environment) {
  // Null means that there is no queue of our own, and onQueue then leaves the environment as the
  // owner gave it. A queue that fails to initialise ends the same way.
  if (environment.mWorkQueue != nullptr) return nullptr;
  auto queue = std::make_unique<CWorkQueue>(1, 0, environment.mClock);
  if (!queue->initialize()) return nullptr;
  return queue;
}

// Works on a copy, so the environment kept for the message channel and the receivers does not get
// the private control queue. The pointer is borrowed: the queue must outlive the channel built
// with it.
SGEVChannelEnvironment onQueue(SGEVChannelEnvironment environment, CWorkQueue* queue) {
  if (queue != nullptr) environment.mWorkQueue = queue;
  return environment;
}

}  // namespace

// The control channel's initialiser reads mName and mControlQueue, and members are built in the
// order the class declares them, not in the order written here. Both must therefore stay declared
// before mControlChannel; destruction then also removes the channel before its queue.
CGevDeviceClient::CGevDeviceClient(CGEVRequestConsumerMessageChannel::IEventListener* eventListener,
                                   IConnectionEventListener* connectionListener, const char* name,
                                   const SGEVChannelEnvironment& environment)
    : mEventListener(eventListener),
      mConnectionListener(connectionListener),
      mName(name),
      mLogger(getLogger(sLoggerName)),
      mEnvironment(environment),
      mClock(&environment.getClock()),
      mCameraDescription(this, environment.mWorkQueue),
      mThread(*this),
      mControlQueue(makeControlQueue(environment)),
      mControlChannel((mName + "_gvcp").c_str(), this, onQueue(environment, mControlQueue.get())) {}

// The thread is stopped first because an attempt or a drop running on it also changes
// mStreamChannels. Stopping makes the loop return without calling dropConnection.
CGevDeviceClient::~CGevDeviceClient() {
  mThread.stop();
  // An owner that skipped disconnect: the receivers must go before the
  // control channel their tasks still reach.
  mStreamChannels.clear();
}

// Retry count and time-out are set before the channel is initialised, and the thread starts last
// because its loop uses the channel. An early return leaves the thread unstarted, a case that the
// thread's stop and disconnect check for.
TStatus CGevDeviceClient::initialize() {
  mControlChannel.setRetryCount(sControlChannelRetryCount);
  mControlChannel.setTimeout(sControlChannelTimeoutInMS);
  TStatus status = mControlChannel.initialize();
  if (status < 0) return status;
  status = mControlChannel.startListening();
  if (status < 0) return status;
  return mThread.start(mName + "_cm") ? StatusOk : StatusUnknownError;
}

// Blocks the caller until the thread reports a connection, a refused set-up or the time-out; a
// zero time-out waits without limit. An end point with both address and port zero is refused
// before any state changes.
int CGevDeviceClient::connect(const CIpEndPoint& endPoint, const CTimespan& timeout) {
  if (!mIdle.load(std::memory_order_acquire)) return StatusWrongState;
  if (endPoint.mIpAddress == 0 && endPoint.mPort == 0) return StatusInvalidArgument;
  bool expected = true;
  // Claims the client: of two callers that both passed the test above, one alone turns mIdle from
  // true to false and the other gets StatusWrongState. The claim has to come before
  // mDeviceEndPoint is written.
  if (!mIdle.compare_exchange_strong(expected, false)) return StatusWrongState;
  mDeviceEndPoint = endPoint;
  const int result = mThread.connect(timeout);
  // Gives the claim back after a failure, so that connect can be called again with another end
  // point.
  if (result < 0) disconnect();
  return result;
}

// Waits until the thread has reached Disconnected; the end point is cleared after that, when no
// attempt reads it any more, and mIdle is released last. It must not be called from the connection
// listener's callbacks: they run on the connection thread, which would then wait for itself.
int CGevDeviceClient::disconnect() {
  mThread.disconnect();
  mDeviceEndPoint = CIpEndPoint();
  mIdle.store(true, std::memory_order_release);
  return StatusOk;
}

// Transport.

EGigEVisionStatus CGevDeviceClient::readImpl(unsigned char* buffer, unsigned address,
                                             unsigned length, bool acknowledge,
                                             const TProgressFunction& progress) {
  // Refused without a transaction and without raising mFailedTransactions. establishConnection
  // therefore asks isAttemptOver separately before it blames the description.
  if (isAttemptOver()) return EGigEVisionStatus::Error;
  if (isAlignedRegister(address, length)) {
    unsigned raw = 0;
    const EGigEVisionStatus status = mControlChannel.readReg(address, raw, acknowledge);
    if (!isGigEVisionFailure(status)) {
      // The channel hands the four wire bytes over as they arrived.
      std::memcpy(buffer, &raw, 4);
      if (progress) progress(4);
    }
    if (isGigEVisionFailure(status)) {
      // The count is more than a statistic: establishConnection compares it before and after
      // reading the description to tell a failed transfer from a description that arrived whole
      // but cannot be used.
      mFailedTransactions.fetch_add(1, std::memory_order_acq_rel);
      ZQ_LOG_ERROR(mLogger) << "Read register from address 0x" << std::hex << std::setw(8)
                            << std::setfill('0') << address << ", status: 0x" << std::setw(4)
                            << code(status) << std::dec << ", value: " << raw
                            << "  (hex: " << std::hex << raw << ")";
    } else {
      ZQ_LOG_DEBUG(mLogger) << "Read register from address 0x" << std::hex << std::setw(8)
                            << std::setfill('0') << address << ", status: 0x" << std::setw(4)
                            << code(status) << std::dec << ", value: " << raw
                            << "  (hex: " << std::hex << raw << ")";
    }
    return status;
  }

  EGigEVisionStatus status = EGigEVisionStatus::Success;
  unsigned remaining = length;
  unsigned offset = 0;
  while (remaining > 0) {
    // The pieces follow what was really received, not what was asked. A length of two full pieces
    // plus 4 bytes takes three rounds when each is answered whole; after a short answer the next
    // round starts at the first byte still missing.
    const unsigned piece = std::min(remaining, sMaxPieceSize);
    unsigned done = 0;
    // A long description must not hold a connect past its time-out.
    if (isAttemptOver()) {
      status = EGigEVisionStatus::Error;
      break;
    }
    // Memory pieces are always acknowledged: the bytes come with the answer.
    status = mControlChannel.readMem(address + offset, buffer + offset, piece, done, true);
    if (isGigEVisionFailure(status)) break;
    // A device that claims more than was asked is held to the piece; one
    // that sends nothing would be asked the same piece for ever.
    done = std::min(done, piece);
    if (done == 0) {
      status = EGigEVisionStatus::Error;
      break;
    }
    offset += done;
    remaining -= done;
    // Reports the total since the start of this read, not the size of the last piece.
    if (progress) progress(static_cast<long long>(offset));
  }
  if (isGigEVisionFailure(status)) {
    mFailedTransactions.fetch_add(1, std::memory_order_acq_rel);
    ZQ_LOG_ERROR(mLogger) << "Read memory from address 0x" << std::hex << std::setw(8)
                          << std::setfill('0') << address << std::dec << " with length: " << length
                          << ", status: 0x" << std::hex << std::setw(4) << code(status);
  } else {
    ZQ_LOG_DEBUG(mLogger) << "Read memory from address 0x" << std::hex << std::setw(8)
                          << std::setfill('0') << address << std::dec << " with length: " << length
                          << ", status: 0x" << std::hex << std::setw(4) << code(status);
  }
  return status;
}

// Same split into register and memory pieces as readImpl, with two differences: failures are
// logged at trace level with the rest, and they do not raise mFailedTransactions.
EGigEVisionStatus CGevDeviceClient::writeImpl(const unsigned char* buffer, unsigned address,
                                              unsigned length, bool acknowledge) {
  if (isAttemptOver()) return EGigEVisionStatus::Error;
  if (isAlignedRegister(address, length)) {
    unsigned raw = 0;
    std::memcpy(&raw, buffer, 4);
    const EGigEVisionStatus status = mControlChannel.writeReg(address, raw, acknowledge);
    // Decoded for the log alone. The channel gets raw, whose bytes lie in memory exactly as in the
    // caller's buffer, so the byte order is the one chosen by whoever filled it.
    const unsigned value = CMathI::readUInt32BigEndian(buffer);
    ZQ_LOG_TRACE(mLogger) << "Write register at address 0x" << std::hex << std::setw(8)
                          << std::setfill('0') << address << std::dec << " with value: " << value
                          << " (hex: 0x" << std::hex << std::setw(8) << value << "), status: 0x"
                          << std::setw(4) << code(status);
    return status;
  }

  EGigEVisionStatus status = EGigEVisionStatus::Success;
  unsigned remaining = length;
  unsigned offset = 0;
  while (remaining > 0) {
    const unsigned piece = std::min(remaining, sMaxPieceSize);
    unsigned done = 0;
    if (isAttemptOver()) {
      status = EGigEVisionStatus::Error;
      break;
    }
    // Acknowledged whatever the caller asked for, because the loop advances by the count in the
    // answer; without an answer, done would say nothing about what was written.
    status = mControlChannel.writeMem(address + offset, buffer + offset, piece, done, true);
    if (isGigEVisionFailure(status)) break;
    done = std::min(done, piece);
    if (done == 0) {
      status = EGigEVisionStatus::Error;
      break;
    }
    offset += done;
    remaining -= done;
  }
  ZQ_LOG_TRACE(mLogger) << "Write memory at address 0x" << std::hex << std::setw(8)
                        << std::setfill('0') << address << std::dec << " with length: " << length
                        << ", status: 0x" << std::hex << std::setw(4) << code(status);
  return status;
}

// The buffer must stay valid until the completion has run, since the answers are copied into it
// later. The completion may run before this method returns, when the attempt is over or the length
// is zero, so the caller must not hold a lock that the completion takes.
void CGevDeviceClient::readAsyncImpl(unsigned char* buffer, unsigned address, unsigned length,
                                     bool acknowledge,
                                     const std::function<void(EGigEVisionStatus)>& completion) {
  if (isAttemptOver()) {
    if (completion) completion(EGigEVisionStatus::Error);
    return;
  }
  if (isAlignedRegister(address, length)) {
    ZQ_LOG_TRACE(mLogger) << "Read register asynchronously from address: 0x" << std::hex
                          << std::setw(8) << std::setfill('0') << address;
    mControlChannel.readRegAsync(
        address, acknowledge, [this, buffer, completion](EGigEVisionStatus status, unsigned raw) {
          ZQ_LOG_TRACE(mLogger) << "Read register asynchronously completed, GevStatus: 0x"
                                << std::hex << std::setw(4) << std::setfill('0') << code(status)
                                << std::dec << "  Value: " << raw;
          if (!isGigEVisionFailure(status)) std::memcpy(buffer, &raw, 4);
          if (isGigEVisionFailure(status)) mFailedTransactions.fetch_add(1);
          if (completion) completion(status);
        });
    return;
  }
  // Answered here because the piece loop counts a piece of zero bytes as an error: length 0 would
  // give piece 0, done 0 and so the status Error.
  if (length == 0) {
    if (completion) completion(EGigEVisionStatus::Success);
    return;
  }
  SReadMemInfo info;
  info.mAddress = address;
  info.mLength = length;
  info.mBuffer = buffer;
  readMemAsyncImpl(info, acknowledge, [this, completion](EGigEVisionStatus status, unsigned) {
    ZQ_LOG_TRACE(mLogger) << "Read memory asynchronously completed, GevStatus: 0x" << std::hex
                          << std::setw(4) << std::setfill('0') << code(status);
    if (isGigEVisionFailure(status)) mFailedTransactions.fetch_add(1);
    if (completion) completion(status);
  });
  ZQ_LOG_TRACE(mLogger) << "Read memory asynchronously from address: 0x" << std::hex << std::setw(8)
                        << std::setfill('0') << address << std::dec << ", Length: " << length;
}

// Sends one piece and starts the next from that piece's completion, so one piece is under way at a
// time and they reach the channel in address order. The shared vector travels in each lambda and
// lives until the last one is gone. The caller must pass at least one byte.
void CGevDeviceClient::writeMemAsyncImpl(std::shared_ptr<const std::vector<unsigned char>> bytes,
                                         unsigned address, unsigned done, bool acknowledge,
                                         std::function<void(EGigEVisionStatus)> completion) {
  const unsigned length = static_cast<unsigned>(bytes->size());
  const unsigned piece = std::min(length - done, sMaxPieceSize);
  const unsigned char* source = bytes->data() + done;
  mControlChannel.writeMemAsync(
      address + done, source, piece, acknowledge,
      [this, bytes, address, done, piece, acknowledge, completion](EGigEVisionStatus status,
                                                                   unsigned short written) {
        // Without an acknowledgement there is no count to go by, so the whole piece is taken as
        // written. With one, a count above the piece is cut to it, which keeps done + count within
        // the vector.
        const unsigned count = acknowledge ? std::min<unsigned>(written, piece) : piece;
        // A piece of which nothing was written would be sent again at the same address without
        // end.
        if (!isGigEVisionFailure(status) && count == 0) status = EGigEVisionStatus::Error;
        // Tested after the last piece as well, so a write that finishes past the deadline is
        // reported as an error. readMemAsyncImpl tests this just while bytes are still missing and
        // lets a completed read stand.
        if (!isGigEVisionFailure(status) && isAttemptOver()) status = EGigEVisionStatus::Error;
        if (isGigEVisionFailure(status) || done + count >= bytes->size()) {
          ZQ_LOG_TRACE(mLogger) << "Write memory asynchronously completed, GevStatus: 0x"
                                << std::hex << std::setw(4) << std::setfill('0') << code(status);
          if (completion) completion(status);
          return;
        }
        writeMemAsyncImpl(bytes, address, done + count, acknowledge, completion);
      });
}

// Progress is carried in a copy of info, one per step, so no member holds the state of a read and
// several reads can run side by side. The completion is called without a test for null: the caller
// has to pass one.
void CGevDeviceClient::readMemAsyncImpl(const SReadMemInfo& info, bool acknowledge,
                                        TMemCompletion completion) {
  const unsigned piece = std::min(info.mLength - info.mBytesDone, sMaxPieceSize);
  mControlChannel.readMemAsync(
      info.mAddress + info.mBytesDone, info.mBuffer + info.mBytesDone, piece, acknowledge,
      [this, info, piece, acknowledge, completion](EGigEVisionStatus status, unsigned short bytes) {
        const unsigned done = std::min<unsigned>(bytes, piece);
        SReadMemInfo next = info;
        next.mBytesDone += done;
        // An answer with no bytes leaves mBytesDone unchanged, and the next step would ask for the
        // same address again for ever.
        if (!isGigEVisionFailure(status) && done == 0) status = EGigEVisionStatus::Error;
        if (!isGigEVisionFailure(status) && next.mBytesDone < next.mLength && isAttemptOver()) {
          status = EGigEVisionStatus::Error;
        }
        if (isGigEVisionFailure(status)) {
          // On failure the completion still gets the bytes received so far; they lie at the start
          // of the buffer without gaps.
          completion(status, next.mBytesDone);
          return;
        }
        if (next.mBytesDone < next.mLength) {
          readMemAsyncImpl(next, acknowledge, completion);
        } else {
          completion(status, next.mBytesDone);
        }
      });
}

void CGevDeviceClient::writeAsyncImpl(const unsigned char* buffer, unsigned address,
                                      unsigned length, bool acknowledge,
                                      const std::function<void(EGigEVisionStatus)>& completion) {
  if (isAttemptOver()) {
    if (completion) completion(EGigEVisionStatus::Error);
    return;
  }
  if (!isAlignedRegister(address, length)) {
    if (length == 0) {
      if (completion) completion(EGigEVisionStatus::Success);
      return;
    }
    ZQ_LOG_TRACE(mLogger) << "Write memory asynchronously to address: 0x" << std::hex
                          << std::setw(8) << std::setfill('0') << address << std::dec
                          << ", Length: " << length;
    // The bytes are copied because the pieces go out after this method has returned. The caller's
    // buffer is needed during the call alone, unlike the one given to readAsyncImpl.
    writeMemAsyncImpl(std::make_shared<const std::vector<unsigned char>>(buffer, buffer + length),
                      address, 0, acknowledge, completion);
    return;
  }
  unsigned raw = 0;
  std::memcpy(&raw, buffer, 4);
  const unsigned value = CMathI::readUInt32BigEndian(buffer);
  ZQ_LOG_TRACE(mLogger) << "Write register asynchronously to address: 0x" << std::hex
                        << std::setw(8) << std::setfill('0') << address << std::dec
                        << ", value: " << value << " (hex: 0x" << std::hex << std::setw(8) << value
                        << ")";
  mControlChannel.writeRegAsync(
      address, raw, acknowledge, [this, completion](EGigEVisionStatus status) {
        ZQ_LOG_TRACE(mLogger) << "Write register asynchronously completed, GevStatus: 0x"
                              << std::hex << std::setw(4) << std::setfill('0') << code(status);
        if (completion) completion(status);
      });
}

// Addresses and lengths are narrowed to the 32 bits of the device's register space; a larger value
// would lose its upper bits, so callers must stay below 4 GiB. The other three access methods of
// this interface narrow in the same way.
EGenICamStatus CGevDeviceClient::read(unsigned char* buffer, long long address, long long length,
                                      const TProgressFunction& progress) {
  return static_cast<EGenICamStatus>(readImpl(buffer, static_cast<unsigned>(address),
                                              static_cast<unsigned>(length), true, progress));
}

void CGevDeviceClient::readAsync(unsigned char* buffer, long long address, long long length,
                                 const TGenICamCompletion& completion) {
  readAsyncImpl(buffer, static_cast<unsigned>(address), static_cast<unsigned>(length), true,
                [completion](EGigEVisionStatus status) {
                  if (completion) completion(static_cast<EGenICamStatus>(status));
                });
}

EGenICamStatus CGevDeviceClient::write(const unsigned char* buffer, long long address,
                                       long long length) {
  return static_cast<EGenICamStatus>(
      writeImpl(buffer, static_cast<unsigned>(address), static_cast<unsigned>(length), true));
}

void CGevDeviceClient::writeAsync(const unsigned char* buffer, long long address, long long length,
                                  const TGenICamCompletion& completion) {
  writeAsyncImpl(buffer, static_cast<unsigned>(address), static_cast<unsigned>(length), true,
                 [completion](EGigEVisionStatus status) {
                   if (completion) completion(static_cast<EGenICamStatus>(status));
                 });
}

// Value is zero after a failure, so callers that go on regardless see no leftover. The bytes 00 00
// 0B B8 give 3000 when read big-endian and 0xB80B0000 when read little-endian; the bootstrap
// registers are read big-endian throughout.
EGigEVisionStatus CGevDeviceClient::readReg(unsigned address, EGenICamEndianess byteOrder,
                                            unsigned& value, bool acknowledge) {
  value = 0;
  unsigned char bytes[4] = {};
  const EGigEVisionStatus status = readImpl(bytes, address, 4, acknowledge, TProgressFunction());
  if (!isGigEVisionFailure(status)) {
    value = byteOrder == EGenICamEndianess::BigEndian ? CMathI::readUInt32BigEndian(bytes)
                                                      : CMathI::readUInt32LittleEndian(bytes);
  }
  return status;
}

EGigEVisionStatus CGevDeviceClient::writeReg(unsigned address, EGenICamEndianess byteOrder,
                                             unsigned value, bool acknowledge) {
  unsigned char bytes[4];
  if (byteOrder == EGenICamEndianess::BigEndian) {
    CMathI::writeUInt32BigEndian(value, bytes);
  } else {
    CMathI::writeUInt32LittleEndian(value, bytes);
  }
  return writeImpl(bytes, address, 4, acknowledge);
}

EGigEVisionStatus CGevDeviceClient::writeRegs(const SRegisterWrite* writes, unsigned count,
                                              unsigned* written) {
  unsigned done = 0;
  const EGigEVisionStatus status = writeRegsCounted(writes, count, done);
  if (written != nullptr) *written = done;
  return status;
}

// Writes in the order given and stops at the first failure. On return, written is the number of
// registers known to be done, so writes[written] is the one that was refused or not confirmed.
EGigEVisionStatus CGevDeviceClient::writeRegsCounted(const SRegisterWrite* writes, unsigned count,
                                                     unsigned& written) {
  written = 0;
  // Without the concatenation capability each register costs its own round trip. The capability
  // word is zero until readDeviceCapabilities has run, so earlier writes also take this path.
  if ((mGvcpCapability & sGvcpConcatenation) == 0) {
    for (; written < count; ++written) {
      const EGigEVisionStatus status = writeReg(
          writes[written].mAddress, writes[written].mByteOrder, writes[written].mValue, true);
      if (isGigEVisionFailure(status)) return status;
    }
    return EGigEVisionStatus::Success;
  }
  // Two words for each register: the address as a number, then the value as the four bytes meant
  // for the wire. The value is therefore encoded in its own byte order first and copied, not
  // assigned.
  uint32_t pairs[2 * sGEVMaxWriteRegCount];
  while (written < count) {
    if (isAttemptOver()) return EGigEVisionStatus::Error;
    // One packet holds at most sGEVMaxWriteRegCount pairs, which is also what the array above has
    // room for. With three registers more than that limit, the first round sends a full packet and
    // the second sends three.
    const unsigned run = std::min(count - written, sGEVMaxWriteRegCount);
    for (unsigned i = 0; i < run; ++i) {
      const SRegisterWrite& write = writes[written + i];
      unsigned char bytes[4];
      if (write.mByteOrder == EGenICamEndianess::BigEndian) {
        CMathI::writeUInt32BigEndian(write.mValue, bytes);
      } else {
        CMathI::writeUInt32LittleEndian(write.mValue, bytes);
      }
      pairs[2 * i] = write.mAddress;
      std::memcpy(&pairs[2 * i + 1], bytes, 4);
    }
    unsigned index = 0;
    const EGigEVisionStatus status = mControlChannel.writeRegs(pairs, run, index);
    ZQ_LOG_TRACE(mLogger) << "Write " << run << " registers from address 0x" << std::hex
                          << std::setw(8) << std::setfill('0') << writes[written].mAddress
                          << ", status: 0x" << std::setw(4) << code(status) << std::dec
                          << ", index: " << index;
    // The index counts within this run, so it is added to the runs already confirmed: with 10 done
    // before and index 2 the total is 12. It is cut to the run in case the device names a pair
    // that was not sent.
    if (isGigEVisionFailure(status)) {
      // The device names the refused pair; a lost answer names none.
      written += std::min(index, run);
      return status;
    }
    written += run;
  }
  return EGigEVisionStatus::Success;
}

EGenICamStatus CGevDeviceClient::writeRegisters(const SGenICamRegisterWrite* writes, unsigned count,
                                                unsigned& written) {
  std::vector<SRegisterWrite> registers(count);
  for (unsigned i = 0; i < count; ++i) {
    // The bytes are the device's already: read and written back big-endian they stay as given.
    registers[i] = {static_cast<unsigned>(writes[i].mAddress),
                    CMathI::readUInt32BigEndian(writes[i].mBytes), EGenICamEndianess::BigEndian};
  }
  return static_cast<EGenICamStatus>(writeRegsCounted(registers.data(), count, written));
}

EGigEVisionStatus CGevDeviceClient::readMem(unsigned address, void* buffer, unsigned length,
                                            bool acknowledge) {
  return readImpl(static_cast<unsigned char*>(buffer), address, length, acknowledge,
                  TProgressFunction());
}

// The gate asked before transactions and between the pieces of long ones. It closes after a loss
// of the connection, and during an attempt once the deadline has passed; disconnect closes it by
// storing a deadline already in the past.
bool CGevDeviceClient::isAttemptOver() const {
  if (isConnectionLost() && !mReleasingControl.load(std::memory_order_acquire)) return true;
  // The deadline binds set-up alone. While a connection is being dropped no attempt is marked as
  // running, so the writes that release the device get through even though disconnect has set the
  // deadline to sAttemptGivenUp.
  if (!mAttemptRunning.load(std::memory_order_acquire)) return false;
  const int64_t deadline = mAttemptDeadlineNs.load(std::memory_order_acquire);
  return deadline != 0 && steadyNowNs() >= deadline;
}

// Heartbeat.

void CGevDeviceClient::updateNextHeartbeatTimestamp() {
  mNextHeartbeat.store(
      mClock->getTimestamp() +
      CTimespan::fromMilliseconds(mHeartbeatIntervalMs.load(std::memory_order_relaxed)));
}

// Reading the privilege register does two jobs: the traffic keeps the device from timing the host
// out, and the low two bits tell whether control is still held. A value of 1 or 2 passes, 0 is a
// loss. A read that merely fails is returned without declaring a loss here; onRequestLost does
// that.
EGigEVisionStatus CGevDeviceClient::sendHeartbeat() {
  ZQ_LOG_DEBUG(mLogger) << "Send heartbeat";
  unsigned value = 0;
  const EGigEVisionStatus status = readReg(SGEVBootstrap::sControlChannelPrivilegeAddress,
                                           EGenICamEndianess::BigEndian, value, true);
  // Also a failure is paced: the next attempt follows one interval later.
  updateNextHeartbeatTimestamp();
  if (isGigEVisionFailure(status)) {
    ZQ_LOG_WARNING(mLogger) << "Heartbeat failed (error: 0x" << std::hex << std::setw(4)
                            << std::setfill('0') << code(status) << ")";
  } else if ((value & 0x3u) == 0) {
    // The device gave the control away (its heartbeat expired, or it
    // restarted): every later write would fail, so the connection is lost.
    ZQ_LOG_WARNING(mLogger) << "Heartbeat: control privilege no longer held";
    // Both flags are set before the thread is told, so that the teardown it starts already skips
    // the writes guarded by isControlChannelConnected.
    mControlChannelConnected.store(false, std::memory_order_release);
    mConnectionLost.store(true, std::memory_order_release);
    mThread.onConnectionLost();
    return EGigEVisionStatus::Error;
  }
  return status;
}

// Called from the receivers' tasks. Without a connection the request is dropped silently; the
// receiver keeps its own deadlines for missing packets and does not depend on an answer from here.
void CGevDeviceClient::packetResend(uint16_t channel, unsigned long long blockId, unsigned first,
                                    unsigned last) {
  if (!isControlChannelConnected()) return;
  mControlChannel.packetResend(channel, blockId, first, last);
}

// Reached from the control channel when a request got no answer. It marks the loss and informs the
// thread, and does no teardown itself, because dropping closes the very channel this call comes
// from.
void CGevDeviceClient::onRequestLost() {
  ZQ_LOG_WARNING(mLogger) << "Request lost";
  mControlChannelConnected.store(false, std::memory_order_release);
  mConnectionLost.store(true, std::memory_order_release);
  mThread.onConnectionLost();
}

// Connection steps.

int CGevDeviceClient::connectControlChannel(const CIpEndPoint& endPoint) {
  if (endPoint.mIpAddress == 0 && endPoint.mPort == 0) return StatusInvalidArgument;
  TStatus status = mControlChannel.connect(endPoint);
  if (status < 0) return status;
  // The local address is known once the channel is connected. It is needed later: the message
  // channel and the receivers bind to it, and the device is told to send its data there.
  status = mControlChannel.getLocalEndPoint(mLocalEndPoint);
  if (status < 0) return status;
  ZQ_LOG_INFO(mLogger) << "Local end point: " << mLocalEndPoint;
  // Control is requested before any other register is written. If another application holds it the
  // device refuses, and the attempt fails here before the stream or message registers have been
  // touched.
  const EGigEVisionStatus written =
      writeReg(SGEVBootstrap::sControlChannelPrivilegeAddress, EGenICamEndianess::BigEndian,
               sPrivilegeExclusive, true);
  ZQ_LOG_DEBUG(mLogger) << "Write Control Channel Privilege completed with status: 0x" << std::hex
                        << std::setw(4) << std::setfill('0') << code(written);
  return isGigEVisionFailure(written) ? StatusUnknownError : StatusOk;
}

int CGevDeviceClient::disconnectControlChannel() {
  // Tried also after a loss: a device that only lost answers would keep the control for others
  // until its heartbeat expires.
  mReleasingControl.store(true, std::memory_order_release);
  // With mReleasingControl set, isAttemptOver lets this write pass in spite of a loss. The flag
  // goes back right after it, so nothing else slips through.
  const EGigEVisionStatus status = writeReg(SGEVBootstrap::sControlChannelPrivilegeAddress,
                                            EGenICamEndianess::BigEndian, 0, true);
  mReleasingControl.store(false, std::memory_order_release);
  if (isGigEVisionFailure(status)) {
    ZQ_LOG_ERROR(mLogger)
        << "Write Control Channel Privilege to disconnect completed with status: 0x" << std::hex
        << std::setw(4) << std::setfill('0') << code(status);
  }
  // Runs also when the write failed, and the result is StatusOk in both cases: the local side is
  // closed, whatever the device still believes.
  mControlChannel.disconnect();
  return StatusOk;
}

EGigEVisionStatus CGevDeviceClient::readDeviceCapabilities() {
  // Cleared first so that a failed read does not leave the bits of an earlier connection; with
  // zero, writeRegsCounted falls back to single writes.
  mGvcpCapability = 0;
  mGvspCapability = 0;
  EGigEVisionStatus status = readReg(SGEVBootstrap::sGVCPCapabilityAddress,
                                     EGenICamEndianess::BigEndian, mGvcpCapability, true);
  if (!isGigEVisionFailure(status)) {
    status = readReg(SGEVBootstrap::sGVSPCapabilityAddress, EGenICamEndianess::BigEndian,
                     mGvspCapability, true);
  }
  ZQ_LOG_DEBUG(mLogger) << "Read Device Capabilities completed with status: 0x" << std::hex
                        << std::setw(4) << std::setfill('0') << code(status);
  return status;
}

// The time-out is written and then read back, because the device may settle on another value than
// the one asked for. The heartbeat interval follows the value read; after a failure the previous
// interval stays.
EGigEVisionStatus CGevDeviceClient::setHeartbeatTimeout() {
  EGigEVisionStatus status =
      writeReg(SGEVBootstrap::sHeartbeatTimeoutInMSAddress, EGenICamEndianess::BigEndian,
               sDefaultHeartbeatTimeoutInMS, true);
  if (!isGigEVisionFailure(status)) {
    unsigned timeout = 0;
    status = readReg(SGEVBootstrap::sHeartbeatTimeoutInMSAddress, EGenICamEndianess::BigEndian,
                     timeout, true);
    if (!isGigEVisionFailure(status)) {
      mHeartbeatTimeout.store(timeout, std::memory_order_relaxed);
      mHeartbeatIntervalMs.store(heartbeatIntervalFor(timeout), std::memory_order_relaxed);
    }
  }
  ZQ_LOG_DEBUG(mLogger) << "Set heartbeat timeout to " << sDefaultHeartbeatTimeoutInMS
                        << "ms completed with status: 0x" << std::hex << std::setw(4)
                        << std::setfill('0') << code(status);
  return status;
}

int64_t CGevDeviceClient::heartbeatIntervalFor(unsigned timeoutMs) {
  // A third of the time-out leaves room for two further tries before it expires: 3000 ms gives one
  // heartbeat every 1000 ms. The division drops the remainder, and values below the minimum are
  // replaced further down.
  const int64_t interval = timeoutMs / 3;
  if (interval >= sMinHeartbeatIntervalMs) return interval;
  // A device that claims a time-out of a few milliseconds would otherwise be
  // read thousands of times a second; it may drop the control instead.
  if (!mShortHeartbeatLogged) {
    // Logged once for this client, not on each reconnection.
    mShortHeartbeatLogged = true;
    ZQ_LOG_WARNING(mLogger) << "Heartbeat timeout read back as " << timeoutMs
                            << " ms, heartbeat interval kept at " << sMinHeartbeatIntervalMs
                            << " ms";
  }
  return sMinHeartbeatIntervalMs;
}

// Takes a text made of a scheme, a colon, a file name ending in xml, then address and length in
// hexadecimal, separated by semicolons. Local:cam.xml;10000;2F01 gives address 0x10000 and length
// 0x2F04. Both results stay zero unless the whole text is accepted.
bool CGevDeviceClient::parseFirstUrl(const unsigned char* bytes, size_t size, unsigned& address,
                                     unsigned& length) {
  address = 0;
  length = 0;
  // The text must end with a zero inside the bytes given. All searches below run up to that zero,
  // so none of them leaves the buffer.
  const void* zero = std::memchr(bytes, 0, size);
  if (zero == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(bytes);
  const char* end = static_cast<const char*>(zero);
  const char* colon = std::find(text, end, ':');
  if (colon == end) return false;
  const char* dot = std::find(colon + 1, end, '.');
  const char* first = std::find(colon + 1, end, ';');
  if (first == end || dot == end) return false;
  const char* second = std::find(first + 1, end, ';');
  if (second == end) return false;
  // The dot and three letters have to fit before the end, or the comparison below would read past
  // it.
  if (end - dot < 4) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(dot[1 + i])) != "xml"[i]) return false;
  }
  unsigned parsedAddress = 0;
  unsigned parsedLength = 0;
  if (!parseHex(first + 1, second, parsedAddress) || (parsedAddress & 3u) != 0) return false;
  if (!parseHex(second + 1, end, parsedLength)) return false;
  // The length comes from the device and decides how much is read, so zero and values above the
  // limit are refused before anything is fetched.
  if (parsedLength == 0 || parsedLength > sMaxDescriptionSize) return false;
  address = parsedAddress;
  // Rounded up to whole 32-bit words: 0x2F01 becomes 0x2F04, while 0x2F04 stays. Up to three bytes
  // after the description are read with it.
  length = (parsedLength + 3u) & ~3u;
  return true;
}

EGigEVisionStatus CGevDeviceClient::readCameraDescriptionXml() {
  // One byte longer than what is read and filled with zeros, so the text ends even if the device
  // sends no zero. The parser is given the size without that extra byte and therefore still
  // insists on the device's own terminator.
  unsigned char url[sFirstUrlSize + 1] = {};
  const EGigEVisionStatus status =
      readMem(SGEVBootstrap::sFirstUrlAddress, url, sFirstUrlSize, true);
  if (isGigEVisionFailure(status)) return status;
  // The log gets at most the 512 bytes read, zero or not.
  ZQ_LOG_DEBUG(mLogger) << "FirstUrl: " << reinterpret_cast<const char*>(url);
  unsigned address = 0;
  unsigned length = 0;
  if (!parseFirstUrl(url, sFirstUrlSize, address, length)) return EGigEVisionStatus::Error;
  ZQ_LOG_DEBUG(mLogger) << "Camera Description Xml Base Address: 0x" << std::hex << std::setw(8)
                        << std::setfill('0') << address << "  Length: 0x" << std::setw(0) << length;
  if (mCameraDescription.readAndParseCameraDescriptionXml(address, length) < 0) {
    return EGigEVisionStatus::Error;
  }
  return EGigEVisionStatus::Success;
}

// The message channel is optional. Unless the device reports exactly one channel, the top bit of
// its capability and a source port that is not zero, the method returns Success with
// mMessageChannel empty, and the set-up goes on without device events.
EGigEVisionStatus CGevDeviceClient::openMessageChannel() {
  const auto big = EGenICamEndianess::BigEndian;
  unsigned count = 0;
  EGigEVisionStatus status =
      readReg(SGEVBootstrap::sNumberOfMessageChannelsAddress, big, count, true);
  unsigned capability = 0;
  unsigned sourcePort = 0;
  if (!isGigEVisionFailure(status) && count == 1) {
    status = readReg(SGEVBootstrap::sMessageChannelCapabilityAddress, big, capability, true);
  }
  if (!isGigEVisionFailure(status) && count == 1 && (capability & 0x80000000u) != 0) {
    status = readReg(SGEVBootstrap::sMessageChannelSourcePortAddress, big, sourcePort, true);
  }
  if (!isGigEVisionFailure(status) && (sourcePort & 0xFFFFu) != 0) {
    mMessageChannel = std::make_unique<CGEVRequestConsumerMessageChannel>(
        mEventListener, CIpEndPoint(mLocalEndPoint.mIpAddress, 0), (mName + "_msgchn").c_str(),
        mEnvironment);
    if (mMessageChannel->initialize() >= 0 &&
        mMessageChannel->connect(
            CIpEndPoint(mDeviceEndPoint.mIpAddress, static_cast<uint16_t>(sourcePort))) >= 0) {
      // The channel was bound to port 0, which lets the system pick one, so the real port has to
      // be asked for. This comes after connect: the socket is ready to receive before the device
      // learns where to send.
      const CIpEndPoint bound = mMessageChannel->getLocalEndPoint();
      const SRegisterWrite writes[] = {
          {SGEVBootstrap::sMessageChannelDestinationAddressAddress, bound.mIpAddress, big},
          {SGEVBootstrap::sMessageChannelPortAddress, bound.mPort, big},
          {SGEVBootstrap::sMessageChannelTransmissionTimeoutInMSAddress,
           sDefaultMessageChannelTimeoutInMS, big},
          {SGEVBootstrap::sMessageChannelRetryCountAddress, sDefaultMessageChannelRetryCount, big}};
      status = writeRegs(writes, 4);
    }
  }
  ZQ_LOG_DEBUG(mLogger) << "Open Message Channel completed with status: 0x" << std::hex
                        << std::setw(4) << std::setfill('0') << code(status);
  return status;
}

void CGevDeviceClient::closeMessageChannel() {
  const auto big = EGenICamEndianess::BigEndian;
  // Cleared on every drop, also when no channel was opened: a failed attempt
  // may have written them already.
  if (isControlChannelConnected()) {
    // The port is cleared first and the address after it, the reverse of the order used for
    // opening, so the device does not see a live port with an empty destination.
    const SRegisterWrite writes[] = {
        {SGEVBootstrap::sMessageChannelPortAddress, 0, big},
        {SGEVBootstrap::sMessageChannelDestinationAddressAddress, 0, big}};
    (void)writeRegs(writes, 2);
  }
  mMessageChannel.reset();
}

// Runs the steps of one attempt on the connection thread, each one if those before it succeeded.
// Nothing is undone here on failure: the caller follows up with dropConnection, which copes with a
// partly built connection.
int CGevDeviceClient::establishConnection() {
  int result = connectControlChannel(mDeviceEndPoint);
  if (result >= 0) {
    // Set once control is held, since closing the stream and message channels writes to the device
    // only under this flag. Were it set later, a step failing in between would leave registers
    // behind on the device.
    mControlChannelConnected.store(true, std::memory_order_release);
    EGigEVisionStatus status = readDeviceCapabilities();
    if (!isGigEVisionFailure(status)) status = setHeartbeatTimeout();
    mDescribedBadly = false;
    if (!isGigEVisionFailure(status)) {
      const uint64_t failures = mFailedTransactions.load(std::memory_order_acquire);
      status = readCameraDescriptionXml();
      // Read whole but unusable: the next attempt would read the same.
      mDescribedBadly = isGigEVisionFailure(status) &&
                        failures == mFailedTransactions.load(std::memory_order_acquire) &&
                        !isConnectionLost() && !isAttemptOver();
    }
    if (!isGigEVisionFailure(status)) {
      // The feature references must be bound before the stream channels are opened:
      // openStreamChannels checks that the needed features exist, and the receivers use them to
      // negotiate the packet size.
      cacheFeatures();
      status = openMessageChannel();
    }
    if (!isGigEVisionFailure(status)) status = openStreamChannels();
    if (isGigEVisionFailure(status)) {
      // A refusal makes connect return at once instead of trying until its time-out. The other
      // code leaves the caller waiting while the thread makes a new attempt.
      result = mDescribedBadly ? sSetUpRefused : sConnectionStepFailed;
    } else {
      if (mConnectionListener == nullptr) return result;
      // Called with all channels open, so the listener can already reach the receivers. A negative
      // result rejects the connection, and it is then torn down like any failed attempt.
      result = mConnectionListener->onConnected();
      if (result >= 0) return result;
    }
  }
  ZQ_LOG_TRACE(mLogger) << "Failed to establish the connection (statusCode: " << result << ")!";
  return result;
}

// Also used after an attempt that failed half way, so the listener can get onDisconnected without
// an onConnected before it. The listener comes first, while the receivers still exist; the control
// channel goes last, because closing the others needs it for register writes.
int CGevDeviceClient::dropConnection() {
  if (mConnectionListener != nullptr) mConnectionListener->onDisconnected();
  closeStreamChannels();
  // Unbound only once no receiver task can reach them any more.
  resetFeatures();
  closeMessageChannel();
  const int result = disconnectControlChannel();
  // Cleared at the end because closeStreamChannel and closeMessageChannel test this flag before
  // they write.
  mControlChannelConnected.store(false, std::memory_order_release);
  return result;
}

// Feature references.

std::vector<AGenICamClientNodeRefBase*> CGevDeviceClient::featureReferences() {
  // The one list behind both binding and unbinding. A new feature reference must be added here, or
  // it stays unbound after connecting and could keep pointing into a dropped node map.
  return {&mAcquisitionArm,        &mAcquisitionStart,
          &mAcquisitionStop,       &mAcquisitionAbort,
          &mStreamChannelSelector, &mPacketSizeFeature,
          &mPayloadSize,           &mDeviceStreamChannelSelector,
          &mTransferSelector,      &mTransferQueueCurrentBlockCount,
          &mFireTestPacket};
}

void CGevDeviceClient::cacheFeatures() {
  const CGenICamClientNodeMap& map = mCameraDescription.getNodeMap();
  for (AGenICamClientNodeRefBase* ref : featureReferences()) {
    ref->setNode(map[ref->getFeatureName()]);
  }
}

void CGevDeviceClient::resetFeatures() {
  for (AGenICamClientNodeRefBase* ref : featureReferences()) ref->reset();
}

// Acquisition.

EGenICamStatus CGevDeviceClient::runCommand(CGenICamClientCommandRef& command) {
  const EGenICamStatus status = command.execute();
  if (status != EGenICamStatus::Success) return status;
  return command.waitUntilDone();
}

// The receivers are told before the command goes out, here and in startAcquisition, because data
// may arrive as soon as the device carries it out.
EGenICamStatus CGevDeviceClient::armAcquisition() {
  for (const auto& channel : mStreamChannels) channel->onAcquisitionArmed();
  return runCommand(mAcquisitionArm);
}

EGenICamStatus CGevDeviceClient::startAcquisition() {
  for (const auto& channel : mStreamChannels) channel->onAcquisitionStarted();
  return runCommand(mAcquisitionStart);
}

// The reverse order of starting: the receivers are told once the device has confirmed the stop, so
// blocks sent until then are still taken. If the command fails they are not told, since the device
// may still be streaming.
EGenICamStatus CGevDeviceClient::stopAcquisition() {
  const EGenICamStatus status = runCommand(mAcquisitionStop);
  if (status != EGenICamStatus::Success) return status;
  for (const auto& channel : mStreamChannels) channel->onAcquisitionStopped();
  return status;
}

// Unlike stopAcquisition, the receivers are told even when the command fails, so an abort takes
// effect on this side with a device that no longer answers.
EGenICamStatus CGevDeviceClient::abortAcquisition() {
  const EGenICamStatus status = runCommand(mAcquisitionAbort);
  for (const auto& channel : mStreamChannels) channel->onAcquisitionAborted();
  return status;
}

// Stream channels.

EGigEVisionStatus CGevDeviceClient::openStreamChannels() {
  unsigned count = 0;
  EGigEVisionStatus status = readReg(SGEVBootstrap::sNumberOfStreamChannelsAddress,
                                     EGenICamEndianess::BigEndian, count, true);
  // The device's count is no reason to build receivers (and their packet
  // buffers) the host does not stream from.
  if (!isGigEVisionFailure(status) && count > mStreamChannelsUsed) {
    ZQ_LOG_DEBUG(mLogger) << "The device has " << count << " stream channels, "
                          << mStreamChannelsUsed << " opened";
    count = mStreamChannelsUsed;
  }
  // A receiver cannot work without them: no attempt would change that.
  if (!isGigEVisionFailure(status) && count > 0 && ZQ_FAILED(checkStreamChannelFeatures())) {
    ZQ_LOG_ERROR(mLogger) << "The description lacks a stream channel feature";
    // Makes establishConnection return sSetUpRefused: the description was read correctly and will
    // lack the same feature next time.
    mDescribedBadly = true;
    status = EGigEVisionStatus::Error;
  }
  // Stops at the first channel that fails. Those opened before it stay in mStreamChannels, and the
  // dropConnection that follows closes them.
  for (unsigned n = 0; !isGigEVisionFailure(status) && n < count; ++n) {
    status = openStreamChannel(n);
  }
  ZQ_LOG_DEBUG(mLogger) << "Open Stream Channels completed with status: 0x" << std::hex
                        << std::setw(4) << std::setfill('0') << code(status);
  return status;
}

EGigEVisionStatus CGevDeviceClient::openStreamChannel(unsigned index) {
  const auto big = EGenICamEndianess::BigEndian;
  const unsigned base = streamChannelRegister(index, 0);
  unsigned port = 0;
  EGigEVisionStatus status = readReg(base, big, port, true);
  if (isGigEVisionFailure(status)) return status;
  if ((port & 0xFFFFu) != 0) {
    // Another host streams from this channel already, unless it is the port
    // this client set before a lost connection left it there.
    const bool ours = index < mOwnStreamPorts.size() && mOwnStreamPorts[index] == (port & 0xFFFFu);
    // The port left on the device counts as ours when it matches the one remembered for this
    // channel and the destination is our own address. With 50000 remembered and read back, the
    // address decides; with 50002 read back, the attempt ends without reading it.
    unsigned destination = 0;
    if (!ours || isGigEVisionFailure(readReg(base + sScdaOffset, big, destination, true)) ||
        destination != mLocalEndPoint.mIpAddress) {
      return EGigEVisionStatus::Error;
    }
  }
  if ((port & sScpDirectionReceiver) != 0) {
    // A channel that receives from the host: no receiver object of ours can
    // serve it, so it is refused rather than left half set up.
    status = writeReg(base + sScdaOffset, big, mLocalEndPoint.mIpAddress, true);
    // An error even if the write succeeded, so the attempt does not carry on as though the channel
    // were in use.
    return isGigEVisionFailure(status) ? status : EGigEVisionStatus::Error;
  }
  unsigned sourcePort = 0;
  status = readReg(base + sScspOffset, big, sourcePort, true);
  if (isGigEVisionFailure(status)) return status;
  // The destination address is set before the port further down, so the device has a valid target
  // at the moment the port makes the channel live.
  status = writeReg(base + sScdaOffset, big, mLocalEndPoint.mIpAddress, true);
  if (isGigEVisionFailure(status)) return status;

  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mClock = mClock;
  options.mQueue = mEnvironment.mWorkQueue;
  options.mPacketBufferSize = mReceiverPacketBufferSize;
  options.mResendWindowFactor = mReceiverResendWindowFactor;
  auto receiver = std::make_unique<CGEVTransmitterStreamChannelClient>(
      *this, index, CIpEndPoint(mLocalEndPoint.mIpAddress, 0),
      mName + "_gvsp" + std::to_string(index), options);
  // A receiver that fails here is destroyed on return and never enters the list, and the device's
  // port register has not been touched yet.
  if (receiver->initialize() < 0) return EGigEVisionStatus::Error;
  receiver->setStreamChannelIndex(static_cast<uint16_t>(mStreamChannels.size()));
  CGEVTransmitterStreamChannelClient* opened = receiver.get();
  // Entered before the port is written, so that if a later step fails closeStreamChannels finds
  // the receiver and clears the port. Channels open in order from 0, so the position in the list
  // equals the channel index.
  mStreamChannels.push_back(std::move(receiver));

  const unsigned hostPort = opened->getLocalEndPoint().mPort;
  // Taken as ours before the write: a write whose answers were all lost may
  // still have reached the device, and the next attempt must not take the
  // port it left there for another host's.
  if (mOwnStreamPorts.size() <= index) mOwnStreamPorts.resize(index + 1, 0);
  mOwnStreamPorts[index] = hostPort;
  // The upper half of the register holds other settings and is written back unchanged: 0x00020000
  // with host port 50000, which is 0xC350, becomes 0x0002C350.
  status = writeReg(base, big, (port & ~0xFFFFu) | hostPort, true);
  if (isGigEVisionFailure(status)) return status;
  // SCSP 0 (an optional register): the receiver takes the device's
  // datagrams from any of its ports.
  return opened->open(CIpEndPoint(mDeviceEndPoint.mIpAddress, static_cast<uint16_t>(sourcePort)));
}

// The receiver is closed before the device is told to stop sending, so no task handles datagrams
// while the channel goes away. The result concerns the register write alone.
EGigEVisionStatus CGevDeviceClient::closeStreamChannel(unsigned index) {
  if (index < mStreamChannels.size() && mStreamChannels[index]) mStreamChannels[index]->close();
  // After a loss the write would only be lost again, 800 ms each.
  if (!isControlChannelConnected()) return EGigEVisionStatus::Error;
  const EGigEVisionStatus status =
      writeReg(streamChannelRegister(index, 0), EGenICamEndianess::BigEndian, 0, true);
  // The port is forgotten once the device has confirmed that it is cleared. After a loss or a
  // failed write it stays remembered, which lets openStreamChannel recognise it on the next
  // attempt.
  if (!isGigEVisionFailure(status) && index < mOwnStreamPorts.size()) mOwnStreamPorts[index] = 0;
  return status;
}

// Results are ignored so that one failing channel does not keep the others open. Each receiver is
// destroyed right after its close, and the accessors answer null for a slot emptied this way.
void CGevDeviceClient::closeStreamChannels() {
  for (unsigned n = 0; n < mStreamChannels.size(); ++n) {
    (void)closeStreamChannel(n);
    mStreamChannels[n].reset();
  }
  mStreamChannels.clear();
}

CGEVStreamChannelBase* CGevDeviceClient::getStreamChannel(unsigned index) const {
  return index < mStreamChannels.size() ? mStreamChannels[index].get() : nullptr;
}

CGEVTransmitterStreamChannelClient* CGevDeviceClient::getTransmitterStreamChannel(
    unsigned index) const {
  if (index >= mStreamChannels.size() || !mStreamChannels[index]) return nullptr;
  CGEVTransmitterStreamChannelClient* channel = mStreamChannels[index].get();
  return channel->getDirection() == EGEVStreamChannelDirection::Transmitter ? channel : nullptr;
}

// Receivers exist from the set-up of a connection until its drop, so this fails with
// StatusInvalidArgument before that, and the setting is gone after a reconnection. The listener's
// onConnected is a point where the receivers are there to take it again; the same goes for the two
// setters below.
int CGevDeviceClient::setStreamListener(unsigned index, IGevStreamListener* listener) {
  CGEVTransmitterStreamChannelClient* channel = getTransmitterStreamChannel(index);
  if (channel == nullptr) return StatusInvalidArgument;
  channel->setStreamListener(listener);
  return StatusOk;
}

void CGevDeviceClient::setIsLeaderAndTrailerExpected(unsigned index, bool leader, bool trailer) {
  CGEVTransmitterStreamChannelClient* channel = getTransmitterStreamChannel(index);
  if (channel != nullptr) channel->setIsLeaderAndTrailerExpected(leader, trailer);
}

void CGevDeviceClient::setPayloadSizeLimit(unsigned index, uint32_t bytes) {
  CGEVTransmitterStreamChannelClient* channel = getTransmitterStreamChannel(index);
  if (channel != nullptr) channel->setPayloadSizeLimit(bytes);
}

// What the receivers ask of the device.

TStatus CGevDeviceClient::checkStreamChannelFeatures() {
  // These four are what a receiver cannot do without. The transfer queue count and the device's
  // own stream channel selector are optional and are tested where they are used.
  const bool present = mStreamChannelSelector.isImplemented() &&
                       mPacketSizeFeature.isImplemented() && mPayloadSize.isImplemented() &&
                       mFireTestPacket.isImplemented();
  return present ? StatusOk : StatusNotSupported;
}

void CGevDeviceClient::selectStreamChannelAsync(unsigned channel,
                                                const TStatusCompletion& completion) {
  mStreamChannelSelector.setValueAsync(channel, [completion](EGenICamStatus status) {
    if (completion) completion(toGev(status));
  });
}

// Despite its form it answers at once: the completion runs on the caller's thread before this
// returns. The minimum is handed out the same way, whereas the setters complete later.
void CGevDeviceClient::getPacketSizeMaxAsync(const TValueCompletion& completion) {
  long long value = 0;
  const EGenICamStatus status = mPacketSizeFeature.getMax(value);
  if (completion) completion(toGev(status), value);
}

void CGevDeviceClient::getPacketSizeMinAsync(const TValueCompletion& completion) {
  long long value = 0;
  const EGenICamStatus status = mPacketSizeFeature.getMin(value);
  if (completion) completion(toGev(status), value);
}

void CGevDeviceClient::setPacketSizeAsync(int64_t packetSize, const TStatusCompletion& completion) {
  mPacketSizeFeature.setValueAsync(packetSize, [completion](EGenICamStatus status) {
    if (completion) completion(toGev(status));
  });
}

EGigEVisionStatus CGevDeviceClient::setPacketSize(int64_t packetSize) {
  return toGev(mPacketSizeFeature.setValue(packetSize));
}

void CGevDeviceClient::setFireTestPacketAsync(bool value, const TStatusCompletion& completion) {
  mFireTestPacket.setValueAsync(value, [completion](EGenICamStatus status) {
    if (completion) completion(toGev(status));
  });
}

bool CGevDeviceClient::readPayloadSize(unsigned channel, uint64_t& payloadSize) {
  payloadSize = 0;
  // A device without this selector has a single payload size, so the value is read directly. Where
  // the selector exists and cannot be set, the size would belong to another channel, and the
  // method fails instead.
  if (mDeviceStreamChannelSelector.isImplemented() &&
      isGigEVisionFailure(toGev(mDeviceStreamChannelSelector.setValue(channel)))) {
    return false;
  }
  long long value = 0;
  // A negative size is refused here, because the conversion to unsigned would turn -1 into an
  // enormous payload.
  if (isGigEVisionFailure(toGev(mPayloadSize.getValue(value))) || value < 0) return false;
  payloadSize = static_cast<uint64_t>(value);
  return true;
}

bool CGevDeviceClient::hasTransferQueueCount() {
  return mTransferSelector.isImplemented() && mTransferQueueCurrentBlockCount.isImplemented();
}

void CGevDeviceClient::readTransferQueueCurrentBlockCountAsync(unsigned channel,
                                                               const TValueCompletion& completion) {
  // The node is taken here, on the receiver's task: the selector's completion runs on the
  // control channel's, where a dropped connection may be unbinding the reference meanwhile.
  IGenICamInteger* const count = mTransferQueueCurrentBlockCount.getInterface();
  // The count is read from the selector's completion and not alongside it: the feature answers for
  // whichever channel is selected, so the selection has to have reached the device first.
  mTransferSelector.setIntValueAsync(channel, [count, completion](EGenICamStatus status) {
    if (isGigEVisionFailure(toGev(status))) {
      if (completion) completion(toGev(status), 0);
      return;
    }
    if (count == nullptr) {
      if (completion) completion(toGev(EGenICamStatus::NotImplemented), 0);
      return;
    }
    count->getValueAsync([completion](EGenICamStatus read, long long value) {
      if (completion) completion(toGev(read), value);
    });
  });
}

// Connection thread.

CGevDeviceClient::CConnectionManagerThread::CConnectionManagerThread(CGevDeviceClient& client)
    : mClient(client), mLogger(getLogger(std::string(sLoggerName) + ".ConnMgr")) {}

CGevDeviceClient::CConnectionManagerThread::~CConnectionManagerThread() { stop(); }

bool CGevDeviceClient::CConnectionManagerThread::stop() {
  if (!isStarted()) return true;
  {
    // The flag is set under the mutex that the loop holds while it tests it. Otherwise the
    // broadcast could fall between the loop's test and its wait, and the thread would sleep on.
    CMutexGuard<CMutex> guard(mDesiredMutex);
    mStopping = true;
    mDesiredCondition.broadcast();
  }
  return AThread::stop();
}

CGevDeviceClient::EState CGevDeviceClient::CConnectionManagerThread::getActualState() const {
  CMutexGuard<CMutex> guard(mActualMutex);
  return mActual;
}

// Hands the request to the thread and waits for its outcome. A second request while one is still
// desired gets StatusWrongState and leaves the running attempt and its deadline alone.
int CGevDeviceClient::CConnectionManagerThread::connect(const CTimespan& timeout) {
  {
    // No attempt runs while no connection is desired: a refusal left is an earlier call's.
    CMutexGuard<CMutex> guard(mActualMutex);
    mRefused = false;
  }
  {
    CMutexGuard<CMutex> guard(mDesiredMutex);
    if (mDesired == EState::Connected) return StatusWrongState;
    // The attempts made for this request end with its time-out, not after it.
    mClient.mAttemptDeadlineNs.store(
        timeout.isZero() ? 0 : steadyNowNs() + timeout.getTotalNanoseconds(),
        std::memory_order_release);
    // Changed after the deadline and under the same mutex, so the thread that sees Connected also
    // sees the deadline belonging to it and not the one left by an earlier disconnect.
    mDesired = EState::Connected;
    mDesiredCondition.broadcast();
  }
  const int result = waitForConnection(timeout);
  // Withdraws the wish after a time-out or a refusal and waits until the thread has cleaned up.
  // Without it the thread would keep trying after the caller was told of the failure.
  if (result < 0) disconnect();
  return result;
}

int CGevDeviceClient::CConnectionManagerThread::waitForConnection(const CTimespan& timeout) {
  CMutexGuard<CMutex> guard(mActualMutex);
  // Worked out once before the loop, so wake-ups for intermediate states do not start the time-out
  // afresh. With 5 s, a wake-up after 2 s leaves 3 s to wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout.getTotalNanoseconds());
  while (mActual != EState::Connected && !mRefused) {
    if (timeout.isZero()) {
      mActualCondition.wait(guard);
    } else if (!mActualCondition.waitUntil(guard, deadline)) {
      break;
    }
  }
  // The state is looked at before the reason for leaving the loop, so a connection made just as
  // the time ran out still counts as success.
  if (mActual == EState::Connected) return StatusOk;
  return mRefused ? sSetUpRefused : StatusTimeout;
}

// Returns once the thread has let go of the device. The wait has no limit, which rests on
// dropAndDisconnect reaching Disconnected even when the teardown throws; the deadline stored here
// keeps a running attempt from holding it up for long.
int CGevDeviceClient::CConnectionManagerThread::disconnect() {
  {
    CMutexGuard<CMutex> guard(mDesiredMutex);
    // An attempt in progress (also a reconnection after a loss) is given up
    // at its next transaction.
    mClient.mAttemptDeadlineNs.store(sAttemptGivenUp, std::memory_order_release);
    mDesired = EState::Disconnected;
    mDesiredCondition.broadcast();
  }
  // A thread that never started has nothing to drop.
  if (!isStarted()) return StatusOk;
  return waitForState(EState::Disconnected, CTimespan()) ? StatusOk : StatusUnknownError;
}

// Sees the state at the moments it wakes, so a state that is passed through quickly can be missed.
// It suits states in which the thread stays, such as Disconnected once that is also the desired
// one.
bool CGevDeviceClient::CConnectionManagerThread::waitForState(EState state,
                                                              const CTimespan& timeout) {
  CMutexGuard<CMutex> guard(mActualMutex);
  if (timeout.isZero()) {
    while (mActual != state) mActualCondition.wait(guard);
    return true;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout.getTotalNanoseconds());
  while (mActual != state) {
    if (!mActualCondition.waitUntil(guard, deadline)) return mActual == state;
  }
  return true;
}

// The two mutexes are taken one after the other, not nested. onProcess holds mDesiredMutex while
// getActualState takes mActualMutex, so taking them in the opposite order here could lock both
// threads up.
void CGevDeviceClient::CConnectionManagerThread::setActualState(EState state) {
  {
    CMutexGuard<CMutex> guard(mActualMutex);
    if (mActual == state) return;
    ZQ_LOG_TRACE(mLogger) << "set actual state to " << static_cast<int>(state);
    mActual = state;
    mActualCondition.broadcast();
  }
  // A loss reported from the control channel's task wakes the loop at once.
  CMutexGuard<CMutex> guard(mDesiredMutex);
  mDesiredCondition.broadcast();
}

// One pass of the thread's loop: sleep until the wanted and the actual state differ or a heartbeat
// is due, then take one step. Returning false ends the loop, which happens when stop has set
// mStopping.
bool CGevDeviceClient::CConnectionManagerThread::onProcess() {
  EState desired;
  {
    CMutexGuard<CMutex> guard(mDesiredMutex);
    for (;;) {
      if (mStopping) return false;
      const EState actual = getActualState();
      if (actual == EState::Connected && mDesired == EState::Connected) {
        const CTimestamp now = mClient.mClock->getTimestamp();
        const CTimestamp due = mClient.getNextHeartbeatTimestamp();
        // Both states agree here, yet the pass goes on: a heartbeat that is due is the one piece
        // of work a settled connection has.
        if (!(now < due)) break;
        const CTimespan wait = due - now;
        // With the next heartbeat 700 ms away the thread sleeps that long, unless a broadcast from
        // disconnect, stop or a loss wakes it. It then loops and tests everything again, so an
        // early wake-up does no harm.
        mDesiredCondition.wait(guard, wait.isZero() ? CTimespan::fromMilliseconds(1) : wait);
        continue;
      }
      if (actual == mDesired) {
        mDesiredCondition.wait(guard);
        continue;
      }
      break;
    }
    // Copied so that the mutex can be released before the step below. An attempt may take seconds,
    // and disconnect needs this mutex to cut it short.
    desired = mDesired;
  }
  switch (getActualState()) {
    case EState::Disconnected:
      updateDisconnectedState(desired);
      break;
    case EState::Connecting:
      ZQ_LOG_TRACE(mLogger) << "updateConnecting";
      break;
    case EState::Connected:
      updateConnectedState(desired);
      break;
    case EState::Disconnecting:
      ZQ_LOG_TRACE(mLogger) << "updateDisconnecting";
      dropAndDisconnect();
      break;
    // After the drop the state is Disconnected while the desired one may still be Connected; the
    // next pass then starts a new attempt. This is how reconnection after a loss comes about.
    case EState::ConnectionLost:
      ZQ_LOG_TRACE(mLogger) << "updateConnectionLost";
      dropAndDisconnect();
      break;
  }
  return true;
}

void CGevDeviceClient::CConnectionManagerThread::updateDisconnectedState(EState desired) {
  ZQ_LOG_TRACE(mLogger) << "updateDisconnected";
  if (desired != EState::Connected) return;
  // Read once and kept: the same value is compared again after the attempt, to notice whether the
  // owner has set another deadline meanwhile.
  const int64_t deadline = mClient.mAttemptDeadlineNs.load(std::memory_order_acquire);
  if (deadline != 0 && steadyNowNs() >= deadline) {
    // The owner's time-out has passed: no new attempt until it asks again.
    CMutexGuard<CMutex> guard(mDesiredMutex);
    if (mDesired == EState::Connected && !mStopping) {
      // Covers the short time between the deadline and the caller's own disconnect. Waiting
      // instead of returning at once keeps the loop from spinning, and a new state wakes it early.
      mDesiredCondition.wait(guard, CTimespan::fromMilliseconds(sControlChannelTimeoutInMS));
    }
    return;
  }
  setActualState(EState::Connecting);
  // The old loss has to be cleared before the attempt, or isAttemptOver would refuse its first
  // transaction.
  mClient.mConnectionLost.store(false, std::memory_order_release);
  mClient.mAttemptRunning.store(true, std::memory_order_release);
  int result = StatusUnknownError;
  try {
    result = mClient.establishConnection();
  } catch (const std::exception& e) {
    // Nothing may leave the thread: what the device said made the set-up throw, and it would
    // throw again.
    ZQ_LOG_ERROR(mLogger) << "Connection set-up failed: " << e.what();
    result = sSetUpRefused;
  } catch (...) {
    // Past here the thread's loop would end: no heartbeat, no reconnection, no disconnection.
    ZQ_LOG_ERROR(mLogger) << "Connection set-up failed: an exception of no standard type";
    result = sSetUpRefused;
  }
  // Ended before any teardown: with it still set, a passed deadline would make isAttemptOver
  // refuse the writes that clear the device's ports and release control.
  mClient.mAttemptRunning.store(false, std::memory_order_release);
  const bool lost = mClient.mConnectionLost.load(std::memory_order_acquire);
  // A loss reported while the steps ran outweighs their success; the connection is dropped and
  // tried again.
  if (result >= 0 && !lost) {
    // Reconnections after a later loss have no caller waiting: no deadline.
    int64_t expected = deadline;
    // Cleared only if it is still the deadline this attempt began with. If disconnect has stored
    // sAttemptGivenUp meanwhile, the exchange fails and that request stands.
    mClient.mAttemptDeadlineNs.compare_exchange_strong(expected, 0);
    mClient.updateNextHeartbeatTimestamp();
    setActualState(EState::Connected);
    return;
  }
  dropAndDisconnect();
  // Reported after the drop, so the caller woken by it finds everything closed. A loss during the
  // attempt is not taken as a refusal, because the next attempt may well succeed.
  if (result == sSetUpRefused && !lost) {
    CMutexGuard<CMutex> guard(mActualMutex);
    mRefused = true;
    mActualCondition.broadcast();
  }
  // The next attempt follows at once unless the owner gave up meanwhile;
  // a refused attempt (answered at once) is paced so that it does not spin.
  CMutexGuard<CMutex> guard(mDesiredMutex);
  // Looked at again under the mutex: disconnect may have been called during the attempt, and its
  // broadcast would then be past already, so waiting would delay it for nothing.
  if (mDesired == EState::Connected && !mStopping) {
    mDesiredCondition.wait(guard, CTimespan::fromMilliseconds(sControlChannelTimeoutInMS));
  }
}

void CGevDeviceClient::CConnectionManagerThread::updateConnectedState(EState desired) {
  ZQ_LOG_TRACE(mLogger) << "updateConnected";
  if (desired == EState::Disconnected) {
    // Just marks the change; the drop itself follows in the next pass of onProcess through the
    // Disconnecting case.
    setActualState(EState::Disconnecting);
    return;
  }
  if (mClient.mClock->getTimestamp() >= mClient.getNextHeartbeatTimestamp()) {
    (void)mClient.sendHeartbeat();
  }
}

// Whatever the teardown throws is caught, because the state must reach Disconnected: the
// disconnect call waits for it without a time limit, and the loop needs it to start over.
void CGevDeviceClient::CConnectionManagerThread::dropAndDisconnect() {
  try {
    mClient.dropConnection();
  } catch (const std::exception& e) {
    ZQ_LOG_ERROR(mLogger) << "Dropping the connection failed: " << e.what();
  } catch (...) {
    ZQ_LOG_ERROR(mLogger) << "Dropping the connection failed: an exception of no standard type";
  }
  setActualState(EState::Disconnected);
}

}  // namespace zq
