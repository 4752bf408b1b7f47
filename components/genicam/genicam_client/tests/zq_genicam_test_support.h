#pragma once
// What the GenICam tests stand on: a transport over a byte buffer that counts
// transactions and reports progress in 536-byte pieces, a platform with
// workers whose GenICam loggers write into a list, and the Aravis
// fake-camera description. Used from the test's main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/genicam/zq_genicam_client_camera_description.h"
#include "zq/genicam/zq_genicam_transport_layer.h"
#include "zq/platform/zq_platform.h"

namespace zq {

class CLogManager;

namespace test {

class CMemoryTransport : public IGenICamTransportLayer {
 public:
  static constexpr long long sPieceLength = 536;

  explicit CMemoryTransport(std::vector<unsigned char> memory = {}, long long base = 0)
      : mMemory(std::move(memory)), mBase(base) {}
  void setMemory(std::vector<unsigned char> memory, long long base = 0) {
    mMemory = std::move(memory);
    mBase = base;
  }
  std::vector<unsigned char>& memory() { return mMemory; }

  EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                      const TProgressFunction& progress) override;
  void readAsync(unsigned char* buffer, long long address, long long length,
                 const TGenICamCompletion& completion) override;
  EGenICamStatus write(const unsigned char* buffer, long long address, long long length) override;
  void writeAsync(const unsigned char* buffer, long long address, long long length,
                  const TGenICamCompletion& completion) override;

  unsigned reads() const { return mReads; }
  unsigned writes() const { return mWrites; }
  // Addresses of the writes, in order.
  const std::vector<long long>& writeLog() const { return mWriteLog; }
  // Writes to this address fail with the status.
  void failWritesAt(long long address, EGenICamStatus status) {
    mFailingWriteAddress = address;
    mWriteFailure = status;
  }
  std::vector<long long> progressReports() const { return mProgress; }
  // Every transaction from now on answers this status (0 serves again).
  void setFailure(EGenICamStatus status) { mFailure = status; }
  // Runs after every served read with its address (a device acting on its own).
  void setReadHook(std::function<void(long long)> hook) { mReadHook = std::move(hook); }
  // Asynchronous requests wait, untouched, until released (a transport that
  // answers late or never); the held bytes are read or written on release.
  void holdAsync(bool hold) { mHoldAsync = hold; }
  size_t heldCount() const;
  void releaseHeld();
  unsigned asyncWrites() const { return mAsyncWrites; }

 private:
  bool inRange(long long address, long long length) const;

  std::vector<unsigned char> mMemory;
  long long mBase;
  std::atomic<unsigned> mReads{0};
  std::atomic<unsigned> mWrites{0};
  std::vector<long long> mProgress;
  EGenICamStatus mFailure = EGenICamStatus::Success;
  std::vector<long long> mWriteLog;
  long long mFailingWriteAddress = -1;
  EGenICamStatus mWriteFailure = EGenICamStatus::Success;
  std::function<void(long long)> mReadHook;
  bool mHoldAsync = false;
  std::atomic<unsigned> mAsyncWrites{0};
  mutable std::mutex mHeldMutex;
  std::vector<std::function<void()>> mHeld;
};

// Lines of the GenICam loggers as "<level>|<logger>|<text>".
class CCapturedLog {
 public:
  void add(std::string line);
  std::vector<std::string> getLines() const;
  std::vector<std::string> find(const std::string& text) const;
  void flush() const;
  void setManager(CLogManager* manager) { mManager = manager; }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
  CLogManager* mManager = nullptr;
};

class CGenICamTestPlatform : public CPlatform {
 public:
  explicit CGenICamTestPlatform(unsigned workers = 2);
  ~CGenICamTestPlatform() override;
  bool isInitialized() const { return mInitialized; }
  CCapturedLog& getLog() { return *mLog; }

 private:
  bool mInitialized = false;
  std::shared_ptr<CCapturedLog> mLog;
};

class CGenICamTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CCapturedLog& log() { return mPlatform->getLog(); }
  // Serves the text at 0x10000 (zero-padded to areaLength when longer) and reads it.
  int load(const std::string& xml, long long areaLength = 0);

  std::unique_ptr<CGenICamTestPlatform> mPlatform;
  CMemoryTransport mTransport;
  std::unique_ptr<CGenICamClientCameraDescription> mDescription;
};

// A document around the given node elements, with the port "Device".
std::string genicamDocument(const std::string& nodes, bool withDevicePort = true);
// Aravis's fake-camera description, extracted from its library; empty when
// the tool or the library is missing (the caller fails under CI=true).
std::string aravisFakeCameraXml();
// The same without its Converters and its StructReg.
std::string trimmedAravisXml(const std::string& xml);
// The emulated sensor's own description, as its program writes it at build
// time; empty when the emulator is not built (the caller fails under CI=true).
std::string emulatedSensorXml();

}  // namespace test
}  // namespace zq
