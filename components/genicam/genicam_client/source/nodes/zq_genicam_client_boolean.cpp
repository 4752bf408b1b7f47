/*
 * Implements a boolean node on top of an integer, which comes from a linked integer node or,
 * without a link, from the node's own mValue. initialize() copies the on, off and start values
 * from the description, and postInitialize() then resolves the link by name in the map. Reads and
 * writes check access first and exist in a blocking and a completion-based form that follow the
 * same rules.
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

CGenICamClientBoolean::CGenICamClientBoolean(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Boolean, EGenICamInterfaceType::Boolean,
                         std::move(name)) {}

int CGenICamClientBoolean::initialize(const CGenICamNodeDesc* desc) {
  const auto* boolean = descAs<CGenICamBooleanDesc>(desc);
  // A description of another type is refused before the base class takes anything from it.
  if (boolean == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mOnValue = boolean->mOnValue;
  mOffValue = boolean->mOffValue;
  mValue = boolean->mValue;
  return 0;
}

int CGenICamClientBoolean::postInitialize(const CGenICamNodeDesc* desc,
                                          const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* boolean = descAs<CGenICamBooleanDesc>(desc);
  if (boolean == nullptr) return -8192;
  mpValue = map.findNode<IGenICamInteger*>(boolean->mpValue.c_str());
  // disableCache() can only reach a link that is already resolved, so a request recorded earlier
  // is passed on here.
  if (mCacheDisabled && mpValue != nullptr) mpValue->disableCache();
  return 0;
}

void CGenICamClientBoolean::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  appendNode(nodes, mpValue);
}

bool CGenICamClientBoolean::isReadable() const { return readableThrough(*this, mpValue); }

bool CGenICamClientBoolean::isWritable() const { return writableThrough(*this, mpValue); }

void CGenICamClientBoolean::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  readableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientBoolean::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  writableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientBoolean::invalidate() {
  CGenICamClientNode::invalidate();
  invalidateLink(mpValue);
}

void CGenICamClientBoolean::disableCache() {
  mCacheDisabled = true;
  if (mpValue != nullptr) mpValue->disableCache();
}

// Only equality with mOnValue decides. With an on value of 1 and an off value of 0, a raw 5 reads
// as false with Success, since mOffValue is not consulted.
EGenICamStatus CGenICamClientBoolean::getValue(bool& value) const {
  value = false;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  long long raw = mValue;
  if (mpValue != nullptr) {
    const EGenICamStatus status = mpValue->getValue(raw);
    if (isGenICamFailure(status)) return status;
  }
  value = raw == mOnValue;
  return EGenICamStatus::Success;
}

void CGenICamClientBoolean::getValueAsync(const TGenICamBoolCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamBoolCompletion& read) {
    if (mpValue == nullptr) {
      if (read) read(EGenICamStatus::Success, mValue == mOnValue);
      return;
    }
    mpValue->getValueAsync([this, read](EGenICamStatus readStatus, long long raw) {
      // A failed read reports false along with its status, whatever raw holds.
      if (read) read(readStatus, !isGenICamFailure(readStatus) && raw == mOnValue);
    });
  });
}

EGenICamStatus CGenICamClientBoolean::setValue(bool value) {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  const long long raw = value ? mOnValue : mOffValue;
  if (mpValue != nullptr) return mpValue->setValue(raw);
  // Without a link the value lives in this node, and the next getValue() compares it with
  // mOnValue.
  mValue = raw;
  return EGenICamStatus::Success;
}

void CGenICamClientBoolean::setValueAsync(bool value, const TGenICamCompletion& completion) {
  isWritableAsync([this, value, completion](EGenICamStatus status, bool writable) {
    if (isGenICamFailure(status) || !writable) {
      // A failed access check passes on its own status; AccessDenied is kept for a check that
      // succeeded and answered "not writable".
      if (completion) completion(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied);
      return;
    }
    const long long raw = value ? mOnValue : mOffValue;
    if (mpValue != nullptr) {
      // The linked node takes over the completion, so this path must return without calling it
      // again.
      mpValue->setValueAsync(raw, completion);
      return;
    }
    mValue = raw;
    if (completion) completion(EGenICamStatus::Success);
  });
}

}  // namespace zq
