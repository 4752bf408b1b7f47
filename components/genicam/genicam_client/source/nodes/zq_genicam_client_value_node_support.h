#pragma once
// What the value nodes share: the description cast, the link steps and the
// value-source helpers. Inline: every node's file uses them.

#include <map>
#include <string>
#include <vector>

#include "camera_description/zq_genicam_node_desc.h"
#include "nodes/zq_genicam_client_shared_completion.h"
#include "zq/genicam/zq_genicam_client_node.h"
#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/object/zq_object.h"

namespace zq {

template <class TDesc>
const TDesc* descAs(const CGenICamNodeDesc* desc) {
  if (desc == nullptr || !desc->getClassDesc()->isKindOf(TDesc::classDesc())) return nullptr;
  return static_cast<const TDesc*>(desc);
}

inline void appendNode(std::vector<CGenICamClientNode*>& nodes, IGenICamInterfaceBase* link) {
  if (CGenICamClientNode* node = CGenICamClientNode::fromInterface(link)) nodes.push_back(node);
}

// Every name must be a node: -4096 otherwise. Each becomes a selected feature.
inline int linkSelected(CGenICamClientNode& selector, const std::vector<std::string>& names,
                        const CGenICamClientNodeMap& map) {
  for (const std::string& name : names) {
    CGenICamClientNode* selected = map[name];
    if (selected == nullptr) return -4096;
    selector.addSelectedNode(selected);
    selected->addSelectorNode(&selector);
  }
  return 0;
}

// The node's own answer, then the value node's when there is one.
inline void readableThroughAsync(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink,
                                 const TGenICamBoolCompletion& completion) {
  node.CGenICamClientNode::isReadableAsync(
      [valueLink, shared = shareCompletion(completion)](EGenICamStatus status, bool readable) {
        CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
        if (!isGenICamFailure(status) && readable && value != nullptr) {
          value->isReadableAsync(*shared);
        } else {
          complete(shared, status, readable);
        }
      });
}

inline void writableThroughAsync(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink,
                                 const TGenICamBoolCompletion& completion) {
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
inline bool readableThrough(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink) {
  if (!node.CGenICamClientNode::isReadable()) return false;
  CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
  return value == nullptr || value->isReadable();
}

inline bool writableThrough(const CGenICamClientNode& node, IGenICamInterfaceBase* valueLink) {
  if (!node.CGenICamClientNode::isWritable()) return false;
  CGenICamClientNode* value = CGenICamClientNode::fromInterface(valueLink);
  return value == nullptr || value->isWritable();
}

inline void invalidateLink(IGenICamInterfaceBase* link) {
  if (CGenICamClientNode* node = CGenICamClientNode::fromInterface(link)) node->invalidate();
}

// The linked node's value, else the node's own.
template <class TLink, class TValue>
EGenICamStatus readLinkOr(TLink* link, const TValue& own, TValue& value) {
  if (link != nullptr) return link->getValue(value);
  value = own;
  return EGenICamStatus::Success;
}

// The entry of the index's current value (a constant or a link): true with
// its status, or with the index's failure; false when there is no entry.
template <class TValue, class TLink>
inline bool readIndexed(IGenICamInteger* index, const std::map<long long, TValue>& constants,
                        const std::map<long long, TLink*>& links, TValue& value,
                        EGenICamStatus& status) {
  long long key = 0;
  status = index->getValue(key);
  if (isGenICamFailure(status)) return true;
  auto constant = constants.find(key);
  if (constant != constants.end()) {
    value = constant->second;
    return true;
  }
  auto link = links.find(key);
  if (link == links.end()) return false;
  status = link->second->getValue(value);
  return true;
}

// ValueIndexed and pValueIndexed: one entry per index, a link must be a node
// of the kind; -4096 otherwise.
template <class TConstantDesc, class TLinkDesc, class TValue, class TLink>
inline int linkIndexed(const std::vector<CObject*>& constantDescs,
                       const std::vector<CObject*>& linkDescs, const CGenICamClientNodeMap& map,
                       std::map<long long, TValue>& constants, std::map<long long, TLink*>& links) {
  constants.clear();
  for (const CObject* object : constantDescs) {
    const auto* indexed = static_cast<const TConstantDesc*>(object);
    if (!constants.emplace(indexed->mIndex, indexed->mValue).second) return -4096;
  }
  links.clear();
  for (const CObject* object : linkDescs) {
    const auto* indexed = static_cast<const TLinkDesc*>(object);
    TLink* node = map.findNode<TLink*>(indexed->mValue.c_str());
    if (node == nullptr || constants.count(indexed->mIndex) != 0 ||
        !links.emplace(indexed->mIndex, node).second) {
      return -4096;
    }
  }
  return 0;
}

// Readability first (0x8006 and a zero value when not readable), then the read.
template <class TCompletion, class TRead>
inline void readWhenReadableAsync(const CGenICamClientNode& node, const TCompletion& completion,
                                  TRead read) {
  node.isReadableAsync(
      [shared = shareCompletion(completion), read](EGenICamStatus status, bool readable) {
        if (isGenICamFailure(status) || !readable) {
          if (*shared)
            (*shared)(isGenICamFailure(status) ? status : EGenICamStatus::AccessDenied, {});
          return;
        }
        read(*shared);
      });
}

}  // namespace zq
