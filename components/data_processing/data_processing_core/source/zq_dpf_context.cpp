/*
 * Keeps types by id and operator factories by name, and creates the operators, topologies and
 * sessions that work with this context. Both ways of registering a type fill one map of descriptor
 * pointers, which getTypeDesc searches and getTypeInfo copies from. An id or operator name already
 * taken is refused and the first registration stays.
 */
#include "zq/data_processing/zq_dpf_context.h"

#include <cstring>

#include "topology/zq_dpf_session.h"
#include "topology/zq_dpf_topology.h"
#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

CDPFContext::CDPFContext(const SDPFEnvironment& environment) : mEnvironment(environment) {}

int32_t CDPFContext::registerType(uint32_t id, const char* name, uint32_t size) {
  if (id == 0 || name == nullptr || size == 0) return DPFStatusInvalidArgument;
  if (mTypes.count(id) != 0) return DPFStatusTypeRegistered;
  SOwnedType& owned = mOwnedTypes.emplace_back();
  // A longer name is cut to fit; strncpy then writes no terminator, so the next line sets it.
  std::strncpy(owned.mName, name, sizeof(owned.mName) - 1);
  owned.mName[sizeof(owned.mName) - 1] = '\0';
  // The descriptor points into its own entry and the map points at the descriptor, so the entry
  // must stay in place while registered.
  owned.mDesc = CDPFTypeDesc{owned.mName, id, size, nullptr};
  mTypes.emplace(id, &owned.mDesc);
  return 0;
}

int32_t CDPFContext::registerType(const CDPFTypeDesc* desc) {
  if (desc == nullptr) return DPFStatusInvalidArgument;
  if (mTypes.count(desc->mId) != 0) return DPFStatusTypeRegistered;
  // Only the pointer is kept: the descriptor must outlive its use through this context.
  mTypes.emplace(desc->mId, desc);
  return 0;
}

int32_t CDPFContext::getTypeDesc(uint32_t id, const CDPFTypeDesc*& desc) const {
  const auto found = mTypes.find(id);
  desc = found != mTypes.end() ? found->second : nullptr;
  return desc != nullptr ? 0 : DPFStatusUnknownType;
}

int32_t CDPFContext::getTypeInfo(uint32_t id, STypeInfo& info) const {
  // Zeroed first, so an unknown id leaves an empty info and a cut name stays terminated.
  std::memset(&info, 0, sizeof(info));
  const CDPFTypeDesc* desc = nullptr;
  const int32_t status = getTypeDesc(id, desc);
  if (status < 0) return status;
  if (desc->mName != nullptr) std::strncpy(info.mName, desc->mName, sizeof(info.mName) - 1);
  info.mId = desc->mId;
  info.mSize = desc->mSize;
  return 0;
}

int32_t CDPFContext::registerOperator(const char* name, const char* description,
                                      TOperatorFactory factory) {
  if (name == nullptr || factory == nullptr) return DPFStatusInvalidArgument;
  SOperatorEntry entry{name, description != nullptr ? description : "", factory};
  if (!mOperators.emplace(entry.mName, entry).second) return DPFStatusOperatorRegistered;
  return 0;
}

IDPFOperator* CDPFContext::createOperator(const char* name) {
  if (name == nullptr) return nullptr;
  const auto found = mOperators.find(name);
  if (found == mOperators.end()) return nullptr;
  return found->second.mFactory(this);
}

IDPFTopology* CDPFContext::createTopology() { return new CDPFTopology(this); }

IDPFSession* CDPFContext::createSession() { return new CDPFSession(this); }

}  // namespace zq
