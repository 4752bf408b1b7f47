/*
 * Runs one epoll instance on a dedicated thread and hands its readiness reports to registered
 * callbacks. Registering allocates a key and stores its pointer in the epoll entry; process()
 * casts that pointer back, so a key may be freed only when no fetched event can still name it.
 * Callbacks that unregister park their key in mRetiredKeys until the round ends, while other
 * threads stop the loop between rounds through the wake-up eventfd, mParkedEvent and mResumeEvent.
 * The epoll descriptor must exist before the eventfd, and both before the thread.
 */
#include "network/selectable/zq_selector_linux.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_task.h"
#include "zq/network/zq_network_status.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {
const std::string sThreadNameText(CSelectorLinux::sThreadName);
}  // namespace

CSelectorLinux::CSelectorKey::CSelectorKey(CSelectorLinux* selector, ASelectable* selectable,
                                           unsigned interest, TSelectorCallback callback,
                                           void* userData)
    : mSelector(selector),
      mSelectable(selectable),
      mInterest(interest),
      mCallback(std::move(callback)),
      mUserData(userData) {
  // With -1 the later EPOLL_CTL_ADD fails, so registerSelectable reports the missing handle as
  // StatusUnknownError.
  if (!selectable->getNativeHandle(&mDescriptor, sizeof(mDescriptor))) mDescriptor = -1;
}

CSelectorLinux* CSelectorLinux::create() {
  CSelectorLinux* selector = new CSelectorLinux();
  if (ZQ_FAILED(selector->initialize())) {
    // The destructor copes with a half-finished start: it skips descriptors that are still -1 and
    // a thread that was never started.
    delete selector;
    return nullptr;
  }
  return selector;
}

CSelectorLinux::~CSelectorLinux() { deinitialize(); }

TStatus CSelectorLinux::initialize() {
  TStatus status = initializeEpoll();
  if (ZQ_FAILED(status)) return status;
  status = initializeWakeUpEventFD();
  if (ZQ_FAILED(status)) return status;
  // Last, because process() uses both descriptors without checking them.
  return startThread();
}

TStatus CSelectorLinux::initializeEpoll() {
  if (mEpollDescriptor != -1) return StatusWrongState;
  mEpollDescriptor = ::epoll_create1(0);
  return mEpollDescriptor == -1 ? StatusUnknownError : StatusOk;
}

TStatus CSelectorLinux::initializeWakeUpEventFD() {
  if (mWakeUpDescriptor != -1 || mEpollDescriptor == -1) return StatusWrongState;
  // The counter adds up writes and one read sets it back to 0, so several wake-ups before a read
  // end in a single one.
  mWakeUpDescriptor = ::eventfd(0, 0);
  if (mWakeUpDescriptor == -1) return StatusUnknownError;
  // Level-triggered, so that a wake-up is never lost.
  epoll_event event{};
  event.events = EPOLLIN;
  // process() recognises the wake-up entry by this small number; the other entries hold heap
  // pointers, which do not take such values.
  event.data.u64 = static_cast<uint64_t>(mWakeUpDescriptor);
  if (::epoll_ctl(mEpollDescriptor, EPOLL_CTL_ADD, mWakeUpDescriptor, &event) != 0) {
    return StatusUnknownError;
  }
  return StatusOk;
}

TStatus CSelectorLinux::startThread() {
  if (mThread.joinable()) return StatusWrongState;
  // A signal left from an earlier run, such as the one stopThread fires at its end, would let the
  // first unregistering pass before the new thread has parked. mThreadRunning is set before the
  // thread exists, so an early unregistering already takes the hand-shake.
  mStop.store(false, std::memory_order_seq_cst);
  mResumeEvent.reset();
  mParkedEvent.reset();
  mThreadRunning.store(true, std::memory_order_seq_cst);
  mThread = std::thread(&CSelectorLinux::process, this);
  const CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr && platform->getConcurrencyManager() != nullptr) {
    platform->getConcurrencyManager()->setThreadName(mThread, sThreadName);
  } else {
    pthread_setname_np(mThread.native_handle(), sThreadName);
  }
  return StatusOk;
}

TStatus CSelectorLinux::stopThread() {
  if (!mThread.joinable()) return StatusOk;
  // The flag goes first, so the woken thread sees it. Without the wake-up the join could last
  // until the 500 ms wait runs out. Not for use inside a callback, since a thread cannot join
  // itself.
  mStop.store(true, std::memory_order_seq_cst);
  fireWakeUpEvent();
  mThread.join();
  mThreadRunning.store(false, std::memory_order_seq_cst);
  // A worker that began a hand-shake just before the stop is let go.
  mParkedEvent.fire();
  return StatusOk;
}

void CSelectorLinux::deinitialize() {
  (void)stopThread();  // never fails
  // Closed only after the join, as the loop still uses both. The reset to -1 lets the destructor
  // follow an explicit call without closing twice.
  if (mEpollDescriptor != -1) ::close(mEpollDescriptor);
  if (mWakeUpDescriptor != -1) ::close(mWakeUpDescriptor);
  mEpollDescriptor = -1;
  mWakeUpDescriptor = -1;
}

void CSelectorLinux::fireWakeUpEvent() {
  if (mWakeUpDescriptor != -1) ::eventfd_write(mWakeUpDescriptor, 1);
}

uint32_t CSelectorLinux::convertEventFlags(unsigned interest) {
  // Edge-triggered: a callback hears of new readiness once, so it has to read or write until the
  // call would block. A pending connection also shows as EPOLLIN, hence one flag for readable and
  // acceptable; process() separates them again by the key's interest.
  uint32_t events = EPOLLET;
  if ((interest & (SelectableReadable | SelectableAcceptable)) != 0) events |= EPOLLIN;
  if ((interest & SelectableWritable) != 0) events |= EPOLLOUT;
  return events;
}

bool CSelectorLinux::isSelectorThread() const {
  return mThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// The key goes back through the out parameter and is not stored on the selectable here. The
// callback can already run on the selector thread before this method returns.
TStatus CSelectorLinux::registerSelectable(ASelectable* selectable, TSelectorCallback callback,
                                           void* userData, unsigned interest, ISelectorKey*& key) {
  key = nullptr;
  if (selectable == nullptr || interest == 0 || !callback) return StatusInvalidArgument;
  if (selectable->getSelectorKey() != nullptr) return StatusSelectableAlreadyRegistered;
  auto* newKey = new CSelectorKey(this, selectable, interest, std::move(callback), userData);
  epoll_event event{};
  event.events = convertEventFlags(interest);
  // Clears the whole union first: where pointers have 32 bits, ptr fills only half of the u64 that
  // process() compares.
  event.data.u64 = 0;
  event.data.ptr = newKey;
  if (::epoll_ctl(mEpollDescriptor, EPOLL_CTL_ADD, newKey->getDescriptor(), &event) != 0) {
    delete newKey;
    return StatusUnknownError;
  }
  key = newKey;
  return StatusOk;
}

TStatus CSelectorLinux::modifySelectable(ASelectable* selectable, unsigned interest) {
  if (selectable == nullptr || interest == 0) return StatusInvalidArgument;
  ISelectorKey* key = selectable->getSelectorKey();
  if (key == nullptr) return StatusSelectableNotRegistered;
  if (key->getSelector() != this) return StatusSelectableOtherSelector;
  auto* selectorKey = static_cast<CSelectorKey*>(key);
  const unsigned previous = selectorKey->getInterest();
  // Set first: a report right after the change already uses the new mask.
  selectorKey->setInterest(interest);
  epoll_event event{};
  event.events = convertEventFlags(interest);
  event.data.u64 = 0;
  event.data.ptr = selectorKey;
  // EPOLL_CTL_MOD also checks the current state, so readiness that is already there is reported
  // again under the new mask.
  if (::epoll_ctl(mEpollDescriptor, EPOLL_CTL_MOD, selectorKey->getDescriptor(), &event) != 0) {
    selectorKey->setInterest(previous);
    return StatusUnknownError;
  }
  return StatusOk;
}

bool CSelectorLinux::removeDescriptor(const CSelectorKey& key) {
  epoll_event unused{};
  if (::epoll_ctl(mEpollDescriptor, EPOLL_CTL_DEL, key.getDescriptor(), &unused) == 0) return true;
  // ENOENT also covers a number that was closed and now belongs to something this epoll does not
  // watch.
  return errno == EBADF || errno == ENOENT;
}

TStatus CSelectorLinux::unregisterSelectable(ASelectable* selectable) {
  if (selectable == nullptr) return StatusInvalidArgument;
  ISelectorKey* key = selectable->getSelectorKey();
  if (key == nullptr) return StatusSelectableNotRegistered;
  if (key->getSelector() != this) return StatusSelectableOtherSelector;
  auto* selectorKey = static_cast<CSelectorKey*>(key);

  // Must stay ahead of the mutex: a worker holding it may be waiting for this very thread to park,
  // and both would then wait for ever.
  if (isSelectorThread()) {
    // Inside a callback: the round may still hold events for this key, and
    // the callback running now may be this key's own.
    if (!removeDescriptor(*selectorKey)) return StatusUnknownError;
    selectorKey->setDead(true);
    mRetiredKeys.push_back(selectorKey);
    return StatusOk;
  }

  // One hand-shake at a time, because all workers share the same two events.
  CMutexGuard<CMutex> guard(mMutex);
  // Skipped from now on, also in a round that starts before the hand-shake.
  selectorKey->setDead(true);
  const bool handShake = mThreadRunning.load(std::memory_order_seq_cst);
  // The thread finishes its current callbacks, fires mParkedEvent and waits, so afterwards no
  // fetched event names this key. The caller must therefore not hold a lock that a running
  // callback needs. Without a thread nobody would answer, so the wait is skipped.
  if (handShake) {
    fireWakeUpEvent();
    mParkedEvent.wait();
  }
  const bool removed = removeDescriptor(*selectorKey);
  if (handShake) mResumeEvent.fire();
  if (!removed) {
    // The key is still registered, so its events must be delivered again.
    selectorKey->setDead(false);
    return StatusUnknownError;
  }
  guard.unlock();
  delete selectorKey;
  return StatusOk;
}

void CSelectorLinux::process() {
  CLibraryThread::markCurrent();
  mThreadId.store(std::this_thread::get_id(), std::memory_order_release);
  epoll_event events[sFiredEventBufferSize];
  while (!mStop.load(std::memory_order_seq_cst)) {
    const int count =
        ::epoll_wait(mEpollDescriptor, events, static_cast<int>(sFiredEventBufferSize),
                     sWaitTimeoutMilliseconds);
    // 0 is a time-out and -1 a failure such as an interrupting signal; both lead back to the stop
    // check.
    if (count <= 0 || mStop.load(std::memory_order_seq_cst)) continue;
    bool wakeUp = false;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == static_cast<uint64_t>(mWakeUpDescriptor)) {
        wakeUp = true;
        continue;
      }
      auto* key = static_cast<CSelectorKey*>(events[i].data.ptr);
      if (key->isDead()) continue;
      unsigned readiness = 0;
      if ((events[i].events & EPOLLIN) != 0) {
        readiness |= key->getInterest() & (SelectableReadable | SelectableAcceptable);
      }
      // An error or hang-up reported alone leaves readiness at 0, and the callback still runs with
      // that 0.
      if ((events[i].events & EPOLLOUT) != 0) readiness |= SelectableWritable;
      // Nothing may leave the thread, and a callback that threw does not end the round.
      (void)runReportingFailure(sThreadNameText, [key, readiness] { key->invoke(readiness); });
    }
    // Before parking, and only once the events array has been walked: a later entry of the round
    // may still point to a retired key, where isDead() is read.
    for (CSelectorKey* key : mRetiredKeys) delete key;
    mRetiredKeys.clear();
    if (wakeUp) {
      eventfd_t value = 0;
      ::eventfd_read(mWakeUpDescriptor, &value);
      // Checked before parking, since during a stop nobody may be left to fire mResumeEvent and
      // the join would hang.
      if (mStop.load(std::memory_order_seq_cst)) break;
      mParkedEvent.fire();
      mResumeEvent.wait();
    }
  }
  // The system may give the same id to a later thread, which isSelectorThread would then mistake
  // for this one.
  mThreadId.store(std::thread::id(), std::memory_order_release);
}

}  // namespace zq
