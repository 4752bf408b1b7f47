/*
 * Holds the state and behaviour shared by the GenICam client nodes: copying plain fields from a
 * description, resolving links by name, answering access questions and spreading invalidation. The
 * node map has to be filled between initialize and postInitialize, because the second step looks
 * other nodes up by name. Readable and writable are built from the implemented, available and
 * locked flags plus the imposed access mode, in a blocking and a completion form. Links run two
 * ways: mDependents carries invalidation outwards, while appendReadNodes reports the nodes this
 * one reads.
 */
#include "zq/genicam/zq_genicam_client_node.h"

#include <algorithm>
#include <unordered_set>

#include "camera_description/zq_genicam_node_desc.h"
#include "nodes/zq_genicam_client_shared_completion.h"
#include "zq/genicam/zq_genicam_client_node_map.h"

namespace zq {

namespace {

// Null and repeated nodes are dropped silently, so a list holds each node once, in the order of
// first insertion.
template <class T>
void appendOnce(std::vector<T*>& list, T* node) {
  if (node != nullptr && std::find(list.begin(), list.end(), node) == list.end()) {
    list.push_back(node);
  }
}

}  // namespace

CGenICamClientNode::CGenICamClientNode(EGenICamNodeType nodeType,
                                       EGenICamInterfaceType interfaceType, std::string name)
    : mNodeType(nodeType), mInterfaceType(interfaceType), mName(std::move(name)) {}

// Takes plain values only. The names of linked nodes are left for postInitialize, as the nodes
// they refer to may not be in the map yet.
int CGenICamClientNode::initialize(const CGenICamNodeDesc* desc) {
  if (desc == nullptr) return -4097;
  mNamespace = desc->mNameSpace;
  mToolTip = desc->mToolTip;
  mDescription = desc->mDescription;
  mDisplayName = desc->mDisplayName;
  mVisibility = desc->mVisibility;
  mEventId = desc->mEventId;
  mImposedAccessMode = desc->mImposedAccessMode;
  mIsDeprecated = desc->mIsDeprecated;
  return 0;
}

int CGenICamClientNode::postInitialize(const CGenICamNodeDesc* desc,
                                       const CGenICamClientNodeMap& map) {
  if (desc == nullptr) return -4097;
  // A name the map does not know, or a node whose asInteger() is null, leaves the link null
  // without an error. The flag then comes from its constant.
  mpIsAvailable = map.findNode<IGenICamInteger*>(desc->mpIsAvailable.c_str());
  mpIsImplemented = map.findNode<IGenICamInteger*>(desc->mpIsImplemented.c_str());
  mpIsLocked = map.findNode<IGenICamInteger*>(desc->mpIsLocked.c_str());
  return 0;
}

// A link wins over the constant. A failing read answers false, so a node whose implemented or
// available link cannot be read counts as not implemented or not available. Nonzero means true: 2
// gives true, 0 gives false.
bool CGenICamClientNode::queryFlag(const IGenICamInteger* link, bool constant) const {
  if (link == nullptr) return constant;
  long long value = 0;
  if (isGenICamFailure(link->getValue(value))) return false;
  return value != 0;
}

// Without a link the completion runs before this call returns. With one, a failing read passes its
// status on together with false, which the blocking form cannot report.
void CGenICamClientNode::queryFlagAsync(const IGenICamInteger* link, bool constant,
                                        const TGenICamBoolCompletion& completion) const {
  if (link == nullptr) {
    if (completion) completion(EGenICamStatus::Success, constant);
    return;
  }
  link->getValueAsync(
      [shared = shareCompletion(completion)](EGenICamStatus status, long long value) {
        complete(shared, status, !isGenICamFailure(status) && value != 0);
      });
}

bool CGenICamClientNode::isImplemented() const { return queryFlag(mpIsImplemented, mImplemented); }
bool CGenICamClientNode::isAvailable() const { return queryFlag(mpIsAvailable, mAvailable); }
// A failing read of the lock node counts as not locked (the asynchronous form differs).
bool CGenICamClientNode::isLocked() const {
  // The constant counts only while no lock node is linked.
  if (mpIsLocked == nullptr) return mLocked;
  long long value = 0;
  if (isGenICamFailure(mpIsLocked->getValue(value))) return false;
  return value != 0;
}

void CGenICamClientNode::isImplementedAsync(const TGenICamBoolCompletion& completion) const {
  queryFlagAsync(mpIsImplemented, mImplemented, completion);
}
void CGenICamClientNode::isAvailableAsync(const TGenICamBoolCompletion& completion) const {
  queryFlagAsync(mpIsAvailable, mAvailable, completion);
}
void CGenICamClientNode::isLockedAsync(const TGenICamBoolCompletion& completion) const {
  queryFlagAsync(mpIsLocked, mLocked, completion);
}

// The order saves reads: the availability link is not queried for a node that is not implemented.
// A lock has no influence on reading.
bool CGenICamClientNode::isReadable() const {
  return isImplemented() && isAvailable() && mImposedAccessMode != EGenICamAccessMode::WO;
}

// Because a lock node that fails to read counts as not locked, this can answer true where
// isWritableAsync delivers false with the failing status.
bool CGenICamClientNode::isWritable() const {
  return isImplemented() && isAvailable() && !isLocked() &&
         mImposedAccessMode != EGenICamAccessMode::RO;
}

// Chains the queries, each started from the answer before it. The first that fails or answers
// false ends the chain, so a node that is merely not implemented completes with a success status
// and false. The callbacks hold a plain this, so the node must outlive the request.
void CGenICamClientNode::isReadableAsync(const TGenICamBoolCompletion& completion) const {
  isImplementedAsync(
      [this, shared = shareCompletion(completion)](EGenICamStatus status, bool implemented) {
        if (isGenICamFailure(status) || !implemented) return complete(shared, status, false);
        isAvailableAsync([this, shared](EGenICamStatus availableStatus, bool available) {
          complete(shared, availableStatus,
                   !isGenICamFailure(availableStatus) && available &&
                       mImposedAccessMode != EGenICamAccessMode::WO);
        });
      });
}

// Same chain as isReadableAsync with the lock as a third step; the imposed mode is tested last,
// after the links have been read.
void CGenICamClientNode::isWritableAsync(const TGenICamBoolCompletion& completion) const {
  isImplementedAsync(
      [this, shared = shareCompletion(completion)](EGenICamStatus status, bool implemented) {
        if (isGenICamFailure(status) || !implemented) return complete(shared, status, false);
        isAvailableAsync([this, shared](EGenICamStatus availableStatus, bool available) {
          if (isGenICamFailure(availableStatus) || !available) {
            return complete(shared, availableStatus, false);
          }
          isLockedAsync([this, shared](EGenICamStatus lockedStatus, bool locked) {
            complete(shared, lockedStatus,
                     !isGenICamFailure(lockedStatus) && !locked &&
                         mImposedAccessMode != EGenICamAccessMode::RO);
          });
        });
      });
}

void CGenICamClientNode::invalidate() {
  // Breadth first with a visited set: a node shared by several dependents is
  // invalidated once, and a loop (refused at link time) cannot recurse.
  std::vector<CGenICamClientNode*> pending{this};
  std::unordered_set<const CGenICamClientNode*> visited{this};
  // Walks by index because push_back may reallocate pending, which would break iterators. If A has
  // dependents B and C and both have D, pending grows to A, B, C, D and D is handled once.
  for (size_t i = 0; i < pending.size(); ++i) {
    CGenICamClientNode* node = pending[i];
    if (node != this) node->invalidateOwn();
    for (CGenICamClientNode* dependent : node->mDependents) {
      if (visited.insert(dependent).second) pending.push_back(dependent);
    }
  }
  // This node comes last, after everything reachable from it. invalidateOwn is called on the
  // others instead of invalidate, so they do not start walks of their own.
  invalidateOwn();
}

void CGenICamClientNode::addDependentNode(CGenICamClientNode* node) {
  appendOnce(mDependents, node);
}

void CGenICamClientNode::addSelectorNode(CGenICamClientNode* node) {
  // The list holds interface pointers, and the cast lets both arguments of appendOnce agree on one
  // T.
  appendOnce(mSelectors, static_cast<IGenICamNode*>(node));
}

void CGenICamClientNode::addSelectedNode(CGenICamClientNode* node) {
  appendOnce(mSelectedFeatures, static_cast<IGenICamNode*>(node));
}

// Appends without clearing and without removing duplicates: a node linked as both available and
// locked appears twice, and counts as two paths in the map's reference check.
void CGenICamClientNode::appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const {
  for (IGenICamInteger* link : {mpIsImplemented, mpIsAvailable, mpIsLocked}) {
    if (CGenICamClientNode* node = fromInterface(link)) nodes.push_back(node);
  }
}

// The downcast is unchecked. A node face implemented by some other class would make it undefined
// behaviour.
CGenICamClientNode* CGenICamClientNode::fromInterface(IGenICamInterfaceBase* node) {
  if (node == nullptr) return nullptr;
  IGenICamNode* face = node->asNode();
  // Every node face of a map is a CGenICamClientNode.
  return face != nullptr ? static_cast<CGenICamClientNode*>(face) : nullptr;
}

}  // namespace zq
