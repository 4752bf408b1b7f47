/*
 * Owns the nodes of a description by name, looks them up as typed interfaces and checks the graph
 * their links form. Nodes are added first and linked afterwards; checkForCycles has to succeed
 * before checkReferenceExtent, whose walk would not end on a loop. Both checks keep their own
 * stack in a vector, so a long chain of links costs heap memory and not call depth. clear prepares
 * the nodes for destruction before it deletes them.
 */
#include "zq/genicam/zq_genicam_client_node_map.h"

#include <algorithm>
#include <unordered_map>

namespace zq {

// On success the map owns the node. On failure, null or a name already taken, ownership stays with
// the caller and the earlier node is kept.
int CGenICamClientNodeMap::addNode(CGenICamClientNode* node) {
  if (node == nullptr) return -4097;
  // The slot is made empty first and filled only when it is new. Wrapping the pointer beforehand
  // would delete the caller's node when the name is a duplicate.
  auto inserted = mNodes.try_emplace(node->getName());
  if (!inserted.second) return -4097;
  inserted.first->second.reset(node);
  return 0;
}

// A lookup does not insert, unlike operator[] of the standard maps. The pointer stays owned by the
// map and dangles after clear.
CGenICamClientNode* CGenICamClientNodeMap::operator[](const std::string& name) const {
  auto found = mNodes.find(name);
  return found != mNodes.end() ? found->second.get() : nullptr;
}

CGenICamClientNode* CGenICamClientNodeMap::operator[](const char* name) const {
  return name != nullptr ? (*this)[std::string(name)] : nullptr;
}

// Null has two causes the caller cannot tell apart here: no node of that name, or a node without
// this interface. The specialisations below work the same way.
template <>
IGenICamInteger* CGenICamClientNodeMap::findNode<IGenICamInteger*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asInteger() : nullptr;
}

template <>
IGenICamFloat* CGenICamClientNodeMap::findNode<IGenICamFloat*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asFloat() : nullptr;
}

template <>
IGenICamEnumeration* CGenICamClientNodeMap::findNode<IGenICamEnumeration*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asEnumeration() : nullptr;
}

template <>
IGenICamBoolean* CGenICamClientNodeMap::findNode<IGenICamBoolean*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asBoolean() : nullptr;
}

template <>
IGenICamString* CGenICamClientNodeMap::findNode<IGenICamString*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asString() : nullptr;
}

template <>
IGenICamCommand* CGenICamClientNodeMap::findNode<IGenICamCommand*>(const char* name) const {
  CGenICamClientNode* node = (*this)[name];
  return node != nullptr ? node->asCommand() : nullptr;
}

void CGenICamClientNodeMap::clear() {
  // Two passes, since a port closes its request timer here and the callbacks of its requests refer
  // to registers, which must still exist at that moment.
  for (const auto& entry : mNodes) entry.second->prepareDestruction();
  mNodes.clear();
}

namespace {

// Iterative depth-first search (long chains must not grow the stack): 0, or
// -4096 with a node of a loop.
template <class TEdges>
int findCycle(const std::unordered_map<std::string, std::unique_ptr<CGenICamClientNode>>& nodes,
              TEdges edgesOf, std::string& nodeOnCycle) {
  // eNew has to be 0, because marks[node] creates a missing entry with the value zero. eOnPath
  // means on the current path, eDone means fully explored without meeting a loop.
  enum EMark : unsigned char { eNew = 0, eOnPath, eDone };
  std::unordered_map<const CGenICamClientNode*, EMark> marks;
  struct SFrame {
    const CGenICamClientNode* node;
    std::vector<CGenICamClientNode*> edges;
    size_t next;
  };
  for (const auto& entry : nodes) {
    const CGenICamClientNode* start = entry.second.get();
    if (marks[start] != eNew) continue;
    std::vector<SFrame> path;
    path.push_back({start, edgesOf(start), 0});
    marks[start] = eOnPath;
    while (!path.empty()) {
      SFrame& frame = path.back();
      if (frame.next == frame.edges.size()) {
        marks[frame.node] = eDone;
        path.pop_back();
        continue;
      }
      // The index moves on before the push_back below, which may reallocate path and leave frame
      // dangling.
      const CGenICamClientNode* next = frame.edges[frame.next++];
      EMark& mark = marks[next];
      // With A reading B and B reading A, the walk has A and B on the path when B's edge leads
      // back to A, so A is reported. A node linked to itself is caught the same way, as it is
      // marked before its edges are followed.
      if (mark == eOnPath) {
        nodeOnCycle = next->getName();
        return -4096;
      }
      if (mark == eNew) {
        mark = eOnPath;
        path.push_back({next, edgesOf(next), 0});
      }
    }
  }
  return 0;
}

}  // namespace

// Tests two separate graphs, the read links first and the dependents second. nodeOnCycle is
// written only when a loop is found.
int CGenICamClientNodeMap::checkForCycles(std::string& nodeOnCycle) const {
  int status = findCycle(
      mNodes,
      [](const CGenICamClientNode* node) {
        std::vector<CGenICamClientNode*> edges;
        node->appendReadNodes(edges);
        return edges;
      },
      nodeOnCycle);
  if (status < 0) return status;
  return findCycle(
      mNodes, [](const CGenICamClientNode* node) { return node->getDependentNodes(); },
      nodeOnCycle);
}

int CGenICamClientNodeMap::checkReferenceExtent(SReferenceExtent& extent) const {
  // Longest chain and number of paths below each node, computed once per node
  // by an iterative post-order walk (the links form no loop by now; the path
  // count saturates past the bound).
  struct SExtent {
    size_t depth = 0;
    unsigned long long paths = 1;
    bool known = false;
  };
  std::unordered_map<const CGenICamClientNode*, SExtent> extents;
  struct SFrame {
    const CGenICamClientNode* node;
    std::vector<CGenICamClientNode*> edges;
    size_t next;
  };
  extent = {};
  for (const auto& entry : mNodes) {
    if (extents[entry.second.get()].known) continue;
    std::vector<SFrame> path;
    path.push_back({entry.second.get(), {}, 0});
    entry.second->appendReadNodes(path.back().edges);
    while (!path.empty()) {
      SFrame& frame = path.back();
      if (frame.next < frame.edges.size()) {
        const CGenICamClientNode* next = frame.edges[frame.next++];
        if (!extents[next].known) {
          path.push_back({next, {}, 0});
          next->appendReadNodes(path.back().edges);
        }
        // Starts over to fetch frame again: the reference may be stale after the push_back.
        continue;
      }
      // All nodes below are known by now. A leaf has depth 0 and 1 path. If A reads B and C and
      // both read D, then B and C have depth 1 and 2 paths, and A has depth 2 and 1 + 2 + 2 = 5
      // paths.
      SExtent own;
      for (const CGenICamClientNode* edge : frame.edges) {
        const SExtent& below = extents[edge];
        own.depth = std::max(own.depth, below.depth + 1);
        // Capping at one above the bound at every step keeps the sum from overflowing and still
        // shows that the bound was passed.
        own.paths = std::min(own.paths + below.paths, sMaxReferencePaths + 1);
      }
      own.known = true;
      extents[frame.node] = own;
      if (own.depth > sMaxReferenceDepth || own.paths > sMaxReferencePaths) {
        extent = {frame.node->getName(), own.depth, own.paths};
        return -4096;
      }
      // node and depth describe the deepest chain, whereas paths is the largest count found and
      // may belong to another node.
      if (own.depth > extent.depth) {
        extent.node = frame.node->getName();
        extent.depth = own.depth;
      }
      extent.paths = std::max(extent.paths, own.paths);
      path.pop_back();
    }
  }
  return 0;
}

}  // namespace zq
