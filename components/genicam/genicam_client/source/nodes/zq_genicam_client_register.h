#pragma once
// The register nodes (Register, IntReg, FloatReg, StringReg) over a port,
// and the port node that forwards to the transport layer. Not thread-safe:
// the holder of the node map serialises access; only a register's cached
// bytes have a lock of their own, since asynchronous requests read and write
// them on a channel's thread beside the holder's calls.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nodes/zq_genicam_client_request_timer.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_thread_annotations.h"
#include "zq/genicam/zq_genicam_client_node.h"
#include "zq/genicam/zq_genicam_transport_layer.h"

namespace zq {

class CGenICamRegisterDesc;
class CWorkQueue;

class CGenICamClientPort : public CGenICamClientNode, public IGenICamPort {
 public:
  explicit CGenICamClientPort(std::string name);

  IGenICamPort* asPort() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;

  void setTransportLayer(IGenICamTransportLayer* layer) { mpTransportLayer = layer; }
  IGenICamTransportLayer* getTransportLayer() const { return mpTransportLayer; }
  // The queue whose worker ends overdue asynchronous requests (null: the
  // platform's); taken at the first asynchronous request.
  void setWorkQueue(CWorkQueue* queue) { mQueue = queue; }
  // An asynchronous request not completed within the limit completes with 0x8007.
  void setAsyncTimeLimit(CTimespan limit);
  // Requests outstanding now never complete; waits for completions running.
  void prepareDestruction() override;

  EGenICamStatus read(long long address, long long length, unsigned char* buffer) const override;
  void readAsync(long long address, long long length, unsigned char* buffer,
                 const TGenICamCompletion& completion) const override;
  EGenICamStatus write(const unsigned char* buffer, long long address, long long length) override;
  void writeAsync(const unsigned char* buffer, long long address, long long length,
                  const TGenICamCompletion& completion) override;

  // A run of writes (CGenICamClientWriteTogether): the 4-byte register writes of the thread that
  // began it wait and go out together, before any other access of that thread and at its end.
  // From a refused write on, every access of the run answers that status and sends nothing, and
  // the registers not written drop their cached bytes. false: a run is open already (this
  // thread's or another's), and this one joins nothing.
  bool beginRun();
  // Sends what waits; the run's first failure, or Success.
  EGenICamStatus endRun();
  // A register's write: held in the run of this thread, else as write.
  EGenICamStatus writeRegister(CGenICamClientNode& reg, const unsigned char* buffer,
                               long long address, long long length);

 private:
  struct SHeldWrite {
    SGenICamRegisterWrite mWrite;
    CGenICamClientNode* mRegister;
  };

  CGenICamClientRequestTimer& timer() const;
  bool inRun() const {
    return mRunOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // The held writes out, in order; in a run only.
  EGenICamStatus sendHeld() const;

  IGenICamTransportLayer* mpTransportLayer = nullptr;
  CWorkQueue* mQueue = nullptr;
  CTimespan mTimeLimit = CGenICamClientRequestTimer::sDefaultTimeLimit;
  // Made at the first asynchronous request: a port used synchronously starts no worker.
  mutable std::once_flag mTimerMade;
  mutable std::unique_ptr<CGenICamClientRequestTimer> mTimer;
  // The run's thread, or none; others only compare it with their own.
  std::atomic<std::thread::id> mRunOwner{};
  // The run's thread's alone.
  mutable std::vector<SHeldWrite> mHeld;
  mutable EGenICamStatus mRunStatus = EGenICamStatus::Success;
};

// Address, length, access and cache mode, the port and the value buffer.
class CGenICamClientRegisterBase : public CGenICamClientNode {
 public:
  // Registers longer than this are refused when the node is built.
  static constexpr long long sMaxLength = 65535;

  int initialize(const CGenICamNodeDesc* desc) override;
  int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map) override;
  void disableCache() override { mCachable = EGenICamCacheable::NoCache; }
  bool isReadable() const override;
  bool isWritable() const override;

  long long getAddress() const { return mAddress; }
  long long getLength() const { return mLength; }
  size_t registerLength() const { return static_cast<size_t>(mLength); }
  EGenICamAccessMode getAccessMode() const { return mAccessMode; }
  EGenICamCacheable getCachable() const { return mCachable; }
  bool isAddressUsable() const { return !mAddressComputed; }
  bool isCacheValid() const { return mCacheValid; }
  IGenICamPort* getPort() const { return mpPort; }
  // Bytes of the register (its length) read together with its neighbours: the next synchronous
  // read takes them instead of asking the port. A write or an invalidation drops them, and so
  // does unprime.
  void prime(const unsigned char* bytes);
  void unprime();

 protected:
  CGenICamClientRegisterBase(EGenICamNodeType nodeType, EGenICamInterfaceType interfaceType,
                             std::string name);
  void invalidateOwn() override;
  using TBytes = std::vector<unsigned char>;
  using TBytesCompletion = std::function<void(EGenICamStatus, const TBytes&)>;
  // The register's bytes, from the cache or the device (each read into bytes of its own, so that
  // no reader meets a request still filling them); the cache is valid only after a complete read
  // or a write-through.
  EGenICamStatus readBuffer(TBytes& bytes) const;
  void readBufferAsync(const TBytesCompletion& completion) const;
  // The cached bytes as they are now (what a write of part of them starts from), and whether
  // the device is known to hold them.
  TBytes copyBuffer(bool& valid) const;
  // Writes count bytes from the register's start; dependents are invalidated whatever the port
  // answers; only a whole register written through makes the cache valid.
  EGenICamStatus writeBytes(const unsigned char* data, long long count);
  // The same through the port's asynchronous path; the bytes are taken at once.
  void writeBytesAsync(const unsigned char* data, long long count,
                       const TGenICamCompletion& completion);
  // After a value was put into image: its status when it failed or nothing needs sending, else
  // the image's write.
  EGenICamStatus finishWrite(EGenICamStatus prepared, bool send, const TBytes& image) {
    return isGenICamFailure(prepared) || !send ? prepared : writeBytes(image.data(), mLength);
  }
  void finishWriteAsync(EGenICamStatus prepared, bool send, const TBytes& image,
                        const TGenICamCompletion& completion);

 private:
  // Guards mBuffer: the caller's thread and a request's completion on a channel's thread.
  mutable CMutex mBufferMutex;
  mutable TBytes mBuffer ZQ_GUARDED_BY(mBufferMutex);
  mutable TBytes mPrimed ZQ_GUARDED_BY(mBufferMutex);
  mutable bool mIsPrimed ZQ_GUARDED_BY(mBufferMutex) = false;

 protected:
  // Written also by a write's completion on a channel thread.
  mutable std::atomic<bool> mCacheValid{false};

 private:
  EGenICamStatus checkAccess() const;

  long long mAddress = 0;
  long long mLength = 0;
  bool mAddressComputed = false;
  EGenICamAccessMode mAccessMode = EGenICamAccessMode::RO;
  EGenICamCacheable mCachable = EGenICamCacheable::NoCache;
  IGenICamPort* mpPort = nullptr;
  // The same port where it is the map's own (runs of writes), else null.
  CGenICamClientPort* mpClientPort = nullptr;
};

class CGenICamClientRegister : public CGenICamClientRegisterBase, public IGenICamRegister {
 public:
  explicit CGenICamClientRegister(std::string name);
  IGenICamRegister* asRegister() override { return this; }

  // count may be shorter than the register, never longer (0x8002).
  EGenICamStatus read(unsigned char* buffer, long long count) const override;
  void readAsync(unsigned char* buffer, long long count,
                 const TGenICamCompletion& completion) const override;
  EGenICamStatus write(const unsigned char* buffer, long long count) override;
  void writeAsync(const unsigned char* buffer, long long count,
                  const TGenICamCompletion& completion) override;
  EGenICamStatus getAddress(long long& address) const override;
  void getAddressAsync(const TGenICamIntegerCompletion& completion) const override;
  EGenICamStatus getLength(long long& length) const override;
  void getLengthAsync(const TGenICamIntegerCompletion& completion) const override;
};

class CGenICamClientIntReg : public CGenICamClientRegisterBase, public IGenICamInteger {
 public:
  explicit CGenICamClientIntReg(std::string name);

  IGenICamInteger* asInteger() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;

  EGenICamStatus setValue(long long value) override;
  void setValueAsync(long long value, const TGenICamCompletion& completion) override;
  EGenICamStatus getValue(long long& value) const override;
  void getValueAsync(const TGenICamIntegerCompletion& completion) const override;
  // The range of length and sign; the bounds and the increment are fixed.
  EGenICamStatus getMin(long long& value) const override;
  EGenICamStatus getMax(long long& value) const override;
  EGenICamStatus getInc(long long& value) const override;
  EGenICamStatus getListOfValidValue(std::vector<long long>& values) const override;
  EGenICamStatus imposeMin(long long /*value*/) override { return EGenICamStatus::Success; }
  EGenICamStatus imposeMax(long long /*value*/) override { return EGenICamStatus::Success; }

 private:
  long long decode(const TBytes& bytes) const;
  // False when the value does not fit the register.
  bool encode(long long value, TBytes& bytes) const;
  // Puts the value into image; send is false when the device holds it already.
  EGenICamStatus prepareWrite(long long value, bool& send, TBytes& image);

  EGenICamSign mSign = EGenICamSign::Signed;
  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
};

// IEEE 754 single (4 bytes) or double (8 bytes); the cache holds the
// device's bytes, so a cached read answers what the device holds.
class CGenICamClientFloatReg : public CGenICamClientRegisterBase, public IGenICamFloat {
 public:
  explicit CGenICamClientFloatReg(std::string name);

  IGenICamFloat* asFloat() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;

  EGenICamStatus getValue(double& value) const override;
  void getValueAsync(const TGenICamFloatCompletion& completion) const override;
  EGenICamStatus setValue(double value) override;
  void setValueAsync(double value, const TGenICamCompletion& completion) override;
  // The range of the length; 0x8002 for a length without a codec.
  EGenICamStatus getMin(double& value) const override;
  EGenICamStatus getMax(double& value) const override;
  EGenICamStatus getInc(double& value) const override;

 private:
  double decode(const TBytes& bytes) const;
  void encode(double value, TBytes& bytes) const;
  EGenICamStatus prepareWrite(double value, bool& send, TBytes& image);

  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
  EGenICamStatus mConfigurationStatus = EGenICamStatus::Success;
  double mMin = -1.7976931348623157e308;
  double mMax = 1.7976931348623157e308;
};

// The whole register is the text: written whole, zero-filled after the
// caller's bytes, read into the caller's buffer as bytes. Reports node type
// String, as the String node does.
class CGenICamClientStringReg : public CGenICamClientRegisterBase, public IGenICamString {
 public:
  explicit CGenICamClientStringReg(std::string name);

  IGenICamString* asString() override { return this; }
  int initialize(const CGenICamNodeDesc* desc) override;

  EGenICamStatus getValue(char* buffer, unsigned int size) const override;
  void getValueAsync(char* buffer, unsigned int size,
                     const TGenICamCompletion& completion) const override;
  EGenICamStatus setValue(const char* source, unsigned int count) override;
  void setValueAsync(const char* source, unsigned int count,
                     const TGenICamCompletion& completion) override;
  EGenICamStatus getMaxLength(long long& length) const override;

 private:
  static void copyTo(const TBytes& bytes, char* buffer, unsigned int size);
  EGenICamStatus prepareWrite(const char* source, unsigned int count, bool& send, TBytes& image);
};

}  // namespace zq
