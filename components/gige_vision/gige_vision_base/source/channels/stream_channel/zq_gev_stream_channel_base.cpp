/*
 * Holds what both directions of a stream channel share: the state, the end points, the UDP socket
 * and the open and close sequences, plus the receiver's socket set-up. The state goes from Closed
 * to Open in open(), and through Closing back to Closed in close(), with hooks for derived classes
 * on the way. Opening and socket creation are separate steps: open() connects a socket that exists
 * already, while the receiver also allows for being opened first.
 */
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_base.h"

#include <cstring>

#include "zq/base/zq_string.h"

namespace zq {

namespace {

// The asterisk takes the width from digits, so hex(0x1f, 4) gives 001f.
std::string hex(unsigned value, int digits) { return CString::formatString("%0*x", digits, value); }

}  // namespace

CGEVStreamChannelBase::CGEVStreamChannelBase(EGEVStreamChannelDirection direction,
                                             const CIpEndPoint& localEndPoint,
                                             unsigned packetBufferSize,
                                             const SGEVChannelEnvironment& environment)
    : mEnvironment(environment),
      mDirection(direction),
      mLocalEndPoint(localEndPoint),
      mPacketBufferSize(packetBufferSize),
      mLogger(getLogger(sBaseLoggerName)) {}

CGEVStreamChannelBase::~CGEVStreamChannelBase() = default;

TStatus CGEVStreamChannelBase::createPacketBuffer() {
  // One buffer per channel: a second call, or a size of 0, is refused before allocating. calloc()
  // hands the buffer out zeroed.
  if (mPacketBufferSize == 0 || mPacketBuffer) return StatusWrongState;
  mPacketBuffer.reset(static_cast<unsigned char*>(std::calloc(mPacketBufferSize, 1)));
  return mPacketBuffer ? StatusOk : StatusNoRoom;
}

void CGEVStreamChannelBase::resend(unsigned long long, unsigned, unsigned) {}

EGigEVisionStatus CGEVStreamChannelBase::onOpened() {
  ZQ_LOG_DEBUG(mLogger) << "Stream channel is opened (host: " << mRemoteEndPoint << ")";
  return EGigEVisionStatus::Success;
}

void CGEVStreamChannelBase::onClosed() { ZQ_LOG_DEBUG(mLogger) << "Stream channel is closed"; }

EGigEVisionStatus CGEVStreamChannelBase::open(const CIpEndPoint& remote) {
  mRemoteEndPoint = remote;
  if (mState.load(std::memory_order_acquire) != Closed) {
    ZQ_LOG_INFO(mLogger) << "Stream channel #" << mStreamChannelIndex << " open succeeded";
    return EGigEVisionStatus::Success;
  }
  mState.store(Open, std::memory_order_release);
  EGigEVisionStatus status;
  TStatus connected = StatusOk;
  // Port 0: a device without a source-port register; the receiver filters
  // on its address alone.
  if (mSocket && mRemoteEndPoint.mPort != 0) connected = mSocket->connect(mRemoteEndPoint);
  if (ZQ_FAILED(connected)) {
    ZQ_LOG_ERROR(mLogger) << "Failed to connect to " << mRemoteEndPoint << "(status: 0x"
                          << hex(static_cast<unsigned>(connected), 8) << ") !";
    status = EGigEVisionStatus::Error;
  } else {
    // Reached only when the connect succeeded or was not needed, so a derived hook may rely on
    // that.
    status = onOpened();
  }
  if (isGigEVisionFailure(status)) {
    ZQ_LOG_ERROR(mLogger) << "Stream channel #" << mStreamChannelIndex
                          << " open failed (gevStatus: 0x" << hex(static_cast<unsigned>(status), 4)
                          << ")";
  } else {
    ZQ_LOG_INFO(mLogger) << "Stream channel #" << mStreamChannelIndex << " open succeeded";
  }
  return status;
}

void CGEVStreamChannelBase::close() {
  if (mState.load(std::memory_order_acquire) != Open) return;
  // Published before onClosing() runs: the transmitter refuses packets unless the state is Open,
  // and its sender task answers a close only when it sees Closing. Set any later, onClosing()
  // would wait for an answer that no run gives.
  mState.store(Closing, std::memory_order_release);
  onClosing();
  mState.store(Closed, std::memory_order_release);
  mRemoteEndPoint = CIpEndPoint();
  if (mSocket) {
    const TStatus result = mSocket->disconnect();
    if (ZQ_FAILED(result)) {
      ZQ_LOG_ERROR(mLogger) << "Failed to disconnect (status: 0x"
                            << hex(static_cast<unsigned>(result), 8) << ") !";
    }
  }
  onClosed();
  ZQ_LOG_INFO(mLogger) << "Stream channel #" << mStreamChannelIndex << " closed";
}

CGEVReceiverStreamChannel::CGEVReceiverStreamChannel(const CIpEndPoint& localEndPoint)
    : CGEVStreamChannelBase(EGEVStreamChannelDirection::Receiver, localEndPoint,
                            sPacketBufferSize) {}

// The selector callback captures this, so the registration must end before the object does.
CGEVReceiverStreamChannel::~CGEVReceiverStreamChannel() { deinitializeSocket(); }

TStatus CGEVReceiverStreamChannel::initialize() {
  if (mSocket) return StatusWrongState;
  const TStatus result = createAndInitializeSocket();
  if (ZQ_FAILED(result)) return result;
  // Registered last, since reports may come in as soon as the selector knows the socket.
  return mSocket->registerSelector(
      [this](ASelectable* selectable, unsigned events, void* context) {
        onSocketSelected(selectable, events, context);
      },
      nullptr, SelectableReadable);
}

TStatus CGEVStreamChannelBase::createBoundSocket() {
  mSocket = mEnvironment.createUdpSocket();
  if (!mSocket) return StatusUnknownError;
  TStatus result = mSocket->bind(mLocalEndPoint);
  if (ZQ_FAILED(result)) return result;
  // Read back because binding to port 0 lets the system pick the port; mLocalEndPoint then holds
  // the real one.
  result = mSocket->getLocalEndPoint(mLocalEndPoint);
  if (ZQ_FAILED(result)) return result;
  // Never block a shared worker: a full buffer waits for the selector.
  return mSocket->setBlockingModeEnabled(false);
}

TStatus CGEVReceiverStreamChannel::createAndInitializeSocket() {
  TStatus result = createBoundSocket();
  if (ZQ_FAILED(result)) return result;
  if (mRemoteEndPoint.mIpAddress != 0) {
    // Opened before it was initialised: let the peer see the port.
    static const unsigned char sHello[4] = {0, 0, 0, 0};
    unsigned sent = 0;
    // A hello that cannot be sent fails initialize() before the selector is registered.
    return mSocket->send(sHello, sizeof(sHello), mRemoteEndPoint, sent);
  }
  return result;
}

void CGEVReceiverStreamChannel::deinitializeSocket() {
  if (mSocket && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CGEVReceiverStreamChannel::onSocketSelected(ASelectable*, unsigned, void*) {}

}  // namespace zq
