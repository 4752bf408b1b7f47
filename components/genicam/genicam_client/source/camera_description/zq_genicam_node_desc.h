#pragma once
// The top of the description model: the base of every description object,
// the common description of a node element and the root, which collects the
// node descriptions by name and builds and links the node map in two
// passes. Descriptions live only while one document is read. Not
// thread-safe: the parser task fills them, then the waiting thread builds.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zq/genicam/zq_genicam_client_node_map.h"
#include "zq/genicam/zq_genicam_enums.h"
#include "zq/object/zq_object.h"

namespace zq {

class CGenICamClientNodeMap;
class CGenICamStructRegDesc;

class CGenICamObjectDesc : public CObject {
  ZQ_DECLARE_CLASS(CGenICamObjectDesc, CObject)
};

class CGenICamNodeDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamNodeDesc, CGenICamObjectDesc)
 public:
  // Builds nothing: -4105. Each node class overrides it.
  virtual int createGenICamNode(CGenICamClientNodeMap& map) const;

  std::string mName;
  EGenICamNamespace mNameSpace = EGenICamNamespace::Standard;
  std::string mToolTip;
  std::string mDescription;
  std::string mDisplayName;
  EGenICamVisibility mVisibility = EGenICamVisibility::Beginner;
  unsigned int mEventId = 0;
  std::string mpIsImplemented;
  std::string mpIsAvailable;
  std::string mpIsLocked;
  std::string mpBlockPolling;
  EGenICamAccessMode mImposedAccessMode = EGenICamAccessMode::RW;
  std::string mpAlias;
  std::string mpCastAlias;
  bool mIsDeprecated = false;
  std::string mpError;
  std::string mDocuURL;
};

// The document's root element; owns every description of one read.
class CGenICamRegisterDescriptionDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamRegisterDescriptionDesc, CGenICamObjectDesc)
 public:
  ~CGenICamRegisterDescriptionDesc() override;

  // 0 and the root owns it; -4096 when the name is taken (the caller keeps it).
  int addGenICamObjectDesc(const CGenICamNodeDesc* desc);
  const CGenICamNodeDesc* getNodeDesc(const std::string& name) const;
  int createGenICamNodes(CGenICamClientNodeMap& map) const;
  int linkGenICamNodes(const CGenICamClientNodeMap& map) const;
  size_t getNodeDescCount() const { return mNodeDescs.size(); }
  size_t getStructRegDescCount() const { return mStructRegDescs.size(); }

  std::string mModelName;
  std::string mVendorName;
  std::string mToolTip;
  std::string mStandardNameSpace;
  std::string mSchemaMajorVersion;
  std::string mSchemaMinorVersion;
  std::string mSchemaSubMinorVersion;
  std::string mMajorVersion;
  std::string mMinorVersion;
  std::string mSubMinorVersion;
  std::string mProductGuid;
  std::string mVersionGuid;

 private:
  std::unordered_map<std::string, std::unique_ptr<const CGenICamNodeDesc>> mNodeDescs;
  std::vector<std::unique_ptr<const CGenICamStructRegDesc>> mStructRegDescs;
};

// Deletes the owned elements of an object list.
void destroyObjectVector(std::vector<CObject*>& objects);

// createGenICamNode of most classes: create the node, initialise, add.
template <class TNode>
int createAndAddNode(const CGenICamNodeDesc& desc, const std::string& name,
                     CGenICamClientNodeMap& map) {
  auto node = std::make_unique<TNode>(name);
  int status = node->initialize(&desc);
  if (status < 0) return status;
  status = map.addNode(node.get());
  if (status < 0) return status;
  node.release();
  return status;
}

}  // namespace zq
