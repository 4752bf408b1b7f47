/*
 * Supplies channels with a clock, a UDP socket and a selector registration, using what was set in
 * the environment and falling back to a default where nothing was.
 */
#include "zq/gev/channels/zq_gev_channel_environment.h"

namespace zq {

const IClock& SGEVChannelEnvironment::getClock() const {
  return mClock != nullptr ? *mClock : getPlatformClock();
}

std::unique_ptr<ASocket> SGEVChannelEnvironment::createUdpSocket() const {
  if (mSocketFactory) return mSocketFactory();
  return ASocket::createUdpSocket();
}

TStatus SGEVChannelEnvironment::registerSelector(ASelectable& selectable,
                                                 TSelectorCallback callback,
                                                 unsigned interest) const {
  // Without a selector of its own, the environment leaves the choice to the selectable.
  if (mSelector != nullptr)
    return selectable.registerSelector(mSelector, std::move(callback), nullptr, interest);
  return selectable.registerSelector(std::move(callback), nullptr, interest);
}

}  // namespace zq
