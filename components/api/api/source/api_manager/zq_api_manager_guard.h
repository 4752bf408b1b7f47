#pragma once
// Owns the library's one API manager and the library lock that orders every export against
// initialisation and exit. Thread-safe: create and destroy hold the lock exclusively, the
// exports that reach the manager hold it shared for their whole call.

#include "zq/concurrency/zq_rw_lock.h"
#include "zq_api.h"

namespace zq {

class CApiManager;

class CApiManagerGuard {
 public:
  CApiManagerGuard() = delete;

  // Starts the platform and the manager: 0, -1000 when a manager exists, -5 on a library
  // thread, or the negative code of the start-up (nothing is left running then).
  static int create(StatusMessageCallback callback);
  // Destroys the manager and then the platform: 0, also without a manager; -5 on a library
  // thread (a callback), where nothing changes.
  static int destroy();
  static int getVersion(const char*& version);
  // The fixed text of a code, or "Error code is not listed"; always 0. Any thread, any time.
  // The code stays an int: most ints are no value of the enumeration.
  static EApiErrorCode getErrorMsg(int code, const char*& text);

  static CApiManager* sInstance;
  static CRWLock sRWLock;
  static const char* const sVersion;
};

}  // namespace zq
