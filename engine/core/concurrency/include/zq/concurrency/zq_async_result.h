#pragma once
// Base of the results handed to completion functions: who ran the operation
// and the caller's user data. Built on the reporting thread's stack and valid
// only during the completion call.

namespace zq {

class CAsyncResult {
 public:
  CAsyncResult(void* source, void* userData) : mSource(source), mUserData(userData) {}
  virtual ~CAsyncResult() = default;

  void* getSource() const { return mSource; }
  void* getUserData() const { return mUserData; }

 private:
  void* mSource;
  void* mUserData;
};

}  // namespace zq
