/*
 * Provides an integer feature backed by a constant, a linked node or a table selected by an index
 * node. Reads come from one source, whereas a write without an index goes to every node in
 * mWriteTargets, which holds the linked value and its copies in a fixed order. Every write passes
 * checkValue first, and a successful one then invalidates this node and its selected features.
 * resolveIndex is the shared lookup that the synchronous and asynchronous paths both use.
 * initialize and then postInitialize have to run before the feature is used, and the node must
 * outlive pending asynchronous calls.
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

CGenICamClientInteger::CGenICamClientInteger(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Integer, EGenICamInterfaceType::Integer,
                         std::move(name)) {}

int CGenICamClientInteger::initialize(const CGenICamNodeDesc* desc) {
  const auto* integer = descAs<CGenICamIntegerDesc>(desc);
  if (integer == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = integer->mValue;
  mMin = integer->mMin;
  mMax = integer->mMax;
  mInc = integer->mInc;
  mIncMode = integer->mIncMode;
  mUnit = integer->mUnit;
  mRepresentation = integer->mRepresentation;
  mValueDefault = integer->mValueDefault;
  mValidValues.clear();
  return 0;
}

int CGenICamClientInteger::postInitialize(const CGenICamNodeDesc* desc,
                                          const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* integer = descAs<CGenICamIntegerDesc>(desc);
  if (integer == nullptr) return -8192;
  // For the single links a null result is accepted and means that the constant from initialize is
  // used. The names in mpValueCopy are stricter: each of them has to resolve.
  mpValue = map.findNode<IGenICamInteger*>(integer->mpValue.c_str());
  // Applies a disableCache call made before the link existed.
  if (mCacheDisabled && mpValue != nullptr) mpValue->disableCache();
  mpMin = map.findNode<IGenICamInteger*>(integer->mpMin.c_str());
  mpMax = map.findNode<IGenICamInteger*>(integer->mpMax.c_str());
  mpInc = map.findNode<IGenICamInteger*>(integer->mpInc.c_str());
  mpIndex = map.findNode<IGenICamInteger*>(integer->mpIndex.c_str());
  mpValueDefault = map.findNode<IGenICamInteger*>(integer->mpValueDefault.c_str());
  // Cleared so that linking again does not write to each target twice.
  mWriteTargets.clear();
  for (const std::string& name : integer->mpValueCopy) {
    IGenICamInteger* copy = map.findNode<IGenICamInteger*>(name.c_str());
    if (copy == nullptr) return -4096;
    mWriteTargets.push_back(copy);
  }
  if (mpValue != nullptr) {
    // The main value is put among the copies at the position the description gives, limited to the
    // end of the list. With copies A and B, position 1 gives A, value, B, and position 5 is cut to
    // 2 and gives A, B, value. The order matters because writes follow it.
    const size_t position = std::min<size_t>(integer->mPValuePosition, mWriteTargets.size());
    mWriteTargets.insert(mWriteTargets.begin() + static_cast<std::ptrdiff_t>(position), mpValue);
  }
  status = linkIndexed<CGenICamIntegerValueIndexedDesc, CGenICamIntegerPValueIndexedDesc>(
      integer->mValueIndexed, integer->mpValueIndexed, map, mValueIndexed, mpValueIndexed);
  if (status < 0) return status;
  // The selected features linked here are the ones invalidateAfterWrite goes through.
  return linkSelected(*this, integer->mpSelected, map);
}

void CGenICamClientInteger::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  for (IGenICamInteger* link : {mpValue, mpMin, mpMax, mpInc, mpIndex, mpValueDefault}) {
    appendNode(nodes, link);
  }
  // Writes and invalidations reach the copies too.
  for (IGenICamInteger* target : mWriteTargets) {
    // mpValue is also in mWriteTargets and was already added by the loop above.
    if (target != mpValue) appendNode(nodes, target);
  }
  // The index can change at run time, so every linked entry counts as a possible source.
  for (const auto& entry : mpValueIndexed) appendNode(nodes, entry.second);
}

bool CGenICamClientInteger::isReadable() const { return readableThrough(*this, mpValue); }

bool CGenICamClientInteger::isWritable() const { return writableThrough(*this, mpValue); }

void CGenICamClientInteger::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  readableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientInteger::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  writableThroughAsync(*this, mpValue, completion);
}

// The targets hold the value: their caches go with this node's.
void CGenICamClientInteger::invalidate() {
  CGenICamClientNode::invalidate();
  for (IGenICamInteger* target : mWriteTargets) invalidateLink(target);
}

void CGenICamClientInteger::disableCache() {
  // Kept for postInitialize, since this may be called while mpValue is still null. The copies are
  // not affected.
  mCacheDisabled = true;
  if (mpValue != nullptr) mpValue->disableCache();
}

// Looks the index up among the constants, then among the links, and falls back to the default. The
// third field is true only for a table constant, which lets a writer tell it from a default
// without a link. If 2 is a key of mValueIndexed with value 40, the result is a null link, 40 and
// true.
CGenICamClientInteger::SIndexed CGenICamClientInteger::resolveIndex(long long index) const {
  auto constant = mValueIndexed.find(index);
  if (constant != mValueIndexed.end()) return {nullptr, constant->second, true};
  auto link = mpValueIndexed.find(index);
  if (link != mpValueIndexed.end()) return {link->second, 0, false};
  return {mpValueDefault, mValueDefault, false};
}

EGenICamStatus CGenICamClientInteger::getValue(long long& value) const {
  value = 0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  // Without an index the linked or constant value is the source. With one, neither is read,
  // although mpValue still takes part in the access check above.
  if (mpIndex == nullptr) return readLinkOr(mpValue, mValue, value);
  long long index = 0;
  const EGenICamStatus status = mpIndex->getValue(index);
  if (isGenICamFailure(status)) return status;
  const SIndexed indexed = resolveIndex(index);
  // The link wins if there is one; otherwise the number found in the table or the default is
  // returned.
  return readLinkOr(indexed.link, indexed.value, value);
}

void CGenICamClientInteger::getValueAsync(const TGenICamIntegerCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    if (mpIndex == nullptr) {
      if (mpValue != nullptr) {
        mpValue->getValueAsync(read);
      } else if (read) {
        read(EGenICamStatus::Success, mValue);
      }
      return;
    }
    // The callback captures read by copy, because the reference belongs to the caller and may be
    // gone when the index arrives.
    mpIndex->getValueAsync([this, read](EGenICamStatus status, long long index) {
      if (isGenICamFailure(status)) {
        if (read) read(status, 0);
        return;
      }
      // The tables are searched when the index arrives, not when the read was started, so a table
      // constant changed in between is seen.
      const SIndexed indexed = resolveIndex(index);
      if (indexed.link != nullptr) {
        indexed.link->getValueAsync(read);
      } else if (read) {
        read(EGenICamStatus::Success, indexed.value);
      }
    });
  });
}

// Tests access, then range, then increment, and returns the first problem found. Linked limits and
// increments are read synchronously, also when the caller is setValueAsync.
EGenICamStatus CGenICamClientInteger::checkValue(long long value) const {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  long long minimum = 0;
  long long maximum = 0;
  EGenICamStatus status = getMin(minimum);
  if (isGenICamFailure(status)) return status;
  status = getMax(maximum);
  if (isGenICamFailure(status)) return status;
  if (value < minimum || value > maximum) return EGenICamStatus::InvalidParameter;
  // Steps are counted from the minimum. With minimum 4 and increment 4, 12 passes because 8 % 4 is
  // 0, and 10 is refused because 6 % 4 is 2. The subtraction below is unsigned since the distance
  // can exceed the signed range, for example from INT64_MIN to INT64_MAX; value >= minimum is
  // known by then, so the result is the true distance.
  if (mIncMode == EGenICamIncMode::FixedIncrement) {
    long long increment = 1;
    status = getInc(increment);
    if (isGenICamFailure(status)) return status;
    // An increment of 0 constrains nothing here (the asynchronous form refuses it).
    if (increment > 0 &&
        (static_cast<unsigned long long>(value) - static_cast<unsigned long long>(minimum)) %
                static_cast<unsigned long long>(increment) !=
            0) {
      return EGenICamStatus::InvalidParameter;
    }
  }
  return EGenICamStatus::Success;
}

// The node's own dependents and the selected features; the targets were
// written and keep what their caching allows.
void CGenICamClientInteger::invalidateAfterWrite() {
  // Calls the base class version on purpose: this class's own invalidate would also drop the
  // caches of the targets just written.
  CGenICamClientNode::invalidate();
  for (IGenICamNode* selected : getSelectedFeatures()) selected->invalidate();
}

EGenICamStatus CGenICamClientInteger::setValue(long long value) {
  EGenICamStatus status = checkValue(value);
  if (isGenICamFailure(status)) return status;
  if (mpIndex != nullptr) {
    long long index = 0;
    status = mpIndex->getValue(index);
    if (isGenICamFailure(status)) return status;
    // With an index the write goes to the selected entry alone, and mWriteTargets is not used.
    const SIndexed indexed = resolveIndex(index);
    if (indexed.constant) {
      // The key is known to exist, so this replaces the constant and does not add an entry.
      mValueIndexed[index] = value;
    } else if (indexed.link != nullptr) {
      status = indexed.link->setValue(value);
      if (isGenICamFailure(status)) return status;
    }
  } else if (mWriteTargets.empty()) {
    // No linked value and no copies: the number is kept in this node.
    mValue = value;
  } else {
    for (IGenICamInteger* target : mWriteTargets) {
      status = target->setValue(value);
      // The first failing target stops the loop. Targets before it keep the new value, those after
      // it are not written, and the invalidation below is skipped.
      if (isGenICamFailure(status)) return status;
    }
  }
  // Comes last, so that dependents that read again find the value already written.
  invalidateAfterWrite();
  return EGenICamStatus::Success;
}

void CGenICamClientInteger::setValueAsync(long long value, const TGenICamCompletion& completion) {
  // Starts at 1 so that only an increment that was really read as 0 is refused. If getInc fails,
  // checkValue below reads it again and reports the failure.
  long long increment = 1;
  if (mIncMode == EGenICamIncMode::FixedIncrement && !isGenICamFailure(getInc(increment)) &&
      increment == 0) {
    if (completion) completion(EGenICamStatus::InvalidParameter);
    return;
  }
  // Everything up to here runs before the call returns, so a refused value completes immediately
  // and no write is started.
  const EGenICamStatus status = checkValue(value);
  if (isGenICamFailure(status)) {
    if (completion) completion(status);
    return;
  }
  if (mpIndex != nullptr) {
    // Several nested callbacks need the same completion, so they share one handle, and each path
    // through them completes it once.
    auto shared = shareCompletion(completion);
    mpIndex->getValueAsync([this, value, shared](EGenICamStatus indexStatus, long long index) {
      if (isGenICamFailure(indexStatus)) return complete(shared, indexStatus);
      const SIndexed indexed = resolveIndex(index);
      if (indexed.link == nullptr) {
        // The index that was just read is a key of the table, so the entry is overwritten in
        // place.
        if (indexed.constant) mValueIndexed[index] = value;
        invalidateAfterWrite();
        return complete(shared, EGenICamStatus::Success);
      }
      indexed.link->setValueAsync(value, [this, shared](EGenICamStatus written) {
        if (!isGenICamFailure(written)) invalidateAfterWrite();
        complete(shared, written);
      });
    });
    return;
  }
  if (mWriteTargets.empty()) {
    mValue = value;
    invalidateAfterWrite();
    if (completion) completion(EGenICamStatus::Success);
    return;
  }
  // writeTargetAsync accesses its target without a bounds check, which is fine for 0 because the
  // empty list was handled above.
  writeTargetAsync(0, value, shareCompletion(completion));
}

// One target after the other, each once the previous one completed.
void CGenICamClientInteger::writeTargetAsync(
    size_t index, long long value, const TSharedCompletion<TGenICamCompletion>& completion) {
  // index has to be below the size of mWriteTargets; the callback checks index + 1 before it goes
  // on.
  mWriteTargets[index]->setValueAsync(
      value, [this, index, value, completion](EGenICamStatus status) {
        // With three targets the calls run for index 0, 1 and 2, and the completion follows the
        // last one. A failure at 1 skips target 2 and is reported at once.
        if (!isGenICamFailure(status) && index + 1 < mWriteTargets.size()) {
          writeTargetAsync(index + 1, value, completion);
          return;
        }
        // Dependents are invalidated once, after the last target, and not at all if a write
        // failed.
        if (!isGenICamFailure(status)) invalidateAfterWrite();
        complete(completion, status);
      });
}

// Not tied to the access state of this node: the limit can be asked for even when the value is
// unreadable.
EGenICamStatus CGenICamClientInteger::getMin(long long& value) const {
  return readLinkOr(mpMin, mMin, value);
}

EGenICamStatus CGenICamClientInteger::getMax(long long& value) const {
  return readLinkOr(mpMax, mMax, value);
}

void CGenICamClientInteger::getMinAsync(const TGenICamIntegerCompletion& completion) const {
  if (mpMin != nullptr) {
    mpMin->getValueAsync(completion);
  } else if (completion) {
    // Without a linked limit the completion runs inside this call.
    completion(EGenICamStatus::Success, mMin);
  }
}

void CGenICamClientInteger::getMaxAsync(const TGenICamIntegerCompletion& completion) const {
  if (mpMax != nullptr) {
    mpMax->getValueAsync(completion);
  } else if (completion) {
    completion(EGenICamStatus::Success, mMax);
  }
}

EGenICamStatus CGenICamClientInteger::getIncMode(EGenICamIncMode& mode) const {
  mode = mIncMode;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientInteger::getInc(long long& value) const {
  value = 0;
  // Outside the fixed mode there is no increment to report, so value stays 0 and a linked
  // increment is not read.
  if (mIncMode != EGenICamIncMode::FixedIncrement) return EGenICamStatus::InvalidParameter;
  return readLinkOr(mpInc, mInc, value);
}

void CGenICamClientInteger::getIncAsync(const TGenICamIntegerCompletion& completion) const {
  if (mIncMode != EGenICamIncMode::FixedIncrement) {
    if (completion) completion(EGenICamStatus::InvalidParameter, 0);
  } else if (mpInc != nullptr) {
    mpInc->getValueAsync(completion);
  } else if (completion) {
    completion(EGenICamStatus::Success, mInc);
  }
}

EGenICamStatus CGenICamClientInteger::getListOfValidValue(std::vector<long long>& values) const {
  values.clear();
  // The list is emptied first, so a caller never keeps old entries after a refusal.
  if (mIncMode != EGenICamIncMode::ListIncrement) return EGenICamStatus::InvalidParameter;
  values = mValidValues;
  return EGenICamStatus::Success;
}

// Finds the linked node that currently stands behind the index. Success with a null reference is a
// normal result: there is no index, or the index leads to a number without a link. Only a failed
// read of the index gives an error.
EGenICamStatus CGenICamClientInteger::getIndexedReference(IGenICamInteger*& reference) const {
  reference = nullptr;
  if (mpIndex == nullptr) return EGenICamStatus::Success;
  long long index = 0;
  const EGenICamStatus status = mpIndex->getValue(index);
  if (isGenICamFailure(status)) return status;
  reference = resolveIndex(index).link;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientInteger::getRepresentation(
    EGenICamRepresentation& representation) const {
  // The node's own setting is stored first and stands if no linked node is selected or the index
  // cannot be read. Otherwise the selected node's answer is the result.
  representation = mRepresentation;
  IGenICamInteger* indexed = nullptr;
  const EGenICamStatus status = getIndexedReference(indexed);
  if (isGenICamFailure(status) || indexed == nullptr) return status;
  return indexed->getRepresentation(representation);
}

EGenICamStatus CGenICamClientInteger::getUnit(std::string& unit) const {
  // Follows the same rule as getRepresentation, so the unit can change with the index.
  unit = mUnit;
  IGenICamInteger* indexed = nullptr;
  const EGenICamStatus status = getIndexedReference(indexed);
  if (isGenICamFailure(status) || indexed == nullptr) return status;
  return indexed->getUnit(unit);
}

// Limits cannot be imposed from outside: this call and imposeMax ignore the number, return Error
// and leave the node unchanged.
EGenICamStatus CGenICamClientInteger::imposeMin(long long /*value*/) {
  return EGenICamStatus::Error;
}

EGenICamStatus CGenICamClientInteger::imposeMax(long long /*value*/) {
  return EGenICamStatus::Error;
}

}  // namespace zq
