#pragma once
// Completion records for asynchronous operations. Not thread-safe: a record
// is invoked by one thread.

namespace zq {

class CAsyncResult;

class CAsyncCallback {
 public:
  virtual ~CAsyncCallback() = default;
  virtual void invoke(CAsyncResult* /*result*/) {}

  // The caller owns the returned record.
  static CAsyncCallback* create(void (*function)(CAsyncResult*));
};

class CStaticAsyncCallback : public CAsyncCallback {
 public:
  explicit CStaticAsyncCallback(void (*function)(CAsyncResult*)) : mFunction(function) {}
  void invoke(CAsyncResult* result) override {
    if (mFunction != nullptr) mFunction(result);
  }

 private:
  void (*mFunction)(CAsyncResult*);
};

inline CAsyncCallback* CAsyncCallback::create(void (*function)(CAsyncResult*)) {
  return new CStaticAsyncCallback(function);
}

}  // namespace zq
