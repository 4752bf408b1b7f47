#pragma once
// The owning directory of the nodes of one description, by exact name. Links
// between nodes are non-owning pointers into the same map. No lock: built by
// the description processor before any reference binds, read-only after.

#include <memory>
#include <string>
#include <unordered_map>

#include "zq/genicam/zq_genicam_client_node.h"

namespace zq {

class CGenICamClientNodeMap {
 public:
  CGenICamClientNodeMap() = default;
  ~CGenICamClientNodeMap() { clear(); }
  CGenICamClientNodeMap(const CGenICamClientNodeMap&) = delete;
  CGenICamClientNodeMap& operator=(const CGenICamClientNodeMap&) = delete;

  // 0 and the map owns the node; -4097 when the name is taken (the caller
  // keeps the node).
  int addNode(CGenICamClientNode* node);
  CGenICamClientNode* operator[](const char* name) const;
  CGenICamClientNode* operator[](const std::string& name) const;
  // The node seen through interface I, or null (no such node, another kind).
  template <class TInterfacePtr>
  TInterfacePtr findNode(const char* name) const;
  void clear();
  size_t size() const { return mNodes.size(); }
  template <class TFunction>
  void forEach(TFunction&& function) const {
    for (const auto& entry : mNodes) function(entry.second.get());
  }

  // 0, or -4096 with the first node of a loop in reads or in dependents.
  int checkForCycles(std::string& nodeOnCycle) const;

  // Every access walks the links below its node, recursively: a description
  // whose links go deeper, or branch into more paths, than these is refused.
  // Real descriptions stay under 10 links deep and a few hundred paths; the
  // bounds keep one read's stack and work small whatever a device describes.
  static constexpr size_t sMaxReferenceDepth = 32;
  static constexpr unsigned long long sMaxReferencePaths = 1ull << 16;
  struct SReferenceExtent {
    std::string node;  // the node the deepest (or most branching) walk starts from
    size_t depth = 0;
    unsigned long long paths = 0;
  };
  // After checkForCycles succeeded: 0, or -4096 when a bound is exceeded.
  int checkReferenceExtent(SReferenceExtent& extent) const;

 private:
  std::unordered_map<std::string, std::unique_ptr<CGenICamClientNode>> mNodes;
};

template <>
IGenICamInteger* CGenICamClientNodeMap::findNode<IGenICamInteger*>(const char* name) const;
template <>
IGenICamFloat* CGenICamClientNodeMap::findNode<IGenICamFloat*>(const char* name) const;
template <>
IGenICamEnumeration* CGenICamClientNodeMap::findNode<IGenICamEnumeration*>(const char* name) const;
template <>
IGenICamBoolean* CGenICamClientNodeMap::findNode<IGenICamBoolean*>(const char* name) const;
template <>
IGenICamString* CGenICamClientNodeMap::findNode<IGenICamString*>(const char* name) const;
template <>
IGenICamCommand* CGenICamClientNodeMap::findNode<IGenICamCommand*>(const char* name) const;

}  // namespace zq
