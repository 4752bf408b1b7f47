#pragma once
// A graph of nodes, each hosting one operator; outputs connect to inputs of matching type.
// Built on one thread while nothing runs (see zq_dpf_session.h for running it). The topology
// owns its nodes; a node owns its operator.

#include <cstdint>
#include <string_view>

#include "zq/data_processing/zq_dpf_operator.h"

namespace zq {

class IDPFContext;

class IDPFTopology {
 public:
  class INode {
   public:
    virtual ~INode() = default;
    virtual void setName(std::string_view name) = 0;
    virtual const char* getName() const = 0;
    virtual int32_t setOperator(IDPFOperator* op) = 0;
    virtual int32_t getOperator(IDPFOperator*& op) const = 0;
    virtual int32_t connectOutput(uint32_t outputPort, INode* consumer, uint32_t inputPort) = 0;
    virtual int32_t disconnectOutput(uint32_t outputPort, INode* consumer, uint32_t inputPort) = 0;
    virtual IDPFTopology* getTopology() const = 0;
    virtual IDPFContext* getContext() const = 0;
  };

  class IEnumerator {
   public:
    virtual ~IEnumerator() = default;
    virtual void reset() = 0;
    virtual bool isValid() const = 0;
    virtual INode* getNode() const = 0;
    virtual void next() = 0;
  };

  virtual ~IDPFTopology() = default;
  virtual int32_t createNode(std::string_view name, INode*& node) = 0;
  virtual int32_t destroyNode(INode* node) = 0;
  virtual IDPFContext* getContext() const = 0;
  // Owned by the caller.
  virtual IEnumerator* getEnumerator() const = 0;
};

}  // namespace zq
