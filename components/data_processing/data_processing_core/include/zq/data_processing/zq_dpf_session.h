#pragma once
// Starts and stops one topology: start arms and starts every non-source node, then the
// sources; stop freezes every node, then drains and stops them in creation order. Start and
// stop run on the caller's thread and wait, each node at most the context's time limit, for
// the nodes' tasks. Stop may be called from inside a node's run (the node applies its own
// change at once) and answers 0 at once while another stop is under way.

#include <cstdint>

namespace zq {

class IDPFContext;
class IDPFTopology;

class IDPFSession {
 public:
  virtual ~IDPFSession() = default;
  virtual int32_t setTopology(IDPFTopology* topology) = 0;
  virtual int32_t getTopology(IDPFTopology*& topology) const = 0;
  virtual int32_t start() = 0;
  virtual int32_t stop() = 0;
  virtual IDPFContext* getContext() const = 0;
};

}  // namespace zq
