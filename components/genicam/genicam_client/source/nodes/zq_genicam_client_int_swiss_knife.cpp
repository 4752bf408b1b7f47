/*
 * Computes a read-only integer from a formula over other nodes. postInitialize links the variables
 * and hands formula, variables and integer constants to mProcessor, which evaluates them on each
 * read that passes the access check. Until that has succeeded there is no usable formula. Writes
 * are refused, and the limits are constants.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "nodes/zq_genicam_client_value_node_support.h"
#include "nodes/zq_genicam_client_value_nodes.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

CGenICamClientIntSwissKnife::CGenICamClientIntSwissKnife(std::string name)
    : CGenICamClientSwissKnifeBase(EGenICamNodeType::IntSwissKnife, EGenICamInterfaceType::Integer,
                                   std::move(name)) {}

int CGenICamClientIntSwissKnife::initialize(const CGenICamNodeDesc* desc) {
  if (descAs<CGenICamIntSwissKnifeDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

int CGenICamClientIntSwissKnife::postInitialize(const CGenICamNodeDesc* desc,
                                                const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  // Has to come before setFormula, which takes the variables, constants and formula text kept in
  // the members.
  status = linkFormula(desc, map, true);
  if (status < 0) return status;
  // setFormula gets the variables as base interface pointers, so the entries of mVariables are
  // copied into a map of that type.
  std::map<std::string, IGenICamInterfaceBase*> variables(mVariables.begin(), mVariables.end());
  status = mProcessor.setFormula(mFormula, variables, mIntegerConstants);
  // The log names the node and shows the formula text. The status returned below is still the one
  // of the first setFormula call, because the result of the second one is discarded.
  if (status < 0) {
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Formula of " << getName() << " cannot be set up (status: " << status
        << "): " << mFormula;
    (void)mProcessor.setFormula("", variables, mIntegerConstants);
  }
  return status;
}

EGenICamStatus CGenICamClientIntSwissKnife::getValue(long long& value) const {
  value = 0;
  // Checked before the evaluation, so value is 0 and the formula is not run when the node is
  // unreadable.
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  return mProcessor.getValue(value);
}

void CGenICamClientIntSwissKnife::getValueAsync(const TGenICamIntegerCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    mProcessor.getValueAsync(read);
  });
}

// A formula result has no place to store a value, so a write is refused whatever the number is.
EGenICamStatus CGenICamClientIntSwissKnife::setValue(long long /*value*/) {
  return EGenICamStatus::AccessDenied;
}

void CGenICamClientIntSwissKnife::setValueAsync(long long /*value*/,
                                                const TGenICamCompletion& completion) {
  // The refusal is reported through the completion, before this call returns.
  if (completion) completion(EGenICamStatus::AccessDenied);
}

// The result of the formula is not limited: minimum and maximum span the whole signed 64-bit
// range, and the increment of 1 allows every number in it.
EGenICamStatus CGenICamClientIntSwissKnife::getMin(long long& value) const {
  value = INT64_MIN;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntSwissKnife::getMax(long long& value) const {
  value = INT64_MAX;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntSwissKnife::getInc(long long& value) const {
  value = 1;
  return EGenICamStatus::Success;
}

}  // namespace zq
