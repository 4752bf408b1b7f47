#pragma once
// What the transmitter stream channel asks before it sends and tells after it
// has sent; this base allows everything at once. Stateless and thread-safe; a
// subclass with state guards it itself (the sender task calls it).

#include "zq/base/time/zq_timestamp.h"

namespace zq {

class CGevRateLimiterBase {
 public:
  virtual ~CGevRateLimiterBase() = default;

  virtual void getAvailableTransmittingData(unsigned& packets, unsigned& bytes);
  virtual void getAvailableReceivingData(unsigned& packets, unsigned& bytes);
  // When that many bytes may go; the zero timestamp means at once.
  virtual void getTimestampForAvailableTransmittingData(unsigned bytes, CTimestamp& timestamp);
  virtual void getTimestampForAvailableReceivingData(unsigned bytes, CTimestamp& timestamp);
  virtual void onTransmitted(unsigned packets, unsigned bytes);
  virtual void onReceived(unsigned packets, unsigned bytes);
};

}  // namespace zq
