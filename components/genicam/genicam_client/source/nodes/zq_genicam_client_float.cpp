/*
 * Provides a floating-point feature whose value, limits, increment and default each come from a
 * linked node or from a constant in the description. If an index node is linked, its current value
 * selects which constant or linked node is read and written, and the plain value is not used.
 * Every write passes checkValue first, which tests access, range and increment. initialize copies
 * the constants and postInitialize resolves the links, in that order. The asynchronous calls only
 * defer work for a directly linked value; other cases run the synchronous code and complete before
 * returning.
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

CGenICamClientFloat::CGenICamClientFloat(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Float, EGenICamInterfaceType::Float, std::move(name)) {}

int CGenICamClientFloat::initialize(const CGenICamNodeDesc* desc) {
  const auto* floatDesc = descAs<CGenICamFloatDesc>(desc);
  if (floatDesc == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = floatDesc->mValue;
  mMin = floatDesc->mMin;
  mMax = floatDesc->mMax;
  mInc = floatDesc->mInc;
  mIncMode = floatDesc->mIncMode;
  mValueDefault = floatDesc->mValueDefault;
  mUnit = floatDesc->mUnit;
  mRepresentation = floatDesc->mRepresentation;
  mDisplayPrecision = floatDesc->mDisplayPrecision;
  // A description that gives an increment means it: Inc implies a fixed increment.
  if (mIncMode == EGenICamIncMode::NoIncrement &&
      (floatDesc->mInc != 0.0 || !floatDesc->mpInc.empty())) {
    // Without this switch getInc would refuse with InvalidParameter and checkValue would accept
    // any value within the range. An mInc of 0.5, for example, is enough to turn the check on.
    mIncMode = EGenICamIncMode::FixedIncrement;
  }
  return 0;
}

int CGenICamClientFloat::postInitialize(const CGenICamNodeDesc* desc,
                                        const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* floatDesc = descAs<CGenICamFloatDesc>(desc);
  if (floatDesc == nullptr) return -8192;
  // These links are optional. A null pointer is kept as it is and makes the accessors use the
  // constant copied by initialize.
  mpValue = map.findNode<IGenICamFloat*>(floatDesc->mpValue.c_str());
  // Carries out a disableCache call that came before the link was known.
  if (mCacheDisabled && mpValue != nullptr) mpValue->disableCache();
  mpMin = map.findNode<IGenICamFloat*>(floatDesc->mpMin.c_str());
  mpMax = map.findNode<IGenICamFloat*>(floatDesc->mpMax.c_str());
  mpInc = map.findNode<IGenICamFloat*>(floatDesc->mpInc.c_str());
  mpIndex = map.findNode<IGenICamInteger*>(floatDesc->mpIndex.c_str());
  mpValueDefault = map.findNode<IGenICamFloat*>(floatDesc->mpValueDefault.c_str());
  // Fills both index tables, one with constants and one with linked nodes; its status is the
  // result of the whole call.
  return linkIndexed<CGenICamFloatValueIndexedDesc, CGenICamFloatPValueIndexedDesc>(
      floatDesc->mValueIndexed, floatDesc->mpValueIndexed, map, mValueIndexed, mpValueIndexed);
}

// Adds every node a read of this feature may touch, including all indexed links, because which of
// them is used is only known once the index has been read.
void CGenICamClientFloat::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  for (IGenICamFloat* link : {mpValue, mpMin, mpMax, mpInc, mpValueDefault})
    appendNode(nodes, link);
  appendNode(nodes, mpIndex);
  for (const auto& entry : mpValueIndexed) appendNode(nodes, entry.second);
}

bool CGenICamClientFloat::isReadable() const { return readableThrough(*this, mpValue); }

bool CGenICamClientFloat::isWritable() const { return writableThrough(*this, mpValue); }

void CGenICamClientFloat::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  readableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientFloat::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  writableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientFloat::invalidate() {
  CGenICamClientNode::invalidate();
  invalidateLink(mpValue);
}

void CGenICamClientFloat::disableCache() {
  // The flag is set even when there is no link yet, so that postInitialize can pass the request
  // on.
  mCacheDisabled = true;
  if (mpValue != nullptr) mpValue->disableCache();
}

EGenICamStatus CGenICamClientFloat::getValue(double& value) const {
  value = 0.0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  if (mpIndex != nullptr) {
    EGenICamStatus status = EGenICamStatus::Success;
    // A true result means the lookup has settled the outcome, good or bad, and status holds it.
    // Otherwise the index has no entry in the tables and the default applies.
    if (readIndexed(mpIndex, mValueIndexed, mpValueIndexed, value, status)) return status;
    return readLinkOr(mpValueDefault, mValueDefault, value);
  }
  return readLinkOr(mpValue, mValue, value);
}

void CGenICamClientFloat::getValueAsync(const TGenICamFloatCompletion& completion) const {
  // Only this case goes through the linked node's asynchronous read. Indexed and constant values
  // use getValue below, and their completion runs before this method returns.
  if (mpValue != nullptr && mpIndex == nullptr) {
    readWhenReadableAsync(*this, completion, [this](const TGenICamFloatCompletion& read) {
      mpValue->getValueAsync(read);
    });
    return;
  }
  double value = 0.0;
  const EGenICamStatus status = getValue(value);
  if (completion) completion(status, value);
}

// The order decides which error is seen: access comes first, then minimum, maximum and increment.
// Both limits are inclusive, and a limit that cannot be read fails the check with its own status.
EGenICamStatus CGenICamClientFloat::checkValue(double value) const {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  double minimum = 0.0;
  double maximum = 0.0;
  EGenICamStatus status = getMin(minimum);
  if (isGenICamFailure(status)) return status;
  // Written so that not a number is outside every range.
  if (!(value >= minimum)) return EGenICamStatus::InvalidParameter;
  status = getMax(maximum);
  if (isGenICamFailure(status)) return status;
  if (!(value <= maximum)) return EGenICamStatus::InvalidParameter;
  switch (mIncMode) {
    case EGenICamIncMode::NoIncrement:
      return EGenICamStatus::Success;
    case EGenICamIncMode::FixedIncrement: {
      double increment = 0.0;
      status = getInc(increment);
      if (isGenICamFailure(status)) return status;
      // A remainder that is not a number (increment 0) passes.
      const double remainder = std::fmod(value - minimum, increment);
      constexpr double epsilon = 2.220446049250313e-16;
      // Steps are counted from the minimum, not from zero. With minimum 1 and increment 0.5, the
      // value 2.5 leaves remainder 0 and passes, while 2.25 leaves 0.25 and is refused. The
      // tolerance is a fixed amount and does not grow with the value.
      return remainder < -epsilon || remainder > epsilon ? EGenICamStatus::InvalidParameter
                                                         : EGenICamStatus::Success;
    }
    default:
      // The list of valid values is never filled: nothing can match it.
      return EGenICamStatus::InvalidParameter;
  }
}

EGenICamStatus CGenICamClientFloat::setValue(double value) {
  EGenICamStatus status = checkValue(value);
  if (isGenICamFailure(status)) return status;
  if (mpIndex != nullptr) {
    long long index = 0;
    status = mpIndex->getValue(index);
    if (isGenICamFailure(status)) return status;
    // Constants are searched before links, so an index present in both tables writes the constant.
    auto indexed = mValueIndexed.find(index);
    if (indexed != mValueIndexed.end()) {
      // This changes the table in memory only; later reads with the same index return the new
      // number.
      indexed->second = value;
      return EGenICamStatus::Success;
    }
    auto pIndexed = mpValueIndexed.find(index);
    if (pIndexed != mpValueIndexed.end()) return pIndexed->second->setValue(value);
    if (mpValueDefault != nullptr) return mpValueDefault->setValue(value);
    return EGenICamStatus::Success;
  }
  if (mpValue != nullptr) return mpValue->setValue(value);
  mValue = value;
  return EGenICamStatus::Success;
}

void CGenICamClientFloat::setValueAsync(double value, const TGenICamCompletion& completion) {
  if (mpValue != nullptr && mpIndex == nullptr) {
    // The check runs synchronously, including the reads of linked limits. Only the write itself is
    // asynchronous.
    const EGenICamStatus status = checkValue(value);
    if (isGenICamFailure(status)) {
      if (completion) completion(status);
      return;
    }
    mpValue->setValueAsync(value, completion);
    return;
  }
  const EGenICamStatus status = setValue(value);
  if (completion) completion(status);
}

EGenICamStatus CGenICamClientFloat::getMin(double& value) const {
  return readLinkOr(mpMin, mMin, value);
}

EGenICamStatus CGenICamClientFloat::getMax(double& value) const {
  return readLinkOr(mpMax, mMax, value);
}

EGenICamStatus CGenICamClientFloat::getIncMode(EGenICamIncMode& mode) const {
  mode = mIncMode;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientFloat::getInc(double& value) const {
  value = 0.0;
  // The caller gets an increment only in the fixed mode; in the other modes value stays 0 and the
  // status says that there is none.
  if (mIncMode != EGenICamIncMode::FixedIncrement) return EGenICamStatus::InvalidParameter;
  return readLinkOr(mpInc, mInc, value);
}

EGenICamStatus CGenICamClientFloat::getListOfValidValue(std::vector<double>& values) const {
  values.clear();
  // Succeeds with an empty list in list mode, and reports InvalidParameter in the other modes.
  return mIncMode == EGenICamIncMode::ListIncrement ? EGenICamStatus::Success
                                                    : EGenICamStatus::InvalidParameter;
}

EGenICamStatus CGenICamClientFloat::getRepresentation(
    EGenICamRepresentation& representation) const {
  representation = mRepresentation;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientFloat::getUnit(std::string& unit) const {
  unit = mUnit;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientFloat::getDisplayPrecision(long long& digits) const {
  digits = mDisplayPrecision;
  return EGenICamStatus::Success;
}

}  // namespace zq
