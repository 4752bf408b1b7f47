/*
 * Computes a read-only float from a formula over other nodes. postInitialize has linkFormula
 * resolve variable names to nodes and constants to numbers, then hands both with the formula text
 * to the processor, which evaluates it on each permitted read. The nodes named by variables must
 * therefore be in the map before postInitialize runs. Writes are refused, and the limits are
 * simply the range of a finite double.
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

CGenICamClientSwissKnifeBase::CGenICamClientSwissKnifeBase(EGenICamNodeType nodeType,
                                                           EGenICamInterfaceType interfaceType,
                                                           std::string name)
    : CGenICamClientNode(nodeType, interfaceType, std::move(name)) {}

CGenICamClientSwissKnife::CGenICamClientSwissKnife(std::string name)
    : CGenICamClientSwissKnifeBase(EGenICamNodeType::SwissKnife, EGenICamInterfaceType::Float,
                                   std::move(name)) {}

int CGenICamClientSwissKnife::initialize(const CGenICamNodeDesc* desc) {
  // The kind is checked before the base class runs, so a wrong description leaves the node as it
  // was.
  if (descAs<CGenICamSwissKnifeDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

// Fills the variables, one of the two constant maps and the formula text; the caller then passes
// them to its processor. Any negative status means the set is incomplete and must not be used.
int CGenICamClientSwissKnifeBase::linkFormula(const CGenICamNodeDesc* desc,
                                              const CGenICamClientNodeMap& map,
                                              bool integerConstants) {
  const auto* knife = descAs<CGenICamSwissKnifeDesc>(desc);
  if (knife == nullptr) return -8192;
  mVariables.clear();
  for (const CObject* object : knife->mpVariable) {
    const auto* variable = static_cast<const CGeniCamSwissKnifeVariableDesc*>(object);
    CGenICamClientNode* node = map[variable->mValue];
    if (node == nullptr) return -4096;
    // emplace keeps the first entry of a name and reports the second, so a formula cannot have two
    // variables called the same.
    if (!mVariables.emplace(variable->mName, node).second) return -4097;
  }
  mConstants.clear();
  mIntegerConstants.clear();
  for (const CObject* object : knife->mConstant) {
    const auto* constant = static_cast<const CGeniCamSwissKnifeVariableDesc*>(object);
    // The same text converts differently by kind: "2.5" becomes 2 as an integer constant and 2.5
    // as a float one. Text that does not begin with a number becomes 0.
    const bool added =
        integerConstants
            ? mIntegerConstants
                  .emplace(constant->mName, std::strtoll(constant->mValue.c_str(), nullptr, 10))
                  .second
            : mConstants.emplace(constant->mName, std::strtod(constant->mValue.c_str(), nullptr))
                  .second;
    if (!added) return -4097;
  }
  // Descriptions with named subexpressions are refused, and mFormula keeps its former text.
  if (!knife->mExpression.empty()) return -4105;
  mFormula = knife->mFormula;
  return 0;
}

int CGenICamClientSwissKnife::postInitialize(const CGenICamNodeDesc* desc,
                                             const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  status = linkFormula(desc, map, false);
  if (status < 0) return status;
  // The processor takes interface pointers while mVariables holds client nodes, so the map is
  // rebuilt with converted pointers.
  std::map<std::string, IGenICamInterfaceBase*> variables(mVariables.begin(), mVariables.end());
  status = mProcessor.setFloatFormula(mFormula, variables, mConstants);
  if (status < 0) {
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Formula of " << getName() << " cannot be set up (status: " << status
        << "): " << mFormula;
  }
  return status;
}

void CGenICamClientSwissKnifeBase::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // Listing the variables makes the nodes the formula reads known as this node's inputs.
  for (const auto& variable : mVariables) nodes.push_back(variable.second);
}

EGenICamStatus CGenICamClientSwissKnife::getValue(double& value) const {
  value = 0.0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  return mProcessor.getFloatValue(value);
}

void CGenICamClientSwissKnife::getValueAsync(const TGenICamFloatCompletion& completion) const {
  // The lambda keeps this, so the node must live until the readability answer has arrived.
  readWhenReadableAsync(*this, completion, [this](const TGenICamFloatCompletion& read) {
    mProcessor.getFloatValueAsync(read);
  });
}

EGenICamStatus CGenICamClientSwissKnife::setValue(double /*value*/) {
  return EGenICamStatus::AccessDenied;
}

void CGenICamClientSwissKnife::setValueAsync(double /*value*/,
                                             const TGenICamCompletion& completion) {
  if (completion) completion(EGenICamStatus::AccessDenied);
}

EGenICamStatus CGenICamClientSwissKnife::getMin(double& value) const {
  value = -1.7976931348623157e308;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientSwissKnife::getMax(double& value) const {
  value = 1.7976931348623157e308;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientSwissKnife::getInc(double& value) const {
  // A computed float has no step, which callers learn from the status and not from the 0.
  value = 0.0;
  return EGenICamStatus::InvalidParameter;
}

}  // namespace zq
