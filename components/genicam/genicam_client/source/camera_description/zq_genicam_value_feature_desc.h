/*
 * Holds what the value feature elements say until their client nodes are built. Each setting that
 * may come from another node has two members: a plain one with the number and an mp one with the
 * node's name. Names are kept as strings, since the node they mean may not exist yet while
 * descriptions are read. Defaults are chosen so that an omitted element places no limit or has a
 * neutral value.
 */
#pragma once
// Description classes of the value features (Integer, Float with their
// indexed values, Boolean, Command, String, Port, Category, Group). Not
// thread-safe, like every description.

#include <string>
#include <vector>

#include "camera_description/zq_genicam_node_desc.h"

namespace zq {

class CGenICamIntegerValueIndexedDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamIntegerValueIndexedDesc, CGenICamObjectDesc)
 public:
  long long mIndex = 0;
  long long mValue = 0;
};

// Differs from CGenICamIntegerValueIndexedDesc in mValue alone, which is a node name here instead
// of a number.
class CGenICamIntegerPValueIndexedDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamIntegerPValueIndexedDesc, CGenICamObjectDesc)
 public:
  long long mIndex = 0;
  std::string mValue;
};

class CGenICamFloatValueIndexedDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamFloatValueIndexedDesc, CGenICamObjectDesc)
 public:
  // The index is an integer for Float too; only the value it selects is floating point.
  long long mIndex = 0;
  double mValue = 0.0;
};

class CGenICamFloatPValueIndexedDesc : public CGenICamObjectDesc {
  ZQ_DECLARE_CLASS(CGenICamFloatPValueIndexedDesc, CGenICamObjectDesc)
 public:
  long long mIndex = 0;
  std::string mValue;
};

class CGenICamIntegerDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamIntegerDesc, CGenICamNodeDesc)
 public:
  ~CGenICamIntegerDesc() override;
  int createGenICamNode(CGenICamClientNodeMap& map) const override;
  // Keeps the document order of pValue among the pValueCopy elements.
  bool setPValue(const std::string& name);

  long long mValue = 0;
  // The full 64-bit range: without Min and Max elements the description itself restricts nothing.
  long long mMin = INT64_MIN;
  long long mMax = INT64_MAX;
  // Goes with FixedIncrement below: by default each integer in the range is reachable.
  long long mInc = 1;
  std::string mpValue;
  std::string mpMin;
  std::string mpMax;
  std::string mpInc;
  EGenICamIncMode mIncMode = EGenICamIncMode::FixedIncrement;
  std::string mValidValueSet;
  // Further nodes next to mpValue, in document order; mPValuePosition tells where mpValue belongs
  // among them.
  std::vector<std::string> mpValueCopy;
  std::string mpIndex;
  // This list and the next own their elements; the destructor deletes them.
  std::vector<CObject*> mValueIndexed;
  std::vector<CObject*> mpValueIndexed;
  long long mValueDefault = 0;
  std::string mpValueDefault;
  std::string mUnit;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
  std::vector<std::string> mpSelected;
  // Set by setPValue alone. 0 means that pValue came before all copies, or that there was none, so
  // check mpValue as well.
  unsigned mPValuePosition = 0;
};

class CGenICamFloatDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamFloatDesc, CGenICamNodeDesc)
 public:
  ~CGenICamFloatDesc() override;
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  double mValue = 0.0;
  // The lowest finite double, with the highest below, so an omitted limit stays a finite number
  // rather than an infinity.
  double mMin = -1.7976931348623157e308;
  double mMax = 1.7976931348623157e308;
  // Zero fits the default NoIncrement: a float has no step unless the document gives one.
  double mInc = 0.0;
  std::string mpValue;
  std::string mpMin;
  std::string mpMax;
  std::string mpInc;
  EGenICamIncMode mIncMode = EGenICamIncMode::NoIncrement;
  std::string mValidValueSet;
  std::string mpIndex;
  std::vector<CObject*> mValueIndexed;
  std::vector<CObject*> mpValueIndexed;
  double mValueDefault = 0.0;
  std::string mpValueDefault;
  std::string mUnit;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
  EGenICamDisplayNotation mDisplayNotation = EGenICamDisplayNotation::Automatic;
  unsigned int mDisplayPrecision = 6;
};

class CGenICamBooleanDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamBooleanDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  // The numbers behind true and false may be any integers; by default they are 1 and 0, and mValue
  // starts equal to mOffValue.
  long long mOnValue = 1;
  long long mOffValue = 0;
  long long mValue = 0;
  std::string mpValue;
  std::vector<std::string> mpSelected;
};

class CGenICamCommandDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamCommandDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  // The number that triggers the command, kept apart from mValue; each of the two can come from a
  // named node instead.
  long long mCommandValue = 1;
  std::string mpCommandValue;
  long long mValue = 0;
  std::string mpValue;
};

class CGenICamStringDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamStringDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  std::string mValue;
};

class CGenICamCategoryDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamCategoryDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  // Feature names in document order, not owned objects, so a category does not control the
  // lifetime of its features.
  std::vector<std::string> mpFeature;
};

class CGenICamPortDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamPortDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;
};

// Registered for completeness: the parser treats Group as transparent.
class CGenICamGroupDesc : public CGenICamObjectDesc {
  // Not a node description, so it cannot be passed to addGenICamObjectDesc and never enters the
  // root's named nodes.
  ZQ_DECLARE_CLASS(CGenICamGroupDesc, CGenICamObjectDesc)
 public:
  std::string mComment;
};

}  // namespace zq
