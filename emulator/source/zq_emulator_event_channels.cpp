/*
 * Runs the message channels over which an emulated sensor sends its events to a host. The first
 * addChannel call starts the shared network, selector and worker queue; each channel then gets its
 * own producer and UDP port. service() must be called repeatedly: it carries changed channel
 * settings over to the producer, then passes on the events the sensor has ready.
 */
#include "zq/emulator/zq_emulator_event_channels.h"

#include "zq/concurrency/zq_work_queue.h"
#include "zq/emulator/zq_emulated_sensor.h"
#include "zq/gev/channels/zq_gev_request_producer_message_channel.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/network/selectable/zq_selector.h"

namespace zq {

struct CEmulatorEventChannels::SChannel {
  std::unique_ptr<CGEVRequestProducerMessageChannel> mProducer;
  SEmulatorMessageChannel mSettings;
};

CEmulatorEventChannels::CEmulatorEventChannels() = default;

CEmulatorEventChannels::~CEmulatorEventChannels() {
  // Producers stop their tasks and leave the selector before either goes.
  mChannels.clear();
  mSelector.reset();
  if (mQueue) mQueue->destroyWorkerThreads();
}

bool CEmulatorEventChannels::startRuntime(std::string& error) {
  // The runtime is shared, so later channels find it already running.
  if (mQueue) return true;
  mNetwork = std::make_unique<CNetworkManagerLinux>();
  mSelector = mNetwork->createSelector();
  if (!mSelector) {
    error = "message channel: no selector";
    return false;
  }
  // One worker: events are few, and one thread keeps their order obvious.
  mQueue = std::make_unique<CWorkQueue>(1, 0);
  if (!mQueue->initialize()) {
    error = "message channel: no worker";
    return false;
  }
  return true;
}

uint16_t CEmulatorEventChannels::addChannel(uint32_t address, std::string& error) {
  if (!startRuntime(error)) return 0;
  SGEVChannelEnvironment environment;
  environment.mWorkQueue = mQueue.get();
  environment.mSelector = mSelector.get();
  CNetworkManagerLinux* network = mNetwork.get();
  // The factory holds a plain pointer, so the network object must outlive the producers; the
  // destructor clears the channels first.
  environment.mSocketFactory = [network] {
    return std::unique_ptr<ASocket>(
        network->createSocket(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
  };
  auto channel = std::make_unique<SChannel>();
  channel->mProducer = std::make_unique<CGEVRequestProducerMessageChannel>(environment);
  CIpEndPoint local;
  if (channel->mProducer->initialize() < 0 ||
      channel->mProducer->bind(CIpEndPoint(address, 0)) < 0 ||
      channel->mProducer->startListening() < 0 || channel->mProducer->getLocalEndPoint(local) < 0 ||
      local.mPort == 0) {
    error = "message channel: cannot bind on the sensor's address";
    return 0;
  }
  // The position in this list is the index service() expects, so channels must be serviced in the
  // order they were added.
  mChannels.push_back(std::move(channel));
  return local.mPort;
}

void CEmulatorEventChannels::service(size_t index, CEmulatedSensor& sensor, uint64_t nowMs) {
  if (index >= mChannels.size()) return;
  SChannel& channel = *mChannels[index];
  const SEmulatorMessageChannel settings = sensor.getMessageChannel();
  if (settings != channel.mSettings) {
    CGEVRequestProducerMessageChannel& producer = *channel.mProducer;
    // Only what changed is applied, so a new timeout or retry count does not disconnect the
    // channel.
    if (settings.mTimeoutMs != channel.mSettings.mTimeoutMs)
      producer.setTimeout(settings.mTimeoutMs);
    if (settings.mRetryCount != channel.mSettings.mRetryCount)
      producer.setRetryCount(settings.mRetryCount);
    if (settings.mAddress != channel.mSettings.mAddress ||
        settings.mPort != channel.mSettings.mPort) {
      producer.disconnect();
      // MCP = 0 closes the channel; a new destination starts at request id 1.
      if (settings.mPort != 0 && settings.mAddress != 0)
        (void)producer.connect(CIpEndPoint(settings.mAddress, settings.mPort));
    }
    // Remembered so that the next call sees no difference and leaves the connection alone.
    channel.mSettings = settings;
  }
  // Events are taken even while the channel is closed, so old ones do not pile up and reach a host
  // that connects later.
  for (const SEmulatorEvent& e : sensor.takeEvents(nowMs)) {
    if (channel.mSettings.mPort == 0) continue;  // nobody listens: the event is gone
    (void)channel.mProducer->addEvent(e.mTimestamp, 0, e.mBlockId, e.mId,
                                      e.mData.empty() ? nullptr : e.mData.data(),
                                      unsigned(e.mData.size()));
  }
}

}  // namespace zq
