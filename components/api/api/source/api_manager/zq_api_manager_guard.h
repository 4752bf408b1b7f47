#pragma once
// Owns the library's one API manager and the library lock that orders every export against
// initialisation and exit, and runs the two call frames of the exports. Thread-safe: create
// and destroy hold the lock exclusively, the exports that reach the manager hold it shared for
// their whole call, call log record included.

#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "api_manager/sensor/zq_sensor.h"
#include "api_manager/zq_api_manager_interface.h"
#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_rw_lock.h"
#include "zq/log/zq_log.h"
#include "zq_api.h"

namespace zq {

class CApiManager;

// A character buffer of a known size: the operation sees the plain pointer, the call log reads
// the text no further than the buffer, also when the device or the host left no terminator.
struct SApiTextBuffer {
  char* mText;
  size_t mSize;
  operator char*() const { return mText; }
};

// The same for a text the library only reads.
struct SApiConstText {
  const char* mText;
  size_t mSize;
  operator const char*() const { return mText; }
};

class CApiManagerGuard {
 public:
  CApiManagerGuard() = delete;

  // Starts the platform and the manager: 0, ApiErrorCode_AlreadyInitialized when a manager
  // exists, ApiErrorCode_NotSuccessful on a library thread, or the negative code of the start-up
  // (nothing is left running then).
  ZQ_NODISCARD static int create(StatusMessageCallback callback);
  // Destroys the manager and then the platform: 0, also without a manager;
  // ApiErrorCode_NotSuccessful on a library thread (a callback), where nothing changes.
  ZQ_NODISCARD static int destroy();
  ZQ_NODISCARD static int getVersion(const char*& version);
  // The fixed text of a code, or "Error code is not listed"; always 0. Any thread, any time.
  // The code stays an int: most ints are no value of the enumeration.
  static EApiErrorCode getErrorMsg(int code, const char*& text);

  // ApiErrorCode_NotInitialized without a manager, else the manager's lookup. The object stays
  // alive while the caller holds it, also across a disconnect of its slot on another thread.
  static EApiErrorCode getApiSensorObjects(const ZQSensor* sensor,
                                           std::shared_ptr<ASensor>& sensorObject,
                                           CLogger*& logger);

  // The manager-call frame: one manager operation under the library lock, then one record
  // "<name>( <values> ) returned: <code>" through the manager's logger.
  template <typename Operation, typename... Values>
  static EApiErrorCode safeApiCall(const char* name, Operation operation, Values&&... values) {
    CLibraryReadLock guard;
    if (!guard.isLocked() || sInstance == nullptr) return ApiErrorCode_NotInitialized;
    IApiManager& manager = *managerInterface();
    const EApiErrorCode result = (manager.*operation)(values...);
    const ELogLevel level = result < 0 ? ELogLevel::Error : ELogLevel::Info;
    CLogStream stream =
        CLogger::openStream(manager.getLogger(), level, sFile, "safeApiCall", sSafeApiCallLine);
    if (stream.isActive()) {
      stream << CLogLiteral(name) << '(' << ' ';
      logApiCallParameters(stream, values...);
      stream << ' ' << CLogLiteral(") returned: ") << static_cast<int>(result);
    }
    return result;
  }

  // The per-sensor frame: the sensor lookup, one sensor operation and its call log record, all
  // under the library lock held shared.
  template <typename Operation, typename... Values>
  static EApiErrorCode sensorCall(ZQSensor* sensor, const char* name, Operation operation,
                                  Values&&... values) {
    CLibraryReadLock guard;
    if (!guard.isLocked()) return ApiErrorCode_NotInitialized;
    std::shared_ptr<ASensor> sensorObject;
    CLogger* logger = nullptr;
    EApiErrorCode result = getApiSensorObjects(sensor, sensorObject, logger);
    if (result >= 0) {
      result = ((*sensorObject).*operation)(values...);
      logApiCall(logger, sensor, name, result, values...);
    }
    return result;
  }

  // "<name>( SensorIdx: <index>, <values> ) returned: <code> (<text>)", at Error for a negative
  // code, else at Info; nothing without a logger.
  template <typename... Values>
  static void logApiCall(CLogger* logger, const ZQSensor* sensor, const char* name,
                         EApiErrorCode code, Values&&... values) {
    if (logger == nullptr) return;
    const char* text = nullptr;
    (void)getErrorMsg(code, text);  // always succeeds
    const ELogLevel level = code < 0 ? ELogLevel::Error : ELogLevel::Info;
    CLogStream stream = logger->getStream(level, sFile, "logApiCall", sLogApiCallLine);
    if (!stream.isActive()) return;
    stream << CLogLiteral(name) << CLogLiteral("( SensorIdx: ")
           << static_cast<int32_t>(sensor->index);
    if constexpr (sizeof...(values) > 0) {
      stream << ',' << ' ';
      logApiCallParameters(stream, values...);
    }
    stream << CLogLiteral(" ) returned: ") << static_cast<int32_t>(code);
    if (text != nullptr) stream << ' ' << '(' << CLogLiteral(text) << ')';
  }

  // The values separated by ", ".
  template <typename First, typename... Rest>
  static void logApiCallParameters(CLogStream& stream, const First& first, const Rest&... rest) {
    if (!stream.isActive()) return;
    logValue(stream, first);
    if constexpr (sizeof...(rest) > 0) {
      stream << ',' << ' ';
      logApiCallParameters(stream, rest...);
    }
  }

  // Marks the calling thread as running a host callback of the library. Such a thread may call the
  // exports, also while exit waits for it to return: its exports then answer
  // ApiErrorCode_NotInitialized instead of waiting for the lock that exit holds.
  class CCallbackScope {
   public:
    CCallbackScope() { ++tCallbackDepth; }
    ~CCallbackScope() { --tCallbackDepth; }
    CCallbackScope(const CCallbackScope&) = delete;
    CCallbackScope& operator=(const CCallbackScope&) = delete;
  };

  static CApiManager* sInstance;
  static CRWLock sRWLock;
  // Set while the manager is being destroyed: callback threads stop waiting for the lock.
  static std::atomic<bool> sClosing;
  static const char* const sVersion;

 private:
  // The library lock held shared for one export; on a callback thread (any library thread)
  // only for as long as no exit holds it exclusively.
  class CLibraryReadLock {
   public:
    CLibraryReadLock()
        : mLocked(tCallbackDepth == 0 && !CLibraryThread::isCurrent() ? (sRWLock.readLock(), true)
                                                                      : tryLock()) {}
    ~CLibraryReadLock() {
      if (mLocked) sRWLock.readUnlock();
    }
    CLibraryReadLock(const CLibraryReadLock&) = delete;
    CLibraryReadLock& operator=(const CLibraryReadLock&) = delete;
    bool isLocked() const { return mLocked; }

   private:
    static bool tryLock();
    const bool mLocked;
  };

  static thread_local unsigned tCallbackDepth;
  static constexpr const char* sFile = __FILE__;
  static constexpr unsigned short sSafeApiCallLine = 106;
  static constexpr unsigned short sLogApiCallLine = 171;

  static IApiManager* managerInterface();

  template <typename T>
  static void logValue(CLogStream& stream, const T& value) {
    using B = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<B, SApiTextBuffer> || std::is_same_v<B, SApiConstText>) {
      if (value.mText == nullptr) {
        stream << CLogLiteral("<null>");
      } else {
        stream.appendText(value.mText, strnlen(value.mText, value.mSize));
      }
    } else if constexpr (std::is_pointer_v<B> && std::is_function_v<std::remove_pointer_t<B>>) {
      stream << (value != nullptr);
    } else if constexpr (std::is_same_v<B, char*> || std::is_same_v<B, const char*>) {
      stream << value;
    } else if constexpr (std::is_pointer_v<B>) {
      stream << static_cast<const void*>(value);
    } else if constexpr (std::is_enum_v<B>) {
      stream << static_cast<int32_t>(value);
    } else {
      stream << value;
    }
  }
};

}  // namespace zq
