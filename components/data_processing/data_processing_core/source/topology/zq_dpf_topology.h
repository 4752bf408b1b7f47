#pragma once
// The graph of one context: its nodes in creation order, the session it is bound to, and the
// start and stop of all its nodes. Built on one thread while nothing runs; start and stop run
// on the session's caller. Owns its nodes.

#include <memory>
#include <vector>

#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_topology.h"

namespace zq {

class CDPFSession;
class CDPFTopologyNode;

class CDPFTopology : public IDPFTopology {
 public:
  class CEnumerator : public IDPFTopology::IEnumerator {
   public:
    explicit CEnumerator(const CDPFTopology& topology) : mTopology(topology) {}
    void reset() override { mIndex = 0; }
    bool isValid() const override { return mIndex < mTopology.mNodes.size(); }
    INode* getNode() const override;
    void next() override { ++mIndex; }

   private:
    const CDPFTopology& mTopology;
    size_t mIndex = 0;
  };

  explicit CDPFTopology(CDPFContext* context);
  ~CDPFTopology() override;

  int32_t createNode(std::string_view name, INode*& node) override;
  int32_t destroyNode(INode* node) override;
  IDPFContext* getContext() const override { return mContext; }
  IEnumerator* getEnumerator() const override { return new CEnumerator(*this); }

  CDPFSession* getSession() const { return mSession; }
  void setSession(CDPFSession* session) { mSession = session; }
  // Every node armed (non-sources started), then the sources; stops at the first failure.
  int32_t start();
  // Every node frozen, then each drained and stopped in creation order; the first failure is
  // returned, after every node had its turn.
  int32_t stop();
  const SDPFEnvironment& getEnvironment() const { return mContext->getEnvironment(); }

 private:
  CDPFContext* mContext;
  CDPFSession* mSession = nullptr;
  std::vector<std::unique_ptr<CDPFTopologyNode>> mNodes;
};

}  // namespace zq
