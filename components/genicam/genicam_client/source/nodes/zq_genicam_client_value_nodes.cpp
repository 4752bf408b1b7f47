/*
 * Implements the value, command, category and formula nodes of a GenICam node map. initialize
 * copies plain values out of the description; postInitialize then turns names into pointers, so
 * the nodes named must be in the map by then. Integer, float, boolean and enumeration nodes check
 * access first and then use their link or, without one, their own field. Integer and enumeration
 * writes also invalidate the features they select. Asynchronous forms capture the node by pointer,
 * so a node must outlive its outstanding requests.
 */
#include "nodes/zq_genicam_client_value_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_description/zq_genicam_enumeration_desc.h"
#include "camera_description/zq_genicam_value_feature_desc.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

// Downcast with a check: a null description or one of another kind gives null, which the callers
// turn into status -8192.
template <class TDesc>
const TDesc* descAs(const CGenICamNodeDesc* desc) {
  if (desc == nullptr || !desc->getClassDesc()->isKindOf(TDesc::classDesc())) return nullptr;
  return static_cast<const TDesc*>(desc);
}

// A link with no client node behind it is skipped, so callers can pass their links without testing
// them first.
void appendNode(std::vector<CGenICamClientNode*>& nodes, IGenICamInterfaceBase* link) {
  if (CGenICamClientNode* node = CGenICamClientNode::fromInterface(link)) nodes.push_back(node);
}

// Every name must be a node: -4096 otherwise. Each becomes a selected feature.
int linkSelected(CGenICamClientNode& selector, const std::vector<std::string>& names,
                 const CGenICamClientNodeMap& map) {
  for (const std::string& name : names) {
    CGenICamClientNode* selected = map[name];
    // Names before the unknown one stay linked: the loop does not undo them.
    if (selected == nullptr) return -4096;
    // Both directions are recorded. The selector's list is what a later write walks to invalidate
    // the selected features; the other call tells the feature which node selects it.
    selector.addSelectedNode(selected);
    selected->addSelectorNode(&selector);
  }
  return 0;
}

// The node's own answer, then the value node's when there is one.
void readableThroughAsync(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink,
                          const TGenICamBoolCompletion& completion) {
  // The qualified name calls the base class version directly. An unqualified call would reach the
  // override, which calls this helper again and would never end.
  node.CGenICamClientNode::isReadableAsync(
      [valueLink, shared = shareCompletion(completion)](EGenICamStatus status, bool readable) {
        CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
        if (!isGenICamFailure(status) && readable && value != nullptr) {
          // The node itself is readable, so the value node's answer becomes the final one and goes
          // straight to the caller's completion.
          value->isReadableAsync(*shared);
        } else {
          // Reached on a failure, on a plain no, or when there is no value node to ask; in each
          // case the node's own answer is final.
          complete(shared, status, readable);
        }
      });
}

void writableThroughAsync(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink,
                          const TGenICamBoolCompletion& completion) {
  // Qualified for the same reason as in readableThroughAsync: the override would come back here.
  node.CGenICamClientNode::isWritableAsync(
      [valueLink, shared = shareCompletion(completion)](EGenICamStatus status, bool writable) {
        CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
        if (!isGenICamFailure(status) && writable && value != nullptr) {
          value->isWritableAsync(*shared);
        } else {
          complete(shared, status, writable);
        }
      });
}

// The node's own answer and, when there is one, the value node's.
bool readableThrough(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink) {
  // Calls the base class version, not the override that leads here. A no from the node itself ends
  // the check without asking the value node.
  if (!node.CGenICamClientNode::isReadable()) return false;
  CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
  // Without a value node the node's own answer stands; with one, both must agree.
  return value == nullptr || value->isReadable();
}

bool writableThrough(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink) {
  // Mirrors readableThrough: the base class answer comes first and the value node can only narrow
  // it.
  if (!node.CGenICamClientNode::isWritable()) return false;
  CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
  return value == nullptr || value->isWritable();
}

void invalidateLink(IGenICamInterfaceBase* link) {
  if (CGenICamClientNode* node = CGenICamClientNode::fromInterface(link)) node->invalidate();
}

// The linked node's value, else the node's own.
template <class TLink, class TValue>
EGenICamStatus readLinkOr(TLink* link, const TValue& own, TValue& value) {
  // A link that fails is not replaced by the node's own value: its status goes back to the caller
  // as it is.
  if (link != nullptr) return link->getValue(value);
  value = own;
  return EGenICamStatus::Success;
}

// The entry of the index's current value (a constant or a link): true with
// its status, or with the index's failure; false when there is no entry.
template <class TValue, class TLink>
bool readIndexed(IGenICamInteger* index, const std::map<long long, TValue>& constants,
                 const std::map<long long, TLink*>& links, TValue& value, EGenICamStatus& status) {
  long long key = 0;
  status = index->getValue(key);
  // True means that the question is settled, here by the failure, so the caller must return the
  // status and not fall back to its default value.
  if (isGenICamFailure(status)) return true;
  auto constant = constants.find(key);
  if (constant != constants.end()) {
    value = constant->second;
    return true;
  }
  auto link = links.find(key);
  // The status is a success and value is untouched at this point; the caller supplies the default.
  if (link == links.end()) return false;
  status = link->second->getValue(value);
  return true;
}

// ValueIndexed and pValueIndexed: one entry per index, a link must be a node
// of the kind; -4096 otherwise.
template <class TConstantDesc, class TLinkDesc, class TValue, class TLink>
int linkIndexed(const std::vector<CObject*>& constantDescs, const std::vector<CObject*>& linkDescs,
                const CGenICamClientNodeMap& map, std::map<long long, TValue>& constants,
                std::map<long long, TLink*>& links) {
  constants.clear();
  for (const CObject* object : constantDescs) {
    const auto* indexed = static_cast<const TConstantDesc*>(object);
    // emplace refuses an index that is already present. Entries for 0, 1 and 1 fail on the third,
    // with the first two left in the map.
    if (!constants.emplace(indexed->mIndex, indexed->mValue).second) return -4096;
  }
  links.clear();
  for (const CObject* object : linkDescs) {
    const auto* indexed = static_cast<const TLinkDesc*>(object);
    TLink* node = map.findNode<TLink*>(indexed->mValue.c_str());
    // An index may belong to a constant or to a link but not to both: with a constant for 1, a
    // link for 1 is refused. This is why lookups may try the constants first without hiding a
    // link.
    if (node == nullptr || constants.count(indexed->mIndex) != 0 ||
        !links.emplace(indexed->mIndex, node).second) {
      return -4096;
    }
  }
  return 0;
}

// Readability first (0x8006 and a zero value when not readable), then the read.
template <class TCompletion, class TRead>
void readWhenReadableAsync(const CGenICamClientNode& node, const TCompletion& completion,
                           TRead read) {
  // read is copied into the lambda because the answer may arrive after this function has returned.
  // Whatever read captures, such as the node pointer, must still be alive then.
  node.isReadableAsync(
      [shared = shareCompletion(completion), read](EGenICamStatus status, bool readable) {
        if (isGenICamFailure(status) || !readable) {
          // A failure of the readability check is passed on as it is; only a clean no becomes
          // AccessDenied. The empty braces give the completion's value type its zero: 0, 0.0 or
          // false.
          if (*shared)
            (*shared)(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied, {});
          return;
        }
        read(*shared);
      });
}

}  // namespace

// ---- Integer

CGenICamClientInteger::CGenICamClientInteger(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Integer, EGenICamInterfaceType::Integer,
                         std::move(name)) {}

// Copies the values the node falls back on where postInitialize finds no link for the same
// property. The kind is checked before the base class runs, so a wrong description changes
// nothing.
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

// Resolves names to nodes. A missing value, limit or index link is left null and the plain field
// is used in its place, whereas a missing copy, indexed link or selected feature fails the whole
// step.
int CGenICamClientInteger::postInitialize(const CGenICamNodeDesc* desc,
                                          const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* integer = descAs<CGenICamIntegerDesc>(desc);
  if (integer == nullptr) return -8192;
  mpValue = map.findNode<IGenICamInteger*>(integer->mpValue.c_str());
  mpMin = map.findNode<IGenICamInteger*>(integer->mpMin.c_str());
  mpMax = map.findNode<IGenICamInteger*>(integer->mpMax.c_str());
  mpInc = map.findNode<IGenICamInteger*>(integer->mpInc.c_str());
  mpIndex = map.findNode<IGenICamInteger*>(integer->mpIndex.c_str());
  mpValueDefault = map.findNode<IGenICamInteger*>(integer->mpValueDefault.c_str());
  // Cleared first so that a repeated call does not add the same targets twice.
  mWriteTargets.clear();
  for (const std::string& name : integer->mpValueCopy) {
    IGenICamInteger* copy = map.findNode<IGenICamInteger*>(name.c_str());
    if (copy == nullptr) return -4096;
    mWriteTargets.push_back(copy);
  }
  if (mpValue != nullptr) {
    // mpValue is written at its described place among the copies. With three copies, position 1
    // gives copy, mpValue, copy, copy; position 9 is cut to 3 and puts it last. The cut keeps the
    // insert iterator inside the vector.
    const size_t position = std::min<size_t>(integer->mPValuePosition, mWriteTargets.size());
    mWriteTargets.insert(mWriteTargets.begin() + static_cast<std::ptrdiff_t>(position), mpValue);
  }
  // Fills both index maps together, since they must not share an index.
  status = linkIndexed<CGenICamIntegerValueIndexedDesc, CGenICamIntegerPValueIndexedDesc>(
      integer->mValueIndexed, integer->mpValueIndexed, map, mValueIndexed, mpValueIndexed);
  if (status < 0) return status;
  return linkSelected(*this, integer->mpSelected, map);
}

void CGenICamClientInteger::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // Unset links are null here and appendNode drops them.
  for (IGenICamInteger* link : {mpValue, mpMin, mpMax, mpInc, mpIndex, mpValueDefault}) {
    appendNode(nodes, link);
  }
  // Writes and invalidations reach the copies too.
  for (IGenICamInteger* target : mWriteTargets) {
    // mpValue is one of the write targets too and was already added by the loop above.
    if (target != mpValue) appendNode(nodes, target);
  }
  for (const auto& entry : mpValueIndexed) appendNode(nodes, entry.second);
}

// Both the node's own access and that of mpValue must allow the read. The index and the indexed
// links are not asked here; their own getValue reports what they refuse.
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
  // mpValue, when set, is among the targets, so it needs no separate call.
  for (IGenICamInteger* target : mWriteTargets) invalidateLink(target);
}

void CGenICamClientInteger::disableCache() {
  // Only the value link is told. Without one the call has no effect, as the value is a plain
  // field.
  if (mpValue != nullptr) mpValue->disableCache();
}

// Picks where the value for an index lives: a constant first, then a link, then the default. With
// a constant 100 at 0 and a link at 2, index 0 gives the value 100 with constant set, index 2
// gives the link, and index 5 gives mpValueDefault or, if that is null, mValueDefault. Only the
// first case sets constant, which is how a write tells a constant from the default.
CGenICamClientInteger::SIndexed CGenICamClientInteger::resolveIndex(long long index) const {
  auto constant = mValueIndexed.find(index);
  if (constant != mValueIndexed.end()) return {nullptr, constant->second, true};
  auto link = mpValueIndexed.find(index);
  if (link != mpValueIndexed.end()) return {link->second, 0, false};
  return {mpValueDefault, mValueDefault, false};
}

EGenICamStatus CGenICamClientInteger::getValue(long long& value) const {
  // Set before any check, so a caller sees 0 when access is denied or the index cannot be read.
  value = 0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  // An index takes the place of mpValue for the value itself, although mpValue still counts in
  // isReadable.
  if (mpIndex == nullptr) return readLinkOr(mpValue, mValue, value);
  long long index = 0;
  const EGenICamStatus status = mpIndex->getValue(index);
  if (isGenICamFailure(status)) return status;
  // Constants and the default value come back with a null link, so the last line returns them
  // without touching another node.
  const SIndexed indexed = resolveIndex(index);
  return readLinkOr(indexed.link, indexed.value, value);
}

void CGenICamClientInteger::getValueAsync(const TGenICamIntegerCompletion& completion) const {
  // Same path as getValue, with each read started from the completion of the one before:
  // readability, then the index, then the value.
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    if (mpIndex == nullptr) {
      if (mpValue != nullptr) {
        // The caller's completion goes directly to the link, so the link's status and value arrive
        // unchanged.
        mpValue->getValueAsync(read);
      } else if (read) {
        read(EGenICamStatus::Success, mValue);
      }
      return;
    }
    // read is captured by copy: the reference is only good during this call, while the index may
    // be answered later.
    mpIndex->getValueAsync([this, read](EGenICamStatus status, long long index) {
      if (isGenICamFailure(status)) {
        if (read) read(status, 0);
        return;
      }
      const SIndexed indexed = resolveIndex(index);
      // The default value and a constant are both at hand, so they complete at once; only a link
      // needs another request.
      if (indexed.link != nullptr) {
        indexed.link->getValueAsync(read);
      } else if (read) {
        read(EGenICamStatus::Success, indexed.value);
      }
    });
  });
}

// Says whether a value may be written, without writing it. Access comes first, then the range,
// then the step, and the first obstacle decides the status. A limit that cannot be read stops the
// write with that limit's own failure.
EGenICamStatus CGenICamClientInteger::checkValue(long long value) const {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  long long minimum = 0;
  long long maximum = 0;
  EGenICamStatus status = getMin(minimum);
  if (isGenICamFailure(status)) return status;
  status = getMax(maximum);
  if (isGenICamFailure(status)) return status;
  // Both limits are inclusive: with 0 to 10, the values 0 and 10 pass and 11 does not.
  if (value < minimum || value > maximum) return EGenICamStatus::InvalidParameter;
  // Steps count from the minimum, not from zero. With a minimum of 1 and an increment of 4, the
  // value 9 passes (8 % 4 is 0) and 8 does not (7 % 4 is 3). The subtraction is unsigned because
  // the distance between a very low minimum and a high value may not fit a signed number; the
  // range check above has made sure that it is not negative.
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
  // caches of the targets that were just written.
  CGenICamClientNode::invalidate();
  // What a selected feature shows depends on this node's value, so its cached state is stale after
  // the write.
  for (IGenICamNode* selected : getSelectedFeatures()) selected->invalidate();
}

EGenICamStatus CGenICamClientInteger::setValue(long long value) {
  // All checks come before the first write, so a refused value changes nothing.
  EGenICamStatus status = checkValue(value);
  if (isGenICamFailure(status)) return status;
  if (mpIndex != nullptr) {
    long long index = 0;
    status = mpIndex->getValue(index);
    if (isGenICamFailure(status)) return status;
    const SIndexed indexed = resolveIndex(index);
    if (indexed.constant) {
      // constant is set only when the index was found in this map, so the subscript overwrites an
      // entry and does not add one.
      mValueIndexed[index] = value;
    } else if (indexed.link != nullptr) {
      status = indexed.link->setValue(value);
      // A failed write leaves without invalidating: the caches are dropped only after success.
      if (isGenICamFailure(status)) return status;
    }
  } else if (mWriteTargets.empty()) {
    // With no value link and no copies, the node is its own storage.
    mValue = value;
  } else {
    // Targets are written in the order set by postInitialize, and the first failure ends the loop.
    // With three targets and a failure at the second, the first holds the new value and the third
    // is not touched.
    for (IGenICamInteger* target : mWriteTargets) {
      status = target->setValue(value);
      if (isGenICamFailure(status)) return status;
    }
  }
  invalidateAfterWrite();
  return EGenICamStatus::Success;
}

// Checks the value first with the synchronous calls, so linked limits are read before this
// function returns; the index read and the target writes are the asynchronous part. A refused
// value completes before the function returns.
void CGenICamClientInteger::setValueAsync(long long value, const TGenICamCompletion& completion) {
  long long increment = 1;
  // An increment that cannot be read does not stop here: checkValue reads it again and reports the
  // failure. An increment of 0 is refused before access is checked, so it gives InvalidParameter
  // even on a node that may not be written.
  if (mIncMode == EGenICamIncMode::FixedIncrement && !isGenICamFailure(getInc(increment)) &&
      increment == 0) {
    if (completion) completion(EGenICamStatus::InvalidParameter);
    return;
  }
  const EGenICamStatus status = checkValue(value);
  if (isGenICamFailure(status)) {
    if (completion) completion(status);
    return;
  }
  if (mpIndex != nullptr) {
    // The completion is needed in two nested callbacks; both hold a pointer to one copy.
    auto shared = shareCompletion(completion);
    mpIndex->getValueAsync([this, value, shared](EGenICamStatus indexStatus, long long index) {
      if (isGenICamFailure(indexStatus)) return complete(shared, indexStatus);
      const SIndexed indexed = resolveIndex(index);
      // No link means that the value belongs to the node, so no request is needed and the
      // completion runs right here.
      if (indexed.link == nullptr) {
        if (indexed.constant) mValueIndexed[index] = value;
        invalidateAfterWrite();
        return complete(shared, EGenICamStatus::Success);
      }
      // The node's dependents are dropped before the caller hears of the write, so a read made
      // from the completion does not find the old state.
      indexed.link->setValueAsync(value, [this, shared](EGenICamStatus written) {
        if (!isGenICamFailure(written)) invalidateAfterWrite();
        complete(shared, written);
      });
    });
    return;
  }
  if (mWriteTargets.empty()) {
    // Nothing to wait for: the field is set, dependents are invalidated and the completion runs
    // before the return.
    mValue = value;
    invalidateAfterWrite();
    if (completion) completion(EGenICamStatus::Success);
    return;
  }
  // At least one target exists here, which writeTargetAsync relies on when it uses index 0.
  writeTargetAsync(0, value, shareCompletion(completion));
}

// One target after the other, each once the previous one completed.
void CGenICamClientInteger::writeTargetAsync(
    size_t index, long long value, const TSharedCompletion<TGenICamCompletion>& completion) {
  // index must be below the number of targets. The next index and the value travel in the
  // callback, so no state of the running write is kept in the node.
  mWriteTargets[index]->setValueAsync(
      value, [this, index, value, completion](EGenICamStatus status) {
        // A failure or the last target ends the chain. With two targets, index 0 leads to index 1,
        // and there 1 + 1 is not below 2, so the write is finished.
        if (!isGenICamFailure(status) && index + 1 < mWriteTargets.size()) {
          writeTargetAsync(index + 1, value, completion);
          return;
        }
        // Runs once, after the last target, and not after each one. After a failure the dependents
        // are left as they are.
        if (!isGenICamFailure(status)) invalidateAfterWrite();
        complete(completion, status);
      });
}

EGenICamStatus CGenICamClientInteger::getMin(long long& value) const {
  // A linked limit is read anew on each call, so the range can change while the program runs; mMin
  // serves only without a link.
  return readLinkOr(mpMin, mMin, value);
}

EGenICamStatus CGenICamClientInteger::getMax(long long& value) const {
  return readLinkOr(mpMax, mMax, value);
}

void CGenICamClientInteger::getMinAsync(const TGenICamIntegerCompletion& completion) const {
  // The link gets the caller's completion itself; the field is answered before the return.
  if (mpMin != nullptr) {
    mpMin->getValueAsync(completion);
  } else if (completion) {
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
  // Without a fixed increment there is no step to report, even if the description gave a number:
  // the caller gets 0 and InvalidParameter.
  if (mIncMode != EGenICamIncMode::FixedIncrement) return EGenICamStatus::InvalidParameter;
  return readLinkOr(mpInc, mInc, value);
}

void CGenICamClientInteger::getIncAsync(const TGenICamIntegerCompletion& completion) const {
  // Follows the rule of getInc: the mode decides before the link is considered.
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
  // The list is emptied first, so a caller in another mode does not keep old entries.
  if (mIncMode != EGenICamIncMode::ListIncrement) return EGenICamStatus::InvalidParameter;
  values = mValidValues;
  return EGenICamStatus::Success;
}

// Finds the node that currently holds the value. Success with a null reference is normal: there is
// no index, or the index selects a constant or a default that is a plain value. Callers must test
// both the status and the pointer.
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
  // The node's own setting goes in first and stays when no indexed node takes over. If the index
  // cannot be read, it is still there but the failure is returned.
  representation = mRepresentation;
  IGenICamInteger* indexed = nullptr;
  const EGenICamStatus status = getIndexedReference(indexed);
  if (isGenICamFailure(status) || indexed == nullptr) return status;
  return indexed->getRepresentation(representation);
}

EGenICamStatus CGenICamClientInteger::getUnit(std::string& unit) const {
  // Works like getRepresentation: the node's own unit holds unless the index leads to another
  // node, which then answers for itself.
  unit = mUnit;
  IGenICamInteger* indexed = nullptr;
  const EGenICamStatus status = getIndexedReference(indexed);
  if (isGenICamFailure(status) || indexed == nullptr) return status;
  return indexed->getUnit(unit);
}

// Limits cannot be narrowed from outside: the value is ignored and mMin stays as it is.
EGenICamStatus CGenICamClientInteger::imposeMin(long long /*value*/) {
  return EGenICamStatus::Error;
}

EGenICamStatus CGenICamClientInteger::imposeMax(long long /*value*/) {
  return EGenICamStatus::Error;
}

// ---- Float

CGenICamClientFloat::CGenICamClientFloat(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Float, EGenICamInterfaceType::Float, std::move(name)) {}

// Copies the fallback values for properties without a link. The increment mode is settled here as
// well, before any node is linked, so it looks at the name in mpInc and not at a node.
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
    mIncMode = EGenICamIncMode::FixedIncrement;
  }
  return 0;
}

// The names become links after the base class has made its own. A value, limit or index name that
// leads to no node leaves a null link, and the field copied by initialize is used; an indexed link
// that leads to none fails with -4096.
int CGenICamClientFloat::postInitialize(const CGenICamNodeDesc* desc,
                                        const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* floatDesc = descAs<CGenICamFloatDesc>(desc);
  if (floatDesc == nullptr) return -8192;
  mpValue = map.findNode<IGenICamFloat*>(floatDesc->mpValue.c_str());
  mpMin = map.findNode<IGenICamFloat*>(floatDesc->mpMin.c_str());
  mpMax = map.findNode<IGenICamFloat*>(floatDesc->mpMax.c_str());
  mpInc = map.findNode<IGenICamFloat*>(floatDesc->mpInc.c_str());
  // The one integer among the links: it supplies the key for the two index maps, while the others
  // supply float values.
  mpIndex = map.findNode<IGenICamInteger*>(floatDesc->mpIndex.c_str());
  mpValueDefault = map.findNode<IGenICamFloat*>(floatDesc->mpValueDefault.c_str());
  return linkIndexed<CGenICamFloatValueIndexedDesc, CGenICamFloatPValueIndexedDesc>(
      floatDesc->mValueIndexed, floatDesc->mpValueIndexed, map, mValueIndexed, mpValueIndexed);
}

void CGenICamClientFloat::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // The index is of another interface type, so it cannot stand in this list and is added by itself
  // below.
  for (IGenICamFloat* link : {mpValue, mpMin, mpMax, mpInc, mpValueDefault})
    appendNode(nodes, link);
  appendNode(nodes, mpIndex);
  for (const auto& entry : mpValueIndexed) appendNode(nodes, entry.second);
}

// As with the integer node, both the node and its value link must agree; an index is not asked
// here.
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
  // The value link holds what a read returns, so its cache has to go with this node's.
  invalidateLink(mpValue);
}

void CGenICamClientFloat::disableCache() {
  // Without a value link there is nothing to tell, as the value is a field.
  if (mpValue != nullptr) mpValue->disableCache();
}

EGenICamStatus CGenICamClientFloat::getValue(double& value) const {
  value = 0.0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  // readIndexed returns true when it found the entry or failed on the way, and its status is then
  // final. False means that the index has no entry, and the default link or default value answers.
  // With a constant 1.5 at index 0, index 0 gives 1.5 and index 3 gives the default.
  if (mpIndex != nullptr) {
    EGenICamStatus status = EGenICamStatus::Success;
    if (readIndexed(mpIndex, mValueIndexed, mpValueIndexed, value, status)) return status;
    return readLinkOr(mpValueDefault, mValueDefault, value);
  }
  return readLinkOr(mpValue, mValue, value);
}

void CGenICamClientFloat::getValueAsync(const TGenICamFloatCompletion& completion) const {
  // Only a plain value link is read asynchronously. A node with an index, or with no link, takes
  // the synchronous path below and completes before this function returns.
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

// Access, range and step are checked in this order. setValue runs it before any write;
// setValueAsync calls it directly only for a plain value link and otherwise gets it through
// setValue.
EGenICamStatus CGenICamClientFloat::checkValue(double value) const {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  double minimum = 0.0;
  double maximum = 0.0;
  EGenICamStatus status = getMin(minimum);
  if (isGenICamFailure(status)) return status;
  // Tested before the maximum is read, so a value that is too low costs no access to the maximum's
  // node.
  if (value < minimum) return EGenICamStatus::InvalidParameter;
  status = getMax(maximum);
  if (isGenICamFailure(status)) return status;
  if (value > maximum) return EGenICamStatus::InvalidParameter;
  switch (mIncMode) {
    case EGenICamIncMode::NoIncrement:
      return EGenICamStatus::Success;
    case EGenICamIncMode::FixedIncrement: {
      double increment = 0.0;
      status = getInc(increment);
      if (isGenICamFailure(status)) return status;
      // A remainder that is not a number (increment 0) passes.
      const double remainder = std::fmod(value - minimum, increment);
      // Steps count from the minimum. With a minimum of 1.0 and an increment of 0.5, the value 2.5
      // leaves 0 and passes, while 2.25 leaves 0.25 and is refused. Both signs are tested because
      // fmod takes the sign of its first argument.
      constexpr double epsilon = 2.220446049250313e-16;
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
  // The index decides alone where the value goes: mpValue is not written while an index is set.
  if (mpIndex != nullptr) {
    long long index = 0;
    status = mpIndex->getValue(index);
    if (isGenICamFailure(status)) return status;
    auto indexed = mValueIndexed.find(index);
    if (indexed != mValueIndexed.end()) {
      // Overwrites the constant for this index only; the other entries and mValue stay the same.
      indexed->second = value;
      return EGenICamStatus::Success;
    }
    auto pIndexed = mpValueIndexed.find(index);
    if (pIndexed != mpValueIndexed.end()) return pIndexed->second->setValue(value);
    if (mpValueDefault != nullptr) return mpValueDefault->setValue(value);
    return EGenICamStatus::Success;
  }
  // The link's status is returned directly, so its own checks still apply after those made here.
  if (mpValue != nullptr) return mpValue->setValue(value);
  mValue = value;
  return EGenICamStatus::Success;
}

void CGenICamClientFloat::setValueAsync(double value, const TGenICamCompletion& completion) {
  // Same split as in getValueAsync: only a plain value link gets an asynchronous write. The check
  // before it is synchronous and reads linked limits at once.
  if (mpValue != nullptr && mpIndex == nullptr) {
    const EGenICamStatus status = checkValue(value);
    if (isGenICamFailure(status)) {
      if (completion) completion(status);
      return;
    }
    mpValue->setValueAsync(value, completion);
    return;
  }
  // setValue does its own checks, so none are made on this path; the completion runs before the
  // return.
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
  // The 0 is for callers that ignore the status; a step exists only in the fixed mode.
  value = 0.0;
  if (mIncMode != EGenICamIncMode::FixedIncrement) return EGenICamStatus::InvalidParameter;
  return readLinkOr(mpInc, mInc, value);
}

EGenICamStatus CGenICamClientFloat::getListOfValidValue(std::vector<double>& values) const {
  values.clear();
  // In list mode the call succeeds with an empty list; the status tells only whether the node
  // works with a list.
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

// ---- Boolean

CGenICamClientBoolean::CGenICamClientBoolean(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Boolean, EGenICamInterfaceType::Boolean,
                         std::move(name)) {}

int CGenICamClientBoolean::initialize(const CGenICamNodeDesc* desc) {
  const auto* boolean = descAs<CGenICamBooleanDesc>(desc);
  if (boolean == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  // The on and off numbers are kept beside the raw value, since the node stores and transfers a
  // number and translates it on each access.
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
  // A null link means that mValue is the raw value.
  mpValue = map.findNode<IGenICamInteger*>(boolean->mpValue.c_str());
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
  if (mpValue != nullptr) mpValue->disableCache();
}

EGenICamStatus CGenICamClientBoolean::getValue(bool& value) const {
  value = false;
  // The access check covers the value link too, through isReadable.
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  long long raw = mValue;
  if (mpValue != nullptr) {
    const EGenICamStatus status = mpValue->getValue(raw);
    if (isGenICamFailure(status)) return status;
  }
  // Only the on number reads as true. With on 1 and off 0, a raw 1 gives true, and 0 gives false,
  // but so does 2.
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
      // On failure the raw number is not compared, so the caller gets false with the status even
      // if the raw value happened to equal the on number.
      if (read) read(readStatus, !isGenICamFailure(readStatus) && raw == mOnValue);
    });
  });
}

EGenICamStatus CGenICamClientBoolean::setValue(bool value) {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  // The number is chosen here, so the linked integer sees only the on or the off value and checks
  // it against its own range.
  const long long raw = value ? mOnValue : mOffValue;
  if (mpValue != nullptr) return mpValue->setValue(raw);
  mValue = raw;
  return EGenICamStatus::Success;
}

void CGenICamClientBoolean::setValueAsync(bool value, const TGenICamCompletion& completion) {
  // The completion is captured by copy because the answer may come after the return. The access
  // check is asynchronous, unlike in the integer and float nodes, which check before they send.
  isWritableAsync([this, value, completion](EGenICamStatus status, bool writable) {
    if (isGenICamFailure(status) || !writable) {
      if (completion) completion(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied);
      return;
    }
    // Chosen only once access is granted; a refused write leaves mValue alone.
    const long long raw = value ? mOnValue : mOffValue;
    if (mpValue != nullptr) {
      mpValue->setValueAsync(raw, completion);
      return;
    }
    mValue = raw;
    if (completion) completion(EGenICamStatus::Success);
  });
}

// ---- String

CGenICamClientString::CGenICamClientString(std::string name)
    : CGenICamClientNode(EGenICamNodeType::String, EGenICamInterfaceType::String, std::move(name)) {
}

int CGenICamClientString::initialize(const CGenICamNodeDesc* desc) {
  const auto* stringDesc = descAs<CGenICamStringDesc>(desc);
  if (stringDesc == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = stringDesc->mValue;
  return 0;
}

EGenICamStatus CGenICamClientString::getValue(char* buffer, unsigned int size) const {
  if (buffer == nullptr && size > 0) return EGenICamStatus::InvalidParameter;
  // Copies what fits and fills the rest with zeros. "abc" into 5 bytes gives abc and two zeros;
  // into 3 bytes it gives abc without a terminator, so a caller that needs one must offer a larger
  // buffer.
  const size_t copied = std::min<size_t>(mValue.size(), size);
  std::memcpy(buffer, mValue.data(), copied);
  std::memset(buffer + copied, 0, size - copied);
  return EGenICamStatus::Success;
}

void CGenICamClientString::getValueAsync(char* buffer, unsigned int size,
                                         const TGenICamCompletion& completion) const {
  // The value is in the node, so there is nothing to wait for: the buffer is filled and the
  // completion runs before the return.
  const EGenICamStatus status = getValue(buffer, size);
  if (completion) completion(status);
}

EGenICamStatus CGenICamClientString::setValue(const char* source, unsigned int count) {
  if (source == nullptr && count > 0) return EGenICamStatus::InvalidParameter;
  // Takes count characters, zeros among them included, and does not look for a terminator. A null
  // source passes the check above only with count 0, which gives an empty value.
  mValue.assign(source != nullptr ? source : "", count);
  return EGenICamStatus::Success;
}

void CGenICamClientString::setValueAsync(const char* source, unsigned int count,
                                         const TGenICamCompletion& completion) {
  const EGenICamStatus status = setValue(source, count);
  if (completion) completion(status);
}

EGenICamStatus CGenICamClientString::getMaxLength(long long& length) const {
  length = sMaxLength;
  return EGenICamStatus::Success;
}

// ---- Category

CGenICamClientCategory::CGenICamClientCategory(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Category, EGenICamInterfaceType::Category,
                         std::move(name)) {}

int CGenICamClientCategory::initialize(const CGenICamNodeDesc* desc) {
  if (descAs<CGenICamCategoryDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

// Builds the list of features in the order of the description. One unknown name fails the category
// with -4096, and the features found before it stay in the list.
int CGenICamClientCategory::postInitialize(const CGenICamNodeDesc* desc,
                                           const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* category = descAs<CGenICamCategoryDesc>(desc);
  if (category == nullptr) return -8192;
  // Cleared so that linking again replaces the list and does not lengthen it.
  mFeatures.clear();
  for (const std::string& name : category->mpFeature) {
    CGenICamClientNode* feature = map[name];
    if (feature == nullptr) return -4096;
    mFeatures.push_back(feature);
  }
  return 0;
}

// ---- Command

CGenICamClientCommand::CGenICamClientCommand(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Command, EGenICamInterfaceType::Command,
                         std::move(name)) {}

int CGenICamClientCommand::initialize(const CGenICamNodeDesc* desc) {
  const auto* command = descAs<CGenICamCommandDesc>(desc);
  if (command == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  // Two numbers are kept apart: the one that execute writes, and the node's own storage, which is
  // used when no value node is linked.
  mCommandValue = command->mCommandValue;
  mValue = command->mValue;
  return 0;
}

// Links the number to write and the node to write it to. Either may be null, and its field is then
// used. The value node's cache is switched off here for good, which also affects other users of
// that node.
int CGenICamClientCommand::postInitialize(const CGenICamNodeDesc* desc,
                                          const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* command = descAs<CGenICamCommandDesc>(desc);
  if (command == nullptr) return -8192;
  mpCommandValue = map.findNode<IGenICamInteger*>(command->mpCommandValue.c_str());
  mpValue = map.findNode<IGenICamInteger*>(command->mpValue.c_str());
  // The done poll must reach the device every time.
  if (mpValue != nullptr) mpValue->disableCache();
  return status;
}

void CGenICamClientCommand::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // Both links are inputs: the done check compares the value of one with that of the other.
  appendNode(nodes, mpCommandValue);
  appendNode(nodes, mpValue);
}

EGenICamStatus CGenICamClientCommand::getCommandValue(long long& value) const {
  value = 0;
  // A linked command value is read at each use, so it may change between two executions.
  if (mpCommandValue != nullptr) return mpCommandValue->getValue(value);
  value = mCommandValue;
  return EGenICamStatus::Success;
}

void CGenICamClientCommand::getCommandValueAsync(
    const TGenICamIntegerCompletion& completion) const {
  if (mpCommandValue != nullptr) {
    mpCommandValue->getValueAsync(completion);
  } else if (completion) {
    completion(EGenICamStatus::Success, mCommandValue);
  }
}

// The command's own access mode is not consulted: the value node checks its own.
EGenICamStatus CGenICamClientCommand::execute() {
  long long commandValue = 0;
  const EGenICamStatus status = getCommandValue(commandValue);
  if (isGenICamFailure(status)) return status;
  // The status tells that the write was accepted, not that the command has finished; isDone
  // answers that.
  if (mpValue != nullptr) return mpValue->setValue(commandValue);
  mValue = commandValue;
  return EGenICamStatus::Success;
}

void CGenICamClientCommand::executeAsync(const TGenICamCompletion& completion) {
  // Three steps run one after the other: get the number, write it, ask once whether the command is
  // done. Each step starts from the completion of the previous one, and the first failure goes to
  // the caller.
  getCommandValueAsync([this, completion](EGenICamStatus status, long long commandValue) {
    if (isGenICamFailure(status)) {
      if (completion) completion(status);
      return;
    }
    // A local command has no device to ask, so it completes right after the number is stored.
    if (mpValue == nullptr) {
      mValue = commandValue;
      if (completion) completion(EGenICamStatus::Success);
      return;
    }
    mpValue->setValueAsync(commandValue, [this, completion](EGenICamStatus writeStatus) {
      if (isGenICamFailure(writeStatus)) {
        if (completion) completion(writeStatus);
        return;
      }
      // Polls one time and passes on only the status. The caller is not told whether the command
      // is done and must ask isDone for that.
      isDoneAsync([completion](EGenICamStatus doneStatus, bool /*done*/) {
        if (completion) completion(doneStatus);
      });
    });
  });
}

EGenICamStatus CGenICamClientCommand::isDone(bool& done) const {
  done = false;
  // A command nobody may read cannot be polled: it counts as done.
  if (!isReadable()) {
    done = true;
    return EGenICamStatus::Success;
  }
  long long commandValue = 0;
  EGenICamStatus status = getCommandValue(commandValue);
  if (isGenICamFailure(status)) return status;
  if (mpValue == nullptr) {
    // Without a value node the number stays where execute put it, so finding it there means that
    // the command ran.
    done = mValue == commandValue;
    return EGenICamStatus::Success;
  }
  long long value = 0;
  status = mpValue->getValue(value);
  if (isGenICamFailure(status)) return status;
  // The opposite test from the local case: the linked value is expected to change when the command
  // ends. With a command value of 1, reading 1 means still running and reading 0 means done.
  done = value != commandValue;
  return EGenICamStatus::Success;
}

void CGenICamClientCommand::isDoneAsync(const TGenICamBoolCompletion& completion) const {
  isReadableAsync([this, completion](EGenICamStatus status, bool readable) {
    if (isGenICamFailure(status) || !readable) {
      // A command that is not readable completes as done with the success status, as in isDone; a
      // failed check completes as not done.
      if (completion) completion(status, !isGenICamFailure(status));
      return;
    }
    if (mpValue == nullptr) {
      getCommandValueAsync([this, completion](EGenICamStatus valueStatus, long long commandValue) {
        if (completion) {
          // Compares for equality like the local case of isDone, and reports not done if the
          // command value could not be read.
          completion(valueStatus, !isGenICamFailure(valueStatus) && mValue == commandValue);
        }
      });
      return;
    }
    // Reads the value first and the command value second, while isDone does it the other way
    // round. The value is carried into the second callback by copy.
    mpValue->getValueAsync([this, completion](EGenICamStatus readStatus, long long value) {
      if (isGenICamFailure(readStatus)) {
        if (completion) completion(readStatus, false);
        return;
      }
      getCommandValueAsync([completion, value](EGenICamStatus valueStatus, long long commandValue) {
        if (completion) {
          // Done when the two numbers differ, as in the linked case of isDone, and only if both
          // reads succeeded.
          completion(valueStatus, !isGenICamFailure(valueStatus) && value != commandValue);
        }
      });
    });
  });
}

// ---- Enumeration entry

CGenICamClientEnumEntry::CGenICamClientEnumEntry(std::string name)
    : CGenICamClientNode(EGenICamNodeType::EnumEntry, EGenICamInterfaceType::EnumEntry,
                         std::move(name)) {}

int CGenICamClientEnumEntry::initialize(const CGenICamNodeDesc* desc) {
  const auto* entry = descAs<CGenICamEnumEntryDesc>(desc);
  if (entry == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = entry->mValue;
  // This is the bare name from the description. The enumeration finds the node under a longer key,
  // made of its own name, an underscore and this name.
  mSymbolic = entry->mName;
  mNumericValue = entry->mNumericValue;
  mIsSelfClearing = entry->mIsSelfClearing;
  return 0;
}

// Called by the owning enumeration with the entry's own description, which lets the base class
// make the entry's links.
int CGenICamClientEnumEntry::postInitialize(const CGenICamNodeDesc* desc,
                                            const CGenICamClientNodeMap& map) {
  const int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  return descAs<CGenICamEnumEntryDesc>(desc) != nullptr ? 0 : -8192;
}

// ---- Enumeration

CGenICamClientEnumeration::CGenICamClientEnumeration(std::string name)
    : CGenICamClientNode(EGenICamNodeType::Enumeration, EGenICamInterfaceType::Enumeration,
                         std::move(name)) {}

int CGenICamClientEnumeration::initialize(const CGenICamNodeDesc* desc) {
  const auto* enumeration = descAs<CGenICamEnumerationDesc>(desc);
  if (enumeration == nullptr) return -8192;
  const int status = CGenICamClientNode::initialize(desc);
  if (status < 0) return status;
  mValue = enumeration->mValue;
  mPollingTime = enumeration->mPollingTime;
  return 0;
}

// Collects the entry nodes, then links the selected features and the value node. mEntries keeps
// the order of the description, which later decides between entries with equal names or values.
int CGenICamClientEnumeration::postInitialize(const CGenICamNodeDesc* desc,
                                              const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  const auto* enumeration = descAs<CGenICamEnumerationDesc>(desc);
  if (enumeration == nullptr) return -8192;
  // Emptied first so that linking again does not double the entries.
  mEntries.clear();
  mEntries.reserve(enumeration->mEnumEntry.size());
  for (const CObject* object : enumeration->mEnumEntry) {
    const auto* entryDesc = static_cast<const CGenICamEnumEntryDesc*>(object);
    // An entry's key carries the enumeration's name, so two enumerations can have entries of the
    // same name: PixelFormat with the entry Mono8 looks for PixelFormat_Mono8.
    CGenICamClientNode* node = map[getName() + "_" + entryDesc->mName];
    // Null when the key is unknown or when the node under it is not an entry; both fail with
    // -4096.
    IGenICamEnumEntry* entry = node != nullptr ? node->asEnumEntry() : nullptr;
    if (entry == nullptr) return -4096;
    // Entries are not in the description's node table: their own links
    // (pIsAvailable, ...) are made here.
    status = node->postInitialize(entryDesc, map);
    if (status < 0) return status;
    mEntries.push_back(entry);
  }
  // Makes the enumeration a selector, which is what invalidateSelected relies on after a write.
  status = linkSelected(*this, enumeration->mpSelected, map);
  if (status < 0) return status;
  mpValue = map.findNode<IGenICamInteger*>(enumeration->mpValue.c_str());
  return 0;
}

void CGenICamClientEnumeration::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // Only the value link is added here; the entries are not listed as inputs.
  appendNode(nodes, mpValue);
}

bool CGenICamClientEnumeration::isReadable() const { return readableThrough(*this, mpValue); }

bool CGenICamClientEnumeration::isWritable() const { return writableThrough(*this, mpValue); }

void CGenICamClientEnumeration::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  readableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientEnumeration::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  writableThroughAsync(*this, mpValue, completion);
}

void CGenICamClientEnumeration::invalidate() {
  CGenICamClientNode::invalidate();
  // The cached number sits in the value node, so dropping only this node's state would let the
  // next read return the old one.
  invalidateLink(mpValue);
}

void CGenICamClientEnumeration::disableCache() {
  if (mpValue != nullptr) mpValue->disableCache();
}

void CGenICamClientEnumeration::invalidateSelected() {
  // Called after each successful write of the number: the selected features show other values once
  // the selector has changed.
  for (IGenICamNode* selected : getSelectedFeatures()) selected->invalidate();
}

EGenICamStatus CGenICamClientEnumeration::getIntValue(long long& value) const {
  value = 0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  // The raw number is returned without looking for a matching entry; getCurrentEntry does that.
  return readLinkOr(mpValue, mValue, value);
}

void CGenICamClientEnumeration::getIntValueAsync(
    const TGenICamIntegerCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    if (mpValue != nullptr) {
      mpValue->getValueAsync(read);
    } else if (read) {
      read(EGenICamStatus::Success, mValue);
    }
  });
}

// Writes the number and then invalidates the selected features, in this order, so that they are
// not refreshed while the old selection holds. The number is not compared with the entries.
EGenICamStatus CGenICamClientEnumeration::setIntValue(long long value) {
  if (!isWritable()) return EGenICamStatus::AccessDenied;
  if (mpValue != nullptr) {
    const EGenICamStatus status = mpValue->setValue(value);
    // A failed write leaves the selection unchanged, so the selected features keep their state.
    if (isGenICamFailure(status)) return status;
  } else {
    mValue = value;
  }
  invalidateSelected();
  return EGenICamStatus::Success;
}

void CGenICamClientEnumeration::setIntValueAsync(long long value,
                                                 const TGenICamCompletion& completion) {
  // Access is asked asynchronously and the write starts from the answer, with the value and the
  // completion carried along by copy.
  isWritableAsync([this, value, completion](EGenICamStatus status, bool writable) {
    if (isGenICamFailure(status) || !writable) {
      if (completion) completion(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied);
      return;
    }
    if (mpValue == nullptr) {
      mValue = value;
      invalidateSelected();
      if (completion) completion(EGenICamStatus::Success);
      return;
    }
    mpValue->setValueAsync(value, [this, completion](EGenICamStatus writeStatus) {
      // Invalidation comes before the completion, so a caller that reads a selected feature from
      // its completion gets the new state.
      if (!isGenICamFailure(writeStatus)) invalidateSelected();
      if (completion) completion(writeStatus);
    });
  });
}

// Translates a name into its number and leaves the write to setIntValue. An unknown name gives
// InvalidParameter; a known entry that cannot be used now gives AccessDenied.
EGenICamStatus CGenICamClientEnumeration::setValue(std::string_view name) {
  IGenICamEnumEntry* entry = nullptr;
  const EGenICamStatus status = getEntryByName(name, entry);
  if (isGenICamFailure(status)) return status;
  const IGenICamNode* node = entry->asNode();
  if (node == nullptr || !node->isAvailable() || !node->isImplemented()) {
    return EGenICamStatus::AccessDenied;
  }
  long long value = 0;
  (void)entry->getValue(value);
  // The access check of the enumeration itself happens in here, after the entry was accepted.
  return setIntValue(value);
}

EGenICamStatus CGenICamClientEnumeration::getEntries(IGenICamEnumEntry* const*& entries,
                                                     unsigned int& count) const {
  // The pointer leads into mEntries and is good until postInitialize fills the list again. An
  // empty list gives a null pointer and a count of 0.
  entries = mEntries.empty() ? nullptr : mEntries.data();
  count = static_cast<unsigned int>(mEntries.size());
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientEnumeration::getSymbolics(std::vector<std::string>& symbolics) const {
  symbolics.clear();
  symbolics.reserve(mEntries.size());
  for (IGenICamEnumEntry* entry : mEntries) {
    const IGenICamNode* node = entry->asNode();
    // Leaves out entries that are not available now, so the list can be shorter than the count
    // from getEntries and can change between calls.
    if (node != nullptr && node->isAvailable()) symbolics.push_back(entry->getSymbolic());
  }
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientEnumeration::getEntryByName(std::string_view name,
                                                         IGenICamEnumEntry*& entry) const {
  entry = nullptr;
  for (IGenICamEnumEntry* candidate : mEntries) {
    // The match is exact, upper and lower case included, and the first of equal names wins.
    if (candidate->getSymbolic() == name) {
      entry = candidate;
      return EGenICamStatus::Success;
    }
  }
  return EGenICamStatus::InvalidParameter;
}

// Searches by number in description order. If two entries share a number, the first one is
// returned; null means that no entry has it.
IGenICamEnumEntry* CGenICamClientEnumeration::getEntry(long long value) const {
  for (IGenICamEnumEntry* entry : mEntries) {
    long long entryValue = 0;
    if (!isGenICamFailure(entry->getValue(entryValue)) && entryValue == value) return entry;
  }
  return nullptr;
}

IGenICamEnumEntry* CGenICamClientEnumeration::getCurrentEntry() const {
  long long value = 0;
  // Null covers both cases, a number that cannot be read and a number without an entry.
  if (isGenICamFailure(getIntValue(value))) return nullptr;
  return getEntry(value);
}

// ---- SwissKnife

CGenICamClientSwissKnifeBase::CGenICamClientSwissKnifeBase(EGenICamNodeType nodeType,
                                                           EGenICamInterfaceType interfaceType,
                                                           std::string name)
    : CGenICamClientNode(nodeType, interfaceType, std::move(name)) {}

CGenICamClientSwissKnife::CGenICamClientSwissKnife(std::string name)
    : CGenICamClientSwissKnifeBase(EGenICamNodeType::SwissKnife, EGenICamInterfaceType::Float,
                                   std::move(name)) {}

// Checks the kind before the base class starts, so a wrong description leaves the node unchanged.
// The formula is not looked at until postInitialize.
int CGenICamClientSwissKnife::initialize(const CGenICamNodeDesc* desc) {
  if (descAs<CGenICamSwissKnifeDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

// Shared by both formula nodes. It resolves variables to nodes, turns constants into numbers and
// keeps the formula text; the caller hands these to the processor. A negative status can leave the
// maps partly filled, so the caller must stop there.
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
    // A second variable of the same name is refused, because the formula could not tell the two
    // apart.
    if (!mVariables.emplace(variable->mName, node).second) return -4097;
  }
  // Both maps are emptied although only one is filled, so no constants of the other kind remain.
  mConstants.clear();
  mIntegerConstants.clear();
  for (const CObject* object : knife->mConstant) {
    const auto* constant = static_cast<const CGeniCamSwissKnifeVariableDesc*>(object);
    // Numbers are parsed by the kind of the formula: "2.5" gives 2 for integer constants and 2.5
    // for float ones. Text with no number at its start gives 0 and is not reported.
    const bool added =
        integerConstants
            ? mIntegerConstants
                  .emplace(constant->mName, std::strtoll(constant->mValue.c_str(), nullptr, 10))
                  .second
            : mConstants.emplace(constant->mName, std::strtod(constant->mValue.c_str(), nullptr))
                  .second;
    // Names are unique among the constants only: one that is also a variable is not detected here.
    if (!added) return -4097;
  }
  // Named subexpressions are refused before the formula is taken, so the processor is not given a
  // text that refers to them.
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
  // A map of client node pointers does not convert to a map of interface pointers, so the entries
  // are copied into one of the type that the processor takes.
  std::map<std::string, IGenICamInterfaceBase*> variables(mVariables.begin(), mVariables.end());
  status = mProcessor.setFloatFormula(mFormula, variables, mConstants);
  if (status < 0) {
    // The log names the node and the formula; the status still goes to the caller, so the failure
    // is not swallowed.
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Formula of " << getName() << " cannot be set up (status: " << status
        << "): " << mFormula;
  }
  return status;
}

void CGenICamClientSwissKnifeBase::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  CGenICamClientNode::appendReadNodes(nodes);
  // The formula's result changes with its variables, so they count as inputs of this node.
  for (const auto& variable : mVariables) nodes.push_back(variable.second);
}

EGenICamStatus CGenICamClientSwissKnife::getValue(double& value) const {
  value = 0.0;
  // Only this node is asked here; a variable that cannot be read shows in the status of the
  // processor.
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  return mProcessor.getFloatValue(value);
}

void CGenICamClientSwissKnife::getValueAsync(const TGenICamFloatCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamFloatCompletion& read) {
    // The processor gets the caller's completion and reports to it directly; it belongs to the
    // node, which must therefore stay alive until then.
    mProcessor.getFloatValueAsync(read);
  });
}

EGenICamStatus CGenICamClientSwissKnife::setValue(double /*value*/) {
  // A formula has no inverse here, so a write is refused whatever the access mode says.
  return EGenICamStatus::AccessDenied;
}

void CGenICamClientSwissKnife::setValueAsync(double /*value*/,
                                             const TGenICamCompletion& completion) {
  if (completion) completion(EGenICamStatus::AccessDenied);
}

EGenICamStatus CGenICamClientSwissKnife::getMin(double& value) const {
  // The range is that of a finite double and does not depend on the formula, so it says nothing
  // about the results to expect.
  value = -1.7976931348623157e308;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientSwissKnife::getMax(double& value) const {
  value = 1.7976931348623157e308;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientSwissKnife::getInc(double& value) const {
  // There is no step between results; the status says so and the 0 is only a filler.
  value = 0.0;
  return EGenICamStatus::InvalidParameter;
}

// ---- IntSwissKnife

CGenICamClientIntSwissKnife::CGenICamClientIntSwissKnife(std::string name)
    : CGenICamClientSwissKnifeBase(EGenICamNodeType::IntSwissKnife, EGenICamInterfaceType::Integer,
                                   std::move(name)) {}

int CGenICamClientIntSwissKnife::initialize(const CGenICamNodeDesc* desc) {
  // Asks for the integer kind. linkFormula later casts the same description to
  // CGenICamSwissKnifeDesc, so it has to be of that kind as well.
  if (descAs<CGenICamIntSwissKnifeDesc>(desc) == nullptr) return -8192;
  return CGenICamClientNode::initialize(desc);
}

int CGenICamClientIntSwissKnife::postInitialize(const CGenICamNodeDesc* desc,
                                                const CGenICamClientNodeMap& map) {
  int status = CGenICamClientNode::postInitialize(desc, map);
  if (status < 0) return status;
  // The last argument selects integer parsing, which fills mIntegerConstants and leaves mConstants
  // empty.
  status = linkFormula(desc, map, true);
  if (status < 0) return status;
  std::map<std::string, IGenICamInterfaceBase*> variables(mVariables.begin(), mVariables.end());
  status = mProcessor.setFormula(mFormula, variables, mIntegerConstants);
  if (status < 0) {
    // Runs with the failed status still in hand: the result of the second setFormula call is
    // dropped, and the first failure is what the caller gets.
    ZQ_LOG_ERROR(getLogger("Gev.CameraDescription"))
        << "Formula of " << getName() << " cannot be set up (status: " << status
        << "): " << mFormula;
    (void)mProcessor.setFormula("", variables, mIntegerConstants);
  }
  return status;
}

EGenICamStatus CGenICamClientIntSwissKnife::getValue(long long& value) const {
  value = 0;
  if (!isReadable()) return EGenICamStatus::AccessDenied;
  return mProcessor.getValue(value);
}

void CGenICamClientIntSwissKnife::getValueAsync(const TGenICamIntegerCompletion& completion) const {
  readWhenReadableAsync(*this, completion, [this](const TGenICamIntegerCompletion& read) {
    // Reached only after the node proved readable; otherwise the completion has already received 0
    // with the failure.
    mProcessor.getValueAsync(read);
  });
}

EGenICamStatus CGenICamClientIntSwissKnife::setValue(long long /*value*/) {
  // Read-only like the float formula: the value is ignored and no variable is written.
  return EGenICamStatus::AccessDenied;
}

void CGenICamClientIntSwissKnife::setValueAsync(long long /*value*/,
                                                const TGenICamCompletion& completion) {
  if (completion) completion(EGenICamStatus::AccessDenied);
}

EGenICamStatus CGenICamClientIntSwissKnife::getMin(long long& value) const {
  // The whole signed 64-bit range is reported, since the limits of the result are not worked out
  // from the formula.
  value = INT64_MIN;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntSwissKnife::getMax(long long& value) const {
  value = INT64_MAX;
  return EGenICamStatus::Success;
}

EGenICamStatus CGenICamClientIntSwissKnife::getInc(long long& value) const {
  // Unlike the float formula, this one has a step: results are whole numbers, so 1 is reported
  // with success.
  value = 1;
  return EGenICamStatus::Success;
}

}  // namespace zq
