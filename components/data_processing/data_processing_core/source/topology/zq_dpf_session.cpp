/*
 * Binds one topology to a session and passes start and stop on to it. A busy flag claimed by
 * compare-exchange admits one transition at a time. The started flag changes only when the status
 * is not negative.
 */
#include "topology/zq_dpf_session.h"

#include "topology/zq_dpf_topology.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

IDPFContext* CDPFSession::getContext() const { return mContext; }

int32_t CDPFSession::setTopology(IDPFTopology* topology) {
  if (isStarted() || mBusy.load()) return DPFStatusWrongState;
  if (topology == nullptr) {
    mTopology = nullptr;
    return 0;
  }
  if (topology->getContext() != mContext) return DPFStatusOtherContext;
  auto* own = static_cast<CDPFTopology*>(topology);
  // A topology already bound to this session may be set again.
  if (own->getSession() != nullptr && own->getSession() != this) return DPFStatusOtherSession;
  own->setSession(this);
  mTopology = own;
  return 0;
}

int32_t CDPFSession::getTopology(IDPFTopology*& topology) const {
  topology = mTopology;
  return 0;
}

int32_t CDPFSession::start() {
  if (isStarted()) return DPFStatusWrongState;
  bool idle = false;
  if (!mBusy.compare_exchange_strong(idle, true)) return DPFStatusWrongState;
  int32_t status = 0;
  // Without a topology the status stays 0 and the session still becomes started.
  if (mTopology != nullptr) {
    status = mTopology->start();
    // A node that did not start in time leaves the others running: they are taken down
    // again, so that the session is not started in any part.
    if (status < 0) (void)mTopology->stop();
  }
  if (status >= 0) mStarted.store(true, std::memory_order_release);
  mBusy.store(false, std::memory_order_release);
  return status;
}

int32_t CDPFSession::stop() {
  if (!isStarted()) return 0;
  bool idle = false;
  if (!mBusy.compare_exchange_strong(idle, true)) return 0;
  int32_t status = 0;
  if (mTopology != nullptr) status = mTopology->stop();
  // After a negative status the session stays started: stop can be called again, while start and
  // setTopology keep returning DPFStatusWrongState.
  if (status >= 0) mStarted.store(false, std::memory_order_release);
  mBusy.store(false, std::memory_order_release);
  return status;
}

}  // namespace zq
