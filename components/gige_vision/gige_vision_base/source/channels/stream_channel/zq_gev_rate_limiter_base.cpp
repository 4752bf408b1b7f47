/*
 * Provides rate limiter defaults that limit nothing: the largest 32-bit packet and byte counts are
 * available, the zero timestamp is the time to wait for, and reported traffic is ignored.
 */
#include "zq/gev/channels/stream_channel/zq_gev_rate_limiter_base.h"

namespace zq {

void CGevRateLimiterBase::getAvailableTransmittingData(unsigned& packets, unsigned& bytes) {
  packets = 0xFFFFFFFFu;
  bytes = 0xFFFFFFFFu;
}

void CGevRateLimiterBase::getAvailableReceivingData(unsigned& packets, unsigned& bytes) {
  // Receiving has no figures of its own and follows the transmitting side.
  getAvailableTransmittingData(packets, bytes);
}

void CGevRateLimiterBase::getTimestampForAvailableTransmittingData(unsigned,
                                                                   CTimestamp& timestamp) {
  timestamp = CTimestamp::getZero();
}

void CGevRateLimiterBase::getTimestampForAvailableReceivingData(unsigned, CTimestamp& timestamp) {
  timestamp = CTimestamp::getZero();
}

void CGevRateLimiterBase::onTransmitted(unsigned, unsigned) {}

void CGevRateLimiterBase::onReceived(unsigned, unsigned) {}

}  // namespace zq
