#pragma once
// The emulated sensor's LUT over its GVSP file stream, for the tests and the
// benchmark: a stream-channel device over a connected device client, a file
// listener that keeps the file, and one download run (stream channel pointed
// at a receiver, "FileStreamStart", wait for the file's end, abort).
// Threading: the run is called from one thread; the listener is called on
// the receiver's manager task and hands the end over under its mutex.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/genicam/zq_genicam_interfaces.h"
#include "zq/gev/client/file_stream/zq_gev_file_stream_listener.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_channel_device.h"
#include "zq/gev/client/zq_gev_device_client.h"

namespace zq {
namespace test {

// Stream-channel features answered at once with a fixed packet size;
// resend requests go over the device client's control channel.
class CClientStreamDevice : public IGevStreamChannelDevice {
 public:
  CClientStreamDevice(CGevDeviceClient& client, uint64_t payloadSize)
      : mClient(client), mPayloadSize(payloadSize) {}
  TStatus checkStreamChannelFeatures() override { return StatusOk; }
  void selectStreamChannelAsync(unsigned, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  void getPacketSizeMaxAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 9000);
  }
  void getPacketSizeMinAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 576);
  }
  void setPacketSizeAsync(int64_t size, const TStatusCompletion& c) override {
    c(setPacketSize(size));
  }
  EGigEVisionStatus setPacketSize(int64_t) override { return EGigEVisionStatus::Success; }
  void setFireTestPacketAsync(bool, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  bool readPayloadSize(unsigned, uint64_t& payload) override {
    payload = mPayloadSize;
    return true;
  }
  bool hasTransferQueueCount() override { return false; }
  void readTransferQueueCurrentBlockCountAsync(unsigned, const TValueCompletion& c) override {
    c(EGigEVisionStatus::Error, 0);
  }
  void packetResend(uint16_t channel, unsigned long long blockId, unsigned first,
                    unsigned last) override {
    mClient.packetResend(channel, blockId, first, last);
  }

 private:
  CGevDeviceClient& mClient;
  uint64_t mPayloadSize;
};

class CKeepingFileListener : public AGevFileStreamListener {
 public:
  // True when a file ended in time; ok tells how.
  bool waitForEnd(std::chrono::milliseconds timeout, bool& ok) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mEnded.wait_for(lock, timeout, [this] { return mEnds > 0; })) return false;
    ok = mOk;
    return true;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEnds = 0;
    mOk = false;
    mName.clear();
    mData.clear();
  }
  std::string mName;
  unsigned mAnnounced = 0;
  std::vector<unsigned char> mData;

 protected:
  void onFileBegin(const char* fileName, unsigned int fileSize) override {
    mName = fileName;
    mAnnounced = fileSize;
    mData.reserve(fileSize);
  }
  void onData(const unsigned char* data, unsigned int length) override {
    mData.insert(mData.end(), data, data + length);
  }
  void onFileEnd(bool ok) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mEnds;
    mOk = ok;
    mEnded.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mEnded;
  int mEnds = 0;
  bool mOk = false;
};

// One receiver on 127.0.0.1 for the connected client's stream channel 0.
class CLutStream {
 public:
  static constexpr uint16_t sPacketSize = 9000;

  CLutStream(CGevDeviceClient& client, uint32_t sensorAddress, uint64_t lutSize)
      : mClient(client), mSensorAddress(sensorAddress), mDevice(client, lutSize) {}
  ~CLutStream() {
    if (mReceiver) mReceiver->onAcquisitionAborted();
    mReceiver.reset();
  }

  // 0, or the first failing step's code.
  int open() {
    CGEVTransmitterStreamChannelClient::SOptions options;
    options.mFixedPacketSize = sPacketSize;
    options.mPacketBufferSize = 48u << 20;
    mReceiver = std::make_unique<CGEVTransmitterStreamChannelClient>(
        mDevice, 0, CIpEndPoint(0x7F000001, 0), "S#01_gvsp0", options);
    if (mReceiver->initialize() != 0) return -1;
    unsigned char word[4] = {};
    if (isGenICamFailure(mClient.read(word, 0x0D1C, 4, {}))) return -2;  // SCSP
    const unsigned sourcePort = (unsigned(word[2]) << 8) | word[3];
    const CIpEndPoint device(mSensorAddress, static_cast<uint16_t>(sourcePort));
    if (mReceiver->open(device) != EGigEVisionStatus::Success) return -3;
    mReceiver->setStreamListener(&mListener);
    const CIpEndPoint& local = mReceiver->getLocalEndPoint();
    if (!writeWord(0x0D18, local.mIpAddress) ||  // SCDA
        !writeWord(0x0D04, sPacketSize) ||       // SCPS
        !writeWord(0x0D00, local.mPort)) {       // SCP
      return -4;
    }
    return 0;
  }

  // Streams the LUT once: 0 with the file in getListener(), else negative.
  int run(std::chrono::milliseconds timeout, bool& ok) {
    ok = false;
    mListener.clear();
    mReceiver->onAcquisitionArmed();
    mReceiver->onAcquisitionStarted();
    IGenICamInteger* start = mClient.getCameraDescription().getNodeMap().findNode<IGenICamInteger*>(
        "FileStreamStartReg");
    if (start == nullptr || isGenICamFailure(start->setValue(1))) return -5;
    const bool ended = mListener.waitForEnd(timeout, ok);
    mReceiver->onAcquisitionAborted();
    return ended ? 0 : -6;
  }

  CKeepingFileListener& getListener() { return mListener; }
  CGEVTransmitterStreamChannelClient& getReceiver() { return *mReceiver; }

 private:
  bool writeWord(long long address, unsigned value) {
    const unsigned char word[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return !isGenICamFailure(mClient.write(word, address, 4));
  }

  CGevDeviceClient& mClient;
  uint32_t mSensorAddress;
  CClientStreamDevice mDevice;
  CKeepingFileListener mListener;
  std::unique_ptr<CGEVTransmitterStreamChannelClient> mReceiver;
};

}  // namespace test
}  // namespace zq
