/*
 * Moves feature values between callers and the device: typed registers encode and decode bytes,
 * the register base handles caching and access checks, and the port passes the transfers to the
 * transport layer. A blocking read tries the cache, then primed bytes, then the port. A typed
 * write prepares a whole register image, skips it if the cache proves the device already has it,
 * and invalidates dependents once sent. During a run the port holds back small writes and sends
 * them as one batch, always before any other transfer of that run. mBufferMutex guards the buffers
 * and is not held during port access.
 */
#include "nodes/zq_genicam_client_register.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "camera_description/zq_genicam_register_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_value_node_support.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

// ---- Port

CGenICamClientPort::CGenICamClientPort(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Port, EGenICamInterfaceType::Port, std::move(name)) {}

// The common fields are taken first; a description of another kind then fails with -8192.
int CGenICamClientPort::initialize(const CGenICamNodeDesc* desc) {
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  return descAs<CGenICamPortDesc>(desc) != nullptr ? 0 : -8192;
}

int CGenICamClientPort::postInitialize(const CGenICamNodeDesc* desc,
                                       const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  return descAs<CGenICamPortDesc>(desc) != nullptr ? 0 : -8192;
}

EGenICamStatus CGenICamClientPort::read(long long address, long long length,
                                        unsigned char* buffer) const {
  if (mpTransportLayer == nullptr) return EGenICamStatus::Error;
  // Held writes go out first, otherwise the device would answer with the state from before them.
  // If they fail, the read is not attempted.
  if (inRun()) {
    const EGenICamStatus held = sendHeld();
    if (isGenICamFailure(held)) return held;
  }
  return mpTransportLayer->read(buffer, address, length, {});
}

// Claims the port for the calling thread in one atomic step. It fails while any run is open,
// including one of the same thread, so runs do not nest.
bool CGenICamClientPort::beginRun() {
  std::thread::id none;
  if (!mRunOwner.compare_exchange_strong(none, std::this_thread::get_id())) return false;
  mHeld.clear();
  mRunStatus = EGenICamStatus::Success;
  return true;
}

// Outside a run this does nothing and answers Success. Otherwise the result covers the whole run,
// as sendHeld also returns a failure that an earlier batch left in mRunStatus.
EGenICamStatus CGenICamClientPort::endRun() {
  if (!inRun()) return EGenICamStatus::Success;
  const EGenICamStatus status = sendHeld();
  // Needed when the run had failed earlier, because sendHeld then returns before it clears
  // anything. The list is emptied before the port is released.
  mHeld.clear();
  mRunOwner.store(std::thread::id(), std::memory_order_relaxed);
  return status;
}

EGenICamStatus CGenICamClientPort::sendHeld() const {
  // A failure sticks for the rest of the run: later batches are not sent, so no write follows one
  // that was lost.
  if (isGenICamFailure(mRunStatus) || mHeld.empty()) return mRunStatus;
  std::vector<SGenICamRegisterWrite> writes;
  writes.reserve(mHeld.size());
  for (const SHeldWrite& held : mHeld) writes.push_back(held.mWrite);
  unsigned written = 0;
  const EGenICamStatus status =
      mpTransportLayer != nullptr
          ? mpTransportLayer->writeRegisters(writes.data(), static_cast<unsigned>(writes.size()),
                                             written)
          : EGenICamStatus::Error;
  if (isGenICamFailure(status)) {
    // Their writes answered Success and filled their caches: the device holds other bytes.
    for (size_t i = std::min<size_t>(written, mHeld.size()); i < mHeld.size(); ++i) {
      mHeld[i].mRegister->invalidate();
    }
    mRunStatus = status;
  }
  mHeld.clear();
  return status;
}

EGenICamStatus CGenICamClientPort::writeRegister(CGenICamClientNode& reg,
                                                 const unsigned char* buffer, long long address,
                                                 long long length) {
  // Only aligned 4-byte writes inside a run are held: address 0x10 with length 4 is, address 0x12
  // or length 8 is not. The rest go through write, which sends the held ones first and so keeps
  // the order.
  if (!inRun() || length != 4 || address % 4 != 0 || mpTransportLayer == nullptr) {
    return write(buffer, address, length);
  }
  if (isGenICamFailure(mRunStatus)) return mRunStatus;
  // The four bytes are copied, so the caller's buffer is free after the call. The register is kept
  // by pointer and must live until the batch is sent.
  SHeldWrite held{{address, {buffer[0], buffer[1], buffer[2], buffer[3]}}, &reg};
  mHeld.push_back(held);
  // Means accepted, not written. The outcome shows up at the next sendHeld, at the latest in
  // endRun.
  return EGenICamStatus::Success;
}

void CGenICamClientPort::setAsyncTimeLimit(CTimespan limit) {
  // Stored as well as passed on, because the timer may not exist yet and takes mTimeLimit when it
  // is made.
  mTimeLimit = limit;
  if (mTimer) mTimer->setTimeLimit(limit);
}

void CGenICamClientPort::prepareDestruction() {
  if (mTimer) mTimer->close();
}

CGenICamClientRequestTimer& CGenICamClientPort::timer() const {
  // Made on first use, so a port without asynchronous requests has no timer. call_once lets
  // several threads arrive together and still make just one.
  std::call_once(mTimerMade, [this] {
    mTimer = std::make_unique<CGenICamClientRequestTimer>(mQueue, mTimeLimit);
  });
  return *mTimer;
}

void CGenICamClientPort::readAsync(long long address, long long length, unsigned char* buffer,
                                   const TGenICamCompletion& completion) const {
  if (mpTransportLayer == nullptr) {
    if (completion) completion(EGenICamStatus::Error);
    return;
  }
  if (inRun()) {
    // The held writes are sent in the blocking way even here, so this call can wait for the device
    // before the request itself starts.
    const EGenICamStatus held = sendHeld();
    if (isGenICamFailure(held)) {
      if (completion) completion(held);
      return;
    }
  }
  timer().readAsync(*mpTransportLayer, buffer, address, length, completion);
}

EGenICamStatus CGenICamClientPort::write(const unsigned char* buffer, long long address,
                                         long long length) {
  if (mpTransportLayer == nullptr) return EGenICamStatus::Error;
  // Keeps the writes of a run in the order they were made.
  if (inRun()) {
    const EGenICamStatus held = sendHeld();
    if (isGenICamFailure(held)) return held;
  }
  return mpTransportLayer->write(buffer, address, length);
}

void CGenICamClientPort::writeAsync(const unsigned char* buffer, long long address,
                                    long long length, const TGenICamCompletion& completion) {
  if (mpTransportLayer == nullptr) {
    if (completion) completion(EGenICamStatus::Error);
    return;
  }
  if (inRun()) {
    const EGenICamStatus held = sendHeld();
    if (isGenICamFailure(held)) {
      if (completion) completion(held);
      return;
    }
  }
  timer().writeAsync(*mpTransportLayer, buffer, address, length, completion);
}

// ---- Register base

CGenICamClientRegisterBase::CGenICamClientRegisterBase(EGenICamNodeType nodeType,
                                                       EGenICamInterfaceType interfaceType,
                                                       std::string name)
    : CGenICamClientNode(nodeType, interfaceType, std::move(name)) {}

// The kind of description is checked before anything is stored, then the base fields are taken,
// then the sizes are tested.
int CGenICamClientRegisterBase::initialize(const CGenICamNodeDesc* desc) {
  const auto* reg = descAs<CGenICamRegisterDesc>(desc);
  if (reg == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  // The device decides these sizes: bounded before anything is allocated.
  if (reg->mLength <= 0 || reg->mLength > sMaxLength || reg->mAddress < 0) return -4097;
  mAddress = reg->mAddress;
  mLength = reg->mLength;
  mAddressComputed = reg->isAddressComputed();
  mAccessMode = reg->mAccessMode;
  mCachable = reg->mCachable;
  CMutexGuard<CMutex> guard(mBufferMutex);
  // The buffer has the register's full length from here on. The integer and float prepareWrite
  // rely on that, since they encode into a copy of it and take the width from its size.
  mBuffer.assign(static_cast<size_t>(mLength), 0);
  return 0;
}

int CGenICamClientRegisterBase::postInitialize(const CGenICamNodeDesc* desc,
                                               const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* reg = descAs<CGenICamRegisterDesc>(desc);
  if (reg == nullptr) return -8192;
  for (const std::string& name : reg->mpInvalidator) {
    if (name.empty()) continue;
    CGenICamClientNode* invalidator = map[name];
    if (invalidator == nullptr) return -4096;
    // This register becomes a dependent of its invalidator, so a change there drops the cache
    // here. An unknown name fails the whole step with -4096.
    invalidator->addDependentNode(this);
  }
  // A node that is no port leaves the register without one (0x8001 at every access).
  mpPort = nullptr;
  mpClientPort = nullptr;
  if (!reg->mpPort.empty()) {
    CGenICamClientNode* port = map[reg->mpPort];
    if (port == nullptr) return -4096;
    mpPort = port->asPort();
    // Null when the port is of another class; writeBytes then uses the plain interface and its
    // writes are not held.
    mpClientPort = dynamic_cast<CGenICamClientPort*>(port);
  }
  // Only logged: the step still succeeds, so one such register does not keep the rest of the
  // description from loading.
  if (mAddressComputed) {
    ZQ_LOG_ERROR(getLogger("Gev.GenICam.Register"))
        << "Register " << getName()
        << " takes its address from pAddress, pIndex or a formula, which is not supported; "
           "it answers every access with an error";
  }
  return 0;
}

// Both the register's own mode and the imposed one must permit the access. The own mode is tested
// first, which saves reading the linked nodes when it already says no.
bool CGenICamClientRegisterBase::isReadable() const {
  return mAccessMode != EGenICamAccessMode::WO && CGenICamClientNode::isReadable();
}

bool CGenICamClientRegisterBase::isWritable() const {
  return mAccessMode != EGenICamAccessMode::RO && CGenICamClientNode::isWritable();
}

// Has to succeed before mpPort is used, as nothing after it tests the pointer again.
EGenICamStatus CGenICamClientRegisterBase::checkAccess() const {
  if (mAddressComputed) return EGenICamStatus::Error;
  if (mpPort == nullptr) return EGenICamStatus::NotImplemented;
  return EGenICamStatus::Success;
}

void CGenICamClientRegisterBase::invalidateOwn() {
  mCacheValid = false;
  // Primed bytes were read before the change that caused this call, so they are as outdated as the
  // cache.
  unprime();
}

// Takes mLength bytes from the caller and leaves the cache alone; readBuffer decides when to use
// them.
void CGenICamClientRegisterBase::prime(const unsigned char* bytes) {
  CMutexGuard<CMutex> guard(mBufferMutex);
  mPrimed.assign(bytes, bytes + mLength);
  mIsPrimed = true;
}

void CGenICamClientRegisterBase::unprime() {
  CMutexGuard<CMutex> guard(mBufferMutex);
  mIsPrimed = false;
}

// Sources are tried from cheapest to dearest: valid cache, primed bytes, port. Permission is
// checked ahead of all three, so a cached value is refused as well once the node stops being
// readable.
EGenICamStatus CGenICamClientRegisterBase::readBuffer(TBytes& bytes) const {
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  const EGenICamStatus access = checkAccess();
  if (isGenICamFailure(access)) return access;
  {
    CMutexGuard<CMutex> guard(mBufferMutex);
    if (mCacheValid && mCachable != EGenICamCacheable::NoCache) {
      bytes = mBuffer;
      return EGenICamStatus::Success;
    }
    // Cleared before the device is asked, so a failing read leaves no cache that looks valid.
    mCacheValid = false;
    // Read from the device moments ago, for this read alone: as if the port had answered now.
    if (mIsPrimed) {
      // Used up by a single read. A NoCache register therefore goes to the port again the next
      // time.
      mIsPrimed = false;
      bytes = mPrimed;
      mBuffer = bytes;
      mCacheValid = mCachable != EGenICamCacheable::NoCache;
      return EGenICamStatus::Success;
    }
  }
  bytes.assign(static_cast<size_t>(mLength), 0);
  // The lock is released here so that a slow device does not block other users of the buffer. Two
  // threads can both get this far and read twice.
  const EGenICamStatus status = mpPort->read(mAddress, mLength, bytes.data());
  if (!isGenICamFailure(status)) {
    CMutexGuard<CMutex> guard(mBufferMutex);
    mBuffer = bytes;
    mCacheValid = mCachable != EGenICamCacheable::NoCache;
  }
  return status;
}

// Follows readBuffer, except that primed bytes are not consulted: without a valid cache the
// request goes to the port.
void CGenICamClientRegisterBase::readBufferAsync(const TBytesCompletion& completion) const {
  if (!isReadable()) {
    if (completion) completion(EGenICamStatus::AccessDenied, TBytes());
    return;
  }
  const EGenICamStatus access = checkAccess();
  if (isGenICamFailure(access)) {
    if (completion) completion(access, TBytes());
    return;
  }
  bool cached = false;
  TBytes bytes;
  {
    CMutexGuard<CMutex> guard(mBufferMutex);
    cached = mCacheValid && mCachable != EGenICamCacheable::NoCache;
    if (cached) bytes = mBuffer;
    mCacheValid = cached;
  }
  if (cached) {
    // Runs after the lock is released, so the completion may call back into this register.
    if (completion) completion(access, bytes);
    return;
  }
  // The request's own bytes: the channel fills them whenever the answer comes.
  auto answer = std::make_shared<TBytes>(static_cast<size_t>(mLength), 0);
  mpPort->readAsync(mAddress, mLength, answer->data(),
                    [this, answer, completion](EGenICamStatus status) {
                      if (!isGenICamFailure(status)) {
                        CMutexGuard<CMutex> guard(mBufferMutex);
                        mBuffer = *answer;
                        mCacheValid = mCachable != EGenICamCacheable::NoCache;
                      }
                      if (completion) completion(status, *answer);
                    });
}

// Bytes and flag are taken under one lock, so valid describes exactly the bytes returned.
CGenICamClientRegisterBase::TBytes CGenICamClientRegisterBase::copyBuffer(bool& valid) const {
  CMutexGuard<CMutex> guard(mBufferMutex);
  valid = mCacheValid;
  return mBuffer;
}

// Does not test whether the register is writable; callers do that first. count may be less than
// the register's length.
EGenICamStatus CGenICamClientRegisterBase::writeBytes(const unsigned char* data, long long count) {
  const EGenICamStatus access = checkAccess();
  if (isGenICamFailure(access)) return access;
  const EGenICamStatus status = mpClientPort != nullptr
                                    ? mpClientPort->writeRegister(*this, data, mAddress, count)
                                    : mpPort->write(data, mAddress, count);
  // Done whether or not the write succeeded, because after a failure the device's content is
  // uncertain. It must come before mCacheValid is set below, as invalidateOwn clears that flag.
  invalidate();
  const bool whole = count == mLength;
  CMutexGuard<CMutex> guard(mBufferMutex);
  // A partial write, say 2 bytes of 4, leaves the buffer as it was and the cache invalid, so the
  // next read fetches the register again.
  if (whole) mBuffer.assign(data, data + count);
  // Only WriteThrough trusts the written bytes; other modes read back from the device. For a write
  // held in a run this rests on a provisional Success, which sendHeld revokes if the batch fails.
  mCacheValid = whole && !isGenICamFailure(status) && mCachable == EGenICamCacheable::WriteThrough;
  return status;
}

void CGenICamClientRegisterBase::writeBytesAsync(const unsigned char* data, long long count,
                                                 const TGenICamCompletion& completion) {
  const EGenICamStatus access = checkAccess();
  if (isGenICamFailure(access)) {
    if (completion) completion(access);
    return;
  }
  const bool whole = count == mLength;
  {
    CMutexGuard<CMutex> guard(mBufferMutex);
    if (whole) mBuffer.assign(data, data + count);
    // The new bytes are stored at once but not trusted until the device has answered; a read in
    // between goes to the port.
    mCacheValid = false;
  }
  mpPort->writeAsync(data, mAddress, count, [this, whole, completion](EGenICamStatus status) {
    // Dependents are invalidated when the answer arrives, not when the request starts. The order
    // matters as in writeBytes: this call clears the flag that the next statement sets.
    invalidate();
    mCacheValid =
        whole && !isGenICamFailure(status) && mCachable == EGenICamCacheable::WriteThrough;
    if (completion) completion(status);
  });
}

void CGenICamClientRegisterBase::finishWriteAsync(EGenICamStatus prepared, bool send,
                                                  const TBytes& image,
                                                  const TGenICamCompletion& completion) {
  // Two ways to end without traffic: a failed preparation reports its status, and an unchanged
  // value reports success.
  if (isGenICamFailure(prepared) || !send) {
    if (completion) completion(prepared);
    return;
  }
  // Sends the full length, so image must hold mLength bytes, as the prepareWrite methods ensure on
  // success.
  writeBytesAsync(image.data(), mLength, completion);
}

// ---- Register

CGenICamClientRegister::CGenICamClientRegister(std::string name)
    : CGenICamClientRegisterBase(EGenICamNodeType::Register, EGenICamInterfaceType::Register,
                                 std::move(name)) {}

EGenICamStatus CGenICamClientRegister::read(unsigned char* buffer, long long count) const {
  // Qualified because the getLength of this class, which returns a status, hides the one of the
  // base.
  if (count < 0 || count > CGenICamClientRegisterBase::getLength() ||
      (buffer == nullptr && count > 0)) {
    return EGenICamStatus::InvalidParameter;
  }
  TBytes bytes;
  // The whole register is fetched even if count is smaller: asking for 2 bytes of an 8-byte
  // register transfers 8 and copies the first 2.
  const EGenICamStatus status = readBuffer(bytes);
  if (!isGenICamFailure(status)) std::memcpy(buffer, bytes.data(), static_cast<size_t>(count));
  return status;
}

// buffer is written when the answer arrives, so the caller has to keep it alive until the
// completion runs.
void CGenICamClientRegister::readAsync(unsigned char* buffer, long long count,
                                       const TGenICamCompletion& completion) const {
  if (count < 0 || count > CGenICamClientRegisterBase::getLength() ||
      (buffer == nullptr && count > 0)) {
    if (completion) completion(EGenICamStatus::InvalidParameter);
    return;
  }
  readBufferAsync([buffer, count, completion](EGenICamStatus status, const TBytes& bytes) {
    if (!isGenICamFailure(status)) {
      std::memcpy(buffer, bytes.data(), static_cast<size_t>(count));
    }
    if (completion) completion(status);
  });
}

EGenICamStatus CGenICamClientRegister::write(const unsigned char* buffer, long long count) {
  if (count < 0 || count > CGenICamClientRegisterBase::getLength() ||
      (buffer == nullptr && count > 0)) {
    return EGenICamStatus::InvalidParameter;
  }
  // Tested after the parameters, so a bad count on a locked register answers InvalidParameter. A
  // count below the length writes just the leading bytes.
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  return writeBytes(buffer, count);
}

void CGenICamClientRegister::writeAsync(const unsigned char* buffer, long long count,
                                        const TGenICamCompletion& completion) {
  EGenICamStatus status = EGenICamStatus::Success;
  if (count < 0 || count > CGenICamClientRegisterBase::getLength() ||
      (buffer == nullptr && count > 0)) {
    status = EGenICamStatus::InvalidParameter;
  } else if (!isWritable()) {
    status = EGenICamStatus::AccessDenied;
  }
  if (isGenICamFailure(status)) {
    if (completion) completion(status);
    return;
  }
  writeBytesAsync(buffer, count, completion);
}

EGenICamStatus CGenICamClientRegister::getAddress(long long& address) const {
  address = CGenICamClientRegisterBase::getAddress();
  return EGenICamStatus::Success;
}

void CGenICamClientRegister::getAddressAsync(const TGenICamIntegerCompletion& completion) const {
  if (completion) completion(EGenICamStatus::Success, CGenICamClientRegisterBase::getAddress());
}

EGenICamStatus CGenICamClientRegister::getLength(long long& length) const {
  length = CGenICamClientRegisterBase::getLength();
  return EGenICamStatus::Success;
}

void CGenICamClientRegister::getLengthAsync(const TGenICamIntegerCompletion& completion) const {
  if (completion) completion(EGenICamStatus::Success, CGenICamClientRegisterBase::getLength());
}

// ---- IntReg

namespace {
// The widths the integer codec accepts. A register of 3 bytes still loads, but answers
// InvalidParameter to reads, writes and limits.
bool isIntegerLength(size_t length) {
  return length == 1 || length == 2 || length == 4 || length == 8;
}
}  // namespace

CGenICamClientIntReg::CGenICamClientIntReg(std::string name)
    : CGenICamClientRegisterBase(EGenICamNodeType::IntReg, EGenICamInterfaceType::Integer,
                                 std::move(name)) {}

int CGenICamClientIntReg::initialize(const CGenICamNodeDesc* desc) {
  const auto* reg = descAs<CGenICamIntRegDesc>(desc);
  if (reg == nullptr) return -8192;
  const int status = CGenICamClientRegisterBase::initialize(desc);
  if (status < 0) return status;
  // A length without a codec makes a node that answers 0x8002, not a broken description.
  mSign = reg->mSign;
  mEndianess = reg->mEndianess;
  return 0;
}

// Collects the bytes from most to least significant. The bytes 01 02 give 0x0102 = 258 in big
// endian and 0x0201 = 513 otherwise.
long long CGenICamClientIntReg::decode(const TBytes& bytes) const {
  const size_t length = bytes.size();
  unsigned long long raw = 0;
  for (size_t i = 0; i < length; ++i) {
    const size_t index = mEndianess == EGenICamEndianess::BigEndian ? i : length - 1 - i;
    raw = (raw << 8) | bytes[index];
  }
  // Extends the sign: a signed FF FE gives raw 0xFFFE with bit 15 set, and filling the bits from
  // 16 up makes it -2. Eight bytes need no filling, and a shift by 64 would be undefined.
  if (mSign == EGenICamSign::Signed && length < 8 && (raw >> (length * 8 - 1)) != 0) {
    raw |= ~0ull << (length * 8);
  }
  return static_cast<long long>(raw);
}

// The size of bytes sets the width. A value out of range returns false before any byte is changed.
bool CGenICamClientIntReg::encode(long long value, TBytes& bytes) const {
  const size_t length = bytes.size();
  if (length < 8) {
    const unsigned bits = static_cast<unsigned>(length * 8);
    if (mSign == EGenICamSign::Signed) {
      // For one byte the limit is 128, so -128 to 127 pass when signed; the unsigned branch
      // accepts 0 to 255.
      const long long limit = 1ll << (bits - 1);
      if (value < -limit || value >= limit) return false;
    } else if (value < 0 || static_cast<unsigned long long>(value) >= (1ull << bits)) {
      return false;
    }
  } else if (mSign == EGenICamSign::Unsigned && value < 0) {
    return false;
  }
  unsigned long long raw = static_cast<unsigned long long>(value);
  // Works from the least significant byte: 258 in two bytes puts 02 at index 1 and 01 at index 0
  // for big endian, the other way round for little endian.
  for (size_t i = 0; i < length; ++i) {
    const size_t index = mEndianess == EGenICamEndianess::BigEndian ? length - 1 - i : i;
    bytes[index] = static_cast<unsigned char>(raw & 0xFF);
    raw >>= 8;
  }
  return true;
}

EGenICamStatus CGenICamClientIntReg::getValue(long long& value) const {
  // Stays 0 on each failure, so the caller gets no leftover value.
  value = 0;
  if (!isIntegerLength(registerLength())) return EGenICamStatus::InvalidParameter;
  TBytes bytes;
  const EGenICamStatus status = readBuffer(bytes);
  if (!isGenICamFailure(status)) value = decode(bytes);
  return status;
}

void CGenICamClientIntReg::getValueAsync(const TGenICamIntegerCompletion& completion) const {
  if (!isIntegerLength(registerLength())) {
    if (completion) completion(EGenICamStatus::InvalidParameter, 0);
    return;
  }
  readBufferAsync([this, completion](EGenICamStatus status, const TBytes& bytes) {
    if (completion) completion(status, isGenICamFailure(status) ? 0 : decode(bytes));
  });
}

// Checks permission, width and range, then builds the image without touching the device. send
// remains false on failure. An equal value is skipped only with a valid WriteThrough cache; in
// other modes the write goes out even if nothing changed, as the buffer does not prove what the
// device holds.
EGenICamStatus CGenICamClientIntReg::prepareWrite(long long value, bool& send, TBytes& image) {
  send = false;
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  if (!isIntegerLength(registerLength())) return EGenICamStatus::InvalidParameter;
  bool valid = false;
  const TBytes previous = copyBuffer(valid);
  image = previous;
  if (!encode(value, image)) return EGenICamStatus::InvalidParameter;
  // The device holds this value already: nothing to send, nothing changed.
  send = !(valid && getCachable() == EGenICamCacheable::WriteThrough && previous == image);
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntReg::setValue(long long value) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(value, send, image);
  return finishWrite(status, send, image);
}

// The checks run before the call returns and the image is built here; only the transfer is
// asynchronous.
void CGenICamClientIntReg::setValueAsync(long long value, const TGenICamCompletion& completion) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(value, send, image);
  finishWriteAsync(status, send, image, completion);
}

// Follows the range encode accepts: 0 when unsigned, -32768 for two signed bytes. Eight signed
// bytes keep INT64_MIN, which avoids a shift beyond the sign bit.
EGenICamStatus CGenICamClientIntReg::getMin(long long& value) const {
  const size_t length = registerLength();
  value = INT64_MIN;
  if (!isIntegerLength(length)) return EGenICamStatus::InvalidParameter;
  if (mSign == EGenICamSign::Unsigned) {
    value = 0;
  } else if (length < 8) {
    value = -(1ll << (length * 8 - 1));
  }
  return EGenICamStatus::Success;
}

// Two bytes give 65535 unsigned and 32767 signed. Eight bytes give INT64_MAX for both, because a
// long long cannot express the upper half of the unsigned range.
EGenICamStatus CGenICamClientIntReg::getMax(long long& value) const {
  const size_t length = registerLength();
  value = INT64_MAX;
  if (!isIntegerLength(length)) return EGenICamStatus::InvalidParameter;
  if (length < 8) {
    value = mSign == EGenICamSign::Unsigned ? static_cast<long long>((1ull << (length * 8)) - 1)
                                            : (1ll << (length * 8 - 1)) - 1;
  }
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntReg::getInc(long long& value) const {
  value = 1;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntReg::getListOfValidValue(std::vector<long long>& values) const {
  // Success with an empty list: no single values are named, and the range comes from getMin and
  // getMax.
  values.clear();
  return EGenICamStatus::Success;
}

// ---- FloatReg

CGenICamClientFloatReg::CGenICamClientFloatReg(std::string name)
    : CGenICamClientRegisterBase(EGenICamNodeType::FloatReg, EGenICamInterfaceType::Float,
                                 std::move(name)) {}

int CGenICamClientFloatReg::initialize(const CGenICamNodeDesc* desc) {
  const auto* reg = descAs<CGenICamFloatRegDesc>(desc);
  if (reg == nullptr) return -8192;
  const int status = CGenICamClientRegisterBase::initialize(desc);
  if (status < 0) return status;
  mEndianess = reg->mEndianess;
  // A length other than 4 or 8 does not fail the loading; it is remembered here, and value and
  // limit calls answer with it.
  mConfigurationStatus = EGenICamStatus::Success;
  mMin = -std::numeric_limits<double>::max();
  mMax = std::numeric_limits<double>::max();
  if (getLength() == 4) {
    // The lowest value is the negated maximum; numeric_limits<float>::min() would be the smallest
    // positive normal number.
    mMin = -std::numeric_limits<float>::max();
    mMax = std::numeric_limits<float>::max();
  } else if (getLength() != 8) {
    mConfigurationStatus = EGenICamStatus::InvalidParameter;
  }
  return status;
}

// Assembles the bits as an integer, then copies them into the floating type, as a pointer cast
// would break the aliasing rules. Big endian 3F 80 00 00 becomes 1.0. Any length but 4 is treated
// as a double, so callers test mConfigurationStatus first.
double CGenICamClientFloatReg::decode(const TBytes& bytes) const {
  const size_t length = bytes.size();
  uint64_t raw = 0;
  for (size_t i = 0; i < length; ++i) {
    const size_t index = mEndianess == EGenICamEndianess::BigEndian ? i : length - 1 - i;
    raw = (raw << 8) | bytes[index];
  }
  if (length == 4) {
    const auto bits = static_cast<uint32_t>(raw);
    float single = 0.0f;
    std::memcpy(&single, &bits, sizeof(single));
    return single;
  }
  double value = 0.0;
  std::memcpy(&value, &raw, sizeof(value));
  return value;
}

void CGenICamClientFloatReg::encode(double value, TBytes& bytes) const {
  const size_t length = bytes.size();
  uint64_t raw = 0;
  if (length == 4) {
    // Narrowing rounds to the nearest float, so 0.1 reads back as about 0.1000000015. prepareWrite
    // has already refused finite values beyond the float range, for which this conversion would be
    // undefined.
    const auto single = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof(bits));
    raw = bits;
  } else {
    std::memcpy(&raw, &value, sizeof(raw));
  }
  for (size_t i = 0; i < length; ++i) {
    const size_t index = mEndianess == EGenICamEndianess::BigEndian ? length - 1 - i : i;
    bytes[index] = static_cast<unsigned char>(raw & 0xFF);
    raw >>= 8;
  }
}

EGenICamStatus CGenICamClientFloatReg::getValue(double& value) const {
  value = 0.0;
  if (isGenICamFailure(mConfigurationStatus)) return mConfigurationStatus;
  TBytes bytes;
  const EGenICamStatus status = readBuffer(bytes);
  if (!isGenICamFailure(status)) value = decode(bytes);
  return status;
}

void CGenICamClientFloatReg::getValueAsync(const TGenICamFloatCompletion& completion) const {
  if (isGenICamFailure(mConfigurationStatus)) {
    if (completion) completion(mConfigurationStatus, 0.0);
    return;
  }
  readBufferAsync([this, completion](EGenICamStatus status, const TBytes& bytes) {
    if (completion) completion(status, isGenICamFailure(status) ? 0.0 : decode(bytes));
  });
}

// The range is tested before permission, the reverse of the integer register, so a value that is
// too large answers InvalidParameter even when locked. Infinities fall outside the limits and are
// refused.
EGenICamStatus CGenICamClientFloatReg::prepareWrite(double value, bool& send, TBytes& image) {
  send = false;
  if (isGenICamFailure(mConfigurationStatus)) return mConfigurationStatus;
  // A value that is not a number fails neither test and is written.
  if (value < mMin || value > mMax) return EGenICamStatus::InvalidParameter;
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  bool valid = false;
  const TBytes previous = copyBuffer(valid);
  // The comparison below works on encoded bytes, not on numbers: -0.0 over a cached 0.0 is sent,
  // and two doubles that round to the same float count as equal.
  image = previous;
  encode(value, image);
  // The device holds these bytes already: nothing to send, nothing changed.
  send = !(valid && getCachable() == EGenICamCacheable::WriteThrough && previous == image);
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientFloatReg::setValue(double value) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(value, send, image);
  return finishWrite(status, send, image);
}

void CGenICamClientFloatReg::setValueAsync(double value, const TGenICamCompletion& completion) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(value, send, image);
  finishWriteAsync(status, send, image, completion);
}

// Hands out the limit even when the status is a failure, so the status has to be checked first.
EGenICamStatus CGenICamClientFloatReg::getMin(double& value) const {
  value = mMin;
  return mConfigurationStatus;
}

EGenICamStatus CGenICamClientFloatReg::getMax(double& value) const {
  value = mMax;
  return mConfigurationStatus;
}

EGenICamStatus CGenICamClientFloatReg::getInc(double& value) const {
  value = 1.0;
  return EGenICamStatus::Success;
}

// ---- StringReg

CGenICamClientStringReg::CGenICamClientStringReg(std::string name)
    : CGenICamClientRegisterBase(EGenICamNodeType::String, EGenICamInterfaceType::String,
                                 std::move(name)) {}

int CGenICamClientStringReg::initialize(const CGenICamNodeDesc* desc) {
  // A text longer than a string may be is a broken description, not a short read.
  const auto* reg = descAs<CGenICamRegisterDesc>(desc);
  // Tested ahead of the base class, so a text over the limit answers -4096 before the base runs
  // its own checks.
  if (reg != nullptr && reg->mLength > sMaxLength) return -4096;
  return CGenICamClientRegisterBase::initialize(desc);
}

// Copies at most size bytes and zeroes the remainder: 4 register bytes into a buffer of 10 leave 6
// zeros behind them.
void CGenICamClientStringReg::copyTo(const TBytes& bytes, char* buffer, unsigned int size) {
  const size_t copied = std::min<size_t>(bytes.size(), size);
  std::memcpy(buffer, bytes.data(), copied);
  std::memset(buffer + copied, 0, size - copied);
}

EGenICamStatus CGenICamClientStringReg::getValue(char* buffer, unsigned int size) const {
  // size - 1 below would wrap around for a size of 0.
  if (buffer == nullptr || size == 0) return EGenICamStatus::Error;
  std::memset(buffer, 0, size - 1);
  TBytes bytes;
  const EGenICamStatus status = readBuffer(bytes);
  if (!isGenICamFailure(status)) copyTo(bytes, buffer, size);
  return status;
}

void CGenICamClientStringReg::getValueAsync(char* buffer, unsigned int size,
                                            const TGenICamCompletion& completion) const {
  if (buffer == nullptr || size == 0) {
    if (completion) completion(EGenICamStatus::InvalidParameter);
    return;
  }
  std::memset(buffer, 0, size - 1);
  // The callback keeps the caller's pointer, so buffer must remain valid until the completion has
  // run.
  readBufferAsync([buffer, size, completion](EGenICamStatus status, const TBytes& bytes) {
    if (!isGenICamFailure(status)) copyTo(bytes, buffer, size);
    if (completion) completion(status);
  });
}

// Builds a full image from a text that may be shorter than the register. A longer text is refused,
// not cut.
EGenICamStatus CGenICamClientStringReg::prepareWrite(const char* source, unsigned int count,
                                                     bool& send, TBytes& image) {
  send = false;
  if (count > registerLength() || (source == nullptr && count > 0)) {
    return EGenICamStatus::InvalidParameter;
  }
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  // Zeros fill what the text does not cover, so nothing of a longer old text survives: 2
  // characters in an 8-byte register are followed by 6 zeros, and a count of 0 clears it.
  image.assign(registerLength(), 0);
  if (count > 0) std::memcpy(image.data(), source, count);
  bool valid = false;
  // The cached bytes serve only for comparison; unlike in the number registers, the image does not
  // start from them.
  const TBytes cached = copyBuffer(valid);
  send = !(valid && getCachable() == EGenICamCacheable::WriteThrough && image == cached);
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientStringReg::setValue(const char* source, unsigned int count) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(source, count, send, image);
  return finishWrite(status, send, image);
}

void CGenICamClientStringReg::setValueAsync(const char* source, unsigned int count,
                                            const TGenICamCompletion& completion) {
  bool send = false;
  TBytes image;
  const EGenICamStatus status = prepareWrite(source, count, send, image);
  finishWriteAsync(status, send, image, completion);
}

EGenICamStatus CGenICamClientStringReg::getMaxLength(long long& length) const {
  // The limit is the register's size in bytes, the same bound prepareWrite applies to count.
  length = getLength();
  return EGenICamStatus::Success;
}

}  // namespace zq
