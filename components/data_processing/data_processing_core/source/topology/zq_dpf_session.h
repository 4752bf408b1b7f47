#pragma once
// Starts and stops one topology (the contract is in zq/data_processing/zq_dpf_session.h).
// Thread-safe as far as that contract goes: one start or stop at a time; a stop that meets
// another one under way (a node's operator stopping the session from its run) returns 0 at once.

#include <atomic>

#include "zq/data_processing/zq_dpf_session.h"

namespace zq {

class CDPFContext;
class CDPFTopology;

class CDPFSession : public IDPFSession {
 public:
  explicit CDPFSession(CDPFContext* context) : mContext(context) {}

  int32_t setTopology(IDPFTopology* topology) override;
  int32_t getTopology(IDPFTopology*& topology) const override;
  int32_t start() override;
  int32_t stop() override;
  IDPFContext* getContext() const override;

  bool isStarted() const { return mStarted.load(std::memory_order_acquire); }

 private:
  CDPFContext* mContext;
  CDPFTopology* mTopology = nullptr;
  std::atomic<bool> mStarted{false};
  // Set while a start or a stop runs.
  std::atomic<bool> mBusy{false};
};

}  // namespace zq
