#pragma once
// Description classes of Enumeration with its EnumEntry children and of the
// two SwissKnife kinds with their variables, constants and expressions. Not
// thread-safe, like every description.

#include <string>
#include <vector>

#include "camera_description/zq_genicam_node_desc.h"

namespace zq {

class CGenICamEnumEntryDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamEnumEntryDesc, CGenICamNodeDesc)
 public:
  using CGenICamNodeDesc::createGenICamNode;
  // Builds the entry node named enumerationName + "_" + mName.
  int createGenICamNode(const std::string& enumerationName, CGenICamClientNodeMap& map) const;

  long long mValue = 0;
  double mNumericValue = 0.0;
  bool mIsSelfClearing = false;
};

class CGenICamEnumerationDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamEnumerationDesc, CGenICamNodeDesc)
 public:
  ~CGenICamEnumerationDesc() override;
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  long long mValue = 0;
  std::string mpValue;
  std::vector<std::string> mpSelected;
  unsigned long long mPollingTime = 0;
  std::vector<CObject*> mEnumEntry;
};

// So spelled: the element class of the SwissKnife lists.
class CGeniCamSwissKnifeVariableDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGeniCamSwissKnifeVariableDesc, CGenICamObjectDesc)
 public:
  std::string mName;
  std::string mValue;
};

class CGenICamSwissKnifeDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamSwissKnifeDesc, CGenICamNodeDesc)
 public:
  ~CGenICamSwissKnifeDesc() override;
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  std::string mFormula;
  std::vector<CObject*> mpVariable;
  std::vector<CObject*> mConstant;
  std::vector<CObject*> mExpression;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
};

class CGenICamIntSwissKnifeDesc : public CGenICamSwissKnifeDesc {
  ZQ_DECLARE_CLASS(CGenICamIntSwissKnifeDesc, CGenICamSwissKnifeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;
};

}  // namespace zq
