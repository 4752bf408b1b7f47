#pragma once
// What a GVSP receiver needs of its device: the stream-channel features it
// reads and writes (packet size, test packets, payload size, the transfer
// queue) and packet-resend requests over the control channel. The device
// client implements it over its GenICam references and control channel.
// Threading: called on the receiver's tasks and on the opening thread; the
// asynchronous operations complete once, on any thread (or on the caller's
// thread before they return), and never with an empty completion called.

#include <cstdint>
#include <functional>

#include "zq/base/zq_status.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

class IGevStreamChannelDevice {
 public:
  using TStatusCompletion = std::function<void(EGigEVisionStatus)>;
  using TValueCompletion = std::function<void(EGigEVisionStatus, int64_t)>;

  virtual ~IGevStreamChannelDevice() = default;

  // 0 when "GevStreamChannelSelector", "GevSCPSPacketSize",
  // "GevSCPSFireTestPacket" and "PayloadSize" are present and implemented,
  // else -4105.
  virtual TStatus checkStreamChannelFeatures() = 0;
  // "GevStreamChannelSelector" := channel.
  virtual void selectStreamChannelAsync(unsigned channel, const TStatusCompletion& completion) = 0;
  // Maximum and minimum of "GevSCPSPacketSize".
  virtual void getPacketSizeMaxAsync(const TValueCompletion& completion) = 0;
  virtual void getPacketSizeMinAsync(const TValueCompletion& completion) = 0;
  virtual void setPacketSizeAsync(int64_t packetSize, const TStatusCompletion& completion) = 0;
  // The blocking write that ends packet-size discovery.
  virtual EGigEVisionStatus setPacketSize(int64_t packetSize) = 0;
  // "GevSCPSFireTestPacket" := value.
  virtual void setFireTestPacketAsync(bool value, const TStatusCompletion& completion) = 0;
  // "PayloadSize" of the channel (after "DeviceStreamChannelSelector" :=
  // channel when the device has that feature); false when unavailable.
  virtual bool readPayloadSize(unsigned channel, uint64_t& payloadSize) = 0;
  // Whether "TransferSelector" and "TransferQueueCurrentBlockCount" are
  // bound and implemented.
  virtual bool hasTransferQueueCount() = 0;
  // "TransferSelector" := channel, then "TransferQueueCurrentBlockCount".
  virtual void readTransferQueueCurrentBlockCountAsync(unsigned channel,
                                                       const TValueCompletion& completion) = 0;
  // PACKETRESEND without waiting; not sent while the device is not connected.
  virtual void packetResend(uint16_t channel, unsigned long long blockId, unsigned firstPacketId,
                            unsigned lastPacketId) = 0;
};

}  // namespace zq
