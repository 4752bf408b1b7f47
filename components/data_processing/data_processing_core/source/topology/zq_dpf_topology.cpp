#include "topology/zq_dpf_topology.h"

#include "topology/zq_dpf_topology_node.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

IDPFTopology::INode* CDPFTopology::CEnumerator::getNode() const {
  return isValid() ? mTopology.mNodes[mIndex].get() : nullptr;
}

CDPFTopology::CDPFTopology(CDPFContext* context) : mContext(context) {}

CDPFTopology::~CDPFTopology() {
  // No task may reach a neighbour that is gone: all stop before any node goes.
  for (auto& node : mNodes) node->stopTask();
  mNodes.clear();
}

int32_t CDPFTopology::createNode(std::string_view name, INode*& node) {
  mNodes.push_back(std::make_unique<CDPFTopologyNode>(this, name));
  node = mNodes.back().get();
  return 0;
}

int32_t CDPFTopology::destroyNode(INode* node) {
  for (auto it = mNodes.begin(); it != mNodes.end(); ++it) {
    if (it->get() != node) continue;
    // Its connections go first, so that no neighbour keeps a channel into it.
    (*it)->disconnectAll();
    mNodes.erase(it);
    return 0;
  }
  return DPFStatusInvalidArgument;
}

int32_t CDPFTopology::start() {
  // Every other node first, then the sources: nothing flows before a source runs. Within each
  // group the nodes' tasks take Arming and Running side by side; onStart runs in node order.
  for (const bool sources : {false, true}) {
    for (auto& node : mNodes) node->requestArming(sources);
    for (auto& node : mNodes) {
      const int32_t status = node->beginStart(sources);
      if (status < 0) return status;
    }
    for (auto& node : mNodes) {
      const int32_t status = node->finishStart(sources);
      if (status < 0) return status;
    }
  }
  return 0;
}

int32_t CDPFTopology::stop() {
  int32_t result = 0;
  for (auto& node : mNodes) {
    const int32_t status = node->stop();
    if (result == 0 && status < 0) result = status;
  }
  for (auto& node : mNodes) {
    const int32_t status = node->waitForBeingStopped();
    if (result == 0 && status < 0) result = status;
  }
  return result;
}

}  // namespace zq
