#pragma once
// The root of one graph world: the registries of sample types and operator factories, and the
// factory of topologies and sessions. Filled and used on one set-up thread before anything
// runs, only read afterwards; takes no lock. Owns nothing that it creates.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_timespan.h"
#include "zq/data_processing/zq_dpf_operator.h"
#include "zq/data_processing/zq_dpf_type_desc.h"

namespace zq {

class CWorkQueue;
class IDPFTopology;
class IDPFSession;

class IDPFContext {
 public:
  struct STypeInfo {
    char mName[64];
    uint32_t mId;
    uint32_t mSize;
  };
  using TOperatorFactory = IDPFOperator* (*)(IDPFContext*);

  virtual ~IDPFContext() = default;
  virtual int32_t registerType(uint32_t id, const char* name, uint32_t size) = 0;
  virtual int32_t registerType(const CDPFTypeDesc* desc) = 0;
  virtual int32_t getTypeDesc(uint32_t id, const CDPFTypeDesc*& desc) const = 0;
  virtual int32_t getTypeInfo(uint32_t id, STypeInfo& info) const = 0;
  virtual int32_t registerOperator(const char* name, const char* description,
                                   TOperatorFactory factory) = 0;
  virtual IDPFOperator* createOperator(const char* name) = 0;
  virtual IDPFTopology* createTopology() = 0;
  virtual IDPFSession* createSession() = 0;
};

// Where the nodes of a context's topologies run and how long a state change may take.
struct SDPFEnvironment {
  // Null: the platform's work queue and clock.
  CWorkQueue* mWorkQueue = nullptr;
  const IClock* mClock = nullptr;
  // The longest a start or stop waits for one node's task to take a state change.
  CTimespan mStateChangeTimeout = CTimespan(5, 0);
};

class CDPFContext : public IDPFContext {
 public:
  explicit CDPFContext(const SDPFEnvironment& environment = SDPFEnvironment());

  int32_t registerType(uint32_t id, const char* name, uint32_t size) override;
  int32_t registerType(const CDPFTypeDesc* desc) override;
  int32_t getTypeDesc(uint32_t id, const CDPFTypeDesc*& desc) const override;
  int32_t getTypeInfo(uint32_t id, STypeInfo& info) const override;
  int32_t registerOperator(const char* name, const char* description,
                           TOperatorFactory factory) override;
  IDPFOperator* createOperator(const char* name) override;
  IDPFTopology* createTopology() override;
  IDPFSession* createSession() override;

  const SDPFEnvironment& getEnvironment() const { return mEnvironment; }

 private:
  struct SOwnedType {
    char mName[64];
    CDPFTypeDesc mDesc;
  };
  struct SOperatorEntry {
    std::string mName;
    std::string mDescription;
    TOperatorFactory mFactory;
  };

  SDPFEnvironment mEnvironment;
  std::unordered_map<uint32_t, const CDPFTypeDesc*> mTypes;
  // Descriptors made for registrations by (id, name, size); a deque keeps their addresses.
  std::deque<SOwnedType> mOwnedTypes;
  std::unordered_map<std::string, SOperatorEntry> mOperators;
};

}  // namespace zq
