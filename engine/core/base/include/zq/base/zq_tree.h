#pragma once
// One node of a tree of shared nodes: a value, a text, attributes and children in document order;
// a node owns its children, a child does not keep its parent alive. Not thread-safe.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zq {

template <typename T>
class CTree {
 public:
  CTree() = default;
  explicit CTree(const T& data) : mData(data) {}

  // Appends a child holding value, whose parent link refers to parent.
  std::shared_ptr<CTree>& addChild(const T& value, std::shared_ptr<CTree> parent) {
    auto child = std::make_shared<CTree>(value);
    child->mParent = parent;
    mChildren.push_back(std::move(child));
    return mChildren.back();
  }

  // The first child holding value; with recursive, each child's subtree is searched right
  // after the child itself. The node itself is never compared; an empty value finds nothing.
  std::shared_ptr<CTree> getChild(const T& value, bool recursive) const {
    if (value == T()) return nullptr;
    for (const std::shared_ptr<CTree>& child : mChildren) {
      if (child->mData == value) return child;
      if (recursive) {
        std::shared_ptr<CTree> found = child->getChild(value, true);
        if (found) return found;
      }
    }
    return nullptr;
  }

  T mData;
  std::string mText;
  std::weak_ptr<CTree> mParent;
  std::vector<std::shared_ptr<CTree>> mChildren;
  std::unordered_map<std::string, std::string> mAttributes;
};

}  // namespace zq
