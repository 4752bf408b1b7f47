#pragma once
// Base of every node of the node map: identity and texts, imposed access
// mode, the implemented/available/locked flags (constants, or read at every
// query from the integer node the description names), readability and
// writability, invalidation of dependents and the selector relations. Takes
// no lock: the holder of the node map serialises access.

#include <string>
#include <vector>

#include "zq/genicam/zq_genicam_interfaces.h"

namespace zq {

class CGenICamNodeDesc;
class CGenICamClientNodeMap;

class CGenICamClientNode : public IGenICamNode {
 public:
  CGenICamClientNode(EGenICamNodeType nodeType, EGenICamInterfaceType interfaceType,
                     std::string name);
  ~CGenICamClientNode() override = default;
  CGenICamClientNode(const CGenICamClientNode&) = delete;
  CGenICamClientNode& operator=(const CGenICamClientNode&) = delete;

  IGenICamNode* asNode() override { return this; }

  const std::string& getName() const override { return mName; }
  EGenICamNodeType getType() const override { return mNodeType; }
  EGenICamInterfaceType getInterfaceType() const override { return mInterfaceType; }
  EGenICamNamespace getNamespace() const override { return mNamespace; }
  const std::string& getToolTip() const override { return mToolTip; }
  const std::string& getDescription() const override { return mDescription; }
  const std::string& getDisplayName() const override { return mDisplayName; }
  EGenICamVisibility getVisibility() const override { return mVisibility; }
  EGenICamAccessMode getImposedAccessMode() const override { return mImposedAccessMode; }
  bool isReadable() const override;
  void isReadableAsync(const TGenICamBoolCompletion& completion) const override;
  bool isWritable() const override;
  void isWritableAsync(const TGenICamBoolCompletion& completion) const override;
  bool isDeprecated() const override { return mIsDeprecated; }
  bool isStandard() const override { return mNamespace == EGenICamNamespace::Standard; }
  bool isAvailable() const override;
  void isAvailableAsync(const TGenICamBoolCompletion& completion) const override;
  bool isImplemented() const override;
  void isImplementedAsync(const TGenICamBoolCompletion& completion) const override;
  bool isLocked() const override;
  void isLockedAsync(const TGenICamBoolCompletion& completion) const override;
  // Reaches every dependent once per call, also through shared dependents.
  void invalidate() override;
  bool isSelector() const override { return !mSelectedFeatures.empty(); }
  const std::vector<IGenICamNode*>& getSelectedFeatures() const override {
    return mSelectedFeatures;
  }
  const std::vector<IGenICamNode*>& getSelectors() const override { return mSelectors; }

  // Copies the identity properties; the name came with the constructor.
  virtual int initialize(const CGenICamNodeDesc* desc);
  // Resolves the pIs links; derived nodes run it first.
  virtual int postInitialize(const CGenICamNodeDesc* desc, const CGenICamClientNodeMap& map);

  void addDependentNode(CGenICamClientNode* node);
  void addSelectorNode(CGenICamClientNode* node);
  void addSelectedNode(CGenICamClientNode* node);
  const std::vector<CGenICamClientNode*>& getDependentNodes() const { return mDependents; }
  unsigned getEventId() const { return mEventId; }

  // The nodes this node reads or writes through when it answers (pIs links,
  // value sources and targets, formula variables): the map refuses a
  // description whose links loop or reach too deep.
  virtual void appendReadNodes(std::vector<CGenICamClientNode*>& nodes) const;
  // The node behind an interface of the same map.
  static CGenICamClientNode* fromInterface(IGenICamInterfaceBase* node);
  // Before any node of the map is destroyed: a port ends its requests (and
  // waits for completions running into the nodes).
  virtual void prepareDestruction() {}

 protected:
  // Drops what this node itself holds; dependents are handled by invalidate.
  virtual void invalidateOwn() {}

 private:
  bool queryFlag(const IGenICamInteger* link, bool constant) const;
  void queryFlagAsync(const IGenICamInteger* link, bool constant,
                      const TGenICamBoolCompletion& completion) const;

  EGenICamNodeType mNodeType;
  EGenICamInterfaceType mInterfaceType;
  std::string mName;
  EGenICamNamespace mNamespace = EGenICamNamespace::Standard;
  std::string mToolTip;
  std::string mDescription;
  std::string mDisplayName;
  EGenICamVisibility mVisibility = EGenICamVisibility::Beginner;
  unsigned mEventId = 0;
  EGenICamAccessMode mImposedAccessMode = EGenICamAccessMode::RW;
  bool mIsDeprecated = false;
  bool mImplemented = true;
  IGenICamInteger* mpIsImplemented = nullptr;
  bool mAvailable = true;
  IGenICamInteger* mpIsAvailable = nullptr;
  bool mLocked = false;
  IGenICamInteger* mpIsLocked = nullptr;
  std::vector<IGenICamNode*> mSelectedFeatures;
  std::vector<IGenICamNode*> mSelectors;
  std::vector<CGenICamClientNode*> mDependents;
};

}  // namespace zq
