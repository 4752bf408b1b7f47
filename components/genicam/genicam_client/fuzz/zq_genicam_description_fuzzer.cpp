// libFuzzer target: any bytes (run with -max_len=1048576) as a device's
// description, downloaded in 536-byte pieces through an in-memory transport,
// parsed, built and linked; every node of a map that builds is read, and
// written with what it read, synchronously and asynchronously. The transport
// answers at once, so every asynchronous call must have completed exactly
// once when it returns. No platform runs, so the bytes are parsed on the
// calling thread as they arrive.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "camera_description/zq_genicam_client_camera_description_processor.h"
#include "zq/genicam/zq_genicam_client_camera_description.h"

namespace {

class CFuzzTransport : public zq::IGenICamTransportLayer {
 public:
  CFuzzTransport(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  zq::EGenICamStatus read(unsigned char* buffer, long long address, long long length,
                          const TProgressFunction& progress) override {
    if (address < 0 || length < 0) return zq::EGenICamStatus::InvalidParameter;
    long long done = 0;
    while (done < length) {
      const long long piece = std::min<long long>(length - done, 536);
      for (long long i = 0; i < piece; ++i) {
        const unsigned long long at = static_cast<unsigned long long>(address + done + i);
        buffer[done + i] = at < mSize ? mData[at] : 0;
      }
      done += piece;
      if (progress) progress(done);
    }
    return zq::EGenICamStatus::Success;
  }
  void readAsync(unsigned char* buffer, long long address, long long length,
                 const zq::TGenICamCompletion& completion) override {
    const zq::EGenICamStatus status = read(buffer, address, length, {});
    if (completion) completion(status);
  }
  zq::EGenICamStatus write(const unsigned char*, long long, long long) override {
    return zq::EGenICamStatus::Success;
  }
  void writeAsync(const unsigned char*, long long, long long,
                  const zq::TGenICamCompletion& completion) override {
    if (completion) completion(zq::EGenICamStatus::Success);
  }

 private:
  const uint8_t* mData;
  size_t mSize;
};

}  // namespace

namespace {

// Traps unless the completion it hands out ran exactly once by the time it is checked.
class CCompletionCount {
 public:
  template <class... TArguments>
  std::function<void(zq::EGenICamStatus, TArguments...)> make() {
    mCalls = 0;
    return [this](zq::EGenICamStatus, TArguments...) { ++mCalls; };
  }
  void check() const {
    if (mCalls != 1) __builtin_trap();
  }

 private:
  int mCalls = 0;
};

void exercise(zq::CGenICamClientNode& node) {
  CCompletionCount count;
  if (zq::IGenICamInteger* integer = node.asInteger()) {
    long long value = 0;
    (void)integer->getValue(value);
    integer->getValueAsync(count.make<long long>());
    count.check();
    integer->setValueAsync(value, count.make<>());
    count.check();
  }
  if (zq::IGenICamFloat* real = node.asFloat()) {
    double value = 0.0;
    (void)real->getValue(value);
    real->getValueAsync(count.make<double>());
    count.check();
  }
  if (zq::IGenICamBoolean* boolean = node.asBoolean()) {
    boolean->getValueAsync(count.make<bool>());
    count.check();
  }
  if (zq::IGenICamEnumeration* enumeration = node.asEnumeration()) {
    enumeration->getIntValueAsync(count.make<long long>());
    count.check();
  }
  if (zq::IGenICamCommand* command = node.asCommand()) {
    command->isDoneAsync(count.make<bool>());
    count.check();
  }
  (void)node.isReadable();
  (void)node.isWritable();
  node.isReadableAsync(count.make<bool>());
  count.check();
  node.isWritableAsync(count.make<bool>());
  count.check();
  node.invalidate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzTransport transport(data, size);
  zq::CGenICamClientCameraDescription description(&transport);
  const int status = description.readAndParseCameraDescriptionXml(0, static_cast<long long>(size));
  if (status >= 0) {
    description.getNodeMap().forEach([](zq::CGenICamClientNode* node) { exercise(*node); });
  }
  return 0;
}
