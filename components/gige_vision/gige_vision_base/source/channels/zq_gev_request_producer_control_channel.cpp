/*
 * Turns register and memory reads and writes, and packet resend requests, into GigE Vision control
 * commands and turns the device's answers back into completions. Asynchronous calls push a command
 * to a queue that the base class's task drains, while waiting calls run theirs on the calling
 * thread through runHere, after taking a place in the same queue if the channel is busy. Either
 * way prepareRequestPacket makes the command the one in flight and builds its packet, the base
 * class sends and repeats it, and onRequestAcknowledged or onRequestLost ends it. Completions are
 * collected under the channel mutex and called after its release. The queue has its own mutex,
 * taken second where both are held, so an asynchronous caller never waits for an exchange.
 */
#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"

#include <cstring>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"

namespace zq {

namespace {

constexpr EGigEVisionStatus sBadAlignment = EGigEVisionStatus::BadAlignment;
constexpr EGigEVisionStatus sInvalidParameter = EGigEVisionStatus::InvalidParameter;
// Reported when no answer came within the allowed retries. A device may answer with the same
// status, so only the event handler's onRequestLost tells the two cases apart.
constexpr EGigEVisionStatus sLost = EGigEVisionStatus::Error;

// Alignment is tested before size: address 0x100 with count 6 gives BadAlignment, as would any
// oversized count that is not a multiple of 4. A count of 0 passes. The callers narrow count to 16
// bits afterwards and rely on the size limit here for that.
EGigEVisionStatus checkMemoryArguments(unsigned address, unsigned count) {
  if ((address % 4) != 0 || (count % 4) != 0) return sBadAlignment;
  if (count > CGEVRequestProducerControlChannel::sMaxMemoryTransferSize) return sInvalidParameter;
  return EGigEVisionStatus::Success;
}

}  // namespace

CGEVRequestProducerControlChannel::CGEVRequestProducerControlChannel(
    const char* name, IEventHandler* eventHandler, const SGEVChannelEnvironment& environment)
    : CGEVRequestProducerChannel(name, environment), mEventHandler(eventHandler) {
  mQueue.ensureCapacity(sInitialRingBufferCapacity);
}

// The base destructor stops the task as well, but by then the queue and the in-flight command of
// this class are destroyed and the virtual calls no longer reach the overrides here. So the stop
// has to come first in this destructor.
CGEVRequestProducerControlChannel::~CGEVRequestProducerControlChannel() {
  // No run may reach the queue once it starts to go; no completion is called.
  stopTaskAndListening();
}

unsigned CGEVRequestProducerControlChannel::getQueueCapacity() const {
  CMutexGuard<CMutex> guard(mQueueMutex);
  return mQueue.getCapacity();
}

// Wraps the arguments into a command and either runs it on this thread or leaves it to the task.
// The code and the type of info must belong together: the answer handlers pick the variant's
// alternative by the code, and std::get throws on a mismatch.
template <typename TInfo>
void CGEVRequestProducerControlChannel::queueCommand(EGEVPacketType code, bool acknowledge,
                                                     TInfo&& info, bool here,
                                                     std::unique_ptr<unsigned char[]> ownedData) {
  SQueuedCommand command;
  command.mInfo.mAckRequired = acknowledge;
  command.mInfo.mCommand = code;
  command.mInfo.mData = std::forward<TInfo>(info);
  command.mOwnedData = std::move(ownedData);
  if (here) {
    // The command stays a local of this call; runHere returns only when the exchange has ended, so
    // the reference it hands on does not outlive it.
    runHere(command);
    return;
  }
  {
    CMutexGuard<CMutex> guard(mQueueMutex);
    mQueue.push(std::move(command));
  }
  // Fired after the push, so that the run it causes finds the command.
  mTask->fire();
}

// Only a snapshot, since another thread may push right after. waitForTurn then simply counts that
// command as later than its own, and for runHere it does not matter because queueCommand fires the
// task itself after its push.
bool CGEVRequestProducerControlChannel::isQueueEmpty() const {
  CMutexGuard<CMutex> guard(mQueueMutex);
  return mQueue.isEmpty();
}

// Keeps calls in order: a waiting call must not overtake commands queued before it. Getting the
// channel mutex does not prove the channel idle, because the task releases it between runs while
// its request still awaits an answer. Hence the test for a held request, and for a ticket granted
// to another caller who has not woken yet.
void CGEVRequestProducerControlChannel::waitForTurn(CMutexGuard<CMutex>& guard) {
  if (mGrantedTicket == 0 && !isRequestHeld() && !mHasPendingCommand && isQueueEmpty()) return;
  // Behind the queued requests: the task hands over when it reaches the ticket.
  SQueuedCommand place;
  // 0 means "no ticket", both in a queued command and in mGrantedTicket. When the counter wraps to
  // 0, the second increment moves it on to 1.
  place.mTicket = ++mLastTicket == 0 ? ++mLastTicket : mLastTicket;
  const unsigned ticket = place.mTicket;
  {
    CMutexGuard<CMutex> queueGuard(mQueueMutex);
    mQueue.push(std::move(place));
  }
  // The wait gives up the channel mutex, without which the task could not run and reach the
  // ticket. The loop compares tickets because the broadcast wakes every waiting caller, not only
  // the one whose turn it is.
  mTask->fire();
  while (mGrantedTicket != ticket) mTurnCondition.wait(guard);
}

// Performs one whole exchange on the calling thread: wait for the turn, send, receive, repeat on
// time-out, then call the completions. On return the command has been answered, given up as lost
// or, if it wants no acknowledge, sent.
void CGEVRequestProducerControlChannel::runHere(SQueuedCommand& command) {
  std::vector<std::function<void()>> completions;
  {
    CMutexGuard<CMutex> guard(mChannelMutex);
    waitForTurn(guard);
    // Uses up the turn. While a ticket stands, prepareRequestPacket gives the task nothing and
    // hasRequestInQueue reports nothing, so a ticket left set would stall the queue.
    mGrantedTicket = 0;
    // Set only while the channel mutex is held, so that prepareRequestPacket takes this command
    // instead of the queue's head. It is cleared before the unlock, or the task would take the
    // caller's command again.
    mCallerCommand = &command;
    runRequestHere();
    mCallerCommand = nullptr;
    completions = takeCompletions();
  }
  // What queued up meanwhile is the task's. A datagram left unread can only
  // be a late answer to an ended request: the next reader drops it, so it
  // is not worth a run (which would contend for the lock with this caller's
  // next request).
  if (!isQueueEmpty()) mTask->fire();
  // Called without the channel mutex, so a completion may start further requests. For a waiting
  // call this is the step that fills in its result.
  callCompletions(completions);
}

void CGEVRequestProducerControlChannel::readRegAsync(unsigned address, bool acknowledge,
                                                     TReadRegCompletion completion) {
  startReadReg(address, acknowledge, std::move(completion), false);
}

void CGEVRequestProducerControlChannel::writeRegAsync(unsigned address, unsigned value,
                                                      bool acknowledge,
                                                      TWriteRegCompletion completion) {
  startWriteReg(address, value, acknowledge, std::move(completion), false);
}

void CGEVRequestProducerControlChannel::readMemAsync(unsigned address, void* destination,
                                                     unsigned count, bool acknowledge,
                                                     TReadMemCompletion completion) {
  startReadMem(address, destination, count, acknowledge, std::move(completion), false);
}

void CGEVRequestProducerControlChannel::writeMemAsync(unsigned address, const unsigned char* source,
                                                      unsigned count, bool acknowledge,
                                                      TWriteMemCompletion completion) {
  startWriteMem(address, source, count, acknowledge, std::move(completion), false);
}

// Refuses a misaligned address by calling the completion at once on the calling thread, before
// anything is queued.
void CGEVRequestProducerControlChannel::startReadReg(unsigned address, bool acknowledge,
                                                     TReadRegCompletion completion, bool here) {
  if ((address % 4) != 0) {
    if (completion) completion(sBadAlignment, 0);
    return;
  }
  SReadRegCmdInfo info;
  info.mAddress = address;
  // Without an acknowledge no answer will ever arrive to call the completion, so it is dropped
  // here. The same holds for the other start methods.
  if (acknowledge) info.mCompletion = std::move(completion);
  queueCommand(EGEVPacketType::ReadRegCmd, acknowledge, std::move(info), here);
}

void CGEVRequestProducerControlChannel::startWriteReg(unsigned address, unsigned value,
                                                      bool acknowledge,
                                                      TWriteRegCompletion completion, bool here) {
  if ((address % 4) != 0) {
    if (completion) completion(sBadAlignment);
    return;
  }
  SWriteRegCmdInfo info;
  info.mAddress = address;
  info.mValue = value;
  if (acknowledge) info.mCompletion = std::move(completion);
  queueCommand(EGEVPacketType::WriteRegCmd, acknowledge, std::move(info), here);
}

// The destination is written when the answer arrives, not here. It must therefore stay valid until
// the completion is called.
void CGEVRequestProducerControlChannel::startReadMem(unsigned address, void* destination,
                                                     unsigned count, bool acknowledge,
                                                     TReadMemCompletion completion, bool here) {
  const EGigEVisionStatus check = checkMemoryArguments(address, count);
  if (check != EGigEVisionStatus::Success) {
    if (completion) completion(check, 0);
    return;
  }
  SReadMemCmdInfo info;
  info.mAddress = address;
  info.mDestination = destination;
  info.mCount = static_cast<uint16_t>(count);
  if (acknowledge) info.mCompletion = std::move(completion);
  queueCommand(EGEVPacketType::ReadMemCmd, acknowledge, std::move(info), here);
}

void CGEVRequestProducerControlChannel::startWriteMem(unsigned address, const unsigned char* source,
                                                      unsigned count, bool acknowledge,
                                                      TWriteMemCompletion completion, bool here) {
  const EGigEVisionStatus check = checkMemoryArguments(address, count);
  if (check != EGigEVisionStatus::Success) {
    if (completion) completion(check, 0);
    return;
  }
  SWriteMemCmdInfo info;
  info.mAddress = address;
  info.mSource = source;
  info.mCount = static_cast<uint16_t>(count);
  // Only an unacknowledged write gets a copy. With an acknowledge the command points at the
  // caller's own buffer, which must stay valid until the packet is built.
  std::unique_ptr<unsigned char[]> copy;
  if (acknowledge) {
    info.mCompletion = std::move(completion);
  } else if (count != 0 && source != nullptr) {
    // Nobody waits for this one: the caller's buffer may be gone when the
    // packet is built.
    copy.reset(new unsigned char[count]);
    std::memcpy(copy.get(), source, count);
    // Points into the block that travels along as mOwnedData. Moving a unique_ptr leaves the block
    // where it is, so the pointer holds while the command passes through the queue.
    info.mSource = copy.get();
  }
  queueCommand(EGEVPacketType::WriteMemCmd, acknowledge, std::move(info), here, std::move(copy));
}

// Always queued and never acknowledged: the caller is not held up by an exchange, and the request
// is finished as soon as one send succeeds. No completion or lost report follows.
void CGEVRequestProducerControlChannel::packetResend(unsigned short streamChannelIndex,
                                                     unsigned long long blockId,
                                                     unsigned firstPacketId,
                                                     unsigned lastPacketId) {
  SPacketResendCmdInfo info;
  info.mBlockId = blockId;
  info.mFirstPacketId = firstPacketId;
  info.mLastPacketId = lastPacketId;
  info.mStreamChannelIndex = streamChannelIndex;
  queueCommand(EGEVPacketType::PacketResendCmd, false, info, false);
}

namespace {

struct SSyncResult {
  EGigEVisionStatus mStatus = EGigEVisionStatus::Success;
  unsigned mValue = 0;
};

// Runs the command on this thread with a completion that fills the result:
// it has been called when start returns. The out-value is written only on
// success.
template <typename TStart>
EGigEVisionStatus waitForCompletion(TStart start, unsigned& out) {
  // Captured by reference and living on this stack, so start has to run the command with here set;
  // a queued command would call the completion after this frame is gone.
  SSyncResult result;
  // The pack lets one lambda serve all completion types. A register write passes the status alone,
  // the fold over the empty pack does nothing and mValue stays 0.
  start([&result](EGigEVisionStatus status, auto... value) {
    result.mStatus = status;
    ((result.mValue = value), ...);
  });
  if (!isGigEVisionFailure(result.mStatus)) out = result.mValue;
  return result.mStatus;
}

}  // namespace

// With wait false the returned Success says only that the call was made: the value stays 0, and
// even a misaligned address goes unreported, as the completion is empty. The other calls with a
// wait flag behave alike.
EGigEVisionStatus CGEVRequestProducerControlChannel::readReg(unsigned address, unsigned& value,
                                                             bool wait) {
  value = 0;
  if (!wait) {
    readRegAsync(address, false, TReadRegCompletion());
    return EGigEVisionStatus::Success;
  }
  return waitForCompletion(
      [&](TReadRegCompletion c) { startReadReg(address, true, std::move(c), true); }, value);
}

EGigEVisionStatus CGEVRequestProducerControlChannel::writeReg(unsigned address, unsigned value,
                                                              bool wait) {
  if (!wait) {
    writeRegAsync(address, value, false, TWriteRegCompletion());
    return EGigEVisionStatus::Success;
  }
  unsigned unused = 0;
  return waitForCompletion(
      [&](TWriteRegCompletion c) { startWriteReg(address, value, true, std::move(c), true); },
      unused);
}

// Sends up to sGEVMaxWriteRegCount register writes as one command. The array alternates address
// and value, so for count 3 the addresses are at 0, 2 and 4 and the values at 1, 3 and 5. All
// addresses are checked before anything is sent, so a misaligned one means that no register is
// written.
EGigEVisionStatus CGEVRequestProducerControlChannel::writeRegs(const uint32_t* pairs,
                                                               unsigned count, unsigned& index) {
  index = 0;
  if (pairs == nullptr || count == 0 || count > sGEVMaxWriteRegCount) {
    return EGigEVisionStatus::InvalidParameter;
  }
  for (unsigned i = 0; i < count; ++i) {
    if ((pairs[2 * i] % 4) != 0) return sBadAlignment;
  }
  // Filled through mIndex by onWriteRegAcknowledged. Unlike the out-values of the other calls, it
  // is handed back on failure too, and stays 0 if the request is lost or the answer carries no
  // readable index. Neither it nor the pairs need a copy, since the command runs within this call.
  uint16_t acknowledged = 0;
  unsigned unused = 0;
  const EGigEVisionStatus status = waitForCompletion(
      [&](TWriteRegCompletion c) {
        SWriteRegCmdInfo info;
        info.mAddress = pairs[0];
        info.mValue = pairs[1];
        info.mPairs = pairs;
        info.mPairCount = static_cast<uint16_t>(count);
        info.mIndex = &acknowledged;
        info.mCompletion = std::move(c);
        queueCommand(EGEVPacketType::WriteRegCmd, true, std::move(info), true);
      },
      unused);
  index = acknowledged;
  return status;
}

// On success bytesRead may be less than count, if the device returned less. On any failure it
// stays 0.
EGigEVisionStatus CGEVRequestProducerControlChannel::readMem(unsigned address, void* destination,
                                                             unsigned count, unsigned& bytesRead,
                                                             bool wait) {
  bytesRead = 0;
  if (!wait) {
    readMemAsync(address, destination, count, false, TReadMemCompletion());
    return EGigEVisionStatus::Success;
  }
  return waitForCompletion(
      [&](TReadMemCompletion c) {
        startReadMem(address, destination, count, true, std::move(c), true);
      },
      bytesRead);
}

EGigEVisionStatus CGEVRequestProducerControlChannel::writeMem(unsigned address,
                                                              const unsigned char* source,
                                                              unsigned count,
                                                              unsigned& bytesWritten, bool wait) {
  bytesWritten = 0;
  if (!wait) {
    writeMemAsync(address, source, count, false, TWriteMemCompletion());
    return EGigEVisionStatus::Success;
  }
  return waitForCompletion(
      [&](TWriteMemCompletion c) {
        startWriteMem(address, source, count, true, std::move(c), true);
      },
      bytesWritten);
}

// Asked by the base class at the end of a run to decide whether the task fires again. Without the
// ticket test the task would keep firing with nothing to send until the granted caller wakes;
// runHere fires it afterwards if commands remain.
bool CGEVRequestProducerControlChannel::hasRequestInQueue() const {
  // A granted caller goes first: the task has nothing to do until it is done.
  if (mGrantedTicket != 0) return false;
  return !isQueueEmpty();
}

// Picks the next command, called with the channel mutex held by the task or by a waiting caller.
// With A, a ticket 7 and B queued, the task sends A, then grants 7 and gets false, which ends its
// sending. B stays queued until the caller holding 7 has finished its exchange.
bool CGEVRequestProducerControlChannel::prepareRequestPacket(unsigned short requestId,
                                                             CGEVControlChannelBuffer& buffer,
                                                             bool& ackRequired) {
  buffer.mSize = 0;
  ackRequired = false;
  if (mCallerCommand != nullptr) {
    // Moved to the same place as a queued command, so that the answer and loss handlers need not
    // know which thread sent it.
    mInFlightCommand = std::move(*mCallerCommand);
  } else {
    if (mGrantedTicket != 0) return false;
    if (!mHasPendingCommand) {
      CMutexGuard<CMutex> guard(mQueueMutex);
      mHasPendingCommand = mQueue.pop(mPendingCommand);
    }
    if (!mHasPendingCommand) return false;
    mHasPendingCommand = false;
    if (mPendingCommand.mTicket != 0) {
      mGrantedTicket = mPendingCommand.mTicket;
      mPendingCommand.mTicket = 0;
      // All waiting callers share this condition, so waking just one could wake the wrong one and
      // leave the ticket's owner asleep.
      mTurnCondition.broadcast();
      return false;
    }
    mInFlightCommand = std::move(mPendingCommand);
  }
  // The packet is built once per request. Repeats send the same buffer with the same id, so a late
  // answer to an earlier transmission still counts.
  buildPacket(mInFlightCommand.mInfo, requestId, buffer);
  ackRequired = mInFlightCommand.mInfo.mAckRequired;
  return true;
}

// Writes header and payload in one pass. The header's length field counts the payload only, which
// is not known yet, so it is written as 0 first and overwritten at byte 4 at the end.
void CGEVRequestProducerControlChannel::buildPacket(const SCommandInfo& info,
                                                    unsigned short requestId,
                                                    CGEVControlChannelBuffer& buffer) {
  uint8_t flags = info.mAckRequired ? sGEVFlagAcknowledge : 0;
  if (info.mCommand == EGEVPacketType::PacketResendCmd) flags |= sGEVFlagExtendedIds;

  CMemoryStream stream(buffer.mData, CGEVControlChannelBuffer::sCapacity);
  const uint64_t headerEnd = CGEVControlChannelPacketWriter::writeCommandHeader(
      stream, flags, info.mCommand, 0, requestId);
  (void)writeCommandPayload(stream, info);

  // With an 8-byte header and a 4-byte payload the length is 12: all 12 bytes are sent, and the
  // length field gets 12 - 8 = 4, stored as 0, 4 in big-endian order.
  unsigned long long length = 0;
  (void)stream.getLength(length);
  buffer.mSize = static_cast<unsigned>(length);
  (void)stream.seek(AStream::SeekBegin, 4);
  (void)stream.writeUInt16BigEndian(static_cast<unsigned short>(length - headerEnd));
}

// Reached only for an answer whose id matches the held request. Returning false ignores the
// datagram: the request stays held and is repeated or declared lost at its deadline, so a
// malformed answer costs time but does not end the call.
bool CGEVRequestProducerControlChannel::onRequestAcknowledged(const SGEVAcknowledgeHeader& header,
                                                              CMemoryStream& payload) {
  const EGEVPacketType command = mInFlightCommand.mInfo.mCommand;
  if (header.mAnswer != static_cast<uint16_t>(getAnswerCode(command))) return false;
  bool accepted = false;
  switch (command) {
    case EGEVPacketType::ReadRegCmd:
      accepted = onReadRegAcknowledged(header, payload);
      break;
    case EGEVPacketType::WriteRegCmd:
      accepted = onWriteRegAcknowledged(header, payload);
      break;
    case EGEVPacketType::ReadMemCmd:
      accepted = onReadMemAcknowledged(header, payload);
      break;
    case EGEVPacketType::WriteMemCmd:
      accepted = onWriteMemAcknowledged(header, payload);
      break;
    default:
      return false;
  }
  // Marks the command as finished once its completion has been handed on.
  if (accepted) mInFlightCommand.mInfo.mCommand = static_cast<EGEVPacketType>(0);
  return accepted;
}

// An error acknowledge ends the request whatever its payload: a standard
// device answers failures with length 0, which no payload reader accepts.

bool CGEVRequestProducerControlChannel::onReadRegAcknowledged(const SGEVAcknowledgeHeader& header,
                                                              CMemoryStream& payload) {
  // A reference, because the completion is moved out of the command below. That is done only after
  // the answer is accepted; a rejected one must leave the completion in place for the next answer
  // or for onRequestLost.
  auto& info = std::get<SReadRegCmdInfo>(mInFlightCommand.mInfo.mData);
  const EGigEVisionStatus status = static_cast<EGigEVisionStatus>(header.mStatus);
  unsigned value = 0;
  if (!isGigEVisionFailure(status)) {
    // One register was asked for, so an answer with any other number of values is not taken as its
    // answer.
    SGEVReadRegAckPayload ack;
    if (CGEVControlChannelPacketReader::readReadRegAckPayload(header, payload, ack) !=
            EGigEVisionStatus::Success ||
        ack.mCount != 1)
      return false;
    value = ack.mValues[0];
  }
  if (info.mCompletion)
    addCompletion(
        [completion = std::move(info.mCompletion), status, value] { completion(status, value); });
  return true;
}

bool CGEVRequestProducerControlChannel::onWriteRegAcknowledged(const SGEVAcknowledgeHeader& header,
                                                               CMemoryStream& payload) {
  auto& info = std::get<SWriteRegCmdInfo>(mInFlightCommand.mInfo.mData);
  const EGigEVisionStatus status = static_cast<EGigEVisionStatus>(header.mStatus);
  // Decoded before the status is judged, because a refusal may carry an index as well. A payload
  // that cannot be read matters only if the device reports success.
  SGEVWriteRegAckPayload ack;
  const bool decoded = CGEVControlChannelPacketReader::readWriteRegAckPayload(
                           header, payload, ack) == EGigEVisionStatus::Success;
  if (!isGigEVisionFailure(status) && !decoded) return false;
  // A refusal's index names the pair that failed, where the device sends one.
  if (info.mIndex != nullptr && decoded) *info.mIndex = ack.mIndex;
  if (info.mCompletion)
    addCompletion([completion = std::move(info.mCompletion), status] { completion(status); });
  return true;
}

bool CGEVRequestProducerControlChannel::onReadMemAcknowledged(const SGEVAcknowledgeHeader& header,
                                                              CMemoryStream& payload) {
  auto& info = std::get<SReadMemCmdInfo>(mInFlightCommand.mInfo.mData);
  const EGigEVisionStatus status = static_cast<EGigEVisionStatus>(header.mStatus);
  unsigned short count = 0;
  if (!isGigEVisionFailure(status)) {
    // Decoded aside first: a wrong echoed address must not touch the destination.
    SGEVReadMemAckPayload ack;
    if (CGEVControlChannelPacketReader::readReadMemAckPayload(header, payload, ack) !=
            EGigEVisionStatus::Success ||
        ack.mAddress != info.mAddress)
      return false;
    // The smaller count wins, so the copy never exceeds what the caller asked for: with 8 bytes
    // requested, an answer of 12 copies and reports 8, an answer of 4 copies and reports 4.
    count = ack.mCount < info.mCount ? ack.mCount : info.mCount;
    if (count != 0 && info.mDestination != nullptr)
      std::memcpy(info.mDestination, ack.mData, count);
  }
  if (info.mCompletion)
    addCompletion(
        [completion = std::move(info.mCompletion), status, count] { completion(status, count); });
  return true;
}

bool CGEVRequestProducerControlChannel::onWriteMemAcknowledged(const SGEVAcknowledgeHeader& header,
                                                               CMemoryStream& payload) {
  auto& info = std::get<SWriteMemCmdInfo>(mInFlightCommand.mInfo.mData);
  const EGigEVisionStatus status = static_cast<EGigEVisionStatus>(header.mStatus);
  // Stays 0 for a refusal. Otherwise, with 16 bytes sent, a claim of 20 is reported as 16 and a
  // claim of 12 as 12.
  unsigned short written = 0;
  if (!isGigEVisionFailure(status)) {
    SGEVWriteMemAckPayload ack;
    if (CGEVControlChannelPacketReader::readWriteMemAckPayload(header, payload, ack) !=
        EGigEVisionStatus::Success)
      return false;
    // A device may claim more than was sent; never more than the command carried.
    written = ack.mIndex < info.mCount ? ack.mIndex : info.mCount;
  }
  if (info.mCompletion)
    addCompletion([completion = std::move(info.mCompletion), status, written] {
      completion(status, written);
    });
  return true;
}

// Called by the base class under the channel mutex, and only for commands that wanted an
// acknowledge. It therefore just queues the calls: the event handler's and the command's own,
// which ends a waiting caller's exchange with sLost.
void CGEVRequestProducerControlChannel::onRequestLost() {
  // The handler is kept as a plain pointer and called after the mutex is released, so it must
  // outlive the channel's last completion.
  if (mEventHandler != nullptr)
    addCompletion([handler = mEventHandler] { handler->onRequestLost(); });
  SCommandInfo& info = mInFlightCommand.mInfo;
  switch (info.mCommand) {
    case EGEVPacketType::ReadRegCmd: {
      auto& data = std::get<SReadRegCmdInfo>(info.mData);
      if (data.mCompletion) addCompletion([c = std::move(data.mCompletion)] { c(sLost, 0); });
      break;
    }
    case EGEVPacketType::WriteRegCmd: {
      auto& data = std::get<SWriteRegCmdInfo>(info.mData);
      if (data.mCompletion) addCompletion([c = std::move(data.mCompletion)] { c(sLost); });
      break;
    }
    case EGEVPacketType::ReadMemCmd: {
      auto& data = std::get<SReadMemCmdInfo>(info.mData);
      if (data.mCompletion) addCompletion([c = std::move(data.mCompletion)] { c(sLost, 0); });
      break;
    }
    case EGEVPacketType::WriteMemCmd: {
      auto& data = std::get<SWriteMemCmdInfo>(info.mData);
      if (data.mCompletion) addCompletion([c = std::move(data.mCompletion)] { c(sLost, 0); });
      break;
    }
    // A packet resend never gets here, as it asks for no acknowledge.
    default:
      break;
  }
  info.mCommand = static_cast<EGEVPacketType>(0);
}

}  // namespace zq
